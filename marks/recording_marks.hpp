// Marks detected on one of the program's own recordings: one beat in 1024 ms of 64 channels.
//
// RecordingMarks: the four marks as sample numbers, each empty when it was not found
// detect_recording_marks: the detector run on SAMPLES, the beat chosen, times made sample numbers
// mark_line: the four marks in the mark file's 5-column fields
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/recording.hpp"
#include "marks/detector.hpp"

namespace emap::marks {

struct RecordingMarks {
  // Sample numbers (1-based, 1 ms apart), as the mark file holds them.
  std::optional<std::int32_t> QRS_ONSET, MARK_2, J_POINT, T_END;
  std::vector<std::string> notes;  // why a mark is empty, which channels were set aside
  bool complete() const { return QRS_ONSET && MARK_2 && J_POINT && T_END; }
};

// Runs the detector over all 64 channels of SAMPLES, in microvolts (GAIN x 0.3125 per raw
// unit). With several beats in the window, the one of the largest complex among those with
// every mark found is taken (the largest of all when no beat is whole).
RecordingMarks detect_recording_marks(const input::Recording& recording, Workspace& workspace);

// "  300  342  395  700\n": QRS onset, R peak, J point and T end right-aligned in columns 1-5,
// 6-10, 11-15 and 16-20. All four marks must be present.
std::string mark_line(const RecordingMarks& marks);

}  // namespace emap::marks
