#pragma once

#include "ReviewStore.h"

#include <array>

// The statistics of every series over a span of a recording, taken row by row while the file
// is read: running sums, so that a file of any length is measured in constant memory, and the
// reading may stop once the rows pass the span. The values are taken as the review store
// keeps them: the series are those of the first row, and a row that lacks a value keeps the
// one before.
class TSpanFigures {
public:
    // The span: the rows from FromMs up to, not at, ToMs.
    TSpanFigures(double FromMs, double ToMs) : FFromMs(FromMs), FToMs(ToMs) {}

    // Takes the file's next row; false once the rows have passed the span.
    bool Take(const Recording::TRow& Row);
    qint64 RowsRead() const { return FRowsRead; }
    bool Has(int Series) const { return FPresent >> Series & 1; }
    // Of the span's rows.
    qint64 Rows() const { return FRows; }
    double FirstMs() const { return FFirstMs; }
    double LastMs() const { return FLastMs; }
    // The samples lost in the gaps within the span (not the one before its first row).
    qint64 Lost() const { return FLost; }
    Review::TSpanStatistics Statistics(int Series) const;

private:
    struct TSums {
        qint64 N = 0;
        qint32 Min = 0;
        qint32 Max = 0;
        qint64 Sum = 0;
        __int128 Squares = 0;
    };

    double FFromMs;
    double FToMs;
    qint64 FRowsRead = 0;
    qint64 FRows = 0;
    quint32 FPresent = 0;
    std::array<qint32, Recording::ValueCount> FLast{}; // each value as the last row left it
    std::array<TSums, Review::SeriesCount> FSums{};
    double FFirstMs = 0;
    double FLastMs = 0;
    qint64 FLost = 0;
};
