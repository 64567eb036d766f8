/*
 * Checks how the main window takes up, refuses, loses and regains dongles, with everything
 * simulated in one process. The tests plug virtual dongles into a TSimHidAccess and then read the
 * message list, the device list, the button states and the dialogs recorded by TTestDialogs.
 * Application builds the updater, the windows and the dongle connection in that order, and
 * Settle() or a QTRY_ macro lets the window react to later changes. Firmware acceptance depends on
 * two numbers a test picks: the dongle's version and the updater's minimum.
 */
#include "KvrListBox.h"
#include "MainUnit.h"
#include "ModalDialogs.h"
#include "SimHidAccess.h"
#include "SimUpdater.h"
#include "TestDialogs.h"
#include "VirtualDongle.h"
#include "VirtualPXS733.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each call makes a separate dongle with its own virtual IC, but the serial stays the same unless
// one is passed. Tests that must tell two dongles apart give the second one another serial; a test
// that wants "the same dongle, changed" relies on the default.
std::shared_ptr<TVirtualDongle> Dongle(quint16 ProductID, quint32 Firmware, bool RF = false,
                                       const QString& Serial = "SIM000001") {
    TVirtualDongleConfig config;
    config.Serial = Serial;
    config.ProductID = ProductID;
    config.Firmware = Firmware;
    config.RFModule = RF;
    return std::make_shared<TVirtualDongle>(config, std::make_shared<TVirtualPXS733>());
}

// The application on simulated HID access with a simulated updater whose minimum versions
// are Minimum; no updater at all when Minimum is 0.
struct Application {
    // Members are destroyed in reverse order, so the windows go first and the dialogs, HID access
    // and updater handed to them are still alive at that moment. Keep windows below them.
    TTestDialogs dialogs;
    TSimHidAccess hid;
    std::shared_ptr<TVirtualDongle> dongle;
    std::unique_ptr<TSimUpdater> updater;
    std::unique_ptr<TPXS733Windows> windows;
    // Taken from windows->MainForm and not deleted here; it is usable only while windows exists.
    TPXS733MainForm* form = nullptr;

    // Plugged may be null, which starts the window with no dongle. Before runs once the window
    // exists but before the dongle is plugged, so settings it changes are already in place when
    // the dongle is first examined.
    Application(std::shared_ptr<TVirtualDongle> Plugged, quint32 Minimum,
                const std::function<void(TPXS733MainForm&)>& Before = {})
        : dongle(std::move(Plugged)) {
        QStringList folders;
        if (Minimum > 0) {
            // Has to come before the windows, whose constructor takes the updater's folder. With
            // Minimum 0 the folder list stays empty and the window finds no minimum version to
            // compare with.
            updater = std::make_unique<TSimUpdater>(hid, dongle, Minimum);
            updater->ReplugDelayMs = 10;
            folders << updater->ConfigFolder();
        }
        windows = std::make_unique<TPXS733Windows>(dialogs, hid, folders);
        form = windows->MainForm;
        if (Before) Before(*form);
        if (dongle) hid.Plug(dongle);
        Settle();
    }
    // Runs the event loop three times without waiting, so that work queued by one pass gets its
    // turn in the next. Anything that depends on a delay needs a QTRY_ macro or qWait() instead.
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Lines are trimmed but blank ones are kept as empty strings, so a test comparing the whole
    // list has to count them too.
    QStringList Messages() const {
        QStringList lines;
        for (int i = 0; i < form->MessageBox->count(); ++i)
            lines << form->MessageBox->item(i)->text().trimmed();
        return lines;
    }
    // Not trimmed, unlike Messages(): the leading space is part of the text the tests expect. An
    // empty list gives an empty string.
    QString FirstDongleLine() const {
        return form->DevListBox->count() ? form->DevListBox->item(0)->text() : QString();
    }
    // Start's state is the answer for all four buttons. One that disagrees is reported as a
    // warning in the test log and does not change the result.
    bool StreamingButtonsEnabled() const {
        const bool start = form->StartButton->isEnabled();
        for (QPushButton* b : {form->StreamSetupButton, form->PowerButton, form->StartTMButton})
            if (b->isEnabled() != start) qWarning() << b->objectName() << "differs";
        return start;
    }
};

} // namespace

class TestDongleConnection : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase() { UsePrivateFolders(home); }

    // The boundary case: 0x0105 against a minimum of 0x0105 must pass, so only a lower version
    // counts as outdated.
    void lk600AtExactlyItsMinimumIsAccepted() {
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        QCOMPARE(app.Messages(), QStringList{"Compatible device(s) detected"});
        QVERIFY(app.StreamingButtonsEnabled());
        QVERIFY(app.form->FValidFirmware);
        QCOMPARE(app.FirstDongleLine(), QString(" Kelvra LK600"));
        // The version is shown as high byte, dot, low byte in hex: 0x0105 becomes 01.05.
        QVERIFY(app.form->FInfoStr.startsWith("Firmware Version : 01.05\rVendor ID : 2150"));
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    // One below the boundary: 0x0104 against 0x0105. No answer is prepared for the question, so
    // the dialogs' default applies and no update starts.
    void outdatedDongleIsRefusedAndTheUpdateCanBeDeclined() {
        Application app(Dongle(0x0102, 0x0104), 0x0105);
        QVERIFY(!app.StreamingButtonsEnabled());
        QVERIFY(!app.form->FValidFirmware);
        QVERIFY(app.Messages().contains("USB Dongle firmware is outdated!"));
        QCOMPARE(app.FirstDongleLine(), QString(" Kelvra LK600  -  OUTDATED"));
        QCOMPARE(app.dialogs.shown, QStringList{"The connected USB Dongle firmware is outdated!\n\n"
                                                "Do you want to update the firmware now?"});
        QVERIFY(!app.form->FUpdating); // answered No (the default of the hook is OK, not Yes)
        QVERIFY(app.Messages().contains("Runs stay disabled until the firmware is updated; "
                                        "unplug and replug the dongle to be asked again."));
        QCOMPARE(app.dialogs.details,
                 QStringList{"Installed firmware: 0104; required: 0105 or later."});
    }

    // Built by hand because Application plugs its dongle only after the windows exist. Although
    // FormActivate() is called first, the firmware question must be recorded before the tips.
    void aQuestionAboutTheDongleComesBeforeTheTips() {
        // As at a start: the dongle is there before the windows, the window shows at once.
        TTestDialogs dialogs;
        TSimHidAccess hid;
        const auto dongle = Dongle(0x0102, 0x0104);
        hid.Plug(dongle);
        TSimUpdater updater(hid, dongle, 0x0105);
        TPXS733Windows windows(dialogs, hid, {updater.ConfigFolder()});
        // Under a window manager the window may be active before the first look at the
        // dongles has run.
        windows.MainForm->FormActivate();
        windows.MainForm->show();
        QTRY_COMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown, (QStringList{"The connected USB Dongle firmware is outdated!\n\n"
                                             "Do you want to update the firmware now?",
                                             "THintTipsForm"}));
    }

    void updaterRunsEndToEnd() {
        Application app(Dongle(0x0102, 0x0100), 0x0105); // refused, the offer declined
        // Plug it again, this time answering Yes.
        app.dialogs.shown.clear();
        // The list was cleared just above because the constructor already recorded the declined
        // offer; the count of one further down covers this second plug-in alone.
        app.dialogs.answers = {QMessageBox::Yes};
        // The window has to notice the departure before the dongle returns, hence the Settle()
        // between the two: the question is asked again for a new plug-in.
        app.hid.Unplug(app.dongle);
        Application::Settle();
        app.hid.Plug(app.dongle);
        Application::Settle();
        QVERIFY(app.form->FUpdating);
        QCOMPARE(app.Messages().last(), QString("Updating Firmware..."));
        // The updater program runs, the dongle goes, comes back current.
        QTRY_COMPARE_WITH_TIMEOUT(app.Messages().last(), QString("Firmware update completed"),
                                  10000);
        QVERIFY(!app.form->FUpdating);
        QVERIFY(app.StreamingButtonsEnabled());
        QCOMPARE(app.dialogs.shown.size(), 1); // one question, none while it was away
        // Looks only at what follows the start of the update, since the unplugging by hand above
        // may have logged the same "no device" line.
        const QStringList since =
            app.Messages().mid(app.Messages().lastIndexOf("Updating Firmware..."));
        QVERIFY(!since.contains("No compatible device(s) connected!"));
        QCOMPARE(app.updater->Dongle()->Config().Firmware, 0x0105u);
    }

    // Firmware 0x0203 has the low byte 3, which meets a minimum of 3 and misses 4. Compared as a
    // whole, 0x0203 is 515 and would pass both, so the second case is the one that proves the
    // rule.
    void rfModuleComparesTheLowByteOnly() {
        struct Case {
            quint32 minimum;
            bool accepted;
        };
        for (const Case& c : {Case{3, true}, Case{4, false}}) {
            Application app(Dongle(0x0102, 0x0203, true), c.minimum);
            QCOMPARE(app.StreamingButtonsEnabled(), c.accepted);
            // The dongle was created with 0x0102; with the RF module present the form has to hold
            // 0x0104 instead.
            QCOMPARE(app.form->FProductID, 0x0104);
            QVERIFY(app.Messages().contains("RF module detected"));
            QVERIFY(app.FirstDongleLine().startsWith(" Kelvra - RM800"));
            QCOMPARE(app.form->FInfoStr, QString("Firmware Version : 02.03"));
        }
    }

    // 0x0100 is below the minimum and would be refused. The check is switched off through Before,
    // because the constructor plugs the dongle right afterwards.
    void engineeringPanelSkipsTheCheck() {
        Application app(Dongle(0x0102, 0x0100), 0x0105,
                        [](TPXS733MainForm& form) { form.FFirmwareCheck = false; });
        QVERIFY(app.StreamingButtonsEnabled());
        QVERIFY(app.dialogs.shown.isEmpty());
        QVERIFY(app.form->FInfoStr.isEmpty()); // not rebuilt without a check
    }

    void unpluggingTheStreamingDongleResetsTheRun() {
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        app.form->Session->SetReconnectLimit(0); // the run ends at once
        app.form->StartButton->click();
        QVERIFY(app.form->Session->State().Streaming);
        app.hid.Unplug(app.dongle);
        Application::Settle();
        // With no dongle left, the last line says how to go on.
        QCOMPARE(
            app.Messages().mid(app.Messages().size() - 3),
            QStringList({"Streaming device disconnected!", "No compatible device(s) connected!",
                         "Plug in a Configuration Tool, or choose File > Plug Simulated "
                         "Dongle to try the application without one."}));
        QCOMPARE(app.form->StartButton->text(), QString("Start"));
        QCOMPARE(app.form->PowerButton->text(), QString("Power On"));
        QVERIFY(!app.form->PauseButton->isEnabled());
        QVERIFY(!app.form->Session->State().Streaming);
        QVERIFY(app.form->FValidFirmware); // kept when all dongles are gone
    }

    void aRunWaitsForItsDongleAndIsPutBackWhenItReturns() {
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        app.form->StartButton->click();
        // Paused on purpose: the restored run must come back paused, which a run left streaming
        // could not show.
        app.form->PauseButton->click();
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(app.form->Session->State().Waiting);
        // Waiting: Stop and the power end it, nothing else is offered.
        QVERIFY(app.Messages().contains("Dongle SIM000001 unplugged; waiting for it to return"));
        QCOMPARE(app.form->StartButton->text(), QString("Stop"));
        QCOMPARE(app.form->PowerButton->text(), QString("Power Off"));
        QVERIFY(app.form->StartButton->isEnabled() && app.form->PowerButton->isEnabled());
        QVERIFY(!app.form->PauseButton->isEnabled() && !app.form->StartTMButton->isEnabled());
        QVERIFY(!app.form->CommsCombo->isEnabled());
        QCOMPARE(app.form->RunStatus->text(), QString("Waiting for dongle"));

        // Another dongle meanwhile is listed, not taken over.
        auto other = Dongle(0x0102, 0x0105, false, "SIM000002");
        // Same product and firmware as the run's dongle, so the serial is what sets it apart.
        app.hid.Plug(other);
        QTRY_COMPARE(app.form->DevListBox->count(), 1);
        // Something that must not happen can't be polled for, so this waits twice the settle time,
        // long enough for a wrong takeover to show.
        QTest::qWait(2 * TRunSession::RestoreSettleMs);
        QVERIFY(app.form->Session->State().Waiting);
        QVERIFY(!other->State().Powered);

        // The run's own dongle comes back: selected, and the run is paused again on it.
        app.hid.Plug(app.dongle);
        QTRY_VERIFY(!app.form->Session->State().Waiting);
        QCOMPARE(app.form->DevListBox->count(), 2);
        QCOMPARE(app.form->KelvraHidTool1->SerialNumber(), QString("SIM000001"));
        // The row isn't fixed to a number; what matters is that the highlighted entry and the
        // device in use are the same one.
        QCOMPARE(app.form->DevListBox->currentRow(),
                 app.form->KelvraHidTool1->CurrentDeviceIndex());
        QVERIFY(app.Messages().last().startsWith("Dongle SIM000001 returned after "));
        QVERIFY(app.Messages().last().endsWith(" s: run restored (paused, 1-Wire)"));
        QCOMPARE(app.form->PauseButton->text(), QString("Resume"));
        QVERIFY(app.form->PauseButton->isEnabled());
        // Powered without streaming is what a paused run looks like from the dongle's side.
        QVERIFY(app.dongle->State().Powered && !app.dongle->State().Streaming);
        app.form->PauseButton->click();
        QVERIFY(app.dongle->State().Streaming);
        app.form->StartButton->click(); // Stop
    }

    // Covers three ends of a wait: Stop, a return that is refused, and closing the window.
    void theWaitEndsWithStopOrARefusedReturn() {
        for (const bool refused : {false, true}) {
            Application app(Dongle(0x0102, 0x0105), 0x0105);
            app.form->StartButton->click();
            app.hid.Unplug(app.dongle);
            QTRY_VERIFY(app.form->Session->State().Waiting);
            if (refused) {
                // It comes back with an older firmware (the update offered is declined).
                auto older = Dongle(0x0102, 0x0104);
                // Carries the default serial, so it is recognised as the run's dongle, but 0x0104
                // is below the minimum of 0x0105. The wait must then end without powering it.
                app.hid.Plug(older);
                QTRY_VERIFY(!app.form->Session->State().Waiting);
                QVERIFY(app.Messages().contains(
                    "Dongle SIM000001 returned but cannot be used; the run ended"));
                QVERIFY(!older->State().Powered);
            } else {
                app.form->StartButton->click();
                QCOMPARE(app.Messages().last(),
                         QString("Stopped waiting for dongle SIM000001; the run ended"));
            }
            QCOMPARE(app.form->StartButton->text(), QString("Start"));
            QCOMPARE(app.form->PowerButton->text(), QString("Power On"));
            QVERIFY(app.form->CommsCombo->isEnabled());
        }
        // Closed while waiting, with the dongle returning just then.
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        app.form->StartButton->click();
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(app.form->Session->State().Waiting);
        // No Settle() here: the return is still unhandled when the window closes. Nothing is
        // compared afterwards; the test passes if closing and tearing down go through.
        app.hid.Plug(app.dongle);
        app.form->close();
    }

    void theSimulatedDongleIsPluggedFromTheFileMenu() {
        // No updater is installed: the simulated dongle is checked against its own.
        Application app(nullptr, 0);
        QVERIFY(!app.form->SimDongleItem->isVisible());
        auto simulated = Dongle(0x0102, 0x0105);
        TSimUpdater updater(app.hid, simulated, 0x0105);
        // The first callback plugs or unplugs the dongle and returns whether it is now in; the
        // second recognises the simulated dongle by its device path. The folder supplies the
        // minimum version that this window otherwise lacks.
        app.form->OfferSimulatedDongle(
            {[&](bool In) {
                 In ? app.hid.Plug(simulated) : app.hid.Unplug(simulated);
                 return In;
             },
             [&](const QString& Path) { return Path == simulated->Info().Path; },
             {updater.ConfigFolder()},
             false,
             {},
             {}});
        QVERIFY(app.form->SimDongleItem->isVisible());
        QCOMPARE(app.form->SimDongleItem->text(), QString("Plug Simulated Dongle"));
        app.form->SimDongleItem->trigger();
        QTRY_COMPARE(app.form->DevListBox->count(), 1);
        QVERIFY(app.StreamingButtonsEnabled());
        QCOMPARE(app.form->SimDongleItem->text(), QString("Unplug Simulated Dongle"));
        app.form->SimDongleItem->trigger();
        QTRY_COMPARE(app.form->DevListBox->count(), 0);
        QCOMPARE(app.form->SimDongleItem->text(), QString("Plug Simulated Dongle"));
        QVERIFY(app.Messages().last().contains("File > Plug Simulated Dongle"));
    }

    // The device list never becomes empty here, so the end of the run has to be noticed from the
    // streaming dongle itself going away.
    void unpluggingTheStreamingDongleIsSeenWhileAnotherStays() {
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        TVirtualDongleConfig config;
        config.ProductID = 0x0102;
        config.Serial = "SIM000002";
        auto other = std::make_shared<TVirtualDongle>(config, std::make_shared<TVirtualPXS733>());
        app.hid.Plug(other);
        Application::Settle();
        // Without a limit of 0 the run would wait for its dongle instead of ending, and the other
        // one would not be taken.
        app.form->Session->SetReconnectLimit(0);
        app.form->StartButton->click();
        QVERIFY(app.dongle->State().Streaming);
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(app.Messages().contains("Streaming device disconnected!"));
        QCOMPARE(app.form->StartButton->text(), QString("Start"));
        QCOMPARE(app.form->PowerButton->text(), QString("Power On"));
        QVERIFY(!app.form->PauseButton->isEnabled());
        QVERIFY(!app.form->Session->State().Streaming);
        // The dongle that stayed is taken and runs.
        QCOMPARE(app.form->KelvraHidTool1->SerialNumber(), QString("SIM000002"));
        app.form->StartButton->click();
        QVERIFY(other->State().Streaming);
        app.form->StartButton->click();
    }

    // Index 1 is selected before the plug-in, so the 3.3 V seen afterwards was set in response to
    // the dongle. Product 0x0102 locks the choice, while 0x0105 leaves it open.
    void fixedSupplyModelsGoBackTo3V3() {
        Application app(Dongle(0x0102, 0x0105), 0x0105,
                        [](TPXS733MainForm& form) { form.VoltageCombo->setCurrentIndex(1); });
        QCOMPARE(app.form->VoltageCombo->currentText(), QString("3.3 V"));
        QVERIFY(!app.form->VoltageCombo->isEnabled());
        QVERIFY(app.Messages().contains("Voltage changed successfully"));

        // The first 0x0105 is the product, the second the firmware version.
        Application lk620(Dongle(0x0105, 0x0105), 0x0105);
        QVERIFY(lk620.form->VoltageCombo->isEnabled());
    }

    // The firmware meets the minimum, so it is the product ID alone that keeps the buttons
    // disabled.
    void foreignProductIsListedSilently() {
        Application app(Dongle(0x0201, 0x0105), 0x0105);
        QCOMPARE(app.form->DevListBox->count(), 1);
        QVERIFY(app.Messages().isEmpty());
        QVERIFY(!app.StreamingButtonsEnabled());
        QVERIFY(!app.form->FValidFirmware);
    }

    void missingMinimumVersionsRefuseWithTheDialog() {
        Application app(Dongle(0x0102, 0x0105), 0);
        QCOMPARE(app.Messages(), QStringList({"Compatible device(s) detected", "",
                                              "Error checking USB Dongle firmware version!", ""}));
        QCOMPARE(app.dialogs.shown,
                 QStringList{"Error checking USB Dongle firmware version!\nPlease reinstall the "
                             "application or contact Kelvra for support."});
        QVERIFY(!app.StreamingButtonsEnabled());
    }

    // Again the firmware would pass; the product is refused for what it is, with two dialogs in
    // this order.
    void lk510IsRefused() {
        Application app(Dongle(0x0101, 0x0105), 0x0105);
        QVERIFY(app.Messages().contains("The LK510 is not supported by the application!"));
        QCOMPARE(app.dialogs.shown,
                 QStringList({"The connected Configuration Tool might not be fully supported by "
                              "this application!",
                              "The LK510 is not supported by this application!"}));
        QVERIFY(!app.StreamingButtonsEnabled());
        QVERIFY(!app.form->FValidFirmware);
    }

    void dongleThatCannotBeOpenedIsExplainedOncePerPlugIn() {
        auto dongle = Dongle(0x0102, 0x0105);
        // Set before Application plugs the dongle, so that the very first attempt to open it
        // fails.
        dongle->SetOpenError("permission denied (install the udev rule for the dongles)");
        Application app(dongle, 0x0105);
        // Counts over the whole message list, which is never cleared here: 2 at the end means
        // exactly one further explanation since the first.
        auto udevLines = [&app] {
            return app.Messages().filter("packaging/udev/70-kelvra-dongles.rules").size();
        };
        QCOMPARE(udevLines(), 1);
        app.hid.Plug(Dongle(0x0105, 0x0105)); // another change: not said again
        Application::Settle();
        QCOMPARE(udevLines(), 1);
        app.hid.Unplug(dongle);
        Application::Settle();
        app.hid.Plug(dongle); // plugged in again: said again
        Application::Settle();
        QCOMPARE(udevLines(), 2);
    }

    void devListClickKeepsTheFirstDongleSelected() {
        Application app(Dongle(0x0102, 0x0105), 0x0105);
        app.hid.Plug(Dongle(0x0105, 0x0105));
        Application::Settle();
        QCOMPARE(app.form->DevListBox->count(), 2);
        app.form->DevListBox->setCurrentRow(1);
        // Called directly because setCurrentRow() moves the selection without emitting a click.
        // The handler must put the row back from 1 to 0.
        app.form->DevListBoxClick();
        QCOMPARE(app.form->DevListBox->currentRow(), 0);
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDongleConnection)
#include "test_DongleConnection.moc"
