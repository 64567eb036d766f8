/*
 * Builds the address list for streaming and finds where a value lies in the resulting packets. The
 * constructor fills in the fixed item table; SetupStreaming then decides which items are enabled
 * and numbers them. Until it has run no item is enabled, so lookups find nothing. Find reads what
 * the last set-up left behind and therefore has to be given the same bus type.
 */
#include "StreamLayout.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr std::array<quint8, TStreamLayout::ItemCount> Addresses = {
    0x10, 0x42, 0x43, 0x83, 0x84, 0x44, 0x45, 0x85, 0x86, 0x46, 0x47, 0x60,
    0x61, 0x62, 0x63, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC};

// These groups are indices into the address table, in the I2C numbering.
constexpr int CountItems[] = {1, 2, 5, 6};
constexpr int LTAItems[] = {3, 4, 7, 8};
constexpr int ThresholdItems[] = {11, 12, 13, 14};
constexpr int FirstPosition = 3; // after the packet header
constexpr int ClearedBytes = 34;

} // namespace

quint8 TStreamChoice::Code() const {
    return quint8((CountSamples ? sgCountSamples : 0) | (LTA ? sgLTA : 0) |
                  (ProxTouch ? sgProxTouch : 0) | (Thresholds ? sgThresholds : 0));
}

TStreamChoice TStreamChoice::FromCode(quint8 Code) {
    return {bool(Code & sgCountSamples), bool(Code & sgLTA), bool(Code & sgProxTouch),
            bool(Code & sgThresholds)};
}

TStreamChoice TStreamChoice::WithThresholdsRule() const {
    TStreamChoice choice = *this;
    choice.Thresholds = Thresholds && CountSamples && LTA;
    return choice;
}

QString TStreamChoice::Text() const {
    QStringList chosen;
    if (CountSamples) chosen << "Count Samples";
    if (LTA) chosen << "Long Term Averages (LTA)";
    if (ProxTouch) chosen << "Prox & Touch";
    if (Thresholds) chosen << "Thresholds";
    return chosen.join(", ");
}

TStreamLayout::TStreamLayout() {
    for (int i = 0; i < ItemCount; ++i) {
        FActiveStream[size_t(i)].Address = Addresses[size_t(i)];
        FStreamBreaks[size_t(i)] = i;
    }
}

void TStreamLayout::SetupStreaming(bool Comms1Wire, const TStreamChoice& Choice) {
    // Clears what an earlier, longer list may have left beyond the end of the new one.
    std::fill_n(FStreamBytes.begin(), ClearedBytes, 0);
    FStreamLength = 0;

    auto enable = [this](const auto& Items, bool On) {
        for (int i : Items)
            FActiveStream[size_t(i)].Enabled = On;
    };
    if (Comms1Wire) {
        FBytesDec = 5;
        for (int i = 0; i < 20; ++i)
            FActiveStream[size_t(i)].Enabled = true; // 20..23 keep their flags: never walked
    } else {
        FBytesDec = 1;
        enable(std::array{0, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23}, true);
        enable(CountItems, Choice.CountSamples);
        enable(LTAItems, Choice.LTA);
        enable(ThresholdItems, Choice.Thresholds);
    }

    // One byte per streamed byte: the start address of each run of adjacent items, 0 for the
    // following bytes of a run, and 0 for a leading system-flags item.
    int position = FirstPosition;
    int previousBreak = 0;
    bool first = true;
    // FBytesDec sets the end of the walk: 24 - 5 = 19 covers items 0 to 19 for 1-Wire, 24 - 1 = 23
    // covers the whole table for I2C.
    for (int i = 0; i <= ItemCount - FBytesDec; ++i) {
        TStreamItem& item = FActiveStream[size_t(i)];
        if (!item.Enabled) continue;
        // Positions close up over disabled items: with Count Samples but no LTA, items 0, 1, 2, 5
        // get 3, 4, 5, 6. A disabled item keeps its old position, so Enabled must be checked
        // before reading it.
        item.Position = position++;
        // Adjacent means next in the table, not next in memory. For items 0, 1, 2, 5, 6 the bytes
        // are 0, 0, 0, 0x44, 0: item 5 does not follow item 2 and so starts a new run with its
        // address.
        quint8 address = 0;
        if (first)
            address = item.Address == 0x10 ? 0 : item.Address;
        else if (FStreamBreaks[size_t(i)] != previousBreak + 1)
            address = item.Address;
        FStreamBytes[size_t(FStreamLength++)] = address;
        previousBreak = FStreamBreaks[size_t(i)];
        first = false;
    }
}

std::optional<int> TStreamLayout::PositionOf(int Item) const {
    if (Item < 0 || Item >= ItemCount || !FActiveStream[size_t(Item)].Enabled) return std::nullopt;
    return FActiveStream[size_t(Item)].Position;
}

std::optional<TValuePlace> TStreamLayout::Find(TStreamValue Value, bool Comms1Wire,
                                               const TStreamChoice& Choice) const {
    // Over 1-Wire every value sits one item further on than its I2C item.
    const int w = Comms1Wire ? 1 : 0;
    auto enabled = [this](int Item) { return FActiveStream[size_t(Item)].Enabled; };
    // With every group chosen, Count0 lies at 4 and 5 over I2C (items 1 and 2), and at 5 and 6
    // over 1-Wire (items 2 and 3).
    auto place = [this, w](int High, int Low) -> TValuePlace {
        return {FActiveStream[size_t(High + w)].Position,
                Low < 0 ? -1 : FActiveStream[size_t(Low + w)].Position};
    };
    switch (Value) {
    case TStreamValue::SystemFlags:
        if (!enabled(0)) return std::nullopt;
        return place(0, -1);
    case TStreamValue::Count0:
    case TStreamValue::Count1:
        // The first item of a group stands for the whole group, as its items are switched
        // together. Over 1-Wire they are all enabled, so there the choice alone hides the value.
        if (!enabled(1) || !Choice.CountSamples) return std::nullopt;
        return Value == TStreamValue::Count0 ? place(1, 2) : place(5, 6);
    case TStreamValue::LTA0:
    case TStreamValue::LTA1:
        if (!enabled(3) || !Choice.LTA) return std::nullopt;
        return Value == TStreamValue::LTA0 ? place(3, 4) : place(7, 8);
    case TStreamValue::Multipliers0:
        if (!enabled(16 + w)) return std::nullopt;
        return place(16, -1);
    case TStreamValue::Compensation0:
        if (!enabled(18 + w)) return std::nullopt;
        return place(18, -1);
    }
    return std::nullopt;
}
