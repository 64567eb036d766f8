#pragma once

#include "SampleDecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

// The CSV file of a recording: comment lines that say where the samples come from, one header
// row, then one row per sample with its decoded values and its raw bytes.
namespace Recording {

// What the comment lines tell.
struct TInfo {
    QString Application; // "pxs733 1.0.1.10"
    QString Dongle;      // model
    QString Serial;
    QString Firmware;
    QString Link;   // "1-Wire", "I2C"
    QString Supply; // "3.3 V"
    QString Stream; // the streaming set-up's ticked items
    // The IC configuration in force ("tuned.pxs733cfg (48 01 24 03 00)", "fuses"); none: the
    // header has no such line.
    QString Configuration;
    QDateTime Start;
};

// One sample as it arrived: its time since the recording started, the sample as the dongle
// sent it (header bytes 0..2 included, byte 1 the sample counter), its decoded values, and
// whether samples went missing just before it, and a comment line written before its row
// (why they went missing).
struct TSample {
    double TimeMs = 0;
    QByteArray Raw;
    TDecodedSample Decoded;
    bool Missed = false;
    QString Note;
    // What was marked at this sample ("[write] Bank 2 = 0x5A"), in the marker column.
    QString Marker;
};

// A streamed report as a row's raw bytes keep it: the dongle's three header bytes and the
// sample, without the padding after it (byte 2 tells the sample's length).
QByteArray RawSample(const quint8* Data, int Size);
// "# Text" and the line end, the text on one line.
QByteArray CommentLine(const QString& Text);
// The comment lines and the header row.
QByteArray Header(const TInfo& Info);
// The header row's column names, without the line end.
QByteArray ColumnNames();
// The row of a sample, line end included.
QByteArray Row(const TSample& Sample);

// The decoded values a row records, in the order of its columns.
enum TValue { vCount, vLTA, vDelta, vCompensation, vSensMultiplier, vCompMultiplier };
constexpr int ValueCount = 6;

// What a replay and a review need of a row.
struct TRow {
    qint64 Line = 0;
    double TimeMs = 0;
    quint8 Counter = 0;
    bool Missed = false;
    int Lost = 0; // samples lost just before this one: the counter's step less one, at least 1
    QByteArray Raw;
    QString Marker;
    // The recorded values (a bit of Present for each value the row has, bit ValueCount for
    // the flags) and the system flags.
    std::array<qint32, ValueCount> Values{};
    quint8 Present = 0;
    quint8 Flags = 0;
    bool Has(int Value) const { return Present >> Value & 1; }

    // The sample as the IC sent it, without the dongle's three header bytes.
    QByteArray SampleBytes() const { return Raw.mid(3); }
};

// Makes rows of a recording's lines, each line on its own: any thread may parse lines of the
// same file at once.
class TRowParser {
public:
    TRowParser(int ColumnCount, bool KeepRaw) : FColumnCount(ColumnCount), FKeepRaw(KeepRaw) {}
    // The row of a line without its line end, numbered Line; nothing, with what is wrong in
    // Error, when the line is no row of a recording.
    std::optional<TRow> Parse(QByteArrayView Text, qint64 Line, QString& Error) const;
    // The row of the line Text starts with, as this application writes it, into Row (made
    // empty by the caller), numbered Line: the line's length with its line end; -1 for any
    // other line (Parse then decides, and names what is wrong).
    qsizetype ParseLine(QByteArrayView Text, qint64 Line, TRow& Row) const;

private:
    // A row as this application writes it, read in one pass up to the line end or Text's
    // end: the length of the line's text; -1 for anything else.
    qsizetype ParseUsual(QByteArrayView Text, TRow& Row) const;

    int FColumnCount;
    bool FKeepRaw;
};

// What a row must be against the rows before it: not earlier, not too far ahead. It counts
// the samples lost just before a row that says some went missing.
class TRowOrder {
public:
    // Empty when Row may follow the rows given before (its Lost is then set), else why not.
    QString Follow(TRow& Row);
    // Takes Row as the one before the next, unchecked: the first of a block of rows whose
    // rows before are checked elsewhere.
    void StartAt(const TRow& Row);

private:
    double FLastTime = 0;
    std::optional<quint8> FLastCounter;
};

// What a line of a recording's rows is, by its bytes (line end included): a comment line, a
// line the reader cannot take whole (why: too long, the file breaking off), or a row.
enum class TLineKind { Comment, Broken, Row };
TLineKind KindOfLine(QByteArrayView Line, QString& Broken);
// The longest line a recording may hold, line end included.
qint64 MaxLineBytes();
// The text of a comment line, without "# " and the line end.
QString CommentText(QByteArrayView Line);

// Reads a recording row by row from a device opened for reading, a block of the file at a
// time in memory. The first line that is not what this application writes ends it with
// an error naming the line; the rows before it have been handed out.
class TReader {
public:
    explicit TReader(QIODevice& Device) : FDevice(Device), FPosition(Device.pos()) {}

    // Reads up to the first row (Next does it when not yet done); false with Error() when the
    // file is no recording.
    bool ReadHeader();
    // The next row; nothing at the end or at an error.
    std::optional<TRow> Next();
    // Whether rows keep their raw bytes (a replay sends them); a review reads the recorded
    // values only, and the raw column is then checked but not kept.
    void KeepRaw(bool Keep) { FKeepRaw = Keep; }
    // Empty, or what was wrong, e.g. "line 7: 12 columns, 18 expected".
    QString Error() const { return FError; }
    // The comment lines read so far (the header's, then those between rows), without "# ".
    const QStringList& Comments() const { return FComments; }
    // Where in the file the lines handed out so far end (the device has read ahead).
    qint64 Position() const { return FPosition; }
    // The lines read so far, and the columns of the rows (known once the header is read).
    qint64 Lines() const { return FLine; }
    int ColumnCount() const { return FColumnCount; }
    // What was read from the device and not yet handed out; the reader is then done with it.
    QByteArray TakeUnread();

private:
    // The next line, line end included, in the block read (valid until the next call; a line
    // may be up to 64 KiB long); empty at the end.
    QByteArrayView ReadLine();
    std::optional<TRow> Fail(const QString& Reason);

    QIODevice& FDevice;
    int FColumnCount = 0; // of the rows: the header row's
    qint64 FLine = 0;
    bool FHeaderRead = false;
    bool FEnded = false;
    bool FKeepRaw = true;
    TRowOrder FOrder;
    QString FError;
    QStringList FComments;
    QByteArray FBuffer;
    qsizetype FStart = 0; // of the next line in the buffer
    qint64 FPosition;
    bool FAtEnd = false;
};

// Writes rows From to To (To excluded; the first row is 0) of the recording at Source to a
// new recording at Target: the same header, the comment lines among those rows, the rows as
// they are, so that it replays and reopens. Streamed, never held whole; a file that cannot be
// written whole is removed. The reason when it failed, else empty.
QString CopyRows(const QString& Source, qint64 From, qint64 To, const QString& Target);

// A recording file opened for a replay. A pause of the recorded run longer than LongPauseMs
// is shortened to KeptPauseMs: the rows after it come that much earlier than recorded.
class TReplayFile {
public:
    static constexpr double LongPauseMs = 3000;
    static constexpr double KeptPauseMs = 1000;

    // Opens the file and reads up to its first row; false with Error() when the file cannot
    // be read or is not a recording.
    bool Open(const QString& Path);
    // Opens it again, to play it from its first row.
    bool Rewind() { return Open(FFile.fileName()); }
    QString Path() const { return FFile.fileName(); }
    std::optional<TRow> Next();
    QString Error() const;
    const QStringList& Comments() const { return FReader->Comments(); }
    // The value of a "# Name: value" line; empty when there is none.
    QString Comment(const QString& Name) const;
    // The rows handed out since the file was opened.
    qint64 Rows() const { return FRows; }
    // How much of a long pause before the row last handed out was left out; 0 for none.
    double SkippedMs() const { return FSkippedMs; }

private:
    QFile FFile;
    QString FOpenError;
    std::unique_ptr<TReader> FReader = std::make_unique<TReader>(FFile);
    std::optional<TRow> FFirst;
    qint64 FRows = 0;
    double FLastRecordedMs = 0; // the time of the last row as recorded
    double FShiftMs = 0;        // what the skipped pauses took off the times
    double FSkippedMs = 0;
};

} // namespace Recording
