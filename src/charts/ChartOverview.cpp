/*
 * Draws a strip that squeezes a whole recording into its width, with a red box over the part the
 * chart shows. The strip stores no data: a paint asks FWhole for the key range and FValues for the
 * values again, and the chart's afterReplot signal schedules that paint. The mouse works the other
 * way: a pixel becomes a key, the chart's X range moves there, and the replot that follows
 * repaints the box.
 */
#include "ChartOverview.h"

#include <QMouseEvent>
#include <QPainter>
#include <qcustomplot.h>

#include <algorithm>
#include <vector>

TChartOverview::TChartOverview(QCustomPlot& Chart, TWhole Whole, TValues Values, QWidget* Parent)
    : QWidget(Parent), FChart(Chart), FWhole(std::move(Whole)), FValues(std::move(Values)) {
    setObjectName("ChartOverview");
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setToolTip("The whole recording: click or drag to move the view there");
    // The box follows the view, the data what the chart was last drawn with.
    connect(&Chart, &QCustomPlot::afterReplot, this, qOverload<>(&QWidget::update));
}

// Pixel 0 is the first key and the last pixel the last one: in a strip 101 pixels wide over keys 0
// to 1000, X = 50 gives 500. X is not clamped, so a drag past an edge gives a key outside the
// data.
double TChartOverview::KeyAt(int X) const {
    const std::optional<QCPRange> whole = FWhole();
    if (!whole || width() <= 1) return 0;
    return whole->lower + whole->size() * double(X) / double(width() - 1);
}

void TChartOverview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const std::optional<QCPRange> whole = FWhole();
    if (!whole || whole->size() <= 0) return;
    // A column's least and greatest value, scaled to all of them.
    std::vector<std::optional<std::pair<double, double>>> columns(
        static_cast<std::size_t>(width()));
    double lowest = 0, highest = 0;
    bool any = false;
    for (int x = 0; x < width(); ++x) {
        auto& column = columns[std::size_t(x)];
        column = FValues(KeyAt(x), KeyAt(x + 1));
        // A column without values stays empty and leaves the scale alone; the flag lets the first
        // real value replace the starting zeros.
        if (!column) continue;
        lowest = any ? std::min(lowest, column->first) : column->first;
        highest = any ? std::max(highest, column->second) : column->second;
        any = true;
    }
    // At least 1, so that a flat trace does not divide by zero. At a height of 44 the lowest value
    // lands on y = 41 and the highest on y = 3.
    const double span = std::max(highest - lowest, 1.0);
    const auto y = [&](double V) { return height() - 3 - (V - lowest) / span * (height() - 6); };
    painter.setPen(QColor(0, 0, 255));
    for (int x = 0; x < width(); ++x)
        if (const auto& column = columns[std::size_t(x)])
            painter.drawLine(QPointF(x, y(column->second)), QPointF(x, y(column->first)));
    // The part in view.
    const QCPRange view = FChart.xAxis->range();
    const auto pixel = [&](double Key) {
        return (Key - whole->lower) / whole->size() * double(width() - 1);
    };
    const double left = std::clamp(pixel(view.lower), 0.0, double(width() - 1));
    // However small the view is against the recording, the box stays two pixels wide and can be
    // seen.
    const double right = std::max(std::min(pixel(view.upper), double(width() - 1)), left + 2);
    painter.setPen(QPen(QColor(200, 0, 0), 1));
    painter.setBrush(QColor(200, 0, 0, 40));
    painter.drawRect(QRectF(left, 1, right - left, height() - 3));
}

void TChartOverview::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) MoveViewTo(Event->position().toPoint().x());
}

void TChartOverview::mouseMoveEvent(QMouseEvent* Event) {
    if (Event->buttons() & Qt::LeftButton) MoveViewTo(Event->position().toPoint().x());
}

void TChartOverview::MoveViewTo(int X) {
    // Without data KeyAt answers 0, which would throw the view to the origin.
    if (!FWhole()) return;
    const double half = FChart.xAxis->range().size() / 2;
    const double key = KeyAt(X);
    FChart.xAxis->setRange(key - half, key + half);
    FChart.replot(QCustomPlot::rpQueuedReplot);
}
