#pragma once

#include "Event.h"
#include "RunRecording.h"
#include "SnrCapture.h"
#include "SweepPlan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>

class TRunSession;

// A tuning sweep on a run: for each point of the plan the banks are written through debug
// mode and read back (a bit that did not take makes the point invalid, named), streaming
// resumes, and a capture of the Noise & SNR window's model waits for the IC to settle and
// takes the untouched samples, then (unless the sweep is noise-only) the touched ones. The
// banks the IC had before are put back when the sweep ends, however it ends. The sweep's
// samples may go into one recording, every point's start marked.
class TSweepRun : public QObject {
public:
    // How each point is touched: the user asked (OnPrompt), the simulated finger (it follows
    // a capture's requests), or not at all: noise only.
    enum class TTouch { Prompt, Simulated, None };
    struct TOptions {
        int Channel = 0;
        int Samples = TSnrCapture::DefaultSamples;
        Snr::TLevels Levels;
        std::optional<double> Threshold;
        TTouch Touch = TTouch::Simulated;
        double PointSeconds = 60; // a point not measured by then is invalid
        // The recording of the sweep's samples and the header it starts with; none when empty.
        QString RecordingPath;
        QByteArray RecordingHeader;
    };

    TSweepRun(TRunSession& Session, std::vector<Sweep::TAxis> Axes, const TOptions& Options);
    ~TSweepRun() override;

    // Starts the recording, the run (unless it runs) and debug mode, reads the banks the IC
    // has and plans from them; false (with Stopped() saying why) when that fails.
    bool Start();
    // Ends the sweep, the capture under way dropped, and puts the banks back.
    void Stop(const QString& Why = QStringLiteral("stopped"));
    // Pause drops the capture under way; Continue measures its point again from the start. A
    // run waiting for its dongle pauses the sweep too, and the run put back continues it.
    void Pause();
    void Continue();
    // The point under way ends as skipped; the sweep goes on with the next.
    void SkipPoint();
    // Measures a point of Points() again after the one under way, its new result in place of
    // the old; false when the sweep has ended or the point is already to come.
    bool RetryPoint(std::size_t Point);

    bool Running() const { return FRunning; }
    bool Paused() const { return FRunning && (FPausedByUser || FDongleAway); }
    bool PausedByUser() const { return FRunning && FPausedByUser; }
    bool WaitingForDongle() const { return FRunning && FDongleAway; }
    // The point being measured (or to be measured again when the sweep continues).
    std::optional<std::size_t> PointUnderWay() const { return FCurrent; }
    // Points still to measure, the one under way included.
    std::size_t PointsLeft() const { return FQueue.size() + (FCurrent ? 1 : 0); }

    const std::vector<Sweep::TPoint>& Points() const { return FPoints; }
    // In the order points were first measured; a retried point keeps its place.
    const std::vector<Sweep::TResult>& Results() const { return FResults; }
    const std::vector<Sweep::TAxis>& Axes() const { return FAxes; }
    const FuseBanks::TBanks& BanksBefore() const { return FBanksBefore; }
    // Empty after every point was measured; else why the sweep ended early.
    QString Stopped() const { return FStopped; }
    // The banks put back at the end, as read from the IC: empty until then, or when they
    // could not be.
    std::optional<FuseBanks::TBanks> BanksPutBack() const { return FPutBack; }
    // The results so far as they are saved, the best under the goal.
    Sweep::TReport Report(Sweep::TGoal Goal, double MinMargin = 0) const;
    // How the recording ended ("Recording stopped: 2000 samples in FILE"), once it has.
    const TRunRecording::TReport& RecordingReport() const { return FRecordingReport; }

    // Writes banks through debug mode, reads them back and streams on with them (a point's,
    // or the best one applied): empty, or why not, the bits that did not take named.
    QString WriteBanks(const FuseBanks::TBanks& Banks);

    // A point's result, at its place in Results().
    TEvent<std::size_t> OnPointDone;
    TEvent<const QString&> OnPrompt;
    // Paused, continued, or a point begun.
    TEvent<> OnProgress;
    TEvent<> OnFinished;

private:
    void BeginPoint();
    void Sample(const TDecodedSample& Sample);
    // The point's result from its capture, finished (or noise only, its noise taken).
    void ClosePoint();
    void EndPoint(Sweep::TResult Result);
    // The capture under way is dropped; its point comes again first.
    void DropCapture();
    void StateChanged();
    // Stops the sweep once its run has ended (not while it waits for its dongle); true then.
    bool StopIfRunEnded();
    void Check();
    void Finish();

    TRunSession& FSession;
    std::vector<Sweep::TAxis> FAxes;
    TOptions FOptions;
    std::vector<Sweep::TPoint> FPoints;
    std::vector<Sweep::TResult> FResults;
    std::deque<std::size_t> FQueue; // points still to measure, after the one under way
    std::optional<std::size_t> FCurrent;
    FuseBanks::TBanks FBanksBefore{};
    FuseBanks::TBanks FSavedBefore{}; // what the run would have written back at its next start
    std::optional<FuseBanks::TBanks> FPutBack;
    std::unique_ptr<TSnrCapture> FCapture;
    TSnrCapture::TStep FStepTold = TSnrCapture::TStep::Settling;
    bool FMissed = false;
    int FLastLTA = 0;
    bool FRunning = false;
    bool FPausedByUser = false;
    bool FDongleAway = false;
    QString FStopped;
    QDateTime FStarted;
    QElapsedTimer FPointClock;
    double FWriteMs = 0; // the point's banks written, read back and streaming resumed
    TRunRecording FRecording;
    TRunRecording::TReport FRecordingReport;
    QTimer FChecks;
    TSubscription FSampled, FLost, FMarked, FState, FRestored;
};
