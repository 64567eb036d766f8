// A tuning sweep against the simulated dongle, as pxs733-cli runs it:
//  - BM_SweepPoint: a noise-only sweep of 16 points (DEBOUNCE and HALT THR), 500 samples a
//    phase at the simulator's default rate; overhead_ms is the tool's own time per point
//    (the banks written in debug mode, read back and streaming resumed), not the settling
//    the IC needs; point_s the whole point, settling and capture included. Each report
//    answers after 4 ms, as a real dongle's do.
//  - BM_SweepWindowRepaint: the Sweep window after a 256-point sweep (four fields of four
//    values, noise only, at 8000 samples/s): what each new point costs it, the chart drawn
//    again from every result, the table's columns fitted and the window painted. repaint_ms
//    is that time, the chart as stems (256 points) and as the grid of two fields.
#include "BenchApplication.h"
#include "Companion.h"
#include "SimHidAccess.h"
#include "SweepChart.h"
#include "SweepUnit.h"
#include "VirtualDongle.h"
#include "VirtualPXS733.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <qcustomplot.h>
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

void BM_SweepWindowRepaint(benchmark::State& State) {
    auto ic = std::make_shared<TVirtualPXS733>();
    ic->SetEventPeriod(0);
    Application app(8000, ic);
    app.dongle->SetAutoPump(true);
    app.form->SweepItem->trigger();
    TSweepForm& form = *app.form->SweepForm();
    form.resize(1100, 760);
    for (const char* name : {"DEBOUNCE", "HALT THR", "BASE", "ACT TH"})
        form.FieldsList->findItems(name, Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    form.SamplesSpin->setValue(100);
    form.TouchCombo->setCurrentIndex(2); // noise only
    form.GoalCombo->setCurrentIndex(1);
    form.RecordCheck->setChecked(false);
    form.StartButton->click();
    while (form.Sweep() && form.Sweep()->Running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!form.Sweep() || form.Sweep()->Results().size() != 256) {
        State.SkipWithError("the sweep did not measure 256 points");
        return;
    }
    const Sweep::TReport report = form.Sweep()->Report(Sweep::TGoal::Noise);
    // Two of the fields, sixteen cells, as the grid shows them.
    std::vector<Sweep::TAxis> twoAxes(report.Axes.begin(), report.Axes.begin() + 2);
    std::vector<Sweep::TResult> sixteen;
    for (const Sweep::TResult& r : report.Results)
        if (r.Point.Values[2] == 0 && r.Point.Values[3] == 0) {
            sixteen.push_back(r);
            sixteen.back().Point.Values.resize(2);
        }
    const bool grid = State.range(0) == 1;
    double total = 0, worst = 0;
    for (auto _ : State) {
        QElapsedTimer clock;
        clock.start();
        if (grid)
            form.Chart->Show(twoAxes, sixteen, 0);
        else
            form.Chart->Show(report.Axes, report.Results, report.Best);
        form.ResultsTable->resizeColumnsToContents();
        form.Chart->Plot->replot(QCustomPlot::rpImmediateRefresh);
        form.repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    State.counters["repaint_ms"] = total / double(State.iterations());
    State.counters["worst_ms"] = worst;
    State.counters["points"] = double(grid ? sixteen.size() : report.Results.size());
}
BENCHMARK(BM_SweepWindowRepaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"grid"})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
