// read_matlab_ts: the fields of `ts` one by one
// numbers_of: any numeric MATLAB array as doubles
#include "formats/matlab_ts.hpp"

#include <matio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "platform/error.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

// Deleters for std::unique_ptr, so the open MAT file is closed and the read variable freed when
// their owners go out of scope.
struct FileCloser {
  void operator()(mat_t* file) const { Mat_Close(file); }
};
struct VariableFreer {
  void operator()(matvar_t* variable) const { Mat_VarFree(variable); }
};

// The product of all dimensions: 1 for rank 0, and 0 when any dimension is 0.
std::size_t element_count(const matvar_t* variable) {
  std::size_t count = 1;
  for (int d = 0; d < variable->rank; ++d) count *= variable->dims[d];
  return count;
}

// The values of a real numeric array as doubles, column by column; empty for anything else.
std::vector<double> numbers_of(const matvar_t* variable) {
  std::vector<double> out;
  // A null variable, one without data, or a complex one yields empty, and callers treat empty as
  // the field being absent or unusable.
  if (variable == nullptr || variable->data == nullptr || variable->isComplex) return out;
  const std::size_t n = element_count(variable);
  out.resize(n);
  // The generic lambda converts each element type to double; 64-bit integers beyond 2^53 lose
  // precision.
  const auto copy = [&](auto* data) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(data[k]);
  };
  switch (variable->class_type) {
    case MAT_C_DOUBLE:
      copy(static_cast<const double*>(variable->data));
      break;
    case MAT_C_SINGLE:
      copy(static_cast<const float*>(variable->data));
      break;
    case MAT_C_INT8:
      copy(static_cast<const std::int8_t*>(variable->data));
      break;
    case MAT_C_UINT8:
      copy(static_cast<const std::uint8_t*>(variable->data));
      break;
    case MAT_C_INT16:
      copy(static_cast<const std::int16_t*>(variable->data));
      break;
    case MAT_C_UINT16:
      copy(static_cast<const std::uint16_t*>(variable->data));
      break;
    case MAT_C_INT32:
      copy(static_cast<const std::int32_t*>(variable->data));
      break;
    case MAT_C_UINT32:
      copy(static_cast<const std::uint32_t*>(variable->data));
      break;
    case MAT_C_INT64:
      copy(static_cast<const std::int64_t*>(variable->data));
      break;
    case MAT_C_UINT64:
      copy(static_cast<const std::uint64_t*>(variable->data));
      break;
    // Character, struct, cell and any other unlisted class give empty, as if the field were
    // missing.
    default:
      out.clear();
      break;
  }
  return out;
}

// Only character arrays give text. With 16-bit characters, ASCII is kept, the micro sign (U+00B5)
// and Greek mu (U+03BC) become "u" so "µV" reads "uV", and everything else is dropped. 8-bit data
// is copied byte for byte. Trailing blanks and NULs, as left by padded character arrays, are cut.
std::string text_of(const matvar_t* variable) {
  if (variable == nullptr || variable->class_type != MAT_C_CHAR || variable->data == nullptr) {
    return "";
  }
  const std::size_t n = element_count(variable);
  std::string out;
  if (variable->data_type == MAT_T_UINT16 || variable->data_type == MAT_T_UTF16) {
    const auto* data = static_cast<const std::uint16_t*>(variable->data);
    for (std::size_t k = 0; k < n; ++k) {
      if (data[k] == 0xB5 || data[k] == 0x3BC) {
        out += "u";
      } else if (data[k] < 0x80) {
        out.push_back(static_cast<char>(data[k]));
      }
    }
  } else {
    out.assign(static_cast<const char*>(variable->data), n);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

// Works on a copy and leaves out NaN and infinities. Example: {3, NaN, 1, 2, 10} sorts to {1, 2,
// 3, 10}, so the median is (2 + 3) / 2 = 2.5. With no finite value the result is NaN, which
// read_matlab_ts skips.
double median(std::vector<double> values) {
  values.erase(
      std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
      values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Type codes without a name give empty text, and the caller then labels them "fiducial N".
std::string_view fiducial_name(int type) {
  switch (type) {
    case 2:
      return "QRS onset";
    case 3:
      return "J point";
    case 5:
      return "T end";
    case 9:
      return "R peak";
    default:
      return "";
  }
}

}  // namespace

SignalSet read_matlab_ts(const std::string& path) {
  std::error_code error;
  // The error_code form does not throw. A missing path, a directory and a path whose status cannot
  // be read are all reported as not found.
  if (!std::filesystem::is_regular_file(path, error)) {
    default_error(platform::kind::file_not_found, path, "", "no such regular file");
  }
  std::unique_ptr<mat_t, FileCloser> file(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
  if (file == nullptr) default_error(kind::unsupported, path, "", "not a MAT file");
  std::unique_ptr<matvar_t, VariableFreer> ts(Mat_VarRead(file.get(), "ts"));
  if (ts == nullptr || ts->class_type != MAT_C_STRUCT) {
    default_error(kind::unsupported, path, "variable ts", "no struct named ts");
  }
  // The field pointers are not freed here, and they are used only while ts, which holds them, is
  // alive.
  const auto field = [&](const char* name) {
    return Mat_VarGetStructFieldByName(ts.get(), name, 0);
  };

  const matvar_t* potvals = field("potvals");
  const std::vector<double> values = numbers_of(potvals);
  // potvals must be two-dimensional, leads by frames. A numeric class that numbers_of does not
  // handle also ends here, because it yields empty.
  if (potvals == nullptr || potvals->rank != 2 || values.empty()) {
    default_error(kind::empty, path, "ts.potvals", "no numeric leads x frames array");
  }
  const std::size_t leads = potvals->dims[0], frames = potvals->dims[1];
  // Both counts are optional: the first value is compared with potvals's shape only when the field
  // is present and numeric.
  for (const char* name : {"numleads", "numframes"}) {
    const std::vector<double> count = numbers_of(field(name));
    const std::size_t expected = std::string_view(name) == "numleads" ? leads : frames;
    if (!count.empty() && count[0] != static_cast<double>(expected)) {
      default_error(
          kind::inconsistent, path, std::string("ts.") + name,
          std::to_string(count[0]) + ", while ts.potvals holds " + std::to_string(expected));
    }
  }
  SignalSet set;
  set.source = path;
  // The rate stays 1000 Hz when samplefrequency is absent or not numeric.
  set.rate_hz = 1000.0;
  if (const std::vector<double> rate = numbers_of(field("samplefrequency")); !rate.empty()) {
    set.rate_hz = rate[0];
    if (!(set.rate_hz > 0.0) || !std::isfinite(set.rate_hz)) {
      default_error(kind::inconsistent, path, "ts.samplefrequency", std::to_string(rate[0]));
    }
  }
  const std::string unit = text_of(field("unit"));
  // A non-zero leadinfo entry marks a lead bad; leads past the end of a shorter leadinfo count as
  // good.
  const std::vector<double> bad = numbers_of(field("leadinfo"));
  set.channels.resize(leads);
  for (std::size_t lead = 0; lead < leads; ++lead) {
    Channel& channel = set.channels[lead];
    const bool marked_bad = lead < bad.size() && bad[lead] != 0.0;
    channel.label = "lead " + std::to_string(lead + 1) + (marked_bad ? " (marked bad)" : "");
    channel.unit = unit;
    channel.rate_hz = set.rate_hz;
    channel.values.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      // MATLAB stores arrays column by column, so the lead (row) and frame (column) sit at f x
      // leads + lead. With 64 leads, frame 2 of lead 5 is element 133. Every frame of a bad lead
      // is NaN.
      channel.values[f] =
          marked_bad ? std::numeric_limits<double>::quiet_NaN() : values[f * leads + lead];
    }
  }

  matvar_t* fids = field("fids");
  if (fids != nullptr && fids->class_type == MAT_C_STRUCT) {
    // fids is a struct array, and each of its elements carries its own type and value fields.
    const std::size_t count = element_count(fids);
    for (std::size_t k = 0; k < count; ++k) {
      const std::vector<double> type = numbers_of(Mat_VarGetStructFieldByName(fids, "type", k));
      // value may hold several frames, for instance one per lead, and their median is taken as the
      // event's frame.
      const double frame = median(numbers_of(Mat_VarGetStructFieldByName(fids, "value", k)));
      // Frames are 1-based as in MATLAB. Below 1 or above 1e12 the event is dropped, which also
      // keeps llround in range. Frame 250.4 rounds to 250 and becomes the 0-based sample 249.
      if (type.empty() || !std::isfinite(frame) || frame < 1 || frame > 1e12) continue;
      const int code = static_cast<int>(type[0]);
      const std::string_view name = fiducial_name(code);
      set.events.push_back({std::llround(frame) - 1, code,
                            name.empty() ? "fiducial " + std::to_string(code) : std::string(name),
                            0});
    }
    // stable_sort keeps fiducials at the same sample in the order fids lists them.
    std::stable_sort(set.events.begin(), set.events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });
  }
  return set;
}

}  // namespace emap::formats
