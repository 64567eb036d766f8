// Construction of the main window: its menus, its three columns and its images.
#include "MainUnit.h"

#include "BankFields.h"
#include "CategoryPanel.h"
#include "Kelvra.h"
#include "KelvraDevList.h"
#include "KelvraHIDTool.h"
#include "KelvraPXS731.h"
#include "KvrLabelUnit.h"
#include "KvrListBox.h"
#include "MainLayout.h"
#include "NumberLabel.h"
#include "ScopeUnit.h"
#include "SendCommandsUnit.h"
#include "WindowPlacement.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

using namespace MainLayout;

namespace {

// Parent owns the button, so no caller deletes it. The object name is what lets findChild and
// style sheets pick the widget out, so renaming one can break code that looks it up by that text.
QPushButton* NamedButton(const QString& Name, const QString& Caption, QWidget* Parent) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

QLabel* NamedLabel(const QString& Name, const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    return label;
}

// A label showing a live number at Place: drawn without shaping its text, of a fixed size, so
// that it asks its parent for no layout pass, and opaque, so that a new value repaints the
// label alone and not every panel under it too.
QLabel* ValueLabel(const QString& Name, QWidget* Parent, const QRect& Place) {
    // The label starts at "0", so a value stands there before the first sample arrives.
    // setGeometry gives it its place and setFixedSize then pins the size, so a later alignment
    // only has to move it.
    auto* label = new TNumberLabel("0", Parent);
    label->setObjectName(Name);
    label->setAutoFillBackground(true);
    label->setGeometry(Place);
    label->setFixedSize(Place.size());
    return label;
}

// The panel is created without a parent. Each one made here is handed to a TCategoryPanelGroup
// with AddPanel at the end of its column's method, and a new panel needs the same step to appear
// in a column.
TCategoryPanel* NamedPanel(const QString& Name, const QString& Caption) {
    auto* panel = new TCategoryPanel(Caption);
    panel->setObjectName(Name);
    return panel;
}

// Font is taken by value, so making it bold leaves the widget it came from alone until the result
// is given back with setFont.
QFont BoldFont(QFont Font) {
    Font.setBold(true);
    return Font;
}

QLabel* BoldLabel(const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setFont(BoldFont(label->font()));
    return label;
}

// Sets only what the two list boxes share. Their selection colours differ, so CreateLeftColumn
// sets those itself after this call.
void ConfigureListBox(TKvrListBox* List, bool Bold) {
    QFont f(QStringLiteral("Tahoma"), 8);
    f.setBold(Bold);
    List->setFont(f);
    // The error colours, hover highlight and auto-scroll keep the control's defaults.
    List->MouseOverColor = QColor(0xE9, 0xE9, 0xE9);
    List->ItemsPrefix = " ";
}

} // namespace

// Builds the window in an order that later steps rely on: the device list, then the tool that uses
// it, then the session that holds the tool, then the widgets, the timers and the images. The
// timers are only set up here, not started. A step moved forward may meet a member pointer that
// has not been assigned yet.
TPXS733MainForm::TPXS733MainForm(TModalDialogs& Dialogs, THidAccess& Hid,
                                 const QStringList& UpdaterFolders)
    : FDialogs(Dialogs), FUpdaterFolders(UpdaterFolders) {
    setObjectName("TPXS733MainForm");
    setAcceptDrops(true); // a recording dropped on it opens for review

    KelvraDevList1 = new TKelvraDevList(Hid, this);
    KelvraDevList1->setObjectName("KelvraDevList1");
    KelvraHidTool1 = new TKelvraHidTool(this);
    KelvraHidTool1->setObjectName("KelvraHidTool1");
    KelvraHidTool1->SetKelvraDevList(KelvraDevList1);
    // Subscribed before Activate, so that no change reported from activation onwards is missed.
    // The handler gets only the arrival flag, not the object that came with it.
    FDeviceChange = KelvraDevList1->OnDeviceChange.Subscribe(
        [this](QObject*, bool Arrived) { KelvraDevList1DeviceChange(Arrived); });
    KelvraDevList1->Activate();
    Session = new TRunSession(*KelvraHidTool1, this);
    // The default is kept in seconds and passed on multiplied by 1000, that is in milliseconds.
    Session->SetReconnectLimit(DefaultReconnectSeconds * 1000);
    Session->setObjectName("Session");
    // This points into the session, which keeps the device. It must not be deleted, and it is
    // valid only as long as Session is. It is set before SubscribeToDevice, which comes next.
    PXS731Device1 = &Session->Device();
    SubscribeToDevice();

    ClientPanel = new QWidget;
    ClientPanel->setObjectName("ClientPanel");
    // Together with setWidgetResizable below, this lets the panel grow with the window but never
    // shrink under the design size; a smaller window gets scroll bars instead.
    ClientPanel->setMinimumSize(DesignWidth, DesignHeight);
    // Its resizes reach FormResize through the application-wide event filter.
    auto* scroller = new QScrollArea(this);
    // ClientPanel was made without a parent; setWidget hands its ownership to the scroll area.
    scroller->setWidget(ClientPanel);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    setCentralWidget(scroller);

    // The menus can be built before the columns because their handlers look up the buttons only
    // when an entry is triggered. The columns need ClientPanel, and LoadImages and the item
    // heights further down need the widgets the columns create.
    CreateMenus();
    CreateStatusBar();
    CreateLeftColumn();
    CreateCentre();
    CreateRightColumn();

    RePosTimer = new QTimer(this);
    RePosTimer->setObjectName("RePosTimer");
    // Single-shot: a start while it is pending begins the 10 ms again, so a burst of starts ends
    // in one call of RePosTimerTimer.
    RePosTimer->setSingleShot(true);
    RePosTimer->setInterval(10);
    connect(RePosTimer, &QTimer::timeout, this, &TPXS733MainForm::RePosTimerTimer);
    BarTimer = new QTimer(this);
    BarTimer->setObjectName("BarTimer");
    // Repeats every 20 ms, at most 50 ticks a second, until it is stopped. DisplayTimer has the
    // same interval but is single-shot, so it needs a new start for each call.
    BarTimer->setInterval(20);
    connect(BarTimer, &QTimer::timeout, this, &TPXS733MainForm::BarTimerTimer);
    DisplayTimer = new QTimer(this);
    DisplayTimer->setObjectName("DisplayTimer");
    DisplayTimer->setSingleShot(true);
    DisplayTimer->setInterval(20);
    connect(DisplayTimer, &QTimer::timeout, this, &TPXS733MainForm::DisplayTimerTimer);
    RecordTimer = new QTimer(this);
    RecordTimer->setObjectName("RecordTimer");
    RecordTimer->setInterval(500);
    connect(RecordTimer, &QTimer::timeout, this, &TPXS733MainForm::RecordTimerTimer);
    StreamEndTimer = new QTimer(this);
    StreamEndTimer->setObjectName("StreamEndTimer");
    StreamEndTimer->setSingleShot(true);
    StreamEndTimer->setInterval(1000);
    // The state is looked at when the second is over, not when the timer is started, so a run that
    // has ended in the meantime is not stopped a second time.
    connect(StreamEndTimer, &QTimer::timeout, this, [this] {
        if (Session->State().Streaming) StopRun();
    });

    // Fills FImages, from which the LoadImage calls below take their pixmaps. Called after them,
    // it would leave the three labels empty.
    LoadImages();
    CreateToolTips();
    FindUpdater();

    // Rows are 18 pixels high above 96 logical dots per inch and 13 otherwise. This has to wait
    // until CreateLeftColumn has made both list boxes.
    const int itemHeight = HighDpi() ? 18 : 13;
    MessageBox->SetItemHeight(itemHeight);
    DevListBox->SetItemHeight(itemHeight);
    if (HighDpi()) CH0PTShape->move(CH0PTShape->x(), CH0PTShape->y() + 6);
    // The layout around it can enlarge the centre column but not press it below its design size.
    ContainerPanel->setMinimumSize(DesignContainer.size());

    FAppVersion = GetFileVersionString(QCoreApplication::applicationFilePath());
    // Ends in a space, so that more text can be appended directly. The window itself starts with
    // the shorter title set on the next line.
    ApplicationTitle = "Kelvra PXS733 V" + FAppVersion + ' ';
    setWindowTitle("Kelvra PXS733");

    // The numbers are LoadImage's slots: 0 is the channel image, 2 the activation image and 3 the
    // movement image. The last two both start with the same neutral picture.
    LoadImage("CHNone", 0);
    LoadImage("AMNone", 2);
    LoadImage("AMNone", 3);
    FResources = {};

    // On a smaller work area the client panel scrolls.
    WindowPlacement::PlaceInWorkArea(
        *this, QSize(DesignWidth, DesignHeight + menuBar()->sizeHint().height() +
                                      statusBar()->sizeHint().height()));

    // An application-wide filter is handed the events of every object in this thread. It is
    // installed last, so that it first runs when the widgets and timers it may touch all exist.
    qApp->installEventFilter(this);
}

// Fills the File, Run, Tuning, Options and Help menus. Run entries call the same handlers as the
// buttons in the columns, so a change to a handler affects both. Text after a tab in a caption is
// drawn in the shortcut column without becoming a shortcut.
void TPXS733MainForm::CreateMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    RecordItem = file->addAction("Record...", this, &TPXS733MainForm::RecordButtonClick);
    RecordItem->setObjectName("RecordItem");
    SaveConfigurationItem =
        file->addAction("Save Configuration...", this, &TPXS733MainForm::SaveConfigurationClick);
    SaveConfigurationItem->setObjectName("SaveConfigurationItem");
    OpenConfigurationItem =
        file->addAction("Open Configuration...", this, &TPXS733MainForm::OpenConfigurationClick);
    OpenConfigurationItem->setObjectName("OpenConfigurationItem");
    RecentConfigurationsMenu = file->addMenu("Recent Configurations");
    RecentConfigurationsMenu->setObjectName("RecentConfigurationsMenu");
    // The submenu starts empty and therefore disabled; it has to be enabled once entries are put
    // into it.
    RecentConfigurationsMenu->setEnabled(false);
    CompareConfigurationsItem = file->addAction("Compare Configurations...", this,
                                                &TPXS733MainForm::CompareConfigurationsClick);
    CompareConfigurationsItem->setObjectName("CompareConfigurationsItem");
    file->addSeparator();
    OpenRecordingItem =
        file->addAction("Open Recording...", this, &TPXS733MainForm::OpenRecordingClick);
    OpenRecordingItem->setObjectName("OpenRecordingItem");
    file->addSeparator();
    // Offered by the program start, which owns the simulator.
    SimDongleItem =
        file->addAction("Plug Simulated Dongle", this, &TPXS733MainForm::SimDongleItemClick);
    SimDongleItem->setObjectName("SimDongleItem");
    SimDongleItem->setVisible(false);
    SimFingerItem = file->addAction("Simulated Finger\tF8 (hold)");
    SimFingerItem->setObjectName("SimFingerItem");
    SimFingerItem->setCheckable(true);
    SimFingerItem->setVisible(false);
    // triggered comes from a user's choice or trigger(), not from setChecked. Code can therefore
    // set the check mark to mirror the finger's state without SimFingerDown being called again.
    connect(SimFingerItem, &QAction::triggered, this, [this](bool On) { SimFingerDown(On); });
    SimFingerDepthMenu = file->addMenu("Simulated Finger Depth");
    SimFingerDepthMenu->setObjectName("SimFingerDepthMenu");
    // The entry of a submenu in its parent menu is its menuAction, so that is what has to be
    // hidden, not the QMenu.
    SimFingerDepthMenu->menuAction()->setVisible(false);
    // An action group is exclusive by default, so choosing one depth unchecks the others. No depth
    // is checked at the start. The menu owns the group.
    auto* depths = new QActionGroup(SimFingerDepthMenu);
    for (int depth : {40, 80, 120, 200, 400}) {
        QAction* item = SimFingerDepthMenu->addAction(QStringLiteral("%1 counts").arg(depth));
        item->setCheckable(true);
        // The number is kept beside the caption, so that code can find the entry for 120 without
        // parsing "120 counts".
        item->setData(depth);
        depths->addAction(item);
        connect(item, &QAction::triggered, this, [this, depth] {
            // SetFingerDepth may be empty, and calling an empty function object would throw; a
            // choice is then ignored.
            if (FSimulated.SetFingerDepth) FSimulated.SetFingerDepth(depth);
        });
    }
    file->addSeparator();
    // Exit closes the window rather than quitting the application, so it takes the same path
    // through the close event as the window's own close button.
    ExitItem = file->addAction("&Exit", this, &QWidget::close);
    ExitItem->setObjectName("ExitItem");

    // The run controls with their keys. The keys act on release through the application's
    // event filter, so the menu only names them instead of taking them as shortcuts.
    QMenu* run = menuBar()->addMenu("&Run");
    // Handler is generic, so that it takes lambdas as well as member functions. Entries are
    // created without a caption: StartItem, PauseItem and PowerItem get none in this method and
    // are blank until one is set.
    auto runItem = [this, run](const char* Name, auto Handler) {
        QAction* item = run->addAction(QString(), this, Handler);
        item->setObjectName(Name);
        return item;
    };
    // StartButton is read through this at the moment of the trigger; capturing its value here
    // would store a pointer that CreateLeftColumn has not set yet.
    StartItem = runItem("StartItem", [this] { StartButtonClick(StartButton); });
    StartDebugItem = runItem("StartDebugItem", [this] { StartButtonClick(StartTMButton); });
    StartDebugItem->setText("Start (Debug)\tShift+F1");
    PauseItem = runItem("PauseItem", &TPXS733MainForm::PauseButtonClick);
    ScopeItem = runItem("ScopeItem", &TPXS733MainForm::ScopeButtonClick);
    ScopeItem->setText("Scope\tF3");
    SnrItem = runItem("SnrItem", &TPXS733MainForm::SnrButtonClick);
    // A single ampersand would mark a mnemonic letter; two of them show one.
    SnrItem->setText("Noise && SNR...");
    ReviewRunItem = runItem("ReviewRunItem", &TPXS733MainForm::ReviewRunClick);
    ReviewRunItem->setText("Review This Run");
    PowerItem = runItem("PowerItem", &TPXS733MainForm::PowerButtonClick);
    run->addSeparator();
    StreamSetupItem = runItem("StreamSetupItem", &TPXS733MainForm::StreamSetupButtonClick);
    StreamSetupItem->setText("Streaming Setup...");
    // This is the same QAction as in the File menu, not a copy, so its caption, enabled state and
    // handler are shared by both places.
    run->addAction(RecordItem);

    QMenu* tuning = menuBar()->addMenu("&Tuning");
    SweepItem = tuning->addAction("Sweep...", this, &TPXS733MainForm::SweepClick);
    SweepItem->setObjectName("SweepItem");

    QMenu* options = menuBar()->addMenu("Options");
    ResetSettingsItem = options->addAction("Reset application saved settings", this,
                                           &TPXS733MainForm::ResetSettingsClick);
    ResetSettingsItem->setObjectName("ResetSettingsItem");
    ShowHintsItem = options->addAction("Show hover hints");
    ShowHintsItem->setObjectName("ShowHintsItem");
    ShowHintsItem->setCheckable(true);
    ShowHintsItem->setChecked(true);

    QMenu* help = menuBar()->addMenu("&Help");
    HintsTipsItem = help->addAction("Hints && Tips", this, &TPXS733MainForm::ShowHintTips);
    HintsTipsItem->setObjectName("HintsTipsItem");
    AboutItem = help->addAction("About", this, &TPXS733MainForm::ShowAbout);
    AboutItem->setObjectName("AboutItem");
}

// Builds the three panels on the left: messages, streaming and setup. Widgets are parented to a
// panel's Content() and the finished panels are stacked in the group at the end. The order of the
// AddPanel calls is the order on the screen.
void TPXS733MainForm::CreateLeftColumn() {
    CategoryPanelGroup1 = new TCategoryPanelGroup(ClientPanel);
    CategoryPanelGroup1->setObjectName("CategoryPanelGroup1");

    MessagesCategory = NamedPanel("MessagesCategory", "USB Dongle && Messages");
    MessagesPanel = MessagesCategory->Content();
    MessagesPanel->setObjectName("MessagesPanel");
    MessagesPanel->setAutoFillBackground(true);
    DevListBox = new TKvrListBox(MessagesPanel);
    DevListBox->setObjectName("DevListBox");
    ConfigureListBox(DevListBox, true);
    DevListBox->InfoBackgroundColor = palette().color(QPalette::Base);
    DevListBox->InfoTextColor = Qt::black;
    DevListBox->SelectedColor = QColor(0xD3, 0xD3, 0xD3);
    DevListBox->setFixedHeight(48);
    MessageBox = new TKvrListBox(MessagesPanel);
    MessageBox->setObjectName("MessageBox");
    ConfigureListBox(MessageBox, false);
    MessageBox->SelectedColor = QColor(0xD7, 0xEB, 0xFF);
    MessageBox->setMinimumHeight(220);
    MessageBox->OnErrorItem = [this](TKvrListBox*) { MessageBoxErrorItem(); };
    MessageBox->OnInfoItem = [this](TKvrListBox*) { MessageBoxInfoItem(); };
    MessageBox->ShowTimes = true;
    MessageBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MessageBox->OnSaveLines = [this](TKvrListBox*) { SaveMessages(); };
    auto* messages = new QVBoxLayout(MessagesPanel);
    messages->setContentsMargins(4, 4, 4, 4);
    messages->addWidget(DevListBox);
    messages->addWidget(MessageBox);

    StreamingCategory = NamedPanel("StreamingCategory", "Streaming");
    auto* streaming = new QVBoxLayout(StreamingCategory->Content());
    StreamSetupButton = NamedButton("StreamSetupButton", "Setup", StreamingCategory->Content());
    ScopeButton = NamedButton("ScopeButton", "Scope", StreamingCategory->Content());
    StartButton = NamedButton("StartButton", "Start", StreamingCategory->Content());
    StartTMButton = NamedButton("StartTMButton", "Start (Debug)", StreamingCategory->Content());
    PauseButton = NamedButton("PauseButton", "Pause", StreamingCategory->Content());
    RecordButton = NamedButton("RecordButton", "Record", StreamingCategory->Content());
    // A click flips the checked state before RecordButtonClick runs, whereas RecordItem reaches
    // the same handler without touching the button. The handler therefore cannot take the checked
    // state as the request; it has to set it to match the recording.
    RecordButton->setCheckable(true);
    RecordButton->setToolTip("Record every sample to a CSV file");
    SnrButton = NamedButton("SnrButton", "Noise && SNR...", StreamingCategory->Content());
    SnrButton->setToolTip("Measure the noise and the signal-to-noise ratio of a touch");
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(ScopeButton);
    scopeRow->addWidget(SnrButton);
    streaming->addWidget(StreamSetupButton);
    streaming->addLayout(scopeRow);
    for (QPushButton* b : {StartButton, StartTMButton, PauseButton, RecordButton})
        streaming->addWidget(b);
    RecordStatusLabel = NamedLabel("RecordStatusLabel", QString(), StreamingCategory->Content());
    RecordStatusLabel->setWordWrap(true);
    // Hidden in the layout, the label takes no space, so the column closes up until there is a
    // status to show.
    RecordStatusLabel->hide();
    streaming->addWidget(RecordStatusLabel);
    connect(RecordButton, &QPushButton::clicked, this, &TPXS733MainForm::RecordButtonClick);
    // Start, Start (Debug) and Pause begin disabled and must be enabled by code. The menu entries
    // call the handlers directly, so disabling a button does not disable its entry; the two have
    // to be kept in step.
    StartButton->setEnabled(false);
    StartTMButton->setEnabled(false);
    PauseButton->setEnabled(false);
    connect(ScopeButton, &QPushButton::clicked, this, &TPXS733MainForm::ScopeButtonClick);
    connect(SnrButton, &QPushButton::clicked, this, &TPXS733MainForm::SnrButtonClick);
    connect(StreamSetupButton, &QPushButton::clicked, this,
            &TPXS733MainForm::StreamSetupButtonClick);
    // Both starts share one handler, and the button passed to it tells an ordinary run from a
    // debug run. The menu entries pass the same two buttons.
    connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(StartButton); });
    connect(StartTMButton, &QPushButton::clicked, this,
            [this] { StartButtonClick(StartTMButton); });
    connect(PauseButton, &QPushButton::clicked, this, &TPXS733MainForm::PauseButtonClick);
    connect(DevListBox, &QListWidget::clicked, this, &TPXS733MainForm::DevListBoxClick);

    SetupCategory = NamedPanel("SetupCategory", "Setup");
    auto* setup = new QVBoxLayout(SetupCategory->Content());
    auto* dongleGroup = new QGroupBox("USB Dongle", SetupCategory->Content());
    auto* dongleForm = new QFormLayout(dongleGroup);
    VoltageCombo = new QComboBox(dongleGroup);
    VoltageCombo->setObjectName("VoltageCombo");
    VoltageCombo->addItems({"3.3 V", "1.8 V"});
    CommsCombo = new QComboBox(dongleGroup);
    CommsCombo->setObjectName("CommsCombo");
    CommsCombo->addItems({"1-Wire", "I²C"});
    dongleForm->addRow("Voltage Select:", VoltageCombo);
    dongleForm->addRow("Communication:", CommsCombo);
    // activated comes only when the user picks an entry, so setting the index from code does not
    // call VoltageComboClick. The communication combo below uses currentIndexChanged, which fires
    // for changes from code too. It is connected after addItems, because filling the empty combo
    // moves its index from -1 to 0 and would already call CommsComboChange during construction.
    connect(VoltageCombo, &QComboBox::activated, this, &TPXS733MainForm::VoltageComboClick);
    connect(CommsCombo, &QComboBox::currentIndexChanged, this, &TPXS733MainForm::CommsComboChange);
    DisplayGroup = new QGroupBox("Display Options", SetupCategory->Content());
    DisplayGroup->setObjectName("DisplayGroup");
    DeltaCheck = new QCheckBox("Baseline View", DisplayGroup);
    DeltaCheck->setObjectName("DeltaCheck");
    (new QVBoxLayout(DisplayGroup))->addWidget(DeltaCheck);
    DisplayGroup->hide();
    // clicked, unlike toggled, is not emitted by setChecked, so code can change the check box
    // without running DeltaCheckClick.
    connect(DeltaCheck, &QCheckBox::clicked, this, &TPXS733MainForm::DeltaCheckClick);
    setup->addWidget(dongleGroup);
    setup->addWidget(DisplayGroup);

    CategoryPanelGroup1->AddPanel(MessagesCategory, 1); // the messages take the room there is
    CategoryPanelGroup1->AddPanel(StreamingCategory);
    CategoryPanelGroup1->AddPanel(SetupCategory);
}

// Stacks three parts: the bar chart with the channel values under it, a thin toggle button, and
// the threshold panel. Only BarPanel has a stretch factor, so it takes all spare height while the
// other two keep their fixed heights.
void TPXS733MainForm::CreateCentre() {
    ContainerPanel = new QWidget(ClientPanel);
    ContainerPanel->setObjectName("ContainerPanel");
    ContainerPanel->setGeometry(DesignContainer);
    auto* column = new QVBoxLayout(ContainerPanel);
    column->setContentsMargins(0, 0, 0, 0);

    BarPanel = new QWidget(ContainerPanel);
    BarPanel->setObjectName("BarPanel");
    auto* bars = new QVBoxLayout(BarPanel);
    bars->setContentsMargins(0, 0, 0, 0);
    BarGraph = new QCustomPlot(BarPanel);
    BarGraph->setObjectName("BarGraph");
    BarGraph->legend->setVisible(false);
    BarGraph->setInteraction(QCP::iRangeDrag, true);
    // The chart can be dragged up and down only. The empty orientation on the next line rules out
    // zooming along either axis.
    BarGraph->axisRect()->setRangeDrag(Qt::Vertical);
    BarGraph->axisRect()->setRangeZoom(Qt::Orientations());
    // Both bars stand at key 0. Each is 0.4 wide and the group puts them side by side, so they
    // reach to about -0.4 and 0.4 and leave a margin inside this range.
    BarGraph->xAxis->setRange(-1, 1);
    BarGraph->xAxis->setTicks(false);
    BarGraph->yAxis->setRange(0, 1600);
    auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
    // With the starting range of 0 to 1600 this gives 17 ticks. The fixed ticker keeps the step of
    // 100 when the range is dragged.
    ticker->setTickStep(100);
    BarGraph->yAxis->setTicker(ticker);
    auto* group = new QCPBarsGroup(BarGraph);
    Series1 = new QCPBars(BarGraph->xAxis, BarGraph->yAxis);
    Series1->setName("CS");
    Series1->setBrush(QColor(0, 128, 0));
    Series2 = new QCPBars(BarGraph->xAxis, BarGraph->yAxis);
    Series2->setName("LTA");
    Series2->setBrush(QColor(0, 64, 128));
    for (QCPBars* s : {Series1, Series2}) {
        s->setWidth(0.4);
        s->setBarsGroup(group);
        s->setPen(Qt::NoPen);
        // Each series holds a single point at key 0, so showing a new value means replacing that
        // one value and not appending a point.
        s->setData({0.0}, {0.0});
    }
    // The bars live on a buffered layer of their own, so that the bar timer redraws only
    // them and not the axes and grid. It is the top one and the chart's overlay is not
    // buffered: every paint blends each buffer onto the widget, and two are the fewest.
    BarGraph->layer("overlay")->setMode(QCPLayer::lmLogical);
    BarGraph->addLayer(BarsLayer, BarGraph->layer("overlay"), QCustomPlot::limAbove);
    BarGraph->layer(BarsLayer)->setMode(QCPLayer::lmBuffered);
    // beforeReplot belongs to a full replot; redrawing the bars' buffered layer alone does not
    // emit it. So FShownBarLook is dropped exactly when the whole chart is drawn again and
    // survives the redraws of that layer.
    connect(BarGraph, &QCustomPlot::beforeReplot, this, [this] { FShownBarLook.reset(); });
    Series1->setLayer(BarsLayer);
    Series2->setLayer(BarsLayer);
    bars->addWidget(BarGraph, 1);

    // Under the bars: the channel image and the value labels, placed by AlignChannelLabels.
    ChannelPanel = new QWidget(BarPanel);
    ChannelPanel->setObjectName("ChannelPanel");
    // Must hold the rows placed below: they start at 76, 94, 112 and 130 and are 16 pixels high,
    // so the last ends at 146. A further row needs more height here.
    ChannelPanel->setFixedHeight(150);
    CH0PTShape = NamedLabel("CH0PTShape", QString(), ChannelPanel);
    CH0PTShape->setGeometry(0, 0, 76, 71);
    Caption("Channels:", ChannelPanel)->setGeometry(0, 76, 90, 16);
    CH0Label = NamedLabel("CH0Label", "1", ChannelPanel);
    CH0Label->setGeometry(0, 76, 20, 16);
    auto* countCaption = Caption("Count:", ChannelPanel);
    countCaption->setToolTip("Sampled value");
    countCaption->setGeometry(0, 94, 90, 16);
    auto* ltaCaption = Caption("LTA:", ChannelPanel);
    ltaCaption->setToolTip("Long Term Average");
    ltaCaption->setGeometry(0, 112, 90, 16);
    Caption("Delta:", ChannelPanel)->setGeometry(0, 130, 90, 16);
    // Each value uses the same top as its caption above, here 94 for the count. A row that is
    // moved has to be changed in both places. The left edges of 0 are only provisional.
    CS0Lbl = ValueLabel("CS0Lbl", ChannelPanel, QRect(0, 94, 60, 16));
    LTA0Lbl = ValueLabel("LTA0Lbl", ChannelPanel, QRect(0, 112, 60, 16));
    DT0Lbl = ValueLabel("DT0Lbl", ChannelPanel, QRect(0, 130, 60, 16));
    bars->addWidget(ChannelPanel);
    column->addWidget(BarPanel, 1);

    CMTButton = NamedButton("CMTButton", QString(), ContainerPanel);
    CMTButton->setToolTip("Show / Hide Thresholds");
    CMTButton->setFixedHeight(14);
    CMTButton->setIcon(QIcon(":/images/Arrow_Up.svg"));
    connect(CMTButton, &QPushButton::clicked, this, &TPXS733MainForm::CMTButtonClick);
    column->addWidget(CMTButton);

    CMTPanel = new QWidget(ContainerPanel);
    CMTPanel->setObjectName("CMTPanel");
    CMTPanel->setFixedHeight(CMTPanelHeight);
    Caption("Compensation:", CMTPanel)->setGeometry(0, 8, 100, 16);
    PCC0Label = ValueLabel("PCC0Label", CMTPanel, QRect(0, 8, 60, 16));
    Caption("Multiplier:", CMTPanel)->setGeometry(0, 30, 100, 16);
    Caption("Sens:", CMTPanel)->setGeometry(0, 48, 60, 16);
    Sens0Label = ValueLabel("Sens0Label", CMTPanel, QRect(0, 48, 30, 16));
    Caption("Comp:", CMTPanel)->setGeometry(0, 64, 60, 16);
    Comp0Label = ValueLabel("Comp0Label", CMTPanel, QRect(0, 64, 30, 16));
    ActivationImage = NamedLabel("ActivationImage", QString(), CMTPanel);
    ActivationImage->setToolTip("Activation");
    // The size equals that of the AMNone, Activation and Movement pixmaps in LoadImages, so the
    // picture fills the label without being cut. From 440 to 500 and from 520 on, the two images
    // start 20 pixels apart.
    ActivationImage->setGeometry(440, 10, 60,
                                 56); // AlignChannelLabels keeps both beside the values
    MovementImage = NamedLabel("MovementImage", QString(), CMTPanel);
    MovementImage->setToolTip("Movement");
    MovementImage->setGeometry(520, 10, 60, 56);
    column->addWidget(CMTPanel);
}

// Besides making a bold label, this notes it in FValueCaptions in order of creation. A caption
// made with BoldLabel directly would look the same but be missing from that list.
QLabel* TPXS733MainForm::Caption(const QString& Text, QWidget* Parent) {
    QLabel* caption = BoldLabel(Text, Parent);
    FValueCaptions << caption;
    return caption;
}

// Builds the indicator, debug and engineering panels. CreateDebugPanel has to run before the
// AddPanel calls, because it creates DebugCategory. The engineering panel is built in full but
// hidden, so its widgets exist and can be used by code whether or not it is shown.
void TPXS733MainForm::CreateRightColumn() {
    CategoryPanelGroup2 = new TCategoryPanelGroup(ClientPanel);
    CategoryPanelGroup2->setObjectName("CategoryPanelGroup2");

    IndicatorsCategory = NamedPanel("IndicatorsCategory", "Indicators");
    auto* indicators = new QFormLayout(IndicatorsCategory->Content());
    struct TIndicator {
        // A reference to the form's member pointer, so the loop can create a label and store it in
        // its member through the table, although the table itself is const.
        QLabel*& Label;
        const char* Name;
    };
    // The position in the table is the bit number: ZoomLabel stands for bit 0 and ActivationLabel
    // for bit 7. Changing the order would put a label beside another flag's name, since FlagName
    // and FlagCaption are called with the index.
    const TIndicator flags[] = {
        {ZoomLabel, "ZoomLabel"},
        {RFLabel, "RFLabel"},
        {ATIBLabel, "ATIBLabel"},
        {IsCh0Label, "IsCh0Label"},
        {FilterHaltLabel, "FilterHaltLabel"},
        {LongTimerLabel, "LongTimerLabel"},
        {MovementLabel, "MovementLabel"},
        {ActivationLabel, "ActivationLabel"},
    };
    for (int bit = 0; bit < 8; ++bit) {
        const TIndicator& flag = flags[bit];
        flag.Label = NamedLabel(flag.Name, FlagCaption(bit, false), IndicatorsCategory->Content());
        // The label is also kept by bit number, so that code can go through the flags in a loop
        // without naming the members.
        FFlagLabels[size_t(bit)] = flag.Label;
        indicators->addRow(BoldLabel(FlagName(bit) + ':', IndicatorsCategory->Content()),
                           flag.Label);
    }
    VersionLbl2 = NamedLabel("VersionLbl2", "N/A", IndicatorsCategory->Content());
    indicators->addRow(BoldLabel("Device Version:", IndicatorsCategory->Content()), VersionLbl2);

    CreateDebugPanel();

    EngineeringCategoryPanel = NamedPanel("EngineeringCategoryPanel", "Engineering");
    auto* engineering = new QVBoxLayout(EngineeringCategoryPanel->Content());
    PowerButton = NamedButton("PowerButton", "Power On", EngineeringCategoryPanel->Content());
    DataMissLabel =
        NamedLabel("DataMissLabel", "Some Data Missed", EngineeringCategoryPanel->Content());
    DataMissLabel->setStyleSheet("color: red; font-weight: bold;");
    DataMissLabel->hide();
    ShowSendCommandsButton = NamedButton("ShowSendCommandsButton", "Show Send Commands",
                                         EngineeringCategoryPanel->Content());
    // Runs after the panel's layout has been set, since it adds its groups to that layout, and
    // before the widgets below are added, so the tools stand above the power button.
    CreateEngineeringTools(EngineeringCategoryPanel->Content());
    engineering->addWidget(PowerButton);
    connect(PowerButton, &QPushButton::clicked, this, &TPXS733MainForm::PowerButtonClick);
    engineering->addWidget(DataMissLabel);
    engineering->addWidget(ShowSendCommandsButton);
    // FWindows is followed only when the button is clicked, so it need not be set while this
    // constructor runs but must be by the first click.
    connect(ShowSendCommandsButton, &QPushButton::clicked, this,
            [this] { FWindows->SendCommands->StartTracing(*KelvraHidTool1); });
    EngineeringCategoryPanel->hide();

    CategoryPanelGroup2->AddPanel(IndicatorsCategory);
    CategoryPanelGroup2->AddPanel(DebugCategory, 1); // the bank editor takes the room there is
    CategoryPanelGroup2->AddPanel(EngineeringCategoryPanel);
}

void TPXS733MainForm::CreateDebugPanel() {
    DebugCategory = NamedPanel("DebugCategory", "Debug Settings");
    DebugPageControl = new QTabWidget(DebugCategory->Content());
    DebugPageControl->setObjectName("DebugPageControl");
    // The pages belong to the panel from the start: the bit edits' keyboard order is set
    // between widgets of one window.
    DebugPageControl->addTab(CreateFuseBankPage(DebugPageControl), "Fuse Banks");
    DebugPageControl->addTab(CreateStrapPage(DebugPageControl), "External Strap");
    auto* layout = new QVBoxLayout(DebugCategory->Content());
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(DebugPageControl);
}

// Lays each bank out in two grid rows: the turned bit names in row 2 * bank and the edits in row 2
// * bank + 1. Column 0 holds the bank's label and bit b stands in column BitCount - b, so bit 7
// comes first in column 1 and bit 0 last in column 8. The bit numbers above are in a grid of their
// own, which does not scroll.
QWidget* TPXS733MainForm::CreateFuseBankPage(QWidget* Parent) {
    using namespace FuseBanks;
    auto* page = new QWidget(Parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(2, 4, 2, 2);

    EnterTMButton = NamedButton("EnterTMButton", "Enter Debug Mode", page);
    ContinueStrButton = NamedButton("ContinueStrButton", "Resume Streaming", page);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {EnterTMButton, ContinueStrButton}) {
        b->setFont(BoldFont(b->font()));
        b->setEnabled(false);
    }
    buttons->addWidget(EnterTMButton);
    buttons->addStretch();
    buttons->addWidget(ContinueStrButton);
    column->addLayout(buttons);
    connect(EnterTMButton, &QPushButton::clicked, this, &TPXS733MainForm::EnterTMButtonClick);
    connect(ContinueStrButton, &QPushButton::clicked, this,
            &TPXS733MainForm::ContinueStrButtonClick);

    // Never shown; their operations run from the others.
    WriteButton = NamedButton("WriteButton", "Write All", page);
    ReadButton = NamedButton("ReadButton", "Soft Config", page);
    DeviceDefaultsButton = NamedButton("DeviceDefaultsButton", "Hard Config", page);
    for (QPushButton* b : {WriteButton, ReadButton, DeviceDefaultsButton}) {
        b->setEnabled(false);
        b->hide();
    }
    connect(WriteButton, &QPushButton::clicked, this, &TPXS733MainForm::WriteButtonClick);
    connect(ReadButton, &QPushButton::clicked, this, &TPXS733MainForm::ReadButtonClick);
    connect(DeviceDefaultsButton, &QPushButton::clicked, this,
            &TPXS733MainForm::DeviceDefaultsButtonClick);

    // The grid's columns have fixed widths, so that the headings above the scrolling part
    // stay over their bits.
    const QFont bold = BoldFont(page->font());
    const QFontMetrics boldMetrics(bold);
    // Measured on a sample with a one-digit bank number in the page's normal font, plus 2 pixels.
    // Both grids use the result, so they start their bit columns at the same place.
    const int labelWidth = page->fontMetrics().horizontalAdvance("Fusebank 0 :") + 2;
    constexpr int EditWidth = 19;
    constexpr int Spacing = 2;
    int captionHeight = 0;
    // The names are drawn turned by 90 degrees, so the text's width becomes the caption's height.
    // The longest name of all banks decides: if it measures 50 pixels, every caption is 54 high.
    for (int bank = 0; bank < BankCount; ++bank)
        for (int bit = 0; bit < BitCount; ++bit)
            captionHeight =
                std::max(captionHeight, boldMetrics.horizontalAdvance(BitName(bank, bit)) + 4);
    // Used for the headings and for the banks alike, since two separate grids line up only with
    // equal widths. Columns of 19 with gaps of 2 repeat every 21 pixels, so bit 0 begins 7 * 21
    // pixels to the right of bit 7. The extra last column takes the spare width, which would
    // otherwise spread the bits.
    auto placeColumns = [&](QGridLayout* Grid) {
        Grid->setHorizontalSpacing(Spacing);
        Grid->setColumnMinimumWidth(0, labelWidth);
        for (int column = 1; column <= BitCount; ++column)
            Grid->setColumnMinimumWidth(column, EditWidth);
        Grid->setColumnStretch(BitCount + 1, 1);
    };

    auto* headings = new QGridLayout;
    headings->setContentsMargins(0, 0, 0, 0);
    placeColumns(headings);
    for (int bit = BitCount - 1; bit >= 0; --bit) {
        QLabel* heading = BoldLabel(QString::number(bit), page);
        heading->setAlignment(Qt::AlignCenter);
        headings->addWidget(heading, 0, BitCount - bit);
    }
    column->addLayout(headings);

    auto* scroller = new QScrollArea(page);
    scroller->setObjectName("FuseBankScroller");
    scroller->setFocusPolicy(Qt::NoFocus); // the keys go from the last bit to the next control
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps about two banks in view, each a caption and an edit high; the rest is reached by
    // scrolling.
    scroller->setMinimumHeight(2 * (captionHeight + EditWidth));
    auto* banks = new QWidget;
    auto* grid = new QGridLayout(banks);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(Spacing);
    placeColumns(grid);
    for (int bank = 0; bank < BankCount; ++bank) {
        // The last bank gets no visible label or names. Whether an edit is visible is decided bit
        // by bit by Shown, and the hidden ones are still created and stored, so FFuseBank has no
        // null entries for code that loops over it.
        const bool rowShown = bank < BankCount - 1;
        auto* label = new QLabel(QStringLiteral("Fusebank %1 :").arg(bank), banks);
        label->setVisible(rowShown);
        grid->addWidget(label, 2 * bank + 1, 0);
        for (int bit = 0; bit < BitCount; ++bit) {
            auto* caption = new TKvrLabel(BitName(bank, bit), banks);
            caption->setFont(bold);
            caption->SetAngle(90);
            caption->SetAngledText(true);
            caption->setFixedSize(boldMetrics.height(), captionHeight);
            caption->setVisible(rowShown);
            // Bottom alignment matters because all captions share the height of the longest name.
            grid->addWidget(caption, 2 * bank, BitCount - bit, Qt::AlignBottom | Qt::AlignHCenter);

            auto* edit = new QLineEdit("0", banks);
            // The bank counts from 0 but the bit from 1 in the name: bank 2, bit 0 is F2Edit1 and
            // bit 7 is F2Edit8. Code that looks an edit up by name has to add the one.
            edit->setObjectName(QStringLiteral("F%1Edit%2").arg(bank).arg(bit + 1));
            edit->setMaxLength(1);
            edit->setFont(bold);
            edit->setAlignment(Qt::AlignCenter);
            edit->setFixedWidth(EditWidth);
            edit->setEnabled(false);
            edit->setVisible(Shown(bank, bit));
            // The field that covers this bit names it in the tool tip. The test is half open: a
            // field with LowBit 2 and 3 bits covers bits 2, 3 and 4. A bit outside every field
            // gets no tip.
            for (const BankFields::TField& field : BankFields::All())
                if (field.Bank == bank && bit >= field.LowBit && bit < field.LowBit + field.Bits)
                    edit->setToolTip(QStringLiteral("%1: %2, %3 values")
                                         .arg(field.Name, field.Where())
                                         .arg(field.Values()));
            grid->addWidget(edit, 2 * bank + 1, BitCount - bit);
            FFuseBank[size_t(bank)][size_t(bit)] = edit;
        }
    }
    // The last row in use is 2 * BankCount - 1, so this is an empty row below it. It takes the
    // spare height and keeps the banks together at the top.
    grid->setRowStretch(2 * BankCount, 1);
    // Hands the banks to the scroll area, and has to come before the tab order is set: until then
    // they form a window of their own, and setTabOrder works only between widgets of one window.
    scroller->setWidget(banks);
    // Keyboard order: each bank from bit 0 up, bank 4 from bit 7 down.
    QWidget* previous = ContinueStrButton;
    for (int bank = 0; bank < BankCount; ++bank)
        for (int i = 0; i < BitCount; ++i) {
            // For bank 4 the index runs backwards: i = 0 gives bit 7 and i = 7 gives bit 0. Each
            // edit is chained to the one before, the first to the resume button, so the order
            // continues from one bank into the next.
            QWidget* edit = FFuseBank[size_t(bank)][size_t(bank == 4 ? BitCount - 1 - i : i)];
            QWidget::setTabOrder(previous, edit);
            previous = edit;
        }
    column->addWidget(scroller, 1);
    return page;
}

// Builds four rows of caption, spin box and unit from a table, with the write and read buttons
// below. The spin boxes are stored in the form's members through references in the table, so the
// members are usable only after the loop.
QWidget* TPXS733MainForm::CreateStrapPage(QWidget* Parent) {
    auto* page = new QWidget(Parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(2, 4, 2, 2);
    auto* group = new QGroupBox(page);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    struct TStrapRow {
        QSpinBox*& Spin;
        const char* Name;
        const char* Caption;
        const char* Unit;
    };
    const TStrapRow rows[] = {
        {ATSpin, "ATSpin", "Activation Threshold :", "/ 512"},
        {STSpin, "STSpin", "Short Timer Period :", "= 0.5s"},
        {LTSpin, "LTSpin", "Long Timer Period :", "= 15s"},
        {MTSpin, "MTSpin", "Movement Threshold :", "/ 256"},
    };
    for (int row = 0; row < 4; ++row) {
        const TStrapRow& strap = rows[row];
        strap.Spin = new QSpinBox(group);
        strap.Spin->setObjectName(strap.Name);
        // The range of one unsigned byte. The width on the next line is measured for three digits,
        // as 255 needs.
        strap.Spin->setRange(0, 255);
        strap.Spin->setFixedWidth(strap.Spin->fontMetrics().horizontalAdvance("000") + 32);
        auto* unit = new QLabel(strap.Unit, group);
        grid->addWidget(new QLabel(strap.Caption, group), row, 0);
        grid->addWidget(strap.Spin, row, 1);
        grid->addWidget(unit, row, 2);
        grid->setColumnStretch(2, 1);
        // strap.Spin refers to the member itself, so this comparison picks out the row just built.
        // Only the unit labels of the two timers are kept, because theirs have to be reachable
        // later; the others are fixed text.
        if (strap.Spin == STSpin) Label33 = unit;
        if (strap.Spin == LTSpin) Label35 = unit;
    }
    Label33->setObjectName("Label33");
    Label35->setObjectName("Label35");
    // valueChanged fires for values set from code as well as for typed ones. It is connected after
    // the range is set, so building the page does not call the handlers.
    connect(STSpin, &QSpinBox::valueChanged, this, &TPXS733MainForm::STSpinChange);
    connect(LTSpin, &QSpinBox::valueChanged, this, &TPXS733MainForm::LTSpinChange);

    WriteStrapButton = NamedButton("WriteStrapButton", "Write", group);
    ReadStrapButton = NamedButton("ReadStrapButton", "Read", group);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(WriteStrapButton);
    buttons->addStretch();
    buttons->addWidget(ReadStrapButton);
    grid->addLayout(buttons, 4, 0, 1, 3);
    for (QPushButton* b : {WriteStrapButton, ReadStrapButton})
        b->setEnabled(false);
    connect(WriteStrapButton, &QPushButton::clicked, this, &TPXS733MainForm::WriteStrapButtonClick);
    connect(ReadStrapButton, &QPushButton::clicked, this, &TPXS733MainForm::ReadStrapButtonClick);
    column->addWidget(group);
    column->addStretch();
    return page;
}

// Adds the two byte tools and the version box to Panel. Panel must already have a QVBoxLayout,
// which is fetched at the end to append them. As on the strap page, a table of references to
// members lets one loop create the widgets of both tools.
void TPXS733MainForm::CreateEngineeringTools(QWidget* Panel) {
    // An address or data field: two hexadecimal digits as they are typed, letters in upper
    // case. Text set otherwise is still checked when a tool runs.
    auto hexEdit = [](const QString& Name, QWidget* Parent) {
        auto* edit = new QLineEdit(Parent);
        edit->setObjectName(Name);
        edit->setMaxLength(2);
        // The pattern also accepts an empty field, so an address or data edit can be blank when a
        // button is clicked. The edit owns the validator.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]*"), edit));
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("WW") + 14);
        // textEdited comes only from the user's typing, so the setText inside does not call this
        // again. setText moves the cursor to the end, hence the saved position: typing "a" in
        // front of "5" gives "A5" with the cursor still after the first character.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& Text) {
            const int cursor = edit->cursorPosition();
            edit->setText(Text.toUpper());
            edit->setCursorPosition(cursor);
        });
        return edit;
    };
    struct TByteTool {
        const char* Title;
        QLineEdit*& Address;
        const char* AddressName;
        QLineEdit*& Data;
        const char* DataName;
        QPushButton*& Read;
        const char* ReadName;
        QPushButton*& Write;
        const char* WriteName;
    };
    const TByteTool tools[] = {
        {"R/W Memory Map", MMAddressEdit, "MMAddressEdit", MMDataEdit, "MMDataEdit", ReadMMButton,
         "ReadMMButton", WriteMMButton, "WriteMMButton"},
        {"R/W Indirect", DirAddrEdit, "DirAddrEdit", DirDataEdit, "DirDataEdit", InDirReadButton,
         "InDirReadButton", InDirWriteButton, "InDirWriteButton"},
    };
    auto* groups = new QVBoxLayout;
    for (const TByteTool& tool : tools) {
        auto* group = new QGroupBox(tool.Title, Panel);
        auto* grid = new QGridLayout(group);
        tool.Address = hexEdit(tool.AddressName, group);
        tool.Data = hexEdit(tool.DataName, group);
        grid->addWidget(new QLabel("Address:", group), 0, 0);
        grid->addWidget(tool.Address, 0, 1);
        grid->addWidget(new QLabel("H", group), 0, 2);
        grid->addWidget(new QLabel("Data:", group), 1, 0);
        grid->addWidget(tool.Data, 1, 1);
        grid->addWidget(new QLabel("H", group), 1, 2);
        tool.Read = NamedButton(tool.ReadName, "Read", group);
        tool.Write = NamedButton(tool.WriteName, "Write", group);
        // Both buttons are sized for the longer caption, so Read and Write are equally wide in
        // their column.
        for (QPushButton* b : {tool.Read, tool.Write})
            b->setFixedWidth(b->fontMetrics().horizontalAdvance("Write") + 24);
        grid->addWidget(tool.Read, 0, 3);
        grid->addWidget(tool.Write, 1, 3);
        grid->setColumnStretch(2, 1);
        groups->addWidget(group);
    }
    // Connected after the loop, which is what assigns these four button members.
    connect(ReadMMButton, &QPushButton::clicked, this, &TPXS733MainForm::ReadMMButtonClick);
    connect(WriteMMButton, &QPushButton::clicked, this, &TPXS733MainForm::WriteMMButtonClick);
    connect(InDirReadButton, &QPushButton::clicked, this, &TPXS733MainForm::InDirReadButtonClick);
    connect(InDirWriteButton, &QPushButton::clicked, this, &TPXS733MainForm::InDirWriteButtonClick);

    auto* version = new QGroupBox("IC Version", Panel);
    auto* versionColumn = new QVBoxLayout(version);
    GetVersionButton = NamedButton("GetVersionButton", "Get Version", version);
    VersionLbl = NamedLabel("VersionLbl", QString(), version);
    VersionLbl->setFont(BoldFont(VersionLbl->font()));
    VersionLbl->setAlignment(Qt::AlignCenter);
    versionColumn->addWidget(GetVersionButton);
    versionColumn->addWidget(VersionLbl);
    connect(GetVersionButton, &QPushButton::clicked, this, [this] { ReadDeviceVersion(); });

    // The cast is not checked: Panel's layout must be a QVBoxLayout and must have been set before
    // the call, as CreateRightColumn does. groups has no owner until addLayout takes it in.
    auto* layout = static_cast<QVBoxLayout*>(Panel->layout());
    layout->addLayout(groups);
    layout->addWidget(version);
}

void TPXS733MainForm::LoadImages() {
    // Drawn as vectors, rendered once at the screen's pixel density, so they stay crisp.
    struct TImage {
        const char* Name;
        QSize Size;
    };
    // Sizes are in logical pixels and match the labels: 76 x 71 for CH0PTShape, 60 x 56 for the
    // activation and movement images. At a pixel ratio of 2 the latter are rendered with 120 x 112
    // pixels and still shown at 60 x 56.
    const TImage images[] = {{"CHNone", {76, 71}},
                             {"CHNoneScope", {46, 44}},
                             {"AMNone", {60, 56}},
                             {"Movement", {60, 56}},
                             {"Activation", {60, 56}}};
    for (const TImage& image : images)
        FImages.insert(image.Name, QIcon(QStringLiteral(":/images/%1.svg").arg(image.Name))
                                       .pixmap(image.Size, devicePixelRatioF()));
}

// Puts a picture rendered by LoadImages into one of three labels. Any index other than 0, 2 and 3,
// including 1, is ignored. A name that is not in FImages yields a null pixmap, which clears the
// label.
void TPXS733MainForm::LoadImage(const QString& Name, int Index) {
    QLabel* slot = Index == 0   ? CH0PTShape
                   : Index == 2 ? ActivationImage
                   : Index == 3 ? MovementImage
                                : nullptr;
    if (slot) slot->setPixmap(FImages.value(Name));
}

bool TPXS733MainForm::HighDpi() const {
    const QScreen* s = screen();
    // Exactly 96 dots per inch is the ordinary case and gives false; a text scale of 125 percent,
    // 120 dots per inch, gives true. Without a screen the answer is false as well.
    return s && s->logicalDotsPerInch() > 96;
}
