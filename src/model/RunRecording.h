#pragma once

#include "SampleRecorder.h"
#include "ScopeMarkers.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <vector>

// A recording of the run: the samples as rows of a recording file, each row with the gap
// before it and the marks made since the row before; the file followed when it is moved; and
// the lines that tell the user how it goes.
class TRunRecording {
public:
    // Starts recording to Path; the reason when it cannot, else empty. SetUp is the link and
    // the streamed values the rows are for: a change of them ends the recording.
    QString Start(const QString& Path, const QByteArray& Header, const QString& SetUp);
    bool Active() const { return FRecorder && FRecorder->Recording(); }
    const QString& SetUp() const { return FSetUp; }

    void Add(const quint8* Data, int Size, const TDecodedSample& Sample);
    // Samples went missing: the next row says so, and why when the reason is known.
    void Missed(const QString& Why = {});
    // A mark goes with the next row.
    void Mark(const TMark& Mark);

    struct TReport {
        QString Text;
        bool Error = false;
    };
    // Ends the recording: how it ended ("Recording stopped: 120 samples in FILE").
    TReport Stop();
    // The look at the file the window takes every second: Ended when the recording failed or
    // its file was deleted (Stop then tells why); Moved, the line to tell, when the file was
    // moved and the recording goes on there.
    struct TCheck {
        bool Ended = false;
        QString Moved;
    };
    TCheck Check();

    // Rows written so far (the last recording's once it stopped).
    qint64 SamplesWritten() const { return FRecorder ? FRecorder->SamplesWritten() : 0; }
    // "0:01:05"
    QString Duration() const;
    // "0:01:05, 8,000 samples, 512.3 KB"
    QString Progress() const;

private:
    std::unique_ptr<TSampleRecorder> FRecorder;
    QElapsedTimer FClock;
    QString FPath; // where the file is, as last told
    QString FSetUp;
    bool FMissed = false;      // samples went missing since the last row
    QString FNote;             // why, written with the next row
    std::vector<TMark> FMarks; // for the next row
};
