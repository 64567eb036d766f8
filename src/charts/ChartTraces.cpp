/*
 * Helpers that work on a chart's graphs and its X axis and keep no state of their own.
 * MakeSampleAxis installs the ticker once; SpaceSampleTicks then adjusts that ticker's count to
 * the current range and width.
 */
#include "ChartTraces.h"

#include "ChartLegend.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ChartTraces {

std::vector<QCPGraph*> WithPoints(const QCustomPlot& Chart) {
    std::vector<QCPGraph*> withPoints;
    for (int i = 0; i < Chart.graphCount(); ++i) {
        QCPGraph* graph = Chart.graph(i);
        // A TChartTrace is asked itself whether it has points; its graph data container is
        // consulted only for plain graphs.
        const auto* trace = dynamic_cast<const TChartTrace*>(graph);
        if (graph->visible() && (trace ? trace->HasPoints() : !graph->data()->isEmpty()))
            withPoints.push_back(graph);
    }
    return withPoints;
}

int SampleNumber(double X) {
    constexpr double Limit = 1e9;
    // Clamped before rounding, since a value beyond an int could not be converted: 1e12 gives
    // 1000000000.
    return int(std::lround(std::clamp(X, -Limit, Limit)));
}

void MakeSampleAxis(QCustomPlot& Chart, int Step) {
    auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
    ticker->setTickStep(Step);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    QCPAxis& x = *Chart.xAxis;
    x.setTicker(ticker);
    x.setNumberFormat("f");
    x.setNumberPrecision(0);
    x.setLabel("Sample");
}

void SpaceSampleTicks(QCustomPlot& Chart) {
    QCPAxis* x = Chart.xAxis;
    const double widest = std::max(std::abs(x->range().lower), std::abs(x->range().upper));
    const QString label = QString::number(std::min(widest, 1e9), 'f', 0);
    // Room for a minus sign is counted even when the range is positive, plus 16 pixels between
    // labels.
    const int room = QFontMetrics(x->tickLabelFont()).horizontalAdvance('-' + label) + 16;
    // The ticker rounds the step to a readable one, down by up to a half.
    x->ticker()->setTickCount(std::max(1, Chart.axisRect()->width() * 2 / (3 * room)));
}

} // namespace ChartTraces
