/*
 * Lets the user set up a sweep over fields of the banks, runs it and shows what it finds.
 * StartClick checks the entries, makes a new TSweepRun and subscribes to it before starting it;
 * from then on the run's events drive the window, with finished points coming in through ShowPoint
 * and the end through Finished. Pause, skip, retry and stop pass requests on to that run. The
 * results stay in FSweep after the end, so they can be ranked anew under another goal, applied or
 * saved until the next start replaces them.
 */
#include "SweepUnit.h"

#include "ModalDialogs.h"
#include "ReviewEvents.h"
#include "RunSession.h"
#include "SafeFile.h"
#include "SweepChart.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Touch modes in the order of the combo.
// Asking is the default: the simulated finger, where there is one, touches when asked too.
constexpr TSweepRun::TTouch TouchModes[] = {TSweepRun::TTouch::Prompt, TSweepRun::TTouch::Simulated,
                                            TSweepRun::TTouch::None};
// In the order of GoalCombo's texts, as Goal() takes the combo's index as the place here. A goal
// added to one must be added to the other at the same place.
constexpr Sweep::TGoal Goals[] = {Sweep::TGoal::Snr, Sweep::TGoal::Noise, Sweep::TGoal::Margins};
const QString ConfigurationFilter =
    QStringLiteral("PXS733 configurations (*.%1)").arg(IcConfiguration::Extension);

// Stores a number instead of its text, so that the column sorts 9 before 10. The way through the
// text rounds to what the column shows: 12.345 with 1 decimal becomes 12.3. The text is in C form
// both ways, whatever the system's language.
QTableWidgetItem* NumberItem(double Value, int Decimals) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, QString::number(Value, 'f', Decimals).toDouble());
    return item;
}

QTableWidgetItem* TextItem(const QString& Text) {
    return new QTableWidgetItem(Text);
}

} // namespace

TSweepForm::TSweepForm(TRunSession& Session, TModalDialogs& Dialogs, THost Host, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FSession(Session), FDialogs(Dialogs), FHost(std::move(Host)) {
    setWindowTitle("Sweep");
    FieldsList = new QListWidget(this);
    FieldsList->setObjectName("FieldsList");
    for (const BankFields::TField& field : BankFields::All()) {
        if (!BankFields::Sweepable(field)) continue;
        auto* item = new QListWidgetItem(field.Name, FieldsList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setToolTip(QStringLiteral("%1, %2 values").arg(field.Where()).arg(field.Values()));
    }
    ValuesEdit = new QLineEdit(this);
    ValuesEdit->setPlaceholderText("all values, or e.g. ACT TH=1,2,3; DEBOUNCE=0,2");
    SamplesSpin = new QSpinBox(this);
    SamplesSpin->setRange(TSnrCapture::MinSamples, 1000000);
    SamplesSpin->setValue(TSnrCapture::DefaultSamples);
    ThresholdEdit = new QLineEdit(this);
    ThresholdEdit->setPlaceholderText("optional: the margins, and the goal Margins");
    TouchCombo = new QComboBox(this);
    TouchCombo->addItems(
        {"Ask me to touch", "Simulated finger, without asking", "None: noise only"});
    GoalCombo = new QComboBox(this);
    GoalCombo->addItems({"Highest SNR", "Lowest noise", "Highest SNR with both margins above 0"});
    RecordCheck = new QCheckBox("Record the sweep's samples", this);
    RecordCheck->setChecked(true);
    RecordCheck->setToolTip("Into one recording, every point's start marked with its values");
    StartButton = new QPushButton("Start sweep", this);
    PauseButton = new QPushButton("Pause", this);
    SkipButton = new QPushButton("Skip point", this);
    RetryButton = new QPushButton("Retry point", this);
    RetryButton->setToolTip("Measures the selected row's point again after the one under way");
    StopButton = new QPushButton("Stop", this);
    ProgressLabel = new QLabel("Tick the fields to vary, then start.", this);
    ProgressLabel->setWordWrap(true);
    PromptLabel = new QLabel(this);
    PromptLabel->setStyleSheet("font-weight: bold");
    ResultsTable = new QTableWidget(this);
    ResultsTable->setObjectName("ResultsTable");
    ResultsTable->setSortingEnabled(true);
    ResultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultsTable->verticalHeader()->hide();
    Chart = new TSweepChart(Dialogs, this);
    BestLabel = new QLabel(this);
    BestLabel->setWordWrap(true);
    ApplyButton = new QPushButton("Apply best", this);
    SaveButton = new QPushButton("Save results...", this);
    SaveConfigurationButton = new QPushButton("Save as Configuration...", this);
    connect(StartButton, &QPushButton::clicked, this, &TSweepForm::StartClick);
    connect(PauseButton, &QPushButton::clicked, this, &TSweepForm::PauseClick);
    connect(SkipButton, &QPushButton::clicked, this, &TSweepForm::SkipClick);
    connect(RetryButton, &QPushButton::clicked, this, &TSweepForm::RetryClick);
    connect(StopButton, &QPushButton::clicked, this, &TSweepForm::StopClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TSweepForm::ApplyClick);
    connect(SaveButton, &QPushButton::clicked, this, &TSweepForm::SaveResultsClick);
    connect(SaveConfigurationButton, &QPushButton::clicked, this,
            &TSweepForm::SaveConfigurationClick);
    connect(ResultsTable, &QTableWidget::itemSelectionChanged, this, &TSweepForm::UpdateButtons);
    // After the end another goal can have another best, so Finished ranks the same results again,
    // without measuring. During a sweep nothing needs doing: the next ShowPoint reads the combo
    // itself.
    connect(GoalCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (FSweep && !FSweep->Running()) Finished();
    });

    auto* settings = new QFormLayout;
    settings->addRow("Fields to vary", FieldsList);
    settings->addRow("Values", ValuesEdit);
    settings->addRow("Samples per phase", SamplesSpin);
    settings->addRow("Touch threshold", ThresholdEdit);
    settings->addRow("Touch", TouchCombo);
    settings->addRow("Best is", GoalCombo);
    settings->addRow(RecordCheck);
    auto* runButtons = new QGridLayout;
    runButtons->addWidget(StartButton, 0, 0);
    runButtons->addWidget(StopButton, 0, 1);
    runButtons->addWidget(PauseButton, 1, 0);
    runButtons->addWidget(SkipButton, 1, 1);
    runButtons->addWidget(RetryButton, 2, 0);
    settings->addRow(runButtons);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(ResultsTable);
    split->addWidget(Chart);
    auto* results = new QVBoxLayout;
    results->addWidget(ProgressLabel);
    results->addWidget(PromptLabel);
    results->addWidget(split, 1);
    results->addWidget(BestLabel);
    auto* after = new QHBoxLayout;
    after->addWidget(ApplyButton);
    after->addWidget(SaveConfigurationButton);
    after->addWidget(SaveButton);
    after->addStretch();
    results->addLayout(after);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(results, 1);
    UpdateButtons();
    WindowPlacement::PlaceInWorkArea(*this, QSize(1100, 760));
}

TSweepForm::~TSweepForm() = default;

Sweep::TGoal TSweepForm::Goal() const {
    return Goals[GoalCombo->currentIndex()];
}

// Reads the goal anew at each call, so the best follows the combo and not the goal at the start.
// FSweep must exist: UpdateButtons keeps the buttons for the best point disabled until a sweep has
// ended.
Sweep::TReport TSweepForm::Report() const {
    return FSweep->Report(Goal());
}

// The checks come before any change: the first error found stays in error, the later checks are
// skipped, and a refused or cancelled start leaves the former sweep with its table, chart and best
// in place.
void TSweepForm::StartClick() {
    if (FSweep && FSweep->Running()) return;
    QStringList vary;
    for (int i = 0; i < FieldsList->count(); ++i)
        if (FieldsList->item(i)->checkState() == Qt::Checked) vary << FieldsList->item(i)->text();
    std::vector<Sweep::TAxis> axes;
    QString error = Sweep::MakeAxes(vary.join(','), ValuesEdit->text(), axes);
    TSweepRun::TOptions options;
    options.Samples = SamplesSpin->value();
    options.Touch = TouchModes[TouchCombo->currentIndex()];
    // An empty edit leaves Threshold unset, which is allowed unless the goal needs margins. The C
    // locale takes 12.5 with a point on any system.
    if (error.isEmpty() && !ThresholdEdit->text().trimmed().isEmpty()) {
        bool ok = false;
        options.Threshold = QLocale::c().toDouble(ThresholdEdit->text().trimmed(), &ok);
        error = ok ? Snr::CheckThreshold(*options.Threshold)
                   : QStringLiteral("The touch threshold is not a number.");
    }
    if (error.isEmpty() && Goal() == Sweep::TGoal::Margins && !options.Threshold)
        error = "The goal Margins needs a touch threshold.";
    // Both other goals rank by the SNR, which a sweep without a touched phase cannot give.
    if (error.isEmpty() && options.Touch == TSweepRun::TTouch::None &&
        Goal() != Sweep::TGoal::Noise)
        error = "Without touches only the noise is measured: choose Lowest noise.";
    if (error.isEmpty() && FSession.State().DebugMode)
        error = "Leave debug mode first: the sweep writes the banks itself.";
    if (!error.isEmpty()) {
        FDialogs.ReportError(error);
        return;
    }
    // Asked last, so that the file dialog comes up only for a sweep that passed the checks.
    if (RecordCheck->isChecked()) {
        options.RecordingPath =
            FDialogs.SaveFile("Record Sweep", "sweep-recording", {"CSV files (*.csv)"});
        if (options.RecordingPath.isEmpty()) return;
        options.RecordingHeader = FHost.RecordingHeader();
    }
    // The handlers are subscribed and the table is laid out before Start, so that a prompt or a
    // point arriving during Start finds the window ready.
    FSweep = std::make_unique<TSweepRun>(FSession, axes, options);
    FPointDone = FSweep->OnPointDone.Subscribe([this](std::size_t Place) { ShowPoint(Place); });
    FPrompted =
        FSweep->OnPrompt.Subscribe([this](const QString& Text) { PromptLabel->setText(Text); });
    FProgress = FSweep->OnProgress.Subscribe([this] { ShowProgress(); });
    FFinished = FSweep->OnFinished.Subscribe([this] { Finished(); });
    // ShowPoint fills its cells in this same order. With two fields varied that makes 9 columns:
    // the point, 2 values and the 6 below.
    QStringList headers{"Point"};
    for (const Sweep::TAxis& axis : axes)
        headers << axis.Field->Name;
    headers << "Banks"
            << "Noise p-p"
            << "SNR"
            << "Verdict"
            << "Seconds"
            << "Why";
    // With sorting on, a row could move as soon as the cell in the sort column is set, and the
    // cells after it would land in another row. Finished turns it on again.
    ResultsTable->setSortingEnabled(false);
    ResultsTable->clear();
    ResultsTable->setRowCount(0);
    ResultsTable->setColumnCount(int(headers.size()));
    ResultsTable->setHorizontalHeaderLabels(headers);
    Chart->Show(axes, {}, std::nullopt);
    BestLabel->clear();
    PromptLabel->clear();
    if (!FSweep->Start()) {
        FDialogs.ReportError("The sweep cannot start: " + FSweep->Stopped() + ".");
        UpdateButtons();
        return;
    }
    ShowProgress();
}

void TSweepForm::StopClick() {
    if (FSweep) FSweep->Stop("stopped");
}

void TSweepForm::PauseClick() {
    if (!FSweep) return;
    if (FSweep->PausedByUser())
        FSweep->Continue();
    else
        FSweep->Pause();
}

void TSweepForm::SkipClick() {
    if (FSweep) FSweep->SkipPoint();
}

// The table selects one whole row at a time, so the first selected item is enough to find it. The
// first column shows point numbers from 1 while the run counts from 0: the row of point 5 asks for
// 4.
void TSweepForm::RetryClick() {
    const QList<QTableWidgetItem*> selected = ResultsTable->selectedItems();
    if (!FSweep || selected.isEmpty()) return;
    const int point = ResultsTable->item(selected[0]->row(), 0)->data(Qt::DisplayRole).toInt();
    if (!FSweep->RetryPoint(std::size_t(point - 1)))
        FDialogs.ReportError(QStringLiteral("Point %1 is to be measured already.").arg(point));
}

// Place is the place in Results, while result.Index is the point's place in the plan. The row is
// looked up by the point's number, so that a point measured again overwrites its row and a new one
// gets a row at the end.
void TSweepForm::ShowPoint(std::size_t Place) {
    const Sweep::TResult& result = FSweep->Results()[Place];
    const int number = int(result.Index) + 1;
    int row = 0;
    while (row < ResultsTable->rowCount() &&
           ResultsTable->item(row, 0)->data(Qt::DisplayRole).toInt() != number)
        ++row;
    if (row == ResultsTable->rowCount()) ResultsTable->insertRow(row);
    int column = 0;
    ResultsTable->setItem(row, column++, NumberItem(number, 0));
    for (const int value : result.Point.Values)
        ResultsTable->setItem(row, column++, NumberItem(value, 0));
    ResultsTable->setItem(row, column++, TextItem(FuseBanks::Bytes(result.Point.Banks)));
    const bool measured = result.Figures.has_value();
    ResultsTable->setItem(row, column++,
                          measured ? NumberItem(double(result.Figures->Untouched.PeakToPeak), 0)
                                   : TextItem({}));
    // The SNR needs touches, and the ratio can be missing from the figures too; both leave the
    // cell empty instead of showing 0.
    const bool snr = measured && !result.NoiseOnly && result.Figures->Ratio;
    ResultsTable->setItem(row, column++,
                          snr ? NumberItem(*result.Figures->Ratio, 1) : TextItem({}));
    // Three cases: a point without figures is INVALID, noise alone has no verdict, and a point
    // with touches gets the one from its figures.
    ResultsTable->setItem(row, column++,
                          TextItem(!measured          ? QStringLiteral("INVALID")
                                   : result.NoiseOnly ? QString()
                                                      : Snr::VerdictText(result.Figures->Verdict)));
    ResultsTable->setItem(row, column++, NumberItem(result.Seconds, 1));
    ResultsTable->setItem(
        row, column++,
        TextItem(measured && !result.NoiseOnly ? result.Figures->Reason : result.Invalid));
    ResultsTable->resizeColumnsToContents();
    PromptLabel->clear();
    const Sweep::TReport report = Report();
    Chart->Show(report.Axes, report.Results, report.Best);
    BestLabel->setText(
        report.Best
            ? "Best so far: " + Sweep::PointText(report.Axes, report.Results[*report.Best].Point) +
                  ": " + Sweep::FiguresText(report.Results[*report.Best])
            : QString());
    ShowProgress();
}

// UpdateButtons comes before the return, so that the buttons are right also when no sweep is
// running; the label is then left to Finished.
void TSweepForm::ShowProgress() {
    UpdateButtons();
    if (!FSweep || !FSweep->Running()) return;
    const std::size_t total = FSweep->Points().size();
    const std::optional<std::size_t> point = FSweep->PointUnderWay();
    const QString at = point ? QStringLiteral("point %1 of %2").arg(*point + 1).arg(total)
                             : QStringLiteral("the next point");
    // Looked at before the user's pause: with both, the missing dongle is what the label tells.
    if (FSweep->WaitingForDongle()) {
        ProgressLabel->setText("The dongle went away: the sweep goes on at " + at +
                               " when it returns.");
        return;
    }
    if (FSweep->PausedByUser()) {
        ProgressLabel->setText("Paused at " + at + ": Continue measures it again.");
        return;
    }
    // The time left is the mean of the results so far times the points left: 12, 14 and 10 s
    // average 12 s, and 5 points left give 60 s, handed over as 60000 ms. Invalid points count
    // too, as their time was spent as well. Without a result there is no mean, and no estimate is
    // shown.
    double seconds = 0;
    for (const Sweep::TResult& r : FSweep->Results())
        seconds += r.Seconds;
    const std::size_t done = FSweep->Results().size();
    QString text = "Measuring " + at;
    if (done > 0)
        text += QStringLiteral(", about %1 left")
                    .arg(Review::Clock(seconds / double(done) * double(FSweep->PointsLeft()) * 1000)
                             .section('.', 0, 0));
    ProgressLabel->setText(text);
}

void TSweepForm::UpdateButtons() {
    const bool running = FSweep && FSweep->Running();
    // The order matters: Report() is reached only with an existing sweep that is not running,
    // since the constructor calls this before there is one. While a sweep runs its best may still
    // change, so it cannot be applied or saved yet.
    const bool best = FSweep && !running && Report().Best;
    StartButton->setEnabled(!running);
    StopButton->setEnabled(running);
    PauseButton->setEnabled(running);
    PauseButton->setText(running && FSweep->PausedByUser() ? "Continue" : "Pause");
    SkipButton->setEnabled(running && FSweep->PointUnderWay());
    RetryButton->setEnabled(running && !ResultsTable->selectedItems().isEmpty());
    ApplyButton->setEnabled(best);
    SaveConfigurationButton->setEnabled(best);
    SaveButton->setEnabled(FSweep && !running && !FSweep->Results().empty());
}

// Runs at the end of the sweep, and again when the goal changes afterwards, so everything here
// must bear repeating: it writes both labels anew from the report instead of adding to them.
void TSweepForm::Finished() {
    ResultsTable->setSortingEnabled(true);
    PromptLabel->clear();
    const Sweep::TReport report = Report();
    QString progress = report.Stopped.isEmpty()
                           ? QStringLiteral("All %1 points measured.").arg(report.Planned)
                           : QStringLiteral("Stopped after %1 of %2 points: %3.")
                                 .arg(report.Results.size())
                                 .arg(report.Planned)
                                 .arg(report.Stopped);
    const std::optional<FuseBanks::TBanks> back = FSweep->BanksPutBack();
    progress += back ? " Banks put back: " + FuseBanks::Bytes(*back) + "."
                     : QStringLiteral(" The banks could not be put back now: the run gets "
                                      "those of before the sweep when it next starts.");
    // A recording that failed is the reason the sweep stopped, said above.
    const TRunRecording::TReport& recorded = FSweep->RecordingReport();
    if (!recorded.Text.isEmpty() && !recorded.Error) progress += ' ' + recorded.Text + '.';
    ProgressLabel->setText(progress);
    Chart->Show(report.Axes, report.Results, report.Best);
    UpdateButtons();
    // Measured points can all fail the goal, as when Margins finds none with both margins above 0.
    if (!report.Best) {
        BestLabel->setText("No point qualifies under the goal.");
        return;
    }
    const Sweep::TResult& r = report.Results[*report.Best];
    BestLabel->setText("Best: " + Sweep::PointText(report.Axes, r.Point) + ": " +
                       Sweep::FiguresText(r));
}

// A sweep's end is meant to leave the IC with the banks of before, so the best ones reach it only
// through this click.
void TSweepForm::ApplyClick() {
    const Sweep::TReport report = Report();
    // UpdateButtons does not look at whether the run is on, so that is checked at the click.
    if (!report.Best || !FSession.State().Running()) {
        FDialogs.ReportError("Start the run first: the best point is written to the running IC.");
        return;
    }
    const FuseBanks::TBanks banks = report.Results[*report.Best].Point.Banks;
    if (const QString why = FSweep->WriteBanks(banks); !why.isEmpty()) {
        FDialogs.ReportError("The best point's banks " + FuseBanks::Bytes(banks) +
                             " were not applied: " + why + ".");
        return;
    }
    // Added below the best point's text, until the next Finished or start writes the label anew.
    BestLabel->setText(BestLabel->text() + "\nApplied: the IC runs with " +
                       FuseBanks::Bytes(banks) + ".");
}

void TSweepForm::SaveResultsClick() {
    if (!FSweep) return;
    const QString path =
        FDialogs.SaveFile("Save Sweep Results", "sweep", {"CSV files (*.csv)", "JSON (*.json)"});
    if (path.isEmpty()) return;
    // The file's ending decides, not the filter picked in the dialog: sweep.JSON gives JSON, and
    // any other ending or none gives CSV.
    const bool json = QFileInfo(path).suffix().compare("json", Qt::CaseInsensitive) == 0;
    const QByteArray results = json ? Sweep::Json(Report()) : Sweep::Csv(Report());
    if (const QString error = SafeFile::Write(path, results); !error.isEmpty())
        FDialogs.ReportError(QStringLiteral("Cannot save %1: %2").arg(path, error));
}

void TSweepForm::SaveConfigurationClick() {
    const Sweep::TReport report = Report();
    if (!report.Best) return;
    const Sweep::TResult& best = report.Results[*report.Best];
    const QString path = FDialogs.SaveFile("Save Configuration", "pxs733", {ConfigurationFilter});
    if (path.isEmpty()) return;
    // The host builds the configuration around the best banks; when it returns nothing, no file is
    // written and no message is given here.
    std::optional<IcConfiguration::TConfiguration> configuration =
        FHost.Configuration(best.Point.Banks);
    if (!configuration) return;
    // Cuts off the last ending only: a file pxs733.quiet.txt gives the name pxs733.quiet.
    configuration->Name = QFileInfo(path).completeBaseName();
    configuration->Note = Sweep::BestNote(report, Goal());
    if (const QString error = SafeFile::Write(path, IcConfiguration::Text(*configuration));
        !error.isEmpty())
        FDialogs.ReportError(QStringLiteral("Cannot write %1: %2").arg(path, error));
}

// Closing during a sweep ends it as the Stop button does, with a reason of its own; a sweep that
// has ended is left alone.
void TSweepForm::closeEvent(QCloseEvent* Event) {
    // The banks go back before the window does.
    if (FSweep && FSweep->Running()) FSweep->Stop("the window was closed");
    QWidget::closeEvent(Event);
}
