// What the page benchmarks share: a percentile of their samples, and a main that turns a throw
// into a message and a failed run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <vector>

namespace zoplin::bench {

// The sample at fraction `p` (0 to 1) of the sorted samples; 0 when there are none.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Runs `run` and answers its status; `what` names the benchmark in the message of a throw.
template <class Run>
int run_main(const char* what, Run run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s benchmark failed: %s\n", what, e.what());
    return 1;
  }
}

}  // namespace zoplin::bench
