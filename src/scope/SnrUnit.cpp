/*
 * Guides the user through capturing one channel's counts, first untouched and then touched, and
 * turns the two sets into an SNR verdict. StartClick creates the capture and subscribes to the
 * session's samples. Sample feeds them to FCapture and keeps FRows, the export's rows, in step
 * with the capture's strip. ShowStep derives the prompts and enabled controls from the capture's
 * step. Finish is the common end for completion, failure and cancelling, and only a completed
 * capture gets figures, charts and a table row. Bind has to come first, because StartClick does
 * nothing without a session.
 */
#include "SnrUnit.h"

#include "ChartCoordinates.h"
#include "ChartCursors.h"
#include "ChartExport.h"
#include "ChartLegend.h"
#include "ChartMarkers.h"
#include "ChartPicture.h"
#include "ChartStatistics.h"
#include "ChartTraces.h"
#include "ChartZoom.h"
#include "IniFile.h"
#include "ModalDialogs.h"
#include "RunSession.h"
#include "WindowPlacement.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

using namespace Snr;

namespace {

const QString SnrSection = QStringLiteral("Snr");
const QColor UntouchedColour(40, 110, 220);
const QColor TouchedColour(220, 60, 40);
constexpr int MaxBins = 100;
constexpr int MaxSamples = 100000;
constexpr int MinChartWidth = 250;

// Fail leaves the switch for the last return, so a value outside the enumerators gets the fail
// colour too. Without a default label, a compiler that checks enum switches can point out a new
// verdict that has no colour.
QColor VerdictColour(TVerdict Verdict) {
    switch (Verdict) {
    case TVerdict::Good:
        return QColor(170, 230, 170);
    case TVerdict::Pass:
        return QColor(250, 215, 130);
    case TVerdict::Fail:
        break;
    }
    return QColor(245, 160, 160);
}

// Only a positive value needs its sign added, as the number brings its own minus: 3.5 gives
// "+3.5", -2 gives "-2.0" and 0 gives "0.0".
QString Signed(double Value) {
    return (Value > 0 ? "+" : "") + QString::number(Value, 'f', 1);
}

// Parses with the C locale, so the decimal sign is a point whatever the system's language, as in
// the text SaveSettings writes. Empty or unreadable text gives no value rather than 0, which lets
// the callers tell the two apart.
std::optional<double> Number(const QLineEdit& Edit) {
    bool ok = false;
    const double value = QLocale::c().toDouble(Edit.text().trimmed(), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

TSnrForm::TSnrForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName("SnrForm");
    setWindowTitle("Noise & SNR");
    FWatchdog = new QTimer(this);
    FWatchdog->setSingleShot(true);
    FWatchdog->setInterval(SampleTimeoutMs);
    // FCapture needs no check here: the timer is started only by StartClick, after it has made the
    // capture, and by Sample, and Finish stops it. As every sample restarts the single shot, it
    // fires only after a full SampleTimeoutMs of silence.
    connect(FWatchdog, &QTimer::timeout, this, [this] {
        FCapture->Fail(QStringLiteral("No samples came for %1 s: the stream stopped or the "
                                      "dongle went.")
                           .arg(SampleTimeoutMs / 1000));
        Finish();
    });
    CreateControls();
    WindowPlacement::PlaceInWorkArea(*this, QSize(900, 640));
}

TSnrForm::~TSnrForm() = default;

void TSnrForm::CreateControls() {
    ChannelCombo = new QComboBox(this);
    ChannelCombo->addItems({ChannelName(0), ChannelName(1)});
    SamplesSpin = new QSpinBox(this);
    SamplesSpin->setRange(TSnrCapture::MinSamples, MaxSamples);
    SamplesSpin->setValue(TSnrCapture::DefaultSamples);
    ThresholdEdit = new QLineEdit(this);
    ThresholdEdit->setPlaceholderText("none");
    ThresholdEdit->setToolTip("The touch threshold in counts, for the margins (optional)");
    PassEdit = new QLineEdit("5", this);
    GoodEdit = new QLineEdit("10", this);
    auto* settings = new QFormLayout;
    settings->addRow("Channel:", ChannelCombo);
    settings->addRow("Samples per phase:", SamplesSpin);
    settings->addRow("Touch threshold:", ThresholdEdit);
    settings->addRow("PASS from SNR:", PassEdit);
    settings->addRow("GOOD from SNR:", GoodEdit);

    StartButton = new QPushButton("Start capture", this);
    CaptureNowButton = new QPushButton("Capture now", this);
    CaptureNowButton->setToolTip("Start the untouched capture without waiting for the LTA");
    CancelButton = new QPushButton("Cancel", this);
    ExportButton = new QPushButton("Export CSV...", this);
    PictureButton = new QPushButton("Save picture...", this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b :
         {StartButton, CaptureNowButton, CancelButton, ExportButton, PictureButton})
        buttons->addWidget(b);
    buttons->addStretch();
    connect(StartButton, &QPushButton::clicked, this, &TSnrForm::StartClick);
    connect(CaptureNowButton, &QPushButton::clicked, this, &TSnrForm::CaptureNowClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSnrForm::CancelClick);
    connect(ExportButton, &QPushButton::clicked, this, &TSnrForm::ExportClick);
    connect(PictureButton, &QPushButton::clicked, this, &TSnrForm::SavePictureClick);

    StepLabel = new QLabel(this);
    StepLabel->setWordWrap(true);
    Progress = new QProgressBar(this);
    Progress->setFormat("%v / %m samples");
    ResultCard = new QLabel(this);
    ResultCard->setObjectName("ResultCard");
    ResultCard->setTextFormat(Qt::RichText);
    ResultCard->setAutoFillBackground(true);
    ResultCard->setMargin(8);
    ResultCard->setMinimumWidth(280);

    Histogram = new QCustomPlot(this);
    Histogram->xAxis->setLabel("Counts");
    Histogram->yAxis->setLabel("Samples");
    Histogram->legend->setFillOrder(QCPLegend::foColumnsFirst);
    Histogram->legend->setVisible(false); // until the first capture
    Histogram->setMinimumWidth(MinChartWidth);
    Strip = new QCustomPlot(this);
    ChartTraces::MakeSampleAxis(*Strip, 10);
    Strip->yAxis->setLabel("Counts");
    Strip->setMinimumWidth(MinChartWidth);
    Strip->setCursor(Qt::CrossCursor);
    // The visible range decides the tick spacing, so the ticks are set anew before every replot,
    // which covers zooming as well as new data.
    connect(Strip, &QCustomPlot::beforeReplot, this,
            [this] { ChartTraces::SpaceSampleTicks(*Strip); });
    // The captured strip is read as the scope is: zoom, the phases marked, cursors, the
    // values under the pointer and the statistics of the view.
    new TChartLegend(*Strip); // before the traces, which it names itself
    FStripZoom = new TChartZoom(*Strip);
    // The marker list is still empty here; ShowStrip fills it with the starts of the phases. The
    // filter accepts every kind, since this chart has no boxes to hide some of them.
    new TChartMarkers(*Strip, FPhaseMarks, [](TMarkKind) { return true; });
    FStripCursors = new TChartCursors(*Strip);
    (new TChartCoordinates(*Strip))->SetShown(true, true);
    auto* statistics = new TChartStatistics(*Strip, *FStripCursors, this);
    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    strip->addWidget(Strip, 1);
    strip->addWidget(statistics->Strip());

    RunsTable = new QTableWidget(0, 10, this);
    RunsTable->setHorizontalHeaderLabels({"Time", "Channel", "N", "Configuration", "SNR", "dB",
                                          "Threshold", "Margin in", "Margin out", "Verdict"});
    RunsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    RunsTable->horizontalHeader()->setStretchLastSection(true);
    RunsTable->verticalHeader()->hide();
    RunsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RunsTable->setMaximumHeight(130);

    auto* top = new QHBoxLayout;
    top->addLayout(settings);
    top->addLayout(buttons);
    top->addWidget(ResultCard, 1);
    auto* charts = new QHBoxLayout;
    charts->addWidget(Histogram, 1);
    // The stretches of 1 and 2 give the strip about twice the histogram's width, as it plots
    // sample by sample.
    charts->addLayout(strip, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(StepLabel);
    layout->addWidget(Progress);
    layout->addLayout(charts, 1);
    layout->addWidget(RunsTable);
    // Sets the buttons and the first prompt. No session is bound yet, so this takes the branch
    // that asks for streaming, and Bind calls ShowStep again once there is a run to look at.
    ShowStep();
}

// Keeps plain pointers, so the host, session and dialogs must outlive their use by this window.
// The state subscription only refreshes prompts and buttons: a stream that stops in mid-capture is
// ended by the watchdog, not from here.
void TSnrForm::Bind(TSnrHost& Host, TRunSession& Session, TModalDialogs& Dialogs) {
    FHost = &Host;
    FSession = &Session;
    FDialogs = &Dialogs;
    FStateEvent = Session.OnStateChanged.Subscribe([this] { ShowStep(); });
    ShowStep();
}

// The flag is set on the first show even if LoadSettings finds no host, so Bind must come before
// that show for the stored levels to be read. Later shows keep what the user has typed.
void TSnrForm::showEvent(QShowEvent* Event) {
    if (!std::exchange(FSettingsLoaded, true)) LoadSettings();
    QWidget::showEvent(Event);
}

// Cancelling first ends a running capture with its subscriptions and touch request. A capture that
// has already finished is left alone by CancelClick, so its result is not lost by closing.
void TSnrForm::closeEvent(QCloseEvent* Event) {
    CancelClick();
    SaveSettings();
    QWidget::closeEvent(Event);
}

// The empty style sheet matters for normal messages: it takes away the red left by an earlier
// error.
void TSnrForm::Tell(const QString& Text, bool Error) {
    StepLabel->setText(Text);
    StepLabel->setStyleSheet(Error ? "color: #c00000" : QString());
}

bool TSnrForm::ReadSettings(TLevels& Levels, std::optional<double>& Threshold) {
    const std::optional<double> pass = Number(*PassEdit);
    const std::optional<double> good = Number(*GoodEdit);
    QString error = pass && good ? CheckLevels({*pass, *good})
                                 : QStringLiteral("The SNR levels must be numbers.");
    Threshold.reset();
    if (error.isEmpty() && !ThresholdEdit->text().trimmed().isEmpty()) {
        Threshold = Number(*ThresholdEdit);
        // An empty field means no threshold and skips this check. Text that is not a number is
        // checked as -1, so its refusal depends on CheckThreshold rejecting negative values.
        error = CheckThreshold(Threshold.value_or(-1));
    }
    if (!error.isEmpty()) {
        Tell(error, true);
        return false;
    }
    // Both levels can be dereferenced here, because a missing one has set the error and returned
    // above.
    Levels = {*pass, *good};
    return true;
}

void TSnrForm::StartClick() {
    if (!FSession) return;
    if (!ReadSettings(FLevels, FThreshold)) return;
    if (!FSession->State().StreamRunning()) {
        Tell("Start streaming first (F1), then start the capture.", true);
        return;
    }
    FCapture = std::make_unique<TSnrCapture>(ChannelCombo->currentIndex(), SamplesSpin->value());
    FRows.clear();
    FMissed = false;
    // Without figures, ShowStep disables export and picture. They stay disabled until Finish has
    // computed new ones, so a cancelled or invalid capture offers nothing to save.
    FFigures.reset();
    FSampleEvents[0] =
        FSession->OnSample.Subscribe([this](const TDecodedSample& Decoded, const quint8* Data,
                                            int Size) { Sample(Decoded, Data, Size); });
    FSampleEvents[1] = FSession->OnDataMissed.Subscribe([this] { FMissed = true; });
    // Started before any sample has come, so that a stream that delivers nothing at all also ends
    // the capture.
    FWatchdog->start();
    // Runs from the click and times the samples for the capture, settling included. FClock is a
    // separate timer that starts with the first sample kept in the strip and gives the exported
    // row times.
    FSinceStart.start();
    FTouchAsked = false;
    FSession->RequestTouch(TTouchRequest::CaptureStarted);
    ShowStep();
}

void TSnrForm::CaptureNowClick() {
    if (FCapture) FCapture->CaptureNow();
    ShowStep();
}

// The check on Finished keeps Finish from running twice for one capture, which would report a
// completed one as ended again and add a second table row.
void TSnrForm::CancelClick() {
    if (!FCapture || FCapture->Finished()) return;
    FCapture->Cancel();
    Finish();
}

void TSnrForm::Sample(const TDecodedSample& Decoded, const quint8* Data, int Size) {
    FWatchdog->start();
    // The rows follow the capture's strip: a sample adds one, a touch that sends the capture
    // back to settling empties it, and the plateau found may cut its end.
    const qsizetype before = FCapture->Strip().size();
    // A gap noted by OnDataMissed is handed over with the next sample and cleared in the same
    // step, so it counts once. The elapsed time goes in as milliseconds with a fraction: 2500000
    // ns becomes 2.5.
    FCapture->Add(Decoded, std::exchange(FMissed, false), FSinceStart.nsecsElapsed() / 1e6);
    const qsizetype after = FCapture->Strip().size();
    if (after > before) {
        // An empty strip means that this sample is the first one kept. After a touch has sent the
        // capture back to settling, the strip is empty again, so the clock and the recording
        // information are taken afresh and the row times start near 0 once more.
        if (before == 0) {
            FClock.start();
            FCaptureInfo = FHost ? FHost->SnrRecordingInfo() : Recording::TInfo{};
        }
        FRows.append({double(FClock.nsecsElapsed()) / 1e6,
                      Recording::RawSample(Data, Size),
                      Decoded,
                      false,
                      {},
                      {}});
    } else {
        // Covers both a shorter and an unchanged strip. While settling, both sizes are 0 and
        // nothing happens; after a restart, 500 rows drop to 0. The rows must match the strip
        // index by index, because CaptureCsv labels them by the capture's phase limits.
        FRows.resize(after);
    }
    // Finish is reached here from inside the OnSample callback and resets that same subscription,
    // so nothing after it should count on further samples.
    if (FCapture->Finished())
        Finish();
    else
        ShowStep();
}

// Called after every sample as well as on clicks and state changes, so it has to be cheap and
// repeatable. Having no capture is treated like a finished one: the settings and Start are
// enabled, Capture now and Cancel are not.
void TSnrForm::ShowStep() {
    using TStep = TSnrCapture::TStep;
    const TStep step = FCapture ? FCapture->Step() : TStep::Done;
    const bool capturing = FCapture && !FCapture->Finished();
    StartButton->setEnabled(!capturing);
    CaptureNowButton->setEnabled(capturing && step == TStep::Settling);
    CancelButton->setEnabled(capturing);
    ExportButton->setEnabled(FFigures.has_value());
    PictureButton->setEnabled(FFigures.has_value());
    for (QWidget* w : std::initializer_list<QWidget*>{ChannelCombo, SamplesSpin, ThresholdEdit,
                                                      PassEdit, GoodEdit})
        w->setEnabled(!capturing);
    if (!FCapture) {
        // Nothing captured yet: how to begin, for the run as it is.
        if (FSession && FSession->State().StreamRunning())
            Tell("Press Start capture, and keep off the sensor until it asks for a touch.");
        else
            Tell("Start streaming (F1), then start a capture.");
    }
    // Leaving here once a capture has ended keeps the closing message that Finish wrote, as the
    // prompts below would replace it.
    if (!capturing) return;
    Progress->setMaximum(FCapture->Samples());
    Progress->setValue(FCapture->Taken());
    switch (step) {
    case TStep::Settling:
        Tell(FCapture->TouchedRestarts() > 0
                 ? "The sensor was touched: waiting for it to settle again before the "
                   "untouched capture... or press Capture now."
                 : "Waiting for the IC to settle (ATI done, no touch, LTA steady)... or press "
                   "Capture now.");
        break;
    case TStep::Untouched:
        Tell("Capturing untouched: do not touch the sensor.");
        break;
    case TStep::WaitingForTouch:
        Tell("Touch the sensor now, lightly (the worst case), and hold the touch.");
        // ShowStep comes by here for each sample while it waits, but the request must go out once
        // per capture. The flag is set before the call, so a nested ShowStep would not ask again
        // either. The session exists, as only StartClick creates a capture and it needs one.
        if (!std::exchange(FTouchAsked, true)) FSession->RequestTouch(TTouchRequest::Touch);
        break;
    case TStep::Touched:
        Tell("Capturing touched: hold the touch.");
        break;
    default:
        break;
    }
}

// Reached from Sample, the watchdog and CancelClick, with FCapture already in its final step. The
// timer and the subscriptions go first, so that no late sample or timeout can change the capture
// while its results are worked out.
void TSnrForm::Finish() {
    FWatchdog->stop();
    for (TSubscription& s : FSampleEvents)
        s.Reset();
    // Sent whatever the outcome, so that the CaptureStarted request of StartClick has its
    // counterpart after a cancelled or invalid capture too.
    FSession->RequestTouch(TTouchRequest::CaptureEnded);
    FDurationMs = double(FClock.nsecsElapsed()) / 1e6;
    switch (FCapture->Step()) {
    case TSnrCapture::TStep::Cancelled:
        Tell("Capture cancelled.");
        break;
    case TSnrCapture::TStep::Invalid:
        Tell("Invalid capture: " + FCapture->InvalidReason() + " Start again to repeat it.", true);
        break;
    default: {
        FRows.resize(FCapture->Strip().size()); // the samples past the capture's end
        const TFigures figures =
            Compute(FCapture->UntouchedCounts(), FCapture->TouchedCounts(), FLevels, FThreshold);
        // Has to be stored before ShowStrip, which takes the means for the threshold line from it,
        // and before the final ShowStep, which enables the export buttons by it.
        FFigures = figures;
        Tell("Capture complete: release the touch.");
        Progress->setValue(Progress->maximum());
        ShowResult(figures);
        ShowHistogram();
        ShowStrip(FThreshold);
        AddRun(figures);
        break;
    }
    }
    ShowStep();
}

void TSnrForm::ShowResult(const TFigures& F) {
    // Counts all rows, the transition between the phases included, since the duration spans them
    // too: 2050 rows in 4100 ms give 500 samples/s. A duration of 0 gives a rate of 0 instead of a
    // division by zero.
    const double rate = FDurationMs > 0 ? 1000.0 * FRows.size() / FDurationMs : 0;
    QString text = QStringLiteral("<p style='font-size:16pt'><b>%1</b> &nbsp; SNR %2")
                       .arg(VerdictText(F.Verdict), F.RatioText());
    if (F.Decibels) text += QStringLiteral(" (%1 dB)").arg(*F.Decibels, 0, 'f', 1);
    text += "</p>";
    // The card shows rich text, so a "<" or "&" in the reason would be read as markup if it were
    // not escaped.
    if (!F.Reason.isEmpty()) text += "<p>" + F.Reason.toHtmlEscaped() + "</p>";
    text += "<table>";
    auto row = [&text](const QString& Name, const QString& Value) {
        text += QStringLiteral("<tr><td>%1</td><td>&nbsp;%2</td></tr>").arg(Name, Value);
    };
    row("Signal", QString::number(F.Signal, 'f', 1) + " counts" +
                      (F.SignalPercent ? QStringLiteral(" (%1 %)").arg(*F.SignalPercent, 0, 'f', 2)
                                       : QString()));
    row("Noise peak-to-peak", QString::number(F.Untouched.PeakToPeak));
    row("Noise peak", QString::number(F.Untouched.PeakFromMean, 'f', 1));
    row("Noise std. deviation", QString::number(F.Untouched.StdDev, 'f', 2));
    row("Noise while touched", QStringLiteral("%1 p-p, %2 std. dev.")
                                   .arg(F.Touched.PeakToPeak)
                                   .arg(F.Touched.StdDev, 0, 'f', 2));
    if (F.MarginIn) row("Margin in", Signed(*F.MarginIn));
    if (F.MarginOut) row("Margin out", Signed(*F.MarginOut));
    row("Samples", QStringLiteral("%1 + %2 in %3 s at %4 samples/s")
                       .arg(F.Untouched.N)
                       .arg(F.Touched.N)
                       .arg(FDurationMs / 1000, 0, 'f', 1)
                       .arg(rate, 0, 'f', 0));
    ResultCard->setText(text + "</table>");
    QPalette palette = ResultCard->palette();
    // The window colour shows only because CreateControls turned on the label's automatic
    // background filling.
    palette.setColor(QPalette::Window, VerdictColour(F.Verdict));
    ResultCard->setPalette(palette);
}

// Both phases must have counts, because the minimum and maximum iterators are dereferenced
// unchecked; Finish calls this only for a completed capture. The two sets share one lowest value
// and one bin width, so that their bars line up and can be compared.
void TSnrForm::ShowHistogram() {
    // Removing the old bars also removes their legend entries, so repeated captures do not pile up
    // names.
    Histogram->clearPlottables();
    const QList<int>& untouched = FCapture->UntouchedCounts();
    const QList<int>& touched = FCapture->TouchedCounts();
    const auto [uMin, uMax] = std::minmax_element(untouched.begin(), untouched.end());
    const auto [tMin, tMax] = std::minmax_element(touched.begin(), touched.end());
    const int low = std::min(*uMin, *tMin);
    const int high = std::max(*uMax, *tMax);
    // Rounds up so that the high - low + 1 possible values fit into MaxBins bins. A span of 99
    // gives (99 + 100) / 100 = 1 and 100 bins; a span of 250 gives 350 / 100 = 3 and 84 bins.
    // Equal counts throughout give a width of 1.
    const int width = std::max(1, (high - low + MaxBins) / MaxBins);
    auto bars = [&](const QList<int>& Counts, const QColor& Colour, const QString& Name) {
        QMap<int, double> bins;
        // The integer division maps a count to the lowest value of its bin. With low 1000 and
        // width 3, a count of 1007 goes to 1000 + 7 / 3 * 3 = 1006.
        for (int c : Counts)
            bins[low + (c - low) / width * width] += 1;
        auto* b = new QCPBars(Histogram->xAxis, Histogram->yAxis);
        b->setName(Name);
        b->setWidth(width);
        b->setPen(QPen(Colour.darker()));
        QColor fill = Colour;
        fill.setAlpha(130);
        b->setBrush(fill);
        // The last argument promises sorted keys, which holds because QMap iterates in key order.
        b->setData(QVector<double>(bins.keyBegin(), bins.keyEnd()),
                   QVector<double>(bins.begin(), bins.end()), true);
    };
    bars(untouched, UntouchedColour, "Untouched");
    bars(touched, TouchedColour, "Touched");
    if (!Histogram->plotLayout()->hasElement(1, 0)) {
        // The legend in a row of its own under the plot, where no bar can lie behind it; the
        // plot is no wider than the legend in the layout, so not before it has its names.
        Histogram->plotLayout()->addElement(1, 0, Histogram->legend);
        // A stretch factor has to be above zero, so a tiny one leaves nearly all the spare height
        // to the plot.
        Histogram->plotLayout()->setRowStretchFactor(1, 0.001);
    }
    Histogram->legend->setVisible(true);
    Histogram->rescaleAxes();
    Histogram->xAxis->scaleRange(1.1);
    Histogram->yAxis->setRangeLower(0);
    Histogram->replot();
}

void TSnrForm::ShowStrip(std::optional<double> Threshold) {
    Strip->clearGraphs();
    Strip->clearItems();
    const QList<int>& counts = FCapture->Strip();
    QVector<double> x(counts.size());
    std::iota(x.begin(), x.end(), 0);
    QCPGraph* graph = new TChartTrace(Strip->xAxis, Strip->yAxis);
    graph->setName(ChannelName(FCapture->Channel()) + " Count");
    graph->setPen(QPen(Qt::black));
    graph->setData(x, QVector<double>(counts.begin(), counts.end()), true);
    FPhaseMarks.Clear();
    // The marks use the same sample index as the trace's x values, which count from 0. The
    // transition starts right after the last untouched sample, so its index is the number of
    // untouched counts.
    FPhaseMarks.Add({0, TMarkKind::User, "Untouched"});
    FPhaseMarks.Add({int(FCapture->UntouchedCounts().size()), TMarkKind::User, "Transition"});
    FPhaseMarks.Add({int(FCapture->TouchedStart()), TMarkKind::User, "Touched"});
    // An earlier zoom is undone before the axes are fitted to the new trace; in the opposite
    // order, undoing it could replace the fitted ranges.
    FStripZoom->Undo();
    Strip->rescaleAxes();
    std::optional<double> level;
    if (Threshold && FFigures) {
        // The threshold counts from the untouched mean towards the touched one.
        const double direction = FFigures->Touched.Mean < FFigures->Untouched.Mean ? -1 : 1;
        level = FFigures->Untouched.Mean + direction * *Threshold;
        // The level may lie outside the captured counts, so the axis is widened to keep the line
        // in view. With an untouched mean of 1000, a touched mean of 900 and a threshold of 30 the
        // level is 970; with a touched mean of 1100 it is 1030.
        QCPRange range = Strip->yAxis->range();
        range.expand(*level);
        Strip->yAxis->setRange(range);
    }
    Strip->yAxis->scaleRange(1.2);
    // The band is fixed to sample numbers horizontally but to the axis rectangle's height
    // vertically, from 0 at the top to 1 at the bottom. It therefore follows a zoom along X and
    // fills the full height at any Y range. The background layer keeps it behind the trace.
    auto shade = [this](double From, double To, QColor Colour) {
        auto* rect = new QCPItemRect(Strip);
        rect->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
        rect->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        rect->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
        rect->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        rect->topLeft->setCoords(From, 0);
        rect->bottomRight->setCoords(To, 1);
        rect->setPen(Qt::NoPen);
        Colour.setAlpha(45);
        rect->setBrush(Colour);
        rect->setLayer("background");
    };
    shade(0, FCapture->UntouchedCounts().size(), UntouchedColour);
    // The samples between the two bands stay unshaded: they are the transition and belong to
    // neither phase's counts.
    shade(FCapture->TouchedStart(), counts.size(), TouchedColour);
    if (level) {
        auto* line = new QCPItemStraightLine(Strip);
        // A straight line item extends without end through its two points, so the X values 0 and 1
        // only make it horizontal.
        line->point1->setCoords(0, *level);
        line->point2->setCoords(1, *level);
        line->setPen(QPen(Qt::darkGreen, 1, Qt::DashLine));
    }
    Strip->replot();
}

// Rows are added and not cleared by a new capture, so that runs can be compared. The order of the
// cells must match the header labels in CreateControls, and the verdict must stay last, because
// its colour and tooltip go to the last column.
void TSnrForm::AddRun(const TFigures& F) {
    const int row = RunsTable->rowCount();
    RunsTable->insertRow(row);
    const auto optional = [](const std::optional<double>& Value) {
        return Value ? Signed(*Value) : QStringLiteral("-");
    };
    const QStringList cells{QTime::currentTime().toString("HH:mm:ss"),
                            ChannelName(FCapture->Channel()),
                            QString::number(F.Untouched.N),
                            FCaptureInfo.Configuration,
                            F.RatioText(),
                            F.Decibels ? QString::number(*F.Decibels, 'f', 1) : "-",
                            FThreshold ? QString::number(*FThreshold) : "-",
                            optional(F.MarginIn),
                            optional(F.MarginOut),
                            VerdictText(F.Verdict)};
    for (int column = 0; column < cells.size(); ++column)
        RunsTable->setItem(row, column, new QTableWidgetItem(cells[column]));
    QTableWidgetItem* verdict = RunsTable->item(row, cells.size() - 1);
    verdict->setBackground(VerdictColour(F.Verdict));
    verdict->setToolTip(F.Reason);
    RunsTable->scrollToBottom();
}

// The check on FFigures is what allows CaptureCsv to dereference it without one of its own.
void TSnrForm::ExportClick() {
    if (FFigures && FDialogs)
        ChartExport::Save(*FDialogs, "Export SNR Capture", "snr", [this] { return CaptureCsv(); });
}

QByteArray TSnrForm::CaptureCsv() const {
    const TFigures& f = *FFigures;
    QByteArray header = Recording::Header(FCaptureInfo);
    header.remove(0, header.indexOf('\n') + 1);       // not a recording to replay
    // Relies on the header ending with the column names and a one-character line end. They are cut
    // off so that the summary lines can go in between, and are written again below with the phase
    // column added.
    header.chop(Recording::ColumnNames().size() + 1); // its header row comes last
    QByteArray text = "# PXS733 SNR capture\n" + header;
    auto summary = [&text](const QString& Line) { text += Recording::CommentLine(Line); };
    summary("channel: " + ChannelName(FCapture->Channel()));
    summary(QStringLiteral("verdict: %1 (PASS from %2:1, GOOD from %3:1)")
                .arg(VerdictText(f.Verdict))
                .arg(FLevels.Pass)
                .arg(FLevels.Good));
    if (!f.Reason.isEmpty()) summary("reason: " + f.Reason);
    summary("snr: " + f.RatioText() +
            (f.Decibels ? QStringLiteral(" (%1 dB)").arg(*f.Decibels, 0, 'f', 1) : QString()));
    summary(QStringLiteral("signal: %1").arg(f.Signal, 0, 'f', 2));
    summary(QStringLiteral("noise: peak-to-peak %1, peak %2, std. deviation %3")
                .arg(f.Untouched.PeakToPeak)
                .arg(f.Untouched.PeakFromMean, 0, 'f', 2)
                .arg(f.Untouched.StdDev, 0, 'f', 3));
    if (FThreshold)
        summary(QStringLiteral("threshold: %1, margin in %2, margin out %3")
                    .arg(*FThreshold)
                    .arg(Signed(*f.MarginIn), Signed(*f.MarginOut)));
    text += Recording::ColumnNames() + ",phase\n";
    const qsizetype untouched = FCapture->UntouchedCounts().size();
    // The phase follows from the row's index. With 1000 untouched counts and a touched start of
    // 1040, rows 0 to 999 are untouched, 1000 to 1039 transition and the rest touched.
    for (qsizetype i = 0; i < FRows.size(); ++i) {
        QByteArray row = Recording::Row(FRows[i]);
        // Takes off the row's line end, so that the phase lands on the same line as its last
        // column.
        row.chop(1);
        text += row + (i < untouched                  ? ",untouched\n"
                       : i < FCapture->TouchedStart() ? ",transition\n"
                                                      : ",touched\n");
    }
    return text;
}

void TSnrForm::keyPressEvent(QKeyEvent* Event) {
    // Letters and signs typed into the settings are theirs.
    const bool typing = focusWidget() && focusWidget()->inherits("QAbstractSpinBox");
    // The cursors are offered the key first, and the zoom gets it only if they decline. A key that
    // neither takes goes on to the normal widget handling.
    if (!typing && !qobject_cast<QLineEdit*>(focusWidget()) &&
        (FStripCursors->Key(*Event) || FStripZoom->Key(*Event)))
        return;
    QWidget::keyPressEvent(Event);
}

// Saves the strip chart alone; the histogram and the result card are not part of the picture.
void TSnrForm::SavePictureClick() {
    if (FDialogs) ChartPicture::Save(*Strip, *FDialogs, "Save SNR Picture", "snr");
}

// Only the two SNR levels are stored between runs. The present text serves as the default, so a
// missing entry changes nothing. The values are not checked here; ReadSettings does that when a
// capture starts.
void TSnrForm::LoadSettings() {
    if (!FHost || FHost->SnrIniFilePath().isEmpty()) return;
    try {
        const TIniFile ini(FHost->SnrIniFilePath());
        PassEdit->setText(ini.ReadString(SnrSection, "PassLevel", PassEdit->text()));
        GoodEdit->setText(ini.ReadString(SnrSection, "GoodLevel", GoodEdit->text()));
    } catch (const EIniFileError&) {
        // A garbled value keeps the default; the main window reports the file.
    }
}

void TSnrForm::SaveSettings() {
    // The check on FSettingsLoaded keeps a window that was never shown from overwriting the stored
    // levels with its built-in defaults.
    if (!FHost || FHost->SnrIniFilePath().isEmpty() || !FSettingsLoaded) return;
    const std::optional<double> pass = Number(*PassEdit);
    const std::optional<double> good = Number(*GoodEdit);
    if (!pass || !good || !CheckLevels({*pass, *good}).isEmpty()) return; // kept as they were
    TIniFile ini(FHost->SnrIniFilePath());
    // A failed first write skips the second, so the host gets one report, with that write's error.
    if (!ini.WriteString(SnrSection, "PassLevel", QString::number(*pass)) ||
        !ini.WriteString(SnrSection, "GoodLevel", QString::number(*good)))
        FHost->SettingsNotSaved(ini.WriteError());
}
