// UTF-8 decoding of the texts drawn on the pages.
//
// decode_utf8: one character of a text: a valid UTF-8 sequence as such, any other byte as U+FFFD
// valid_utf8: whether a whole text is valid UTF-8
#pragma once

#include <cstddef>
#include <string_view>

namespace emap::platform {

inline constexpr char32_t replacement_character = 0xfffd;

struct Utf8Character {
  char32_t character = 0;
  std::size_t length = 1;  // bytes taken from the text
  bool valid = true;       // false: a byte that starts no valid sequence, read as U+FFFD
};

// The character that starts at byte `at` (< text.size()). A sequence that is cut short,
// overlong, a surrogate or beyond U+10FFFF is not valid: its first byte alone becomes U+FFFD, so
// that decoding resumes at the next byte.
Utf8Character decode_utf8(std::string_view text, std::size_t at);

bool valid_utf8(std::string_view text);

}  // namespace emap::platform
