// The seven file names formed from RECORDING_NAME, and the name a failure report gives a file.
#include "input/file_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace emap::input {
namespace {

std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

TEST(FileNames, FromTheTypedName) {
  const struct {
    const char* name;  // RECORDING_NAME as stored, 12 characters
    const char* stem;
  } rows[] = {
      {"abc         ", "d:\\data\\map\\abc"},
      // The longest stem: nothing is cut, the area bitmap takes 32 of its 33 characters.
      {"abcdefghijkl", "d:\\data\\map\\abcdefghijkl"},
      // The extension typed with the name stays part of it.
      {"abc.ds      ", "d:\\data\\map\\abc.ds"},
      // A quoted name with a blank inside: the stem ends at the blank.
      {"ab cd       ", "d:\\data\\map\\ab"},
      {"ab\tcd       ", "d:\\data\\map\\ab"},
      // A name that opens with a blank leaves the data folder alone as the stem.
      {" abc        ", "d:\\data\\map\\"},
  };
  for (const auto& row : rows) {
    Recording recording;
    platform::assign_padded(recording.RECORDING_NAME, row.name);
    form_file_names(recording);
    const std::string stem = row.stem;
    EXPECT_EQ(platform::view(recording.DS_PATH), padded(stem + ".ds", 30)) << row.name;
    EXPECT_EQ(platform::view(recording.SE_PATH), padded(stem + ".se", 32)) << row.name;
    EXPECT_EQ(platform::view(recording.ID_PATH), padded(stem + ".id", 30)) << row.name;
    EXPECT_EQ(platform::view(recording.AREA_BMP_PATH), padded(stem + "area.bmp", 33)) << row.name;
    EXPECT_EQ(platform::view(recording.ST1_BMP_PATH), padded(stem + "st1.bmp", 33)) << row.name;
    EXPECT_EQ(platform::view(recording.ST2_BMP_PATH), padded(stem + "st2.bmp", 33)) << row.name;
    EXPECT_EQ(platform::view(recording.ST3_BMP_PATH), padded(stem + "st3.bmp", 33)) << row.name;
  }
}

TEST(FileNames, ReportNameShowsBothSpellings) {
  const platform::DataFolder folder{"/srv/ecg"};
  EXPECT_EQ(report_name(folder, "d:\\data\\map\\abc.ds            "),
            "d:\\data\\map\\abc.ds (/srv/ecg/abc.ds)");
}

}  // namespace
}  // namespace emap::input
