#pragma once

#include "ScopeMarkers.h"

#include <QObject>
#include <QRectF>

#include <array>
#include <functional>
#include <vector>

class QCustomPlot;

// Marker lines over a chart, drawn from a marker list (by sample number) with a short label
// each; hovering a line or a label tells the marker's whole text.
class TChartMarkers : public QObject {
public:
    using TShown = std::function<bool(TMarkKind)>;

    // Only the kinds Shown answers true for are drawn and told.
    TChartMarkers(QCustomPlot& Chart, const TScopeMarkers& Markers, TShown Shown);

    // A marker's label where it is drawn: the marker, the text as shown and its box.
    struct TLabel {
        std::size_t Index;
        QString Text;
        QRectF Box;
        int More = 0; // marks near it that have no label of their own
    };
    // The labels of the markers in the visible X range, one per column (below): beside each
    // line, in up to three rows at the top; a mark whose label fits in none, or that shares
    // its column, is counted on the label of the nearest line ("Touch on +1"; hovering tells
    // them all). The user's marks and the writes are labelled first, since they say what was
    // done; the flag changes that follow from them last.
    std::vector<TLabel> Labels() const;
    // The shown markers in the visible X range, those of a kind that fall on one pixel column
    // together: the first of them, the column and how many there are; in X order.
    struct TColumn {
        std::size_t First;
        double Pixel;
        int Count;
    };
    std::vector<TColumn> Columns() const;
    // "Bank 2 = 0x5A (sample 1234)" of the marker under the pointer, one line per marker;
    // empty where there is none.
    QString TextAt(QPoint Pixel) const;

    const TScopeMarkers& Markers() const { return FMarkers; }
    // Whether each kind is shown, asked once for a whole drawing.
    using TKindsShown = std::array<bool, MarkKindCount>;
    TKindsShown KindsShown() const;
    static QColor Colour(TMarkKind Kind);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QCustomPlot& FChart;
    const TScopeMarkers& FMarkers;
    TShown FShown;
};
