// The seven file names of a recording, formed from the name the operator typed, and the way a
// failure report names one of them.
//
// form_file_names: DS_PATH, SE_PATH, ID_PATH and the four bitmap names from RECORDING_NAME
// report_name: a file as the program spells it, followed by its host path in parentheses
#pragma once

#include <string>
#include <string_view>

#include "input/recording.hpp"
#include "platform/files.hpp"

namespace emap::input {

// The stem is the data folder followed by RECORDING_NAME up to its first blank; the names are
// the stem with ".ds", ".se", ".id", "area.bmp", "st1.bmp", "st2.bmp" and "st3.bmp", each
// blank-padded to its length. No name is ever cut: the longest stem has 24 characters.
void form_file_names(Recording& recording);

// "d:\data\map\abc.ds (/srv/ecg/abc.ds)": the name without its trailing blanks, then the host
// path the file is opened by.
std::string report_name(const platform::DataFolder& folder, std::string_view program_name);

}  // namespace emap::input
