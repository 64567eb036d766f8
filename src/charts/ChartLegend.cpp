/*
 * Keeps a chart's legend in step with the traces that have points, and lets a trace draw its icon
 * and answer for its values. Update hangs on the chart's beforeReplot signal, so SetShown only
 * stores the switch and queues a replot.
 */
#include "ChartLegend.h"

#include "ChartTraces.h"

TChartLegend::TChartLegend(QCustomPlot& Chart, Qt::Alignment Corner)
    : QObject(&Chart), FChart(Chart) {
    // Otherwise the chart would list each new graph by itself, even one without points.
    Chart.setAutoAddPlottableToLegend(false);
    Chart.axisRect()->insetLayout()->setInsetAlignment(0, Corner);
    Chart.legend->setBrush(QColor(255, 255, 255, 210));
    Chart.legend->setVisible(false);
    connect(&Chart, &QCustomPlot::beforeReplot, this, &TChartLegend::Update);
}

void TChartLegend::SetShown(bool Shown) {
    FShown = Shown;
    FChart.replot(QCustomPlot::rpQueuedReplot);
}

void TChartLegend::Update() {
    std::vector<QCPGraph*> named;
    if (FShown) named = ChartTraces::WithPoints(FChart);
    FChart.legend->setVisible(!named.empty());
    // The items are rebuilt only when the set or order of traces changes, not at every replot.
    if (named == FNamed) return;
    FNamed = named;
    FChart.legend->clearItems();
    for (QCPGraph* trace : named)
        trace->addToLegend();
}

void TChartTrace::drawLegendIcon(QCPPainter* Painter, const QRectF& Rect) const {
    const QCPScatterStyle::ScatterShape shape = scatterStyle().shape();
    if (shape != QCPScatterStyle::ssSquare && shape != QCPScatterStyle::ssDot) {
        QCPGraph::drawLegendIcon(Painter, Rect);
        return;
    }
    const QColor colour = pen().color();
    Painter->setPen(QPen(colour, 1));
    Painter->setBrush(colour);
    const QPointF c = Rect.center();
    // The square is 6 pixels wide; the dots sit 6 pixels apart around the centre.
    if (shape == QCPScatterStyle::ssSquare)
        Painter->drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
    else
        for (int i = -1; i <= 1; ++i)
            Painter->drawEllipse(QPointF(c.x() + i * 6, c.y()), 1.2, 1.2);
}

std::optional<int> TChartTrace::ValueAt(int Sample) const {
    const auto point = data()->findBegin(Sample, false);
    // The end test must come first, as the end iterator has no point to read.
    if (point == data()->constEnd() || point->key != Sample) return std::nullopt;
    return qRound(point->value);
}

TCountStatistics TChartTrace::Statistics(double From, double To) const {
    thread_local std::vector<int> values; // kept for the statistics of each replot
    values.clear();
    const auto end = data()->findEnd(To, false);
    // Runs until it meets the end found above, so From must not lie above To. With a point at each
    // sample, 10 to 20 gives 11 values.
    for (auto it = data()->findBegin(From, false); it != end; ++it)
        values.push_back(qRound(it->value));
    return Describe(values);
}
