#pragma once

#include "ReviewStore.h"
#include "SampleDecoder.h"

#include <QElapsedTimer>

#include <limits>
#include <vector>

// The run's samples since it started, kept for review: each with its time, the gap before it
// and the marks made since the one before, in a review store bounded by a memory budget (the
// oldest dropped first).
class THistory {
public:
    static constexpr std::size_t DefaultBudget = std::size_t(256) << 20;

    void SetBudget(std::size_t Bytes);
    std::size_t Budget() const { return FBudget; }
    // A new run: the history starts empty.
    void Restart();
    void Add(const TDecodedSample& Sample);
    void Mark(TMarkKind Kind, const QString& Text) { FMarks.push_back({Kind, Text}); }
    void Missed() { FMissed = true; }
    const Review::TStore& Store() const { return FStore; }

private:
    Review::TStore FStore;
    QElapsedTimer FClock;
    std::vector<TMark> FMarks;
    bool FMissed = false;
    std::size_t FBudget = DefaultBudget;
    // The rows held and the memory taken when the budget was reached (none yet: the greatest).
    qint64 FFullRows = std::numeric_limits<qint64>::max();
    std::size_t FFullBytes = DefaultBudget;
};
