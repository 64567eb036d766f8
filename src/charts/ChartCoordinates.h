#pragma once

#include <QObject>

class QCustomPlot;
class QLabel;

// A label beside the pointer over a chart: the X and Y under it (either or both, as chosen),
// and the nearest point's trace, value and sample when one is close. Hidden while the pointer
// is off the chart or pans it.
class TChartCoordinates : public QObject {
public:
    explicit TChartCoordinates(QCustomPlot& Chart);

    void SetShown(bool X, bool Y);
    QLabel* Label() const { return FLabel; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool Wanted() const { return FX || FY; }
    void Move(QPoint At);
    // "CH1 Count: 1012 (sample 1234)" of the point nearest to the pointer, if one is close.
    QString NearestPoint(QPoint Pixel) const;

    QCustomPlot& FChart;
    QLabel* FLabel;
    bool FX = false;
    bool FY = false;
};
