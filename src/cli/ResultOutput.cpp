/*
 * Collects a command's result as text and named values and renders it as that text, as CSV rows or
 * as one JSON object.
 */
#include "ResultOutput.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray CsvField(const QString& Text) {
    const QByteArray field = Text.toUtf8();
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n')) return field;
    // Quotes inside are doubled, on a copy because replace works in place: a"b becomes "a""b".
    return '"' + QByteArray(field).replace('"', "\"\"") + '"';
}

std::optional<TResultFormat> ResultFormatNamed(const QString& Name) {
    if (Name == "text") return TResultFormat::Text;
    if (Name == "csv") return TResultFormat::Csv;
    if (Name == "json") return TResultFormat::Json;
    return std::nullopt;
}

TCommandResult& TCommandResult::Add(const QString& Name, const QString& Value, bool Number) {
    FValues.append({Name, Value, Number});
    return *this;
}

QByteArray TCommandResult::Formatted(TResultFormat Format) const {
    switch (Format) {
    case TResultFormat::Text:
        return FText;
    case TResultFormat::Csv: {
        QByteArray csv = "name,value\n";
        for (const TResultValue& v : FValues)
            csv += CsvField(v.Name) + ',' + CsvField(v.Value) + '\n';
        return csv;
    }
    case TResultFormat::Json:
        break;
    }
    QByteArray json = "{";
    for (const TResultValue& v : FValues) {
        // A size above 1 means a pair already follows the brace, so the comma goes between pairs
        // and not before the first.
        if (json.size() > 1) json += ',';
        // Emptiness is tested before Number, as an empty number would leave nothing after the
        // colon. Numbers go in unquoted and unchecked, so Value must already be a valid JSON
        // number.
        json += JsonString(v.Name) + ':' +
                (v.Value.isEmpty() ? QByteArray("null")
                 : v.Number        ? v.Value.toLatin1()
                                   : JsonString(v.Value));
    }
    return json + "}\n";
}

QByteArray JsonString(const QString& Text) {
    // A QJsonDocument holds an array or an object, not a bare string, so the text is wrapped to
    // get Qt's escaping: ["ab"] is cut to "ab".
    const QByteArray quoted = QJsonDocument(QJsonArray{Text}).toJson(QJsonDocument::Compact);
    return quoted.mid(1, quoted.size() - 2); // without the brackets
}
