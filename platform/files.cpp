// host_path: maps the program's file names onto the host folder
// InputFile: opens a regular file without blocking, and reads it
// read_file: reads an existing regular file in one go
// read_existing_file, raise_read_failure: the same, or the default error
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace emap::platform {

std::string host_path(const DataFolder& folder, std::string_view program_name) {
  std::string_view name = trim_blanks(program_name);
  std::string path;
  if (name.substr(0, program_data_folder.size()) == program_data_folder) {
    name.remove_prefix(program_data_folder.size());
    path = folder.host.empty() ? std::string(".") : folder.host;
    if (path.back() != '/') path += '/';
  }
  for (char ch : name) path += ch == '\\' ? '/' : ch;
  return path;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

ReadResult InputFile::open(const std::string& path, std::string& reason) {
  // O_NONBLOCK so that opening a FIFO without a writer returns at once; the type is checked
  // next, and on a regular file the flag changes nothing.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    reason = std::strerror(error);
    return error == ENOENT || error == ENOTDIR ? ReadResult::missing : ReadResult::cannot_open;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
    close(fd_);
    fd_ = -1;
    return ReadResult::cannot_open;
  }
  size_ = static_cast<std::size_t>(info.st_size);
  return ReadResult::ok;
}

long InputFile::read(char* data, std::size_t size, std::string& reason) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    reason = std::strerror(errno);
    return -1;
  }
}

namespace {

ReadResult read_open_file(InputFile& file, std::string& contents, std::string& reason,
                          std::size_t limit) {
  // The size fstat gave, then more in steps only if the file grew since; the end is found by a
  // read into a small block, so that the buffer is never made larger than the file. The bytes
  // the buffer held are read over, not cleared first: a buffer that held a file of this size
  // is not filled again before the read.
  contents.resize(std::min(file.size(), limit));
  std::size_t done = 0;
  for (;;) {
    if (done == contents.size()) {
      if (done >= limit) break;
      char probe[4096];
      const long got = file.read(probe, std::min(sizeof probe, limit - done), reason);
      if (got < 0) {
        contents.clear();
        return ReadResult::read_failed;
      }
      if (got == 0) break;
      contents.append(probe, static_cast<std::size_t>(got));
      done = contents.size();
      continue;
    }
    const long got = file.read(contents.data() + done, contents.size() - done, reason);
    if (got < 0) {
      contents.clear();
      return ReadResult::read_failed;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  contents.resize(done);
  return ReadResult::ok;
}

}  // namespace

ReadResult read_file(const std::string& path, std::string& contents, std::string& reason,
                     std::size_t limit) {
  InputFile file;
  if (const ReadResult opened = file.open(path, reason); opened != ReadResult::ok) {
    contents.clear();
    return opened;
  }
  // A file far larger than the memory the program may take (a file of another kind under a
  // recording's name) is a failed read of that file, not the end of the run.
  try {
    return read_open_file(file, contents, reason, limit);
  } catch (const std::bad_alloc&) {
    contents.clear();
    contents.shrink_to_fit();
    reason = "the file (" + std::to_string(file.size()) + " bytes) does not fit in memory";
    return ReadResult::read_failed;
  }
}

void raise_read_failure(ReadResult result, std::string_view where, const std::string& reason) {
  if (result == ReadResult::read_failed) {
    default_error(kind::end_of_file, where, "read failed: " + reason);
  }
  // A file that is there but cannot be opened is not reported as missing: the operator looks
  // for a typing error in the name when the fault is the file's type or its permissions.
  default_error(result == ReadResult::missing ? kind::file_not_found : kind::cannot_open, where,
                reason);
}

void read_existing_file(const std::string& path, std::string& contents, std::string_view where,
                        std::size_t limit) {
  std::string reason;
  const ReadResult result = read_file(path, contents, reason, limit);
  if (result != ReadResult::ok) raise_read_failure(result, where, reason);
}

namespace {

std::mutex output_lock;
int output_holders = 0;  // OutputOnErrors alive
int saved_output = -1;   // the real standard output while they are, -1 when it could not be kept

}  // namespace

OutputOnErrors::OutputOnErrors() {
  const std::lock_guard<std::mutex> hold(output_lock);
  if (output_holders++ > 0) return;
  std::fflush(stdout);
  saved_output = dup(STDOUT_FILENO);
  if (saved_output >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(saved_output);
    saved_output = -1;
  }
}

OutputOnErrors::~OutputOnErrors() {
  const std::lock_guard<std::mutex> hold(output_lock);
  if (--output_holders > 0 || saved_output < 0) return;
  std::fflush(stdout);
  dup2(saved_output, STDOUT_FILENO);
  close(saved_output);
  saved_output = -1;
}

}  // namespace emap::platform
