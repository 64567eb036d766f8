/*
 * Runs the dialog that picks the streamed groups and keeps two states apart: the boxes being
 * edited, and FApplied, the choice in force. A box that changes runs StreamCheck, which applies
 * the thresholds rule and records the resulting code. Apply copies the boxes to FApplied and
 * rebuilds FLayout from it, while Cancel and Escape put back the code noted when the dialog was
 * shown. Until Bind has been called there is no host or scope, and the steps that need them are
 * skipped.
 */
#include "StreamSetupUnit.h"

#include "ScopeUnit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QCheckBox* BoldCheck(const QString& Name, const QString& Caption, QWidget* Parent) {
    auto* box = new QCheckBox(Caption, Parent);
    box->setObjectName(Name);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    // Ticked before the constructor connects toggled, so StreamCheck does not run while some of
    // the box pointers are still unset.
    box->setChecked(true);
    return box;
}

} // namespace

TStreamSetupForm::TStreamSetupForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TStreamSetupForm");
    setWindowTitle("Streaming Setup");
    setFixedSize(419, 208);

    GroupBox1 = new QGroupBox("Streaming Setup", this);
    GroupBox1->setObjectName("GroupBox1");
    CSCheck = BoldCheck("CSCheck", "Count Samples", GroupBox1);
    LTACheck = BoldCheck("LTACheck", "Long Term Averages (LTA)", GroupBox1);
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    PTCheck = BoldCheck("PTCheck", "Prox && Touch", GroupBox1);
    PTCheck->hide(); // always ticked; it selects nothing of its own
    THCheck = BoldCheck("THCheck", "Thresholds", GroupBox1);
    auto* boxes = new QVBoxLayout(GroupBox1);
    for (QCheckBox* box : {CSCheck, LTACheck, PTCheck, THCheck}) {
        boxes->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &TStreamSetupForm::StreamCheck);
    }

    NoteLabel = new QLabel("NOTE : Streaming the 'Thresholds' require both the Count Samples' and "
                           "'Long Term Averages' to be enabled.",
                           this);
    NoteLabel->setObjectName("NoteLabel");
    NoteLabel->setWordWrap(true);
    NoteLabel->setAlignment(Qt::AlignCenter);
    QFont bold = NoteLabel->font();
    bold.setBold(true);
    NoteLabel->setFont(bold);

    ApplyButton = new QPushButton("Apply", this);
    ApplyButton->setObjectName("ApplyButton");
    ApplyButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    connect(ApplyButton, &QPushButton::clicked, this, &TStreamSetupForm::ApplyButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TStreamSetupForm::CancelButtonClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ApplyButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addWidget(NoteLabel);
    layout->addLayout(buttons);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // The main window starts with 1-Wire.
    SetupStreaming(true);
}

// Only the addresses are kept, so both objects must live as long as the dialog may use them.
void TStreamSetupForm::Bind(TStreamSetupHost& Host, TScopeForm& Scope) {
    FHost = &Host;
    FScope = &Scope;
}

TStreamChoice TStreamSetupForm::Ticked() const {
    return {CSCheck->isChecked(), LTACheck->isChecked(), PTCheck->isChecked(),
            THCheck->isChecked()};
}

void TStreamSetupForm::SetupStreaming(bool Comms1Wire) {
    FComms1Wire = Comms1Wire;
    FLayout.SetupStreaming(Comms1Wire, FApplied);
    // The constructor's own call does not come in here: it passes true, and FScope is still null
    // then.
    if (!Comms1Wire && FScope) {
        FScope->SetCurCHs(FApplied.CountSamples);
        FScope->SetLTACHs(FApplied.LTA);
    }
}

// Each box that changes emits toggled, so StreamCheck runs between these lines on a half-set mix.
// Thresholds comes last because the rule needs the other groups ticked first: going from 0 to 15
// it would otherwise be unticked again.
void TStreamSetupForm::SetStreamingSetup(quint8 Data) {
    const TStreamChoice choice = TStreamChoice::FromCode(Data);
    CSCheck->setChecked(choice.CountSamples);
    LTACheck->setChecked(choice.LTA);
    PTCheck->setChecked(choice.ProxTouch);
    THCheck->setChecked(choice.Thresholds);
}

// The choice passes through the boxes, so the thresholds rule holds here too and FApplied may
// differ from Choice: code 14, thresholds without counts, ends as 6.
void TStreamSetupForm::Apply(const TStreamChoice& Choice) {
    SetStreamingSetup(Choice.Code());
    ApplyButtonClick();
}

void TStreamSetupForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A spontaneous show comes from the window system, such as a restore after minimising. Noting
    // the boxes then would make half-made edits the state that Cancel returns to.
    if (!Event->spontaneous()) FormActivate();
}

void TStreamSetupForm::FormActivate() {
    FPrevSetup = Ticked().Code();
}

void TStreamSetupForm::StreamCheck() {
    const TStreamChoice choice = Ticked();
    const TStreamChoice allowed = choice.WithThresholdsRule();
    if (choice.Thresholds && !allowed.Thresholds) {
        THCheck->setChecked(false); // runs this handler again
        return;
    }
    const quint8 code = allowed.Code();
    // An unchanged code ends the chain of handler and setter calling each other.
    if (code == FStreamSetup) return;
    FStreamSetup = code;
    SetStreamingSetup(code);
}

void TStreamSetupForm::ApplyButtonClick() {
    // Must come before SetupStreaming, which reads FApplied and not the boxes.
    FApplied = Ticked();
    SetupStreaming(FComms1Wire);
    if (FHost) {
        FHost->StreamSetupMessage("Streaming setup configured", aInfo);
        // Deltas need both counts and averages, so each missing group is reported; the choice
        // stays applied all the same.
        if (FHost->BaselineViewOn()) {
            if (!CSCheck->isChecked()) {
                FHost->StreamSetupMessage("Count Samples are disabled", aError);
                FHost->StreamSetupMessage("Unable to calculate deltas!", aError);
            }
            if (!LTACheck->isChecked()) {
                FHost->StreamSetupMessage("Long Term Averages are disabled", aError);
                FHost->StreamSetupMessage("Unable to calculate deltas!", aError);
            }
        }
    }
    accept();
}

void TStreamSetupForm::CancelButtonClick() {
    // FApplied is untouched, so the layout needs no rebuild.
    SetStreamingSetup(FPrevSetup);
    if (FHost) FHost->StreamSetupMessage("Streaming setup canceled", aInfo);
    // Named with its class because a plain reject() would reach the override below, which calls
    // this method again without end.
    QDialog::reject();
}

void TStreamSetupForm::reject() {
    CancelButtonClick();
}
