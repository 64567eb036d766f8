#include "SweepPlan.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace Sweep {

namespace {

// The place of a value in the field's Gray order: 0, 1, 3, 2 for two bits.
int GrayRank(int Value) {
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
        for (const TAxis& axis : Axes)
            if (axis.Field == field) return field->Name + " is named twice";
        TAxis axis{field, {}};
        for (int value = 0; value < field->Values(); ++value)
            axis.Values.push_back(value);
        Axes.push_back(axis);
    }
    if (Axes.empty()) return "nothing to vary: name one field or more";
    static const QRegularExpression assignment(QStringLiteral("^\\s*([^=]+?)\\s*=\\s*(.+?)\\s*$"));
    for (const QString& part : Values.split(';', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = assignment.match(part);
        if (!match.hasMatch())
            return QStringLiteral("%1 is not FIELD=V1,V2,...").arg(part.trimmed());
        const BankFields::TField* field = BankFields::Find(match.captured(1));
        const auto axis = std::find_if(Axes.begin(), Axes.end(),
                                       [&](const TAxis& A) { return A.Field == field; });
        if (!field || axis == Axes.end())
            return QStringLiteral("%1 has values but is not varied").arg(match.captured(1));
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
        axis->Values.assign(chosen.begin(), chosen.end());
    }
    qint64 points = 1;
    for (TAxis& axis : Axes) {
        std::sort(axis.Values.begin(), axis.Values.end(),
                  [](int A, int B) { return GrayRank(A) < GrayRank(B); });
        points *= qint64(axis.Values.size());
    }
    if (points > MaxPoints)
        return QStringLiteral("%1 points: a sweep tries at most %2").arg(points).arg(MaxPoints);
    return {};
}

std::vector<TPoint> Plan(const FuseBanks::TBanks& Start, std::vector<TAxis>& Axes) {
    std::size_t total = 1;
    for (const TAxis& axis : Axes)
        total *= axis.Values.size();
    std::vector<std::size_t> at(Axes.size(), 0);
    std::vector<int> direction(Axes.size(), 1);
    std::vector<TPoint> points;
    const auto add = [&] {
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
            const qint64 next = qint64(at[k]) + direction[k];
            if (next >= 0 && next < qint64(Axes[k].Values.size())) {
                at[k] = std::size_t(next);
                break;
            }
            direction[k] = -direction[k];
        }
        add();
    }
    return points;
}

std::optional<TGoal> GoalOf(const QString& Word) {
    if (Word == "snr") return TGoal::Snr;
    if (Word == "noise") return TGoal::Noise;
    if (Word == "margins") return TGoal::Margins;
    return std::nullopt;
}

std::optional<std::size_t> Best(const std::vector<TResult>& Results, TGoal Goal, double MinMargin) {
    std::optional<std::size_t> best;
    // The figure a point is judged by, greater is better; nothing: it does not qualify.
    const auto score = [&](const TResult& R) -> std::optional<double> {
        if (!R.Figures) return std::nullopt;
        const Snr::TFigures& f = *R.Figures;
        if (Goal == TGoal::Noise) return -double(f.Untouched.PeakToPeak);
        if (R.NoiseOnly || !f.Ratio) return std::nullopt;
        if (Goal == TGoal::Margins &&
            !(f.MarginIn && f.MarginOut && *f.MarginIn > MinMargin && *f.MarginOut > MinMargin))
            return std::nullopt;
        return *f.Ratio;
    };
    std::optional<double> bestScore;
    for (std::size_t i = 0; i < Results.size(); ++i) {
        const std::optional<double> s = score(Results[i]);
        if (s && (!bestScore || *s > *bestScore)) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}

QByteArray Csv(const std::vector<TAxis>& Axes, const std::vector<TResult>& Results,
               std::optional<std::size_t> BestIndex, const QString& Started) {
    QStringList header;
    for (const TAxis& axis : Axes)
        header << axis.Field->Name.toLower().replace(' ', '_');
    header << "banks"
           << "noise_pp"
           << "noise_sd"
           << "signal"
           << "snr"
           << "snr_db"
           << "margin_in"
           << "margin_out"
           << "verdict"
           << "lta"
           << "seconds"
           << "write_ms"
           << "why"
           << "started_from"
           << "best";
    QByteArray text = header.join(',').toUtf8() + '\n';
    const auto number = [](std::optional<double> Value, int Decimals) {
        return Value ? QString::number(*Value, 'f', Decimals) : QString();
    };
    for (std::size_t i = 0; i < Results.size(); ++i) {
        const TResult& r = Results[i];
        QStringList row;
        for (const int value : r.Point.Values)
            row << QString::number(value);
        row << FuseBanks::Bytes(r.Point.Banks);
        if (r.Figures) {
            const Snr::TFigures& f = *r.Figures;
            row << QString::number(f.Untouched.PeakToPeak) << number(f.Untouched.StdDev, 2);
            if (r.NoiseOnly)
                row << ""
                    << ""
                    << ""
                    << ""
                    << ""
                    << "";
            else
                row << number(f.Signal, 1) << number(f.Ratio, 2) << number(f.Decibels, 1)
                    << number(f.MarginIn, 1) << number(f.MarginOut, 1)
                    << Snr::VerdictText(f.Verdict);
        } else {
            row << ""
                << ""
                << ""
                << ""
                << ""
                << ""
                << ""
                << "INVALID";
        }
        QString why =
            r.Invalid.isEmpty() && r.Figures && !r.NoiseOnly ? r.Figures->Reason : r.Invalid;
        why.replace(',', ';').replace('\n', ' ');
        row << QString::number(r.LTA) << QString::number(r.Seconds, 'f', 2)
            << QString::number(r.WriteMs, 'f', 1) << why << Started << (BestIndex == i ? "1" : "0");
        text += row.join(',').toUtf8() + '\n';
    }
    return text;
}

} // namespace Sweep
