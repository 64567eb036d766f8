#pragma once

#include <QObject>

#include <vector>

class QCustomPlot;
class QLabel;
class QWidget;
class TChartCursors;

// The strip under a chart: the statistics of each trace with points over the visible samples
// (while shown), and what the cursors read. Brought up to date before each replot; hidden
// while it has nothing to say. The window puts Strip() under its chart.
class TChartStatistics : public QObject {
public:
    TChartStatistics(QCustomPlot& Chart, const TChartCursors& Cursors, QWidget* Parent);

    void SetStatisticsShown(bool Shown);
    QWidget* Strip() const { return FStrip; }
    QLabel* Label() const { return FLabel; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Update();

    QCustomPlot& FChart;
    const TChartCursors& FCursors;
    QWidget* FStrip;
    QLabel* FLabel;
    bool FStatisticsShown = true;
    std::vector<int> FVisibleValues; // kept for the statistics of each replot
};
