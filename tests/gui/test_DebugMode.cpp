#include "ConfigurationView.h"
#include "FullDisk.h"
#include "HIDToolsErrorCodes.h"
#include "SimulatedApplication.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Streaming over I2C from "Start (Debug)", which sets the STREAM bit.
void StartI2C(Application& App) {
    App.form->StartTMButton->click();
    QCOMPARE(App.LastMessage(), QString("Device streaming started"));
}

QLineEdit* Edit(Application& App, int Bank, int Bit) {
    return App.form->FFuseBank[size_t(Bank)][size_t(Bit)];
}

// A bank as its edits show it, bit 7 first.
QString Shown(Application& App, int Bank) {
    QString bits;
    for (int bit = 7; bit >= 0; --bit)
        bits += Edit(App, Bank, bit)->text();
    return bits;
}

void SetShown(Application& App, int Bank, quint8 Value) {
    for (int bit = 0; bit < 8; ++bit)
        Edit(App, Bank, bit)->setText(Value & (1 << bit) ? "1" : "0");
}

// Writes Banks in debug mode and resumes streaming: they are the banks saved.
void SaveBanks(Application& App, const FuseBanks::TBanks& Banks) {
    App.form->EnterTMButton->click();
    for (int bank = 0; bank < 5; ++bank)
        SetShown(App, bank, Banks[size_t(bank)]);
    App.form->WriteButton->click();
    App.form->StartButton->click(); // "Resume"
    App.form->MessageBox->clear();
}

// The requests of one command code since the list was last cleared, payload only.
QList<QByteArray> Payloads(Application& App, quint8 Code) {
    QList<QByteArray> payloads;
    for (const QByteArray& r : App.dongle->Requests())
        if (quint8(r[2]) == Code) payloads << r.mid(4, quint8(r[3]));
    return payloads;
}

// Whether the five banks were read at register 0x10 since the list was last cleared.
bool ReadsTheBanks(Application& App) {
    for (const QByteArray& r : App.dongle->Requests())
        if (quint8(r[2]) == DongleCode::I2CRead && r.mid(3, 3) == QByteArray("\x01\x10\x05", 3))
            return true;
    return false;
}

QByteArray Bytes(std::initializer_list<int> Values) {
    QByteArray bytes;
    for (int v : Values)
        bytes += char(v);
    return bytes;
}

// The controls that debug mode switches, as "on"/"-" in the order of the state table:
// the shown bit edits, "Enter Debug Mode", "Resume Streaming", Start with its caption,
// the other streaming controls.
QString DebugState(Application& App) {
    TPXS733MainForm& f = *App.form;
    auto on = [](const QWidget* w) { return w->isEnabled() ? "on" : "-"; };
    return QStringLiteral("bits:%1 enter:%2 resume:%3 %4:%5 others:%6%7%8%9")
        .arg(on(f.FFuseBank[0][0]))
        .arg(on(f.EnterTMButton))
        .arg(on(f.ContinueStrButton))
        .arg(f.StartButton->text())
        .arg(on(f.StartButton))
        .arg(on(f.StreamSetupButton))
        .arg(on(f.PauseButton))
        .arg(on(f.PowerButton))
        .arg(on(f.VoltageCombo));
}

const QString DebugMode = "bits:on enter:- resume:on Resume:on others:----";
const QString StreamingI2C = "bits:- enter:on resume:- Stop:on others:onononon";

} // namespace

class TestDebugMode : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase() { UsePrivateFolders(home); }

    void entryShowsTheBanksAndResumeStreamsWithThem() {
        Application app;
        StartI2C(app);
        QCOMPARE(DebugState(app), StreamingI2C);
        QVERIFY(app.form->ReadStrapButton->isEnabled());

        app.dongle->ClearRequests();
        app.form->EnterTMButton->click();
        QCOMPARE(app.LastMessage(), QString("Device in Debug Mode"));
        QCOMPARE(DebugState(app), DebugMode);
        QVERIFY(app.ic->InTestMode());
        QVERIFY(!app.dongle->State().Streaming);
        QVERIFY(Payloads(app, DongleCode::CommsWrite).isEmpty()); // nothing written
        // The fuses' banks, with the STREAM bit the debug start set.
        QCOMPARE(Shown(app, 0), QString("01001000"));
        QCOMPARE(Shown(app, 1), QString("00000001")); // a cold start loads the fuses
        QCOMPARE(Shown(app, 2), QString("00100100"));
        QCOMPARE(Shown(app, 3), QString("00000011"));
        QVERIFY(Edit(app, 3, 3)->isEnabled());
        QVERIFY(!Edit(app, 3, 4)->isEnabled() && !Edit(app, 3, 4)->isVisibleTo(app.form));
        QVERIFY(!Edit(app, 4, 0)->isEnabled());

        // Bank 1 with the STREAM bit cleared: the return sets it again before leaving test
        // mode, and the stream comes back.
        SetShown(app, 0, 0x5A);
        SetShown(app, 1, 0x00);
        app.dongle->ClearRequests();
        app.form->StartButton->click(); // reads "Resume"
        QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                 QStringList({"Data written successfully", "Streaming resumed"}));
        QCOMPARE(Payloads(app, DongleCode::CommsWrite).mid(0, 2),
                 QList<QByteArray>({Bytes({0x10, 0x5A}), Bytes({0x11, 0x00})}));
        QCOMPARE(Payloads(app, DongleCode::CommsWrite).last(), Bytes({0x11, 0x04}));
        QCOMPARE(DebugState(app), StreamingI2C);
        QVERIFY(!app.ic->InTestMode());
        QCOMPARE(app.ic->Banks()[0], quint8(0x5A));
        QTRY_VERIFY(app.dongle->State().Streaming && app.ic->Streams());

        // Entering again puts the written banks back instead of reading the IC.
        app.dongle->ClearRequests();
        app.form->EnterTMButton->click();
        QVERIFY(!ReadsTheBanks(app));
        QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                 QStringList({"Data written successfully", "Device in Debug Mode"}));
        QCOMPARE(Shown(app, 0), QString("01011010"));
        QCOMPARE(Shown(app, 1), QString("00000000"));
        QCOMPARE(app.ic->Banks()[1], quint8(0x00)); // written back in test mode
    }

    // The IC's configuration saved to a file, and a changed file applied and read back.
    void aConfigurationIsSavedOpenedAndApplied() {
        Application app;
        QTemporaryDir dir;
        app.form->SaveConfigurationItem->trigger(); // not in debug mode yet
        QVERIFY(
            app.LastMessage().startsWith("The configuration is read and written in debug mode"));
        StartI2C(app);
        app.form->EnterTMButton->click();
        app.dialogs.savePath = dir.filePath("tuned.pxs733cfg");
        app.form->SaveConfigurationItem->trigger();
        QFile file(app.dialogs.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        QVERIFY2(text.contains("\nname = tuned\nnote = \nlink = i2c\n"), text.constData());
        QVERIFY(text.contains("\nbank0 = 48  # TARGET, DEBOUNCE=2\n"));
        file.close();
        // The fuses are in force, as the file just saved holds them: it is named.
        QCOMPARE(app.form->ConfigurationInForce(), QString("tuned.pxs733cfg (48 01 24 03 00)"));
        QVERIFY(app.form->LinkStatus->text().endsWith(", tuned.pxs733cfg (48 01 24 03 00)"));
        {
            // On a full disk: said once, the old file kept.
            TFullDisk disk;
            disk.Put("old.pxs733cfg", "old");
            disk.Fill();
            app.dialogs.shown.clear();
            app.dialogs.savePath = disk.FilePath("old.pxs733cfg");
            app.form->SaveConfigurationItem->trigger();
            QCOMPARE(app.dialogs.shown.size(), 1);
            QVERIFY2(app.dialogs.shown[0].endsWith(": " + disk.Reason()),
                     qPrintable(app.dialogs.shown[0]));
            QCOMPARE(disk.Read("old.pxs733cfg"), QByteArray("old"));
        }

        // Opened: the IC beside the file, then applied.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            text.replace("bank0 = 48", "bank0 = 08").replace("strap_at = 0A", "strap_at = 0C"));
        file.close();
        const auto apply = [](QDialog& Dialog) {
            Dialog.findChild<QPushButton*>("ApplyButton")->click();
        };
        app.dialogs.act = apply;
        app.dialogs.openPaths = {file.fileName()};
        SetShown(app, 2, 0x27); // typed, not written: the IC still holds 24
        app.form->OpenConfigurationItem->trigger();
        auto* view = app.form->findChild<TConfigurationView*>();
        QVERIFY(view);
        QCOMPARE(view->SummaryLabel->text(),
                 QString("2 differences, highlighted. The IC holds the left side; the editor has "
                         "2 bits not yet written."));
        QCOMPARE(app.ic->Banks()[0], 0x08);
        QCOMPARE(app.ic->Indirect(0x53), 0x0C);
        QCOMPARE(Shown(app, 0), QString("00001000"));
        QCOMPARE(app.LastMessage(),
                 QString("Configuration tuned.pxs733cfg written to the IC and read back"));
        // What is measured from now on names it, once the banks are in force; changed bits
        // make it "modified".
        app.form->StartButton->click(); // "Resume": the banks are in force
        QCOMPARE(app.form->ConfigurationInForce(), QString("tuned.pxs733cfg (08 01 24 03 00)"));
        QVERIFY(app.form->LinkStatus->text().endsWith(", tuned.pxs733cfg (08 01 24 03 00)"));
        app.form->EnterTMButton->click();
        // Listed under Recent Configurations, from where it opens again.
        const QList<QAction*> recent = app.form->RecentConfigurationsMenu->actions();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0]->text(), QString("tuned.pxs733cfg"));
        app.form->MessageBox->clear();
        recent[0]->trigger();
        QCOMPARE(app.LastMessage(),
                 QString("Configuration tuned.pxs733cfg written to the IC and read back"));

        // A bank write that does not stick is told, with the bits, and the IC's bits shown.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.replace("bank0 = 08", "bank0 = 0C"));
        file.close();
        app.ic->SetStuckBank(0);
        app.dialogs.openPaths = {file.fileName()};
        app.form->OpenConfigurationItem->trigger();
        QCOMPARE(app.LastMessage(), QString("The IC did not take the configuration: bank 0 bit 2 "
                                            "(DEBOUNCE0): 1 -> 0"));
        QCOMPARE(Shown(app, 0), QString("00001000"));
        app.ic->SetStuckBank(std::nullopt);
        // The streamed values apply at once, as the Setup dialog's Apply does; the supply
        // (a change switches the IC off) once the run has ended.
        QByteArray other = text;
        other.replace("supply = 3.3", "supply = 1.8");
        const qsizetype stream = other.indexOf("\nstream = ") + 1;
        other.replace(stream, other.indexOf('\n', stream) - stream, "stream = count prox_touch");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(other);
        file.close();
        app.dialogs.openPaths = {file.fileName()};
        app.form->OpenConfigurationItem->trigger();
        QCOMPARE(app.LastMessage(), QString("When this run ends the link and supply are set as "
                                            "the file asks (supply: 3.3 V -> 1.8 V)."));
        QCOMPARE(app.form->Session->StreamSetUp().Choice(),
                 (TStreamChoice{true, false, true, false}));
        QCOMPARE(app.ic->Banks()[0], 0x0C);
        QCOMPARE(app.form->VoltageCombo->currentText(), QString("3.3 V"));
        // Closed without Apply: nothing written.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.replace("bank0 = 0C", "bank0 = 08"));
        file.close();
        app.dialogs.act = [](QDialog& Dialog) { Dialog.reject(); };
        app.dialogs.openPaths = {file.fileName()};
        app.form->OpenConfigurationItem->trigger();
        QCOMPARE(app.ic->Banks()[0], 0x0C);
        app.form->StartButton->click(); // "Resume"
        app.form->StartButton->click(); // "Stop": now the supply is set as the file asked
        QCOMPARE(app.form->VoltageCombo->currentText(), QString("1.8 V"));
        QVERIFY(std::abs(app.dongle->State().Volts - 1.8) < 0.01);
    }

    void savedBanksShowBitByBit() {
        // Which saved banks are written back is the session's; the window shows them.
        Application app;
        StartI2C(app);
        SaveBanks(app, {0xA5, 0, 0, 0, 0});
        app.form->EnterTMButton->click();
        QStringList edits;
        for (int n = 8; n >= 1; --n)
            edits << app.form->findChild<QLineEdit*>(QStringLiteral("F0Edit%1").arg(n))->text();
        QCOMPARE(edits.join(""), QString("10100101"));
    }

    void writeAllSoftAndHardConfig() {
        Application app;
        StartI2C(app);
        app.form->EnterTMButton->click();
        // An empty edit or one holding anything but "1" is a clear bit.
        SetShown(app, 2, 0xFF);
        Edit(app, 2, 0)->setText("");
        Edit(app, 2, 1)->setText("x");
        SetShown(app, 4, 0x81); // hidden, written all the same
        app.form->WriteButton->click();
        QCOMPARE(app.LastMessage(), QString("Data written successfully"));
        QCOMPARE(app.ic->Banks()[2], quint8(0xFC));
        QCOMPARE(app.ic->Banks()[4], quint8(0x81));
        QCOMPARE(app.form->Session->SavedBanks()[2], quint8(0xFC));

        // Soft Config reads banks 0 to 3; bank 4's edits keep their text.
        SetShown(app, 0, 0x00);
        SetShown(app, 4, 0x00);
        app.form->ReadButton->click();
        QCOMPARE(app.LastMessage(), QString("Device data read successfully"));
        QCOMPARE(Shown(app, 0), QString("01001000"));
        QCOMPARE(Shown(app, 4), QString("00000000"));

        // Hard Config forgets banks 0 to 3 and reads what the IC starts with.
        app.form->DeviceDefaultsButton->click();
        QCOMPARE(app.LastMessage(), QString("Defualt device values restored"));
        QCOMPARE(app.form->Session->SavedBanks(), (FuseBanks::TBanks{0, 0, 0, 0, 0x81}));
        QCOMPARE(Shown(app, 2), QString("00100100"));
        QCOMPARE(DebugState(app), DebugMode);

        // Powering off forgets the written banks: the next entry reads the IC.
        app.form->WriteButton->click();
        app.form->StartButton->click(); // "Resume"
        app.form->StartButton->click(); // "Stop"
        QCOMPARE(app.form->Session->SavedBanks(), FuseBanks::TBanks{});
    }

    void failuresReportTheirTextAndKeepTheWindowConsistent() {
        {
            // The stream does not restart at the end of the return.
            Application app;
            StartI2C(app);
            app.form->EnterTMButton->click();
            app.Fail(DongleCode::StartStreaming, 0x0C01);
            app.form->ContinueStrButton->click();
            const QStringList lines = app.Messages().mid(app.Messages().size() - 3);
            QCOMPARE(lines, QStringList({"Data written successfully", GetErrorText(0x0C01),
                                         "Error communicating with Device"}));
            QCOMPARE(app.dialogs.shown, QStringList{"Unable to start device streaming!"});
            QCOMPARE(DebugState(app), StreamingI2C); // only the messages tell
        }
        {
            // Write All fails at bank 2: banks 0 and 1 are written, the saved ones kept.
            Application app;
            StartI2C(app);
            app.form->EnterTMButton->click();
            const FuseBanks::TBanks before = app.ic->Banks();
            for (int bank = 0; bank < 5; ++bank)
                SetShown(app, bank, quint8(0x11 * (bank + 1)));
            TDongleFaults faults;
            faults.FailAfter = 2;
            faults.FailCode = 0x0B01;
            app.dongle->SetFaults(faults);
            app.form->WriteButton->click();
            QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                     (QStringList{"Error communicating with Device",
                                  "Banks 0 to 1 were written; bank 2 and those after it were "
                                  "not."}));
            QCOMPARE(app.ic->Banks()[0], quint8(0x11));
            QCOMPARE(app.ic->Banks()[1], quint8(0x22));
            QCOMPARE(app.ic->Banks()[2], before[2]);
            QCOMPARE(app.ic->Banks()[4], before[4]);
            QCOMPARE(app.form->Session->SavedBanks(), FuseBanks::TBanks{});
        }
        {
            // The IC does not enter test mode: the run ends, the IC is off.
            Application app;
            StartI2C(app);
            app.Fail(DongleCode::EnterTM, 0x0401);
            app.form->EnterTMButton->click();
            QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                     QStringList({GetErrorText(0x0401), "Unabled to enter Debug Mode!"}));
            QCOMPARE(app.State(), "Start/tm/Pause:off/Power On/link ----");
            QCOMPARE(DebugState(app), "bits:- enter:- resume:- Start:on others:on-onon");
            QVERIFY(!app.form->ReadStrapButton->isEnabled());
            QVERIFY(!app.ic->Powered());
        }
    }

    void debugModeEndsWithThePowerOrTheDongle() {
        for (const bool unplug : {false, true}) {
            Application app;
            app.form->Session->SetReconnectLimit(0); // the run ends at once
            StartI2C(app);
            app.form->EnterTMButton->click();
            if (unplug) {
                app.hid.Unplug(app.dongle);
                QTRY_VERIFY(app.Messages().contains("No compatible device(s) connected!"));
            } else {
                // F4 works although the power button is disabled.
                app.form->show();
                QTest::keyClick(app.form->windowHandle(), Qt::Key_F4);
            }
            QVERIFY(!app.form->ContinueStrButton->isEnabled());
            QVERIFY(!app.form->EnterTMButton->isEnabled());
            QVERIFY(!app.form->FFuseBank[0][0]->isEnabled());
            QVERIFY(!app.form->Session->State().Streaming && !app.form->Session->State().PowerOn);
            QCOMPARE(app.form->StartButton->text(), QString("Start"));
            QVERIFY(app.form->StreamSetupButton->isEnabled());
            if (!unplug) {
                QCOMPARE(app.LastMessage(), QString("Device powered off"));
                QVERIFY(!app.ic->Powered());
            }
        }
    }

    // Bits edited but never written, then a replug: the editor shows what the IC holds
    // once the dongle is back, not the bits it never took.
    void aReplugInDebugModeShowsTheBanksTheICHolds() {
        Application app;
        StartI2C(app);
        app.form->EnterTMButton->click();
        SetShown(app, 2, 0x5A);
        app.form->WriteButton->click();
        SetShown(app, 2, 0xFF); // not written
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(app.form->Session->State().Waiting);
        app.ic->SetStuckBank(2); // the IC keeps its fuse there
        app.hid.Plug(app.dongle);
        QTRY_VERIFY_WITH_TIMEOUT(!app.form->Session->State().Waiting, 5000);
        QCOMPARE(DebugState(app), DebugMode);
        QCOMPARE(Shown(app, 2), QString("00100100"));
        app.ic->SetStuckBank(std::nullopt);
    }

    void entryFromAPauseStreamsAgainAfterwards() {
        Application app;
        StartI2C(app);
        app.form->PauseButton->click();
        app.form->EnterTMButton->click();
        QCOMPARE(app.LastMessage(), QString("Device in Debug Mode"));
        app.form->ContinueStrButton->click();
        QCOMPARE(app.LastMessage(), QString("Streaming resumed"));
        QCOMPARE(app.State(), "Stop/-/Pause:on/Power Off/- SPT-");
        QTRY_VERIFY(app.dongle->State().Streaming);
    }

    void keysMoveThroughTheBits() {
        Application app;
        app.form->show();
        QApplication::setActiveWindow(app.form);
        QVERIFY(QTest::qWaitForWindowActive(app.form));
        StartI2C(app);
        app.form->EnterTMButton->click();

        struct Case {
            int bank, bit;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* text; // of the edit afterwards
            int focusBank, focusBit;
        } const cases[] = {
            {0, 7, Qt::Key_1, {}, "1", 1, 0}, // next: the first bit of the next bank
            {0, 2, Qt::Key_0, {}, "0", 0, 3}, // next: one to the left
            {3, 3, Qt::Key_1, {}, "1", 3, 3}, // the last edit shown keeps the focus
            {0, 3, Qt::Key_X, {}, "1", 0, 3}, // dropped
            {0, 3, Qt::Key_V, Qt::ControlModifier, "1", 0, 3}, // no pasting
            {0, 3, Qt::Key_Backspace, {}, "", 0, 2},
            {0, 0, Qt::Key_Backspace, {}, "", 0, 0}, // the first edit keeps the focus
            {1, 7, Qt::Key_Return, {}, "1", 2, 0},
            {1, 0, Qt::Key_Return, Qt::ShiftModifier, "1", 0, 7},
            {0, 4, Qt::Key_Left, {}, "1", 0, 5},
            {0, 4, Qt::Key_Right, {}, "1", 0, 3},
        };
        for (const Case& c : cases) {
            SetShown(app, c.bank, 0xFF);
            QLineEdit* edit = Edit(app, c.bank, c.bit);
            edit->clearFocus();
            edit->setFocus(Qt::TabFocusReason); // selects the text, as a click does
            QVERIFY(edit->hasSelectedText());
            QTest::keyClick(edit, c.key, c.modifiers);
            const QString where = QStringLiteral("bank %1 bit %2 key %3")
                                      .arg(c.bank)
                                      .arg(c.bit)
                                      .arg(QKeySequence(c.key | c.modifiers).toString());
            QVERIFY2(edit->text() == c.text, qPrintable(where + ": " + edit->text()));
            QVERIFY2(QApplication::focusWidget() == Edit(app, c.focusBank, c.focusBit),
                     qPrintable(where + ": focus on " + QApplication::focusWidget()->objectName()));
        }
        // A click selects the whole text.
        QLineEdit* edit = Edit(app, 2, 5);
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(edit->selectedText(), edit->text());
    }
};

QTEST_MAIN(TestDebugMode)
#include "test_DebugMode.moc"
