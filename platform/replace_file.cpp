// ReplaceSet: temporary files, the renames in a row, and their removal on a fatal signal or exit
// TemporaryGuard: the same removal for a temporary file its owner writes and renames
// replace_file, save_new_file: a set of one
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace emap::platform {

namespace {

// The temporary files that exist, where the signal handler can read them without allocating.
// A slot is free, claimed (its name being written or removed) or armed (a name the handler
// removes). Batch workers save at the same time, so slots are claimed atomically.
constexpr int slot_count = 256;
constexpr std::size_t slot_path_size = 4096;
enum SlotState : int { slot_free = 0, slot_claimed = 1, slot_armed = 2 };
struct Slot {
  std::atomic<int> state{slot_free};
  char path[slot_path_size] = {};
};
// Initialised by the compiler: the program does not touch the slots' megabyte at start.
constinit Slot slots[slot_count];

constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries_and_die(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.state.load() == slot_armed) unlink(slot.path);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked while the handler runs: the signal ends the program, by default, once it returns.
  raise(signal_number);
}

// The program's exit (from main or by exit) with temporary files still armed: a run ended where
// it stood, whose destructors do not run. A normal end leaves no slot armed.
extern "C" void remove_temporaries_at_exit() {
  for (Slot& slot : slots) {
    if (slot.state.load() == slot_armed) unlink(slot.path);
  }
}

// The handler goes only where the signal would end the program anyway: an ignored signal (as
// under nohup) or one the program handles itself keeps its action.
void install_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(remove_temporaries_at_exit);
    for (int signal_number : removal_signals) {
      struct sigaction previous {};
      if (sigaction(signal_number, nullptr, &previous) != 0) continue;
      if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_die;
      sigemptyset(&action.sa_mask);
      for (int other : removal_signals) sigaddset(&action.sa_mask, other);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

// Arms a free slot with `path`; -1 when none is free or the name does not fit (the file is then
// written unguarded).
int arm_slot(const std::string& path) {
  if (path.size() >= slot_path_size) return -1;
  for (int k = 0; k < slot_count; ++k) {
    int expected = slot_free;
    if (slots[k].state.compare_exchange_strong(expected, slot_claimed)) {
      std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
      slots[k].state.store(slot_armed);
      return k;
    }
  }
  return -1;
}

void disarm_slot(int k) {
  if (k < 0) return;
  slots[k].state.store(slot_claimed);
  slots[k].state.store(slot_free);
}

std::string random_suffix() {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock and the process id still differ from run to run.
    static std::atomic<unsigned> count{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(now.tv_sec) << 30) ^
                             (static_cast<unsigned long long>(getpid()) << 48) ^ count++;
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
    }
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string suffix;
  for (unsigned char byte : bytes) {
    suffix += hex[byte >> 4];
    suffix += hex[byte & 0xf];
  }
  return suffix;
}

// Writes the pieces in a row, as many a call as the kernel takes, resuming after a short write.
bool write_all(int fd, std::span<const iovec> pieces) {
  std::vector<iovec> left(pieces.begin(), pieces.end());
  std::size_t first = 0;
  while (first < left.size()) {
    if (left[first].iov_len == 0) {
      ++first;
      continue;
    }
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t done = writev(fd, left.data() + first, count);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = EIO;
      return false;
    }
    auto rest = static_cast<std::size_t>(done);
    while (rest > 0 && rest >= left[first].iov_len) rest -= left[first++].iov_len;
    if (rest > 0) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + rest;
      left[first].iov_len -= rest;
    }
  }
  return true;
}

iovec piece_of(std::string_view bytes) {
  return {const_cast<char*>(bytes.data()), bytes.size()};
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fsync(fd) != 0 && errno != EINVAL) error = errno;  // EINVAL: a folder that cannot be synced
  close(fd);
  return error;
}

// Holds off the removal signals while a set is renamed; a signal that comes meanwhile is
// delivered when the renames are done.
class RemovalSignalsHeld {
 public:
  RemovalSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : removal_signals) sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~RemovalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  RemovalSignalsHeld(const RemovalSignalsHeld&) = delete;
  RemovalSignalsHeld& operator=(const RemovalSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

constexpr int name_attempts = 100;

}  // namespace

// The file name followed by ".tmp." and 16 random hex digits. A file name too long to take that
// ending within the longest name a folder holds (a page named after a long recording name) is
// cut to fit, at a character's first byte, so that a file whose own name fits is still saved.
std::string temporary_name(const std::string& target) {
  static constexpr std::size_t ending_size = 5 + 16;  // ".tmp." and the digits
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t kept = target.size() - name_start;
  if (kept + ending_size > NAME_MAX) {
    kept = NAME_MAX - ending_size;
    while (kept > 0 && (static_cast<unsigned char>(target[name_start + kept]) & 0xC0) == 0x80) {
      --kept;
    }
  }
  return target.substr(0, name_start + kept) + ".tmp." + random_suffix();
}

namespace {}  // namespace

ReplaceSet::~ReplaceSet() {
  discard();
}

int ReplaceSet::stage(const std::string& target, std::string_view bytes) {
  const iovec piece = piece_of(bytes);
  return stage(target, std::span<const iovec>(&piece, 1));
}

int ReplaceSet::stage(const std::string& target, std::span<const iovec> pieces) {
  struct stat info {};
  if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  install_signal_handlers();
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    Staged file{target, temporary_name(target), -1};
    // Armed before the file exists, so that no signal can come between its creation and its
    // guard; a name taken by a leftover is at worst a leftover temporary file removed.
    file.slot = arm_slot(file.temporary);
    const int fd = open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      disarm_slot(file.slot);
      if (error == EEXIST) continue;
      return error;
    }
    bool ok = write_all(fd, pieces) && (!sync_ || fsync(fd) == 0);
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      unlink(file.temporary.c_str());
      disarm_slot(file.slot);
      return error;
    }
    files_.push_back(std::move(file));
    return 0;
  }
  return EEXIST;
}

namespace {

// Puts `temporary` at `target` only where no entry of that name exists, in one step. A file
// system that cannot rename so is served by a hard link, which fails on a taken name as well;
// the temporary name is then removed.
int put_in_place_if_free(const std::string& temporary, const std::string& target) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(temporary.c_str(), target.c_str()) != 0) return errno;
  unlink(temporary.c_str());
  return 0;
}

}  // namespace

std::vector<ReplaceSet::Failed> ReplaceSet::commit() {
  std::vector<Failed> failed;
  std::vector<std::string> renamed;
  {
    const RemovalSignalsHeld held;
    for (Staged& file : files_) {
      const int error = existing_ == Existing::keep
                            ? put_in_place_if_free(file.temporary, file.target)
                        : std::rename(file.temporary.c_str(), file.target.c_str()) == 0 ? 0
                                                                                        : errno;
      if (error != 0) {
        failed.push_back({file.target, error});
        unlink(file.temporary.c_str());
      } else if (sync_) {
        renamed.push_back(file.target);
      }
      disarm_slot(file.slot);
    }
    files_.clear();
  }
  // Each folder is flushed once; a file whose folder cannot be flushed is reported with it.
  std::vector<std::pair<std::string, int>> folders;
  for (const std::string& target : renamed) {
    std::string folder = folder_of(target);
    auto known = folders.begin();
    while (known != folders.end() && known->first != folder) ++known;
    if (known == folders.end()) {
      const int error = sync_folder(folder);
      known = folders.insert(folders.end(), {std::move(folder), error});
    }
    if (known->second != 0) failed.push_back({target, known->second});
  }
  return failed;
}

void ReplaceSet::discard() {
  for (Staged& file : files_) {
    unlink(file.temporary.c_str());
    disarm_slot(file.slot);
  }
  files_.clear();
}

void TemporaryGuard::guard(const std::string& path) {
  release();
  install_signal_handlers();
  slot_ = arm_slot(path);
}

void TemporaryGuard::release() {
  disarm_slot(slot_);
  slot_ = -1;
}

int replace_file(const std::string& target, std::string_view bytes, bool sync) {
  const iovec piece = piece_of(bytes);
  return replace_file(target, std::span<const iovec>(&piece, 1), sync);
}

int replace_file(const std::string& target, std::span<const iovec> pieces, bool sync) {
  ReplaceSet set(sync);
  if (const int error = set.stage(target, pieces); error != 0) return error;
  const std::vector<ReplaceSet::Failed> failed = set.commit();
  return failed.empty() ? 0 : failed.front().error;
}

int save_new_file(const std::string& target, std::string_view bytes) {
  ReplaceSet set(false, Existing::keep);
  const iovec piece = piece_of(bytes);
  if (const int error = set.stage(target, std::span<const iovec>(&piece, 1)); error != 0) {
    return error;
  }
  const std::vector<ReplaceSet::Failed> failed = set.commit();
  return failed.empty() ? 0 : failed.front().error;
}

}  // namespace emap::platform
