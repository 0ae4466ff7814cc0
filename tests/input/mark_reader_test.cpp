// The mark file's first line as four 5-column integer fields, and its two failures.
#include "input/mark_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/error.hpp"

namespace emap::input {
namespace {

// Each row pairs the first line of a mark file with the four marks read from it; the fields are
// taken by column, not by blank, so "10 250 300 600" reads 1025 from its first five columns.
TEST(MarkFile, FourFieldsOfFiveColumns) {
  const struct {
    const char* text;
    std::array<std::int32_t, 4> marks;
  } rows[] = {
      {"   10  250  300  600\n", {10, 250, 300, 600}},
      // Read by columns, single blanks put 10 and 25 in one field.
      {"10 250 300 600\n", {1025, 300, 600, 0}},
      {"10,250,300,600\n", {10, 250, 300, 600}},
      {"   10  250  300  600\r\nlater lines are not read", {10, 250, 300, 600}},
      {"   10  250  300  600 and so on past column 20", {10, 250, 300, 600}},
      {"   10  250", {10, 250, 0, 0}},
      {"\n1 2 3 4\n", {0, 0, 0, 0}},
      {"  -5   +7    -    +", {-5, 7, 0, 0}},
      {"1\t2 3-9999,99999", {123, -9999, 0, 99999}},
      {" , , , ,", {0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    Recording recording;
    // The marks start at 77, so a row that expects 0 shows that an absent or blank field writes
    // zero rather than keeping the old contents.
    recording.QRS_ONSET = recording.MARK_2 = recording.J_POINT = recording.T_END = 77;
    // Only the first line counts: the text "\n1 2 3 4\n" gives four zeros.
    read_marks(row.text, "x.se", recording);
    // The fields in order, 1 to 4, are the names a failure report gives them.
    const std::array<std::int32_t, 4> marks = {recording.QRS_ONSET, recording.MARK_2,
                                               recording.J_POINT, recording.T_END};
    EXPECT_EQ(marks, row.marks) << row.text;
  }
}

// Each text must throw, and the report names line, field, field name and its 1-based columns, with
// a carriage return shown as \x0d.
TEST(MarkFile, Failures) {
  const struct {
    const char* text;
    const char* report;
  } rows[] = {
      {"", "emap: error: end of file during read: x.se: line 1"},
      {"  1a   250",
       "emap: error: input conversion error: x.se: line 1, field 1 (QRS_ONSET), "
       "columns 1-5: found \"  1a \""},
      {"  100  200  2x0  300",
       "emap: error: input conversion error: x.se: line 1, field 3 (J_POINT), columns 11-15: "
       "found \"  2x0\""},
      {"1,2,3,4.5",
       "emap: error: input conversion error: x.se: line 1, field 4 (T_END), "
       "columns 7-9: found \"4.5\""},
      {"  1-2",
       "emap: error: input conversion error: x.se: line 1, field 1 (QRS_ONSET), "
       "columns 1-5: found \"  1-2\""},
      {"10\r20\n",
       "emap: error: input conversion error: x.se: line 1, field 1 (QRS_ONSET), "
       "columns 1-5: found \"10\\x0d20\""},
  };
  for (const auto& row : rows) {
    Recording recording;
    try {
      read_marks(row.text, "x.se", recording);
      // This is reached only when read_marks returned without throwing.
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const platform::Failure& failure) {
      EXPECT_STREQ(failure.what(), row.report);
    }
  }
}

}  // namespace
}  // namespace emap::input
