// The fontconfig and FreeType functions the fonts use, each calling the one of its library, which
// load_fontconfig and load_freetype open. The compiler checks every forwarder against the
// libraries' headers.
#include "platform/font_libraries.hpp"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <link.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/shared_library.hpp"

// Every fontconfig function the fonts call: the result, the name, the parameters and the
// arguments.
#define EMAP_FONTCONFIG_FUNCTIONS(F)                                                               \
  F(FcBool, FcInit, (void), ())                                                                    \
  F(FcFontSet*, FcConfigGetFonts, (FcConfig * config, FcSetName set), (config, set))               \
  F(FcBool, FcConfigSubstitute, (FcConfig * config, FcPattern * p, FcMatchKind kind),              \
    (config, p, kind))                                                                             \
  F(void, FcDefaultSubstitute, (FcPattern * pattern), (pattern))                                   \
  F(FcPattern*, FcFontMatch, (FcConfig * config, FcPattern * p, FcResult * result),                \
    (config, p, result))                                                                           \
  F(FcFontSet*, FcFontSort,                                                                        \
    (FcConfig * config, FcPattern * p, FcBool trim, FcCharSet * *csp, FcResult * result),          \
    (config, p, trim, csp, result))                                                                \
  F(void, FcFontSetDestroy, (FcFontSet * s), (s))                                                  \
  F(FcBool, FcCharSetHasChar, (const FcCharSet* fcs, FcChar32 ucs4), (fcs, ucs4))                  \
  F(FcPattern*, FcPatternCreate, (void), ())                                                       \
  F(void, FcPatternDestroy, (FcPattern * p), (p))                                                  \
  F(FcBool, FcPatternAddBool, (FcPattern * p, const char* object, FcBool b), (p, object, b))       \
  F(FcBool, FcPatternAddInteger, (FcPattern * p, const char* object, int i), (p, object, i))       \
  F(FcBool, FcPatternAddString, (FcPattern * p, const char* object, const FcChar8* s),             \
    (p, object, s))                                                                                \
  F(FcResult, FcPatternGetBool, (const FcPattern* p, const char* object, int n, FcBool* b),        \
    (p, object, n, b))                                                                             \
  F(FcResult, FcPatternGetCharSet, (const FcPattern* p, const char* object, int n, FcCharSet** c), \
    (p, object, n, c))                                                                             \
  F(FcResult, FcPatternGetInteger, (const FcPattern* p, const char* object, int n, int* i),        \
    (p, object, n, i))                                                                             \
  F(FcResult, FcPatternGetString, (const FcPattern* p, const char* object, int n, FcChar8** s),    \
    (p, object, n, s))                                                                             \
  F(FcStrList*, FcConfigGetConfigFiles, (FcConfig * config), (config))                             \
  F(FcStrList*, FcConfigGetConfigDirs, (FcConfig * config), (config))                              \
  F(FcStrList*, FcConfigGetFontDirs, (FcConfig * config), (config))                                \
  F(FcStrList*, FcConfigGetCacheDirs, (FcConfig * config), (config))                               \
  F(FcChar8*, FcStrListNext, (FcStrList * list), (list))                                           \
  F(void, FcStrListDone, (FcStrList * list), (list))

// And every FreeType function.
#define EMAP_FREETYPE_FUNCTIONS(F)                                                      \
  F(FT_Error, FT_Init_FreeType, (FT_Library * alibrary), (alibrary))                    \
  F(FT_Error, FT_Done_FreeType, (FT_Library library), (library))                        \
  F(FT_Error, FT_New_Face,                                                              \
    (FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface), \
    (library, filepathname, face_index, aface))                                         \
  F(FT_Error, FT_New_Size, (FT_Face face, FT_Size * size), (face, size))                \
  F(FT_Error, FT_Done_Size, (FT_Size size), (size))                                     \
  F(FT_Error, FT_Activate_Size, (FT_Size size), (size))                                 \
  F(FT_Error, FT_Request_Size, (FT_Face face, FT_Size_Request req), (face, req))        \
  F(FT_UInt, FT_Get_Char_Index, (FT_Face face, FT_ULong charcode), (face, charcode))    \
  F(FT_Error, FT_Get_Advance,                                                           \
    (FT_Face face, FT_UInt gindex, FT_Int32 load_flags, FT_Fixed * padvance),           \
    (face, gindex, load_flags, padvance))                                               \
  F(void*, FT_Get_Sfnt_Table, (FT_Face face, FT_Sfnt_Tag tag), (face, tag))             \
  F(FT_Error, FT_Load_Glyph, (FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags),  \
    (face, glyph_index, load_flags))                                                    \
  F(FT_Error, FT_Render_Glyph, (FT_GlyphSlot slot, FT_Render_Mode render_mode), (slot, render_mode))

namespace {

using emap::platform::SharedLibrary;

// Opened on first call and kept for the life of the program: C++ initialises the static local
// exactly once, even when several threads call at once, so load_fontconfig,
// fontconfig_library_file and every fontconfig forwarder share this one handle.
const SharedLibrary& fontconfig() {
  // RTLD_LOCAL keeps fontconfig's symbols out of the global namespace, so they cannot bind to the
  // forwarders below that carry the same names.
  static const SharedLibrary loaded =
      emap::platform::open_shared_library("libfontconfig.so.1", RTLD_LOCAL);
  return loaded;
}

// The FreeType counterpart of fontconfig(): one handle, made on first call, shared by
// load_freetype and the FreeType forwarders.
const SharedLibrary& freetype() {
  static const SharedLibrary loaded =
      emap::platform::open_shared_library("libfreetype.so.6", RTLD_LOCAL);
  return loaded;
}

// Expands each list entry to its name as a string literal and a comma; for example, F(FcBool,
// FcInit, (void), ()) becomes "FcInit",.
#define EMAP_FONT_FUNCTION_NAME(result, name, parameters, arguments) #name,
// Built from the same list as the forwarders, so every forwarder's name is among those
// load_fontconfig asks for, and adding a function to the list adds it to both.
constexpr const char* fontconfig_names[] = {EMAP_FONTCONFIG_FUNCTIONS(EMAP_FONT_FUNCTION_NAME)};
// The names that load_freetype requires, in the order of EMAP_FREETYPE_FUNCTIONS.
constexpr const char* freetype_names[] = {EMAP_FREETYPE_FUNCTIONS(EMAP_FONT_FUNCTION_NAME)};
#undef EMAP_FONT_FUNCTION_NAME

}  // namespace

namespace emap::platform {

// Opens fontconfig if that has not happened yet and checks it for every listed name; `reason` goes
// to loaded_with_all, and its result is returned unchanged. Calling again does not reopen the
// library.
bool load_fontconfig(std::string& reason) {
  return loaded_with_all(fontconfig(), fontconfig_names, reason);
}

// Like load_fontconfig, but for FreeType's handle and names.
bool load_freetype(std::string& reason) {
  return loaded_with_all(freetype(), freetype_names, reason);
}

// The path the dynamic linker recorded for the loaded fontconfig library, so that its state can be
// kept with the other files a font record depends on.
std::string fontconfig_library_file() {
  link_map* map = nullptr;
  // Calling fontconfig() here opens the library if nothing has opened it yet; the handle is tested
  // before dlinfo is given it.
  if (fontconfig().handle == nullptr || dlinfo(fontconfig().handle, RTLD_DI_LINKMAP, &map) != 0 ||
      map == nullptr || map->l_name == nullptr) {
    // "" when the library did not open, dlinfo fails, or the link map has no name.
    return "";
  }
  // The link map belongs to the dynamic linker and is not freed here; the name is copied into the
  // returned string.
  return map->l_name;
}

}  // namespace emap::platform

// Each forwarder finds its function once: its library's load has found them all.
#define EMAP_FONT_FORWARD(from, result, name, parameters, arguments)                             \
  extern "C" result name parameters {                                                            \
    static auto* const target = emap::platform::library_function<decltype(name)>(from(), #name); \
    return target arguments;                                                                     \
  }
// Binds each fontconfig entry to fontconfig(), so the lookup in EMAP_FONT_FORWARD runs against
// that library's handle.
#define EMAP_FONTCONFIG_FORWARD(result, name, parameters, arguments) \
  EMAP_FONT_FORWARD(fontconfig, result, name, parameters, arguments)
// Binds each FreeType entry to freetype().
#define EMAP_FREETYPE_FORWARD(result, name, parameters, arguments) \
  EMAP_FONT_FORWARD(freetype, result, name, parameters, arguments)
// Defines one extern "C" function for each listed name, with the parameter list pasted exactly as
// written in the list. Calls elsewhere in the program to, say, FcFontMatch(config, p, result)
// therefore land here and pass on as target(config, p, result). Since decltype(name) takes the
// header's declaration, a parameter list that does not match that declaration fails to compile.
EMAP_FONTCONFIG_FUNCTIONS(EMAP_FONTCONFIG_FORWARD)
EMAP_FREETYPE_FUNCTIONS(EMAP_FREETYPE_FORWARD)
#undef EMAP_FREETYPE_FORWARD
#undef EMAP_FONTCONFIG_FORWARD
#undef EMAP_FONT_FORWARD
