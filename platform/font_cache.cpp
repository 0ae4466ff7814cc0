// The record of font matches: its location, its bytes, and whether it still holds.
//
// Layout, integers little-endian:
//   8 bytes   "emapfont"
//   u32       format version (a new one whenever the matching rules or the layout change)
//   u64       FNV-1a checksum of everything after it
//   i32       installed scalable fonts
//   u32 n, n strings                     environment, NAME=VALUE
//   u32 n, n of: string path, u8 kind, i64 size, i64 seconds, i64 nanoseconds
//   u32 n, n of: u8 closest, string name, u8 has file, [string path, i32 index, string family]
// A string is a u32 length and that many bytes.
#include "platform/font_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

extern char** environ;

namespace emap::platform {

namespace {

constexpr std::string_view magic = "emapfont";
constexpr std::uint32_t format_version = 1;
constexpr const char* cache_name = "font-matches";

// Bounds on what a record may hold: far above any real one, so that a corrupt length cannot
// make the reader allocate or loop without end.
constexpr std::size_t largest_record = 4 << 20;  // bytes
constexpr std::uint32_t longest_string = 8192;   // bytes
constexpr std::uint32_t most_items = 100000;

// Variables that change what fontconfig loads, where it looks or what it matches, besides its
// own FC_* and FONTCONFIG_* ones; and the loader's, which choose the library itself.
constexpr std::string_view read_by_fontconfig[] = {
    "HOME",     "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_DATA_DIRS", "LANG",
    "LANGUAGE", "LC_ALL",         "LC_CTYPE",        "LD_LIBRARY_PATH", "LD_PRELOAD"};

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void u32(std::uint32_t value) { little_endian(value, 4); }
  void u64(std::uint64_t value) { little_endian(value, 8); }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_ += value;
  }
  std::string& bytes() { return bytes_; }

 private:
  void little_endian(std::uint64_t value, int count) {
    for (int k = 0; k < count; ++k) u8(static_cast<std::uint8_t>(value >> (8 * k)));
  }
  std::string bytes_;
};

// Reads within the bytes; once anything is out of bounds every later read fails too.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }

  std::uint64_t little_endian(std::size_t count) {
    if (!has(count)) return 0;
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + k])} << (8 * k);
    }
    at_ += count;
    return value;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(little_endian(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(little_endian(8)); }
  std::uint32_t count() {
    const std::uint32_t n = u32();
    if (n > most_items) ok_ = false;
    return ok_ ? n : 0;
  }
  std::string text() {
    const std::uint32_t length = u32();
    if (length > longest_string || !has(length)) {
      ok_ = false;
      return {};
    }
    std::string value(bytes_.substr(at_, length));
    at_ += length;
    return value;
  }

 private:
  bool has(std::size_t count) {
    if (ok_ && bytes_.size() - at_ >= count) return true;
    ok_ = false;
    return false;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

// Reads the whole of a regular file of at most `limit` bytes.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat about {};
  if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size >= 0 &&
      static_cast<std::size_t>(about.st_size) <= limit) {
    std::string data(static_cast<std::size_t>(about.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == data.size()) bytes = std::move(data);
  }
  close(fd);
  return bytes;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the folder of `file` and the one above it, as the cache home may not exist yet.
bool make_folders(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = file.substr(0, slash);
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t up = folder.rfind('/');
  if (up == std::string::npos || up == 0) return false;
  if (mkdir(folder.substr(0, up).c_str(), 0700) != 0 && errno != EEXIST) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::uint64_t font_record_checksum(std::string_view body) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string font_cache_file() {
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (absolute(cache_home)) return std::string(cache_home) + "/emap/" + cache_name;
  const char* home = std::getenv("HOME");
  if (absolute(home)) return std::string(home) + "/.cache/emap/" + cache_name;
  return "";
}

FileState file_state(const std::string& path) {
  FileState state{path};
  struct stat about {};
  if (stat(path.c_str(), &about) != 0) {
    state.kind = errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::other;
    return state;
  }
  state.kind = S_ISREG(about.st_mode)   ? PathKind::file
               : S_ISDIR(about.st_mode) ? PathKind::folder
                                        : PathKind::other;
  state.size = about.st_size;
  state.modified_s = about.st_mtim.tv_sec;
  state.modified_ns = about.st_mtim.tv_nsec;
  return state;
}

std::vector<std::string> font_environment() {
  std::vector<std::string> found;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view item = *e;
    const std::string_view name = item.substr(0, item.find('='));
    if (name.starts_with("FC_") || name.starts_with("FONTCONFIG_") ||
        std::find(std::begin(read_by_fontconfig), std::end(read_by_fontconfig), name) !=
            std::end(read_by_fontconfig)) {
      found.emplace_back(item);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string encode_font_matches(const FontMatches& matches) {
  Writer body;
  body.i32(matches.installed);
  body.u32(static_cast<std::uint32_t>(matches.environment.size()));
  for (const std::string& item : matches.environment) body.text(item);
  body.u32(static_cast<std::uint32_t>(matches.files.size()));
  for (const FileState& file : matches.files) {
    body.text(file.path);
    body.u8(static_cast<std::uint8_t>(file.kind));
    body.i64(file.size);
    body.i64(file.modified_s);
    body.i64(file.modified_ns);
  }
  body.u32(static_cast<std::uint32_t>(matches.matches.size()));
  for (const CachedMatch& match : matches.matches) {
    body.u8(match.closest ? 1 : 0);
    body.text(match.name);
    body.u8(match.file ? 1 : 0);
    if (match.file) {
      body.text(match.file->path);
      body.i32(match.file->index);
      body.text(match.file->family);
    }
  }
  Writer record;
  record.bytes() += magic;
  record.u32(format_version);
  record.u64(font_record_checksum(body.bytes()));
  record.bytes() += body.bytes();
  return std::move(record.bytes());
}

std::optional<FontMatches> decode_font_matches(std::string_view bytes) {
  if (!bytes.starts_with(magic)) return std::nullopt;
  Reader header(bytes.substr(magic.size()));
  const std::uint32_t version = header.u32();
  const std::uint64_t sum = static_cast<std::uint64_t>(header.i64());
  static_assert(font_record_header == magic.size() + 4 + 8);
  const std::size_t header_size = font_record_header;
  if (!header.ok() || version != format_version ||
      font_record_checksum(bytes.substr(header_size)) != sum) {
    return std::nullopt;
  }
  Reader in(bytes.substr(header_size));
  FontMatches matches;
  matches.installed = in.i32();
  for (std::uint32_t n = in.count(); n > 0 && in.ok(); --n)
    matches.environment.push_back(in.text());
  for (std::uint32_t n = in.count(); n > 0 && in.ok(); --n) {
    FileState file;
    file.path = in.text();
    const std::uint8_t kind = in.u8();
    if (kind > static_cast<std::uint8_t>(PathKind::other)) return std::nullopt;
    file.kind = static_cast<PathKind>(kind);
    file.size = in.i64();
    file.modified_s = in.i64();
    file.modified_ns = in.i64();
    matches.files.push_back(std::move(file));
  }
  for (std::uint32_t n = in.count(); n > 0 && in.ok(); --n) {
    CachedMatch match;
    const std::uint8_t closest = in.u8();
    match.name = in.text();
    const std::uint8_t has_file = in.u8();
    if (closest > 1 || has_file > 1) return std::nullopt;
    match.closest = closest == 1;
    if (has_file == 1) {
      FontFile file;
      file.path = in.text();
      file.index = in.i32();
      file.family = in.text();
      match.file = std::move(file);
    }
    matches.matches.push_back(std::move(match));
  }
  if (!in.ok() || !in.at_end() || matches.installed < 0) return std::nullopt;
  // Each font file named must be one the record holds as a regular file, so that checking the
  // record checks it.
  for (const CachedMatch& match : matches.matches) {
    if (!match.file) continue;
    if (match.file->index < 0 || match.file->path.empty()) return std::nullopt;
    const auto recorded =
        std::find_if(matches.files.begin(), matches.files.end(),
                     [&](const FileState& f) { return f.path == match.file->path; });
    if (recorded == matches.files.end() || recorded->kind != PathKind::file) return std::nullopt;
  }
  return matches;
}

std::optional<FontMatches> read_font_matches(const std::string& file) {
  if (file.empty()) return std::nullopt;
  const std::optional<std::string> bytes = read_small_file(file, largest_record);
  if (!bytes) return std::nullopt;
  std::optional<FontMatches> matches = decode_font_matches(*bytes);
  if (!matches || matches->environment != font_environment()) return std::nullopt;
  for (const FileState& recorded : matches->files) {
    if (file_state(recorded.path) != recorded) return std::nullopt;
  }
  return matches;
}

void write_font_matches(const std::string& file, const FontMatches& matches) {
  if (file.empty() || !make_folders(file)) return;
  const std::string bytes = encode_font_matches(matches);
  std::string temporary = file + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  const bool written = write_all(fd, bytes);
  if (close(fd) != 0 || !written || rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

}  // namespace emap::platform
