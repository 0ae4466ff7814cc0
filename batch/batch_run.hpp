// A batch run: every listed recording through the input, measurement and pages steps, on worker
// threads with storage of their own, its rows written in recording order.
//
// RunSettings: where the outputs go, which pages, how many workers, what is shown
// Worker: one worker's storage and the steps for one recording
// RecordingOutcome: a recording's rows of the three tables, or its failure
// run_batch: the whole run; returns the exit status
#pragma once

#include <string>
#include <vector>

#include "batch/batch_files.hpp"
#include "batch/recording_list.hpp"
#include "convert/import_options.hpp"
#include "emapsub2/map_grid.hpp"
#include "input/recording.hpp"
#include "marks/detector.hpp"
#include "measure/measurements.hpp"
#include "norms/lead_norms.hpp"
#include "pages/map_options.hpp"
#include "pages/page_formats.hpp"
#include "platform/console.hpp"
#include "platform/surface.hpp"

namespace emap::batch {

struct RunSettings {
  std::string out = "emap-out";
  pages::PageFormats pages;  // all false for --pages none
  pages::MapOptions maps;    // how the maps are drawn: --interval, --levels, --colour ...
  bool draws() const { return pages.bmp || pages.png || pages.vector(); }
  int jobs = 1;
  bool quiet = false;
  Shard shard;
  std::string run;                // run_identity of the whole list, kept in a shard's record
  convert::ImportOptions import;  // for the recording files of other systems
  norms::NormSettings norms;      // --bad-leads and --departure
};

// The CPUs this process may run on (its affinity mask, as Slurm and taskset set it).
int default_job_count();

// Exit statuses of a run.
inline constexpr int exit_all_done = 0;
inline constexpr int exit_some_failed = 1;
inline constexpr int exit_usage = 2;

struct RecordingOutcome {
  bool failed = false;
  int pages_not_saved = 0;
  std::string rows[table_count];  // the recording's records of each table
  std::string error_line;         // the failure as the dialogue reports it, with its line end
  std::string warnings;           // the suspect leads' warning lines
};

class Worker {
 public:
  // A worker that draws pages has its fonts loaded first.
  explicit Worker(bool draws);
  // Reads, measures and draws one recording from a fresh state, as the dialogue's first cycle
  // would, and formats its rows.
  void process(const ListedRecording& listed, const RunSettings& settings,
               RecordingOutcome& outcome);
  // The reading and measuring steps of process, with the lead norms applied after measuring;
  // a failure is raised as platform::Failure. True when the recording's header file was read.
  bool read_and_measure(const ListedRecording& listed, const RunSettings& settings);
  const measure::Measurements& measurements() const { return measurements_; }
  const norms::LeadFindings& findings() const { return findings_; }

 private:
  // A recording file of another system into the recording storage, as `emap import` reads it.
  // `marks_where` is the file the marks came from; true when they are the detector's.
  bool import_recording(const std::string& input, const convert::ImportOptions& options,
                        std::string& marks_where);

  input::Recording recording_;
  measure::Measurements measurements_;
  measure::Measurements departures_;  // with a template
  norms::LeadFindings findings_;
  emapsub2::MapGrid grid_;
  marks::Workspace marks_workspace_;  // for --marks auto
  bool marks_detected_ = false;       // the recording's marks are the detector's
  platform::Surface surface_;
  platform::Console console_;  // discards the map reports
  std::string buffer_;
};

// Runs the recordings of `list` (the whole sorted list) that belong to the settings' shard.
int run_batch(const RunSettings& settings, const std::vector<ListedRecording>& list);

}  // namespace emap::batch
