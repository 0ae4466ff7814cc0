// A workspace reused from detection to detection, as a batch worker reuses its own: once it has
// grown to the record, a detection allocates nothing but its result.
//
// The program's operator new is replaced here (for this test program only) by one that counts
// its calls while `counting` is set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "input/recording.hpp"
#include "input/sample_reader.hpp"
#include "marks/detector.hpp"
#include "tests/support/process.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The deletes free what the new above took from malloc; GCC, seeing the memory of a
// `new` expression reach free through inlining, cannot tell that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace emap::marks {
namespace {

// The normal example's beat repeated eight times (RR 750 ms), every mark of every beat found:
// the second detection with the same workspace makes one allocation, the result's beats.
TEST(DetectorWorkspace, AReusedWorkspaceLeavesOnlyTheResultToAllocate) {
  static input::Recording recording;
  const std::string path = (test::source_dir() / "examples" / "normal.ds").string();
  input::read_samples(test::read_file_bytes(path), path, recording);
  constexpr int from = 199, length = 750, beats = 8;
  std::vector<std::vector<float>> train(input::channels);
  for (int c = 1; c <= input::channels; ++c) {
    for (int b = 0; b < beats; ++b) {
      for (int i = 0; i < length; ++i) train[c - 1].push_back(recording.SAMPLES(from + 1 + i, c));
    }
  }
  LeadSignals signals;
  signals.rate_hz = 1000.0;
  signals.microvolts_per_unit = 8.0 * 0.3125;
  for (const auto& channel : train) signals.leads.emplace_back(channel);

  Workspace workspace;
  const Detection first = detect_marks(signals, workspace);
  ASSERT_EQ(first.beats.size(), static_cast<std::size_t>(beats));
  for (const BeatMarks& beat : first.beats) {
    ASSERT_TRUE(beat.qrs_onset_ms && beat.j_point_ms && beat.t_end_ms);
  }
  ASSERT_TRUE(first.notes.empty());

  allocations = 0;
  counting = true;
  const Detection second = detect_marks(signals, workspace);
  counting = false;
  EXPECT_EQ(allocations.load(), 1);
  EXPECT_EQ(second.beats.size(), first.beats.size());
}

}  // namespace
}  // namespace emap::marks
