// parse_font_option: the t, h and w items of a font option text
#include "platform/font_option.hpp"

#include <charconv>

#include "platform/utf8.hpp"

namespace emap::platform {

namespace {

// A size item's digits from `at`, which moves past them: 0 to largest_font_size, or nothing.
std::optional<int> parse_size(std::string_view text, std::size_t& at) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
  int value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || value > largest_font_size) return std::nullopt;
  at += static_cast<std::size_t>(stop - begin);
  return value;
}

// The quoted typeface name from `at` (just past the t), which moves past its closing quote.
std::optional<std::string> parse_typeface(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '\'') return std::nullopt;
  const std::size_t close = text.find('\'', at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(at + 1, close - at - 1);
  if (name.empty() || name.size() > longest_typeface || !valid_utf8(name)) return std::nullopt;
  at = close + 1;
  return std::string(name);
}

}  // namespace

std::optional<FontOption> parse_font_option(std::string_view text) {
  FontOption option;
  bool any = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char item = text[at++];
    if (item == ' ') continue;
    any = true;
    if (item == 't' || item == 'T') {
      std::optional<std::string> typeface = parse_typeface(text, at);
      if (!typeface) return std::nullopt;
      option.typeface = std::move(*typeface);
    } else if (item == 'h' || item == 'H' || item == 'w' || item == 'W') {
      const std::optional<int> size = parse_size(text, at);
      if (!size) return std::nullopt;
      (item == 'h' || item == 'H' ? option.height : option.width) = *size;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  return option;
}

}  // namespace emap::platform
