/*
 * Plans a sweep over register fields, rates its results and writes them out. MakeAxes turns the
 * user's text into axes with ordered values, and Plan walks these so that one axis moves between
 * neighbouring points. Best picks the winning result for a goal. The CSV and JSON writers both
 * draw on Cells, so they share names, order and rounding. Results refer to fields by position, so
 * a point's values must stay in the order of the axes.
 */
#include "SweepPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace Sweep {

namespace {

// The place of a value in the field's Gray order: 0, 1, 3, 2 for two bits.
int GrayRank(int Value) {
    // XORs the value with each of its right shifts, which inverts the Gray code: 3 gives 3 ^ 1 = 2
    // and 2 gives 2 ^ 1 = 3, so 3 sorts before 2.
    int rank = 0;
    for (; Value != 0; Value >>= 1)
        rank ^= Value;
    return rank;
}

QString FieldNames() {
    QStringList names;
    for (const BankFields::TField& field : BankFields::All())
        if (BankFields::Sweepable(field)) names << field.Name;
    return names.join(", ");
}

} // namespace

// Returns an empty text on success, otherwise the reason. After a failure Axes may be partly
// filled, so the caller must look at the text before using it.
QString MakeAxes(const QString& Vary, const QString& Values, std::vector<TAxis>& Axes) {
    Axes.clear();
    for (const QString& name : Vary.split(',', Qt::SkipEmptyParts)) {
        if (name.trimmed().isEmpty()) continue;
        const BankFields::TField* field = BankFields::Find(name);
        if (!field)
            return QStringLiteral("no field is called %1 (the fields: %2)")
                .arg(name.trimmed(), FieldNames());
        if (!BankFields::Sweepable(*field))
            return field->Name + " switches the streaming off: a sweep cannot vary it";
        // Fields are compared by pointer, so this relies on the lookup giving the same object for
        // the same field.
        for (const TAxis& axis : Axes)
            if (axis.Field == field) return field->Name + " is named twice";
        TAxis axis{field, {}};
        // Starts with the field's full range; an assignment in Values narrows it below.
        for (int value = 0; value < field->Values(); ++value)
            axis.Values.push_back(value);
        Axes.push_back(axis);
    }
    if (Axes.empty()) return "nothing to vary: name one field or more";
    // The lazy groups leave the blanks around name and values out: " X = 1,2 " gives "X" and
    // "1,2".
    static const QRegularExpression assignment(QStringLiteral("^\\s*([^=]+?)\\s*=\\s*(.+?)\\s*$"));
    for (const QString& part : Values.split(';', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = assignment.match(part);
        if (!match.hasMatch())
            return QStringLiteral("%1 is not FIELD=V1,V2,...").arg(part.trimmed());
        const BankFields::TField* field = BankFields::Find(match.captured(1));
        const auto axis = std::find_if(Axes.begin(), Axes.end(),
                                       [&](const TAxis& A) { return A.Field == field; });
        // An unknown field and a known one that is not varied get the same answer.
        if (!field || axis == Axes.end())
            return QStringLiteral("%1 has values but is not varied").arg(match.captured(1));
        // The set drops duplicates: "2,0,2" gives 0 and 2. An empty piece, as in "1,,2", is no
        // number and is refused.
        std::set<int> chosen;
        for (const QString& text : match.captured(2).split(',')) {
            bool ok = false;
            const int value = text.trimmed().toInt(&ok);
            if (!ok || value < 0 || value >= field->Values())
                return QStringLiteral("%1 takes 0 to %2, not %3")
                    .arg(field->Name)
                    .arg(field->Values() - 1)
                    .arg(text.trimmed());
            chosen.insert(value);
        }
        // Replaces the values rather than adding to them, so if a field is assigned twice the
        // later part counts.
        axis->Values.assign(chosen.begin(), chosen.end());
    }
    qint64 points = 1;
    for (TAxis& axis : Axes) {
        // Puts the values in Gray order, which for a full two-bit field means that each step flips
        // one bit. With values left out a step may flip more: 0 and 3 alone differ in two.
        std::sort(axis.Values.begin(), axis.Values.end(),
                  [](int A, int B) { return GrayRank(A) < GrayRank(B); });
        points *= qint64(axis.Values.size());
    }
    // Checked here, before Plan builds a point for each combination.
    if (points > MaxPoints)
        return QStringLiteral("%1 points: a sweep tries at most %2").arg(points).arg(MaxPoints);
    return {};
}

// Each axis needs at least one value. Sizes 2 and 3 give the positions 00, 01, 02, 12, 11, 10: the
// fast axis runs back instead of jumping to its start. Without axes the plan is the start point
// alone.
std::vector<TPoint> Plan(const FuseBanks::TBanks& Start, std::vector<TAxis>& Axes) {
    std::size_t total = 1;
    for (const TAxis& axis : Axes)
        total *= axis.Values.size();
    // Positions within each axis's value list, not the field values themselves.
    std::vector<std::size_t> at(Axes.size(), 0);
    std::vector<int> direction(Axes.size(), 1);
    std::vector<TPoint> points;
    const auto add = [&] {
        // Each point begins as a copy of the start banks, so fields that are not varied keep their
        // starting values.
        TPoint point{{}, Start};
        for (std::size_t k = 0; k < Axes.size(); ++k) {
            point.Values.push_back(Axes[k].Values[at[k]]);
            Axes[k].Field->Set(point.Banks, point.Values.back());
        }
        points.push_back(point);
    };
    add();
    // The last axis moves fastest; one that cannot go on turns back and the one before it
    // takes the step instead.
    while (points.size() < total) {
        for (std::size_t k = Axes.size(); k-- > 0;) {
            // Signed, so that a step below position 0 shows up as -1 instead of wrapping round.
            const qint64 next = qint64(at[k]) + direction[k];
            if (next >= 0 && next < qint64(Axes[k].Values.size())) {
                at[k] = std::size_t(next);
                break;
            }
            // The axis stays where it is and only its direction flips; the loop then tries the
            // next slower axis.
            direction[k] = -direction[k];
        }
        add();
    }
    return points;
}

QString PointText(const std::vector<TAxis>& Axes, const TPoint& Point) {
    QStringList values;
    for (std::size_t k = 0; k < Axes.size(); ++k)
        values << QStringLiteral("%1=%2").arg(Axes[k].Field->Name).arg(Point.Values[k]);
    return values.join(' ') + " (" + FuseBanks::Bytes(Point.Banks) + ")";
}

QString FigureName(TFigure Figure) {
    switch (Figure) {
    case TFigure::Snr:
        return "SNR";
    case TFigure::Noise:
        return "Noise p-p";
    case TFigure::Signal:
        return "Signal";
    case TFigure::MarginIn:
        return "Margin in";
    case TFigure::MarginOut:
        return "Margin out";
    case TFigure::Seconds:
        return "Seconds";
    }
    return {};
}

// The order of the tests matters: the time exists even for a point without figures, the noise even
// without a touched capture, and the rest need both phases.
std::optional<double> FigureOf(const TResult& Result, TFigure Figure) {
    if (Figure == TFigure::Seconds) return Result.Seconds;
    if (!Result.Figures) return std::nullopt;
    const Snr::TFigures& f = *Result.Figures;
    if (Figure == TFigure::Noise) return double(f.Untouched.PeakToPeak);
    if (Result.NoiseOnly) return std::nullopt;
    switch (Figure) {
    case TFigure::Snr:
        return f.Ratio;
    case TFigure::Signal:
        return f.Signal;
    case TFigure::MarginIn:
        return f.MarginIn;
    case TFigure::MarginOut:
        return f.MarginOut;
    default:
        return std::nullopt;
    }
}

// The result must have figures; they are read without a test.
QString FiguresText(const TResult& Result) {
    const Snr::TFigures& f = *Result.Figures;
    if (Result.NoiseOnly) return QStringLiteral("noise %1 p-p").arg(f.Untouched.PeakToPeak);
    return QStringLiteral("SNR %1, noise %2 p-p").arg(f.RatioText()).arg(f.Untouched.PeakToPeak);
}

// Needs a report whose best point is set and has figures, which holds for an index chosen by Best.
// For a sweep that was stopped early the counts read, for instance, "12 of 20 points".
QString BestNote(const TReport& Report, TGoal Goal) {
    const TResult& best = Report.Results[*Report.Best];
    QStringList fields;
    for (const TAxis& axis : Report.Axes)
        fields << axis.Field->Name;
    const QString goal = Goal == TGoal::Noise     ? QStringLiteral("lowest noise")
                         : Goal == TGoal::Margins ? QStringLiteral("highest SNR with margins")
                                                  : QStringLiteral("highest SNR");
    return QStringLiteral("Best point (%1) of the sweep of %2 started %3 from %4 (%5 of %6 "
                          "points): %7, %8")
        .arg(goal, fields.join(", "), Report.Started.toString("yyyy-MM-dd HH:mm 'UTC'"),
             Report.StartedFrom)
        .arg(Report.Results.size())
        .arg(Report.Planned)
        .arg(PointText(Report.Axes, best.Point), FiguresText(best));
}

// The words match exactly, in lower case; anything else gives nothing.
std::optional<TGoal> GoalOf(const QString& Word) {
    if (Word == "snr") return TGoal::Snr;
    if (Word == "noise") return TGoal::Noise;
    if (Word == "margins") return TGoal::Margins;
    return std::nullopt;
}

// The verdict is not consulted, so a point that fails its levels can still win. Margins must lie
// strictly above MinMargin.
std::optional<std::size_t> Best(const std::vector<TResult>& Results, TGoal Goal, double MinMargin) {
    std::optional<std::size_t> best;
    // The figure a point is judged by, greater is better; nothing: it does not qualify.
    const auto score = [&](const TResult& R) -> std::optional<double> {
        if (!R.Figures) return std::nullopt;
        const Snr::TFigures& f = *R.Figures;
        // Negated so that less noise scores higher: 4 counts give -4, which beats -6.
        if (Goal == TGoal::Noise) return -double(f.Untouched.PeakToPeak);
        // A point without measurable noise has no ratio to compare and drops out of the SNR goals.
        if (R.NoiseOnly || !f.Ratio) return std::nullopt;
        if (Goal == TGoal::Margins &&
            !(f.MarginIn && f.MarginOut && *f.MarginIn > MinMargin && *f.MarginOut > MinMargin))
            return std::nullopt;
        return *f.Ratio;
    };
    std::optional<double> bestScore;
    for (std::size_t i = 0; i < Results.size(); ++i) {
        const std::optional<double> s = score(Results[i]);
        // The strict comparison keeps the earlier point on a tie.
        if (s && (!bestScore || *s > *bestScore)) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}

namespace {

// A result's row as names and values (empty: none), in the CSV's order; numbers as JSON
// numbers too.
struct TCell {
    QString Name;
    QString Value;
    // Text cells have to set this to false, or the JSON would turn their words into the number 0.
    bool Number = true;
};

// Gives the same names in the same order whatever the result holds, leaving absent values empty.
// The CSV header depends on this, as it is made from a blank result.
std::vector<TCell> Cells(const TReport& Report, const TResult& r, bool Best) {
    const auto number = [](std::optional<double> Value, int Decimals) {
        return Value ? QString::number(*Value, 'f', Decimals) : QString();
    };
    // Points are indexed from 0 but shown from 1.
    std::vector<TCell> cells{{"point", QString::number(r.Index + 1)}};
    for (std::size_t k = 0; k < Report.Axes.size(); ++k)
        cells.push_back({Report.Axes[k].Field->Name.toLower().replace(' ', '_'),
                         QString::number(r.Point.Values[k])});
    cells.push_back({"banks", FuseBanks::Bytes(r.Point.Banks), false});
    const Snr::TFigures* f = r.Figures ? &*r.Figures : nullptr;
    // Null for a noise-only point as well, which leaves the signal, ratio and margin cells empty
    // while the noise cells are filled.
    const Snr::TFigures* touched = f && !r.NoiseOnly ? f : nullptr;
    cells.push_back({"noise_pp", f ? QString::number(f->Untouched.PeakToPeak) : QString()});
    cells.push_back({"noise_sd", f ? number(f->Untouched.StdDev, 2) : QString()});
    cells.push_back({"signal", touched ? number(touched->Signal, 1) : QString()});
    cells.push_back({"snr", touched ? number(touched->Ratio, 2) : QString()});
    cells.push_back({"snr_db", touched ? number(touched->Decibels, 1) : QString()});
    cells.push_back({"margin_in", touched ? number(touched->MarginIn, 1) : QString()});
    cells.push_back({"margin_out", touched ? number(touched->MarginOut, 1) : QString()});
    // Three cases: a judged point has its verdict, a noise-only one stays empty, and one without
    // figures is INVALID.
    cells.push_back({"verdict",
                     touched ? Snr::VerdictText(touched->Verdict)
                     : f     ? QString()
                             : QStringLiteral("INVALID"),
                     false});
    cells.push_back({"lta", QString::number(r.LTA)});
    cells.push_back({"seconds", QString::number(r.Seconds, 'f', 2)});
    cells.push_back({"write_ms", QString::number(r.WriteMs, 'f', 1)});
    cells.push_back({"why", touched ? touched->Reason : r.Invalid, false});
    cells.push_back({"started_from", Report.StartedFrom, false});
    cells.push_back({"best", Best ? "1" : "0"});
    return cells;
}

// A CSV field: commas and line breaks would break the row.
QString CsvField(QString Text) {
    return Text.replace(',', ';').replace('\n', ' ');
}

} // namespace

QByteArray Csv(const TReport& Report) {
    TResult none;
    // Cells reads one value per axis, so the blank result needs as many, or the access would run
    // past the end.
    none.Point.Values.resize(Report.Axes.size());
    QStringList names;
    for (const TCell& cell : Cells(Report, none, false))
        names << cell.Name;
    QByteArray text = names.join(',').toUtf8() + '\n';
    for (std::size_t i = 0; i < Report.Results.size(); ++i) {
        QStringList values;
        // Comparing the optional with the index is false for each row when there is no best point.
        for (const TCell& cell : Cells(Report, Report.Results[i], Report.Best == i))
            values << CsvField(cell.Value);
        text += values.join(',').toUtf8() + '\n';
    }
    // The reason follows the table as a line starting with "#", which a reader of the CSV has to
    // skip.
    if (!Report.Stopped.isEmpty())
        text += QStringLiteral("# stopped after %1 of %2 points: %3\n")
                    .arg(Report.Results.size())
                    .arg(Report.Planned)
                    .arg(CsvField(Report.Stopped))
                    .toUtf8();
    return text;
}

QByteArray Json(const TReport& Report) {
    QJsonArray points;
    for (std::size_t i = 0; i < Report.Results.size(); ++i) {
        QJsonObject point;
        // An absent value becomes null, so it cannot be mistaken for 0. Numbers are converted back
        // from the formatted text and so carry its rounding: a signal of 12.34 is written as 12.3.
        for (const TCell& cell : Cells(Report, Report.Results[i], Report.Best == i))
            point[cell.Name] = cell.Value.isEmpty() ? QJsonValue()
                               : cell.Number        ? QJsonValue(cell.Value.toDouble())
                                                    : QJsonValue(cell.Value);
        points.append(point);
    }
    QJsonObject sweep;
    sweep["started_from"] = Report.StartedFrom;
    sweep["planned"] = qint64(Report.Planned);
    sweep["stopped"] = Report.Stopped.isEmpty() ? QJsonValue() : QJsonValue(Report.Stopped);
    // The number shown as "point", not a position in the array: index 4 is written as 5.
    sweep["best"] =
        Report.Best ? QJsonValue(qint64(Report.Results[*Report.Best].Index + 1)) : QJsonValue();
    sweep["points"] = points;
    return QJsonDocument(sweep).toJson();
}

} // namespace Sweep
