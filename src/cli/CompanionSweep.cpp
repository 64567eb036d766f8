/*
 * Measures a set of points over varied fields and reports the best one under a goal. SweepCommand
 * checks the options and how they depend on each other, and RunSweep drives a TSweepRun in an
 * event loop, with callbacks for points, prompts, waits and the end. Progress and messages go
 * through Err, so that results sent to standard output stay unmixed. The report is written for a
 * sweep that stopped early too, and the exit code tells whether it is complete.
 */
#include "CompanionCommands.h"

namespace CompanionCommands {

namespace {

// "SNR 20.1:1 GOOD, noise 7", "noise 7 (sd 2.01)", "invalid: RF noise ..."
QString ResultText(const Sweep::TResult& Result) {
    // Without Figures there is nothing to dereference below, so this test has to come first;
    // Invalid then holds the reason.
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
        // The threshold is set even if the text is no number, but the error below then ends the
        // command. Left unset, it means no threshold was given, which the margins goal checks
        // later.
        options.Threshold = FParser.value("threshold").toDouble(&ok);
        const QString error =
            ok ? Snr::CheckThreshold(*options.Threshold) : "--threshold is a number";
        if (!error.isEmpty()) return Bad(error);
    }
    // The default follows FTouchRequests, and an explicit --touch may override it. Simulated
    // touches are refused without FTouchRequests.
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
    // Without touches and without --goal, the goal becomes noise by itself. A goal that was given
    // is still parsed, so that one that does not fit is refused below instead of being replaced
    // unnoticed.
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
    // Text is refused only when it was asked for. If FFormat is Text without --format, the command
    // goes on and the results are saved as CSV, since Json is then false.
    if (FParser.isSet("format") && FFormat == TResultFormat::Text)
        return Bad("sweep saves its results as csv or json, not text");
    request.Json = FFormat == TResultFormat::Json;
    options.RecordingPath = FParser.value("recording");
    // A missing --recording also gives an empty path, and that means no recording. Only an option
    // given with an empty name is an error.
    if (FParser.isSet("recording") && options.RecordingPath.isEmpty())
        return Bad("--recording names a file");
    if (const QString error = ReconnectLimit(request.ReconnectSeconds); !error.isEmpty())
        return Bad(error);
    return {{}, [this, request] { return RunSweep(request); }};
}

int TCompanion::RunSweep(const TSweepRequest& Request) {
    TSweepRun::TOptions options = Request.Options;
    // The options are copied because the header is made here, not with the request: Info takes the
    // current time as the start and reads the state of the session.
    if (!options.RecordingPath.isEmpty()) options.RecordingHeader = Recording::Header(Info());
    FSession->SetReconnectLimit(Request.ReconnectSeconds * 1000);
    TSweepRun sweep(*FSession, Request.Axes, options);
    QEventLoop loop;
    auto done = sweep.OnPointDone.Subscribe([&](std::size_t Place) {
        const Sweep::TResult& result = sweep.Results()[Place];
        // Index counts from 0, so the first of 12 points is told as 1/12.
        Err(QStringLiteral("point %1/%2: %3: %4")
                .arg(result.Index + 1)
                .arg(sweep.Points().size())
                .arg(Sweep::PointText(sweep.Axes(), result.Point), ResultText(result)));
    });
    auto prompted = sweep.OnPrompt.Subscribe([&](const QString& Text) { Err(Text); });
    auto finished = sweep.OnFinished.Subscribe([&] { loop.quit(); });
    bool gone = false;
    bool told = false; // of the wait for the dongle
    auto progress = sweep.OnProgress.Subscribe([&] {
        // Progress may come many times during one wait, so a message is given only on a change.
        // The first call that finds the sweep waiting turns told on; later ones return here until
        // the dongle is back, which turns it off again.
        if (sweep.WaitingForDongle() == told) return;
        told = !told;
        Err(told ? "the dongle went away: the sweep waits for it"
                 : "the dongle is back: the sweep goes on at the point it was measuring");
    });
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (!RunDongleGone()) return;
        // Remembered apart from the stop reason, because the exit code depends on it, also when
        // Start fails below.
        gone = true;
        sweep.Stop("the dongle went away");
    });
    const TStopSignals stopSignals;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        // The stop is asked for at a tick of the timer, and the loop goes on until the sweep
        // itself reports that it finished.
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
    // Has to be read before Stop, which ends the run and would make a good sweep look like a lost
    // dongle. A run that is neither going nor waited for counts as gone, even if no device change
    // told so.
    gone = gone || (!FSession->State().Running() && !FSession->State().Waiting);
    if (!gone) FSession->Stop(); // a wait for the dongle ends too
    const Sweep::TReport report = sweep.Report(Request.Goal);
    if (!report.Stopped.isEmpty())
        Err(QStringLiteral("the sweep stopped after %1 of %2 points: %3")
                .arg(report.Results.size())
                .arg(report.Planned)
                .arg(report.Stopped));
    if (const std::optional<FuseBanks::TBanks> back = sweep.BanksPutBack())
        Err("banks put back: " + FuseBanks::Bytes(*back));
    else
        Err("the banks could not be put back now: the run gets those of before the sweep when it "
            "next starts");
    // A failed recording was told as the reason the sweep stopped.
    const TRunRecording::TReport& recorded = sweep.RecordingReport();
    if (!recorded.Text.isEmpty() && !recorded.Error) Err(recorded.Text);
    const QByteArray results = Request.Json ? Sweep::Json(report) : Sweep::Csv(report);
    if (Request.Output == "-") {
        Out(results);
    } else if (const QString error = SafeFile::Write(Request.Output, results); !error.isEmpty()) {
        Err(QStringLiteral("cannot write %1: %2").arg(Request.Output, error));
        return ExitCode::Failed;
    }
    // Best is a place in Results, while the number told is the Index of that point plus one, the
    // same number as in the progress lines.
    if (report.Best)
        Err(QStringLiteral("best: point %1: %2: %3")
                .arg(report.Results[*report.Best].Index + 1)
                .arg(Sweep::PointText(report.Axes, report.Results[*report.Best].Point),
                     ResultText(report.Results[*report.Best])));
    else
        Err("no point qualifies under the goal");
    if (gone) return ExitCode::NoDongle;
    // One invalid point is enough for Failed, even when a best point was found and the results
    // were saved.
    const bool allMeasured =
        report.Stopped.isEmpty() &&
        std::all_of(report.Results.begin(), report.Results.end(),
                    [](const Sweep::TResult& R) { return R.Figures.has_value(); });
    return allMeasured ? ExitCode::Success : ExitCode::Failed;
}

} // namespace CompanionCommands
