// Fixed-length, blank-padded texts, the form every name and label of the program is kept in.
//
// Text<N>: N characters, blank-padded on the right; positions count from 1 in the program's terms
// blank_text: a text of N blanks
// assign_padded: stores the first N bytes of a value, blanks after it
// view: the whole text as stored, trailing blanks included
// trim_blanks: a name without its leading and trailing blanks, as files are opened by it
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace emap::platform {

template <std::size_t N>
using Text = std::array<char, N>;

template <std::size_t N>
constexpr Text<N> blank_text() {
  Text<N> text{};
  text.fill(' ');
  return text;
}

inline void assign_padded(std::span<char> dest, std::string_view value) {
  std::size_t k = 0;
  for (; k < dest.size() && k < value.size(); ++k) dest[k] = value[k];
  for (; k < dest.size(); ++k) dest[k] = ' ';
}

template <std::size_t N>
constexpr std::string_view view(const Text<N>& text) {
  return std::string_view(text.data(), N);
}

inline bool is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

inline std::string_view trim_blanks(std::string_view name) {
  while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace emap::platform
