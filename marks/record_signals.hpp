// The leads of a record read by formats/, as the detector takes them.
//
// lowest_rate_hz, refuse_slow_rate: the lowest sampling rate the beat marks are detected at
// microvolts_per: how many microvolts one unit of a channel's values is
// is_ecg_lead: whether a channel is an electrocardiographic lead, by its label and unit
// select_leads: the channels named by a --leads list (labels or 1-based indices), or every lead
// record_signals: the chosen channels as float microvolts in `storage`, viewed as LeadSignals
// append_record_signals, lead_signals: the same for a record read a stretch at a time
// bridge_invalid_samples: stretches of a lead that are no potential, bridged for the search
// mark_beats_beside_invalid: the beats whose delineation met such stretches, unmarked or marked
//   on the leads left
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/signal_set.hpp"
#include "marks/detector.hpp"

namespace emap::marks {

// A record sampled more slowly has samples 10 ms or more apart, as long as the marks' own
// scatter, and its QRS complexes only a few samples long: its marks are not detected.
inline constexpr double lowest_rate_hz = 100.0;

// A record at `rate_hz` below lowest_rate_hz (or not a number) is the default error of
// `failure_kind` for `file`, at the place "sampling rate"; any other rate passes.
void refuse_slow_rate(double rate_hz, std::string_view failure_kind, std::string_view file);

// 1000 for "mV", 1 for "uV" or "µV", 1e6 for "V", 0.001 for "nV" (the units the importer
// converts), 1000 for a unit the file leaves out (the WFDB default); empty for any other unit.
std::optional<double> microvolts_per(std::string_view unit);

bool is_ecg_lead(const formats::Channel& channel);

// A comma-separated list of labels (matched without regard to case) or 1-based indices, all of
// one sampling rate. An empty list chooses every ECG lead sampled at the rate most of the
// record's ECG leads share (the higher of two as common). Fills `chosen` with 0-based indices, or
// returns why not.
std::optional<std::string> select_leads(const formats::SignalSet& set, std::string_view list,
                                        std::vector<std::size_t>& chosen);

// The chosen channels, all of one rate (theirs, which may differ from the set's frame rate),
// converted to microvolts as floats.
LeadSignals record_signals(const formats::SignalSet& set, const std::vector<std::size_t>& chosen,
                           std::vector<std::vector<float>>& storage);

// The chosen channels of one stretch of a record (`part`, as a WFDB record is read a stretch at
// a time) converted as record_signals converts them, appended to `storage`.
void append_record_signals(const formats::SignalSet& part, const std::vector<std::size_t>& chosen,
                           std::vector<std::vector<float>>& storage);
// `storage`, the chosen channels of `set` made floats, viewed as LeadSignals.
LeadSignals lead_signals(const formats::SignalSet& set, const std::vector<std::size_t>& chosen,
                         const std::vector<std::vector<float>>& storage);

// A stretch of one lead's samples, [first, last) at the record's rate, that are no potential:
// not finite numbers (invalid samples of the file, or values beyond a float's range), beyond any
// electrode potential (largest_potential_uv: a converter's glitch, where at most 1 % of the
// lead's samples do; more are a lead wrongly scaled, left for the detector to set aside), or one
// value held for stuck_lead_s or longer (a lead come off or an amplifier stuck: a live lead is
// never that still, its noise alone moves it).
struct InvalidStretch {
  std::size_t lead = 0;  // index into `storage`
  std::size_t first = 0, last = 0;
  bool stuck = false;  // every sample of it is of a value held that long
};

inline constexpr double stuck_lead_s = 2.0;

// Each stretch of such samples of a lead (at `rate_hz`) that has valid ones is bridged by the
// straight line between the valid samples either side (or the one valid neighbour held, at an
// end), so that the search for complexes runs through it as through a quiet stretch and the
// lead's step into and out of a held value is no complex; the stretches are returned, in lead
// and time order, for the caller to mark no beat across them. A lead with no valid sample at
// all is left as it is, for the detector to set aside.
std::vector<InvalidStretch> bridge_invalid_samples(std::vector<std::vector<float>>& storage,
                                                   double rate_hz);

// The beats of `detection` (of `signals`, bridged) beside the `invalid` stretches: a beat whose
// delineation reads the end of a stretch (250 ms before its R peak to 600 ms after, or to
// 100 ms past a T end found later), or that lies in stretches of every lead, keeps its R peak
// and loses its marks. A beat inside stretches of some leads is delineated on the others, the
// bridged leads (straight lines) taking no part in it: as it was, with two or more left; with
// one left, again on that lead alone (the several leads' rules applied to one lead's velocity
// take a Q wave's trough for the end of a P wave), runs of such beats together, from a minute
// before to a minute after, each beat found there at its R peak taking those marks and the
// notes on it (in place of the first detection's), one not found losing its marks. Returns a
// note for each beat that lost its marks.
std::vector<std::string> mark_beats_beside_invalid(const LeadSignals& signals,
                                                   const std::vector<InvalidStretch>& invalid,
                                                   Workspace& workspace, Detection& detection);

}  // namespace emap::marks
