/*
 * Gathers running sums for each series over a time span, one row at a time, and derives mean and
 * deviation from them on request. Rows have to be passed from the first one of the recording,
 * since it decides which series exist and earlier values carry into the span.
 */
#include "SpanFigures.h"

#include <algorithm>
#include <cmath>

bool TSpanFigures::Take(const Recording::TRow& Row) {
    if (FRowsRead++ == 0) {
        FPresent = Row.Present & ((1u << Recording::ValueCount) - 1);
        if (Row.Has(Recording::ValueCount)) FPresent |= 0xFFu << Review::FirstFlagSeries;
    }
    // Done before the span is tested, so that a row inside it can fall back on a value last seen
    // before it.
    for (int value = 0; value < Recording::ValueCount; ++value)
        if (Row.Has(value)) FLast[std::size_t(value)] = Row.Values[std::size_t(value)];
    if (Row.TimeMs >= FToMs) return false;
    if (Row.TimeMs < FFromMs) return true;
    if (Rows() == 0)
        FFirstMs = Row.TimeMs;
    else if (Row.Missed)
        FLost += Row.Lost;
    FLastMs = Row.TimeMs;
    ++FRows;
    for (int series = 0; series < Review::SeriesCount; ++series) {
        if (!Has(series)) continue;
        const qint32 v = series < Review::FirstFlagSeries
                             ? FLast[std::size_t(series)]
                             : Row.Flags >> (series - Review::FirstFlagSeries) & 1;
        TSums& s = FSums[std::size_t(series)];
        s.Min = s.N == 0 ? v : std::min(s.Min, v);
        s.Max = s.N == 0 ? v : std::max(s.Max, v);
        ++s.N;
        s.Sum += v;
        // The square of a 32-bit value can need 62 bits, so a 64-bit sum could overflow within two
        // rows.
        s.Squares += __int128(v) * v;
    }
    return true;
}

Review::TSpanStatistics TSpanFigures::Statistics(int Series) const {
    Review::TSpanStatistics statistics;
    const TSums& s = FSums[std::size_t(Series)];
    if (!Has(Series) || s.N == 0) return statistics;
    statistics.N = s.N;
    statistics.Min = s.Min;
    statistics.Max = s.Max;
    statistics.Mean = double(s.Sum) / double(s.N);
    // n * sum of squares - sum^2, exact in integers, then one division: no cancellation.
    const __int128 spread = __int128(s.N) * s.Squares - __int128(s.Sum) * s.Sum;
    statistics.StdDev = std::sqrt(double(spread) / double(s.N) / double(s.N));
    return statistics;
}
