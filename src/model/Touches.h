#pragma once

#include "ReviewStore.h"
#include "SnrFigures.h"

#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <optional>
#include <vector>

// Every touch of a recording, found from the IC's (debounced) touch flag and measured as the
// Noise & SNR window measures a capture: the untouched counts just before the touch against
// the touched counts while it lasts. The rows are taken one by one, as a file is read or a
// store is walked, so that a recording of any length is measured in one pass.
namespace Touches {

// Left out at both ends of each phase: the finger's approach and release move the count
// there, and the flag follows only a few milliseconds later.
constexpr double GuardMs = 250;
// Of the untouched counts before a touch, the last this many milliseconds are measured.
constexpr double UntouchedMs = 2000;
// Of a touch, its first minute at most, so that a flag stuck on for hours costs no more
// memory than that.
constexpr double TouchedMs = 60000;

struct TTouch {
    qint64 Row = 0; // where the flag came on
    double StartMs = 0;
    double LengthMs = 0;
    Snr::TFigures Figures;
    // Empty, or why the touch could not be measured ("too few untouched samples before it"):
    // such a touch is listed but not counted in the summary.
    QString Unmeasured;
    // Signal over untouched peak-to-peak, the noise taken as 1 count when it did not move, as
    // the verdict judges it.
    double Snr() const;
};

class TFinder {
public:
    explicit TFinder(const Snr::TLevels& Levels = {},
                     std::optional<double> Threshold = std::nullopt)
        : FLevels(Levels), FThreshold(Threshold) {}

    void Take(qint64 Row, double TimeMs, qint32 Count, bool Touched);
    // The end of the rows: a touch still on is measured up to there.
    void Finish();
    const std::vector<TTouch>& Found() const { return FTouches; }

private:
    void End(double TimeMs);

    Snr::TLevels FLevels;
    std::optional<double> FThreshold;
    std::vector<TTouch> FTouches;
    std::deque<std::pair<double, qint32>> FUntouched; // since the last touch's end, recent ones
    std::vector<std::pair<double, qint32>> FTouched;  // of the touch going on
    std::optional<double> FReleasedMs;                // when the last touch ended
    double FLastMs = 0;
    bool FOn = false;
};

// The touches of a recording held for review (nothing when it has no counts or no flags).
std::vector<TTouch> Find(const Review::TStore& Store, const Snr::TLevels& Levels = {},
                         std::optional<double> Threshold = std::nullopt);

// The touches' SNR at a glance: of the measured touches, how many, the least, the median, the
// worst touch, and how many fall in each range of SNR.
struct TSummary {
    int Measured = 0;
    int Unmeasured = 0;
    std::optional<double> Min;
    std::optional<double> Median;
    std::optional<std::size_t> Worst; // index of the touch with the least SNR
    static constexpr int BinCount = 5;
    std::array<int, BinCount> Histogram{};
};
TSummary Summarise(const std::vector<TTouch>& Found);
// "below 5", "5 to 10", "10 to 20", "20 to 50", "50 and above"
QString BinName(int Bin);
// The summary as lines: "touches: 5, measured 4", "snr: min 7.5, median 18.8, worst touch 3
// at 0:00:09.000", then a line per range of the histogram with a bar of up to BarWidth.
QStringList SummaryLines(const std::vector<TTouch>& Found, const TSummary& Summary, int BarWidth);

} // namespace Touches
