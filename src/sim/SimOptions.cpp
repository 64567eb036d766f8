/*
 * Turns the command line into a simulated dongle and its sensor. Add declares the options and has
 * to run before the parser parses; Read then checks the values and collects them in a TSimulation,
 * from which MakeSensor and MakeDongle build the objects. The first failing check of a step ends
 * Read with a message in Error, so a caller gets either a complete simulation or none.
 */
#include "SimOptions.h"

#include <cmath>

namespace SimOptions {

// The defaults are texts that Read parses and checks like typed values, so a new default has to
// lie in the range tested there. The ranges in the help texts are repeated by hand and must change
// together with those in Read. Read does not look at --simulate itself.
void Add(QCommandLineParser& Parser) {
    Parser.addOption({"simulate", "Run against a simulated dongle instead of real hardware."});
    Parser.addOption({"sim-model",
                      "Model of the simulated dongle (LK600, LK610, LK620, MV800, "
                      "RM800, LK510).",
                      "MODEL", "LK600"});
    Parser.addOption(
        {"sim-firmware", "Firmware version of the simulated dongle, hexadecimal.", "HEX", "0105"});
    Parser.addOption({"sim-serial", "Serial number of the simulated dongle.", "TEXT", "SIM000001"});
    Parser.addOption({"sim-latency-ms", "Reply latency of the simulated dongle.", "MS", "0"});
    Parser.addOption(
        {"sim-rate", "Samples per second the simulated dongle streams (1 to 8000).", "N", "100"});
    Parser.addOption({"sim-drop", "Share of streaming reports the simulated dongle loses (0 to 1).",
                      "SHARE", "0"});
    Parser.addOption({"sim-touch",
                      "When the simulated sensor is touched by itself: off, auto (every "
                      "--sim-touch-period seconds) or prompt (when an SNR capture asks). "
                      "Default: auto, and as a capture asks while one runs.",
                      "MODE"});
    Parser.addOption({"sim-touch-period",
                      "Seconds between the simulated sensor's own touches (1 to 3600).", "S", "6"});
    Parser.addOption(
        {"sim-depth", "Counts deep of a simulated touch (1 to 10000).", "COUNTS", "120"});
    Parser.addOption(
        {"sim-noise", "Counts peak-to-peak of the simulated noise (0 to 1000).", "COUNTS", "7"});
    Parser.addOption({"sim-drift", "Counts a minute the untouched count drifts (-1000 to 1000).",
                      "COUNTS", "0"});
    Parser.addOption({"sim-events",
                      "Mean seconds between rare events: RF noise, a re-calibration, a spurious "
                      "touch (0: none, else 1 to 1000000).",
                      "S", "0"});
    Parser.addOption({"sim-interferer",
                      "Counts peak-to-peak an interferer adds at the charge frequency it "
                      "reaches, the one the FREQ bit selects (0 to 1000).",
                      "COUNTS", "30"});
    Parser.addOption({"sim-seed",
                      "The seed of the simulated noise (1 to 4294967295): the same seed, the "
                      "same samples.",
                      "N", "1843"});
}

namespace {

// The option's number, if it lies from Low to High; otherwise Error says so.
std::optional<double> Number(const QCommandLineParser& Parser, const QString& Option, double Low,
                             double High, const QString& What, QString& Error) {
    bool ok = false;
    const double value = Parser.value(Option).toDouble(&ok);
    // Both bounds are allowed. A NaN fails the comparisons and so ends in the error.
    if (ok && value >= Low && value <= High) return value;
    Error = QStringLiteral("%1 is not a number from %2 to %3: %4")
                .arg(What)
                .arg(Low)
                .arg(High)
                .arg(Parser.value(Option));
    return std::nullopt;
}

} // namespace

std::optional<TSimulation> Read(const QCommandLineParser& Parser, QString& Error) {
    TSimulation simulation;
    TVirtualDongleConfig& config = simulation.Config;
    const QString model = Parser.value("sim-model");
    const auto productID = TVirtualDongle::ProductIDOfModel(model);
    if (!productID) {
        Error = "Unknown dongle model: " + model;
        return std::nullopt;
    }
    config.ProductID = *productID;
    config.Product = "Kelvra " + model.toUpper();
    // TSimUpdater uses this flag to decide whether an update replaces the whole firmware number or
    // just its low byte.
    config.RFModule = model.compare("RM800", Qt::CaseInsensitive) == 0;
    bool ok = false;
    // Read in base 16: the default 0105 becomes 0x105, which is 261.
    config.Firmware = Parser.value("sim-firmware").toUInt(&ok, 16);
    if (!ok) {
        Error = "Firmware version is not hexadecimal: " + Parser.value("sim-firmware");
        return std::nullopt;
    }
    config.Serial = Parser.value("sim-serial");
    const int latencyMs = Parser.value("sim-latency-ms").toInt(&ok);
    if (!ok || latencyMs < 0) {
        Error = "Reply latency is not a number of milliseconds: " + Parser.value("sim-latency-ms");
        return std::nullopt;
    }
    config.Latency = std::chrono::milliseconds(latencyMs);
    config.SampleRate = Parser.value("sim-rate").toInt(&ok);
    // The message and the help text spell the limit out, so they have to follow a change of
    // MaxSampleRate.
    if (!ok || config.SampleRate < 1 || config.SampleRate > TVirtualDongle::MaxSampleRate) {
        Error = "Sample rate is not a number from 1 to 8000: " + Parser.value("sim-rate");
        return std::nullopt;
    }
    simulation.DropShare = Parser.value("sim-drop").toDouble(&ok);
    // Written as a negated range so that a NaN is refused; testing for below 0 or above 1 would
    // let it through.
    if (!ok || !(simulation.DropShare >= 0 && simulation.DropShare <= 1)) {
        Error = "Share of lost reports is not a number from 0 to 1: " + Parser.value("sim-drop");
        return std::nullopt;
    }
    TSimBehaviour& b = simulation.Behaviour;
    const auto period = Number(Parser, "sim-touch-period", 1, 3600, "Touch period", Error);
    const auto depth = Number(Parser, "sim-depth", 1, 10000, "Touch depth", Error);
    const auto noise = Number(Parser, "sim-noise", 0, 1000, "Noise", Error);
    const auto drift = Number(Parser, "sim-drift", -1000, 1000, "Drift", Error);
    const auto events = Number(Parser, "sim-events", 0, 1e6, "Event interval", Error);
    const auto interferer = Number(Parser, "sim-interferer", 0, 1000, "Interferer", Error);
    // All six options are read before this test, so when several are invalid, Error names the last
    // of them: with a bad depth and a bad drift, the drift.
    if (!period || !depth || !noise || !drift || !events || !interferer) return std::nullopt;
    const uint seed = Parser.value("sim-seed").toUInt(&ok);
    // toUInt itself refuses negative numbers and those above 4294967295, which leaves 0 to be
    // refused here.
    if (!ok || seed == 0) {
        Error = "Seed is not a number from 1 to 4294967295: " + Parser.value("sim-seed");
        return std::nullopt;
    }
    // Number accepted the whole range from 0 to 1000000; this closes the gap between 0 and 1. An
    // interval of 0.5 is refused, 0 passes.
    if (*events > 0 && *events < 1) {
        Error = "Event interval is 0 or a number from 1 to 1000000: " + Parser.value("sim-events");
        return std::nullopt;
    }
    b.TouchPeriod = *period;
    // A touch lasts at most half the period: with a period of 1 that is 0.5 seconds, while a
    // shorter preset stays as it is. It uses the option's value because b.TouchPeriod may still be
    // set to 0 below.
    b.TouchSeconds = std::min(b.TouchSeconds, *period / 2);
    // Rounds to the nearest count, halves upwards: 120.5 gives 121. The lower bound of 1 keeps the
    // depth from becoming 0.
    b.TouchDepth = int(std::lround(*depth));
    b.NoisePP = *noise;
    b.DriftPerMinute = *drift;
    b.EventInterval = *events;
    b.InterfererPP = *interferer;
    b.Seed = seed;
    // Without the option, Touch stays AutoExceptCaptures, a mode that no value of the option
    // names. The comparison is case-sensitive, so "Off" is an error.
    if (Parser.isSet("sim-touch")) {
        const QString mode = Parser.value("sim-touch");
        if (mode == "off")
            simulation.Touch = TSimTouchMode::Off;
        else if (mode == "auto")
            simulation.Touch = TSimTouchMode::Auto;
        else if (mode == "prompt")
            simulation.Touch = TSimTouchMode::Prompt;
        else {
            Error = "Touch mode is off, auto or prompt, not " + mode;
            return std::nullopt;
        }
    }
    // Has to follow the assignment of TouchPeriod above, as it overrides --sim-touch-period. In
    // these two modes that option is still checked, and an invalid value still fails.
    if (simulation.Touch == TSimTouchMode::Off || simulation.Touch == TSimTouchMode::Prompt)
        b.TouchPeriod = 0;
    return simulation;
}

std::shared_ptr<TVirtualPXS733> MakeSensor(const TSimulation& Simulation) {
    auto sensor = std::make_shared<TVirtualPXS733>();
    sensor->SetBehaviour(Simulation.Behaviour);
    return sensor;
}

std::shared_ptr<TVirtualDongle> MakeDongle(const TSimulation& Simulation,
                                           std::shared_ptr<TSimIC> IC) {
    auto dongle = std::make_shared<TVirtualDongle>(Simulation.Config, std::move(IC));
    if (Simulation.DropShare > 0) {
        // Starts from the dongle's present faults so that setting the share leaves the others
        // unchanged.
        TDongleFaults faults = dongle->Faults();
        faults.DropShare = Simulation.DropShare;
        dongle->SetFaults(faults);
    }
    return dongle;
}

} // namespace SimOptions
