/*
 * Holds two optional cursor positions and turns mouse and key input into changes of them. The
 * event filter hands presses, moves and releases to Mouse, which remembers the dragged cursor from
 * press to release, while Key places, steps and removes cursors. A change queues a replot, in
 * which TCursorLayer reads the positions back and draws them. Events that Mouse handles are
 * consumed, so the chart does not start a drag of its own with them.
 */
#include "ChartCursors.h"

#include "ChartLegend.h"
#include "ChartOverlay.h"
#include "ChartTraces.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Reach to either side of a line: one at pixel 100 is caught from 96 to 104.
constexpr int GrabPixels = 4;

class TCursorLayer : public TChartOverlay {
public:
    TCursorLayer(QCustomPlot& Chart, const TChartCursors& Cursors)
        : TChartOverlay(Chart), FCursors(Cursors) {}

protected:
    void draw(QCPPainter* Painter) override {
        const QRect area = parentPlot()->axisRect()->rect();
        QFont bold = Painter->font();
        bold.setBold(true);
        Painter->setFont(bold);
        for (std::size_t i = 0; i < 2; ++i) {
            if (!FCursors.Positions()[i]) continue;
            const double px = parentPlot()->xAxis->coordToPixel(*FCursors.Positions()[i]);
            Painter->setPen(QPen(Qt::black, 1, Qt::DashLine));
            Painter->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
            Painter->drawText(QPointF(px + 3, area.bottom() - 4), i == 0 ? "A" : "B");
        }
    }

private:
    const TChartCursors& FCursors;
};

} // namespace

TChartCursors::TChartCursors(QCustomPlot& Chart) : QObject(&Chart), FChart(Chart) {
    // The layer keeps a reference to this object and asks for the positions at each draw, so it
    // needs no notice of a change beyond the replot.
    new TCursorLayer(Chart, *this);
    Chart.setMouseTracking(true);
    Chart.installEventFilter(this);
}

void TChartCursors::Set(int Index, std::optional<int> X) {
    if (Index < 0 || Index > 1) return;
    FCursors[size_t(Index)] = X;
    // Clearing a cursor leaves FLastCursor alone; the arrow keys then find it empty and do
    // nothing.
    if (X) FLastCursor = Index;
    // Queued, so several moves handled before the event loop gets to it share one redraw.
    FChart.replot(QCustomPlot::rpQueuedReplot);
}

// A is tested first, so it is the one caught where both lines are within reach.
std::optional<int> TChartCursors::At(QPoint Pixel) const {
    for (int i = 0; i < 2; ++i)
        if (FCursors[size_t(i)] &&
            std::abs(FChart.xAxis->coordToPixel(*FCursors[size_t(i)]) - Pixel.x()) <= GrabPixels)
            return i;
    return std::nullopt;
}

std::vector<ScopeReadings::TCursorValues>
TChartCursors::Values(const std::vector<QCPGraph*>& Traces) const {
    std::vector<ScopeReadings::TCursorValues> values;
    if (!FCursors[0] && !FCursors[1]) return values;
    for (const QCPGraph* graph : Traces) {
        ScopeReadings::TCursorValues at{graph->name(), {}};
        // A TChartTrace may draw from a store other than the graph's data, so it is asked; a plain
        // graph is searched below.
        const auto* trace = dynamic_cast<const TChartTrace*>(graph);
        for (std::size_t i = 0; i < 2; ++i) {
            if (!FCursors[i]) continue;
            if (trace) {
                at.At[i] = trace->ValueAt(*FCursors[i]);
                continue;
            }
            // findBegin gives the first point at or after the cursor, so the key must match too:
            // with points at 5 and 10, a cursor at 7 finds 10 and its value stays empty.
            const auto point = graph->data()->findBegin(*FCursors[i], false);
            if (point != graph->data()->constEnd() && point->key == *FCursors[i])
                at.At[i] = qRound(point->value);
        }
        values.push_back(at);
    }
    return values;
}

bool TChartCursors::Mouse(QEvent::Type Type, QPoint Pixel) {
    const QRect area = FChart.axisRect()->rect();
    const int sample = ChartTraces::SampleNumber(FChart.xAxis->pixelToCoord(Pixel.x()));
    switch (Type) {
    case QEvent::MouseButtonPress: {
        // A press on a line grabs it where it stands; the cursor moves only with the first drag.
        FDraggedCursor = At(Pixel);
        const bool onAxis =
            Pixel.y() > area.bottom() && Pixel.x() >= area.left() && Pixel.x() <= area.right();
        if (!FDraggedCursor && onAxis) {
            // With neither or only B placed this gives A, with only A placed it gives B. With
            // both, the nearer is taken and a tie goes to A: for A at 100 and B at 200, a press at
            // 150 moves A and one at 160 moves B.
            if (!FCursors[0] || !FCursors[1])
                FDraggedCursor = FCursors[0] ? 1 : 0;
            else
                FDraggedCursor =
                    std::abs(*FCursors[0] - sample) <= std::abs(*FCursors[1] - sample) ? 0 : 1;
            Set(*FDraggedCursor, sample);
        }
        return FDraggedCursor.has_value();
    }
    case QEvent::MouseMove:
        if (!FDraggedCursor) return false;
        Set(*FDraggedCursor, sample);
        return true;
    case QEvent::MouseButtonRelease:
        // Ends the drag and tells whether there was one, so a release that belongs to the chart's
        // own drag still reaches it.
        return std::exchange(FDraggedCursor, std::nullopt).has_value();
    default:
        return false;
    }
}

bool TChartCursors::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != &FChart) return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        return mouse->button() == Qt::LeftButton &&
               Mouse(Event->type(), mouse->position().toPoint());
    }
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(Event)->position().toPoint();
        if (Mouse(Event->type(), at)) return true;
        // Reached only while no cursor is dragged, so the shape shows what a press here would
        // grab.
        FChart.setCursor(At(at) ? Qt::SizeHorCursor : Qt::CrossCursor);
        return false;
    }
    case QEvent::MouseButtonRelease:
        return Mouse(Event->type(), static_cast<QMouseEvent*>(Event)->position().toPoint());
    default:
        return false;
    }
}

bool TChartCursors::Key(const QKeyEvent& Event) {
    // Arrow keys can carry the keypad flag, which must not count as a modifier. Ctrl and Alt
    // combinations are left to the caller.
    const Qt::KeyboardModifiers mods = Event.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
    switch (Event.key()) {
    case Qt::Key_A:
    case Qt::Key_B: {
        const QPoint pointer = FChart.mapFromGlobal(QCursor::pos());
        const double x = FChart.axisRect()->rect().contains(pointer)
                             ? FChart.xAxis->pixelToCoord(pointer.x())
                             : FChart.xAxis->range().center();
        Set(Event.key() == Qt::Key_A ? 0 : 1, ChartTraces::SampleNumber(x));
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const std::optional<int>& cursor = FCursors[size_t(FLastCursor)];
        if (!cursor) return false;
        const int step =
            (mods == Qt::ShiftModifier ? 10 : 1) * (Event.key() == Qt::Key_Left ? -1 : 1);
        // The sum is made in double, so a cursor at the end of the int range cannot overflow
        // before SampleNumber converts it.
        Set(FLastCursor, ChartTraces::SampleNumber(double(*cursor) + step));
        return true;
    }
    case Qt::Key_Delete:
        if (!FCursors[0] && !FCursors[1]) return false;
        FCursors = {};
        FChart.replot(QCustomPlot::rpQueuedReplot);
        return true;
    default:
        return false;
    }
}
