// Placeholder until the fontconfig and FreeType text is in: no font matches, text draws nothing.
#include "platform/fonts.hpp"

namespace emap::platform {

struct Fonts::State {};

Fonts::Fonts() : state_(std::make_unique<State>()) {}
Fonts::~Fonts() = default;
int Fonts::init() {
  return 0;
}
int Fonts::select(std::string_view) {
  return -1;
}
int Fonts::draw(int, PageImage&, int, int, Rgb, std::string_view) {
  return 0;
}
int Fonts::advance(int, std::string_view) {
  return 0;
}

}  // namespace emap::platform
