#pragma once

#include "ChartLegend.h"
#include "ReviewStore.h"

// A series of a reviewed recording, drawn from the store by pixel column: a line from the
// least to the greatest value of the rows under each column, as an oscilloscope's peak
// detect shows them, so that no spike is lost however far the view is zoomed out; single
// rows as points once a column holds at most one. Flags are drawn in a lane of their own:
// Offset + Scale x the value.
class TReviewTrace : public TChartTrace {
public:
    TReviewTrace(QCPAxis* Key, QCPAxis* Value, const Review::TStore& Store, int Series);

    void SetLane(double Offset, double Scale);
    // Draws from another store (a window showing another recording).
    void SetStore(const Review::TStore& Store) { FStore = &Store; }
    // Shifts the series along the key axis: its row R is drawn at key First() + R + Offset
    // (a recording compared with another, aligned at an event of each).
    void SetKeyOffset(double Offset) { FKeyOffset = Offset; }
    int Series() const { return FSeries; }

    bool HasPoints() const override;
    std::optional<int> ValueAt(int Sample) const override;
    TCountStatistics Statistics(double From, double To) const override;
    QCPRange getKeyRange(bool& FoundRange, QCP::SignDomain InSignDomain) const override;
    // Of the rows in the key range (an empty one: of all rows).
    QCPRange getValueRange(bool& FoundRange, QCP::SignDomain InSignDomain,
                           const QCPRange& InKeyRange) const override;

protected:
    void draw(QCPPainter* Painter) override;

private:
    // The rows of the store from key From to key To, clamped to those it has.
    std::pair<qint64, qint64> Rows(double From, double To) const;

    const Review::TStore* FStore;
    int FSeries;
    double FOffset = 0;
    double FScale = 1;
    double FKeyOffset = 0;
};
