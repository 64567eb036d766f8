#pragma once

#include "SweepRun.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TModalDialogs;
class TRunSession;

// The Sweep window (Tuning > Sweep...): the bank fields to vary and how each point is
// measured, the sweep run on the session, a row per point as it is measured, and the best
// point under the goal, which Apply writes to the IC.
class TSweepForm : public QWidget {
public:
    TSweepForm(TRunSession& Session, TModalDialogs& Dialogs, QWidget* Parent = nullptr);
    ~TSweepForm() override;

    void StartClick();
    void StopClick();
    // Writes the best point's banks through debug mode, read back, and streams on with them.
    void ApplyClick();
    void SaveResultsClick();
    const TSweepRun* Sweep() const { return FSweep.get(); }

    QListWidget* FieldsList;
    QLineEdit* ValuesEdit;
    QSpinBox* SamplesSpin;
    QLineEdit* ThresholdEdit;
    QComboBox* TouchCombo;
    QComboBox* GoalCombo;
    QPushButton* StartButton;
    QPushButton* StopButton;
    QLabel* ProgressLabel;
    QLabel* PromptLabel;
    QTableWidget* ResultsTable;
    QLabel* BestLabel;
    QPushButton* ApplyButton;
    QPushButton* SaveButton;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowPoint(std::size_t Index);
    void Finished();
    std::optional<std::size_t> BestPoint() const;

    TRunSession& FSession;
    TModalDialogs& FDialogs;
    std::unique_ptr<TSweepRun> FSweep;
    TSubscription FPointDone, FPrompted, FFinished;
};
