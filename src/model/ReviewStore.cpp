/*
 * Holds a recording in memory column by column and fills it from a file with several threads.
 * Beside its rows a column keeps a pyramid of least and greatest values and sums by block, so a
 * question about a long span is answered from whole nodes and blocks plus the few rows at its
 * ends. Worker threads cut the device into numbered blocks under a lock and parse them outside it.
 * The owner takes the blocks in file order, checks that each follows the one before and appends
 * it, so only the owner's thread touches the store while it loads.
 */
#include "ReviewStore.h"

#include "SampleDecoder.h"

#include <QIODevice>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace Review {

// The names stand in the order of Recording::TValue; a value added there needs its name here at
// the same place.
QString SeriesName(int Series) {
    static const char* const Names[Recording::ValueCount] = {
        "Count", "LTA", "Delta", "Compensation", "Sens multiplier", "Comp multiplier"};
    return Series < FirstFlagSeries ? QString::fromLatin1(Names[Series])
                                    : FlagName(Series - FirstFlagSeries);
}

// Gap and Note are the store's own kinds. The others carry the numbers of TMarkKind, which Append
// casts the other way, so the two enums must stay in step.
QString EventKindName(TEvent::TKind Kind) {
    switch (Kind) {
    case TEvent::Gap:
        return QStringLiteral("Gaps");
    case TEvent::Note:
        return QStringLiteral("Notes");
    default:
        return MarkKindName(TMarkKind(Kind));
    }
}

namespace {

// Walks rows From to To (To excluded) up a pyramid whose level k holds a node for every
// Fan^(k+1) rows: the ends that do not fill a node at one level are visited there (Rows for
// single rows, Nodes(level, first, last) for nodes), the rest a level higher.
template <typename TRows, typename TNodes>
void Climb(qint64 From, qint64 To, int Fan, std::size_t Levels, TRows Rows, TNodes Nodes) {
    qint64 unit = 1;
    for (int level = -1;; ++level) {
        const qint64 next = unit * Fan;
        // From is rounded up and To down, so only nodes wholly inside the span are used. With a
        // Fan of 16, rows 5 to 40 become rows 5 to 16, rows 32 to 40 and, a level higher, node 1
        // for rows 16 to 32.
        const qint64 from = (From + next - 1) / next * next;
        const qint64 to = To / next * next;
        const auto visit = [&](qint64 A, qint64 B) {
            if (A >= B) return;
            if (level < 0)
                Rows(A, B);
            else
                Nodes(std::size_t(level), A / unit, B / unit);
        };
        // No whole node fits a level higher, or there is no such level: what is left is visited
        // here. An empty span ends here too, without a visit.
        if (from >= to || std::size_t(level + 1) >= Levels) {
            visit(From, To);
            return;
        }
        visit(From, from);
        visit(to, To);
        From = from;
        To = to;
        unit = next;
    }
}

// Puts the least and greatest of a run of Count rows from Row on (all in one node of the
// pyramid's first level) into that node; a node complete with them goes into its node a level
// up, and so on. Only complete nodes are ever read, so a level above needs to hear of a node
// only once.
template <typename T, typename TJoin>
void Raise(std::vector<std::vector<std::pair<T, T>>>& Levels, qint64 Row, qint64 Count,
           std::pair<T, T> Run, int Fan, TJoin Join) {
    if (Levels.empty()) Levels.emplace_back();
    qint64 node = Row / Fan;
    // Join takes one value at a time, so a pair goes in as its two halves: (1, 5) into (3, 9)
    // gives (1, 9) after the 1 and stays so after the 5. For flags the halves are the AND and the
    // OR of the same rows; the AND has no bit the OR lacks, so neither half spoils the other.
    std::vector<std::pair<T, T>>& first = Levels[0];
    // Runs come in row order without holes, so a node not there yet is the next one to push.
    if (qint64(first.size()) == node)
        first.push_back(Run);
    else
        first.back() = Join(Join(first.back(), Run.first), Run.second);
    if ((Row + Count) % Fan != 0) return;
    for (std::size_t level = 0;; ++level, node /= Fan) {
        const std::pair<T, T> done = Levels[level][std::size_t(node)];
        if (level + 1 == Levels.size()) Levels.emplace_back();
        std::vector<std::pair<T, T>>& above = Levels[level + 1];
        if (qint64(above.size()) == node / Fan)
            above.push_back(done);
        else
            above.back() = Join(Join(above.back(), done.first), done.second);
        // Only the last of Fan nodes fills the one above: with a Fan of 16, nodes 15, 31, 47 and
        // so on.
        if (node % Fan != Fan - 1) return; // the node above is not complete yet
    }
}

// Calls Piece(from, to) for the pieces of rows First to First + Count (indices into the run)
// that each lie in one node of Size rows.
template <typename TPiece> void ByNode(qint64 First, qint64 Count, qint64 Size, TPiece Piece) {
    // Only the first piece can start inside a node: with First 10, Count 30 and Size 16 the pieces
    // are 0 to 6, 6 to 22 and 22 to 30.
    for (qint64 from = 0; from < Count;) {
        const qint64 to = std::min(Count, from + Size - (First + from) % Size);
        Piece(from, to);
        from = to;
    }
}

// Forgets the first Rows rows' nodes: the levels whose nodes they fill are cut, those above
// made anew from the level below (a join of what is there; a node still incomplete is joined
// again, harmlessly, when it completes).
template <typename T, typename TJoin>
void DropNodes(std::vector<std::vector<std::pair<T, T>>>& Levels, qint64 Rows, int Fan,
               TJoin Join) {
    // Rows must be a multiple of Fan: the first level is then cut, as it has no level below from
    // which it could be made anew.
    qint64 size = Fan;
    for (std::size_t level = 0; level < Levels.size(); ++level, size *= Fan) {
        std::vector<std::pair<T, T>>& nodes = Levels[level];
        if (Rows % size == 0) {
            nodes.erase(nodes.begin(),
                        nodes.begin() + std::min<qint64>(Rows / size, qint64(nodes.size())));
            continue;
        }
        // With a Fan of 16, dropping 16 rows takes one node off the first level but moves the
        // bounds of every 256-row node, so those are joined afresh.
        const std::vector<std::pair<T, T>>& below = Levels[level - 1];
        nodes.clear();
        for (std::size_t i = 0; i < below.size(); ++i)
            if (i % std::size_t(Fan) == 0)
                nodes.push_back(below[i]);
            else
                nodes.back() = Join(Join(nodes.back(), below[i].first), below[i].second);
    }
}

} // namespace

// Rows must be a multiple of SumBlock, so that the sum blocks left start at the new row 0. FBase
// stays, as the offsets that are kept still count from it.
void TColumn::DropFront(qint64 Rows) {
    const auto cut = [Rows](auto& Values) {
        Values.erase(Values.begin(),
                     Values.begin() + std::min<qint64>(Rows, qint64(Values.size())));
    };
    cut(F8);
    cut(F16);
    cut(F32);
    FSize -= std::min(Rows, FSize);
    DropNodes(FLevels, Rows, Fan, [](std::pair<qint32, qint32> N, qint32 V) {
        return std::pair(std::min(N.first, V), std::max(N.second, V));
    });
    FBlockSums.erase(FBlockSums.begin(),
                     FBlockSums.begin() +
                         std::min<qint64>(Rows / SumBlock, qint64(FBlockSums.size())));
}

// Values are stored as offsets from the column's first value while they fit 8 or 16 bits, and
// whole in 32 bits; the width only grows. With a base of 1000, values from 872 to 1127 stay in 8
// bits, and 1128 takes the column to 16.
void TColumn::Append(std::span<const qint32> Values) {
    if (Values.empty()) return;
    if (FSize == 0) FBase = Values[0];
    qint32 least = Values[0], greatest = Values[0]; // a plain loop, for the vector unit
    for (const qint32 value : Values) {
        least = std::min(least, value);
        greatest = std::max(greatest, value);
    }
    // In 64 bits, as the difference of two qint32 may not fit one.
    const qint64 low = qint64(least) - FBase, high = qint64(greatest) - FBase;
    // One run may go through both steps: a value 40000 above the base widens the column to 16 bits
    // and at once to 32.
    if (FBits == 8 && (low < -128 || high > 127)) Widen(16);
    if (FBits == 16 && (low < -32768 || high > 32767)) Widen(32);
    const auto store = [&](auto& Column) {
        using T = typename std::decay_t<decltype(Column)>::value_type;
        // The widest column holds the values themselves, since an offset from the base could
        // overflow there.
        const qint32 base = FBits == 32 ? 0 : FBase;
        // Grown once, then filled by a loop without a check a row.
        const std::size_t end = Column.size();
        Column.resize(end + Values.size());
        std::transform(Values.begin(), Values.end(), Column.begin() + std::ptrdiff_t(end),
                       [base](qint32 V) { return T(V - base); });
    };
    switch (FBits) {
    case 8:
        store(F8);
        break;
    case 16:
        store(F16);
        break;
    default:
        store(F32);
        break;
    }
    // A node lies in one sum block (SumBlock is a multiple of Fan): one pass over the rows
    // makes both.
    static_assert(SumBlock % Fan == 0);
    // FSize still counts the rows before this run, so FSize + From is a row of the column; it must
    // grow only after this loop.
    ByNode(FSize, qint64(Values.size()), Fan, [&](qint64 From, qint64 To) {
        qint32 lo = Values[std::size_t(From)], hi = lo;
        qint64 sum = 0;
        // The square of a qint32 can be 2^62, so the sum of two can already overflow a qint64.
        __int128 squares = 0;
        for (qint64 i = From; i < To; ++i) {
            const qint32 value = Values[std::size_t(i)];
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            sum += value;
            squares += qint64(value) * value;
        }
        Raise(FLevels, FSize + From, To - From, std::pair(lo, hi), Fan,
              [](std::pair<qint32, qint32> N, qint32 V) {
                  return std::pair(std::min(N.first, V), std::max(N.second, V));
              });
        const std::size_t block = std::size_t((FSize + From) / SumBlock);
        if (block == FBlockSums.size()) FBlockSums.emplace_back(0, 0);
        FBlockSums[block].first += sum;
        FBlockSums[block].second += squares;
    });
    FSize += qint64(Values.size());
}

// Room is made for the narrowest width only; Widen hands it on to the wider ones.
void TColumn::Reserve(qint64 Rows) {
    F8.reserve(std::size_t(Rows));
    if (FLevels.empty()) FLevels.emplace_back();
    FLevels[0].reserve(std::size_t(Rows / Fan + 1));
    FBlockSums.reserve(std::size_t(Rows / SumBlock + 1));
}

void TColumn::Widen(int Bits) {
    // The room reserved for the file's rows is kept: no growing by copies later.
    if (Bits == 16) {
        F16.reserve(F8.capacity());
        F16.assign(F8.begin(), F8.end());
        F8 = {};
    } else {
        F32.reserve(std::max(F16.capacity(), F8.capacity()));
        // At reads by FBits, which still names the old width here, so FBits must change last.
        for (qint64 row = 0; row < FSize; ++row)
            F32.push_back(At(row));
        F8 = {};
        F16 = {};
    }
    FBits = Bits;
}

qint32 TColumn::At(qint64 Row) const {
    switch (FBits) {
    case 8:
        return FBase + F8[std::size_t(Row)];
    case 16:
        return FBase + F16[std::size_t(Row)];
    default:
        return F32[std::size_t(Row)];
    }
}

// Reads fewer than 2 * Fan entries a level, however long the span. An empty span gives the limits
// crossed over: the greatest qint32 as the least value and the least as the greatest.
std::pair<qint32, qint32> TColumn::MinMax(qint64 From, qint64 To) const {
    qint32 lo = std::numeric_limits<qint32>::max(), hi = std::numeric_limits<qint32>::min();
    Climb(
        From, To, Fan, FLevels.size(),
        [&](qint64 A, qint64 B) {
            for (qint64 row = A; row < B; ++row) {
                const qint32 v = At(row);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        },
        [&](std::size_t Level, qint64 A, qint64 B) {
            for (qint64 node = A; node < B; ++node) {
                const auto& [min, max] = FLevels[Level][std::size_t(node)];
                lo = std::min(lo, min);
                hi = std::max(hi, max);
            }
        });
    return {lo, hi};
}

// One level of blocks is enough here: fewer than 2 * SumBlock rows are ever read one by one.
std::pair<qint64, __int128> TColumn::Sums(qint64 From, qint64 To) const {
    qint64 sum = 0;
    __int128 squares = 0;
    Climb(
        From, To, SumBlock, 1,
        [&](qint64 A, qint64 B) {
            for (qint64 row = A; row < B; ++row) {
                const qint64 v = At(row);
                sum += v;
                squares += __int128(v) * v;
            }
        },
        [&](std::size_t, qint64 A, qint64 B) {
            for (qint64 block = A; block < B; ++block) {
                sum += FBlockSums[std::size_t(block)].first;
                squares += FBlockSums[std::size_t(block)].second;
            }
        });
    return {sum, squares};
}

std::size_t TColumn::Bytes() const {
    std::size_t bytes = F8.capacity() + F16.capacity() * 2 + F32.capacity() * 4 +
                        FBlockSums.capacity() * sizeof(FBlockSums[0]);
    for (const auto& level : FLevels)
        bytes += level.capacity() * sizeof(level[0]);
    return bytes;
}

// A time is kept as 32-bit microseconds after a base. A new base also comes when the offset would
// pass UINT32_MAX, about 71.6 minutes after the last one. Times must not fall below the base in
// force, since the offset has no sign.
void TStore::TTimes::Append(std::span<const qint64> Us) {
    for (const qint64 us : Us) {
        const qint64 row = Size();
        if (FBases.empty() || row % 4096 == 0 || us - FBases.back().second > qint64(UINT32_MAX))
            FBases.emplace_back(row, us);
        FOffsets.push_back(quint32(us - FBases.back().second));
    }
}

// Rows must be a multiple of 4096 and no more than the rows held.
void TStore::TTimes::DropFront(qint64 Rows) {
    FOffsets.erase(FOffsets.begin(), FOffsets.begin() + Rows);
    // A base stands at every 4096th row, so at the new first row too.
    std::erase_if(FBases, [Rows](const auto& B) { return B.first < Rows; });
    for (auto& base : FBases)
        base.first -= Rows;
}

// Looks for the last base at or before Row: with bases at rows 0, 4096 and 8192, row 5000 finds
// 8192 as the first one after it and steps back to 4096. The first base stands at row 0, so there
// is one to step back to.
qint64 TStore::TTimes::At(qint64 Row) const {
    const auto base = std::upper_bound(FBases.begin(), FBases.end(), Row,
                                       [](qint64 R, const auto& B) { return R < B.first; });
    return std::prev(base)->second + FOffsets[std::size_t(Row)];
}

std::size_t TStore::TTimes::Bytes() const {
    return FOffsets.capacity() * 4 + FBases.capacity() * sizeof(FBases[0]);
}

void TStore::TFlags::Append(std::span<const quint8> Flags) {
    // A node of 16 rows lies in one block of counts (CountBlock is a multiple of 16).
    static_assert(CountBlock % 16 == 0);
    ByNode(qint64(FRows.size()), qint64(Flags.size()), 16, [&](qint64 From, qint64 To) {
        // FRows grows only after the loop, so its size is the run's first row for every piece.
        const qint64 row = qint64(FRows.size()) + From;
        // Pieces break at each multiple of 16, so one starts exactly where a block of counts does.
        if (row % CountBlock == 0) FBlockCounts.emplace_back();
        quint8 all = 0xFF, any = 0;
        // A count can reach CountBlock, which must therefore fit 16 bits.
        std::array<quint16, 8>& counts = FBlockCounts.back();
        for (qint64 i = From; i < To; ++i) {
            const quint8 flags = Flags[std::size_t(i)];
            all &= flags;
            any |= flags;
            for (std::size_t bit = 0; bit < 8; ++bit)
                counts[bit] += flags >> bit & 1;
        }
        Raise(FLevels, row, To - From, std::pair(all, any), 16,
              [](std::pair<quint8, quint8> N, quint8 V) {
                  return std::pair(quint8(N.first & V), quint8(N.second | V));
              });
    });
    FRows.insert(FRows.end(), Flags.begin(), Flags.end());
}

qint64 TStore::TFlags::Count(int Bit, qint64 From, qint64 To) const {
    qint64 count = 0;
    const auto rows = [&](qint64 A, qint64 B) {
        for (qint64 row = A; row < B; ++row)
            count += FRows[std::size_t(row)] >> Bit & 1;
    };
    const qint64 firstBlock = (From + CountBlock - 1) / CountBlock, lastBlock = To / CountBlock;
    // The span holds no whole block. Within a single block the two ends below would reach outside
    // the span.
    if (firstBlock >= lastBlock) {
        rows(From, To);
        return count;
    }
    rows(From, firstBlock * CountBlock);
    for (qint64 block = firstBlock; block < lastBlock; ++block)
        count += FBlockCounts[std::size_t(block)][std::size_t(Bit)];
    rows(lastBlock * CountBlock, To);
    return count;
}

void TStore::TFlags::DropFront(qint64 Rows) {
    FRows.erase(FRows.begin(), FRows.begin() + std::min<qint64>(Rows, qint64(FRows.size())));
    FBlockCounts.erase(FBlockCounts.begin(),
                       FBlockCounts.begin() +
                           std::min<qint64>(Rows / CountBlock, qint64(FBlockCounts.size())));
    DropNodes(FLevels, Rows, 16, [](std::pair<quint8, quint8> N, quint8 V) {
        return std::pair(quint8(N.first & V), quint8(N.second | V));
    });
}

// The first half has the bits set in every row of the span, the second those set in at least one.
// An empty span gives 0xFF and 0.
std::pair<quint8, quint8> TStore::TFlags::AndOr(qint64 From, qint64 To) const {
    quint8 all = 0xFF, any = 0;
    Climb(
        From, To, 16, FLevels.size(),
        [&](qint64 A, qint64 B) {
            for (qint64 row = A; row < B; ++row) {
                all &= FRows[std::size_t(row)];
                any |= FRows[std::size_t(row)];
            }
        },
        [&](std::size_t Level, qint64 A, qint64 B) {
            for (qint64 node = A; node < B; ++node) {
                all &= FLevels[Level][std::size_t(node)].first;
                any |= FLevels[Level][std::size_t(node)].second;
            }
        });
    return {all, any};
}

std::size_t TStore::TFlags::Bytes() const {
    std::size_t bytes = FRows.capacity() + FBlockCounts.capacity() * sizeof(FBlockCounts[0]);
    for (const auto& level : FLevels)
        bytes += level.capacity() * 2;
    return bytes;
}

// Every column gets an entry for the row, even for a value the row lacks, so that one index fits
// all columns; Present tells which entries count.
void TRowColumns::Add(const Recording::TRow& Row) {
    const std::size_t row = Size();
    // Whole microseconds, rounded: 12.3456 ms becomes 12346.
    TimesUs.push_back(std::llround(Row.TimeMs * 1000));
    for (std::size_t value = 0; value < Values.size(); ++value)
        Values[value].push_back(Row.Values[value]);
    Flags.push_back(Row.Flags);
    Present.push_back(Row.Present);
    // A bit stays set only while each row so far has the value; TStore::Append can then take that
    // column as it is.
    PresentInAll &= Row.Present;
    if (Row.Missed) Gaps.emplace_back(row, Row.Lost);
    if (!Row.Marker.isEmpty()) Marks.emplace_back(row, Row.Marker);
}

void TRowColumns::Clear() {
    TimesUs.clear();
    for (std::vector<qint32>& values : Values)
        values.clear();
    Flags.clear();
    Present.clear();
    // All bits set again, as Add only takes bits away.
    PresentInAll = 0xFF;
    Gaps.clear();
    Marks.clear();
}

// A single row goes the same way as a block. FOneRow is a member so that its vectors keep their
// room from row to row.
void TStore::Append(const Recording::TRow& Row) {
    FOneRow.Clear();
    FOneRow.Add(Row);
    Append(FOneRow);
}

void TStore::Append(const TRowColumns& Rows, const TNotes& NotesBefore) {
    if (Rows.Size() == 0) return;
    const qint64 first = this->Rows();
    if (first == 0) {
        // The first row settles which series the store has: Present 0x45 gives values 0 and 2
        // (Count and Delta) and, by bit 6, the eight flags. A value that turns up only in later
        // rows is not stored.
        FPresent = Rows.Present[0] & ((1u << Recording::ValueCount) - 1);
        if (Rows.Present[0] >> Recording::ValueCount & 1) FPresent |= 0xFFu << FirstFlagSeries;
    }
    // Column by column; a value a later row lacks keeps the one before.
    for (int value = 0; value < Recording::ValueCount; ++value) {
        if (!Has(value)) continue;
        TColumn& column = FValues[std::size_t(value)];
        const std::vector<qint32>& values = Rows.Values[std::size_t(value)];
        if (Rows.PresentInAll >> value & 1) {
            column.Append(values);
            continue;
        }
        // Without rows before, the first row here gives the start; it has the value, or Has would
        // have been false. Where the two middle rows of four lack it, 7, -, -, 9 is stored as 7,
        // 7, 7, 9.
        qint32 last = first > 0 ? column.At(first - 1) : values[0];
        FColumnRun.resize(Rows.Size());
        for (std::size_t i = 0; i < Rows.Size(); ++i)
            FColumnRun[i] = last = Rows.Present[i] >> value & 1 ? values[i] : last;
        column.Append(FColumnRun);
    }
    FTimes.Append(Rows.TimesUs);
    if (Has(FirstFlagSeries)) FFlags.Append(Rows.Flags);
    // The events in the rows' order, and at a row: its comment lines, its gap, its marks.
    auto notes = NotesBefore.begin();
    auto gaps = Rows.Gaps.begin();
    auto marks = Rows.Marks.begin();
    // Merges three lists that are each in row order: the least row at the head of one comes next,
    // and Rows.Size() means that all are used up. A note placed at Rows.Size() would be left out,
    // which is why Take holds such notes back for the next block.
    for (;;) {
        std::size_t row = Rows.Size();
        if (notes != NotesBefore.end()) row = std::min(row, notes->first);
        if (gaps != Rows.Gaps.end()) row = std::min(row, gaps->first);
        if (marks != Rows.Marks.end()) row = std::min(row, marks->first);
        if (row == Rows.Size()) return;
        const qint64 at = first + qint64(row);
        for (; notes != NotesBefore.end() && notes->first == row; ++notes)
            for (const QString& note : notes->second)
                FEvents.push_back({at, TEvent::Note, note});
        for (; gaps != Rows.Gaps.end() && gaps->first == row; ++gaps) {
            const int lost = gaps->second;
            // FLost is the total over the events held; DropOldest takes the share of dropped gaps
            // off again.
            FLost += lost;
            FEvents.push_back({at, TEvent::Gap,
                               lost == 1 ? QStringLiteral("1 sample lost")
                                         : QStringLiteral("%1 samples lost").arg(lost),
                               lost});
        }
        // One marker text may hold several marks, each of them an event of its own.
        for (; marks != Rows.Marks.end() && marks->first == row; ++marks)
            for (const TMark& mark : FromMarkColumn(marks->second))
                FEvents.push_back({at, TEvent::TKind(mark.Kind), mark.Text});
    }
}

// An estimate will do: vectors that outgrow it still grow by themselves.
void TStore::Reserve(qint64 Rows) {
    FTimes.Reserve(Rows);
    FFlags.Reserve(Rows);
    for (TColumn& column : FValues)
        column.Reserve(Rows);
}

// Drops whole quanta, so fewer rows may go than asked for, and none when it is less than one
// quantum. The DropFront calls rely on such a round number to keep time bases, blocks and nodes
// lined up with row 0.
void TStore::DropOldest(qint64 Rows) {
    Rows = std::min(Rows, this->Rows()) / DropQuantum * DropQuantum;
    if (Rows <= 0) return;
    FTimes.DropFront(Rows);
    if (Has(FirstFlagSeries)) FFlags.DropFront(Rows);
    for (int value = 0; value < Recording::ValueCount; ++value)
        if (Has(value)) FValues[std::size_t(value)].DropFront(Rows);
    // The condition also does the bookkeeping: it runs once for each event, so a gap's lost
    // samples come off once.
    std::erase_if(FEvents, [&](const TEvent& E) {
        if (E.Row < Rows) FLost -= E.Lost;
        return E.Row < Rows;
    });
    for (TEvent& e : FEvents)
        e.Row -= Rows;
    // FFirst grows by what the row indices shrink by, so their sum stays the same for a row that
    // is kept.
    FFirst += Rows;
}

qint32 TStore::At(int Series, qint64 Row) const {
    if (Series >= FirstFlagSeries) return FFlags.At(Row) >> (Series - FirstFlagSeries) & 1;
    return FValues[std::size_t(Series)].At(Row);
}

std::pair<qint32, qint32> TStore::MinMax(int Series, qint64 From, qint64 To) const {
    if (Series < FirstFlagSeries) return FValues[std::size_t(Series)].MinMax(From, To);
    // The least value of a flag is 1 only when all rows have it set; the greatest is 1 as soon as
    // one has.
    const auto [all, any] = FFlags.AndOr(From, To);
    const int bit = Series - FirstFlagSeries;
    return {all >> bit & 1, any >> bit & 1};
}

// Finds the first row at or after a time by halving, which needs times that do not decrease;
// Rows() when there is none. With rows at 0, 10 and 20 ms, 10 gives row 1, 10.5 gives row 2 and 25
// gives 3.
qint64 TStore::RowAt(double TimeMs) const {
    if (!(TimeMs < 1e15)) return Rows(); // beyond any recording (or not a number)
    // A time before the start counts as 0. Below the limit above, the microseconds stay under
    // 1e18, which a qint64 holds.
    const qint64 us = std::llround(std::max(TimeMs, 0.0) * 1000);
    qint64 lo = 0, hi = Rows();
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (FTimes.At(mid) < us)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A span reaching past the rows is cut to them, and a To before From makes it empty. An empty
// span, or a series the store lacks, gives the figures a TSpanStatistics starts with.
TSpanStatistics TStore::Statistics(int Series, qint64 From, qint64 To) const {
    TSpanStatistics s;
    From = std::clamp<qint64>(From, 0, Rows());
    To = std::clamp<qint64>(To, From, Rows());
    if (From == To || !Has(Series)) return s;
    s.N = To - From;
    std::tie(s.Min, s.Max) = MinMax(Series, From, To);
    qint64 sum = 0;
    __int128 squares = 0;
    if (Series < FirstFlagSeries) {
        std::tie(sum, squares) = FValues[std::size_t(Series)].Sums(From, To);
    } else {
        // A flag is 0 or 1 and so equals its own square: one count serves as both sums.
        sum = squares = FFlags.Count(Series - FirstFlagSeries, From, To);
    }
    s.Mean = double(sum) / double(s.N);
    // n * sum of squares - sum^2, exact in integers, then one division: no cancellation.
    const __int128 spread = __int128(s.N) * squares - __int128(sum) * sum;
    // For the values 1, 2 and 3 the spread is 3 * 14 - 6 * 6 = 6, and 6 / 3 / 3 has the root
    // 0.816: the deviation over N, not N - 1.
    s.StdDev = std::sqrt(double(spread) / double(s.N) / double(s.N));
    return s;
}

std::size_t TStore::Bytes() const {
    std::size_t bytes = FTimes.Bytes() + FFlags.Bytes() + FEvents.capacity() * sizeof(TEvent);
    for (const TColumn& column : FValues)
        bytes += column.Bytes();
    return bytes;
}

namespace {
// A block of the file parsed at once, and the blocks cut ahead of the one the owner takes
// next, per parsing thread: enough to keep both cores busy, little memory.
constexpr qint64 BlockBytes = 1 << 20;
constexpr std::size_t BlocksAhead = 3;

} // namespace

// Two to four threads are started, also when the core count is reported as 0 for unknown, which
// makes 6 to 12 blocks ahead. From then on the workers read Device, so the caller must leave it
// alone until the loader is destroyed.
TLoader::TLoader(QIODevice& Device)
    : FDevice(Device), FFileSize(Device.size()),
      FBlocksAhead(BlocksAhead * std::clamp(std::thread::hardware_concurrency(), 2u, 4u)) {
    for (std::size_t thread = 0; thread < FBlocksAhead / BlocksAhead; ++thread)
        FWorkers.emplace_back([this] { Work(); });
}

// A worker busy with a block parses it to the end before it sees the stop, so this may wait that
// long.
TLoader::~TLoader() {
    Cancel();
    for (std::thread& worker : FWorkers)
        worker.join();
}

// Must be called with FLock held: that keeps the reads, the block numbers and the carried line
// start in file order, whichever worker cuts.
bool TLoader::Cut(QByteArray& Block, std::size_t& Number, qint64& End) {
    if (!std::exchange(FHeaderRead, true)) {
        // The first worker to come reads the header. Its reader has read ahead, so what it did not
        // hand out becomes the start of the first block.
        Recording::TReader reader(FDevice);
        if (!reader.ReadHeader()) {
            FError = reader.Error();
            // With the device at its end and no block cut, Take finds nothing left to wait for.
            FDeviceEnd = true;
            return false;
        }
        FHeaderLines = reader.Lines();
        FParser.emplace(reader.ColumnCount(), false);
        FReadTo = reader.Position();
        FCarry = reader.TakeUnread();
    }
    Block.resize(0); // keeps its room
    Block += FCarry;
    FCarry.resize(0);
    while (!FDeviceEnd && Block.size() < BlockBytes) {
        const qsizetype kept = Block.size();
        Block.resize(kept + BlockBytes);
        const qint64 read = FDevice.read(Block.data() + kept, BlockBytes);
        Block.resize(kept + std::max<qint64>(read, 0));
        FDeviceEnd = read <= 0;
    }
    if (Block.isEmpty()) return false;
    // The start of a line at the end waits for the rest of it, unless no line ends in the
    // block (one far too long: the parse says so).
    const qsizetype lastEnd = FDeviceEnd ? -1 : Block.lastIndexOf('\n');
    if (lastEnd >= 0) {
        FCarry.append(Block.sliced(lastEnd + 1));
        Block.truncate(lastEnd + 1);
    }
    // The carried line start is not counted yet, so End is where this block's text ends in the
    // file.
    FReadTo += Block.size();
    End = FReadTo;
    Number = FCut++;
    return true;
}

// Runs without the lock: block and batch belong to the calling thread, and FParser is set once,
// before the first block is cut. Lines are counted from the start of the block, since those before
// it are not known here; Take adds them.
void TLoader::Parse(QByteArrayView Block, TBatch& Batch) const {
    QStringList notes;
    // Adds a row parsed, in order after the first; false (the error set) when it is not.
    const auto add = [&](Recording::TRow& Row) {
        if (Batch.Rows.Size() == 0) {
            // The row before this one is in another block, perhaps not parsed yet, so the first
            // row is put by for Take to check.
            Batch.First = Row;
            Batch.Order.StartAt(Row);
        } else if (QString error = Batch.Order.Follow(Row); !error.isEmpty()) {
            Batch.Error = error;
            return false;
        }
        if (!notes.isEmpty()) Batch.Notes.emplace_back(Batch.Rows.Size(), std::exchange(notes, {}));
        Batch.Rows.Add(Row);
        return true;
    };
    for (qsizetype at = 0; at < Block.size();) {
        // A row as written here, its line end found as it is read.
        Recording::TRow usual;
        const qsizetype length = FParser->ParseLine(Block.sliced(at), Batch.Lines + 1, usual);
        if (length > 0) {
            at += length;
            ++Batch.Lines;
            if (!add(usual)) return;
            continue;
        }
        // Lines the quick parse turned down come here: comment lines, broken ones, and rows that
        // need the full parse.
        const qsizetype newline = Block.indexOf('\n', at);
        const QByteArrayView line =
            Block.sliced(at, (newline < 0 ? Block.size() : newline + 1) - at);
        at += line.size();
        ++Batch.Lines;
        QString error;
        switch (Recording::KindOfLine(line, error)) {
        case Recording::TLineKind::Comment:
            notes << Recording::CommentText(line);
            continue;
        case Recording::TLineKind::Broken:
            Batch.Error = error;
            return;
        case Recording::TLineKind::Row:
            break;
        }
        std::optional<Recording::TRow> row = FParser->Parse(line.trimmed(), Batch.Lines, error);
        if (!row) {
            Batch.Error = error;
            return;
        }
        if (!add(*row)) return;
    }
    // Notes without a row after them get the index past the last row, by which Take knows to pass
    // them on.
    if (!notes.isEmpty()) Batch.Notes.emplace_back(Batch.Rows.Size(), notes);
}

void TLoader::Work() {
    QByteArray block;
    for (;;) {
        TBatch batch;
        std::size_t number = 0;
        {
            std::unique_lock hold(FLock);
            // Waits while enough blocks are cut and not yet taken, which bounds the memory when
            // the owner is slower than the parsing.
            FChanged.wait(hold, [&] { return FStop || FCut < FTaken + FBlocksAhead; });
            const bool cut = !FStop && Cut(block, number, batch.End);
            if (!cut) {
                // A Take that waits must look again, as the device may just have come to its end.
                FChanged.notify_all();
                return;
            }
            if (!FSpareRows.empty()) {
                batch.Rows = std::move(FSpareRows.back());
                FSpareRows.pop_back();
            }
        }
        Parse(block, batch);
        const std::lock_guard hold(FLock);
        // Blocks may be done out of order; the number lets Take pick them in file order.
        FParsed.emplace(number, std::move(batch));
        FChanged.notify_all();
    }
}

bool TLoader::Finish(const QString& Error) {
    const std::lock_guard hold(FLock);
    FError = Error;
    FStop = FTakenAll = true;
    FChanged.notify_all();
    return false;
}

// Appends the next block in file order and tells whether more may come. Without Wait, true may
// also mean that the block is not parsed yet and nothing was added. It is for one thread only, as
// most of what it keeps between calls is used without the lock.
bool TLoader::Take(TStore& Store, bool Wait) {
    if (FTakenAll) return false;
    TBatch batch;
    {
        std::unique_lock hold(FLock);
        const auto allTaken = [&] { return FDeviceEnd && FCarry.isEmpty() && FTaken == FCut; };
        if (Wait)
            FChanged.wait(hold, [&] { return FStop || FParsed.contains(FTaken) || allTaken(); });
        if (FStop) return false;
        const auto parsed = FParsed.find(FTaken);
        if (parsed == FParsed.end()) {
            FTakenAll = allTaken();
            return !FTakenAll;
        }
        batch = std::move(parsed->second);
        FParsed.erase(parsed);
        ++FTaken;
        // Negative until the first block is taken: the header's line count is known only once a
        // worker has read it.
        if (FLinesTaken < 0) FLinesTaken = FHeaderLines;
        FTakenAll = allTaken() && batch.Error.isEmpty();
        FChanged.notify_all();
    }
    // The first block tells how long a row is, so about how many rows the file holds.
    if (!std::exchange(FReserved, true) && batch.End > 0 && FFileSize > batch.End)
        Store.Reserve(
            qint64(double(FFileSize) / double(batch.End) * double(batch.Rows.Size()) * 1.02));
    // The block's rows follow each other; its first must follow the rows taken before.
    if (batch.Rows.Size() > 0) {
        // Follow also sets the first row's Lost, from the counter of the last row taken before.
        const QString error = FOrder.Follow(batch.First);
        if (!error.isEmpty()) {
            const bool notesFirst = !batch.Notes.empty() && batch.Notes.front().first == 0;
            // The line of the block's first row: after 5000 lines taken and two comment lines in
            // front of it, 5003.
            const qint64 line =
                FLinesTaken + (notesFirst ? batch.Notes.front().second.size() : 0) + 1;
            return Finish(QStringLiteral("line %1: %2").arg(line).arg(error));
        }
        // Parse could not count this gap without the row before it. The gap belongs to row 0, so
        // it is the first entry.
        if (batch.First.Missed) batch.Rows.Gaps.front().second = batch.First.Lost;
        FOrder = batch.Order;
    }
    // Comment lines at the end of the block before go with its first row.
    if (!FNotesBefore.isEmpty()) {
        if (batch.Notes.empty() || batch.Notes.front().first != 0)
            batch.Notes.insert(batch.Notes.begin(), {0, {}});
        batch.Notes.front().second = std::exchange(FNotesBefore, {}) + batch.Notes.front().second;
    }
    // In a block of comment lines only, index 0 is also Rows.Size(), so its notes, joined with the
    // earlier ones, are passed on as a whole.
    if (!batch.Notes.empty() && batch.Notes.back().first == batch.Rows.Size()) {
        FNotesBefore = std::move(batch.Notes.back().second);
        batch.Notes.pop_back();
    }
    // The rows before a faulty line are kept: they go into the store before the error is reported.
    Store.Append(batch.Rows, batch.Notes);
    FBytesTaken = batch.End;
    FLinesTaken += batch.Lines;
    if (!batch.Error.isEmpty())
        return Finish(QStringLiteral("line %1: %2").arg(FLinesTaken).arg(batch.Error));
    // The emptied columns go back to the workers, which fill them again without new allocations
    // where the room suffices.
    batch.Rows.Clear();
    const std::lock_guard hold(FLock);
    FSpareRows.push_back(std::move(batch.Rows));
    return !FTakenAll;
}

// The clock is looked at between blocks only, so a call may run over by one block. With Ms at 0 or
// below nothing is taken and the result is true.
bool TLoader::TakeFor(TStore& Store, int Ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < end) {
        const qint64 before = Store.Rows();
        if (!Take(Store, false)) return false;
        if (Store.Rows() == before) break; // none parsed yet: look again later
    }
    return true;
}

void TLoader::Cancel() {
    const std::lock_guard hold(FLock);
    // A load that has already ended keeps its outcome, so the destructor's call adds no error to
    // it.
    if (!FStop && !FTakenAll) FError = QStringLiteral("cancelled");
    FStop = true;
    FChanged.notify_all();
}

QString TLoader::Error() const {
    const std::lock_guard hold(FLock);
    return FError;
}

// Cancel is looked at before each block, so a stop may wait for the block in hand; rows taken
// until then stay in Store. The result is empty when the load went through.
QString Load(QIODevice& Device, TStore& Store, const std::atomic<bool>* Cancel,
             const std::function<void(qint64 Bytes)>& Progress) {
    TLoader loader(Device);
    for (int batch = 0;; ++batch) {
        if (Cancel && Cancel->load()) {
            loader.Cancel();
            break;
        }
        const bool more = loader.Take(Store, true);
        // Every eighth block is reported, and the end of the load in each case.
        if (Progress && (batch % 8 == 0 || !more)) Progress(loader.BytesTaken());
        if (!more) break;
    }
    return loader.Error();
}

} // namespace Review
