#pragma once

#include <vector>

class QCPGraph;
class QCustomPlot;

// The traces of a chart: its graphs. The pieces attached to a chart read what they show from
// them, so a chart window only keeps its graphs' data up to date.
namespace ChartTraces {

// The chart's shown graphs that have points, in the order they were made.
std::vector<QCPGraph*> WithPoints(const QCustomPlot& Chart);

// The whole sample number nearest to X, kept far from the ends of an int however far the
// view was panned.
int SampleNumber(double X);

// Makes the X axis count samples: whole numbers at multiples of Step, labelled "Sample".
void MakeSampleAxis(QCustomPlot& Chart, int Step);
// As many X ticks as the widest label leaves room for: zoomed out, the step grows in
// multiples of the axis's step instead of the labels running together. Before each replot.
void SpaceSampleTicks(QCustomPlot& Chart);

} // namespace ChartTraces
