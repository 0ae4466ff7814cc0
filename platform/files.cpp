// host_path: maps the program's file names onto the host folder
// read_file: reads an existing regular file in one go
// read_existing_file: the same, or the default error
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

ReadResult read_file(const std::string& path, std::string& contents, std::string& reason,
                     std::size_t limit) {
  contents.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return ReadResult::cannot_open;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
    close(fd);
    return ReadResult::cannot_open;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  contents.resize(std::min(size, limit));
  std::size_t done = 0;
  for (;;) {
    if (done == contents.size()) {
      // The file may have grown since fstat; read on in steps until it ends or the limit is met.
      if (done >= limit) break;
      contents.resize(std::min(limit, done + 65536));
    }
    const ssize_t got = read(fd, contents.data() + done, contents.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      close(fd);
      contents.clear();
      return ReadResult::read_failed;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  contents.resize(done);
  close(fd);
  return ReadResult::ok;
}

void read_existing_file(const std::string& path, std::string& contents, std::string_view where,
                        std::size_t limit) {
  std::string reason;
  switch (read_file(path, contents, reason, limit)) {
    case ReadResult::ok:
      return;
    case ReadResult::cannot_open:
      default_error(kind::file_not_found, where, reason);
    case ReadResult::read_failed:
      default_error(kind::end_of_file, where, "read failed: " + reason);
  }
}

}  // namespace emap::platform
