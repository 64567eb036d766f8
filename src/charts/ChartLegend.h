#pragma once

#include "CountStatistics.h"

#include <QObject>

#include <qcustomplot.h>

#include <optional>
#include <vector>

// A chart's legend: it names the traces that have points, in a corner of the plot, brought up
// to date before each replot; hidden while it would name none or is switched off.
class TChartLegend : public QObject {
public:
    explicit TChartLegend(QCustomPlot& Chart,
                          Qt::Alignment Corner = Qt::AlignBottom | Qt::AlignRight);

    void SetShown(bool Shown);

private:
    void Update();

    QCustomPlot& FChart;
    bool FShown = true;
    std::vector<QCPGraph*> FNamed; // the traces the legend names now
};

// A trace whose legend icon shows its points' shape large enough to be told apart: a square
// for square points, a row of dots for dots (a single pixel would not show), else its line.
// The pieces read a trace through it: a trace that draws from a store of its own rather than
// from the graph's data (a review's) answers for itself.
class TChartTrace : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

    virtual bool HasPoints() const { return !data()->isEmpty(); }
    // The value at a whole sample number; nothing where the trace has no point.
    virtual std::optional<int> ValueAt(int Sample) const;
    // The statistics of the points from From to To (both included).
    virtual TCountStatistics Statistics(double From, double To) const;

protected:
    void drawLegendIcon(QCPPainter* Painter, const QRectF& Rect) const override;
};
