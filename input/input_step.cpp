// read_recording: the input step (not yet reading: the recording storage is left as it is).
#include "input/input_step.hpp"

namespace emap::input {

void read_recording(platform::Console&, const platform::DataFolder&, Recording&) {}

}  // namespace emap::input
