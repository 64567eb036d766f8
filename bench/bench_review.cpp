// Review of a long recording, on a recording of the simulated dongle that the benchmark writes
// itself (SimulatedRecording.h: its touches and flag changes, writes, marks, a pause, and a
// flag change at least once per 100 rows): 10 minutes at 8000 samples/s (4.8 M rows, some
// 50,000 events), in the system's temporary folder, once. PXS733_BENCH_MINUTES=60 makes and
// reads an hour's file instead.
//  - BM_OpenRecording: the whole file read into a review store, as File > Open Recording
//    reads it: MB of CSV per second, when the first rows were usable, the resident memory it
//    took per row (store, pyramid and events, all in) and the events read.
//  - BM_ReviewColumns: the minimum and maximum of the count under each of 1000 pixel columns,
//    the work of one picture, at zoom levels from the whole file down to single samples.
//  - BM_ReviewFrame: one repaint of the Review window, all events shown, at zoom levels down
//    to single samples, and how long the window took to read the file (window_read_s).
//  - BM_EventsList: the Review window's events list filled with the file's events, then
//    filtered to one kind and back.
//  - BM_SpanStatistics: a span's statistics over the whole file (exact).
// Without a display: QT_QPA_PLATFORM=offscreen.
#include "ModalDialogs.h"
#include "Recording.h"
#include "ReviewStore.h"
#include "ReviewUnit.h"
#include "SimulatedRecording.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

qint64 Minutes() {
    const int minutes = qEnvironmentVariableIntValue("PXS733_BENCH_MINUTES");
    return minutes > 0 ? minutes : 10;
}

const qint64 Rows = Minutes() * 60 * SimulatedRecording::Rate;

QString FilePath() {
    return QDir::temp().filePath(QStringLiteral("pxs733-bench-review-%1min.csv").arg(Minutes()));
}

// Writes the file once (a later run reuses it), whole or not at all.
bool MakeFile() {
    if (QFile::exists(FilePath())) return true;
    const QString part = FilePath() + ".part";
    return SimulatedRecording::Write(part, Rows) && QFile::rename(part, FilePath());
}

qint64 ResidentBytes() {
    QFile status("/proc/self/statm");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    return status.readAll().split(' ').value(1).toLongLong() * 4096;
}

// The store every benchmark after the first reads.
Review::TStore& LoadedStore() {
    static Review::TStore store = [] {
        Review::TStore s;
        QFile file(FilePath());
        if (MakeFile() && file.open(QIODevice::ReadOnly)) Review::Load(file, s);
        return s;
    }();
    return store;
}

void BM_OpenRecording(benchmark::State& State) {
    if (!MakeFile()) {
        State.SkipWithError("cannot write the recording");
        return;
    }
    for (auto _ : State) {
        QFile file(FilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            State.SkipWithError("cannot read the recording");
            return;
        }
        const qint64 before = ResidentBytes();
        Review::TStore store;
        QElapsedTimer clock;
        clock.start();
        double firstMs = -1;
        const QString error = Review::Load(file, store, nullptr, [&](qint64) {
            if (firstMs < 0) firstMs = double(clock.nsecsElapsed()) / 1e6;
        });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!error.isEmpty() || store.Rows() != Rows) {
            State.SkipWithError(qPrintable("not the file written: " + error));
            return;
        }
        State.SetIterationTime(seconds);
        State.counters["open_mb_per_s"] = double(file.size()) / 1e6 / seconds;
        State.counters["first_picture_ms"] = firstMs;
        State.counters["peak_rss_bytes_per_row"] =
            double(ResidentBytes() - before) / double(store.Rows());
        State.counters["store_bytes_per_row"] = double(store.Bytes()) / double(store.Rows());
        State.counters["events"] = double(store.Events().size());
    }
}
BENCHMARK(BM_OpenRecording)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReviewColumns(benchmark::State& State) {
    const Review::TStore& store = LoadedStore();
    const qint64 span = std::min<qint64>(State.range(0), store.Rows());
    constexpr int Pixels = 1000;
    for (auto _ : State) {
        qint64 sum = 0;
        const qint64 from = (store.Rows() - span) / 2;
        for (int x = 0; x < Pixels; ++x) {
            const qint64 a = from + span * x / Pixels;
            const qint64 b = std::max(a + 1, from + span * (x + 1) / Pixels);
            const auto [lo, hi] = store.MinMax(Recording::vCount, a, b);
            sum += lo + hi;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReviewColumns)
    ->Arg(Rows)
    ->Arg(Rows / 100)
    ->Arg(100'000)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_SpanStatistics(benchmark::State& State) {
    const Review::TStore& store = LoadedStore();
    for (auto _ : State)
        benchmark::DoNotOptimize(store.Statistics(Recording::vCount, 1, store.Rows() - 1));
}
BENCHMARK(BM_SpanStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

// One repaint of the Review window over the file, at zoom levels from the whole file (4.8 M
// rows in some 1000 pixel columns) down to single samples; real time, with the window shown.
void BM_ReviewFrame(benchmark::State& State) {
    const QString path = FilePath();
    if (!MakeFile()) {
        State.SkipWithError("cannot write the recording");
        return;
    }
    TModalDialogs dialogs;
    TReviewForm review(dialogs);
    review.resize(1400, 700);
    review.show();
    QElapsedTimer reading;
    reading.start();
    review.Open(path);
    while (review.Loading())
        QApplication::processEvents();
    const double readSeconds = double(reading.nsecsElapsed()) / 1e9;
    const qint64 rows = review.Store().Rows();
    const double span = std::max(10.0, double(rows) / double(State.range(0)));
    review.ReviewGraph->xAxis->setRange(double(rows) / 3, double(rows) / 3 + span);
    for (auto _ : State)
        review.ReviewGraph->replot(QCustomPlot::rpImmediateRefresh);
    State.counters["rows_in_view"] = span;
    State.counters["window_read_s"] = readSeconds; // the whole file read in the window
}
BENCHMARK(BM_ReviewFrame)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The events list of the Review window filled with 100,000 events, filtered to the user's
// marks (one in ten) and back to all of them, each time laid out as the window shows it.
void BM_EventsList(benchmark::State& State) {
    Review::TStore store;
    Recording::TRow row;
    row.Present = 1 << Recording::vCount;
    for (qint64 i = 0; i < 1'000'000; ++i) {
        row.TimeMs = double(i) * 0.125;
        row.Marker = i % 10    ? QString()
                     : i % 100 ? QStringLiteral("[flag] Movement: Moving")
                               : QStringLiteral("[user] Mark");
        store.Append(row);
    }
    TModalDialogs dialogs;
    TReviewForm review(dialogs);
    review.resize(1400, 700);
    review.show();
    for (auto _ : State) {
        review.ShowRun(store);
        QApplication::processEvents();
        review.EventKindCombo->setCurrentText("User marks");
        QApplication::processEvents();
        review.EventKindCombo->setCurrentIndex(0);
        QApplication::processEvents();
    }
    State.counters["events"] = double(store.Events().size());
}
BENCHMARK(BM_EventsList)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv); // for BM_ReviewFrame's window
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
