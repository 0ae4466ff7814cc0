// The typefaces fontconfig matched, kept between runs with everything that could change its
// answers, so that a run whose fonts and font configuration are unchanged opens the same font
// files without loading fontconfig.
//
// font_cache_file: where the record is kept ($XDG_CACHE_HOME/emap, else $HOME/.cache/emap)
// file_state: what a path is now: missing, a file or a folder, its size and modification time
// font_environment: the environment variables fontconfig reads, as NAME=VALUE, sorted
// encode_font_matches, decode_font_matches: the record as bytes, and back when they are whole
// font_record_checksum: the checksum a record carries of its body
// read_font_matches: the record in a file when it is whole and everything it depends on holds
// write_font_matches: writes the record under a temporary name and renames it into place
//
// The record is untrusted input: it is read within bounds, checked against its checksum, and
// only names font files that are regular files of the size and modification time recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font_file.hpp"

namespace emap::platform {

enum class PathKind : std::uint8_t { missing = 0, file = 1, folder = 2, other = 3 };

struct FileState {
  std::string path;
  PathKind kind = PathKind::missing;
  std::int64_t size = 0;         // bytes
  std::int64_t modified_s = 0;   // modification time, seconds since 1970
  std::int64_t modified_ns = 0;  // and its nanoseconds
  bool operator==(const FileState&) const = default;
};

// One answer of the matcher: the font that stands for a typeface (match) or the font offered for
// a name whatever its family (closest); no file when there was none.
struct CachedMatch {
  bool closest = false;
  std::string name;
  std::optional<FontFile> file;
};

struct FontMatches {
  int installed = 0;                     // scalable fonts fontconfig lists
  std::vector<std::string> environment;  // font_environment() when they were matched
  // fontconfig's configuration files and folders, font folders, cache folders, its library, and
  // every font file a match names
  std::vector<FileState> files;
  std::vector<CachedMatch> matches;
};

// "" when neither XDG_CACHE_HOME nor HOME is an absolute path.
std::string font_cache_file();

FileState file_state(const std::string& path);

std::vector<std::string> font_environment();

std::string encode_font_matches(const FontMatches& matches);

// The checksum a record carries of its bytes after the header (font_record_header of them).
inline constexpr std::size_t font_record_header = 20;
std::uint64_t font_record_checksum(std::string_view body);

// Nothing when the bytes are not a whole record of this version, or a match names a font file
// the record does not hold as a regular file.
std::optional<FontMatches> decode_font_matches(std::string_view bytes);

// Nothing when the file is missing, unreadable, corrupt or stale: the environment differs or a
// recorded path is not as it was.
std::optional<FontMatches> read_font_matches(const std::string& file);

// Silently leaves the old record (or none) when the new one cannot be written.
void write_font_matches(const std::string& file, const FontMatches& matches);

}  // namespace emap::platform
