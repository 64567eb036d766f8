/*
 * Checks the two halves of a signal-to-noise measurement: Compute, which turns untouched and
 * touched counts into figures and a verdict, and TSnrCapture, which gathers those counts from a
 * stream of decoded samples. The capture moves from Settling through Untouched, WaitingForTouch
 * and Touched to Done, and can end in Invalid or Cancelled instead. The tests pass the time in
 * with each sample, so nothing waits on a real clock. The full touch test hands the captured
 * counts to Compute, joining the halves.
 */
#include "SnrCapture.h"
#include "SnrFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using namespace Snr;

TEST(SnrFigures, FromFixedSampleSets) {
    const std::vector<int> untouched{1000, 1002, 998, 1001, 999}; // mean 1000, Npp 4
    const std::vector<int> touched{960, 962, 958, 960, 960};      // mean 960
    const std::vector<int> outlier{1000, 1000, 1000, 1000, 1020}; // mean 1004, Npp 20
    const std::vector<int> flat{1000, 1000, 1000};
    const std::vector<int> flatTouched{990, 990, 990};
    const std::vector<int> zeros{0, 0, 0};
    const std::vector<int> full{65535, 65535, 65535};
    const int high = std::numeric_limits<int>::max(), low = std::numeric_limits<int>::min();
    // The span, 4294967295, does not fit a 32-bit int, where high - low would overflow, so the
    // difference must be taken in a wider type.
    const std::vector<int> extremes{high, low, high, low}; // mean -0.5, Npp 2^32 - 1
    struct Case {
        const char* name;
        std::vector<int> untouched, touched;
        // Optional. When set, it must lie above the untouched noise peak and the signal must reach
        // it: 2.0 against a peak of 2.0 fails with margin in 0, and 45 against a signal of 40
        // fails with margin out -5.
        std::optional<double> threshold;
        // Difference of the means over the untouched peak-to-peak: 40 / 4 = 10.0, and 44 / 20 =
        // 2.2 with the outlier. With a peak-to-peak of 0 the text is N/A, but the verdict divides
        // by one count, so a signal of 3 is judged as 3.0:1 and fails.
        const char* ratio;
        TVerdict verdict;
        double signal;
        // Empty for the Good cases. When the SNR and the threshold both fail, the SNR comes first
        // and a semicolon joins the parts.
        const char* reason;
    } const cases[] = {
        {"good", untouched, touched, {}, "10.0:1", TVerdict::Good, 40, ""},
        {"a single outlier dominates peak-to-peak",
         outlier,
         touched,
         {},
         "2.2:1",
         TVerdict::Fail,
         44,
         "SNR 2.2:1 is below the PASS level 5:1"},
        {"no noise: judged against one count",
         flat,
         flatTouched,
         {},
         "N/A (< 1 count)",
         TVerdict::Good,
         10,
         ""},
        {"no noise, no signal",
         flat,
         flat,
         {},
         "N/A (< 1 count)",
         TVerdict::Fail,
         0,
         "SNR 0.0:1 (the noise taken as 1 count) is below the PASS level 5:1"},
        {"no noise, a small signal",
         flat,
         {997, 997},
         {},
         "N/A (< 1 count)",
         TVerdict::Fail,
         3,
         "SNR 3.0:1 (the noise taken as 1 count) is below the PASS level 5:1"},
        {"counts at 0 and 65535", zeros, full, {}, "N/A (< 1 count)", TVerdict::Good, 65535, ""},
        {"noise from the least to the greatest 32-bit count: no overflow",
         extremes,
         {1000, 1000},
         {},
         "0.0:1",
         TVerdict::Fail,
         1000.5,
         "SNR 0.0:1 is below the PASS level 5:1"},
        {"threshold inside both margins", untouched, touched, 20.0, "10.0:1", TVerdict::Good, 40,
         ""},
        {"threshold above the signal", untouched, touched, 45.0, "10.0:1", TVerdict::Fail, 40,
         "signal 40.0 does not reach the touch threshold 45: margin out -5.0"},
        {"threshold inside the noise", untouched, touched, 2.0, "10.0:1", TVerdict::Fail, 40,
         "the untouched noise peak 2.0 reaches the touch threshold 2: margin in 0.0"},
        {"a low SNR and a threshold above the signal", outlier, touched, 50.0, "2.2:1",
         TVerdict::Fail, 44,
         "SNR 2.2:1 is below the PASS level 5:1; signal 44.0 does not reach the touch threshold "
         "50: margin out -6.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFigures f = Compute(c.untouched, c.touched, TLevels{}, c.threshold);
        EXPECT_EQ(f.RatioText(), c.ratio);
        EXPECT_EQ(f.Verdict, c.verdict);
        EXPECT_DOUBLE_EQ(f.Signal, c.signal);
        EXPECT_EQ(f.Reason, c.reason);
    }

    const TFigures f = Compute(untouched, touched, TLevels{}, 20.0);
    EXPECT_EQ(f.Untouched.PeakToPeak, 4);
    EXPECT_DOUBLE_EQ(f.Untouched.PeakFromMean, 2);
    // Population form, dividing by N: the squared deviations sum to 10, and 10 / 5 = 2. Dividing
    // by N - 1 would give 2.5 under the root.
    EXPECT_DOUBLE_EQ(f.Untouched.StdDev, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(*f.SignalPercent, 4);
    EXPECT_DOUBLE_EQ(*f.Decibels, 20);
    EXPECT_DOUBLE_EQ(*f.MarginIn, 18);
    EXPECT_DOUBLE_EQ(*f.MarginOut, 20);
    EXPECT_FALSE(Compute(zeros, full, TLevels{}).SignalPercent); // no percentage of 0
    const TFigures x = Compute(extremes, std::vector<int>{high, high}, TLevels{}, 100.0);
    EXPECT_EQ(x.Untouched.PeakToPeak, 4294967295);
    EXPECT_GT(*x.SignalPercent, 0); // of the mean's size, whatever its sign
    EXPECT_LT(*x.MarginIn, 0);
    // Noise deeper below the mean than above it: the peak is the deeper side.
    const std::vector<int> uneven{1000, 1000, 1000, 990}; // mean 997.5
    // Counts reach 2.5 above the mean and 7.5 below it, so 7.5 is what the threshold has to clear:
    // 20 - 7.5 = 12.5.
    const TFigures u = Compute(uneven, touched, TLevels{}, 20.0);
    EXPECT_DOUBLE_EQ(u.Untouched.PeakFromMean, 7.5);
    EXPECT_DOUBLE_EQ(*u.MarginIn, 12.5);
    EXPECT_EQ(Describe({}).N, 0);
}

TEST(SnrFigures, VerdictBandsAndBadSettings) {
    const std::vector<int> noise{100, 104}; // Npp 4, mean 102
    // The distance from 102 over 4 decides: 83 gives 4.75, 82 exactly 5, 63 gives 9.75 and 62
    // exactly 10. A ratio of exactly 5 must already pass.
    const struct {
        int touchedCount;
        TVerdict verdict;
    } bands[] = {
        {83, TVerdict::Fail}, {82, TVerdict::Pass}, {63, TVerdict::Pass}, {62, TVerdict::Good}};
    for (const auto& b : bands) {
        const std::vector<int> touched{b.touchedCount};
        EXPECT_EQ(Compute(noise, touched, TLevels{}).Verdict, b.verdict) << b.touchedCount;
    }
    EXPECT_EQ(CheckLevels({5, 10}), "");
    EXPECT_EQ(CheckLevels({5, 5}), "");
    EXPECT_EQ(CheckLevels({12, 10}), "The PASS level must not be above the GOOD level.");
    EXPECT_EQ(CheckLevels({0, 10}), "The SNR levels must be above 0.");
    // NaN compares false with everything, so a check for values at or below 0 would let it
    // through; the condition has to be written as "not above 0" or test for NaN itself.
    EXPECT_EQ(CheckLevels({std::nan(""), 10}), "The SNR levels must be above 0.");
    for (double bad : {0.0, -5.0, 65536.0, std::nan("")})
        EXPECT_FALSE(CheckThreshold(bad).isEmpty()) << bad;
    EXPECT_TRUE(CheckThreshold(65535).isEmpty());
}

// Samples of channel 0 with the LTA at Lta and the given flags.
TDecodedSample Sample(int Count, int Lta = 1000, quint8 Flags = 0) {
    TDecodedSample s;
    s.Counts = {Count, 0};
    s.LTAs = {Lta, 0};
    s.CountShown = s.LTAShown = true;
    s.SysFlags = Flags;
    return s;
}

// Noise of +-1 around a level.
int Noisy(int Level, int I) {
    // I % 3 runs 0, 1, 2, so a run from I = 0 repeats Level - 1, Level, Level + 1: a peak-to-peak
    // of 2.
    return Level + (I % 3) - 1;
}

TEST(SnrCapture, PhasesOfATouch) {
    TSnrCapture capture(0, 100);
    double now = 0; // 100 samples per second
    const auto add = [&](const TDecodedSample& S) { capture.Add(S, false, now += 10); };
    // A re-calibration keeps it settling, however still the LTA stands meanwhile.
    for (int i = 0; i < 60; ++i)
        add(Sample(1000, 1000, sfATIBusy));
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Settling);
    EXPECT_EQ(capture.Holdup(), "the IC did not settle (ATI busy, a touch or a moving LTA)");
    add(Sample(1000));
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Settling);
    // The LTA still moves: no capture yet; once it stood for 50 samples, the capture starts.
    for (int i = 0; i < 60; ++i)
        add(Sample(1000, 990 + i / 6));
    // The LTA rose by 1 every 6 samples, from 990 to 999, so it did not stand for 50.
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Settling);
    // The first of the 51 moves the LTA from 999 to 1000, the other 50 show it standing.
    for (int i = 0; i < 51; ++i)
        add(Sample(1000));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::Untouched);
    // A touch during the untouched capture sends it back to settling, which waits for the
    // touch to end (the LTA halts meanwhile, so its standing still does not count).
    for (int i = 0; i < 40; ++i)
        add(Sample(Noisy(1000, i)));
    // 80 samples are more than the 50 that otherwise end settling, so it is the activation flag
    // that holds it back. The whole touch counts as one restart.
    for (int i = 0; i < 80; ++i)
        add(Sample(900, 1000, sfActivation));
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Settling);
    EXPECT_EQ(capture.TouchedRestarts(), 1);
    EXPECT_EQ(capture.Holdup(), "the channel was touched once before 100 untouched samples were "
                                "in: lower the samples per phase or keep off the sensor");
    for (int i = 0; i < 51; ++i)
        add(Sample(1000));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::Untouched);
    for (int i = 0; i < 100; ++i)
        add(Sample(Noisy(1000, i)));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::WaitingForTouch);
    EXPECT_EQ(capture.Holdup(), "no touch came after the untouched capture");
    // Still untouched, then a ramp down towards 900, then the plateau.
    for (int i = 0; i < 30; ++i)
        add(Sample(Noisy(1000, i)));
    // Counts go from 994 down to 904 with no activation flag set, so the touch has to be
    // recognised from the counts alone.
    for (int i = 1; i <= 16; ++i)
        add(Sample(1000 - 6 * i));
    // Done must come within 100 plateau samples, while the capture itself takes 100: the samples
    // by which the plateau is recognised have to be part of it.
    for (int i = 0; i < 100 && !capture.Finished(); ++i)
        add(Sample(Noisy(900, i)));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::Done);
    // The touched capture starts with the plateau: of the ramp at most its last step, within
    // the plateau's noise, is in it.
    ASSERT_EQ(capture.TouchedCounts().size(), 100);
    // 904 is the ramp's last step, 1000 - 6 * 16; the step before it, 910, would already fail.
    EXPECT_LE(*std::max_element(capture.TouchedCounts().begin(), capture.TouchedCounts().end()),
              904);
    EXPECT_EQ(capture.UntouchedCounts().size(), 100);
    // Only the capture after the touch: nothing of the touch is in the untouched counts.
    EXPECT_EQ(capture.Strip().first(), 1000);
    EXPECT_EQ(*std::min_element(capture.UntouchedCounts().begin(), capture.UntouchedCounts().end()),
              999);
    // Strip keeps the course from the untouched capture on, with the wait and the ramp in it;
    // TouchedStart is the index in it where the touched counts begin.
    EXPECT_EQ(capture.Strip()[capture.TouchedStart()], capture.TouchedCounts().first());
    EXPECT_EQ(capture.Strip().size(), capture.TouchedStart() + 100);
    const TFigures f =
        Compute(capture.UntouchedCounts(), capture.TouchedCounts(), TLevels{}, std::nullopt);
    EXPECT_NEAR(f.Signal, 100, 1);
    EXPECT_LE(f.Touched.PeakToPeak, 5);
}

// Counts spanning the whole 32-bit range are noise as wide as it: a count within it is no
// touch, and an LTA swinging across it is not standing still.
TEST(SnrCapture, CountsAtTheLimitsOfTheirType) {
    const int high = std::numeric_limits<int>::max(), low = std::numeric_limits<int>::min();
    TSnrCapture capture(0, 100);
    double now = 0;
    const auto add = [&](const TDecodedSample& S) { capture.Add(S, false, now += 10); };
    // The LTA jumps between the two limits on each sample. In 32-bit arithmetic the difference
    // would wrap to -1 or 1, which looks like an LTA at rest.
    for (int i = 0; i < 60; ++i)
        add(Sample(high, i % 2 ? high : low));
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Settling);
    for (int i = 0; i < 51; ++i)
        add(Sample(high, high));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::Untouched);
    for (int i = 0; i < 100; ++i)
        add(Sample(i % 2 ? high : low));
    ASSERT_EQ(capture.Step(), TSnrCapture::TStep::WaitingForTouch);
    for (int i = 0; i < 200; ++i)
        add(Sample(1000));
    EXPECT_EQ(capture.Step(), TSnrCapture::TStep::WaitingForTouch);
}

TEST(SnrCapture, WhatMakesItInvalid) {
    struct Case {
        const char* name;
        TDecodedSample sample;
        bool missed;
        const char* reason;
    } const cases[] = {
        {"a counter gap", Sample(1000), true, "Samples were lost during the capture"},
        {"RF noise", Sample(1000, 1000, sfRFNoise), false, "RF noise was detected"},
        {"a reset", Sample(1000, 1000, sfATIBusy), false, "The IC re-calibrated"},
        {"released early", Sample(1000), false, "The touch was released"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSnrCapture capture(0, 100);
        double now = 0;
        const auto add = [&](const TDecodedSample& S, bool Missed = false) {
            capture.Add(S, Missed, now += 10);
        };
        // Skips settling, so the 100 samples below fill the untouched phase without the 51 still
        // ones needed otherwise.
        capture.CaptureNow();
        for (int i = 0; i < 100; ++i)
            add(Sample(Noisy(1000, i)));
        // 30 samples are enough to reach the plateau but far below the 100 that would finish the
        // capture, so the sample under test still meets the Touched step.
        for (int i = 0; i < 30; ++i) // touched, plateau reached
            add(Sample(Noisy(900, i)));
        ASSERT_EQ(capture.Step(), TSnrCapture::TStep::Touched);
        add(c.sample, c.missed);
        EXPECT_EQ(capture.Step(), TSnrCapture::TStep::Invalid);
        EXPECT_TRUE(capture.InvalidReason().startsWith(c.reason))
            << capture.InvalidReason().toStdString();
    }
    // No counts streamed; samples stopped; cancelled.
    TSnrCapture noCounts(0, 10);
    noCounts.Add(TDecodedSample{}, false, 0);
    EXPECT_TRUE(noCounts.InvalidReason().contains("Count Samples"));
    TSnrCapture stopped(1, 100);
    stopped.Fail("No samples came for 2 s: the stream stopped.");
    EXPECT_EQ(stopped.Step(), TSnrCapture::TStep::Invalid);
    TSnrCapture cancelled(0, 100);
    cancelled.Cancel();
    // Cancelled is final: a Fail that arrives later must not turn it into Invalid.
    cancelled.Fail("later");
    EXPECT_EQ(cancelled.Step(), TSnrCapture::TStep::Cancelled);
    // A request below the minimum is raised to MinSamples.
    EXPECT_EQ(TSnrCapture(0, 1).Samples(), TSnrCapture::MinSamples);
    // After Capture now, an IC that reads as touched all along is captured as it is.
    TSnrCapture forced(0, 100);
    // Without this call, the activation flag on each sample would keep the capture in Settling.
    forced.CaptureNow();
    for (int i = 0; i < 100; ++i)
        forced.Add(Sample(Noisy(1000, i), 1000, sfActivation), false, i * 10.0);
    EXPECT_EQ(forced.Step(), TSnrCapture::TStep::WaitingForTouch);
}

} // namespace
