// measure_recording: the measurement step (not yet measuring: the table is left as it is).
#include "measure/measure_step.hpp"

namespace emap::measure {

void measure_recording(const input::Recording&, Measurements&) {}

}  // namespace emap::measure
