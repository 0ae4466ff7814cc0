// The program's start as the operator meets it: the fonts are made while the first prompt
// waits, and the pages drawn then are those of a name answered at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/live_program.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

void copy_example(const ScratchFolder& folder, const std::string& name) {
  for (const char* ext : {".ds", ".id", ".se"}) {
    fs::copy_file(source_dir() / "examples" / (name + ext), folder.path() / (name + ext));
  }
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Startup, PagesDrawnAfterAWaitAtTheFirstPromptAreThoseOfANameAnsweredAtOnce) {
  const std::vector<std::string> args = {"--headless", "--pages", "bmp,png,svg,pdf", "--data-dir"};
  const std::string epoch = "SOURCE_DATE_EPOCH=1710411900";
  const ScratchFolder at_once, after_wait;
  copy_example(at_once, "stemi");
  copy_example(after_wait, "stemi");

  std::vector<std::string> direct_args = args;
  direct_args.push_back(at_once.str());
  const RunResult direct = emap(direct_args, "stemi\n0\n", {epoch});
  ASSERT_EQ(direct.status, 0) << direct.err;

  std::vector<std::string> argv = {emap_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(after_wait.str());
  LiveProgram live(argv, {"EMAP_HEADLESS=1", epoch});
  ASSERT_TRUE(live.expect("(xxx.ds):\n")) << live.out() << live.err();
  // Long enough for the font list, the fonts and their glyphs to be ready before the name.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  live.send("stemi\n0\n");
  const RunResult waited = live.finish();
  ASSERT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.out, direct.out);
  EXPECT_EQ(waited.err, direct.err);

  int files = 0;
  for (const auto& entry : fs::directory_iterator(at_once.path())) {
    const fs::path other = after_wait.path() / entry.path().filename();
    ASSERT_TRUE(fs::exists(other)) << other;
    EXPECT_TRUE(bytes_of(entry.path()) == bytes_of(other)) << "differs: " << other;
    ++files;
  }
  EXPECT_EQ(files, 3 + 4 * 3 + 1);  // the recording, four pages in three formats, the PDF
}

// The font libraries are loaded when the fonts start: one that cannot be loaded (here a file by
// its name that is no library, found first on the loader's path) ends the run before any page
// is saved, naming the library and the loader's reason.
TEST(Startup, AFontLibraryThatCannotBeLoadedEndsTheRunNamingIt) {
  const ScratchFolder folder, libraries;
  copy_example(folder, "stemi");
  libraries.write("libfontconfig.so.1", "not a library\n");
  const RunResult run =
      emap({"--data-dir", folder.str()}, "stemi\n0\n", {"LD_LIBRARY_PATH=" + libraries.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("emap: error: the library libfontconfig.so.1 cannot be loaded: " +
                              (libraries.path() / "libfontconfig.so.1").string() + ": ",
                          0),
            0u)
      << run.err;
  EXPECT_FALSE(fs::exists(folder.path() / "stemiarea.bmp"));
}

}  // namespace
}  // namespace emap::test
