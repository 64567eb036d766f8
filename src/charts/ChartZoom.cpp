/*
 * Adds mouse and key zooming to a chart through an event filter. A right drag pans, the wheel and
 * the plus and minus keys scale one axis, and a left drag to the right zooms to its rectangle
 * while one to the left undoes that. FPressAt carries the pointer position from one event to the
 * next, and FSavedScales holds the scales to return to. When the chart follows its data, the
 * follow callback places the X axis after a zoom or an undo.
 */
#include "ChartZoom.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <cmath>

namespace {

constexpr int DragThreshold = 16; // pixels a zoom drag must span both ways
constexpr int AnimationSteps = 8;
constexpr double ZoomFactor = 0.85; // of the range per wheel notch or key

} // namespace

TChartZoom::TChartZoom(QCustomPlot& Chart) : QObject(&Chart), FChart(Chart) {
    // One paint buffer, since every paint blends each buffer onto the widget: the overlay
    // (the zoom rectangle, drawn only while dragging) is not buffered on its own.
    Chart.layer("overlay")->setMode(QCPLayer::lmLogical);
    // In custom mode the chart draws the rectangle of a drag but does nothing with it; Release
    // gives it its meaning.
    Chart.setSelectionRectMode(QCP::srmCustom);
    Chart.selectionRect()->setBrush(QColor(0xA8, 0xFF, 0xD3, 128));
    Chart.installEventFilter(this);
}

// The limit is asked for again at each range change, so it may grow with the data. It takes effect
// at the next change, not at this call. The unique connection keeps a second call from connecting
// the slot twice.
void TChartZoom::SetXLimit(std::function<std::optional<QCPRange>()> Limit) {
    FXLimit = std::move(Limit);
    connect(FChart.xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &TChartZoom::KeepInLimit, Qt::UniqueConnection);
}

void TChartZoom::KeepInLimit() {
    const std::optional<QCPRange> limit = FXLimit();
    if (!limit) return;
    QCPRange view = FChart.xAxis->range();
    // The width is checked first, since a view wider than the limit cannot be shifted inside it. A
    // narrower one is moved with its width kept: with a limit of 0 to 1000, -50 to 150 becomes 0
    // to 200.
    if (view.size() >= limit->size())
        view = *limit;
    else if (view.lower < limit->lower)
        view += limit->lower - view.lower;
    else if (view.upper > limit->upper)
        view -= view.upper - limit->upper;
    // Setting the range emits rangeChanged and enters this method again; the comparison ends that
    // once the view fits.
    if (view != FChart.xAxis->range()) FChart.xAxis->setRange(view);
}

// Follow is called only right after Following has answered true, so the two belong together.
void TChartZoom::SetFollowing(std::function<bool()> Following, std::function<void()> Follow) {
    FFollowing = std::move(Following);
    FFollow = std::move(Follow);
}

bool TChartZoom::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != &FChart) return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        FPressAt = mouse->position().toPoint();
        // A right press ends here, while a left one goes on to the chart, which needs it to start
        // the rectangle.
        return mouse->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (!(mouse->buttons() & Qt::RightButton)) return false;
        // Pan: the axes follow the pointer.
        const QPoint now = mouse->position().toPoint();
        for (QCPAxis* axis : {FChart.xAxis, FChart.yAxis}) {
            const bool horizontal = axis == FChart.xAxis;
            const double from = axis->pixelToCoord(horizontal ? FPressAt.x() : FPressAt.y());
            const double to = axis->pixelToCoord(horizontal ? now.x() : now.y());
            // Moves the range against the pointer: dragged from coordinate 100 to 130, it shifts
            // by -30, so the point that was grabbed stays under the pointer.
            axis->moveRange(from - to);
        }
        // The next move is measured from here; otherwise the distance already panned would be
        // added again.
        FPressAt = now;
        FChart.replot(QCustomPlot::rpQueuedReplot);
        return true;
    }
    case QEvent::MouseButtonRelease:
        Release(*static_cast<QMouseEvent*>(Event));
        return static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(Event);
        const double steps = wheel->angleDelta().y() / 120.0;
        // A purely sideways wheel turn is swallowed without zooming.
        if (steps == 0) return true;
        const bool y = wheel->modifiers() & Qt::ControlModifier;
        QCPAxis* axis = y ? FChart.yAxis : FChart.xAxis;
        const QPointF at = wheel->position();
        // Scales about the pointer, whose coordinate stays in place: one notch up at 20 turns 0 to
        // 100 into 3 to 88. A notch down divides by the factor instead.
        axis->scaleRange(std::pow(ZoomFactor, steps), axis->pixelToCoord(y ? at.y() : at.x()));
        FChart.replot(QCustomPlot::rpQueuedReplot);
        return true;
    }
    default:
        return false;
    }
}

void TChartZoom::Release(const QMouseEvent& Event) {
    if (Event.button() != Qt::LeftButton) return;
    const QPoint to = Event.position().toPoint();
    const int dx = to.x() - FPressAt.x();
    const int dy = to.y() - FPressAt.y();
    // Both sides must exceed the threshold, so a click or a nearly straight drag does nothing: 17
    // by 17 pixels counts, 100 by 16 does not.
    if (std::abs(dx) <= DragThreshold || std::abs(dy) <= DragThreshold) return;
    if (dx < 0) {
        Undo();
        return;
    }
    QCPAxis& x = *FChart.xAxis;
    QCPAxis& y = *FChart.yAxis;
    // Saved only by the first of several zooms in a row, so one undo returns to the scales before
    // all of them.
    if (!FSavedScales)
        FSavedScales = {x.range().lower, x.range().upper, y.range().lower, y.range().upper};
    // Normalized because the drag may run upwards. Pixel rows grow downwards, so the bottom edge
    // gives the lower Y value.
    const QRect area = QRect(FPressAt, to).normalized();
    Animate(QCPRange(x.pixelToCoord(area.left()), x.pixelToCoord(area.right())),
            QCPRange(y.pixelToCoord(area.bottom()), y.pixelToCoord(area.top())));
    // Comes after Animate, which has already set the new ranges, so the callback starts from the
    // zoomed scales.
    if (Following())
        FFollow(); // the X axis keeps following the data; the Y zoom stays
    else
        FZoomed = true;
    FChart.replot(QCustomPlot::rpQueuedReplot);
}

void TChartZoom::Undo() {
    // Without a saved zoom the ranges stay as they are, but following is still resumed.
    if (FSavedScales) {
        const std::array<double, 4>& s = *FSavedScales;
        FChart.xAxis->setRange(s[0], s[1]);
        FChart.yAxis->setRange(s[2], s[3]);
        FSavedScales.reset();
    }
    FZoomed = false;
    if (Following()) FFollow();
    FChart.replot(QCustomPlot::rpQueuedReplot);
}

// Answers whether the key was used, so the caller can pass others on. Equals counts as plus, being
// the same key without Shift on many keyboards. Scaling is about the middle of the range, 0 to 100
// becoming 7.5 to 92.5, and the opposite key reverses it.
bool TChartZoom::Key(const QKeyEvent& Event) {
    const bool in = Event.key() == Qt::Key_Plus || Event.key() == Qt::Key_Equal;
    if (!in && Event.key() != Qt::Key_Minus) return false;
    QCPAxis& axis = Event.modifiers() & Qt::ControlModifier ? *FChart.yAxis : *FChart.xAxis;
    axis.scaleRange(in ? ZoomFactor : 1 / ZoomFactor);
    FChart.replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void TChartZoom::Animate(const QCPRange& X, const QCPRange& Y) {
    // Eight steps from the current scales to the rectangle's; the last is set at once, so
    // that what follows the zoom sees the new scales.
    const QCPRange fromX = FChart.xAxis->range();
    // Both starting ranges must be read before the new ones are set below.
    const QCPRange fromY = FChart.yAxis->range();
    FChart.xAxis->setRange(X);
    FChart.yAxis->setRange(Y);
    auto* zoom = new QVariantAnimation(&FChart);
    zoom->setDuration(AnimationSteps * 15);
    zoom->setStartValue(0.0);
    zoom->setEndValue(1.0);
    const auto between = [](const QCPRange& A, const QCPRange& B, double T) {
        return QCPRange(A.lower + (B.lower - A.lower) * T, A.upper + (B.upper - A.upper) * T);
    };
    connect(zoom, &QVariantAnimation::valueChanged, &FChart, [=, this](const QVariant& V) {
        // Rounds the progress up to whole eighths: 0.3 becomes 3/8, and 0 becomes 1/8, so the old
        // scales are not drawn again.
        const double t = std::max(std::ceil(V.toDouble() * AnimationSteps), 1.0) / AnimationSteps;
        if (t >= 1.0) return; // the end is set already
        // The X axis of a chart that follows its data is not animated.
        if (!Following()) FChart.xAxis->setRange(between(fromX, X, t));
        FChart.yAxis->setRange(between(fromY, Y, t));
        FChart.replot(QCustomPlot::rpQueuedReplot);
    });
    // The steps drawn on the way have overwritten the ranges set at the start, so the end is set
    // once more.
    connect(zoom, &QVariantAnimation::finished, &FChart, [=, this] {
        if (!Following())
            FChart.xAxis->setRange(X);
        else
            FFollow();
        FChart.yAxis->setRange(Y);
        FChart.replot(QCustomPlot::rpQueuedReplot);
    });
    zoom->start(QAbstractAnimation::DeleteWhenStopped);
}
