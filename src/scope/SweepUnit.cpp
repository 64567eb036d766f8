#include "SweepUnit.h"

#include "ModalDialogs.h"
#include "ReviewEvents.h"
#include "RunSession.h"
#include "SafeFile.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Touch modes in the order of the combo.
// Asking is the default: the simulated finger, where there is one, touches when asked too.
constexpr TSweepRun::TTouch TouchModes[] = {TSweepRun::TTouch::Prompt, TSweepRun::TTouch::Simulated,
                                            TSweepRun::TTouch::None};
constexpr Sweep::TGoal Goals[] = {Sweep::TGoal::Snr, Sweep::TGoal::Noise, Sweep::TGoal::Margins};

QTableWidgetItem* NumberItem(double Value, int Decimals) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, QString::number(Value, 'f', Decimals).toDouble());
    return item;
}

} // namespace

TSweepForm::TSweepForm(TRunSession& Session, TModalDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FSession(Session), FDialogs(Dialogs) {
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
    StartButton = new QPushButton("Start sweep", this);
    StopButton = new QPushButton("Stop", this);
    StopButton->setEnabled(false);
    ProgressLabel = new QLabel("Tick the fields to vary, then start.", this);
    PromptLabel = new QLabel(this);
    PromptLabel->setStyleSheet("font-weight: bold");
    ResultsTable = new QTableWidget(this);
    ResultsTable->setObjectName("ResultsTable");
    ResultsTable->setSortingEnabled(true);
    ResultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultsTable->verticalHeader()->hide();
    BestLabel = new QLabel(this);
    BestLabel->setWordWrap(true);
    ApplyButton = new QPushButton("Apply best", this);
    ApplyButton->setEnabled(false);
    SaveButton = new QPushButton("Save results...", this);
    SaveButton->setEnabled(false);
    connect(StartButton, &QPushButton::clicked, this, &TSweepForm::StartClick);
    connect(StopButton, &QPushButton::clicked, this, &TSweepForm::StopClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TSweepForm::ApplyClick);
    connect(SaveButton, &QPushButton::clicked, this, &TSweepForm::SaveResultsClick);

    auto* settings = new QFormLayout;
    settings->addRow("Fields to vary", FieldsList);
    settings->addRow("Values", ValuesEdit);
    settings->addRow("Samples per phase", SamplesSpin);
    settings->addRow("Touch threshold", ThresholdEdit);
    settings->addRow("Touch", TouchCombo);
    settings->addRow("Best is", GoalCombo);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    settings->addRow(buttons);
    auto* results = new QVBoxLayout;
    results->addWidget(ProgressLabel);
    results->addWidget(PromptLabel);
    results->addWidget(ResultsTable, 1);
    results->addWidget(BestLabel);
    auto* after = new QHBoxLayout;
    after->addWidget(ApplyButton);
    after->addWidget(SaveButton);
    after->addStretch();
    results->addLayout(after);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(results, 1);
    WindowPlacement::PlaceInWorkArea(*this, QSize(1000, 560));
}

TSweepForm::~TSweepForm() = default;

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
    const Sweep::TGoal goal = Goals[GoalCombo->currentIndex()];
    if (error.isEmpty() && !ThresholdEdit->text().trimmed().isEmpty()) {
        bool ok = false;
        options.Threshold = QLocale::c().toDouble(ThresholdEdit->text().trimmed(), &ok);
        error = ok ? Snr::CheckThreshold(*options.Threshold)
                   : QStringLiteral("The touch threshold is not a number.");
    }
    if (error.isEmpty() && goal == Sweep::TGoal::Margins && !options.Threshold)
        error = "The goal Margins needs a touch threshold.";
    if (error.isEmpty() && options.Touch == TSweepRun::TTouch::None && goal != Sweep::TGoal::Noise)
        error = "Without touches only the noise is measured: choose Lowest noise.";
    if (error.isEmpty() && FSession.State().DebugMode)
        error = "Leave debug mode first: the sweep writes the banks itself.";
    if (!error.isEmpty()) {
        FDialogs.ReportError(error);
        return;
    }
    FSweep = std::make_unique<TSweepRun>(FSession, axes, options);
    FPointDone = FSweep->OnPointDone.Subscribe([this](std::size_t Index) { ShowPoint(Index); });
    FPrompted =
        FSweep->OnPrompt.Subscribe([this](const QString& Text) { PromptLabel->setText(Text); });
    FFinished = FSweep->OnFinished.Subscribe([this] { Finished(); });
    QStringList headers;
    for (const Sweep::TAxis& axis : axes)
        headers << axis.Field->Name;
    headers << "Banks"
            << "Noise p-p"
            << "SNR"
            << "Verdict"
            << "Seconds"
            << "Why";
    ResultsTable->setSortingEnabled(false);
    ResultsTable->clear();
    ResultsTable->setRowCount(0);
    ResultsTable->setColumnCount(int(headers.size()));
    ResultsTable->setHorizontalHeaderLabels(headers);
    BestLabel->clear();
    PromptLabel->clear();
    ApplyButton->setEnabled(false);
    SaveButton->setEnabled(false);
    if (!FSweep->Start()) {
        FDialogs.ReportError("The sweep cannot start: " + FSweep->Stopped() + ".");
        return;
    }
    StartButton->setEnabled(false);
    StopButton->setEnabled(true);
    ProgressLabel->setText(QStringLiteral("Point 1 of %1 from the banks %2")
                               .arg(FSweep->Points().size())
                               .arg(FuseBanks::Bytes(FSweep->BanksBefore())));
}

void TSweepForm::StopClick() {
    if (FSweep) FSweep->Stop("stopped");
}

void TSweepForm::ShowPoint(std::size_t Index) {
    const Sweep::TResult& result = FSweep->Results()[Index];
    const int row = ResultsTable->rowCount();
    ResultsTable->insertRow(row);
    int column = 0;
    for (const int value : result.Point.Values)
        ResultsTable->setItem(row, column++, NumberItem(value, 0));
    ResultsTable->setItem(row, column++,
                          new QTableWidgetItem(FuseBanks::Bytes(result.Point.Banks)));
    const bool measured = result.Figures.has_value();
    ResultsTable->setItem(row, column++,
                          measured ? NumberItem(double(result.Figures->Untouched.PeakToPeak), 0)
                                   : new QTableWidgetItem);
    const bool snr = measured && !result.NoiseOnly && result.Figures->Ratio;
    ResultsTable->setItem(row, column++,
                          snr ? NumberItem(*result.Figures->Ratio, 1) : new QTableWidgetItem);
    ResultsTable->setItem(row, column++,
                          new QTableWidgetItem(!measured ? QStringLiteral("INVALID")
                                               : result.NoiseOnly
                                                   ? QString()
                                                   : Snr::VerdictText(result.Figures->Verdict)));
    ResultsTable->setItem(row, column++, NumberItem(result.Seconds, 1));
    ResultsTable->setItem(row, column++,
                          new QTableWidgetItem(measured && !result.NoiseOnly
                                                   ? result.Figures->Reason
                                                   : result.Invalid));
    ResultsTable->resizeColumnsToContents();
    PromptLabel->clear();
    const std::size_t done = Index + 1, total = FSweep->Points().size();
    double seconds = 0;
    for (const Sweep::TResult& r : FSweep->Results())
        seconds += r.Seconds;
    ProgressLabel->setText(
        done < total
            ? QStringLiteral("Point %1 of %2, about %3 left")
                  .arg(done + 1)
                  .arg(total)
                  .arg(Review::Clock(seconds / double(done) * double(total - done) * 1000)
                           .section('.', 0, 0))
            : QStringLiteral("All %1 points measured; the banks are being put back.").arg(total));
}

std::optional<std::size_t> TSweepForm::BestPoint() const {
    const Sweep::TGoal goal = Goals[GoalCombo->currentIndex()];
    return FSweep ? Sweep::Best(FSweep->Results(), goal) : std::nullopt;
}

void TSweepForm::Finished() {
    ResultsTable->setSortingEnabled(true);
    StartButton->setEnabled(true);
    StopButton->setEnabled(false);
    PromptLabel->clear();
    QString progress = FSweep->Stopped().isEmpty()
                           ? QStringLiteral("All %1 points measured.").arg(FSweep->Points().size())
                           : QStringLiteral("Stopped after %1 of %2 points: %3.")
                                 .arg(FSweep->Results().size())
                                 .arg(FSweep->Points().size())
                                 .arg(FSweep->Stopped());
    const std::optional<FuseBanks::TBanks> back = FSweep->BanksPutBack();
    progress += back ? " Banks put back: " + FuseBanks::Bytes(*back) + "."
                     : QStringLiteral(" The banks could not be put back.");
    ProgressLabel->setText(progress);
    SaveButton->setEnabled(!FSweep->Results().empty());
    const std::optional<std::size_t> best = BestPoint();
    ApplyButton->setEnabled(best.has_value());
    if (!best) {
        BestLabel->setText("No point qualifies under the goal.");
        return;
    }
    const Sweep::TResult& r = FSweep->Results()[*best];
    QStringList values;
    for (std::size_t k = 0; k < FSweep->Axes().size(); ++k)
        values << QStringLiteral("%1=%2").arg(FSweep->Axes()[k].Field->Name).arg(r.Point.Values[k]);
    BestLabel->setText(
        QStringLiteral("Best: %1 (%2): %3")
            .arg(values.join(' '), FuseBanks::Bytes(r.Point.Banks),
                 r.NoiseOnly ? QStringLiteral("noise %1 p-p").arg(r.Figures->Untouched.PeakToPeak)
                             : QStringLiteral("SNR %1, noise %2 p-p")
                                   .arg(r.Figures->RatioText())
                                   .arg(r.Figures->Untouched.PeakToPeak)));
}

void TSweepForm::ApplyClick() {
    const std::optional<std::size_t> best = BestPoint();
    if (!best || !FSession.State().Running()) {
        FDialogs.ReportError("Start the run first: the best point is written to the running IC.");
        return;
    }
    const FuseBanks::TBanks banks = FSweep->Results()[*best].Point.Banks;
    if (const QString why = FSweep->WriteBanks(banks); !why.isEmpty()) {
        FDialogs.ReportError("The best point's banks " + FuseBanks::Bytes(banks) +
                             " were not applied: " + why + ".");
        return;
    }
    BestLabel->setText(BestLabel->text() + "\nApplied: the IC runs with " +
                       FuseBanks::Bytes(banks) + ".");
}

void TSweepForm::SaveResultsClick() {
    if (!FSweep) return;
    const QString path = FDialogs.SaveFile("Save Sweep Results", "sweep", {"CSV files (*.csv)"});
    if (path.isEmpty()) return;
    const QByteArray csv = Sweep::Csv(FSweep->Axes(), FSweep->Results(), BestPoint(),
                                      FuseBanks::Bytes(FSweep->BanksBefore()));
    if (const QString error = SafeFile::Write(path, csv); !error.isEmpty())
        FDialogs.ReportError(QStringLiteral("Cannot save %1: %2").arg(path, error));
}

void TSweepForm::closeEvent(QCloseEvent* Event) {
    // The banks go back before the window does.
    if (FSweep && FSweep->Running()) FSweep->Stop("the window was closed");
    QWidget::closeEvent(Event);
}
