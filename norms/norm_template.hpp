// A template of a normal group: each lead's and measurement's mean and standard deviation over a
// group of normal recordings, its file, and the departure of a recording from it.
//
// NormTemplate: the group's recordings, MEAN(k, m) and SD(k, m)
// TemplateBuilder: adds recordings one at a time, then gives the template
// template_text: the template file, CSV with a header
// parse_template, read_template: a template file read back, every fault a default error
// compute_departures: (value - mean) / SD of every lead and map, in units of SD
//
// The file, one record a line, fields as RFC 4180 has them:
//   emap template,1
//   recordings,N                       N >= 10
//   recording,NAME                     N records, in the group's order
//   lead,column,ring,AQRST mean (uV*ms),AQRST SD (uV*ms),...,R mean (uV),R SD (uV)
//   1,a,1,...                          60 records, leads 1 to 60
// Numbers are the shortest decimal forms that read back to the identical 64-bit value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure/measurements.hpp"

namespace emap::norms {

// A group smaller than this gives no usable standard deviation.
inline constexpr int template_minimum = 10;

// The kind of failure a template file's faults are reported as.
inline constexpr std::string_view template_file_error = "template file error";

// The twelve maps' names in the file's columns, by column of MEASUREMENTS from 1, and their unit.
extern const std::array<std::string_view, measure::map_count + 1> template_map_names;
std::string_view template_unit(int map);

struct NormTemplate {
  std::vector<std::string> recordings;
  // Microvolt-ms for the areas, microvolts for the potentials and R, as MEASUREMENTS.
  std::array<double, measure::lead_count * measure::map_count> means{};
  std::array<double, measure::lead_count * measure::map_count> sds{};

  double& MEAN(int k, int m) { return means[index(k, m)]; }
  double MEAN(int k, int m) const { return means[index(k, m)]; }
  double& SD(int k, int m) { return sds[index(k, m)]; }
  double SD(int k, int m) const { return sds[index(k, m)]; }

 private:
  static std::size_t index(int k, int m) {
    return static_cast<std::size_t>((m - 1) * measure::lead_count + (k - 1));
  }
};

// Welford's running mean and sum of squared deviations, so that a group of identical
// recordings gives their value exactly as its mean and exactly 0 as its SD.
class TemplateBuilder {
 public:
  void add(const std::string& recording, const measure::Measurements& measurements);
  std::size_t count() const { return template_.recordings.size(); }
  // The sample standard deviation (divisor n - 1). Needs count() >= 2.
  NormTemplate finish() const;

 private:
  NormTemplate template_;  // means so far, and the sums of squared deviations in sds
};

std::string template_text(const NormTemplate& norm);

// `where` names the file in a report: "emap: error: template file error: WHERE: line L, field
// F: ..." with the text found.
NormTemplate parse_template(std::string_view text, std::string_view where);
NormTemplate read_template(const std::string& path);

// Rows 1 to 60 of every map: (value - MEAN) / SD. Where the group has an SD of 0 (all its
// recordings alike there) no spread is known to measure a departure in, and it is 0.
void compute_departures(const measure::Measurements& values, const NormTemplate& norm,
                        measure::Measurements& departures);

}  // namespace emap::norms
