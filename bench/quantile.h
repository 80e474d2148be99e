// Quantiles of timed samples, shared by the benchmarks that time their own samples.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The q-quantile of `values` (sorted in place); 0 for no values.
inline double quantile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

}  // namespace bench
