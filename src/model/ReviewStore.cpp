#include "ReviewStore.h"

#include "SampleDecoder.h"

#include <QIODevice>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace Review {

QString SeriesName(int Series) {
    static const char* const Names[Recording::ValueCount] = {
        "Count", "LTA", "Delta", "Compensation", "Sens multiplier", "Comp multiplier"};
    return Series < FirstFlagSeries ? QString::fromLatin1(Names[Series])
                                    : FlagName(Series - FirstFlagSeries);
}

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
        const qint64 from = (From + next - 1) / next * next;
        const qint64 to = To / next * next;
        const auto visit = [&](qint64 A, qint64 B) {
            if (A >= B) return;
            if (level < 0)
                Rows(A, B);
            else
                Nodes(std::size_t(level), A / unit, B / unit);
        };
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

// Puts the newest row's value into its node of the pyramid's first level; a node complete
// with it goes into its node a level up, and so on. Only complete nodes are ever read, so a
// level above needs to hear of a node only once.
template <typename T, typename TJoin>
void Raise(std::vector<std::vector<std::pair<T, T>>>& Levels, qint64 Row, T Value, int Fan,
           TJoin Join) {
    if (Levels.empty()) Levels.emplace_back();
    qint64 node = Row / Fan;
    std::vector<std::pair<T, T>>& first = Levels[0];
    if (qint64(first.size()) == node)
        first.emplace_back(Value, Value);
    else
        first.back() = Join(first.back(), Value);
    if (Row % Fan != Fan - 1) return;
    for (std::size_t level = 0;; ++level, node /= Fan) {
        const std::pair<T, T> done = Levels[level][std::size_t(node)];
        if (level + 1 == Levels.size()) Levels.emplace_back();
        std::vector<std::pair<T, T>>& above = Levels[level + 1];
        if (qint64(above.size()) == node / Fan)
            above.push_back(done);
        else
            above.back() = Join(Join(above.back(), done.first), done.second);
        if (node % Fan != Fan - 1) return; // the node above is not complete yet
    }
}

// Forgets the first Rows rows' nodes: the levels whose nodes they fill are cut, those above
// made anew from the level below (a join of what is there; a node still incomplete is joined
// again, harmlessly, when it completes).
template <typename T, typename TJoin>
void DropNodes(std::vector<std::vector<std::pair<T, T>>>& Levels, qint64 Rows, int Fan,
               TJoin Join) {
    qint64 size = Fan;
    for (std::size_t level = 0; level < Levels.size(); ++level, size *= Fan) {
        std::vector<std::pair<T, T>>& nodes = Levels[level];
        if (Rows % size == 0) {
            nodes.erase(nodes.begin(),
                        nodes.begin() + std::min<qint64>(Rows / size, qint64(nodes.size())));
            continue;
        }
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

void TColumn::Append(qint32 Value) {
    if (FSize == 0) FBase = Value;
    const qint64 offset = qint64(Value) - FBase;
    if (FBits == 8 && (offset < -128 || offset > 127)) Widen(16);
    if (FBits == 16 && (offset < -32768 || offset > 32767)) Widen(32);
    switch (FBits) {
    case 8:
        F8.push_back(qint8(offset));
        break;
    case 16:
        F16.push_back(qint16(offset));
        break;
    default:
        F32.push_back(Value);
        break;
    }
    Raise(FLevels, FSize, Value, Fan, [](std::pair<qint32, qint32> N, qint32 V) {
        return std::pair(std::min(N.first, V), std::max(N.second, V));
    });
    const std::size_t block = std::size_t(FSize / SumBlock);
    if (block == FBlockSums.size()) FBlockSums.emplace_back(0, 0);
    FBlockSums[block].first += Value;
    FBlockSums[block].second += __int128(Value) * Value;
    ++FSize;
}

void TColumn::Reserve(qint64 Rows) {
    F8.reserve(std::size_t(Rows));
    if (FLevels.empty()) FLevels.emplace_back();
    FLevels[0].reserve(std::size_t(Rows / Fan + 1));
    FBlockSums.reserve(std::size_t(Rows / SumBlock + 1));
}

void TColumn::Widen(int Bits) {
    if (Bits == 16) {
        F16.assign(F8.begin(), F8.end());
        F8 = {};
    } else {
        F32.reserve(std::max(F16.size(), F8.size()));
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

void TStore::TTimes::Append(qint64 Us) {
    const qint64 row = Size();
    if (FBases.empty() || row % 4096 == 0 || Us - FBases.back().second > qint64(UINT32_MAX))
        FBases.emplace_back(row, Us);
    FOffsets.push_back(quint32(Us - FBases.back().second));
}

void TStore::TTimes::DropFront(qint64 Rows) {
    FOffsets.erase(FOffsets.begin(), FOffsets.begin() + Rows);
    // A base stands at every 4096th row, so at the new first row too.
    std::erase_if(FBases, [Rows](const auto& B) { return B.first < Rows; });
    for (auto& base : FBases)
        base.first -= Rows;
}

qint64 TStore::TTimes::At(qint64 Row) const {
    const auto base = std::upper_bound(FBases.begin(), FBases.end(), Row,
                                       [](qint64 R, const auto& B) { return R < B.first; });
    return std::prev(base)->second + FOffsets[std::size_t(Row)];
}

std::size_t TStore::TTimes::Bytes() const {
    return FOffsets.capacity() * 4 + FBases.capacity() * sizeof(FBases[0]);
}

void TStore::TFlags::Append(quint8 Flags) {
    Raise(FLevels, qint64(FRows.size()), Flags, 16, [](std::pair<quint8, quint8> N, quint8 V) {
        return std::pair(quint8(N.first & V), quint8(N.second | V));
    });
    if (FRows.size() % CountBlock == 0) FBlockCounts.emplace_back();
    for (std::size_t bit = 0; bit < 8; ++bit)
        FBlockCounts.back()[bit] += Flags >> bit & 1;
    FRows.push_back(Flags);
}

qint64 TStore::TFlags::Count(int Bit, qint64 From, qint64 To) const {
    qint64 count = 0;
    const auto rows = [&](qint64 A, qint64 B) {
        for (qint64 row = A; row < B; ++row)
            count += FRows[std::size_t(row)] >> Bit & 1;
    };
    const qint64 firstBlock = (From + CountBlock - 1) / CountBlock, lastBlock = To / CountBlock;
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

void TStore::Append(const Recording::TRow& Row, const QStringList& NotesBefore) {
    const qint64 row = Rows();
    if (row == 0) FPresent = Row.Present & ((1u << Recording::ValueCount) - 1);
    if (row == 0 && Row.Has(Recording::ValueCount)) FPresent |= 0xFFu << FirstFlagSeries;
    FTimes.Append(std::llround(Row.TimeMs * 1000));
    for (int value = 0; value < Recording::ValueCount; ++value)
        if (Has(value)) // a value a later row lacks keeps the one before
            FValues[std::size_t(value)].Append(Row.Has(value) || row == 0
                                                   ? Row.Values[std::size_t(value)]
                                                   : FValues[std::size_t(value)].At(row - 1));
    if (Has(FirstFlagSeries)) FFlags.Append(Row.Flags);
    for (const QString& note : NotesBefore)
        FEvents.push_back({row, TEvent::Note, note});
    if (Row.Missed) {
        FLost += Row.Lost;
        FEvents.push_back({row, TEvent::Gap,
                           Row.Lost == 1 ? QStringLiteral("1 sample lost")
                                         : QStringLiteral("%1 samples lost").arg(Row.Lost),
                           Row.Lost});
    }
    if (!Row.Marker.isEmpty())
        for (const TMark& mark : FromMarkColumn(Row.Marker))
            FEvents.push_back({row, TEvent::TKind(mark.Kind), mark.Text});
}

void TStore::Reserve(qint64 Rows) {
    FTimes.Reserve(Rows);
    FFlags.Reserve(Rows);
    for (TColumn& column : FValues)
        column.Reserve(Rows);
}

void TStore::DropOldest(qint64 Rows) {
    Rows = std::min(Rows, this->Rows()) / DropQuantum * DropQuantum;
    if (Rows <= 0) return;
    FTimes.DropFront(Rows);
    if (Has(FirstFlagSeries)) FFlags.DropFront(Rows);
    for (int value = 0; value < Recording::ValueCount; ++value)
        if (Has(value)) FValues[std::size_t(value)].DropFront(Rows);
    std::erase_if(FEvents, [&](const TEvent& E) {
        if (E.Row < Rows) FLost -= E.Lost;
        return E.Row < Rows;
    });
    for (TEvent& e : FEvents)
        e.Row -= Rows;
    FFirst += Rows;
}

qint32 TStore::At(int Series, qint64 Row) const {
    if (Series >= FirstFlagSeries) return FFlags.At(Row) >> (Series - FirstFlagSeries) & 1;
    return FValues[std::size_t(Series)].At(Row);
}

std::pair<qint32, qint32> TStore::MinMax(int Series, qint64 From, qint64 To) const {
    if (Series < FirstFlagSeries) return FValues[std::size_t(Series)].MinMax(From, To);
    const auto [all, any] = FFlags.AndOr(From, To);
    const int bit = Series - FirstFlagSeries;
    return {all >> bit & 1, any >> bit & 1};
}

qint64 TStore::RowAt(double TimeMs) const {
    if (!(TimeMs < 1e15)) return Rows(); // beyond any recording (or not a number)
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
        sum = squares = FFlags.Count(Series - FirstFlagSeries, From, To);
    }
    s.Mean = double(sum) / double(s.N);
    // n * sum of squares - sum^2, exact in integers, then one division: no cancellation.
    const __int128 spread = __int128(s.N) * squares - __int128(sum) * sum;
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
constexpr std::size_t BatchRows = 16384, QueuedBatches = 4;
} // namespace

TLoader::TLoader(QIODevice& Device) : FFileSize(Device.size()) {
    FReading = std::thread([this, &Device] { Read(Device); });
}

TLoader::~TLoader() {
    Cancel();
    FReading.join();
}

void TLoader::Read(QIODevice& Device) {
    Recording::TReader reader(Device);
    reader.KeepRaw(false);
    qsizetype notesSeen = -1; // the header's comment lines are no events
    TBatch batch;
    const auto hand = [&](bool Last) {
        batch.Bytes = reader.Position();
        std::unique_lock hold(FLock);
        FChanged.wait(hold, [&] { return FQueue.size() < QueuedBatches || FStop; });
        if (FStop) return false;
        FQueue.push_back(std::exchange(batch, {}));
        if (Last) {
            FDone = true;
            FError = reader.Error();
        }
        FChanged.notify_all();
        return true;
    };
    while (std::optional<Recording::TRow> row = reader.Next()) {
        if (batch.Rows.empty()) {
            batch.Rows.reserve(BatchRows);
            batch.Notes.reserve(BatchRows);
        }
        const QStringList& comments = reader.Comments();
        if (notesSeen < 0) notesSeen = comments.size();
        batch.Notes.emplace_back();
        if (comments.size() > notesSeen) {
            batch.Notes.back() = comments.mid(notesSeen);
            notesSeen = comments.size();
        }
        batch.Rows.push_back(std::move(*row));
        if (batch.Rows.size() == BatchRows && !hand(false)) return;
    }
    hand(true);
}

bool TLoader::Take(TStore& Store, bool Wait) {
    if (FTakenAll) return false;
    TBatch batch;
    {
        std::unique_lock hold(FLock);
        if (Wait) FChanged.wait(hold, [&] { return !FQueue.empty() || FStop; });
        if (FQueue.empty()) return !FStop;
        batch = std::move(FQueue.front());
        FQueue.pop_front();
        FTakenAll = FDone && FQueue.empty();
        FChanged.notify_all();
    }
    // The first batch tells how long a row is, so about how many rows the file holds.
    if (!std::exchange(FReserved, true) && batch.Bytes > 0 && FFileSize > batch.Bytes)
        Store.Reserve(
            qint64(double(FFileSize) / double(batch.Bytes) * double(batch.Rows.size()) * 1.02));
    for (std::size_t i = 0; i < batch.Rows.size(); ++i)
        Store.Append(batch.Rows[i], batch.Notes[i]);
    FBytesTaken = batch.Bytes;
    return !FTakenAll;
}

bool TLoader::TakeFor(TStore& Store, int Ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < end) {
        const qint64 before = Store.Rows();
        if (!Take(Store, false)) return false;
        if (Store.Rows() == before) break; // none read yet: look again later
    }
    return true;
}

void TLoader::Cancel() {
    const std::lock_guard hold(FLock);
    if (!FStop && !FTakenAll) FError = QStringLiteral("cancelled");
    FStop = true;
    FChanged.notify_all();
}

QString TLoader::Error() const {
    const std::lock_guard hold(FLock);
    return FError;
}

QString Load(QIODevice& Device, TStore& Store, const std::atomic<bool>* Cancel,
             const std::function<void(qint64 Bytes)>& Progress) {
    TLoader loader(Device);
    for (int batch = 0;; ++batch) {
        if (Cancel && Cancel->load()) {
            loader.Cancel();
            break;
        }
        const bool more = loader.Take(Store, true);
        if (Progress && (batch % 8 == 0 || !more)) Progress(loader.BytesTaken());
        if (!more) break;
    }
    return loader.Error();
}

} // namespace Review
