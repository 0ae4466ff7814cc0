// Where the page windows first stand on screens of several sizes, and which settings make a run
// headless. Neither needs a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/display_sdl.hpp"

namespace {

using emap::platform::frame_border;
using emap::platform::frame_title;
using emap::platform::page_window_place;
using emap::platform::ScreenArea;
using emap::platform::WindowPlace;

constexpr int units[] = {12, 13, 14, 15, 0};
// The frame adds a border on both sides of the page's width, but the title bar on top and a border
// only at the bottom of its height.
constexpr int outer_width = emap::platform::page_width + 2 * frame_border;
constexpr int outer_height = emap::platform::page_height + frame_title + frame_border;

// Two frames are apart when one lies wholly left of, right of, above or below the other; frames
// whose edges just touch count as apart, because the comparisons use <=.
bool apart(const WindowPlace& a, const WindowPlace& b) {
  return a.x + outer_width <= b.x || b.x + outer_width <= a.x || a.y + outer_height <= b.y ||
         b.y + outer_height <= a.y;
}

struct Screen {
  const char* name;
  ScreenArea usable;
  bool pages_apart;    // the four pages stand side by side without overlapping
  bool unit_0_placed;  // unit 0 has a place of its own beside them
};

TEST(PageWindowPlace, PagesInReadingOrderOnTheScreenAndApartWhereTheyFit) {
  const Screen screens[] = {
      {"3840x2160", {0, 0, 3840, 2160}, true, true},
      {"3200x1400, the window tests' screen", {0, 0, 3200, 1400}, true, true},
      {"3840x2160 under a top bar", {0, 27, 3840, 2133}, true, true},
      {"3840x2160 right of another monitor", {1920, 0, 3840, 2160}, true, true},
      {"2160x3840 upright", {0, 0, 2160, 3840}, true, true},
      {"2560x1440", {0, 0, 2560, 1400}, true, false},
      {"1920x1080", {0, 0, 1920, 1040}, false, false},
      {"1280x800", {0, 24, 1280, 776}, false, false},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    const ScreenArea& s = screen.usable;
    // Indexed by unit number, so 16 slots hold unit 15; only the slots of the listed units are
    // filled.
    WindowPlace place[16];
    for (int unit : units) {
      place[unit] = page_window_place(unit, s);
      // On the screen: never left of or above the usable part, nor past its far edges.
      EXPECT_GE(place[unit].x, s.x) << "unit " << unit;
      EXPECT_GE(place[unit].y, s.y) << "unit " << unit;
      EXPECT_LE(place[unit].x + outer_width, s.x + s.width) << "unit " << unit;
      EXPECT_LE(place[unit].y + outer_height, s.y + s.height) << "unit " << unit;
    }
    // area, st1 above st2, st3.
    EXPECT_LT(place[12].x, place[13].x);
    EXPECT_EQ(place[12].y, place[13].y);
    EXPECT_EQ(place[12].x, place[14].x);
    EXPECT_LT(place[12].y, place[14].y);
    EXPECT_EQ(place[13].x, place[15].x);
    EXPECT_EQ(place[14].y, place[15].y);
    // The four pages are never minimised, even on screens where they must overlap; only unit 0 may
    // be.
    for (int unit : {12, 13, 14, 15}) EXPECT_FALSE(place[unit].minimised) << "unit " << unit;

    // EXPECT_EQ, not EXPECT_TRUE, so on the smaller screens the test also requires some pages to
    // overlap rather than be spread apart.
    EXPECT_EQ(apart(place[12], place[13]) && apart(place[12], place[14]) &&
                  apart(place[12], place[15]) && apart(place[13], place[14]) &&
                  apart(place[13], place[15]) && apart(place[14], place[15]),
              screen.pages_apart);
    // Unit 0 is minimised exactly when the screen leaves it no place clear of the pages.
    EXPECT_EQ(place[0].minimised, !screen.unit_0_placed);
    if (screen.unit_0_placed) {
      for (int unit : {12, 13, 14, 15}) EXPECT_TRUE(apart(place[0], place[unit])) << unit;
    }
  }
}

TEST(PageWindowPlace, AScreenSmallerThanAPageGetsItsTopLeftCorner) {
  // At 800 x 600 the usable area is smaller than one page, so every unit is put at its corner
  // (100, 50) even though the frame then runs past the far edges.
  const ScreenArea tiny{100, 50, 800, 600};
  for (int unit : units) {
    const WindowPlace place = page_window_place(unit, tiny);
    EXPECT_EQ(place.x, 100) << "unit " << unit;
    EXPECT_EQ(place.y, 50) << "unit " << unit;
  }
}

TEST(HeadlessBySetting, TheOptionOrAnyValueButEmptyOrZero) {
  const struct {
    bool option;
    // A set option makes the run headless even when the setting is "0"; without the option, only
    // an empty value or "0" leaves the windows on.
    std::string setting;  // EMAP_HEADLESS, "" when unset
    bool headless;
  } cases[] = {
      {false, "1", true}, {false, "yes", true}, {false, "0", false},
      {false, "", false}, {true, "0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emap::platform::headless_by_setting(c.option, c.setting), c.headless)
        << "option " << c.option << ", EMAP_HEADLESS " << c.setting;
  }
}

}  // namespace
