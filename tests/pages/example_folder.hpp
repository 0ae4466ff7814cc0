// Test support of the page tests: scratch data folders with copies of the example recordings,
// and the Python that reads the saved pages back.
//
// page_suffixes: the four pages' name endings, area first
// ExampleFolder: a scratch data folder holding copies of example recordings
// python: the Python with Pillow, found once ("" when there is none)
// render_pdf: a PDF's pages rendered at 72 dpi as PREFIX-1.png, PREFIX-2.png, ...
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/process.hpp"

namespace emap::test {

inline const char* const page_suffixes[] = {"area", "st1", "st2", "st3"};

struct ExampleFolder : ScratchFolder {
  explicit ExampleFolder(std::initializer_list<std::string> names = {"normal", "stemi"}) {
    for (const std::string& name : names) {
      for (const char* ext : {".ds", ".id", ".se"}) {
        std::filesystem::copy_file(source_dir() / "examples" / (name + ext), path() / (name + ext));
      }
    }
  }
  explicit ExampleFolder(const std::string& name) : ExampleFolder({name}) {}
};

inline std::string python() {
  static const std::string found = python_with_pillow();
  return found;
}

// pdftoppm's exit status: 0 when every page is rendered.
inline int render_pdf(const std::filesystem::path& pdf, const std::filesystem::path& prefix) {
  return run_program({"pdftoppm", "-r", "72", "-png", pdf.string(), prefix.string()}, "").status;
}

}  // namespace emap::test
