/*
 * Writes an IC configuration as commented text, reads such text back, and lists how two
 * configurations differ. Fields supplies the lines that Text joins; Load checks and reads a file,
 * then hands its bytes to Parse. Writer and reader build bank and strap keys with the same two
 * functions, so these cannot drift apart. A failed read gives no configuration at all, with the
 * reason in the caller's Error string.
 */
#include "IcConfiguration.h"

#include "BankFields.h"
#include "EngineeringFields.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <map>

namespace IcConfiguration {

namespace {

// A bank's settings that are not zero, highest bits first: a one-bit field by its name, a
// wider one with its value ("TARGET, DEBOUNCE=2"); a set bit of no field by its number.
QString SetFields(int Bank, quint8 Value) {
    // A field reads its value out of a full set of banks, so the single byte is placed in a set
    // that is otherwise zero.
    FuseBanks::TBanks banks{};
    banks[size_t(Bank)] = Value;
    QStringList names;
    int inFields = 0;
    for (const BankFields::TField& field : BankFields::All()) {
        if (field.Bank != Bank) continue;
        // Gathers the bits that fields account for. Values() - 1 serves as the mask: a count of 4
        // at LowBit 2 marks 3 << 2 = 0x0C.
        inFields |= (field.Values() - 1) << field.LowBit;
        if (const int value = field.Get(banks); value != 0)
            names << (field.Bits == 1 ? field.Name : field.Name + '=' + QString::number(value));
    }
    // Bits that no field covered are listed too, so a set bit is not lost from the comment: 0x80
    // with inFields at 0x7F adds "bit 7".
    for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit)
        if (Value & ~inFields & (1 << bit)) names << QStringLiteral("bit %1").arg(bit);
    return names.isEmpty() ? QStringLiteral("none set") : names.join(", ");
}

// The order must match the arrays in StreamText and StreamChoice, which pair a word with its flag
// by index alone.
const char* const StreamWords[] = {"count", "lta", "prox_touch", "thresholds"};

// Used for the file's value as well as for the difference lines, so a change of wording here also
// changes what StreamChoice has to accept.
QString StreamText(const TStreamChoice& Choice) {
    QStringList words;
    const bool chosen[] = {Choice.CountSamples, Choice.LTA, Choice.ProxTouch, Choice.Thresholds};
    for (int i = 0; i < 4; ++i)
        if (chosen[i]) words << StreamWords[i];
    return words.isEmpty() ? QStringLiteral("none") : words.join(' ');
}

std::optional<TStreamChoice> StreamChoice(const QString& Text) {
    // All four flags start cleared whatever the defaults of the type are, because a word can only
    // switch its flag on.
    TStreamChoice choice{false, false, false, false};
    bool* fields[] = {&choice.CountSamples, &choice.LTA, &choice.ProxTouch, &choice.Thresholds};
    // "none" counts only as the whole text; "none count" is refused below, since "none" is not
    // among the words.
    if (Text == "none") return choice;
    for (const QString& word : Text.split(' ', Qt::SkipEmptyParts)) {
        // A word is refused when it is unknown or when its flag is already set, so "lta lta"
        // fails. Words may come in any order.
        const auto* found = std::find(std::begin(StreamWords), std::end(StreamWords), word);
        if (found == std::end(StreamWords) || *fields[found - std::begin(StreamWords)])
            return std::nullopt;
        *fields[found - std::begin(StreamWords)] = true;
    }
    return choice;
}

std::optional<quint8> Byte(QString Text) {
    if (Text.startsWith("0x", Qt::CaseInsensitive)) Text = Text.mid(2);
    bool ok = false;
    const uint value = Text.toUInt(&ok, 16);
    // The length is tested besides the value, so "00A" is refused although it is only 10. "A",
    // "0A" and "0x0A" all give 10.
    if (!ok || Text.isEmpty() || Text.size() > 2 || value > 0xFF) return std::nullopt;
    return quint8(value);
}

} // namespace

QString BankKey(int Bank) {
    return QStringLiteral("bank%1").arg(Bank);
}

// Parse compares keys with regard to case, so this lower-case form is the one a file must use.
QString StrapKey(int Strap) {
    return QStringLiteral("strap_%1").arg(QString(StrapNames[size_t(Strap)]).toLower());
}

QList<TField> Fields(const TConfiguration& C) {
    // A name or note is one line.
    const auto line = [](QString Value) { return Value.replace('\n', ' ').replace('\r', ' '); };
    // These values have to stay in the spelling that Parse accepts, or a saved file could not be
    // loaded again.
    QList<TField> fields{{"format", QString::number(Format), {}},
                         {"name", line(C.Name), {}},
                         {"note", line(C.Note), {}},
                         {"link", C.Link1Wire ? "1wire" : "i2c", {}},
                         {"supply", C.Supply18 ? "1.8" : "3.3", {}},
                         {"stream", StreamText(C.Stream), {}}};
    // The comment is worked out from the byte for the reader's benefit; Parse cuts it off, so
    // editing it in a file changes nothing.
    for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
        fields.append({BankKey(bank), EngineeringFields::TwoDigits(C.Banks[size_t(bank)]),
                       SetFields(bank, C.Banks[size_t(bank)])});
    for (int strap = 0; strap < int(StrapNames.size()); ++strap)
        fields.append({StrapKey(strap), EngineeringFields::TwoDigits(C.Straps[size_t(strap)]), {}});
    return fields;
}

QByteArray Text(const TConfiguration& C) {
    QString text = "# PXS733 configuration\n";
    // A comment may follow only a bank or strap value. After any other key Parse would take the #
    // and the rest as part of the value.
    for (const TField& field : Fields(C))
        text += field.Key + " = " + field.Value +
                (field.Comment.isEmpty() ? QString() : "  # " + field.Comment) + '\n';
    return text.toUtf8();
}

// Fills a local configuration line by line and returns at the first fault, so the caller gets a
// whole configuration or none. Error is left as it was on success.
std::optional<TConfiguration> Parse(const QByteArray& Text, QString& Error) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(Text);
    // The error state is known only after decoding. The zero byte needs its own test because it is
    // valid UTF-8.
    if (utf8.hasError() || Text.contains('\0')) {
        Error = "not a configuration: the file is not text";
        return std::nullopt;
    }
    TConfiguration c;
    std::map<QString, int> seen; // key, line
    const QStringList lines = decoded.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString raw = lines[i].trimmed();
        if (raw.isEmpty() || raw.startsWith('#')) continue;
        // Ends the parse from any check below. The line number counts from 1 and is filled in
        // before Why, so a percent sign quoted from the file is not taken for a placeholder.
        const auto fail = [&](const QString& Why) {
            Error = QStringLiteral("line %1: %2").arg(i + 1).arg(Why);
            return std::nullopt;
        };
        // The first equals sign divides the line and later ones belong to the value: "note = a=b"
        // gives the note "a=b".
        const qsizetype equals = raw.indexOf('=');
        if (equals < 0) return fail("not a \"key = value\" line: " + raw.left(40));
        const QString key = raw.left(equals).trimmed();
        QString value = raw.mid(equals + 1).trimmed();
        // A repeated key is an error rather than the last one winning. The same map later shows
        // which required keys were given.
        if (seen.count(key)) return fail(QStringLiteral("%1 is given twice").arg(key));
        seen[key] = i + 1;
        // Comments are cut for these keys alone, so a name or note may contain #. The prefix is
        // just a first sorting: "bankx" passes here and is refused below as unknown.
        const bool byteKey = key.startsWith("bank") || key.startsWith("strap_");
        if (byteKey && value.contains('#')) value = value.left(value.indexOf('#')).trimmed();
        if (key == "format") {
            bool ok = false;
            const int format = value.toInt(&ok);
            // With Format at 1, only the value 1 gets past this check and the next.
            if (!ok || format < 1) return fail("format is not a number: " + value);
            if (format > Format)
                return fail(QStringLiteral("format %1 comes from a newer version of the program, "
                                           "which reads format %2")
                                .arg(format)
                                .arg(Format));
        } else if (key == "name") {
            c.Name = value;
        } else if (key == "note") {
            c.Note = value;
        } else if (key == "link") {
            // Files written before the link was spelt as a value say "1-Wire" or "I2C".
            const QString link = value.toLower().remove('-');
            if (link != "1wire" && link != "i2c") return fail("link is 1wire or i2c: " + value);
            c.Link1Wire = link == "1wire";
        } else if (key == "supply") {
            if (value != "3.3" && value != "1.8") return fail("supply is 3.3 or 1.8: " + value);
            c.Supply18 = value == "1.8";
        } else if (key == "stream") {
            const std::optional<TStreamChoice> stream = StreamChoice(value);
            if (!stream)
                return fail("stream names count, lta, prox_touch and thresholds (or none): " +
                            value);
            c.Stream = *stream;
        } else {
            // One index covers both arrays: banks take 0 to 4 and straps 5 to 8. "strap_lt" gives
            // 5 + 2 = 7, which is stored in Straps[2]. A slot still at -1 means the key is
            // unknown.
            int slot = -1;
            for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
                if (key == BankKey(bank)) slot = bank;
            for (int strap = 0; strap < int(StrapNames.size()); ++strap)
                if (key == StrapKey(strap)) slot = FuseBanks::BankCount + strap;
            if (slot < 0) return fail("unknown key " + key);
            const std::optional<quint8> b = Byte(value);
            if (!b)
                return fail(
                    QStringLiteral("%1 is not a hexadecimal byte (00 to FF): %2").arg(key, value));
            if (slot < FuseBanks::BankCount)
                c.Banks[size_t(slot)] = *b;
            else
                c.Straps[size_t(slot - FuseBanks::BankCount)] = *b;
        }
    }
    // The name and note are not in this list, so a file without them loads with both empty.
    QStringList required{"format", "link", "supply", "stream"};
    for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
        required << BankKey(bank);
    for (int strap = 0; strap < int(StrapNames.size()); ++strap)
        required << StrapKey(strap);
    // The first missing key in this order is the one reported.
    for (const QString& key : required)
        if (!seen.count(key)) {
            Error = "not a whole configuration: " + key + " is missing";
            return std::nullopt;
        }
    return c;
}

std::optional<TConfiguration> Load(const QString& Path, QString& Error) {
    // A pipe or device would be waited on for ever, or read without end.
    const QFileInfo info(Path);
    // A path that does not exist passes this test, so that opening it supplies the system's
    // reason.
    if (info.exists() && !info.isFile()) {
        Error = "not a regular file";
        return std::nullopt;
    }
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = file.errorString();
        return std::nullopt;
    }
    // One byte more than the limit is asked for, which tells a file of exactly 65536 bytes
    // (accepted) from a larger one (refused) without reading the rest.
    const QByteArray text = file.read(MaxFileBytes + 1);
    if (text.size() > MaxFileBytes) {
        Error = QStringLiteral("not a configuration: the file is larger than %1 KiB")
                    .arg(MaxFileBytes / 1024);
        return std::nullopt;
    }
    return Parse(text, Error);
}

// An empty list does not mean the two are equal by operator==, which also compares the name and
// note.
QStringList Differences(const TConfiguration& From, const TConfiguration& To) {
    QStringList lines;
    for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
        for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit) {
            // The shift binds tighter than the mask: 0x48 at bit 6 gives 0x48 >> 6 = 1, then 1 & 1
            // = 1.
            const int was = From.Banks[size_t(bank)] >> bit & 1;
            const int is = To.Banks[size_t(bank)] >> bit & 1;
            if (was == is) continue;
            // Bits without a caption are still reported, just without the brackets: "bank 3 bit 7:
            // 0 -> 1".
            const QString name = FuseBanks::BitName(bank, bit);
            lines << QStringLiteral("bank %1 bit %2%3: %4 -> %5")
                         .arg(bank)
                         .arg(bit)
                         .arg(name.isEmpty() ? QString() : " (" + name + ')')
                         .arg(was)
                         .arg(is);
        }
    // Straps are compared as whole bytes, as they have no captions for single bits here.
    for (int strap = 0; strap < int(StrapNames.size()); ++strap)
        if (From.Straps[size_t(strap)] != To.Straps[size_t(strap)])
            lines << QStringLiteral("strap %1: %2 -> %3")
                         .arg(StrapNames[size_t(strap)],
                              EngineeringFields::TwoDigits(From.Straps[size_t(strap)]),
                              EngineeringFields::TwoDigits(To.Straps[size_t(strap)]));
    if (From.Link1Wire != To.Link1Wire)
        lines << QStringLiteral("link: %1 -> %2")
                     .arg(From.Link1Wire ? "1-Wire" : "I2C", To.Link1Wire ? "1-Wire" : "I2C");
    if (From.Supply18 != To.Supply18)
        lines << QStringLiteral("supply: %1 V -> %2 V")
                     .arg(From.Supply18 ? "1.8" : "3.3", To.Supply18 ? "1.8" : "3.3");
    if (From.Stream != To.Stream)
        lines << QStringLiteral("stream: %1 -> %2")
                     .arg(StreamText(From.Stream), StreamText(To.Stream));
    return lines;
}

} // namespace IcConfiguration
