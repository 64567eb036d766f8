/*
 * Runs one channel's samples through a sequence of steps that ends as done, invalid or cancelled.
 * Add takes each sample, checks it and passes it on by the current step. The untouched phase fixes
 * the baseline and the noise, which then scale the tests for onset, plateau and release. The strip
 * grows alongside both phases and the transition between them. Once finished, the step stays as it
 * is, since every entry that could change it checks first.
 */
#include "SnrCapture.h"

#include "SnrFigures.h"

#include <algorithm>
#include <cmath>

namespace {
// A count this far from the untouched mean (in untouched peak-to-peaks, at least MinOnset
// counts) starts a touch.
constexpr int OnsetNoises = 2;
constexpr int MinOnset = 3;
} // namespace

TSnrCapture::TSnrCapture(int Channel, int Samples)
    : FChannel(std::clamp(Channel, 0, 1)), FSamples(std::max(Samples, MinSamples)) {}

int TSnrCapture::Taken() const {
    return FStep >= TStep::WaitingForTouch ? int(FTouched.size()) : int(FUntouched.size());
}

void TSnrCapture::CaptureNow() {
    if (FStep != TStep::Settling) return;
    FStep = TStep::Untouched;
    FCaptureNow = true;
}

void TSnrCapture::Cancel() {
    if (!Finished()) FStep = TStep::Cancelled;
}

void TSnrCapture::Fail(const QString& Why) {
    if (!Finished()) Invalidate(Why);
}

void TSnrCapture::Invalidate(const QString& Why) {
    FStep = TStep::Invalid;
    FReason = Why;
}

void TSnrCapture::Add(const TDecodedSample& Sample, bool Missed, double TimeMs) {
    if (Finished()) return;
    // Tested ahead of the settling, so that a stream without counts fails at its first sample
    // instead of waiting for an LTA.
    if (!Sample.CountShown) {
        Invalidate("The stream has no counts: tick Count Samples in the streaming set-up.");
        return;
    }
    // While settling, gaps and RF noise end nothing. The sample that completes the settling falls
    // through to the checks below and can be the first untouched one.
    if (FStep == TStep::Settling) {
        Settle(Sample);
        if (FStep == TStep::Settling) return;
    }
    const quint8 flags = Sample.SysFlags.value_or(0);
    if (Missed) return Invalidate("Samples were lost during the capture (a counter gap).");
    if (flags & sfRFNoise) return Invalidate("RF noise was detected during the capture.");
    if (flags & sfATIBusy)
        return Invalidate("The IC re-calibrated (ATI busy) during the capture: it was reset.");

    const int count = Sample.Counts[size_t(FChannel)];
    // A restart also empties the strip, since the touched start is an index into it and must not
    // count samples of an abandoned phase.
    if (FStep == TStep::Untouched && (flags & sfActivation) && !FCaptureNow) {
        ++FTouchedRestarts;
        FUntouched.clear();
        FStrip.clear();
        FLTAs.clear();
        FStep = TStep::Settling;
        return;
    }
    FStrip << count;
    switch (FStep) {
    case TStep::Untouched:
        FUntouched << count;
        // Baseline and noise are computed once, when the phase is full, and stay fixed for the
        // rest of the capture.
        if (FUntouched.size() < FSamples) return;
        {
            const Snr::TPhase untouched = Describe(FUntouched);
            FBaseline = untouched.Mean;
            FNoise = double(untouched.PeakToPeak);
        }
        FStep = TStep::WaitingForTouch;
        return;
    case TStep::WaitingForTouch:
        WaitForTouch(count, TimeMs);
        return;
    case TStep::Touched:
        // Measured as a distance, so it works whether a touch raises or lowers the counts. With
        // baseline 1000 and plateau 40, a count of 985 is 15 away, less than 20, and ends the
        // capture.
        if (std::abs(count - FBaseline) < FPlateau / 2)
            return Invalidate("The touch was released before the capture finished.");
        FTouched << count;
        if (FTouched.size() >= FSamples) FStep = TStep::Done;
        return;
    default:
        return;
    }
}

QString TSnrCapture::Holdup() const {
    switch (FStep) {
    case TStep::Settling:
        if (FTouchedRestarts > 0)
            return QStringLiteral("the channel was touched %1 before %2 untouched samples were "
                                  "in: lower the samples per phase or keep off the sensor")
                .arg(FTouchedRestarts == 1 ? QStringLiteral("once")
                                           : QStringLiteral("%1 times").arg(FTouchedRestarts))
                .arg(FSamples);
        return "the IC did not settle (ATI busy, a touch or a moving LTA)";
    case TStep::Untouched:
        return QStringLiteral("%1 of %2 untouched samples were in").arg(Taken()).arg(FSamples);
    case TStep::WaitingForTouch:
        return "no touch came after the untouched capture";
    case TStep::Touched:
        return QStringLiteral("%1 of %2 touched samples were in").arg(Taken()).arg(FSamples);
    default:
        return {};
    }
}

void TSnrCapture::Settle(const TDecodedSample& Sample) {
    if (!Sample.LTAShown) {
        // Without the LTA the IC's settling cannot be seen: capture at once.
        FStep = TStep::Untouched;
        return;
    }
    // The LTA halts while touched, and is made anew by a re-calibration: steady, but not
    // settled.
    if (Sample.SysFlags.value_or(0) & (sfActivation | sfATIBusy)) {
        FLTAs.clear();
        return;
    }
    FLTAs << Sample.LTAs[size_t(FChannel)];
    // Keeps 51 values, which is 50 steps between samples. One differing LTA holds the settling up
    // until it has slid out of this window.
    if (FLTAs.size() > SettleWindow + 1) FLTAs.removeFirst();
    if (FLTAs.size() <= SettleWindow) return;
    const auto [min, max] = std::minmax_element(FLTAs.begin(), FLTAs.end());
    if (*max == *min) FStep = TStep::Untouched;
}

void TSnrCapture::WaitForTouch(int Count, double TimeMs) {
    // With a noise of 4 the onset is 8 counts; with a noise of 1 the floor of 3 applies.
    const double onset = std::max(OnsetNoises * FNoise, double(MinOnset));
    // After the first count past the onset, later ones are kept even if they fall below it, so the
    // window has no holes.
    if (FRising.isEmpty() && std::abs(Count - FBaseline) < onset) return;
    FRising << Count;
    FRisingTimes << TimeMs;
    // The window: the last PlateauMs, at least MinPlateauWindow samples.
    const qsizetype n = FRising.size();
    // Walks back from the newest sample: at 1000 ms it takes those from 800 ms on, and goes
    // further back if that gives fewer than 10.
    qsizetype first = n;
    while (first > 0 &&
           (n - first < MinPlateauWindow || FRisingTimes[first - 1] >= TimeMs - PlateauMs))
        --first;
    // Asks for 90 % of the span because samples seldom fall on its edge: at 7 ms apart the window
    // reaches back 196 ms, not 200.
    if (n - first < MinPlateauWindow || TimeMs - FRisingTimes[first] < PlateauMs * 0.9) return;
    const auto distance = [this](qsizetype From, qsizetype To) {
        double sum = 0;
        for (qsizetype i = From; i < To; ++i)
            sum += std::abs(FRising[i] - FBaseline);
        return sum / double(To - From);
    };
    // Compares the older half with the newer one. With a noise of 10, mean distances of 30 and 36
    // still count as moving, 30 and 34 as a plateau.
    const qsizetype middle = (first + n) / 2;
    if (std::abs(distance(middle, n) - distance(first, middle)) > std::max(FNoise / 2.0, 1.0))
        return;
    FPlateau = distance(first, n);
    if (FPlateau < onset) { // it went back: no touch after all
        FRising.clear();
        FRisingTimes.clear();
        return;
    }
    // The transition is dropped: the capture starts with the plateau found, so that the
    // noise while touched is not the ramp's.
    const auto plateau = FRising.begin() + first;
    // The rising counts are the tail of the strip, the current one included. A strip of 700 with a
    // window of 40 puts the touched start at 660.
    FTouchedStart = int(FStrip.size() - (n - first));
    // A fast stream can have more samples in the window than a phase needs; the surplus is cut and
    // the capture is done at once.
    FTouched = QList<int>(plateau, plateau + std::min<qsizetype>(n - first, FSamples));
    FStrip.resize(FTouchedStart + FTouched.size()); // the strip ends with the capture
    FRising.clear();
    FRisingTimes.clear();
    FStep = FTouched.size() >= FSamples ? TStep::Done : TStep::Touched;
}
