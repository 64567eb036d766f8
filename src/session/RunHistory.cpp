#include "RunHistory.h"

namespace {
constexpr qint64 BudgetCheckRows = 4096; // the store's size is looked at this often
} // namespace

void THistory::SetBudget(std::size_t Bytes) {
    FBudget = Bytes;
    FFullRows = std::numeric_limits<qint64>::max();
    FFullBytes = Bytes;
}

void THistory::Restart() {
    FStore = Review::TStore();
    SetBudget(FBudget);
    FClock.start();
    FMarks.clear();
    FMissed = false;
}

void THistory::Add(const TDecodedSample& Sample) {
    if (!FClock.isValid()) FClock.start();
    Recording::TRow row;
    row.TimeMs = double(FClock.nsecsElapsed()) / 1e6;
    row.Missed = std::exchange(FMissed, false);
    row.Lost = row.Missed ? 1 : 0;
    row.Marker = MarkColumn(FMarks);
    FMarks.clear();
    const auto value = [&row](int Value, qint32 Number) {
        row.Values[std::size_t(Value)] = Number;
        row.Present |= quint8(1 << Value);
    };
    if (Sample.CountShown) value(Recording::vCount, Sample.Counts[0]);
    if (Sample.LTAShown) value(Recording::vLTA, Sample.LTAs[0]);
    if (Sample.CountShown && Sample.LTAShown)
        value(Recording::vDelta, Sample.LTAs[0] - Sample.Counts[0]);
    if (Sample.Compensation) value(Recording::vCompensation, *Sample.Compensation);
    if (Sample.Multipliers) {
        value(Recording::vSensMultiplier, (*Sample.Multipliers & 0x30) >> 4);
        value(Recording::vCompMultiplier, *Sample.Multipliers & 0x0F);
    }
    if (Sample.SysFlags) {
        row.Flags = *Sample.SysFlags;
        row.Present |= quint8(1 << Recording::ValueCount);
    }
    FStore.Append(row);
    if (FStore.Rows() % BudgetCheckRows != 0) return;
    // Over the budget, an eighth goes, the oldest first. The memory taken does not shrink
    // when rows go, so from then on the rows are what is counted: they grow back in the same
    // memory to what they were, and an eighth goes again. Only a wider value (a count that no
    // longer fits 16 bits) takes more, and lowers that mark.
    const std::size_t bytes = FStore.Bytes();
    if (bytes <= FFullBytes && FStore.Rows() < FFullRows) return;
    if (bytes > FFullBytes) {
        FFullBytes = bytes;
        FFullRows = FStore.Rows();
    }
    FStore.DropOldest(std::max(FStore.Rows() / 8, Review::TStore::DropQuantum));
}
