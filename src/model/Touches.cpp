/*
 * Cuts a stream of rows into touches at the edges of the touch flag, measures each against the
 * quiet before it, and sums the results up as a histogram and text. Find feeds a store's rows in
 * time order to one TFinder, whose Take collects counts and calls End at each release; Finish
 * closes a touch still on, so Found is complete only after it. Summarise and SummaryLines then
 * work on the finished list alone.
 */
#include "Touches.h"

#include "ReviewEvents.h"

#include <algorithm>

namespace Touches {

namespace {

// Lower edges of the bins above the first, in ascending order as upper_bound needs.
constexpr std::array<double, TSummary::BinCount - 1> BinEdges{5, 10, 20, 50};

} // namespace

double TTouch::Snr() const {
    return Figures.Signal / double(std::max<std::int64_t>(Figures.Untouched.PeakToPeak, 1));
}

void TFinder::Take(qint64 Row, double TimeMs, qint32 Count, bool Touched) {
    FLastMs = TimeMs;
    if (Touched && !FOn) {
        FOn = true;
        FTouches.push_back({Row, TimeMs, 0, {}, {}});
        FTouched.clear();
    } else if (!Touched && FOn) {
        // The touch ends at the first untouched row. That row then falls through and is dropped by
        // the release's guard, as FReleasedMs has just been set to its time.
        End(TimeMs);
    }
    if (FOn) {
        if (TimeMs < FTouches.back().StartMs + GuardMs + TouchedMs)
            FTouched.emplace_back(TimeMs, Count);
        return;
    }
    // Untouched: after the release's guard, only the recent ones.
    if (FReleasedMs && TimeMs < *FReleasedMs + GuardMs) return;
    FUntouched.emplace_back(TimeMs, Count);
    // The row just added is newer than the limit, so the loop stops before the deque runs empty.
    while (FUntouched.front().first < TimeMs - UntouchedMs - GuardMs)
        FUntouched.pop_front();
}

void TFinder::Finish() {
    if (FOn) End(FLastMs);
}

void TFinder::End(double TimeMs) {
    FOn = false;
    TTouch& touch = FTouches.back();
    touch.LengthMs = TimeMs - touch.StartMs;
    // Untouched: the last UntouchedMs before the approach; touched: the touch without its
    // ends, or all of it when it is too short to leave them out.
    std::vector<int> quiet, pressed;
    // A touch from 10000 ms takes counts from 7750 up to, not including, 9750 ms.
    for (const auto& [ms, count] : FUntouched)
        if (ms < touch.StartMs - GuardMs && ms >= touch.StartMs - GuardMs - UntouchedMs)
            quiet.push_back(count);
    for (const auto& [ms, count] : FTouched)
        if (ms >= touch.StartMs + GuardMs && ms < TimeMs - GuardMs) pressed.push_back(count);
    // A touch of up to 500 ms leaves nothing between its two guards.
    if (pressed.size() < 2) {
        pressed.clear();
        for (const auto& sample : FTouched)
            pressed.push_back(sample.second);
    }
    if (quiet.size() < 2)
        touch.Unmeasured = QStringLiteral("too few untouched samples before it");
    else if (pressed.size() < 2)
        touch.Unmeasured = QStringLiteral("too few touched samples");
    else
        touch.Figures = Snr::Compute(quiet, pressed, FLevels, FThreshold);
    FTouched.clear();
    FUntouched.clear();
    FReleasedMs = TimeMs;
}

std::vector<TTouch> Find(const Review::TStore& Store, const Snr::TLevels& Levels,
                         std::optional<double> Threshold) {
    if (!Store.Has(Recording::vCount) || !Store.Has(Review::TouchSeries)) return {};
    TFinder finder(Levels, Threshold);
    for (qint64 row = 0; row < Store.Rows(); ++row)
        finder.Take(row, Store.TimeMs(row), Store.At(Recording::vCount, row),
                    Store.At(Review::TouchSeries, row));
    finder.Finish();
    return finder.Found();
}

TSummary Summarise(const std::vector<TTouch>& Found) {
    TSummary summary;
    std::vector<double> snrs;
    for (std::size_t i = 0; i < Found.size(); ++i) {
        if (!Found[i].Unmeasured.isEmpty()) {
            ++summary.Unmeasured;
            continue;
        }
        const double snr = Found[i].Snr();
        snrs.push_back(snr);
        // Strictly less, so of equal touches the first stays the worst.
        if (!summary.Worst || snr < Found[*summary.Worst].Snr()) summary.Worst = i;
        // An SNR on an edge belongs to the upper bin: 10 gives index 2, "10 to 20".
        const auto bin = std::upper_bound(BinEdges.begin(), BinEdges.end(), snr) - BinEdges.begin();
        ++summary.Histogram[std::size_t(bin)];
    }
    summary.Measured = int(snrs.size());
    if (snrs.empty()) return summary;
    std::sort(snrs.begin(), snrs.end());
    summary.Min = snrs.front();
    const std::size_t middle = snrs.size() / 2;
    // Four values 7.5, 18, 19.6 and 30 give (18 + 19.6) / 2 = 18.8.
    summary.Median = snrs.size() % 2 ? snrs[middle] : (snrs[middle - 1] + snrs[middle]) / 2;
    return summary;
}

QString BinName(int Bin) {
    if (Bin == 0) return QStringLiteral("below %1").arg(BinEdges.front());
    if (Bin == TSummary::BinCount - 1) return QStringLiteral("%1 and above").arg(BinEdges.back());
    return QStringLiteral("%1 to %2")
        .arg(BinEdges[std::size_t(Bin - 1)])
        .arg(BinEdges[std::size_t(Bin)]);
}

QStringList SummaryLines(const std::vector<TTouch>& Found, const TSummary& Summary, int BarWidth) {
    QStringList lines{
        QStringLiteral("touches: %1, measured %2").arg(Found.size()).arg(Summary.Measured)};
    if (Summary.Worst)
        lines << QStringLiteral("snr: min %1, median %2, worst touch %3 at %4")
                     .arg(*Summary.Min, 0, 'f', 1)
                     .arg(*Summary.Median, 0, 'f', 1)
                     .arg(*Summary.Worst + 1)
                     .arg(Review::Clock(Found[*Summary.Worst].StartMs));
    const int most = *std::max_element(Summary.Histogram.begin(), Summary.Histogram.end());
    for (int bin = 0; bin < TSummary::BinCount && most > 0; ++bin) {
        const int count = Summary.Histogram[std::size_t(bin)];
        // Bars scale to the fullest bin, and a count too small for one character still gets one:
        // with BarWidth 12 and most 40, a count of 10 gives 3 and a count of 2 gives 0 + 1.
        lines << QStringLiteral("  %1 %2 %3")
                     .arg(BinName(bin), -12)
                     .arg(count, 5)
                     .arg(QString(count * BarWidth / most + (count > 0 && count * BarWidth < most),
                                  '#'));
    }
    return lines;
}

} // namespace Touches
