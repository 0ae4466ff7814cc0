// OutputFile: a temporary file in the target's folder, renamed over the target when complete
#include "batch/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/replace_file.hpp"

namespace emap::batch {

namespace {

// Small enough that the buffers of the three tables stay a fixed, small part of a run's memory.
constexpr std::size_t flush_size = std::size_t{1} << 16;

std::string failed(const char* what, const std::string& file, int error) {
  return std::string(what) + " " + file + ": " + std::strerror(error);
}

}  // namespace

bool OutputFile::open(const std::string& target, std::string& error) {
  discard();
  target_ = target;
  // A fresh name, made exclusively: a run beside this one in the same folder (on another host,
  // or in another process-id namespace, where process ids repeat) never writes into this file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = platform::temporary_name(target);
    guard_.guard(temporary_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    const int reason = errno;
    guard_.release();
    if (reason != EEXIST || attempt == 99) {
      error = failed("cannot create", temporary_, reason);
      temporary_.clear();
      return false;
    }
  }
  buffer_.clear();
  return true;
}

bool OutputFile::flush(std::string& error) {
  const char* data = buffer_.data();
  std::size_t size = buffer_.size();
  while (size > 0) {
    const ssize_t done = ::write(fd_, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = failed("cannot write", temporary_, done < 0 ? errno : EIO);
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::write(std::string_view data, std::string& error) {
  buffer_ += data;
  return buffer_.size() < flush_size || flush(error);
}

bool OutputFile::finish(std::string& error) {
  if (fd_ < 0) return true;
  if (!flush(error)) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error = failed("cannot write", temporary_, errno);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!finish(error)) return false;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = failed("cannot rename into place", target_, errno);
    return false;
  }
  guard_.release();
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  guard_.release();
  temporary_.clear();
  buffer_.clear();
}

bool write_whole_file(const std::string& target, std::string_view data, std::string& error) {
  const int failed = platform::replace_file(target, data);
  if (failed != 0) error = "cannot write " + target + ": " + std::strerror(failed);
  return failed == 0;
}

}  // namespace emap::batch
