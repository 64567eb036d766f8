#pragma once

#include <qcustomplot.h>

// What a chart piece draws over the traces from its own state: inside the plot, on whole
// pixels, on the chart's main layer.
class TChartOverlay : public QCPLayerable {
public:
    explicit TChartOverlay(QCustomPlot& Chart) : QCPLayerable(&Chart, "main") {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* Painter) const override {
        applyAntialiasingHint(Painter, false, QCP::aeOther);
    }
    QRect clipRect() const override { return parentPlot()->axisRect()->rect(); }
};
