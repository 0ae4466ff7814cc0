// convert_number: every accepted number form, exactly by one float operation where that
// suffices, else by std::from_chars
#include "input/decimal_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

namespace emap::input {

namespace {

using decimal_detail::exact_powers_of_ten;
using decimal_detail::is_digit;

constexpr std::uint64_t float_exact_integers = std::uint64_t{1} << 24;

// A number's text taken apart: [sign] int "." frac [letter exp].
struct NumberText {
  bool negative = false;
  const char* begin = nullptr;  // the minus sign or the first digit or point
  const char* int_begin = nullptr;
  const char* int_end = nullptr;
  const char* frac_begin = nullptr;
  const char* frac_end = nullptr;
  bool d_exponent = false;          // exponent letter D or d
  const char* exp_begin = nullptr;  // after the letter: sign and digits
  const char* exp_end = nullptr;
  int exponent = 0;          // held at +-100 beyond, which is past any float
  std::uint64_t digits = 0;  // all digits as one integer, while it stays within 2^24
  bool digits_exact = true;
};

// Reads the digits from `p` on into `number.digits` while they stay exact; returns the first
// byte after them.
const char* take_digits(const char* p, const char* last, NumberText& number) {
  for (; p != last && is_digit(*p); ++p) {
    if (number.digits_exact) {
      number.digits = number.digits * 10 + static_cast<std::uint64_t>(*p - '0');
      number.digits_exact = number.digits <= float_exact_integers;
    }
  }
  return p;
}

// Reads an optionally signed exponent from `p` on into `number.exponent`; returns the first
// byte after it, with `has_digits` false when it has no digit.
const char* take_exponent(const char* p, const char* last, NumberText& number, bool& has_digits) {
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const digits = p;
  for (; p != last && is_digit(*p); ++p) {
    number.exponent = std::min(100, number.exponent * 10 + (*p - '0'));
  }
  has_digits = p != digits;
  if (negative) number.exponent = -number.exponent;
  return p;
}

// The decimal exponent of the first significant digit. It tells an overflow from an underflow:
// a float overflows only from 3.4E38 on and underflows to zero only below 1E-45.
long long leading_digit_exponent(const NumberText& number) {
  constexpr long long saturation = 1'000'000'000'000LL;
  long long exponent = 0;
  bool negative_exponent = false;
  for (const char* p = number.exp_begin; p != number.exp_end; ++p) {
    if (*p == '-') negative_exponent = true;
    if (is_digit(*p)) exponent = std::min(saturation, exponent * 10 + (*p - '0'));
  }
  if (negative_exponent) exponent = -exponent;
  for (const char* p = number.int_begin; p != number.int_end; ++p) {
    if (*p != '0') return (number.int_end - p - 1) + exponent;
  }
  for (const char* p = number.frac_begin; p != number.frac_end; ++p) {
    if (*p != '0') return -(p - number.frac_begin + 1) + exponent;
  }
  return 0;
}

// The correctly rounded float of the number's text through std::from_chars, which takes neither
// a leading plus sign nor the exponent letter D: the text is taken from its minus sign or first
// digit, and a D exponent is converted from a copy with e in its place.
std::from_chars_result convert_by_from_chars(const NumberText& number, float& converted) {
  const char* const begin = number.begin;
  const char* const mantissa_end = number.frac_end;
  const char* const last = number.exp_end;
  std::from_chars_result result{};
  if (!number.d_exponent) {
    result = std::from_chars(begin, last, converted);
    result.ptr = result.ptr == last ? nullptr : result.ptr;
  } else {
    const auto mantissa_length = static_cast<std::size_t>(mantissa_end - begin);
    const auto exponent_length = static_cast<std::size_t>(last - number.exp_begin);
    const std::size_t length = mantissa_length + 1 + exponent_length;
    char local[128];
    std::string long_copy;  // only for a value of more than 127 characters
    char* copy = local;
    if (length > sizeof local) {
      long_copy.resize(length);
      copy = long_copy.data();
    }
    std::memcpy(copy, begin, mantissa_length);
    copy[mantissa_length] = 'e';
    std::memcpy(copy + mantissa_length + 1, number.exp_begin, exponent_length);
    result = std::from_chars(copy, copy + length, converted);
    result.ptr = result.ptr == copy + length ? nullptr : result.ptr;
  }
  return result;
}

}  // namespace

Conversion convert_number(const char* first, const char* last, float& value, const char*& stop) {
  NumberText number;
  const char* p = first;
  if (p != last && (*p == '+' || *p == '-')) number.negative = *p++ == '-';
  number.begin = number.negative ? first : p;
  number.int_begin = p;
  p = number.int_end = take_digits(p, last, number);
  number.frac_begin = number.frac_end = p;
  if (p != last && *p == '.') {
    number.frac_begin = ++p;
    p = number.frac_end = take_digits(p, last, number);
  }
  stop = p;
  if (number.int_begin == number.int_end && number.frac_begin == number.frac_end) {
    return Conversion::not_a_number;
  }
  number.exp_begin = number.exp_end = p;
  if (p != last && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
    number.d_exponent = *p == 'D' || *p == 'd';
    number.exp_begin = p + 1;
    bool has_digits = false;
    stop = number.exp_end = take_exponent(number.exp_begin, last, number, has_digits);
    if (!has_digits) return Conversion::not_a_number;
  }

  const long long q = number.exponent - (number.frac_end - number.frac_begin);
  if (number.digits_exact && q >= -10 && q <= 10) {
    const float w = static_cast<float>(number.digits);
    const float magnitude = q < 0 ? w / exact_powers_of_ten[-q] : w * exact_powers_of_ten[q];
    value = number.negative ? -magnitude : magnitude;
    return Conversion::done;
  }

  float converted = 0.0f;
  const std::from_chars_result result = convert_by_from_chars(number, converted);
  if (result.ec == std::errc::result_out_of_range) {
    if (leading_digit_exponent(number) >= 0) return Conversion::too_large;
    value = number.negative ? -0.0f : 0.0f;
    return Conversion::done;
  }
  if (result.ec != std::errc{} || result.ptr != nullptr) return Conversion::not_a_number;
  value = converted;
  return Conversion::done;
}

}  // namespace emap::input
