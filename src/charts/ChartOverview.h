#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCPRange;
class QCustomPlot;

// A strip above a chart that shows all of its data in small, with the part the chart shows as
// a box: a click or a drag moves the chart's view there, its width kept. The data is asked for
// by key range, a pixel column at a time, so a store's pyramid answers at once.
class TChartOverview : public QWidget {
public:
    // All the keys there are (nothing: no data yet).
    using TWhole = std::function<std::optional<QCPRange>()>;
    // The least and greatest value between two keys; nothing where there is none.
    using TValues = std::function<std::optional<std::pair<double, double>>(double, double)>;

    TChartOverview(QCustomPlot& Chart, TWhole Whole, TValues Values, QWidget* Parent);

    // The key under a point of the strip.
    double KeyAt(int X) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    void MoveViewTo(int X);

    QCustomPlot& FChart;
    TWhole FWhole;
    TValues FValues;
};
