/*
 * Draws the results of a sweep in one of two ways and redraws them whenever another figure is
 * chosen. Show keeps copies of the axes, the results and the place of the best, so Redraw can work
 * from them later without the caller. Redraw wipes what the former drawing left, then hands over
 * to the grid when exactly two fields vary and to the stems otherwise. The traces, the colour map
 * and the outline are made once in the constructor; the cell texts are made anew for each grid.
 */
#include "SweepChart.h"

#include "ChartLegend.h"
#include "ChartPicture.h"
#include "ChartZoom.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Red for the worst, green for the best; for the noise, lower is better.
QCPColorGradient Goodness(bool LowerIsBetter) {
    QCPColorGradient gradient;
    // A gradient runs from 0, the lowest value on show, to 1, the highest. With noise from 10 to
    // 50 the stops give 10 green, 30 yellow and 50 red; for the SNR the ends swap.
    gradient.setColorStopAt(LowerIsBetter ? 1 : 0, QColor(0xE0, 0x50, 0x40));
    gradient.setColorStopAt(0.5, QColor(0xF0, 0xE0, 0x60));
    gradient.setColorStopAt(LowerIsBetter ? 0 : 1, QColor(0x50, 0xC0, 0x60));
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    return gradient;
}

TChartTrace* Trace(QCustomPlot& Plot, const QString& Name, const QColor& Color,
                   QCPScatterStyle::ScatterShape Shape, double Size) {
    auto* trace = new TChartTrace(Plot.xAxis, Plot.yAxis);
    trace->setName(Name);
    trace->setPen(QPen(Color, 2));
    trace->setScatterStyle(QCPScatterStyle(Shape, Color, Color, Size));
    return trace;
}

// Tick labels of a field's values at the places 0, 1, ...
QSharedPointer<QCPAxisTickerText> ValueTicks(const Sweep::TAxis& Axis,
                                             const std::vector<int>& Values) {
    QSharedPointer<QCPAxisTickerText> ticks(new QCPAxisTickerText);
    for (std::size_t i = 0; i < Values.size(); ++i)
        ticks->addTick(double(i), QStringLiteral("%1=%2").arg(Axis.Field->Name).arg(Values[i]));
    return ticks;
}

std::vector<int> SortedValues(const Sweep::TAxis& Axis) {
    std::vector<int> values = Axis.Values;
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

TSweepChart::TSweepChart(TModalDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent), FDialogs(Dialogs) {
    FigureCombo = new QComboBox(this);
    for (const Sweep::TFigure figure : Sweep::Figures)
        FigureCombo->addItem(Sweep::FigureName(figure));
    PictureButton = new QPushButton("Save picture...", this);
    Plot = new QCustomPlot(this);
    Plot->setObjectName("SweepChart");
    Plot->setMinimumHeight(200);
    new TChartLegend(*Plot, Qt::AlignTop | Qt::AlignRight); // before the traces it names
    new TChartZoom(*Plot);
    FPoints = Trace(*Plot, "Points", QColor(0x30, 0x60, 0xC0), QCPScatterStyle::ssDisc, 6);
    FPoints->setLineStyle(QCPGraph::lsImpulse);
    FInvalid = Trace(*Plot, "Invalid", QColor(0xC0, 0x30, 0x30), QCPScatterStyle::ssCross, 9);
    FInvalid->setLineStyle(QCPGraph::lsNone);
    FBestPoint = Trace(*Plot, "Best", QColor(0x20, 0xA0, 0x40), QCPScatterStyle::ssStar, 16);
    FBestPoint->setLineStyle(QCPGraph::lsNone);
    FGrid = new QCPColorMap(Plot->xAxis, Plot->yAxis);
    FGrid->setInterpolate(false);
    FBestCell = new QCPItemRect(Plot);
    FBestCell->setPen(QPen(Qt::black, 3));
    Plot->xAxis->setLabel("Point");

    // Connected after the combo is filled: its first item makes index 0 current, and the signal
    // would otherwise run Redraw before the plot and the traces exist.
    connect(FigureCombo, &QComboBox::currentIndexChanged, this, &TSweepChart::Redraw);
    connect(PictureButton, &QPushButton::clicked, this,
            [this] { ChartPicture::Save(*Plot, FDialogs, "Save Sweep Picture", "sweep"); });
    auto* controls = new QHBoxLayout;
    controls->addWidget(FigureCombo);
    controls->addStretch();
    controls->addWidget(PictureButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addWidget(Plot, 1);
    Redraw();
}

void TSweepChart::Show(const std::vector<Sweep::TAxis>& Axes,
                       const std::vector<Sweep::TResult>& Results,
                       std::optional<std::size_t> Best) {
    FAxes = Axes;
    FResults = Results;
    FBest = Best;
    Redraw();
}

bool TSweepChart::ShowsGrid() const {
    return FAxes.size() == 2;
}

// Places count in ascending values, as drawn. The texts lie column after column: with 3 rows,
// column 1 and row 2 are text 1 * 3 + 2 = 5. Show redraws at once, so the texts fit FAxes.
QString TSweepChart::CellText(std::size_t Column, std::size_t Row) const {
    if (!ShowsGrid() || Column >= FAxes[0].Values.size() || Row >= FAxes[1].Values.size())
        return {};
    return FCellTexts[Column * FAxes[1].Values.size() + Row]->text();
}

void TSweepChart::Redraw() {
    const Sweep::TFigure figure = Sweep::Figures[FigureCombo->currentIndex()];
    Plot->yAxis->setLabel(Sweep::FigureName(figure));
    // removeItem deletes the item, so the pointers must leave the list before anything reads them
    // again.
    for (QCPItemText* text : FCellTexts)
        Plot->removeItem(text);
    FCellTexts.clear();
    const bool grid = ShowsGrid();
    FGrid->setVisible(grid);
    FBestCell->setVisible(false);
    for (TChartTrace* trace : {FPoints, FInvalid, FBestPoint}) {
        trace->data()->clear();
        trace->setVisible(!grid);
    }
    if (grid)
        DrawGrid(figure);
    else
        DrawStems(figure);
    Plot->replot(QCustomPlot::rpQueuedReplot);
}

void TSweepChart::DrawGrid(Sweep::TFigure Figure) {
    const std::vector<int> columns = SortedValues(FAxes[0]), rows = SortedValues(FAxes[1]);
    const auto nx = int(columns.size()), ny = int(rows.size());
    FGrid->data()->setSize(nx, ny);
    // Cell centres lie on whole numbers, whatever the values: 0, 4 and 16 stand at 0, 1 and 2.
    // Each cell reaches half a unit to every side, hence the axis ranges from -0.5 below.
    FGrid->data()->setRange(QCPRange(0, nx - 1), QCPRange(0, ny - 1));
    FGrid->data()->fill(std::nan(""));
    const auto place = [](const std::vector<int>& Values, int Value) {
        return int(std::find(Values.begin(), Values.end(), Value) - Values.begin());
    };
    QStringList texts(nx * ny);
    for (std::size_t i = 0; i < FResults.size(); ++i) {
        const Sweep::TResult& r = FResults[i];
        const int x = place(columns, r.Point.Values[0]), y = place(rows, r.Point.Values[1]);
        const std::optional<double> value = Sweep::FigureOf(r, Figure);
        if (value) FGrid->data()->setCell(x, y, *value);
        // A missing value reads "-" if the point has figures but not this one, and "invalid" if it
        // has none at all; for Seconds it is "-" either way.
        texts[x * ny + y] =
            value ? QString::number(*value, 'f', Figure == Sweep::TFigure::Snr ? 1 : 0)
            : r.Figures || Figure == Sweep::TFigure::Seconds ? QStringLiteral("-")
                                                             : QStringLiteral("invalid");
        // An empty FBest equals no i. The y axis points up, so the top is at y + 0.5: a best cell
        // at 2, 1 is framed from 1.5 to 2.5 and from 0.5 to 1.5.
        if (FBest == i) {
            FBestCell->topLeft->setCoords(x - 0.5, y + 0.5);
            FBestCell->bottomRight->setCoords(x + 0.5, y - 0.5);
            FBestCell->setVisible(true);
        }
    }
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < ny; ++y) {
            // Made for empty cells too and in this nesting, as CellText computes its index from
            // it.
            auto* text = new QCPItemText(Plot);
            text->position->setCoords(x, y);
            text->setText(texts[x * ny + y]);
            FCellTexts.push_back(text);
        }
    FGrid->setGradient(
        Goodness(Figure == Sweep::TFigure::Noise || Figure == Sweep::TFigure::Seconds));
    // With true the bounds are worked out from the cells again: those kept since the NaN fill are
    // of no use, as no comparison with NaN holds.
    FGrid->rescaleDataRange(true);
    Plot->xAxis->setTicker(ValueTicks(FAxes[0], columns));
    Plot->yAxis->setTicker(ValueTicks(FAxes[1], rows));
    Plot->xAxis->setLabel(FAxes[0].Field->Name);
    Plot->yAxis->setLabel(FAxes[1].Field->Name + " (" + Sweep::FigureName(Figure) +
                          " in the cells)");
    Plot->xAxis->setRange(-0.5, nx - 0.5);
    Plot->yAxis->setRange(-0.5, ny - 0.5);
}

void TSweepChart::DrawStems(Sweep::TFigure Figure) {
    // Points are whole numbers: ticks at every one, or every 2, 5, 10 ... as room allows.
    QSharedPointer<QCPAxisTickerFixed> points(new QCPAxisTickerFixed);
    points->setTickStep(1);
    points->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    Plot->xAxis->setTicker(points);
    // A grid drawn before left field values as tick labels here; plain numbers have to come back.
    Plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    Plot->xAxis->setLabel("Point");
    FPoints->setName(Sweep::FigureName(Figure));
    // Starting from 0 and 1 keeps the stems' foot in view and the range from collapsing when there
    // are no values or only zeros.
    double low = 0, high = 1;
    std::size_t last = 1;
    for (std::size_t i = 0; i < FResults.size(); ++i) {
        const Sweep::TResult& r = FResults[i];
        // Taken from the point's own index, not its place in the list, so a point keeps its x
        // whatever the order of the results.
        const double x = double(r.Index + 1);
        last = std::max(last, r.Index + 1);
        const std::optional<double> value = Sweep::FigureOf(r, Figure);
        if (!value) {
            FInvalid->addData(x, 0);
            continue;
        }
        FPoints->addData(x, *value);
        if (FBest == i) FBestPoint->addData(x, *value);
        low = std::min(low, *value);
        high = std::max(high, *value);
    }
    Plot->xAxis->setRange(0, double(last) + 1);
    // Leaves room around the values: with 0 to 40 the axis runs from -2 to 44.
    Plot->yAxis->setRange(low - (high - low) * 0.05, high + (high - low) * 0.1);
}
