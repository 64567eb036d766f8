#pragma once

#include <QObject>

#include <qcustomplot.h>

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
class TChartTrace : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void drawLegendIcon(QCPPainter* Painter, const QRectF& Rect) const override;
};
