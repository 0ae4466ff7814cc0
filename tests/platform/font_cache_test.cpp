// The record of font matches kept between runs: its bytes read back only when whole, held only
// while everything it depends on is unchanged, written in place or not at all; and the matcher
// and fonts answering the same with it as without it.
#include "platform/font_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emapsub2/page_fonts.hpp"
#include "platform/font_match.hpp"
#include "platform/fonts.hpp"
#include "platform/page_image.hpp"
#include "tests/support/process.hpp"

namespace emap::platform {
namespace {

namespace fs = std::filesystem;

FontMatches sample_record() {
  FontMatches record;
  record.installed = 42;
  record.environment = {"HOME=/home/reader", "LANG=ja_JP.UTF-8"};
  record.files = {
      {"/etc/fonts/fonts.conf", PathKind::file, 2731, 1700000000, 123456789},
      {"/usr/share/fonts", PathKind::folder, 4096, 1700000001, 5},
      {"/home/reader/.fonts", PathKind::missing, 0, 0, 0},
      {"/usr/share/fonts/serif.ttf", PathKind::file, 410000, 1600000000, 999999999},
  };
  record.matches = {
      {false, "Times New Roman", FontFile{"/usr/share/fonts/serif.ttf", 0, "Liberation Serif"}},
      {false, "No Such Face", std::nullopt},
      {true, "serif", FontFile{"/usr/share/fonts/serif.ttf", 0, "Liberation Serif"}},
  };
  return record;
}

bool same_record(const FontMatches& a, const FontMatches& b) {
  if (a.installed != b.installed || a.environment != b.environment || a.files != b.files ||
      a.matches.size() != b.matches.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.matches.size(); ++k) {
    const CachedMatch &x = a.matches[k], &y = b.matches[k];
    if (x.closest != y.closest || x.name != y.name || x.file.has_value() != y.file.has_value()) {
      return false;
    }
    if (x.file && (x.file->path != y.file->path || x.file->index != y.file->index ||
                   x.file->family != y.file->family)) {
      return false;
    }
  }
  return true;
}

// The record's checksum (FNV-1a over the bytes after the header) set for bytes changed on
// purpose, so that what is checked behind it is reached.
constexpr std::size_t header_size = 20;
std::string with_checksum(std::string bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t k = header_size; k < bytes.size(); ++k) {
    hash ^= static_cast<unsigned char>(bytes[k]);
    hash *= 0x100000001b3ULL;
  }
  for (int k = 0; k < 8; ++k)
    bytes[12 + static_cast<std::size_t>(k)] = static_cast<char>(hash >> (8 * k));
  return bytes;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

TEST(FontCacheRecord, ReadsBackWhatWasWritten) {
  const std::optional<FontMatches> back = decode_font_matches(encode_font_matches(sample_record()));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(same_record(*back, sample_record()));
  const std::optional<FontMatches> empty = decode_font_matches(encode_font_matches({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(same_record(*empty, {}));
}

TEST(FontCacheRecord, AnyTruncationOrChangedByteIsRefused) {
  const std::string bytes = encode_font_matches(sample_record());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_font_matches(bytes.substr(0, length))) << "truncated to " << length;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(decode_font_matches(changed)) << "byte " << at << " changed";
  }
  EXPECT_FALSE(decode_font_matches(bytes + '\0'));
}

TEST(FontCacheRecord, FieldsOutOfBoundsOrInconsistentAreRefusedBehindAGoodChecksum) {
  const std::string good = encode_font_matches(sample_record());
  const std::size_t environment_count = header_size + 4;
  const std::size_t first_string_length = environment_count + 4;
  struct Row {
    const char* what;
    std::function<std::string()> bytes;
  };
  const std::vector<Row> rows = {
      {"a count beyond any record",
       [&] {
         std::string b = good;
         put_u32(b, environment_count, 0xffffffffu);
         return with_checksum(b);
       }},
      {"a string longer than the record",
       [&] {
         std::string b = good;
         put_u32(b, first_string_length, 0x7fffffffu);
         return with_checksum(b);
       }},
      {"bytes after the last match", [&] { return with_checksum(good + "x"); }},
      {"another format version",
       [&] {
         std::string b = good;
         b[8] = static_cast<char>(b[8] + 1);
         return b;
       }},
      {"an unknown kind of path",
       [] {
         FontMatches r = sample_record();
         r.files[1].kind = static_cast<PathKind>(7);
         return encode_font_matches(r);
       }},
      {"a match naming a file not recorded",
       [] {
         FontMatches r = sample_record();
         r.files.pop_back();
         return encode_font_matches(r);
       }},
      {"a match naming a folder",
       [] {
         FontMatches r = sample_record();
         r.matches[0].file->path = "/usr/share/fonts";
         return encode_font_matches(r);
       }},
      {"a negative face index",
       [] {
         FontMatches r = sample_record();
         r.matches[0].file->index = -1;
         return encode_font_matches(r);
       }},
      {"a negative font count",
       [] {
         FontMatches r = sample_record();
         r.installed = -3;
         return encode_font_matches(r);
       }},
  };
  for (const Row& row : rows) EXPECT_FALSE(decode_font_matches(row.bytes())) << row.what;
}

// A record of three scratch paths (a font file, a configuration folder, a path that does not
// exist) and this process's environment, as a matcher would write it.
struct Recorded {
  test::ScratchFolder scratch;
  std::string font = (scratch.path() / "face.ttf").string();
  std::string folder = (scratch.path() / "conf.d").string();
  std::string absent = (scratch.path() / "fonts.conf").string();
  std::string file = (scratch.path() / "cache" / "font-matches").string();

  Recorded() {
    scratch.write("face.ttf", "not really a font, but a regular file");
    fs::create_directory(folder);
    FontMatches record;
    record.environment = font_environment();
    record.files = {file_state(font), file_state(folder), file_state(absent)};
    record.matches = {{false, "Times New Roman", FontFile{font, 0, "Face"}}};
    write_font_matches(file, record);
  }
};

void set_modified(const std::string& path, long nanoseconds_later) {
  struct stat about {};
  ASSERT_EQ(stat(path.c_str(), &about), 0);
  timespec times[2] = {about.st_atim, about.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + nanoseconds_later) % 1000000000;
  if (times[1].tv_nsec < nanoseconds_later) ++times[1].tv_sec;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FontCacheRecord, HoldsOnlyWhileEverythingItRecordsIsUnchanged) {
  {
    const Recorded unchanged;
    const std::optional<FontMatches> read = read_font_matches(unchanged.file);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->matches.size(), 1u);
    EXPECT_EQ(read->matches[0].file->path, unchanged.font);
  }
  struct Row {
    const char* what;
    std::function<void(const Recorded&)> change;
  };
  const std::vector<Row> rows = {
      {"the font file one nanosecond newer", [](const Recorded& r) { set_modified(r.font, 1); }},
      {"the font file one byte longer",
       [](const Recorded& r) {
         struct stat about {};
         stat(r.font.c_str(), &about);
         fs::resize_file(r.font, fs::file_size(r.font) + 1);
         const timespec times[2] = {about.st_atim, about.st_mtim};  // the same time as before
         utimensat(AT_FDCWD, r.font.c_str(), times, 0);
       }},
      {"the font file gone", [](const Recorded& r) { fs::remove(r.font); }},
      {"the font file replaced by a folder",
       [](const Recorded& r) {
         fs::remove(r.font);
         fs::create_directory(r.font);
       }},
      {"a file added to the folder",
       [](const Recorded& r) {
         std::ofstream(fs::path(r.folder) / "50-user.conf") << "<fontconfig/>";
       }},
      {"the absent path made",
       [](const Recorded& r) { std::ofstream(r.absent) << "<fontconfig/>"; }},
      {"the environment changed",
       [](const Recorded& r) {
         std::optional<FontMatches> record = read_font_matches(r.file);
         ASSERT_TRUE(record.has_value());
         record->environment.push_back("FC_LANG=ja");
         write_font_matches(r.file, *record);
       }},
  };
  for (const Row& row : rows) {
    const Recorded recorded;
    row.change(recorded);
    EXPECT_FALSE(read_font_matches(recorded.file)) << row.what;
  }
}

TEST(FontCacheRecord, WrittenUnderATemporaryNameOrNotAtAll) {
  const test::ScratchFolder scratch;
  const fs::path file = scratch.path() / "home" / "emap" / "font-matches";
  write_font_matches(file.string(), sample_record());
  ASSERT_TRUE(fs::exists(file)) << "both folders made";
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  write_font_matches(file.string(), {});
  const std::optional<FontMatches> decoded = decode_font_matches(test::read_file_bytes(file));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(same_record(*decoded, {})) << "replaced by the newer record";
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left";

  // A cache home that is a file: nothing is written and nothing fails.
  const fs::path blocked = scratch.write("blocked", "a file where the folder would be");
  write_font_matches((blocked / "emap" / "font-matches").string(), sample_record());
  EXPECT_TRUE(fs::is_regular_file(blocked));
  write_font_matches("", sample_record());
}

TEST(FontCacheFile, StandsInTheUsersCacheHome) {
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string cache = saved_cache != nullptr ? saved_cache : "";
  const std::string home = saved_home != nullptr ? saved_home : "";
  struct Row {
    const char* cache_home;  // null: unset
    const char* home;
    std::string file;
  };
  const std::vector<Row> rows = {
      {"/var/tmp/c", "/home/r", "/var/tmp/c/emap/font-matches"},
      {nullptr, "/home/r", "/home/r/.cache/emap/font-matches"},
      {"", "/home/r", "/home/r/.cache/emap/font-matches"},
      {"relative/c", "/home/r", "/home/r/.cache/emap/font-matches"},
      {nullptr, nullptr, ""},
      {"relative/c", "relative/home", ""},
  };
  for (const Row& row : rows) {
    row.cache_home != nullptr ? setenv("XDG_CACHE_HOME", row.cache_home, 1)
                              : unsetenv("XDG_CACHE_HOME");
    row.home != nullptr ? setenv("HOME", row.home, 1) : unsetenv("HOME");
    EXPECT_EQ(font_cache_file(), row.file) << (row.cache_home ? row.cache_home : "(unset)") << ", "
                                           << (row.home ? row.home : "(unset)");
  }
  saved_cache != nullptr ? setenv("XDG_CACHE_HOME", cache.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  saved_home != nullptr ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

bool same_file(const std::optional<FontFile>& a, const std::optional<FontFile>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->path == b->path && a->index == b->index && a->family == b->family);
}

TEST(CachedFontMatcher, AnswersAsFontconfigDoesAndLearnsWhatItLacked) {
  const test::ScratchFolder scratch;
  const std::string file = (scratch.path() / "emap" / "font-matches").string();
  const std::vector<std::string> typefaces = {"Times New Roman", "No Such Face"};

  FontMatcher direct;
  ASSERT_TRUE(direct.start());
  FontMatcher cold;
  EXPECT_FALSE(cold.use_cache(file));
  for (const std::string& typeface : typefaces) cold.match(typeface);
  cold.closest("serif");
  cold.save_cache();

  FontMatcher warm;
  ASSERT_TRUE(warm.use_cache(file));
  EXPECT_EQ(warm.installed(), direct.installed());
  for (const std::string& typeface : typefaces) {
    EXPECT_TRUE(same_file(warm.match(typeface), direct.match(typeface))) << typeface;
  }
  EXPECT_TRUE(same_file(warm.closest("serif"), direct.closest("serif")));
  // What the record lacks goes to fontconfig, and is recorded for the next run.
  EXPECT_TRUE(same_file(warm.match("DejaVu Sans"), direct.match("DejaVu Sans")));
  const FontFile none;
  EXPECT_TRUE(same_file(warm.covering("Liberation Serif", U'\u5fc3', none),
                        direct.covering("Liberation Serif", U'\u5fc3', none)));
  warm.save_cache();
  const std::optional<FontMatches> learnt = read_font_matches(file);
  ASSERT_TRUE(learnt.has_value());
  EXPECT_EQ(learnt->matches.size(), 4u) << "two typefaces, a closest font, and one learnt";
}

std::vector<std::uint8_t> pixels_of(const PageImage& image) {
  std::vector<std::uint8_t> pixels(std::size_t{page_width} * page_height * 3);
  for (int y = 0; y < page_height; ++y) {
    image.copy_row(0, page_width - 1, y, pixels.data() + std::size_t{page_width} * 3 * y);
  }
  return pixels;
}

TEST(CachedFonts, DrawTheSameAsFontsWithoutTheCache) {
  const test::ScratchFolder scratch;
  const std::string file = (scratch.path() / "emap" / "font-matches").string();
  // Latin letters from the page font, the kanji from whichever installed font has them.
  const std::string text = "AQRST \xe5\xbf\x83\xe9\x9b\xbb";
  const auto draw = [&](const std::string& cache_file) {
    Fonts fonts;
    fonts.cache_matches(cache_file);
    const std::array<std::string_view, 1> ahead = {emapsub2::name_font};
    fonts.prepare(ahead);
    PageImage image;
    const int font = fonts.select(emapsub2::title_font);
    fonts.draw(font, image, 100, 100, 0x000000, text);
    fonts.draw(fonts.select("t'DejaVu Sans'h20"), image, 100, 200, 0x0000ff, text);
    return std::make_pair(std::string(fonts.family(font)), pixels_of(image));
  };
  const auto without = draw("");
  const auto cold = draw(file);
  ASSERT_TRUE(read_font_matches(file).has_value());
  const auto warm = draw(file);
  EXPECT_EQ(cold.first, without.first);
  EXPECT_EQ(warm.first, without.first);
  EXPECT_TRUE(cold.second == without.second);
  EXPECT_TRUE(warm.second == without.second);
}

}  // namespace
}  // namespace emap::platform
