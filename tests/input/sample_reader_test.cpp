// The sample file's free-form rows: separators, rows over several lines, empty values, slashes,
// repeats, number forms and rounding, and every failure with its place; then seeded random files
// in every accepted form, read back bit for bit.
#include "input/sample_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "input/decimal_text.hpp"
#include "input/file_names.hpp"
#include "platform/error.hpp"
#include "tests/support/process.hpp"

namespace emap::input {
namespace {

constexpr float untouched = 99.0f;  // what every element held before the read

// `count` rows of 64 sevens, one row a line.
std::string filler_rows(int count) {
  std::string line;
  for (int c = 1; c <= 64; ++c) line += c == 1 ? "7" : " 7";
  line += '\n';
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

// "from from+1 ... to", the values joined by `separator`.
std::string ramp_line(int from, int to, const std::string& separator = " ") {
  std::string line;
  for (int v = from; v <= to; ++v) line += (v == from ? "" : separator) + std::to_string(v);
  return line;
}

// The same values right-aligned in columns of six bytes, as instruments export them.
std::string column_line(int from, int to) {
  std::string line;
  for (int v = from; v <= to; ++v) {
    const std::string value = std::to_string(v);
    line += std::string(6 - value.size(), ' ') + value;
  }
  return line;
}

std::vector<float> ramp(int from, int to) {
  std::vector<float> values;
  for (int v = from; v <= to; ++v) values.push_back(static_cast<float>(v));
  return values;
}

std::vector<float> with(std::vector<float> row, std::initializer_list<int> channels, float value) {
  for (int c : channels) row[static_cast<std::size_t>(c - 1)] = value;
  return row;
}

// The values given, then elements that kept their contents up to channel 64.
std::vector<float> then_untouched(std::vector<float> first) {
  first.resize(64, untouched);
  return first;
}

// `count` elements that kept their contents, then the values given.
std::vector<float> untouched_then(int count, const std::vector<float>& rest) {
  std::vector<float> row(static_cast<std::size_t>(count), untouched);
  row.insert(row.end(), rest.begin(), rest.end());
  return row;
}

// Leaves a text that a check failed on next to the test output, and says where.
std::string keep_for_inspection(const std::string& name, const std::string& text) {
  const auto file = test::output_dir() / name;
  std::ofstream(file, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  return file.string();
}

std::unique_ptr<Recording> read_text(const std::string& text) {
  auto recording = std::make_unique<Recording>();
  recording->samples.fill(untouched);
  read_samples(text, "x.ds", *recording);
  return recording;
}

std::vector<float> row_of(const Recording& recording, int i) {
  std::vector<float> row;
  for (int c = 1; c <= 64; ++c) row.push_back(recording.SAMPLES(i, c));
  return row;
}

std::string failure_of(const std::string& text) {
  try {
    read_text(text);
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return "no failure";
}

TEST(SampleFile, FreeFormRows) {
  const std::string next_row = ramp_line(101, 164) + "\n";
  const struct {
    const char* what;
    std::string text;  // rows 1 and 2; sevens fill the rest
    std::vector<float> row1;
    std::vector<float> row2;
  } rows[] = {
      {"one row a line", ramp_line(1, 64) + "\n" + next_row, ramp(1, 64), ramp(101, 164)},
      {"a row split over two lines", ramp_line(1, 30) + "\n" + ramp_line(31, 64) + "\n" + next_row,
       ramp(1, 64), ramp(101, 164)},
      {"empty and blank lines skipped",
       "\n\n" + ramp_line(1, 10) + "\n\n \t \n" + ramp_line(11, 64) + "\n\n" + next_row,
       ramp(1, 64), ramp(101, 164)},
      {"70 values: the last 6 skipped, the next row on the next line",
       ramp_line(1, 70) + "\n" + next_row, ramp(1, 64), ramp(101, 164)},
      {"commas and tabs",
       ramp_line(1, 20, ",") + " , " + ramp_line(21, 40, ", ") + "\t" + ramp_line(41, 64, "\t,\t") +
           "\n" + ramp_line(101, 164, " ,") + "\n",
       ramp(1, 64), ramp(101, 164)},
      {"a comma at a line end only separates",
       ramp_line(1, 32, ",") + ",\n" + ramp_line(33, 64, ",") + "\n" + next_row, ramp(1, 64),
       ramp(101, 164)},
      {"empty values keep their elements",
       "1,,3," + ramp_line(4, 62, ",") + ",,64\n,2,\n," + ramp_line(4, 64) + "\n",
       with(ramp(1, 64), {2, 63}, untouched), with(ramp(1, 64), {1, 3}, untouched)},
      {"integer columns, then empty values in the next row",
       column_line(1, 64) + "\n,2,\n," + ramp_line(4, 64) + "\n", ramp(1, 64),
       with(ramp(1, 64), {1, 3}, untouched)},
      {"a slash ends the row at once", "1 2 3/ 4 5 6\n1,/\n", then_untouched({1, 2, 3}),
       then_untouched({1})},
      {"repeats, and r* for empty values", "3*2.5 60*-1 1*0 0.5\n62*,63 64\n",
       [] {
         std::vector<float> row(64, -1.0f);  // the 0.5 after the 64th value is skipped
         row[0] = row[1] = row[2] = 2.5f;
         row[63] = 0.0f;
         return row;
       }(),
       untouched_then(62, {63, 64})},
      {"a repeat past the row fills it and the rest of its line is skipped",
       "100*4 5 6\n" + next_row, std::vector<float>(64, 4.0f), ramp(101, 164)},
      {"number forms",
       "+7 -7 1. .5 -0.25 1E2 1e+2 1D2 1d-2 -1.5D+01 +.5e1 007 0.0 -0 1.5E-3 2.D0 " +
           ramp_line(17, 64) + "\n" + next_row,
       [] {
         std::vector<float> row = {7,     -7,  1, 0.5f, -0.25f, 100,   100,     100,
                                   0.01f, -15, 5, 7,    0,      -0.0f, 0.0015f, 2};
         for (float v : ramp(17, 64)) row.push_back(v);
         return row;
       }(),
       ramp(101, 164)},
      {"CR LF line ends", ramp_line(1, 32) + "\r\n" + ramp_line(33, 64) + "\r\n" + next_row,
       ramp(1, 64), ramp(101, 164)},
  };
  for (const auto& row : rows) {
    // Which rows the text holds shows in row 2; the sevens then fill rows 3 to 1024.
    const auto recording = read_text(row.text + filler_rows(1022));
    EXPECT_EQ(row_of(*recording, 1), row.row1) << row.what;
    EXPECT_EQ(row_of(*recording, 2), row.row2) << row.what;
    EXPECT_EQ(row_of(*recording, 1024), std::vector<float>(64, 7.0f)) << row.what;
  }
}

TEST(SampleFile, NothingAfterRow1024IsRead) {
  const auto recording = read_text(filler_rows(1023) + ramp_line(1, 64) + "\nnot a row, 1e99\n");
  EXPECT_EQ(row_of(*recording, 1024), ramp(1, 64));
  // The last row may end without a line end.
  EXPECT_EQ(row_of(*read_text(filler_rows(1023) + ramp_line(1, 64)), 1024), ramp(1, 64));
}

TEST(SampleFile, NearestFloatOfTheDecimalText) {
  const std::string long_d = "0." + std::string(150, '0') + "1D+151";  // past the short copy
  const struct {
    std::string text;
    float value;
  } rows[] = {
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},  // a tie goes to the even neighbour
      {"16777219", 16777220.0f},
      {"1.000000059604644775390625", 1.0f},  // exactly halfway: even
      {"1.00000005960464477539062500001", std::nextafter(1.0f, 2.0f)},
      {"3.4028235e38", FLT_MAX},
      {"-3.40282356e38", -FLT_MAX},  // just under halfway to the overflow threshold
      {"1e-45", std::numeric_limits<float>::denorm_min()},
      {"7.1e-46", std::numeric_limits<float>::denorm_min()},
      {"7e-46", 0.0f},  // below half the smallest subnormal: rounds to zero
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"1D-99999999999999999999", 0.0f},
      {"-0", -0.0f},
      {long_d, 1.0f},
  };
  for (const auto& row : rows) {
    const auto recording = read_text(row.text + " " + ramp_line(2, 64) + "\n" + filler_rows(1023));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(recording->SAMPLES(1, 1)),
              std::bit_cast<std::uint32_t>(row.value))
        << row.text << " read as " << recording->SAMPLES(1, 1);
  }
}

// The short forms scale their digits w by 10^q through a double: for every w below 2^24 and q
// in -10..10 that gives the float of one float operation of exact operands, which rounds
// correctly.
TEST(SampleFile, ShortFormsScaleAsOneFloatOperation) {
  constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  for (int q = -10; q <= 10; ++q) {
    std::uint32_t mismatches = 0;
    for (std::uint32_t w = 0; w < (1u << 24); ++w) {
      const float reference =
          q < 0 ? static_cast<float>(w) / powers[-q] : static_cast<float>(w) * powers[q];
      mismatches += std::bit_cast<std::uint32_t>(decimal_detail::scaled_exactly(w, q, false)) !=
                    std::bit_cast<std::uint32_t>(reference);
    }
    EXPECT_EQ(mismatches, 0u) << "q = " << q;
  }
}

TEST(SampleFile, ValuesThatDoNotConvert) {
  const std::string rest = " " + ramp_line(2, 64) + "\n" + filler_rows(1023);
  for (const char* token :
       {"abc", "1.0+2", "Inf",  "inf",  "NaN",  "1;2",  ";",     "1e",  "e5",   ".",
        "+",   "-",     "1..2", "1.5.", "0x10", "'1'",  "1e5.0", "1E+", "1.5f", "--1",
        "0*1", "+2*1",  "-2*1", "*5",   "2*x",  "2**1", "1.5*2", "1\r2"}) {
    EXPECT_EQ(failure_of(token + rest),
              std::string("emap: error: input conversion error: x.ds: row 1, line 1, value 1: "
                          "found \"") +
                  (std::string(token) == "1\r2" ? "1\\x0d2" : token) + "\"")
        << token;
  }
  for (const char* token : {"1e39", "-1e39", "3.4028236e38", "1D+99999999999999999999"}) {
    EXPECT_EQ(failure_of(token + rest),
              std::string("emap: error: input conversion error: x.ds: row 1, line 1, value 1 "
                          "(too large for a 32-bit real): found \"") +
                  token + "\"")
        << token;
  }
  // The place counts rows, lines and values as the reader met them.
  EXPECT_EQ(failure_of("\n" + ramp_line(1, 64) + "\n\n1 2\n3 ,,x\n" + filler_rows(1022)),
            "emap: error: input conversion error: x.ds: row 2, line 5, value 5: found \"x\"");
}

// 64 integers right-aligned in columns of six, as instruments export them, where column 5
// fills its width and so joins the value before it.
// The ways of converting integer columns the processor has, each in turn, the widest last.
std::vector<std::pair<ColumnScan, const char*>> column_scans() {
  std::vector<std::pair<ColumnScan, const char*>> scans;
  for (const auto& scan : {std::pair{ColumnScan::sse2, "sse2"}, {ColumnScan::avx2, "avx2"}}) {
    if (use_column_scan(scan.first)) scans.push_back(scan);
  }
  return scans;
}

TEST(SampleFile, IntegerColumnJoinedToTheValueBefore) {
  for (const auto& [scan, scan_name] : column_scans()) {
    SCOPED_TRACE(scan_name);
    use_column_scan(scan);
    const auto columns = [](const std::string& fifth) {
      std::string line;
      for (int c = 1; c <= 64; ++c) {
        const std::string value = c == 5 ? fifth : std::to_string(c);
        line += std::string(6 - value.size(), ' ') + value;
      }
      return line + "\n";
    };
    auto recording = std::make_unique<Recording>();
    recording->samples.fill(untouched);
    try {
      read_samples(columns("x12345") + filler_rows(1023), "x.ds", *recording);
      ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& failure) {
      EXPECT_STREQ(failure.what(),
                   "emap: error: input conversion error: x.ds: row 1, line 1, value 4: found "
                   "\"4x12345\"");
    }
    EXPECT_EQ(row_of(*recording, 1), then_untouched({1, 2, 3}));

    // A number: the row has one value fewer on its line and takes the next line's first.
    std::vector<float> row = ramp(1, 64);
    row[3] = 4123456;
    row.erase(row.begin() + 4);
    row.push_back(7);
    EXPECT_EQ(row_of(*read_text(columns("123456") + filler_rows(1024)), 1), row);
  }
}

TEST(SampleFile, EndsBeforeRow1024) {
  // A row of 63 values takes the first value of the next line and skips the rest of it: from
  // there on each row lies one line lower, and the text runs out one row short.
  std::string short_row = filler_rows(499) + ramp_line(1, 63) + "\n" + filler_rows(524);
  const struct {
    std::string text;
    const char* place;
  } rows[] = {
      {"", "row 1, value 1, after the last line (0)"},
      {"\n\n", "row 1, value 1, after the last line (2)"},
      {filler_rows(1023),
       "row 1024, value 1, after the last line (1023); row 1023 began on line 1023"},
      {filler_rows(1023) + "1 2 3",
       "row 1024, value 4, after the last line (1024); row 1024 began on line 1024"},
      {filler_rows(1023) + "1,2,3,\n\n \n",
       "row 1024, value 4, after the last line (1026); row 1024 began on line 1024"},
      {filler_rows(1023) + "1 2 61*",
       "row 1024, value 64, after the last line (1024); row 1024 began on line 1024"},
      {short_row,
       "row 1024, value 1, after the last line (1024); row 1023 began on line 1024; the first "
       "row to end in the middle of a line: row 500, on line 501"},
      // A slash, or blanks and commas after the 64th value, skip no value.
      {"1/ 2 3\n" + ramp_line(1, 64) + " , ,\n" + filler_rows(1000) + "\n\n" + ramp_line(1, 70),
       "row 1004, value 1, after the last line (1005); row 1003 began on line 1005; the first "
       "row to end in the middle of a line: row 1003, on line 1005"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failure_of(row.text),
              std::string("emap: error: end of file during read: x.ds: ") + row.place)
        << row.place;
  }
}

// Rows the text does not reach keep their elements, also where the rows before them were
// integer columns.
TEST(SampleFile, RowsNotReachedKeepTheirElements) {
  const std::string rows =
      column_line(1, 64) + "\n" + column_line(101, 164) + "\n" + column_line(201, 264) + "\n";
  for (const auto& [scan, scan_name] : column_scans()) {
    SCOPED_TRACE(scan_name);
    use_column_scan(scan);
    for (const std::string& text : {rows + "\n\n\n\n\n\n\n\n", rows + "1 2\n"}) {
      read_text(filler_rows(1024));  // sevens in the reader's last rows, if it left any behind
      auto recording = std::make_unique<Recording>();
      recording->samples.fill(untouched);
      EXPECT_THROW(read_samples(text, "x.ds", *recording), platform::Failure);
      EXPECT_EQ(row_of(*recording, 3), ramp(201, 264));
      const bool begun = text.ends_with("1 2\n");
      EXPECT_EQ(row_of(*recording, 4), begun ? then_untouched({1, 2}) : then_untouched({}));
      EXPECT_EQ(row_of(*recording, 16), then_untouched({}));
      EXPECT_EQ(row_of(*recording, 17), then_untouched({}));
    }
  }
}

TEST(SampleFile, ReadWholeFromItsFile) {
  // 64 MiB of empty lines, then 1024 rows whose last value lies across the 64 MiB mark.
  std::string rows = filler_rows(1023) + ramp_line(1, 63) + " ";
  const std::size_t padding = (std::size_t{64} << 20) - rows.size() - 1;  // the mark after "1"
  test::ScratchFolder folder;
  folder.write("big.ds", std::string(padding, '\n') + rows + "1234\n");
  auto recording = std::make_unique<Recording>();
  platform::assign_padded(recording->RECORDING_NAME, "big");
  form_file_names(*recording);
  read_sample_file(platform::DataFolder{folder.str()}, *recording, recording->file_buffer);
  EXPECT_EQ(recording->SAMPLES(1024, 64), 1234.0f);
  // The buffer is sized to the file, not doubled past it.
  EXPECT_LT(recording->file_buffer.capacity(), padding + rows.size() + 4096);
}

// --- Seeded random files -------------------------------------------------------------------

// A set of values of every kind a recording can hold: small integers, reals of every
// magnitude and sign, subnormals, zeros of both signs, and runs of equal values.
std::vector<float> random_values(std::mt19937& generator) {
  std::vector<float> values(1024 * 64);
  std::uniform_int_distribution<int> kind(0, 7);
  std::uniform_int_distribution<int> small(-2048, 2047);
  std::uniform_real_distribution<float> real(-5000.0f, 5000.0f);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (std::size_t k = 0; k < values.size(); ++k) {
    switch (kind(generator)) {
      case 0:
        values[k] = static_cast<float>(small(generator));
        break;
      case 1:
        values[k] = real(generator);
        break;
      case 2: {  // any finite float
        float v;
        do v = std::bit_cast<float>(bits(generator));
        while (!std::isfinite(v));
        values[k] = v;
        break;
      }
      case 3:  // subnormal
        values[k] = std::bit_cast<float>(bits(generator) & 0x807fffffu);
        break;
      case 4:
        values[k] = (bits(generator) & 1) ? -0.0f : 0.0f;
        break;
      case 5:
        values[k] = static_cast<float>(small(generator)) / 10.0f;
        break;
      default:  // the value before, so that repeats have runs to show
        values[k] = k > 0 ? values[k - 1] : 1.0f;
        break;
    }
  }
  return values;
}

std::string shortest(float v, std::chars_format format) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v, format).ptr);
}

std::string replaced(std::string text, char from, char to) {
  for (char& ch : text) ch = ch == from ? to : ch;
  return text;
}

struct Form {
  const char* name;
  std::function<std::string(float)> token;
  std::vector<std::string> separators;  // used in turn
  int lines_per_row = 1;
  const char* line_end = "\n";
  bool repeats = false;  // runs of equal values written r*v
};

// Writes `values` (1024 rows of 64) in `form`.
std::string write_in_form(const std::vector<float>& values, const Form& form) {
  std::string text;
  std::size_t separator = 0;
  for (int i = 0; i < 1024; ++i) {
    int c = 0;
    while (c < 64) {
      const float v = values[static_cast<std::size_t>(i * 64 + c)];
      int run = 1;
      while (form.repeats && c + run < 64 &&
             std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(i * 64 + c + run)]) ==
                 std::bit_cast<std::uint32_t>(v)) {
        ++run;
      }
      if (c > 0) {
        if (c % (64 / form.lines_per_row) == 0) {
          text += form.line_end;
        } else {
          text += form.separators[separator++ % form.separators.size()];
        }
      }
      if (run > 1) text += std::to_string(run) + "*";
      text += form.token(v);
      c += run;
    }
    text += form.line_end;
    if (i % 97 == 0) text += form.line_end;  // an empty line now and then
  }
  return text;
}

TEST(SampleFile, EveryAcceptedFormReadsBackBitForBit) {
  std::mt19937 generator(20260516);
  const std::vector<float> values = random_values(generator);
  const auto fixed = [](float v) { return shortest(v, std::chars_format::fixed); };
  const auto exponent = [](char letter) {
    return [letter](float v) {
      return replaced(shortest(v, std::chars_format::scientific), 'e', letter);
    };
  };
  const Form forms[] = {
      {"integer and fixed point", fixed, {" "}},
      {"exponent E", exponent('E'), {" "}},
      {"exponent e", exponent('e'), {"\t"}},
      {"exponent D", exponent('D'), {","}},
      {"exponent d", exponent('d'), {" , ", ", ", " ,"}},
      {"signs and bare points",
       [](float v) {
         std::string t = shortest(v, std::chars_format::fixed);
         if (t.find('.') == std::string::npos) t += '.';
         if (t.rfind("0.", 0) == 0 && t.size() > 2) t.erase(0, 1);
         if (t.rfind("-0.", 0) == 0 && t.size() > 3) t.erase(1, 1);
         return std::signbit(v) ? t : "+" + t;
       },
       {"  ", "\t "}},
      {"long exact D texts",
       [](float v) {
         char text[256];
         std::snprintf(text, sizeof text, "%.150e", static_cast<double>(v));
         return replaced(text, 'e', 'D');
       },
       {" "}},
      {"rows over four lines, CR LF", exponent('E'), {" "}, 4, "\r\n"},
      {"repeats", fixed, {" ", ","}, 1, "\n", true},
  };
  for (const Form& form : forms) {
    const std::string text = write_in_form(values, form);
    const auto recording = read_text(text);
    for (int i = 1; i <= 1024; ++i) {
      for (int c = 1; c <= 64; ++c) {
        const float expected = values[static_cast<std::size_t>((i - 1) * 64 + (c - 1))];
        if (std::bit_cast<std::uint32_t>(recording->SAMPLES(i, c)) !=
            std::bit_cast<std::uint32_t>(expected)) {
          const std::string file =
              keep_for_inspection(std::string("samples-") + form.name + ".ds", text);
          ADD_FAILURE() << form.name << ": SAMPLES(" << i << ", " << c << ") is "
                        << recording->SAMPLES(i, c) << ", written " << form.token(expected)
                        << "; the file is " << file;
          i = 1025;
          break;
        }
      }
    }
  }
}

TEST(SampleFile, RandomDecimalTextsAgainstStrtof) {
  // Texts of up to 30 significant digits in every form, against the C library's correctly
  // rounded strtof as the reference. Half are short texts near 10^0, the kind most samples take.
  std::mt19937 generator(7031);
  std::uniform_int_distribution<int> digit(0, 9), coin(0, 1), letter(0, 4);
  std::uniform_int_distribution<int> short_count(1, 9), long_count(1, 30);
  std::uniform_int_distribution<int> near_magnitude(-12, 12), any_magnitude(-44, 37);
  std::string text;
  std::vector<float> expected;
  for (int k = 0; k < 1024 * 64; ++k) {
    const bool short_text = coin(generator) == 1;
    const int digits = short_text ? short_count(generator) : long_count(generator);
    const int point = std::uniform_int_distribution<int>(0, digits)(generator);
    std::string token = coin(generator) ? "-" : (coin(generator) ? "+" : "");
    for (int d = 0; d < digits; ++d) {
      if (d == point) token += '.';
      token += static_cast<char>('0' + (d == 0 ? 1 + digit(generator) % 9 : digit(generator)));
    }
    // The exponent that puts the first digit at 10^magnitude.
    const int exp =
        (short_text ? near_magnitude(generator) : any_magnitude(generator)) - (point - 1);
    const char letters[] = "EeDd";
    const int l = letter(generator);
    if (l < 4) {
      token += letters[l];
      token += std::to_string(exp);
    }
    std::string reference = replaced(replaced(token, 'D', 'e'), 'd', 'e');
    expected.push_back(std::strtof(reference.c_str(), nullptr));
    text += token;
    text += (k % 64 == 63) ? "\n" : " ";
  }
  const auto recording = read_text(text);
  for (int k = 0; k < 1024 * 64; ++k) {
    const int i = k / 64 + 1, c = k % 64 + 1;
    if (std::bit_cast<std::uint32_t>(recording->SAMPLES(i, c)) !=
        std::bit_cast<std::uint32_t>(expected[static_cast<std::size_t>(k)])) {
      const std::string file = keep_for_inspection("samples-random-decimal.ds", text);
      FAIL() << "SAMPLES(" << i << ", " << c << ") is " << recording->SAMPLES(i, c)
             << ", strtof gives " << expected[static_cast<std::size_t>(k)] << "; the file is "
             << file;
    }
  }
}

}  // namespace
}  // namespace emap::input
