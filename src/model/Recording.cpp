#include "Recording.h"

#include "SafeFile.h"
#include "ScopeMarkers.h"

#include <QFileInfo>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Recording {

namespace {

const QByteArray Marker = "# PXS733 recording";
constexpr int ColumnCount = 19;
constexpr int TimeColumn = 0, CounterColumn = 1, FirstValueColumn = 2, FirstFlagColumn = 8,
              MissedColumn = 16, RawColumn = 17, MarkerColumn = 18;
const char* const ValueNames[ValueCount] = {
    "count", "LTA", "delta", "compensation", "sens multiplier", "comp multiplier"};
constexpr int HeaderBytes = 3;
constexpr int MaxSampleBytes = 32768;
// A row holds at most a sample's bytes in hex and a few numbers; longer is no row of ours.
constexpr qint64 MaxLineLength = 2 * MaxSampleBytes + 256;
// A replay waits out the time between two rows: a longer step is no recording of ours.
constexpr double MaxTimeStepMs = 3600.0 * 1000;
constexpr double MaxPauseMs = 366 * 24 * MaxTimeStepMs;

} // namespace

QByteArray ColumnNames() {
    QByteArray names = "time_ms,counter,count,lta,delta,compensation,sens_multiplier,"
                       "comp_multiplier";
    for (int bit = 0; bit < 8; ++bit)
        names += ',' + FlagName(bit).toLatin1();
    return names + ",missed,raw,marker";
}

namespace {

QByteArray Number(int Value) {
    return QByteArray::number(Value);
}

} // namespace

QByteArray RawSample(const quint8* Data, int Size) {
    const int length =
        Size > HeaderBytes && Data[2] > 0 ? std::min(Size, HeaderBytes + Data[2]) : Size;
    return QByteArray(reinterpret_cast<const char*>(Data), length);
}

QByteArray CommentLine(const QString& Text) {
    QString line = Text;
    line.replace('\n', ' ').replace('\r', ' ');
    return "# " + line.toUtf8() + '\n';
}

QByteArray Header(const TInfo& Info) {
    QByteArray text = Marker + '\n';
    auto comment = [&text](const char* Name, const QString& Value) {
        text += CommentLine(QString::fromLatin1(Name) + ": " + Value);
    };
    comment("application", Info.Application);
    comment("dongle", Info.Dongle);
    comment("serial", Info.Serial);
    comment("firmware", Info.Firmware);
    comment("link", Info.Link);
    comment("supply", Info.Supply);
    comment("stream", Info.Stream);
    if (!Info.Configuration.isEmpty()) comment("configuration", Info.Configuration);
    comment("start", Info.Start.toUTC().toString(Qt::ISODateWithMs));
    return text + ColumnNames() + '\n';
}

QByteArray Row(const TSample& Sample) {
    const TDecodedSample& d = Sample.Decoded;
    QByteArray row;
    if (!Sample.Note.isEmpty()) row = CommentLine(Sample.Note);
    row += QByteArray::number(Sample.TimeMs, 'f', 3);
    row += ',' + Number(Sample.Raw.size() > 1 ? quint8(Sample.Raw[1]) : 0);
    row += ',' + (d.CountShown ? Number(d.Counts[0]) : QByteArray());
    row += ',' + (d.LTAShown ? Number(d.LTAs[0]) : QByteArray());
    row += ',' + (d.CountShown && d.LTAShown ? Number(d.LTAs[0] - d.Counts[0]) : QByteArray());
    row += ',' + (d.Compensation ? Number(*d.Compensation) : QByteArray());
    row += ',' + (d.Multipliers ? Number((*d.Multipliers & 0x30) >> 4) : QByteArray());
    row += ',' + (d.Multipliers ? Number(*d.Multipliers & 0x0F) : QByteArray());
    for (int bit = 0; bit < 8; ++bit)
        row += ',' + (d.SysFlags ? Number((*d.SysFlags >> bit) & 1) : QByteArray());
    row += Sample.Missed ? ",1," : ",0,";
    QString marker = Sample.Marker;
    marker.replace(',', ';').replace('\n', ' ').replace('\r', ' ');
    return row + Sample.Raw.toHex().toUpper() + ',' + marker.toUtf8() + '\n';
}

std::optional<TRow> TReader::Fail(const QString& Reason) {
    FEnded = true;
    FError = QStringLiteral("line %1: %2").arg(FLine).arg(Reason);
    return std::nullopt;
}

QByteArrayView TReader::ReadLine() {
    if (FLineBuffer.size() != MaxLineLength) FLineBuffer.resize(MaxLineLength);
    const qint64 length = FDevice.readLine(FLineBuffer.data(), MaxLineLength);
    return length > 0 ? QByteArrayView(FLineBuffer.constData(), length) : QByteArrayView();
}

bool TReader::ReadHeader() {
    const QByteArray columns = ColumnNames();
    for (;;) {
        ++FLine;
        QByteArray line = ReadLine().toByteArray();
        if (line.isEmpty()) {
            Fail(FLine == 1 ? "the file is empty, not a recording" : "the header row is missing");
            return false;
        }
        const bool complete = line.endsWith('\n');
        line = line.trimmed();
        if (FLine == 1 && line != Marker) {
            Fail("not a recording of this application");
            return false;
        }
        if (!complete) {
            Fail("the file breaks off in the header");
            return false;
        }
        if (FLine == 1) continue;
        if (line.startsWith('#')) {
            FComments << QString::fromUtf8(line.mid(2));
            continue;
        }
        // Recordings from before the marker column have one column less.
        FColumnCount = line == columns ? ColumnCount : ColumnCount - 1;
        if (line != columns && line + ",marker" != columns) {
            Fail("not the header row of a recording");
            return false;
        }
        return true;
    }
}

std::optional<TRow> TReader::Next() {
    if (FEnded) return std::nullopt;
    if (!FHeaderRead) {
        if (!ReadHeader()) return std::nullopt;
        FHeaderRead = true;
    }
    QByteArrayView line;
    do { // comment lines between rows tell of what happened there, e.g. a gap
        if (!line.isEmpty())
            FComments << QString::fromUtf8(
                line.sliced(std::min<qsizetype>(2, line.size())).trimmed());
        ++FLine;
        line = ReadLine();
    } while (line.startsWith('#') && line.endsWith('\n'));
    if (line.isEmpty()) {
        FEnded = true; // the end
        return std::nullopt;
    }
    if (!line.endsWith('\n'))
        return Fail(line.size() >= MaxLineLength - 1 ? "the line is too long"
                                                     : "the file breaks off in this row");
    return ParseRow(line.trimmed());
}

namespace {

// A whole number of a field; nothing when it is none.
template <typename T> std::optional<T> WholeNumber(QByteArrayView Field) {
    T value{};
    const auto [end, error] = std::from_chars(Field.begin(), Field.end(), value);
    if (error != std::errc() || end != Field.end()) return std::nullopt;
    return value;
}

// The value of a hexadecimal digit; -1 for a character that is none.
constexpr std::array<qint8, 256> HexDigits = [] {
    std::array<qint8, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[std::size_t(c)] = c >= '0' && c <= '9'   ? qint8(c - '0')
                                 : c >= 'A' && c <= 'F' ? qint8(c - 'A' + 10)
                                 : c >= 'a' && c <= 'f' ? qint8(c - 'a' + 10)
                                                        : qint8(-1);
    return digits;
}();

// "0" or "1" as false or true; nothing for anything else.
std::optional<bool> Bit(QByteArrayView Field) {
    if (Field.size() != 1 || (Field[0] != '0' && Field[0] != '1')) return std::nullopt;
    return Field[0] == '1';
}

} // namespace

std::optional<TRow> TReader::ParseRow(QByteArrayView Line) {
    // The fields found in place (a row of ours has at most ColumnCount of them): the commas
    // are looked for eight bytes at a time.
    const char* text = Line.data();
    const qsizetype size = Line.size();
    std::array<qsizetype, ColumnCount + 1> ends; // of the fields, each a comma or the line end
    qsizetype count = 0;
    const auto comma = [&](qsizetype At) {
        if (count < qsizetype(ends.size())) ends[size_t(count)] = At;
        ++count;
    };
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        const quint64 x = word ^ 0x2C2C2C2C2C2C2C2CULL; // a comma's byte becomes 0
        quint64 zeros =
            ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x | 0x7F7F7F7F7F7F7F7FULL);
        for (; zeros != 0; zeros &= zeros - 1)
            comma(i + std::countr_zero(zeros) / 8);
    }
    for (; i < size; ++i)
        if (text[i] == ',') comma(i);
    comma(size);
    const auto field = [&](int F) {
        const qsizetype start = F == 0 ? 0 : ends[size_t(F - 1)] + 1;
        return QByteArrayView(text + start, ends[size_t(F)] - start);
    };
    if (count != FColumnCount)
        return Fail(QStringLiteral("%1 columns, %2 expected").arg(count).arg(FColumnCount));
    TRow row;
    row.Line = FLine;
    const QByteArrayView time = field(TimeColumn);
    const auto [timeEnd, timeError] = std::from_chars(time.begin(), time.end(), row.TimeMs);
    if (timeError != std::errc() || timeEnd != time.end() || !std::isfinite(row.TimeMs) ||
        row.TimeMs < 0)
        return Fail("the time is not a number of milliseconds");
    if (row.TimeMs < FLastTime) return Fail("the time goes backwards");
    if (FColumnCount > MarkerColumn && !field(MarkerColumn).isEmpty())
        row.Marker = QString::fromUtf8(field(MarkerColumn));
    // A paused stream may rest for long, but not for ever.
    if (row.TimeMs - FLastTime > MaxTimeStepMs && !ResumesAfterPause(row.Marker))
        return Fail("the time jumps ahead by more than an hour");
    if (row.TimeMs - FLastTime > MaxPauseMs)
        return Fail("the time jumps ahead by more than a year");
    const std::optional<uint> counter = WholeNumber<uint>(field(CounterColumn));
    if (!counter || *counter > 255) return Fail("the counter is not a number from 0 to 255");
    row.Counter = quint8(*counter);
    for (int value = 0; value < ValueCount; ++value) {
        const QByteArrayView digits = field(FirstValueColumn + value);
        if (digits.isEmpty()) continue; // not streamed
        const std::optional<qint32> number = WholeNumber<qint32>(digits);
        if (!number)
            return Fail(QStringLiteral("the %1 is not a whole number").arg(ValueNames[value]));
        row.Values[size_t(value)] = *number;
        row.Present |= quint8(1 << value);
    }
    if (!field(FirstFlagColumn).isEmpty()) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::optional<bool> flag = Bit(field(FirstFlagColumn + bit));
            if (!flag) return Fail("the flag " + FlagName(bit) + " is neither 0 nor 1");
            row.Flags |= quint8(*flag << bit);
        }
        row.Present |= quint8(1 << ValueCount);
    }
    const std::optional<bool> missed = Bit(field(MissedColumn));
    if (!missed) return Fail("the missed column is neither 0 nor 1");
    row.Missed = *missed;
    const QByteArrayView hex = field(RawColumn);
    const qsizetype bytes = hex.size() / 2;
    bool hexDigits = hex.size() % 2 == 0 && bytes > HeaderBytes && bytes <= MaxSampleBytes;
    if (hexDigits && FKeepRaw) {
        row.Raw = QByteArray(bytes, Qt::Uninitialized);
        char* raw = row.Raw.data();
        for (qsizetype i = 0; i < bytes && hexDigits; ++i) {
            const int high = HexDigits[uchar(hex[2 * i])], low = HexDigits[uchar(hex[2 * i + 1])];
            hexDigits = high >= 0 && low >= 0;
            raw[i] = char(high << 4 | low);
        }
    } else if (hexDigits) {
        for (qsizetype i = 0; i < hex.size() && hexDigits; ++i)
            hexDigits = HexDigits[uchar(hex[i])] >= 0;
    }
    if (!hexDigits) return Fail("the raw bytes are not a sample in hexadecimal");
    if (row.Missed)
        row.Lost = FLastCounter ? std::max(1, (row.Counter - *FLastCounter - 1) & 0xFF) : 1;
    FLastTime = row.TimeMs;
    FLastCounter = row.Counter;
    return row;
}

QString CopyRows(const QString& Source, qint64 From, qint64 To, const QString& Target) {
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly)) return Source + ": " + in.errorString();
    // Written beside the target and put in its place only when whole: a file there stays as
    // it was until then.
    const QString partial = Target + ".partial";
    SafeFile::TGrowingFile out;
    QByteArray chunk;
    bool made = false;
    const auto flush = [&] {
        const bool written = made ? out.Append(chunk) : (made = out.Create(partial, chunk));
        chunk.clear();
        return written;
    };
    const QByteArray firstColumn = ColumnNames().left(ColumnNames().indexOf(','));
    bool inHeader = true, failed = false;
    qint64 row = 0;
    QByteArray line;
    while (row < To && !(line = in.readLine(MaxLineLength)).isEmpty()) {
        if (inHeader) {
            chunk += line;
            inHeader = !line.startsWith(firstColumn + ',');
            continue;
        }
        if (row >= From) chunk += line;
        if (!line.startsWith('#')) ++row;
        if (chunk.size() > (1 << 20) && !flush()) {
            failed = true;
            break;
        }
    }
    if (!failed) failed = !flush();
    QString error = out.Error();
    if (!failed && ::fsync(out.Handle()) != 0) {
        failed = true;
        error = SafeFile::Reason(errno);
    }
    out.Close();
    if (!failed && ::rename(QFile::encodeName(partial).constData(),
                            QFile::encodeName(Target).constData()) != 0) {
        failed = true;
        error = SafeFile::Reason(errno);
    }
    if (failed && made) QFile::remove(partial);
    return failed ? error : QString();
}

bool TReplayFile::Open(const QString& Path) {
    FFile.close();
    FFile.setFileName(Path);
    FOpenError.clear();
    FReader = std::make_unique<TReader>(FFile);
    FFirst.reset();
    FRows = 0;
    FLastRecordedMs = FShiftMs = FSkippedMs = 0;
    // A FIFO or a device would block the start or never end.
    const QFileInfo info(Path);
    if (info.exists() && !info.isFile()) {
        FOpenError = "not a regular file";
        return false;
    }
    if (!FFile.open(QIODevice::ReadOnly)) {
        FOpenError = FFile.errorString();
        return false;
    }
    FFirst = FReader->Next();
    return FReader->Error().isEmpty();
}

std::optional<TRow> TReplayFile::Next() {
    std::optional<TRow> row = FFirst           ? std::exchange(FFirst, std::nullopt)
                              : FFile.isOpen() ? FReader->Next()
                                               : std::nullopt;
    if (!row) return row;
    const double pause = row->TimeMs - FLastRecordedMs;
    FSkippedMs = FRows > 0 && pause > LongPauseMs && ResumesAfterPause(row->Marker)
                     ? pause - KeptPauseMs
                     : 0;
    FShiftMs += FSkippedMs;
    FLastRecordedMs = row->TimeMs;
    row->TimeMs -= FShiftMs;
    ++FRows;
    return row;
}

QString TReplayFile::Comment(const QString& Name) const {
    const QString prefix = Name + ": ";
    for (const QString& comment : Comments())
        if (comment.startsWith(prefix)) return comment.mid(prefix.size());
    return {};
}

QString TReplayFile::Error() const {
    return FOpenError.isEmpty() ? FReader->Error() : FOpenError;
}

} // namespace Recording
