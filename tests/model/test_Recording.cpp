/*
 * Checks sample recordings from making their text to replaying them. Header and Row produce the
 * CSV text, TReader takes it apart row by row, TSampleRecorder and TRunRecording write it to disk,
 * TReplayFile and TReplayMarks play it back, and CopyRows cuts out a span. TReader::Next returns
 * nothing both at the end and at a bad line, so Error must be asked afterwards to tell the two
 * apart. The disk tests also use pipes, renamed and deleted files and a disk that fills up, and
 * expect complete rows or a stated reason.
 */
#include "FullDisk.h"
#include "Recording.h"
#include "RunRecording.h"
#include "SampleRecorder.h"
#include "ScopeMarkers.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace Recording;

namespace {

// Builds a 20-byte raw sample with the counter in its second byte. The other values are fixed so
// that the expected row can be worked out: with an LTA of 1000, a count of 990 gives delta 10;
// multipliers 0x25 split into 2 and 5; and flags 0x88 set bits 3 and 7, the columns Is CH0 and
// Activation. Tests that replace part of a row's text rely on these values.
TSample MakeSample(double TimeMs, quint8 Counter, int Count, bool Missed = false) {
    TSample s;
    s.TimeMs = TimeMs;
    s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
    s.Raw[1] = char(Counter);
    s.Decoded.Counts = {Count, 0};
    s.Decoded.LTAs = {1000, 0};
    s.Decoded.CountShown = s.Decoded.LTAShown = true;
    s.Decoded.Compensation = 90;
    s.Decoded.Multipliers = 0x25;
    s.Decoded.SysFlags = 0x88;
    s.Missed = Missed;
    return s;
}

// There are 19 columns: time and counter, six values, eight flags from bit 0 to bit 7, then
// missed, raw and marker. Tests that expect "19 expected" or count commas depend on this.
const QByteArray Columns = "time_ms,counter,count,lta,delta,compensation,sens_multiplier,"
                           "comp_multiplier,Zoom,RF Noise,ATI Busy,Is CH0,Filter Halt,"
                           "Long Timer,Movement,Activation,missed,raw,marker\n";

QByteArray FileText(std::initializer_list<TSample> Samples) {
    QByteArray text = Header({});
    for (const TSample& s : Samples)
        text += Row(s);
    return text;
}

struct TRead {
    QList<TRow> rows;
    QString error;
};
// Takes the text by value because QBuffer needs a modifiable array that lives as long as the
// reader. Rows read before an error are kept, so a test can check both what was saved and why the
// reading stopped.
TRead ReadAll(QByteArray Text) {
    QBuffer buffer(&Text);
    buffer.open(QIODevice::ReadOnly);
    TReader reader(buffer);
    TRead read;
    while (const std::optional<TRow> row = reader.Next())
        read.rows << *row;
    read.error = reader.Error();
    return read;
}

// The first sample after the stream was paused and resumed.
TSample Resumed(TSample Sample) {
    // Replaces any marker the sample had. The pause and resume marks are what lets the reader
    // accept a time jump of more than an hour, and the replay shorten one.
    Sample.Marker = MarkColumn({{TMarkKind::Power, PauseMark}, {TMarkKind::Power, ResumeMark}});
    return Sample;
}

TEST(Recording, HeaderAndRows) {
    TInfo info;
    info.Application = "pxs733 1.0.1.10";
    info.Dongle = "Kelvra LK600";
    info.Serial = "S1";
    info.Firmware = "0105";
    info.Link = "I2C";
    info.Supply = "3.3 V";
    info.Stream = "Count Samples, Long Term Averages (LTA)";
    info.Start = QDateTime(QDate(2026, 12, 10), QTime(16, 30, 1, 250), Qt::UTC);
    EXPECT_EQ(Header(info), "# PXS733 recording\n"
                            "# application: pxs733 1.0.1.10\n"
                            "# dongle: Kelvra LK600\n"
                            "# serial: S1\n"
                            "# firmware: 0105\n"
                            "# link: I2C\n"
                            "# supply: 3.3 V\n"
                            "# stream: Count Samples, Long Term Averages (LTA)\n"
                            "# start: 2026-12-10T16:30:01.250Z\n" +
                                Columns);
    // The configuration line appears only when it is set, between stream and start. The full
    // header above, made without it, has no such line.
    info.Configuration = "tuned.pxs733cfg (48 01 24 03 00)";
    EXPECT_TRUE(Header(info).contains("# stream: Count Samples, Long Term Averages (LTA)\n"
                                      "# configuration: tuned.pxs733cfg (48 01 24 03 00)\n"
                                      "# start: "));

    // The header bytes 0F 07 14 and 17 bytes of 0x11 make 40 hexadecimal digits, with counter 7 as
    // the second byte.
    const QByteArray raw = "0F0714" + QByteArray(34, '1');
    TSample marked = MakeSample(1.5, 7, 990, true);
    marked.Marker = "[write] Bank 2 = 0x5A, again"; // a comma would split the column
    EXPECT_EQ(Row(marked).toStdString(), ("1.500,7,990,1000,10,90,2,5,0,0,0,1,0,0,0,1,1," + raw +
                                          ",[write] Bank 2 = 0x5A; again\n")
                                             .toStdString());
    // Values that are not streamed are empty.
    TSample bare = MakeSample(0, 7, 0);
    bare.Decoded = {};
    // The 14 columns from count to Activation stay empty, which keeps "not streamed" apart from a
    // measured 0. Time, counter, missed and raw are still written.
    EXPECT_EQ(Row(bare).toStdString(),
              ("0.000,7" + QByteArray(14, ',') + ",0," + raw + ",\n").toStdString());
}

TEST(Recording, ReaderGivesBackWhatWasWritten) {
    // A gap's note is a comment line of its own before the row after the gap.
    TSample afterGap = MakeSample(0.125, 3, 991, true);
    // The line break in the note must become a space; otherwise the second half would start a line
    // without '#' and be read as a broken row.
    afterGap.Note = "Dongle S1 away\nfor 2 s";
    const std::vector<TMark> marks = {{TMarkKind::Write, "Bank 2 = 0x5A"},
                                      {TMarkKind::User, "light, then | firm\ntouch"},
                                      {TMarkKind::Flag, "Touch on"}};
    // Marks share one column, joined by " | ". The user's text therefore loses its own separators:
    // ',' becomes ';', '|' becomes '/' and a line break becomes a space. This is one-way, so the
    // user mark does not come back equal to the one put in.
    afterGap.Marker = MarkColumn(marks);
    ASSERT_TRUE(Row(afterGap).startsWith("# Dongle S1 away for 2 s\n"));
    QByteArray text = FileText({MakeSample(0, 1, 990), afterGap});
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    TReader reader(buffer);
    QList<TRow> rows;
    while (const std::optional<TRow> row = reader.Next())
        rows << *row;
    EXPECT_TRUE(reader.Error().isEmpty()) << reader.Error().toStdString();
    EXPECT_EQ(reader.Comments().last(), "Dongle S1 away for 2 s");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].Line, 13);
    EXPECT_DOUBLE_EQ(rows[1].TimeMs, 0.125);
    EXPECT_EQ(rows[1].Counter, 3);
    EXPECT_TRUE(rows[1].Missed);
    // The marks come back one by one, the user's text kept readable in one CSV field.
    EXPECT_EQ(rows[1].Marker,
              "[write] Bank 2 = 0x5A | [user] light; then / firm touch | [flag] Touch on");
    const std::vector<TMark> back = FromMarkColumn(rows[1].Marker);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], marks[0]);
    EXPECT_EQ(back[1], (TMark{TMarkKind::User, "light; then / firm touch"}));
    EXPECT_EQ(back[2], marks[2]);
    // Text without a kind in brackets is taken as a user mark, so hand-edited markers are not
    // lost.
    EXPECT_EQ(FromMarkColumn("no kind given"),
              (std::vector<TMark>{{TMarkKind::User, "no kind given"}}));
    EXPECT_TRUE(FromMarkColumn("").empty());
    EXPECT_EQ(rows[1].Raw, MakeSample(0, 3, 0).Raw);
    // The recorded values, as the columns hold them.
    EXPECT_EQ(rows[1].Values, (std::array<qint32, ValueCount>{991, 1000, 9, 90, 2, 5}));
    EXPECT_EQ(rows[1].Flags, 0x88);
    EXPECT_EQ(rows[1].Present, 0x7F);
}

TEST(Recording, RawSampleCutsTheReportsPadding) {
    const quint8 report[8] = {0x11, 0x22, 3, 0xA, 0xB, 0xC, 0, 0}; // a 3-byte sample, padded
    const quint8 unsized[5] = {0x11, 0x22, 0, 0xA, 0xB};           // no length given
    const quint8 longer[5] = {0x11, 0x22, 200, 0xA, 0xB};          // more than came
    // The third byte gives the number of bytes after the three-byte header: 3 + 3 = 6 of the 8 are
    // kept. A length of 0, or one beyond what came, cannot be used, and the report is then kept
    // whole.
    EXPECT_EQ(RawSample(report, 8), QByteArray::fromHex("1122030A0B0C"));
    EXPECT_EQ(RawSample(unsized, 5).size(), 5);
    EXPECT_EQ(RawSample(longer, 5).size(), 5);
    EXPECT_EQ(RawSample(report, 2).size(), 2); // shorter than the header: as it came
}

TEST(Recording, ReplayedMarksComeBackAtTheirSample) {
    using K = TMarkKind;
    // The number given to Add is the sample's place in the replay, counted from 1, and each call
    // of Next stands for one sample arriving. Sample 2 has no marks, so the second call returns
    // nothing while the marks of sample 3 wait for their turn.
    TReplayMarks marks;
    marks.Add(1, "[user] first");
    marks.Add(3, "[write] Bank 2 = 0x5A | [flag] Touch on | [power] Supply 1.8 V | [user] b");
    marks.Add(4, "");
    EXPECT_EQ(marks.Next(), (std::vector<TMark>{{K::User, "first"}}));
    EXPECT_TRUE(marks.Next().empty());
    // The replaying run marks flag changes and its own power again.
    EXPECT_EQ(marks.Next(), (std::vector<TMark>{{K::Write, "Bank 2 = 0x5A"}, {K::User, "b"}}));
    // A row handed over after its sample arrived is not lost: the next sample takes it.
    marks.Add(2, "[user] late");
    EXPECT_EQ(marks.Next(), (std::vector<TMark>{{K::User, "late"}}));
    EXPECT_TRUE(marks.Next().empty());
}

TEST(Recording, BadFilesEndWithTheLineAndKeepTheRowsBefore) {
    const QByteArray good = FileText({MakeSample(0, 1, 990), MakeSample(1, 2, 990)});
    // A row resuming after a pause, at the time given as written.
    const auto resumedAt = [](const char* Time) {
        // The first five characters of the row are its time, "2.000". The resume marker stays in
        // the row, so the case reaches the checks that still apply after a pause.
        return Row(Resumed(MakeSample(2, 3, 990))).replace(0, 5, Time);
    };
    QByteArray binary(100000, '\0');
    // The formula gives the same scattered bytes in each run, so a failure can be repeated. Its
    // largest product, 99999 * 7919, still fits an int.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7919 % 251);
    const struct Case {
        const char* name;
        QByteArray text;
        int rows;
        const char* error;
    } cases[] = {
        {"empty", "", 0, "line 1: the file is empty, not a recording"},
        {"binary", binary, 0, "line 1: not a recording of this application"},
        {"another program's CSV", "time,value\n0,1\n", 0,
         "line 1: not a recording of this application"},
        {"header only", Header({}), 0, ""},
        {"comments without the header row", "# PXS733 recording\n# a\n", 0,
         "line 3: the header row is missing"},
        {"a row of the wrong width", good + "2.000,3,990\n", 2, "line 13: 3 columns, 19 expected"},
        {"time going backwards", good + Row(MakeSample(0.5, 3, 990)), 2,
         "line 13: the time goes backwards"},
        {"broken off", good + Row(MakeSample(2, 3, 990)).left(30), 2,
         "line 13: the file breaks off in this row"},
        {"a count that is no number", good + Row(MakeSample(2, 3, 990)).replace(",990,", ",9x0,"),
         2, "line 13: the count is not a whole number"},
        {"a flag that is neither 0 nor 1",
         good + Row(MakeSample(2, 3, 990)).replace(",0,0,0,1,0,0,0,1,0,", ",0,0,0,1,0,0,0,2,0,"), 2,
         "line 13: the flag Activation is neither 0 nor 1"},
        {"raw bytes that are no hex", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0G03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        // Each just outside a range of hex digits, and a byte past ASCII.
        {"raw bytes with ':'", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0:03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        {"raw bytes with '/'", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0/03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        {"raw bytes with '@'", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0@03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        {"raw bytes with '`'", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0`03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        {"raw bytes with 'g'", good + Row(MakeSample(2, 3, 990)).replace("0F03", "0g03"), 2,
         "line 13: the raw bytes are not a sample in hexadecimal"},
        {"raw bytes with 0xC6",
         good + Row(MakeSample(2, 3, 990))
                    .replace("0F03", "0\xC6"
                                     "03"),
         2, "line 13: the raw bytes are not a sample in hexadecimal"},
        {"a line without end", good + QByteArray(200000, '1'), 2, "line 13: the line is too long"},
        // A replay would wait for ever.
        {"time jumping ahead", good + Row(MakeSample(1 + 3600001, 3, 990)), 2,
         "line 13: the time jumps ahead by more than an hour"},
        {"a first row far ahead", FileText({MakeSample(1e15, 1, 990)}), 0,
         "line 11: the time jumps ahead by more than an hour"},
        {"an hour's pause", good + Row(MakeSample(1 + 3600000, 3, 990)), 3, ""},
        {"a longer pause of the stream", good + Row(Resumed(MakeSample(1 + 86400000, 3, 990))), 3,
         ""},
        // Even after a pause a time must be one: the bad line is told, not the next.
        {"no time after a pause", good + resumedAt("inf") + Row(MakeSample(3, 4, 990)), 2,
         "line 13: the time is not a number of milliseconds"},
        {"nan after a pause", good + resumedAt("nan"), 2,
         "line 13: the time is not a number of milliseconds"},
        {"a negative time after a pause", good + resumedAt("-5"), 2,
         "line 13: the time is not a number of milliseconds"},
        {"an absurd pause", good + resumedAt("1e300") + Row(MakeSample(3, 4, 990)), 2,
         "line 13: the time jumps ahead by more than a year"},
        {"raw bytes in lower-case hexadecimal", good + Row(MakeSample(2, 3, 990)).toLower(), 3, ""},
        // Written before the marker column: still read.
        {"without the marker column",
         QByteArray(good).replace(",marker\n", "\n").replace(",\n", "\n"), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time limits are measured from the row before, which is at 1 ms: 1 + 3600000 is
        // exactly an hour later and passes, one millisecond more is refused. With a resume marker
        // a day passes as well, and the limit becomes a year.
        const TRead read = ReadAll(c.text);
        EXPECT_EQ(read.rows.size(), c.rows);
        EXPECT_EQ(read.error, c.error);
    }
}

// Times and numbers as rows write them are read by hand; other spellings as before, the limits
// of each column exactly.
TEST(Recording, NumbersAreReadInEverySpellingAndAtTheirLimits) {
    const QByteArray good = FileText({MakeSample(0, 1, 990), MakeSample(1, 2, 990)});
    const struct {
        const char* time;
        double ms; // < 0: refused
    } times[] = {{"2.000", 2},
                 {"2", 2},
                 {"2.5", 2.5},
                 {"0002.125", 2.125},
                 {"1e3", 1000},
                 {"2.0001", 2.0001},
                 {"2.", 2},
                 {".5", -1},
                 {"2.0x", -1},
                 {"-2", -1},
                 {"2,5", -1},
                 {"", -1},
                 {"999999999999.999", -1}}; // far ahead: refused as a jump
    for (const auto& t : times) {
        SCOPED_TRACE(t.time);
        // Only the five characters of the time are swapped, so a refusal comes from the spelling
        // or size of the time. A refused time leaves the two rows of good.
        const TRead read = ReadAll(good + Row(MakeSample(2, 3, 990)).replace(0, 5, t.time));
        if (t.ms < 0) {
            EXPECT_EQ(read.rows.size(), 2);
            continue;
        }
        ASSERT_EQ(read.rows.size(), 3) << qPrintable(read.error);
        EXPECT_EQ(read.rows[2].TimeMs, t.ms);
    }
    const struct {
        const char* count;
        std::optional<qint32> value;
    } counts[] = {{"2147483647", INT32_MAX},
                  {"-2147483648", INT32_MIN},
                  {"007", 7},
                  {"-0", 0},
                  {"2147483648", {}},
                  {"-2147483649", {}},
                  {"+5", {}},
                  {"-", {}},
                  {"99999999999999999999", {}},
                  {"1.0", {}}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.count);
        // ",990," occurs once in the row, as the count, so no other column changes. The count
        // takes the full 32-bit signed range, and one step beyond either end is refused instead of
        // wrapping round.
        const TRead read = ReadAll(
            good + Row(MakeSample(2, 3, 990)).replace(",990,", QByteArray(",") + c.count + ","));
        ASSERT_EQ(read.rows.size(), c.value ? 3 : 2) << qPrintable(read.error);
        if (c.value) {
            EXPECT_EQ(read.rows[2].Values[vCount], *c.value);
        }
    }
    for (const char* counter : {"256", "-1", "-0"}) {
        SCOPED_TRACE(counter);
        QByteArray row = Row(MakeSample(2, 3, 990));
        // The first ",3," is the counter, and replacing by position leaves the rest of the row
        // alone. "-0" is refused here although the count accepts it, since a counter may have no
        // sign.
        row.replace(row.indexOf(",3,"), 3, QByteArray(",") + counter + ",");
        EXPECT_EQ(ReadAll(good + row).error, "line 13: the counter is not a number from 0 to 255");
    }
}

// A recording far larger than what is read at once: rows made as they are asked for.
class TGeneratedRecording : public QIODevice {
public:
    // The header is queued before any row, and the device opens itself, so a reader can use it
    // straight away.
    explicit TGeneratedRecording(qint64 Rows) : FRows(Rows) {
        FPending = Header({});
        open(QIODevice::ReadOnly);
    }
    // A sequential device has no size and cannot seek, so the reader must manage with what it is
    // handed, in order.
    bool isSequential() const override { return true; }
    // The base class keeps a read buffer of its own, and its bytes must be added or the device
    // would report too little.
    qint64 bytesAvailable() const override { return FPending.size() + QIODevice::bytesAvailable(); }
    qint64 produced = 0;

protected:
    qint64 readData(char* Data, qint64 Max) override {
        // Makes just enough rows to fill the request. A row that does not fit stays in FPending,
        // so it can be split over two calls without losing a byte; memory use then follows the
        // request size, not the length of the recording.
        while (FPending.size() < Max && produced < FRows) {
            // Times are 1 ms apart and never go back, as the reader demands. The counter wraps
            // after 255, so row 256 has counter 0 again.
            FPending += Row(MakeSample(double(produced), quint8(produced), 990));
            ++produced;
        }
        const qint64 n = std::min<qint64>(Max, FPending.size());
        std::copy_n(FPending.constData(), n, Data);
        FPending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 FRows;
    QByteArray FPending;
};

TEST(Recording, ReaderStreamsALongRecording) {
    TGeneratedRecording device(200000);
    TReader reader(device);
    qint64 rows = 0;
    while (reader.Next())
        ++rows;
    EXPECT_EQ(rows, 200000);
    EXPECT_TRUE(reader.Error().isEmpty());
}

TEST(SampleRecorder, WritesEverySampleAfterTheHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    TSampleRecorder recorder;
    ASSERT_TRUE(recorder.Start(path, Header({})));
    for (int i = 0; i < 10000; ++i)
        recorder.Add(MakeSample(i * 0.125, quint8(i), 990 + i % 7));
    // The totals and the file are checked only after Stop, when the recording is complete.
    // BytesWritten includes the header, since it equals the size of the whole file.
    recorder.Stop();
    EXPECT_FALSE(recorder.Failed());
    EXPECT_EQ(recorder.SamplesWritten(), 10000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorder.BytesWritten(), file.size());
    TReader reader(file);
    int rows = 0;
    // Comparing each counter with the row's number modulo 256 shows lost, doubled or swapped rows,
    // which the total alone could miss.
    while (const std::optional<TRow> row = reader.Next())
        EXPECT_EQ(row->Counter, quint8(rows++));
    EXPECT_EQ(rows, 10000);
    EXPECT_TRUE(reader.Error().isEmpty());
}

TEST(SampleRecorder, AMovedFileIsFollowedAndADeletedOneTold) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    TSampleRecorder recorder;
    ASSERT_TRUE(recorder.Start(path, Header({})));
    EXPECT_EQ(recorder.Where(), SafeFile::TGrowingFile::TWhere::AtPath);
    // The recorder keeps its file open during the rename, so it still writes to the same file
    // under the new name. Path gives that name once Where has found the move.
    ASSERT_TRUE(QFile::rename(path, dir.filePath("moved.csv")));
    EXPECT_EQ(recorder.Where(), SafeFile::TGrowingFile::TWhere::Moved);
    EXPECT_EQ(recorder.Path(), dir.filePath("moved.csv"));
    ASSERT_TRUE(QFile::remove(dir.filePath("moved.csv")));
    EXPECT_EQ(recorder.Where(), SafeFile::TGrowingFile::TWhere::Deleted);
    recorder.Stop();
}

// The run's recording: a row carries the gap and the marks since the row before; marks after
// the last row close the file; a moved file is told once and followed, a deleted one ends it.
TEST(RunRecording, RowsCarryGapsAndMarksAndTheFileIsFollowed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    const TSample sample = MakeSample(0, 7, 1000);
    TRunRecording recording;
    recording.Missed("before the start"); // forgotten: no recording yet
    recording.Mark({TMarkKind::User, "too early"});
    ASSERT_EQ(recording.Start(path, Header({}), "1-Wire: Count"), QString());
    EXPECT_EQ(recording.SetUp(), "1-Wire: Count");
    // The sample's 20 raw bytes are passed as the device would deliver them. This first row must
    // have neither the gap nor the mark from before Start.
    recording.Add(reinterpret_cast<const quint8*>(sample.Raw.constData()), 20, sample.Decoded);
    recording.Missed("The dongle was unplugged for 2.0 s");
    recording.Mark({TMarkKind::Write, "Bank 2 = 0x5A"});
    recording.Add(reinterpret_cast<const quint8*>(sample.Raw.constData()), 20, sample.Decoded);
    // No row follows this mark, so no marker column can take it; Stop writes it as a closing
    // comment instead.
    recording.Mark({TMarkKind::Power, "Power off"});
    EXPECT_EQ(recording.Check().Moved, QString());
    ASSERT_TRUE(QFile::rename(path, dir.filePath("moved.csv")));
    EXPECT_EQ(recording.Check().Moved, path + " was moved to " + dir.filePath("moved.csv") +
                                           " while recording; the recording goes on there");
    EXPECT_EQ(recording.Check().Moved, QString()); // told once
    const TRunRecording::TReport stopped = recording.Stop();
    EXPECT_EQ(stopped.Text, "Recording stopped: 2 samples in " + dir.filePath("moved.csv"));
    EXPECT_FALSE(stopped.Error);
    QFile file(dir.filePath("moved.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const TRead read = ReadAll(text);
    ASSERT_EQ(read.rows.size(), 2);
    EXPECT_FALSE(read.rows[0].Missed);
    EXPECT_EQ(read.rows[0].Marker, QString());
    EXPECT_TRUE(read.rows[1].Missed);
    // The write mark was made between the two samples and so belongs to the second, together with
    // the gap. The power mark is absent here because it came after this row.
    EXPECT_EQ(read.rows[1].Marker, "[write] Bank 2 = 0x5A");
    EXPECT_TRUE(text.contains("\n# The dongle was unplugged for 2.0 s\n"));
    EXPECT_TRUE(text.endsWith("# Marked after the last sample: [power] Power off\n"));

    // The same object records again after Stop. The path is free, since the first file was
    // renamed. No sample is added this time, hence "its 0 samples" in the report.
    ASSERT_EQ(recording.Start(path, Header({}), "1-Wire: Count"), QString());
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(recording.Check().Ended);
    const TRunRecording::TReport deleted = recording.Stop();
    EXPECT_TRUE(deleted.Error);
    // Stop must still be called after Check has reported the end: it delivers the text that tells
    // the user what was lost.
    EXPECT_EQ(deleted.Text, "Recording stopped: " + path +
                                " was deleted while recording, its 0 samples are lost");
    // Start returns its error as text, and an empty string means success.
    EXPECT_EQ(recording.Start(dir.filePath("no/such/folder/run.csv"), Header({}), {}).isEmpty(),
              false);
}

TEST(Recording, AReplaySkipsLongPausesAndPlaysAgainFromTheStart) {
    // Rows 10 ms apart; a pause of the stream of 86 s before the third row and one of 2 s
    // before the fifth (kept); a gap of 9 s without a pause (a replug: kept).
    QTemporaryDir dir;
    const QString path = dir.filePath("paused.csv");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(FileText({MakeSample(0, 1, 990), MakeSample(10, 2, 990),
                        Resumed(MakeSample(86010, 3, 990)), MakeSample(86020, 4, 990),
                        Resumed(MakeSample(88020, 5, 990)), MakeSample(97020, 6, 990, true)}));
    // Closing writes out buffered rows; without it the replay could open a shortened file.
    out.close();
    TReplayFile file;
    ASSERT_TRUE(file.Open(path));
    // The second pass shows that Rewind also resets the time shift. If the 85000 ms skipped in the
    // first pass stayed in force, the times of the second would differ.
    for (int pass = 0; pass < 2; ++pass) {
        QList<double> times, skipped;
        while (const std::optional<TRow> row = file.Next()) {
            times << row->TimeMs;
            skipped << file.SkippedMs();
        }
        // The third row came 86000 ms after the second and is played 1000 ms after it, at 10 +
        // 1000 = 1010, so 85000 ms are skipped. Later rows keep that shift: 86020 - 85000 = 1020,
        // and the 2 s pause leads to 88020 - 85000 = 3020. SkippedMs belongs to the row just read
        // and is 0 again for the next.
        EXPECT_EQ(times, QList<double>({0, 10, 1010, 1020, 3020, 12020})) << pass;
        EXPECT_EQ(skipped, QList<double>({0, 0, 85000, 0, 0, 0})) << pass;
        EXPECT_EQ(file.Rows(), 6);
        EXPECT_EQ(file.Error(), "");
        ASSERT_TRUE(file.Rewind());
    }
}

TEST(Recording, AReplayRefusesWhatIsNoRegularFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0); // no writer: open blocks
    // A pipe without a writer would block on opening, and /dev/zero would never end, so the kind
    // of file must be checked before reading. A folder gets the same answer.
    for (const QString& path : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        TReplayFile file;
        EXPECT_FALSE(file.Open(path));
        EXPECT_EQ(file.Error(), "not a regular file");
    }
    TReplayFile missing;
    EXPECT_FALSE(missing.Open(dir.filePath("missing.csv")));
    EXPECT_FALSE(missing.Error().isEmpty());
}

TEST(SampleRecorder, PlacesThatCannotBeWrittenAreRefused) {
    QTemporaryDir dir;
    // A folder, a file in a folder that does not exist, and a system file that cannot be written:
    // each must fail in Start, before any sample is taken, and leave the recorder not recording.
    for (const QString& path :
         {dir.path(), dir.filePath("no/such/folder/run.csv"), QStringLiteral("/proc/version")}) {
        SCOPED_TRACE(path.toStdString());
        TSampleRecorder recorder;
        EXPECT_FALSE(recorder.Start(path, Header({})));
        EXPECT_FALSE(recorder.Error().isEmpty());
        EXPECT_FALSE(recorder.Recording());
    }
}

TEST(SampleRecorder, AFullDiskLeavesTheCompleteRows) {
    // The disk fills up during the recording: the write that crosses it fails part way.
    TFullDisk disk;
    const QString path = disk.FilePath("full.csv");
    // A row is at least 87 bytes long, so 6000 rows come to over 500000 bytes and are sure to run
    // past the space left here.
    disk.Fill(100000);
    TSampleRecorder recorder;
    ASSERT_TRUE(recorder.Start(path, Header({})));
    for (int i = 0; i < 6000 && !recorder.Failed(); ++i) {
        recorder.Add(MakeSample(i, quint8(i), 990));
        // The pauses give the recorder time to write and to notice the full disk while samples
        // still arrive, so that the loop ends through Failed and not by running out of samples.
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    recorder.Stop();
    EXPECT_TRUE(recorder.Failed());
    EXPECT_EQ(recorder.Error(), disk.Reason());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The write that fails may leave part of a row on disk. Equal sizes mean that this rest was
    // cut off and that BytesWritten counts only what was kept.
    EXPECT_EQ(file.size(), recorder.BytesWritten());
    EXPECT_LE(file.size(), 100000 + 4096);
    TReader reader(file);
    int rows = 0;
    while (reader.Next())
        ++rows;
    EXPECT_TRUE(reader.Error().isEmpty()) << reader.Error().toStdString();
    // The rows read back equal SamplesWritten, so samples that were added but never reached the
    // disk are not counted as written.
    EXPECT_EQ(rows, recorder.SamplesWritten());
    EXPECT_GT(rows, 100);
}

} // namespace

// A span copied out of a recording is a recording of the same header with those rows; on a
// disk that fills up the old file stays and nothing half-written is left.
TEST(Recording, CopyRowsWritesASpanWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString source = dir.filePath("run.csv");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    std::initializer_list<TSample> samples = {MakeSample(0, 1, 990), MakeSample(1, 2, 991),
                                              MakeSample(2, 3, 992), MakeSample(3, 4, 993)};
    file.write(FileText(samples));
    file.close();
    const QString span = dir.filePath("span.csv");
    // Rows count from 0 and the end is not included: 1 to 3 takes the second and third rows, with
    // counts 991 and 992.
    ASSERT_EQ(CopyRows(source, 1, 3, span), QString());
    QFile copied(span);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    const TRead read = ReadAll(copied.readAll());
    EXPECT_EQ(read.error, QString());
    ASSERT_EQ(read.rows.size(), 2);
    EXPECT_EQ(read.rows[0].Values[vCount], 991);
    EXPECT_EQ(read.rows[1].Values[vCount], 992);

    TFullDisk disk;
    disk.Put("old.csv", "old");
    QFile big(source);
    // Appending keeps the header and the first four rows. Times and counters go on from there,
    // since a step back in time would end the reading early.
    ASSERT_TRUE(big.open(QIODevice::Append));
    for (int i = 4; i < 40000; ++i)
        big.write(Row(MakeSample(i, quint8(i + 1), 990)));
    big.close();
    // The 40000 rows need over 3 MB, far more than is left. The old file is put on the disk before
    // it is filled, so its own three bytes are already stored.
    disk.Fill(100000);
    EXPECT_EQ(CopyRows(source, 0, 40000, disk.FilePath("old.csv")), disk.Reason());
    // The old content can survive only if the copy goes to a separate file that replaces the old
    // one when complete. The ".partial" file must be gone after the failure, or it would go on
    // taking up the full disk.
    EXPECT_EQ(disk.Read("old.csv"), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(disk.FilePath("old.csv.partial")));
}
