// The functions of libbiosig and libmatio that the readers and writers use, and of libsoxr that
// the resampler uses, each calling the library's own, loaded when the first of them is called. A
// run that reads and writes only this program's own files never loads them (nor the libraries
// they bring with them: dozens for libbiosig, the OpenMP runtime with its start-up work for
// libsoxr), so the program starts without their cost. A library that cannot be loaded when it is
// needed ends the run with a message naming it, as a program linked against it would refuse to
// start.
#include <biosig.h>
#include <dlfcn.h>
#include <matio.h>
#include <soxr.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_library.hpp"

namespace {

using emap::platform::SharedLibrary;

// Flushes standard output before writing to standard error, so anything the program printed
// earlier comes out ahead of the message. It then ends the run with a failure status. Because it
// never returns, the helpers below can use their result without checking it again.
[[noreturn]] void fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "emap: error: %s\n", why.c_str());
  std::exit(EXIT_FAILURE);
}

// `scope` as for open_shared_library.
SharedLibrary library(const char* name, int scope) {
  // A null handle means the library could not be opened, and its cannot_load text becomes the
  // message, so this returns only a library that was loaded.
  SharedLibrary library = emap::platform::open_shared_library(name, scope);
  if (library.handle == nullptr) fail(library.cannot_load());
  return library;
}

const SharedLibrary& biosig() {
  // As a function-local static, the library is opened once, on the first call, and C++ makes that
  // first initialisation safe when threads race to it. RTLD_GLOBAL lets libraries opened
  // afterwards resolve their symbols against libbiosig's.
  static const SharedLibrary loaded = library("libbiosig.so.3", RTLD_GLOBAL);
  return loaded;
}

const SharedLibrary& matio() {
  // Opened on first use like biosig(), and also with RTLD_GLOBAL.
  static const SharedLibrary loaded = library("libmatio.so.11", RTLD_GLOBAL);
  return loaded;
}

const SharedLibrary& soxr_library() {
  // Unlike the two above, RTLD_LOCAL keeps libsoxr's symbols out of the symbol resolution of
  // libraries loaded later.
  static const SharedLibrary loaded = library("libsoxr.so.0", RTLD_LOCAL);
  return loaded;
}

// Function is the plain function type taken from the library's header, so the returned pointer has
// exactly the declared signature. A symbol the loaded library does not export ends the run naming
// that symbol, instead of yielding null.
template <class Function>
Function* function(const SharedLibrary& library, const char* name) {
  auto* found = emap::platform::library_function<Function>(library, name);
  if (found == nullptr) fail(std::string("the loaded library lacks ") + name);
  return found;
}

}  // namespace

// The compiler checks each definition against the library's header.
#define EMAP_FORWARD(from, result, name, parameters, arguments)          \
  extern "C" result name parameters {                                    \
    static auto* const target = function<decltype(name)>(from(), #name); \
    return target arguments;                                             \
  }

// Each line defines, with C linkage, the very function its header declares, so the program's calls
// bind to these definitions. The static target is set on that function's first call, which is also
// when from() first opens the library. A run that never calls a library's functions therefore
// never opens that library. Every later call goes straight through the cached pointer.
EMAP_FORWARD(biosig, uint16_t, biosig_channel_get_datatype, (CHANNEL_TYPE * hc), (hc))
EMAP_FORWARD(biosig, const char*, biosig_channel_get_label, (CHANNEL_TYPE * chan), (chan))
EMAP_FORWARD(biosig, const char*, biosig_channel_get_physdim, (CHANNEL_TYPE * chan), (chan))
EMAP_FORWARD(biosig, int, biosig_channel_set_datatype, (CHANNEL_TYPE * hc, uint16_t gdftyp),
             (hc, gdftyp))
EMAP_FORWARD(biosig, int, biosig_channel_set_label, (CHANNEL_TYPE * chan, const char* label),
             (chan, label))
EMAP_FORWARD(biosig, int, biosig_channel_set_physdimcode,
             (CHANNEL_TYPE * chan, uint16_t physdimcode), (chan, physdimcode))
EMAP_FORWARD(biosig, int, biosig_channel_set_scaling,
             (CHANNEL_TYPE * chan, double PhysMax, double PhysMin, double DigMax, double DigMin),
             (chan, PhysMax, PhysMin, DigMax, DigMin))
EMAP_FORWARD(biosig, CHANNEL_TYPE*, biosig_get_channel, (HDRTYPE * hdr, int M), (hdr, M))
EMAP_FORWARD(biosig, int, biosig_get_datablock,
             (HDRTYPE * hdr, biosig_data_type** data, size_t* rows, size_t* columns),
             (hdr, data, rows, columns))
EMAP_FORWARD(biosig, char*, biosig_get_errormsg, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, double, biosig_get_eventtable_samplerate, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, enum FileFormat, biosig_get_filetype, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, int, biosig_get_nth_event,
             (HDRTYPE * hdr, size_t n, uint16_t* typ, uint32_t* pos, uint16_t* chn, uint32_t* dur,
              gdf_time* timestamp, const char** desc),
             (hdr, n, typ, pos, chn, dur, timestamp, desc))
EMAP_FORWARD(biosig, long, biosig_get_number_of_channels, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, size_t, biosig_get_number_of_events, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, size_t, biosig_get_number_of_records, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, double, biosig_get_samplerate, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, gdf_time, biosig_get_startdatetime_gdf, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, int, biosig_reset_flag, (HDRTYPE * hdr, unsigned flags), (hdr, flags))
EMAP_FORWARD(biosig, int, biosig_set_eventtable_samplerate, (HDRTYPE * hdr, double fs), (hdr, fs))
EMAP_FORWARD(biosig, int, biosig_set_filetype, (HDRTYPE * hdr, enum FileFormat format),
             (hdr, format))
EMAP_FORWARD(biosig, int, biosig_set_nth_event,
             (HDRTYPE * hdr, size_t n, uint16_t* typ, uint32_t* pos, uint16_t* chn, uint32_t* dur,
              gdf_time* timestamp, char* Desc),
             (hdr, n, typ, pos, chn, dur, timestamp, Desc))
EMAP_FORWARD(biosig, int, biosig_set_samplerate, (HDRTYPE * hdr, double fs), (hdr, fs))
EMAP_FORWARD(biosig, int, biosig_set_startdatetime_gdf, (HDRTYPE * hdr, gdf_time T), (hdr, T))
EMAP_FORWARD(biosig, HDRTYPE*, constructHDR, (const unsigned NS, const unsigned N_EVENT),
             (NS, N_EVENT))
EMAP_FORWARD(biosig, void, destructHDR, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, int, sclose, (HDRTYPE * hdr), (hdr))
EMAP_FORWARD(biosig, HDRTYPE*, sopen, (const char* FileName, const char* MODE, HDRTYPE* hdr),
             (FileName, MODE, hdr))
EMAP_FORWARD(biosig, size_t, sread,
             (biosig_data_type * DATA, size_t START, size_t LEN, HDRTYPE* hdr),
             (DATA, START, LEN, hdr))
EMAP_FORWARD(biosig, size_t, swrite, (const biosig_data_type* DATA, size_t NELEM, HDRTYPE* hdr),
             (DATA, NELEM, hdr))
EMAP_FORWARD(biosig, uint16_t, PhysDimCode, (const char* PhysDim), (PhysDim))

EMAP_FORWARD(matio, int, Mat_Close, (mat_t * mat), (mat))
EMAP_FORWARD(matio, mat_t*, Mat_Open, (const char* matname, int mode), (matname, mode))
EMAP_FORWARD(matio, void, Mat_VarFree, (matvar_t * matvar), (matvar))
EMAP_FORWARD(matio, matvar_t*, Mat_VarGetStructFieldByName,
             (matvar_t * matvar, const char* field_name, size_t index), (matvar, field_name, index))
EMAP_FORWARD(matio, matvar_t*, Mat_VarRead, (mat_t * mat, const char* name), (mat, name))

EMAP_FORWARD(soxr_library, soxr_io_spec_t, soxr_io_spec,
             (soxr_datatype_t itype, soxr_datatype_t otype), (itype, otype))
EMAP_FORWARD(soxr_library, soxr_quality_spec_t, soxr_quality_spec,
             (unsigned long recipe, unsigned long flags), (recipe, flags))
EMAP_FORWARD(soxr_library, soxr_error_t, soxr_oneshot,
             (double input_rate, double output_rate, unsigned num_channels, soxr_in_t in,
              size_t ilen, size_t* idone, soxr_out_t out, size_t olen, size_t* odone,
              soxr_io_spec_t const* io_spec, soxr_quality_spec_t const* quality_spec,
              soxr_runtime_spec_t const* runtime_spec),
             (input_rate, output_rate, num_channels, in, ilen, idone, out, olen, odone, io_spec,
              quality_spec, runtime_spec))

#undef EMAP_FORWARD
