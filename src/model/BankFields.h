#pragma once

#include "FuseBanks.h"

#include <QString>

#include <vector>

// The configuration banks' bits grouped into the settings they make: a bit of its own
// ("TARGET"), or the bits that share a name but for a last digit, the digit their weight
// ("DEBOUNCE1", "DEBOUNCE0": DEBOUNCE, four values), or that share a name outright
// ("BLOCK-CH"). Only the bits the bank editor shows take part.
namespace BankFields {

struct TField {
    QString Name;
    int Bank = 0;
    int LowBit = 0; // of the field's bits, all next to each other
    int Bits = 1;
    int Values() const { return 1 << Bits; }
    int Get(const FuseBanks::TBanks& Banks) const;
    void Set(FuseBanks::TBanks& Banks, int Value) const;
    // "bank 0, bits 3..2" or "bank 0, bit 6"
    QString Where() const;
};

// Every field, bank by bank, the highest bits first.
const std::vector<TField>& All();
// The field of that name (case and surrounding blanks aside); nullptr when there is none.
const TField* Find(const QString& Name);
// Whether a sweep may vary it: not the STREAM bit, which switches the streaming off.
bool Sweepable(const TField& Field);

} // namespace BankFields
