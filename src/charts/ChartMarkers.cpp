#include "ChartMarkers.h"

#include "ChartOverlay.h"

#include <QHash>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int LabelChars = 24;
constexpr std::size_t LabelRows = 3;
constexpr int HoverPixels = 4;
constexpr qsizetype MaxTipLines = 10; // marks named in a tooltip
constexpr int DenseColumns = 4;       // lines in more than one column of this many: ticks
constexpr int TickPixels = 8;

// The markers in the visible X range: a line and a short label each.
class TMarkerLayer : public TChartOverlay {
public:
    TMarkerLayer(QCustomPlot& Chart, const TChartMarkers& Markers)
        : TChartOverlay(Chart), FMarkers(Markers) {}

protected:
    void draw(QCPPainter* Painter) override {
        const QRect area = parentPlot()->axisRect()->rect();
        // One line per pixel column and kind: at a wide zoom thousands of marks fall together.
        // Where they would cover much of the plot they are ticks along its top, so that the
        // traces stay in sight.
        const std::vector<TChartMarkers::TColumn> columns = FMarkers.Columns();
        const bool dense = qsizetype(columns.size()) > area.width() / DenseColumns;
        const double bottom = dense ? area.top() + TickPixels : area.bottom();
        std::array<QList<QLineF>, MarkKindCount> lines;
        for (const TChartMarkers::TColumn& column : columns) {
            const double px = column.Pixel;
            lines[std::size_t(FMarkers.Markers()[column.First].Kind)].append(
                QLineF(px, area.top(), px, bottom));
        }
        for (int kind = 0; kind < MarkKindCount; ++kind) {
            Painter->setPen(QPen(TChartMarkers::Colour(TMarkKind(kind)).lighter(150), 1));
            Painter->drawLines(lines[std::size_t(kind)]);
        }
        const TScopeMarkers& markers = FMarkers.Markers();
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

std::vector<TChartMarkers::TColumn> TChartMarkers::Columns() const {
    const QCPAxis* x = FChart.xAxis;
    const auto [first, last] = FMarkers.Between(x->range().lower, x->range().upper);
    const TKindsShown shown = KindsShown();
    std::vector<TColumn> columns;
    // Column by column: the markers on one are found by a search and counted by their kinds'
    // running totals, so that a wide view of a run's 300,000 marks costs no walk through them.
    for (std::size_t i = first; i < last;) {
        const double pixel = std::round(x->coordToPixel(FMarkers[i].X));
        const double next = x->pixelToCoord(pixel + 0.5); // where the next column begins
        const std::size_t end = std::max(i + 1, FMarkers.Between(next, x->range().upper).first);
        const TScopeMarkers::TKindCounts before = FMarkers.KindsBefore(i);
        const TScopeMarkers::TKindCounts after = FMarkers.KindsBefore(end);
        const std::size_t columnsBefore = columns.size();
        for (std::size_t kind = 0; kind < std::size_t(MarkKindCount); ++kind) {
            const int count = int(after[kind] - before[kind]);
            if (!shown[kind] || count == 0) continue;
            std::size_t at = i;
            while (std::size_t(FMarkers[at].Kind) != kind)
                ++at;
            columns.push_back({at, pixel, count});
        }
        std::sort(columns.begin() + std::ptrdiff_t(columnsBefore), columns.end(),
                  [](const TColumn& A, const TColumn& B) { return A.First < B.First; });
        i = end;
    }
    return columns;
}

std::vector<TChartMarkers::TLabel> TChartMarkers::Labels() const {
    const QRect area = FChart.axisRect()->rect();
    const QFontMetrics metrics(FChart.font());
    const int labelWidth = metrics.averageCharWidth() * LabelChars;
    // The marks of a run repeat a few texts ("Touch on") thousands of times: each is cut short
    // and measured once.
    QHash<QString, std::pair<QString, double>> shortened;
    const auto shorten = [&](const QString& Text) -> const std::pair<QString, double>& {
        auto found = shortened.find(Text);
        if (found == shortened.end()) {
            const QString label = metrics.elidedText(Text, Qt::ElideRight, labelWidth);
            found = shortened.insert(Text, {label, metrics.horizontalAdvance(label)});
        }
        return *found;
    };
    const std::vector<TColumn> columns = Columns();
    std::array<std::vector<std::pair<double, double>>, LabelRows> taken;
    std::vector<TLabel> labels;
    std::vector<double> lines; // each label's line, in pixels
    std::vector<const TColumn*> unplaced;
    for (TMarkKind kind : {TMarkKind::User, TMarkKind::Write, TMarkKind::Power, TMarkKind::Flag}) {
        for (const TColumn& column : columns) {
            const TScopeMarker& m = FMarkers[column.First];
            if (m.Kind != kind) continue;
            const auto& [label, width] = shorten(m.Text);
            // Beside its line with a gap, on the left where the plot's right edge would cut it
            // off: the newest marks are at that edge while the chart scrolls.
            const double line = column.Pixel;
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
                labels.push_back({column.First, label, QRectF(text, top, width, metrics.height()),
                                  column.Count - 1});
                lines.push_back(line);
                placed = true;
            }
            if (!placed) unplaced.push_back(&column);
        }
    }
    // A mark whose label fits nowhere shares the label of the nearest line that has one,
    // which counts it ("Touch on +2") within its own width; so do the marks of a line that
    // fell on the same pixel column as another of their kind.
    for (const TColumn* column : unplaced) {
        if (labels.empty()) break;
        std::size_t nearest = 0;
        for (std::size_t l = 1; l < labels.size(); ++l)
            if (std::abs(lines[l] - column->Pixel) < std::abs(lines[nearest] - column->Pixel))
                nearest = l;
        labels[nearest].More += column->Count;
    }
    for (TLabel& label : labels) {
        if (label.More == 0) continue;
        const QString more = QStringLiteral(" +%1").arg(label.More);
        const int room = int(label.Box.width()) - metrics.horizontalAdvance(more);
        label.Text =
            metrics.elidedText(FMarkers[label.Index].Text, Qt::ElideRight, std::max(room, 0)) +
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
