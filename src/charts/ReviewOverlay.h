#pragma once

#include "ReviewStore.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QCustomPlot;
class QTimer;
class TReviewTrace;

// A second recording drawn over a Review chart to compare the two: its count and LTA in
// colours of their own, shifted along the sample axis so that its row R stands at key
// First() + R + Offset. The file is read in the background, a slice at a time, as the Review
// window reads its own.
class TReviewOverlay : public QObject {
public:
    explicit TReviewOverlay(QCustomPlot& Chart);
    ~TReviewOverlay() override;

    // Starts reading the recording in place of one compared before; the reason when it
    // cannot be read at all.
    QString Open(const QString& Path);
    // Nothing compared any more.
    void Close();
    bool Compared() const { return FFile != nullptr; }
    bool Loading() const { return FLoader != nullptr; }
    QString Path() const { return FFile ? FFile->fileName() : QString(); }
    const Review::TStore& Store() const { return *FStore; }
    // Empty, or why the reading ended early ("line 7: ..."); valid once it is not Loading.
    QString Error() const { return FError; }
    void SetOffset(double Offset);
    double Offset() const { return FOffset; }
    // Rows came, or the reading ended.
    std::function<void()> OnChanged;

private:
    void Take();

    QCustomPlot& FChart;
    std::unique_ptr<Review::TStore> FStore = std::make_unique<Review::TStore>();
    std::unique_ptr<QFile> FFile;
    std::unique_ptr<Review::TLoader> FLoader;
    std::vector<TReviewTrace*> FTraces;
    QTimer* FTaker;
    double FOffset = 0;
    QString FError;
};
