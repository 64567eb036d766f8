// The main window's side of the dongles: listing them as they come and go, accepting or
// refusing the selected one by model and firmware, the firmware updater, the link type and
// the supply voltage.
#include "MainUnit.h"

#include "CategoryPanel.h"
#include "HIDToolsErrorCodes.h"
#include "KelvraDevList.h"
#include "KelvraHIDTool.h"
#include "KelvraPXS731.h"
#include "KvrListBox.h"
#include "ModalDialogs.h"
#include "StreamSetupUnit.h"
#include "ToolTipManager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>

using namespace DongleAcceptance;

namespace {
// Appended to the text of the current row only. The list is cleared and refilled at each device
// change, so the mark never piles up on a row.
const QString Outdated = QStringLiteral("  -  OUTDATED");
const QString NoDongleHint =
    QStringLiteral("Plug in a Configuration Tool, or choose File > Plug Simulated Dongle to try "
                   "the application without one.");
const QString DeclinedUpdate =
    QStringLiteral("Runs stay disabled until the firmware is updated; unplug and replug the "
                   "dongle to be asked again.");
const QString NoUpdater =
    QStringLiteral("Runs stay disabled until the firmware is updated; no firmware updater is "
                   "installed here.");
} // namespace

// Arrival and removal are handled alike: the list is rebuilt from scratch and the selection is
// worked out again. The two scope guards run on every way out, including the early return for a
// refused or kept dongle.
void TPXS733MainForm::KelvraDevList1DeviceChange(bool /*Arrived*/) {
    // The tips wait for the first look at the dongles, so that a question about the dongle
    // is not hidden behind them.
    const auto showTips = qScopeGuard([this] {
        // The exchange clears the waiting flag as it reads it, so the tips are offered once. The
        // queued call lets this handler, with the message boxes it may open, finish first.
        FDonglesChecked = true;
        if (std::exchange(FTipsWaiting, false))
            QMetaObject::invokeMethod(this, &TPXS733MainForm::OfferHintTips, Qt::QueuedConnection);
    });
    // Guards run in reverse order of declaration, so the record controls are updated before the
    // tips are queued.
    const auto recordControls =
        qScopeGuard([this] { UpdateRecordControls(); }); // the dongle listed
    DevListBox->KvrClear();
    Session->DevicesChanged();
    if (KelvraDevList1->HidDevices().Count == 0) {
        StreamingReset();
        // While the updater runs, a missing dongle is part of the update and is not reported.
        if (!FUpdating) {
            MessageBox->KvrAddItem("No compatible device(s) connected!", aError);
            MessageBox->KvrAddItem(NoDongleHint, aInfo);
        }
    } else if (!CheckPresentDongle()) {
        // False does not only mean refused: a dongle that stayed selected also returns it, and
        // then the supply rule and DongleReady are not run again.
        return;
    }
    ApplySupplyRule();
    if (MessagesCategory->Collapsed()) MessagesCategory->Expand();
    Session->DongleReady();
}

// Selects a dongle, refills the list and decides whether runs are allowed. True means that a newly
// selected dongle went through the checks, not that it passed them; the verdict is in
// FValidFirmware and in what EnableStreamingButtons was last told. Needs at least one listed
// dongle.
bool TPXS733MainForm::CheckPresentDongle() {
    FValidFirmware = true;
    ReportUnopenableDongles();

    // Asked first: a failed reselection leaves no dongle selected.
    const bool wasSelected = KelvraHidTool1->DeviceSelected();
    // A run waiting for its dongle takes it back as soon as it is listed.
    const int waitedFor =
        Session->State().Waiting
            ? int(KelvraDevList1->HidDevices().SerialNumber.indexOf(Session->WaitingFor()))
            : -1;
    bool reselected = false;
    // A kept selection counts only if no listed dongle is waited for, or if it is that very one.
    // If the awaited dongle is at index 1 and reselection keeps index 0, the branch below selects
    // index 1 and treats it as new.
    if (wasSelected && KelvraHidTool1->ReselectDevice() &&
        (waitedFor < 0 || KelvraHidTool1->CurrentDeviceIndex() == waitedFor)) {
        reselected = true;
    } else {
        // The selected dongle is gone although others are listed, so its run is ended before
        // another dongle takes its place.
        if (wasSelected && !KelvraHidTool1->DeviceSelected()) {
            FInfoStr.clear();
            StreamingReset();
        }
        // indexOf gives -1 for a serial number that is not listed, and the maximum turns that into
        // the first dongle, index 0.
        KelvraHidTool1->SetCurrentDevice(std::max(waitedFor, 0));
    }
    const int selected = KelvraHidTool1->CurrentDeviceIndex();
    // The simulated dongle's updater is the simulator's, whatever is installed.
    if (!FUpdaterInstalled || UpdaterFoldersForSelected() != FUpdaterFoldersUsed) FindUpdater();

    const QStringList names = KelvraDevList1->HidDevices().Name;
    // An incompatible model is still listed and shown as selected, but it is refused before the RF
    // module or the firmware is queried.
    if (!IsCompatible(KelvraHidTool1->ProductID())) {
        DevListBox->KvrAddStrings(names, aInfo);
        DevListBox->KvrSetItemIndex(selected);
        EnableStreamingButtons(false);
        FValidFirmware = false;
        return false;
    }

    bool rfDetected = false;
    bool rfError = false;
    if (!reselected) {
        MessageBox->KvrAddItem("Compatible device(s) detected", aInfo);
        // Lets the window paint the line just added before the detection call starts.
        QCoreApplication::processEvents();
        const quint16 result = KelvraHidTool1->DetectRFModule(rfDetected);
        if (rfDetected) MessageBox->KvrAddItem("RF module detected", aInfo);
        // A result whose low byte is 0xFF is not reported: 0x01FF passes silently, while 0x0102 is
        // shown as an error and skips the firmware check.
        if (result != 0 && (result & 0xFF) != 0xFF) {
            MessageBox->KvrAddItem(GetErrorText(result), aError);
            rfError = true;
        }
    }

    DevListBox->KvrAddStrings(names, aInfo);
    // The row is looked up by device index, so this must follow the filling of the list, in the
    // order of the names.
    if (rfDetected) DevListBox->item(selected)->setText(" Kelvra - RM800");
    DevListBox->KvrSetItemIndex(selected);
    // A kept dongle needed only its row back, since the caller cleared the list; it is not
    // announced or questioned again.
    if (reselected) return false;

    // With the check switched off, or after an RF module error, the dongle is usable without its
    // version being read.
    if (!FFirmwareCheck || rfError) {
        EnableStreamingButtons(true);
    } else {
        // With an RF module attached, the minimum version is looked up for RM800 instead of the
        // USB product ID.
        FProductID = rfDetected ? RM800 : KelvraHidTool1->ProductID();
        // FindUpdater leaves this false when there is no updater or its file of minimum versions
        // cannot be read. There is then nothing to compare with, so the dongle is refused whatever
        // its version.
        if (!FCheckVer) {
            MessageBox->KvrAddItem("", aError);
            MessageBox->KvrAddItem("Error checking USB Dongle firmware version!", aError);
            MessageBox->KvrAddItem("", aError);
            EnableStreamingButtons(false);
            FValidFirmware = false;
            FDialogs.Message(QMessageBox::Critical,
                             "Error checking USB Dongle firmware version!\nPlease reinstall the "
                             "application or contact Kelvra for support.",
                             QMessageBox::Ok);
            return false;
        }
        FirmwareDecision(rfDetected);
    }

    // Comes after the firmware decision, which may have enabled the buttons, so that this refusal
    // has the last word.
    if (FProductID == LK510) {
        MessageBox->KvrAddItem("The LK510 is not supported by the application!", aError);
        FDialogs.Message(QMessageBox::Warning, "The LK510 is not supported by this application!",
                         QMessageBox::Ok);
        // A refused dongle starts nothing, not even from the keyboard.
        EnableStreamingButtons(false);
        FValidFirmware = false;
    }
    return true;
}

void TPXS733MainForm::FirmwareDecision(bool RFDetected) {
    // Stays empty when no version was read this time, whereas FFirmwareVersion may still hold that
    // of an earlier dongle.
    std::optional<quint32> versionRead;
    if (const std::optional<qint32> minimum = MinimumFor(quint16(FProductID), FMinVer)) {
        quint32 version = 0;
        // A failed read is silent: the buttons keep their state.
        if (KelvraHidTool1->GetCTFWVersion(version) == 0) {
            FFirmwareVersion = version;
            versionRead = version;
            CheckFirmwareVersion(RFDetected, *minimum);
        }
    } else {
        // A product without a listed minimum is allowed to run, with a warning only.
        EnableStreamingButtons(true);
        FDialogs.Message(QMessageBox::Warning,
                         "The connected Configuration Tool might not be fully supported by this "
                         "application!",
                         QMessageBox::Ok);
    }
    ToolTipManager1->RebuildToolTips();
    // The tip handler reads this text when the tip is about to show, so it may be set after the
    // tips are rebuilt.
    FInfoStr = Description(RFDetected, versionRead, KelvraHidTool1->VendorID(),
                           KelvraHidTool1->ProductID(), KelvraHidTool1->SerialNumber());
}

void TPXS733MainForm::CheckFirmwareVersion(bool RFDetected, qint32 Minimum) {
    if (FirmwareCurrent(quint16(FProductID), FFirmwareVersion, Minimum)) {
        // The updater runs detached and reports nothing back, so the update counts as completed
        // when a dongle with current firmware turns up.
        if (FUpdating) {
            FUpdating = false;
            MessageBox->KvrAddItem("Firmware update completed", aInfo);
        }
        EnableStreamingButtons(true);
        return;
    }
    const QString versions = QStringLiteral("Installed firmware: %1; required: %2 or later.")
                                 .arg(Hex4(FFirmwareVersion), Hex4(quint32(Minimum)));
    MessageBox->KvrAddItem("USB Dongle firmware is outdated!", aError);
    // Marks the current row, so the caller must have set the list's selection already.
    if (QListWidgetItem* item = DevListBox->currentItem()) item->setText(item->text() + Outdated);
    EnableStreamingButtons(false);
    FValidFirmware = false;
    if (!FUpdaterInstalled) {
        MessageBox->KvrAddItem(NoUpdater, aError);
        FDialogs.Message(QMessageBox::Warning, "The connected USB Dongle firmware is outdated!",
                         QMessageBox::Ok, versions);
    } else if (!FUpdating) {
        // Not asked while an update is under way, so a dongle that reappears with its old firmware
        // does not bring the question back.
        const auto answer = FDialogs.Message(
            QMessageBox::Warning,
            "The connected USB Dongle firmware is outdated!\n\nDo you want to update the "
            "firmware now?",
            QMessageBox::Yes | QMessageBox::No, versions);
        if (answer != QMessageBox::Yes) {
            MessageBox->KvrAddItem(DeclinedUpdate, aError);
            return;
        }
        if (RFDetected)
            FDialogs.Message(QMessageBox::Warning,
                             "Please turn off the RF Module and connect it directly to the USB "
                             "cable, click 'OK' to continue...",
                             QMessageBox::Ok);
        OfferUpdate();
    }
}

void TPXS733MainForm::OfferUpdate() {
    const QString program = UpdaterProgram(FUpdaterPath);
    // A launch that fails is silent: the next dongle change asks again.
    if (program.isEmpty() || !QProcess::startDetached(program, {})) return;
    // Set only after a successful launch: the flag silences both the update question and the
    // missing dongle messages, and it is cleared only by a dongle with current firmware.
    FUpdating = true;
    MessageBox->KvrAddItem("Updating Firmware...", aInfo);
}

void TPXS733MainForm::FindUpdater() {
    // Remembered so that CheckPresentDongle searches again when the selected dongle calls for
    // other folders.
    FUpdaterFoldersUsed = UpdaterFoldersForSelected();
    const TUpdaterEntry entry = FindUpdaterEntry(FUpdaterFoldersUsed);
    if (entry.ReadFailed) {
        FUpdaterInstalled = false;
    } else if (entry.Found) {
        FUpdaterPath = entry.InstallDir;
        // A recorded install folder is not enough; the program must be found in it.
        FUpdaterInstalled = !UpdaterProgram(FUpdaterPath).isEmpty();
    }
    // The chain stops at the first failure, so the minimums are read only from an existing file of
    // an installed updater.
    FCheckVer = FUpdaterInstalled && QFileInfo::exists(MinVerFile(FUpdaterPath)) &&
                ReadMinVer(TIniFile(MinVerFile(FUpdaterPath)), FMinVer);
}

void TPXS733MainForm::StreamingReset() {
    // Must come before the test below, which looks at the state the session is in after losing the
    // dongle.
    Session->DongleGone();
    // The dongle it records is gone, streaming or not; a run waiting for it keeps recording.
    if (!Session->State().Waiting) StopRecording();
}

void TPXS733MainForm::EnableStreamingButtons(bool Enabled) {
    Session->SetDongleUsable(Enabled);
}

// Reports each device object once, however often the list changes; a dongle that comes back as a
// new object is reported again.
void TPXS733MainForm::ReportUnopenableDongles() {
    FReportedUnopenable.removeAll(nullptr);
    const TCTData& dongles = KelvraDevList1->HidDevices();
    for (int i = 0; i < dongles.Count; ++i) {
        THidDevice* device = dongles.Objects[i];
        if (device->IsOpen() || FReportedUnopenable.contains(device)) continue;
        FReportedUnopenable << device;
        QString line = dongles.Name[i] + " cannot be opened: " + device->OpenError() + '.';
        if (device->OpenError().contains("permission"))
            line += " Copy packaging/udev/70-kelvra-dongles.rules to /etc/udev/rules.d/, run "
                    "'udevadm control --reload' and 'udevadm trigger', then replug the dongle.";
        MessageBox->KvrAddItem(line, aError);
    }
}

void TPXS733MainForm::ApplySupplyRule() {
    // For models with a fixed supply the first entry is forced; if it is already chosen, the
    // handler is not run again.
    if (Fixed3V3(KelvraHidTool1->ProductID()) && VoltageCombo->currentIndex() != 0) {
        VoltageCombo->setCurrentIndex(0);
        // Setting the index in code does not send the activated signal that a user's choice does,
        // so the handler is called directly.
        VoltageComboClick();
    }
    ShowRunState(); // the supply list is enabled for the dongles that can change it
}

void TPXS733MainForm::DevListBoxClick() {
    // The list shows the selected dongle; a click does not select another.
    const int selected = KelvraHidTool1->CurrentDeviceIndex();
    // The bound matters while the list is empty or shorter than the device index: with no rows, 0
    // < 0 fails and nothing is selected.
    if (selected < DevListBox->count() && DevListBox->currentRow() != selected)
        DevListBox->KvrSetItemIndex(selected);
}

void TPXS733MainForm::OfferSimulatedDongle(TSimulatedDongleOffer Offer) {
    // Stored first, because the menu items below are shown or hidden by which callbacks the offer
    // brings.
    FSimulated = std::move(Offer);
    SimDongleItem->setVisible(true);
    SimFingerItem->setVisible(bool(FSimulated.Finger));
    SimFingerDepthMenu->menuAction()->setVisible(bool(FSimulated.SetFingerDepth));
    for (QAction* item : SimFingerDepthMenu->actions())
        item->setChecked(item->data().toInt() == FSimulated.FingerDepth);
    ShowSimDongleItem();
}

void TPXS733MainForm::SimFingerDown(bool Down) {
    if (!FSimulated.Finger) return;
    const THidDevice* selected = KelvraHidTool1->CurrentDevice();
    const bool simulatedInUse =
        selected && KelvraDevList1->Connected() && FSimulated.IsSimulated(selected->Info().Path);
    // Only putting the finger down needs the simulated dongle in use; lifting it is accepted at
    // any time.
    if (Down && !simulatedInUse) {
        MessageBox->KvrAddItem("The simulated finger touches only the simulated dongle's "
                               "sensor: choose File > Plug Simulated Dongle first.",
                               aError);
        // Goes on as a lift instead of returning, so that the menu item loses the check mark the
        // click may have given it.
        Down = false;
    }
    FSimulated.Finger(Down);
    SimFingerItem->setChecked(Down);
}

void TPXS733MainForm::SimDongleItemClick() {
    // Keeps the state that Plug returns, not the one asked for: if plugging in returns false, the
    // caption still offers to plug.
    FSimulated.Plugged = FSimulated.Plug(!FSimulated.Plugged);
    ShowSimDongleItem();
}

void TPXS733MainForm::ShowSimDongleItem() {
    SimDongleItem->setText(FSimulated.Plugged ? "Unplug Simulated Dongle"
                                              : "Plug Simulated Dongle");
}

const QStringList& TPXS733MainForm::UpdaterFoldersForSelected() const {
    const THidDevice* selected = KelvraHidTool1->CurrentDevice();
    // IsSimulated may be empty, so it is tested before it is called.
    const bool simulated =
        selected && FSimulated.IsSimulated && FSimulated.IsSimulated(selected->Info().Path);
    // Both results are members of the form, so the returned reference stays valid as long as the
    // form does.
    return simulated ? FSimulated.UpdaterFolders : FUpdaterFolders;
}
