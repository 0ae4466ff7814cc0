// A real-size recording for the measurement benchmarks: every sample uniform noise of +-2000
// units (seed 7), a 100 ms QRS and a 350 ms ST-T, gain 4.
#pragma once

#include <memory>
#include <random>

#include "input/recording.hpp"

inline std::unique_ptr<emap::input::Recording> noise_recording() {
  auto rec = std::make_unique<emap::input::Recording>();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> raw(-2000.0f, 2000.0f);
  for (float& sample : rec->samples) sample = raw(random);
  rec->QRS_ONSET = 200;
  rec->J_POINT = 300;
  rec->T_END = 650;
  rec->GAIN = 4.0f;
  return rec;
}
