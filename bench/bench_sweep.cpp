// A tuning sweep against the simulated dongle, as pxs733-cli runs it:
//  - BM_SweepPoint: a noise-only sweep of 16 points (DEBOUNCE and HALT THR), 500 samples a
//    phase at the simulator's default rate; overhead_ms is the tool's own time per point
//    (the banks written in debug mode, read back and streaming resumed), not the settling
//    the IC needs; point_s the whole point, settling and capture included. Each report
//    answers after 4 ms, as a real dongle's do.
#include "Companion.h"
#include "SimHidAccess.h"
#include "VirtualDongle.h"
#include "VirtualPXS733.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void BM_SweepPoint(benchmark::State& State) {
    for (auto _ : State) {
        TSimHidAccess hid;
        auto ic = std::make_shared<TVirtualPXS733>();
        ic->SetEventPeriod(0); // left alone: the sweep is unattended
        TVirtualDongleConfig config;
        config.Latency = std::chrono::milliseconds(4); // a USB round trip of a real dongle
        hid.Plug(std::make_shared<TVirtualDongle>(config, ic));
        QTemporaryDir folder;
        const QString results = folder.filePath("sweep.csv");
        QCommandLineParser parser;
        AddCompanionOptions(parser);
        parser.parse({"pxs733-cli", "sweep", "--vary", "DEBOUNCE,HALT THR", "--touch", "none",
                      "--samples", "500", "--output", results});
        const int err = ::open("/dev/null", O_WRONLY);
        const int code = RunCompanion(parser, hid, err, err);
        ::close(err);
        QFile file(results);
        if (code != 0 || !file.open(QIODevice::ReadOnly)) {
            State.SkipWithError("the sweep did not measure every point");
            return;
        }
        QList<QByteArray> rows = file.readAll().trimmed().split('\n');
        const QList<QByteArray> header = rows.takeFirst().split(',');
        const qsizetype writeColumn = header.indexOf("write_ms"),
                        secondsColumn = header.indexOf("seconds");
        double write = 0, worst = 0, seconds = 0;
        for (const QByteArray& row : rows) {
            const QList<QByteArray> cells = row.split(',');
            write += cells[writeColumn].toDouble();
            worst = std::max(worst, cells[writeColumn].toDouble());
            seconds += cells[secondsColumn].toDouble();
        }
        State.counters["points"] = double(rows.size());
        State.counters["overhead_ms"] = write / double(rows.size());
        State.counters["worst_overhead_ms"] = worst;
        State.counters["point_s"] = seconds / double(rows.size());
    }
}
BENCHMARK(BM_SweepPoint)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
