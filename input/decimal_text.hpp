// A sample value's decimal text, converted to the correctly rounded 32-bit float.
//
// Conversion: how a conversion ended
// convert_short_integer: an integer of up to four digits, digit by digit
// convert_integer_token: an integer whose length is known, eight bytes at a time
// convert_short_number: the short forms most samples take, in one pass and one float operation
// convert_short_number_wide: the same read 16 bytes at a time, where 32 bytes can be read
// convert_short_token: the same for a value whose length is known, without a branch on its form
// convert_number: every accepted number form
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace emap::input {

enum class Conversion { done, not_a_number, too_large };

namespace decimal_detail {

inline bool is_digit(char ch) {
  return static_cast<unsigned char>(ch - '0') <= 9;
}

// Powers of ten that a float holds exactly: 10^10 = 2^10 x 5^10, and 5^10 < 2^24.
inline constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Up to this many digits, their integer stays below 2^24 and so is an exact float.
inline constexpr int short_digits = 7;

inline constexpr std::uint32_t powers_of_ten[] = {1,     10,     100,     1000,
                                                  10000, 100000, 1000000, 10000000};

// The integer of the `count` (0..8) decimal digits at `p`; the 8 bytes from `p` must be
// readable. The digits are moved to the top of a 64-bit word (two shifts, so that a count of 0
// clears it) and combined in pairs, fours and eights.
inline std::uint32_t digits_value(const char* p, int count) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first digit in the lowest byte");
  const int unused_bits = 4 * (8 - count);
  v = (v << unused_bits) << unused_bits;
  v &= 0x0F0F0F0F0F0F0F0Full;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  return static_cast<std::uint32_t>(v);
}

// The integer of a mantissa's `count` (1..7) digits at `p`, `int_count` of them before a point
// that the others follow (or all of them, with no point); the 8 bytes from `p` must be
// readable. The digits before the point move up over it, so that all lie in one word, which is
// combined as digits_value combines it.
inline std::uint32_t mantissa_value(const char* p, int int_count, int count) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  const std::uint64_t before_point = (std::uint64_t{1} << (8 * int_count)) - 1;
  v = ((v & before_point) << 8) | (v & (~before_point << 8));
  v = (v << (8 * (7 - count))) & 0x0F0F0F0F0F0F0F0Full;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  return static_cast<std::uint32_t>(v);
}

// 10^q for q in -10..10, the nearest doubles.
inline constexpr double scales[] = {1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4,
                                    1e-3,  1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,
                                    1e4,   1e5,  1e6,  1e7,  1e8,  1e9,  1e10};

// w x 10^q, correctly rounded, for w below 2^24 and q in -10..10 (or any w and q = 0): w times
// the double nearest 10^q, rounded to a float. That is the float that w x 10^q or w / 10^-q
// gives as one float operation of exact operands (every such w and q is checked in the tests),
// with no division and no branch on the sign of q.
inline float scaled_exactly(std::uint32_t w, int q, bool negative) {
  const auto magnitude = static_cast<float>(static_cast<double>(w) * scales[q + 10]);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  bits ^= static_cast<std::uint32_t>(negative) << 31;
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads an exponent of one or two digits with an optional sign after its letter; nullptr for
// any other exponent text.
inline const char* short_exponent(const char* p, const char* last, int& exponent) {
  bool negative = false;
  if (p != last && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == last || !is_digit(*p)) return nullptr;
  exponent = *p++ - '0';
  if (p != last && is_digit(*p)) exponent = exponent * 10 + (*p++ - '0');
  if (p != last && is_digit(*p)) return nullptr;
  if (negative) exponent = -exponent;
  return p;
}

inline bool is_exponent_letter(char ch) {
  return (ch | 0x20) == 'e' || (ch | 0x20) == 'd';
}

}  // namespace decimal_detail

// Converts the integer at `p` (before `last`) if it is an optional sign and one to four digits
// ending at `last` or at a byte for which `ends_value` is true, as most samples are; returns
// where it ends, or nullptr for any other text.
template <class EndsValue>
inline const char* convert_short_integer(const char* p, const char* last, EndsValue ends_value,
                                         float& value) {
  using namespace decimal_detail;
  const bool negative = *p == '-';
  const char* const first = p + (negative || *p == '+');
  const char* q = first;
  std::uint32_t digits = 0;
  for (; q != last && q - first < 4 && is_digit(*q); ++q) {
    digits = digits * 10 + static_cast<std::uint32_t>(*q - '0');
  }
  if (q == first || (q != last && !ends_value(*q))) return nullptr;
  value = scaled_exactly(digits, 0, negative);
  return q;
}

// Converts the number at `p` if it has one of the short forms: an optional sign, at most 7
// digits with an optional decimal point, and an optional exponent letter E, e, D or d with an
// optionally signed exponent of one or two digits, such that the decimal exponent of the last
// digit lies in -10..10. Then the digits w and 10^|q| are exact floats, and one multiplication or
// division gives the correctly rounded w x 10^q. Returns where the number ends, or nullptr when
// the text has another form, or does not end at `last` or at a byte for which `ends_value` is
// true; convert_number then decides.
template <class EndsValue>
inline const char* convert_short_number(const char* p, const char* last, EndsValue ends_value,
                                        float& value) {
  using namespace decimal_detail;
  bool negative = false;
  if (p != last && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  std::uint32_t digits = 0;  // wraps only past 9 digits, which are refused below
  const char* const int_begin = p;
  for (; p != last && is_digit(*p); ++p)
    digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
  int count = static_cast<int>(p - int_begin);
  int fraction = 0;
  if (p != last && *p == '.') {
    const char* const frac_begin = ++p;
    for (; p != last && is_digit(*p); ++p) {
      digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    fraction = static_cast<int>(p - frac_begin);
    count += fraction;
  }
  if (count == 0 || count > short_digits) return nullptr;
  int exponent = 0;
  if (p != last && is_exponent_letter(*p)) {
    p = short_exponent(p + 1, last, exponent);
    if (p == nullptr) return nullptr;
  }
  if (p != last && !ends_value(*p)) return nullptr;
  const int q = exponent - fraction;
  if (q < -10 || q > 10) return nullptr;
  value = scaled_exactly(digits, q, negative);
  return p;
}

// Converts the integer whose text is known to be the `length` (1..8) bytes at `p`: an optional
// sign and digits, checked and combined eight bytes at a time with no branch on the length. The 8
// bytes from `p` must be readable. An integer of up to eight digits converts to the correctly
// rounded float in one conversion, as any decimal text of its value does. False for any other
// text.
inline bool convert_integer_token(const char* p, int length, float& value) {
  using namespace decimal_detail;
  const bool negative = p[0] == '-';
  const int sign = negative || p[0] == '+' ? 1 : 0;
  if (length <= sign) return false;
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  // The token at the top of the word, the first digit lowest; the sign's byte and those below it
  // made zero digits.
  const int unused_bits = 8 * (8 - length);
  const std::uint64_t lead = (std::uint64_t{1} << (unused_bits + 8 * sign)) - 1;
  word = ((word << unused_bits) & ~lead) | (0x3030303030303030ull & lead);
  const std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
  if (((word & high) | (((word + 0x0606060606060606ull) & high) >> 4)) != 0x3333333333333333ull) {
    return false;
  }
  std::uint64_t v = word & 0x0F0F0F0F0F0F0F0Full;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  value = scaled_exactly(static_cast<std::uint32_t>(v), 0, negative);
  return true;
}

#if defined(__SSE2__)
// convert_short_number with the digits found 16 bytes at a time, so that a value's length costs
// no branch. The 32 bytes from `p` must be readable; `last` (the line's end) lies in them or
// after them, and the byte at `last`, if read, is a line end, which is neither a digit nor a
// point.
template <class EndsValue>
inline const char* convert_short_number_wide(const char* p, const char* last, EndsValue ends_value,
                                             float& value) {
  using namespace decimal_detail;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const auto digit_bits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
  const bool negative = p[0] == '-';
  const int sign = negative || p[0] == '+' ? 1 : 0;
  const int int_count = __builtin_ctz(~(digit_bits >> sign));
  int end = sign + int_count;  // the byte after the mantissa
  const bool point = p[end] == '.';
  const int fraction = point ? static_cast<int>(__builtin_ctz(~(digit_bits >> (end + 1)))) : 0;
  const int count = int_count + fraction;
  if (count == 0 || count > short_digits) return nullptr;
  const std::uint32_t digits = digits_value(p + sign, int_count) * powers_of_ten[fraction] +
                               digits_value(p + end + 1, fraction);
  end += point + fraction;
  const char* stop = p + end;
  int exponent = 0;
  if (stop != last && is_exponent_letter(*stop)) {
    stop = short_exponent(stop + 1, last, exponent);
    if (stop == nullptr) return nullptr;
  }
  if (stop != last && !ends_value(*stop)) return nullptr;
  const int q = exponent - fraction;
  if (q < -10 || q > 10) return nullptr;
  value = scaled_exactly(digits, q, negative);
  return stop;
}

// convert_short_number for a value whose text is known to be the `length` (1..16) bytes at `p`,
// as the reader finds it between separators: its form is checked from bit masks of the bytes, so
// that neither its length nor where its point or exponent stands costs a branch. The 32 bytes
// from `p` must be readable. False when the text has another form; convert_short_number and
// convert_number then decide.
inline bool convert_short_token(const char* p, int length, float& value) {
  using namespace decimal_detail;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  const unsigned in_token = (1u << length) - 1;
  const unsigned digit_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                  _mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets))) &
                              in_token;
  const unsigned point_bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  const unsigned letter_bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(lower, _mm_set1_epi8('e')), _mm_cmpeq_epi8(lower, _mm_set1_epi8('d'))))) &
      in_token;
  const unsigned sign_bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'))))) &
      in_token;
  const unsigned sign = sign_bits & 1;
  // The mantissa runs from after the sign to the first exponent letter: digits and at most one
  // point.
  const int mantissa_end = letter_bits != 0 ? __builtin_ctz(letter_bits) : length;
  const unsigned mantissa_bits = ((1u << mantissa_end) - 1) & ~sign;
  const unsigned others = mantissa_bits & ~digit_bits;
  if ((others & (others - 1)) != 0 || (others & ~point_bits) != 0) return false;
  const int point = others != 0 ? __builtin_ctz(others) : mantissa_end;
  const int int_count = point - static_cast<int>(sign);
  const int fraction = others != 0 ? mantissa_end - point - 1 : 0;
  const int count = int_count + fraction;
  if (count <= 0 || count > short_digits) return false;
  int exponent = 0;
  if (letter_bits != 0) {  // after the letter: an optional sign and one or two digits
    const int exponent_sign = mantissa_end + 1;
    const int first = exponent_sign + static_cast<int>((sign_bits >> exponent_sign) & 1);
    const int exponent_digits = length - first;
    if (exponent_digits < 1 || exponent_digits > 2) return false;
    const unsigned exponent_bits = in_token & ~((1u << first) - 1);
    if ((digit_bits & exponent_bits) != exponent_bits) return false;
    exponent = p[first] - '0';
    if (exponent_digits == 2) exponent = exponent * 10 + (p[first + 1] - '0');
    if (p[exponent_sign] == '-') exponent = -exponent;
  }
  const int q = exponent - fraction;
  if (q < -10 || q > 10) return false;
  value = scaled_exactly(mantissa_value(p + sign, int_count, count), q, p[0] == '-');
  return true;
}
#endif

// Converts the number that starts at `first`: an optional sign, digits with an optional decimal
// point (at least one digit), and an optional exponent letter E, e, D or d followed by an
// optionally signed exponent. `stop` is set where the number's form ends, before `last` if
// something else follows; the caller decides whether what follows may end a value. A value too
// small for a float rounds to 0 or a subnormal like any other; one whose magnitude rounds past
// the largest float is too large.
Conversion convert_number(const char* first, const char* last, float& value, const char*& stop);

}  // namespace emap::input
