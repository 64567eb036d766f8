// The main window's recording: every decoded sample written to a CSV file until the user
// stops, the stream stops, the dongle goes or the window closes.
#include "MainUnit.h"

#include "KelvraHIDTool.h"
#include "KvrListBox.h"
#include "ModalDialogs.h"
#include "ReviewUnit.h"
#include "SweepUnit.h"

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// Writes a running dongle's samples to a CSV file and opens recordings in review windows.
// RecordButtonClick asks for a path, StartRecording hands it to FRecording with a header built
// from the current set-up, and RecordTimer then polls FRecording until StopRecording closes it.
// The user, a set-up change, a failed check, the end of the run and the closing window all lead to
// StopRecording, and UpdateRecordControls brings button, menu item and status label in line after
// each step. The review half keeps its windows in FReviewForms and reuses one that already shows
// the wanted file or run.
const QString NoDongleToRecord = "No dongle to record from: connect one, then record";

// A red dot: what a recorder shows while it records.
QIcon RecordingMark() {
    // A new pixmap holds undefined pixels, so it is made transparent before painting. The 10 pixel
    // circle starts at 1, which leaves one pixel free on each side of the 12 for the smoothed
    // edge.
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0, 0));
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(dot);
}

} // namespace

bool TPXS733MainForm::Recording() const {
    return FRecording.Active();
}

qint64 TPXS733MainForm::SamplesRecorded() const {
    return FRecording.SamplesWritten();
}

void TPXS733MainForm::RecordButtonClick() {
    if (Recording()) {
        StopRecording();
        return;
    }
    const QString path = FDialogs.SaveFile("Record Samples", "pxs733", {"CSV files (*.csv)"});
    if (path.isEmpty()) {
        // The click may already have flipped the checkable button, so a cancelled dialog must set
        // it back to the real state.
        UpdateRecordControls();
        return;
    }
    // The file's header names the dongle; it may have gone while the dialog was open.
    if (!DongleToRecord()) {
        MessageBox->KvrAddItem(NoDongleToRecord, aError);
        UpdateRecordControls();
        return;
    }
    StartRecording(path);
}

// RecordingInfo names the dongle from the first entry of the list, hence the count; an entry alone
// is not enough, the session must also find the dongle usable.
bool TPXS733MainForm::DongleToRecord() const {
    return DevListBox->count() > 0 && Session->State().DongleUsable;
}

Recording::TInfo TPXS733MainForm::RecordingInfo() const {
    Recording::TInfo info;
    info.Application = "pxs733 " + FAppVersion;
    // With an empty list there is no first item to ask for its text; the name then stays empty.
    info.Dongle = DevListBox->count() ? DevListBox->item(0)->text().trimmed() : QString();
    info.Serial = KelvraHidTool1->SerialNumber();
    info.Firmware = DongleAcceptance::Hex4(FFirmwareVersion);
    info.Link = CommsCombo->currentText();
    info.Supply = VoltageCombo->currentText();
    info.Stream = Session->StreamSetUp().Choice().Text();
    info.Configuration = ConfigurationInForce();
    info.Start = QDateTime::currentDateTimeUtc();
    return info;
}

void TPXS733MainForm::StartRecording(const QString& Path) {
    // An empty string means the file was started. On an error the timer stays off and the controls
    // go back to "Record".
    const QString error =
        FRecording.Start(Path, Recording::Header(RecordingInfo()), RecordedSetUp());
    if (!error.isEmpty()) {
        MessageBox->KvrAddItem("Cannot record to " + Path + ": " + error, aError);
        UpdateRecordControls();
        return;
    }
    MessageBox->KvrAddItem("Recording to " + Path, aInfo);
    RecordTimer->start();
    UpdateRecordControls();
}

// Only the link and the stream choice count as the set-up: a changed supply voltage does not end a
// recording. StartRecording stores this text and EndRecordingOnNewSetUp compares it with a fresh
// one, so both must be built here.
QString TPXS733MainForm::RecordedSetUp() const {
    const Recording::TInfo info = RecordingInfo();
    return info.Link + ": " + info.Stream;
}

void TPXS733MainForm::EndRecordingOnNewSetUp() {
    // The file's header names the link and the streamed values its rows hold.
    if (!Recording() || RecordedSetUp() == FRecording.SetUp()) return;
    MessageBox->KvrAddItem("The streaming set-up changed: the recording ends with it", aInfo);
    StopRecording();
}

void TPXS733MainForm::StopRecording() {
    // Several paths call this without asking first, such as a run's end and then the window's
    // close; without a recording it does nothing and reports nothing.
    if (!Recording()) return;
    const TRunRecording::TReport report = FRecording.Stop();
    RecordTimer->stop();
    MessageBox->KvrAddItem(report.Text, report.Error ? aError : aInfo);
    UpdateRecordControls();
}

// Each tick asks FRecording how it fares. An ended recording goes through StopRecording, which
// also stops this timer; otherwise the tick refreshes the progress text.
void TPXS733MainForm::RecordTimerTimer() {
    const TRunRecording::TCheck check = FRecording.Check();
    if (check.Ended) {
        StopRecording(); // tells what went wrong
        return;
    }
    if (!check.Moved.isEmpty()) MessageBox->KvrAddItem(check.Moved, aInfo);
    UpdateRecordControls();
}

void TPXS733MainForm::UpdateRecordControls() {
    const bool on = Recording();
    // A recording starts only with a dongle to name in its header; it can always be stopped.
    const bool available = on || DongleToRecord();
    RecordButton->setEnabled(available);
    RecordItem->setEnabled(available);
    RecordButton->setChecked(on);
    RecordButton->setText(on ? "Stop Recording" : "Record");
    // One mark for every update: each new icon would leave its renderings in the pixmap cache,
    // and the controls are updated every second while recording.
    if (FRecordingMark.isNull()) FRecordingMark = RecordingMark();
    // Sets the icon only when it is wrong: recording with no icon gives true == true and sets the
    // mark, idle with a mark gives false == false and clears it. The other two cases are already
    // right and are left alone.
    if (RecordButton->icon().isNull() == on) RecordButton->setIcon(on ? FRecordingMark : QIcon());
    UpdateStatusBar();
    RecordItem->setText(on ? "Stop Recording" : "Record...");
    RecordStatusLabel->setVisible(on);
    if (!on) return;
    QString status = FRecording.Progress();
    if (Session->State().Paused) status += " (paused: nothing to record)";
    if (Session->State().Waiting) status += " (waiting for the dongle)";
    RecordStatusLabel->setText(status);
}

void TPXS733MainForm::OpenRecordingClick() {
    const QString path =
        FDialogs.OpenFileName("Open Recording", {"Recordings (*.csv)", "All files (*)"});
    if (!path.isEmpty()) OpenRecording(path);
}

// The list holds guarded pointers that turn null when a closed window is deleted; those are
// skipped, so callers get live windows in the order they were made.
QList<TReviewForm*> TPXS733MainForm::ReviewForms() const {
    QList<TReviewForm*> forms;
    for (const QPointer<TReviewForm>& form : FReviewForms)
        if (form) forms << form;
    return forms;
}

TReviewForm* TPXS733MainForm::ReviewForm() const {
    const QList<TReviewForm*> forms = ReviewForms();
    return forms.isEmpty() ? nullptr : forms.back();
}

TReviewForm* TPXS733MainForm::NewReviewForm() {
    // Taken before the new window joins the list, or the window would be placed relative to
    // itself.
    TReviewForm* last = ReviewForm();
    auto* form = new TReviewForm(FDialogs, this);
    // Each window holds its recording in memory: closing it gives that back.
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (last && last->isVisible()) form->move(last->pos() + QPoint(32, 32));
    FReviewForms.removeAll(nullptr);
    FReviewForms << form;
    return form;
}

void TPXS733MainForm::ShowReviewForm(TReviewForm* Form) {
    Form->show();
    Form->raise();
    Form->activateWindow();
}

void TPXS733MainForm::OpenRecording(const QString& Path) {
    const QFileInfo file(Path);
    // Windows without a path are passed over. Comparing QFileInfo objects rather than strings
    // finds the same file under a differently written path.
    for (TReviewForm* form : ReviewForms())
        if (!form->Path().isEmpty() && QFileInfo(form->Path()) == file) return ShowReviewForm(form);
    TReviewForm* form = NewReviewForm();
    if (!form->Open(Path)) {
        // The window was never shown, but closing it still deletes it through WA_DeleteOnClose.
        form->close();
        return;
    }
    ShowReviewForm(form);
}

void TPXS733MainForm::ReviewRunClick() {
    const QList<TReviewForm*> forms = ReviewForms();
    // The first window that shows the run is given the current history again, so repeated clicks
    // do not pile up windows.
    const auto run = std::find_if(forms.begin(), forms.end(),
                                  [](const TReviewForm* F) { return F->ShowsRun(); });
    TReviewForm* form = run != forms.end() ? *run : NewReviewForm();
    form->show();
    form->ShowRun(Session->History().Store());
    ShowReviewForm(form);
}

void TPXS733MainForm::SweepClick() {
    // Made at the first click and kept. The header and the configuration are passed as functions,
    // so they are built from the state at the time of the call, not from that of this click.
    if (!FSweepForm)
        FSweepForm = new TSweepForm(
            *Session, FDialogs,
            {[this] { return Recording::Header(RecordingInfo()); },
             [this](const FuseBanks::TBanks& Banks) { return ConfigurationWith(Banks); }},
            this);
    FSweepForm->show();
    FSweepForm->raise();
    FSweepForm->activateWindow();
}

void TPXS733MainForm::dragEnterEvent(QDragEnterEvent* Event) {
    const QList<QUrl> urls = Event->mimeData()->urls();
    // A drag without files gives an empty list and is refused like one with several files.
    // dropEvent repeats the test.
    if (urls.size() == 1 && urls[0].isLocalFile()) Event->acceptProposedAction();
}

void TPXS733MainForm::dropEvent(QDropEvent* Event) {
    const QList<QUrl> urls = Event->mimeData()->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return;
    Event->acceptProposedAction();
    // Opened once the drop is over: the drag's source waits for it.
    const QString path = urls[0].toLocalFile();
    // The path is copied into the lambda because the event is gone when it runs; with this window
    // as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, path] { OpenRecording(path); });
}
