// Runs every benchmark, then prints the ratio table. A benchmark whose pixels
// differ from its peer's is an error and makes the exit status 1; a ratio over its
// goal is only reported, since a timing depends on the machine. `--details` also
// prints Google Benchmark's own lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <opencv2/core/utility.hpp>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/registry.h"

namespace {

// Keeps each benchmark's median (or its only run) and any errors.
class Collector final : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(bool details) : details_(details) {}

  bool ReportContext(const Context& context) override {
    return details_ ? console_.ReportContext(context) : true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    if (details_) console_.ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.error_occurred) {
        errors_.push_back(name + ": " + run.error_message);
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      bench::Result result{
          name,
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit),
          {}};
      for (const auto& [key, counter] : run.counters) result.counters[key] = counter.value;
      Entry& entry = entries_[name];
      if (median) {
        entry.median = result;
        entry.has_median = true;
      } else {
        entry.runs.push_back(result);
      }
    }
  }

  void Finalize() override {
    if (details_) console_.Finalize();
  }

  std::vector<bench::Result> Results(const bench::Order& order) const {
    std::vector<bench::Result> results;
    for (const std::string& name : order) {
      const auto found = entries_.find(name);
      if (found == entries_.end()) continue;
      const Entry& entry = found->second;
      if (entry.has_median) {
        results.push_back(entry.median);
      } else if (!entry.runs.empty()) {
        results.push_back(entry.runs.back());
      }
    }
    return results;
  }

  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct Entry {
    bench::Result median;
    bool has_median = false;
    std::vector<bench::Result> runs;
  };

  bool details_;
  benchmark::ConsoleReporter console_;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  bool details = false;
  std::vector<char*> args;
  char help[] = "--help";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--details") == 0) {
      details = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // Google Benchmark prints its own flags after this and ends the run.
      std::printf(
          "usage: traffic-signal-bench [--details] [BENCHMARK FLAGS]\n"
          "Runs every benchmark and prints the ratio table; --details also prints Google\n"
          "Benchmark's own lines. Its flags:\n");
      args.push_back(help);
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  // Ours runs on one thread; so do the peers.
  cv::setNumThreads(1);

  bench::Order order;
  bench::RegisterRasterBenchmarks(order);
  bench::RegisterShowBenchmarks(order);
  bench::RegisterProgramBenchmarks(order);

  Collector collector(details);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const std::vector<bench::Goal> goals = {
      {"FloodFill/", "memset", 4.0},
      {"", "opencv", 1.0},
      {"", "sdl", 1.0},
  };
  const bench::Table table = bench::MakeTable(collector.Results(order), goals, 1.2);
  std::printf("\nCPU time per operation, ours against peers and limits in this run\n%s",
              table.text.c_str());
  std::printf("goals missed: %d\n", table.missed);
  for (const std::string& error : collector.Errors()) std::printf("ERROR %s\n", error.c_str());
  return collector.Errors().empty() ? 0 : 1;
}
