// ExampleFolder, write_grid_recording and Page.
#include "tests/maps/map_pages.hpp"

#include <cstdio>

#include "tests/support/recording_files.hpp"

namespace emap::test {

namespace fs = std::filesystem;

// Copies the .ds, .id and .se files of both example recordings into this scratch folder;
// fs::copy_file throws if a source is missing or a copy is already there.
ExampleFolder::ExampleFolder() {
  for (const char* name : {"normal", "stemi"}) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(source_dir() / "examples" / (std::string(name) + ext),
                    path() / (std::string(name) + ext));
    }
  }
}

void write_grid_recording(const ScratchFolder& folder, const std::string& name,
                          const GridValues& g) {
  // Channels 25, 32, 39 and 46 carry no lead; lead k is the k-th of the others.
  std::array<int, 65> value{};
  // The 60 leads fill channels 1 to 64 in order, skipping the four without a lead: lead 7 is grid
  // (2, 1) and lead 60 is (10, 6).
  int lead = 0;
  for (int c = 1; c <= 64; ++c) {
    if (c == 25 || c == 32 || c == 39 || c == 46) continue;
    ++lead;
    if (lead > 60) break;
    const int i = (lead - 1) / 6 + 1, j = (lead - 1) % 6 + 1;
    value[c] = 10 * g(i, j);
  }
  std::string row;
  for (int c = 1; c <= 64; ++c) {
    if (c > 1) row += ' ';
    row += std::to_string(value[c]);
  }
  row += '\n';
  std::string samples;
  // There are 1024 identical rows, so every sample of a channel holds one value and the four
  // lead-less channels hold 0.
  for (int k = 0; k < 1024; ++k) samples += row;
  write_recording(folder, name, {samples, header_file_bytes(), std::string(fixture_mark_line)});
}

Page::Page(const fs::path& bmp) {
  if (!fs::exists(bmp)) return;
  bytes_ = read_file_bytes(bmp);
  // 991 pixels of 3 bytes are 2973 bytes, padded to 2976 a row. Any size other than a 54-byte
  // header plus 621 such rows leaves ok_ false, and at() then returns white.
  ok_ = bytes_.size() == 54u + 2976u * 621u;
}

Rgb Page::at(int x, int y) const {
  const int bx = x - 10, by = y - 10;
  // Page (10, 10) is saved pixel (0, 0), which lies in the last stored row at byte 54 + 620 ×
  // 2976.
  if (!ok_ || bx < 0 || by < 0 || bx >= 991 || by >= 621) return {255, 255, 255};
  // Rows bottom-up, 2976 bytes each, pixels as B, G, R.
  const std::size_t at = 54u + static_cast<std::size_t>(620 - by) * 2976u + 3u * bx;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes_[at + k]); };
  return {byte(2), byte(1), byte(0)};
}

}  // namespace emap::test

namespace emap::test {

std::vector<SvgText> svg_texts(const std::string& svg) {
  std::vector<SvgText> texts;
  for (std::size_t at = svg.find("<text "); at != std::string::npos;
       at = svg.find("<text ", at + 1)) {
    const std::size_t end = svg.find("</text>", at);
    if (end == std::string::npos) break;
    const std::string element = svg.substr(at, end - at);
    SvgText text;
    // transform="matrix(s 0 0 1 X Y)": the cell's left edge and the baseline, saved-page units.
    const std::size_t matrix = element.find("matrix(");
    // Without a matrix the place stays 0. With one, its last two numbers are the translation,
    // moved by 10 into page coordinates as Page and Ppm offset their pixels.
    if (matrix != std::string::npos) {
      double s = 0, b = 0, c = 0, d = 0;
      std::sscanf(element.c_str() + matrix, "matrix(%lf %lf %lf %lf %lf %lf)", &s, &b, &c, &d,
                  &text.x, &text.baseline);
      text.x += 10.0;
      text.baseline += 10.0;
    }
    // Joins every tspan's content in order; any text outside the tspans is dropped.
    for (std::size_t k = element.find('>'); k != std::string::npos && k < element.size();) {
      const std::size_t open = element.find("<tspan", k);
      if (open == std::string::npos) break;
      const std::size_t from = element.find('>', open) + 1;
      const std::size_t to = element.find("</tspan>", from);
      text.text += element.substr(from, to - from);
      k = to;
    }
    texts.push_back(text);
  }
  return texts;
}

Ppm::Ppm(const fs::path& file) {
  if (!fs::exists(file)) return;
  const std::string bytes = read_file_bytes(file);
  int max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width_, &height_, &max, &consumed) != 3) return;
  pixels_ = bytes.substr(static_cast<std::size_t>(consumed) + 1);
  // The image needs 8-bit samples and at least width × height RGB bytes; extra bytes are ignored.
  ok_ = max == 255 && pixels_.size() >= static_cast<std::size_t>(width_) * height_ * 3;
}

Rgb Ppm::at(int x, int y) const {
  const int px = x - 10, py = y - 10;
  if (!ok_ || px < 0 || py < 0 || px >= width_ || py >= height_) return {255, 255, 255};
  // Rows run top-down in R, G, B order, unlike the BMP.
  const std::size_t at = (static_cast<std::size_t>(py) * width_ + px) * 3;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(pixels_[at + k]); };
  return {byte(0), byte(1), byte(2)};
}

}  // namespace emap::test
