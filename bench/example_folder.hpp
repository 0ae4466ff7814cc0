// Benchmark support: a scratch data folder holding a copy of one example recording.
//
// ExampleFolder: the data folder of a fresh temporary folder with NAME.ds, NAME.id and NAME.se
//                copied from the examples, removed with everything in it at the end
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"

namespace emap::bench {

struct ExampleFolder : platform::DataFolder {
  // `prefix` names the temporary folder (PREFIX-XXXXXX under the temporary directory).
  ExampleFolder(const std::string& name, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    host = mkdtemp(pattern.data());
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(fs::path(EMAP_SOURCE_DIR) / "examples" / (name + ext),
                    fs::path(host) / (name + ext));
    }
  }
  ~ExampleFolder() { std::filesystem::remove_all(host); }
  ExampleFolder(const ExampleFolder&) = delete;
  ExampleFolder& operator=(const ExampleFolder&) = delete;
};

}  // namespace emap::bench
