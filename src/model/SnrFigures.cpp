/*
 * Turns an untouched and a touched set of counts into signal, ratio, margins and a verdict, and
 * checks the limits used for judging. Compute first judges the ratio against the levels, then lets
 * the margins of a threshold overrule the result. The check functions answer with an empty text
 * when a value can be used.
 */
#include "SnrFigures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Snr {

QString CheckLevels(const TLevels& Levels) {
    // Written as a negated comparison so that NaN, for which each comparison is false, is refused
    // too.
    if (!(Levels.Pass > 0) || !(Levels.Good > 0)) return "The SNR levels must be above 0.";
    if (Levels.Pass > Levels.Good) return "The PASS level must not be above the GOOD level.";
    return {};
}

QString CheckThreshold(double Threshold) {
    if (!(Threshold >= 1 && Threshold <= 65535))
        return "The touch threshold must be a count from 1 to 65535.";
    return {};
}

QString TFigures::RatioText() const {
    if (!Ratio) return "N/A (< 1 count)";
    return QString::number(*Ratio, 'f', 1) + ":1";
}

TFigures Compute(std::span<const int> Untouched, std::span<const int> Touched,
                 const TLevels& Levels, std::optional<double> Threshold) {
    TFigures f;
    f.Untouched = Describe(Untouched);
    f.Touched = Describe(Touched);
    f.Signal = std::abs(f.Touched.Mean - f.Untouched.Mean);
    if (f.Untouched.Mean != 0) f.SignalPercent = 100 * f.Signal / std::abs(f.Untouched.Mean);
    if (f.Untouched.PeakToPeak > 0) {
        f.Ratio = f.Signal / double(f.Untouched.PeakToPeak);
        // A signal of 0 has no logarithm, so the decibels stay empty although the ratio is 0.
        if (f.Signal > 0) f.Decibels = 20 * std::log10(*f.Ratio);
    }
    // With a signal of 12 and no noise this is 12, which is GOOD at the default levels, while the
    // ratio itself stays empty.
    const double judged = f.Signal / double(std::max<std::int64_t>(f.Untouched.PeakToPeak, 1));
    f.Verdict = judged >= Levels.Good   ? TVerdict::Good
                : judged >= Levels.Pass ? TVerdict::Pass
                                        : TVerdict::Fail;
    QStringList causes;
    if (f.Verdict == TVerdict::Fail)
        causes << QStringLiteral("SNR %1:1%2 is below the PASS level %3:1")
                      .arg(judged, 0, 'f', 1)
                      .arg(f.Ratio ? QString() : QStringLiteral(" (the noise taken as 1 count)"))
                      .arg(Levels.Pass);
    // With threshold 20, noise peak 6 and signal 50 the margins are 14 in and 30 out. A margin of
    // exactly 0 already fails, and either cause turns a GOOD into a FAIL.
    if (Threshold) {
        f.MarginIn = *Threshold - f.Untouched.PeakFromMean;
        f.MarginOut = f.Signal - *Threshold;
        if (*f.MarginIn <= 0)
            causes << QStringLiteral("the untouched noise peak %1 reaches the touch threshold "
                                     "%2: margin in %3")
                          .arg(f.Untouched.PeakFromMean, 0, 'f', 1)
                          .arg(*Threshold)
                          .arg(*f.MarginIn, 0, 'f', 1);
        if (*f.MarginOut <= 0)
            causes << QStringLiteral("signal %1 does not reach the touch threshold %2: margin "
                                     "out %3")
                          .arg(f.Signal, 0, 'f', 1)
                          .arg(*Threshold)
                          .arg(*f.MarginOut, 0, 'f', 1);
        if (!causes.isEmpty()) f.Verdict = TVerdict::Fail;
    }
    f.Reason = causes.join("; ");
    return f;
}

QString VerdictText(TVerdict Verdict) {
    switch (Verdict) {
    case TVerdict::Good:
        return "GOOD";
    case TVerdict::Pass:
        return "PASS";
    case TVerdict::Fail:
        break;
    }
    return "FAIL";
}

} // namespace Snr
