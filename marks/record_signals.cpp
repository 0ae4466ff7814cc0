// refuse_slow_rate, microvolts_per, is_ecg_lead, select_leads, record_signals,
// bridge_invalid_samples, mark_beats_beside_invalid
#include "marks/record_signals.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/error.hpp"

namespace emap::marks {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// "MLII, V5": the labels of a record's signals, for a note on what it holds.
std::string labels_of(const formats::SignalSet& set) {
  std::string labels;
  for (const formats::Channel& channel : set.channels) {
    labels += (labels.empty() ? "" : ", ") + std::string(trim(channel.label));
  }
  return labels;
}

// At most one sample in this many beyond any electrode potential are glitches; more are a lead
// wrongly scaled.
constexpr std::size_t glitch_share_divisor = 100;

// The stretch around a beat's R peak that its delineation reads: its PR segment before, its T
// wave after, and past a T end found later than that, the level that follows it.
constexpr double invalid_guard_before_ms = 250.0, invalid_guard_after_ms = 600.0;
constexpr double invalid_guard_after_t_end_ms = 100.0;

}  // namespace

void refuse_slow_rate(double rate_hz, std::string_view failure_kind, std::string_view file) {
  if (rate_hz >= lowest_rate_hz) return;
  char found[96];
  std::snprintf(found, sizeof found, "%g Hz, below the %g Hz the beat marks need", rate_hz,
                lowest_rate_hz);
  platform::default_error(failure_kind, file, "sampling rate", found);
}

std::optional<double> microvolts_per(std::string_view unit) {
  const std::string u = lower(trim(unit));
  if (u.empty() || u == "mv") return 1000.0;
  if (u == "uv" || u == "\xc2\xb5v" || u == "\xce\xbcv") return 1.0;
  if (u == "v") return 1.0e6;
  if (u == "nv") return 1.0e-3;
  return std::nullopt;
}

bool is_ecg_lead(const formats::Channel& channel) {
  if (!microvolts_per(channel.unit)) return false;
  const std::string label = lower(trim(channel.label));
  // Channels of other kinds that records carry beside the leads.
  static constexpr std::string_view others[] = {"resp", "pleth", "abp",   "bp",     "art",
                                                "pap",  "cvp",   "spo2",  "eeg",    "emg",
                                                "eog",  "temp",  "event", "status", "annotation"};
  for (std::string_view other : others) {
    if (label.find(other) != std::string::npos) return false;
  }
  return true;
}

std::optional<std::string> select_leads(const formats::SignalSet& set, std::string_view list,
                                        std::vector<std::size_t>& chosen) {
  chosen.clear();
  if (trim(list).empty()) {
    // A record may hold its leads at several rates, and at a rate other than its frames'
    // (several samples a frame): the rate most leads share is taken, the higher of two as
    // common.
    double rate = 0.0;
    std::size_t sharing = 0;
    for (const formats::Channel& channel : set.channels) {
      if (!is_ecg_lead(channel)) continue;
      const auto count = static_cast<std::size_t>(
          std::count_if(set.channels.begin(), set.channels.end(), [&](const formats::Channel& c) {
            return is_ecg_lead(c) && c.rate_hz == channel.rate_hz;
          }));
      if (count > sharing || (count == sharing && channel.rate_hz > rate)) {
        rate = channel.rate_hz;
        sharing = count;
      }
    }
    for (std::size_t c = 0; c < set.channels.size(); ++c) {
      if (is_ecg_lead(set.channels[c]) && set.channels[c].rate_hz == rate) chosen.push_back(c);
    }
    if (chosen.empty()) return "no ECG lead among " + labels_of(set) + " (--leads chooses signals)";
    return std::nullopt;
  }
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item.empty()) return "an empty item in the lead list";
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), index);
    const bool numbered = end == item.data() + item.size() && error != std::errc::invalid_argument;
    std::optional<std::size_t> found;
    if (numbered) {
      if (error == std::errc() && index >= 1 && index <= set.channels.size()) found = index - 1;
    } else {
      for (std::size_t c = 0; c < set.channels.size(); ++c) {
        if (lower(trim(set.channels[c].label)) == lower(item)) {
          found = c;
          break;
        }
      }
    }
    if (!found && numbered) {
      return "no signal " + std::string(item) + ": the signals are numbered 1 to " +
             std::to_string(set.channels.size());
    }
    if (!found) return "no signal '" + std::string(item) + "'; the record's are " + labels_of(set);
    const formats::Channel& channel = set.channels[*found];
    if (!microvolts_per(channel.unit)) {
      return "signal '" + std::string(item) + "' is in " + channel.unit + ", not a voltage";
    }
    if (!chosen.empty() && channel.rate_hz != set.channels[chosen.front()].rate_hz) {
      char rates[96];
      std::snprintf(rates, sizeof rates, "' is sampled at %g Hz, '%s' at %g Hz", channel.rate_hz,
                    std::string(trim(set.channels[chosen.front()].label)).c_str(),
                    set.channels[chosen.front()].rate_hz);
      return "signal '" + std::string(item) + rates + ": the leads must share one rate";
    }
    if (std::find(chosen.begin(), chosen.end(), *found) == chosen.end()) chosen.push_back(*found);
  }
  return std::nullopt;
}

namespace {

// The values of `channel` in microvolts as floats, appended to `lead`.
void append_microvolts(const formats::Channel& channel, std::vector<float>& lead) {
  const double scale = microvolts_per(channel.unit).value_or(1000.0);
  const std::size_t from = lead.size();
  lead.resize(from + channel.values.size());
  for (std::size_t k = 0; k < channel.values.size(); ++k) {
    lead[from + k] = static_cast<float>(channel.values[k] * scale);
  }
}

}  // namespace

LeadSignals record_signals(const formats::SignalSet& set, const std::vector<std::size_t>& chosen,
                           std::vector<std::vector<float>>& storage) {
  storage.resize(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    storage[i].clear();
    append_microvolts(set.channels[chosen[i]], storage[i]);
  }
  return lead_signals(set, chosen, storage);
}

void append_record_signals(const formats::SignalSet& part, const std::vector<std::size_t>& chosen,
                           std::vector<std::vector<float>>& storage) {
  storage.resize(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    append_microvolts(part.channels[chosen[i]], storage[i]);
  }
}

LeadSignals lead_signals(const formats::SignalSet& set, const std::vector<std::size_t>& chosen,
                         const std::vector<std::vector<float>>& storage) {
  LeadSignals signals;
  signals.rate_hz = chosen.empty() ? set.rate_hz : set.channels[chosen.front()].rate_hz;
  signals.microvolts_per_unit = 1.0;
  for (const auto& lead : storage) signals.leads.emplace_back(lead);
  return signals;
}

std::vector<InvalidStretch> bridge_invalid_samples(std::vector<std::vector<float>>& storage,
                                                   double rate_hz) {
  std::vector<InvalidStretch> stretches;
  const auto stuck_samples =
      std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(stuck_lead_s * rate_hz)));
  for (std::size_t l = 0; l < storage.size(); ++l) {
    std::vector<float>& lead = storage[l];
    // A few samples beyond any electrode potential are a converter's glitches, invalid as a
    // non-number is; left in, they would set their whole lead aside. Many are a lead wrongly
    // scaled, which the detector sets aside whole: they stay as they are.
    const auto beyond = [](float value) {
      return std::isfinite(value) && std::abs(value) > largest_potential_uv;
    };
    const bool glitches =
        static_cast<std::size_t>(std::count_if(lead.begin(), lead.end(), beyond)) <=
        lead.size() / glitch_share_divisor;
    const auto finite = [&](float value) {
      return std::isfinite(value) && !(glitches && beyond(value));
    };
    if (std::none_of(lead.begin(), lead.end(), finite)) continue;
    // The end of the run of samples equal to lead[k], a finite one.
    const auto run_end = [&](std::size_t k) {
      std::size_t end = k + 1;
      while (end < lead.size() && lead[end] == lead[k]) ++end;
      return end;
    };
    for (std::size_t k = 0; k < lead.size();) {
      if (finite(lead[k])) {
        const std::size_t end = run_end(k);
        if (end - k < stuck_samples) {
          k = end;
          continue;
        }
      }
      // Non-numbers and held values, one after another, make one stretch.
      std::size_t end = k;
      bool stuck = true;
      while (end < lead.size()) {
        if (!finite(lead[end])) {
          stuck = false;
          ++end;
          continue;
        }
        const std::size_t held = run_end(end);
        if (held - end < stuck_samples) break;
        end = held;
      }
      // A lead held or invalid throughout has nothing to bridge from.
      if (k == 0 && end == lead.size()) break;
      const float before = k > 0 ? lead[k - 1] : lead[end];
      const float after = end < lead.size() ? lead[end] : before;
      const double span = static_cast<double>(end - k + 1);
      for (std::size_t i = k; i < end; ++i) {
        const double t = static_cast<double>(i - k + 1) / span;
        lead[i] = static_cast<float>(before + (static_cast<double>(after) - before) * t);
      }
      stretches.push_back({l, k, end, stuck});
      k = end;
    }
  }
  return stretches;
}

std::vector<std::string> mark_beats_beside_invalid(const LeadSignals& signals,
                                                   const std::vector<InvalidStretch>& invalid,
                                                   Workspace& workspace, Detection& detection) {
  const std::size_t leads = signals.leads.size();
  const double ms_per_sample = 1000.0 / signals.rate_hz;
  std::vector<std::string> notes;
  // Each beat: kept, unmarked, or inside stretches of every lead but one, delineated again on
  // that lead alone (`live`).
  constexpr std::size_t no_lead = static_cast<std::size_t>(-1);
  std::vector<std::size_t> live(detection.beats.size(), no_lead);
  std::vector<char> unmarked(detection.beats.size(), 0);
  std::vector<char> lead_met(leads);
  for (std::size_t b = 0; b < detection.beats.size(); ++b) {
    const BeatMarks& beat = detection.beats[b];
    // The T wave is sought up to 700 ms past the onset: a T end found in bridged samples lies
    // beyond the fixed stretch.
    const double from_ms = beat.r_peak_ms - invalid_guard_before_ms;
    const double reach_ms =
        std::max(beat.r_peak_ms + invalid_guard_after_ms,
                 beat.t_end_ms ? *beat.t_end_ms + invalid_guard_after_t_end_ms : 0.0);
    std::fill(lead_met.begin(), lead_met.end(), 0);
    for (const InvalidStretch& stretch : invalid) {
      const double first_ms = static_cast<double>(stretch.first) * ms_per_sample;
      const double last_ms = static_cast<double>(stretch.last) * ms_per_sample;
      if (first_ms >= reach_ms || last_ms <= from_ms) continue;
      lead_met[stretch.lead] = 1;
      if (first_ms > from_ms || last_ms < reach_ms) unmarked[b] = 1;
    }
    const auto met = static_cast<std::size_t>(std::count(lead_met.begin(), lead_met.end(), 1));
    if (met == leads) unmarked[b] = 1;
    if (!unmarked[b] && met > 0 && met + 1 == leads) {
      live[b] = static_cast<std::size_t>(std::find(lead_met.begin(), lead_met.end(), 0) -
                                         lead_met.begin());
    }
  }
  // Runs of such beats on one lead, less than a window's overlap apart, are delineated again
  // together: that lead alone from a minute before the first to a minute after the last, as
  // --leads would take it. A beat found there at its R peak takes the marks found so, and the
  // notes on it; one not found is unmarked.
  constexpr double one_lead_reach_ms = 60'000.0, same_beat_ms = 10.0;
  std::vector<std::string> one_lead_notes;
  std::vector<char> redone(detection.beats.size(), 0);
  for (std::size_t b = 0; b < detection.beats.size();) {
    if (live[b] == no_lead) {
      ++b;
      continue;
    }
    std::size_t end = b + 1;
    for (std::size_t k = b + 1; k < detection.beats.size(); ++k) {
      if (detection.beats[k].r_peak_ms - detection.beats[end - 1].r_peak_ms > one_lead_reach_ms)
        break;
      if (live[k] == live[b]) end = k + 1;
    }
    const std::span<const float> lead = signals.leads[live[b]];
    const auto sample_at = [&](double ms) {
      return static_cast<std::size_t>(
          std::clamp(ms / ms_per_sample, 0.0, static_cast<double>(lead.size())));
    };
    const std::size_t first = sample_at(detection.beats[b].r_peak_ms - one_lead_reach_ms);
    const std::size_t last = sample_at(detection.beats[end - 1].r_peak_ms + one_lead_reach_ms);
    const double shift_ms = static_cast<double>(first) * ms_per_sample;
    LeadSignals one{signals.rate_hz, {lead.subspan(first, last - first)}, 1.0};
    const Detection again = detect_marks(one, workspace);
    for (std::size_t k = b; k < end; ++k) {
      if (live[k] != live[b]) continue;
      BeatMarks& beat = detection.beats[k];
      redone[k] = 1;
      const auto found = std::find_if(again.beats.begin(), again.beats.end(), [&](const auto& x) {
        return std::abs(x.r_peak_ms + shift_ms - beat.r_peak_ms) <= same_beat_ms;
      });
      if (found == again.beats.end()) {
        unmarked[k] = 1;
        continue;
      }
      const auto shifted = [&](std::optional<double> ms) {
        return ms ? std::optional<double>(*ms + shift_ms) : std::nullopt;
      };
      beat = *found;
      beat.r_peak_ms += shift_ms;
      beat.qrs_onset_ms = shifted(found->qrs_onset_ms);
      beat.j_point_ms = shifted(found->j_point_ms);
      beat.t_end_ms = shifted(found->t_end_ms);
      // The notes on that beat, numbered and timed as in the record.
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "beat %zu (R peak at %.1f ms): ",
                    static_cast<std::size_t>(found - again.beats.begin()) + 1, found->r_peak_ms);
      for (const std::string& note : again.notes) {
        if (note.rfind(prefix, 0) != 0) continue;
        char own[64];
        std::snprintf(own, sizeof own, "beat %zu (R peak at %.1f ms): ", k + 1, beat.r_peak_ms);
        one_lead_notes.push_back(own + note.substr(std::strlen(prefix)));
      }
    }
    b = end;
  }
  if (std::find(redone.begin(), redone.end(), 1) != redone.end()) {
    // The detector's notes on the beats delineated again give way to the new ones.
    std::erase_if(detection.notes, [&](const std::string& note) {
      std::size_t number = 0;
      if (note.rfind("beat ", 0) != 0) return false;
      std::from_chars(note.data() + 5, note.data() + note.size(), number);
      return number >= 1 && number <= redone.size() && redone[number - 1] != 0;
    });
    detection.notes.insert(detection.notes.end(), one_lead_notes.begin(), one_lead_notes.end());
  }
  for (std::size_t b = 0; b < detection.beats.size(); ++b) {
    if (!unmarked[b]) continue;
    BeatMarks& beat = detection.beats[b];
    beat.qrs_onset_ms.reset();
    beat.j_point_ms.reset();
    beat.t_end_ms.reset();
    char note[112];
    std::snprintf(note, sizeof note,
                  "beat %zu (R peak at %.1f ms): no marks: samples not valid within the beat",
                  b + 1, beat.r_peak_ms);
    notes.emplace_back(note);
  }
  return notes;
}

}  // namespace emap::marks
