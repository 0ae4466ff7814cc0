// The SDL functions the page windows use, each calling the one of the SDL library, which is
// loaded when the first of them is called. A headless run never loads it (nor the dozens of
// libraries it brings with it), so the program starts without their cost; when the library
// cannot be loaded, SDL_Init fails with SDL_GetError telling why, and the pages stay off the
// desktop as with any display that cannot be opened.
#if EMAP_HAVE_SDL
#include <SDL.h>
#include <dlfcn.h>

#include <string>

#include "platform/shared_library.hpp"

namespace {

const emap::platform::SharedLibrary& library() {
  static const emap::platform::SharedLibrary loaded =
      emap::platform::open_shared_library("libSDL2-2.0.so.0", RTLD_LOCAL);
  return loaded;
}

// The library's function `name`, or null when the library or the function is missing.
template <class Function>
Function* function(const char* name) {
  return emap::platform::library_function<Function>(library(), name);
}

std::string missing_library() {
  return "the SDL library cannot be loaded: " + library().why;
}

}  // namespace

// Each forwarder finds its function once; before a successful SDL_Init none but SDL_SetHint,
// SDL_GetError and SDL_Quit is called.
#define EMAP_SDL_FORWARD(result, name, parameters, arguments)    \
  extern "C" result SDLCALL name parameters {                    \
    static auto* const target = function<decltype(name)>(#name); \
    return target arguments;                                     \
  }

EMAP_SDL_FORWARD(void, SDL_FreeSurface, (SDL_Surface * surface), (surface))
EMAP_SDL_FORWARD(void, SDL_DestroyWindow, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(void, SDL_ShowWindow, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(void, SDL_MinimizeWindow, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(void, SDL_HideWindow, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(Uint32, SDL_GetWindowID, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(SDL_Window*, SDL_CreateWindow,
                 (const char* title, int x, int y, int w, int h, Uint32 flags),
                 (title, x, y, w, h, flags))
EMAP_SDL_FORWARD(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
                 (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
                 (pixels, width, height, depth, pitch, format))
EMAP_SDL_FORWARD(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b),
                 (format, r, g, b))
EMAP_SDL_FORWARD(int, SDL_UpperBlit,
                 (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),
                 (src, srcrect, dst, dstrect))
EMAP_SDL_FORWARD(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color),
                 (dst, rect, color))
EMAP_SDL_FORWARD(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))
EMAP_SDL_FORWARD(int, SDL_PollEvent, (SDL_Event * event), (event))
EMAP_SDL_FORWARD(int, SDL_GetDisplayBounds, (int index, SDL_Rect* rect), (index, rect))
EMAP_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, (int index, SDL_Rect* rect), (index, rect))
EMAP_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, (void), ())

#undef EMAP_SDL_FORWARD

// The calls that may come without the library.
extern "C" SDL_bool SDLCALL SDL_SetHint(const char* name, const char* value) {
  static auto* const target = function<decltype(SDL_SetHint)>("SDL_SetHint");
  return target != nullptr ? target(name, value) : SDL_FALSE;
}

extern "C" int SDLCALL SDL_Init(Uint32 flags) {
  static auto* const target = function<decltype(SDL_Init)>("SDL_Init");
  return target != nullptr ? target(flags) : -1;
}

extern "C" const char* SDLCALL SDL_GetError(void) {
  static auto* const target = function<decltype(SDL_GetError)>("SDL_GetError");
  if (target != nullptr) return target();
  static const std::string missing = missing_library();
  return missing.c_str();
}

extern "C" void SDLCALL SDL_Quit(void) {
  static auto* const target = function<decltype(SDL_Quit)>("SDL_Quit");
  if (target != nullptr) target();
}
#endif
