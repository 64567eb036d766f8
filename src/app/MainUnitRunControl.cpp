// The main window's run control: its buttons call the run session, and the controls show the
// session's state; the supply voltage and the streaming set-up dialog.
#include "MainUnit.h"

#include "KelvraHIDTool.h"
#include "KvrListBox.h"
#include "ModalDialogs.h"
#include "RunControls.h"
#include "RunStatusBar.h"
#include "ScopeUnit.h"
#include "StreamSetupUnit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <qcustomplot.h>

// Ties the window to the run session in both directions: the buttons and boxes only call the
// session, and its events, subscribed here, bring the result back to the controls. ShowRunState is
// the centre: it sets the controls from the session's state and compares that with FShownState to
// notice the end of a run or of the power. A replay's end is remembered in FReplayEnded until a
// stream runs and its timer can start, and the next start clears it.
void TPXS733MainForm::SubscribeToSession() {
    FSessionEvents[0] = Session->OnStateChanged.Subscribe([this] { ShowRunState(); });
    FSessionEvents[1] = Session->OnMessage.Subscribe(
        [this](const QString& Text, TRunMessage Kind) { ShowRunMessage(Text, Kind); });
    FSessionEvents[2] = Session->OnLinkChanged.Subscribe([this](bool OneWire) {
        // The box only follows the session here; unblocked, its change signal could come back
        // through CommsComboChange as a new request for a link.
        const QSignalBlocker quiet(CommsCombo);
        CommsCombo->setCurrentIndex(OneWire ? 0 : 1);
        // Must come after the box is set: the set-up is compared by the text the box shows.
        EndRecordingOnNewSetUp();
    });
    FSessionEvents[3] = Session->OnVersion.Subscribe([this](const QString& Text) {
        VersionLbl->setText(Text);
        VersionLbl2->setText(Text);
    });
    FSessionEvents[4] = Session->OnRunRestored.Subscribe(
        [this](const TDongleAbsence& Absence) { FRecording.Missed(Absence.Text()); });
    FSessionEvents[5] = Session->OnMark.Subscribe([this](TMarkKind Kind, const QString& Text) {
        AddMark({Kind, Text});
    });
    FSessionEvents[6] = Session->OnBanksHeld.Subscribe(
        [this](const FuseBanks::TBanks& Banks) { ShowFuseBanks(Banks); });
}

// Warnings open a message dialog the user must answer; errors and plain messages go to the list
// without interrupting.
void TPXS733MainForm::ShowRunMessage(const QString& Text, TRunMessage Kind) {
    if (Kind == TRunMessage::Warning)
        FDialogs.Message(QMessageBox::Warning, Text, QMessageBox::Ok);
    else
        MessageBox->KvrAddItem(Text, Kind == TRunMessage::Error ? aError : aInfo);
}

void TPXS733MainForm::ShowRunState() {
    const TRunState& state = Session->State();
    const TRunControls c =
        RunControls(state, !DongleAcceptance::Fixed3V3(KelvraHidTool1->ProductID()));
    StartButton->setText(c.Start);
    PauseButton->setText(c.Pause);
    PowerButton->setText(c.Power);
    StartButton->setEnabled(c.StartEnabled);
    StartTMButton->setEnabled(c.StartDebugEnabled);
    PauseButton->setEnabled(c.PauseEnabled);
    PowerButton->setEnabled(c.PowerEnabled);
    StreamSetupButton->setEnabled(c.StreamSetupEnabled);
    CommsCombo->setEnabled(c.LinkEnabled);
    VoltageCombo->setEnabled(c.SupplyEnabled);
    EnterTMButton->setEnabled(c.EnterDebugEnabled);
    WriteStrapButton->setEnabled(c.StrapsEnabled);
    ReadStrapButton->setEnabled(c.StrapsEnabled);
    for (QPushButton* b : {ContinueStrButton, WriteButton, ReadButton, DeviceDefaultsButton})
        b->setEnabled(c.DebugEditsEnabled);
    SetFuseEditsEnabled(c.DebugEditsEnabled);
    ShowRunMenu(c);

    // The bars follow a running stream; a paused or ended one shows its last sample.
    if (state.StreamRunning() && !BarTimer->isActive())
        BarTimer->start();
    else if (!state.StreamRunning() && BarTimer->isActive())
        StopBarTimer();
    // A recording and the scope's updates end with the run or the power, not while the run
    // waits for its dongle.
    const bool runEnded = (FShownState.Running() || FShownState.Waiting) && !state.Running();
    const bool powerEnded = FShownState.PowerOn && !state.PowerOn;
    if (!state.Waiting && (runEnded || powerEnded)) {
        StopRecording();
        FWindows->ScopeForm->UpdateTimer->stop();
    }
    // Replaced only after the comparisons above; any earlier and no end of a run or of the power
    // would be seen.
    FShownState = state;
    FollowStreamEnd();
    ShowValuesLive(state.Running());
    ApplyLinkAndSupplyAfterRun();
    UpdateRecordControls(); // and the status bar
    if (FStartWhenAccepted && state.DongleUsable && !state.Running()) {
        // Cleared before the start is queued, so a further state change in the meantime does not
        // queue a second one.
        FStartWhenAccepted = false;
        // Started once the acceptance that made the dongle usable has finished.
        QMetaObject::invokeMethod(
            this, [this] { StartButtonClick(StartButton); }, Qt::QueuedConnection);
    }
}

void TPXS733MainForm::ShowRunMenu(const TRunControls& Controls) {
    // Qt shows the text after the tab in the menu's shortcut column but binds no key to it; the
    // keys are handled by the window's event filter.
    StartItem->setText(Controls.Start + "\tF1");
    PauseItem->setText(Controls.Pause + "\tF2");
    PowerItem->setText(Controls.Power + "\tF4");
    StartItem->setEnabled(Controls.StartEnabled);
    StartDebugItem->setEnabled(Controls.StartDebugEnabled);
    PauseItem->setEnabled(Controls.PauseEnabled);
    PowerItem->setEnabled(Controls.PowerEnabled);
    StreamSetupItem->setEnabled(Controls.StreamSetupEnabled);
}

void TPXS733MainForm::AddMark(const TMark& Mark) {
    FWindows->ScopeForm->AddMarker(Mark.Kind, Mark.Text);
    FRecording.Mark(Mark);
}

void TPXS733MainForm::PlayReplay(bool StartNow, TReplayOffer Replay) {
    FReplay = true;
    FReplayed = std::move(Replay);
    // Set before ShowRunState, which queues the start at once if a dongle is already usable;
    // otherwise the wish stays until a later state change.
    FStartWhenAccepted = StartNow;
    ShowRunState();
}

// One button with three meanings, tested in order: resume from debug mode, stop a run that is
// running or waiting, or start a new one. Sender matters only for the last, where StartTMButton
// asks for a debug run.
void TPXS733MainForm::StartButtonClick(QPushButton* Sender) {
    if (Session->State().DebugMode) { // "Start" reads "Resume"
        ContinueStrButtonClick();
        return;
    }
    if (Session->State().Running() || Session->State().Waiting) {
        StopRun();
        return;
    }
    StreamEndTimer->stop(); // a new run is not ended by an earlier stream's end
    // The exchange stands first so that the flag is cleared even without a replay; only a replay
    // that had reached its end is rewound.
    if (std::exchange(FReplayEnded, false) && FReplay)
        MessageBox->KvrAddItem(FReplayed.Rewind(), aInfo);
    // Emptied before the session starts, so that no values of the previous run are carried into
    // the new one.
    FCurrentChs = {};
    FLTAChs = {};
    FPCC = {};
    FMirrors = {};
    FStatusBar->RunStarted();
    Session->Start(Sender == StartTMButton);
}

void TPXS733MainForm::StopBarTimer() {
    BarTimer->stop();
    BarTimerTimer(); // the last sample of the run is not left waiting for a tick
}

void TPXS733MainForm::StopRun() {
    Session->Stop();
}

void TPXS733MainForm::StreamEnded() {
    FReplayEnded = true;
    FollowStreamEnd();
}

// Called both when the end is reported and on each state change, since the end may come before the
// stream counts as running. The isActive test keeps repeated calls from restarting the timer and
// putting the end off.
void TPXS733MainForm::FollowStreamEnd() {
    if (FReplayEnded && Session->State().StreamRunning() && !StreamEndTimer->isActive())
        StreamEndTimer->start();
}

void TPXS733MainForm::PauseButtonClick() {
    if (Session->State().Paused)
        Session->Resume();
    else
        Session->Pause();
}

void TPXS733MainForm::PowerButtonClick() {
    if (Session->State().PowerOn)
        Session->PowerOff();
    else
        Session->PowerOn();
}

void TPXS733MainForm::StreamSetupButtonClick() {
    FDialogs.Exec(*FWindows->StreamSetupForm);
    // Before the restart, so that no rows of the new set-up land under the old header. An
    // unchanged set-up leaves the recording running.
    EndRecordingOnNewSetUp();
    Session->RestartStreaming();
}

void TPXS733MainForm::CommsComboChange() {
    // Index 0 is the one-wire link, the same order as in the OnLinkChanged handler; the two must
    // change together.
    Session->SetLink(CommsCombo->currentIndex() == 0);
}

void TPXS733MainForm::VoltageComboClick() {
    Session->SetSupply(VoltageCombo->currentIndex() == 0);
}

void TPXS733MainForm::StreamSetupMessage(const QString& Text, TKvrItemType Kind) {
    MessageBox->KvrAddItem(Text, Kind);
}

bool TPXS733MainForm::BaselineViewOn() const {
    return FDeltaOnly;
}
