// make_recording: writes an example recording, its sample file NAME.ds, header file NAME.id and
// mark file NAME.se, from a simple model of the heart's electrical dipole.
//
// parse_options: the command line, GNU style
// electrode_direction: where the electrode of map grid node (i, j) sits on the torso
// lead_vector: the potential a unit dipole gives at an electrode, per component
// heart_dipole: the heart's dipole at one instant: P wave, QRS loop, ST injury current, T wave
// sample_file_text: 1024 rows of 64 raw values, one row per line
// header_bytes: the binary header with the date and time and the amplifier code
// r_peak: the second mark, the peak of the QRS vector
// mark_file_text: the four marks in their 5-column fields
// write_recording: the three files, each under a temporary name first, then renamed
//
// The model. The torso is the unit sphere, x to the patient's left, y up, z to the front; the
// heart is a point dipole in front of and left of its centre. The map grid is the torso seen from
// the front, unrolled around the chest point nearest the heart: ring j lies 18 + 29(j - 1)
// degrees round the sphere from that point (ring 6 is on the back), and column i lies at
// 36(i - 1) degrees around it, column 1 to the patient's right, as the map shows it from the
// front. Lead 6(i - 1) + j is the electrode of grid node (i, j). An electrode sees the dipole
// through the potential of a dipole in an unbounded medium, scaled so that the chest point
// nearest the heart sees a 1 mV dipole pointing at it as 1 mV. The four unmapped channels 25,
// 32, 39 and 46 are the limb leads I, II, III and aVF. The dipole is a sum of raised-cosine
// lobes (P wave; septal, free-wall and basal QRS forces, which add up to a rotating QRS vector),
// an injury current over the ST segment and an asymmetric T wave. Every channel gets its own
// baseline wander and white noise. Samples are 1 ms apart; sample i is the instant i ms.
//
// Two beats: the realistic one (QRS 1-2 mV, R heights a few mV, T about 0.3 mV, ST near 0) and
// the pathological one (--pathological: a wide QRS with tall R waves, a large anterior ST
// elevation with reciprocal depression on the back, and hyperacute T waves), large enough that
// every one of the twelve contour maps shows several levels.
//
// The two recordings under examples/ were made in the source folder, with the tool as built
// under build/<preset>/tools/, by these command lines (kept whole, one to a line):
// clang-format off
//   make_recording --out examples --name normal --amp-code 2 --seed 1 --date 2403141025
//   make_recording --out examples --name stemi --amp-code 0 --seed 2 --date 2403141112 --pathological
// clang-format on
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "input/recording.hpp"
#include "measure/measure_step.hpp"
#include "platform/replace_file.hpp"

namespace {

using emap::input::channels;
using emap::input::GAIN_TABLE;
using emap::input::sample_rows;

constexpr double microvolts_per_raw_unit = 0.3125;  // at GAIN 1
constexpr int header_file_length = 2048;            // the program reads the first 2047 bytes
constexpr int date_offset = 20;                     // YYMMDDhhmm at offsets 20..29
constexpr int amp_code_offset = 1696;
constexpr int name_length = 12;

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
  std::string out = ".";
  std::string name = "example";
  int amp_code = -1;  // -1: the setting's own code (2 realistic, 0 pathological)
  std::uint64_t seed = 1;
  std::string date = "2403141025";  // YYMMDDhhmm
  bool pathological = false;
  int shift = 0;            // ms the whole beat is moved by
  bool true_marks = false;  // also write NAME.true
};

constexpr const char* usage_text =
    "Usage: make_recording [OPTION]...\n"
    "Writes an example recording NAME.ds (samples), NAME.id (header) and NAME.se (marks) from a\n"
    "model of the heart's electrical dipole seen by 64 channels, 60 of them on the map grid.\n"
    "\n"
    "  --out DIR        folder to write the three files into (default: .)\n"
    "  --name NAME      recording name, 1 to 12 letters, digits, '_', '-' or '.',\n"
    "                   starting with a letter or digit (default: example)\n"
    "  --amp-code N     amplifier code 0..7: one raw unit is 32/2^N x 0.3125 microvolts\n"
    "                   (default: 2, or 0 with --pathological)\n"
    "  --seed N         seed of the baseline noise, 0 to 2^64-1 (default: 1)\n"
    "  --date YYMMDDhhmm  date and time in the header (default: 2403141025)\n"
    "  --pathological   wide QRS with tall R waves, large ST elevation with reciprocal\n"
    "                   depression, and large T waves\n"
    "  --shift MS       move the whole beat by MS ms, -200..200 (default: 0)\n"
    "  --true-marks     also write NAME.true: the mark file's layout with the T end where\n"
    "                   the tangent to the noise-free T wave's last limb meets zero\n"
    "  --help           display this help and exit\n"
    "\n"
    "The same options give the same files, byte for byte. Exit status: 0 when the files are\n"
    "written, 1 when they cannot be written, 2 on a wrong option.\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr,
               "make_recording: %s\nUsage: make_recording [OPTION]...\n"
               "Try 'make_recording --help' for more information.\n",
               message.c_str());
  std::exit(2);
}

template <typename Number>
bool parse_decimal(std::string_view text, Number& value) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool is_name_character(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-' || ch == '.';
}

// The program reads a typed name up to a blank, comma or slash and keeps 12 characters, so a name
// that it would cut or split is refused here.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > name_length) return false;
  if (!is_name_character(name.front()) || name.front() == '_' || name.front() == '-' ||
      name.front() == '.') {
    return false;
  }
  for (char ch : name) {
    if (!is_name_character(ch)) return false;
  }
  return true;
}

int two_digits(std::string_view date, int at) {
  return (date[at] - '0') * 10 + (date[at + 1] - '0');
}

bool valid_date(std::string_view date) {
  if (date.size() != 10) return false;
  for (char ch : date) {
    if (ch < '0' || ch > '9') return false;
  }
  const int month = two_digits(date, 2), day = two_digits(date, 4);
  const int hour = two_digits(date, 6), minute = two_digits(date, 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
}

Options parse_options(int argc, char** argv) {
  enum {
    opt_out = 1,
    opt_name,
    opt_amp_code,
    opt_seed,
    opt_date,
    opt_pathological,
    opt_shift,
    opt_true_marks,
    opt_help
  };
  static const option long_options[] = {
      {"out", required_argument, nullptr, opt_out},
      {"name", required_argument, nullptr, opt_name},
      {"amp-code", required_argument, nullptr, opt_amp_code},
      {"seed", required_argument, nullptr, opt_seed},
      {"date", required_argument, nullptr, opt_date},
      {"pathological", no_argument, nullptr, opt_pathological},
      {"shift", required_argument, nullptr, opt_shift},
      {"true-marks", no_argument, nullptr, opt_true_marks},
      {"help", no_argument, nullptr, opt_help},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int code = getopt_long(argc, argv, "+:", long_options, nullptr);
    if (code == -1) break;
    const std::string item = argv[previous];
    switch (code) {
      case opt_out:
        if (*optarg == '\0') usage_error("empty folder for --out");
        options.out = optarg;
        break;
      case opt_name:
        if (!valid_name(optarg))
          usage_error("invalid recording name '" + std::string(optarg) + "'");
        options.name = optarg;
        break;
      case opt_amp_code:
        if (!parse_decimal(optarg, options.amp_code) || options.amp_code > 7) {
          usage_error("amplifier code must be 0..7, not '" + std::string(optarg) + "'");
        }
        break;
      case opt_seed:
        if (!parse_decimal(optarg, options.seed)) {
          usage_error("seed must be a whole number 0..2^64-1, not '" + std::string(optarg) + "'");
        }
        break;
      case opt_date:
        if (!valid_date(optarg)) {
          usage_error("date must be YYMMDDhhmm, not '" + std::string(optarg) + "'");
        }
        options.date = optarg;
        break;
      case opt_pathological:
        options.pathological = true;
        break;
      case opt_shift: {
        const std::string_view text = optarg;
        const bool negative = !text.empty() && text.front() == '-';
        if (!parse_decimal(negative ? text.substr(1) : text, options.shift) ||
            options.shift > 200) {
          usage_error("shift must be -200..200 ms, not '" + std::string(optarg) + "'");
        }
        if (negative) options.shift = -options.shift;
        break;
      }
      case opt_true_marks:
        options.true_marks = true;
        break;
      case opt_help:
        std::fputs(usage_text, stdout);
        std::exit(0);
      case ':':
        usage_error("option requires an argument -- '" + item + "'");
      default:
        usage_error("unrecognized option '" + item + "'");
    }
  }
  if (optind < argc) usage_error("unexpected argument '" + std::string(argv[optind]) + "'");
  if (options.amp_code < 0) options.amp_code = options.pathological ? 0 : 2;
  return options;
}

// ---------------------------------------------------------------------------------------------
// The model

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec3 a) {
  return std::sqrt(dot(a, a));
}
Vec3 unit(Vec3 a) {
  return (1.0 / length(a)) * a;
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// The heart's place in the unit-sphere torso: left of and in front of its centre.
constexpr Vec3 heart_position = {0.10, -0.05, 0.40};

// One force of the heart: a dipole of `millivolts` along `direction`, rising and falling as a
// raised cosine from `start` to `start + width` (ms, sample numbers).
struct Lobe {
  double start, width, millivolts;
  Vec3 direction;
};

// A beat, its sample numbers and its forces.
struct Beat {
  int qrs_onset, j_point, t_end;  // three of the four marks
  Lobe p_wave;
  std::array<Lobe, 3> qrs;   // septal, free wall, basal: together a rotating vector
  double injury_millivolts;  // over the ST segment, along injury_direction
  Vec3 injury_direction;
  double t_millivolts;  // peak of the T wave, along t_direction
  Vec3 t_direction;
};

// Septal forces point right and forward, the free wall left and down, the base up and back.
constexpr Beat realistic_beat = {
    .qrs_onset = 300,
    .j_point = 395,
    .t_end = 700,
    .p_wave = {130, 100, 0.15, {0.5, -0.8, 0.2}},
    .qrs = {{{300, 30, 0.5, {-0.6, -0.1, 0.8}},
             {312, 60, 3.6, {0.8, -0.45, -0.1}},
             {355, 40, 1.0, {-0.5, 0.6, -0.4}}}},
    .injury_millivolts = 0.02,
    .injury_direction = {0.6, -0.5, 0.5},
    .t_millivolts = 0.35,
    .t_direction = {0.6, -0.5, 0.5},
};

// A wide QRS with a strong free-wall force (tall R waves), an injury current towards the front
// and the top of the chest (ST elevation there, reciprocal depression below it and on the back)
// and a large T wave much along it.
constexpr Beat pathological_beat = {
    .qrs_onset = 300,
    .j_point = 415,
    .t_end = 755,
    .p_wave = {130, 100, 0.2, {0.5, -0.8, 0.2}},
    .qrs = {{{300, 35, 0.8, {-0.6, -0.1, 0.8}},
             {312, 90, 21.0, {0.8, -0.45, -0.1}},
             {375, 40, 1.5, {-0.5, 0.6, -0.4}}}},
    .injury_millivolts = 4.0,
    .injury_direction = {0.3, 0.7, 0.6},
    .t_millivolts = 2.5,
    .t_direction = {0.3, 0.0, 0.95},
};

double raised_cosine(const Lobe& lobe, double t) {
  const double u = (t - lobe.start) / lobe.width;
  if (u <= 0.0 || u >= 1.0) return 0.0;
  const double s = std::sin(std::numbers::pi * u);
  return s * s;
}

// 0 before `from`, 1 after `to`, a smooth step between.
double smooth_step(double from, double to, double t) {
  if (t <= from) return 0.0;
  if (t >= to) return 1.0;
  const double u = (t - from) / (to - from);
  return u * u * (3.0 - 2.0 * u);
}

// The injury current: it rises over the last 30 ms of the QRS, holds over the ST segment and the
// T wave, and fades over the 50 ms before the end of T.
double injury_profile(const Beat& beat, double t) {
  return smooth_step(beat.j_point - 30.0, beat.j_point, t) *
         (1.0 - smooth_step(beat.t_end - 50.0, beat.t_end, t));
}

// The T wave from the J point to the end of T: slow rise, faster fall, peak 1 at 65 % of it.
double t_wave_shape(const Beat& beat, double t) {
  const double u = (t - beat.j_point) / (beat.t_end - beat.j_point);
  if (u <= 0.0 || u >= 1.0) return 0.0;
  constexpr double rise = 2.6, fall = 1.4;
  constexpr double peak_at = rise / (rise + fall);
  const double peak = std::pow(peak_at, rise) * std::pow(1.0 - peak_at, fall);
  return std::pow(u, rise) * std::pow(1.0 - u, fall) / peak;
}

// The heart's dipole in millivolts at instant t (ms).
Vec3 heart_dipole(const Beat& beat, double t) {
  Vec3 dipole =
      (beat.p_wave.millivolts * raised_cosine(beat.p_wave, t)) * unit(beat.p_wave.direction);
  for (const Lobe& lobe : beat.qrs) {
    dipole = dipole + (lobe.millivolts * raised_cosine(lobe, t)) * unit(lobe.direction);
  }
  dipole =
      dipole + (beat.injury_millivolts * injury_profile(beat, t)) * unit(beat.injury_direction);
  return dipole + (beat.t_millivolts * t_wave_shape(beat, t)) * unit(beat.t_direction);
}

// The electrode of grid node (i, j) on the unit sphere.
Vec3 electrode_direction(int i, int j) {
  const Vec3 centre = unit(heart_position);  // the chest point nearest the heart
  // Two axes across the chest at that point: to the patient's right and downwards.
  const Vec3 right = unit(Vec3{-1.0, 0.0, 0.0} - (dot({-1.0, 0.0, 0.0}, centre) * centre));
  const Vec3 down = cross(centre, right);
  const double polar = radians(18.0 + 29.0 * (j - 1));
  const double around = radians(36.0 * (i - 1));
  const Vec3 across = (std::cos(around) * right) + (std::sin(around) * down);
  return (std::cos(polar) * centre) + (std::sin(polar) * across);
}

// A dipole d at the heart gives the potential dot(lead_vector, d) at the electrode `at`.
Vec3 lead_vector(Vec3 at) {
  const Vec3 r = at - heart_position;
  const double nearest = 1.0 - length(heart_position);
  const double distance = length(r);
  return (nearest * nearest / (distance * distance * distance)) * r;
}

// The lead vector of every channel: the mapped ones in lead order, the unmapped ones the limb
// leads, which see the heart from afar (about half the chest's amplitude).
std::array<Vec3, channels + 1> channel_lead_vectors() {
  std::array<Vec3, channels + 1> leads{};
  const double limb = 0.5, cos60 = 0.5, sin60 = std::sqrt(3.0) / 2.0;
  const auto [lead_i, lead_ii, lead_iii, lead_avf] = emap::measure::unmapped_channels;
  leads[lead_i] = {limb, 0.0, 0.0};
  leads[lead_ii] = {limb * cos60, -limb * sin60, 0.0};
  leads[lead_iii] = {-limb * cos60, -limb * sin60, 0.0};
  leads[lead_avf] = {0.0, -limb * sin60, 0.0};
  int k = 0;
  for (int c = 1; c <= channels; ++c) {
    if (emap::measure::is_unmapped_channel(c)) continue;
    ++k;  // lead k = 6(i - 1) + j
    const int i = (k - 1) / 6 + 1, j = (k - 1) % 6 + 1;
    leads[c] = lead_vector(electrode_direction(i, j));
  }
  return leads;
}

// The noise source: the 64-bit Mersenne Twister, whose output the standard fixes, with uniform
// and normal numbers made here, since the standard library's distributions differ between
// library versions.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : engine_(seed) {}
  // Uniform in (0, 1].
  double uniform() { return (static_cast<double>(engine_() >> 11) + 1.0) * 0x1.0p-53; }
  // Standard normal, by Box and Muller.
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(uniform()));
    return radius * std::cos(2.0 * std::numbers::pi * uniform());
  }

 private:
  std::mt19937_64 engine_;
};

constexpr double white_noise_microvolts = 6.0;  // standard deviation

// The potential of every channel at every sample in microvolts, SAMPLES(i, c) at [c][i].
std::vector<std::array<double, sample_rows + 1>> model_potentials(const Beat& beat,
                                                                  std::uint64_t seed) {
  const std::array<Vec3, channels + 1> leads = channel_lead_vectors();
  std::vector<Vec3> dipole(sample_rows + 1);
  for (int i = 1; i <= sample_rows; ++i) dipole[i] = heart_dipole(beat, i);
  Noise noise(seed);
  std::vector<std::array<double, sample_rows + 1>> microvolts(channels + 1);
  for (int c = 1; c <= channels; ++c) {
    // Breathing moves the baseline slowly, differently at every electrode.
    const double wander = 5.0 + 20.0 * noise.uniform();             // microvolts
    const double breaths = 0.20 + 0.15 * noise.uniform();           // per second
    const double phase = 2.0 * std::numbers::pi * noise.uniform();  // radians
    for (int i = 1; i <= sample_rows; ++i) {
      microvolts[c][i] = 1000.0 * dot(leads[c], dipole[i]) +
                         wander * std::sin(2.0 * std::numbers::pi * breaths * i / 1000.0 + phase) +
                         white_noise_microvolts * noise.normal();
    }
  }
  return microvolts;
}

// ---------------------------------------------------------------------------------------------
// The three files

// One row per line: each value a whole number of raw units after a blank, right-aligned in five
// columns, as a recorder writes its integer samples.
std::string sample_file_text(const std::vector<std::array<double, sample_rows + 1>>& microvolts,
                             float gain) {
  const double microvolts_per_unit = static_cast<double>(gain) * microvolts_per_raw_unit;
  std::string text;
  text.reserve(static_cast<std::size_t>(sample_rows) * (channels * 6 + 1));
  char field[32];
  for (int i = 1; i <= sample_rows; ++i) {
    for (int c = 1; c <= channels; ++c) {
      const long raw = std::lround(microvolts[c][i] / microvolts_per_unit);
      const int n = std::snprintf(field, sizeof field, " %5ld", raw);
      text.append(field, static_cast<std::size_t>(n));
    }
    text += '\n';
  }
  return text;
}

// Header layout, 2048 bytes (the program reads the first 2047):
//      0  12  the recording name in ASCII, blank-padded
//     12   8  blanks
//     20  10  date and time, ASCII digits YYMMDDhhmm
//     30      zero bytes
//   1696   1  amplifier code 0..7
//   1697      zero bytes
std::string header_bytes(const Options& options) {
  std::string bytes(header_file_length, '\0');
  for (int k = 0; k < date_offset; ++k) {
    bytes[k] = k < static_cast<int>(options.name.size()) ? options.name[k] : ' ';
  }
  for (int k = 0; k < 10; ++k) bytes[date_offset + k] = options.date[k];
  bytes[amp_code_offset] = static_cast<char>(options.amp_code);
  return bytes;
}

// The second mark: the instant of the largest QRS vector, the peak of the R waves.
int r_peak(const Beat& beat) {
  int peak = beat.qrs_onset;
  for (int i = beat.qrs_onset; i <= beat.j_point; ++i) {
    if (length(heart_dipole(beat, i)) > length(heart_dipole(beat, peak))) peak = i;
  }
  return peak;
}

// QRS onset, R peak, J point and T end, right-aligned in columns 1-5, 6-10, 11-15 and 16-20.
std::string mark_file_text(const Beat& beat) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%5d%5d%5d%5d\n", beat.qrs_onset, r_peak(beat),
                              beat.j_point, beat.t_end);
  return std::string(line, static_cast<std::size_t>(n));
}

struct RecordingFile {
  std::string path;
  std::string bytes;
};

// All three files are written whole under temporary names in the target folder before any is
// renamed over its final name: no file is ever left half written, and a failure while writing
// leaves the folder as it was.
void write_recording(const std::vector<RecordingFile>& files) {
  emap::platform::ReplaceSet set;
  for (const RecordingFile& file : files) {
    if (const int error = set.stage(file.path, file.bytes); error != 0) {
      std::fprintf(stderr, "make_recording: cannot write %s: %s\n", file.path.c_str(),
                   std::strerror(error));
      set.discard();  // exit skips the set's destructor
      std::exit(1);
    }
  }
  const std::vector<emap::platform::ReplaceSet::Failed> failed = set.commit();
  for (const emap::platform::ReplaceSet::Failed& file : failed) {
    std::fprintf(stderr, "make_recording: cannot write %s: %s\n", file.target.c_str(),
                 std::strerror(file.error));
  }
  if (!failed.empty()) std::exit(1);
}

}  // namespace

// The beat moved by `ms`: every mark and every force.
Beat shifted(Beat beat, int ms) {
  beat.qrs_onset += ms;
  beat.j_point += ms;
  beat.t_end += ms;
  beat.p_wave.start += ms;
  for (Lobe& lobe : beat.qrs) lobe.start += ms;
  return beat;
}

// The T end by the tangent method on the noise-free model: the length of the vector of all
// channels' potentials, its steepest descent after the T peak, and where the tangent there
// meets zero. The beat's own T end is where the model's T wave stops; this is where a reader
// of the tracing, or a detector, places it.
double tangent_t_end(const Beat& beat) {
  const std::array<Vec3, channels + 1> leads = channel_lead_vectors();
  auto amplitude = [&](double t) {
    const Vec3 dipole = heart_dipole(beat, t);
    double sum = 0.0;
    for (int c = 1; c <= channels; ++c) sum += dot(leads[c], dipole) * dot(leads[c], dipole);
    return std::sqrt(sum);
  };
  int peak = beat.j_point + 60;
  for (int i = peak; i <= beat.t_end; ++i) {
    if (amplitude(i) > amplitude(peak)) peak = i;
  }
  double steepest = 0.0, at = peak;
  for (double t = peak; t <= beat.t_end; t += 0.25) {
    const double slope = (amplitude(t + 0.25) - amplitude(t - 0.25)) / 0.5;
    if (slope < steepest) {
      steepest = slope;
      at = t;
    }
  }
  return at - amplitude(at) / steepest;
}

// As mark_file_text, with the T end by the tangent method (rounded to a sample number).
std::string true_mark_file_text(const Beat& beat) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%5d%5d%5d%5ld\n", beat.qrs_onset, r_peak(beat),
                              beat.j_point, std::lround(tangent_t_end(beat)));
  return std::string(line, static_cast<std::size_t>(n));
}

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const Beat beat =
      shifted(options.pathological ? pathological_beat : realistic_beat, options.shift);
  const float gain = GAIN_TABLE[static_cast<std::size_t>(options.amp_code)];

  std::string folder = options.out;
  if (folder.back() != '/') folder += '/';
  std::vector<RecordingFile> files = {
      {folder + options.name + ".ds", sample_file_text(model_potentials(beat, options.seed), gain)},
      {folder + options.name + ".id", header_bytes(options)},
      {folder + options.name + ".se", mark_file_text(beat)},
  };
  if (options.true_marks) {
    files.push_back({folder + options.name + ".true", true_mark_file_text(beat)});
  }
  write_recording(files);
  return 0;
}
