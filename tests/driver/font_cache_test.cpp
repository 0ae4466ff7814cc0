// The font matches kept between runs, as the operator meets them: the pages and the console are
// the same whatever state the cache is in, and a run with a cache that holds does not load
// fontconfig.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/font_cache.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

// Creates the folder if needed and copies the three files of an example, overwriting any earlier
// copies so a folder can be filled again.
void copy_example(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  for (const char* ext : {".ds", ".id", ".se"}) {
    fs::copy_file(source_dir() / "examples" / (name + ext), folder / (name + ext),
                  fs::copy_options::overwrite_existing);
  }
}

// Every file a run left in its data folder, by name.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  // Keyed by file name, so two runs' folders compare equal whatever order the directory listing
  // returns.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = read_file_bytes(entry.path());
  }
  return files;
}

// fontconfig's own configuration, read through a file of the test's: changing that file is a
// change of configuration.
std::string own_configuration(const ScratchFolder& scratch) {
  // fontconfig is pointed at this file through FONTCONFIG_FILE; it only includes the system
  // configuration, so appending to it later changes the configuration without touching any system
  // file.
  return scratch
      .write("fonts.conf",
             "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
             "<fontconfig><include>/etc/fonts/fonts.conf</include></fontconfig>\n")
      .string();
}

struct RunOutput {
  RunResult result;
  std::map<std::string, std::string> files;
};

// The input "stemi", then 0, makes a single cycle; the snapshot holds the copied recording
// together with every page the run saved beside it.
RunOutput run_stemi(const fs::path& data, const std::vector<std::string>& env) {
  copy_example(data, "stemi");
  RunOutput run;
  run.result = emap({"--pages", "bmp,svg", "--data-dir", data.string()}, "stemi\n0\n", env);
  run.files = files_in(data);
  return run;
}

TEST(FontCache, PagesAndConsoleAreTheSameWithTheCacheColdWarmStaleOrCorrupt) {
  const ScratchFolder scratch;
  const std::string conf = own_configuration(scratch);
  // The cache is looked for under XDG_CACHE_HOME, so each test keeps its own cache in scratch
  // space.
  const fs::path cache_home = scratch.path() / "cache";
  const fs::path cache_file = cache_home / "emap" / "font-matches";
  const std::vector<std::string> env = {"FONTCONFIG_FILE=" + conf,
                                        "XDG_CACHE_HOME=" + cache_home.string()};
  // The first run starts with no cache at all; its output and files are the reference for every
  // other cache state.
  const RunOutput cold = run_stemi(scratch.path() / "cold", env);
  ASSERT_EQ(cold.result.status, 0) << cold.result.err;
  // Three recording files plus four pages in each of two formats gives 3 + 8 = 11 files.
  ASSERT_EQ(cold.files.size(), 3u + 4u * 2u);
  const std::string warm_record = read_file_bytes(cache_file);
  ASSERT_TRUE(platform::decode_font_matches(warm_record)) << "the first run kept its matches";

  struct Row {
    const char* cache;
    std::function<void()> make;
  };
  // The rows run in order and share the one cache file, so each row's change acts on the record
  // the previous run left there.
  const std::vector<Row> rows = {
      {"warm", [] {}},
      {"stale: the configuration changed",
       [&] {
         // Pushing the modification time 2 s forward makes the file's time differ from the earlier
         // one even on a file system with coarse timestamps.
         std::ofstream(conf, std::ios::app) << "<!-- changed -->\n";
         fs::last_write_time(conf, fs::last_write_time(conf) + std::chrono::seconds(2));
       }},
      {"stale: a recorded font file of another size",
       [&] {
         // Decoding, changing each recorded font size by one and encoding again leaves a record
         // that is well formed but describes font files that no longer match.
         std::optional<platform::FontMatches> record =
             platform::decode_font_matches(read_file_bytes(cache_file));
         ASSERT_TRUE(record.has_value());
         for (platform::FileState& file : record->files) {
           if (file.path.ends_with(".ttf") || file.path.ends_with(".otf")) file.size += 1;
         }
         std::ofstream(cache_file, std::ios::binary) << platform::encode_font_matches(*record);
       }},
      {"garbage",
       [&] { std::ofstream(cache_file, std::ios::binary) << std::string(5000, '\xa5'); }},
      {"truncated",
       [&] {
         // Half of a valid record: a record cut off part way.
         std::ofstream(cache_file, std::ios::binary)
             << warm_record.substr(0, warm_record.size() / 2);
       }},
      {"empty", [&] { std::ofstream(cache_file, std::ios::binary).flush(); }},
      {"a folder in its place",
       [&] {
         // A directory at the cache file's path cannot be read or replaced as a file.
         fs::remove(cache_file);
         fs::create_directory(cache_file);
       }},
  };
  // Each row gets its own data folder, run1, run2 and so on, so no pages from an earlier run are
  // counted again.
  int k = 0;
  for (const Row& row : rows) {
    row.make();
    const RunOutput run = run_stemi(scratch.path() / ("run" + std::to_string(++k)), env);
    EXPECT_EQ(run.result.status, 0) << row.cache;
    EXPECT_EQ(run.result.out, cold.result.out) << row.cache;
    EXPECT_EQ(run.result.err, cold.result.err) << row.cache;
    EXPECT_TRUE(run.files == cold.files) << row.cache << ": pages differ";
    // The folder must be removed by hand; for every other state, the run has to leave a record
    // that decodes again.
    if (fs::is_directory(cache_file)) {
      fs::remove(cache_file);
    } else {
      EXPECT_TRUE(platform::decode_font_matches(read_file_bytes(cache_file)))
          << row.cache << ": the run left a whole record";
    }
  }

  // A cache home that cannot be made: nothing is kept, nothing is said.
  const fs::path blocked = scratch.write("blocked", "a file where the cache home would be");
  // XDG_CACHE_HOME names a regular file, so the cache folder cannot be created; the output, the
  // error text and the pages must still be exactly those of the cold run.
  const RunOutput unwritable =
      run_stemi(scratch.path() / "unwritable",
                {"FONTCONFIG_FILE=" + conf, "XDG_CACHE_HOME=" + blocked.string()});
  EXPECT_EQ(unwritable.result.out, cold.result.out);
  EXPECT_EQ(unwritable.result.err, cold.result.err);
  EXPECT_TRUE(unwritable.files == cold.files);
}

// The libraries the loader opened in a run, as it reports them to LD_DEBUG_OUTPUT.
std::string libraries_loaded(const ScratchFolder& scratch, const std::string& name,
                             const std::vector<std::string>& env) {
  // With LD_DEBUG=files the loader writes its log to files named after LD_DEBUG_OUTPUT with a
  // ".pid" suffix, one per process; the data folder has the same name, and the "." in the prefix
  // keeps it out of the collected logs.
  const fs::path log = scratch.path() / name;
  std::vector<std::string> with_log = env;
  with_log.push_back("LD_DEBUG=files");
  with_log.push_back("LD_DEBUG_OUTPUT=" + log.string());
  copy_example(scratch.path() / name, "stemi");
  const RunResult run =
      emap({"--data-dir", (scratch.path() / name).string()}, "stemi\n0\n", with_log);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().filename().string().starts_with(name + ".")) {
      loaded += read_file_bytes(entry.path());
    }
  }
  return loaded;
}

// The second run shares the first run's XDG_CACHE_HOME, so it finds the kept matches: freetype
// must still load, but fontconfig must not.
TEST(FontCache, ARunWhoseMatchesAreKeptDoesNotLoadFontconfig) {
  const ScratchFolder scratch;
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + (scratch.path() / "cache").string()};
  const std::string cold = libraries_loaded(scratch, "cold", env);
  EXPECT_NE(cold.find("libfreetype.so.6"), std::string::npos) << cold;
  EXPECT_NE(cold.find("libfontconfig.so.1"), std::string::npos) << cold;
  const std::string warm = libraries_loaded(scratch, "warm", env);
  EXPECT_NE(warm.find("libfreetype.so.6"), std::string::npos) << warm;
  EXPECT_EQ(warm.find("libfontconfig.so.1"), std::string::npos) << warm;
}

// Batch workers keep and take the matches too: a second batch run opens its fonts directly and
// saves the same pages and tables.
TEST(FontCache, BatchRunsKeepAndTakeTheMatches) {
  const ScratchFolder scratch;
  copy_example(scratch.path() / "in", "stemi");
  copy_example(scratch.path() / "in", "normal");
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + (scratch.path() / "cache").string(),
                                        "LD_DEBUG=files",
                                        "LD_DEBUG_OUTPUT=" + (scratch.path() / "ld").string()};
  // Both batch runs read the same input folder and write to separate output folders, so their
  // results can be compared as whole maps.
  std::map<std::string, std::string> outputs[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path out = scratch.path() / ("out" + std::to_string(k));
    const RunResult run = emap(
        {"batch", "--jobs", "2", "--out", out.string(), (scratch.path() / "in").string()}, "", env);
    ASSERT_EQ(run.status, 0) << run.err;
    outputs[k] = files_in(out);
  }
  // The count is eight pages for the two recordings plus three other files.
  EXPECT_EQ(outputs[0].size(), 3u + 2u * 4u);
  EXPECT_TRUE(outputs[0] == outputs[1]) << "pages or tables differ";
  // The loader's log of each run (one file a process): fontconfig in the first run only.
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().filename().string().starts_with("ld.")) {
      logs.push_back(read_file_bytes(entry.path()));
    }
  }
  // All processes of both runs share the one log prefix; exactly two logs are expected, and only
  // one of them may show fontconfig.
  ASSERT_EQ(logs.size(), 2u);
  const auto loads_fontconfig = [](const std::string& log) {
    return log.find("libfontconfig.so.1") != std::string::npos;
  };
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), loads_fontconfig), 1);
}

// A name in Japanese, which the kept page font lacks: a warm run starts fontconfig for its
// characters, and draws them from the same fallback font as a cold run.
TEST(FontCache, CharactersTheKeptFontLacksStillComeFromFontconfigsFallback) {
  // The test is skipped unless fc-list finds a scalable font that covers the characters in the
  // pattern.
  EMAP_REQUIRE_OR_SKIP(
      have_program("fc-list") &&
          !run_program({"fc-list", ":scalable=true:charset=5fc3 96fb", "family"}, "").out.empty(),
      "needs a Japanese font (fonts-ipaexfont)");
  const std::string name = "\xe5\xbf\x83\xe9\x9b\xbb";  // two kanji in UTF-8
  const ScratchFolder scratch;
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + (scratch.path() / "cache").string(),
                                        "EMAP_CONSOLE_ENCODING=utf-8", "LD_DEBUG=files"};
  // The stemi files are copied under the Japanese name, so the name typed at the prompt and drawn
  // on the pages uses those characters.
  const auto run_named = [&](const std::string& run_name) {
    const fs::path data = scratch.path() / run_name;
    fs::create_directories(data);
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(source_dir() / "examples" / (std::string("stemi") + ext), data / (name + ext));
    }
    std::vector<std::string> with_log = env;
    // Each run writes its own log prefix, so the warm run's logs can be told apart from the cold
    // run's.
    with_log.push_back("LD_DEBUG_OUTPUT=" + (scratch.path() / (run_name + ".ld")).string());
    RunOutput run;
    run.result =
        emap({"--pages", "bmp,svg", "--data-dir", data.string()}, name + "\n0\n", with_log);
    run.files = files_in(data);
    return run;
  };
  const RunOutput cold = run_named("cold");
  ASSERT_EQ(cold.result.status, 0) << cold.result.err;
  const RunOutput warm = run_named("warm");
  EXPECT_EQ(warm.result.out, cold.result.out);
  EXPECT_EQ(warm.result.err, cold.result.err);
  EXPECT_TRUE(warm.files == cold.files) << "pages differ";
  // Only the warm run's logs are read: even with the matches kept, it has to load fontconfig to
  // find a fallback font for the characters.
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().filename().string().starts_with("warm.ld.")) {
      loaded += read_file_bytes(entry.path());
    }
  }
  EXPECT_NE(loaded.find("libfontconfig.so.1"), std::string::npos)
      << "the fallback is fontconfig's, also with the matches kept";
}

}  // namespace
}  // namespace emap::test
