#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// How a one-shot command prints its result: its own text (the default), or one shape for
// every command: CSV rows of name and value under a "name,value" header, or one JSON object.
enum class TResultFormat { Text, Csv, Json };

// The format of --format's value ("text", "csv", "json"); nothing for another.
std::optional<TResultFormat> ResultFormatNamed(const QString& Name);

// One named value of a result: a byte in hex, a figure, a word. Empty: there is none.
struct TResultValue {
    QString Name;
    QString Value;
    bool Number = false; // a JSON number rather than a string
};

// A command's result, in order.
class TCommandResult {
public:
    // Text: how the command prints the result in the text format.
    explicit TCommandResult(QByteArray Text = {}) : FText(std::move(Text)) {}

    TCommandResult& Add(const QString& Name, const QString& Value, bool Number = false);
    void AppendText(const QByteArray& Text) { FText += Text; }
    QByteArray Formatted(TResultFormat Format) const;
    const QList<TResultValue>& Values() const { return FValues; }

private:
    QByteArray FText;
    QList<TResultValue> FValues;
};

// Text as a JSON string, quotes included.
QByteArray JsonString(const QString& Text);
// A CSV field, quoted where it holds a separator, a quote or a line break.
QByteArray CsvField(const QString& Text);
