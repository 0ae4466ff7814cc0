// The steps run without the dialogue: a recording read from files given by host path, its pages
// saved under paths given, and each map's figures handed back as its report shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "emapsub2/map_grid.hpp"
#include "input/input_step.hpp"
#include "input/recording.hpp"
#include "measure/measure_step.hpp"
#include "pages/pages_step.hpp"
#include "platform/error.hpp"
#include "platform/records.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

input::RecordingFiles files_of(const fs::path& stem) {
  auto file = [&](const char* ext) {
    const std::string path = stem.string() + ext;
    return input::RecordingFile{path, "<" + path + ">", path};
  };
  return {file(".ds"), file(".id"), file(".se")};
}

// What a console wrote to its file.
std::string console_text(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

// The summary record a report writes for the figures.
std::string summary_record(const emapsub2::MapSummary& s) {
  std::string record = " int.:";
  platform::append_whole_real_field(record, s.interval, 5);
  record += "      max:";
  platform::append_whole_real_field(record, s.max, 5);
  record += "      min:";
  platform::append_whole_real_field(record, s.min, 5);
  return record;
}

TEST(Steps, ExplicitFilesPagesAndFigures) {
  ScratchFolder out;
  input::Recording recording;
  measure::Measurements measurements;
  emapsub2::MapGrid grid;
  platform::Surface surface;
  std::string buffer;

  // Read without a console: nothing is echoed anywhere.
  input::read_recording_files(files_of(source_dir() / "examples/stemi"), recording, buffer,
                              nullptr);
  EXPECT_EQ(recording.AMP_CODE, 0);
  measure::measure_recording(recording, measurements, "stemi.se");

  // Drawn once with the report on a console, once with the report discarded: the same pages.
  pages::PagePaths first, second;
  for (int n = 0; n < pages::page_count; ++n) {
    first[n] = (out.path() / ("a" + std::to_string(n) + ".bmp")).string();
    second[n] = (out.path() / ("b" + std::to_string(n) + ".bmp")).string();
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  platform::Console console;
  console.out = file;
  pages::MapFiguresTable figures, discarded, reported;
  ASSERT_EQ(pages::draw_pages(surface, console, recording, measurements, grid, first, figures), 0);
  platform::Console quiet;
  quiet.out = nullptr;
  ASSERT_EQ(pages::draw_pages(surface, quiet, recording, measurements, grid, second, discarded), 0);
  pages::report_maps(quiet, measurements, grid, reported);
  const std::string report = console_text(file);
  std::fclose(file);

  for (int n = 0; n < pages::page_count; ++n) {
    EXPECT_EQ(read_file_bytes(first[n]).size(), 1848150u);
    EXPECT_EQ(read_file_bytes(first[n]), read_file_bytes(second[n])) << n;
  }
  // The figures are the ones the report shows, in page order, and the same without drawing.
  std::size_t at = 0;
  const int columns[] = {measure::AQRST,  measure::AQRS,   measure::ASTT,   measure::ST_0,
                         measure::ST_40,  measure::ST_80,  measure::ST_120, measure::ST_160,
                         measure::ST_200, measure::ST_240, measure::ST_280, measure::R};
  for (std::size_t m = 0; m < figures.size(); ++m) {
    EXPECT_EQ(figures[m].column, columns[m]);
    const std::string record = summary_record(figures[m].summary) + "\n";
    at = report.find(record, at);
    ASSERT_NE(at, std::string::npos) << "map " << m << ": " << record;
    EXPECT_EQ(figures[m].summary.max, std::trunc(figures[m].summary.max));
    for (const auto* other : {&discarded, &reported}) {
      EXPECT_EQ((*other)[m].column, figures[m].column);
      EXPECT_EQ((*other)[m].summary.interval, figures[m].summary.interval);
      EXPECT_EQ((*other)[m].summary.max, figures[m].summary.max);
      EXPECT_EQ((*other)[m].summary.min, figures[m].summary.min);
    }
  }
  // The stemi example reaches past one contour level on every map.
  EXPECT_GT(figures[0].summary.max - figures[0].summary.min, figures[0].summary.interval);
}

TEST(Steps, FailureNamesTheFileAsGivenWithItsParts) {
  ScratchFolder folder;
  write_recording(folder, "bad", {.header = header_file_bytes("0109061430", 9)});
  input::Recording recording;
  std::string buffer;
  try {
    input::read_recording_files(files_of(folder.path() / "bad"), recording, buffer, nullptr);
    FAIL() << "amplifier code 9 was accepted";
  } catch (const platform::Failure& failure) {
    const std::string where = "<" + (folder.path() / "bad.id").string() + ">";
    EXPECT_EQ(failure.kind, "amplifier code out of range");
    EXPECT_EQ(failure.where, where);
    EXPECT_EQ(failure.place, "offset 1696: code 9, the gains are for 0 to 7");
    EXPECT_EQ(std::string(failure.what()),
              "emap: error: amplifier code out of range: " + where + ": " + failure.place);
  }
  write_recording(folder, "quote", {.samples = "1,2,\"x\x01\n"});
  try {
    input::read_recording_files(files_of(folder.path() / "quote"), recording, buffer, nullptr);
    FAIL() << "a malformed sample file was accepted";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.kind, "input conversion error");
    EXPECT_EQ(failure.found, "\\x22x\\x01");
    EXPECT_NE(std::string(failure.what()).find("found \"\\x22x\\x01\""), std::string::npos);
  }
}

}  // namespace
}  // namespace emap::test
