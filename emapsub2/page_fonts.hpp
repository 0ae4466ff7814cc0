// The five fonts the map pages draw with, as the option texts SELECT_FONT is given.
#pragma once

#include <array>
#include <string_view>

namespace emap::emapsub2 {

inline constexpr std::string_view name_font = "t'Times New Roman'h36w12";   // recording name
inline constexpr std::string_view title_font = "t'Times New Roman'h24w10";  // red map titles
inline constexpr std::string_view date_font = "t'Times New Roman'h24w8";    // date and time
inline constexpr std::string_view letter_font = "t'Times New Roman'h16w6";  // column letters
inline constexpr std::string_view label_font = "t'Times New Roman'h10w4";   // value labels

// Largest first.
inline constexpr std::array<std::string_view, 5> page_fonts = {name_font, title_font, date_font,
                                                               letter_font, label_font};

}  // namespace emap::emapsub2
