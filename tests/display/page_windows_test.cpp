// The page windows as an operator meets them: the real program on an Xvfb screen of the test's
// own, kept waiting at its prompts while the test looks at its windows from outside (xwininfo,
// xwd, xdotool), moves and closes them, and then answers.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/display/desktop_tools.hpp"
#include "tests/support/live_program.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view name_prompt = "(xxx.ds):\n";
constexpr std::string_view closing_prompt = "(1/0)  :\n";
constexpr int page_units[] = {12, 13, 14, 15};
constexpr const char* page_suffixes[] = {"area", "st1", "st2", "st3"};

// A bitmap holds the page rectangle (10, 10)-(1000, 630).
constexpr int saved_x = 10;
constexpr int saved_y = 10;

// The program on a virtual screen of the test's own, with the example recordings in a folder.
class OnVirtualScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    EMAP_REQUIRE_OR_SKIP(have_program("Xvfb"), "Xvfb is not installed");
    EMAP_REQUIRE_OR_SKIP(have_program("xwininfo") && have_program("xwd") && have_program("xdotool"),
                         "xwininfo, xwd or xdotool is not installed");
    start_screen();
    for (const char* name : {"normal", "stemi"}) {
      for (const char* extension : {".ds", ".id", ".se"}) {
        const std::string file = std::string(name) + extension;
        fs::copy_file(source_dir() / "examples" / file, folder_.path() / file);
        fs::copy_file(source_dir() / "examples" / file, reference_.path() / file);
      }
    }
  }

  void start_screen() {
    screen_ = VirtualScreen::start(3200, 1400);
    ASSERT_NE(screen_, nullptr) << "Xvfb did not start";
  }

  const std::string& display() const { return screen_->display(); }

  // The program with page windows on the test's screen, reading the recordings of folder_; with
  // `redirections`, started by a shell that first changes its standard descriptors ("<&-").
  std::unique_ptr<LiveProgram> start_emap(const std::vector<std::string>& args = {},
                                          const std::vector<std::string>& env = {},
                                          const std::string& redirections = "") {
    std::vector<std::string> argv{emap_binary(), "--data-dir", folder_.str()};
    if (!redirections.empty()) {
      argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" " + redirections, "sh"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment{"DISPLAY=" + display(), "EMAP_HEADLESS", "WAYLAND_DISPLAY",
                                         "EMAP_CONSOLE_ENCODING=utf-8"};
    environment.insert(environment.end(), env.begin(), env.end());
    return std::make_unique<LiveProgram>(argv, environment);
  }

  // The same dialogue without windows, in a folder of its own.
  RunResult headless_run(std::string_view input) {
    return emap({"--data-dir", reference_.str()}, input, {"EMAP_CONSOLE_ENCODING=utf-8"});
  }

  // The units whose windows are on the screen and viewable, in order.
  std::vector<int> viewable_units() {
    std::vector<int> units;
    for (const ScreenWindow& window : find_page_windows(display())) {
      if (window.viewable) units.push_back(window.unit);
    }
    std::sort(units.begin(), units.end());
    return units;
  }

  bool viewable(int unit) {
    const auto window = find_page_window(display(), unit);
    return window && window->viewable;
  }

  // "" when the window of `unit` is 1001 x 631 and shows exactly the pixels of `bmp` where the
  // bitmap was saved from; otherwise what differs, with the screenshot left in output_dir().
  std::string page_difference(int unit, const fs::path& bmp) {
    const auto window = find_page_window(display(), unit);
    if (!window) return "no single window titled Unit " + std::to_string(unit);
    if (!window->viewable) return "window not viewable";
    if (window->width != 1001 || window->height != 631) {
      return "window is " + std::to_string(window->width) + "x" + std::to_string(window->height);
    }
    const RgbImage shown = window_image(display(), window->id);
    const RgbImage saved = read_bmp(bmp);
    if (shown.width != 1001 || shown.height != 631) return "no screenshot";
    if (saved.width != 991 || saved.height != 621) return "no bitmap " + bmp.string();
    long differing = 0;
    for (int y = 0; y < saved.height; ++y) {
      for (int x = 0; x < saved.width; ++x) {
        if (!std::equal(saved.pixel(x, y), saved.pixel(x, y) + 3,
                        shown.pixel(x + saved_x, y + saved_y))) {
          ++differing;
        }
      }
    }
    if (differing == 0) return "";
    const fs::path picture = output_dir() / ("unit" + std::to_string(unit) + "-shown.ppm");
    write_ppm(shown, picture);
    return std::to_string(differing) + " pixels differ from " + bmp.filename().string() +
           "; the window showed " + picture.string();
  }

  void expect_pages_shown(const std::string& recording) {
    for (int k = 0; k < 4; ++k) {
      const fs::path bmp = folder_.path() / (recording + page_suffixes[k] + ".bmp");
      std::string difference;
      const bool shown = eventually([&] {
        difference = page_difference(page_units[k], bmp);
        return difference.empty();
      });
      EXPECT_TRUE(shown) << "Unit " << page_units[k] << ": " << difference;
    }
  }

  // Unit 0 is an empty page: white all over.
  void expect_unit_0_blank() {
    const bool blank = eventually([&] {
      const auto window = find_page_window(display(), 0);
      if (!window || !window->viewable) return false;
      const RgbImage shown = window_image(display(), window->id);
      return shown.width == 1001 && shown.height == 631 &&
             std::all_of(shown.rgb.begin(), shown.rgb.end(), [](auto b) { return b == 0xff; });
    });
    EXPECT_TRUE(blank) << "Unit 0 does not show a white page";
  }

  std::unique_ptr<VirtualScreen> screen_;
  ScratchFolder folder_;
  ScratchFolder reference_;
};

#if EMAP_HAVE_SDL
constexpr bool built_with_windows = true;
#else
constexpr bool built_with_windows = false;
#endif

// The runs that show page windows.
class PageWindows : public OnVirtualScreen {
 protected:
  void SetUp() override {
    EMAP_REQUIRE_OR_SKIP(built_with_windows, "the program is built without SDL2");
    OnVirtualScreen::SetUp();
  }
};

// The runs without: by option or setting, for want of a display, or without SDL2 built in.
using HeadlessRuns = OnVirtualScreen;

bool apart(const ScreenWindow& a, const ScreenWindow& b) {
  return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
         b.y + b.height <= a.y;
}

TEST_F(PageWindows, EachCycleShowsItsPagesAsSavedAndTheRunMatchesAHeadlessOne) {
  const std::string input = "normal\n1\nstemi\n0\n";
  auto program = start_emap();

  program->send("normal\n");
  ASSERT_TRUE(program->expect(closing_prompt)) << program->out() << program->err();
  EXPECT_TRUE(eventually([&] { return viewable_units() == std::vector<int>{12, 13, 14, 15}; }));
  expect_pages_shown("normal");

  // The console goes on reading while the windows are open.
  program->send("1\n");
  ASSERT_TRUE(program->expect(name_prompt));
  expect_unit_0_blank();
  program->send("stemi\n");
  ASSERT_TRUE(program->expect(closing_prompt));

  // The windows of the first cycle are reused: still five, each once, the pages now stemi's.
  std::vector<ScreenWindow> windows;
  EXPECT_TRUE(eventually([&] {
    windows = find_page_windows(display());
    return windows.size() == 5 && viewable_units() == std::vector<int>{0, 12, 13, 14, 15};
  })) << windows.size()
      << " windows";
  expect_pages_shown("stemi");
  expect_unit_0_blank();
  // On a screen this large none of the five covers another.
  for (std::size_t a = 0; a < windows.size(); ++a) {
    EXPECT_LE(windows[a].x + windows[a].width, 3200);
    EXPECT_LE(windows[a].y + windows[a].height, 1400);
    for (std::size_t b = a + 1; b < windows.size(); ++b) {
      EXPECT_TRUE(apart(windows[a], windows[b]))
          << "Unit " << windows[a].unit << " overlaps Unit " << windows[b].unit;
    }
  }

  program->send("0\n");
  const RunResult shown = program->finish();
  EXPECT_TRUE(eventually([&] { return find_page_windows(display()).empty(); }))
      << "windows left after the program ended";

  const RunResult headless = headless_run(input);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.status, headless.status);
  EXPECT_EQ(shown.out, headless.out);
  EXPECT_EQ(shown.err, headless.err);
  for (const char* recording : {"normal", "stemi"}) {
    for (const char* suffix : page_suffixes) {
      const std::string name = std::string(recording) + suffix + ".bmp";
      const std::string with_windows = read_file_bytes(folder_.path() / name);
      EXPECT_FALSE(with_windows.empty()) << name;
      EXPECT_TRUE(with_windows == read_file_bytes(reference_.path() / name)) << name;
    }
  }
}

TEST_F(PageWindows, AMovedWindowAndTheOneItCoveredShowTheirPagesAgain) {
  auto program = start_emap();
  program->send("normal\n");
  ASSERT_TRUE(program->expect(closing_prompt));
  expect_pages_shown("normal");
  const auto area = find_page_window(display(), 12);
  const auto st1 = find_page_window(display(), 13);
  ASSERT_TRUE(area && st1);

  // Unit 13 goes over most of unit 12, which lies below it, and stays clear of 14 and 15, which
  // lie above it; then it goes back.
  const auto move = [&](const ScreenWindow& window, int x, int y) {
    run_program(
        {"xdotool", "windowmove", std::to_string(window.id), std::to_string(x), std::to_string(y)},
        "", {"DISPLAY=" + display()});
    return eventually([&] {
      const auto moved = find_page_window(display(), window.unit);
      return moved && moved->x == x && moved->y == y;
    });
  };
  ASSERT_TRUE(move(*st1, area->x + 300, area->y + 30));
  std::string difference;
  EXPECT_TRUE(eventually([&] {
    difference = page_difference(13, folder_.path() / "normalst1.bmp");
    return difference.empty();
  })) << "Unit 13 after its move: "
      << difference;

  ASSERT_TRUE(move(*st1, st1->x, st1->y));
  expect_pages_shown("normal");

  program->send("0\n");
  EXPECT_EQ(program->finish().status, 0);
}

TEST_F(PageWindows, AClosedWindowIsHiddenUntilItsUnitIsOpenedAgain) {
  auto program = start_emap();
  program->send("normal\n");
  ASSERT_TRUE(program->expect(closing_prompt));
  ASSERT_TRUE(eventually([&] { return viewable_units() == std::vector<int>{12, 13, 14, 15}; }));

  // All four closed: the program does not end, and keeps its windows hidden.
  for (int unit : page_units) {
    const auto window = find_page_window(display(), unit);
    ASSERT_TRUE(window);
    ASSERT_TRUE(ask_window_to_close(display(), window->id)) << "libX11 not loaded";
  }
  EXPECT_TRUE(eventually([&] { return viewable_units().empty(); }));
  EXPECT_EQ(find_page_windows(display()).size(), 4u) << "closed windows are kept, hidden";

  program->send("1\n");
  ASSERT_TRUE(program->expect(name_prompt)) << program->err();
  expect_unit_0_blank();
  EXPECT_EQ(viewable_units(), std::vector<int>{0}) << "pages shown before they are opened";

  const auto unit_0 = find_page_window(display(), 0);
  ASSERT_TRUE(unit_0);
  ASSERT_TRUE(ask_window_to_close(display(), unit_0->id));
  EXPECT_TRUE(eventually([&] { return !viewable(0); }));

  // The next cycle opens the pages again, not unit 0; the answer after it opens unit 0.
  program->send("stemi\n");
  ASSERT_TRUE(program->expect(closing_prompt));
  expect_pages_shown("stemi");
  EXPECT_FALSE(viewable(0));
  program->send("1\n");
  ASSERT_TRUE(program->expect(name_prompt));
  expect_unit_0_blank();
  EXPECT_EQ(find_page_windows(display()).size(), 5u);

  program->send("normal\n0\n");
  const RunResult result = program->finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, headless_run("normal\n1\nstemi\n1\nnormal\n0\n").out);
}

TEST_F(PageWindows, ALostDisplayLeavesTheRunGoingWithoutWindows) {
  const std::string rest = "1\nstemi\n0\n";
  const RunResult headless = headless_run("normal\n" + rest);
  // The program notices the loss while it waits for a line, or, stopped meanwhile, when it next
  // draws on a window.
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while the display went" : "waiting while the display went");
    if (stopped) {
      start_screen();
      ASSERT_NE(screen_, nullptr);
    }
    auto program = start_emap();
    program->send("normal\n");
    ASSERT_TRUE(program->expect(closing_prompt));
    ASSERT_TRUE(eventually([&] { return viewable_units().size() == 4; }));
    if (stopped) program->signal(SIGSTOP);
    screen_.reset();
    program->send(rest);
    if (stopped) program->signal(SIGCONT);
    const RunResult result = program->finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, headless.out);
    EXPECT_EQ(result.err,
              "emap: note: page windows no longer shown: the connection to the display was lost\n");
  }
}

TEST_F(PageWindows, AWindowDestroyedFromOutsideLeavesTheRunGoingWithoutWindows) {
  const std::string rest = "1\nstemi\n0\n";
  auto program = start_emap();
  program->send("normal\n");
  ASSERT_TRUE(program->expect(closing_prompt));
  ASSERT_TRUE(eventually([&] { return viewable_units().size() == 4; }));
  const auto unit_15 = find_page_window(display(), 15);
  ASSERT_TRUE(unit_15);
  const RunResult close = run_program({"xdotool", "windowclose", std::to_string(unit_15->id)}, "",
                                      {"DISPLAY=" + display()});
  ASSERT_EQ(close.status, 0) << close.err;
  program->send(rest);
  const RunResult result = program->finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, headless_run("normal\n" + rest).out);
  EXPECT_EQ(result.err,
            "emap: note: page windows no longer shown: the display refused a request on them\n");
  for (const char* suffix : page_suffixes) {
    const std::string page = std::string("stemi") + suffix + ".bmp";
    EXPECT_EQ(read_file_bytes(folder_.path() / page), read_file_bytes(reference_.path() / page));
  }
}

// The connection to the display must not take the place of a closed standard input, which the
// console would then wait on for ever.
TEST_F(PageWindows, AClosedStandardInputIsTheEndOfInput) {
  auto program = start_emap({}, {}, "<&-");
  const RunResult result = program->finish(std::chrono::seconds(20));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "emap: error: end of file during read: console: recording name\n");
}

// A server that is not there: a display number with no socket of Xvfb's.
std::string absent_display() {
  for (int number = 917;; ++number) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      return ":" + std::to_string(number);
    }
  }
}

TEST_F(HeadlessRuns, ShowNoWindowAndGiveTheSameDialogue) {
  const std::string input = "normal\n0\n";
  const RunResult reference = headless_run(input);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool note;  // one line on standard error says why there are no windows (with SDL2 built in)
  } runs[] = {
      {"--headless", {"--headless"}, {}, false},
      {"EMAP_HEADLESS=1", {}, {"EMAP_HEADLESS=1"}, false},
      {"no display named", {}, {"DISPLAY"}, false},
      {"a display that is not there", {}, {"DISPLAY=" + absent_display()}, built_with_windows},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    auto program = start_emap(run.args, run.env);
    program->send("normal\n");
    ASSERT_TRUE(program->expect(closing_prompt)) << program->err();
    EXPECT_TRUE(find_page_windows(display()).empty());
    program->send("0\n");
    const RunResult result = program->finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, reference.out);
    if (run.note) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_EQ(result.err.rfind("emap: note: page windows not shown: ", 0), 0u) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST_F(PageWindows, AFailedAnswerClosesTheWindowsAndReportsAsWithout) {
  auto program = start_emap();
  program->send("normal\n");
  ASSERT_TRUE(program->expect(closing_prompt));
  ASSERT_TRUE(eventually([&] { return viewable_units().size() == 4; }));
  program->send("yes\n");
  const RunResult result = program->finish();
  const RunResult headless = headless_run("normal\nyes\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, headless.out);
  EXPECT_EQ(result.err, headless.err);
  EXPECT_TRUE(eventually([&] { return find_page_windows(display()).empty(); }));
}

}  // namespace
}  // namespace emap::test
