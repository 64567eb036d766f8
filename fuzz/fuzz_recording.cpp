// Reads arbitrary bytes as a recording, line by line as a replay does and in blocks on several
// threads as a review does: both must take the same rows and name the same first bad line.
// A prefix of a valid header is put in front of some inputs, so that the rows are reached.
#include "Recording.h"
#include "ReviewStore.h"

#include <QBuffer>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    QByteArray text(reinterpret_cast<const char*>(Data), qsizetype(Size));
    if (Size > 0 && Data[0] % 2 == 0) text = Recording::Header({}) + text.mid(1);
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    Recording::TReader reader(buffer);
    std::vector<Recording::TRow> rows;
    while (std::optional<Recording::TRow> row = reader.Next()) {
        if (row->Raw.size() <= 3 || row->Lost < 0 || row->Lost > 255) __builtin_trap();
        rows.push_back(std::move(*row));
    }

    QBuffer again(&text);
    again.open(QIODevice::ReadOnly);
    Review::TStore store;
    if (Review::Load(again, store) != reader.Error() || store.Rows() != qint64(rows.size()))
        __builtin_trap();
    qint64 lost = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Recording::TRow& row = rows[i];
        if (store.TimeMs(qint64(i)) != double(std::llround(row.TimeMs * 1000)) / 1000.0)
            __builtin_trap();
        if (store.Has(Recording::vCount) && row.Has(Recording::vCount) &&
            store.At(Recording::vCount, qint64(i)) != row.Values[0])
            __builtin_trap();
        lost += row.Missed ? row.Lost : 0;
    }
    if (store.Lost() != lost) __builtin_trap();
    return 0;
}
