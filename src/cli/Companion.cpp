/*
 * Runs one command of the command-line program and turns its outcome into an exit code.
 * RunCompanion builds a TCompanion, whose Run validates the link and supply options, has Check
 * turn the command's name and arguments into a TCommandRun, activates the device list, opens a
 * dongle where the command needs one and then calls the command. Open creates the session, which
 * the reconnect and power helpers after it rely on. Results leave through Out and messages through
 * Err. The help texts stand in a table apart from the dispatch in Check.
 */
#include "CompanionCommands.h"

#include <csignal>

namespace CompanionCommands {

namespace {

struct TCommandHelp {
    // Compared with the word the user typed, so it must be spelled as in Check.
    const char* Name;
    // Shown twice: after "Usage:" in the command's own help and as its line in the general list,
    // where a usage of several lines keeps its own indentation.
    const char* Usage;
    const char* Text;
};

// Help only: an entry here does not make a command run, and one that Check knows but this table
// lacks gets the general help instead of its own. A new command therefore needs both. The order
// here is the order of the general list.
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
    {"sweep",
     "sweep --vary \"FIELD,FIELD\" [--values \"FIELD=V1,V2;...\"] [--samples N]\n"
     "      [--threshold T] [--touch prompt|simulated|none] [--goal snr|noise|margins]\n"
     "      [--seconds N] [--output FILE] [--format csv|json] [--recording FILE]\n"
     "      [--reconnect SECONDS]",
     "Tries every combination of the bank fields named (TARGET, FREQ, ACT TH, DEBOUNCE ...;\n"
     "all their values, or those of --values), at most 256 points, in an order that changes\n"
     "one bit from point to point. For each: writes the banks in debug mode and reads them\n"
     "back, resumes streaming, waits until the IC has settled and captures N untouched\n"
     "samples (default 500), then, unless --touch none, as many touched ones: prompt asks on\n"
     "standard error for each touch (the default with a real dongle), simulated lets the\n"
     "simulated finger touch (the default with --simulate). A point not measured within N\n"
     "seconds (--seconds, default 60) is invalid, as is one whose bits did not take or whose\n"
     "capture saw RF noise, a re-calibration or lost samples. One line per point goes to\n"
     "standard error as it is measured; the results, a CSV row per point with the best under\n"
     "the goal (highest SNR, lowest noise - the goal of --touch none -, highest SNR with both\n"
     "margins above 0 - they need --threshold) marked in the best column, go to FILE or\n"
     "standard output, and the best point is named on standard error. The banks the IC had\n"
     "are put back at the end, read back and told, also after Ctrl+C. --format json saves\n"
     "the results as one JSON object instead. --recording records the sweep's samples into\n"
     "one recording, every point's start marked with its field values (the Review window's\n"
     "events list jumps to each); if it cannot be written (a full disk), the sweep stops and\n"
     "the banks go back. With --reconnect, an unplugged dongle that returns within SECONDS\n"
     "pauses the sweep, which goes on at the point it was measuring. Results of a sweep that\n"
     "stopped early end with a line saying where. Exit 0 when every point was measured, 1\n"
     "when one was not, 3 when the dongle went away."},
};

// Ends with the "Commands:" heading because CompanionHelp appends the usage lines straight after
// it.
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

// Opens with a line break, as it follows a command's text as well as the list of commands. It is
// written by hand next to the descriptions in AddCompanionOptions, so a changed option has to be
// changed in both places.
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

} // namespace

namespace {
// A signal can arrive in the middle of almost anything, so the handler does no more than set the
// flag; a command that is to end early has to look at it. The C linkage is what std::signal
// expects of a handler.
extern "C" void RequestStop(int) {
    StopRequested = true;
}
} // namespace

TStopSignals::TStopSignals() {
    // Cleared before the handlers are installed: the other way round, a Ctrl+C arriving between
    // the two steps would be wiped out and the command would run on.
    StopRequested = false;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

// Puts back the default action, not a handler that was set earlier, so after this Ctrl+C ends the
// process at once. The object has to live as long as the command wants to finish its work in
// order.
TStopSignals::~TStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// Written straight to the descriptor as one prepared line, with no buffer to flush, in the
// encoding of the user's locale. The result of the write is dropped, so it has no influence on the
// exit code.
void TCompanion::Err(const QString& Text) {
    const QByteArray line = "pxs733-cli: " + Text.toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t n = ::write(FErrFd, line.constData(), size_t(line.size()));
}

// Sends the bytes as they are, with no prefix and no line end, so the caller supplies its own
// newline.
void TCompanion::Out(const QByteArray& Text) {
    [[maybe_unused]] const ssize_t n = ::write(FOutFd, Text.constData(), size_t(Text.size()));
}

// Returns the exit code along with telling the reason, so that a caller can leave with a single
// return statement.
int TCompanion::Usage(const QString& Text) {
    Err(Text + " (see pxs733-cli --help)");
    return ExitCode::Usage;
}

// The order matters: usage is checked before any device is touched, the device list is filled
// before Open looks into it, and the command itself comes last. The first step that fails decides
// the exit code.
int TCompanion::Run() {
    const QStringList args = FParser.positionalArguments();
    if (args.isEmpty()) return Usage("no command given");
    const QString link = FParser.value("link");
    if (link != "1wire" && link != "i2c") return Usage("--link is 1wire or i2c, not " + link);
    // Tested only when given, since the option has no default and its absence means that the
    // supply stays as the dongle has it.
    if (FParser.isSet("voltage") && FParser.value("voltage") != "3.3" &&
        FParser.value("voltage") != "1.8")
        return Usage("--voltage is 3.3 or 1.8, not " + FParser.value("voltage"));
    // Bad usage is told as such whatever is plugged in.
    const TCommandRun command = Check(args[0], args.mid(1));
    if (!command.UsageError.isEmpty()) return Usage(command.UsageError);

    FList.Activate();
    // Open and List read the device list at once and do not wait for devices to turn up, so the
    // events that fill it have to be handled before either runs.
    for (int i = 0; i < 3; ++i) // the first pass over the present devices
        QCoreApplication::processEvents();
    // A command that leaves OpensDongle false gets here without a session, so it must not use
    // FSession.
    if (command.OpensDongle)
        if (const int opened = Open(); opened != ExitCode::Success) return opened;
    return command.Run();
}

// Decides what to run without running it: the result carries either a usage error or the function
// to call, and whether Run must open a dongle first. As a side effect it stores the result format
// in FFormat, which the commands read later.
TCommandRun TCompanion::Check(const QString& Command, const QStringList& Args) {
    // The stream command is left out because it takes csv or jsonl, and jsonl is not among the
    // formats accepted here.
    if (Command != "stream" && FParser.isSet("format")) {
        const std::optional<TResultFormat> format = ResultFormatNamed(FParser.value("format"));
        if (!format) return Bad("--format is text, csv or json, not " + FParser.value("format"));
        FFormat = *format;
    }
    // Over 1-Wire the dongle would refuse them with "Comms type not selected".
    if ((Command == "version" || Command == "read") && FParser.value("link") != "i2c")
        return Bad(Command + " reads over I2C only: add --link i2c");
    // Listing must work with no dongle, with several and with ones that cannot be opened, so it
    // passes false and Run skips Open, which would refuse those cases. The isSet test tells a text
    // format that was asked for from no --format at all, which is allowed.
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
    // Has to stand before the plain snr below: with arguments the figures come from a recording,
    // without any they are measured on the IC.
    if (Command == "snr" && !Args.isEmpty()) return SnrOfFile(Args);
    if (Command == "snr") return Snr();
    if (Command == "config") return Config(Args);
    if (Command == "stream") return Stream();
    if (Command == "sweep") {
        if (!Args.isEmpty()) return Bad("sweep takes options only");
        return SweepCommand();
    }
    return Bad("unknown command: " + Command);
}

// Builds the CSV and the JSON in the same pass and prints one of them. With no dongle the result
// is still well formed, a header line alone or an empty array, and the exit code tells the
// difference: success needs at least one dongle that can be opened.
int TCompanion::List() {
    QByteArray csv = "model,serial,firmware,open,reason\n";
    QByteArrayList json;
    const TCTData& dongles = FList.HidDevices();
    bool anyOpen = false;
    for (int i = 0; i < dongles.Count; ++i) {
        THidDevice* device = dongles.Objects[i];
        QString firmware;
        // The firmware can only be asked of an open dongle, after the tool has been switched to
        // it. Where that fails the text stays empty, which becomes an empty CSV column or null in
        // JSON.
        if (device->IsOpen()) {
            anyOpen = true;
            quint32 version = 0;
            FTool.SetKelvraDevList(&FList);
            if (FTool.SetCurrentDevice(i) && FTool.GetCTFWVersion(version) == 0)
                firmware = DongleAcceptance::Hex4(version);
        }
        const QString model = dongles.Name[i].trimmed();
        // The columns are not quoted, so a comma in the reason would start a sixth one: "busy,
        // retry" goes out as "busy; retry". Passing all texts in one arg call also keeps a %1
        // inside one of them from being taken for a placeholder.
        csv += QStringLiteral("%1,%2,%3,%4,%5\n")
                   .arg(model, device->SerialNumber(), firmware, device->IsOpen() ? "yes" : "no",
                        QString(device->OpenError()).replace(',', ';'))
                   .toUtf8();
        json << "{\"model\":" + JsonString(model) +
                    ",\"serial\":" + JsonString(device->SerialNumber()) +
                    ",\"firmware\":" + (firmware.isEmpty() ? "null" : JsonString(firmware)) +
                    ",\"open\":" + (device->IsOpen() ? "true" : "false") +
                    ",\"reason\":" + JsonString(device->OpenError()) + '}';
        // The test is case-sensitive and looks at the wording of the open error. The advice goes
        // to standard error, so the list on standard output can still be parsed.
        if (device->OpenError().contains("permission"))
            Err(dongles.Name[i].trimmed() + ": copy packaging/udev/70-kelvra-dongles.rules to "
                                            "/etc/udev/rules.d/, run 'udevadm control --reload' "
                                            "and 'udevadm trigger', then replug the dongle");
    }
    // Printed before the messages below, and also when there is nothing to list.
    Out(FFormat == TResultFormat::Json ? '[' + json.join(',') + "]\n" : csv);
    if (dongles.Count == 0)
        Err("no dongle found");
    else if (!anyOpen)
        Err("no dongle can be opened");
    return anyOpen ? ExitCode::Success : ExitCode::NoDongle;
}

// Chooses the dongle, points the tool at it and sets up the session. Anything but Success means
// that the command must not run; FSession may exist even then, as the supply is switched last.
int TCompanion::Open() {
    const TCTData& dongles = FList.HidDevices();
    int index = -1;
    if (FParser.isSet("serial")) {
        const QString serial = FParser.value("serial");
        int matches = 0;
        // Goes through the whole list instead of stopping at the first match, because a second
        // dongle with the same serial must be noticed. The index is used only when there was
        // exactly one match.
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
        // A matter of usage, exit code 2, since the user can settle it with --serial; the message
        // lists the serials to choose from. Two dongles sharing the serial that was given end with
        // NoDongle instead, as no option could separate them.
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
    // The tool needs the list before it can select from it, and the selection before ProductID
    // speaks of the right dongle.
    FTool.SetKelvraDevList(&FList);
    FTool.SetCurrentDevice(index);
    if (!Supported(FTool.ProductID())) {
        Err(dongles.Name[index].trimmed() + " is not supported by this application");
        return ExitCode::NoDongle;
    }
    FTool.GetCTFWVersion(FFirmware);

    FSession = std::make_unique<TRunSession>(FTool);
    if (FTouchRequests) FTouched = FSession->OnTouchRequest.Subscribe(FTouchRequests);
    // Subscribed before the calls below, so that what the session tells while the link and the
    // supply are set up is printed too. Information lines pass only with --verbose, all other
    // kinds always.
    FTold = FSession->OnMessage.Subscribe([this](const QString& Text, TRunMessage Kind) {
        if (Kind != TRunMessage::Info || FParser.isSet("verbose")) Err(Text);
    });
    FSession->SetDongleUsable(true);
    // Both calls take a yes or no: Run has already limited the link to two names and the supply to
    // two voltages, so false can only mean i2c here and 1.8 below.
    FSession->ChooseLink(FParser.value("link") == "1wire");
    if (FParser.isSet("voltage") && !FSession->SetSupply(FParser.value("voltage") == "3.3"))
        return ExitCode::Failed;
    return ExitCode::Success;
}

// Makes one attempt and returns silently when the dongle is not back yet, so it can be called
// again until it is. It searches by serial number, because a dongle that was plugged in again may
// stand at another index than before.
void TCompanion::TakeBackWaitedDongle() {
    const TCTData& dongles = FList.HidDevices();
    const int index = int(dongles.SerialNumber.indexOf(FSession->WaitingFor()));
    // The order of the tests counts: the index must be known to be valid before it is used, and
    // only a dongle that is open gets selected.
    if (index < 0 || !dongles.Objects[index]->IsOpen() || !FTool.SetCurrentDevice(index)) return;
    // A dongle that returns as a model this program does not run ends the wait.
    FSession->SetDongleUsable(Supported(FTool.ProductID()));
    FSession->DongleReady();
}

// Answers true only when the dongle is lost and nobody waits for it, which is when a run has to
// end. While the session waits, a call makes one attempt to take the dongle back and answers false
// whatever came of it, so the outcome shows in the session's state.
bool TCompanion::RunDongleGone() {
    if (FSession->State().Waiting) {
        TakeBackWaitedDongle();
        return false;
    }
    // The dongle is still there, or could be selected again, so the session hears nothing of it.
    if (FTool.ReselectDevice()) return false;
    FSession->DongleGone();
    // DongleGone may have put the session into waiting; the run then goes on and later calls look
    // for the dongle.
    return !FSession->State().Waiting;
}

// Each step runs only if the one before succeeded: the dongle is set up first, and PowerOn is
// called only when the supply is off, so an IC that already has power is not switched on again.
bool TCompanion::EnsurePowered() {
    return FSession->SetUpDongle() && (FSession->State().PowerOn || FSession->PowerOn());
}

} // namespace CompanionCommands

using namespace CompanionCommands;

void AddCompanionOptions(QCommandLineParser& Parser) {
    Parser.addHelpOption();
    Parser.addVersionOption();
    Parser.addOption({"serial", "The dongle with this serial number.", "S"});
    // With 1wire as the default, the check in Run also passes when the option was not given.
    Parser.addOption({"link", "The link to the IC: 1wire or i2c.", "LINK", "1wire"});
    Parser.addOption({"voltage", "The IC's supply: 3.3 or 1.8.", "V"});
    Parser.addOption({"verbose", "Information lines on standard error too."});
    Parser.addOption({"seconds", "stream, snr: how long at most.", "N"});
    Parser.addOption({"samples", "stream: how many samples; snr: how many per phase.", "N"});
    // Has no default value because the default depends on the command: csv for stream and list,
    // text for the others.
    Parser.addOption(
        {"format", "A result as text, csv or json; stream: csv (default) or jsonl.", "FORMAT"});
    Parser.addOption(
        {"output", "stream, config read: the file, or - for standard output.", "FILE", "-"});
    Parser.addOption({"reconnect",
                      "stream, sweep: wait this long for an unplugged dongle to return.",
                      "SECONDS"});
    Parser.addOption({"channel", "snr: the channel, CH1 or CH2.", "C", "CH1"});
    Parser.addOption({"from", "stats: the span's start in a recording.", "T"});
    Parser.addOption({"to", "stats: the span's end in a recording.", "T"});
    Parser.addOption({"untouched", "snr FILE: the untouched span, T1..T2.", "SPAN"});
    Parser.addOption({"touched", "snr FILE: the touched span, T3..T4.", "SPAN"});
    Parser.addOption({"threshold", "snr: the touch threshold in counts.", "T"});
    // The defaults of pass and good are also written out in the help of snr, as 5 and 10, so they
    // have to change together.
    Parser.addOption({"pass", "snr: the SNR from which a capture passes.", "X", "5"});
    Parser.addOption({"good", "snr: the SNR from which a capture is good.", "Y", "10"});
    Parser.addOption({"vary", "sweep: the bank fields to vary.", "FIELDS"});
    Parser.addOption({"values", "sweep: the values of some fields, FIELD=V1,V2;...", "VALUES"});
    Parser.addOption(
        {"touch", "sweep: how each point is touched: prompt, simulated or none.", "HOW"});
    Parser.addOption(
        {"goal", "sweep: the best point's goal: snr, noise or margins.", "GOAL", "snr"});
    Parser.addOption({"recording", "sweep: record every point's samples to this file.", "FILE"});
}

// Gives the help of the command named, or the general text when the name is empty or not in the
// table; an unknown name is not an error here.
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

// Runs a single command: the TCompanion and what it holds live only for this call. TouchRequests
// may be empty, as Open subscribes it only when it can be called. The value returned is the exit
// code for the process.
int RunCompanion(const QCommandLineParser& Parser, THidAccess& Hid, int OutFd, int ErrFd,
                 TTouchRequests TouchRequests) {
    TCompanion companion(Parser, Hid, OutFd, ErrFd, std::move(TouchRequests));
    return companion.Run();
}
