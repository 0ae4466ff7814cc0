// ExampleFolder, write_grid_recording and Page.
#include "tests/maps/map_pages.hpp"

#include "tests/support/recording_files.hpp"

namespace emap::test {

namespace fs = std::filesystem;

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
  for (int k = 0; k < 1024; ++k) samples += row;
  write_recording(folder, name, {samples, header_file_bytes(), std::string(fixture_mark_line)});
}

Page::Page(const fs::path& bmp) {
  if (!fs::exists(bmp)) return;
  bytes_ = read_file_bytes(bmp);
  ok_ = bytes_.size() == 54u + 2976u * 621u;
}

Rgb Page::at(int x, int y) const {
  const int bx = x - 10, by = y - 10;
  if (!ok_ || bx < 0 || by < 0 || bx >= 991 || by >= 621) return {255, 255, 255};
  // Rows bottom-up, 2976 bytes each, pixels as B, G, R.
  const std::size_t at = 54u + static_cast<std::size_t>(620 - by) * 2976u + 3u * bx;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes_[at + k]); };
  return {byte(2), byte(1), byte(0)};
}

}  // namespace emap::test
