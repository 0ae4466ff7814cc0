// The sample reader on real-size sample files (1024 rows of 64 values, about half a megabyte)
// in four forms: clean ("-123.4" separated by blanks), mixed (commas, tabs, exponents with E and
// D, repeats, rows over two lines, CR LF), the example recording's integers in columns of six,
// and fixed-point and exponent values; from a buffer and from a file, next to std::from_chars
// alone over the same values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input/file_names.hpp"
#include "input/sample_reader.hpp"

namespace {

using emap::input::Recording;

struct SampleFile {
  std::string text;
  std::vector<std::string> numbers;  // each value as std::from_chars takes it
};

SampleFile clean_file() {
  std::mt19937 generator(1);
  std::uniform_int_distribution<int> tenths(-20000, 20000);
  SampleFile file;
  char item[32];
  for (int i = 0; i < 1024; ++i) {
    for (int c = 0; c < 64; ++c) {
      const int length = std::snprintf(item, sizeof item, "%.1f", tenths(generator) / 10.0);
      if (c > 0) file.text += ' ';
      file.text.append(item, static_cast<std::size_t>(length));
      file.numbers.emplace_back(item, static_cast<std::size_t>(length));
    }
    file.text += '\n';
  }
  return file;
}

SampleFile mixed_file() {
  std::mt19937 generator(2);
  std::uniform_int_distribution<int> tenths(-20000, 20000), form(0, 7);
  SampleFile file;
  char item[48];
  const char* separators[] = {" ", ",", " , ", "\t", ", "};
  for (int i = 0; i < 1024; ++i) {
    int c = 0;
    while (c < 64) {
      if (c == 32) {
        file.text += "\r\n";  // the row goes on on the next line
      } else if (c > 0) {
        file.text += separators[(i + c) % 5];
      }
      const double v = tenths(generator) / 10.0;
      int length = 0;
      switch (form(generator)) {
        case 0:
          length = std::snprintf(item, sizeof item, "%.4E", v);
          break;
        case 1:
          length = std::snprintf(item, sizeof item, "%.4E", v);
          for (char* p = item; *p != '\0'; ++p) *p = *p == 'E' ? 'D' : *p;
          break;
        case 2:
          length = std::snprintf(item, sizeof item, "%d", static_cast<int>(v));
          break;
        case 3:
          if (c < 62) {  // three equal values as one repeat
            length = std::snprintf(item, sizeof item, "%.1f", v);
            file.text += "3*";
            for (int k = 0; k < 2; ++k) file.numbers.emplace_back(item);
            c += 2;
            break;
          }
          [[fallthrough]];
        default:
          length = std::snprintf(item, sizeof item, "%.1f", v);
          break;
      }
      file.text.append(item, static_cast<std::size_t>(length));
      std::string number(item, static_cast<std::size_t>(length));
      for (char& ch : number) ch = ch == 'D' ? 'e' : ch;
      file.numbers.push_back(number);
      ++c;
    }
    file.text += "\r\n";
  }
  return file;
}

// The example recording's sample file: integers right-aligned in columns of six.
SampleFile example_file() {
  SampleFile file;
  std::ifstream in(std::string(EMAP_SOURCE_DIR) + "/examples/normal.ds", std::ios::binary);
  file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::size_t p = 0;
  while ((p = file.text.find_first_not_of(" \n", p)) != std::string::npos) {
    const std::size_t q = file.text.find_first_of(" \n", p);
    file.numbers.push_back(file.text.substr(p, q - p));
    p = q;
  }
  return file;
}

// Fixed-point values with one to three decimals and exponent values with E, e and D.
SampleFile fixed_and_exponent_file() {
  std::mt19937 generator(3);
  std::uniform_int_distribution<int> thousandths(-2000000, 2000000), form(0, 4);
  SampleFile file;
  char item[48];
  for (int i = 0; i < 1024; ++i) {
    for (int c = 0; c < 64; ++c) {
      const double v = thousandths(generator) / 1000.0;
      int length = 0;
      switch (form(generator)) {
        case 0:
          length = std::snprintf(item, sizeof item, "%.1f", v);
          break;
        case 1:
          length = std::snprintf(item, sizeof item, "%.3f", v);
          break;
        case 2:
          length = std::snprintf(item, sizeof item, "%.4E", v);
          break;
        case 3:
          length = std::snprintf(item, sizeof item, "%.6e", v);
          break;
        default:
          length = std::snprintf(item, sizeof item, "%.5E", v);
          for (char* p = item; *p != '\0'; ++p) *p = *p == 'E' ? 'D' : *p;
          break;
      }
      if (c > 0) file.text += ' ';
      file.text.append(item, static_cast<std::size_t>(length));
      std::string number(item, static_cast<std::size_t>(length));
      for (char& ch : number) ch = ch == 'D' ? 'e' : ch;
      file.numbers.push_back(number);
    }
    file.text += '\n';
  }
  return file;
}

const char* const form_names[] = {"clean", "mixed", "example integers", "fixed and exponent"};

const SampleFile& file_of(int form) {
  static const SampleFile files[] = {clean_file(), mixed_file(), example_file(),
                                     fixed_and_exponent_file()};
  return files[form];
}

Recording& recording() {
  static const auto storage = std::make_unique<Recording>();
  return *storage;
}

void label(benchmark::State& state, const SampleFile& file) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.text.size()));
  state.SetLabel(std::string(form_names[state.range(0)]) + ", " + std::to_string(file.text.size()) +
                 " bytes");
}

void BM_ReadSamplesFromBuffer(benchmark::State& state) {
  const SampleFile& file = file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    emap::input::read_samples(file.text, "bench.ds", recording());
    benchmark::DoNotOptimize(recording().samples.data());
  }
  label(state, file);
}
BENCHMARK(BM_ReadSamplesFromBuffer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ReadSampleFile(benchmark::State& state) {
  const SampleFile& file = file_of(static_cast<int>(state.range(0)));
  std::string folder_name = (std::filesystem::temp_directory_path() / "emap-bench-XXXXXX").string();
  if (mkdtemp(folder_name.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const emap::platform::DataFolder folder{folder_name};
  std::ofstream(folder_name + "/bench.ds", std::ios::binary)
      .write(file.text.data(), static_cast<std::streamsize>(file.text.size()));
  emap::platform::assign_padded(recording().RECORDING_NAME, "bench");
  emap::input::form_file_names(recording());
  std::string buffer;
  for (auto _ : state) {
    emap::input::read_sample_file(folder, recording(), buffer);
    benchmark::DoNotOptimize(recording().samples.data());
  }
  label(state, file);
  std::filesystem::remove_all(folder_name);
}
BENCHMARK(BM_ReadSampleFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The conversions alone, over the values already cut out of the text: the floor under the
// reader's own tokenising.
void BM_FromCharsAlone(benchmark::State& state) {
  const SampleFile& file = file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float sum = 0.0f;
    for (const std::string& number : file.numbers) {
      float value = 0.0f;
      std::from_chars(number.data(), number.data() + number.size(), value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  label(state, file);
}
BENCHMARK(BM_FromCharsAlone)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
