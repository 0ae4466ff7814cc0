// The parts of text drawing that need no installed font: option texts and UTF-8 decoding.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/font_option.hpp"
#include "platform/utf8.hpp"

namespace emap::platform {

// What a failing row shows of an option.
void PrintTo(const FontOption& option, std::ostream* out) {
  *out << "{'" << option.typeface << "', h" << option.height << ", w" << option.width << "}";
}

namespace {

TEST(FontOptionText, ItemsInAnyOrderOrRefused) {
  const std::optional<FontOption> refused;
  const struct {
    std::string text;
    std::optional<FontOption> option;
  } rows[] = {
      {"t'Times New Roman'h24w10", FontOption{"Times New Roman", 24, 10}},
      {"w10h24t'Times New Roman'", FontOption{"Times New Roman", 24, 10}},
      {"T'Times New Roman'H24W10", FontOption{"Times New Roman", 24, 10}},
      {" t'Arial' h 24", refused},  // a size's digits follow its letter
      {" t'Arial'  h24  w8", FontOption{"Arial", 24, 8}},
      {"h24", FontOption{"", 24, 0}},  // no typeface: the default font's
      {"h0w0", FontOption{"", 0, 0}},
      {"h1000w1000", FontOption{"", 1000, 1000}},
      {"h24h10", FontOption{"", 10, 0}},  // a later item replaces an earlier one
      {"t'caf\xc3\xa9'", FontOption{"caf\xc3\xa9", 0, 0}},
      {"t'" + std::string(31, 'x') + "'", FontOption{std::string(31, 'x'), 0, 0}},
      {"t'" + std::string(32, 'x') + "'", refused},  // longer than 31 bytes
      {"t'caf\xe9'", refused},                       // not UTF-8
      {"t''", refused},
      {"t'Times", refused},  // not closed
      {"tTimes", refused},
      {"t", refused},
      {"", refused},
      {"   ", refused},
      {"x24", refused},
      {"h", refused},
      {"h1001", refused},
      {"h-3", refused},
      {"h+3", refused},
      {"h99999999999999999999", refused},
      {"h24x", refused},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_font_option(row.text), row.option) << testing::PrintToString(row.text);
  }
}

TEST(Utf8Decoding, ValidSequencesAndStrayBytes) {
  const struct {
    std::string_view text;
    std::u32string characters;  // each invalid byte as U+FFFD
    bool valid;
  } rows[] = {
      {"AQ", U"AQ", true},
      {"caf\xc3\xa9", U"caf\u00e9", true},
      {"\xe2\x82\xac", U"\u20ac", true},
      {"\xf0\x9f\x98\x80", U"\U0001f600", true},
      {"\xf4\x8f\xbf\xbf", U"\U0010ffff", true},
      {"\xc3", U"\ufffd", false},            // cut short at the end
      {"\xe2\x82", U"\ufffd\ufffd", false},  // each byte of a cut sequence
      {"a\xe9\x62",
       U"a\ufffd"
       "b",
       false},                                                   // a Latin-1 byte amid ASCII
      {"\xc0\xaf", U"\ufffd\ufffd", false},                      // an overlong form
      {"\xe0\x80\xaf", U"\ufffd\ufffd\ufffd", false},            // overlong in three bytes
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd", false},            // a surrogate
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", false},  // beyond U+10FFFF
      {"\xfe\xff", U"\ufffd\ufffd", false},                      // bytes never in UTF-8
      {"\xc3(", U"\ufffd(", false},                              // a lead byte without its follower
      {std::string_view("a\0b", 3), std::u32string(U"a\0b", 3), true},
  };
  for (const auto& row : rows) {
    std::u32string characters;
    for (std::size_t at = 0; at < row.text.size();) {
      const Utf8Character c = decode_utf8(row.text, at);
      characters += c.character;
      at += c.length;
    }
    EXPECT_EQ(characters, row.characters) << testing::PrintToString(row.text);
    EXPECT_EQ(valid_utf8(row.text), row.valid) << testing::PrintToString(row.text);
  }
}

}  // namespace
}  // namespace emap::platform
