// The figures the benchmarks measure, kept by name until the summary table prints them.
//
// Google Benchmark calls a benchmark several times (to size its loop, and once per
// repetition); deterministic figures are simply set again, timings keep their best run, which
// is the one least disturbed by other work on the machine.
#pragma once

#include <string>

namespace mpman::bench {

void SetFigure(const std::string& key, double value);
// Keeps the smallest value seen (timings: the least disturbed run).
void BestFigure(const std::string& key, double value);
// False when the figure was never measured (the benchmark was filtered out or failed).
bool GetFigure(const std::string& key, double* value);

}  // namespace mpman::bench
