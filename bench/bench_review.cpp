// Review of a long recording, on a file of the project's own format that the benchmark writes
// itself: 10 minutes at 8000 samples/s (4.8 M rows, about 470 MB), in the system's temporary
// folder, once per run.
//  - BM_OpenRecording: the whole file read into a review store, as File > Open Recording and
//    pxs733-cli stats read it: MB of CSV per second, when the first rows were usable, and the
//    resident memory it took per row (store and pyramid, all in).
//  - BM_ReviewColumns: the minimum and maximum of the count under each of 1000 pixel columns,
//    the work of one picture, at zoom levels from the whole file down to single samples.
//  - BM_ReviewFrame: one repaint of the Review window at zoom levels down to single samples.
//  - BM_SpanStatistics: a span's statistics over the whole file (exact).
// Without a display: QT_QPA_PLATFORM=offscreen.
#include "ModalDialogs.h"
#include "Recording.h"
#include "ReviewStore.h"
#include "ReviewUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr qint64 Rows = 10LL * 60 * 8000;

QString FilePath() {
    return QDir::temp().filePath("pxs733-bench-review.csv");
}

// Writes the file once (a run of the same size reuses it).
bool MakeFile() {
    QFile file(FilePath());
    if (file.exists() && file.size() > 400'000'000) return true;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::mt19937 random(3);
    Recording::TInfo info;
    info.Application = "bench_review";
    QByteArray chunk = Recording::Header(info);
    int count = 1000;
    for (qint64 i = 0; i < Rows; ++i) {
        count = std::clamp(count + int(random() % 9) - 4, 900, 1100);
        Recording::TSample s;
        s.TimeMs = double(i) * 0.125;
        s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(i));
        s.Raw[1] = char(i);
        s.Decoded.Counts = {count, 0};
        s.Decoded.LTAs = {1000, 0};
        s.Decoded.CountShown = s.Decoded.LTAShown = true;
        s.Decoded.Compensation = 90;
        s.Decoded.Multipliers = 0x25;
        s.Decoded.SysFlags = quint8(i % 40000 < 8000 ? 0x80 : 0);
        if (i % 480000 == 1) s.Marker = "[user] Mark";
        chunk += Recording::Row(s);
        if (chunk.size() > (1 << 22)) {
            if (file.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size() && file.flush();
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
    review.Open(path);
    while (review.Loading())
        QApplication::processEvents();
    const qint64 rows = review.Store().Rows();
    const double span = std::max(10.0, double(rows) / double(State.range(0)));
    review.ReviewGraph->xAxis->setRange(double(rows) / 3, double(rows) / 3 + span);
    for (auto _ : State)
        review.ReviewGraph->replot(QCustomPlot::rpImmediateRefresh);
    State.counters["rows_in_view"] = span;
}
BENCHMARK(BM_ReviewFrame)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv); // for BM_ReviewFrame's window
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
