// emap batch and emap merge through the real binary: good and bad recordings, the tables read
// back by an independent reader against the dialogue's report, the same outputs for any number
// of jobs and for shards joined by the merge, signals, and errors before any work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

const char* const page_suffixes[] = {"area", "st1", "st2", "st3"};

void copy_example(const std::string& example, const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  for (const char* ext : {".ds", ".id", ".se"}) {
    fs::copy_file(source_dir() / "examples" / (example + ext), folder / (name + ext),
                  fs::copy_options::overwrite_existing);
  }
}

// Every file below `folder`, by path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).string()] = read_file_bytes(entry.path());
    }
  }
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

RunResult batch(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), "batch");
  return emap(args, "", env);
}

// One recording of each failure kind, beside two good ones.
struct Archive : ScratchFolder {
  struct Bad {
    const char* name;
    RecordingFiles files;
    const char* kind;
    const char* file;  // ending of the file the failure names
  };
  std::vector<Bad> bad = {
      {"short", {.samples = sample_file_text().substr(0, 5000)}, "end of file during read", ".ds"},
      {"letter", {.samples = "1 2 x\n" + sample_file_text(2)}, "input conversion error", ".ds"},
      {"nomarks", {.marks = std::nullopt}, "file not found", ".se"},
      {"badmarks", {.marks = "  1a0  150  200  500\n"}, "input conversion error", ".se"},
      {"lateJ", {.marks = "  100  150  900 1000\n"}, "marks outside the samples", ".se"},
      {"ampcode",
       {.header = header_file_bytes("0109061430", 8)},
       "amplifier code out of range",
       ".id"},
      {"shorthdr", {.header = std::string(100, '\0')}, "end of file during read", ".id"},
  };
  Archive() {
    copy_example("normal", path(), "normal");
    copy_example("stemi", path() / "sub", "stemi");
    for (const Bad& b : bad) write_recording(*this, b.name, b.files);
  }
};

TEST(Batch, GoodAndBadRecordings) {
  Archive archive;
  ScratchFolder out;
  const std::string missing = (archive.path() / "absent").string();
  const RunResult run =
      batch({"--out", out.str(), "--jobs", "2", "--recursive", archive.str(), missing});
  EXPECT_EQ(run.status, 1) << run.err;

  // One line on standard error and one row per failure, in recording order in the table.
  const std::string failures = read_file_bytes(out.path() / "failures.csv");
  const std::vector<std::string> lines = lines_of(failures);
  const std::set<std::string> rows(lines.begin() + 1, lines.end());
  for (const auto& b : archive.bad) {
    const std::string file = (archive.path() / (std::string(b.name) + b.file)).string();
    const std::string start = std::string(b.name) + "," + b.kind + "," + file + ",";
    bool found = false;
    for (const std::string& row : rows) found = found || row.rfind(start, 0) == 0;
    EXPECT_TRUE(found) << start << "\n" << failures;
    EXPECT_NE(run.err.find("emap: error: " + std::string(b.kind) + ": " + file), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out.path() / (std::string(b.name) + "area.bmp"))) << b.name;
  }
  EXPECT_NE(failures.find("absent,file not found," + missing + ".ds,"), std::string::npos);
  EXPECT_EQ(rows.size(), archive.bad.size() + 1);

  // The good recordings' pages are the dialogue's, byte for byte.
  ScratchFolder dialogue;
  copy_example("normal", dialogue.path(), "normal");
  copy_example("stemi", dialogue.path(), "stemi");
  const RunResult typed = emap({"--data-dir", dialogue.str()}, "normal\n1\nstemi\n0\n");
  ASSERT_EQ(typed.status, 0) << typed.err;
  for (const char* suffix : page_suffixes) {
    EXPECT_EQ(read_file_bytes(out.path() / ("normal" + std::string(suffix) + ".bmp")),
              read_file_bytes(dialogue.path() / ("normal" + std::string(suffix) + ".bmp")))
        << suffix;
    EXPECT_EQ(read_file_bytes(out.path() / "sub" / ("stemi" + std::string(suffix) + ".bmp")),
              read_file_bytes(dialogue.path() / ("stemi" + std::string(suffix) + ".bmp")))
        << suffix;
  }

  // The tables read back by Python's csv module hold the numbers of the dialogue's report.
  const std::string python = python_with_pillow().empty() ? "python3" : python_with_pillow();
  const fs::path transcript = dialogue.write("transcript.txt", typed.out);
  // The batch names the second one by its place below the folder.
  const RunResult check =
      run_program({python, (source_dir() / "tests/batch/check_tables.py").string(), out.str(),
                   transcript.string(), "normal", "sub/stemi"},
                  "");
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST(Batch, SameOutputsForAnyJobsAndForMergedShards) {
  Archive archive;
  // Enough good recordings that two workers draw at the same time for a good part of the run.
  for (int k = 0; k < 10; ++k)
    copy_example(k % 2 ? "stemi" : "normal", archive.path() / "more", "r" + std::to_string(k));
  ScratchFolder one, two, shards;
  ASSERT_EQ(
      batch({"--quiet", "--out", one.str(), "--jobs", "1", "--recursive", archive.str()}).status,
      1);
  ASSERT_EQ(
      batch({"--quiet", "--out", two.str(), "--jobs", "2", "--recursive", archive.str()}).status,
      1);
  const auto single = files_below(one.path());
  EXPECT_EQ(single.size(), 3u + 4 * 12);
  EXPECT_TRUE(single == files_below(two.path()));

  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    const RunResult run =
        batch({"--quiet", "--out", shards.str(), "--shard", shard, "--recursive", archive.str()});
    EXPECT_LE(run.status, 1) << run.err;
  }
  EXPECT_TRUE(fs::exists(shards.path() / "measurements.1-of-3.csv"));
  EXPECT_FALSE(fs::exists(shards.path() / "measurements.csv"));
  const RunResult merged = emap({"merge", shards.str()}, "");
  EXPECT_EQ(merged.status, 0) << merged.err;
  auto joined = files_below(shards.path());
  for (const auto& [name, bytes] : single) {
    EXPECT_TRUE(joined.count(name) == 1 && joined[name] == bytes) << name;
  }

  // A missing shard, and a shard of another run, are refused.
  const struct {
    const char* change;
    const char* message;
  } refusals[] = {{"missing", "shard 1 of 3 is missing"},
                  {"other run", "shards of different runs"}};
  for (const auto& refusal : refusals) {
    ScratchFolder copy;
    fs::copy(shards.path(), copy.path(), fs::copy_options::recursive);
    if (std::string(refusal.change) == "missing") {
      fs::remove(copy.path() / "shard.1-of-3.txt");
    } else {
      ASSERT_LE(batch({"--quiet", "--out", copy.str(), "--shard", "1/2", archive.str()}).status, 1);
    }
    const RunResult run = emap({"merge", copy.str()}, "");
    EXPECT_EQ(run.status, 2) << refusal.change;
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
  }

  // Inside a Slurm array task, the shard comes from the task's place in the array.
  ScratchFolder slurm;
  const RunResult task =
      batch({"--out", slurm.str(), "--pages", "none", "--recursive", archive.str()},
            {"SLURM_ARRAY_TASK_ID=7", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_MIN=3",
             "SLURM_ARRAY_TASK_STEP=2"});
  EXPECT_LE(task.status, 1) << task.err;
  EXPECT_NE(task.err.find("shard 2/3 from Slurm array task 7"), std::string::npos) << task.err;
  EXPECT_EQ(read_file_bytes(slurm.path() / "maps.2-of-3.csv"),
            read_file_bytes(shards.path() / "maps.2-of-3.csv"));
}

// A disk that fills while a run writes its tables, at any point (here a small file system swept
// through the sizes where the last bytes of one table or another no longer fit; 370 recordings
// leave most of a buffer of maps.csv for its end), leaves the
// tables of the earlier run or those of the new one, never some of each.
TEST(Batch, AFullDiskLeavesTheTablesOfOneRun) {
  const bool can_mount =
      run_program({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=64k none /mnt"}, "")
          .status == 0;
  EMAP_REQUIRE_OR_SKIP(can_mount, "no mount namespace with a tmpfs here (needs root)");
  ScratchFolder earlier, source, later, mount_point;
  copy_example("normal", earlier.path(), "a");
  copy_example("normal", earlier.path(), "b");
  fs::remove(earlier.path() / "b.se");  // a failure row
  copy_example("stemi", source.path(), "s");
  for (int k = 0; k < 370; ++k) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::create_symlink(source.path() / (std::string("s") + ext),
                         later.path() / ("r" + std::to_string(k) + ext));
    }
  }
  // The three tables' sizes after a run of each archive, and the pages they take.
  const auto table_sizes = [&](const ScratchFolder& archive) {
    ScratchFolder out;
    batch({"--quiet", "--pages", "none", "--out", out.str(), archive.str()});
    std::string sizes;
    std::uintmax_t pages = 0;
    for (const char* table : {"measurements.csv", "maps.csv", "failures.csv"}) {
      const std::uintmax_t size = fs::file_size(out.path() / table);
      sizes += std::to_string(size) + " ";
      pages += (size + 4095) / 4096;
    }
    return std::pair{sizes, pages};
  };
  const auto [earlier_sizes, earlier_pages] = table_sizes(earlier);
  const auto [later_sizes, later_pages] = table_sizes(later);
  std::vector<std::string> args = {"unshare",
                                   "-m",
                                   "sh",
                                   "-c",
                                   "emap=$1 at=$2 earlier=$3 later=$4; shift 4\n"
                                   "for size; do\n"
                                   "  mount -t tmpfs -o size=${size}k none \"$at\" || exit 3\n"
                                   "  \"$emap\" batch --quiet --pages none --out \"$at/o\" "
                                   "\"$earlier\" 2>/dev/null\n"
                                   "  \"$emap\" batch --quiet --pages none --out \"$at/o\" "
                                   "\"$later\" 2>/dev/null\n"
                                   "  echo \"$? $(cd \"$at/o\" && stat -c %s measurements.csv "
                                   "maps.csv failures.csv | tr '\\n' ' ')\"\n"
                                   "  umount \"$at\"\n"
                                   "done\n",
                                   "sh",
                                   emap_binary(),
                                   mount_point.str(),
                                   earlier.str(),
                                   later.str()};
  // From too small for the later measurements to room for everything, a page at a time.
  const std::uintmax_t most = earlier_pages + later_pages + 2;
  for (std::uintmax_t pages = most - 24; pages <= most; ++pages)
    args.push_back(std::to_string(pages * 4));
  const RunResult sweep = run_program(args, "");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  bool some_failed = false, some_done = false;
  for (const std::string& line : lines_of(sweep.out)) {
    if (line.empty()) continue;
    const std::string status = line.substr(0, line.find(' '));
    const std::string sizes = line.substr(line.find(' ') + 1);
    if (status == "0") {
      some_done = true;
      EXPECT_EQ(sizes, later_sizes);
    } else {
      some_failed = true;
      EXPECT_EQ(status, "2") << line;
      EXPECT_EQ(sizes, earlier_sizes) << "tables of two runs: " << line;
    }
  }
  EXPECT_TRUE(some_failed && some_done) << sweep.out;
}

// Two runs into one output folder at once, each in a process-id namespace of its own (as in two
// containers, where both have the same process id): each writes its own temporary tables, so
// both succeed and each table is whole, one run's or the other's.
TEST(Batch, RunsAtOnceIntoOneFolderEachWriteWholeTables) {
  const bool can_unshare = run_program({"unshare", "-p", "-f", "true"}, "").status == 0;
  EMAP_REQUIRE_OR_SKIP(can_unshare, "no process-id namespace here (needs root)");
  ScratchFolder source, first, second, out;
  copy_example("stemi", source.path(), "s");
  copy_example("normal", source.path(), "n");
  for (int k = 0; k < 400; ++k) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::create_symlink(source.path() / (std::string("s") + ext),
                         first.path() / ("r" + std::to_string(k) + ext));
      fs::create_symlink(source.path() / (std::string("n") + ext),
                         second.path() / ("r" + std::to_string(k) + ext));
    }
  }
  const auto run_into = [](const std::string& folder, const ScratchFolder& archive) {
    return std::vector<std::string>{"unshare", "-p",     "-f",         emap_binary(), "batch",
                                    "--quiet", "--jobs", "1",          "--pages",     "none",
                                    "--out",   folder,   archive.str()};
  };
  std::map<std::string, std::set<std::string>> expected;  // each table: the two runs' bytes
  for (const ScratchFolder* archive : {&first, &second}) {
    ScratchFolder alone;
    ASSERT_EQ(run_program(run_into(alone.str(), *archive), "").status, 0);
    for (const char* table : {"measurements.csv", "maps.csv", "failures.csv"})
      expected[table].insert(read_file_bytes(alone.path() / table));
  }
  const Child a = spawn_child(run_into(out.str(), first), child_environment({}), true);
  const Child b = spawn_child(run_into(out.str(), second), child_environment({}), true);
  for (const Child& child : {a, b}) {
    ::close(child.in);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  for (const auto& [table, runs] : expected)
    EXPECT_EQ(runs.count(read_file_bytes(out.path() / table)), 1u) << table << " is no run's";
  for (const auto& entry : fs::directory_iterator(out.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

// The merged tables replace those of an earlier merge as one set: a table that cannot be
// written leaves all of the earlier ones, and a run without a template leaves no departure
// table of an earlier run with one.
TEST(Batch, AMergeReplacesTheTablesAsOneSet) {
  ScratchFolder archive, group, out;
  copy_example("normal", archive.path(), "a");
  copy_example("stemi", archive.path(), "b");
  for (int k = 0; k < 10; ++k)
    copy_example(k % 2 ? "stemi" : "normal", group.path(), "g" + std::to_string(k));
  const std::string norm = (group.path() / "normal.tpl").string();
  ASSERT_EQ(emap({"template", norm, group.str()}, "").status, 0);
  const auto run_shards = [&](const std::vector<std::string>& options) {
    for (const char* shard : {"0/2", "1/2"}) {
      std::vector<std::string> args = {"--quiet", "--pages", "none", "--out",
                                       out.str(), "--shard", shard};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(archive.str());
      ASSERT_EQ(batch(args).status, 0) << shard;
    }
  };
  run_shards({"--departure", norm});
  ASSERT_EQ(emap({"merge", out.str()}, "").status, 0);
  const std::string earlier = read_file_bytes(out.path() / "measurements.csv");
  const std::string earlier_departures = read_file_bytes(out.path() / "departure.csv");

  copy_example("stemi", archive.path(), "c");
  run_shards({});
  fs::remove(out.path() / "maps.csv");
  fs::create_directory(out.path() / "maps.csv");
  const RunResult blocked = emap({"merge", out.str()}, "");
  EXPECT_EQ(blocked.status, 2);
  EXPECT_NE(blocked.err.find("cannot write " + (out.path() / "maps.csv").string()),
            std::string::npos)
      << blocked.err;
  EXPECT_EQ(read_file_bytes(out.path() / "measurements.csv"), earlier);
  EXPECT_EQ(read_file_bytes(out.path() / "departure.csv"), earlier_departures);
  for (const auto& entry : fs::directory_iterator(out.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();

  fs::remove(out.path() / "maps.csv");
  ASSERT_EQ(emap({"merge", out.str()}, "").status, 0);
  EXPECT_NE(read_file_bytes(out.path() / "measurements.csv"), earlier);
  EXPECT_FALSE(fs::exists(out.path() / "departure.csv"));
}

TEST(Batch, NamesWithCommasQuotesAndLineEndsSurviveTheTables) {
  ScratchFolder archive, out;
  const std::string odd = "a,b\"c\nd";
  copy_example("normal", archive.path(), odd);
  copy_example("normal", archive.path(), "plain");
  ASSERT_EQ(batch({"--quiet", "--pages", "none", "--out", out.str(), archive.str()}).status, 0);
  const std::string script =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1] + '/measurements.csv', newline='')))\n"
      "odd = [r[1:] for r in rows[1:] if r[0] == 'a,b\"c\\nd']\n"
      "plain = [r[1:] for r in rows[1:] if r[0] == 'plain']\n"
      "print(len(odd), odd == plain, len(rows))\n";
  const RunResult check = run_program({"python3", "-c", script, out.str()}, "");
  EXPECT_EQ(check.out, "60 True 121\n") << check.err;
}

// A sample file far larger than the memory the program may take (here 4 GiB, holes but for the
// recording at its start, under an address space limit of 1.5 GB) is that recording's failed
// read, reported in the dialogue and a row of failures.csv in a batch run, whose other
// recordings are mapped: not the end of the run by an uncaught allocation failure.
TEST(Batch, ASampleFileTooLargeForMemoryFailsThatRecordingAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit";
#endif
  ScratchFolder archive, out;
  copy_example("stemi", archive.path(), "huge");
  copy_example("normal", archive.path(), "n");
  const fs::path huge = archive.path() / "huge.ds";
  fs::resize_file(huge, std::uintmax_t{4} << 30);
  const std::string limited = "ulimit -v 1500000 && exec \"$@\"";
  const std::string reason = ": read failed: the file (" + std::to_string(std::uintmax_t{4} << 30) +
                             " bytes) does not fit in memory";
  const RunResult dialogue =
      run_program({"sh", "-c", limited, "sh", emap_binary(), "--data-dir", archive.str()},
                  "huge\n0\n", {"EMAP_HEADLESS=1"});
  EXPECT_EQ(dialogue.status, 2);
  EXPECT_EQ(dialogue.err, "emap: error: end of file during read: d:\\data\\map\\huge.ds (" +
                              huge.string() + ")" + reason + "\n");
  const RunResult run = run_program({"sh", "-c", limited, "sh", emap_binary(), "batch", "--quiet",
                                     "--pages", "none", "--out", out.str(), archive.str()},
                                    "", {"EMAP_HEADLESS=1"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(read_file_bytes(out.path() / "failures.csv")
                .find("huge,end of file during read," + huge.string() + ",read failed: the file"),
            std::string::npos);
  const std::string table = read_file_bytes(out.path() / "measurements.csv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 60);
}

// A page that cannot be saved (a folder in its place) costs that page alone, with its warning:
// the recording's other pages and its rows are there, the summary counts the page, exit 2.
TEST(Batch, APageNotSavedIsCountedAndEndsWithStatus2) {
  ScratchFolder archive, out;
  copy_example("stemi", archive.path(), "s");
  copy_example("normal", archive.path(), "n");
  fs::create_directory(out.path() / "sst2.bmp");
  const RunResult run = batch({"--out", out.str(), archive.str()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("page image not saved: " + (out.path() / "sst2.bmp").string()),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("2 succeeded, 0 failed, 1 page not saved\n"), std::string::npos)
      << run.err;
  for (const char* page : {"sarea.bmp", "sst1.bmp", "sst3.bmp", "nst2.bmp"})
    EXPECT_EQ(fs::file_size(out.path() / page), 1848150u) << page;
  const std::string table = read_file_bytes(out.path() / "measurements.csv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 2 * 60);
}

// A recording named at length (240 bytes, its page names 248) still gets its pages.
TEST(Batch, ALongNameGetsItsPages) {
  ScratchFolder archive, out;
  const std::string name(240, 'n');
  copy_example("stemi", archive.path(), name);
  const RunResult run = batch({"--quiet", "--out", out.str(), archive.str()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() != ".csv") pages.insert(entry.path().filename().string());
  }
  std::set<std::string> expected;
  for (const char* page : page_suffixes) expected.insert(name + page + ".bmp");
  EXPECT_EQ(pages, expected);
}

TEST(Batch, ListsFromArgumentsListFilesAndFolders) {
  ScratchFolder archive, out;
  for (const char* name : {"b", "a-b", "a"}) copy_example("normal", archive.path(), name);
  copy_example("normal", archive.path() / "deep", "c");
  // Stems, sample paths, a duplicate and a list file, read from a file or from standard input;
  // the folder's own sub-folder is left out without --recursive.
  const std::string list =
      (archive.path() / "b").string() + "\r\n\n" + (archive.path() / "deep/c.ds").string() + "\n";
  const fs::path list_file = archive.write("list.txt", list);
  ScratchFolder piped;
  const RunResult from_input =
      emap({"batch", "--quiet", "--pages", "none", "--out", piped.str(), "--from", "-",
            (archive.path() / "a.ds").string(), archive.str()},
           list);
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  const RunResult from_file =
      batch({"--quiet", "--pages", "none", "--out", out.str(), "--from", list_file.string(),
             (archive.path() / "a.ds").string(), archive.str()});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(read_file_bytes(out.path() / "maps.csv"), read_file_bytes(piped.path() / "maps.csv"));
  std::vector<std::string> order;
  for (const std::string& line : lines_of(read_file_bytes(out.path() / "maps.csv"))) {
    const std::string name = line.substr(0, line.find(','));
    if (order.empty() || order.back() != name) order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"recording", "a-b", "a", "b", "c"}));
}

TEST(Batch, ErrorsBeforeAnyWork) {
  ScratchFolder archive, out;
  copy_example("normal", archive.path() / "one", "x");
  copy_example("normal", archive.path() / "two", "x");
  fs::create_directories(archive.path() / "empty");
  const std::string blocked = archive.write("file", "").string() + "/out";
  const std::string missing_list = (archive.path() / "none.txt").string();
  const std::string nul_list =
      archive
          .write("nul.txt", (archive.path() / "one/x").string() + "\n" +
                                (archive.path() / "one/x").string() + std::string(1, '\0') + "y\n")
          .string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{(archive.path() / "one/x.ds").string(), (archive.path() / "two/x").string()},
       "would write the same outputs 'x'"},
      {{(archive.path() / "empty").string()}, "no recordings found"},
      {{}, "no recordings given"},
      {{"--jobs", "0", archive.str()}, "--jobs wants a number"},
      {{"--pages", "gif", archive.str()}, "'gif' is not a page format"},
      {{"--shard", "3/3", archive.str()}, "--shard wants K/N"},
      {{"--bogus", archive.str()}, "unrecognized option '--bogus'"},
      // List files that cannot be read say why, and a bad line where it is.
      {{"--from", missing_list}, "cannot open list file " + missing_list + ": No such file"},
      {{"--from", archive.str()}, "cannot read list file " + archive.str() + ": Is a directory"},
      {{"--from", nul_list}, "list file " + nul_list + ", line 2: a name holding a NUL byte"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--out", out.str() + "/never"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = batch(args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out.path() / "never")) << c.message;
  }
  // An output folder that cannot be made: exit 2, naming it, and no recording read.
  const RunResult run = batch({"--out", blocked, "--recursive", archive.str()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot make output folder " + blocked), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("emap: error"), std::string::npos) << run.err;
}

TEST(Batch, SignalStopsTheRunLeavingNoTemporaryFile) {
  ScratchFolder archive;
  for (int k = 0; k < 60; ++k)
    copy_example(k % 2 ? "stemi" : "normal", archive.path(), "r" + std::to_string(k));
  // SIGHUP is what a run gets when its terminal or its remote session closes.
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto [signal, signal_name] : signals) {
    ScratchFolder out;
    const Child child =
        spawn_child({emap_binary(), "batch", "--jobs", "2", "--out", out.str(), archive.str()},
                    child_environment({"EMAP_HEADLESS=1"}));
    ::close(child.in);
    // Part way: once the first pages are there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out.path() / "r0st3.bmp") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child.pid, signal);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = ::read(child.err, chunk, sizeof chunk)) > 0;)
      said.append(chunk, static_cast<std::size_t>(n));
    ::close(child.out);
    ::close(child.err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    // Each worker ends the recording it is on (well within a second on an idle machine); the
    // bound here only catches a run that does not stop.
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(said.find(std::string("stopped by ") + signal_name), std::string::npos) << said;
    EXPECT_EQ(said.find("not saved"), std::string::npos) << said;
    EXPECT_NE(said.find(" of 60 recordings done; no table written"), std::string::npos) << said;
    std::size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(out.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      EXPECT_EQ(entry.path().extension(), ".bmp") << name;
      EXPECT_EQ(fs::file_size(entry.path()), 1848150u) << name;
      ++pages;
    }
    EXPECT_LT(pages, 240u) << "the run ended before the signal";
  }
}

// A run started with a signal ignored (a background job of a script, nohup) is not stopped by
// it: it maps every recording and writes its tables.
TEST(Batch, ASignalIgnoredAtTheStartDoesNotStopTheRun) {
  ScratchFolder archive;
  for (int k = 0; k < 60; ++k)
    copy_example(k % 2 ? "stemi" : "normal", archive.path(), "r" + std::to_string(k));
  ScratchFolder out;
  const Child child = spawn_child({"sh", "-c", "trap '' INT HUP; exec \"$0\" \"$@\"", emap_binary(),
                                   "batch", "--jobs", "2", "--out", out.str(), archive.str()},
                                  child_environment({"EMAP_HEADLESS=1"}), true);
  ::close(child.in);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(out.path() / "r0st3.bmp") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child.pid, SIGINT);
  ::kill(child.pid, SIGHUP);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string table = read_file_bytes(out.path() / "measurements.csv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 60 * 60);
}

// A run that ends where a library it needs cannot be loaded (here the font library, a file by
// its name that is no library found first on the loader's path) leaves no temporary file
// beside the tables, and the tables of the run before stand as they were.
TEST(Batch, ARunEndedByAMissingLibraryLeavesTheOlderTablesAndNoTemporaryFile) {
  ScratchFolder archive, out, libraries;
  copy_example("stemi", archive.path(), "r0");
  copy_example("normal", archive.path(), "r1");
  const RunResult first = batch({"--out", out.str(), archive.str()}, {"EMAP_HEADLESS=1"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, std::string> before = files_below(out.path());

  libraries.write("libfontconfig.so.1", "not a library\n");
  const RunResult ended = batch({"--out", out.str(), archive.str()},
                                {"EMAP_HEADLESS=1", "LD_LIBRARY_PATH=" + libraries.str()});
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.err.find("the library libfontconfig.so.1 cannot be loaded"), std::string::npos)
      << ended.err;
  for (const auto& [name, bytes] : files_below(out.path())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    const auto older = before.find(name);
    ASSERT_NE(older, before.end()) << name;
    EXPECT_TRUE(bytes == older->second) << name;
  }
}

}  // namespace
}  // namespace emap::test
