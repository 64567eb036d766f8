#pragma once

#include "Event.h"
#include "SnrCapture.h"
#include "SweepPlan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class TRunSession;

// A tuning sweep on a run: for each point of the plan the banks are written through debug
// mode and read back (a bit that did not take makes the point invalid, named), streaming
// resumes, and a capture of the Noise & SNR window's model waits for the IC to settle and
// takes the untouched samples, then (unless the sweep is noise-only) the touched ones. The
// banks the IC had before are put back when the sweep ends, however it ends.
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
    };

    TSweepRun(TRunSession& Session, std::vector<Sweep::TAxis> Axes, const TOptions& Options);
    ~TSweepRun() override;

    // Starts the run (unless it runs) and enters debug mode, reads the banks the IC has and
    // plans from them; false (with Stopped() saying why) when that fails.
    bool Start();
    // Ends after the point under way, putting the banks back.
    void Stop(const QString& Why = QStringLiteral("stopped"));
    bool Running() const { return FRunning; }

    const std::vector<Sweep::TPoint>& Points() const { return FPoints; }
    const std::vector<Sweep::TResult>& Results() const { return FResults; }
    const std::vector<Sweep::TAxis>& Axes() const { return FAxes; }
    const FuseBanks::TBanks& BanksBefore() const { return FBanksBefore; }
    // Empty after every point was measured; else why the sweep ended early.
    QString Stopped() const { return FStopped; }
    // The banks put back at the end, as read from the IC: empty until then, or when they
    // could not be.
    std::optional<FuseBanks::TBanks> BanksPutBack() const { return FPutBack; }

    // Writes banks through debug mode, reads them back and streams on with them (a point's,
    // or the best one applied): empty, or why not, the bits that did not take named.
    QString WriteBanks(const FuseBanks::TBanks& Banks);

    TEvent<std::size_t> OnPointDone;
    TEvent<const QString&> OnPrompt;
    TEvent<> OnFinished;

private:
    void BeginPoint();
    void Sample(const TDecodedSample& Sample);
    // The point's result from its capture, finished (or noise only, its noise taken).
    void ClosePoint();
    void EndPoint(Sweep::TResult Result);
    void Check();
    void Finish();

    TRunSession& FSession;
    std::vector<Sweep::TAxis> FAxes;
    TOptions FOptions;
    std::vector<Sweep::TPoint> FPoints;
    std::vector<Sweep::TResult> FResults;
    FuseBanks::TBanks FBanksBefore{};
    std::optional<FuseBanks::TBanks> FPutBack;
    std::unique_ptr<TSnrCapture> FCapture;
    TSnrCapture::TStep FStepTold = TSnrCapture::TStep::Settling;
    bool FMissed = false;
    int FLastLTA = 0;
    bool FRunning = false;
    QString FStopped;
    QElapsedTimer FPointClock;
    double FWriteMs = 0; // the point's banks written, read back and streaming resumed
    QTimer FChecks;
    TSubscription FSampled, FLost;
};
