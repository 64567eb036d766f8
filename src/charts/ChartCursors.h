#pragma once

#include "ScopeReadings.h"

#include <QEvent>
#include <QObject>

#include <array>
#include <optional>
#include <vector>

class QCPGraph;
class QCustomPlot;
class QKeyEvent;

// Cursors A (0) and B (1) on a chart, at whole sample numbers: a dashed line each, named at
// its foot. A drag from the X axis places one (the missing one, else the nearer), a drag of a
// cursor line moves it; Key handles the keys A and B (a cursor at the pointer, or in the view's
// middle), the arrows (move the last one placed, Shift by ten) and Delete (removes both).
class TChartCursors : public QObject {
public:
    explicit TChartCursors(QCustomPlot& Chart);

    void Set(int Index, std::optional<int> X);
    const std::array<std::optional<int>, 2>& Positions() const { return FCursors; }
    // True when the key was one of the cursors'.
    bool Key(const QKeyEvent& Event);
    // The cursor whose line is under the pointer, if any.
    std::optional<int> At(QPoint Pixel) const;
    // Each trace's values at the cursors; empty while none is placed.
    std::vector<ScopeReadings::TCursorValues> Values(const std::vector<QCPGraph*>& Traces) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Handles a press, drag or release that places or moves a cursor; true when it did.
    bool Mouse(QEvent::Type Type, QPoint Pixel);

    QCustomPlot& FChart;
    std::array<std::optional<int>, 2> FCursors;
    int FLastCursor = 0;               // the one the arrow keys move
    std::optional<int> FDraggedCursor; // while a cursor is dragged
};
