// The file layer: where the program's fixed data folder lies on the host, and whole-file reads.
//
// host_path: the host path of a file name the program formed in the data folder
// InputFile: a regular file open for reading
// read_file: the contents of an existing regular file, or at most its first bytes
// read_existing_file: the same, with a default error naming `where` when the file cannot be read
// OutputOnErrors: standard output sent to standard error while a library that talks is used
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace emap::platform {

// The data folder as every name the program forms and shows spells it.
inline constexpr std::string_view program_data_folder = "d:\\data\\map\\";

// The host folder that stands for the data folder: --data-dir, else EMAP_DATA_DIR, else ".".
struct DataFolder {
  std::string host = ".";
};

// The host path of a program file name: leading and trailing blanks dropped, the data folder
// replaced by the host folder, each further backslash turned into '/'. A name outside the data
// folder keeps its form, with backslashes turned into '/'.
std::string host_path(const DataFolder& folder, std::string_view program_name);

enum class ReadResult {
  ok,
  missing,      // no file by that name
  cannot_open,  // there, but not a regular file or not readable; `reason` says which
  read_failed,  // opened but a read failed; `reason` says why
};

// A regular file open for reading, closed when it goes. A FIFO, device or folder is refused
// before anything could block on it.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  ReadResult open(const std::string& path, std::string& reason);
  // The file's size when it was opened.
  std::size_t size() const { return size_; }
  // Reads up to `size` bytes into `data`: the count read, 0 at the end of the file, or -1 with
  // `reason` set.
  long read(char* data, std::size_t size, std::string& reason);

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

// Reads the file at `path` into `contents` (replacing them), at most `limit` bytes. The buffer's
// capacity is kept from call to call, so repeated reads allocate nothing, and it is sized to the
// file as fstat gives it (growing only for a file that grows while it is read).
ReadResult read_file(const std::string& path, std::string& contents, std::string& reason,
                     std::size_t limit = static_cast<std::size_t>(-1));

// As read_file; a missing file is a "file not found" default error, one that is there but cannot
// be opened a "file cannot be opened", a read that fails an "end of file during read", each
// naming `where` and the reason.
void read_existing_file(const std::string& path, std::string& contents, std::string_view where,
                        std::size_t limit = static_cast<std::size_t>(-1));

// The default error for a file that is missing or cannot be opened, or whose read failed.
// `result` is not ok.
[[noreturn]] void raise_read_failure(ReadResult result, std::string_view where,
                                     const std::string& reason);

// While one lives, what is written on standard output goes to standard error: the libraries
// below the foreign-format readers print their warnings (a damaged section of a file, say) on
// standard output, where they would fall among a command's own lines or rows. Threads that read
// at the same time share one redirection, undone when the last of them is done; no thread may
// write the command's own output on standard output meanwhile.
class OutputOnErrors {
 public:
  OutputOnErrors();
  ~OutputOnErrors();
  OutputOnErrors(const OutputOnErrors&) = delete;
  OutputOnErrors& operator=(const OutputOnErrors&) = delete;
};

}  // namespace emap::platform
