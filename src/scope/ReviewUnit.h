#pragma once

#include "ReviewStore.h"
#include "ScopeMarkers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <qcustomplot.h>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class TChartCursors;
class TChartOverview;
class TChartStatistics;
class TChartZoom;
class TModalDialogs;
class TReviewOverlay;
class TReviewTrace;
namespace Review {
class TEventList;
}

// The Review window: a whole recording against its sample number, every value at any zoom
// (peak detect), its events to jump to, and the statistics and SNR of spans between the
// cursors. The file is read in the background; what is read shows at once.
class TReviewForm : public QWidget {
    Q_OBJECT
public:
    explicit TReviewForm(TModalDialogs& Dialogs, QWidget* Parent = nullptr);
    ~TReviewForm() override;

    // Opens a recording in place of the one shown; false (and the reason shown) when the
    // file cannot be read at all.
    bool Open(const QString& Path);
    bool Loading() const { return FLoader != nullptr; }
    // The recording shown; empty while none is, or the run's history is.
    QString Path() const;
    bool ShowsRun() const { return FShown != FStore.get(); }
    // Shows the live run's history and follows it: new samples appear at the right edge
    // unless the view was moved into the past.
    void ShowRun(const Review::TStore& History);
    const Review::TStore& Store() const { return *FShown; }
    // Shows the row (a sample number) in the middle of the view with about a second either
    // side.
    void JumpTo(qint64 Row);
    // The next or previous event of the kind chosen in the list, from the view's middle; the
    // list's selection follows.
    void NextEvent(bool Forward);
    // The span between the cursors as the untouched or the touched one of an SNR.
    void SetSpan(bool Touched);
    // Another recording drawn over this one (Compare with...), aligned at the start until
    // told otherwise (AlignCombo).
    void CompareWith(const QString& Path);
    const TReviewOverlay& Comparison() const { return *FOverlay; }
    // The whole recording in view (Home), as while it is read.
    void ShowWhole();
    // The span between the cursors in view (Z).
    void ZoomToCursors();
    // Moves the view to the run's newest samples and follows them (the run's history).
    void FollowTheRun();
    void SavePictureClick();
    // The rows between the cursors as a recording of their own, header and all.
    void ExportSpanClick();

    QCustomPlot* ReviewGraph;
    QLabel* FileLabel;
    QListWidget* SeriesList;
    QProgressBar* Progress;
    QPushButton* CancelButton;
    QPushButton* ReloadButton;
    QPushButton* FollowButton;
    QLabel* CompareLabel;
    QComboBox* AlignCombo;
    QPushButton* CompareButton;
    QPushButton* WholeButton;
    QCheckBox* FitYCheck;
    QComboBox* EventKindCombo;
    QListView* EventsList;
    QLabel* SpanLabel;
    QPushButton* UntouchedButton;
    QPushButton* TouchedButton;
    QLineEdit* ThresholdEdit;
    QLabel* SnrLabel;
    QPushButton* TouchesButton;
    QLabel* TouchesLabel;
    QListWidget* TouchesList;
    QPushButton* ExportSpanButton;
    QPushButton* PictureButton;
    TChartCursors* Cursors;
    TChartOverview* Overview;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateChart();
    // The whole recording in small above the chart, the part in view boxed.
    QWidget* CreateOverview();
    QWidget* CreateSidePanel();
    QWidget* CreateTouchesTab();
    // Every touch of what is shown, measured, in the Touches tab; a click jumps there.
    void FindTouches();
    // The traces, marks, events and spans for a store shown anew.
    void Show(const Review::TStore& Store);
    void TakeRows();
    // While the run's history is shown: what came since, at the right edge.
    void FollowRun();
    // Keeps the whole store in view until the user zooms or pans.
    void KeepWholeInView();
    // The value axis from the least to the greatest value of the visible traces in view.
    void FitY();
    void Finished();
    // The store's marks as markers on the chart.
    void ShowMarks();
    // The events of the kind chosen, as the store has them now, in the list.
    void ShowEvents();
    void ShowSpan();
    // The SNR of the two spans set, with the threshold's margins when one is given.
    void ShowSnr();
    QString Describe() const;
    // What is compared, told above the chart.
    void ShowComparison();
    // The compared recording shifted as AlignCombo says.
    void Align();
    // The whole recording with a small margin, as far as the view may zoom out.
    std::optional<QCPRange> WholeFile() const;

    TModalDialogs& FDialogs;
    std::unique_ptr<Review::TStore> FStore; // a file's, read into it
    const Review::TStore* FShown;           // the file's or the run's history
    std::unique_ptr<QFile> FFile;
    std::unique_ptr<Review::TLoader> FLoader;
    QTimer* FTaker;
    QTimer* FFollower;
    qint64 FFirstMarked = 0; // the first row the marks were made for
    Review::TEventList* FEventList;
    std::pair<qint64, std::size_t> FEventsListed; // the first row and events the list shows
    TScopeMarkers FMarks;                         // the store's marks, at their rows
    std::size_t FEventsMarked = 0;                // of the store's events
    std::vector<TReviewTrace*> FTraces;
    TChartZoom* FZoom;
    TReviewOverlay* FOverlay;
    TChartStatistics* FStatistics;
    bool FWholeInView = true; // the view follows the file as it is read until zoomed
    std::optional<QCPRange> FShownWhole;
    QElapsedTimer FReadingPainted; // the chart last painted while the file was read
    std::optional<std::pair<qint64, qint64>> FSpans[2]; // untouched, touched
};
