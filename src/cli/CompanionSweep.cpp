#include "CompanionCommands.h"

namespace CompanionCommands {

namespace {

// "TARGET=1 ACT TH=2 (48 01 24 02 00)"
QString PointText(const std::vector<Sweep::TAxis>& Axes, const Sweep::TPoint& Point) {
    QStringList values;
    for (std::size_t k = 0; k < Axes.size(); ++k)
        values << QStringLiteral("%1=%2").arg(Axes[k].Field->Name).arg(Point.Values[k]);
    return values.join(' ') + " (" + FuseBanks::Bytes(Point.Banks) + ")";
}

// "SNR 20.1:1 GOOD, noise 7", "noise 7 (sd 2.01)", "invalid: RF noise ..."
QString ResultText(const Sweep::TResult& Result) {
    if (!Result.Figures) return "invalid: " + Result.Invalid;
    const Snr::TFigures& f = *Result.Figures;
    if (Result.NoiseOnly)
        return QStringLiteral("noise %1 (sd %2)")
            .arg(f.Untouched.PeakToPeak)
            .arg(f.Untouched.StdDev, 0, 'f', 2);
    QString text = QStringLiteral("SNR %1 %2, noise %3")
                       .arg(f.RatioText(), Snr::VerdictText(f.Verdict))
                       .arg(f.Untouched.PeakToPeak);
    if (!f.Reason.isEmpty()) text += " (" + f.Reason + ")";
    return text;
}

} // namespace

TCommandRun TCompanion::SweepCommand() {
    TSweepRequest request;
    if (!FParser.isSet("vary")) return Bad("sweep needs --vary: the fields to vary");
    if (const QString error =
            Sweep::MakeAxes(FParser.value("vary"), FParser.value("values"), request.Axes);
        !error.isEmpty())
        return Bad(error);
    TSweepRun::TOptions& options = request.Options;
    if (const QString error = CaptureLimits(options.Samples, options.PointSeconds);
        !error.isEmpty())
        return Bad(error);
    bool ok = true;
    if (FParser.isSet("threshold")) {
        options.Threshold = FParser.value("threshold").toDouble(&ok);
        const QString error =
            ok ? Snr::CheckThreshold(*options.Threshold) : "--threshold is a number";
        if (!error.isEmpty()) return Bad(error);
    }
    options.Touch = FTouchRequests ? TSweepRun::TTouch::Simulated : TSweepRun::TTouch::Prompt;
    if (FParser.isSet("touch")) {
        const QString touch = FParser.value("touch");
        if (touch == "prompt")
            options.Touch = TSweepRun::TTouch::Prompt;
        else if (touch == "simulated" && FTouchRequests)
            options.Touch = TSweepRun::TTouch::Simulated;
        else if (touch == "none")
            options.Touch = TSweepRun::TTouch::None;
        else
            return Bad(touch == "simulated" ? "--touch simulated needs --simulate"
                                            : "--touch is prompt, simulated or none, not " + touch);
    }
    // Noise alone can only be judged by the noise.
    const bool noiseOnly = options.Touch == TSweepRun::TTouch::None;
    const std::optional<Sweep::TGoal> goal = noiseOnly && !FParser.isSet("goal")
                                                 ? Sweep::TGoal::Noise
                                                 : Sweep::GoalOf(FParser.value("goal"));
    if (!goal) return Bad("--goal is snr, noise or margins, not " + FParser.value("goal"));
    if (noiseOnly && *goal != Sweep::TGoal::Noise)
        return Bad("--touch none measures the noise only: its goal is noise");
    if (*goal == Sweep::TGoal::Margins && !options.Threshold)
        return Bad("--goal margins needs --threshold");
    request.Goal = *goal;
    request.Output = FParser.value("output");
    if (request.Output.isEmpty()) return Bad("--output names a file, or - for standard output");
    return {{}, [this, request] { return RunSweep(request); }};
}

int TCompanion::RunSweep(const TSweepRequest& Request) {
    TSweepRun sweep(*FSession, Request.Axes, Request.Options);
    QEventLoop loop;
    auto done = sweep.OnPointDone.Subscribe([&](std::size_t Index) {
        const Sweep::TResult& result = sweep.Results()[Index];
        Err(QStringLiteral("point %1/%2: %3: %4")
                .arg(Index + 1)
                .arg(sweep.Points().size())
                .arg(PointText(sweep.Axes(), result.Point), ResultText(result)));
    });
    auto prompted = sweep.OnPrompt.Subscribe([&](const QString& Text) { Err(Text); });
    auto finished = sweep.OnFinished.Subscribe([&] { loop.quit(); });
    bool gone = false;
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (FTool.ReselectDevice()) return;
        gone = true;
        sweep.Stop("the dongle went away");
    });
    const TStopSignals stopSignals;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        if (StopRequested) sweep.Stop("stopped by the user");
    });
    if (!sweep.Start()) {
        Err("the sweep cannot start: " + sweep.Stopped());
        return gone ? ExitCode::NoDongle : ExitCode::Failed;
    }
    Err(QStringLiteral("%1 points from the banks %2")
            .arg(sweep.Points().size())
            .arg(FuseBanks::Bytes(sweep.BanksBefore())));
    checks.start(StopCheckMs);
    loop.exec();
    checks.stop();
    if (!gone) FSession->Stop();
    const std::vector<Sweep::TResult>& results = sweep.Results();
    if (!sweep.Stopped().isEmpty())
        Err(QStringLiteral("the sweep stopped after %1 of %2 points: %3")
                .arg(results.size())
                .arg(sweep.Points().size())
                .arg(sweep.Stopped()));
    if (const std::optional<FuseBanks::TBanks> back = sweep.BanksPutBack())
        Err("banks put back: " + FuseBanks::Bytes(*back));
    else
        Err("the banks could not be put back: the IC still has those of the last point");
    const std::optional<std::size_t> best = Sweep::Best(results, Request.Goal);
    const QByteArray csv =
        Sweep::Csv(sweep.Axes(), results, best, FuseBanks::Bytes(sweep.BanksBefore()));
    if (Request.Output == "-") {
        Out(csv);
    } else if (const QString error = SafeFile::Write(Request.Output, csv); !error.isEmpty()) {
        Err(QStringLiteral("cannot write %1: %2").arg(Request.Output, error));
        return ExitCode::Failed;
    }
    if (best)
        Err(QStringLiteral("best: point %1: %2: %3")
                .arg(*best + 1)
                .arg(PointText(sweep.Axes(), results[*best].Point), ResultText(results[*best])));
    else
        Err("no point qualifies under the goal");
    if (gone) return ExitCode::NoDongle;
    const bool allMeasured =
        sweep.Stopped().isEmpty() &&
        std::all_of(results.begin(), results.end(),
                    [](const Sweep::TResult& R) { return R.Figures.has_value(); });
    return allMeasured ? ExitCode::Success : ExitCode::Failed;
}

} // namespace CompanionCommands
