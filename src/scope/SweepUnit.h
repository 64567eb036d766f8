#pragma once

#include "IcConfiguration.h"
#include "SweepRun.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TModalDialogs;
class TRunSession;
class TSweepChart;

// The Sweep window (Tuning > Sweep...): the bank fields to vary and how each point is
// measured, the sweep run on the session (paused, a point skipped or retried), a row per
// point as it is measured and a chart of them, and the best point under the goal, which
// Apply writes to the IC and Save as Configuration keeps as a file.
class TSweepForm : public QWidget {
public:
    // What the main window knows for the sweep: the header a recording starts with, and the
    // configuration the IC runs with given banks (straps read, link, supply, stream), or
    // nothing when it cannot be read (said already).
    struct THost {
        std::function<QByteArray()> RecordingHeader;
        std::function<std::optional<IcConfiguration::TConfiguration>(const FuseBanks::TBanks&)>
            Configuration;
    };

    TSweepForm(TRunSession& Session, TModalDialogs& Dialogs, THost Host, QWidget* Parent = nullptr);
    ~TSweepForm() override;

    void StartClick();
    void StopClick();
    void PauseClick();
    void SkipClick();
    // Measures the point of the selected row again.
    void RetryClick();
    // Writes the best point's banks through debug mode, read back, and streams on with them.
    void ApplyClick();
    void SaveResultsClick();
    void SaveConfigurationClick();
    const TSweepRun* Sweep() const { return FSweep.get(); }

    QListWidget* FieldsList;
    QLineEdit* ValuesEdit;
    QSpinBox* SamplesSpin;
    QLineEdit* ThresholdEdit;
    QComboBox* TouchCombo;
    QComboBox* GoalCombo;
    QCheckBox* RecordCheck;
    QPushButton* StartButton;
    QPushButton* PauseButton;
    QPushButton* SkipButton;
    QPushButton* RetryButton;
    QPushButton* StopButton;
    QLabel* ProgressLabel;
    QLabel* PromptLabel;
    QTableWidget* ResultsTable;
    TSweepChart* Chart;
    QLabel* BestLabel;
    QPushButton* ApplyButton;
    QPushButton* SaveButton;
    QPushButton* SaveConfigurationButton;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowPoint(std::size_t Place);
    void ShowProgress();
    void UpdateButtons();
    void Finished();
    Sweep::TGoal Goal() const;
    Sweep::TReport Report() const;

    TRunSession& FSession;
    TModalDialogs& FDialogs;
    THost FHost;
    std::unique_ptr<TSweepRun> FSweep;
    TSubscription FPointDone, FPrompted, FProgress, FFinished;
};
