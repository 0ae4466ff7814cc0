// The sample reader against the plain reference reading of the same rules, on seeded random
// texts that mix every value form, separator and line end, with now and then a value that does
// not convert, a value too large, or a text that ends early.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "input/sample_reader.hpp"
#include "platform/error.hpp"
#include "tests/support/process.hpp"
#include "tests/support/reference_samples.hpp"

namespace emap::input {
namespace {

class TextWriter {
 public:
  explicit TextWriter(std::uint32_t seed) : generator_(seed) {}

  // About `rows` rows; a bad value after `bad_after` values (never when negative).
  std::string text(int rows, long bad_after) {
    std::string out;
    long values = 0;
    for (int row = 0; row < rows; ++row) {
      const int items = pick(0, 9) == 0 ? pick(1, 70) : pick(60, 70);
      for (int k = 0; k < items; ++k) {
        if (k > 0) out += separator();
        if (pick(0, 30) == 0) out += line_end();  // the row goes on on the next line
        out += bad_after >= 0 && values++ == bad_after ? bad_token() : token();
      }
      if (pick(0, 15) == 0) out += pick(0, 1) ? "/" : " / 1 2";  // the row ended early
      out += line_end();
      if (pick(0, 20) == 0) out += pick(0, 1) ? "\n" : " \t \n";  // an empty or blank line
    }
    return out;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator_); }

  std::string digits(int count) {
    std::string d;
    for (int k = 0; k < count; ++k) d += static_cast<char>('0' + pick(0, 9));
    return d;
  }

  std::string sign() {
    const int s = pick(0, 3);
    return s == 0 ? "-" : s == 1 ? "+" : "";
  }

  std::string exponent() {
    static const char letters[] = "EeDd";
    std::string e(1, letters[pick(0, 3)]);
    // Mostly near 10^0; now and then far below, or as far above as a float goes with the
    // digits written (at most 30 of them).
    const int magnitude = pick(0, 9);
    if (magnitude == 0) return e + "-" + std::to_string(pick(13, 60));
    if (magnitude == 1) return e + "+" + std::to_string(pick(0, 7));
    return e + sign() + std::to_string(pick(0, 12));
  }

  std::string number() {
    switch (pick(0, 7)) {
      case 0:
        return sign() + digits(pick(1, 4));
      case 1:
        return sign() + digits(pick(1, 4)) + "." + digits(pick(0, 4));
      case 2:
        return sign() + "." + digits(pick(1, 6));
      case 3:
        return sign() + digits(1) + "." + digits(pick(0, 6)) + exponent();
      case 4:
        return sign() + digits(pick(8, 30)) + "." + digits(pick(0, 20));  // past the short forms
      case 5:
        return sign() + digits(pick(1, 3)) + exponent();
      case 6:  // near the smallest subnormal
        return sign() + digits(1) + "." + digits(pick(0, 3)) + "e-4" + digits(1);
      default:  // leading zeros
        return std::string(static_cast<std::size_t>(pick(1, 3)), '0') + digits(pick(1, 7));
    }
  }

  std::string token() {
    const int kind = pick(0, 19);
    if (kind == 0) return std::to_string(pick(1, 70)) + "*" + number();
    if (kind == 1) return std::to_string(pick(1, 5)) + "*";
    return number();
  }

  std::string bad_token() {
    static const char* const bad[] = {"x",      "1e",  "1.2.3", "0*1",  "2**1",    "1\r2",
                                      ".",      "+",   "E5",    "1e+",  "1e39",    "-9e38",
                                      "3*1e40", "1,5", "--1",   "0x10", "1.5f",    "1*2*3",
                                      "Inf",    "nan", "1d",    "*4",   "1e99999", "\x01\xff"};
    return bad[pick(0, static_cast<int>(std::size(bad)) - 1)];
  }

  std::string separator() {
    static const char* const separators[] = {" ", " ", "  ", "\t", ",", ", ", " ,", " , ", ",,"};
    return separators[pick(0, static_cast<int>(std::size(separators)) - 1)];
  }

  std::string line_end() { return pick(0, 4) == 0 ? "\r\n" : "\n"; }

 public:
  // About `rows` rows of 64 integers right-aligned in columns of `width` bytes, one row a line,
  // as instruments export them; now and then a line with one column of another form but the
  // same length (with `joined_only`, only columns that fill their width).
  std::string columns(int rows, int width, bool joined_only) {
    static const char* const odd[] = {"",  "\t5", "+-1", "1-", "-",  "- 1", "1 2", "1.5",    "1e3",
                                      "x", "1,2", "3*4", "/",  "-0", "+0",  "007", "9999999"};
    std::string out;
    for (int row = 0; row < rows; ++row) {
      const int odd_column = pick(0, 7) == 0 ? pick(0, 63) : -1;
      for (int c = 0; c < 64; ++c) {
        std::string value;
        if (c == odd_column) {
          value = odd[pick(0, static_cast<int>(std::size(odd)) - 1)];
          // A column with no blank before it, which joins the value before it: a longer number,
          // or a text that does not convert.
          if (joined_only || pick(0, 3) == 0) {
            value = pick(0, 1) ? "x" + digits(width - 1) : digits(width);
          }
        } else {
          value = sign();
          value += digits(pick(1, std::max(1, width - 1 - static_cast<int>(value.size()))));
        }
        if (static_cast<int>(value.size()) < width) {
          out.append(static_cast<std::size_t>(width) - value.size(), ' ');
        }
        out += value;
      }
      out += line_end();
    }
    return out;
  }

  std::mt19937 generator_;
};

std::string fast_read(const std::string& text, Recording& recording) {
  try {
    read_samples(text, "x.ds", recording);
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return {};
}

// The place where the two readings first differ, with the text's line there.
std::string first_difference(const Recording& fast, const Recording& reference) {
  for (int c = 1; c <= channels; ++c) {
    for (int i = 1; i <= sample_rows; ++i) {
      if (std::bit_cast<std::uint32_t>(fast.SAMPLES(i, c)) !=
          std::bit_cast<std::uint32_t>(reference.SAMPLES(i, c))) {
        return "SAMPLES(" + std::to_string(i) + ", " + std::to_string(c) + ") is " +
               std::to_string(fast.SAMPLES(i, c)) + ", the reference reads " +
               std::to_string(reference.SAMPLES(i, c));
      }
    }
  }
  return {};
}

// Reads `text` with the reader and the reference from the same starting contents; a failure
// names the seed and keeps the text.
// The reader reads with each way of converting integer columns the processor has.
void expect_read_as_the_reference(const std::string& text, const std::string& name) {
  auto fast = std::make_unique<Recording>();
  auto reference = std::make_unique<Recording>();
  for (std::size_t k = 0; k < reference->samples.size(); ++k) {
    reference->samples[k] = static_cast<float>(k % 977);
  }
  const std::string reference_report = test::reference_read_samples(text, "x.ds", *reference);
  for (const auto& [scan, scan_name] :
       {std::pair{ColumnScan::sse2, "sse2"}, {ColumnScan::avx2, "avx2"}}) {
    if (!use_column_scan(scan)) continue;
    for (std::size_t k = 0; k < fast->samples.size(); ++k) {
      fast->samples[k] = static_cast<float>(k % 977);
    }
    const std::string fast_report = fast_read(text, *fast);
    const std::string difference = first_difference(*fast, *reference);
    if (fast_report != reference_report || !difference.empty()) {
      const auto file = test::output_dir() / ("differential-" + name + ".ds");
      std::ofstream(file, std::ios::binary)
          .write(text.data(), static_cast<std::streamsize>(text.size()));
      ADD_FAILURE() << name << " (" << scan_name << "), the text is " << file.string()
                    << "\nreader:    " << fast_report << "\nreference: " << reference_report << "\n"
                    << difference;
    }
  }
  if (!use_column_scan(ColumnScan::avx2)) use_column_scan(ColumnScan::sse2);
}

TEST(SampleFileDifferential, RandomTextsReadAsTheReferenceReadsThem) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    TextWriter writer(seed);
    std::mt19937 shape(seed);
    const int rows = std::uniform_int_distribution<int>(600, 1100)(shape);
    const long bad_after =
        seed % 3 == 0 ? std::uniform_int_distribution<long>(0, 66000)(shape) : -1L;
    expect_read_as_the_reference(writer.text(rows, bad_after), "seed-" + std::to_string(seed));
  }
}

// Integer columns of every width, with lines that only nearly have that form, and texts that end
// before row 1024.
TEST(SampleFileDifferential, IntegerColumnsReadAsTheReferenceReadsThem) {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    TextWriter writer(seed);
    std::mt19937 shape(seed);
    const int width = 2 + static_cast<int>(seed % 8);  // 2 to 9
    const int rows = std::uniform_int_distribution<int>(1000, 1030)(shape);
    expect_read_as_the_reference(writer.columns(rows, width, seed % 2 == 0),
                                 "columns-" + std::to_string(seed));
  }
}

}  // namespace
}  // namespace emap::input
