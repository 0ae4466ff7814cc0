// Fonts: the font list, the fonts made from option texts, and texts drawn in them.
//
// Fonts::State::start: the default font, before any option is selected
// Fonts::State::prepare: the start, fonts and their glyphs made ahead of use, on its own thread
// Fonts::State::select: the font of an option text, made once
// Fonts::State::make: a font from an option text
// Fonts::State::glyph: a character's glyph, from the font's own face or the fallback that has it
// Fonts::State::run: a text's glyphs, blended over the page and summed into its advance
// blend_glyph: a glyph's coverage blended in the drawing colour over the page, clipped to it
//
// Pen positions and advances are 16.16 fixed-point pixels taken from the font's own advances,
// summed unrounded over a text and rounded once, so that a text's width does not drift with its
// length. Glyph images stand at the pen rounded to a whole pixel.
//
// A character the font's own face has no glyph for (a name typed in Japanese in a Latin font)
// is drawn from the first installed font fontconfig ranks for the font's family that has one,
// opened at the same em and standing on the same baseline; the font's cell, its ascent and the
// glyphs it has of its own stay as they are. Controls never fall back: they have no glyph to show.
#include "platform/fonts.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/font_face.hpp"
#include "platform/font_libraries.hpp"
#include "platform/font_match.hpp"
#include "platform/font_option.hpp"
#include "platform/glyph_cache.hpp"
#include "platform/saturate.hpp"
#include "platform/utf8.hpp"

namespace emap::platform {

namespace {

constexpr const char* default_typeface = "Times New Roman";
constexpr const char* fallback_typeface = "serif";
// How long after the fonts are made prepare waits before rasterising their glyphs ahead.
constexpr std::chrono::milliseconds glyphs_ahead_after{20};

struct Font {
  FontFace face;
  GlyphCache glyphs;                                 // of every face of the font
  std::vector<std::unique_ptr<FontFace>> fallbacks;  // face k + 1 of the font's glyphs
};

// Without its font libraries the program cannot draw a page: the run ends as a program linked
// against them would not start.
[[noreturn]] void fail_for_library(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "emap: error: %s\n", why.c_str());
  std::exit(EXIT_FAILURE);
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

void blend_glyph(PageImage& image, const GlyphCache& glyphs, const Glyph& glyph, std::int64_t left,
                 std::int64_t top, const BlendColour& colour, Rgb color) {
  const std::int64_t x0 = std::max<std::int64_t>(left, 0);
  const std::int64_t x1 = std::min<std::int64_t>(left + glyph.width, page_width);
  const std::int64_t y0 = std::max<std::int64_t>(top, 0);
  const std::int64_t y1 = std::min<std::int64_t>(top + glyph.rows, page_height);
  if (x0 >= x1 || y0 >= y1) return;
  if (x1 == left + glyph.width) {
    // The rows end with the glyph's own: its byte coverage has zeros after them.
    for (std::int64_t y = y0; y < y1; ++y) {
      image.blend_row(static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x1 - x0),
                      glyphs.byte_coverage(glyph, y - top) + 3 * (x0 - left), colour);
    }
    return;
  }
  const std::uint8_t* coverage = glyphs.coverage(glyph);
  const std::uint8_t r = red_of(color), g = green_of(color), b = blue_of(color);
  for (std::int64_t y = y0; y < y1; ++y) {
    image.blend_row(static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x1 - x0),
                    coverage + (y - top) * glyph.width + (x0 - left), r, g, b);
  }
}

std::int64_t whole_pixels(std::int64_t fixed) {
  return (fixed + one_pixel / 2) >> 16;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace

struct Fonts::State {
  bool started = false;
  FreeTypeLibrary library;  // declared first: it outlives every face
  FontMatcher matcher;
  std::vector<std::unique_ptr<Font>> fonts;  // [0] the default font, then one per option
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> by_option;
  std::string cache_file;                  // where the matches are kept between runs ("": not)
  std::string unloadable;                  // why the font libraries cannot be loaded
  std::thread preparing;                   // prepare's work, until it is joined
  std::atomic<bool> glyphs_wanted{false};  // prepare's rasterising stops at the next glyph
  std::mutex wanted_mutex;                 // with wanted_change: the wait before rasterising
  std::condition_variable wanted_change;

  ~State() {
    wait_for_preparing();
    matcher.save_cache();
  }

  // Everything prepare made is ready once this returns.
  void wait_for_preparing() {
    if (!preparing.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(wanted_mutex);
      glyphs_wanted.store(true, std::memory_order_relaxed);
    }
    wanted_change.notify_one();
    preparing.join();
  }

  State& started_state() {
    wait_for_preparing();
    if (!started) start();
    check_libraries();
    return *this;
  }

  // Ends the run when a font library could not be loaded: at the start, or later when fontconfig
  // was first needed for what the cache did not answer.
  void check_libraries() {
    if (unloadable.empty()) unloadable = matcher.unloadable();
    if (!unloadable.empty()) fail_for_library(unloadable);
  }

  // Runs on its own thread; no other thread uses the state until it is joined.
  void prepare(const std::vector<std::string>& options) {
    start();
    std::vector<int> numbers;
    for (const std::string& option : options) numbers.push_back(select(option));
    // A run fed its first name at once needs the fonts within a few milliseconds and draws its
    // glyphs itself: rasterising beside it would only compete with it for the processor and
    // for memory, and the matches are kept when it ends. An operator types later; by then the
    // matches are kept and the glyphs made.
    {
      std::unique_lock<std::mutex> lock(wanted_mutex);
      if (wanted_change.wait_for(lock, glyphs_ahead_after,
                                 [&] { return glyphs_wanted.load(std::memory_order_relaxed); })) {
        return;
      }
    }
    matcher.save_cache();
    for (const int number : numbers) {
      if (number <= 0) continue;
      Font& f = font(number);
      for (char32_t c = U' '; c <= U'~'; ++c) {
        if (glyphs_wanted.load(std::memory_order_relaxed)) return;
        glyph(f, c);
      }
    }
  }

  int select(std::string_view option) {
    // Option texts lose their trailing blanks.
    while (!option.empty() && option.back() == ' ') option.remove_suffix(1);
    if (const auto known = by_option.find(option); known != by_option.end()) {
      return known->second;
    }
    const int number = make(option);
    by_option.emplace(std::string(option), number);
    return number;
  }

  // A font from `file` at the default cell, or an empty one (it draws nothing) when it fails.
  std::unique_ptr<Font> default_font(const std::optional<FontFile>& file) {
    auto font = std::make_unique<Font>();
    if (!file || !font->face.open(library, *file, default_cell_height, 0)) return nullptr;
    return font;
  }

  void start() {
    started = true;
    // FreeType first: its mapping into memory then comes before the main thread's first page
    // image, which would hold it up. fontconfig only when the cache does not answer the start;
    // when neither library loads, fontconfig is the one reported, as it always was.
    std::string freetype_failure;
    const bool freetype = load_freetype(freetype_failure);
    const bool cached = freetype && matcher.use_cache(cache_file);
    if (!cached && !matcher.start()) {
      unloadable = matcher.unloadable();
    } else if (!freetype) {
      unloadable = freetype_failure;
    }
    if (!unloadable.empty()) {
      fonts.push_back(std::make_unique<Font>());
      return;
    }
    library.start();
    std::unique_ptr<Font> font;
    if (library.get() != nullptr) {
      font = default_font(matcher.match(default_typeface));
      if (!font) font = default_font(matcher.closest(fallback_typeface));
    }
    fonts.push_back(font ? std::move(font) : std::make_unique<Font>());
  }

  int make(std::string_view text) {
    const std::optional<FontOption> option = parse_font_option(text);
    if (!option || library.get() == nullptr) return -1;
    std::optional<FontFile> file;
    if (option->typeface.empty()) {
      if (fonts[0]->face.is_open()) file = fonts[0]->face.file();
    } else {
      file = matcher.match(option->typeface);
    }
    if (!file) return -1;
    auto font = std::make_unique<Font>();
    const int height = option->height > 0 ? option->height : default_cell_height;
    if (!font->face.open(library, *file, height, option->width)) return -1;
    fonts.push_back(std::move(font));
    return static_cast<int>(fonts.size()) - 1;
  }

  Font& font(int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= fonts.size()) number = 0;
    return *fonts[static_cast<std::size_t>(number)];
  }

  // The face number and face that draw `character` in `f`: its own face when that has the
  // character or no other font does.
  std::pair<int, const FontFace*> face_for(Font& f, char32_t character) {
    if (!f.face.is_open() || is_control(character) || f.face.glyph_index(character) != 0) {
      return {0, &f.face};
    }
    const std::optional<FontFile> file =
        matcher.covering(f.face.file().family, character, f.face.file());
    if (!file) return {0, &f.face};
    for (std::size_t k = 0; k < f.fallbacks.size(); ++k) {
      const FontFile& known = f.fallbacks[k]->file();
      if (known.path == file->path && known.index == file->index) {
        return {static_cast<int>(k) + 1, f.fallbacks[k].get()};
      }
    }
    auto face = std::make_unique<FontFace>();
    if (!face->open_at_em(library, *file, f.face.em_width(), f.face.em_height())) {
      return {0, &f.face};
    }
    f.fallbacks.push_back(std::move(face));
    return {static_cast<int>(f.fallbacks.size()), f.fallbacks.back().get()};
  }

  const Glyph& glyph(Font& f, char32_t character) {
    Glyph& g = f.glyphs.slot(character);
    if (!g.ready) {
      const auto [number, face] = face_for(f, character);
      f.glyphs.rasterise(g, *face, number, character);
    }
    return g;
  }

  // The face with number `number` of font `f` (0: its own).
  const FontFace& face_of(const Font& f, int number) const {
    if (number <= 0 || static_cast<std::size_t>(number) > f.fallbacks.size()) return f.face;
    return *f.fallbacks[static_cast<std::size_t>(number) - 1];
  }

  // Draws `text` when `image` is not null; returns its advance in 16.16 pixels.
  std::int64_t run(int number, PageImage* image, int x, int y, Rgb color, std::string_view text) {
    Font& f = font(number);
    text = text.substr(0, text.find('\0'));
    const std::int64_t baseline = std::int64_t{y} + f.face.ascent();
    std::int64_t pen = 0;
    const BlendColour colour(color);
    for (std::size_t at = 0; at < text.size();) {
      const Utf8Character c = decode_utf8(text, at);
      at += c.length;
      const Glyph& g = glyph(f, c.character);
      if (image != nullptr && g.width > 0) {
        blend_glyph(*image, f.glyphs, g, x + whole_pixels(pen) + g.left, baseline - g.top, colour,
                    color);
      }
      pen += g.advance;
    }
    return pen;
  }
};

Fonts::Fonts() : state_(std::make_unique<State>()) {}
Fonts::~Fonts() = default;

int Fonts::init() {
  return state_->started_state().matcher.installed();
}

void Fonts::prepare(std::span<const std::string_view> options) {
  State& s = *state_;
  if (s.started || s.preparing.joinable()) return;
  std::vector<std::string> texts(options.begin(), options.end());
  // The thread takes no signal: they stay the main thread's, as in a program without it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    s.preparing = std::thread([&s, texts = std::move(texts)] { s.prepare(texts); });
  } catch (const std::system_error&) {
    // No thread to be had: the fonts start on first use.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Fonts::cache_matches(std::string file) {
  if (!state_->started && !state_->preparing.joinable()) state_->cache_file = std::move(file);
}

int Fonts::select(std::string_view option) {
  State& s = state_->started_state();
  const int font = s.select(option);
  s.check_libraries();
  return font;
}

int Fonts::draw(int font, PageImage& image, int x, int y, Rgb color, std::string_view text) {
  State& s = state_->started_state();
  const std::int64_t advance = s.run(font, &image, x, y, color, text);
  s.check_libraries();
  return saturate<int>(whole_pixels(advance));
}

int Fonts::advance(int font, std::string_view text) {
  State& s = state_->started_state();
  const std::int64_t advance = s.run(font, nullptr, 0, 0, 0, text);
  s.check_libraries();
  return saturate<int>(whole_pixels(advance));
}

std::string_view Fonts::family(int font) {
  return state_->started_state().font(font).face.file().family;
}

std::size_t Fonts::rasterised() const {
  state_->wait_for_preparing();
  std::size_t count = 0;
  for (const auto& font : state_->fonts) count += font->glyphs.rasterised();
  return count;
}

std::u32string decode_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::u32string characters;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at);
    at += c.length;
    characters += c.character;
  }
  return characters;
}

Fonts::Face Fonts::face(int font, int face_number) {
  State& s = state_->started_state();
  const FontFace& f = s.face_of(s.font(font), face_number);
  if (!f.is_open()) return {};
  return {f.file().path, f.file().index, f.file().family, f.em_width(), f.em_height(), f.ascent()};
}

void Fonts::layout(int font, std::string_view text, std::vector<PlacedGlyph>& glyphs) {
  State& s = state_->started_state();
  Font& f = s.font(font);
  glyphs.clear();
  text = text.substr(0, text.find('\0'));
  std::int64_t pen = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at);
    at += c.length;
    const Glyph& g = s.glyph(f, c.character);
    glyphs.push_back({g.index, c.character, pen, g.face});
    pen += g.advance;
  }
  s.check_libraries();
}

}  // namespace emap::platform
