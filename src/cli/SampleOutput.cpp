/*
 * Turns recording samples into CSV rows or JSON lines and gathers them in one buffer, which goes
 * out once it holds 65536 bytes. Begin must run before the first Add, because JSON lines take
 * their keys from the columns it stores. End only buffers its note, so a last Flush is needed to
 * write the tail. After a failed write, later samples are neither buffered nor counted.
 */
#include "SampleOutput.h"

#include "ResultOutput.h"

#include <cerrno>

void TSampleOutput::Begin(const Recording::TInfo& Info) {
    FColumns = Recording::ColumnNames().split(',');
    if (FFormat == TFormat::Csv) {
        FBuffer += Recording::Header(Info);
        return;
    }
    // The recording's header names the flags as the window does ("RF Noise"); JSON keys are
    // all in one style.
    for (QByteArray& column : FColumns)
        column = column.toLower().replace(' ', '_');
}

void TSampleOutput::Add(const Recording::TSample& Sample) {
    if (FReaderGone || !FError.isEmpty()) return;
    QByteArray row = Recording::Row(Sample);
    if (FFormat == TFormat::Csv) {
        FBuffer += row;
    } else {
        // A sample with a note has a text line ahead of its values; cutting through the first line
        // break leaves the values alone for JsonLine.
        if (!Sample.Note.isEmpty()) row.remove(0, row.indexOf('\n') + 1); // a member instead
        FBuffer += JsonLine(FColumns, row, Sample.Note);
    }
    ++FSamples;
    if (FBuffer.size() >= FlushBytes) Flush();
}

void TSampleOutput::End(const QString& Note) {
    if (Note.isEmpty() || FReaderGone || !FError.isEmpty()) return;
    FBuffer += FFormat == TFormat::Csv ? Recording::CommentLine(Note)
                                       : "{\"note\":" + JsonString(Note) + "}\n";
}

bool TSampleOutput::Flush() {
    if (!FBuffer.isEmpty() && !FReaderGone && FError.isEmpty()) {
        const bool written = FFile.IsOpen() ? FFile.Append(FBuffer)
                                            : FFile.Create(std::exchange(FPath, {}), FBuffer);
        if (!written && FFile.ErrorNumber() == EPIPE)
            FReaderGone = true;
        else if (!written)
            FError = FFile.Error();
    }
    // Emptied after a failure too, so a stopped output holds no memory and never repeats a block.
    FBuffer.clear();
    return !FReaderGone && FError.isEmpty();
}

QByteArray JsonLine(const QList<QByteArray>& Columns, const QByteArray& Row, const QString& Note) {
    // Values pair with columns by position: columns "a,b,raw" and row "12,,ff" give
    // {"a":12,"b":null,"raw":"ff"}. Trimming keeps the line break out of the last value.
    const QList<QByteArray> values = Row.trimmed().split(',');
    QByteArray line = "{";
    for (qsizetype i = 0; i < Columns.size() && i < values.size(); ++i) {
        if (i > 0) line += ',';
        line += '"' + Columns[i] + "\":";
        if (values[i].isEmpty())
            line += "null";
        else if (Columns[i] == "raw")
            line += '"' + values[i] + '"';
        else if (Columns[i] == "marker")
            line += JsonString(QString::fromUtf8(values[i]));
        else
            line += values[i];
    }
    if (!Note.isEmpty()) line += ",\"note\":" + JsonString(Note);
    return line + "}\n";
}
