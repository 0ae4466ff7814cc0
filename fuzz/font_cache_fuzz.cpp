// LLVMFuzzerTestOneInput: any bytes as a record of font matches, its checksum set to match so
// that the fields behind it are reached. A record that is read is written back to the same bytes,
// and every font file it names is one it holds as a regular file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/font_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace emap::platform;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= font_record_header) {
    const std::uint64_t sum =
        font_record_checksum(std::string_view(bytes).substr(font_record_header));
    for (std::size_t k = 0; k < 8; ++k) bytes[12 + k] = static_cast<char>(sum >> (8 * k));
  }
  const std::optional<FontMatches> record = decode_font_matches(bytes);
  if (!record) return 0;
  if (encode_font_matches(*record) != bytes) __builtin_trap();
  for (const CachedMatch& match : record->matches) {
    if (!match.file) continue;
    const auto held =
        std::find_if(record->files.begin(), record->files.end(),
                     [&](const FileState& file) { return file.path == match.file->path; });
    if (held == record->files.end() || held->kind != PathKind::file) __builtin_trap();
  }
  return 0;
}
