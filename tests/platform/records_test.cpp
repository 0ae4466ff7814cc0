// Number forms of output lines and records, and the two forms of console and record input.
#include "platform/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace emap::platform {
namespace {

TEST(RealForm, FifteenColumns) {
  const struct {
    float value;
    const char* text;
  } rows[] = {
      // The eight gains, as the amplifier line shows them.
      {32.0f, "   32.00000    "},
      {16.0f, "   16.00000    "},
      {8.0f, "   8.000000    "},
      {4.0f, "   4.000000    "},
      {2.0f, "   2.000000    "},
      {1.0f, "   1.000000    "},
      {0.5f, "  0.5000000    "},
      {0.25f, "  0.2500000    "},
      // The ends of the fixed-point range and just past them.
      {0.1f, "  0.1000000    "},
      {9999999.0f, "   9999999.    "},
      {10000000.0f, "  0.1000000E+08"},
      {0.09f, "  0.9000000E-01"},
      // Rounding to 7 digits decides the form.
      {9.9999999f, "   10.00000    "},
      {-32.0f, "  -32.00000    "},
      {-0.25f, " -0.2500000    "},
      {0.0f, "   0.000000    "},
      {1.0e-30f, "  0.1000000E-29"},
      {-3.4028235e38f, " -0.3402823E+39"},
      {std::numeric_limits<float>::infinity(), "       Infinity"},
      {std::nanf(""), "            NaN"},
  };
  for (const auto& row : rows) {
    std::string out;
    append_real(out, row.value);
    EXPECT_EQ(out, row.text) << "value " << row.value;
    EXPECT_EQ(out.size(), 15u) << "value " << row.value;
  }
}

TEST(RecordFields, IntegerAndWholeReal) {
  const struct {
    std::int64_t value;
    int width;
    const char* text;
  } integers[] = {
      {0, 10, "         0"},     {-32768, 10, "    -32768"},
      {32767, 10, "     32767"}, {5, 3, "  5"},
      {-12, 3, "-12"},           {999, 3, "999"},
      {1000, 3, "***"},          {-100, 3, "***"},
  };
  for (const auto& row : integers) {
    std::string out;
    append_integer_field(out, row.value, row.width);
    EXPECT_EQ(out, row.text) << row.value;
  }
  const struct {
    float value;
    const char* text;
  } wholes[] = {
      {20.0f, "  20."},
      {-12.0f, " -12."},
      {0.0f, "   0."},
      {45.0f, "  45."},
      {9999.0f, "9999."},
      {-999.0f, "-999."},
      {10000.0f, "*****"},
      {-1000.0f, "*****"},
      {32767.0f, "*****"},
      {2.5f, "   3."},
      {-2.5f, "  -3."},
      {-0.4f, "   0."},
      {std::numeric_limits<float>::infinity(), "*****"},
      {std::nanf(""), "*****"},
  };
  for (const auto& row : wholes) {
    std::string out;
    append_whole_real_field(out, row.value, 5);
    EXPECT_EQ(out, row.text) << row.value;
  }
}

TEST(FreeFormCharacterValue, NameRules) {
  const struct {
    const char* line;
    ValueScan scan;
    const char* value;
  } rows[] = {
      {"abc", ValueScan::value, "abc"},
      {"   abc", ValueScan::value, "abc"},
      {"\tabc\t", ValueScan::value, "abc"},
      {"ab cd", ValueScan::value, "ab"},
      {"ab,cd", ValueScan::value, "ab"},
      {"ab/cd", ValueScan::value, "ab"},
      {"'ab cd'", ValueScan::value, "ab cd"},
      {"\"ab cd\"", ValueScan::value, "ab cd"},
      {"'it''s'", ValueScan::value, "it's"},
      {"\"say \"\"x\"\"\"", ValueScan::value, "say \"x\""},
      {"'a,b/c' rest", ValueScan::value, "a,b/c"},
      {"'open to the end", ValueScan::value, "open to the end"},
      {"''", ValueScan::value, ""},
      {",", ValueScan::no_value, ""},
      {"  ,abc", ValueScan::no_value, ""},
      {"/", ValueScan::no_value, ""},
      {"", ValueScan::blank, ""},
      {"   \t ", ValueScan::blank, ""},
  };
  for (const auto& row : rows) {
    std::string value = "unchanged";
    EXPECT_EQ(row.scan, scan_character_value(row.line, value)) << row.line;
    if (row.scan == ValueScan::value) {
      EXPECT_EQ(value, row.value) << row.line;
    }
  }
}

TEST(FixedIntegerField, AnswerAndMarkRules) {
  const struct {
    const char* line;
    std::size_t start;
    int width;
    bool ok;
    std::int32_t value;
    std::size_t next;
  } rows[] = {
      // The answer: columns 1 to 3.
      {"1", 0, 3, true, 1, 3},
      {"2", 0, 3, true, 2, 3},
      {"-1", 0, 3, true, -1, 3},
      {" 1", 0, 3, true, 1, 3},
      {"  1", 0, 3, true, 1, 3},
      {"0", 0, 3, true, 0, 3},
      {"  0", 0, 3, true, 0, 3},
      {"", 0, 3, true, 0, 3},
      {"1 0", 0, 3, true, 10, 3},
      {"1234", 0, 3, true, 123, 3},
      {"123yes", 0, 3, true, 123, 3},  // column 4 on is never read
      {"-", 0, 3, true, 0, 3},
      {"+7", 0, 3, true, 7, 3},
      {"1,5", 0, 3, true, 1, 2},
      {"yes", 0, 3, false, 0, 3},
      {"1-2", 0, 3, false, 0, 3},
      {"--1", 0, 3, false, 0, 3},
      {"1.", 0, 3, false, 0, 3},
      // Mark fields: 5 columns, a comma ends a field early.
      {"   10  250  300  600", 5, 5, true, 250, 10},
      {"10 250 300 600", 0, 5, true, 1025, 5},
      {"10 250 300 600", 5, 5, true, 300, 10},
      {"10 250 300 600", 10, 5, true, 600, 15},
      {"10 250 300 600", 15, 5, true, 0, 20},
      {"10,250,300,600", 0, 5, true, 10, 3},
      {"10,250,300,600", 3, 5, true, 250, 7},
      {"- 5", 0, 5, true, -5, 5},
      {"\t12", 0, 5, true, 12, 5},
      {"12a", 0, 5, false, 0, 5},
  };
  for (const auto& row : rows) {
    const IntegerField field = parse_integer_field(row.line, row.start, row.width);
    EXPECT_EQ(field.ok, row.ok) << '"' << row.line << "\" at " << row.start;
    if (row.ok) {
      EXPECT_EQ(field.value, row.value) << '"' << row.line << "\" at " << row.start;
    }
    EXPECT_EQ(field.next, row.next) << '"' << row.line << "\" at " << row.start;
  }
}

}  // namespace
}  // namespace emap::platform
