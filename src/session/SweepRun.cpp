/*
 * Measures the points of a sweep one at a time, driven by the session's events, a periodic check
 * and zero-delay timer calls. BeginPoint takes an index from the queue, writes that point's banks
 * and opens a capture; Sample feeds the capture until ClosePoint turns it into a result; EndPoint
 * stores that and schedules BeginPoint again, until an empty queue leads to Finish. FCurrent names
 * the point under way and outlives a dropped capture, which is how a pause or a lost dongle leads
 * to the same point being measured again. A non-empty FStopped blocks further points while Finish
 * is still pending.
 */
#include "SweepRun.h"

#include "RunSession.h"

namespace {
constexpr int CheckMs = 50;
} // namespace

TSweepRun::TSweepRun(TRunSession& Session, std::vector<Sweep::TAxis> Axes, const TOptions& Options)
    : FSession(Session), FAxes(std::move(Axes)), FOptions(Options) {
    FChecks.setInterval(CheckMs);
    connect(&FChecks, &QTimer::timeout, this, &TSweepRun::Check);
}

TSweepRun::~TSweepRun() = default;

bool TSweepRun::Start() {
    if (!FSession.State().Running() && !FSession.Start(true)) {
        FStopped = "the run could not start";
        return false;
    }
    // Taken before any point writes banks, since each write changes what the session has saved.
    // Finish hands this copy back when it cannot write to the IC.
    FSavedBefore = FSession.SavedBanks();
    const std::optional<FuseBanks::TBanks> banks = FSession.EnterDebugMode();
    if (!banks) {
        FStopped = "debug mode could not be entered";
        return false;
    }
    if (!FOptions.RecordingPath.isEmpty()) {
        const QString error =
            FRecording.Start(FOptions.RecordingPath, FOptions.RecordingHeader, QString());
        // FRunning is not set yet, so the caller gets false and no OnFinished. The run itself goes
        // on streaming.
        if (!error.isEmpty()) {
            FSession.ResumeFromDebugMode();
            FStopped = QStringLiteral("cannot record to %1: %2").arg(FOptions.RecordingPath, error);
            return false;
        }
    }
    FBanksBefore = *banks;
    FStarted = QDateTime::currentDateTimeUtc();
    // From here on a point is known by its index in FPoints: the queue, FCurrent and each result's
    // Index all hold it.
    FPoints = Sweep::Plan(FBanksBefore, FAxes);
    for (std::size_t i = 0; i < FPoints.size(); ++i)
        FQueue.push_back(i);
    FRunning = true;
    FSampled = FSession.OnSample.Subscribe(
        [this](const TDecodedSample& Decoded, const quint8* Data, int Size) {
            FRecording.Add(Data, Size, Decoded);
            Sample(Decoded);
        });
    FLost = FSession.OnDataMissed.Subscribe([this] {
        FMissed = true;
        FRecording.Missed();
    });
    FMarked = FSession.OnMark.Subscribe([this](TMarkKind Kind, const QString& Text) {
        FRecording.Mark({Kind, Text});
    });
    FState = FSession.OnStateChanged.Subscribe([this] { StateChanged(); });
    FRestored = FSession.OnRunRestored.Subscribe([this](const TDongleAbsence& Absence) {
        FRecording.Missed(Absence.Text());
        // Only an absence that StateChanged noted is continued here. If the user paused as well,
        // the point waits for Continue.
        if (!std::exchange(FDongleAway, false)) return;
        OnProgress();
        if (!FPausedByUser) QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
    });
    FChecks.start();
    QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
    return true;
}

void TSweepRun::Stop(const QString& Why) {
    // The first reason is kept: a second Stop before Finish has run changes nothing.
    if (!FRunning || !FStopped.isEmpty()) return;
    FStopped = Why;
    // The capture is only cancelled here and is destroyed later in Finish, so a Stop called from a
    // handler of Sample's events does not delete the object Sample is still using.
    if (FCapture) FCapture->Cancel();
    QTimer::singleShot(0, this, &TSweepRun::Finish);
}

void TSweepRun::Pause() {
    if (!FRunning || FPausedByUser) return;
    FPausedByUser = true;
    DropCapture();
    OnProgress();
}

void TSweepRun::Continue() {
    if (!FRunning || !std::exchange(FPausedByUser, false)) return;
    OnProgress();
    if (!FDongleAway) QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
}

void TSweepRun::SkipPoint() {
    // Also works during a pause, because FCurrent stays set. The next BeginPoint then returns at
    // once until the sweep continues.
    if (!FRunning || !FCurrent || !FStopped.isEmpty()) return;
    DropCapture();
    Sweep::TResult result;
    result.Point = FPoints[*FCurrent];
    result.Invalid = "skipped";
    EndPoint(result);
}

bool TSweepRun::RetryPoint(std::size_t Point) {
    // An empty FCurrent equals no index, so between points only the range and the queue decide.
    if (!FRunning || !FStopped.isEmpty() || Point >= FPoints.size() || FCurrent == Point ||
        std::find(FQueue.begin(), FQueue.end(), Point) != FQueue.end())
        return false;
    FQueue.push_front(Point);
    OnProgress();
    return true;
}

Sweep::TReport TSweepRun::Report(Sweep::TGoal Goal, double MinMargin) const {
    return {FAxes,
            FResults,
            Sweep::Best(FResults, Goal, MinMargin),
            FuseBanks::Bytes(FBanksBefore),
            FPoints.size(),
            FStopped,
            FStarted};
}

QString TSweepRun::WriteBanks(const FuseBanks::TBanks& Banks) {
    if (!FSession.State().DebugMode && !FSession.EnterDebugMode())
        return "debug mode could not be entered";
    const std::optional<std::array<quint8, 4>> read =
        FSession.WriteBanks(Banks) ? FSession.ReadBanks() : std::nullopt;
    QStringList untaken;
    // Only the four banks that can be read are compared; without a reading the loop does not run.
    // XOR leaves a 1 where the bits differ: 0x5A written and 0x52 read give 0x08, so bit 3 is
    // reported.
    for (int bank = 0; read && bank < int(read->size()); ++bank)
        for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit)
            if (((*read)[std::size_t(bank)] ^ Banks[std::size_t(bank)]) >> bit & 1) {
                const QString name = FuseBanks::BitName(bank, bit);
                untaken << QStringLiteral("bank %1 bit %2%3")
                               .arg(bank)
                               .arg(bit)
                               .arg(name.isEmpty() ? QString() : " (" + name + ")");
            }
    // Comes before the results are judged, so that debug mode is left even when the write or the
    // reading failed.
    const bool resumed = FSession.ResumeFromDebugMode();
    if (!read) return "the banks could not be written and read back";
    if (!untaken.isEmpty()) return untaken.join(", ") + " did not take";
    return resumed ? QString() : QStringLiteral("streaming did not resume");
}

void TSweepRun::BeginPoint() {
    // Several calls may be queued, for instance by a quick pause and continue. The first to open a
    // capture makes the others return here.
    if (!FRunning || !FStopped.isEmpty() || Paused() || FCapture) return;
    if (!FCurrent) {
        if (FQueue.empty()) return Finish();
        FCurrent = FQueue.front();
        FQueue.pop_front();
    }
    // Started before the banks are written, so the point's time limit includes the writing.
    FPointClock.start();
    const Sweep::TPoint& point = FPoints[*FCurrent];
    const QString why = WriteBanks(point.Banks);
    FWriteMs = double(FPointClock.nsecsElapsed()) / 1e6;
    // A failure that ended the run (the dongle gone, the IC not answering) is not the point's:
    // the point stays unmeasured rather than every point left being counted invalid.
    if (StopIfRunEnded()) return;
    if (!why.isEmpty()) {
        Sweep::TResult result;
        result.Point = point;
        result.Invalid = why;
        EndPoint(result);
        return;
    }
    FSession.Mark(QStringLiteral("Sweep point %1/%2: %3")
                      .arg(*FCurrent + 1)
                      .arg(FPoints.size())
                      .arg(Sweep::PointText(FAxes, point)));
    FCapture = std::make_unique<TSnrCapture>(FOptions.Channel, FOptions.Samples);
    FStepTold = TSnrCapture::TStep::Settling;
    // Samples missed while the banks were being written do not count against the new capture.
    FMissed = false;
    // Also without touches: the simulated sensor keeps its own touches away from a capture.
    FSession.RequestTouch(TTouchRequest::CaptureStarted);
    OnProgress();
}

void TSweepRun::Sample(const TDecodedSample& Decoded) {
    // Samples can still arrive between a noise-only point having its noise and the queued
    // ClosePoint; they are kept out of the capture and of FLastLTA.
    const bool noiseOnlyTaken =
        FOptions.Touch == TTouch::None && FStepTold == TSnrCapture::TStep::WaitingForTouch;
    if (!FCapture || FCapture->Finished() || noiseOnlyTaken) return;
    FLastLTA = Decoded.LTAs[std::size_t(FOptions.Channel)];
    FCapture->Add(Decoded, std::exchange(FMissed, false), double(FPointClock.nsecsElapsed()) / 1e6);
    const TSnrCapture::TStep step = FCapture->Step();
    if (step == FStepTold) return;
    FStepTold = step;
    const bool noiseTaken = step == TSnrCapture::TStep::WaitingForTouch;
    if (noiseTaken && FOptions.Touch == TTouch::Prompt)
        OnPrompt("touch the sensor now, lightly, and hold the touch");
    if (noiseTaken && FOptions.Touch != TTouch::None) FSession.RequestTouch(TTouchRequest::Touch);
    // What comes next writes banks: not from within the session's sample.
    if (FCapture->Finished() || (noiseTaken && FOptions.Touch == TTouch::None))
        QTimer::singleShot(0, this, &TSweepRun::ClosePoint);
}

void TSweepRun::ClosePoint() {
    // A pause or skip may have dropped the capture after this call was queued.
    if (!FCapture || !FStopped.isEmpty()) return;
    Sweep::TResult result;
    result.Point = FPoints[*FCurrent];
    result.LTA = FLastLTA;
    const TSnrCapture& capture = *FCapture;
    if (capture.Step() == TSnrCapture::TStep::Done) {
        result.Figures = Snr::Compute(capture.UntouchedCounts(), capture.TouchedCounts(),
                                      FOptions.Levels, FOptions.Threshold);
    } else if (capture.Step() == TSnrCapture::TStep::WaitingForTouch) {
        // No touched samples exist, so the untouched counts are passed for both sets and NoiseOnly
        // marks the figures as such.
        result.Figures =
            Snr::Compute(capture.UntouchedCounts(), capture.UntouchedCounts(), FOptions.Levels);
        result.NoiseOnly = true;
    } else {
        result.Invalid = capture.InvalidReason();
    }
    EndPoint(result);
}

void TSweepRun::EndPoint(Sweep::TResult Result) {
    DropCapture();
    // FCurrent must be set on entry. Emptying it makes the next BeginPoint take a new point from
    // the queue instead of repeating this one.
    Result.Index = *std::exchange(FCurrent, std::nullopt);
    Result.Seconds = double(FPointClock.elapsed()) / 1000;
    Result.WriteMs = FWriteMs;
    auto place = std::find_if(FResults.begin(), FResults.end(),
                              [&](const Sweep::TResult& R) { return R.Index == Result.Index; });
    // A first result is appended, a retried one overwrites its old entry. With results for points
    // 0, 1 and 2, retrying point 1 replaces the second entry and OnPointDone gets 1.
    if (place == FResults.end())
        place = FResults.insert(place, Result);
    else
        *place = Result;
    OnPointDone(std::size_t(place - FResults.begin()));
    QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
}

void TSweepRun::DropCapture() {
    if (!FCapture) return;
    FSession.RequestTouch(TTouchRequest::CaptureEnded);
    FCapture.reset();
}

void TSweepRun::StateChanged() {
    // FDongleAway makes this act once per absence, however many state changes arrive during the
    // wait.
    if (!FRunning || !FSession.State().Waiting || FDongleAway) return;
    FDongleAway = true;
    DropCapture();
    OnProgress();
}

bool TSweepRun::StopIfRunEnded() {
    const TRunState& state = FSession.State();
    if (state.Running() || state.Waiting) return false;
    Stop(FDongleAway ? "the dongle did not return in time" : "the run ended");
    return true;
}

void TSweepRun::Check() {
    if (!FRunning) return;
    if (StopIfRunEnded()) return;
    // The report is stored here because Finish fetches one only from a recording that is still
    // active.
    if (FRecording.Active() && FRecording.Check().Ended) {
        FRecordingReport = FRecording.Stop();
        return Stop(FRecordingReport.Text);
    }
    // A paused sweep has no capture, so the limit cannot expire then; BeginPoint restarts the
    // clock. With 60 seconds the point fails at the first check from 60000 ms on.
    if (FCapture && !FCapture->Finished() &&
        FPointClock.elapsed() >= qint64(FOptions.PointSeconds * 1000)) {
        FCapture->Fail(QStringLiteral("no complete capture within %1 s: %2")
                           .arg(FOptions.PointSeconds)
                           .arg(FCapture->Holdup()));
        QTimer::singleShot(0, this, &TSweepRun::ClosePoint);
    }
}

void TSweepRun::Finish() {
    if (!FRunning) return;
    // Cleared first, so that calls still queued and state changes caused by the steps below find
    // the sweep over.
    FRunning = false;
    FChecks.stop();
    DropCapture();
    FCurrent.reset();
    FSampled = {};
    FLost = {};
    FMarked = {};
    FState = {};
    FRestored = {};
    if (FRecording.Active()) FRecordingReport = FRecording.Stop();
    // The banks the IC had before, written, read back and in force; a run that lost its dongle
    // gets them back when it is put back or next started.
    if (FSession.State().Running() && (FSession.State().DebugMode || FSession.EnterDebugMode())) {
        const std::optional<std::array<quint8, 4>> read =
            FSession.WriteBanks(FBanksBefore) ? FSession.ReadBanks() : std::nullopt;
        if (read) {
            // The reading covers banks 0 to 3 only; what follows them stays as written.
            FuseBanks::TBanks banks = FBanksBefore;
            std::copy(read->begin(), read->end(), banks.begin());
            FPutBack = banks;
        }
        FSession.ResumeFromDebugMode();
    } else if (FuseBanks::SavedConfiguration(FSession.SavedBanks())) {
        // Unless the run was switched off, which forgets the banks written.
        FSession.KeepBanks(FSavedBefore);
    }
    // Raised last, when the results, the recording report and BanksPutBack are final.
    OnFinished();
}
