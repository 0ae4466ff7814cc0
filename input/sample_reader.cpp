// read_samples: the free-form rows of a sample file's text
// read_sample_file: the sample file, read whole
//
// The reader walks the text once, line by line, with no allocation per value. Most values are
// short numbers ending at a separator, converted in the same pass (convert_short_number); any
// other text is checked against the accepted forms and converted by convert_number.
#include "input/sample_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define EMAP_COLUMNS_AVX2 1
#endif
#include <atomic>

#include "input/decimal_text.hpp"
#include "input/file_names.hpp"
#include "platform/error.hpp"

namespace emap::input {

namespace {

constexpr int values_per_row = channels;

ColumnScan widest_column_scan() {
#if defined(EMAP_COLUMNS_AVX2)
  if (__builtin_cpu_supports("avx2")) return ColumnScan::avx2;
#endif
  return ColumnScan::sse2;
}

std::atomic<ColumnScan> column_scan_in_use{widest_column_scan()};

#if defined(EMAP_COLUMNS_AVX2)
// The lanes of four columns of `width` bytes: each column's 8 bytes moved to the top of its
// 64-bit lane and the bytes below it counted as blanks, as in scan_integer_columns' pairs.
struct ColumnLanes {
  __m128i shift;
  __m256i fill, first_byte, lowest_byte, last_byte;
};

__attribute__((target("avx2"))) __m256i lanes_of(std::uint64_t low) {
  return _mm256_set1_epi64x(static_cast<long long>(low));
}

__attribute__((target("avx2"))) __m128i eight_bytes(const char* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Four columns from `p`: their digits as pairs of pairs in 32-bit lanes (two a column), their
// minus signs, and the bytes out of the form (blanks, an optional sign, digits to the end).
__attribute__((target("avx2"))) void column_quad(const ColumnLanes& lanes, const char* p,
                                                 std::ptrdiff_t width, __m256i& digits,
                                                 __m256i& minus, __m256i& bad) {
  const __m256i loaded = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_unpacklo_epi64(eight_bytes(p), eight_bytes(p + width))),
      _mm_unpacklo_epi64(eight_bytes(p + 2 * width), eight_bytes(p + 3 * width)), 1);
  const __m256i bytes = _mm256_or_si256(_mm256_sll_epi64(loaded, lanes.shift), lanes.fill);
  const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offsets, _mm256_set1_epi8(9)), offsets);
  const __m256i blank = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
  minus = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'));
  const __m256i sign = _mm256_or_si256(minus, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('+')));
  const __m256i blank_before = _mm256_or_si256(_mm256_slli_epi64(blank, 8), lanes.lowest_byte);
  const __m256i digit_after = _mm256_srli_epi64(digit, 8);
  bad = _mm256_or_si256(
      _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(blank, sign), digit),
                                          _mm256_set1_epi8(-1)),
                      _mm256_andnot_si256(blank_before, blank)),
      _mm256_or_si256(_mm256_andnot_si256(_mm256_and_si256(blank_before, digit_after), sign),
                      _mm256_or_si256(_mm256_andnot_si256(digit, lanes.last_byte),
                                      _mm256_andnot_si256(blank, lanes.first_byte))));
  const __m256i values = _mm256_and_si256(offsets, digit);
  const __m256i pairs = _mm256_add_epi16(
      _mm256_mullo_epi16(_mm256_and_si256(values, _mm256_set1_epi16(0xFF)), _mm256_set1_epi16(10)),
      _mm256_srli_epi16(values, 8));
  digits = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // high x 100 + low
}

// The 64 columns of `width` bytes (2 to 8) from `line`, eight at a time, into `converted`: false
// where a column does not have the form. The 8 bytes from the last column's start may be read.
__attribute__((target("avx2"))) bool convert_columns_avx2(const char* line, std::ptrdiff_t width,
                                                          float* converted) {
  const std::uint64_t below = width == 8 ? 0 : (std::uint64_t{1} << (8 * (8 - width))) - 1;
  const ColumnLanes lanes{_mm_cvtsi32_si128(static_cast<int>(8 * (8 - width))),
                          lanes_of(below & 0x2020202020202020ull),
                          lanes_of(std::uint64_t{0xFF} << (8 * (8 - width))), lanes_of(0xFF),
                          lanes_of(0xFF00000000000000ull)};
  for (int k = 0; k < values_per_row; k += 8) {
    const char* const p = line + k * width;
    __m256i digits_a, minus_a, bad_a, digits_b, minus_b, bad_b;
    column_quad(lanes, p, width, digits_a, minus_a, bad_a);
    column_quad(lanes, p + 4 * width, width, digits_b, minus_b, bad_b);
    if (_mm256_movemask_epi8(_mm256_or_si256(bad_a, bad_b)) != 0) return false;
    // Packed within each 128-bit half, the columns come as 0 1 4 5 2 3 6 7: put in order by
    // their 64-bit pairs.
    const __m256i whole = _mm256_permute4x64_epi64(
        _mm256_madd_epi16(_mm256_packs_epi32(digits_a, digits_b), _mm256_set1_epi32(0x00012710)),
        0xD8);
    const __m256i negative = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_sad_epu8(minus_a, _mm256_setzero_si256()),
                           _mm256_sad_epu8(minus_b, _mm256_setzero_si256())),
        0xD8);
    const __m256i sign_bits =
        _mm256_slli_epi32(_mm256_cmpgt_epi32(negative, _mm256_setzero_si256()), 31);
    _mm256_storeu_ps(converted + k,
                     _mm256_xor_ps(_mm256_cvtepi32_ps(whole), _mm256_castsi256_ps(sign_bits)));
  }
  return true;
}
#endif

enum class Problem { none, end_of_text, not_a_number, too_large };

struct SampleScan {
  Problem problem = Problem::none;
  int row = 0;    // 1..1024
  int value = 0;  // value number within the row, 1..64
  int line = 0;   // line of the text, from 1; at the end of the text, the number of lines
  std::string_view found;
  // Where the text ran out, what helps find the fault: the last row begun and its line, and the
  // first row whose 64th value came before the end of its line (0 when none), where the rows
  // went out of step with the lines.
  int begun_row = 0;
  int begun_line = 0;
  int first_cut_row = 0;
  int first_cut_line = 0;
};

// Character classes of a line: what ends a value, and what separates values.
enum CharClass : unsigned char { value_char = 0, star_char, blank_char, comma_char, slash_char };

constexpr std::array<unsigned char, 256> char_classes = [] {
  std::array<unsigned char, 256> classes{};
  classes[' '] = blank_char;
  classes['\t'] = blank_char;
  classes[','] = comma_char;
  classes['/'] = slash_char;
  classes['*'] = star_char;  // part of a value: r*v
  return classes;
}();

unsigned char char_class(char ch) {
  return char_classes[static_cast<unsigned char>(ch)];
}

bool is_separator(char ch) {
  return char_class(ch) >= blank_char;
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The first byte from `p` on that is not a blank or tab; `end` is the end of the whole text,
// where the bytes stop, and a line end is never a blank, so the line's end is not passed.
const char* skip_blanks(const char* p, const char* end) {
  if (p == end || (*p != ' ' && *p != '\t')) return p;
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i tabs = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int blank_mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, blanks), _mm_cmpeq_epi8(bytes, tabs)));
    if (blank_mask != 0xffff) return p + __builtin_ctz(~static_cast<unsigned>(blank_mask));
    p += 16;
  }
#endif
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// True when [p, line_end) holds the text of a value, which the end of a row skips.
bool skips_a_value(const char* p, const char* line_end) {
  for (; p != line_end; ++p) {
    if (char_class(*p) <= star_char) return true;
  }
  return false;
}

// The repeat count r of r*v: decimal digits without a sign, not 0. Counts beyond a row are held
// at one more than a row, since a repeat fills at most the rest of its row.
bool convert_repeat_count(const char* first, const char* last, int& count) {
  if (first == last) return false;
  count = 0;
  for (const char* p = first; p != last; ++p) {
    if (!is_digit(*p)) return false;
    count = std::min(values_per_row + 1, count * 10 + (*p - '0'));
  }
  return count != 0;
}

// A value's text other than a short number: a number of any accepted form, r*v or r*, read from
// `token` to the next separator or the line end.
struct ValueText {
  Problem problem = Problem::none;
  const char* end = nullptr;  // the end of the value's text
  float value = 0.0f;
  int count = 1;              // r of r*v or r*
  bool empty_values = false;  // r* alone stands for r empty values
};

Problem problem_of(Conversion conversion) {
  switch (conversion) {
    case Conversion::done:
      return Problem::none;
    case Conversion::too_large:
      return Problem::too_large;
    case Conversion::not_a_number:
      break;
  }
  return Problem::not_a_number;
}

ValueText read_value_text(const char* token, const char* line_end) {
  ValueText text;
  const char* stop = nullptr;
  text.problem = problem_of(convert_number(token, line_end, text.value, stop));
  const char* p = stop;
  if (p == line_end || is_separator(*p)) {
    text.end = p;
    return text;
  }
  const char* star = nullptr;  // the first star of r*v
  for (; p != line_end && !is_separator(*p); ++p) {
    if (*p == '*' && star == nullptr) star = p;
  }
  text.end = p;
  text.problem = Problem::not_a_number;
  if (star == nullptr || !convert_repeat_count(token, star, text.count)) return text;
  text.problem = Problem::none;
  text.empty_values = star + 1 == p;
  if (!text.empty_values) {
    text.problem = problem_of(convert_number(star + 1, p, text.value, stop));
    if (stop != p) text.problem = Problem::not_a_number;
  }
  return text;
}

// Walks the text line by line, filling rows 1 to 1024 of SAMPLES.
class SampleScanner {
 public:
  SampleScanner(std::string_view text, Recording& recording)
      : next_line_(text.data()),
        end_(text.data() + text.size()),
        recording_(recording),
        columns_avx2_(column_scan_in_use.load(std::memory_order_relaxed) == ColumnScan::avx2) {}

  SampleScan run() {
    while (row_ <= sample_rows) {
      while (next_line_ != end_ && *next_line_ == '\n') {  // empty lines, taken in one go
        ++next_line_;
        ++scan_.line;
      }
      if (next_line_ == end_) return finish(Problem::end_of_text);
      const char* const line = next_line_;
      const char* line_end =
          static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end_ - line)));
      if (line_end == nullptr) {
        line_end = end_;
        next_line_ = end_;
      } else {
        next_line_ = line_end + 1;
      }
      if (line_end != line && line_end[-1] == '\r') --line_end;
      ++scan_.line;
      if (!scan_line(line, line_end)) return scan_;
    }
    return scan_;
  }

 private:
  enum class Step { more, row_done, failed };

  // Reads the values of one line into the current row, until the row or the line ends. False
  // when a value does not convert.
  bool scan_line(const char* p, const char* line_end) {
#if defined(__SSE2__)
    if (taken_ == 0 && scan_integer_columns(p, line_end)) return true;
#endif
    integers_ = true;
    for (;;) {
#if defined(__SSE2__)
      if (end_ - p >= block_reach) {
        const Step step = scan_block(p, line_end, p);
        if (step != Step::more) return step == Step::row_done;
        if (p == line_end) return true;
        continue;
      }
#endif
      p = skip_blanks(p, end_);
      if (p == line_end) return true;
      const Step step = take_item(p, line_end, p);
      if (step != Step::more) return step == Step::row_done;
    }
  }

#if defined(__SSE2__)
  // A block of 64 bytes, and the 32 that a short number at its last byte may read.
  static constexpr std::ptrdiff_t block_reach = 96;

  // Takes the items among the 64 bytes from `base` on, found from bit masks of the bytes, so
  // that where an item starts does not wait for the conversion of the one before. `next` is
  // set to where reading goes on: after the block, at the line's end, or at the start of a
  // value that runs past the block.
  Step scan_block(const char* base, const char* line_end, const char*& next) {
    std::uint64_t blanks = 0;
    std::uint64_t marks = 0;  // commas and slashes
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16 * k));
      const auto blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')))));
      const auto mark = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')))));
      blanks |= std::uint64_t{blank} << (16 * k);
      marks |= std::uint64_t{mark} << (16 * k);
    }
    const std::ptrdiff_t in_line = line_end - base;
    const std::uint64_t line_bits =
        in_line >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_line) - 1;
    const std::uint64_t separators = blanks | marks | ~line_bits;  // the line's end ends a value
    const std::uint64_t value_bits = ~separators;
    // A value starts where a value byte follows a separator; the block itself starts at an
    // item's start or between items.
    std::uint64_t items = (value_bits & ~(value_bits << 1)) | (marks & line_bits);
    while (items != 0) {
      const int at = __builtin_ctzll(items);
      if ((separators >> at) == 0) {  // a value running past the block: read from its start
        if (at == 0) return take_item(base, line_end, next);  // longer than a block
        next = base + at;
        return Step::more;
      }
      const auto length = static_cast<int>(__builtin_ctzll(separators >> at));
      // Most items are a short number inside a row already begun: taken here at once.
      if (length != 0 && taken_ < values_per_row - 1 && scan_.begun_row == row_ &&
          token_number(base + at, length, row_values_[taken_])) {
        ++taken_;
        after_value_ = true;
        items &= items - 1;
        continue;
      }
      const char* after_item = nullptr;
      const Step step = take_item(base + at, line_end, after_item, length);
      if (step != Step::more) return step;
      items &= items - 1;
    }
    next = in_line >= 64 ? base + 64 : line_end;
    return Step::more;
  }
#endif

  // A whole row on one line of 64 integers right-aligned in columns of equal width (2 to 8
  // bytes), each column opening with a blank, as instrument exports write them: the columns are
  // checked and converted four at a time, and stored once the whole line has that form (where a
  // column does not open with a blank, it joins the value before it). False, with nothing
  // stored, when the line is read value by value instead.
  bool scan_integer_columns(const char* line, const char* line_end) {
    const std::ptrdiff_t length = line_end - line;
    const std::ptrdiff_t width = length / values_per_row;
    if (width < 2 || width > 8 || length % values_per_row != 0 || end_ - line < length + 8) {
      return false;
    }
    // Each column is loaded as 8 bytes from its start and moved to the top of its lane, so that
    // its last byte is the lane's last; the bytes below it count as blanks.
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * (8 - width)));
    const auto lane_bytes = [](std::uint64_t low) {
      return _mm_set1_epi64x(static_cast<long long>(low));
    };
    const std::uint64_t below = width == 8 ? 0 : (std::uint64_t{1} << (8 * (8 - width))) - 1;
    const __m128i fill = lane_bytes(below & 0x2020202020202020ull);
    const __m128i first_byte = lane_bytes(std::uint64_t{0xFF} << (8 * (8 - width)));
    const __m128i lowest_byte = lane_bytes(0xFF);
    const __m128i last_byte = lane_bytes(0xFF00000000000000ull);
    const auto column_pair = [&](const char* p, __m128i& digits, __m128i& minus, __m128i& bad) {
      const __m128i loaded =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + width)));
      const __m128i bytes = _mm_or_si128(_mm_sll_epi64(loaded, shift), fill);
      const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
      const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
      minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
      const __m128i sign = _mm_or_si128(minus, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
      // Blanks, then an optional sign, then digits to the column's end: a blank only after a
      // blank, a sign only between a blank and a digit, the first byte a blank, the last a digit.
      const __m128i blank_before = _mm_or_si128(_mm_slli_epi64(blank, 8), lowest_byte);
      const __m128i digit_after = _mm_srli_epi64(digit, 8);
      bad = _mm_or_si128(
          _mm_or_si128(
              _mm_andnot_si128(_mm_or_si128(_mm_or_si128(blank, sign), digit), _mm_set1_epi8(-1)),
              _mm_andnot_si128(blank_before, blank)),
          _mm_or_si128(_mm_andnot_si128(_mm_and_si128(blank_before, digit_after), sign),
                       _mm_or_si128(_mm_andnot_si128(digit, last_byte),
                                    _mm_andnot_si128(blank, first_byte))));
      // Digits in pairs, the first digit the lowest byte: then pairs of pairs in 32-bit lanes.
      const __m128i values = _mm_and_si128(offsets, digit);
      const __m128i pairs = _mm_add_epi16(
          _mm_mullo_epi16(_mm_and_si128(values, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
          _mm_srli_epi16(values, 8));
      digits = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // high x 100 + low
    };
    alignas(32) float converted[values_per_row];
#if defined(EMAP_COLUMNS_AVX2)
    if (columns_avx2_) {
      if (!convert_columns_avx2(line, width, converted)) return false;
      store_columns(converted);
      return true;
    }
#endif
    for (int k = 0; k < values_per_row; k += 4) {
      const char* const p = line + k * width;
      __m128i digits_a, minus_a, bad_a, digits_b, minus_b, bad_b;
      column_pair(p, digits_a, minus_a, bad_a);
      column_pair(p + 2 * width, digits_b, minus_b, bad_b);
      if (_mm_movemask_epi8(_mm_or_si128(bad_a, bad_b)) != 0) return false;
      // Four digits per 32-bit lane, below 10000: two lanes a column, packed to 16 bits and
      // combined as high x 10000 + low.
      const __m128i whole =
          _mm_madd_epi16(_mm_packs_epi32(digits_a, digits_b), _mm_set1_epi32(0x00012710));
      const __m128i negative = _mm_packs_epi32(_mm_sad_epu8(minus_a, _mm_setzero_si128()),
                                               _mm_sad_epu8(minus_b, _mm_setzero_si128()));
      const __m128i sign_bits = _mm_slli_epi32(_mm_cmpgt_epi32(negative, _mm_setzero_si128()), 31);
      _mm_storeu_ps(converted + k, _mm_xor_ps(_mm_cvtepi32_ps(whole), _mm_castsi128_ps(sign_bits)));
    }
    store_columns(converted);
    return true;
  }

  // A row read whole from its columns.
  void store_columns(const float* converted) {
    if (scan_.begun_row != row_) {
      scan_.begun_row = row_;
      scan_.begun_line = scan_.line;
    }
    std::memcpy(row_values_, converted, sizeof(float) * values_per_row);
    next_row();
  }

  // Takes the item at `p` on the line (a slash, a comma or a value) into the row; `next` is set
  // after it. `length` is the length of a value's text where the separators' masks tell it, else 0.
  Step take_item(const char* p, const char* line_end, const char*& next, int length = 0) {
    if (!block_loaded_) load_block();
    if (scan_.begun_row != row_) {
      scan_.begun_row = row_;
      scan_.begun_line = scan_.line;
    }
    const char ch = *p;
    if (ch == '/') {  // the elements not yet read keep their contents
      next_row();
      return Step::row_done;
    }
    if (ch == ',') {
      next = p + 1;
      if (!after_value_) ++taken_;  // an empty value: its element keeps its contents
      after_value_ = false;
    } else if (const char* stop = short_number(p, line_end, length); stop != nullptr) {
      row_values_[taken_] = value_;
      ++taken_;
      after_value_ = true;
      next = stop;
    } else {
      const ValueText text = read_value_text(p, line_end);
      if (text.problem != Problem::none) {
        finish(text.problem);
        scan_.found = std::string_view(p, static_cast<std::size_t>(text.end - p));
        return Step::failed;
      }
      const int take = std::min(text.count, values_per_row - taken_);
      if (!text.empty_values) {
        std::fill_n(row_values_ + taken_, take, text.value);
      }
      taken_ += take;
      after_value_ = true;
      next = text.end;
    }
    if (taken_ == values_per_row) {  // whatever follows the 64th value on its line is skipped
      if (scan_.first_cut_row == 0 && skips_a_value(next, line_end)) {
        scan_.first_cut_row = row_;
        scan_.first_cut_line = scan_.line;
      }
      next_row();
      return Step::row_done;
    }
    return Step::more;
  }

#if defined(__SSE2__)
  // Converts into `value` the short number whose text is the `length` (1 or more) bytes at `p`,
  // as the separators' masks tell it, with no scanning of its bytes; false for another text.
  bool token_number(const char* p, int length, float& value) {
    if (integers_ && length <= 8) {
      if (convert_integer_token(p, length, value)) return true;
      integers_ = false;
    }
    return length <= 16 && convert_short_token(p, length, value);
  }
#endif

  // The value at `p` if it is a short number, converted into value_; nullptr otherwise.
  const char* short_number(const char* p, const char* line_end, int length) {
#if defined(__SSE2__)
    if (length > 0 && token_number(p, length, value_)) return p + length;
#endif
    // Integers digit by digit until a line shows other values; then 16 bytes at a time.
    if (integers_) {
      if (const char* stop = convert_short_integer(p, line_end, is_separator, value_)) return stop;
      integers_ = false;
    }
#if defined(__SSE2__)
    if (end_ - p >= 32) return convert_short_number_wide(p, line_end, is_separator, value_);
#endif
    return convert_short_number(p, line_end, is_separator, value_);
  }

  void next_row() {
    ++row_;
    taken_ = 0;
    after_value_ = false;
    if ((row_ - 1) % block_rows == 0) {
      store_block();
      block_row_ = row_;
      block_loaded_ = false;
    }
    row_values_ = block_[(row_ - 1) % block_rows];
  }

  // The rows from block_row_ on are read into block_, row by row, and go to their channels'
  // columns a block at a time: a row's 64 values lie 4 KB apart in SAMPLES, so that storing
  // them one by one would evict a cache line with nearly every value. A row read value by value
  // starts as the elements' contents, which empty values and slashes keep; a row of integer
  // columns replaces all of them. So the block's rows not yet read are loaded from SAMPLES only
  // when a row of the block is first read value by value, or when the text stops within it.
  void load_block() {
    const int first = row_ - block_row_;  // the rows before it are read whole
    if (first == 0) {
      move_block(true);
    } else {
      for (int c = 0; c < values_per_row; ++c) {
        const float* const column = &recording_.SAMPLES(block_row_, c + 1);
        for (int i = first; i < block_rows; ++i) block_[i][c] = column[i];
      }
    }
    block_loaded_ = true;
  }
  void store_block() {
    move_block(false);
  }

  // Moves block_ from SAMPLES (`load`) or to it, four rows by four channels at a time.
  void move_block(bool load) {
#if defined(__SSE2__)
    for (int c = 0; c < values_per_row; c += 4) {
      float* const column = &recording_.SAMPLES(block_row_, c + 1);
      for (int i = 0; i < block_rows; i += 4) {
        __m128 rows[4];
        for (int k = 0; k < 4; ++k) {
          rows[k] = _mm_loadu_ps(load ? column + k * sample_rows + i : &block_[i + k][c]);
        }
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        for (int k = 0; k < 4; ++k) {
          _mm_storeu_ps(load ? &block_[i + k][c] : column + k * sample_rows + i, rows[k]);
        }
      }
    }
#else
    for (int c = 0; c < values_per_row; ++c) {
      float* const column = &recording_.SAMPLES(block_row_, c + 1);
      for (int i = 0; i < block_rows; ++i) {
        if (load) {
          block_[i][c] = column[i];
        } else {
          column[i] = block_[i][c];
        }
      }
    }
#endif
  }

  SampleScan& finish(Problem problem) {
    if (row_ <= sample_rows) {
      if (!block_loaded_) load_block();
      store_block();
    }
    scan_.problem = problem;
    scan_.row = row_;
    scan_.value = taken_ + 1;
    return scan_;
  }

  const char* next_line_;
  const char* const end_;
  Recording& recording_;
  SampleScan scan_;
  int row_ = 1;
  int taken_ = 0;                        // values of the row read so far, empty ones included
  bool after_value_ = false;             // a comma right after a value only separates
  static constexpr int block_rows = 16;  // sample_rows is a multiple
  float block_[block_rows][values_per_row];
  int block_row_ = 1;              // SAMPLES row of block_[0]
  bool block_loaded_ = false;      // block_'s rows from row_ on hold the elements' contents
  float* row_values_ = block_[0];  // the current row's values in block_
  float value_ = 0.0f;
  bool integers_ = true;                        // the line's values so far were all short integers
  [[maybe_unused]] bool columns_avx2_ = false;  // rows of integer columns converted with AVX2
};

SampleScan scan_samples(std::string_view text, Recording& recording) {
  return SampleScanner(text, recording).run();
}

void raise_problem(const SampleScan& scan, std::string_view where) {
  std::string place = "row " + std::to_string(scan.row) + ", ";
  switch (scan.problem) {
    case Problem::none:
      return;
    case Problem::end_of_text:
      place += "value " + std::to_string(scan.value) + ", after the last line (" +
               std::to_string(scan.line) + ")";
      if (scan.begun_row != 0) {
        place += "; row " + std::to_string(scan.begun_row) + " began on line " +
                 std::to_string(scan.begun_line);
      }
      if (scan.first_cut_row != 0) {
        place += "; the first row to end in the middle of a line: row " +
                 std::to_string(scan.first_cut_row) + ", on line " +
                 std::to_string(scan.first_cut_line);
      }
      platform::default_error(platform::kind::end_of_file, where, place);
    case Problem::not_a_number:
    case Problem::too_large:
      place += "line " + std::to_string(scan.line) + ", value " + std::to_string(scan.value);
      if (scan.problem == Problem::too_large) place += " (too large for a 32-bit real)";
      platform::default_error(platform::kind::conversion, where, place, scan.found);
  }
}

}  // namespace

bool use_column_scan(ColumnScan scan) {
#if defined(EMAP_COLUMNS_AVX2)
  if (scan == ColumnScan::avx2 && !__builtin_cpu_supports("avx2")) return false;
#else
  if (scan == ColumnScan::avx2) return false;
#endif
  column_scan_in_use.store(scan, std::memory_order_relaxed);
  return true;
}

void read_samples(std::string_view text, std::string_view where, Recording& recording) {
  raise_problem(scan_samples(text, recording), where);
}

void read_sample_file(const platform::DataFolder& folder, Recording& recording,
                      std::string& buffer) {
  const std::string_view name = platform::view(recording.DS_PATH);
  read_sample_file(platform::host_path(folder, name), report_name(folder, name), recording, buffer);
}

void read_sample_file(const std::string& path, std::string_view where, Recording& recording,
                      std::string& buffer) {
  platform::read_existing_file(path, buffer, where);
  raise_problem(scan_samples(buffer, recording), where);
}

}  // namespace emap::input
