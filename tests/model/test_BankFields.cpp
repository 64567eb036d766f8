#include "BankFields.h"

#include <gtest/gtest.h>

using BankFields::TField;

// Every field the banks' bit names make, in order: two-bit fields from the names with a
// weight digit and from the name shared by two bits, none from hidden or unnamed bits.
TEST(BankFields, TheBitNamesMakeTheFields) {
    const struct {
        const char* Name;
        int Bank, LowBit, Bits;
    } expected[] = {
        {"POLARITY", 0, 7, 1}, {"TARGET", 0, 6, 1},   {"FREQ", 0, 5, 1},     {"ACT THR", 0, 4, 1},
        {"DEBOUNCE", 0, 2, 2}, {"HALT THR", 0, 0, 2}, {"LP SLEEP", 1, 6, 2}, {"RE-ATI", 1, 5, 1},
        {"S-TIMER", 1, 4, 1},  {"MOVE SPD", 1, 3, 1}, {"STREAM", 1, 2, 1},   {"BASE", 1, 0, 2},
        {"ND", 2, 7, 1},       {"CS", 2, 6, 1},       {"REL THR", 2, 5, 1},  {"SENS TECH", 2, 4, 1},
        {"TIMER-S", 2, 2, 2},  {"START-UP", 2, 1, 1}, {"MOVE THR", 2, 0, 1}, {"BLOCK-CH", 3, 2, 2},
        {"ACT TH", 3, 0, 2},
    };
    const std::vector<TField>& fields = BankFields::All();
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].Name, expected[i].Name) << i;
        EXPECT_EQ(fields[i].Bank, expected[i].Bank) << expected[i].Name;
        EXPECT_EQ(fields[i].LowBit, expected[i].LowBit) << expected[i].Name;
        EXPECT_EQ(fields[i].Bits, expected[i].Bits) << expected[i].Name;
    }
    EXPECT_EQ(BankFields::Find(" act th ")->Where(), "bank 3, bits 1..0");
    EXPECT_EQ(BankFields::Find("ACT THR")->Where(), "bank 0, bit 4");
    EXPECT_EQ(BankFields::Find("DEBOUNCE1"), nullptr);
    EXPECT_FALSE(BankFields::Sweepable(*BankFields::Find("STREAM")));
    EXPECT_TRUE(BankFields::Sweepable(*BankFields::Find("TARGET")));
}

// A field is read and set in its own bits only, its value cut to its width.
TEST(BankFields, AFieldIsReadAndSetInItsBitsOnly) {
    FuseBanks::TBanks banks{0x48, 0x01, 0x24, 0x03, 0x00};
    const TField& debounce = *BankFields::Find("DEBOUNCE");
    EXPECT_EQ(debounce.Get(banks), 2);
    EXPECT_EQ(BankFields::Find("TARGET")->Get(banks), 1);
    EXPECT_EQ(BankFields::Find("ACT TH")->Get(banks), 3);
    debounce.Set(banks, 1);
    EXPECT_EQ(banks, (FuseBanks::TBanks{0x44, 0x01, 0x24, 0x03, 0x00}));
    debounce.Set(banks, 7); // two bits: 3
    EXPECT_EQ(banks[0], 0x4C);
    BankFields::Find("ACT TH")->Set(banks, 0);
    EXPECT_EQ(banks[3], 0x00);
}
