// The libpng functions the PNG encoder uses, each calling the one of the library, which load_png
// opens on first use. The compiler checks every forwarder against libpng's header.
#include "platform/png_library.hpp"

#include <dlfcn.h>
#include <png.h>

#include "platform/shared_library.hpp"

// Every libpng function the encoder calls (png_jmpbuf is png_set_longjmp_fn): the result, the
// name, the parameters and the arguments.
#define EMAP_PNG_FUNCTIONS(F)                                                                     \
  F(png_structp, png_create_write_struct,                                                         \
    (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,                   \
     png_error_ptr warn_fn),                                                                      \
    (user_png_ver, error_ptr, error_fn, warn_fn))                                                 \
  F(png_infop, png_create_info_struct, (png_const_structrp png_ptr), (png_ptr))                   \
  F(void, png_destroy_write_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr),          \
    (png_ptr_ptr, info_ptr_ptr))                                                                  \
  F(jmp_buf*, png_set_longjmp_fn,                                                                 \
    (png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size),                      \
    (png_ptr, longjmp_fn, jmp_buf_size))                                                          \
  F(png_voidp, png_get_io_ptr, (png_const_structrp png_ptr), (png_ptr))                           \
  F(void, png_set_write_fn,                                                                       \
    (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn,                            \
     png_flush_ptr output_flush_fn),                                                              \
    (png_ptr, io_ptr, write_data_fn, output_flush_fn))                                            \
  F(void, png_set_IHDR,                                                                           \
    (png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height,      \
     int bit_depth, int color_type, int interlace_method, int compression_method,                 \
     int filter_method),                                                                          \
    (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method,                   \
     compression_method, filter_method))                                                          \
  F(void, png_set_filter, (png_structrp png_ptr, int method, int filters),                        \
    (png_ptr, method, filters))                                                                   \
  F(void, png_set_compression_level, (png_structrp png_ptr, int level), (png_ptr, level))         \
  F(void, png_write_info, (png_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
  F(void, png_set_bgr, (png_structrp png_ptr), (png_ptr))                                         \
  F(void, png_write_row, (png_structrp png_ptr, png_const_bytep row), (png_ptr, row))             \
  F(void, png_write_end, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))

namespace {

using emap::platform::SharedLibrary;

// Opens the library on first call only; later callers, the forwarders among them, share the same
// handle, and a function-local static makes that first opening happen once even when threads race
// to it.
const SharedLibrary& library() {
  // Being a static const, the outcome of the first attempt is kept for the whole run: a library
  // that failed to open is not tried again. RTLD_LOCAL keeps libpng's symbols out of the global
  // lookup, so they are reached only through this handle.
  static const SharedLibrary loaded =
      emap::platform::open_shared_library("libpng16.so.16", RTLD_LOCAL);
  return loaded;
}

// Turns each entry of the function list into its name as a string literal, so the names checked by
// load_png follow the list the forwarders are made from, in the same order.
#define EMAP_PNG_NAME(result, name, parameters, arguments) #name,
// One name per forwarder: adding a function to EMAP_PNG_FUNCTIONS adds it both here and below, and
// load_png then requires it too.
constexpr const char* function_names[] = {EMAP_PNG_FUNCTIONS(EMAP_PNG_NAME)};
#undef EMAP_PNG_NAME

}  // namespace

namespace emap::platform {

// Checks the library and every listed name in one call, so that a missing symbol is reported here
// with a reason instead of being met by a forwarder in the middle of an encode.
bool load_png(std::string& reason) {
  return loaded_with_all(library(), function_names, reason);
}

}  // namespace emap::platform

// Each forwarder finds its function once: load_png has found them all.
#define EMAP_PNG_FORWARD(result, name, parameters, arguments)               \
  extern "C" result name parameters {                                       \
    static auto* const target =                                             \
        emap::platform::library_function<decltype(name)>(library(), #name); \
    return target arguments;                                                \
  }
// Defines, under libpng's own names and signatures, one extern "C" function per entry, so the
// encoder's calls bind to these. Each looks up its target once, in a function-local static, and
// passes its arguments through unchanged.
EMAP_PNG_FUNCTIONS(EMAP_PNG_FORWARD)
#undef EMAP_PNG_FORWARD
