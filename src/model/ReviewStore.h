#pragma once

#include "HugePages.h"
#include "Recording.h"
#include "ScopeMarkers.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// What a review shows of a recording: the recorded values and the eight system flags (as 0/1
// steps), each a series.
namespace Review {

constexpr int FirstFlagSeries = Recording::ValueCount;
constexpr int SeriesCount = FirstFlagSeries + 8;
constexpr int TouchSeries = FirstFlagSeries + 7; // the activation flag
// "Count", "LTA", "Delta", "Compensation", "Sens multiplier", "Comp multiplier", then the
// flags as the window names them ("RF Noise").
QString SeriesName(int Series);

// A series' values kept in the width they need (8, 16 or 32 bits from the first value,
// widened once a value does not fit), with the minimum and maximum of every 16, 256, 4096 ...
// rows for any zoom, and the sums of every 256 rows for exact statistics of any span.
class TColumn {
public:
    void Append(std::span<const qint32> Values);
    // Room for this many rows of 8 bits, so that a file of known size grows in place.
    void Reserve(qint64 Rows);
    // Forgets the first Rows rows, a multiple of DropQuantum.
    void DropFront(qint64 Rows);
    qint64 Size() const { return FSize; }
    qint32 At(qint64 Row) const;
    // The least and greatest value of rows From to To (To excluded, From < To).
    std::pair<qint32, qint32> MinMax(qint64 From, qint64 To) const;
    // The sum and the sum of squares of rows From to To, exact.
    std::pair<qint64, __int128> Sums(qint64 From, qint64 To) const;
    std::size_t Bytes() const;

private:
    static constexpr int Fan = 16;       // rows per pyramid node, and nodes per node above
    static constexpr int SumBlock = 256; // rows per sum block
    void Widen(int Bits);

    int FBits = 8;
    qint32 FBase = 0;
    THugeVector<qint8> F8;
    THugeVector<qint16> F16;
    THugeVector<qint32> F32;
    qint64 FSize = 0;
    std::vector<std::vector<std::pair<qint32, qint32>>> FLevels; // [0]: per Fan rows
    std::vector<std::pair<qint64, __int128>> FBlockSums;         // per SumBlock rows
};

// Something that happened at a row: a mark, a gap in the samples, a comment line.
struct TEvent {
    enum TKind { Write, Power, Flag, User, Gap, Note };
    qint64 Row = 0;
    TKind Kind = User;
    QString Text;
    int Lost = 0; // a gap's samples
};
constexpr int EventKindCount = 6;
// "Writes", "Power, supply, link", "Flags", "User marks", "Gaps", "Notes"
QString EventKindName(TEvent::TKind Kind);

// n, min, max, peak-to-peak, mean and standard deviation of a series over a span.
struct TSpanStatistics {
    qint64 N = 0;
    qint32 Min = 0;
    qint32 Max = 0;
    double Mean = 0;
    double StdDev = 0;
};

// Rows column by column, as the store keeps them: what the loader's threads make of a block
// of a file, so that the store takes each series whole rather than row by row.
struct TRowColumns {
    std::vector<qint64> TimesUs;
    std::array<std::vector<qint32>, Recording::ValueCount> Values; // 0 where a row lacks one
    std::vector<quint8> Flags;
    std::vector<quint8> Present;                        // each row's, as a row's Present
    quint8 PresentInAll = 0xFF;                         // the values every row has
    std::vector<std::pair<std::size_t, int>> Gaps;      // rows after lost samples, how many
    std::vector<std::pair<std::size_t, QString>> Marks; // rows with a marker, its text

    void Add(const Recording::TRow& Row);
    std::size_t Size() const { return TimesUs.size(); }
    void Clear(); // keeps the room
};

// A recording held for review: the times, every series the file has, and the events. Rows
// are appended (by a loader or the live run) and read by row number; the series a file does
// not have are absent.
class TStore {
public:
    // Rows are dropped from the front in multiples of this (a pyramid node of 65,536 rows).
    static constexpr qint64 DropQuantum = 65536;

    // The comment lines read before a row, by its index among the rows appended.
    using TNotes = std::vector<std::pair<std::size_t, QStringList>>;
    void Append(const TRowColumns& Rows, const TNotes& NotesBefore = {});
    void Append(const Recording::TRow& Row);
    // Room for about this many rows.
    void Reserve(qint64 Rows);
    // Forgets the oldest rows (rounded down to a multiple of DropQuantum) and their events,
    // as a bounded history does; the rows held are then numbered from 0 again, First() tells
    // the number the first of them had.
    void DropOldest(qint64 Rows);
    qint64 First() const { return FFirst; }
    qint64 Rows() const { return FTimes.Size(); }
    bool Has(int Series) const { return FPresent >> Series & 1; }
    qint32 At(int Series, qint64 Row) const;
    // The least and greatest value of a series over rows From to To (To excluded, From < To).
    std::pair<qint32, qint32> MinMax(int Series, qint64 From, qint64 To) const;
    double TimeMs(qint64 Row) const { return double(FTimes.At(Row)) / 1000.0; }
    // The first row at or after the time (Rows() when none).
    qint64 RowAt(double TimeMs) const;
    const std::vector<TEvent>& Events() const { return FEvents; }
    // The samples lost in the gaps.
    qint64 Lost() const { return FLost; }
    TSpanStatistics Statistics(int Series, qint64 From, qint64 To) const;
    // Memory held, for the budget of a live history and the benchmarks.
    std::size_t Bytes() const;

private:
    // Times in microseconds, 32 bits from a base kept every 4096 rows (and anew where a long
    // pause would overflow them).
    class TTimes {
    public:
        void Append(std::span<const qint64> Us);
        void Reserve(qint64 Rows) { FOffsets.reserve(std::size_t(Rows)); }
        void DropFront(qint64 Rows);
        qint64 Size() const { return qint64(FOffsets.size()); }
        qint64 At(qint64 Row) const;
        std::size_t Bytes() const;

    private:
        THugeVector<quint32> FOffsets;
        std::vector<std::pair<qint64, qint64>> FBases; // first row, its time
    };

    // The flags, a byte a row, with the AND and OR of every 16, 256 ... rows and each bit's
    // count per block of rows.
    class TFlags {
    public:
        void Append(std::span<const quint8> Flags);
        void Reserve(qint64 Rows) { FRows.reserve(std::size_t(Rows)); }
        void DropFront(qint64 Rows);
        quint8 At(qint64 Row) const { return FRows[size_t(Row)]; }
        std::pair<quint8, quint8> AndOr(qint64 From, qint64 To) const;
        // The rows of From to To (To excluded) with the bit set.
        qint64 Count(int Bit, qint64 From, qint64 To) const;
        std::size_t Bytes() const;

    private:
        static constexpr qint64 CountBlock = 256; // rows per block of set-bit counts
        THugeVector<quint8> FRows;
        std::vector<std::array<quint16, 8>> FBlockCounts;
        std::vector<std::vector<std::pair<quint8, quint8>>> FLevels;
    };

    TTimes FTimes;
    std::array<TColumn, Recording::ValueCount> FValues;
    std::vector<qint32> FColumnRun; // a series' values of the rows being appended
    TRowColumns FOneRow;            // a row appended on its own, kept for its room
    TFlags FFlags;
    std::vector<TEvent> FEvents;
    quint32 FPresent = 0;
    qint64 FLost = 0;
    qint64 FFirst = 0;
};

// Reads a recording on threads of its own: blocks of whole lines are parsed on both cores at
// once, while the thread that owns the store takes the blocks parsed, in the file's order,
// into it (Take), checking each row against the one before. A window shows the part read at
// once and stays responsive.
class TLoader {
public:
    explicit TLoader(QIODevice& Device);
    ~TLoader(); // stops the reading
    TLoader(const TLoader&) = delete;
    TLoader& operator=(const TLoader&) = delete;

    // Puts the next block of rows parsed into Store, waiting for it when Wait is set; false
    // once the whole file (or all up to a bad line) is in it, or the loading was cancelled.
    bool Take(TStore& Store, bool Wait);
    // Takes the blocks parsed for up to Ms milliseconds, not waiting for more (a window's
    // slice between two looks at the user's input); false as Take.
    bool TakeFor(TStore& Store, int Ms);
    void Cancel();
    // The bad line named, "cancelled", or empty; valid once Take said it was done.
    QString Error() const;
    // Bytes of the file read into the store, and the file's size.
    qint64 BytesTaken() const { return FBytesTaken; }
    qint64 FileSize() const { return FFileSize; }

private:
    // A block of the file's lines as parsed.
    struct TBatch {
        TRowColumns Rows;
        // The comment lines before a row (by its index; Rows.Size() for those at the end).
        std::vector<std::pair<std::size_t, QStringList>> Notes;
        // The rows are in order after the first; the first, for the owner to check against
        // the rows before it, and the order after the last, for the next block's first.
        Recording::TRow First;
        Recording::TRowOrder Order;
        qint64 Lines = 0; // in the block
        QString Error;    // of the line after the rows, when one was bad
        qint64 End = 0;   // where the block ends in the file
    };
    // The next block of whole lines and its number, read under FLock; false at the end.
    bool Cut(QByteArray& Block, std::size_t& Number, qint64& End);
    void Parse(QByteArrayView Block, TBatch& Batch) const;
    void Work();
    bool Finish(const QString& Error);

    QIODevice& FDevice;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    // Reading (under FLock): the header read, the rest of the file cut into blocks.
    bool FHeaderRead = false;
    std::optional<Recording::TRowParser> FParser;
    qint64 FHeaderLines = 0;
    QByteArray FCarry; // the start of a line cut off at a block's end
    qint64 FReadTo = 0;
    bool FDeviceEnd = false;
    std::size_t FCut = 0;
    std::map<std::size_t, TBatch> FParsed;
    // Rows taken, kept for their room: a block's rows need no new memory.
    std::vector<TRowColumns> FSpareRows;
    bool FStop = false;
    QString FError;
    // Taking (the owner's thread).
    std::size_t FTaken = 0;
    bool FTakenAll = false;
    Recording::TRowOrder FOrder;
    QStringList FNotesBefore; // comment lines at a block's end, before the next block's row
    qint64 FLinesTaken = -1;
    qint64 FBytesTaken = 0;
    qint64 FFileSize = 0;
    bool FReserved = false;
    // Blocks cut ahead of the one taken next, at most: a few for each parsing thread (set
    // before they start, which read it).
    const std::size_t FBlocksAhead;
    std::vector<std::thread> FWorkers;
};

// Reads a whole recording into a store, telling its progress (bytes read) now and then;
// stops early when Cancel is set. The reader's error (the bad line named) is returned; the
// rows before it are in the store.
QString Load(QIODevice& Device, TStore& Store, const std::atomic<bool>* Cancel = nullptr,
             const std::function<void(qint64 Bytes)>& Progress = {});

} // namespace Review
