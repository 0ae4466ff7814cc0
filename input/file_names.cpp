// form_file_names: the stem and the seven names built from it
// report_name: the file named in a failure report
#include "input/file_names.hpp"

#include <algorithm>
#include <span>

#include "platform/text.hpp"

namespace emap::input {

namespace {

constexpr int name_text_length = 30;  // the data folder, RECORDING_NAME, 6 blanks

// Writes the stem and then `ending` into `dest`, blanks after them.
void assign_stem_and(std::span<char> dest, std::string_view stem, std::string_view ending) {
  std::string name(stem);
  name += ending;
  platform::assign_padded(dest, name);
}

}  // namespace

void form_file_names(Recording& recording) {
  Text<name_text_length> text = platform::blank_text<name_text_length>();
  const std::string_view folder = platform::program_data_folder;
  std::copy(folder.begin(), folder.end(), text.begin());
  std::copy(recording.RECORDING_NAME.begin(), recording.RECORDING_NAME.end(),
            text.begin() + static_cast<std::ptrdiff_t>(folder.size()));

  // P, the first blank, lies between positions 13 and 25, since positions 25 to 30 are blank.
  std::size_t first_blank = folder.size();
  while (!platform::is_blank(text[first_blank])) ++first_blank;
  const std::string_view stem(text.data(), first_blank);

  assign_stem_and(recording.DS_PATH, stem, ".ds");
  assign_stem_and(recording.SE_PATH, stem, ".se");
  assign_stem_and(recording.ID_PATH, stem, ".id");
  // The bitmap names follow the stem with no separator: abc gives abcarea.bmp.
  assign_stem_and(recording.AREA_BMP_PATH, stem, "area.bmp");
  assign_stem_and(recording.ST1_BMP_PATH, stem, "st1.bmp");
  assign_stem_and(recording.ST2_BMP_PATH, stem, "st2.bmp");
  assign_stem_and(recording.ST3_BMP_PATH, stem, "st3.bmp");
}

std::string report_name(const platform::DataFolder& folder, std::string_view program_name) {
  std::string name(platform::trim_blanks(program_name));
  name += " (";
  name += platform::host_path(folder, program_name);
  name += ')';
  return name;
}

}  // namespace emap::input
