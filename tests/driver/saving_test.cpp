// The pages of a recording as a run that ends part way leaves them: the older set or the new one,
// never a mix, and no temporary file left behind by a signal or in the way of a later save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"

namespace emap::test {
namespace {

const std::vector<std::string> page_names = {"tarea.bmp", "tst1.bmp", "tst2.bmp", "tst3.bmp"};

void copy_example(const ScratchFolder& folder, const std::string& example) {
  for (const char* extension : {".ds", ".id", ".se"}) {
    std::filesystem::copy_file(source_dir() / "examples" / (example + extension),
                               folder.path() / (std::string("t") + extension),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

std::vector<std::string> pages_in(const ScratchFolder& folder) {
  std::vector<std::string> pages;
  for (const std::string& name : page_names) pages.push_back(read_file_bytes(folder.path() / name));
  return pages;
}

std::vector<std::string> temporary_files_in(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp.") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::vector<std::string> pages_of(const ScratchFolder& folder, const std::string& example) {
  copy_example(folder, example);
  const RunResult run = emap({"--data-dir", folder.str()}, "t\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return pages_in(folder);
}

// Starts a run of recording t whose console output nobody reads, on a pipe of the smallest size:
// the run stops on a full pipe part way through the pages, and is killed there by `signal`.
// Returns the run's wait status.
int kill_while_saving(const ScratchFolder& folder, int signal_number) {
  // A signal that the test's own parent ignores would be ignored by the program as well.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  const Child child =
      spawn_child({emap_binary(), "--data-dir", folder.str()}, {"EMAP_HEADLESS=1"}, true);
  fcntl(child.out, F_SETPIPE_SZ, 4096);
  const std::string input = "t\n0\n";
  EXPECT_EQ(write(child.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (temporary_files_in(folder).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // stopped on the pipe by now
  EXPECT_FALSE(temporary_files_in(folder).empty()) << "the run never began saving";
  kill(child.pid, signal_number);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.in);
  close(child.out);
  return status;
}

TEST(PageSaving, ARunKilledWhileSavingLeavesTheOlderPagesAndNoTemporaryFile) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchFolder folder;
    const std::vector<std::string> older = pages_of(folder, "normal");
    copy_example(folder, "stemi");
    const int status = kill_while_saving(folder, signal_number);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(pages_in(folder) == older) << "signal " << signal_number << ": a mixed set";
    EXPECT_EQ(temporary_files_in(folder), std::vector<std::string>{}) << "signal " << signal_number;
  }
}

// A file size limit smaller than a page (`ulimit -f`) fails each page's save with its warning,
// as a full disk does: the older pages stay, no temporary file is left, and the run goes on (the
// dialogue to its end, status 0; a batch run to status 2, its tables written).
TEST(PageSaving, AFileSizeLimitFailsTheSavesItStops) {
  ScratchFolder folder, out;
  const std::vector<std::string> older = pages_of(folder, "normal");
  copy_example(folder, "stemi");
  const std::string limited = "ulimit -f 1000 && exec \"$@\"";
  const RunResult dialogue =
      run_program({"sh", "-c", limited, "sh", emap_binary(), "--data-dir", folder.str()}, "t\n0\n",
                  {"EMAP_HEADLESS=1"});
  EXPECT_EQ(dialogue.status, 0) << dialogue.err;
  std::string warnings;
  for (const std::string& name : page_names) {
    warnings += "emap: warning: page image not saved: " + (folder.path() / name).string() +
                ": File too large\n";
  }
  EXPECT_EQ(dialogue.err, warnings);
  EXPECT_TRUE(pages_in(folder) == older) << "a page changed";
  EXPECT_EQ(temporary_files_in(folder), std::vector<std::string>{});

  const RunResult batch = run_program({"sh", "-c", limited, "sh", emap_binary(), "batch", "--out",
                                       out.str(), (folder.path() / "t").string()},
                                      "", {"EMAP_HEADLESS=1"});
  EXPECT_EQ(batch.status, 2) << batch.err;
  EXPECT_NE(batch.err.find("4 pages not saved"), std::string::npos) << batch.err;
  EXPECT_TRUE(std::filesystem::exists(out.path() / "measurements.csv"));
  EXPECT_EQ(temporary_files_in(out), std::vector<std::string>{});
}

TEST(PageSaving, LeftoversOfAKilledRunNeverBlockALaterSave) {
  ScratchFolder folder;
  const std::vector<std::string> newer = pages_of(folder, "stemi");
  const std::vector<std::string> older = pages_of(folder, "normal");
  copy_example(folder, "stemi");
  const int status = kill_while_saving(folder, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(pages_in(folder) == older) << "a mixed set";
  EXPECT_FALSE(temporary_files_in(folder).empty());

  // Leftovers, and the names an earlier naming of temporary files would choose in a fresh
  // process-id namespace, where every run has the same process id.
  for (const std::string& name : page_names) {
    folder.write(name + ".tmp.1.0", "leftover");
    folder.write(name + ".tmp.2.0", "leftover");
  }
  EXPECT_TRUE(pages_of(folder, "stemi") == newer);
}

}  // namespace
}  // namespace emap::test
