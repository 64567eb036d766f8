/*
 * Reads the configuration an IC holds, writes one into it, and compares two of them. Config loads
 * the named files while the arguments are still being checked, so a bad file is a usage error, and
 * hands back a closure that does the work later. The closures that reach the IC share FSession and
 * keep one order: start a run, enter debug mode for the banks, leave it with banks in force,
 * pause, then read or write the straps. The first session step that fails ends the command with
 * ExitCode::Failed.
 */
#include "CompanionCommands.h"

namespace CompanionCommands {

TCommandRun TCompanion::Config(const QStringList& Args) {
    using namespace IcConfiguration;
    const QString action = Args.value(0);
    // Into is filled only when the file loads. The text returned is empty on success and otherwise
    // starts with the path, so diff's user can tell which of two files was refused.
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
                    // The last argument marks a number: only the value of "format" is one, the
                    // others are added as text even where they look numeric.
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
            // The closing false is OpensDongle: two files are compared without the IC.
            return {{},
                    [this, from, to, Args] { return PrintDifferences(from, Args[1], to, Args[2]); },
                    false};
        }
        return {{}, [this, from, Args]() -> int {
                    const std::optional<TConfiguration> held = HeldConfiguration();
                    // Exit code 1 stands both for an IC that could not be read and for one that
                    // differs from the file.
                    return held ? PrintDifferences(from, Args[1], *held, "the IC")
                                : int(ExitCode::Failed);
                }};
    }
    return Bad("config takes read, write FILE, or diff FILE [FILE2]");
}

// Leaves debug mode with the very banks it read and, unlike HeldConfiguration, does not pause:
// RunSnr goes on with this stream.
std::optional<FuseBanks::TBanks> TCompanion::MeasuredBanks() {
    if (!FSession->Start(true)) return std::nullopt;
    const std::optional<FuseBanks::TBanks> banks = FSession->EnterDebugMode();
    if (!banks || !FSession->LeaveDebugMode(*banks)) return std::nullopt;
    return banks;
}

// Banks and straps are read from the IC and the stream choice comes from the session, but link and
// supply are only what the command line says: "1wire" and "1.8" set their flags, another text
// leaves them false.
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

// Reads back each part after writing it and compares the result with Wanted at the end. A step
// that fails returns at once, and no earlier write is undone here.
int TCompanion::WriteConfiguration(const IcConfiguration::TConfiguration& Wanted) {
    if (!FSession->Start(true) || !FSession->EnterDebugMode() ||
        !FSession->WriteBanks(Wanted.Banks))
        return ExitCode::Failed;
    const std::optional<std::array<quint8, 4>> banks = FSession->ReadBanks();
    // Debug mode is left with Wanted's banks, not those read back, because the reading gives four
    // bytes and lacks the last bank.
    if (!banks || !FSession->LeaveDebugMode(Wanted.Banks) || !FSession->Pause() ||
        !FSession->WriteStraps({Wanted.Straps}))
        return ExitCode::Failed;
    const std::optional<TStraps> straps = FSession->ReadStraps();
    if (!straps) return ExitCode::Failed;
    // What the IC reads back: banks 0 to 3 (bank 4 cannot be read) and the straps.
    IcConfiguration::TConfiguration held = Wanted;
    // Replaces the first four banks only. The rest of held is still a copy of Wanted, so bank 4,
    // the link, the supply and the stream choice cannot show up as differences.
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
        // Equal configurations give the header line alone here and an empty list with "equal":true
        // in JSON; only the text form has a sentence for them.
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

} // namespace CompanionCommands
