/*
 * Turns a chart's traces and markers into CSV text, and writes text to a file the user picks. The
 * two functions do not call each other: the caller hands Save a function that makes the text.
 */
#include "ChartExport.h"

#include "ChartTraces.h"
#include "ModalDialogs.h"
#include "SafeFile.h"
#include "ScopeExport.h"

#include <qcustomplot.h>

namespace ChartExport {

QByteArray TracesCsv(const QCustomPlot& Chart, const TScopeMarkers* Markers) {
    std::vector<ScopeExport::TTrace> traces;
    for (const QCPGraph* graph : ChartTraces::WithPoints(Chart)) {
        ScopeExport::TTrace trace{graph->name(), {}};
        trace.Points.reserve(std::size_t(graph->data()->size()));
        for (const QCPGraphData& point : *graph->data())
            trace.Points.emplace_back(point.key, point.value);
        traces.push_back(std::move(trace));
    }
    std::vector<TScopeMarker> markers;
    // A null Markers ends the loop at once, and the table is made without markers.
    for (std::size_t i = 0; Markers && i < Markers->Count(); ++i)
        markers.push_back((*Markers)[i]);
    return ScopeExport::Csv(traces, markers);
}

void Save(TModalDialogs& Dialogs, const QString& Caption, const QString& Stem,
          const std::function<QByteArray()>& Text) {
    const QString path = Dialogs.SaveFile(Caption, Stem, {"CSV files (*.csv)"});
    if (path.isEmpty()) return;
    // Text() runs only after a path is chosen, so a cancelled dialog builds nothing.
    const QString error = SafeFile::Write(path, Text());
    if (!error.isEmpty())
        Dialogs.ReportError(QStringLiteral("Cannot write %1: %2").arg(path, error));
}

} // namespace ChartExport
