// The vector pages' black texts (the heading's name and date, the letters around each map) stand
// where the BMP has them, and emap batch saves the dialogue's very files in every format; through
// the real binary on the example recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pages/example_folder.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

TEST(PageTexts, BlackTextsOfTheVectorPagesStandWhereTheBmpHasThem) {
  EMAP_REQUIRE_OR_SKIP(
      !python().empty() && have_program("pdftoppm") && have_program("rsvg-convert"),
      "Pillow, poppler-utils or librsvg2-bin is not installed");
  for (const std::string name : {"normal", "stemi"}) {
    SCOPED_TRACE(name);
    ExampleFolder folder(name);
    const RunResult run =
        emap({"--headless", "--data-dir", folder.str(), "--pages", "svg,pdf"}, name + "\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(render_pdf(folder.path() / (name + "maps.pdf"), folder.path() / "pdf"), 0);
    int page = 1;
    for (const char* suffix : page_suffixes) {
      SCOPED_TRACE(suffix);
      const fs::path bmp = folder.path() / (name + suffix + ".bmp");
      const fs::path svg_rendered = folder.path() / (std::string(suffix) + "-svg.png");
      ASSERT_EQ(run_program({"rsvg-convert", "-o", svg_rendered.string(),
                             (folder.path() / (name + suffix + ".svg")).string()},
                            "")
                    .status,
                0);
      const std::string area = page == 1 ? "1" : "0";
      const fs::path pdf_rendered = folder.path() / ("pdf-" + std::to_string(page++) + ".png");
      for (const fs::path& rendered : {pdf_rendered, svg_rendered}) {
        const RunResult check =
            run_program({python(), (source_dir() / "tests/pages/check_black_texts.py").string(),
                         bmp.string(), rendered.string(), area},
                        "");
        EXPECT_EQ(check.out, "ok\n") << rendered.filename() << '\n' << check.err;
      }
    }
  }
}

// Batch saves, for each recording, the same PNG, SVG and PDF files as the dialogue beside its
// BMP files.
TEST(PageTexts, BatchSavesTheDialoguesFilesInEveryFormat) {
  ExampleFolder dialogue("normal"), archive("normal");
  ScratchFolder out;
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1710411900"};
  const RunResult typed = emap(
      {"--headless", "--data-dir", dialogue.str(), "--pages", "png,svg,pdf"}, "normal\n0\n", epoch);
  ASSERT_EQ(typed.status, 0) << typed.err;
  const RunResult run =
      emap({"batch", "--quiet", "--pages", "bmp,png,svg,pdf", "--out", out.str(), archive.str()},
           "", epoch);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files = {"normalmaps.pdf"};
  for (const char* suffix : page_suffixes) {
    for (const char* ext : {".bmp", ".png", ".svg"})
      files.push_back("normal" + std::string(suffix) + ext);
  }
  for (const std::string& file : files) {
    ASSERT_TRUE(fs::exists(out.path() / file)) << file;
    EXPECT_TRUE(read_file_bytes(out.path() / file) == read_file_bytes(dialogue.path() / file))
        << file;
  }
}

}  // namespace
}  // namespace emap::test
