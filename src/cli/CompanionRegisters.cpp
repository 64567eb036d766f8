/*
 * Turns the arguments of the register commands into runs for the dongle. Wrong arguments are
 * refused with Bad before a device is touched; otherwise a lambda is handed back that does the
 * work later and gives an exit code. The lambdas hold parsed bytes by value, because the locals
 * they came from are gone when they run. Most of them start with EnsurePowered, but Power sets up
 * the dongle itself and Banks starts a run. Results carry a text line as well as named values, so
 * that one result serves whichever format is printed.
 */
#include "CompanionCommands.h"

namespace CompanionCommands {

TCommandRun TCompanion::Power(const QStringList& Args) {
    if (Args.size() != 1 || (Args[0] != "on" && Args[0] != "off"))
        return Bad("power takes on or off");
    const bool on = Args[0] == "on";
    return {{}, [this, on]() -> int {
                if (!FSession->SetUpDongle()) return ExitCode::Failed;
                // The || binds tighter than ?:, so this asks whether the power is on already or
                // PowerOn succeeded. The short circuit spares a powered part a second PowerOn.
                if (on) return FSession->State().PowerOn || FSession->PowerOn() ? 0 : 1;
                if (FSession->State().PowerOn) FSession->PowerOff();
                // Switching off is judged by the state afterwards, not by a result of PowerOff. A
                // supply that was off from the start succeeds without a call.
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
    // Only the first argument goes through the byte parser. COUNT is parsed apart with toUInt,
    // which reads decimal: 10 means ten addresses.
    if (const QString error = ParseBytes(Args.mid(0, 1), "address", address); !error.isEmpty())
        return Bad(error);
    const quint8 from = address.first();
    uint count = 1;
    if (Args.size() == 2) {
        bool ok = false;
        count = Args[1].toUInt(&ok);
        if (!ok || count < 1 || count > 256)
            return Bad(QStringLiteral("COUNT %1 is not a number from 1 to 256").arg(Args[1]));
        // The last address read is from + count - 1 and must not pass FF. From F0 (240) at most 16
        // fit: 16 ends at FF, 17 is refused. A count of 1 fits from any address.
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
                    // The sum cannot wrap, because the count was checked against the start: F0
                    // with 16 addresses ends at 240 + 15 = 255.
                    const quint8 at = quint8(from + i);
                    const std::optional<quint8> value = FSession->ReadMemory(at);
                    if (!value) {
                        code = ExitCode::Failed; // what was read before is printed
                        break;
                    }
                    // The text gets a line with address and value, while the named value uses the
                    // address as its name, so both forms tell which address a byte came from.
                    result.AppendText(HexLine(std::array{at, *value}));
                    result.Add(EngineeringFields::TwoDigits(at),
                               EngineeringFields::TwoDigits(*value));
                }
                // Reached after a failed read too, so the output may be shorter than COUNT, or
                // empty if the first address failed. Only the exit code tells a partial result
                // from a whole one.
                Print(result);
                return code;
            }};
}

TCommandRun TCompanion::Write(const QStringList& Args) {
    if (Args.size() != 2) return Bad("write takes ADDR VALUE");
    QList<quint8> bytes;
    // Both arguments are parsed in one go and keep their order: bytes[0] is the address and
    // bytes[1] the value in the lambda below.
    if (const QString error = ParseBytes(Args, "address or value", bytes); !error.isEmpty())
        return Bad(error);
    return {{}, [this, bytes]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                return FSession->WriteMemory(bytes[0], bytes[1]) ? ExitCode::Success
                                                                 : ExitCode::Failed;
            }};
}

TCommandRun TCompanion::Indirect(const QStringList& Args) {
    // The word and the exact number of arguments are tested together, so a read with a value or a
    // write without one matches neither form and is refused.
    const bool read = Args.size() == 2 && Args[0] == "read";
    const bool write = Args.size() == 3 && Args[0] == "write";
    if (!read && !write) return Bad("indirect takes read ADDR or write ADDR VALUE");
    QList<quint8> bytes;
    // Dropping the leading word puts the address at bytes[0] for both forms. bytes[1] is there for
    // a write only, so the lambda must test write before using it.
    if (const QString error = ParseBytes(Args.mid(1), "address or value", bytes); !error.isEmpty())
        return Bad(error);
    return {{}, [this, write, bytes]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                if (write)
                    return FSession->WriteIndirect(bytes[0], bytes[1]) ? ExitCode::Success
                                                                       : ExitCode::Failed;
                const std::optional<quint8> value = FSession->ReadIndirect(bytes[0]);
                if (!value) return ExitCode::Failed;
                // The text holds the value alone, unlike that of Read, which puts the address
                // before it. The address is still the name of the value in the other formats.
                Print(TCommandResult(HexLine(std::array{*value}))
                          .Add(EngineeringFields::TwoDigits(bytes[0]),
                               EngineeringFields::TwoDigits(*value)));
                return ExitCode::Success;
            }};
}

TCommandRun TCompanion::Banks(const QStringList& Args) {
    const bool read = Args.size() == 1 && Args[0] == "read";
    // The counts include the word itself: 5 means four banks, 6 means all five.
    const bool write = (Args.size() == 5 || Args.size() == 6) && Args[0] == "write";
    if (!read && !write) return Bad("banks takes read, or write B0 B1 B2 B3 [B4]");
    QList<quint8> given;
    if (const QString error = ParseBytes(Args.mid(1), "bank", given); !error.isEmpty())
        return Bad(error);
    return {{}, [this, read, given]() -> int {
                // Debug mode is entered from a run over I2C, as in the window.
                if (!FSession->Start(true)) return ExitCode::Failed;
                // Reading and writing share this path: the banks in use come back on entering
                // debug mode and serve as the base for what is handed over on leaving it.
                std::optional<FuseBanks::TBanks> banks = FSession->EnterDebugMode();
                if (!banks) return ExitCode::Failed;
                // Overwrites only as many banks as were given, from the front. With B0 to B3
                // given, B4 keeps the value just read; for a read nothing is given and the banks
                // stay as they were.
                std::copy(given.begin(), given.end(), banks->begin());
                // Debug mode is left with banks even for a read, which hands back the ones it got.
                // Pause is tried only once leaving has worked, and a read prints nothing if either
                // fails.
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
    // All four values are required, so a write replaces the whole set and needs no read
    // beforehand, unlike Banks with B4 left out.
    const bool write = Args.size() == 5 && Args[0] == "write";
    if (!read && !write) return Bad("strap takes read, or write AT ST LT MT");
    QList<quint8> given;
    if (const QString error = ParseBytes(Args.mid(1), "strap value", given); !error.isEmpty())
        return Bad(error);
    return {{}, [this, write, given]() -> int {
                if (!EnsurePowered()) return ExitCode::Failed;
                if (write) {
                    TStraps straps;
                    // The values go in by position, in the order of the usage text: AT, ST, LT,
                    // MT. Another order of the arguments would end up in the wrong straps.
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

} // namespace CompanionCommands
