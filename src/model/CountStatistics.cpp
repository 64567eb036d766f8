/*
 * Finds the mean in one loop and the deviations in a second, which needs the finished mean; an
 * empty span returns before anything is dereferenced or divided.
 */
#include "CountStatistics.h"

#include <algorithm>
#include <cmath>

TCountStatistics Describe(std::span<const int> Counts) {
    TCountStatistics s;
    s.N = int(Counts.size());
    if (Counts.empty()) return s;
    const auto [min, max] = std::minmax_element(Counts.begin(), Counts.end());
    s.Min = *min;
    s.Max = *max;
    s.PeakToPeak = std::int64_t(s.Max) - s.Min;
    double sum = 0;
    for (int c : Counts)
        sum += c;
    s.Mean = sum / s.N;
    double squares = 0;
    for (int c : Counts)
        squares += (c - s.Mean) * (c - s.Mean);
    // Divides by N, not N - 1: counts 1 and 3 give 1.
    s.StdDev = std::sqrt(squares / s.N);
    s.PeakFromMean = std::max(s.Max - s.Mean, s.Mean - s.Min);
    return s;
}
