// How the benchmark files register their cases: names are "<subject>/<who>", where
// who is "ours", a peer or a limit; the ratio table pairs them by subject and keeps
// the order in which they were added.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

using Order = std::vector<std::string>;

template <typename Fn>
void Add(Order& order, const std::string& name, Fn&& fn) {
  order.push_back(name);
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn));
}

void RegisterRasterBenchmarks(Order& order);
void RegisterShowBenchmarks(Order& order);
void RegisterProgramBenchmarks(Order& order);

}  // namespace bench
