/*
 * Builds the field list once from the bit names and then reads or changes a field in the caller's
 * banks by shift and mask. The list lives in a static of All and is not changed afterwards, so the
 * pointers Find returns stay valid.
 */
#include "BankFields.h"

#include <QRegularExpression>

namespace BankFields {

int TField::Get(const FuseBanks::TBanks& Banks) const {
    return Banks[std::size_t(Bank)] >> LowBit & (Values() - 1);
}

void TField::Set(FuseBanks::TBanks& Banks, int Value) const {
    // With LowBit 2 and Bits 2 the mask is 0x0C. A value too large for the field loses its upper
    // bits: 5 is stored as 1, and the bank's other bits are kept.
    const int mask = (Values() - 1) << LowBit;
    quint8& bank = Banks[std::size_t(Bank)];
    bank = quint8((bank & ~mask) | ((Value << LowBit) & mask));
}

QString TField::Where() const {
    return Bits == 1 ? QStringLiteral("bank %1, bit %2").arg(Bank).arg(LowBit)
                     : QStringLiteral("bank %1, bits %2..%3")
                           .arg(Bank)
                           .arg(LowBit + Bits - 1)
                           .arg(LowBit);
}

namespace {

// A bit's name without the digit that gives its weight in a field ("DEBOUNCE1": "DEBOUNCE").
QString FieldName(const QString& BitName) {
    // Strips one digit, and only after a capital letter or hyphen, so a name ending in two digits
    // stays whole.
    static const QRegularExpression weight(QStringLiteral("^(.*[A-Z-])\\d$"));
    const QRegularExpressionMatch match = weight.match(BitName);
    return match.hasMatch() ? match.captured(1) : BitName;
}

std::vector<TField> Make() {
    std::vector<TField> fields;
    for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
        for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit) {
            const QString name = FieldName(FuseBanks::BitName(bank, bit));
            // A skipped bit also ends a run, since the next bit is no longer directly below the
            // last field.
            if (!FuseBanks::Shown(bank, bit) || name.isEmpty()) continue;
            // The bit below the field before, of the same name: the field grows down by it.
            if (!fields.empty() && fields.back().Bank == bank && fields.back().Name == name &&
                fields.back().LowBit == bit + 1) {
                // Bits run from high to low: a field begun at bit 3 and joined by bit 2 ends with
                // LowBit 2 and Bits 2.
                --fields.back().LowBit;
                ++fields.back().Bits;
                continue;
            }
            fields.push_back({name, bank, bit, 1});
        }
    return fields;
}

} // namespace

const std::vector<TField>& All() {
    static const std::vector<TField> fields = Make();
    return fields;
}

const TField* Find(const QString& Name) {
    const QString wanted = Name.trimmed();
    for (const TField& field : All())
        if (field.Name.compare(wanted, Qt::CaseInsensitive) == 0) return &field;
    return nullptr;
}

bool Sweepable(const TField& Field) {
    return Field.Name != QLatin1String("STREAM");
}

} // namespace BankFields
