#pragma once

#include "BankFields.h"
#include "SnrFigures.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A tuning sweep's plan and results: the fields varied and their values, every combination
// of them as banks to try, in an order that changes as few bits as possible from one point to
// the next, and what each point measured.
namespace Sweep {

constexpr int MaxPoints = 256;

struct TAxis {
    const BankFields::TField* Field = nullptr;
    std::vector<int> Values; // in the order they are tried
};

struct TPoint {
    std::vector<int> Values; // one per axis
    FuseBanks::TBanks Banks{};
};

// The axes of "TARGET,ACT TH" with the values of "ACT TH=1,3;TARGET=0" (a field not named
// there: all its values); empty, or why they cannot be swept: an unknown or repeated field,
// one a sweep may not vary, a value out of its field's range, nothing to vary, more than
// MaxPoints points.
QString MakeAxes(const QString& Vary, const QString& Values, std::vector<TAxis>& Axes);

// Every combination of the axes' values, Start's banks with those fields set. Each point
// differs from the one before in one field, by one step of that field's values, and each
// field's values are tried in Gray order (0, 1, 3, 2): one bit changes from point to point.
std::vector<TPoint> Plan(const FuseBanks::TBanks& Start, std::vector<TAxis>& Axes);

// What a sweep looks for in its points.
enum class TGoal { Snr, Noise, Margins };
// "snr", "noise", "margins"; nothing for another word.
std::optional<TGoal> GoalOf(const QString& Word);

// "TARGET=1 ACT TH=2 (48 01 24 02 00)"
QString PointText(const std::vector<TAxis>& Axes, const TPoint& Point);

struct TResult {
    std::size_t Index = 0; // of the point in the plan
    TPoint Point;
    std::optional<Snr::TFigures> Figures; // none: the point was not measured
    bool NoiseOnly = false;               // measured untouched only
    QString Invalid;                      // why the point has no figures
    int LTA = 0;
    double Seconds = 0;
    double WriteMs = 0; // of the point's banks: written, read back, streaming resumed
};

// The figures a point's result is shown by.
enum class TFigure { Snr, Noise, Signal, MarginIn, MarginOut, Seconds };
constexpr TFigure Figures[] = {TFigure::Snr,      TFigure::Noise,     TFigure::Signal,
                               TFigure::MarginIn, TFigure::MarginOut, TFigure::Seconds};
// "SNR", "Noise p-p", "Signal", "Margin in", "Margin out", "Seconds"
QString FigureName(TFigure Figure);
// The figure of a result; nothing when the point has none (invalid, or noise only).
std::optional<double> FigureOf(const TResult& Result, TFigure Figure);

// The index of the best result under the goal: the highest SNR, the lowest noise (peak to
// peak), or the highest SNR of those with both margins above MinMargin; nothing when no
// point qualifies.
std::optional<std::size_t> Best(const std::vector<TResult>& Results, TGoal Goal,
                                double MinMargin = 0);

// A sweep's results as they are saved: what it varied, the banks it started from, the best
// point, and where it stopped.
struct TReport {
    std::vector<TAxis> Axes;
    std::vector<TResult> Results;
    std::optional<std::size_t> Best; // in Results
    QString StartedFrom;             // the banks before the sweep, "48 01 24 03 00"
    std::size_t Planned = 0;         // points in the plan
    QString Stopped;                 // why it ended before every point; empty: it did not
    QDateTime Started;
};

// A measured point's figures: "SNR 20.0:1, noise 6 p-p", or the noise alone.
QString FiguresText(const TResult& Result);
// The note of a configuration saved from the best point: the goal, the fields varied, when
// and from which banks the sweep started, how far it got, the point and its figures.
QString BestNote(const TReport& Report, TGoal Goal);

// The results as a CSV table: a header, a row per point (its number in the plan, its field
// values, bank bytes, figures, verdict or why it is invalid, and whether it is the best), and
// after a sweep that stopped early a comment line saying where and why.
QByteArray Csv(const TReport& Report);
// The same as one JSON object: the sweep ("started_from", "planned", "stopped", "best": the
// point's number or null) and "points", an object per row with the CSV's names.
QByteArray Json(const TReport& Report);

} // namespace Sweep
