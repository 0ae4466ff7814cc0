// add_argument: folders walked for sample files, sample paths and stems taken as they are
// add_list_file: a list of recordings, one a line
// finish_list: the run's order and the check that no two recordings share an output name
#include "batch/recording_list.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace emap::batch {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view sample_ending = ".ds";

bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Endings of the recording files of other systems that an import reads.
bool is_foreign_file(std::string_view file) {
  static constexpr std::string_view endings[] = {".edf", ".bdf", ".gdf", ".xml",
                                                 ".scp", ".hea", ".mat"};
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || file.size() - dot != 4) return false;
  std::string ending(file.substr(dot));
  for (char& ch : ending) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return std::find(std::begin(endings), std::end(endings), ending) != std::end(endings);
}

std::string without_ending(std::string_view text) {
  return std::string(text.substr(0, text.size() - sample_ending.size()));
}

bool is_sample_file(const fs::directory_entry& entry) {
  std::error_code error;
  const std::string file = entry.path().filename().string();
  return file.size() > sample_ending.size() && ends_with(file, sample_ending) &&
         !entry.is_directory(error);
}

void add_folder(const fs::path& folder, bool recursive, std::vector<ListedRecording>& list) {
  const auto add = [&](const fs::directory_entry& entry) {
    if (!is_sample_file(entry)) return;
    const fs::path below = entry.path().lexically_relative(folder);
    list.push_back({without_ending(entry.path().lexically_normal().string()),
                    without_ending(below.string()), ""});
  };
  std::error_code error;
  if (recursive) {
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) add(*it);
  } else {
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) add(*it);
  }
  if (error) throw ListError("cannot read folder " + folder.string() + ": " + error.message());
}

}  // namespace

void add_argument(const std::string& argument, bool recursive, std::vector<ListedRecording>& list) {
  std::error_code error;
  if (!argument.empty() && fs::is_directory(argument, error)) {
    add_folder(fs::path(argument), recursive, list);
    return;
  }
  const fs::path file = fs::path(argument).lexically_normal();
  if (is_foreign_file(file.filename().string()) && !fs::exists(argument + ".ds", error)) {
    const fs::path stem = fs::path(file).replace_extension();
    const std::string name = stem.filename().string();
    if (name.empty() || name == "." || name == "..") {
      throw ListError("not a recording: '" + argument + "'");
    }
    list.push_back({stem.string(), name, file.string()});
    return;
  }
  std::string stem = ends_with(argument, sample_ending) ? without_ending(argument) : argument;
  const fs::path path = fs::path(stem).lexically_normal();
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw ListError("not a recording: '" + argument + "'");
  }
  list.push_back({path.string(), name, ""});
}

void add_list_file(const std::string& file, bool recursive, std::vector<ListedRecording>& list) {
  std::ifstream opened;
  std::istream* in = &std::cin;
  if (file != "-") {
    errno = 0;
    opened.open(file, std::ios::binary);
    if (!opened) {
      throw ListError("cannot open list file " + file +
                      (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    }
    in = &opened;
  }
  std::string line;
  long number = 0;
  while (std::getline(*in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string place = "list file " + file + ", line " + std::to_string(number) + ": ";
    // A NUL byte would end the name where the files are opened: another file would be read,
    // or a missing one named that the list does not name.
    if (line.find('\0') != std::string::npos) throw ListError(place + "a name holding a NUL byte");
    try {
      add_argument(line, recursive, list);
    } catch (const ListError& error) {
      throw ListError(place + error.what());
    }
  }
  if (in->bad()) {
    throw ListError("cannot read list file " + file +
                    (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
}

void finish_list(std::vector<ListedRecording>& list) {
  // By the path of the file that names the recording: "a-b.ds" comes before "a.ds".
  const auto sample_before = [](const ListedRecording& a, const ListedRecording& b) {
    const std::string sa = a.source(), sb = b.source();
    return sa != sb ? sa < sb : a.name < b.name;
  };
  std::sort(list.begin(), list.end(), sample_before);
  list.erase(std::unique(list.begin(), list.end(),
                         [](const ListedRecording& a, const ListedRecording& b) {
                           return a.source() == b.source();
                         }),
             list.end());
  // Output names are compared in sorted order so that every collision is found next to its pair.
  std::vector<const ListedRecording*> by_name;
  by_name.reserve(list.size());
  for (const ListedRecording& recording : list) by_name.push_back(&recording);
  std::sort(by_name.begin(), by_name.end(),
            [](const ListedRecording* a, const ListedRecording* b) { return a->name < b->name; });
  for (std::size_t k = 1; k < by_name.size(); ++k) {
    if (by_name[k - 1]->name == by_name[k]->name) {
      throw ListError("recordings " + by_name[k - 1]->source() + " and " + by_name[k]->source() +
                      " would write the same outputs '" + by_name[k]->name + "'");
    }
  }
}

}  // namespace emap::batch
