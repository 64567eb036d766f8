#pragma once

#include "SweepPlan.h"

#include <QWidget>

class QComboBox;
class QCPColorMap;
class QCPItemRect;
class QCPItemText;
class QCustomPlot;
class QPushButton;
class TChartTrace;
class TModalDialogs;

// A sweep's results as a chart of the chosen figure: with two fields varied, a grid of their
// values coloured by the figure (better is greener), each cell with its value written in it
// and the best outlined; otherwise a stem per point, the best and the invalid points apart.
class TSweepChart : public QWidget {
public:
    TSweepChart(TModalDialogs& Dialogs, QWidget* Parent = nullptr);

    // Draws these results (the best among them, if any) of a sweep over Axes.
    void Show(const std::vector<Sweep::TAxis>& Axes, const std::vector<Sweep::TResult>& Results,
              std::optional<std::size_t> Best);
    bool ShowsGrid() const;
    // What the grid's cell at the places of the two fields' values says; empty when nothing.
    QString CellText(std::size_t Column, std::size_t Row) const;

    QComboBox* FigureCombo;
    QPushButton* PictureButton;
    QCustomPlot* Plot;

private:
    void Redraw();
    void DrawGrid(Sweep::TFigure Figure);
    void DrawStems(Sweep::TFigure Figure);

    TModalDialogs& FDialogs;
    std::vector<Sweep::TAxis> FAxes;
    std::vector<Sweep::TResult> FResults;
    std::optional<std::size_t> FBest;
    TChartTrace* FPoints;
    TChartTrace* FInvalid;
    TChartTrace* FBestPoint;
    QCPColorMap* FGrid;
    std::vector<QCPItemText*> FCellTexts; // column by column
    QCPItemRect* FBestCell;
};
