// The cairo functions the PDF writer uses, each calling the one of the cairo library, which
// load_cairo opens on first use. The compiler checks every forwarder against cairo's headers.
#include "platform/cairo_library.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>

#include "platform/shared_library.hpp"

// Every cairo function the PDF writer calls: the result, the name, the parameters and the
// arguments.
#define EMAP_CAIRO_FUNCTIONS(F)                                                                  \
  F(cairo_surface_t*, cairo_pdf_surface_create_for_stream,                                       \
    (cairo_write_func_t write_func, void* closure, double width_in_points,                       \
     double height_in_points),                                                                   \
    (write_func, closure, width_in_points, height_in_points))                                    \
  F(void, cairo_pdf_surface_set_metadata,                                                        \
    (cairo_surface_t * surface, cairo_pdf_metadata_t metadata, const char* utf8),                \
    (surface, metadata, utf8))                                                                   \
  F(cairo_font_face_t*, cairo_ft_font_face_create_for_pattern, (FcPattern * pattern), (pattern)) \
  F(void, cairo_font_face_destroy, (cairo_font_face_t * font_face), (font_face))                 \
  F(cairo_t*, cairo_create, (cairo_surface_t * surface), (surface))                              \
  F(void, cairo_destroy, (cairo_t * cr), (cr))                                                   \
  F(cairo_status_t, cairo_status, (cairo_t * cr), (cr))                                          \
  F(const char*, cairo_status_to_string, (cairo_status_t status), (status))                      \
  F(void, cairo_surface_finish, (cairo_surface_t * surface), (surface))                          \
  F(void, cairo_surface_destroy, (cairo_surface_t * surface), (surface))                         \
  F(cairo_status_t, cairo_surface_status, (cairo_surface_t * surface), (surface))                \
  F(void, cairo_show_page, (cairo_t * cr), (cr))                                                 \
  F(void, cairo_paint, (cairo_t * cr), (cr))                                                     \
  F(void, cairo_set_source_rgb, (cairo_t * cr, double red, double green, double blue),           \
    (cr, red, green, blue))                                                                      \
  F(void, cairo_set_line_width, (cairo_t * cr, double width), (cr, width))                       \
  F(void, cairo_set_line_cap, (cairo_t * cr, cairo_line_cap_t line_cap), (cr, line_cap))         \
  F(void, cairo_set_dash, (cairo_t * cr, const double* dashes, int num_dashes, double offset),   \
    (cr, dashes, num_dashes, offset))                                                            \
  F(void, cairo_new_path, (cairo_t * cr), (cr))                                                  \
  F(void, cairo_move_to, (cairo_t * cr, double x, double y), (cr, x, y))                         \
  F(void, cairo_line_to, (cairo_t * cr, double x, double y), (cr, x, y))                         \
  F(void, cairo_close_path, (cairo_t * cr), (cr))                                                \
  F(void, cairo_fill, (cairo_t * cr), (cr))                                                      \
  F(void, cairo_stroke, (cairo_t * cr), (cr))                                                    \
  F(void, cairo_set_font_face, (cairo_t * cr, cairo_font_face_t * font_face), (cr, font_face))   \
  F(void, cairo_set_font_matrix, (cairo_t * cr, const cairo_matrix_t* matrix), (cr, matrix))     \
  F(void, cairo_matrix_init,                                                                     \
    (cairo_matrix_t * matrix, double xx, double yx, double xy, double yy, double x0, double y0), \
    (matrix, xx, yx, xy, yy, x0, y0))                                                            \
  F(void, cairo_show_text_glyphs,                                                                \
    (cairo_t * cr, const char* utf8, int utf8_len, const cairo_glyph_t* glyphs, int num_glyphs,  \
     const cairo_text_cluster_t* clusters, int num_clusters,                                     \
     cairo_text_cluster_flags_t cluster_flags),                                                  \
    (cr, utf8, utf8_len, glyphs, num_glyphs, clusters, num_clusters, cluster_flags))

namespace {

using emap::platform::SharedLibrary;

const SharedLibrary& library() {
  static const SharedLibrary loaded =
      emap::platform::open_shared_library("libcairo.so.2", RTLD_LOCAL);
  return loaded;
}

// The library's function `name`, or null when the library or the function is missing.
template <class Function>
Function* function(const char* name) {
  return emap::platform::library_function<Function>(library(), name);
}

#define EMAP_CAIRO_NAME(result, name, parameters, arguments) #name,
constexpr const char* function_names[] = {EMAP_CAIRO_FUNCTIONS(EMAP_CAIRO_NAME)};
#undef EMAP_CAIRO_NAME

}  // namespace

namespace emap::platform {

bool load_cairo(std::string& reason) {
  return loaded_with_all(library(), function_names, reason);
}

}  // namespace emap::platform

// Each forwarder finds its function once: load_cairo has found them all.
#define EMAP_CAIRO_FORWARD(result, name, parameters, arguments)  \
  extern "C" result name parameters {                            \
    static auto* const target = function<decltype(name)>(#name); \
    return target arguments;                                     \
  }
EMAP_CAIRO_FUNCTIONS(EMAP_CAIRO_FORWARD)
#undef EMAP_CAIRO_FORWARD
