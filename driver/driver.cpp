// read_environment: the environment variables and the locale's character set
// parse_options: --help, --version, --data-dir DIR, --headless, --sync, --pages, the map options,
//                --bad-leads LIST, --departure FILE
// main_driver: the banner and the cycles of the dialogue
#include "driver/driver.hpp"

#include <getopt.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.hpp"
#include "emapsub2/plot.hpp"
#include "input/file_names.hpp"
#include "input/input_step.hpp"
#include "measure/measure_step.hpp"
#include "norms/lead_list.hpp"
#include "norms/norm_options.hpp"
#include "norms/norm_template.hpp"
#include "pages/map_options.hpp"
#include "pages/pages_step.hpp"
#include "platform/error.hpp"

namespace emap::driver {

namespace {

// This text is a printf format whose one %s takes pages::map_options_help, the map options' own
// lines. Any other percent sign added to the text must be written %%.
constexpr const char* usage_text =
    "Usage: emap [OPTION]...\n"
    "  or:  emap COMMAND [OPTION]... [ARGUMENT]...\n"
    "Body-surface ECG mapping: reads a recording's sample, header and mark files, computes\n"
    "twelve measurement maps of 60 leads, draws them as polar contour maps on four pages,\n"
    "saves each page as a BMP file and prints a numeric report.\n"
    "\n"
    "The program asks for the recording name on standard input.\n"
    "\n"
    "  --data-dir DIR  host folder that stands for the data folder d:\\data\\map\\\n"
    "                  (default: $EMAP_DATA_DIR, else the current folder)\n"
    "  --headless      show no page windows on the desktop (also EMAP_HEADLESS=1)\n"
    "  --pages LIST    also save each page in these formats beside its BMP file, a\n"
    "                  comma-separated list of bmp, png, svg (a file per page) and pdf\n"
    "                  (one file NAMEmaps.pdf of the four pages)\n"
    "  --sync          put each saved page on the disk before it replaces the old one,\n"
    "                  so that a power cut cannot leave an empty page file\n"
    "  --bad-leads LIST  leave these leads out and take each one's values from its\n"
    "                  neighbours on the map grid; LIST is lead numbers 1 to 60, ranges\n"
    "                  such as 12-14 or positions a1 to j6, separated by commas, or a file\n"
    "                  of them\n"
    "  --departure FILE  draw each map as the recording's departure from the normal group\n"
    "                  of the template FILE (made by emap template), in units of its SD\n"
    "%s"
    "  --help          display this help and exit\n"
    "  --version       output version information and exit\n"
    "\n"
    "Exit status: 0 when the operator ends the run, 2 on an error in a file or the console\n"
    "(standard output that cannot be written included), or on a wrong option.\n";

// This prints the message with the offending word quoted and ends with status 2, the status the
// help gives for a wrong option. It never returns, so the switch cases that call it need no break.
[[noreturn]] void usage_error(const char* message, const char* item) {
  std::fprintf(stderr, "emap: %s '%s'\nTry 'emap --help' for more information.\n", message, item);
  std::exit(2);
}

[[noreturn]] void usage_error_text(const std::string& message) {
  std::fprintf(stderr, "emap: %s\nTry 'emap --help' for more information.\n", message.c_str());
  std::exit(2);
}

// --help and --version end here: their text written, or a failed write reported.
[[noreturn]] void exit_after_text() {
  // ferror also catches a write that failed before this flush and is not retried by it. With
  // SIGPIPE ignored in main, a closed pipe shows up here as a failed write instead of ending the
  // program. Status 0 is given only when all the text was written.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "emap: error: write error: console: %s\n", std::strerror(errno));
    std::exit(2);
  }
  std::exit(0);
}

// The sub-commands' lines of --help, after the dialogue's own text.
void write_command_summaries() {
  // With no sub-commands, no "Commands" heading is written.
  if (command_table().empty()) return;
  std::fputs("\nCommands (emap COMMAND --help describes one):\n", stdout);
  for (const Command& command : command_table()) {
    // A string_view need not end in a null, so each width comes from its size through .*
    // precision. %-14 pads the word, so "marks" gets nine spaces and every summary starts in the
    // same column.
    std::printf("  %-14.*s  %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                static_cast<int>(command.summary.size()), command.summary.data());
  }
}

void write_banner(platform::Console& console) {
  static constexpr const char* rule = "+++++++++++++++++++++++++++++++++++++++++++++++++++++++";
  platform::write_line(console, rule);
  platform::write_line(console, "このプログラムはAQRST、ASTT,AQRS,ST電位(0,40,80,120,160,");
  platform::write_line(console, "200,240,280), R波高の計測マップ表示などを行うものです。");
  platform::write_line(console, "動かす前に.dat と.id がドライブd:のフォルダ\\data\\mapに");
  platform::write_line(console, "あることを確認してください。");
  platform::write_line(console, rule);
}

// Suspect leads are warned of on standard error only: the console's text stays the dialogue's.
void warn_of_suspect_leads(platform::Console& console, const norms::LeadFindings& findings,
                           const norms::LeadSet& bad, const std::string& sample_file) {
  const std::string lines =
      norms::suspect_warnings(findings.suspicions, bad, findings.window, sample_file);
  if (lines.empty()) return;
  // Flushing the console first puts its pending prompts ahead of the warnings when both streams
  // share one terminal.
  if (console.out != nullptr) std::fflush(console.out);
  std::fputs(lines.c_str(), stderr);
}

}  // namespace

Environment read_environment() {
  // An unset variable becomes an empty string, so unset and set-but-empty read alike. An empty
  // EMAP_DATA_DIR therefore leaves the default folder.
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  Environment environment;
  environment.data_dir = variable("EMAP_DATA_DIR");
  environment.headless = variable("EMAP_HEADLESS");
  environment.console_encoding = variable("EMAP_CONSOLE_ENCODING");
  environment.x_display = variable("DISPLAY");
  environment.wayland_display = variable("WAYLAND_DISPLAY");
  // The LC_CTYPE locale must come from the environment before nl_langinfo(CODESET), which
  // otherwise reports the C locale's character set.
  std::setlocale(LC_CTYPE, "");
  environment.codeset = nl_langinfo(CODESET);
  return environment;
}

Options parse_options(int argc, char** argv, const Environment& environment) {
  // The codes start at 1, so none of them can equal ':' or '?', the values getopt_long returns for
  // its errors.
  enum {
    opt_data_dir = 1,
    opt_headless,
    opt_sync,
    opt_help,
    opt_version,
    opt_pages,
    opt_map,
    opt_bad_leads,
    opt_departure
  };
  // The table is built once and ends in the all-null row that getopt_long needs. Every map option
  // row shares opt_map and is told apart by the index getopt_long returns.
  static const std::vector<option> long_options = [] {
    std::vector<option> rows = {
        {"data-dir", required_argument, nullptr, opt_data_dir},
        {"headless", no_argument, nullptr, opt_headless},
        {"pages", required_argument, nullptr, opt_pages},
        {"sync", no_argument, nullptr, opt_sync},
        {"bad-leads", required_argument, nullptr, opt_bad_leads},
        {"departure", required_argument, nullptr, opt_departure},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
    };
    for (const pages::MapOptionName& map : pages::map_option_names) {
      rows.push_back(
          {map.name, map.takes_value ? required_argument : no_argument, nullptr, opt_map});
    }
    rows.push_back({nullptr, 0, nullptr, 0});
    return rows;
  }();
  Options options;
  // Precedence comes from order: "." by default, then EMAP_DATA_DIR, then a --data-dir parsed
  // later.
  if (!environment.data_dir.empty()) options.data_dir = environment.data_dir;
  options.encoding = platform::console_encoding(environment.console_encoding, environment.codeset);
  // The environment sets the starting value; --headless can only turn it on.
  options.display.headless = platform::headless_by_setting(false, environment.headless);
  options.display.x_display = environment.x_display;
  options.display.wayland_display = environment.wayland_display;
  // opterr = 0 silences getopt's own messages so that usage_error words them. optind = 1 starts
  // the scan at the first argument.
  opterr = 0;
  optind = 1;
  for (;;) {
    // getopt_long advances optind past the option it reads, so argv[previous] is the word to name
    // in an error message.
    const int previous = optind;
    int index = 0;
    // The leading "+" stops the scan at the first non-option without permuting argv, leaving it at
    // optind for the check after the loop. The ":" makes a missing argument return ':' instead of
    // '?'.
    const int code = getopt_long(argc, argv, "+:", long_options.data(), &index);
    if (code == -1) break;
    switch (code) {
      case opt_map: {
        std::string error;
        // index is the matched row, so long_options[index].name tells take_map_option which map
        // option this is.
        if (!pages::take_map_option(long_options[index].name, optarg, options.maps, error)) {
          usage_error_text(error);
        }
        break;
      }
      case opt_data_dir:
        options.data_dir = optarg;
        break;
      case opt_headless:
        options.display.headless = true;
        break;
      case opt_sync:
        options.sync = true;
        break;
      case opt_pages: {
        std::string bad;
        const std::optional<pages::PageFormats> formats =
            pages::parse_page_formats(optarg, false, bad);
        if (!formats) usage_error("unknown page format", bad.c_str());
        options.pages = *formats;
        // For example, --pages pdf gives the BMP files and NAMEmaps.pdf.
        options.pages.bmp = true;  // the dialogue's own files, whatever the list
        break;
      }
      case opt_bad_leads: {
        std::string error;
        if (!norms::take_bad_leads_option(optarg, options.norms, error)) usage_error_text(error);
        break;
      }
      case opt_departure:
        norms::take_departure_option(optarg, options.norms);
        break;
      case opt_help:
        // The help text goes to standard output. exit_after_text never returns, so no break
        // follows.
        std::printf(usage_text, pages::map_options_help);
        write_command_summaries();
        exit_after_text();
      case opt_version:
        std::puts("emap " EMAP_VERSION);
        exit_after_text();
      case ':':
        usage_error("option requires an argument --", argv[previous]);
      // Everything else, including getopt's '?' for an unknown or ambiguous option, is reported as
      // unrecognized.
      default:
        usage_error("unrecognized option", argv[previous]);
    }
  }
  // The dialogue takes its recording name from standard input, so any word left over is an error.
  // For example, "emap foo" fails here when foo is no command word.
  if (optind < argc) usage_error("unexpected argument", argv[optind]);
  return options;
}

void main_driver(platform::Console& console, platform::Surface& surface,
                 const platform::DataFolder& folder, input::Recording& recording,
                 measure::Measurements& measurements, emapsub2::MapGrid& grid,
                 const pages::PageFormats& formats, const pages::MapOptions& maps,
                 const norms::NormSettings& norms, measure::Measurements* departures) {
  // apply_lead_norms always needs departure storage, so a local one stands in when the caller
  // gives none. The drawing only sees departures when a template is set.
  measure::Measurements unused_departures;
  if (departures == nullptr) departures = &unused_departures;
  // The drawing marks the bad leads, and draws the departures when there is a template.
  pages::MapOptions map_options = maps;
  // The caller's map options are copied so that the bad leads and departures can be added without
  // touching them.
  map_options.bad_leads = norms.bad_leads;
  if (norms.departure_template != nullptr) map_options.departure = departures;
  write_banner(console);
  for (;;) {
    // measurements persists from one cycle to the next. Its first six maps are zeroed at the start
    // of each cycle, before the next name is read.
    measure::zero_first_six_maps(measurements);
    platform::write_line(console, "データファイル名をいれてください。 (xxx.ds):");
    platform::read_character_value(console, recording.RECORDING_NAME, "recording name");
    input::read_recording(console, folder, recording);
    measure::measure_recording(recording, measurements,
                               input::report_name(folder, platform::view(recording.SE_PATH)));
    // The findings must come after measurement, which they judge, and before the pages are drawn.
    // The warnings name the recording by its sample file.
    const norms::LeadFindings findings =
        norms::apply_lead_norms(recording, measurements, norms, *departures);
    warn_of_suspect_leads(console, findings, norms.bad_leads,
                          input::report_name(folder, platform::view(recording.DS_PATH)));
    pages::draw_map_pages(surface, console, folder, recording, measurements, grid, formats,
                          map_options);
    platform::write_line(console, "次のデータの処理をしますか？ yes or no (1/0)  :");
    const std::int32_t ANSWER = platform::read_integer_value(console, 3, "answer");
    // Only 0 ends the dialogue; any other integer starts another cycle. Failures are not caught
    // here and pass to the caller as platform::Failure.
    if (ANSWER == 0) return;
    // CHART_FEED runs only between cycles, never after the last recording.
    emapsub2::CHART_FEED(surface, 0);
  }
}

}  // namespace emap::driver
