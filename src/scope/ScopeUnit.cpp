/*
 * Draws live samples of counts and long-term averages on a chart, beside a panel of settings.
 * Samples wait in FBuffers until a refresh, started by the timer or by a display frame, moves the
 * new ones to the graphs and shifts the X axis by as much as FXPos has advanced. Bind has to
 * supply the host before anything streams, since a refresh without one returns at once. The
 * panel's controls act on the axes, the traces and the chart's helper pieces. Settings are read on
 * a window activation and written by the destructor.
 */
#include "ScopeUnit.h"

#include "CategoryPanel.h"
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
#include "SampleDecoder.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Both the timer's interval and, in FrameShown, the spacing a frame has to come near before it
// refreshes.
constexpr int RefreshMs = 100;
// LoadSettings and SaveSettings share this section, so a change here orphans the values already
// stored.
const QString ScopeSection = QStringLiteral("ScopeForm");
constexpr int CountSlot = 0;
// Slots below this hold counts, those from it on hold averages; slot minus 8 is then the channel,
// so slot 9 is the average of channel 1.
constexpr int LTASlot = 8;
// The slots whose series a refresh brings up to date.
constexpr int RefreshedSlots[] = {0, 1, 2, 3, 8, 9, 10, 11};
// Only the pen each trace starts with: ApplySeriesColours replaces it on slots 0, 1, 8 and 9.
const QColor ChannelColour(0, 0, 255);

QPushButton* NamedButton(const QString& Name, const QString& Caption, QWidget* Parent) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

QCheckBox* BoldCheck(const QString& Name, const QString& Caption, bool Checked, QWidget* Parent) {
    auto* box = new QCheckBox(Caption, Parent);
    box->setObjectName(Name);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    box->setChecked(Checked);
    return box;
}

// A colour as the settings file keeps it: blue x 65536 + green x 256 + red.
int ColourNumber(const QColor& Colour) {
    // Pure blue gives 255 x 65536 = 16711680, which is the default LoadSettings uses for CH0Color.
    // Alpha is not kept.
    return Colour.blue() << 16 | Colour.green() << 8 | Colour.red();
}
// The inverse of ColourNumber: each byte is masked out, so bits above the lowest 24 are ignored
// and the result is a valid colour for any number. 255 gives pure red.
QColor NumberColour(int Number) {
    return QColor(Number & 0xFF, (Number >> 8) & 0xFF, (Number >> 16) & 0xFF);
}

// Replaces the label's whole style sheet, so a style set on the swatch elsewhere would be lost at
// the next colour change.
void PaintShape(QLabel* Shape, const QColor& Colour) {
    Shape->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #404040; "
                                        "border-radius: 3px;")
                             .arg(Colour.name()));
}

// A whole number of an edit, or nothing.
std::optional<int> WholeNumber(const QString& Text) {
    // toInt clears ok for empty text, for "12.5" and for a number too large for an int, so all of
    // these come back as nothing rather than as 0.
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// Builds the window without a host: FHost is still unset here, which is why the handlers and
// callbacks test it when they run. The timer is set up but not started.
TScopeForm::TScopeForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName("TScopeForm");
    setWindowTitle("Scope");
    setMinimumSize(620, 200);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xB9, 0xB9, 0xB9));
    setPalette(p);
    setAutoFillBackground(true);

    // The chart has to come first: the panel connects its boxes to FLegend and FStatistics and
    // colours the traces in FSeries, all made by CreateChart.
    CreateChart();
    CreateSettingsPanel();
    auto* chart = new QVBoxLayout;
    chart->setSpacing(0);
    chart->addWidget(ScopeGraph, 1);
    chart->addWidget(ReadingsStrip);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(chart, 1);
    layout->addWidget(SettingsButton);
    layout->addWidget(ScopeCategoryPanel);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName("UpdateTimer");
    UpdateTimer->setInterval(RefreshMs);
    // Exactly a whole number of display frames after the refresh that restarted it.
    UpdateTimer->setTimerType(Qt::PreciseTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TScopeForm::UpdateTimerTimer);

    WindowPlacement::PlaceInWorkArea(*this, QSize(909, 514));
}

// The child widgets still exist at this point, as QWidget's own destructor deletes them later, so
// SaveSettings can read the boxes and the axis. The bound host is asked for the settings path here
// and so has to outlive the form.
TScopeForm::~TScopeForm() {
    UpdateTimer->stop();
    // Stops a refresh by way of FrameShown too, which does not depend on the timer's signal.
    FNoUpdate = true;
    SaveSettings();
}

// Keeps plain pointers and takes no ownership, so both objects have to stay alive as long as the
// form uses them.
void TScopeForm::Bind(TScopeHost& Host, TModalDialogs& Dialogs) {
    FHost = &Host;
    FDialogs = &Dialogs;
}

namespace {

// The settings file's keys of whether each kind of marker is shown.
const char* const MarkKindKeys[MarkKindCount] = {"WriteMarks", "PowerMarks", "FlagMarks",
                                                 "UserMarks"};

// Deltas changes the names of the count slots only; an average is named "LTA" either way. Slot 1
// is named after channel 1 with "Count" or "Delta", slot 9 after the same channel with "LTA".
QString TraceName(int Slot, bool Deltas) {
    const bool count = Slot < LTASlot;
    return ChannelName(count ? Slot : Slot - LTASlot) + ' ' +
           (count ? (Deltas ? "Delta" : "Count") : "LTA");
}

} // namespace

// Builds the plot and the pieces attached to it. The order of creation matters: the legend
// precedes the traces, the cursors precede the statistics that read them, and the mouse handlers
// are stacked as noted below.
void TScopeForm::CreateChart() {
    ScopeGraph = new QCustomPlot(this);
    ScopeGraph->setObjectName("ScopeGraph");
    ScopeGraph->setCursor(Qt::CrossCursor);
    ScopeGraph->xAxis->setRange(0, FXRange);
    ScopeGraph->yAxis->setRange(0, 1600);
    ChartTraces::MakeSampleAxis(*ScopeGraph, 100);
    ScopeGraph->xAxis->grid()->setVisible(false);
    ScopeGraph->xAxis->setBasePen(Qt::NoPen);
    auto yTicker = QSharedPointer<QCPAxisTickerFixed>::create();
    yTicker->setTickStep(10);
    // Labels stay at multiples of the step, spaced out so that they do not run together.
    yTicker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    ScopeGraph->yAxis->setTicker(yTicker);
    ScopeGraph->yAxis->setBasePen(Qt::NoPen);
    ScopeGraph->yAxis->setLabel("Counts");
    // The faint product name behind the traces.
    auto* watermark = new QCPItemPixmap(ScopeGraph);
    watermark->setLayer("background");
    watermark->setPixmap(QPixmap(":/images/Watermark.png"));
    // Ratio coordinates tie the picture to the axis rectangle and not to the data, so it stays put
    // while the axes move: from 0.3 to 0.7 is the middle 40% of the width, from 0.4 to 0.6 the
    // middle 20% of the height.
    watermark->topLeft->setType(QCPItemPosition::ptAxisRectRatio);
    watermark->topLeft->setCoords(0.3, 0.4);
    watermark->bottomRight->setType(QCPItemPosition::ptAxisRectRatio);
    watermark->bottomRight->setCoords(0.7, 0.6);
    watermark->setScaled(true, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FLegend = new TChartLegend(*ScopeGraph); // before the traces, which it names itself
    // Counts as small rectangles, LTA as dots; 1-pixel pens, no lines between points.
    for (int slot = 0; slot < TScopeBuffers::SlotCount; ++slot) {
        // A plottable registers itself with the plot of its axes, which then owns and deletes it;
        // FSeries only points to it.
        QCPGraph* series = new TChartTrace(ScopeGraph->xAxis, ScopeGraph->yAxis);
        series->setLineStyle(QCPGraph::lsNone);
        const bool count = slot < LTASlot;
        series->setName(TraceName(slot, false));
        series->setScatterStyle(QCPScatterStyle(
            count ? QCPScatterStyle::ssSquare : QCPScatterStyle::ssDot, count ? 2 : 1));
        series->setPen(QPen(ChannelColour, 1));
        // Points on whole pixels: an antialiased one-pixel dot is not drawn at all.
        series->setAntialiasedScatters(false);
        FSeries[size_t(slot)] = series;
    }
    // Done before each replot, so that whatever changed the range or the width, the ticks fit what
    // is about to be drawn.
    connect(ScopeGraph, &QCustomPlot::beforeReplot, this,
            [this] { ChartTraces::SpaceSampleTicks(*ScopeGraph); });
    // The pieces see the chart's mouse events in the reverse of this order: the coordinates
    // label all of them, a cursor drag before the zoom.
    FZoom = new TChartZoom(*ScopeGraph);
    // Both callbacks look at the form when called, not now, since the host is bound only after
    // construction.
    FZoom->SetFollowing([this] { return FHost && FHost->ScopeStreaming(); },
                        [this] { ApplyXRange(); });
    // The callback reads FMarkerKindBoxes, which CreateMarkerControls fills later, so the chart
    // must not be painted before the settings panel exists.
    new TChartMarkers(*ScopeGraph, FMarkers, [this](TMarkKind Kind) { return MarkersShown(Kind); });
    FCursors = new TChartCursors(*ScopeGraph);
    FCoordinates = new TChartCoordinates(*ScopeGraph);
    CoordinatesLabel = FCoordinates->Label();
    // Takes the cursors by reference, so FCursors has to be made before it.
    FStatistics = new TChartStatistics(*ScopeGraph, *FCursors, this);
    ReadingsStrip = FStatistics->Strip();
    ReadingsLabel = FStatistics->Label();
}

// Creates the sliding panel with its three groups and connects the controls. It relies on
// CreateChart having run.
void TScopeForm::CreateSettingsPanel() {
    SettingsButton = NamedButton("SettingsButton", QString(), this);
    SettingsButton->setFlat(true);
    SettingsButton->setFixedWidth(18);
    SettingsButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    SettingsButton->setToolTip("Show / Hide Channels and Scope settings");
    SettingsButton->setIcon(QIcon(":/images/Arrow_Right.svg"));
    connect(SettingsButton, &QPushButton::clicked, this, &TScopeForm::SettingsButtonClick);

    ScopeCategoryPanel = new TCategoryPanelGroup(this);
    ScopeCategoryPanel->setObjectName("ScopeCategoryPanel");
    ScopeCategoryPanel->setFixedWidth(FCatPanelWidth);

    CurValCategory = new TCategoryPanel("Count");
    CurValCategory->setObjectName("CurValCategory");
    CH0CurCheck = BoldCheck("CH0CurCheck", "CH1", true, CurValCategory->Content());
    CH0PTShape = new QLabel(CurValCategory->Content());
    CH0PTShape->setObjectName("CH0PTShape");
    CH0PTShape->setFixedSize(31, 26);
    CH0PTShape->setScaledContents(true);
    ColorShape0 = new QLabel(CurValCategory->Content());
    ColorShape0->setObjectName("ColorShape0");
    auto* count = new QHBoxLayout(CurValCategory->Content());
    count->addWidget(ColorShape0);
    count->addWidget(CH0CurCheck);
    count->addWidget(CH0PTShape);
    count->addStretch();

    LTACategory = new TCategoryPanel("Long Term Averages (LTA)");
    LTACategory->setObjectName("LTACategory");
    CH0LTACheck = BoldCheck("CH0LTACheck", "CH1", false, LTACategory->Content());
    LTAColShape0 = new QLabel(LTACategory->Content());
    LTAColShape0->setObjectName("LTAColShape0");
    auto* lta = new QHBoxLayout(LTACategory->Content());
    lta->addWidget(LTAColShape0);
    lta->addWidget(CH0LTACheck);
    lta->addStretch();
    // A QLabel has no clicked signal, so the form filters the swatches' events and eventFilter
    // opens the colour choice.
    for (QLabel* shape : {ColorShape0, LTAColShape0}) {
        shape->setFixedSize(13, 13);
        shape->setCursor(Qt::PointingHandCursor);
        shape->installEventFilter(this);
    }
    // Has to wait until both swatches exist, because it paints them along with the traces.
    ApplySeriesColours();
    // Connected only after BoldCheck has set the initial states, so building the panel does not
    // run the handler.
    for (QCheckBox* box : {CH0CurCheck, CH0LTACheck})
        connect(box, &QCheckBox::toggled, this, &TScopeForm::CH0CurCheckClick);

    SetupCategory = new TCategoryPanel("Setup");
    SetupCategory->setObjectName("SetupCategory");
    auto* scope = new QGroupBox("Scope", SetupCategory->Content());
    scope->setObjectName("ScopeSetupGroup");
    auto* form = new QGridLayout(scope);
    MaxEdit = new QLineEdit("1700", scope);
    MaxEdit->setObjectName("MaxEdit");
    SetMaxButton = NamedButton("SetMaxButton", "Set Y Max", scope);
    MinEdit = new QLineEdit("0", scope);
    MinEdit->setObjectName("MinEdit");
    SetMinButton = NamedButton("SetMinButton", "Set Y Min", scope);
    YIncSpin = new QSpinBox(scope);
    YIncSpin->setObjectName("YIncSpin");
    // The same limits stand in YIncButtonClick and in the clamp of LoadSettings; change all three
    // together.
    YIncSpin->setRange(1, 1000);
    YIncSpin->setValue(10);
    YIncButton = NamedButton("YIncButton", "Set Y Inc", scope);
    XRangeSpin = new QSpinBox(scope);
    XRangeSpin->setObjectName("XRangeSpin");
    // These limits are repeated in SetXRangeButtonClick and LoadSettings and have to agree with
    // them.
    XRangeSpin->setRange(100, 1500);
    XRangeSpin->setSingleStep(100);
    XRangeSpin->setValue(FXRange);
    SetXRangeButton = NamedButton("SetXRangeButton", "Set X Range", scope);
    // Each input is paired with the button that applies it. A value changed in a spin box has no
    // effect on the chart until its button's handler runs.
    const std::pair<QWidget*, QPushButton*> rows[] = {{MaxEdit, SetMaxButton},
                                                      {MinEdit, SetMinButton},
                                                      {YIncSpin, YIncButton},
                                                      {XRangeSpin, SetXRangeButton}};
    for (int row = 0; row < 4; ++row) {
        rows[row].first->setFixedWidth(64);
        form->addWidget(rows[row].first, row, 0);
        form->addWidget(rows[row].second, row, 1);
    }
    ResetScopeButton =
        NamedButton("ResetScopeButton", "Reset Scope View", SetupCategory->Content());
    RescaleScopeButton =
        NamedButton("RescaleScopeButton", "Rescale Scope View", SetupCategory->Content());
    BarGraphButton = NamedButton("BarGraphButton", "Bar Graph", SetupCategory->Content());
    auto* coordinates = new QGroupBox("Show Coordinates", SetupCategory->Content());
    coordinates->setObjectName("ScopeCoordGroup");
    XCoordCheck = new QCheckBox("X Coordinates", coordinates);
    XCoordCheck->setObjectName("XCoordCheck");
    YCoordCheck = new QCheckBox("Y Coordinates", coordinates);
    YCoordCheck->setObjectName("YCoordCheck");
    auto* coordinateBoxes = new QVBoxLayout(coordinates);
    for (QCheckBox* box : {XCoordCheck, YCoordCheck}) {
        coordinateBoxes->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &TScopeForm::CoordCheckClick);
    }
    auto* setup = new QVBoxLayout(SetupCategory->Content());
    setup->setContentsMargins(4, 4, 4, 4);
    form->setContentsMargins(4, 4, 4, 4);
    form->setHorizontalSpacing(4);
    setup->addWidget(scope);
    setup->addWidget(ResetScopeButton);
    setup->addWidget(RescaleScopeButton);
    setup->addWidget(coordinates);
    setup->addWidget(BarGraphButton);
    ExportDataButton = NamedButton("ExportDataButton", "Export data...", SetupCategory->Content());
    SavePictureButton =
        NamedButton("SavePictureButton", "Save picture...", SetupCategory->Content());
    setup->addWidget(CreateReadingControls(SetupCategory->Content()));
    setup->addWidget(CreateMarkerControls(SetupCategory->Content()));
    setup->addWidget(ExportDataButton);
    setup->addWidget(SavePictureButton);
    connect(ExportDataButton, &QPushButton::clicked, this, &TScopeForm::ExportDataClick);
    connect(SavePictureButton, &QPushButton::clicked, this, &TScopeForm::SavePictureClick);

    connect(SetMaxButton, &QPushButton::clicked, this, &TScopeForm::SetMaxButtonClick);
    connect(MaxEdit, &QLineEdit::returnPressed, this, &TScopeForm::SetMaxButtonClick);
    connect(SetMinButton, &QPushButton::clicked, this, &TScopeForm::SetMinButtonClick);
    connect(MinEdit, &QLineEdit::returnPressed, this, &TScopeForm::SetMinButtonClick);
    connect(YIncButton, &QPushButton::clicked, this, &TScopeForm::YIncButtonClick);
    connect(SetXRangeButton, &QPushButton::clicked, this, &TScopeForm::SetXRangeButtonClick);
    connect(ResetScopeButton, &QPushButton::clicked, this, &TScopeForm::ResetScopeButtonClick);
    connect(RescaleScopeButton, &QPushButton::clicked, this, &TScopeForm::RescaleScopeButtonClick);
    // Closing goes through closeEvent, which notes the window's position for the next showing,
    // before the main window is brought up.
    connect(BarGraphButton, &QPushButton::clicked, this, [this] {
        close();
        if (FHost) FHost->ShowMainWindow();
    });

    // Folding a group changes the height needed, so the scroll bar and the panel's width are
    // worked out again each time.
    for (TCategoryPanel* panel : {CurValCategory, LTACategory, SetupCategory}) {
        ScopeCategoryPanel->AddPanel(panel);
        connect(panel, &TCategoryPanel::CollapsedChanged, this,
                &TScopeForm::CheckGategoryPanelSize);
    }
}

// Only stores the point, with no drawing, so it can be called at the sample rate; the point
// reaches the chart with the next refresh of its slot.
void TScopeForm::AddXY(int SeriesNr, int X, int Y) {
    FBuffers.AddXY(SeriesNr, X, Y);
}

// Leaves the refresh to a display frame that is about to come. If that frame never arrives,
// FrameDueSoon turns false as time passes and a later tick refreshes after all.
void TScopeForm::UpdateTimerTimer() {
    if (!FrameDueSoon()) Refresh();
}

// Called with the length of a display frame in ms. With 16 ms frames the threshold is 100 - 8 =
// 92: a frame 80 ms after the last refresh passes, the one at 96 ms refreshes. Nothing happens
// while the timer is stopped.
void TScopeForm::FrameShown(int FrameMs) {
    FFrameMs = FrameMs;
    FFrameAt = FNowMs();
    // The frame nearest the refresh's time takes it.
    if (UpdateTimer->isActive() &&
        (!FRefreshedAt || *FFrameAt - *FRefreshedAt >= RefreshMs - FrameMs / 2))
        Refresh();
}

// Whether a display frame comes within half a frame: that frame then refreshes.
bool TScopeForm::FrameDueSoon() const {
    // Until a first frame has been reported, the timer does all the refreshing.
    if (!FFrameAt) return false;
    const qint64 since = FNowMs() - *FFrameAt;
    // With 16 ms frames this is true from 8 to 31 ms after the last one. Below 8 ms the frame has
    // just gone by and the timer refreshes itself; from 32 ms on it no longer waits for frames.
    return since >= FFrameMs / 2 && since < 2 * FFrameMs; // later, the frames have stopped
}

// Moves new points from the buffers to the graphs, trims both ends alike and scrolls the view. It
// is reached from the timer and from FrameShown.
void TScopeForm::Refresh() {
    // Returning before TakeNew leaves the points in the buffers, so nothing is marked as taken
    // while updates are off or nothing streams.
    if (FNoUpdate || !FHost || !FHost->ScopeStreaming()) return;
    // The timer's next refresh counts from this one, which puts it on the frames' grid.
    FRefreshedAt = FNowMs();
    // Calling start on a running timer restarts its interval. A stopped timer is left stopped.
    if (UpdateTimer->isActive()) UpdateTimer->start();
    // Only what came since the last refresh goes to the chart, and what fell out of the
    // buffers leaves it.
    for (int slot : RefreshedSlots) {
        // Skips the copying for slots that got nothing since their last turn.
        if (!FBuffers.Changed(slot)) continue;
        const std::vector<TScopeBuffers::TPoint> points = FBuffers.TakeNew(slot);
        QVector<double> keys, values;
        keys.reserve(qsizetype(points.size()));
        values.reserve(qsizetype(points.size()));
        for (const TScopeBuffers::TPoint& point : points) {
            keys << point.X;
            values << point.Y;
        }
        QCPGraph* series = FSeries[size_t(slot)];
        // The true promises that the keys are already ascending, which spares QCustomPlot a sort;
        // the points of a slot therefore have to be added in order of X.
        series->addData(keys, values, true);
        // Drops the points older than the oldest one the buffer still holds, so the graph does not
        // grow without end during a long run.
        if (FBuffers.MaxPoints()) series->data()->removeBefore(FBuffers.At(slot, 0).X);
    }
    FMarkers.DropBefore(FXPos - TScopeBuffers::Capacity); // with the points they belong to
    QCPAxis* x = ScopeGraph->xAxis;
    // Shifts by the advance since the last refresh and does not jump to the newest sample, so the
    // width stays and a view behind the newest sample keeps its distance. With 0 to 600 in view,
    // FPrevXPos 595 and FXPos 610, the view becomes 15 to 615.
    if (FXPos > x->range().upper) x->moveRange(FXPos - FPrevXPos);
    if (isVisible()) ScopeGraph->replot(QCustomPlot::rpQueuedReplot); // else when shown
    // Updated even when the axis did not move; otherwise the next shift would include the advance
    // already covered and overshoot.
    FPrevXPos = FXPos;
}

// Builds one box for each kind of marker, stored under the kind's number, which is how
// MarkersShown and the settings code find it. The boxes hold the state themselves, so a toggle
// needs only a replot.
QWidget* TScopeForm::CreateMarkerControls(QWidget* Parent) {
    auto* group = new QGroupBox("Markers", Parent);
    group->setObjectName("MarkersGroup");
    auto* layout = new QVBoxLayout(group);
    for (int kind = 0; kind < MarkKindCount; ++kind) {
        QCheckBox* box = new QCheckBox(MarkKindName(TMarkKind(kind)), group);
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this,
                [this] { ScopeGraph->replot(QCustomPlot::rpQueuedReplot); });
        layout->addWidget(box);
        FMarkerKindBoxes[size_t(kind)] = box;
    }
    MarkerTextEdit = new QLineEdit(group);
    MarkerTextEdit->setObjectName("MarkerTextEdit");
    MarkerTextEdit->setPlaceholderText("Marker text (optional)");
    MarkerTextEdit->setMaxLength(60);
    AddMarkerButton = NamedButton("AddMarkerButton", "Add Marker (M)", group);
    layout->addWidget(MarkerTextEdit);
    layout->addWidget(AddMarkerButton);
    connect(AddMarkerButton, &QPushButton::clicked, this, &TScopeForm::AddMarkerClick);
    connect(MarkerTextEdit, &QLineEdit::returnPressed, this, &TScopeForm::AddMarkerClick);
    return group;
}

// Needs FLegend and FStatistics to exist, as it connects straight to them.
QWidget* TScopeForm::CreateReadingControls(QWidget* Parent) {
    auto* group = new QGroupBox("Readings", Parent);
    group->setObjectName("ReadingsGroup");
    LegendCheck = new QCheckBox("Legend", group);
    LegendCheck->setObjectName("LegendCheck");
    StatisticsCheck = new QCheckBox("Statistics of the view", group);
    StatisticsCheck->setObjectName("StatisticsCheck");
    auto* hint = new QLabel("Cursors: keys A and B, or drag from the X axis; "
                            "\u2190 \u2192 move, Del removes",
                            group);
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(group);
    for (QCheckBox* box : {LegendCheck, StatisticsCheck}) {
        // Set before the connections below, so this first true is not passed on: the legend and
        // the statistics have to start out shown by themselves.
        box->setChecked(true);
        layout->addWidget(box);
    }
    connect(LegendCheck, &QCheckBox::toggled, FLegend, &TChartLegend::SetShown);
    connect(StatisticsCheck, &QCheckBox::toggled, FStatistics,
            &TChartStatistics::SetStatisticsShown);
    layout->addWidget(hint);
    return group;
}

void TScopeForm::SetCursor(int Index, std::optional<int> X) {
    FCursors->Set(Index, X);
}

const std::array<std::optional<int>, 2>& TScopeForm::Cursors() const {
    return FCursors->Positions();
}

bool TScopeForm::Zoomed() const {
    return FZoom->Zoomed();
}
void TScopeForm::AddMarker(TMarkKind Kind, const QString& Text) {
    // The mark goes to the run's current position, not to the part in view, so it may lie outside
    // a view moved into the past.
    FMarkers.Add({FXPos, Kind, Text});
    // While the chart refreshes, its next tick shows the mark.
    if (isVisible() && !UpdateTimer->isActive()) ScopeGraph->replot(QCustomPlot::rpQueuedReplot);
}

bool TScopeForm::MarkersShown(TMarkKind Kind) const {
    return FMarkerKindBoxes[size_t(Kind)]->isChecked();
}

// Does not add the marker itself but hands the text to the host; blank text becomes "Mark". The
// text is copied before the edit is cleared.
void TScopeForm::AddMarkerClick() {
    const QString text = MarkerTextEdit->text().trimmed();
    MarkerTextEdit->clear();
    if (FHost) FHost->ScopeUserMark(text.isEmpty() ? QStringLiteral("Mark") : text);
}

void TScopeForm::keyPressEvent(QKeyEvent* Event) {
    // Letters typed into an edit are its own.
    const bool typing = qobject_cast<QLineEdit*>(focusWidget());
    if (Event->key() == Qt::Key_M && Event->modifiers() == Qt::NoModifier && !typing) {
        AddMarkerClick();
        return;
    }
    // The cursors are asked first, and the zoom sees the key only when they do not take it. What
    // neither takes goes to the base class.
    if (!typing && (FCursors->Key(*Event) || FZoom->Key(*Event))) return;
    QWidget::keyPressEvent(Event);
}

// Sets the view to FXRange samples, either from the start or ending at the newest position.
void TScopeForm::ApplyXRange() {
    QCPAxis* x = ScopeGraph->xAxis;
    // Compares with the right edge in view, so that a range never starts below 0 early in a run.
    // With the edge at 600, a range of 1000 shows 0 to 1000; with the edge at 2000, a range of 600
    // and FXPos 1990 it shows 1390 to 1990.
    if (FXRange >= x->range().upper)
        x->setRange(0, FXRange);
    else
        x->setRange(FXPos - FXRange, FXPos);
    ScopeGraph->replot(QCustomPlot::rpQueuedReplot);
}

void TScopeForm::SetCurCHs(bool Enabled) {
    SetTraceBoxEnabled(*CH0CurCheck, FEnCurChs, Enabled);
}

void TScopeForm::SetLTACHs(bool Enabled) {
    SetTraceBoxEnabled(*CH0LTACheck, FEnLTAChs, Enabled);
}

// Remembered is the same member that CH0CurCheckClick writes for this box, so the order of the
// steps decides whether the user's choice survives. Disabling a box twice changes nothing, as the
// second call finds it disabled already.
void TScopeForm::SetTraceBoxEnabled(QCheckBox& Box, bool& Remembered, bool Enabled) {
    // A disabled box shows unchecked and gets its own state back when enabled again.
    if (!Enabled && Box.isEnabled()) {
        Remembered = Box.isChecked();
        // Disabled before it is unchecked: unchecking emits toggled, and the handler would store
        // false over the remembered state if the box were still enabled.
        Box.setEnabled(false);
        Box.setChecked(false);
    } else if (Enabled) {
        // Checked again while still disabled, so the handler this may set off does not touch the
        // remembered state.
        Box.setChecked(Remembered);
        Box.setEnabled(true);
    }
    // Called directly because setChecked emits toggled only on a change, and because the box was
    // enabled after that signal.
    CH0CurCheckClick();
}

// Runs for either box. A disabled box shows unchecked without the user having chosen it, so its
// state is not remembered.
void TScopeForm::CH0CurCheckClick() {
    if (CH0CurCheck->isEnabled()) FEnCurChs = CH0CurCheck->isChecked();
    if (CH0LTACheck->isEnabled()) FEnLTAChs = CH0LTACheck->isChecked();
    const bool deltas = FHost && FHost->ScopeDeltaOnly();
    // With deltas only, the average's box does not count, in line with ShowDeltas hiding its
    // group.
    FActiveChannels = CH0CurCheck->isChecked() || (!deltas && CH0LTACheck->isChecked());
}

// Switches names, groups and the Y range between deltas and counts. The host's ScopeDeltaOnly
// should already give the new mode, since the rescale at the end asks it.
void TScopeForm::ShowDeltas(bool On) {
    CurValCategory->SetCaption(On ? "Deltas" : "Count");
    for (int slot = 0; slot < LTASlot; ++slot)
        FSeries[size_t(slot)]->setName(TraceName(slot, On));
    LTACategory->setVisible(!On);
    // Has to come before the click below, because click does nothing on a disabled button.
    RescaleScopeButton->setEnabled(!On);
    if (On) {
        SetYRange(-600, 600);
        MinEdit->setText("-600");
        MaxEdit->setText("600");
    } else {
        RescaleScopeButton->click();
    }
}

void TScopeForm::SetYRange(double Min, double Max) {
    ScopeGraph->yAxis->setRange(Min, Max);
    ScopeGraph->replot(QCustomPlot::rpQueuedReplot);
}

// Fits the Y axis to the host's current values, not to the points in view. With deltas only it
// falls back to the fixed 900 to 1700.
void TScopeForm::RescaleScopeButtonClick() {
    double newMin = 900, newMax = 1700;
    if (!FHost || !FHost->ScopeDeltaOnly()) {
        // The extremes of both channels' counts and LTA; the minimum starts at the first value.
        std::optional<int> lo, hi;
        for (int channel : {0, 1})
            for (int value : {FHost ? FHost->ScopeChannelCount(channel) : 0,
                              FHost ? FHost->ScopeChannelLTA(channel) : 0}) {
                // The minimum starts at the first value, as a start of 0 would keep it at 0. The
                // maximum does start at 0, so it is never negative.
                lo = std::min(lo.value_or(value), value);
                hi = std::max(hi.value_or(0), value);
            }
        // Leaves 15% below the least value and 70% above the greatest: with values from 1000 to
        // 1200 the axis runs from 850 to 2040.
        newMin = std::ceil(*lo * 0.85);
        newMax = std::ceil(*hi * 1.7);
    }
    // With no host or only zeros both limits are 0, and the axis becomes 0 to 1.
    if (newMin >= newMax) newMax = newMin + 1; // all zero: still a range to show
    SetYRange(newMin, newMax);
    MaxEdit->setText(QString::number(qRound(newMax)));
    MinEdit->setText(QString::number(qRound(newMin)));
}

void TScopeForm::SetMaxButtonClick() {
    // Checked against the axis as it is, not against the text in MinEdit, which may hold a value
    // not yet applied.
    const QCPRange range = ScopeGraph->yAxis->range();
    const std::optional<int> value = WholeNumber(MaxEdit->text());
    if (value && *value > range.lower) {
        SetYRange(range.lower, *value);
        return;
    }
    if (FDialogs)
        FDialogs->Message(QMessageBox::Critical,
                          value ? "Maximum value must be larger than the minimum value!"
                                : "Invalid value entered! (no decimal values allowed)",
                          QMessageBox::Ok);
    // Reached only when the value was refused: the edit goes back to the limit still in force.
    MaxEdit->setText(QString::number(qRound(range.upper)));
}

void TScopeForm::SetMinButtonClick() {
    // The mirror of SetMaxButtonClick: the new minimum has to lie strictly below the axis's
    // current maximum, or the edit is put back.
    const QCPRange range = ScopeGraph->yAxis->range();
    const std::optional<int> value = WholeNumber(MinEdit->text());
    if (value && *value < range.upper) {
        SetYRange(*value, range.upper);
        return;
    }
    if (FDialogs)
        FDialogs->Message(QMessageBox::Critical,
                          value ? "Minimum value must be smaller than the maximum value!"
                                : "Invalid value entered! (no decimal values allowed)",
                          QMessageBox::Ok);
    MinEdit->setText(QString::number(qRound(range.lower)));
}

void TScopeForm::YIncButtonClick() {
    // A step of 0 or less would never finish labelling the axis: refused like one above 1000.
    const int step = YIncSpin->value();
    if (step < 1 || step > 1000) return;
    // The cast is not checked at run time, so the Y axis has to keep the fixed ticker that
    // CreateChart gave it.
    qSharedPointerCast<QCPAxisTickerFixed>(ScopeGraph->yAxis->ticker())->setTickStep(step);
    ScopeGraph->replot(QCustomPlot::rpQueuedReplot);
}

void TScopeForm::SetXRangeButtonClick() {
    const int range = XRangeSpin->value();
    if (range < 100 || range > 1500) return;
    // FXRange is also what SaveSettings stores, so a value is kept only once it has been applied
    // here.
    FXRange = range;
    ApplyXRange();
}

void TScopeForm::ResetScopeButtonClick() {
    FZoom->Undo();
    // The X range is put back here only when nothing streams.
    if (!FHost || !FHost->ScopeStreaming()) ApplyXRange();
}
void TScopeForm::SettingsButtonClick() {
    // The panel's present width tells whether to open or close it, so there is no separate flag to
    // keep in step. A width of up to 10 pixels counts as closed.
    const bool show = ScopeCategoryPanel->width() <= 10;
    for (TCategoryPanel* group : {CurValCategory, SetupCategory})
        group->setVisible(show);
    // While deltas are shown the averages' group stays hidden even when the panel opens.
    LTACategory->setVisible(show && !(FHost && FHost->ScopeDeltaOnly()));
    SettingsButton->setIcon(QIcon(show ? ":/images/Arrow_Right.svg" : ":/images/Arrow_Left.svg"));
    // A 100 ms slide in from the right, or out to it.
    auto* slide = new QVariantAnimation(ScopeCategoryPanel);
    slide->setDuration(100);
    slide->setStartValue(show ? 0 : ScopeCategoryPanel->width());
    slide->setEndValue(show ? FCatPanelWidth : 0);
    connect(slide, &QVariantAnimation::valueChanged, ScopeCategoryPanel,
            [this](const QVariant& Width) { ScopeCategoryPanel->setFixedWidth(Width.toInt()); });
    // Only after opening: the slide ends at the plain width, and this adds the room for a scroll
    // bar when one is needed.
    if (show)
        connect(slide, &QVariantAnimation::finished, this, &TScopeForm::CheckGategoryPanelSize);
    // The animation deletes itself when done, so repeated clicks leave none behind.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TScopeForm::CheckGategoryPanelSize() {
    // The groups' heights with the spacing between them: what the panel's content asks for
    // (a hidden group asks for nothing).
    const int needed = ScopeCategoryPanel->widget()->sizeHint().height();
    // Depends on the panel's height, which is why resizeEvent, folding a group and the end of the
    // slide all come through here.
    const bool scrolls = needed > ScopeCategoryPanel->height();
    ScopeCategoryPanel->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                           : Qt::ScrollBarAlwaysOff);
    // The scroll bar's 17 pixels are added to the panel's width, so that the groups do not get
    // narrower when it appears.
    const int target = FCatPanelWidth + (scrolls ? 17 : 0);
    // A hidden panel stays hidden.
    if (ScopeCategoryPanel->width() != target && ScopeCategoryPanel->width() != 0)
        ScopeCategoryPanel->setFixedWidth(target);
}

void TScopeForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // A window larger than the work area by more than 10 pixels is fitted to it.
    if (const QScreen* screen = this->screen()) {
        // availableGeometry leaves out the space the desktop reserves, such as a task bar. It is
        // compared with the outer size, frame included; setGeometry takes the size without the
        // frame, hence the subtraction: a frame adding 16 pixels to the width makes the inside 16
        // narrower than the area.
        const QRect area = screen->availableGeometry();
        const QRect outer = frameGeometry();
        if (!area.isEmpty() &&
            (area.height() < outer.height() - 10 || area.width() < outer.width() - 10))
            setGeometry(area.adjusted(0, 0, width() - outer.width(), height() - outer.height()));
    }
    // Comes last, so that it works with the height after any fitting.
    CheckGategoryPanelSize();
}

void TScopeForm::closeEvent(QCloseEvent* Event) {
    FRunPos = pos(); // the next showing puts it back here
    QWidget::closeEvent(Event);
}

// Slots 0 and 8 are the count and average of one channel, 1 and 9 those of the other, so each pair
// shares a colour. Only the first channel has swatches to paint.
void TScopeForm::ApplySeriesColours() {
    for (int slot : {0, 8})
        FSeries[size_t(slot)]->setPen(QPen(FScopeColors[0], 1));
    for (int slot : {1, 9})
        FSeries[size_t(slot)]->setPen(QPen(FScopeColors[1], 1));
    for (QLabel* shape : {ColorShape0, LTAColShape0})
        PaintShape(shape, FScopeColors[0]);
    if (isVisible()) ScopeGraph->replot(QCustomPlot::rpQueuedReplot);
}

void TScopeForm::PickColour() {
    if (!FDialogs) return;
    const QColor chosen = FDialogs->ChooseColour(FScopeColors[0]);
    // An invalid colour means that none was chosen, and the present one stays.
    if (!chosen.isValid()) return;
    FScopeColors[0] = chosen;
    ApplySeriesColours();
}

void TScopeForm::CoordCheckClick() {
    FCoordinates->SetShown(XCoordCheck->isChecked(), YCoordCheck->isChecked());
}
bool TScopeForm::eventFilter(QObject* Watched, QEvent* Event) {
    if ((Watched == ColorShape0 || Watched == LTAColShape0) &&
        Event->type() == QEvent::MouseButtonRelease) {
        PickColour();
        // The release is used up here; returning false for all else lets the swatches handle their
        // other events as usual.
        return true;
    }
    return false;
}
// Settings are loaded on activation, not in the constructor, because the path comes from the host.
// FFormActivated also lets SaveSettings write, so a form never activated does not replace stored
// settings with its defaults.
bool TScopeForm::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate) {
        FFormActivated = true;
        if (FSetupFormIni) LoadSettings();
    }
    return QWidget::event(Event);
}

void TScopeForm::showEvent(QShowEvent* Event) {
    // The stored position is used once and cleared by the exchange. Showings that come from the
    // window system, such as restoring a minimised window, are spontaneous and leave the window
    // where it is.
    if (FRunPos && !Event->spontaneous()) move(*std::exchange(FRunPos, std::nullopt));
    QWidget::showEvent(Event);
    ScopeGraph->replot(QCustomPlot::rpQueuedReplot); // it was not drawn while hidden
    // The arrow keys move the cursors from the start, rather than scroll the settings panel.
    ScopeGraph->setFocus();
}

void TScopeForm::LoadSettings() {
    // Returns with FSetupFormIni still set, so a later activation tries again once there is a host
    // with a path.
    if (!FHost || FHost->ScopeIniFilePath().isEmpty()) return;
    // Cleared before the reading, so a file that cannot be read is reported once and not on each
    // activation.
    FSetupFormIni = false;
    try {
        const TIniFile ini(FHost->ScopeIniFilePath());
        // The defaults are blue (16711680) for the first channel and red (255) for the second, in
        // the numbering of ColourNumber.
        FScopeColors[0] = NumberColour(ini.ReadInteger(ScopeSection, "CH0Color", 16711680));
        FScopeColors[1] = NumberColour(ini.ReadInteger(ScopeSection, "CH1Color", 255));
        ApplySeriesColours();
        // The clamp brings a value edited by hand into the range the handler accepts: 0 becomes 1,
        // 5000 becomes 1000.
        YIncSpin->setValue(std::clamp(ini.ReadInteger(ScopeSection, "YInc", 10), 1, 1000));
        XRangeSpin->setValue(std::clamp(ini.ReadInteger(ScopeSection, "XRange", 600), 100, 1500));
        // Setting the spin boxes does not touch the chart; these handlers apply the two values
        // just loaded.
        YIncButtonClick();
        SetXRangeButtonClick();
        // Setting a box emits toggled when its state changes, so the handlers connected to it
        // bring traces, legend and statistics into line without further calls.
        CH0CurCheck->setChecked(ini.ReadBool(ScopeSection, "CS0", true));
        CH0LTACheck->setChecked(ini.ReadBool(ScopeSection, "LT0", false));
        LegendCheck->setChecked(ini.ReadBool(ScopeSection, "Legend", true));
        StatisticsCheck->setChecked(ini.ReadBool(ScopeSection, "Statistics", true));
        for (int kind = 0; kind < MarkKindCount; ++kind)
            FMarkerKindBoxes[size_t(kind)]->setChecked(
                ini.ReadBool(ScopeSection, MarkKindKeys[kind], true));
        WindowPlacement::Load(ini, ScopeSection, *this);
    } catch (const EIniFileError&) {
        // Values applied before the error stay in effect; the rest keep what they had.
        FHost->ScopeLoadError();
    }
}

void TScopeForm::SaveSettings() {
    // Nothing is written for a form that was never activated or has no settings path.
    if (!FFormActivated || !FHost || FHost->ScopeIniFilePath().isEmpty()) return;
    TIniFile ini(FHost->ScopeIniFilePath());
    const QRect outer = frameGeometry();
    // Taken from the axis and not from YIncSpin, so a step entered but never applied is not
    // stored. A step of 10 is written as "10", which LoadSettings reads as a whole number.
    const QString yInc = QString::number(
        qSharedPointerCast<QCPAxisTickerFixed>(ScopeGraph->yAxis->ticker())->tickStep());
    // The chain stops at the first write that fails, so the error reported at the end belongs to
    // that write and not to a later one.
    bool saved = ini.WriteInteger(ScopeSection, "Width", outer.width()) &&
                 ini.WriteInteger(ScopeSection, "Height", outer.height()) &&
                 ini.WriteInteger(ScopeSection, "Left", outer.left()) &&
                 ini.WriteInteger(ScopeSection, "Top", outer.top()) &&
                 ini.WriteInteger(ScopeSection, "CH0Color", ColourNumber(FScopeColors[0])) &&
                 ini.WriteInteger(ScopeSection, "CH1Color", ColourNumber(FScopeColors[1])) &&
                 ini.WriteString(ScopeSection, "YInc", yInc) &&
                 ini.WriteInteger(ScopeSection, "XRange", FXRange) &&
                 ini.WriteBool(ScopeSection, "CS0", CH0CurCheck->isChecked()) &&
                 ini.WriteBool(ScopeSection, "LT0", CH0LTACheck->isChecked()) &&
                 ini.WriteBool(ScopeSection, "Legend", LegendCheck->isChecked()) &&
                 ini.WriteBool(ScopeSection, "Statistics", StatisticsCheck->isChecked()) &&

                 ini.WriteString(ScopeSection, "State", isMaximized() ? "Max" : "Nor");
    // Goes on only while all has been written, under the same keys and in the same order as
    // LoadSettings reads them.
    for (int kind = 0; saved && kind < MarkKindCount; ++kind)
        saved = ini.WriteBool(ScopeSection, MarkKindKeys[kind], MarkersShown(TMarkKind(kind)));
    if (!saved) FHost->SettingsNotSaved(ini.WriteError());
}

// The text is built by the callback from the chart and the markers as they are when it is called,
// not when the button was pressed.
void TScopeForm::ExportDataClick() {
    // The markers of the points still held, as the chart shows them.
    if (FDialogs)
        ChartExport::Save(*FDialogs, "Export Scope Data", "scope",
                          [this] { return ChartExport::TracesCsv(*ScopeGraph, &FMarkers); });
}
void TScopeForm::SavePictureClick() {
    if (FDialogs) ChartPicture::Save(*ScopeGraph, *FDialogs, "Save Scope Picture", "scope");
}
