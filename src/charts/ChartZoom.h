#pragma once

#include <QObject>
#include <QPoint>

#include <array>
#include <functional>
#include <optional>

class QCPRange;
class QCustomPlot;
class QKeyEvent;
class QMouseEvent;

// Zoom and pan of a chart's axes. The wheel zooms the X axis around the pointer (with Ctrl the
// Y axis); a left drag to the right zooms both axes to its rectangle (animated), one to the
// left undoes the zoom; a right drag pans. Key handles + and - (the X axis around the view's
// middle, with Ctrl the Y axis).
class TChartZoom : public QObject {
public:
    explicit TChartZoom(QCustomPlot& Chart);

    // While Following answers true the X axis follows the data: a rectangle zoom changes the
    // Y axis only, and Follow puts the X axis back where the data is.
    void SetFollowing(std::function<bool()> Following, std::function<void()> Follow);
    // The most the X axis may show (the whole data and a margin), nothing while there is no
    // data: zooming out stops there and the view is kept inside it, whatever moved it.
    void SetXLimit(std::function<std::optional<QCPRange>()> Limit);
    // A rectangle zoom of a chart that does not follow is in force.
    bool Zoomed() const { return FZoomed; }
    // Back to the scales before the first rectangle zoom.
    void Undo();
    // True when the key was one of the zoom's.
    bool Key(const QKeyEvent& Event);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool Following() const { return FFollowing && FFollowing(); }
    void Release(const QMouseEvent& Event);
    void Animate(const QCPRange& X, const QCPRange& Y);
    void KeepInLimit();

    QCustomPlot& FChart;
    std::function<bool()> FFollowing;
    std::function<void()> FFollow;
    std::function<std::optional<QCPRange>()> FXLimit;
    bool FZoomed = false;
    QPoint FPressAt;                                   // where a button went down on the chart
    std::optional<std::array<double, 4>> FSavedScales; // X and Y ranges before the first zoom
};
