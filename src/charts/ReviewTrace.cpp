/*
 * Maps the chart's keys to the store's rows, and draws, measures and looks up one series through
 * that mapping. Rows turns a span of keys into a half-open span of rows for the statistics, the
 * value range and the drawing, while ValueAt does its own rounding for a single sample. The store
 * is borrowed: it must outlive its use here or be replaced through SetStore.
 */
#include "ReviewTrace.h"

#include <algorithm>
#include <cmath>

TReviewTrace::TReviewTrace(QCPAxis* Key, QCPAxis* Value, const Review::TStore& Store, int Series)
    : TChartTrace(Key, Value), FStore(&Store), FSeries(Series) {
    setName(Review::SeriesName(Series));
    setLineStyle(lsLine); // what the legend's icon shows; the trace draws itself
}

void TReviewTrace::SetLane(double Offset, double Scale) {
    FOffset = Offset;
    FScale = Scale;
}

bool TReviewTrace::HasPoints() const {
    return FStore->Rows() > 0 && FStore->Has(FSeries);
}

std::pair<qint64, qint64> TReviewTrace::Rows(double From, double To) const {
    // Keys count from the store's first row ever: a bounded history drops its oldest.
    const auto row = [this](double X) {
        // Rounding up at both ends gives the rows whose keys lie from From up to, but not
        // including, To. With First() 100 and no offset, 102.3 to 105 gives 3 to 5, that is rows 3
        // and 4. The clamp works on doubles before the cast, so a key far outside cannot overflow
        // qint64.
        return qint64(std::clamp(std::ceil(X - FKeyOffset) - double(FStore->First()), 0.0,
                                 double(FStore->Rows())));
    };
    return {row(From), row(To)};
}

std::optional<int> TReviewTrace::ValueAt(int Sample) const {
    // Rounds down to the last row at or before the sample: with First() 0 and an offset of 0.5,
    // sample 8 gives row 7, which is drawn at key 7.5.
    const qint64 row = qint64(std::floor(Sample - FKeyOffset)) - FStore->First();
    if (!HasPoints() || row < 0 || row >= FStore->Rows()) return std::nullopt;
    return FStore->At(FSeries, row);
}

TCountStatistics TReviewTrace::Statistics(double From, double To) const {
    // Both ends included, as the scope counts the points in view.
    const auto [first, last] = Rows(From, std::floor(To) + 1);
    const Review::TSpanStatistics s = FStore->Statistics(FSeries, first, last);
    TCountStatistics statistics;
    statistics.N = int(std::min<qint64>(s.N, INT_MAX));
    statistics.Min = s.Min;
    statistics.Max = s.Max;
    // Widened before subtracting, as the distance between a large negative and a large positive
    // value may not fit an int.
    statistics.PeakToPeak = qint64(s.Max) - s.Min;
    statistics.Mean = s.Mean;
    statistics.StdDev = s.StdDev;
    statistics.PeakFromMean = std::max(s.Max - s.Mean, s.Mean - s.Min);
    return statistics;
}

QCPRange TReviewTrace::getKeyRange(bool& FoundRange, QCP::SignDomain) const {
    FoundRange = HasPoints();
    return FoundRange ? QCPRange(double(FStore->First()) + FKeyOffset,
                                 double(FStore->First() + FStore->Rows() - 1) + FKeyOffset)
                      : QCPRange();
}

QCPRange TReviewTrace::getValueRange(bool& FoundRange, QCP::SignDomain,
                                     const QCPRange& InKeyRange) const {
    // An empty key range asks for all of it.
    const auto [first, last] = InKeyRange.size() > 0
                                   ? Rows(InKeyRange.lower, std::floor(InKeyRange.upper) + 1)
                                   : std::pair<qint64, qint64>(0, FStore->Rows());
    FoundRange = HasPoints() && first < last;
    if (!FoundRange) return {};
    const auto [lo, hi] = FStore->MinMax(FSeries, first, last);
    return QCPRange(FOffset + FScale * lo, FOffset + FScale * hi);
}

void TReviewTrace::draw(QCPPainter* Painter) {
    if (!HasPoints()) return;
    const QCPAxis& key = *keyAxis();
    const QCPAxis& value = *valueAxis();
    const QRect area = keyAxis()->axisRect()->rect();
    const auto y = [&](qint32 V) { return value.coordToPixel(FOffset + FScale * V); };
    Painter->setPen(QPen(pen().color(), 1));
    applyDefaultAntialiasingHint(Painter);
    Painter->setAntialiasing(false);
    // Reaches one key past the right edge, so that the step towards the next row is drawn up to
    // the edge.
    const auto [first, last] = Rows(key.range().lower, key.range().upper + 1);
    if (last - first <= area.width()) {
        // At most a row a column: each row a point, joined as the steps they are.
        std::optional<QPointF> before;
        for (qint64 row = first; row < last; ++row) {
            const QPointF at(key.coordToPixel(double(FStore->First() + row) + FKeyOffset),
                             y(FStore->At(FSeries, row)));
            if (before) Painter->drawLine(*before, QPointF(at.x(), before->y()));
            if (before) Painter->drawLine(QPointF(at.x(), before->y()), at);
            Painter->drawRect(QRectF(at.x() - 1, at.y() - 1, 2, 2));
            before = at;
        }
        return;
    }
    // Peak detect: every column from the least to the greatest value of the rows under it.
    for (int px = area.left(); px <= area.right(); ++px) {
        // Neighbouring columns share a boundary key; as the span is half-open, a row lying on it
        // belongs to one column and is neither lost nor counted twice.
        const auto [a, b] = Rows(key.pixelToCoord(px), key.pixelToCoord(px + 1));
        if (a >= b) continue;
        const auto [lo, hi] = FStore->MinMax(FSeries, a, b);
        const double top = y(hi), bottom = y(lo);
        // Pixels grow downwards, but a negative scale or a reversed axis swaps the two ends, hence
        // min and max. The added 1 keeps a flat column visible: with both ends at 40 the line runs
        // from 40 to 41.
        Painter->drawLine(QPointF(px, std::min(top, bottom)),
                          QPointF(px, std::max(std::max(top, bottom), std::min(top, bottom) + 1)));
    }
}
