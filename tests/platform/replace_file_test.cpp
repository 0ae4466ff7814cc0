// Files replaced whole or not at all: sets renamed together, failures, leftovers and signals.
#include "platform/replace_file.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/process.hpp"

namespace emap::platform {
namespace {

using emap::test::read_file_bytes;
using emap::test::ScratchFolder;

std::set<std::string> names_in(const ScratchFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ReplaceSet, ReplacesTheWholeSetOnlyWhenCommitted) {
  for (const bool sync : {false, true}) {
    ScratchFolder folder;
    const std::string a = folder.write("a", "old a").string();
    const std::string b = (folder.path() / "b").string();  // not there yet
    {
      ReplaceSet set(sync);
      ASSERT_EQ(set.stage(a, "new a"), 0);
      ASSERT_EQ(set.stage(b, "new b"), 0);
      // Until the commit the old files stand, beside two temporary files.
      EXPECT_EQ(read_file_bytes(a), "old a");
      EXPECT_FALSE(std::filesystem::exists(b));
      EXPECT_EQ(names_in(folder).size(), 3u);
      EXPECT_TRUE(set.commit().empty());
    }
    EXPECT_EQ(read_file_bytes(a), "new a");
    EXPECT_EQ(read_file_bytes(b), "new b");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"a", "b"})) << "sync " << sync;
  }
}

TEST(ReplaceSet, ASetNeverCommittedLeavesTheFolderAsItWas) {
  ScratchFolder folder;
  const std::string a = folder.write("a", "old a").string();
  {
    ReplaceSet set;
    ASSERT_EQ(set.stage(a, "new a"), 0);
    ASSERT_EQ(set.stage((folder.path() / "b").string(), "new b"), 0);
  }
  EXPECT_EQ(read_file_bytes(a), "old a");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"a"}));
}

TEST(ReplaceSet, FailuresLeaveTheTargetAndNoTemporaryFile) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.path() / "taken");
  ReplaceSet set;
  EXPECT_EQ(set.stage((folder.path() / "taken").string(), "x"), EISDIR);
  EXPECT_EQ(set.stage((folder.path() / "missing" / "x").string(), "x"), ENOENT);
  EXPECT_TRUE(set.empty());

  // A target that turns into a folder after its file was written fails alone at the rename;
  // the rest of the set is still replaced.
  const std::string first = (folder.path() / "first").string();
  const std::string late = (folder.path() / "late").string();
  const std::string last = (folder.path() / "last").string();
  ASSERT_EQ(set.stage(first, "1"), 0);
  ASSERT_EQ(set.stage(late, "2"), 0);
  ASSERT_EQ(set.stage(last, "3"), 0);
  std::filesystem::create_directory(late);
  std::filesystem::create_directory(std::filesystem::path(late) / "inside");  // not empty
  const std::vector<ReplaceSet::Failed> failed = set.commit();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].target, late);
  EXPECT_EQ(read_file_bytes(first), "1");
  EXPECT_EQ(read_file_bytes(last), "3");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"first", "last", "late", "taken"}));
}

TEST(ReplaceFile, ALeftoverTemporaryFileNeverBlocksASave) {
  ScratchFolder folder;
  const std::string target = (folder.path() / "page.bmp").string();
  // Names an earlier scheme (process id and count) or an interrupted run could leave behind.
  for (const std::string& leftover :
       {target + ".tmp." + std::to_string(getpid()) + ".0", target + ".tmp.1.0", target + ".tmp"}) {
    folder.write(std::filesystem::path(leftover).filename().string(), "leftover");
  }
  for (int k = 0; k < 3; ++k) ASSERT_EQ(replace_file(target, "page " + std::to_string(k)), 0);
  EXPECT_EQ(read_file_bytes(target), "page 2");
  EXPECT_EQ(names_in(folder).size(), 4u);
}

// A file whose own name fits but leaves no room for the temporary ending is saved under a cut
// temporary name: a valid name of at most 255 bytes that starts with the target's name cut at a
// character's first byte.
TEST(ReplaceSet, ALongNameIsSavedUnderACutTemporaryName) {
  const std::string two_bytes = "\xC3\xA9", three_bytes = "\xE5\x90\x8D";
  const std::string names[] = {
      std::string(200, 'a'),                    // room for the ending
      std::string(243, 'a') + "area.bmp",       // 251 bytes, cut
      std::string(255, 'a'),                    // the longest name there is
      std::string(233, 'a') + two_bytes + "b",  // the cut would fall inside a character
      std::string(232, 'a') + three_bytes + std::string(10, 'c'),
  };
  for (const std::string& name : names) {
    ScratchFolder folder;
    const std::string target = (folder.path() / name).string();
    ReplaceSet set;
    ASSERT_EQ(set.stage(target, "new"), 0) << name.size();
    const std::set<std::string> staged = names_in(folder);
    ASSERT_EQ(staged.size(), 1u);
    const std::string& temporary = *staged.begin();
    const std::size_t kept = temporary.rfind(".tmp.");
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_EQ(temporary.size(), kept + 21);
    EXPECT_EQ(temporary.substr(0, kept), name.substr(0, kept));
    EXPECT_TRUE(kept == name.size() || (static_cast<unsigned char>(name[kept]) & 0xC0) != 0x80)
        << "cut inside a character at " << kept;
    EXPECT_TRUE(set.commit().empty()) << name.size();
    EXPECT_EQ(names_in(folder), std::set<std::string>{name});
    EXPECT_EQ(read_file_bytes(target), "new");
  }
}

// A new file takes only a free name; a name taken by a file or by a link, even one pointing
// nowhere, keeps what is there, and no temporary file is left either way.
TEST(SaveNewFile, TakesOnlyAFreeName) {
  ScratchFolder folder;
  const std::string free_name = (folder.path() / "free.se").string();
  EXPECT_EQ(save_new_file(free_name, "new"), 0);
  EXPECT_EQ(read_file_bytes(free_name), "new");

  const std::string taken = folder.write("taken.se", "old").string();
  EXPECT_EQ(save_new_file(taken, "new"), EEXIST);
  EXPECT_EQ(read_file_bytes(taken), "old");

  const std::filesystem::path dangling = folder.path() / "dangling.se";
  std::filesystem::create_symlink(folder.path() / "nowhere", dangling);
  EXPECT_EQ(save_new_file(dangling.string(), "new"), EEXIST);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));

  EXPECT_EQ(names_in(folder), (std::set<std::string>{"dangling.se", "free.se", "taken.se"}));
}

// A child stages a set and is killed by a signal before the commit: the signal removes the
// temporary files and the child still dies of that signal.
TEST(ReplaceSet, AFatalSignalRemovesTheTemporaryFiles) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchFolder folder;
    const std::string a = folder.write("a", "old a").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplaceSet set;
      if (set.stage(a, "new a") != 0 || set.stage((folder.path() / "b").string(), "b") != 0) {
        _exit(3);
      }
      kill(getpid(), signal_number);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ", status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(read_file_bytes(a), "old a");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"a"})) << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace emap::platform
