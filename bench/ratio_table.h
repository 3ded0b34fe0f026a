// The table the benchmarks print: each of our figures against the peers and limits
// measured in the same run, as ratios, with the goal each ratio is held to, and the
// fill's cost per pixel across region sizes. Pure: results in, text out.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Result {
  std::string name;  // "<subject>/<who>"
  double ns = 0;     // CPU time per iteration
  std::map<std::string, double> counters;
};

// At most this much of ours per unit of the other's time; `who` names the other.
struct Goal {
  std::string subject_prefix;
  std::string who;
  double at_most = 1.0;
};

struct Table {
  std::string text;
  int missed = 0;  // goals not met
};

// `flat_within`: the largest spread allowed in the FillCost rows' cost per pixel.
Table MakeTable(const std::vector<Result>& results, const std::vector<Goal>& goals,
                double flat_within);

}  // namespace bench
