#include "Touches.h"

#include <gtest/gtest.h>

namespace {

// 8000 rows a second: counts 1000 with a p-p noise of 4 untouched; touches of the given
// depth where the flag is on, with the finger's ramp (the count thrown far off) in the
// 100 ms before and after each flag change, which the guard must leave out.
struct TTouchSpec {
    double FromS, ToS;
    int Depth;
};

std::vector<Touches::TTouch> Find(const std::vector<TTouchSpec>& Specs, double LengthS) {
    Touches::TFinder finder;
    const qint64 rows = qint64(LengthS * 8000);
    for (qint64 row = 0; row < rows; ++row) {
        const double ms = double(row) / 8.0;
        int count = 1000 + int(row % 5) - 2;
        bool on = false;
        for (const TTouchSpec& t : Specs) {
            on = on || (ms >= t.FromS * 1000 && ms < t.ToS * 1000);
            if (ms >= t.FromS * 1000 && ms < t.ToS * 1000) count -= t.Depth;
            const bool ramp =
                std::abs(ms - t.FromS * 1000) < 100 || std::abs(ms - t.ToS * 1000) < 100;
            if (ramp) count = 5000;
        }
        finder.Take(row, ms, count, on);
    }
    finder.Finish();
    return finder.Found();
}

} // namespace

TEST(Touches, EachTouchIsMeasuredAgainstTheQuietBeforeIt) {
    const std::vector<Touches::TTouch> found =
        Find({{0.1, 1.0, 120}, {3, 5, 120}, {9, 11, 30}, {14, 16, 60}, {19.5, 30, 90}}, 22);
    ASSERT_EQ(found.size(), 5u);
    // At the file's start there is no quiet before it; at its end a touch is measured as far
    // as it goes.
    EXPECT_EQ(found[0].Unmeasured, "too few untouched samples before it");
    const struct {
        double StartMs, LengthMs, Signal, Snr;
        Snr::TVerdict Verdict;
        int UntouchedN; // two seconds before the approach, or since the last release
    } expected[] = {{3000, 2000, 120, 30, Snr::TVerdict::Good, 12000},
                    {9000, 2000, 30, 7.5, Snr::TVerdict::Pass, 16000},
                    {14000, 2000, 60, 15, Snr::TVerdict::Good, 16000},
                    {19500, 2499.875, 90, 22.5, Snr::TVerdict::Good, 16000}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Touches::TTouch& t = found[i + 1];
        EXPECT_EQ(t.Unmeasured, QString());
        EXPECT_EQ(t.Row, qint64(expected[i].StartMs * 8));
        EXPECT_DOUBLE_EQ(t.StartMs, expected[i].StartMs);
        EXPECT_DOUBLE_EQ(t.LengthMs, expected[i].LengthMs);
        EXPECT_EQ(t.Figures.Untouched.PeakToPeak, 4); // the ramps are left out
        EXPECT_NEAR(t.Figures.Signal, expected[i].Signal, 0.01);
        EXPECT_NEAR(t.Snr(), expected[i].Snr, 0.01);
        EXPECT_EQ(t.Figures.Verdict, expected[i].Verdict);
        EXPECT_EQ(t.Figures.Untouched.N, expected[i].UntouchedN);
    }
    const Touches::TSummary summary = Touches::Summarise(found);
    EXPECT_EQ(summary.Measured, 4);
    EXPECT_EQ(summary.Unmeasured, 1);
    EXPECT_NEAR(*summary.Min, 7.5, 0.01);
    EXPECT_NEAR(*summary.Median, (15 + 22.5) / 2, 0.01);
    EXPECT_EQ(summary.Worst, 2u);
    EXPECT_EQ(summary.Histogram, (std::array<int, 5>{0, 1, 1, 2, 0}));
    EXPECT_EQ(Touches::BinName(0), "below 5");
    EXPECT_EQ(Touches::BinName(2), "10 to 20");
    EXPECT_EQ(Touches::BinName(4), "50 and above");
}

TEST(Touches, NoTouchesNoFigures) {
    const Touches::TSummary none = Touches::Summarise(Find({}, 2));
    EXPECT_EQ(none.Measured, 0);
    EXPECT_FALSE(none.Min || none.Median || none.Worst);
    // A touch of a single row is listed, measured on that row alone it cannot be.
    Touches::TFinder finder;
    for (qint64 row = 0; row < 40000; ++row)
        finder.Take(row, double(row) / 8.0, 1000 + int(row % 3), row == 30000);
    finder.Finish();
    ASSERT_EQ(finder.Found().size(), 1u);
    EXPECT_EQ(finder.Found()[0].Unmeasured, "too few touched samples");
    // A flag stuck on for ten minutes: its first minute is measured, its whole length told.
    Touches::TFinder stuck;
    for (qint64 row = 0; row < 605000; ++row)
        stuck.Take(row, double(row), 1000 + int(row % 3) - (row >= 5000 ? 100 : 0), row >= 5000);
    stuck.Finish();
    ASSERT_EQ(stuck.Found().size(), 1u);
    EXPECT_DOUBLE_EQ(stuck.Found()[0].LengthMs, 599999);
    EXPECT_EQ(stuck.Found()[0].Figures.Touched.N, 60000);
    EXPECT_NEAR(stuck.Found()[0].Figures.Signal, 100, 0.01);
}
