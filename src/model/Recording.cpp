/*
 * Writes samples as comma-separated text with a commented header, and reads such recordings back
 * for replay or copying. TReader cuts the device's data into lines, has KindOfLine sort them,
 * hands rows to TRowParser and lets TRowOrder check each against the one before. The header must
 * be read first, because it settles how many columns the parser expects. TRowParser tries a quick
 * parse of the usual form and falls back to a general one that can name the error. TReplayFile
 * puts a reader behind a path and shortens long pauses, while CopyRows copies lines without
 * parsing their fields.
 */
#include "Recording.h"

#include "SafeFile.h"
#include "ScopeMarkers.h"

#include <QFileInfo>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace Recording {

namespace {

// Header writes this as the first line and ReadHeader refuses a file whose first line differs, so
// a change here shuts out existing recordings.
const QByteArray Marker = "# PXS733 recording";
constexpr int RowColumns = 19;
// The six values take columns 2 to 7 and the eight flags 8 to 15. These positions must match the
// order in ColumnNames and in Row.
constexpr int TimeColumn = 0, CounterColumn = 1, FirstValueColumn = 2, FirstFlagColumn = 8,
              MissedColumn = 16, RawColumn = 17, MarkerColumn = 18;
const char* const ValueNames[ValueCount] = {
    "count", "LTA", "delta", "compensation", "sens multiplier", "comp multiplier"};
constexpr int HeaderBytes = 3;
constexpr int MaxSampleBytes = 32768;
// A row holds at most a sample's bytes in hex and a few numbers; longer is no row of ours.
constexpr qint64 MaxLineLength = 2 * MaxSampleBytes + 256;
// Read from the file at a time: lines are found in memory, not by a read each.
constexpr qint64 ReadBlock = 1 << 20;
// A replay waits out the time between two rows: a longer step is no recording of ours.
constexpr double MaxTimeStepMs = 3600.0 * 1000;
// 366 days of 24 hours, 31,622,400,000 ms: the limit that holds even for a row whose marker tells
// of a resumed stream.
constexpr double MaxPauseMs = 366 * 24 * MaxTimeStepMs;

} // namespace

// ReadHeader compares the whole header row with this text, so renaming a column or a flag makes
// earlier recordings unreadable.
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

// Byte 2 counts the bytes after the three header bytes, and anything past them is dropped: with
// Size 64 and a count of 20, 23 bytes are kept. A zero count or a sample of at most three bytes is
// kept whole, and the min keeps a count that is too large from reading beyond Size.
QByteArray RawSample(const quint8* Data, int Size) {
    const int length =
        Size > HeaderBytes && Data[2] > 0 ? std::min(Size, HeaderBytes + Data[2]) : Size;
    return QByteArray(reinterpret_cast<const char*>(Data), length);
}

QByteArray CommentLine(const QString& Text) {
    QString line = Text;
    // A line break inside the text would start a new line without '#', which the reader would take
    // for a row.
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

// A value that was not streamed leaves its field empty but keeps its comma, so the column count
// stays the same. A note goes on a comment line before the row, where the reader meets it first.
QByteArray Row(const TSample& Sample) {
    const TDecodedSample& d = Sample.Decoded;
    QByteArray row;
    if (!Sample.Note.isEmpty()) row = CommentLine(Sample.Note);
    // Exactly three decimals, the form ParseUsual accepts; with another precision the rows would
    // go through the slower general parse.
    row += QByteArray::number(Sample.TimeMs, 'f', 3);
    row += ',' + Number(Sample.Raw.size() > 1 ? quint8(Sample.Raw[1]) : 0);
    row += ',' + (d.CountShown ? Number(d.Counts[0]) : QByteArray());
    row += ',' + (d.LTAShown ? Number(d.LTAs[0]) : QByteArray());
    row += ',' + (d.CountShown && d.LTAShown ? Number(d.LTAs[0] - d.Counts[0]) : QByteArray());
    row += ',' + (d.Compensation ? Number(*d.Compensation) : QByteArray());
    // One byte carries both multipliers: 0x25 gives 2 from bits 4 and 5 here, and 5 from the low
    // four bits on the next line.
    row += ',' + (d.Multipliers ? Number((*d.Multipliers & 0x30) >> 4) : QByteArray());
    row += ',' + (d.Multipliers ? Number(*d.Multipliers & 0x0F) : QByteArray());
    for (int bit = 0; bit < 8; ++bit)
        row += ',' + (d.SysFlags ? Number((*d.SysFlags >> bit) & 1) : QByteArray());
    row += Sample.Missed ? ",1," : ",0,";
    QString marker = Sample.Marker;
    // The marker is a field of its own, so a comma in it would add a column and a line break would
    // split the row.
    marker.replace(',', ';').replace('\n', ' ').replace('\r', ' ');
    return row + Sample.Raw.toHex().toUpper() + ',' + marker.toUtf8() + '\n';
}

// Setting FEnded makes the failure final: later calls of Next give nothing, and the first error
// stays. The empty result lets Next return this call directly.
std::optional<TRow> TReader::Fail(const QString& Reason) {
    FEnded = true;
    FError = QStringLiteral("line %1: %2").arg(FLine).arg(Reason);
    return std::nullopt;
}

// The returned view points into FBuffer and holds only until the next call, which may move or
// resize the buffer. An empty view means the end of the data, since even a blank line has its
// newline.
QByteArrayView TReader::ReadLine() {
    for (;;) {
        const char* from = FBuffer.constData() + FStart;
        const qsizetype available = FBuffer.size() - FStart;
        // The search stops at 65791 bytes, so a file without line ends cannot make the buffer grow
        // without limit. A longer line is handed out cut off, without a newline, and KindOfLine
        // then calls it too long.
        const qsizetype longest = std::min<qsizetype>(available, MaxLineLength - 1);
        qsizetype length = 0;
        if (const void* end = std::memchr(from, '\n', std::size_t(longest)))
            length = static_cast<const char*>(end) - from + 1;
        else if (available >= MaxLineLength - 1 || FAtEnd)
            length = longest; // too long, or the last line without its end
        if (length > 0 || FAtEnd) {
            FStart += length;
            FPosition += length;
            return length > 0 ? QByteArrayView(from, length) : QByteArrayView();
        }
        // The start of a line stays, what follows it is read after it.
        FBuffer.remove(0, FStart);
        FStart = 0;
        const qsizetype kept = FBuffer.size();
        FBuffer.resize(kept + ReadBlock);
        const qint64 read = FDevice.read(FBuffer.data() + kept, ReadBlock);
        // A failed read gives -1; without the max, the resize would cut a byte off the kept start
        // of the line.
        FBuffer.resize(kept + std::max<qint64>(read, 0));
        FAtEnd = read <= 0;
    }
}

bool TReader::ReadHeader() {
    // Next calls this for every row, so a header already read returns at once, and a reader that
    // has ended does not touch the device again.
    if (FHeaderRead || FEnded) return FHeaderRead;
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
        // Checked before completeness, so that a short foreign file without a line end is reported
        // as no recording rather than as a broken one.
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
        FColumnCount = line == columns ? RowColumns : RowColumns - 1;
        // The older form passes when adding ",marker" makes it equal to the current names. Any
        // other difference is refused, so the columns can later be read by position alone.
        if (line != columns && line + ",marker" != columns) {
            Fail("not the header row of a recording");
            return false;
        }
        FHeaderRead = true;
        return true;
    }
}

qint64 MaxLineBytes() {
    return MaxLineLength - 1;
}

// A line without its newline is broken, and its length tells why: at 65791 bytes or more it was
// cut for being too long, below that the file ended inside it.
TLineKind KindOfLine(QByteArrayView Line, QString& Broken) {
    const bool complete = Line.endsWith('\n') && Line.size() <= MaxLineBytes();
    if (complete) return Line.startsWith('#') ? TLineKind::Comment : TLineKind::Row;
    Broken =
        Line.size() >= MaxLineBytes() ? "the line is too long" : "the file breaks off in this row";
    return TLineKind::Broken;
}

QString CommentText(QByteArrayView Line) {
    // Drops the "# " in front. The min is needed because sliced must not start beyond the end of a
    // shorter line.
    return QString::fromUtf8(Line.sliced(std::min<qsizetype>(2, Line.size())).trimmed());
}

std::optional<TRow> TReader::Next() {
    if (FEnded || !ReadHeader()) return std::nullopt;
    for (;;) {
        ++FLine;
        const QByteArrayView line = ReadLine();
        if (line.isEmpty()) {
            FEnded = true; // the end
            return std::nullopt;
        }
        QString error;
        switch (KindOfLine(line, error)) {
        case TLineKind::Comment: // tells of what happened there, e.g. a gap
            FComments << CommentText(line);
            continue;
        case TLineKind::Broken:
            return Fail(error);
        case TLineKind::Row:
            break;
        }
        std::optional<TRow> row =
            TRowParser(FColumnCount, FKeepRaw).Parse(line.trimmed(), FLine, error);
        // Follow runs only on a row that parsed; it also fills in Lost. An error from either step
        // ends the reader.
        if (row) error = FOrder.Follow(*row);
        if (!error.isEmpty()) return Fail(error);
        return row;
    }
}

// Hands over what was read from the device but not yet given out as lines. The device already
// stands behind these bytes, so whoever reads on must take them first. FEnded is set because
// FStart no longer fits the emptied buffer.
QByteArray TReader::TakeUnread() {
    FEnded = true;
    return std::exchange(FBuffer, {}).sliced(FStart);
}

namespace {

// A whole number of a field in the range of T; nothing when it is none. The digits are taken
// one by one: far quicker than a general parse for the short numbers of a row.
template <typename T> std::optional<T> WholeNumber(QByteArrayView Field) {
    // A minus sign is taken only for signed types, so for an unsigned one it fails as a character
    // that is no digit.
    const bool negative = std::is_signed_v<T> && Field.startsWith('-');
    const QByteArrayView digits = Field.sliced(negative ? 1 : 0);
    // Eighteen digits fit a qint64, so the loop below cannot overflow; the range of T is checked
    // afterwards.
    if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < qint64(std::numeric_limits<T>::min()) ||
        value > qint64(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

// A time in milliseconds as rows write it, "1234.567", read exactly by hand; any other form
// ("1e3", "inf") by the general parse. Nothing when it is no number.
std::optional<double> Milliseconds(QByteArrayView Field) {
    const qsizetype point = Field.indexOf('.');
    const QByteArrayView whole = point < 0 ? Field : Field.first(point);
    const QByteArrayView decimals = point < 0 ? QByteArrayView() : Field.sliced(point + 1);
    if (!whole.isEmpty() && whole.size() <= 12 && decimals.size() <= 3 &&
        (point < 0 || !decimals.isEmpty())) {
        // Counted in microseconds, so "12.5" becomes 12500 and then 12.5. At most 12 + 3 digits
        // stay below 2^53, which a double holds exactly, so the single division is the only
        // rounding.
        qint64 us = 0;
        bool digits = true;
        const auto take = [&](char C) {
            digits = digits && C >= '0' && C <= '9';
            us = us * 10 + (C - '0');
        };
        for (const char c : whole)
            take(c);
        for (qsizetype i = 0; i < 3; ++i) // microseconds
            take(i < decimals.size() ? decimals[i] : '0');
        if (digits) return double(us) / 1000.0;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(Field.begin(), Field.end(), value);
    // The whole field must be used up, so "12x" is refused. "inf" gets through here, and Parse
    // rejects it with isfinite.
    if (error != std::errc() || end != Field.end()) return std::nullopt;
    return value;
}

// The value of a hexadecimal digit; -1 for a character that is none.
constexpr std::array<qint8, 256> HexDigits = [] {
    // There is an entry for each of the 256 byte values, so a lookup by uchar needs no range
    // check.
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

// Compares a row with the last accepted one. The state moves on only after every check has passed,
// so a refused row does not change what the next is measured against. Equal times are allowed.
QString TRowOrder::Follow(TRow& Row) {
    if (Row.TimeMs < FLastTime) return "the time goes backwards";
    // A paused stream may rest for long, but not for ever.
    if (Row.TimeMs - FLastTime > MaxTimeStepMs && !ResumesAfterPause(Row.Marker))
        return "the time jumps ahead by more than an hour";
    if (Row.TimeMs - FLastTime > MaxPauseMs) return "the time jumps ahead by more than a year";
    if (Row.Missed)
        Row.Lost = FLastCounter ? std::max(1, (Row.Counter - *FLastCounter - 1) & 0xFF) : 1;
    StartAt(Row);
    return {};
}

void TRowOrder::StartAt(const TRow& Row) {
    FLastTime = Row.TimeMs;
    FLastCounter = Row.Counter;
}

namespace {

// Reads the digits at P (at least one, at most MaxDigits) up to the comma after them, and
// moves past the comma; false when the text there is not that.
[[gnu::always_inline]] inline bool DigitsToComma(const char*& P, const char* End, int MaxDigits,
                                                 qint64& Value) {
    const char* from = P;
    Value = 0;
    for (; P < End && unsigned(*P - '0') < 10; ++P) {
        // Tested before the digit is added, so MaxDigits digits pass and one more fails, which
        // also bounds Value.
        if (P - from == MaxDigits) return false; // longer than any number of this field
        Value = Value * 10 + (*P - '0');
    }
    if (P == from || P == End || *P != ',') return false;
    ++P;
    return true;
}

// Where the hexadecimal digits from P end (End, or the first byte that is none), eight bytes
// at a time: in each byte's top bit, whether the byte is at least a bound.
const char* HexDigitsEnd(const char* P, const char* End) {
    constexpr quint64 Ones = 0x0101010101010101ULL, Tops = Ones * 0x80, Low7 = Ones * 0x7F;
    const auto atLeast = [](quint64 Bytes, unsigned Bound) {
        // Works on bytes up to 0x7F, where the sum cannot carry into the next byte. For '0' it
        // adds 0x50: 0x30 becomes 0x80 with the top bit set, while 0x2F becomes 0x7F without it.
        return Bytes + Ones * (0x80 - Bound);
    };
    for (; End - P >= 8; P += 8) {
        quint64 word;
        std::memcpy(&word, P, 8);
        const quint64 ascii = word & Low7;          // bytes from 0x80 are told apart below
        const quint64 folded = ascii | Ones * 0x20; // 'A'..'F' as 'a'..'f'
        const quint64 digit = atLeast(ascii, '0') & ~atLeast(ascii, '9' + 1);
        const quint64 letter = atLeast(folded, 'a') & ~atLeast(folded, 'f' + 1);
        // Masking with ~word drops bytes from 0x80 up: 0xB0 would otherwise pass as '0' once its
        // top bit was removed.
        const quint64 hex = (digit | letter) & ~word & Tops;
        // The lowest marked bit belongs to the first byte in memory, which holds on a
        // little-endian machine. If the third byte is the first bad one, bit 23 is found and 23 /
        // 8 = 2 bytes are skipped.
        if (hex != Tops) return P + std::countr_zero(~hex & Tops) / 8;
    }
    while (P < End && HexDigits[uchar(*P)] >= 0)
        ++P;
    return P;
}

} // namespace

// Reads a row in the exact form that Row writes and returns its length without the newline, or -1
// for anything else. That is no verdict on the line, as Parse may still accept it. Row must come
// in fresh, because Present and Flags only gain bits, and after -1 it may be half filled.
qsizetype TRowParser::ParseUsual(QByteArrayView Text, TRow& Row) const {
    const char* const start = Text.data();
    const char* p = start;
    const char* const end = p + Text.size();
    qint64 whole = 0, part = 0;
    // "1234.567": whole milliseconds, then exactly three decimals.
    const char* from = p;
    for (; p < end && unsigned(*p - '0') < 10; ++p) {
        if (p - from == 12) return -1;
        whole = whole * 10 + (*p - '0');
    }
    if (p == from || p == end || *p++ != '.') return -1;
    const char* decimals = p;
    // The difference of 4 stands for three digits and their comma; "1.5," is left to the general
    // parse.
    if (!DigitsToComma(p, end, 3, part) || p - decimals != 4) return -1;
    Row.TimeMs = double(whole * 1000 + part) / 1000.0;
    qint64 counter = 0;
    if (!DigitsToComma(p, end, 3, counter) || counter > 255) return -1;
    Row.Counter = quint8(counter);
    for (int value = 0; value < ValueCount; ++value) {
        if (p < end && *p == ',') { // not streamed
            ++p;
            continue;
        }
        const bool negative = p < end && *p == '-';
        p += negative;
        qint64 number = 0;
        if (!DigitsToComma(p, end, 10, number)) return -1;
        // Ten digits can exceed a qint32, so the sign is applied in 64 bits and the range checked
        // before narrowing.
        number = negative ? -number : number;
        if (number < std::numeric_limits<qint32>::min() ||
            number > std::numeric_limits<qint32>::max())
            return -1;
        Row.Values[size_t(value)] = qint32(number);
        Row.Present |= quint8(1 << value);
    }
    // The eight flags and the missed column, "0,1,0,0,0,1,0,0,0," (or no flags at all),
    // checked eight bytes at a time: each a digit 0 or 1, each followed by a comma.
    const auto flagPairs = [&](quint64& Bits) {
        if (end - p < 8) return false;
        quint64 word;
        std::memcpy(&word, p, 8);
        Bits = word ^ 0x2C302C302C302C30ULL; // the digits' bytes become 0 or 1, the commas 0
        p += 8;
        return (Bits & ~0x0001000100010001ULL) == 0;
    };
    if (end - p >= 8 && std::memcmp(p, ",,,,,,,,", 8) == 0) {
        p += 8;
    } else {
        quint64 low = 0, high = 0;
        if (!flagPairs(low) || !flagPairs(high)) return -1;
        // Each flag sits 16 bits after the one before, low holding flags 0 to 3 and high 4 to 7.
        // "0,1,0,0," leaves only bit 16 set in low, which becomes flag 1.
        for (int bit = 0; bit < 4; ++bit)
            Row.Flags |=
                quint8((low >> (16 * bit) & 1) << bit | (high >> (16 * bit) & 1) << (bit + 4));
        // The bit after those of the values says that flags were present, which tells all-zero
        // flags from none at all.
        Row.Present |= quint8(1 << ValueCount);
    }
    if (end - p < 2 || (p[0] != '0' && p[0] != '1') || p[1] != ',') return -1;
    Row.Missed = p[0] == '1';
    p += 2;
    // The raw bytes in hexadecimal, then the marker (the rest of the line).
    const char* const hexEnd = HexDigitsEnd(p, end);
    // Parse passes one line without its newline, while ParseLine may pass text that goes on after
    // it, so both endings count.
    const bool lineEnds = hexEnd == end || *hexEnd == '\n';
    const bool hasMarker = FColumnCount > MarkerColumn;
    if (hasMarker ? lineEnds || *hexEnd != ',' : !lineEnds) return -1;
    const qsizetype digits = hexEnd - p;
    if (digits % 2 != 0 || digits / 2 <= HeaderBytes || digits / 2 > MaxSampleBytes) return -1;
    if (FKeepRaw) {
        Row.Raw = QByteArray(digits / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < digits / 2; ++i)
            Row.Raw[i] = char(HexDigits[uchar(p[2 * i])] << 4 | HexDigits[uchar(p[2 * i + 1])]);
    }
    if (!hasMarker) return hexEnd - start;
    const char* markerEnd =
        static_cast<const char*>(std::memchr(hexEnd + 1, '\n', std::size_t(end - hexEnd - 1)));
    if (!markerEnd) markerEnd = end;
    if (markerEnd > hexEnd + 1) {
        // A comma here means a column too many, which the general parse reports with its count.
        const QByteArrayView marker(hexEnd + 1, markerEnd);
        // Blanks at the line's end are the general parse's to trim.
        if (marker.contains(',') || std::isspace(uchar(marker.back()))) return -1;
        Row.Marker = QString::fromUtf8(marker);
    }
    return markerEnd - start;
}

// Takes a row from the front of a longer text and returns the bytes used, newline included. -1
// also covers a row whose newline has not arrived, since length then equals the text's size.
qsizetype TRowParser::ParseLine(QByteArrayView Text, qint64 Line, TRow& Row) const {
    Row.Line = Line;
    const qsizetype length = ParseUsual(Text, Row);
    const bool complete = length >= 0 && length < Text.size() && length + 1 <= MaxLineBytes();
    return complete ? length + 1 : -1;
}

std::optional<TRow> TRowParser::Parse(QByteArrayView Line, qint64 LineNumber,
                                      QString& Error) const {
    TRow usual;
    usual.Line = LineNumber;
    // The quick result counts only if it used the whole line. Otherwise everything is parsed again
    // into a new row, so nothing half filled remains.
    if (ParseUsual(Line, usual) == Line.size()) return usual;
    const auto fail = [&Error](const QString& Reason) {
        Error = Reason;
        return std::nullopt;
    };
    // The fields found in place (a row of ours has at most RowColumns of them): the commas
    // are looked for eight bytes at a time.
    const char* text = Line.data();
    const qsizetype size = Line.size();
    std::array<qsizetype, RowColumns + 1> ends; // of the fields, each a comma or the line end
    qsizetype count = 0;
    const auto comma = [&](qsizetype At) {
        // Commas beyond the array are counted but not stored, so the error can give the true
        // number of columns. field is used only after the count has matched, when every end it
        // reads is set.
        if (count < qsizetype(ends.size())) ends[size_t(count)] = At;
        ++count;
    };
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        const quint64 x = word ^ 0x2C2C2C2C2C2C2C2CULL; // a comma's byte becomes 0
        // Leaves the top bit set in exactly those bytes of x that are zero. The sum per byte is at
        // most 0xFE, so no carry can mark a neighbour by mistake.
        quint64 zeros =
            ~(((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x | 0x7F7F7F7F7F7F7F7FULL);
        for (; zeros != 0; zeros &= zeros - 1)
            comma(i + std::countr_zero(zeros) / 8);
    }
    for (; i < size; ++i)
        if (text[i] == ',') comma(i);
    // The line's end is stored like a comma, so the last field needs no special case.
    comma(size);
    const auto field = [&](int F) {
        const qsizetype start = F == 0 ? 0 : ends[size_t(F - 1)] + 1;
        return QByteArrayView(text + start, ends[size_t(F)] - start);
    };
    if (count != FColumnCount)
        return fail(QStringLiteral("%1 columns, %2 expected").arg(count).arg(FColumnCount));
    TRow row;
    row.Line = LineNumber;
    const std::optional<double> time = Milliseconds(field(TimeColumn));
    if (!time || !std::isfinite(*time) || *time < 0)
        return fail("the time is not a number of milliseconds");
    row.TimeMs = *time;
    if (FColumnCount > MarkerColumn && !field(MarkerColumn).isEmpty())
        row.Marker = QString::fromUtf8(field(MarkerColumn));
    const std::optional<uint> counter = WholeNumber<uint>(field(CounterColumn));
    if (!counter || *counter > 255) return fail("the counter is not a number from 0 to 255");
    row.Counter = quint8(*counter);
    for (int value = 0; value < ValueCount; ++value) {
        const QByteArrayView digits = field(FirstValueColumn + value);
        if (digits.isEmpty()) continue; // not streamed
        const std::optional<qint32> number = WholeNumber<qint32>(digits);
        if (!number)
            return fail(QStringLiteral("the %1 is not a whole number").arg(ValueNames[value]));
        row.Values[size_t(value)] = *number;
        row.Present |= quint8(1 << value);
    }
    if (!field(FirstFlagColumn).isEmpty()) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::optional<bool> flag = Bit(field(FirstFlagColumn + bit));
            if (!flag) return fail("the flag " + FlagName(bit) + " is neither 0 nor 1");
            row.Flags |= quint8(*flag << bit);
        }
        row.Present |= quint8(1 << ValueCount);
    }
    const std::optional<bool> missed = Bit(field(MissedColumn));
    if (!missed) return fail("the missed column is neither 0 nor 1");
    row.Missed = *missed;
    const QByteArrayView hex = field(RawColumn);
    const qsizetype bytes = hex.size() / 2;
    // At least four bytes, one more than the header, and two digits for each.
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
        // The digits are checked even when the bytes are not kept, so the same lines are refused
        // either way.
        for (qsizetype i = 0; i < hex.size() && hexDigits; ++i)
            hexDigits = HexDigits[uchar(hex[i])] >= 0;
    }
    if (!hexDigits) return fail("the raw bytes are not a sample in hexadecimal");
    return row;
}

// Copies the header and the rows from From up to but not including To, counted from 0: 10 and 20
// give rows 10 to 19. Comment lines do not count as rows; they go with the row that follows them.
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
        // The first flush creates the file and later ones append. made stays false when creating
        // fails, so the cleanup at the end removes only a file created here.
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
    // Writes what is left, and also creates the file when the whole copy stayed below the flush
    // size.
    if (!failed) failed = !flush();
    QString error = out.Error();
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (!failed && ::fsync(out.Handle()) != 0) {
        failed = true;
        error = SafeFile::Reason(errno);
    }
    out.Close();
    // rename replaces an existing target in one step, which QFile::rename would refuse to do.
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
    // A new reader each time, since the old one still holds the buffer, line number and comments
    // of the former file.
    FReader = std::make_unique<TReader>(FFile);
    FFirst.reset();
    FRows = 0;
    FLastRecordedMs = FShiftMs = FSkippedMs = 0;
    // A FIFO or a device would block the start or never end.
    const QFileInfo info(Path);
    // A missing file passes this test, so that open below can give the system's reason.
    if (info.exists() && !info.isFile()) {
        FOpenError = "not a regular file";
        return false;
    }
    if (!FFile.open(QIODevice::ReadOnly)) {
        FOpenError = FFile.errorString();
        return false;
    }
    // Reading one row now checks the header and the first row before replay starts; Next hands
    // that row out first. A recording without rows opens successfully.
    FFirst = FReader->Next();
    return FReader->Error().isEmpty();
}

std::optional<TRow> TReplayFile::Next() {
    std::optional<TRow> row = FFirst           ? std::exchange(FFirst, std::nullopt)
                              : FFile.isOpen() ? FReader->Next()
                                               : std::nullopt;
    if (!row) return row;
    const double pause = row->TimeMs - FLastRecordedMs;
    // A long pause that the marker explains is cut to KeptPauseMs, and the rest counts as skipped.
    // The first row has no row before it, so its time is no pause.
    FSkippedMs = FRows > 0 && pause > LongPauseMs && ResumesAfterPause(row->Marker)
                     ? pause - KeptPauseMs
                     : 0;
    FShiftMs += FSkippedMs;
    // The recorded time has to be stored before the shift is taken off, because the next pause is
    // measured between recorded times. FShiftMs adds up all cuts so far, so later rows keep their
    // distances.
    FLastRecordedMs = row->TimeMs;
    row->TimeMs -= FShiftMs;
    ++FRows;
    return row;
}

QString TReplayFile::Comment(const QString& Name) const {
    const QString prefix = Name + ": ";
    // Finds lines written as "name: value", as Header does, and the first match wins, so a header
    // entry comes before a later note of the same name.
    for (const QString& comment : Comments())
        if (comment.startsWith(prefix)) return comment.mid(prefix.size());
    return {};
}

QString TReplayFile::Error() const {
    return FOpenError.isEmpty() ? FReader->Error() : FOpenError;
}

} // namespace Recording
