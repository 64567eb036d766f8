#include "ChartStatistics.h"

#include "ChartCursors.h"
#include "ChartLegend.h"
#include "ChartTraces.h"

#include <QFontDatabase>
#include <QLabel>
#include <qcustomplot.h>

TChartStatistics::TChartStatistics(QCustomPlot& Chart, const TChartCursors& Cursors,
                                   QWidget* Parent)
    : QObject(&Chart), FChart(Chart), FCursors(Cursors) {
    // The strip's height follows the lines only, so that a new text does not resize the chart.
    // The label stands in the strip without a layout: a new text, at every refresh, then asks
    // the strip alone and not the whole window to lay out again.
    FStrip = new QWidget(Parent);
    FStrip->setObjectName("ReadingsStrip");
    FStrip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    FStrip->installEventFilter(this);
    FStrip->hide();
    FLabel = new QLabel(FStrip);
    FLabel->setObjectName("ReadingsLabel");
    FLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Selectable text is laid out as a document at every paint; the figures change at every
    // refresh, so the label becomes selectable only while the pointer is over it.
    FLabel->installEventFilter(this);
    FLabel->setContentsMargins(6, 2, 6, 2);
    FLabel->setAutoFillBackground(true);
    QPalette white = FLabel->palette();
    white.setColor(QPalette::Window, Qt::white);
    FLabel->setPalette(white);
    connect(&Chart, &QCustomPlot::beforeReplot, this, &TChartStatistics::Update);
}

void TChartStatistics::SetStatisticsShown(bool Shown) {
    FStatisticsShown = Shown;
    FChart.replot(QCustomPlot::rpQueuedReplot);
}

void TChartStatistics::Update() {
    QStringList lines;
    const std::vector<QCPGraph*> traces = ChartTraces::WithPoints(FChart);
    if (FStatisticsShown) {
        const QCPRange view = FChart.xAxis->range();
        for (const QCPGraph* graph : traces) {
            const auto* trace = dynamic_cast<const TChartTrace*>(graph);
            if (!trace) {
                FVisibleValues.clear();
                const auto end = graph->data()->findEnd(view.upper, false);
                for (auto it = graph->data()->findBegin(view.lower, false); it != end; ++it)
                    FVisibleValues.push_back(qRound(it->value));
            }
            lines << ScopeReadings::StatisticsLine(graph->name(),
                                                   trace ? trace->Statistics(view.lower, view.upper)
                                                         : Describe(FVisibleValues));
        }
    }
    lines << ScopeReadings::CursorLines(FCursors.Positions(), FCursors.Values(traces));
    const QString text = lines.join('\n');
    if (text == FLabel->text()) return;
    FLabel->setText(text);
    const QMargins margins = FLabel->contentsMargins();
    FStrip->setFixedHeight(int(lines.size()) * FLabel->fontMetrics().lineSpacing() + margins.top() +
                           margins.bottom() + 2);
    FStrip->setVisible(!lines.isEmpty());
}

bool TChartStatistics::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FStrip && Event->type() == QEvent::Resize) FLabel->setGeometry(FStrip->rect());
    if (Watched == FLabel) {
        if (Event->type() == QEvent::Enter)
            FLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        else if (Event->type() == QEvent::Leave && !FLabel->hasSelectedText())
            FLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    return false;
}
