/*
 * Feeds a recording row by row to a simulated IC and reports pauses and the end to the main
 * window. Open joins file, marks and IC through one closure, and Offer hands the window the marks
 * together with a function that starts all three again. Rows are read on a streaming thread, so
 * messages are queued to the window's thread and a rewind takes the IC's lock.
 */
#include "Replay.h"

#include "KvrListBox.h"
#include "VirtualDongle.h"

void TMessagePoster::Post(const QString& Text, TKvrItemType Kind, bool EndsRun) {
    // Runs on the thread FContext lives on; a call still queued when FContext is destroyed is
    // dropped.
    QMetaObject::invokeMethod(
        &FContext,
        [this, Text, Kind, EndsRun] {
            // Tested on delivery, not when posting, so a line posted before SetWindow still
            // appears if the window is set by then.
            if (!FWindow) return;
            FWindow->MessageBox->KvrAddItem(Text, Kind);
            if (EndsRun) FWindow->StreamEnded();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<TReplay> TReplay::Open(const QString& Path, double Speed, TMessagePoster& Messages,
                                       QString& Error) {
    std::shared_ptr<TReplay> replay(new TReplay);
    if (!replay->FFile->Open(Path)) {
        Error = replay->FFile->Error();
        return nullptr;
    }
    // Runs on the simulated dongle's streaming thread.
    auto next = [file = replay->FFile, marks = replay->FMarks,
                 &Messages]() -> std::optional<TReplayIC::TSample> {
        std::optional<Recording::TRow> row = file->Next();
        if (row) {
            // The message restores the recorded length: with a KeptPauseMs of 2000, a skip of
            // 58000 ms reads as a pause of 60.0 s and a wait of 2 s.
            if (const double skipped = file->SkippedMs(); skipped > 0)
                Messages.Post(QStringLiteral("Replay: the recorded run paused for %1 s before "
                                             "sample %2; the replay waits %3 s there")
                                  .arg((skipped + file->KeptPauseMs) / 1000, 0, 'f', 1)
                                  .arg(file->Rows())
                                  .arg(file->KeptPauseMs / 1000),
                              aInfo);
            marks->Add(file->Rows(), row->Marker);
            return TReplayIC::TSample{row->TimeMs, row->Lost, row->SampleBytes()};
        }
        // A read error and the normal end both yield no row; either way EndsRun is set, so the
        // window ends its run.
        if (!file->Error().isEmpty())
            Messages.Post("Replay of " + file->Path() + " stopped at " + file->Error(), aError,
                          true);
        else
            Messages.Post(QStringLiteral("Replay finished: %1 samples").arg(file->Rows()), aInfo,
                          true);
        return std::nullopt;
    };
    // The closure shares file and marks but not replay, which owns the IC and would otherwise risk
    // a reference cycle. Messages is held by reference and must outlive the closure.
    replay->FIC = std::make_shared<TReplayIC>(next, Speed);
    return replay;
}

TReplayOffer TReplay::Offer(std::function<std::shared_ptr<TVirtualDongle>()> Dongle) const {
    // Dongle is called at each rewind, because the simulated dongle may have been replaced since.
    auto rewind = [Dongle, file = FFile, marks = FMarks, ic = FIC] {
        // The dongle's streaming thread reads the file: it is put back under the IC's lock.
        Dongle()->WithIC([&](TSimIC&) {
            file->Rewind();
            marks->Clear();
            ic->Restart();
        });
        return "Replaying " + file->Path() + " again from its first row";
    };
    return {FMarks, rewind};
}
