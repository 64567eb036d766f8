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
    const std::optional<FuseBanks::TBanks> banks = FSession.EnterDebugMode();
    if (!banks) {
        FStopped = "debug mode could not be entered";
        return false;
    }
    FBanksBefore = *banks;
    FPoints = Sweep::Plan(FBanksBefore, FAxes);
    FRunning = true;
    FSampled = FSession.OnSample.Subscribe(
        [this](const TDecodedSample& Decoded, const quint8*, int) { Sample(Decoded); });
    FLost = FSession.OnDataMissed.Subscribe([this] { FMissed = true; });
    FChecks.start();
    QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
    return true;
}

void TSweepRun::Stop(const QString& Why) {
    if (!FRunning || !FStopped.isEmpty()) return;
    FStopped = Why;
    if (FCapture) FCapture->Cancel();
    QTimer::singleShot(0, this, &TSweepRun::Finish);
}

QString TSweepRun::WriteBanks(const FuseBanks::TBanks& Banks) {
    if (!FSession.State().DebugMode && !FSession.EnterDebugMode())
        return "debug mode could not be entered";
    const std::optional<std::array<quint8, 4>> read =
        FSession.WriteBanks(Banks) ? FSession.ReadBanks() : std::nullopt;
    QStringList untaken;
    for (int bank = 0; read && bank < int(read->size()); ++bank)
        for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit)
            if (((*read)[std::size_t(bank)] ^ Banks[std::size_t(bank)]) >> bit & 1) {
                const QString name = FuseBanks::BitName(bank, bit);
                untaken << QStringLiteral("bank %1 bit %2%3")
                               .arg(bank)
                               .arg(bit)
                               .arg(name.isEmpty() ? QString() : " (" + name + ")");
            }
    const bool resumed = FSession.ResumeFromDebugMode();
    if (!read) return "the banks could not be written and read back";
    if (!untaken.isEmpty()) return untaken.join(", ") + " did not take";
    return resumed ? QString() : QStringLiteral("streaming did not resume");
}

void TSweepRun::BeginPoint() {
    if (!FRunning || !FStopped.isEmpty()) return;
    if (FResults.size() == FPoints.size()) return Finish();
    FPointClock.start();
    const Sweep::TPoint& point = FPoints[FResults.size()];
    const QString why = WriteBanks(point.Banks);
    FWriteMs = double(FPointClock.nsecsElapsed()) / 1e6;
    if (!why.isEmpty()) {
        Sweep::TResult result;
        result.Point = point;
        result.Invalid = why;
        EndPoint(result);
        return;
    }
    FCapture = std::make_unique<TSnrCapture>(FOptions.Channel, FOptions.Samples);
    FStepTold = TSnrCapture::TStep::Settling;
    FMissed = false;
    // Also without touches: the simulated sensor keeps its own touches away from a capture.
    FSession.RequestTouch(TTouchRequest::CaptureStarted);
}

void TSweepRun::Sample(const TDecodedSample& Decoded) {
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
    if (!FCapture || !FStopped.isEmpty()) return;
    Sweep::TResult result;
    result.Point = FPoints[FResults.size()];
    result.LTA = FLastLTA;
    const TSnrCapture& capture = *FCapture;
    if (capture.Step() == TSnrCapture::TStep::Done) {
        result.Figures = Snr::Compute(capture.UntouchedCounts(), capture.TouchedCounts(),
                                      FOptions.Levels, FOptions.Threshold);
    } else if (capture.Step() == TSnrCapture::TStep::WaitingForTouch) {
        result.Figures =
            Snr::Compute(capture.UntouchedCounts(), capture.UntouchedCounts(), FOptions.Levels);
        result.NoiseOnly = true;
    } else {
        result.Invalid = capture.InvalidReason();
    }
    EndPoint(result);
}

void TSweepRun::EndPoint(Sweep::TResult Result) {
    if (FCapture) FSession.RequestTouch(TTouchRequest::CaptureEnded);
    FCapture.reset();
    Result.Seconds = double(FPointClock.elapsed()) / 1000;
    Result.WriteMs = FWriteMs;
    FResults.push_back(Result);
    OnPointDone(FResults.size() - 1);
    QTimer::singleShot(0, this, &TSweepRun::BeginPoint);
}

void TSweepRun::Check() {
    if (!FRunning) return;
    if (!FSession.State().Running()) return Stop("the run ended");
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
    FRunning = false;
    FChecks.stop();
    if (FCapture) FSession.RequestTouch(TTouchRequest::CaptureEnded);
    FCapture.reset();
    FSampled = {};
    FLost = {};
    // The banks the IC had before, written, read back and in force.
    if (FSession.State().Running() && (FSession.State().DebugMode || FSession.EnterDebugMode())) {
        const std::optional<std::array<quint8, 4>> read =
            FSession.WriteBanks(FBanksBefore) ? FSession.ReadBanks() : std::nullopt;
        if (read) {
            FuseBanks::TBanks banks = FBanksBefore;
            std::copy(read->begin(), read->end(), banks.begin());
            FPutBack = banks;
        }
        FSession.ResumeFromDebugMode();
    }
    OnFinished();
}
