/*
 * Keeps a text label beside the pointer, driven by an event filter on the chart itself. SetShown
 * chooses the parts to show, the filter hides or shows the label as the pointer enters, leaves or
 * pans, and Move rebuilds text and place on each pointer move. NearestPoint searches the traces in
 * pixels, so closeness means what the eye sees at any zoom.
 */
#include "ChartCoordinates.h"

#include "ChartTraces.h"

#include <QLabel>
#include <QMouseEvent>
#include <qcustomplot.h>

#include <cmath>

TChartCoordinates::TChartCoordinates(QCustomPlot& Chart) : QObject(&Chart), FChart(Chart) {
    FLabel = new QLabel(&Chart);
    FLabel->setObjectName("CoordinatesLabel");
    QFont bold = FLabel->font();
    bold.setBold(true);
    FLabel->setFont(bold);
    // The label lies on the chart near the pointer; without this it would take mouse events meant
    // for the chart.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLabel->hide();
    // Without tracking, moves arrive only while a button is held.
    Chart.setMouseTracking(true);
    Chart.installEventFilter(this);
}

void TChartCoordinates::SetShown(bool X, bool Y) {
    FX = X;
    FY = Y;
    if (!Wanted()) {
        FLabel->hide();
    } else if (FLabel->isHidden()) {
        // Off the chart until the pointer moves over it.
        FLabel->move(-500, FLabel->y());
        FLabel->show();
    }
}

bool TChartCoordinates::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != &FChart) return false;
    switch (Event->type()) {
    case QEvent::Enter:
        FLabel->setVisible(Wanted());
        break;
    case QEvent::Leave:
        FLabel->hide();
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (!(mouse->buttons() & Qt::RightButton)) Move(mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton) FLabel->hide();
        break;
    case QEvent::MouseButtonRelease:
        if (Wanted()) FLabel->show();
        break;
    default:
        break;
    }
    return false; // the other pieces see every event too
}

void TChartCoordinates::Move(QPoint At) {
    if (!Wanted()) return;
    // Whole numbers, halves to even.
    const auto value = [](double v) { return QString::number(qint64(std::nearbyint(v))); };
    // With the default rounding mode 2.5 shows as 2 and 3.5 as 4.
    const QString xText = "X: " + value(FChart.xAxis->pixelToCoord(At.x()));
    const QString yText = "Y: " + value(FChart.yAxis->pixelToCoord(At.y()));
    QString text = FX && FY ? xText + "\n " + yText : FX ? xText : yText;
    if (const QString nearest = NearestPoint(At); !nearest.isEmpty()) text += "\n " + nearest;
    FLabel->setText(text);
    FLabel->adjustSize();
    // Set off from the pointer so as not to lie under it: at (100, 50) the label goes to (120,
    // 46).
    FLabel->move(At.x() + 20, At.y() - 4);
}

QString TChartCoordinates::NearestPoint(QPoint Pixel) const {
    constexpr double Reach = 12; // pixels
    const QCPAxis& x = *FChart.xAxis;
    const QCPAxis& y = *FChart.yAxis;
    const double from = x.pixelToCoord(Pixel.x() - Reach);
    const double to = x.pixelToCoord(Pixel.x() + Reach);
    // Squared distances are compared, which saves the root. The start value of 144 is also the
    // limit: a point 6 across and 8 down gives 100 and is taken, one 10 by 10 away gives 200 and
    // is skipped.
    double best = Reach * Reach;
    QString text;
    for (const QCPGraph* trace : ChartTraces::WithPoints(FChart)) {
        // On a reversed axis the left pixel has the larger coordinate, hence the min and max.
        const auto end = trace->data()->findEnd(std::max(from, to), false);
        for (auto it = trace->data()->findBegin(std::min(from, to), false); it != end; ++it) {
            const double dx = x.coordToPixel(it->key) - Pixel.x();
            const double dy = y.coordToPixel(it->value) - Pixel.y();
            if (dx * dx + dy * dy > best) continue;
            best = dx * dx + dy * dy;
            text = QStringLiteral("%1: %2 (sample %3)")
                       .arg(trace->name())
                       .arg(qRound(it->value))
                       .arg(qint64(it->key));
        }
    }
    return text;
}
