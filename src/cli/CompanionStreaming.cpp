/*
 * Streams decoded samples from the dongle to a file or to standard output until a limit, a stop
 * request, a write failure or the loss of the dongle ends it. Stream checks the options and packs
 * them into a request; RunStream subscribes to the session, starts it and waits in an event loop.
 * Callbacks write rows and note gaps and marks in shared locals, while a timer flushes the output
 * and looks for reasons to stop. The exit code is chosen from those locals after the loop.
 */
#include "CompanionCommands.h"

namespace CompanionCommands {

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

// An empty text means success. Without the option Seconds is left alone, so the caller's default
// holds; after an error it may hold the refused number and must not be used. The 600 in the
// message is written out and has to follow MaxReconnectSeconds.
QString TCompanion::ReconnectLimit(int& Seconds) const {
    if (!FParser.isSet("reconnect")) return {};
    bool ok = false;
    Seconds = FParser.value("reconnect").toInt(&ok);
    if (ok && Seconds >= 1 && Seconds <= MaxReconnectSeconds) return {};
    return "--reconnect is a number of seconds from 1 to 600, not " + FParser.value("reconnect");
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
    if (const QString error = ReconnectLimit(request.ReconnectSeconds); !error.isEmpty())
        return Bad(error);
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
    // Kept apart from missed: this flag is cleared by the next row, while missed stays set for the
    // exit code.
    bool missedBefore = false;
    QString gapNote;          // why samples are missing before the next one
    bool gone = false;        // the dongle went and did not come back
    bool away = false;        // it went, and its run waits for it
    std::vector<TMark> marks; // what the session marked since the last row
    // The callbacks are in place before the session starts, so its first samples and marks are not
    // lost. They hold references to the locals here and must not be called once this method has
    // returned.
    auto marked = FSession->OnMark.Subscribe([&](TMarkKind Kind, const QString& Text) {
        marks.push_back({Kind, Text});
    });
    auto sampled = FSession->OnSample.Subscribe(
        [&](const TDecodedSample& Decoded, const quint8* Data, int Size) {
            // Samples can still arrive after loop.quit(), while the session stops. With 100 asked
            // for, the 100th row ends the loop and later ones are dropped here.
            if (samples > 0 && output.Samples() >= samples) return; // as many as asked for
            // Each exchange hands its value to this row and resets it, so a gap, its note and the
            // marks appear on one row only, the first after they happened.
            output.Add({clock.nsecsElapsed() / 1e6, Recording::RawSample(Data, Size), Decoded,
                        std::exchange(missedBefore, false), std::exchange(gapNote, QString()),
                        MarkColumn(std::exchange(marks, {}))});
            if (output.Samples() == samples) loop.quit();
        });
    auto lost = FSession->OnDataMissed.Subscribe([&] { missed = missedBefore = true; });
    auto restored = FSession->OnRunRestored.Subscribe([&](const TDongleAbsence& Absence) {
        away = false;
        // Even a dongle that came back leaves a gap, so such a run ends with DataMissed rather
        // than Success.
        missed = missedBefore = true;
        gapNote = Absence.Text();
    });
    auto changed = FList.OnDeviceChange.Subscribe([&](QObject*, bool) {
        if (!RunDongleGone()) {
            away = away || FSession->State().Waiting;
            return;
        }
        gone = true;
        loop.quit();
    });

    const TStopSignals stopSignals;
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, &loop, [&] {
        const TRunState& state = FSession->State();
        // away is cleared when the run is restored. If it is still set with neither streaming nor
        // waiting left, the wait ended without the dongle, and that counts as gone.
        if (!state.Streaming && !state.Waiting) gone = gone || away; // the wait ended
        // Flush runs at every tick unless a stop is asked for, so rows reach the output during
        // slow streams as well. A failed flush ends the run, and its reason is told after the
        // loop.
        if (StopRequested || !output.Flush() || (!state.Streaming && !state.Waiting)) loop.quit();
        if (seconds > 0 && clock.elapsed() >= seconds * 1000) loop.quit();
    });

    if (!FSession->SetUpDongle() || !FSession->Start(false)) return ExitCode::Failed;
    clock.start();
    checks.start(std::min(StopCheckMs, FlushMs));
    loop.exec();
    checks.stop();
    // Stop comes before the last events are processed and before End, as samples may still be on
    // their way.
    if (!gone) FSession->Stop(); // a wait for the dongle ends too
    // The samples that came in while stopping are written too, then the marks without a row.
    QCoreApplication::processEvents();
    output.End(MarkedAfterLastSample(marks));
    output.Flush();

    // The order sets which trouble is told: a write error comes before a lost dongle, and that
    // before missed samples.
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

} // namespace CompanionCommands
