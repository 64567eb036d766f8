#include "ChartMarkers.h"

#include "ChartOverlay.h"

#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <array>

namespace {

constexpr int LabelChars = 24;
constexpr std::size_t LabelRows = 3;
constexpr int HoverPixels = 4;
constexpr qsizetype MaxTipLines = 10; // marks named in a tooltip

// The markers in the visible X range: a line and a short label each.
class TMarkerLayer : public TChartOverlay {
public:
    TMarkerLayer(QCustomPlot& Chart, const TChartMarkers& Markers)
        : TChartOverlay(Chart), FMarkers(Markers) {}

protected:
    void draw(QCPPainter* Painter) override {
        const QCPAxis* x = parentPlot()->xAxis;
        const QRect area = parentPlot()->axisRect()->rect();
        const TScopeMarkers& markers = FMarkers.Markers();
        const auto [first, last] = markers.Between(x->range().lower, x->range().upper);
        const TChartMarkers::TKindsShown shown = FMarkers.KindsShown();
        for (std::size_t i = first; i < last; ++i) {
            const TScopeMarker& m = markers[i];
            if (!shown[std::size_t(m.Kind)]) continue;
            const double px = x->coordToPixel(m.X);
            Painter->setPen(QPen(TChartMarkers::Colour(m.Kind).lighter(150), 1));
            Painter->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        }
        Painter->setFont(parentPlot()->font());
        const int ascent = QFontMetrics(parentPlot()->font()).ascent();
        for (const TChartMarkers::TLabel& label : FMarkers.Labels()) {
            Painter->setPen(TChartMarkers::Colour(markers[label.Index].Kind));
            Painter->drawText(QPointF(label.Box.left(), label.Box.top() + ascent), label.Text);
        }
    }

private:
    const TChartMarkers& FMarkers;
};

} // namespace

TChartMarkers::TChartMarkers(QCustomPlot& Chart, const TScopeMarkers& Markers, TShown Shown)
    : QObject(&Chart), FChart(Chart), FMarkers(Markers), FShown(std::move(Shown)) {
    new TMarkerLayer(Chart, *this);
    Chart.setMouseTracking(true);
    Chart.installEventFilter(this);
}

TChartMarkers::TKindsShown TChartMarkers::KindsShown() const {
    TKindsShown shown{};
    for (int kind = 0; kind < MarkKindCount; ++kind)
        shown[std::size_t(kind)] = FShown(TMarkKind(kind));
    return shown;
}

QColor TChartMarkers::Colour(TMarkKind Kind) {
    switch (Kind) {
    case TMarkKind::Write:
        return QColor(200, 110, 0);
    case TMarkKind::Power:
        return QColor(130, 40, 170);
    case TMarkKind::Flag:
        return QColor(0, 130, 130);
    case TMarkKind::User:
        break;
    }
    return QColor(30, 130, 30);
}

std::vector<TChartMarkers::TLabel> TChartMarkers::Labels() const {
    const QCPAxis* x = FChart.xAxis;
    const QRect area = FChart.axisRect()->rect();
    const auto [first, last] = FMarkers.Between(x->range().lower, x->range().upper);
    const QFontMetrics metrics(FChart.font());
    const int labelWidth = metrics.averageCharWidth() * LabelChars;
    std::array<std::vector<std::pair<double, double>>, LabelRows> taken;
    std::vector<TLabel> labels;
    std::vector<double> lines; // each label's line, in pixels
    std::vector<std::size_t> unplaced;
    const TKindsShown shown = KindsShown();
    for (TMarkKind kind : {TMarkKind::User, TMarkKind::Write, TMarkKind::Power, TMarkKind::Flag}) {
        if (!shown[std::size_t(kind)]) continue;
        for (std::size_t i = first; i < last; ++i) {
            const TScopeMarker& m = FMarkers[i];
            if (m.Kind != kind) continue;
            const QString label = metrics.elidedText(m.Text, Qt::ElideRight, labelWidth);
            // Beside its line with a gap, on the left where the plot's right edge would cut it
            // off: the newest marks are at that edge while the chart scrolls.
            const double line = x->coordToPixel(m.X);
            const double width = metrics.horizontalAdvance(label);
            const bool left = line + 3 + width > area.right();
            const double text = left ? line - 3 - width : line + 3;
            const double from = left ? text - 4 : text; // with a gap on the far side
            const double to = from + width + 4;
            bool placed = false;
            for (std::size_t row = 0; row < taken.size() && !placed; ++row) {
                const bool free = std::none_of(taken[row].begin(), taken[row].end(),
                                               [&](const std::pair<double, double>& T) {
                                                   return from < T.second && T.first < to;
                                               });
                if (!free) continue;
                taken[row].emplace_back(from, to);
                const double top = area.top() + 2 + double(row) * metrics.lineSpacing();
                labels.push_back({i, label, QRectF(text, top, width, metrics.height())});
                lines.push_back(line);
                placed = true;
            }
            if (!placed) unplaced.push_back(i);
        }
    }
    // A mark whose label fits nowhere shares the label of the nearest line that has one,
    // which counts it ("Touch on +2") within its own width.
    for (std::size_t i : unplaced) {
        if (labels.empty()) break;
        const double line = x->coordToPixel(FMarkers[i].X);
        std::size_t nearest = 0;
        for (std::size_t l = 1; l < labels.size(); ++l)
            if (std::abs(lines[l] - line) < std::abs(lines[nearest] - line)) nearest = l;
        ++labels[nearest].More;
    }
    for (TLabel& label : labels) {
        if (label.More == 0) continue;
        const QString more = QStringLiteral(" +%1").arg(label.More);
        const int room = int(label.Box.width()) - metrics.horizontalAdvance(more);
        label.Text = metrics.elidedText(FMarkers[label.Index].Text, Qt::ElideRight,
                                        std::max(room, 0)) +
                     more;
        label.Box.setWidth(metrics.horizontalAdvance(label.Text));
    }
    return labels;
}

QString TChartMarkers::TextAt(QPoint Pixel) const {
    const auto text = [this](std::size_t I) {
        return QStringLiteral("%1 (sample %2)").arg(FMarkers[I].Text).arg(FMarkers[I].X);
    };
    // A label tells of its own marker, whatever lines lie under it.
    for (const TLabel& label : Labels())
        if (label.Box.contains(Pixel)) return text(label.Index);
    const QCPAxis* x = FChart.xAxis;
    const double from = x->pixelToCoord(Pixel.x() - HoverPixels);
    const double to = x->pixelToCoord(Pixel.x() + HoverPixels);
    const auto [first, last] = FMarkers.Between(std::min(from, to), std::max(from, to));
    const TKindsShown shown = KindsShown();
    // At a wide zoom hundreds may lie under the pointer: a few are named, the rest counted.
    QStringList texts;
    qsizetype more = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (!shown[std::size_t(FMarkers[i].Kind)]) continue;
        if (texts.size() < MaxTipLines)
            texts << text(i);
        else
            ++more;
    }
    if (more > 0) texts << QStringLiteral("and %1 more").arg(more);
    return texts.join('\n');
}

bool TChartMarkers::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == &FChart && Event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->buttons() != Qt::NoButton) return false; // a drag of another piece
        if (const QString text = TextAt(mouse->position().toPoint()); !text.isEmpty())
            QToolTip::showText(mouse->globalPosition().toPoint(), text, &FChart);
        else
            QToolTip::hideText();
    }
    return false;
}
