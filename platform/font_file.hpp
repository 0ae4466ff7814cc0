// FontFile: an installed font as fontconfig names it: its file, face and family
#pragma once

#include <string>

namespace emap::platform {

struct FontFile {
  std::string path;
  int index = 0;       // of the face within the file
  std::string family;  // the font's first family name
};

}  // namespace emap::platform
