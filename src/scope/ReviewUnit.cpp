/*
 * Runs the window in which a recording, read from a file or still growing as this run's history,
 * is drawn, searched for events and touches, and measured between two cursors. FShown points at
 * the store on view: the window's own FStore, which Open fills slice by slice through FLoader and
 * the FTaker timer, or the caller's history, which the FFollower timer looks at again. Show
 * switches what depends on the store. The chart works in sample numbers and the store in rows from
 * 0; First(), the number of the oldest row held, converts between them.
 */
#include "ReviewUnit.h"

#include "ChartCoordinates.h"
#include "ChartCursors.h"
#include "ChartLegend.h"
#include "ChartMarkers.h"
#include "ChartOverview.h"
#include "ChartPicture.h"
#include "ChartStatistics.h"
#include "ChartTraces.h"
#include "ChartZoom.h"
#include "ModalDialogs.h"
#include "ReviewEvents.h"
#include "ReviewOverlay.h"
#include "ReviewTrace.h"
#include "SampleDecoder.h"
#include "SnrFigures.h"
#include "Touches.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace {

constexpr int SliceMs = 15; // of taking rows, between two looks at the user's input
// Between two pictures of a file being read: a picture of an hour takes about as long as a
// slice, and painting at every slice would take half the reading's time.
constexpr int ReadingPaintMs = 100;
// The least width, in samples, of the view after a jump; JumpTo takes half of it, 200, on either
// side.
constexpr qint64 MinJumpView = 400;
constexpr double JumpSideMs = 1000;
constexpr int SummaryBar = 12; // characters of the touches' histogram's longest bar
// Limits what ShowSnr copies out of the store for one span: a longer span is measured on its first
// two million rows.
constexpr qint64 MaxSnrRows = 2'000'000;
const char* const SnrInvitation = "Mark an untouched and a touched span for the SNR.";
// Indexed by series number in CreateChart, so there must be a colour for each series before
// FirstFlagSeries; the flags share one grey.
const QColor SeriesColours[] = {QColor(0, 0, 255),  QColor(220, 0, 0),   QColor(0, 140, 0),
                                QColor(150, 80, 0), QColor(120, 0, 160), QColor(0, 130, 130)};

// Time ticks over the rows' times only.
class TRowsTimeTicker : public QCPAxisTickerTime {
public:
    // From and To are in seconds, the unit of the top axis. The chart's range handler sets them
    // before it moves that axis, so the next ticks made already respect them.
    void SetSpan(double From, double To) {
        FFrom = From;
        FTo = To;
    }

protected:
    QVector<double> createTickVector(double Step, const QCPRange& Range) override {
        QVector<double> ticks = QCPAxisTickerTime::createTickVector(Step, Range);
        // With ticks 10 s apart the slack is 0.00001 s: enough to absorb rounding, too little to
        // let a tick through that is visibly outside.
        const double slack = Step * 1e-6; // a tick on an end is kept
        ticks.removeIf([&](double T) { return T < FFrom - slack || T > FTo + slack; });
        return ticks;
    }

private:
    double FFrom = 0;
    double FTo = 0;
};

} // namespace

// FShown is taken from FStore, so there is a store to draw from the start, if an empty one.
// CreateChart has to come first: the overview strip is built on its ReviewGraph, the strip below
// the chart comes from its FStatistics, and the side panel lists its FTraces.
TReviewForm::TReviewForm(TModalDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FDialogs(Dialogs), FStore(std::make_unique<Review::TStore>()),
      FShown(FStore.get()), FEventList(new Review::TEventList(this)) {
    setObjectName("ReviewForm");
    setWindowTitle("Review");
    CreateChart();
    FTaker = new QTimer(this);
    // An interval of 0 fires each time the event loop has dealt with its pending events, so a file
    // is read in slices on this thread while the window still answers the user.
    FTaker->setInterval(0);
    connect(FTaker, &QTimer::timeout, this, &TReviewForm::TakeRows);
    FFollower = new QTimer(this);
    FFollower->setInterval(250);
    connect(FFollower, &QTimer::timeout, this, &TReviewForm::FollowRun);
    auto* chart = new QVBoxLayout;
    chart->setSpacing(0);
    FileLabel = new QLabel(this);
    FileLabel->setObjectName("FileLabel");
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long text (a damaged file's line, a comparison) is cut at the window's edge rather
    // than widening the window past the screen.
    FileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    // Only asks the loader to stop. The window is tidied up by Finished, once TakeRows learns that
    // no more rows will come.
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        if (FLoader) FLoader->Cancel();
    });
    ReloadButton = new QPushButton("Reload", this);
    ReloadButton->setObjectName("ReloadButton");
    ReloadButton->setToolTip("Read the file again: a recording still running has grown since");
    // fileName() returns a string of its own, which outlives the QFile that Open replaces while it
    // still uses the path.
    connect(ReloadButton, &QPushButton::clicked, this, [this] {
        if (FFile) Open(FFile->fileName());
    });
    FollowButton = new QPushButton("Follow the run", this);
    FollowButton->setObjectName("FollowButton");
    connect(FollowButton, &QPushButton::clicked, this, &TReviewForm::FollowTheRun);
    WholeButton = new QPushButton("Whole file", this);
    WholeButton->setObjectName("WholeButton");
    WholeButton->setToolTip("The whole recording in view (Home); Z zooms to the cursors' span");
    connect(WholeButton, &QPushButton::clicked, this, &TReviewForm::ShowWhole);
    FitYCheck = new QCheckBox("Fit Y", this);
    FitYCheck->setObjectName("FitYCheck");
    FitYCheck->setToolTip("The value axis fits the values in view; off, it keeps its range");
    FitYCheck->setChecked(true);
    // Switching it on fits at once; switching it off leaves the axis where it is until something
    // else moves it.
    connect(FitYCheck, &QCheckBox::toggled, this, [this](bool On) {
        if (On) FitY();
        ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
    });
    CompareButton = new QPushButton("Compare with...", this);
    CompareButton->setObjectName("CompareButton");
    CompareButton->setToolTip("Another recording drawn over this one, in colours of its own");
    connect(CompareButton, &QPushButton::clicked, this, [this] {
        // Recordings to compare are mostly kept together.
        const QString path =
            FDialogs.OpenFileName("Compare with Recording", {"CSV files (*.csv)"},
                                  Path().isEmpty() ? QString() : QFileInfo(Path()).absolutePath());
        if (!path.isEmpty()) CompareWith(path);
    });
    AlignCombo = new QComboBox(this);
    AlignCombo->setObjectName("AlignCombo");
    AlignCombo->addItems({"Aligned at the start", "Aligned at the selected event"});
    AlignCombo->setToolTip("The compared recording's first event with the text of the event "
                           "selected in the list stands at that event");
    // The activated signal comes from the user's choice only, and also when the entry already
    // shown is chosen again. So another event can be selected and aligned at, and setting the
    // index in CompareWith does not run Align.
    connect(AlignCombo, &QComboBox::activated, this, &TReviewForm::Align);
    auto* compare = new QHBoxLayout;
    CompareLabel = new QLabel(this);
    CompareLabel->setObjectName("CompareLabel");
    CompareLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    compare->addWidget(CompareLabel, 1);
    compare->addWidget(AlignCombo);
    compare->addWidget(CompareButton);
    auto* top = new QHBoxLayout;
    top->addWidget(FileLabel, 1);
    top->addWidget(FollowButton);
    top->addWidget(WholeButton);
    top->addWidget(FitYCheck);
    top->addWidget(ReloadButton);
    top->addWidget(Progress);
    top->addWidget(CancelButton);
    chart->addLayout(top);
    chart->addLayout(compare);
    chart->addWidget(CreateOverview());
    chart->addWidget(ReviewGraph, 1);
    chart->addWidget(FStatistics->Strip());
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(chart, 1);
    layout->addWidget(CreateSidePanel());
    // These show only when they have a use: the progress bar and Cancel while a file is read,
    // Follow when a run's view was left behind by dropped samples, and the alignment once there is
    // a recording to compare.
    Progress->hide();
    CancelButton->hide();
    FollowButton->hide();
    AlignCombo->hide();
    WindowPlacement::PlaceInWorkArea(*this, QSize(1100, 620));
}

TReviewForm::~TReviewForm() = default;

// Empty without a file and while the run is shown. Callers read the empty path as that case:
// FindTouches then heads its summary "The run", and the compare dialog gets no starting folder.
QString TReviewForm::Path() const {
    return FFile && !ShowsRun() ? FFile->fileName() : QString();
}

void TReviewForm::CreateChart() {
    ReviewGraph = new QCustomPlot(this);
    ReviewGraph->setObjectName("ReviewGraph");
    ReviewGraph->setCursor(Qt::CrossCursor);
    ChartTraces::MakeSampleAxis(*ReviewGraph, 100);
    ReviewGraph->yAxis->setLabel("Counts");
    // Time on the top axis, from the times of the rows at the ends of the part of the view
    // that holds rows (a pause or a gap between them is spread evenly); past the recording's
    // ends there is no time to tell.
    auto time = QSharedPointer<TRowsTimeTicker>::create();
    time->setTimeFormat("%h:%m:%s");
    ReviewGraph->xAxis2->setTicker(time);
    ReviewGraph->xAxis2->setVisible(true);
    ReviewGraph->xAxis2->setLabel("Time");
    // Keeps the time axis in step with the sample axis, however the latter was moved. While the
    // store is empty it returns before FitYCheck is used, which matters during construction, when
    // the chart exists before the check box does.
    connect(ReviewGraph->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, time](const QCPRange& Samples) {
                const Review::TStore& store = *FShown;
                if (store.Rows() == 0) return;
                const double first = double(store.First());
                const double last = first + double(store.Rows() - 1);
                // Only the part of the view that holds rows can be looked up in the store. A view
                // wholly beside the recording makes both ends the same row.
                const double from = std::clamp(Samples.lower, first, last);
                const double to = std::clamp(Samples.upper, first, last);
                const auto seconds = [&store](double Key) {
                    return store.TimeMs(qint64(Key) - store.First()) / 1000;
                };
                // Rows 0 to 1000 taken 1 ms apart and viewed from -500 to 1500 give start 0 s, end
                // 1 s and a pace of 0.001 s per sample, so the time axis runs from -0.5 to 1.5 s.
                // With no width to divide by, the pace is taken as 0.001.
                const double start = seconds(from), end = seconds(to);
                // Seconds per sample over the rows in view, carried on to the view's ends.
                const double pace = to > from ? (end - start) / (to - from) : 0.001;
                time->SetSpan(start, end);
                const double lower = start - (from - Samples.lower) * pace;
                const double upper = end + (Samples.upper - to) * pace;
                // The axis needs a width above zero even when the rows in view carry the same
                // time, hence at least a millisecond.
                ReviewGraph->xAxis2->setRange(lower, std::max(upper, lower + 0.001));
                // FitY moves the value axis only, so it does not set off this handler again.
                if (FitYCheck->isChecked()) FitY();
            });
    ReviewGraph->yAxis2->setLabel("Flags");
    ReviewGraph->yAxis2->setVisible(true);
    ReviewGraph->yAxis2->setRange(-0.5, 24); // the flags' lanes in the lowest third
    ReviewGraph->yAxis2->setTicks(false);
    connect(ReviewGraph, &QCustomPlot::beforeReplot, this,
            [this] { ChartTraces::SpaceSampleTicks(*ReviewGraph); });
    new TChartLegend(*ReviewGraph, Qt::AlignTop | Qt::AlignRight); // the chart owns its pieces
    FZoom = new TChartZoom(*ReviewGraph);
    // Zooming out stops at the whole recording, with a small margin.
    FZoom->SetXLimit([this] { return WholeFile(); });
    new TChartMarkers(*ReviewGraph, FMarks, [](TMarkKind) { return true; });
    Cursors = new TChartCursors(*ReviewGraph);
    (new TChartCoordinates(*ReviewGraph))->SetShown(true, true);
    FStatistics = new TChartStatistics(*ReviewGraph, *Cursors, this);
    // A trace is added for each series in order, so that an index into FTraces is the series
    // number. The list of values in the side panel counts on this when a box is ticked.
    for (int series = 0; series < Review::SeriesCount; ++series) {
        const bool flag = series >= Review::FirstFlagSeries;
        auto* trace = new TReviewTrace(
            ReviewGraph->xAxis, flag ? ReviewGraph->yAxis2 : ReviewGraph->yAxis, *FStore, series);
        trace->setPen(QPen(flag ? QColor(90, 90, 90) : SeriesColours[series]));
        // The first flag gets lane 0, the next lane 1 and so on, on the right axis, where the
        // flags neither follow nor disturb the scale of the counts.
        if (flag) trace->SetLane(series - Review::FirstFlagSeries, 0.7);
        // Count, LTA and the touch at first; the others (the delta's scale is another) on
        // request.
        trace->setVisible(series <= Recording::vLTA || series == Review::TouchSeries);
        FTraces.push_back(trace);
    }
    FOverlay = new TReviewOverlay(*ReviewGraph);
    FOverlay->OnChanged = [this] {
        ShowComparison();
        ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
    };
    // The span's figures are worked out anew before each replot. Whatever moves a cursor or adds
    // rows therefore only has to ask for a replot, and ShowSpan must not ask for one itself.
    connect(ReviewGraph, &QCustomPlot::beforeReplot, this, [this] { ShowSpan(); });
}

// A recording that cannot be opened is reported and the label and alignment are left as they were.
// Opening only starts the comparison: its rows may still be coming in, which ShowComparison then
// says.
void TReviewForm::CompareWith(const QString& Path) {
    if (const QString error = FOverlay->Open(Path); !error.isEmpty()) {
        FDialogs.ReportError(QStringLiteral("Cannot open %1: %2").arg(Path, error));
        return;
    }
    AlignCombo->setCurrentIndex(0);
    AlignCombo->show();
    ShowComparison();
}

// Builds the text from the overlay's state each time, so it can be called after any change. An
// error counts only once reading is over: with no rows the file was no recording, with some rows
// it is shown up to where it broke off.
void TReviewForm::ShowComparison() {
    if (!FOverlay->Compared()) {
        CompareLabel->clear();
        return;
    }
    const Review::TStore& other = FOverlay->Store();
    QString text = QStringLiteral("Compared with %1: %2 samples")
                       .arg(QFileInfo(FOverlay->Path()).fileName())
                       .arg(QLocale().toString(other.Rows()));
    if (FOverlay->Loading()) text += " (reading...)";
    if (!FOverlay->Loading() && !FOverlay->Error().isEmpty())
        text += other.Rows() == 0 ? " - not a recording: " + FOverlay->Error()
                                  : " (the file ends here: " + FOverlay->Error() + ")";
    if (FOverlay->Offset() != 0)
        text += QStringLiteral(", its sample 0 at %1").arg(QLocale().toString(FOverlay->Offset()));
    CompareLabel->setText(text);
}

// Shifts the compared recording along the sample axis. When there is no event to align at, or no
// match for it, the offset stays what it was and the label says why, until ShowComparison next
// rewrites it.
void TReviewForm::Align() {
    if (AlignCombo->currentIndex() == 0) {
        FOverlay->SetOffset(0);
    } else {
        // The event selected here, and the compared recording's first one with its text.
        const QModelIndex selected = EventsList->currentIndex();
        if (!selected.isValid()) {
            CompareLabel->setText("Select an event in the list to align at.");
            return;
        }
        // Sample gives the event's position on the chart, while EventIndex leads from the line,
        // which may be one of a filtered list, to the event in the store.
        const qint64 here = FEventList->Sample(selected.row());
        const Review::TEvent& event = FShown->Events()[FEventList->EventIndex(selected.row())];
        const Review::TStore& other = FOverlay->Store();
        // Kind and text must both agree, and the first match wins, even if the event chosen here
        // is a later one of several with the same text.
        const auto match = std::find_if(
            other.Events().begin(), other.Events().end(),
            [&](const Review::TEvent& E) { return E.Kind == event.Kind && E.Text == event.Text; });
        if (match == other.Events().end()) {
            CompareLabel->setText(
                QStringLiteral("The compared recording has no \"%1\".").arg(event.Text));
            return;
        }
        // An event at sample 5000 here and at 1200 there gives an offset of 3800: the other
        // recording's sample 0 is drawn at 3800 and its event at 5000.
        FOverlay->SetOffset(double(here - (other.First() + match->Row)));
    }
    ShowComparison();
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// Hands the strip two functions instead of data. Both go through FShown at each call, so the strip
// needs no notice when Show changes the store or rows are added.
QWidget* TReviewForm::CreateOverview() {
    const auto whole = [this]() -> std::optional<QCPRange> {
        if (FShown->Rows() == 0) return std::nullopt;
        return QCPRange(double(FShown->First()), double(FShown->First() + FShown->Rows() - 1));
    };
    // The count under each column of the strip, from the store's pyramid.
    const auto counts = [this](double From, double To) -> std::optional<std::pair<double, double>> {
        const Review::TStore& store = *FShown;
        if (!store.Has(Recording::vCount)) return std::nullopt;
        // The first row at or after a chart position, held within 0 and Rows(), where Rows() means
        // past the end.
        const auto row = [&](double Key) {
            return std::clamp<qint64>(qint64(std::ceil(Key)) - store.First(), 0, store.Rows());
        };
        // A column narrower than a sample still takes one row: from 10.2 to 10.8 both ends round
        // up to 11, and the end is moved to 12. Past the last row this cannot be done, from equals
        // to, and the column stays empty.
        const qint64 from = row(From), to = std::max(row(To), std::min(from + 1, store.Rows()));
        if (from >= to) return std::nullopt;
        const auto [lo, hi] = store.MinMax(Recording::vCount, from, to);
        return std::pair<double, double>(lo, hi);
    };
    Overview = new TChartOverview(*ReviewGraph, whole, counts, this);
    return Overview;
}

// Needs FTraces filled, as the list of values is made from them. The signals of that list and of
// the event kinds are connected after their entries are in, so filling them does not call the
// handlers.
QWidget* TReviewForm::CreateSidePanel() {
    auto* panel = new QWidget(this);
    panel->setFixedWidth(320);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    SeriesList = new QListWidget(panel);
    SeriesList->setObjectName("SeriesList");
    SeriesList->setMaximumHeight(120);
    for (TReviewTrace* trace : FTraces) {
        auto* item = new QListWidgetItem(trace->name(), SeriesList);
        item->setCheckState(trace->visible() ? Qt::Checked : Qt::Unchecked);
    }
    connect(SeriesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
        // The line's number is the series number, as both were filled in the same order.
        FTraces[size_t(SeriesList->row(Item))]->setVisible(Item->checkState() == Qt::Checked);
        if (FitYCheck->isChecked()) FitY();
        ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
    });
    layout->addWidget(new QLabel("<b>Values</b>", panel));
    layout->addWidget(SeriesList);
    // Events and touches share the panel's tallest room, a tab each.
    auto* lists = new QTabWidget(panel);
    lists->setObjectName("ListsTabs");
    auto* eventsTab = new QWidget(lists);
    auto* events = new QVBoxLayout(eventsTab);
    events->setContentsMargins(2, 2, 2, 2);
    events->addWidget(new QLabel("Enter jumps; N next, P previous", eventsTab));
    EventKindCombo = new QComboBox(panel);
    EventKindCombo->setObjectName("EventKindCombo");
    EventKindCombo->addItem("All events");
    // The kinds follow "All events", so a kind stands one place further down than its number;
    // ShowEvents subtracts that one again.
    for (int kind = 0; kind < Review::EventKindCount; ++kind)
        EventKindCombo->addItem(Review::EventKindName(Review::TEvent::TKind(kind)));
    connect(EventKindCombo, &QComboBox::currentIndexChanged, this, &TReviewForm::ShowEvents);
    EventsList = new QListView(panel);
    EventsList->setObjectName("EventsList");
    EventsList->setUniformItemSizes(true); // a run's 100,000 lines are not measured one by one
    EventsList->setModel(FEventList);
    const auto jump = [this](const QModelIndex& Line) { JumpTo(FEventList->Sample(Line.row())); };
    // Enter raises activated and a mouse click raises clicked. Where the platform activates on a
    // single click both arrive, and the second jump sets the same range as the first.
    connect(EventsList, &QListView::activated, this, jump);
    connect(EventsList, &QListView::clicked, this, jump);
    events->addWidget(EventKindCombo);
    events->addWidget(EventsList, 1);
    lists->addTab(eventsTab, "Events");
    lists->addTab(CreateTouchesTab(), "Touches");
    layout->addWidget(lists, 1);
    layout->addWidget(new QLabel("<b>Span between the cursors</b> (keys A and B)", panel));
    SpanLabel = new QLabel(panel);
    SpanLabel->setObjectName("SpanLabel");
    SpanLabel->setWordWrap(true);
    SpanLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(SpanLabel);
    UntouchedButton = new QPushButton("Untouched = A..B", panel);
    TouchedButton = new QPushButton("Touched = A..B", panel);
    connect(UntouchedButton, &QPushButton::clicked, this, [this] { SetSpan(false); });
    connect(TouchedButton, &QPushButton::clicked, this, [this] { SetSpan(true); });
    auto* spans = new QHBoxLayout;
    spans->addWidget(UntouchedButton);
    spans->addWidget(TouchedButton);
    layout->addLayout(spans);
    ThresholdEdit = new QLineEdit(panel);
    ThresholdEdit->setObjectName("ThresholdEdit");
    ThresholdEdit->setPlaceholderText("Touch threshold (optional), for the margins");
    // ShowSnr reads both spans without asking whether they are there, so a new threshold is
    // applied at once only when both have been set. Otherwise it is picked up when the second span
    // is.
    connect(ThresholdEdit, &QLineEdit::editingFinished, this, [this] {
        if (FSpans[0] && FSpans[1]) ShowSnr();
    });
    layout->addWidget(ThresholdEdit);
    SnrLabel = new QLabel(SnrInvitation, panel);
    SnrLabel->setObjectName("SnrLabel");
    SnrLabel->setWordWrap(true);
    SnrLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(SnrLabel);
    ExportSpanButton = new QPushButton("Export span A..B...", panel);
    ExportSpanButton->setToolTip("The rows between the cursors as a recording of their own");
    connect(ExportSpanButton, &QPushButton::clicked, this, &TReviewForm::ExportSpanClick);
    layout->addWidget(ExportSpanButton);
    PictureButton = new QPushButton("Save picture...", panel);
    connect(PictureButton, &QPushButton::clicked, this, &TReviewForm::SavePictureClick);
    layout->addWidget(PictureButton);
    return panel;
}

QWidget* TReviewForm::CreateTouchesTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    TouchesButton = new QPushButton("Find touches", tab);
    TouchesButton->setObjectName("TouchesButton");
    TouchesButton->setToolTip("Every touch the touch flag tells of, measured against the two "
                              "seconds of quiet before it (with the threshold below, if any)");
    connect(TouchesButton, &QPushButton::clicked, this, &TReviewForm::FindTouches);
    TouchesLabel = new QLabel(tab);
    TouchesLabel->setObjectName("TouchesLabel");
    // SummaryLines pads its names and numbers with spaces, so the histogram's bars line up only in
    // a font of fixed width.
    TouchesLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TouchesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TouchesLabel->setWordWrap(true);
    TouchesLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TouchesList = new QListWidget(tab);
    TouchesList->setObjectName("TouchesList");
    // Each line carries its touch's sample number as user data, put there by FindTouches, so a
    // jump needs no list of the touches kept alongside.
    const auto jump = [this](QListWidgetItem* Item) {
        JumpTo(Item->data(Qt::UserRole).toLongLong());
    };
    connect(TouchesList, &QListWidget::itemActivated, this, jump);
    connect(TouchesList, &QListWidget::itemClicked, this, jump);
    // The summaries (two while comparing) scroll rather than stretch the window.
    auto* summaries = new QScrollArea(tab);
    summaries->setWidget(TouchesLabel);
    summaries->setWidgetResizable(true);
    summaries->setFrameShape(QFrame::NoFrame);
    layout->addWidget(TouchesButton);
    layout->addWidget(summaries, 1);
    layout->addWidget(TouchesList, 1);
    return tab;
}

// Runs through the whole store when the button is pressed and keeps nothing but the text and the
// list. A file still being read, or a run going on, is measured as far as it has got, and has to
// be searched again for later touches.
void TReviewForm::FindTouches() {
    std::optional<double> threshold;
    if (const QString text = ThresholdEdit->text().trimmed(); !text.isEmpty()) {
        bool ok = false;
        // Read in the C locale, so the decimal sign is a point whatever the user's settings. A bad
        // value returns before the list is cleared, leaving the touches found before in it.
        threshold = QLocale::c().toDouble(text, &ok);
        if (!ok || !Snr::CheckThreshold(*threshold).isEmpty()) {
            TouchesLabel->setText("The touch threshold below is not a count from 1 to 65535.");
            return;
        }
    }
    TouchesList->clear();
    // Used for both recordings, but only the one shown hands its touches out for the list; for the
    // compared one Found is null and just the summary is kept.
    const auto summary = [&](const Review::TStore& Store, std::vector<Touches::TTouch>* Found) {
        // Find would return an empty list here, which would read as a recording without a touch;
        // this tells the two cases apart.
        if (!Store.Has(Recording::vCount) || !Store.Has(Review::TouchSeries))
            return QStringLiteral("This recording has no counts and touch flags.");
        std::vector<Touches::TTouch> found = Touches::Find(Store, Snr::TLevels{}, threshold);
        const QString lines =
            Touches::SummaryLines(found, Touches::Summarise(found), SummaryBar).join('\n');
        if (Found) *Found = std::move(found);
        return lines;
    };
    std::vector<Touches::TTouch> found;
    QString text = summary(*FShown, &found);
    // The compared recording's touches measured the same way, below this one's.
    if (FOverlay->Compared()) {
        // The four texts go in through a single arg call, which replaces the places together. One
        // after another, a "%3" within a file name would be taken for a place to fill.
        text = QStringLiteral("%1:\n%2\n\n%3 (compared):\n%4")
                   .arg(Path().isEmpty() ? "The run" : QFileInfo(Path()).fileName(), text,
                        QFileInfo(FOverlay->Path()).fileName(),
                        FOverlay->Loading() ? "still being read: find the touches again when "
                                              "it is read"
                                            : summary(FOverlay->Store(), nullptr));
    }
    TouchesLabel->setText(text);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Touches::TTouch& t = found[i];
        const QString figures = t.Unmeasured.isEmpty()
                                    ? QStringLiteral("SNR %1 %2")
                                          .arg(t.Snr(), 0, 'f', 1)
                                          .arg(Snr::VerdictText(t.Figures.Verdict))
                                    : t.Unmeasured;
        auto* item = new QListWidgetItem(QStringLiteral("%1  %2  %3 s  %4")
                                             .arg(i + 1)
                                             .arg(Review::Clock(t.StartMs))
                                             .arg(t.LengthMs / 1000, 0, 'f', 2)
                                             .arg(figures),
                                         TouchesList);
        // The sample number rather than the row: when a run drops its oldest samples its rows
        // shift, but a sample keeps its number and the line still leads to the same touch.
        item->setData(Qt::UserRole, FShown->First() + t.Row);
        QString tip = t.Unmeasured.isEmpty() ? QStringLiteral("depth %1, untouched noise p-p %2")
                                                   .arg(t.Figures.Signal, 0, 'f', 1)
                                                   .arg(t.Figures.Untouched.PeakToPeak)
                                             : t.Unmeasured;
        if (!t.Figures.Reason.isEmpty()) tip += "\n" + t.Figures.Reason;
        item->setToolTip(tip);
    }
}

// Moves the window over to another store. Store is kept by address, so it has to live as long as
// it is shown. What was derived from the previous one (marks, spans, touches, cursors, the
// comparison) is dropped, since its sample numbers would mean something else here.
void TReviewForm::Show(const Review::TStore& Store) {
    FShown = &Store;
    for (TReviewTrace* trace : FTraces)
        trace->SetStore(Store);
    FMarks.Clear();
    FEventsMarked = 0;
    FFirstMarked = Store.First();
    FEventList->SetStore(Store);
    FSpans[0].reset();
    FSpans[1].reset();
    SnrLabel->setText(SnrInvitation); // no figures of another recording
    TouchesList->clear();
    TouchesLabel->clear();
    FOverlay->Close(); // aligned with what is shown no more
    AlignCombo->hide();
    ShowComparison();
    Cursors->Set(0, std::nullopt);
    Cursors->Set(1, std::nullopt);
    // A new recording starts wholly in view. With FShownWhole empty, the first slice or tick has
    // no earlier range to compare with and cannot take the old view for the user's own zoom.
    FWholeInView = true;
    FShownWhole.reset();
}

// Shows the history the caller keeps and goes on adding to; this window only reads it. The loader
// goes before the file it reads from, and ReloadButton is hidden because there is no file to read
// again.
void TReviewForm::ShowRun(const Review::TStore& History) {
    FLoader.reset();
    FTaker->stop();
    FFile.reset();
    Progress->hide();
    CancelButton->hide();
    ReloadButton->hide();
    Show(History);
    // Only after Show: until then FShown and the traces may still point at the old FStore.
    FStore = std::make_unique<Review::TStore>(); // a file shown before is let go
    setWindowTitle("Review - this run");
    // Called once directly, so that a visible window is filled now and not at the timer's first
    // tick.
    FollowRun();
    FFollower->start();
}

// Brings the window up to date with a run that has grown, four times a second. It does nothing
// while a file is shown or the window is hidden; the timer runs on, so the next tick after showing
// the window catches up.
void TReviewForm::FollowRun() {
    if (FFile || !isVisible()) return;
    const Review::TStore& store = *FShown;
    // Dropping rows changes what the store's events are counted from, so FEventsMarked no longer
    // fits. The marks are made again from the events that remain.
    if (store.First() != FFirstMarked) { // the oldest were dropped, with their marks
        FMarks.Clear();
        FEventsMarked = 0;
        FFirstMarked = store.First();
    }
    ShowMarks();
    QString text = QStringLiteral("This run: %1 samples").arg(QLocale().toString(store.Rows()));
    if (store.Rows() > 0)
        text += QStringLiteral(" over %1")
                    .arg(Review::Clock(store.TimeMs(store.Rows() - 1) - store.TimeMs(0)));
    if (store.First() > 0)
        text += QStringLiteral(" (the oldest %1 dropped to stay within the memory budget)")
                    .arg(QLocale().toString(store.First()));
    QCPAxis& x = *ReviewGraph->xAxis;
    // A view into the past whose samples were dropped shows nothing there: it says so.
    const bool dropped =
        !FWholeInView && store.First() > 0 && x.range().lower < double(store.First());
    if (dropped)
        text += QStringLiteral(". The samples before #%1 in view were dropped.")
                    .arg(QLocale().toString(store.First()));
    FollowButton->setVisible(dropped);
    FileLabel->setText(text);
    const double last = double(store.First() + store.Rows() - 1);
    // KeepWholeInView notes the range it sets. If the axis stands elsewhere now, the user has
    // zoomed or panned, and the view is left to them.
    if (FWholeInView && FShownWhole && x.range() != *FShownWhole) FWholeInView = false;
    if (FWholeInView) {
        KeepWholeInView();
    } else if (FShownWhole && x.range().upper >= FShownWhole->upper) {
        // At the right edge: it moves on with the run.
        x.setRange(last - x.range().size(), last);
        // Noting the new end is what keeps the view moving: with 1000 samples in view and the last
        // at 50000 it becomes 49000 to 50000, and the next tick finds its upper end still at the
        // edge. Panned back from there, it fails that test and stays put.
        FShownWhole = QCPRange(double(store.First()), last);
    }
    // The list anew only when events came or went (it may be filtered to fewer).
    if (std::exchange(FEventsListed, {store.First(), store.Events().size()}) !=
        std::pair(store.First(), store.Events().size()))
        ShowEvents();
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// The range set is noted exactly, because TakeRows and FollowRun compare the axis with it to
// notice the user's zooming. A single row still gets a width of one sample.
void TReviewForm::KeepWholeInView() {
    const Review::TStore& store = *FShown;
    if (store.Rows() == 0) return;
    FShownWhole = QCPRange(double(store.First()),
                           double(store.First() + std::max<qint64>(store.Rows() - 1, 1)));
    ReviewGraph->xAxis->setRange(*FShownWhole);
    FitY();
}

// Fits the left axis to what the visible value traces show within the samples in view. Flags are
// on the right axis and are passed over. With no values in view the axis stays as it is.
void TReviewForm::FitY() {
    std::optional<QCPRange> values;
    for (int i = 0; i < ReviewGraph->plottableCount(); ++i) { // a compared recording's too
        const auto* trace = dynamic_cast<const TReviewTrace*>(ReviewGraph->plottable(i));
        if (!trace || !trace->visible() || trace->valueAxis() != ReviewGraph->yAxis) continue;
        bool found = false;
        const QCPRange range =
            trace->getValueRange(found, QCP::sdBoth, ReviewGraph->xAxis->range());
        if (!found) continue;
        if (values)
            values->expand(range);
        else
            values = range;
    }
    if (!values) return;
    // Values from 400 to 600 get 10 on each side, the axis running from 390 to 610. A constant 500
    // has no height of its own, so the least margin of 1 gives 499 to 501.
    const double margin = std::max(values->size() * 0.05, 1.0);
    ReviewGraph->yAxis->setRange(values->lower - margin, values->upper + margin);
}

// Sets the flag as well as the range, so that the view keeps growing with a file being read or a
// run going on.
void TReviewForm::ShowWhole() {
    FWholeInView = true;
    KeepWholeInView();
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

void TReviewForm::ZoomToCursors() {
    const auto& c = Cursors->Positions();
    if (!c[0] || !c[1]) {
        SnrLabel->setText("Place both cursors (keys A and B) around the span first.");
        return;
    }
    // Half a sample more on each side keeps the cursors' own samples off the frame, and gives a
    // width of 1 when both cursors stand on the same sample.
    ReviewGraph->xAxis->setRange(std::min(*c[0], *c[1]) - 0.5, std::max(*c[0], *c[1]) + 0.5);
    FWholeInView = false;
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// Returns from dropped samples to the newest ones, keeping the zoom. FollowButton appears only
// while the whole is not in view, so from the next tick FollowRun takes its branch for the right
// edge.
void TReviewForm::FollowTheRun() {
    const Review::TStore& store = *FShown;
    QCPAxis& x = *ReviewGraph->xAxis;
    const double last = double(store.First() + store.Rows() - 1);
    // The old view may be wider than what the store still holds; then the rows held set the width.
    const double width = std::min(x.range().size(), double(store.Rows()));
    x.setRange(last - width, last);
    FShownWhole = QCPRange(double(store.First()), last); // at the right edge: it moves on
    FollowButton->hide();
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// Returns true once the file is open; its rows come later through TakeRows, and trouble with its
// contents is told by Finished. A file that cannot be opened changes nothing in the window, since
// the new one is tried before the old is let go.
bool TReviewForm::Open(const QString& Path) {
    // A FIFO or a device would never end.
    const QFileInfo info(Path);
    auto file = std::make_unique<QFile>(Path);
    QString error;
    if (info.exists() && !info.isFile())
        error = "not a regular file";
    else if (!file->open(QIODevice::ReadOnly))
        error = file->errorString();
    if (!error.isEmpty()) {
        FDialogs.ReportError(QStringLiteral("Cannot open %1: %2").arg(Path, error));
        return false;
    }
    // The loader goes first, as it works on the FFile replaced below.
    FLoader.reset(); // stops a file still being read (one that cannot be opened does not)
    FTaker->stop();
    FFollower->stop();
    // Show follows at once, with no return to the event loop between, because FShown and the
    // traces may point at the previous store until it has run.
    FStore = std::make_unique<Review::TStore>();
    Show(*FStore);
    FFile = std::move(file);
    FLoader = std::make_unique<Review::TLoader>(*FFile);
    setWindowTitle("Review - " + info.fileName());
    // Progress counts in thousandths of the file's bytes, which keeps the numbers small for a file
    // of any size.
    Progress->setRange(0, 1000);
    Progress->setValue(0);
    Progress->show();
    CancelButton->show();
    ReloadButton->show();
    FTaker->start();
    return true;
}

// One slice of reading, called by the timer until the loader has no more. Marks and the label keep
// up with the rows, while the list of events waits for Finished.
void TReviewForm::TakeRows() {
    if (!FLoader) return;
    const bool more = FLoader->TakeFor(*FStore, SliceMs);
    // An empty file has no size to divide by.
    if (FLoader->FileSize() > 0)
        Progress->setValue(
            int(1000.0 * double(FLoader->BytesTaken()) / double(FLoader->FileSize())));
    FileLabel->setText(Describe() + " (reading...)");
    const std::size_t marked = FEventsMarked;
    ShowMarks();
    // The whole file stays in view while it is read, until the user zooms or pans.
    QCPAxis& x = *ReviewGraph->xAxis;
    if (FWholeInView && FShownWhole && x.range() != *FShownWhole) FWholeInView = false;
    if (FWholeInView) KeepWholeInView();
    // Not valid before the first picture, which is therefore painted at once. After that, slices
    // of 15 ms against a limit of 100 ms mean that about seven of them share a picture; the last
    // slice is painted in any case.
    const bool painted = FReadingPainted.isValid() && FReadingPainted.elapsed() < ReadingPaintMs;
    if ((FShown->Rows() > 0 || marked != FEventsMarked) && (!painted || !more)) {
        ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
        FReadingPainted.start();
    }
    // Last, because Finished destroys FLoader.
    if (!more) Finished();
}

QString TReviewForm::Describe() const {
    const QLocale locale;
    QString text = QStringLiteral("%1: %2 samples")
                       .arg(FFile ? QFileInfo(FFile->fileName()).fileName() : QString())
                       .arg(locale.toString(FShown->Rows()));
    // How long the samples last, and from when where they start later (an exported span).
    if (FShown->Rows() > 0) {
        // TimeMs(0) need not be 0. A start below one millisecond is not worth a "from" and is left
        // out; the length given is counted from the start either way.
        const double start = FShown->TimeMs(0);
        text += ", " + Review::Clock(FShown->TimeMs(FShown->Rows() - 1) - start);
        if (start >= 1) text += " from " + Review::Clock(start);
    }
    if (FShown->Lost() > 0) text += QStringLiteral(", %1 lost").arg(FShown->Lost());
    return text;
}

// The end of reading, be it complete, cancelled or broken off by an error; the rows taken by then
// stay on view. The timer is stopped before a dialog can open, so no further slice is asked for
// meanwhile.
void TReviewForm::Finished() {
    FTaker->stop();
    // Copied out before the loader that holds it is destroyed.
    const QString error = FLoader->Error();
    FLoader.reset();
    Progress->hide();
    CancelButton->hide();
    QString text = Describe();
    // A dialog only when nothing at all could be shown and the user did not cancel. With some rows
    // read, the label's note has to do.
    if (FShown->Rows() == 0 && !error.isEmpty() && error != "cancelled")
        FDialogs.ReportError(QStringLiteral("Cannot review %1: %2").arg(FFile->fileName(), error));
    if (!error.isEmpty())
        text += error == "cancelled"
                    ? QStringLiteral(" (reading cancelled: the part read is shown)")
                    : " (the file ends here: " + error + ")";
    FileLabel->setText(text);
    ShowMarks();
    ShowEvents();
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// Adds marks for the events that came since the last call, FEventsMarked remembering how far it
// got, so it can be called at each slice and tick without marking an event twice. Whoever clears
// FMarks must set that count back to 0.
void TReviewForm::ShowMarks() {
    const std::vector<Review::TEvent>& events = FShown->Events();
    for (; FEventsMarked < events.size(); ++FEventsMarked) {
        const Review::TEvent& e = events[FEventsMarked];
        // The kinds up to User are turned into mark kinds by number, so the two enumerations must
        // keep the same order that far; later kinds appear only in the list. A mark's position is
        // an int, so a sample number beyond INT_MAX is held there.
        if (e.Kind <= Review::TEvent::User)
            FMarks.Add({int(std::min<qint64>(FShown->First() + e.Row, INT_MAX)), TMarkKind(e.Kind),
                        e.Text});
    }
}

void TReviewForm::ShowEvents() {
    // Entry 0, "All events", becomes -1 and so no filter; the other entries give the kind's
    // number.
    const int kind = EventKindCombo->currentIndex() - 1;
    FEventList->SetKind(kind >= 0 ? std::optional(Review::TEvent::TKind(kind)) : std::nullopt);
}

// Puts a sample in the middle of the view. Despite its name, Row is a sample number as the chart
// shows it; First() is taken off below to ask the store.
void TReviewForm::JumpTo(qint64 Row) {
    // About a second either side of the row, at least a few hundred samples.
    const Review::TStore& store = *FShown;
    double half = MinJumpView / 2;
    const qint64 row = Row - store.First();
    if (row >= 0 && row < store.Rows()) {
        // At one sample per millisecond a second is 1000 rows, so the view is 2000 wide. At one
        // per 10 ms it is only 100 rows and the least half of 200 applies. The longer of the two
        // sides counts, as the pace may change at the event.
        const double at = store.TimeMs(row);
        half = std::max({half, double(row - store.RowAt(at - JumpSideMs)),
                         double(store.RowAt(at + JumpSideMs) - row)});
    }
    // Near an end, narrower: the event stays in the middle.
    if (const std::optional<QCPRange> whole = WholeFile())
        half =
            std::max(1.0, std::min({half, double(Row) - whole->lower, whole->upper - double(Row)}));
    // For rows 0 to 1000, WholeFile gives -20 to 1020. A jump to sample 50 then has only 70
    // samples of room to its left, and the view becomes -20 to 120 with the event still in the
    // middle.
    ReviewGraph->xAxis->setRange(double(Row) - half, double(Row) + half);
    FWholeInView = false;
    ReviewGraph->replot(QCustomPlot::rpQueuedReplot);
}

// The rows with 2% of their length on each side, at least one sample, so that a single row also
// has a width. It limits zooming out and jumps; KeepWholeInView sets the range without this
// margin.
std::optional<QCPRange> TReviewForm::WholeFile() const {
    const Review::TStore& store = *FShown;
    if (store.Rows() == 0) return std::nullopt;
    const double first = double(store.First()), last = first + double(store.Rows() - 1);
    const double margin = std::max((last - first) * 0.02, 1.0);
    return QCPRange(first - margin, last + margin);
}

// Searches from the middle of the view, where JumpTo puts the event it finds, so pressing the key
// again steps on to the one after. Only lines of the list count, which leaves out the kinds
// filtered away.
void TReviewForm::NextEvent(bool Forward) {
    const std::optional<int> line = FEventList->Next(ReviewGraph->xAxis->range().center(), Forward);
    if (!line) return;
    // Selecting the line by code raises neither activated nor clicked, hence the jump of its own
    // below. The selection is also what Align takes its event from.
    EventsList->setCurrentIndex(FEventList->index(*line));
    JumpTo(FEventList->Sample(*line));
}

void TReviewForm::SetSpan(bool Touched) {
    const auto& c = Cursors->Positions();
    if (!c[0] || !c[1]) {
        SnrLabel->setText("Place both cursors (keys A and B) around the span first.");
        return;
    }
    // Index 0 holds the untouched span and 1 the touched one, as rows from the first up to, not
    // including, the second. Cursors at 900 and 400, in either order, give 400 and 901 when the
    // store starts at sample 0.
    FSpans[Touched] = std::pair<qint64, qint64>(std::min(*c[0], *c[1]) - FShown->First(),
                                                std::max(*c[0], *c[1]) + 1 - FShown->First());
    if (!FSpans[0] || !FSpans[1]) {
        SnrLabel->setText(Touched ? "Touched span set; now the untouched one."
                                  : "Untouched span set; now the touched one.");
        return;
    }
    ShowSnr();
}

// Both spans must be set, as they are read without a check. Its result, or the reason there is
// none, goes to SnrLabel.
void TReviewForm::ShowSnr() {
    const auto counts = [this](std::pair<qint64, qint64> Span) {
        QList<int> values;
        // A span may reach beyond the recording, as cursors can stand there; only the rows that
        // exist are taken.
        const qint64 to = std::min({Span.second, FShown->Rows(), Span.first + MaxSnrRows});
        for (qint64 row = std::max<qint64>(Span.first, 0); row < to; ++row)
            values << FShown->At(Recording::vCount, row);
        return values;
    };
    const QList<int> quiet = counts(*FSpans[0]), pressed = counts(*FSpans[1]);
    if (!FShown->Has(Recording::vCount) || quiet.size() < 2 || pressed.size() < 2) {
        SnrLabel->setText("Each span needs at least two samples with counts.");
        return;
    }
    // The levels and threshold as the Noise & SNR window takes them.
    std::optional<double> threshold;
    // No text means no threshold, and the figures come without one. A text that is not a number in
    // the C locale, or that CheckThreshold objects to, stops here instead of being ignored.
    if (!ThresholdEdit->text().trimmed().isEmpty()) {
        bool ok = false;
        threshold = QLocale::c().toDouble(ThresholdEdit->text().trimmed(), &ok);
        const QString error = ok ? Snr::CheckThreshold(*threshold)
                                 : QStringLiteral("The touch threshold must be a number.");
        if (!error.isEmpty()) {
            SnrLabel->setText(error);
            return;
        }
    }
    const Snr::TFigures f = Snr::Compute(quiet, pressed, Snr::TLevels{}, threshold);
    // The three texts go in together by the first arg call; the numbers after it fill the places
    // still open, lowest first.
    QString text =
        QStringLiteral("<b>%1</b> SNR %2%3<br>signal %4, noise p-p %5, "
                       "std. dev. %6 (%7 + %8 samples)")
            .arg(Snr::VerdictText(f.Verdict), f.RatioText(),
                 f.Decibels ? QStringLiteral(" (%1 dB)").arg(*f.Decibels, 0, 'f', 1) : QString())
            .arg(f.Signal, 0, 'f', 1)
            .arg(f.Untouched.PeakToPeak)
            .arg(f.Untouched.StdDev, 0, 'f', 2)
            .arg(f.Untouched.N)
            .arg(f.Touched.N);
    if (f.MarginIn && f.MarginOut)
        text += QStringLiteral("<br>margin in %1, margin out %2")
                    .arg(*f.MarginIn, 0, 'f', 1)
                    .arg(*f.MarginOut, 0, 'f', 1);
    // The label shows the text as HTML, so characters such as "<" in the reason have to be
    // escaped.
    if (!f.Reason.isEmpty()) text += "<br>" + f.Reason.toHtmlEscaped();
    SnrLabel->setText(text);
}

// Runs before each replot, so it only sets the label. Cursor positions are sample numbers, and
// both cursors' samples belong to the span: on 100 and 199 it holds 100 rows.
void TReviewForm::ShowSpan() {
    const auto& c = Cursors->Positions();
    if (!c[0] || !c[1] || FShown->Rows() == 0) {
        SpanLabel->setText("Place cursors A and B.");
        return;
    }
    const qint64 from = std::min(*c[0], *c[1]) - FShown->First(),
                 to = std::max(*c[0], *c[1]) + 1 - FShown->First();
    // A line per value of a store's rows From to To, each name followed by Suffix.
    QStringList lines;
    const auto describe = [&lines](const Review::TStore& Store, qint64 From, qint64 To,
                                   const QString& Suffix) {
        // The values only; the flags follow from FirstFlagSeries on. A series the recording lacks,
        // or one without samples in the span, gets no line.
        for (int series = 0; series < Review::FirstFlagSeries; ++series) {
            if (!Store.Has(series)) continue;
            const Review::TSpanStatistics s = Store.Statistics(series, From, To);
            if (s.N == 0) continue;
            lines << QStringLiteral("%1%2: n %3, min %4, max %5, p-p %6, mean %7, sd %8")
                         .arg(Review::SeriesName(series), Suffix)
                         .arg(s.N)
                         .arg(s.Min)
                         .arg(s.Max)
                         .arg(qint64(s.Max) - s.Min)
                         .arg(s.Mean, 0, 'f', 2)
                         .arg(s.StdDev, 0, 'f', 3);
        }
    };
    describe(*FShown, from, to, {});
    // The compared recording's rows under the same span, where it has any.
    const Review::TStore& other = FOverlay->Store();
    // Undoes the shift of the comparison: with an offset of 3800 the chart's sample 5000 is row
    // 1200 there, if its rows start at sample 0. A span beside the other recording is clamped to
    // the same row at both ends and so stays empty.
    const auto otherRow = [&](qint64 Key) {
        return std::clamp<qint64>(Key - qint64(FOverlay->Offset()) - other.First(), 0,
                                  other.Rows());
    };
    describe(other, otherRow(std::min(*c[0], *c[1])), otherRow(std::max(*c[0], *c[1]) + 1),
             " (compared)");
    SpanLabel->setText(lines.isEmpty() ? QStringLiteral("No samples between the cursors.")
                                       : lines.join('\n'));
}

// Needs a file, since the rows are copied from the recording on disk and not from the store; a run
// on view has none. The end is passed as one past the later cursor, so that its row is included.
void TReviewForm::ExportSpanClick() {
    const auto& c = Cursors->Positions();
    if (!c[0] || !c[1] || !FFile) {
        SnrLabel->setText("Place both cursors (keys A and B) around the span first.");
        return;
    }
    // Beside the recording, named after it.
    const QFileInfo recording(FFile->fileName());
    const QString path = FDialogs.SaveFile("Export Span", recording.completeBaseName() + "-span",
                                           {"CSV files (*.csv)"}, recording.absolutePath());
    if (path.isEmpty()) return;
    const QString error = Recording::CopyRows(FFile->fileName(), std::min(*c[0], *c[1]),
                                              std::max(*c[0], *c[1]) + 1, path);
    if (!error.isEmpty())
        FDialogs.ReportError(QStringLiteral("Cannot write %1: %2").arg(path, error));
}

void TReviewForm::SavePictureClick() {
    ChartPicture::Save(*ReviewGraph, FDialogs, "Save Review Picture", "review");
}

// Letters belong to a line edit while it has the focus. Otherwise this window's own keys are tried
// first, and only without modifiers, then the cursors and then the zoom; the first that takes the
// key ends the search, and a key nobody wants goes on to QWidget.
void TReviewForm::keyPressEvent(QKeyEvent* Event) {
    const bool typing = qobject_cast<QLineEdit*>(focusWidget());
    if (!typing && Event->modifiers() == Qt::NoModifier) {
        switch (Event->key()) {
        case Qt::Key_N:
        case Qt::Key_P:
            return NextEvent(Event->key() == Qt::Key_N);
        case Qt::Key_Home:
            return ShowWhole();
        case Qt::Key_Z:
            return ZoomToCursors();
        }
    }
    if (!typing && (Cursors->Key(*Event) || FZoom->Key(*Event))) return;
    QWidget::keyPressEvent(Event);
}

// Reading would otherwise go on behind a closed window. The rows read so far stay in the store.
void TReviewForm::closeEvent(QCloseEvent* Event) {
    if (FLoader) FLoader->Cancel();
    QWidget::closeEvent(Event);
}
