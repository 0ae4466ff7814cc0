// An output file of a batch run, written under a temporary name beside its target and renamed
// over the target only when it is complete, so that a reader never sees half a file.
//
// OutputFile::open: creates the temporary file
// OutputFile::write: appends bytes (buffered)
// OutputFile::finish: flushes and closes the file, ready for its rename
// OutputFile::commit: finishes the file if need be and renames it into place
// OutputFile::discard: closes and removes the temporary file; the target is left as it was
#pragma once

#include <string>
#include <string_view>

#include "platform/replace_file.hpp"

namespace emap::batch {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // False with `error` ("cannot create FILE: reason") when the temporary file cannot be made.
  bool open(const std::string& target, std::string& error);
  bool write(std::string_view data, std::string& error);
  // False with `error` when the last bytes cannot be written or the file not closed.
  bool finish(std::string& error);
  bool commit(std::string& error);
  void discard();

  const std::string& target() const { return target_; }

 private:
  bool flush(std::string& error);
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
  platform::TemporaryGuard guard_;  // removes the temporary file if the run ends by exit or signal
  std::string buffer_;
};

// Writes `data` as the whole of `target`, replaced whole or not at all (platform::replace_file).
bool write_whole_file(const std::string& target, std::string_view data, std::string& error);

}  // namespace emap::batch
