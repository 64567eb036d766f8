/*
 * Turns a run's samples into rows for the recorder, each stamped with the milliseconds since the
 * start. Losses and marks reported between samples wait in members until the next Add moves them
 * into its row, so they must be reported before the sample they precede. Without an active
 * recording, Add, Mark, Stop and Check do nothing.
 */
#include "RunRecording.h"

#include <QLocale>

QString TRunRecording::Start(const QString& Path, const QByteArray& Header, const QString& SetUp) {
    // Kept after Stop, so its path and sample count can still be asked for.
    if (!FRecorder) FRecorder = std::make_unique<TSampleRecorder>();
    if (!FRecorder->Start(Path, Header)) return FRecorder->Error();
    FClock.start();
    // The recorder's own form of the path, since Check compares against it to notice a move.
    FPath = FRecorder->Path();
    FSetUp = SetUp;
    FMissed = false;
    FNote.clear();
    FMarks.clear();
    return {};
}

void TRunRecording::Add(const quint8* Data, int Size, const TDecodedSample& Sample) {
    if (!Active()) return;
    Recording::TSample row;
    row.TimeMs = double(FClock.nsecsElapsed()) / 1e6;
    row.Raw = Recording::RawSample(Data, Size);
    row.Decoded = Sample;
    // Reading the flag also clears it, so a loss is told on one row only.
    row.Missed = std::exchange(FMissed, false);
    row.Note = std::exchange(FNote, QString());
    row.Marker = MarkColumn(FMarks);
    FMarks.clear();
    FRecorder->Add(std::move(row));
}

void TRunRecording::Missed(const QString& Why) {
    FMissed = true;
    // A later loss without a reason keeps the reason already noted.
    if (!Why.isEmpty() && Active()) FNote = Why;
}

void TRunRecording::Mark(const TMark& Mark) {
    if (Active()) FMarks.push_back(Mark);
}

TRunRecording::TReport TRunRecording::Stop() {
    if (!Active()) return {};
    // Asked before stopping, because a closed TGrowingFile answers Deleted whatever became of its
    // file.
    const bool gone = FRecorder->Where() == SafeFile::TGrowingFile::TWhere::Deleted;
    FRecorder->Stop(MarkedAfterLastSample(FMarks));
    FMarks.clear();
    if (FRecorder->Failed())
        return {"Recording stopped, " + FRecorder->Path() +
                    " cannot be written: " + FRecorder->Error(),
                true};
    if (gone)
        return {QStringLiteral("Recording stopped: %1 was deleted while recording, its %2 "
                               "samples are lost")
                    .arg(FRecorder->Path())
                    .arg(FRecorder->SamplesWritten()),
                true};
    return {QStringLiteral("Recording stopped: %1 samples in %2")
                .arg(FRecorder->SamplesWritten())
                .arg(FRecorder->Path()),
            false};
}

TRunRecording::TCheck TRunRecording::Check() {
    using TWhere = SafeFile::TGrowingFile::TWhere;
    if (!Active()) return {};
    const TWhere where = FRecorder->Where();
    if (FRecorder->Failed() || where == TWhere::Deleted) return {true, {}};
    // A file moved (or its folder renamed) keeps its rows, and the recording goes on in it.
    if (where != TWhere::Moved || FRecorder->Path() == FPath) return {};
    // Remembering the new path makes each move told once.
    const QString from = std::exchange(FPath, FRecorder->Path());
    return {false, QStringLiteral("%1 was moved to %2 while recording; the recording goes on "
                                  "there")
                       .arg(from, FPath)};
}

QString TRunRecording::Duration() const {
    // Whole seconds, 0 before the first start; 3665 gives "1:01:05".
    const qint64 s = FClock.isValid() ? FClock.elapsed() / 1000 : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

QString TRunRecording::Progress() const {
    const QLocale locale;
    return QStringLiteral("%1, %2 samples, %3")
        .arg(Duration())
        .arg(locale.toString(SamplesWritten()))
        .arg(locale.formattedDataSize(FRecorder ? FRecorder->BytesWritten() : 0, 1));
}
