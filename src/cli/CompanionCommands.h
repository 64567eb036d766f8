#pragma once

// The companion's commands: one class whose commands are defined by family, each family in a
// file of its own (registers and banks, configurations, streaming, measuring), with what they
// share.
#include "Companion.h"

#include "DongleAcceptance.h"
#include "EngineeringFields.h"
#include "FuseBanks.h"
#include "HidLayer.h"
#include "IcConfiguration.h"
#include "KelvraDevList.h"
#include "KelvraHIDTool.h"
#include "ResultOutput.h"
#include "ReviewEvents.h"
#include "ReviewStore.h"
#include "RunSession.h"
#include "SafeFile.h"
#include "SampleOutput.h"
#include "ScopeMarkers.h"
#include "SnrCapture.h"
#include "SnrFigures.h"
#include "SpanFigures.h"
#include "SweepRun.h"
#include "Touches.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <unistd.h>

namespace CompanionCommands {

inline constexpr int StopCheckMs = 50;
inline constexpr int FlushMs = 100;
inline constexpr int MaxReconnectSeconds = 600;

inline bool Supported(quint16 ProductID) {
    return DongleAcceptance::IsCompatible(ProductID) && ProductID != DongleAcceptance::LK510;
}

// Set by Ctrl+C or SIGTERM while a TStopSignals lives.
inline std::atomic<bool> StopRequested = false;

// Ctrl+C and SIGTERM ask a stream or capture to stop while this lives, on every way out.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
};

// A byte given in hex, "0x" optional; nothing when it is none or above Limit.
inline std::optional<uint> HexNumber(QString Text, uint Limit) {
    if (Text.startsWith("0x", Qt::CaseInsensitive)) Text = Text.mid(2);
    bool ok = false;
    const uint value = Text.toUInt(&ok, 16);
    if (!ok || Text.isEmpty() || value > Limit) return std::nullopt;
    return value;
}

// Bytes as two hexadecimal digits each, separated by blanks, as one line.
template <typename TBytes> QByteArray HexLine(const TBytes& Bytes) {
    QStringList digits;
    for (quint8 byte : Bytes)
        digits << EngineeringFields::TwoDigits(byte);
    return digits.join(' ').toLatin1() + '\n';
}

// Arguments as bytes, in Bytes; the usage error when one is no byte.
inline QString ParseBytes(const QStringList& Args, const QString& What, QList<quint8>& Bytes) {
    for (const QString& arg : Args) {
        const std::optional<uint> value = HexNumber(arg, 0xFF);
        if (!value)
            return QStringLiteral("%1 %2 is not a hexadecimal byte (00 to FF)").arg(What, arg);
        Bytes << quint8(*value);
    }
    return {};
}
// What a command does once its arguments have been checked, or the usage error that stops
// it before any dongle is opened.
struct TCommandRun {
    QString UsageError;
    std::function<int()> Run;
    bool OpensDongle = true; // false: it only looks at the dongles present
};

inline TCommandRun Bad(const QString& UsageError) {
    return {UsageError, {}};
}

// What stream was asked for.
struct TStreamRequest {
    double Seconds = 0; // 0: until stopped
    qint64 Samples = 0; // 0: any number
    bool Csv = true;
    int ReconnectSeconds = 0;
    QString Path; // "-": standard output
};

// What snr was asked for.
struct TSnrRequest {
    int Channel = 0;
    int Samples = TSnrCapture::DefaultSamples;
    double Seconds = 60;
    Snr::TLevels Levels;
    std::optional<double> Threshold;
};
// What sweep was asked for.
struct TSweepRequest {
    std::vector<Sweep::TAxis> Axes;
    TSweepRun::TOptions Options;
    Sweep::TGoal Goal = Sweep::TGoal::Snr;
    QString Output; // "-": standard output
    bool Json = false;
    int ReconnectSeconds = 0;
};

class TCompanion {
public:
    TCompanion(const QCommandLineParser& Parser, THidAccess& Hid, int OutFd, int ErrFd,
               TTouchRequests TouchRequests)
        : FParser(Parser), FList(Hid), FOutFd(OutFd), FErrFd(ErrFd),
          FTouchRequests(std::move(TouchRequests)) {}

    int Run();

private:
    // The command with its arguments checked.
    TCommandRun Check(const QString& Command, const QStringList& Args);
    int List();
    int Open();
    TCommandRun Power(const QStringList& Args);
    TCommandRun Version();
    TCommandRun Read(const QStringList& Args);
    TCommandRun Write(const QStringList& Args);
    TCommandRun Indirect(const QStringList& Args);
    TCommandRun Banks(const QStringList& Args);
    TCommandRun Strap(const QStringList& Args);
    TCommandRun Stream();
    TCommandRun Snr();
    // A capture's --samples a phase and --seconds at most, where given: empty, or the usage
    // error.
    QString CaptureLimits(int& Samples, double& Seconds) const;
    // --reconnect's seconds (0 when not given); empty, or why they are refused.
    QString ReconnectLimit(int& Seconds) const;
    // Figures of a recording's spans: stats FILE, snr FILE.
    TCommandRun Stats(const QStringList& Args);
    // The figures of a recording's span, FROM to TO seconds; nothing (the reason told, Code
    // the exit code) when there are none.
    std::optional<TCommandResult> SpanResult(const QString& Path, double From, double To,
                                             int& Code);
    // Two recordings' figures, a column each.
    void PrintSideBySide(const QStringList& Files, const QList<TCommandResult>& Results);
    TCommandRun SnrOfFile(const QStringList& Args);
    TCommandRun TouchesOfFile(const QStringList& Args);
    // The SNR levels, the touch threshold and the channel of a recording's measure, checked:
    // empty, or what is wrong.
    QString RecordingMeasure(Snr::TLevels& Levels, std::optional<double>& Threshold) const;
    void PrintTouches(const std::vector<Touches::TTouch>& Found);
    // Reads a recording's rows into Take until it answers false or the file ends; an exit
    // code when the file cannot be measured at all (a bad line after some rows is told and
    // ends the reading).
    std::optional<int> ReadRecording(const QString& Path,
                                     const std::function<bool(const Recording::TRow&)>& Take);
    TCommandRun Config(const QStringList& Args);
    // The tuning sweep: its options checked, then run.
    TCommandRun SweepCommand();
    int RunSweep(const TSweepRequest& Request);
    // The configuration the IC holds, with the link, supply and set-up of the command line.
    std::optional<IcConfiguration::TConfiguration> HeldConfiguration();
    // Starts a run whose banks are known: read in debug mode, then streamed on with.
    std::optional<FuseBanks::TBanks> MeasuredBanks();
    int WriteConfiguration(const IcConfiguration::TConfiguration& Wanted);
    // Prints how To differs from From, naming both ("tuned.pxs733cfg", "the IC"); 0 when
    // equal, 1 when not.
    int PrintDifferences(const IcConfiguration::TConfiguration& From, const QString& FromName,
                         const IcConfiguration::TConfiguration& To, const QString& ToName);
    int RunStream(const TStreamRequest& Request);
    int RunSnr(const TSnrRequest& Request);
    bool EnsurePowered();
    // While a stream waits for its dongle: selects it when it is back.
    void TakeBackWaitedDongle();
    // A change of the dongles during a run: the dongle it waits for taken back, or another
    // selected, or the run's dongle gone (the run waiting for it when it may). True when the
    // run's dongle is gone and the run does not wait for it.
    bool RunDongleGone();

    int Usage(const QString& Text);
    void Err(const QString& Text);
    void Out(const QByteArray& Text);
    void Print(const TCommandResult& Result) { Out(Result.Formatted(FFormat)); }
    Recording::TInfo Info() const;

    const QCommandLineParser& FParser;
    TKelvraDevList FList;
    TKelvraHidTool FTool;
    std::unique_ptr<TRunSession> FSession;
    TSubscription FTold;
    int FOutFd;
    int FErrFd;
    quint32 FFirmware = 0;
    TResultFormat FFormat = TResultFormat::Text;
    TTouchRequests FTouchRequests;
    TSubscription FTouched;
};

} // namespace CompanionCommands
