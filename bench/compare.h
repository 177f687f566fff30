// Shared by the benchmarks that time our code against the library a user would
// otherwise rely on, interleaved in one run so machine load hits both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline double Median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Reports the median seconds per call of both sides as rates and their ratio
// (how many times faster ours is); pszTheirs names the other side's counter.
inline void ReportComparison(benchmark::State& state, std::vector<double>& vOurs,
                             std::vector<double>& vTheirs, const char* pszTheirs = "openssl_per_s") {
    if (vOurs.empty() || vTheirs.empty()) return;
    const double dOurs = Median(vOurs);
    const double dTheirs = Median(vTheirs);
    state.counters["ours_per_s"] = 1.0 / dOurs;
    state.counters[pszTheirs] = 1.0 / dTheirs;
    state.counters["ratio"] = dTheirs / dOurs;
}
