/*
 * Converts marks to and from marker column text and keeps them in order for the scope and for a
 * replay. MarkColumn and FromMarkColumn share the kind tags and the separator, so both follow a
 * change to either. TScopeMarkers adds running totals per kind, and TReplayMarks holds recorded
 * marks back until their sample arrives.
 */
#include "ScopeMarkers.h"

#include <QStringList>

#include <algorithm>

QString MarkKindName(TMarkKind Kind) {
    switch (Kind) {
    case TMarkKind::Write:
        return "Writes";
    case TMarkKind::Power:
        return "Power, supply, link";
    case TMarkKind::Flag:
        return "Flags";
    case TMarkKind::User:
        break;
    }
    return "User marks";
}

namespace {
// Indexed by TMarkKind, so the order must follow the enum.
const char* const ColumnKinds[MarkKindCount] = {"write", "power", "flag", "user"};
const QString Separator = QStringLiteral(" | ");
} // namespace

QString MarkColumn(const std::vector<TMark>& Marks) {
    QStringList texts;
    for (const TMark& m : Marks) {
        QString text = m.Text;
        // With its bars replaced, a text cannot contain the separator: "A,B|C" becomes "A;B/C".
        text.replace(',', ';').replace('|', '/').replace('\n', ' ').replace('\r', ' ');
        texts << QStringLiteral("[%1] %2").arg(ColumnKinds[int(m.Kind)], text);
    }
    return texts.join(Separator);
}

QString MarkedAfterLastSample(const std::vector<TMark>& Marks) {
    return Marks.empty() ? QString() : "Marked after the last sample: " + MarkColumn(Marks);
}

std::vector<TMark> FromMarkColumn(const QString& Column) {
    std::vector<TMark> marks;
    for (const QString& field : Column.split(Separator, Qt::SkipEmptyParts)) {
        TMark mark{TMarkKind::User, field};
        for (int kind = 0; kind < MarkKindCount; ++kind) {
            const QString prefix = QStringLiteral("[%1] ").arg(ColumnKinds[kind]);
            if (field.startsWith(prefix)) mark = {TMarkKind(kind), field.mid(prefix.size())};
        }
        marks.push_back(mark);
    }
    return marks;
}

bool ResumesAfterPause(const QString& Column) {
    const std::vector<TMark> marks = FromMarkColumn(Column);
    // Kind and text must both match, so a user mark with the same words does not count.
    return std::find(marks.begin(), marks.end(), TMark{TMarkKind::Power, ResumeMark}) !=
           marks.end();
}

void TScopeMarkers::Add(TScopeMarker Marker) {
    // Stored before the increment, so a marker's entry leaves the marker itself out. After write,
    // flag, write the third entry is {1, 0, 1, 0} and FTotals is {2, 0, 1, 0}.
    FBefore.push_back(FTotals);
    ++FTotals[std::size_t(Marker.Kind)];
    FMarkers.push_back(std::move(Marker));
}

// FTotals still includes dropped markers, so differences between the remaining entries stay right.
void TScopeMarkers::DropBefore(int X) {
    while (!FMarkers.empty() && FMarkers.front().X < X) {
        FMarkers.pop_front();
        FBefore.pop_front();
    }
}

void TScopeMarkers::Clear() {
    FMarkers.clear();
    FBefore.clear();
    FTotals = {};
}

std::pair<std::size_t, std::size_t> TScopeMarkers::Between(double From, double To) const {
    const auto byX = [](const TScopeMarker& M, double X) { return M.X < X; };
    const auto first = std::lower_bound(FMarkers.begin(), FMarkers.end(), From, byX);
    // The next double above To makes the end inclusive: with markers at 10, 20 and 30, Between(10,
    // 20) gives {0, 2}, the second index being one past the last.
    const auto last = std::lower_bound(first, FMarkers.end(), std::nextafter(To, To + 1), byX);
    return {std::size_t(first - FMarkers.begin()), std::size_t(last - FMarkers.begin())};
}

void TReplayMarks::Add(qint64 Row, const QString& Column) {
    if (Column.isEmpty()) return;
    const std::lock_guard hold(FLock);
    FPending.emplace_back(Row, Column);
}

void TReplayMarks::Clear() {
    const std::lock_guard hold(FLock);
    FPending.clear();
    FArrived = 0;
}

std::vector<TMark> TReplayMarks::Next() {
    const std::lock_guard hold(FLock);
    // Counted before the comparison, so the first sample matches row 1.
    ++FArrived;
    std::vector<TMark> due;
    // Looks only at the front, so rows must be added in ascending order. Marks of other kinds are
    // discarded with their row.
    while (!FPending.empty() && FPending.front().first <= FArrived) {
        for (TMark& mark : FromMarkColumn(FPending.front().second))
            if (mark.Kind == TMarkKind::Write || mark.Kind == TMarkKind::User)
                due.push_back(std::move(mark));
        FPending.pop_front();
    }
    return due;
}
