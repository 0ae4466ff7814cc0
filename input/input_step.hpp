// The input step: from RECORDING_NAME, the seven file names; then the sample, header and mark
// files read into the recording storage, with their echo lines on the console.
//
// read_recording: the whole step, run once per cycle after the name has been typed
#pragma once

#include "input/recording.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace emap::input {

void read_recording(platform::Console& console, const platform::DataFolder& folder,
                    Recording& recording);

}  // namespace emap::input
