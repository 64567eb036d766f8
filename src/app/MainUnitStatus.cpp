// The main window's status bar (the dongle, link and supply, the run's state, the measured
// sample rate, the gaps since the start, a running recording) and the last values greyed,
// with the time they were taken, once the run has ended.
#include "MainUnit.h"

#include "KelvraHIDTool.h"
#include "KvrListBox.h"
#include "RunControls.h"
#include "RunStatusBar.h"

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <qcustomplot.h>

namespace {
const QBrush StaleBars(QColor(0xDC, 0xDC, 0xDC));
} // namespace

void TPXS733MainForm::CreateStatusBar() {
    FStatusBar = new TRunStatusBar(*statusBar(), [this] {
        const TRunState& state = Session->State();
        const QString name = RunControls(state, false).StateName;
        TRunStatusBar::TFacts facts;
        facts.Dongle = DevListBox->count() > 0 ? DevListBox->item(0)->text().trimmed() + "  " +
                                                     KelvraHidTool1->SerialNumber()
                                               : QStringLiteral("No dongle");
        facts.Link = CommsCombo->currentText() + ", " + VoltageCombo->currentText() +
                     (FConfigurationFile.isEmpty() ? QString() : ", " + ConfigurationInForce());
        facts.Run = FReplay && state.Running() ? "Replay (" + name + ")" : name;
        facts.Streaming = state.StreamRunning();
        if (Recording()) facts.Recording = FRecording.Duration();
        return facts;
    });
    DongleStatus = FStatusBar->DongleStatus;
    LinkStatus = FStatusBar->LinkStatus;
    StaleLabel = FStatusBar->StaleLabel;
    RunStatus = FStatusBar->RunStatus;
    RateStatus = FStatusBar->RateStatus;
    GapsStatus = FStatusBar->GapsStatus;
    RecordingStatus = FStatusBar->RecordingStatus;
}

void TPXS733MainForm::UpdateStatusBar() {
    FStatusBar->Update();
}

void TPXS733MainForm::ShowValuesLive(bool Live) {
    // Everything that shows a value greys together: numbers, indicators, lamps and bars (a
    // live sample colours the bars again).
    for (QLabel* label : ValueLabels())
        label->setEnabled(Live);
    if (!Live && (Series1->brush() != StaleBars || Series2->brush() != StaleBars)) {
        Series1->setBrush(StaleBars);
        Series2->setBrush(StaleBars);
        BarGraph->replot(QCustomPlot::rpQueuedReplot);
    }
    FStatusBar->ShowValuesLive(Live);
}

QList<QLabel*> TPXS733MainForm::ValueLabels() const {
    QList<QLabel*> labels{CS0Lbl,     LTA0Lbl,    DT0Lbl,          PCC0Label,
                          Comp0Label, Sens0Label, ActivationImage, MovementImage};
    for (QLabel* flag : FFlagLabels)
        labels << flag;
    return labels;
}
