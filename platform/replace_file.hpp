// Files replaced whole or not at all, alone or as a set.
//
// ReplaceSet: files written under temporary names first, then renamed over their targets in a row
// replace_file: one file replaced whole or not at all
// save_new_file: one file saved whole or not at all, where no file of its name exists
// temporary_name: a fresh temporary name beside a target
//
// Every file is first written under a fresh temporary name in its target's folder ("TARGET.tmp."
// and 16 random hex digits, the target's name cut where the whole would be longer than a file
// name may be; created exclusively, so a leftover of an earlier run never collides
// and never blocks a save), then renamed over the target in one step. A failure removes the
// temporary file and leaves the target as it was. SIGINT, SIGTERM or SIGHUP arriving while
// temporary files exist removes them before the program dies of the signal as usual (where the
// signal still has its default action when the first file is written), an exit of the program
// from wherever it stands (whose destructors do not run) removes them too, and the signals are held
// off while a set is renamed, so such a signal leaves either all of a set's old files or all of
// its new ones.
//
// With `sync`, each file is flushed to the disk before its rename and each folder after the
// renames, so that a power cut after the save cannot leave a renamed file empty.
#pragma once

#include <sys/uio.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emap::platform {

// What a commit does where a staged file's target already exists.
enum class Existing {
  replace,  // the staged file takes its place
  keep,     // the target stays and the staged file fails with EEXIST, decided in the one step
            // that puts the file in place, so a file made meanwhile by another program is kept
};

class ReplaceSet {
 public:
  explicit ReplaceSet(bool sync = false, Existing existing = Existing::replace)
      : sync_(sync), existing_(existing) {}
  // Removes the temporary files of a set that was never committed.
  ~ReplaceSet();
  ReplaceSet(const ReplaceSet&) = delete;
  ReplaceSet& operator=(const ReplaceSet&) = delete;

  // Writes `bytes` under a temporary name beside `target`. Returns 0, or the errno value of the
  // failure (EISDIR when the target is a folder), after which nothing of it is left on disk.
  int stage(const std::string& target, std::string_view bytes);
  // The same for a file made of `pieces`, written one after the other.
  int stage(const std::string& target, std::span<const iovec> pieces);

  struct Failed {
    std::string target;
    int error = 0;  // errno value
  };
  // Renames every staged file over its target, in the order they were staged, then (with sync)
  // flushes their folders. Returns the files that could not be replaced; the set is empty after.
  std::vector<Failed> commit();

  // Removes every staged file that is not yet renamed.
  void discard();

  bool empty() const { return files_.empty(); }

 private:
  struct Staged {
    std::string target;
    std::string temporary;
    int slot = -1;  // where the signal handler finds the temporary name, -1 for none
  };
  bool sync_;
  Existing existing_;
  std::vector<Staged> files_;
};

// A temporary file that its owner writes over a long time and renames or removes itself (the
// tables of a batch run), guarded as a set's staged files are: a fatal signal removes it, and so
// does the end of the program while it is still guarded, when the run ends by exit from wherever
// it is (a library that cannot be loaded where it is needed) and no destructor removes it. Guard
// the name before the file is made; release it once the file is renamed or removed.
class TemporaryGuard {
 public:
  TemporaryGuard() = default;
  ~TemporaryGuard() { release(); }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // Guards `path` instead of any name guarded before; a name too long for the guard's slots, or
  // no slot free, leaves the file unguarded, as a set's staged file would be.
  void guard(const std::string& path);
  void release();

 private:
  int slot_ = -1;
};

// A fresh temporary name beside `target`, of the form its staged files take: random, so that
// no other run (another host's, or one in another process-id namespace) picks the same one.
std::string temporary_name(const std::string& target);

// Replaces one file: ReplaceSet's stage and commit. Returns 0 or the errno value of the failure.
int replace_file(const std::string& target, std::string_view bytes, bool sync = false);
int replace_file(const std::string& target, std::span<const iovec> pieces, bool sync = false);

// Saves one file where none of its name exists (Existing::keep): returns 0, EEXIST when the name
// is taken (by a file, a folder or a link) and the file there untouched, or the errno value of
// another failure.
int save_new_file(const std::string& target, std::string_view bytes);

}  // namespace emap::platform
