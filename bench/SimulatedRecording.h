#pragma once

// A recording as a run with the simulated dongle writes it, made faster than real time: the
// simulated IC's own 1-Wire samples at 8000 samples/s, decoded and marked as the run marks
// them (its touch every 6 s and the flag changes that come with it), with what a working
// session adds: a write every 10 s, a user's mark every minute and a pause in the middle.
// A noisy sensor's movement flag chatters on top, so that a flag changes at least once per
// 100 rows: the density at which the events, not the samples, decide the cost.
#include "Recording.h"
#include "SampleDecoder.h"
#include "ScopeMarkers.h"
#include "StreamLayout.h"
#include "VirtualPXS733.h"

#include <QFile>

#include <random>

namespace SimulatedRecording {

constexpr int Rate = 8000;

// Writes Rows rows to Path; false when the file cannot be written whole.
inline bool Write(const QString& Path, qint64 Rows) {
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    TVirtualPXS733 ic;
    ic.SetPower(true);
    TStreamLayout layout;
    layout.SetupStreaming(true, TStreamChoice{});
    std::mt19937 random(733);
    std::uniform_int_distribution<int> chatterGap(20, 160);
    Recording::TInfo info;
    info.Application = "pxs733 bench";
    info.Dongle = "simulated";
    info.Link = "1-Wire";
    info.Supply = "3.3 V";
    info.Stream = TStreamChoice{}.Text();
    info.Configuration = "fuses";
    QByteArray chunk = Recording::Header(info);
    std::optional<quint8> shownFlags;
    bool chattering = false;
    qint64 nextChatter = chatterGap(random);
    double pausedMs = 0;
    for (qint64 row = 0; row < Rows; ++row) {
        ic.Advance(double(row) / Rate);
        const QByteArray sample = ic.Sample({});
        QByteArray report = QByteArray::fromHex("0F0000") + sample;
        report[1] = char(row);
        report[2] = char(sample.size());
        Recording::TSample s;
        s.Raw = Recording::RawSample(reinterpret_cast<const quint8*>(report.constData()),
                                     int(report.size()));
        s.Decoded = DecodeSample(reinterpret_cast<const quint8*>(report.constData()),
                                 int(report.size()), layout, true, TStreamChoice{});
        std::vector<TMark> marks;
        if (row == nextChatter) {
            chattering = !chattering;
            nextChatter += chatterGap(random);
        }
        if (chattering && s.Decoded.SysFlags) *s.Decoded.SysFlags ^= sfMovement;
        if (s.Decoded.SysFlags && shownFlags && *shownFlags != *s.Decoded.SysFlags) {
            const quint8 changed = *shownFlags ^ *s.Decoded.SysFlags;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(changed & (1 << bit))) continue;
                const bool set = *s.Decoded.SysFlags & (1 << bit);
                marks.push_back(
                    {TMarkKind::Flag, (1 << bit) == sfActivation
                                          ? QString(set ? "Touch on" : "Touch off")
                                          : FlagName(bit) + ": " + FlagCaption(bit, set)});
            }
        }
        shownFlags = s.Decoded.SysFlags;
        if (row % (10 * Rate) == Rate / 2)
            marks.push_back(
                {TMarkKind::Write, QStringLiteral("Bank 2 = 0x%1").arg(row % 255, 2, 16)});
        if (row % (60 * Rate) == 3 * Rate)
            marks.push_back(
                {TMarkKind::User, QStringLiteral("Mark %1").arg(row / (60 * Rate) + 1)});
        if (row == Rows / 2) marks.push_back({TMarkKind::Power, PauseMark});
        if (row == Rows / 2 + 1) {
            pausedMs = 4000;
            marks.push_back({TMarkKind::Power, ResumeMark});
        }
        s.TimeMs = double(row) * 1000.0 / Rate + pausedMs;
        s.Marker = MarkColumn(marks);
        chunk += Recording::Row(s);
        if (chunk.size() > (1 << 22)) {
            if (file.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size() && file.flush();
}

} // namespace SimulatedRecording
