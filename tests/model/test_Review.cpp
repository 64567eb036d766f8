#include "Recording.h"
#include "ReviewStore.h"
#include "ScopeMarkers.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Recording;

namespace {

// A recording of Rows samples 0.125 ms apart: counts that wander (with a spike far out of the
// 16-bit range at row 3000, so the column widens), a flat LTA, the touch flag set from row
// 1000 to 1999; a gap before row 500 with its note, marks at rows 10 and 4000.
QByteArray Generated(int Rows) {
    std::mt19937 random(7);
    QByteArray text = Header({});
    int count = 1000;
    for (int i = 0; i < Rows; ++i) {
        count += int(random() % 21) - 10;
        TSample s;
        s.TimeMs = i * 0.125;
        s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
        s.Raw[1] = char(i);
        s.Decoded.Counts = {i == 3000 ? 100000 : count, 0};
        s.Decoded.LTAs = {1000, 0};
        s.Decoded.CountShown = s.Decoded.LTAShown = true;
        s.Decoded.Compensation = 90;
        s.Decoded.Multipliers = 0x25;
        s.Decoded.SysFlags = quint8(i >= 1000 && i < 2000 ? sfActivation : 0);
        if (i == 500) {
            s.Missed = true;
            s.Raw[1] = char(i + 3); // three lost
            s.Note = "The dongle was unplugged for 2.0 s";
        }
        if (i == 10) s.Marker = MarkColumn({{TMarkKind::Write, "Bank 2 = 0x5A"}});
        if (i == 4000) s.Marker = MarkColumn({{TMarkKind::User, "Mark"}});
        if (i > 500) s.Raw[1] = char(i + 3);
        text += Row(s);
    }
    return text;
}

QString Load(QByteArray Text, Review::TStore& Store) {
    QBuffer buffer(&Text);
    buffer.open(QIODevice::ReadOnly);
    return Review::Load(buffer, Store);
}

} // namespace

TEST(Review, ThePyramidAndTheSumsGiveWhatTheRowsHold) {
    Review::TStore store;
    ASSERT_EQ(Load(Generated(5000), store), QString());
    ASSERT_EQ(store.Rows(), 5000);
    EXPECT_TRUE(store.Has(vCount) && store.Has(vLTA) && store.Has(Review::FirstFlagSeries + 7));
    EXPECT_EQ(store.At(vCount, 3000), 100000);
    EXPECT_EQ(store.At(vDelta, 3000), 1000 - 100000);
    const struct {
        qint64 From, To;
    } spans[] = {{0, 1},       {0, 5000},    {15, 17},     {255, 4097}, {2999, 3001},
                 {3001, 5000}, {4096, 4352}, {1, 4999},    {999, 2001}, {4999, 5000},
                 {16, 32},     {256, 512},   {4095, 4097}, {17, 4113}};
    for (const auto& span : spans)
        for (int series : {int(vCount), int(vDelta), Review::FirstFlagSeries + 7}) {
            qint32 lo = INT32_MAX, hi = INT32_MIN;
            double sum = 0, squares = 0;
            for (qint64 row = span.From; row < span.To; ++row) {
                const double v = store.At(series, row);
                lo = std::min(lo, qint32(v));
                hi = std::max(hi, qint32(v));
                sum += v;
                squares += v * v;
            }
            const qint64 n = span.To - span.From;
            const Review::TSpanStatistics s = store.Statistics(series, span.From, span.To);
            const std::string where = std::to_string(series) + " over " +
                                      std::to_string(span.From) + ".." + std::to_string(span.To);
            EXPECT_EQ(s.N, n) << where;
            EXPECT_EQ(s.Min, lo) << where;
            EXPECT_EQ(s.Max, hi) << where;
            EXPECT_NEAR(s.Mean, sum / double(n), 1e-9 * std::abs(sum)) << where;
            const double variance =
                std::max(0.0, squares / double(n) - std::pow(sum / double(n), 2));
            EXPECT_NEAR(s.StdDev, std::sqrt(variance), 1e-6 * (1 + std::sqrt(variance))) << where;
        }
    // Times, and rows found by time.
    EXPECT_DOUBLE_EQ(store.TimeMs(4000), 500.0);
    EXPECT_EQ(store.RowAt(500.0), 4000);
    EXPECT_EQ(store.RowAt(500.01), 4001);
    EXPECT_EQ(store.RowAt(1e9), 5000);
    EXPECT_EQ(store.RowAt(std::numeric_limits<double>::infinity()), 5000);
    EXPECT_EQ(store.RowAt(-1), 0);
    // A span outside the rows is empty.
    EXPECT_EQ(store.Statistics(vCount, 6000, 7000).N, 0);
}

TEST(Review, EventsComeWithTheirRows) {
    Review::TStore store;
    ASSERT_EQ(Load(Generated(5000), store), QString());
    std::vector<std::tuple<qint64, Review::TEvent::TKind, QString>> events;
    for (const Review::TEvent& e : store.Events())
        events.emplace_back(e.Row, e.Kind, e.Text);
    EXPECT_EQ(events,
              (decltype(events){{10, Review::TEvent::Write, "Bank 2 = 0x5A"},
                                {500, Review::TEvent::Note, "The dongle was unplugged for 2.0 s"},
                                {500, Review::TEvent::Gap, "3 samples lost"},
                                {4000, Review::TEvent::User, "Mark"}}));
    EXPECT_EQ(store.Lost(), 3);
}

TEST(Review, ADamagedFileKeepsTheRowsBeforeTheBadLine) {
    QByteArray text = Generated(300);
    text.chop(40); // broken off in the last row
    Review::TStore store;
    EXPECT_EQ(Load(text, store), "line 310: the file breaks off in this row");
    EXPECT_EQ(store.Rows(), 299);
    Review::TStore none;
    EXPECT_EQ(Load("time,value\n0,1\n", none), "line 1: not a recording of this application");
    EXPECT_EQ(none.Rows(), 0);
    EXPECT_EQ(none.Statistics(vCount, 0, 10).N, 0);
}

// A file of several megabytes is parsed in blocks on several threads: the store must hold
// what reading it line by line gives, notes between rows included (comment lines as long as
// rows between every other row, so that blocks end among them), and a bad line deep in the file
// must be the one named. Its rows' marks too, a marker with a blank after it and lines ending
// as on Windows among them.
TEST(Review, AFileReadInBlocksHoldsWhatTheReaderReads) {
    QByteArray intact;
    {
        const QByteArray rows = Generated(5000);
        const qsizetype body = rows.indexOf("\n0.000,") + 1;
        intact = rows.left(body);
        const QList<QByteArray> lines = rows.mid(body).split('\n');
        for (int copy = 0; copy < 8; ++copy)
            for (int i = 0; i + 1 < lines.size(); ++i) {
                QByteArray line = lines[i];
                if (!line.startsWith('#')) { // shifted by the copy's length in time
                    const qsizetype comma = line.indexOf(',');
                    line = QByteArray::number(line.left(comma).toDouble() + copy * 625.0, 'f', 3) +
                           line.mid(comma);
                }
                // Spellings the one-pass parse leaves to the general one: a line end of
                // Windows, a marker with a blank after it.
                if (!line.startsWith('#') && !line.endsWith(',')) line += ' ';
                if (i % 997 == 5) line += '\r';
                intact += line + '\n';
                if (i % 2 == copy % 2)
                    intact += "# a note as long as a row, so that blocks end among notes: " +
                              QByteArray(40, 'n') + "\n# " + QByteArray::number(i) + '\n';
            }
    }
    ASSERT_GT(intact.size(), 3 << 20);
    // The rows starting near an offset: one of them begins a block, wherever blocks are cut.
    const auto rowsNear = [&intact](qsizetype Offset) {
        std::vector<qsizetype> rows;
        for (qsizetype at = intact.indexOf('\n', Offset - 400) + 1; at < Offset + 400;
             at = intact.indexOf('\n', at) + 1)
            if (intact[at] != '#') rows.push_back(at);
        return rows;
    };
    const auto timeBackwards = [&intact](qsizetype Row) {
        QByteArray text = intact;
        return text.replace(Row, intact.indexOf(',', Row) - Row, "1.000");
    };
    std::vector<QByteArray> texts = {intact, intact.left(intact.size() - 7)};
    // A bad line, a time going backwards deep in a block and at the start of one.
    qsizetype lateRow = intact.indexOf('\n', intact.size() * 7 / 8) + 1;
    while (intact[lateRow] == '#')
        lateRow = intact.indexOf('\n', lateRow) + 1;
    texts.push_back(QByteArray(intact).insert(lateRow, "1.0,x\n"));
    texts.push_back(timeBackwards(lateRow));
    for (const qsizetype row : rowsNear(2 << 20))
        texts.push_back(timeBackwards(row));
    // Samples lost before rows at the start of a block and within: the first row of a block
    // learns how many from the block before.
    QByteArray gaps = intact;
    for (const qsizetype offset : {2 << 20, 3 << 20, 3 << 20 | 1 << 19})
        for (const qsizetype row : rowsNear(offset)) {
            qsizetype missed = row;
            for (int field = 0; field < 16; ++field)
                missed = gaps.indexOf(',', missed) + 1;
            gaps[missed] = '1';
        }
    texts.push_back(gaps);
    for (const QByteArray& text : texts) {
        QByteArray copy = text;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        TReader reader(buffer);
        std::vector<TRow> rows;
        std::vector<std::pair<qint64, QString>> notes;
        qsizetype comments = -1;
        while (std::optional<TRow> row = reader.Next()) {
            if (comments < 0) comments = reader.Comments().size();
            for (; comments < reader.Comments().size(); ++comments)
                notes.emplace_back(qint64(rows.size()), reader.Comments()[comments]);
            rows.push_back(*row);
        }
        Review::TStore store;
        ASSERT_EQ(Load(text, store), reader.Error());
        ASSERT_EQ(store.Rows(), qint64(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(store.TimeMs(qint64(i)), rows[i].TimeMs) << i;
            ASSERT_EQ(store.At(vCount, qint64(i)), rows[i].Values[vCount]) << i;
            ASSERT_EQ(store.At(Review::TouchSeries, qint64(i)), rows[i].Flags >> 7 & 1) << i;
        }
        std::vector<std::pair<qint64, QString>> stored, marks, storedMarks;
        std::vector<std::pair<qint64, int>> lost, storedLost;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (const TMark& mark : FromMarkColumn(rows[i].Marker))
                marks.emplace_back(qint64(i), mark.Text);
            if (rows[i].Missed) lost.emplace_back(qint64(i), rows[i].Lost);
        }
        for (const Review::TEvent& e : store.Events()) {
            if (e.Kind == Review::TEvent::Note) stored.emplace_back(e.Row, e.Text);
            if (e.Kind == Review::TEvent::Gap) storedLost.emplace_back(e.Row, e.Lost);
            if (e.Kind != Review::TEvent::Note && e.Kind != Review::TEvent::Gap)
                storedMarks.emplace_back(e.Row, e.Text);
        }
        EXPECT_EQ(stored, notes);
        EXPECT_FALSE(marks.empty());
        EXPECT_EQ(storedMarks, marks);
        EXPECT_EQ(storedLost, lost);
    }
}

// A bounded history forgets its oldest rows: what it keeps reads as those rows did, and rows
// appended afterwards join the pyramid as before. Over a million rows, so that the pyramid's
// level of 1,048,576-row nodes is made anew.
TEST(Review, DroppingTheOldestKeepsWhatIsLeftExact) {
    Review::TStore all, kept;
    Recording::TRow row;
    row.Present = 1 << vCount | 1 << Recording::ValueCount;
    const auto append = [&](qint64 I) {
        row.TimeMs = double(I) * 0.125;
        row.Values[vCount] = I == 3000 ? 5 : I == 1100000 ? 90000 : 1000 + int(I % 7);
        row.Flags = quint8(I % 1000 < 100 ? 0x80 : 0);
        row.Missed = I == 500;
        row.Lost = row.Missed ? 2 : 0;
        all.Append(row);
        kept.Append(row);
    };
    for (qint64 i = 0; i < 1'050'000; ++i)
        append(i);
    kept.DropOldest(70000); // rounded down to 65,536
    EXPECT_EQ(kept.First(), 65536);
    EXPECT_EQ(kept.Rows(), 1'050'000 - 65536);
    EXPECT_EQ(kept.Lost(), 0); // the gap at row 500 went with its rows
    EXPECT_TRUE(kept.Events().empty());
    const auto same = [&](qint64 From, qint64 To) {
        for (int series : {int(vCount), Review::FirstFlagSeries + 7}) {
            const Review::TSpanStatistics a =
                all.Statistics(series, From + kept.First(), To + kept.First());
            const Review::TSpanStatistics k = kept.Statistics(series, From, To);
            EXPECT_EQ(std::tie(a.N, a.Min, a.Max), std::tie(k.N, k.Min, k.Max))
                << series << " " << From << ".." << To;
            EXPECT_DOUBLE_EQ(a.Mean, k.Mean);
        }
        EXPECT_DOUBLE_EQ(kept.TimeMs(From), all.TimeMs(From + kept.First()));
    };
    for (const auto& [from, to] : std::vector<std::pair<qint64, qint64>>{
             {0, 1}, {15, 70000}, {4095, 70001}, {65535, 65537}, {0, 984464}})
        same(from, to);
    for (qint64 i = 1'050'000; i < 1'200'000; ++i) // the spike of 90000 at 1,100,000
        append(i);
    same(0, kept.Rows());
    same(0, 1'048'576);
    same(1'000'000, kept.Rows());
}
