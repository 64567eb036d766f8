#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QCustomPlot;
class TModalDialogs;
class TScopeMarkers;

// A chart's data written to a file the user chooses.
namespace ChartExport {

// The points of the chart's traces with points, named as the legend names them, and the
// markers (when given) at their samples, as a CSV table.
QByteArray TracesCsv(const QCustomPlot& Chart, const TScopeMarkers* Markers = nullptr);

// Asks for a CSV file (Caption, the name proposed from Stem) and writes Text() to it; a
// failure goes to the dialog hook's error report, the old file kept.
void Save(TModalDialogs& Dialogs, const QString& Caption, const QString& Stem,
          const std::function<QByteArray()>& Text);

} // namespace ChartExport
