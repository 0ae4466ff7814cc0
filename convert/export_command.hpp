// emap export [--data-dir DIR] NAME --to edf|bdf|gdf OUT: a recording's 64 channels written for
// other tools.
//
// recording_signal_set: a recording as a signal set: 64 channels in microvolts at 1 kHz, labels
//                       by map position, the marks as events
// run_export: the command's entry in the command table
#pragma once

#include "formats/signal_set.hpp"
#include "input/recording.hpp"

namespace emap::convert {

// Channel c is labelled with its map position ("a1" .. "j6") when it carries a lead and "chC"
// for the four unmapped channels; the values are SAMPLES x GAIN x 0.3125 microvolts, stored in
// steps of one raw unit. Marks in 1..1024 become events "QRS onset", "mark 2", "J point" and
// "T end" at their samples; with `has_header`, the header's date and time is the start time.
formats::SignalSet recording_signal_set(const input::Recording& recording, bool has_header,
                                        bool has_marks);

int run_export(int argc, char** argv);

}  // namespace emap::convert
