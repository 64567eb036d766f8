#pragma once

#include "ReviewStore.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace Review {

// "1:02:03.456": hours, minutes, seconds and milliseconds of a time in a recording.
QString Clock(double Ms);

// The events of a review store as a list view shows them: all of them or those of one kind,
// each "0:01:02.345  #1234  Touch on". The list is one index per event, and a line's text is
// made only when the view asks for it, so that a run's 100,000 events fill and filter at once.
class TEventList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void SetStore(const TStore& Store);
    // The events of one kind; nothing: all of them.
    void SetKind(std::optional<TEvent::TKind> Kind);
    // The store's events came or went: the list anew.
    void Refresh();

    int rowCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    // The sample number of a line's event, and its index among the store's events.
    qint64 Sample(int Line) const;
    std::size_t EventIndex(int Line) const { return FListed[std::size_t(Line)]; }
    // The line of the first event after sample X (Forward), or of the last before it;
    // nothing when there is none.
    std::optional<int> Next(double X, bool Forward) const;

private:
    const TStore* FStore = nullptr;
    std::optional<TEvent::TKind> FKind;
    std::vector<std::size_t> FListed; // of the store's events
};

} // namespace Review
