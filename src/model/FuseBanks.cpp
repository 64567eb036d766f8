/*
 * Converts bank bytes to and from cells of "1" and "0", and tells which bits are shown and how
 * they are captioned. Cells are indexed from bit 0 while the caption table is written from bit 7,
 * so the caption lookup reverses the index.
 */
#include "FuseBanks.h"

#include "EngineeringFields.h"

#include <QStringList>

namespace FuseBanks {

namespace {
// Bit 7 first, as the panel shows them.
const char* const Names[BankCount][BitCount] = {
    {"POLARITY", "TARGET", "FREQ", "ACT THR", "DEBOUNCE1", "DEBOUNCE0", "HALT THR1", "HALT THR0"},
    {"LP SLEEP1", "LP SLEEP0", "RE-ATI", "S-TIMER", "MOVE SPD", "STREAM", "BASE1", "BASE0"},
    {"ND", "CS", "REL THR", "SENS TECH", "TIMER-S1", "TIMER-S0", "START-UP", "MOVE THR"},
    {"", "", "", "", "BLOCK-CH", "BLOCK-CH", "ACT TH1", "ACT TH0"},
    {"", "", "", "", "ATI PARTIAL", "", "BLOCK CH0", "ACT TH"},
};
} // namespace

TBankCells Cells(quint8 Value) {
    TBankCells cells;
    for (int bit = 0; bit < BitCount; ++bit)
        cells[size_t(bit)] = Value & (1 << bit) ? QStringLiteral("1") : QStringLiteral("0");
    return cells;
}

quint8 Value(const TBankCells& Cells) {
    quint8 value = 0;
    for (int bit = 0; bit < BitCount; ++bit)
        if (Cells[size_t(bit)].startsWith('1')) value |= quint8(1 << bit);
    return value;
}

bool Shown(int Bank, int Bit) {
    if (Bank < 0 || Bank >= BankCount || Bit < 0 || Bit >= BitCount) return false;
    // The range check above must come first, as this test alone would let a negative bank through.
    return Bank < 3 || (Bank == 3 && Bit < 4);
}

QString BitName(int Bank, int Bit) {
    if (Bank < 0 || Bank >= BankCount || Bit < 0 || Bit >= BitCount) return {};
    // Bit 6 of bank 0 reads column 8 - 1 - 6 = 1, "TARGET".
    return QString::fromLatin1(Names[Bank][BitCount - 1 - Bit]);
}

bool SavedConfiguration(const TBanks& Banks) {
    return Banks[0] || Banks[1] || Banks[2] || Banks[3];
}

QString Bytes(const TBanks& Banks) {
    QStringList bytes;
    for (quint8 b : Banks)
        bytes << EngineeringFields::TwoDigits(b);
    return bytes.join(' ');
}

} // namespace FuseBanks
