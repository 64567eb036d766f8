#pragma once

#include "BankFields.h"
#include "SnrFigures.h"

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

struct TResult {
    TPoint Point;
    std::optional<Snr::TFigures> Figures; // none: the point was not measured
    bool NoiseOnly = false;               // measured untouched only
    QString Invalid;                      // why the point has no figures
    int LTA = 0;
    double Seconds = 0;
    double WriteMs = 0; // of the point's banks: written, read back, streaming resumed
};

// The index of the best result under the goal: the highest SNR, the lowest noise (peak to
// peak), or the highest SNR of those with both margins above MinMargin; nothing when no
// point qualifies.
std::optional<std::size_t> Best(const std::vector<TResult>& Results, TGoal Goal,
                                double MinMargin = 0);

// The results as a CSV table: a header, a row per point (its field values, bank bytes,
// figures, verdict or why it is invalid, and whether it is the best).
QByteArray Csv(const std::vector<TAxis>& Axes, const std::vector<TResult>& Results,
               std::optional<std::size_t> BestIndex, const QString& Started);

} // namespace Sweep
