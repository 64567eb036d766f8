/*
 * Lists a store's events for a view by keeping only their indices, from which text, sample numbers
 * and jumps are worked out on demand. The store is held by pointer and read at each call, so it
 * must outlive the list. When its events change, the list has to be refreshed before a line is
 * asked for, as old indices may point past the end or at other events.
 */
#include "ReviewEvents.h"

#include <algorithm>

namespace Review {

QString Clock(double Ms) {
    const qint64 ms = qint64(Ms);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000)
        .arg(ms / 60000 % 60, 2, 10, QChar('0'))
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
}

void TEventList::SetStore(const TStore& Store) {
    FStore = &Store;
    Refresh();
}

void TEventList::SetKind(std::optional<TEvent::TKind> Kind) {
    FKind = Kind;
    Refresh();
}

void TEventList::Refresh() {
    beginResetModel();
    FListed.clear();
    if (FStore) {
        const std::vector<TEvent>& events = FStore->Events();
        // How many events are of one kind is not known beforehand, so room is made only for the
        // full list.
        FListed.reserve(FKind ? 0 : events.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            if (!FKind || events[i].Kind == *FKind) FListed.push_back(i);
    }
    endResetModel();
}

int TEventList::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(std::min<std::size_t>(FListed.size(), INT_MAX));
}

QVariant TEventList::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount() || Role != Qt::DisplayRole) return {};
    const TEvent& e = FStore->Events()[FListed[std::size_t(Index.row())]];
    return QStringLiteral("%1  #%2  %3")
        .arg(Clock(FStore->TimeMs(e.Row)))
        .arg(FStore->First() + e.Row)
        .arg(e.Text);
}

qint64 TEventList::Sample(int Line) const {
    return FStore->First() + FStore->Events()[FListed[std::size_t(Line)]].Row;
}

// The half sample keeps a jump from stopping where it stands: from X = 10, forward looks above
// 10.5 and backward below 9.5.
std::optional<int> TEventList::Next(double X, bool Forward) const {
    // The events are in the order of their rows, so are the lines.
    const auto sample = [this](std::size_t Event) {
        return double(FStore->First() + FStore->Events()[Event].Row);
    };
    if (Forward) {
        const auto after = std::upper_bound(
            FListed.begin(), FListed.end(), X + 0.5,
            [&](double Limit, std::size_t Event) { return Limit < sample(Event); });
        if (after == FListed.end()) return std::nullopt;
        return int(after - FListed.begin());
    }
    const auto notBefore =
        std::lower_bound(FListed.begin(), FListed.end(), X - 0.5,
                         [&](std::size_t Event, double Limit) { return sample(Event) < Limit; });
    if (notBefore == FListed.begin()) return std::nullopt;
    return int(notBefore - FListed.begin()) - 1;
}

} // namespace Review
