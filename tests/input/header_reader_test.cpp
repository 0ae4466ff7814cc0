// The header file by offsets: the date-and-time text, the amplifier code and its gain, a short
// header, a code the gain table does not hold, and the no-header path.
#include "input/header_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::input {
namespace {

std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return "no failure";
}

TEST(HeaderFile, DateTimeAndGain) {
  const struct {
    std::string date;  // the ten characters at offsets 20 to 29
    std::uint8_t code;
    const char* date_time;
    float gain;
  } rows[] = {
      {"0109061430", 0, "2001:09:06 time@14:30     ", 32.0f},
      {"2412312359", 1, "2024:12:31 time@23:59     ", 16.0f},
      {"9913324567", 5, "2099:13:32 time@45:67     ", 1.0f},  // copied, never validated
      {"ab  ..\x01\xff--", 7, "20ab:  :.. time@\x01\xff:--     ", 0.25f},
  };
  for (const auto& row : rows) {
    std::string bytes = test::header_file_bytes(row.date, row.code);
    bytes += "more than the header holds";
    Recording recording;
    read_header(bytes, "x.id", recording);
    take_gain("x.id", recording);
    EXPECT_EQ(platform::view(recording.HEADER_DATE_TIME), row.date_time) << row.date;
    EXPECT_EQ(recording.AMP_CODE, row.code);
    EXPECT_EQ(recording.GAIN, row.gain);
    EXPECT_EQ(std::string(recording.HEADER_BYTES.begin(), recording.HEADER_BYTES.end()),
              bytes.substr(0, 2047));
  }
}

TEST(HeaderFile, Failures) {
  Recording recording;
  EXPECT_EQ(failure_of([&] { read_header(std::string(2046, '0'), "x.id", recording); }),
            "emap: error: end of file during read: x.id: 2047 bytes needed, 2046 found");
  EXPECT_EQ(failure_of([&] { read_header("", "x.id", recording); }),
            "emap: error: end of file during read: x.id: 2047 bytes needed, 0 found");
  for (const int code : {8, 255}) {
    read_header(test::header_file_bytes("0109061430", static_cast<std::uint8_t>(code)), "x.id",
                recording);
    EXPECT_EQ(failure_of([&] { take_gain("x.id", recording); }),
              "emap: error: amplifier code out of range: x.id: offset 1696: code " +
                  std::to_string(code) + ", the gains are for 0 to 7");
  }
}

TEST(HeaderFile, NoHeaderPath) {
  Recording recording;
  read_header(test::header_file_bytes("0109061430", 3), "x.id", recording);
  take_gain("x.id", recording);
  const auto bytes = recording.HEADER_BYTES;
  take_no_header(recording);
  EXPECT_EQ(platform::view(recording.HEADER_DATE_TIME), "unkown                    ");
  EXPECT_EQ(recording.GAIN, 32.0f);
  // Nothing reads these on this path; they keep the previous recording's contents.
  EXPECT_EQ(recording.HEADER_BYTES, bytes);
  EXPECT_EQ(recording.AMP_CODE, 3);
}

}  // namespace
}  // namespace emap::input
