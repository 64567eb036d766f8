#pragma once

#include "FuseBanks.h"
#include "StreamLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// An IC configuration as a text file (.pxs733cfg) that people read and version control
// diffs: the five banks with the settings their bits make, the four straps, the link, the
// supply and the streaming set-up, with a name and a note. One "key = value" per line; lines
// starting with # are comments, as is what follows # after a bank or strap value.
namespace IcConfiguration {

inline constexpr int Format = 1;
inline constexpr qint64 MaxFileBytes = 64 * 1024;
inline constexpr const char* Extension = "pxs733cfg";
// The straps in file order, with their indirect registers.
inline constexpr std::array<const char*, 4> StrapNames{"AT", "ST", "LT", "MT"};

// A bank's and a strap's key, as the file and every output name them: "bank0", "strap_at".
QString BankKey(int Bank);
QString StrapKey(int Strap);

struct TConfiguration {
    QString Name;
    QString Note;
    FuseBanks::TBanks Banks{};
    std::array<quint8, 4> Straps{};
    bool Link1Wire = false;
    bool Supply18 = false; // 1.8 V rather than 3.3 V
    TStreamChoice Stream;

    bool operator==(const TConfiguration&) const = default;
};

// A configuration's lines in file order: key, value and what a comment says (the settings
// a bank's bits make).
struct TField {
    QString Key;
    QString Value;
    QString Comment;
};
QList<TField> Fields(const TConfiguration& Configuration);

QByteArray Text(const TConfiguration& Configuration);

// The configuration of a file's text, or nothing with Error naming the line and what is
// wrong: a key unknown or given twice, a value out of range, a key missing, a newer format,
// a text that is no text.
std::optional<TConfiguration> Parse(const QByteArray& Text, QString& Error);
// The same from a file, refused unread when larger than MaxFileBytes.
std::optional<TConfiguration> Load(const QString& Path, QString& Error);

// What differs from From to To, one line each, bit by bit for the banks: "bank 0 bit 6
// (TARGET): 1 -> 0", "strap AT: 0A -> 0C", "link: 1-Wire -> I2C". The name and note do not
// count.
QStringList Differences(const TConfiguration& From, const TConfiguration& To);

} // namespace IcConfiguration
