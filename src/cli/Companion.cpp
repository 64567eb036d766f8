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

namespace {

constexpr int StopCheckMs = 50;
constexpr int FlushMs = 100;
constexpr int MaxReconnectSeconds = 600;

bool Supported(quint16 ProductID) {
    return DongleAcceptance::IsCompatible(ProductID) && ProductID != DongleAcceptance::LK510;
}

std::atomic<bool> StopRequested = false;

extern "C" void RequestStop(int) {
    StopRequested = true;
}

// Ctrl+C and SIGTERM ask a stream or capture to stop while this lives, on every way out.
class TStopSignals {
public:
    TStopSignals() {
        StopRequested = false;
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
    }
    ~TStopSignals() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
};

struct TCommandHelp {
    const char* Name;
    const char* Usage;
    const char* Text;
};

const TCommandHelp Commands[] = {
    {"list", "list",
     "Lists the dongles as CSV: model, serial, firmware, whether it can be opened and, when\n"
     "not, why."},
    {"power", "power on|off", "Switches the IC's supply on or off."},
    {"version", "version --link i2c",
     "Prints the IC's version bytes (product, software) in hex on one line. The dongle\n"
     "reads them over I2C only, so the command needs --link i2c."},
    {"read", "read ADDR [COUNT] --link i2c",
     "Reads COUNT bytes of the memory map from ADDR (default 1; at most up to FF, the last\n"
     "address, so 256 from 00); prints one 'ADDR VALUE' line per byte, in hex. The dongle\n"
     "reads them over I2C only, so the command needs --link i2c."},
    {"write", "write ADDR VALUE", "Writes one byte of the memory map."},
    {"indirect", "indirect read ADDR | indirect write ADDR VALUE",
     "Reads or writes one indirect register; a read prints the value in hex."},
    {"banks", "banks read | banks write B0 B1 B2 B3 [B4]",
     "Reads or writes the five configuration banks through debug mode (over I2C). The IC\n"
     "starts from its fuses, and stays powered, not streaming, with the banks in force. A\n"
     "read prints the five in hex on one line."},
    {"strap", "strap read | strap write AT ST LT MT",
     "Reads or writes the four strap settings (indirect registers 53, 79, 7A, DF); a read\n"
     "prints the four in hex on one line."},
    {"config", "config read [--output FILE] | config write FILE | config diff FILE [FILE2]",
     "Reads the IC's configuration (the banks as debug mode finds them, which starts the IC\n"
     "from cold: its fuses; the straps; the link, supply and streaming set-up of the\n"
     "command line) as a .pxs733cfg text (--format csv or json: its keys and values) to\n"
     "FILE or standard output; writes a configuration file's banks and straps to the IC\n"
     "and reads them back (exit 1, with the bits that did not take, when they differ); or\n"
     "tells how FILE2, or the IC, differs from FILE, bit by bit (exit 0 when equal, 1 when\n"
     "not, as diff does). A file that is not a whole, valid configuration is refused\n"
     "(exit 2) before anything is sent."},
    {"snr",
     "snr [--channel CH1|CH2] [--samples N] [--threshold T] [--pass X] [--good Y]\n"
     "    [--seconds N]",
     "Measures the signal-to-noise ratio of a touch on the streaming IC: waits until it has\n"
     "settled, captures N (default 500, at least 100) untouched samples, asks on standard\n"
     "error for a light touch, and captures as many touched ones once the touch has\n"
     "reached its plateau. Prints the figures as 'name: value' lines: verdict (FAIL below\n"
     "X:1, default 5; PASS; GOOD from Y:1, default 10), reason (why a FAIL fails), snr,\n"
     "snr_db, signal, noise figures, with a touch threshold T the margins, and the banks\n"
     "the IC measured with (read in debug mode before the capture). A capture\n"
     "with lost samples, RF noise or a re-calibration, or without a touch within N seconds\n"
     "(default 60), fails (exit 1) and says what held it up.\n"
     "snr FILE --untouched T1..T2 --touched T3..T4 gives the same figures for two spans of a\n"
     "recording instead (times as for stats), without a dongle."},
    {"stats", "stats FILE [FILE2] [--from T] [--to T]",
     "Prints the statistics of a recording's span (the whole file by default) for each value\n"
     "it holds: n, min, max, p-p, mean and standard deviation, with the span's first and\n"
     "last time and the samples lost in it; with FILE2, both files' figures side by side,\n"
     "a column each. Times T are seconds from the start (12.5) or\n"
     "[H:]MM:SS(.s). A file that is no recording is refused (exit 2) with its line; a\n"
     "damaged one is measured up to the bad line, which is named. No dongle is needed."},
    {"touches", "touches FILE [--channel CH1] [--threshold T] [--pass X] [--good Y]",
     "Finds every touch of a recording from the IC's touch flag and measures each as snr\n"
     "does: the counts of the two seconds before it (the quarter second before the touch\n"
     "and after the last one left out, where the finger moves) against those while it\n"
     "lasts (its first and last quarter second left out, its first minute at most).\n"
     "Prints a line per touch (start, length, depth, untouched noise p-p, SNR, verdict; a\n"
     "touch without the samples to measure says why), then how many were measured, the\n"
     "least and median SNR, the worst touch and a histogram of their SNR; --format csv\n"
     "prints the table, json all of it. Bad files as for stats."},
    {"stream",
     "stream [--seconds N] [--samples N] [--format csv|jsonl] [--output FILE]\n"
     "       [--reconnect SECONDS]",
     "Streams decoded samples with the recording's columns, or one JSON object per line,\n"
     "to FILE or standard output (-). A sample after lost ones has missed=1. Ends after N\n"
     "seconds or samples, on Ctrl+C or SIGTERM with every sample written, or quietly when\n"
     "the reader of standard output goes away. The CSV output can be replayed with\n"
     "pxs733 --replay. With --reconnect (1 to 600), an unplugged dongle that returns within\n"
     "SECONDS streams on into the same output: the first sample after the gap has missed=1,\n"
     "and in CSV a '#' line before it tells when the dongle was away. FILE is created with\n"
     "the first rows, replacing an existing one only once they are written; a write that\n"
     "fails later leaves it ending with its last whole row."},
};

const char* Overview =
    "Usage: pxs733-cli [options] COMMAND [ARGS]\n"
    "Runs the PXS733 through its dongle from the command line. Addresses and values are\n"
    "hexadecimal, with or without 0x. Results go to standard output, messages to standard\n"
    "error; add --verbose for the information lines too. --format csv prints a result as\n"
    "'name,value' rows under that header, --format json as one JSON object (list: an\n"
    "array of objects).\n\n"
    "Exit codes: 0 success; 1 an IC or dongle command (or the output) failed; 2 bad usage;\n"
    "3 no dongle, none that can be opened, several with the --serial given, or the dongle\n"
    "went away; 4 data missed while streaming (the data is still written).\n\nCommands:\n";

const char* CommonOptions =
    "\nOptions:\n"
    "  --serial S          the dongle with serial number S (needed when several are present)\n"
    "  --link 1wire|i2c    the link to the IC (default 1wire)\n"
    "  --voltage 3.3|1.8   the IC's supply (default: as the dongle has it)\n"
    "  --format F          a result as text (default), csv or json; stream: csv or jsonl\n"
    "  --verbose           information lines on standard error too\n"
    "  --simulate          a simulated dongle instead of real hardware, fresh for each\n"
    "                      call; --sim-model, --sim-firmware, --sim-serial,\n"
    "                      --sim-latency-ms, --sim-rate, --sim-drop, --sim-touch\n"
    "                      off|auto|prompt, --sim-touch-period, --sim-depth, --sim-noise,\n"
    "                      --sim-drift and --sim-events describe it (see pxs733 --help);\n"
    "                      for snr its finger touches when the capture asks\n"
    "  -h, --help          this text, or a command's after it\n"
    "  -v, --version       the program's version\n";

// A byte given in hex, "0x" optional; nothing when it is none or above Limit.
std::optional<uint> HexNumber(QString Text, uint Limit) {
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
QString ParseBytes(const QStringList& Args, const QString& What, QList<quint8>& Bytes) {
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

TCommandRun Bad(const QString& UsageError) {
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

void TCompanion::Err(const QString& Text) {
    const QByteArray line = "pxs733-cli: " + Text.toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t n = ::write(FErrFd, line.constData(), size_t(line.size()));
}

void TCompanion::Out(const QByteArray& Text) {
    [[maybe_unused]] const ssize_t n = ::write(FOutFd, Text.constData(), size_t(Text.size()));
}

int TCompanion::Usage(const QString& Text) {
    Err(Text + " (see pxs733-cli --help)");
    return ExitCode::Usage;
}

int TCompanion::Run() {
    const QStringList args = FParser.positionalArguments();
    if (args.isEmpty()) return Usage("no command given");
    const QString link = FParser.value("link");
    if (link != "1wire" && link != "i2c") return Usage("--link is 1wire or i2c, not " + link);
    if (FParser.isSet("voltage") && FParser.value("voltage") != "3.3" &&
        FParser.value("voltage") != "1.8")
        return Usage("--voltage is 3.3 or 1.8, not " + FParser.value("voltage"));
    // Bad usage is told as such whatever is plugged in.
    const TCommandRun command = Check(args[0], args.mid(1));
    if (!command.UsageError.isEmpty()) return Usage(command.UsageError);

    FList.Activate();
    for (int i = 0; i < 3; ++i) // the first pass over the present devices
        QCoreApplication::processEvents();
    if (command.OpensDongle)
        if (const int opened = Open(); opened != ExitCode::Success) return opened;
    return command.Run();
}

TCommandRun TCompanion::Check(const QString& Command, const QStringList& Args) {
    if (Command != "stream" && FParser.isSet("format")) {
        const std::optional<TResultFormat> format = ResultFormatNamed(FParser.value("format"));
        if (!format) return Bad("--format is text, csv or json, not " + FParser.value("format"));
        FFormat = *format;
    }
    // Over 1-Wire the dongle would refuse them with "Comms type not selected".
    if ((Command == "version" || Command == "read") && FParser.value("link") != "i2c")
        return Bad(Command + " reads over I2C only: add --link i2c");
    if (Command == "list") {
        if (!Args.isEmpty()) return Bad("list takes no arguments");
        // A table of dongles: CSV (as by default) or JSON.
        if (FParser.isSet("format") && FFormat == TResultFormat::Text)
            return Bad("list prints csv or json, not text");
        return {{}, [this] { return List(); }, false};
    }
    if (Command == "power") return Power(Args);
    if (Command == "version") return Version();
    if (Command == "read") return Read(Args);
    if (Command == "write") return Write(Args);
    if (Command == "indirect") return Indirect(Args);
    if (Command == "banks") return Banks(Args);
    if (Command == "strap") return Strap(Args);
    if (Command == "stats") return Stats(Args);
    if (Command == "touches") return TouchesOfFile(Args);
    if (Command == "snr" && !Args.isEmpty()) return SnrOfFile(Args);
    if (Command == "snr") return Snr();
    if (Command == "config") return Config(Args);
    if (Command == "stream") return Stream();
    return Bad("unknown command: " + Command);
}

int TCompanion::List() {
    QByteArray csv = "model,serial,firmware,open,reason\n";
    QByteArrayList json;
    const TCTData& dongles = FList.HidDevices();
    bool anyOpen = false;
    for (int i = 0; i < dongles.Count; ++i) {
        THidDevice* device = dongles.Objects[i];
        QString firmware;
        if (device->IsOpen()) {
            anyOpen = true;
            quint32 version = 0;
            FTool.SetKelvraDevList(&FList);
            if (FTool.SetCurrentDevice(i) && FTool.GetCTFWVersion(version) == 0)
                firmware = DongleAcceptance::Hex4(version);
        }
        const QString model = dongles.Name[i].trimmed();
        csv += QStringLiteral("%1,%2,%3,%4,%5\n")
                   .arg(model, device->SerialNumber(), firmware, device->IsOpen() ? "yes" : "no",
                        QString(device->OpenError()).replace(',', ';'))
                   .toUtf8();
        json << "{\"model\":" + JsonString(model) +
                    ",\"serial\":" + JsonString(device->SerialNumber()) +
                    ",\"firmware\":" + (firmware.isEmpty() ? "null" : JsonString(firmware)) +
                    ",\"open\":" + (device->IsOpen() ? "true" : "false") +
                    ",\"reason\":" + JsonString(device->OpenError()) + '}';
        if (device->OpenError().contains("permission"))
            Err(dongles.Name[i].trimmed() + ": copy packaging/udev/70-kelvra-dongles.rules to "
                                            "/etc/udev/rules.d/, run 'udevadm control --reload' "
                                            "and 'udevadm trigger', then replug the dongle");
    }
    Out(FFormat == TResultFormat::Json ? '[' + json.join(',') + "]\n" : csv);
    if (dongles.Count == 0)
        Err("no dongle found");
    else if (!anyOpen)
        Err("no dongle can be opened");
    return anyOpen ? ExitCode::Success : ExitCode::NoDongle;
}

int TCompanion::Open() {
    const TCTData& dongles = FList.HidDevices();
    int index = -1;
    if (FParser.isSet("serial")) {
        const QString serial = FParser.value("serial");
        int matches = 0;
        for (int i = 0; i < dongles.Count; ++i)
            if (dongles.Objects[i]->SerialNumber() == serial) index = i, ++matches;
        if (matches == 0) {
            Err("no dongle with serial " + serial);
            return ExitCode::NoDongle;
        }
        // No option tells them apart, and which one a command reached could change from run
        // to run.
        if (matches > 1) {
            Err(QStringLiteral("%1 dongles have serial %2: leave one of them plugged in")
                    .arg(matches)
                    .arg(serial));
            return ExitCode::NoDongle;
        }
    } else if (dongles.Count == 0) {
        Err("no dongle found");
        return ExitCode::NoDongle;
    } else if (dongles.Count > 1) {
        QStringList serials;
        for (int i = 0; i < dongles.Count; ++i)
            serials << dongles.Objects[i]->SerialNumber();
        return Usage(QStringLiteral("%1 dongles present: choose one with --serial (%2)")
                         .arg(dongles.Count)
                         .arg(serials.join(", ")));
    } else {
        index = 0;
    }
    THidDevice* device = dongles.Objects[index];
    if (!device->IsOpen()) {
        Err(dongles.Name[index].trimmed() + " cannot be opened: " + device->OpenError());
        return ExitCode::NoDongle;
    }
    FTool.SetKelvraDevList(&FList);
    FTool.SetCurrentDevice(index);
    if (!Supported(FTool.ProductID())) {
        Err(dongles.Name[index].trimmed() + " is not supported by this application");
        return ExitCode::NoDongle;
    }
    FTool.GetCTFWVersion(FFirmware);

    FSession = std::make_unique<TRunSession>(FTool);
    if (FTouchRequests) FTouched = FSession->OnTouchRequest.Subscribe(FTouchRequests);
    FTold = FSession->OnMessage.Subscribe([this](const QString& Text, TRunMessage Kind) {
        if (Kind != TRunMessage::Info || FParser.isSet("verbose")) Err(Text);
    });
    FSession->SetDongleUsable(true);
    FSession->ChooseLink(FParser.value("link") == "1wire");
    if (FParser.isSet("voltage") && !FSession->SetSupply(FParser.value("voltage") == "3.3"))
        return ExitCode::Failed;
    return ExitCode::Success;
}

void TCompanion::TakeBackWaitedDongle() {
    const TCTData& dongles = FList.HidDevices();
    const int index = int(dongles.SerialNumber.indexOf(FSession->WaitingFor()));
    if (index < 0 || !dongles.Objects[index]->IsOpen() || !FTool.SetCurrentDevice(index)) return;
    // A dongle that returns as a model this program does not run ends the wait.
    FSession->SetDongleUsable(Supported(FTool.ProductID()));
    FSession->DongleReady();
}

bool TCompanion::EnsurePowered() {
    return FSession->SetUpDongle() && (FSession->State().PowerOn || FSession->PowerOn());
}

TCommandRun TCompanion::Power(const QStringList& Args) {
    if (Args.size() != 1 || (Args[0] != "on" && Args[0] != "off"))
        return Bad("power takes on or off");
    const bool on = Args[0] == "on";
    return {{}, [this, on]() -> int {
                if (!FSession->SetUpDongle()) return ExitCode::Failed;
                if (on) return FSession->State().PowerOn || FSession->PowerOn() ? 0 : 1;
                if (FSession->State().PowerOn) FSession->PowerOff();
                return FSession->State().PowerOn ? ExitCode::Failed : ExitCode::Success;
            }};
}

TCommandRun TCompanion::Version() {
    return {{}, [this]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                const auto version = FSession->ReadVersion();
                if (!version) return ExitCode::Failed;
                Print(TCommandResult(HexLine(*version))
                          .Add("product", EngineeringFields::TwoDigits((*version)[0]))
                          .Add("software", EngineeringFields::TwoDigits((*version)[1])));
                return ExitCode::Success;
            }};
}

TCommandRun TCompanion::Read(const QStringList& Args) {
    if (Args.isEmpty() || Args.size() > 2) return Bad("read takes ADDR [COUNT]");
    QList<quint8> address;
    if (const QString error = ParseBytes(Args.mid(0, 1), "address", address); !error.isEmpty())
        return Bad(error);
    const quint8 from = address.first();
    uint count = 1;
    if (Args.size() == 2) {
        bool ok = false;
        count = Args[1].toUInt(&ok);
        if (!ok || count < 1 || count > 256)
            return Bad(QStringLiteral("COUNT %1 is not a number from 1 to 256").arg(Args[1]));
        if (count > 256u - from)
            return Bad(QStringLiteral("COUNT %1 from %2 runs past FF, the last address: at most "
                                      "%3 from there")
                           .arg(Args[1], EngineeringFields::TwoDigits(from))
                           .arg(256 - from));
    }
    return {{}, [this, from, count]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                TCommandResult result;
                int code = ExitCode::Success;
                for (uint i = 0; i < count; ++i) {
                    const quint8 at = quint8(from + i);
                    const std::optional<quint8> value = FSession->ReadMemory(at);
                    if (!value) {
                        code = ExitCode::Failed; // what was read before is printed
                        break;
                    }
                    result.AppendText(HexLine(std::array{at, *value}));
                    result.Add(EngineeringFields::TwoDigits(at),
                               EngineeringFields::TwoDigits(*value));
                }
                Print(result);
                return code;
            }};
}

TCommandRun TCompanion::Write(const QStringList& Args) {
    if (Args.size() != 2) return Bad("write takes ADDR VALUE");
    QList<quint8> bytes;
    if (const QString error = ParseBytes(Args, "address or value", bytes); !error.isEmpty())
        return Bad(error);
    return {{}, [this, bytes]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                return FSession->WriteMemory(bytes[0], bytes[1]) ? ExitCode::Success
                                                                 : ExitCode::Failed;
            }};
}

TCommandRun TCompanion::Indirect(const QStringList& Args) {
    const bool read = Args.size() == 2 && Args[0] == "read";
    const bool write = Args.size() == 3 && Args[0] == "write";
    if (!read && !write) return Bad("indirect takes read ADDR or write ADDR VALUE");
    QList<quint8> bytes;
    if (const QString error = ParseBytes(Args.mid(1), "address or value", bytes); !error.isEmpty())
        return Bad(error);
    return {{}, [this, write, bytes]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                if (write)
                    return FSession->WriteIndirect(bytes[0], bytes[1]) ? ExitCode::Success
                                                                       : ExitCode::Failed;
                const std::optional<quint8> value = FSession->ReadIndirect(bytes[0]);
                if (!value) return ExitCode::Failed;
                Print(TCommandResult(HexLine(std::array{*value}))
                          .Add(EngineeringFields::TwoDigits(bytes[0]),
                               EngineeringFields::TwoDigits(*value)));
                return ExitCode::Success;
            }};
}

TCommandRun TCompanion::Banks(const QStringList& Args) {
    const bool read = Args.size() == 1 && Args[0] == "read";
    const bool write = (Args.size() == 5 || Args.size() == 6) && Args[0] == "write";
    if (!read && !write) return Bad("banks takes read, or write B0 B1 B2 B3 [B4]");
    QList<quint8> given;
    if (const QString error = ParseBytes(Args.mid(1), "bank", given); !error.isEmpty())
        return Bad(error);
    return {{}, [this, read, given]() -> int {
                // Debug mode is entered from a run over I2C, as in the window.
                if (!FSession->Start(true)) return ExitCode::Failed;
                std::optional<FuseBanks::TBanks> banks = FSession->EnterDebugMode();
                if (!banks) return ExitCode::Failed;
                std::copy(given.begin(), given.end(), banks->begin());
                if (!FSession->LeaveDebugMode(*banks) || !FSession->Pause())
                    return ExitCode::Failed;
                if (!read) return ExitCode::Success;
                TCommandResult result(HexLine(*banks));
                for (std::size_t i = 0; i < banks->size(); ++i)
                    result.Add(IcConfiguration::BankKey(int(i)),
                               EngineeringFields::TwoDigits((*banks)[i]));
                Print(result);
                return ExitCode::Success;
            }};
}

TCommandRun TCompanion::Strap(const QStringList& Args) {
    const bool read = Args.size() == 1 && Args[0] == "read";
    const bool write = Args.size() == 5 && Args[0] == "write";
    if (!read && !write) return Bad("strap takes read, or write AT ST LT MT");
    QList<quint8> given;
    if (const QString error = ParseBytes(Args.mid(1), "strap value", given); !error.isEmpty())
        return Bad(error);
    return {{}, [this, write, given]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                if (write) {
                    TStraps straps;
                    std::copy(given.begin(), given.end(), straps.Values.begin());
                    return FSession->WriteStraps(straps) ? ExitCode::Success : ExitCode::Failed;
                }
                const std::optional<TStraps> straps = FSession->ReadStraps();
                if (!straps) return ExitCode::Failed;
                TCommandResult result(HexLine(straps->Values));
                for (std::size_t i = 0; i < straps->Values.size(); ++i)
                    result.Add(IcConfiguration::StrapKey(int(i)),
                               EngineeringFields::TwoDigits(straps->Values[i]));
                Print(result);
                return ExitCode::Success;
            }};
}

TCommandRun TCompanion::Config(const QStringList& Args) {
    using namespace IcConfiguration;
    const QString action = Args.value(0);
    const auto load = [](const QString& Path, TConfiguration& Into) {
        QString error;
        const std::optional<TConfiguration> loaded = Load(Path, error);
        if (loaded) Into = *loaded;
        return loaded ? QString() : Path + ": " + error;
    };
    if (action == "read" && Args.size() == 1) {
        const QString path = FParser.value("output");
        if (path.isEmpty()) return Bad("--output names a file, or - for standard output");
        return {{}, [this, path]() -> int {
                    const std::optional<TConfiguration> held = HeldConfiguration();
                    if (!held) return ExitCode::Failed;
                    // Text is the file's own; CSV and JSON its keys and values.
                    TCommandResult result(Text(*held));
                    for (const TField& field : Fields(*held))
                        result.Add(field.Key, field.Value, field.Key == "format");
                    const QByteArray output = result.Formatted(FFormat);
                    if (path == "-") {
                        Out(output);
                        return ExitCode::Success;
                    }
                    const QString error = SafeFile::Write(path, output);
                    if (error.isEmpty()) return ExitCode::Success;
                    Err(QStringLiteral("cannot write %1: %2").arg(path, error));
                    return ExitCode::Failed;
                }};
    }
    if (action == "write" && Args.size() == 2) {
        TConfiguration wanted;
        if (const QString error = load(Args[1], wanted); !error.isEmpty()) return Bad(error);
        return {{}, [this, wanted] { return WriteConfiguration(wanted); }};
    }
    if (action == "diff" && (Args.size() == 2 || Args.size() == 3)) {
        TConfiguration from, to;
        if (const QString error = load(Args[1], from); !error.isEmpty()) return Bad(error);
        if (Args.size() == 3) {
            if (const QString error = load(Args[2], to); !error.isEmpty()) return Bad(error);
            return {{},
                    [this, from, to, Args] { return PrintDifferences(from, Args[1], to, Args[2]); },
                    false};
        }
        return {{}, [this, from, Args]() -> int {
                    const std::optional<TConfiguration> held = HeldConfiguration();
                    return held ? PrintDifferences(from, Args[1], *held, "the IC")
                                : int(ExitCode::Failed);
                }};
    }
    return Bad("config takes read, write FILE, or diff FILE [FILE2]");
}

std::optional<FuseBanks::TBanks> TCompanion::MeasuredBanks() {
    if (!FSession->Start(true)) return std::nullopt;
    const std::optional<FuseBanks::TBanks> banks = FSession->EnterDebugMode();
    if (!banks || !FSession->LeaveDebugMode(*banks)) return std::nullopt;
    return banks;
}

std::optional<IcConfiguration::TConfiguration> TCompanion::HeldConfiguration() {
    // Debug mode is entered from a run over I2C, as in the window; the banks stay in force.
    if (!FSession->Start(true)) return std::nullopt;
    const std::optional<FuseBanks::TBanks> banks = FSession->EnterDebugMode();
    if (!banks || !FSession->LeaveDebugMode(*banks) || !FSession->Pause()) return std::nullopt;
    const std::optional<TStraps> straps = FSession->ReadStraps();
    if (!straps) return std::nullopt;
    IcConfiguration::TConfiguration held;
    held.Banks = *banks;
    held.Straps = straps->Values;
    held.Link1Wire = FParser.value("link") == "1wire";
    held.Supply18 = FParser.value("voltage") == "1.8";
    held.Stream = FSession->StreamSetUp().Choice();
    return held;
}

int TCompanion::WriteConfiguration(const IcConfiguration::TConfiguration& Wanted) {
    if (!FSession->Start(true) || !FSession->EnterDebugMode() ||
        !FSession->WriteBanks(Wanted.Banks))
        return ExitCode::Failed;
    const std::optional<std::array<quint8, 4>> banks = FSession->ReadBanks();
    if (!banks || !FSession->LeaveDebugMode(Wanted.Banks) || !FSession->Pause() ||
        !FSession->WriteStraps({Wanted.Straps}))
        return ExitCode::Failed;
    const std::optional<TStraps> straps = FSession->ReadStraps();
    if (!straps) return ExitCode::Failed;
    // What the IC reads back: banks 0 to 3 (bank 4 cannot be read) and the straps.
    IcConfiguration::TConfiguration held = Wanted;
    std::copy(banks->begin(), banks->end(), held.Banks.begin());
    held.Straps = straps->Values;
    const QStringList differences = IcConfiguration::Differences(Wanted, held);
    if (differences.isEmpty()) return ExitCode::Success;
    Err("the IC did not take the configuration: " + differences.join("; "));
    return ExitCode::Failed;
}

int TCompanion::PrintDifferences(const IcConfiguration::TConfiguration& From,
                                 const QString& FromName, const IcConfiguration::TConfiguration& To,
                                 const QString& ToName) {
    const QStringList differences = IcConfiguration::Differences(From, To);
    switch (FFormat) {
    case TResultFormat::Text:
        if (differences.isEmpty()) {
            Out(QStringLiteral("%1 and %2 hold the same configuration\n")
                    .arg(FromName, ToName)
                    .toUtf8());
            break;
        }
        Out(QStringLiteral("from %1 to %2:\n").arg(FromName, ToName).toUtf8());
        for (const QString& line : differences)
            Out(line.toUtf8() + '\n');
        break;
    case TResultFormat::Csv: {
        QByteArray csv = "from,to,difference\n";
        for (const QString& line : differences)
            csv += CsvField(FromName) + ',' + CsvField(ToName) + ',' + CsvField(line) + '\n';
        Out(csv);
        break;
    }
    case TResultFormat::Json: {
        QByteArrayList lines;
        for (const QString& line : differences)
            lines << JsonString(line);
        Out("{\"from\":" + JsonString(FromName) + ",\"to\":" + JsonString(ToName) +
            ",\"equal\":" + QByteArray(differences.isEmpty() ? "true" : "false") +
            ",\"differences\":[" + lines.join(',') + "]}\n");
        break;
    }
    }
    return differences.isEmpty() ? ExitCode::Success : ExitCode::Failed;
}

Recording::TInfo TCompanion::Info() const {
    Recording::TInfo info;
    info.Application = QStringLiteral("pxs733-cli %1").arg(QCoreApplication::applicationVersion());
    info.Dongle = FList.HidDevices().Name.value(FTool.CurrentDeviceIndex()).trimmed();
    info.Serial = FTool.SerialNumber();
    info.Firmware = DongleAcceptance::Hex4(FFirmware);
    info.Link = FSession->State().Link1Wire ? "1-Wire" : "I2C";
    info.Supply = FParser.value("voltage") == "1.8" ? "1.8 V" : "3.3 V";
    info.Stream = FSession->StreamSetUp().Choice().Text();
    info.Start = QDateTime::currentDateTimeUtc();
    return info;
}

TCommandRun TCompanion::Stream() {
    TStreamRequest request;
    bool ok = true;
    if (FParser.isSet("seconds")) {
        request.Seconds = FParser.value("seconds").toDouble(&ok);
        if (!ok || !(request.Seconds > 0 && request.Seconds <= 1e6))
            return Bad("--seconds is a number above 0, not " + FParser.value("seconds"));
    }
    if (FParser.isSet("samples")) {
        request.Samples = FParser.value("samples").toLongLong(&ok);
        if (!ok || request.Samples < 1)
            return Bad("--samples is a number above 0, not " + FParser.value("samples"));
    }
    const QString format = FParser.isSet("format") ? FParser.value("format") : "csv";
    if (format != "csv" && format != "jsonl") return Bad("--format is csv or jsonl, not " + format);
    request.Csv = format == "csv";
    if (FParser.isSet("reconnect")) {
        request.ReconnectSeconds = FParser.value("reconnect").toInt(&ok);
        if (!ok || request.ReconnectSeconds < 1 || request.ReconnectSeconds > MaxReconnectSeconds)
            return Bad("--reconnect is a number of seconds from 1 to 600, not " +
                       FParser.value("reconnect"));
    }
    request.Path = FParser.value("output");
    if (request.Path.isEmpty()) return Bad("--output names a file, or - for standard output");
    return {{}, [this, request] { return RunStream(request); }};
}

int TCompanion::RunStream(const TStreamRequest& Request) {
    const double seconds = Request.Seconds;
    const qint64 samples = Request.Samples;
    const QString& path = Request.Path;
    FSession->SetReconnectLimit(Request.ReconnectSeconds * 1000);
    const auto format =
        Request.Csv ? TSampleOutput::TFormat::Csv : TSampleOutput::TFormat::JsonLines;
    // A file is created (an old one replaced) only once its first rows are written.
    TSampleOutput output =
        path == "-" ? TSampleOutput(FOutFd, format) : TSampleOutput(path, format);
    output.Begin(Info());

    QEventLoop loop;
    QElapsedTimer clock;
    bool missed = false;
    bool missedBefore = false;
    QString gapNote;          // why samples are missing before the next one
    bool gone = false;        // the dongle went and did not come back
    bool away = false;        // it went, and its run waits for it
    std::vector<TMark> marks; // what the session marked since the last row
    auto marked = FSession->OnMark.Subscribe([&](TMarkKind Kind, const QString& Text) {
        marks.push_back({Kind, Text});
    });
    auto sampled = FSession->OnSample.Subscribe(
        [&](const TDecodedSample& Decoded, const quint8* Data, int Size) {
            if (samples > 0 && output.Samples() >= samples) return; // as many as asked for
            output.Add({clock.nsecsElapsed() / 1e6, Recording::RawSample(Data, Size), Decoded,
                        std::exchange(missedBefore, false), std::exchange(gapNote, QString()),
                        MarkColumn(std::exchange(marks, {}))});
            if (output.Samples() == samples) loop.quit();
        });
    auto lost = FSession->OnDataMissed.Subscribe([&] { missed = missedBefore = true; });
    auto restored = FSession->OnRunRestored.Subscribe([&](const TDongleAbsence& Absence) {
        away = false;
        missed = missedBefore = true;
        gapNote = Absence.Text();
    });
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (FSession->State().Waiting) {
            TakeBackWaitedDongle();
            return;
        }
        if (FTool.ReselectDevice()) return;
        FSession->DongleGone();
        away = FSession->State().Waiting;
        if (!away) {
            gone = true;
            loop.quit();
        }
    });

    const TStopSignals stopSignals;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        const TRunState& state = FSession->State();
        if (!state.Streaming && !state.Waiting) gone = gone || away; // the wait ended
        if (StopRequested || !output.Flush() || (!state.Streaming && !state.Waiting)) loop.quit();
        if (seconds > 0 && clock.elapsed() >= seconds * 1000) loop.quit();
    });

    if (!FSession->SetUpDongle() || !FSession->Start(false)) return ExitCode::Failed;
    clock.start();
    checks.start(std::min(StopCheckMs, FlushMs));
    loop.exec();
    checks.stop();
    if (!gone) FSession->Stop(); // a wait for the dongle ends too
    // The samples that came in while stopping are written too, then the marks without a row.
    QCoreApplication::processEvents();
    output.End(MarkedAfterLastSample(marks));
    output.Flush();

    if (!output.Error().isEmpty()) {
        Err("cannot write " + (path == "-" ? "to standard output" : path) + ": " + output.Error());
        return ExitCode::Failed;
    }
    if (gone) {
        Err(QStringLiteral("the dongle went away; %1 samples written").arg(output.Samples()));
        return ExitCode::NoDongle;
    }
    if (missed && !output.ReaderGone()) {
        Err("samples were missed while streaming (rows with missed=1)");
        return ExitCode::DataMissed;
    }
    return ExitCode::Success;
}

TCommandRun TCompanion::Snr() {
    TSnrRequest request;
    bool ok = true;
    const std::optional<int> channel = ChannelIndex(FParser.value("channel"));
    if (!channel) return Bad("--channel is CH1 or CH2, not " + FParser.value("channel"));
    request.Channel = *channel;
    if (FParser.isSet("samples")) {
        request.Samples = FParser.value("samples").toInt(&ok);
        if (!ok || request.Samples < TSnrCapture::MinSamples || request.Samples > 1000000)
            return Bad("--samples is a number from 100 to 1000000, not " +
                       FParser.value("samples"));
    }
    if (FParser.isSet("seconds")) {
        request.Seconds = FParser.value("seconds").toDouble(&ok);
        if (!ok || !(request.Seconds > 0 && request.Seconds <= 1e6))
            return Bad("--seconds is a number above 0, not " + FParser.value("seconds"));
    }
    bool passOk = false;
    bool goodOk = false;
    request.Levels = {FParser.value("pass").toDouble(&passOk),
                      FParser.value("good").toDouble(&goodOk)};
    QString error =
        passOk && goodOk ? Snr::CheckLevels(request.Levels) : "--pass and --good are numbers";
    if (error.isEmpty() && FParser.isSet("threshold")) {
        request.Threshold = FParser.value("threshold").toDouble(&ok);
        error = ok ? Snr::CheckThreshold(*request.Threshold) : "--threshold is a number";
    }
    if (!error.isEmpty()) return Bad(error);
    return {{}, [this, request] { return RunSnr(request); }};
}

// The figures of a capture as snr prints them.
TCommandResult SnrResult(const Snr::TFigures& f, const std::optional<double>& threshold) {
    TCommandResult result;
    auto line = [&result](const char* Name, const QString& Value, bool Number = true) {
        result.AppendText(QByteArray(Name) + ": " + Value.toUtf8() + '\n');
        result.Add(Name, Value, Number);
    };
    auto number = [](double Value, int Decimals) { return QString::number(Value, 'f', Decimals); };
    line("verdict", Snr::VerdictText(f.Verdict), false);
    if (!f.Reason.isEmpty()) line("reason", f.Reason, false);
    line("snr", f.RatioText(), false);
    line("snr_db", f.Decibels ? number(*f.Decibels, 1) : "");
    line("signal", number(f.Signal, 2));
    line("signal_percent", f.SignalPercent ? number(*f.SignalPercent, 3) : "");
    line("noise_pp", QString::number(f.Untouched.PeakToPeak));
    line("noise_peak", number(f.Untouched.PeakFromMean, 2));
    line("noise_std", number(f.Untouched.StdDev, 3));
    line("touched_noise_pp", QString::number(f.Touched.PeakToPeak));
    line("touched_noise_std", number(f.Touched.StdDev, 3));
    if (threshold) {
        line("margin_in", number(*f.MarginIn, 2));
        line("margin_out", number(*f.MarginOut, 2));
    }
    line("samples", QString::number(f.Untouched.N));
    line("touched_samples", QString::number(f.Touched.N));
    return result;
}

// A time of a recording in seconds: "12.5", "2:13", "1:02:13.5"; nothing for another text.
std::optional<double> Seconds(const QString& Text) {
    double seconds = 0;
    const QStringList parts = Text.split(':');
    if (parts.size() > 3) return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const double value = parts[i].toDouble(&ok);
        // Minutes and seconds after the first part are below 60.
        if (!ok || !std::isfinite(value) || value < 0 || (i > 0 && value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return seconds;
}

// A span "T1..T2" in seconds, T1 before T2; nothing for another text.
std::optional<std::pair<double, double>> Span(const QString& Text) {
    const QStringList ends = Text.split("..");
    if (ends.size() != 2) return std::nullopt;
    const std::optional<double> from = Seconds(ends[0]), to = Seconds(ends[1]);
    if (!from || !to || *from >= *to) return std::nullopt;
    return std::pair(*from, *to);
}

std::optional<int>
TCompanion::ReadRecording(const QString& Path,
                          const std::function<bool(const Recording::TRow&)>& Take) {
    // A FIFO or a device would never end.
    const QFileInfo info(Path);
    QFile file(Path);
    if (info.exists() && !info.isFile()) {
        Err(Path + ": not a regular file");
        return ExitCode::Usage;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Err(Path + ": " + file.errorString());
        return ExitCode::Usage;
    }
    // Row by row, only as far as the figures need: memory stays the same for any length.
    Recording::TReader reader(file);
    reader.KeepRaw(false);
    qint64 rows = 0;
    while (const std::optional<Recording::TRow> row = reader.Next()) {
        ++rows;
        if (!Take(*row)) return std::nullopt;
    }
    if (reader.Error().isEmpty()) return std::nullopt;
    if (rows == 0) {
        Err(Path + ": " + reader.Error());
        return ExitCode::Usage;
    }
    Err(QStringLiteral("%1: %2; the figures are of the %3 rows before it")
            .arg(Path, reader.Error())
            .arg(rows));
    return std::nullopt;
}

TCommandRun TCompanion::Stats(const QStringList& Args) {
    if (Args.isEmpty() || Args.size() > 2)
        return Bad("stats takes one recording file, or two to compare");
    std::optional<double> from = 0, to = std::numeric_limits<double>::infinity();
    for (const auto& [name, time] : {std::pair("from", &from), std::pair("to", &to)}) {
        if (!FParser.isSet(name)) continue;
        *time = Seconds(FParser.value(name));
        if (!*time)
            return Bad(QStringLiteral("--%1 is a time: seconds, or [H:]MM:SS, not %2")
                           .arg(name, FParser.value(name)));
    }
    if (*from >= *to) return Bad("--from comes before --to");
    return {{},
            [this, Args, from = *from, to = *to] {
                QList<TCommandResult> results;
                for (const QString& path : Args) {
                    int code = 0;
                    std::optional<TCommandResult> figures = SpanResult(path, from, to, code);
                    if (!figures) return code;
                    results << *figures;
                }
                if (results.size() == 1)
                    Print(results[0]);
                else
                    PrintSideBySide(Args, results);
                return int(ExitCode::Success);
            },
            false};
}

std::optional<TCommandResult> TCompanion::SpanResult(const QString& Path, double From, double To,
                                                     int& Code) {
    TSpanFigures span(From * 1000, To * 1000);
    if (const std::optional<int> failed =
            ReadRecording(Path, [&span](const Recording::TRow& Row) { return span.Take(Row); })) {
        Code = *failed;
        return std::nullopt;
    }
    Code = int(ExitCode::Failed);
    if (span.RowsRead() == 0) {
        Err(Path + " holds no samples");
        return std::nullopt;
    }
    if (span.Rows() == 0) {
        Err(Path + ": no rows between those times");
        return std::nullopt;
    }
    TCommandResult result;
    const auto seconds = [](double Ms) { return QString::number(Ms / 1000, 'f', 3); };
    result.AppendText(QStringLiteral("span: %1 s to %2 s, %3 rows, %4 lost\n")
                          .arg(seconds(span.FirstMs()), seconds(span.LastMs()))
                          .arg(span.Rows())
                          .arg(span.Lost())
                          .toUtf8());
    result.Add("from_s", seconds(span.FirstMs()), true)
        .Add("to_s", seconds(span.LastMs()), true)
        .Add("lost", QString::number(span.Lost()), true);
    for (int series = 0; series < Review::SeriesCount; ++series) {
        if (!span.Has(series)) continue;
        const Review::TSpanStatistics s = span.Statistics(series);
        const QString name = Review::SeriesName(series);
        const QString key = name.toLower().replace(' ', '_');
        result.AppendText(QStringLiteral("%1: n %2  min %3  max %4  p-p %5  mean %6  sd %7\n")
                              .arg(name)
                              .arg(s.N)
                              .arg(s.Min)
                              .arg(s.Max)
                              .arg(qint64(s.Max) - s.Min)
                              .arg(s.Mean, 0, 'f', 3)
                              .arg(s.StdDev, 0, 'f', 3)
                              .toUtf8());
        result.Add(key + "_n", QString::number(s.N), true)
            .Add(key + "_min", QString::number(s.Min), true)
            .Add(key + "_max", QString::number(s.Max), true)
            .Add(key + "_pp", QString::number(qint64(s.Max) - s.Min), true)
            .Add(key + "_mean", QString::number(s.Mean, 'f', 3), true)
            .Add(key + "_sd", QString::number(s.StdDev, 'f', 3), true);
    }
    return result;
}

void TCompanion::PrintSideBySide(const QStringList& Files, const QList<TCommandResult>& Results) {
    // Every figure either file has, in the order they come; empty where one lacks it.
    QStringList names;
    for (const TCommandResult& result : Results)
        for (const TResultValue& value : result.Values())
            if (!names.contains(value.Name)) names << value.Name;
    const auto valueOf = [](const TCommandResult& Result, const QString& Name) {
        for (const TResultValue& value : Result.Values())
            if (value.Name == Name) return value.Value;
        return QString();
    };
    switch (FFormat) {
    case TResultFormat::Text: {
        QStringList shown;
        for (const QString& file : Files)
            shown << QFileInfo(file).fileName();
        int width = 14;
        for (const QString& name : shown)
            width = std::max(width, int(name.size()) + 2);
        QString text = QStringLiteral("%1").arg("figure", -16);
        for (const QString& name : shown)
            text += QStringLiteral("%1").arg(name, width);
        text += '\n';
        for (const QString& name : names) {
            text += QStringLiteral("%1").arg(name, -16);
            for (const TCommandResult& result : Results)
                text += QStringLiteral("%1").arg(valueOf(result, name), width);
            text += '\n';
        }
        Out(text.toUtf8());
        return;
    }
    case TResultFormat::Csv: {
        QByteArrayList header{"name"};
        for (const QString& file : Files)
            header << CsvField(file);
        QByteArray csv = header.join(',') + '\n';
        for (const QString& name : names) {
            QByteArrayList row{CsvField(name)};
            for (const TCommandResult& result : Results)
                row << CsvField(valueOf(result, name));
            csv += row.join(',') + '\n';
        }
        Out(csv);
        return;
    }
    case TResultFormat::Json:
        break;
    }
    QByteArrayList files, members;
    for (const QString& file : Files)
        files << JsonString(file);
    members << "\"files\":[" + files.join(',') + ']';
    for (const QString& name : names) {
        QByteArrayList values;
        for (const TCommandResult& result : Results) {
            const QString value = valueOf(result, name);
            values << (value.isEmpty() ? QByteArray("null") : value.toLatin1());
        }
        members << JsonString(name) + ":[" + values.join(',') + ']';
    }
    Out('{' + members.join(',') + "}\n");
}

TCommandRun TCompanion::SnrOfFile(const QStringList& Args) {
    if (Args.size() != 1) return Bad("snr takes one recording file, or none to measure live");
    std::optional<std::pair<double, double>> untouched, touched;
    for (const auto& [name, span] :
         {std::pair("untouched", &untouched), std::pair("touched", &touched)}) {
        *span = Span(FParser.value(name));
        if (!*span)
            return Bad(QStringLiteral("snr FILE needs --%1 T1..T2, in seconds or [H:]MM:SS with "
                                      "T1 before T2, not \"%2\"")
                           .arg(name, FParser.value(name)));
    }
    Snr::TLevels levels;
    std::optional<double> threshold;
    if (const QString error = RecordingMeasure(levels, threshold); !error.isEmpty())
        return Bad(error);
    const QString path = Args[0];
    return {{},
            [this, path, untouched = *untouched, touched = *touched, levels, threshold] {
                // The counts of the two spans only, read up to the later one's end. The first
                // row says whether there are counts; a row without one keeps the one before,
                // as the Review window shows it.
                QList<int> quiet, pressed;
                std::optional<bool> counted;
                qint32 count = 0;
                const double end = std::max(untouched.second, touched.second) * 1000;
                const auto in = [](const std::pair<double, double>& Span, double Ms) {
                    return Ms >= Span.first * 1000 && Ms < Span.second * 1000;
                };
                if (const std::optional<int> failed =
                        ReadRecording(path, [&](const Recording::TRow& Row) {
                            if (!counted) counted = Row.Has(Recording::vCount);
                            if (Row.Has(Recording::vCount)) count = Row.Values[Recording::vCount];
                            if (Row.TimeMs >= end) return false;
                            if (in(untouched, Row.TimeMs)) quiet << count;
                            if (in(touched, Row.TimeMs)) pressed << count;
                            return true;
                        }))
                    return *failed;
                if (!counted.value_or(false) || quiet.size() < 2 || pressed.size() < 2) {
                    Err("each span needs at least two rows with counts");
                    return int(ExitCode::Failed);
                }
                Print(SnrResult(Snr::Compute(quiet, pressed, levels, threshold), threshold));
                return int(ExitCode::Success);
            },
            false};
}

QString TCompanion::RecordingMeasure(Snr::TLevels& Levels, std::optional<double>& Threshold) const {
    bool passOk = false, goodOk = false;
    Levels = {FParser.value("pass").toDouble(&passOk), FParser.value("good").toDouble(&goodOk)};
    QString error = passOk && goodOk ? Snr::CheckLevels(Levels)
                                     : QStringLiteral("--pass and --good are numbers");
    if (error.isEmpty() && FParser.isSet("threshold")) {
        bool ok = false;
        Threshold = FParser.value("threshold").toDouble(&ok);
        error = ok ? Snr::CheckThreshold(*Threshold) : "--threshold is a number";
    }
    if (error.isEmpty() && FParser.value("channel").toUpper() == "CH2")
        error = "a recording holds CH1's values only";
    return error;
}

TCommandRun TCompanion::TouchesOfFile(const QStringList& Args) {
    if (Args.size() != 1) return Bad("touches takes one recording file");
    Snr::TLevels levels;
    std::optional<double> threshold;
    if (const QString error = RecordingMeasure(levels, threshold); !error.isEmpty())
        return Bad(error);
    const QString path = Args[0];
    return {{},
            [this, path, levels, threshold] {
                // The count and the touch flag of every row, in one reading of the file; a row
                // without a count keeps the one before, as the Review window shows it.
                Touches::TFinder finder(levels, threshold);
                std::optional<bool> usable;
                qint64 rows = 0;
                qint32 count = 0;
                if (const std::optional<int> failed =
                        ReadRecording(path, [&](const Recording::TRow& Row) {
                            if (!usable)
                                usable =
                                    Row.Has(Recording::vCount) && Row.Has(Recording::ValueCount);
                            if (!*usable) return false;
                            if (Row.Has(Recording::vCount)) count = Row.Values[Recording::vCount];
                            finder.Take(rows++, Row.TimeMs, count, Row.Flags & sfActivation);
                            return true;
                        }))
                    return *failed;
                if (!usable) {
                    Err(path + " holds no samples");
                    return int(ExitCode::Failed);
                }
                if (!*usable) {
                    Err(path + " has no counts and touch flags to find touches in");
                    return int(ExitCode::Failed);
                }
                finder.Finish();
                PrintTouches(finder.Found());
                return int(ExitCode::Success);
            },
            false};
}

void TCompanion::PrintTouches(const std::vector<Touches::TTouch>& Found) {
    const Touches::TSummary summary = Touches::Summarise(Found);
    const auto number = [](double Value, int Decimals) {
        return QString::number(Value, 'f', Decimals);
    };
    // Each touch's figures in the columns of the CSV table; empty where it was not measured.
    const auto figures = [&](const Touches::TTouch& T) -> QStringList {
        const QStringList when{number(T.StartMs / 1000, 3), number(T.LengthMs / 1000, 3)};
        if (!T.Unmeasured.isEmpty()) return when + QStringList{"", "", "", "", T.Unmeasured};
        return when + QStringList{number(T.Figures.Signal, 1),
                                  QString::number(T.Figures.Untouched.PeakToPeak),
                                  number(T.Snr(), 1), Snr::VerdictText(T.Figures.Verdict),
                                  T.Figures.Reason};
    };
    const QStringList columns{"start_s", "length_s", "depth", "noise_pp",
                              "snr",     "verdict",  "reason"};
    switch (FFormat) {
    case TResultFormat::Text: {
        QByteArray text = "touch  start          length_s   depth  noise_pp     snr  verdict\n";
        for (std::size_t i = 0; i < Found.size(); ++i) {
            const QStringList f = figures(Found[i]);
            text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                        .arg(i + 1, 5)
                        .arg(Review::Clock(Found[i].StartMs), -13)
                        .arg(f[1], 8)
                        .arg(f[2], 6)
                        .arg(f[3], 8)
                        .arg(f[4], 6)
                        .arg(Found[i].Unmeasured.isEmpty() ? f[5] : "(" + f[6] + ")")
                        .toUtf8();
        }
        Out(text + Touches::SummaryLines(Found, summary, 40).join('\n').toUtf8() + '\n');
        return;
    }
    case TResultFormat::Csv: {
        QByteArray csv = "touch," + columns.join(',').toUtf8() + '\n';
        for (std::size_t i = 0; i < Found.size(); ++i) {
            QByteArrayList fields{QByteArray::number(qulonglong(i + 1))};
            for (const QString& field : figures(Found[i]))
                fields << CsvField(field);
            csv += fields.join(',') + '\n';
        }
        Out(csv);
        return;
    }
    case TResultFormat::Json:
        break;
    }
    QByteArrayList touches;
    for (std::size_t i = 0; i < Found.size(); ++i) {
        const QStringList f = figures(Found[i]);
        QByteArrayList members{"\"touch\":" + QByteArray::number(qulonglong(i + 1))};
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const bool text = c >= 5; // verdict and reason
            members << JsonString(columns[c]) + ':' +
                           (f[c].isEmpty() && c != columns.size() - 1 ? QByteArray("null")
                            : text                                    ? JsonString(f[c])
                                                                      : f[c].toLatin1());
        }
        touches << '{' + members.join(',') + '}';
    }
    const auto optional = [&](const std::optional<double>& Value) {
        return Value ? number(*Value, 3).toLatin1() : QByteArray("null");
    };
    QByteArrayList bins;
    for (int bin = 0; bin < Touches::TSummary::BinCount; ++bin)
        bins << JsonString(Touches::BinName(bin)) + ':' +
                    QByteArray::number(summary.Histogram[std::size_t(bin)]);
    Out("{\"touches\":[" + touches.join(',') + "],\"measured\":" +
        QByteArray::number(summary.Measured) + ",\"min_snr\":" + optional(summary.Min) +
        ",\"median_snr\":" + optional(summary.Median) + ",\"worst_touch\":" +
        (summary.Worst ? QByteArray::number(qulonglong(*summary.Worst + 1)) : QByteArray("null")) +
        ",\"histogram\":{" + bins.join(',') + "}}\n");
}

int TCompanion::RunSnr(const TSnrRequest& Request) {
    const double seconds = Request.Seconds;
    const Snr::TLevels& levels = Request.Levels;
    const std::optional<double>& threshold = Request.Threshold;
    TSnrCapture capture(Request.Channel, Request.Samples);
    bool missed = false;
    QEventLoop loop;
    QElapsedTimer clock;
    TSnrCapture::TStep told = TSnrCapture::TStep::Settling;
    Err("waiting for the IC to settle");
    auto sampled =
        FSession->OnSample.Subscribe([&](const TDecodedSample& Decoded, const quint8*, int) {
            capture.Add(Decoded, std::exchange(missed, false), clock.nsecsElapsed() / 1e6);
            if (capture.Step() == told) return;
            told = capture.Step();
            if (told == TSnrCapture::TStep::Untouched) Err("capturing untouched: do not touch");
            if (told == TSnrCapture::TStep::WaitingForTouch) {
                Err("touch the sensor now, lightly, and hold the touch");
                FSession->RequestTouch(TTouchRequest::Touch);
            }
            if (told == TSnrCapture::TStep::Touched) Err("capturing touched: hold the touch");
            if (capture.Finished()) loop.quit();
        });
    auto lost = FSession->OnDataMissed.Subscribe([&] { missed = true; });
    bool gone = false;
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (FTool.ReselectDevice()) return;
        gone = true;
        capture.Fail("the dongle went away");
        loop.quit();
    });
    const TStopSignals stopSignals;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        if (StopRequested) capture.Cancel();
        if (clock.elapsed() >= seconds * 1000)
            capture.Fail(QStringLiteral("no complete capture within %1 s: %2")
                             .arg(seconds)
                             .arg(capture.Holdup()));
        if (!FSession->State().Streaming) capture.Fail("the stream stopped");
        if (capture.Finished()) loop.quit();
    });
    FSession->RequestTouch(TTouchRequest::CaptureStarted);
    // The capture is told with the banks it ran on: a debug-mode entry reads them (the fuses
    // after the IC's power-up) and its end streams on with them in force.
    const std::optional<FuseBanks::TBanks> banks = MeasuredBanks();
    if (!banks) return ExitCode::Failed;
    clock.start();
    checks.start(StopCheckMs);
    loop.exec();
    checks.stop();
    FSession->RequestTouch(TTouchRequest::CaptureEnded);
    if (!gone) FSession->Stop();
    if (capture.Step() == TSnrCapture::TStep::Cancelled) {
        Err("cancelled");
        return ExitCode::Failed;
    }
    if (capture.Step() == TSnrCapture::TStep::Invalid) {
        Err("invalid capture: " + capture.InvalidReason());
        return gone ? ExitCode::NoDongle : ExitCode::Failed;
    }
    Err("done: release the touch");
    TCommandResult result = SnrResult(
        Snr::Compute(capture.UntouchedCounts(), capture.TouchedCounts(), levels, threshold),
        threshold);
    result.AppendText("banks: " + FuseBanks::Bytes(*banks).toUtf8() + '\n');
    result.Add("banks", FuseBanks::Bytes(*banks));
    Print(result);
    return ExitCode::Success;
}

} // namespace

void AddCompanionOptions(QCommandLineParser& Parser) {
    Parser.addHelpOption();
    Parser.addVersionOption();
    Parser.addOption({"serial", "The dongle with this serial number.", "S"});
    Parser.addOption({"link", "The link to the IC: 1wire or i2c.", "LINK", "1wire"});
    Parser.addOption({"voltage", "The IC's supply: 3.3 or 1.8.", "V"});
    Parser.addOption({"verbose", "Information lines on standard error too."});
    Parser.addOption({"seconds", "stream, snr: how long at most.", "N"});
    Parser.addOption({"samples", "stream: how many samples; snr: how many per phase.", "N"});
    Parser.addOption(
        {"format", "A result as text, csv or json; stream: csv (default) or jsonl.", "FORMAT"});
    Parser.addOption(
        {"output", "stream, config read: the file, or - for standard output.", "FILE", "-"});
    Parser.addOption(
        {"reconnect", "stream: wait this long for an unplugged dongle to return.", "SECONDS"});
    Parser.addOption({"channel", "snr: the channel, CH1 or CH2.", "C", "CH1"});
    Parser.addOption({"from", "stats: the span's start in a recording.", "T"});
    Parser.addOption({"to", "stats: the span's end in a recording.", "T"});
    Parser.addOption({"untouched", "snr FILE: the untouched span, T1..T2.", "SPAN"});
    Parser.addOption({"touched", "snr FILE: the touched span, T3..T4.", "SPAN"});
    Parser.addOption({"threshold", "snr: the touch threshold in counts.", "T"});
    Parser.addOption({"pass", "snr: the SNR from which a capture passes.", "X", "5"});
    Parser.addOption({"good", "snr: the SNR from which a capture is good.", "Y", "10"});
}

QString CompanionHelp(const QString& Command) {
    for (const TCommandHelp& c : Commands)
        if (Command == c.Name)
            return QStringLiteral("Usage: pxs733-cli [options] %1\n%2\n%3")
                .arg(c.Usage, c.Text, CommonOptions);
    QString text = Overview;
    for (const TCommandHelp& c : Commands)
        text += QStringLiteral("  %1\n").arg(c.Usage);
    return text + CommonOptions + "\nEach command explains itself: pxs733-cli COMMAND --help\n";
}

int RunCompanion(const QCommandLineParser& Parser, THidAccess& Hid, int OutFd, int ErrFd,
                 TTouchRequests TouchRequests) {
    TCompanion companion(Parser, Hid, OutFd, ErrFd, std::move(TouchRequests));
    return companion.Run();
}
