// draw_map_pages: the pages step (not yet drawing).
#include "pages/pages_step.hpp"

namespace emap::pages {

void draw_map_pages(platform::Surface&, platform::Console&, const platform::DataFolder&,
                    const input::Recording&, const measure::Measurements&, emapsub2::MapGrid&) {}

}  // namespace emap::pages
