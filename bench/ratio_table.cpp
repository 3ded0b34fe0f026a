// Pairs results by subject, ours first, and prints a ratio for every other entry.
#include "bench/ratio_table.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bench {
namespace {

struct Name {
  std::string subject;
  std::string who;
};

// Cuts at the last slash, since subjects hold slashes themselves: "Show/Lamp x2/sdl" gives
// "Show/Lamp x2" and "sdl". A name without a slash becomes a subject with an empty `who`.
Name Split(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

// The unit is picked before rounding: 1500 ns prints as "1.50 us", while 999.6 ns is still under
// 1e3 and prints as "1000 ns".
std::string Time(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f ns", ns);
  }
  return text;
}

// The first match wins, so a goal with a narrow prefix must stand before one with a broader prefix
// for the same `who`.
std::optional<Goal> GoalFor(const std::vector<Goal>& goals, const Name& name) {
  for (const Goal& goal : goals) {
    if (name.who == goal.who && name.subject.starts_with(goal.subject_prefix)) return goal;
  }
  return std::nullopt;
}

}  // namespace

Table MakeTable(const std::vector<Result>& results, const std::vector<Goal>& goals,
                double flat_within) {
  Table table;
  std::string& out = table.text;
  char line[256];
  std::snprintf(line, sizeof line, "%-22s %-8s %11s %11s %9s  %s\n", "subject", "vs", "ours",
                "other", "ours/oth", "goal");
  out += line;

  // Rows follow the order of our own results; a peer whose subject has no "ours" entry gets no
  // row. FillCost subjects are kept for the second table below.
  std::vector<std::string> subjects;
  for (const Result& r : results) {
    const Name name = Split(r.name);
    if (name.who == "ours" && !name.subject.starts_with("FillCost/")) {
      subjects.push_back(name.subject);
    }
  }
  // The pointer leads into `results`, which outlives every use here; of equal names the first is
  // found.
  auto find = [&](const std::string& name) -> const Result* {
    for (const Result& r : results) {
      if (r.name == name) return &r;
    }
    return nullptr;
  };

  for (const std::string& subject : subjects) {
    // Never null: `subject` was cut from a name ending in "/ours", so joining the two again gives
    // a name that is in `results`.
    const Result* ours = find(subject + "/ours");
    bool any = false;
    for (const Result& other : results) {
      const Name name = Split(other.name);
      if (name.subject != subject || name.who == "ours") continue;
      any = true;
      // Below 1 ours is the quicker: 50 ns against 100 ns gives 0.50. The goal is tested on the
      // unrounded value, so 1.004 against 1.0 prints as 1.00 and still counts as missed.
      const double ratio = ours->ns / other.ns;
      std::string verdict;
      if (const auto goal = GoalFor(goals, name)) {
        const bool met = ratio <= goal->at_most;
        char text[48];
        std::snprintf(text, sizeof text, "<= %.1f %s", goal->at_most, met ? "met" : "MISSED");
        verdict = text;
        // Counted per row, so one goal whose prefix covers several subjects can add more than one.
        if (!met) ++table.missed;
      } else {
        verdict = "(limit)";
      }
      std::snprintf(line, sizeof line, "%-22s %-8s %11s %11s %9.2f  %s\n", subject.c_str(),
                    name.who.c_str(), Time(ours->ns).c_str(), Time(other.ns).c_str(), ratio,
                    verdict.c_str());
      out += line;
    }
    // A subject measured without any rival still shows its time, but has no ratio and cannot miss
    // a goal.
    if (!any) {
      std::snprintf(line, sizeof line, "%-22s %-8s %11s\n", subject.c_str(), "-",
                    Time(ours->ns).c_str());
      out += line;
    }
  }

  // The fill's cost per pixel, smallest region to largest, beside that of memset
  // painting the same runs row by row.
  double lowest = 0;
  double highest = 0;
  bool header = false;
  for (const Result& r : results) {
    const Name name = Split(r.name);
    if (!name.subject.starts_with("FillCost/") || name.who != "ours") continue;
    const auto pixels = r.counters.find("pixels");
    const auto rows = r.counters.find("rows");
    // The pixel count is a divisor below, so an entry without a positive one is left out of both
    // the table and the spread.
    if (pixels == r.counters.end() || pixels->second <= 0) continue;
    if (!header) {
      std::snprintf(line, sizeof line, "\n%-18s %8s %5s %10s %9s %8s %10s %9s\n", "fill cost",
                    "pixels", "rows", "time", "ns/pixel", "ns/row", "rows: ns/px", "ours/rows");
      out += line;
      header = true;
    }
    const double per_pixel = r.ns / pixels->second;
    const double row_count = rows == r.counters.end() ? 0 : rows->second;
    // May be null, unlike `ours` above; the last two columns then print as 0.
    const Result* limit = find(name.subject + "/rows");
    lowest = lowest == 0 ? per_pixel : std::min(lowest, per_pixel);
    highest = std::max(highest, per_pixel);
    std::snprintf(line, sizeof line, "%-18s %8.0f %5.0f %10s %9.3f %8.1f %10.3f %9.2f\n",
                  name.subject.c_str(), pixels->second, row_count, Time(r.ns).c_str(), per_pixel,
                  row_count > 0 ? r.ns / row_count : 0.0,
                  limit != nullptr ? limit->ns / pixels->second : 0.0,
                  limit != nullptr ? r.ns / limit->ns : 0.0);
    out += line;
  }
  if (header) {
    // A header means at least one row was taken in. Costs of 0.5 to 0.6 ns per pixel give 1.20; a
    // single row gives 1.00.
    const double spread = highest / lowest;
    const bool met = spread <= flat_within;
    if (!met) ++table.missed;
    std::snprintf(line, sizeof line, "%-18s %34.2f  <= %.2f %s\n", "ns/pixel max/min", spread,
                  flat_within, met ? "met" : "MISSED");
    out += line;
  }
  return table;
}

}  // namespace bench
