/*
 * Reads a second recording into a store of its own, a slice per timer tick, while two traces on
 * the chart draw from that store. Open starts the loader and the timer, Take runs until the loader
 * is done, and Close swaps in an empty store and points the traces at it.
 */
#include "ReviewOverlay.h"

#include "ReviewTrace.h"

#include <QFileInfo>
#include <QTimer>
#include <qcustomplot.h>

namespace {

constexpr int SliceMs = 15; // of taking rows, between two looks at the user's input

} // namespace

TReviewOverlay::TReviewOverlay(QCustomPlot& Chart) : QObject(&Chart), FChart(Chart) {
    const struct {
        int Series;
        QColor Colour;
    } series[] = {{Recording::vCount, QColor(255, 140, 0)}, {Recording::vLTA, QColor(190, 0, 190)}};
    for (const auto& [index, colour] : series) {
        auto* trace = new TReviewTrace(Chart.xAxis, Chart.yAxis, *FStore, index);
        trace->setName(Review::SeriesName(index) + " (compared)");
        trace->setPen(QPen(colour));
        FTraces.push_back(trace);
    }
    FTaker = new QTimer(this);
    FTaker->setInterval(0);
    connect(FTaker, &QTimer::timeout, this, &TReviewOverlay::Take);
}

TReviewOverlay::~TReviewOverlay() = default;

// The new file is checked and opened in a local first, so a path that cannot be read leaves the
// present comparison as it was.
QString TReviewOverlay::Open(const QString& Path) {
    // A FIFO or a device would never end.
    const QFileInfo info(Path);
    auto file = std::make_unique<QFile>(Path);
    if (info.exists() && !info.isFile()) return "not a regular file";
    if (!file->open(QIODevice::ReadOnly)) return file->errorString();
    Close();
    FFile = std::move(file);
    FLoader = std::make_unique<Review::TLoader>(*FFile);
    FTaker->start();
    return {};
}

// The loader goes before the file it reads from. The traces must get the new store before control
// returns to the event loop, as the one they pointed at is gone.
void TReviewOverlay::Close() {
    FTaker->stop();
    FLoader.reset(); // stops the reading
    FFile.reset();
    FStore = std::make_unique<Review::TStore>();
    for (TReviewTrace* trace : FTraces)
        trace->SetStore(*FStore);
    FError.clear();
    SetOffset(0);
}

void TReviewOverlay::SetOffset(double Offset) {
    FOffset = Offset;
    for (TReviewTrace* trace : FTraces)
        trace->SetKeyOffset(Offset);
}

void TReviewOverlay::Take() {
    if (!FLoader->TakeFor(*FStore, SliceMs)) {
        // FFile is kept, so Compared still answers true once the reading has ended.
        FTaker->stop();
        FError = FLoader->Error();
        FLoader.reset();
    }
    if (OnChanged) OnChanged();
}
