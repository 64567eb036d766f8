/*
 * Runs the main window against a simulated dongle and checks that its buttons, menu, shortcuts,
 * labels and bar chart agree with the state of the run. A test typically builds an Application,
 * clicks or sends keys, then compares the captions and flags, joined into one text, with constants
 * such as Idle and Streaming, or reads the messages, dialogs and labels. Faults are set on the
 * dongle, or armed from a subscription to the requests sent, so that a failure hits a chosen step.
 * Samples come in through the event loop, so checks on them wait with the QTRY macros, while a
 * click's own messages and captions are compared at once.
 */
#include "CategoryPanel.h"
#include "HIDToolsErrorCodes.h"
#include "KelvraHIDTool.h"
#include "KelvraPXS731.h"
#include "KvrListBox.h"
#include "MainUnit.h"
#include "ModalDialogs.h"
#include "ScopeUnit.h"
#include "SimHidAccess.h"
#include "SimUpdater.h"
#include "SimulatedApplication.h"
#include "StreamSetupUnit.h"
#include "TestDialogs.h"
#include "VirtualDongle.h"
#include "VirtualPXS733.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <memory>

namespace {

// What Application::State() returns in each state: captions and enabled controls split by slashes,
// then four flag places with a dash for one not set. From Streaming to Paused the third flag goes
// and the fourth comes, while Pause turns to Resume, so one comparison catches a caption that lags
// behind its flag.
const QString Idle = "Start/tm/Pause:off/Power On/link ----";
const QString Powered = "Start/tm/Pause:off/Power Off/link SP--";
const QString Streaming = "Stop/-/Pause:on/Power Off/- SPT-";
const QString Paused = "Stop/-/Resume:on/Power Off/- SP-Z";

// Counts the paint events a widget gets.
struct TPaintCounter : QObject {
    // Only ever counts up here; a test sets it to 0 before the step it measures.
    int Paints = 0;
    // Returning false lets the event go on to the widget. With true the chart would be counted but
    // not painted.
    bool eventFilter(QObject*, QEvent* Event) override {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// The tests share only the temporary folder; the dongle, windows and dialogs are built anew in
// each test, so none depends on the state another left behind.
class TestRunControl : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    // Qt Test calls this once before the first test, so the private folders are in place before
    // any window is made.
    void initTestCase() { UsePrivateFolders(home); }

    // Stops the run, then compares the last point in the scope's buffers with the labels of the
    // main window: the count belongs in slot 0, the LTA in slot 8, and the other slots must hold
    // 0.
    void theScopeGetsChannel0sCountAndLTAInTheirSlots() {
        Application app;
        TScopeForm& scope = *app.windows->ScopeForm;
        scope.CH0CurCheck->setChecked(true);
        scope.CH0LTACheck->setChecked(true);
        app.form->StartButton->click();
        QTRY_VERIFY(scope.NrOfChartPoints() > 20);
        // Stopped before the comparison, as a further sample could otherwise change the labels and
        // the buffers between two reads.
        app.form->StartButton->click(); // the last sample stays on screen
        const int last = scope.NrOfChartPoints() - 1;
        // The values the main window shows for the last sample.
        const double count = app.form->CS0Lbl->text().toDouble();
        const double lta = app.form->LTA0Lbl->text().toDouble();
        // Unused slots hold 0, so without this check a label and a slot both left at 0 would pass
        // as equal.
        QVERIFY(count > 0 && lta > 0);
        QCOMPARE(scope.Buffers().At(0, last).Y, count);
        QCOMPARE(scope.Buffers().At(8, last).Y, lta);
        for (int slot = 0; slot < TScopeBuffers::SlotCount; ++slot)
            if (slot != 0 && slot != 8) QCOMPARE(scope.Buffers().At(slot, last).Y, 0.0);
    }

    // Goes from idle through powered, streaming, paused and streaming again back to idle, checking
    // the message and the whole state text after each click.
    void walksThroughEveryState() {
        Application app;
        QCOMPARE(app.State(), Idle);
        app.form->PowerButton->click();
        QCOMPARE(app.LastMessage(), QString("Device powered on"));
        QCOMPARE(app.State(), Powered);

        app.form->StartButton->click();
        QCOMPARE(app.LastMessage(), QString("Device streaming started"));
        QCOMPARE(app.State(), Streaming);
        QVERIFY(app.form->BarTimer->isActive());
        // Samples arrive and show.
        QTRY_VERIFY(app.form->CS0Lbl->text() != "0");
        // A few hundred counts tell a real reading from a label that merely changed from its
        // starting text.
        QTRY_VERIFY(app.form->GetChannelCount(0) > 500);

        app.form->PauseButton->click();
        QCOMPARE(app.LastMessage(), QString("Device streaming paused"));
        QCOMPARE(app.State(), Paused);
        QVERIFY(!app.form->BarTimer->isActive());

        app.form->PauseButton->click();
        QCOMPARE(app.LastMessage(), QString("Device streaming resumed"));
        QCOMPARE(app.State(), Streaming);

        app.form->StartButton->click(); // "Stop"
        // Stop leaves two messages, and their order matters: streaming ends before the power goes
        // off. LastMessage() would show only the second.
        QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                 QStringList({"Device streaming stopped", "Device powered off"}));
        QCOMPARE(app.State(), Idle);
        QVERIFY(!app.dongle->State().Streaming);
    }

    // ... and only where they changed, so what the screen shows must be the whole chart.
    void theBarsRepaintOnlyWhenTheyLookDifferent() {
        Application app;
        TPXS733MainForm& f = *app.form;
        f.show();
        // A window not yet exposed gets no paint events and has nothing on screen to grab, so both
        // the counts and the images depend on this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        TPaintCounter counter;
        f.BarGraph->installEventFilter(&counter);
        // Counts the paints caused by one timer tick. The first processEvents() uses up paints
        // still pending from earlier steps; the second delivers those the tick asked for, since
        // update() only queues them.
        const auto tick = [&] {
            QCoreApplication::processEvents();
            counter.Paints = 0;
            // Emits the timer's signal by name, so a tick comes when the test wants it and no run
            // has to be started.
            QMetaObject::invokeMethod(f.BarTimer, "timeout");
            QCoreApplication::processEvents();
            return counter.Paints;
        };
        // The part of the chart not covered by the window's other widgets.
        const QRect shown = f.BarGraph->visibleRegion().boundingRect();
        // Reads the pixels really on the screen, including parts a partial repaint left alone. All
        // three images are converted to the same format so that they compare by colour.
        const auto onScreen = [&] {
            const QPoint at = f.BarGraph->mapTo(&f, shown.topLeft());
            return f.screen()
                ->grabWindow(f.winId(), at.x(), at.y(), shown.width(), shown.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // Lets the chart paint its whole area anew from its buffers. If a tick repainted too small
        // an area, the screen would still show old pixels that are missing here.
        const auto whole = [&] {
            return f.BarGraph->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto afresh = [&] { // not from the chart's buffers
            return f.BarGraph->toPixmap().copy(shown).toImage().convertToFormat(
                QImage::Format_RGB32);
        };
        // A count whose bar top lies on a whole pixel row.
        QCPAxis& y = *f.BarGraph->yAxis;
        // Takes 1000 to its pixel, rounds that and converts back, so the bar top starts exactly on
        // a row. A quarter of a pixel from there still rounds to the same row; from an arbitrary
        // start it might cross to the next.
        const double base = y.pixelToCoord(std::round(y.coordToPixel(1000)));
        // Pixel rows grow downwards while counts grow upwards, so the row below has the smaller
        // value and the difference is positive.
        const double pixel = base - y.pixelToCoord(y.coordToPixel(base) + 1); // counts per pixel
        // This first bar and its tick give the cases a drawn state to start from; without them the
        // case "nothing" would find a change to paint.
        f.Series1->setData({0.0}, {base});
        QCOMPARE(tick(), 1);
        const struct {
            const char* what;
            std::function<void()> change;
            int paints;
        } cases[] = {
            {"nothing", [] {}, 0},
            {"less than a pixel", [&] { f.Series1->setData({0.0}, {base + pixel / 4}); }, 0},
            {"a pixel and more", [&] { f.Series1->setData({0.0}, {base + 2 * pixel}); }, 1},
            {"far down", [&] { f.Series1->setData({0.0}, {base - 300.5 * pixel}); }, 1},
            {"far up", [&] { f.Series1->setData({0.0}, {base + 200 * pixel}); }, 1},
            {"both",
             [&] {
                 // Two series change before a single tick, which must still cost one paint and not
                 // one for each bar.
                 f.Series1->setData({0.0}, {base});
                 f.Series2->setData({0.0}, {base - 50 * pixel});
             },
             1},
            {"a colour", [&] { f.Series2->setBrush(Qt::red); }, 1},
            {"no bar", [&] { f.Series1->data()->clear(); }, 1},
            {"the whole chart drawn", [&] { f.BarGraph->replot(); }, 1},
        };
        // The cases run in order on the same chart, each starting from what the one before left:
        // "far up" moves the bar from 300.5 pixels below the base to 200 above it. Moving or
        // removing a case changes what the next one tests.
        for (const auto& c : cases) {
            c.change();
            // Kept in a variable because each call of tick() fires the timer again; a second call
            // for the failure text would report another count.
            const int paints = tick();
            QVERIFY2(paints == c.paints,
                     qPrintable(QStringLiteral("%1: %2").arg(c.what).arg(paints)));
            QVERIFY2(onScreen() == whole(), c.what);
            // A moved end of less than a pixel is not drawn, by design.
            if (c.paints) QVERIFY2(onScreen() == afresh(), c.what);
        }
    }

    // Triggers the menu items and, after each step, compares them with the buttons, so both ways
    // into an action must be enabled and named alike.
    void theRunMenuFollowsTheButtons() {
        Application app;
        TPXS733MainForm& f = *app.form;
        auto same = [&](const char* when) {
            const std::pair<QAction*, QPushButton*> pairs[] = {
                {f.StartItem, f.StartButton},
                {f.StartDebugItem, f.StartTMButton},
                {f.PauseItem, f.PauseButton},
                {f.PowerItem, f.PowerButton},
                {f.StreamSetupItem, f.StreamSetupButton}};
            // An item's text is the button's caption, a tab and the shortcut, as in "Resume" and
            // F2. Comparing up to the tab keeps "Start" from matching a longer caption that begins
            // with it. The stream set-up item is compared only for being enabled.
            for (const auto& [item, button] : pairs) {
                QVERIFY2(item->isEnabled() == button->isEnabled(), when);
                if (item != f.StreamSetupItem)
                    QVERIFY2(item->text().startsWith(button->text() + '\t'), when);
            }
        };
        same("idle");
        QCOMPARE(f.StartItem->text(), QString("Start\tF1"));
        f.StartItem->trigger();
        QVERIFY(f.Session->State().Streaming);
        same("streaming");
        f.PauseItem->trigger();
        QVERIFY(f.Session->State().Paused);
        same("paused");
        QCOMPARE(f.PauseItem->text(), QString("Resume\tF2"));
        f.PowerItem->trigger();
        QVERIFY(!f.Session->State().PowerOn);
        same("powered off");
    }

    // Asks for the replay while no dongle is usable yet, so the request has to be kept and carried
    // out once the dongle is accepted.
    void aReplayRunStartsOnceItsDongleIsAccepted() {
        // As at a start: the windows exist before the first look at the dongles.
        TTestDialogs dialogs;
        TSimHidAccess hid;
        const auto dongle = std::make_shared<TVirtualDongle>();
        hid.Plug(dongle);
        TSimUpdater updater(hid, dongle, TVirtualDongleConfig{}.Firmware);
        TPXS733Windows windows(dialogs, hid, {updater.ConfigFolder()});
        TPXS733MainForm& form = *windows.MainForm;
        form.PlayReplay(true, {});
        QVERIFY(!form.Session->State().DongleUsable);
        QTRY_VERIFY(form.Session->State().Streaming);
        form.StartButton->click(); // Stop works as usual, and nothing starts it again
        // Events still queued are given their turn first, so a start that happens again by itself
        // would show in the check below.
        Application::Settle();
        QVERIFY(!form.Session->State().Streaming);
    }

    void theStatusBarTellsTheRunAndTheValuesGreyWhenItEnds() {
        Application app(std::make_shared<TVirtualPXS733>(), 1000);
        TPXS733MainForm& f = *app.form;
        QCOMPARE(f.RunStatus->text(), QString("Idle"));
        QVERIFY(f.DongleStatus->text().endsWith("SIM000001"));
        QCOMPARE(f.LinkStatus->text(),
                 f.CommsCombo->currentText() + ", " + f.VoltageCombo->currentText());
        f.StartButton->click();
        QCOMPARE(f.RunStatus->text(), QString("Streaming"));
        QVERIFY(f.CS0Lbl->isEnabled() && !f.StaleLabel->isVisibleTo(&f));
        // The rate over the last second, near what the dongle streams.
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^(9\\d\\d|10\\d\\d|1100) samples/s$")
                                     .match(f.RateStatus->text())
                                     .hasMatch(),
                                 5000);
        QCOMPARE(f.GapsStatus->text(), QString("0 gaps"));
        // Starts from the faults already set and changes one field, leaving the others as they
        // are.
        TDongleFaults faults = app.dongle->Faults();
        faults.DropShare = 0.05;
        app.dongle->SetFaults(faults);
        QTRY_VERIFY(f.GapsStatus->text() != "0 gaps");
        // Touched when the run ends: the lamp, the indicator and the bars go grey with the rest.
        app.dongle->WithIC([](TSimIC& IC) { static_cast<TVirtualPXS733&>(IC).Touch(60, 150); });
        // Waits until the touch is shown, so the brush taken next is the one of a touched bar and
        // the later check for a changed colour means something.
        QTRY_COMPARE(f.ActivationLabel->text(), QString("Active"));
        const QBrush touchedBar = f.Series1->brush();

        f.PauseButton->click();
        QCOMPARE(f.RunStatus->text(), QString("Paused"));
        QCOMPARE(f.RateStatus->text(), QString("0 samples/s"));
        QVERIFY(f.CS0Lbl->isEnabled()); // a pause is no end
        // Ends the run from the paused state. Unlike the pause above, this must grey the values
        // and show the line that tells when they were taken.
        f.PowerButton->click();
        QCOMPARE(f.RunStatus->text(), QString("Idle"));
        for (QLabel* value : {f.CS0Lbl, f.LTA0Lbl, f.DT0Lbl, f.PCC0Label, f.ActivationLabel,
                              f.ActivationImage, f.MovementImage})
            QVERIFY2(!value->isEnabled(), qPrintable(value->objectName()));
        const QImage indicator = f.ActivationLabel->grab().toImage();
        // A grey pixel has equal red and green. The green used for "Active", with red 0 and green
        // 128, would fail, as 128 is more than 0 + 20; the 20 leaves room for a slight tint.
        for (int y = 0; y < indicator.height(); ++y)
            for (int x = 0; x < indicator.width(); ++x) {
                const QColor c = indicator.pixelColor(x, y);
                QVERIFY2(c.green() <= c.red() + 20, "the indicator is still green");
            }
        QVERIFY(f.Series1->brush() != touchedBar);
        QCOMPARE(f.Series1->brush(), f.Series2->brush());
        // Zero saturation means a pure grey, whatever its lightness, so the test does not fix the
        // exact shade.
        QCOMPARE(f.Series1->brush().color().saturation(), 0);
        QVERIFY(f.CS0Lbl->text() != "0"); // the last values stay
        QVERIFY(f.StaleLabel->isVisibleTo(&f));
        QVERIFY(f.StaleLabel->text().startsWith("Last values, taken at "));
    }

    void theMessagesAreSavedWithTheirTimes() {
        Application app;
        // The file is read back as messages.txt below, so the extension must be added while
        // saving.
        app.dialogs.savePath = home.filePath("messages"); // typed without an extension
        app.form->MessageBox->OnSaveLines(app.form->MessageBox);
        QFile file(home.filePath("messages.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Empty parts are skipped because a line break at the end of the file would otherwise
        // count as one line more than the box holds.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), app.form->MessageBox->count());
        QVERIFY(QRegularExpression(R"(^\d\d:\d\d:\d\d Compatible device\(s\) detected$)")
                    .match(lines.first())
                    .hasMatch());
    }

    void stopWhilePausedSendsNoStop() {
        Application app;
        app.form->StartButton->click();
        app.form->PauseButton->click();
        // Cleared after the pause, so that the requests looked at below are only those the Stop
        // click sends.
        app.dongle->ClearRequests();
        app.form->StartButton->click();
        // Byte 2 of a request is its code; none of them may be 0x0D, since a paused stream is
        // already halted.
        for (const QByteArray& r : app.dongle->Requests())
            QVERIFY(quint8(r[2]) != 0x0D);
        QCOMPARE(app.LastMessage(), QString("Device powered off"));
        QCOMPARE(app.State(), Idle);
    }

    void powerButtonWhileStreamingKeepsTheLinkListDisabled() {
        Application app;
        app.form->StartButton->click();
        app.form->PowerButton->click();
        QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                 QStringList({"Device streaming stopped", "Device powered off"}));
        // Differs from Idle in one place: "-" where Idle has "link". After the power button the
        // link list stays disabled, whereas Stop enables it again.
        QCOMPARE(app.State(), "Start/tm/Pause:off/Power On/- ----");
    }

    void debugStartRunsOverI2CAndGoesBackTo1Wire() {
        Application app;
        app.form->StartTMButton->click();
        QCOMPARE(app.LastMessage(), QString("Device streaming started"));
        QCOMPARE(app.form->CommsCombo->currentText(), QString("I²C"));
        QVERIFY(app.ic->Streams()); // the STREAM bit is set
        QVERIFY(
            app.Messages().contains("Device Version (PROD:SW):  " + app.form->VersionLbl2->text()));
        QTRY_VERIFY(app.form->CS0Lbl->text() != "0");

        // Stop must undo the switch to I²C in both places that hold it: the list the user sees and
        // the session's own flag.
        app.form->StartButton->click();
        QCOMPARE(app.form->CommsCombo->currentText(), QString("1-Wire"));
        QVERIFY(app.form->Session->State().Link1Wire);
        QCOMPARE(app.State(), Idle);
    }

    // The program ending mid-run leaves the IC switched off.
    void closingWhileStreamingSwitchesTheICOff() {
        Application app;
        app.form->StartButton->click();
        // Asks the dongle and not the window, so the windows are closed only when the device
        // itself is streaming.
        QTRY_VERIFY(app.dongle->State().Streaming);
        // Destroys the windows while the dongle lives on in the Application, so its state can
        // still be read. The form went with them, so the pointer to it is cleared.
        app.windows.reset();
        app.form = nullptr;
        QVERIFY(!app.dongle->State().Streaming);
        QVERIFY(!app.dongle->State().Powered);
    }

    void debugStartRetriesOnceWhenTheICIsPowered() {
        Application app;
        // The first test-mode entry is refused as on a powered IC, the second goes through.
        int entries = 0;
        // Request 0x13 arms a failure of 0x04 as long as no entry was counted. The first 0x04
        // raises the count to 1 and clears the faults, so the next 0x13 arms nothing, the second
        // 0x04 passes and the count ends at 2.
        auto refuseFirst =
            app.form->KelvraHidTool1->OnSendCommands.Subscribe([&](const TKvrByteArray& request) {
                if (request[2] == 0x13 && entries == 0) app.Fail(0x04, 0x0403);
                if (request[2] == 0x04 && ++entries == 1) app.dongle->SetFaults({});
            });
        app.form->StartTMButton->click();
        QCOMPARE(entries, 2);
        QCOMPARE(app.LastMessage(), QString("Device streaming started"));
        QVERIFY(!app.Messages().contains("Power should be off")); // the retry is not reported
        QVERIFY(app.dialogs.shown.isEmpty());
    }

    // Makes one step of the start fail in each case. Whichever step it is, the user gets the same
    // single dialog, an error as the last message, and a window and dongle back at idle.
    void failedStartsEndIdleWithTheirText() {
        struct Case {
            const char* name;
            bool debug;
            quint8 code;
            quint16 error;
        };
        // The code picks the request that fails and the error is what the dongle answers; here the
        // error's high byte repeats the code, as in 0x0C and 0x0C01.
        const Case cases[] = {
            {"set-up", false, 0x01, 0x0101},
            {"start streaming", false, 0x0C, 0x0C01},
            {"debug preparation", true, 0x04, 0x0401},
            {"version read over I2C", true, 0x12, 0x1201},
        };
        for (const Case& c : cases) {
            // A new Application per case, so a fault or message from one case can't reach the
            // next.
            Application app;
            app.Fail(c.code, c.error);
            (c.debug ? app.form->StartTMButton : app.form->StartButton)->click();
            QVERIFY2(app.Messages().filter("Device streaming started").isEmpty(), c.name);
            QCOMPARE(app.dialogs.shown, QStringList{"Unable to start device streaming!"});
            QVERIFY(app.form->MessageBox->ItemType(app.form->MessageBox->count() - 1) == aError);
            QVERIFY(!app.form->Session->State().Streaming && !app.form->Session->State().PowerOn &&
                    !app.form->Session->State().CTSetup);
            QCOMPARE(app.State(), Idle); // the captions match the flags
            QVERIFY(!app.dongle->State().Streaming);
        }
    }

    void refusedSupplyKeepsTheSetting() {
        Application app;
        app.Fail(0x07, 0x0701);
        // Setting the index in code doesn't emit activated(), which Qt sends only for a user's
        // choice, so the next line emits it by hand.
        app.form->VoltageCombo->setCurrentIndex(1);
        emit app.form->VoltageCombo->activated(1);
        QCOMPARE(app.LastMessage(), QString("Not a valid DUT voltage"));
        // The supply was refused, so the device object must keep the adjustable 1.8 V setting and
        // not take on what the list now shows.
        QCOMPARE(app.form->PXS731Device1->DUTVoltage(), vAdjustable);
        QCOMPARE(app.form->PXS731Device1->AdjustableDUTVoltage(), 1.8);
    }

    // Hands made-up samples straight to the streaming event, with no run started, and checks how
    // each byte is shown.
    void displayRules() {
        Application app;
        TPXS733MainForm& f = *app.form;
        // 1-Wire layout: flags at 4, count 5..6, LTA 7..8, multipliers 20, compensation 22.
        QByteArray sample(23, '\0');
        // 0xC8 is 1100 1000 in binary, so three flag bits are set. The two-byte values below have
        // the high byte first: 0x03E8 is 3 * 256 + 232 = 1000 and 0x03DE is 3 * 256 + 222 = 990.
        sample[4] = char(0xC8);                   // activation, movement, Is CH0
        sample[5] = 0x03, sample[6] = char(0xE8); // 1000
        sample[7] = 0x03, sample[8] = char(0xDE); // 990
        // One byte holds two values: the high half, 3, is shown as the sensitivity and the low
        // half, 5, as the compensation.
        sample[20] = 0x35;
        sample[22] = 90;
        // A sample, and the events until the display has shown it.
        auto feed = [&](int size = -1) {
            f.PXS731Device1->OnStreaming(quint16(size < 0 ? sample.size() : size), 0,
                                         reinterpret_cast<const quint8*>(sample.constData()));
            QTRY_VERIFY(!f.DisplayTimer->isActive());
        };
        feed();
        QCOMPARE(f.CS0Lbl->text(), QString("1000"));
        QCOMPARE(f.LTA0Lbl->text(), QString("990"));
        // The delta is the LTA less the count: 990 - 1000 = -10.
        QCOMPARE(f.DT0Lbl->text(), QString("-10"));
        QCOMPARE(f.Sens0Label->text(), QString("3"));
        QCOMPARE(f.Comp0Label->text(), QString("5"));
        QCOMPARE(f.PCC0Label->text(), QString("90"));
        QCOMPARE(f.ActivationLabel->text(), QString("Active"));
        QCOMPARE(f.ActivationLabel->palette().color(QPalette::Active, QPalette::WindowText),
                 QColor(0, 128, 0));
        QCOMPARE(f.ZoomLabel->text(), QString("Not Active"));
        QCOMPARE(f.Series1->brush().color(), QColor(0, 107, 215));
        // The cache key identifies a pixmap's contents: the same key means the image was kept, a
        // new key means another was set.
        const qint64 image = f.ActivationImage->pixmap().cacheKey();
        feed(); // the same state: the image is not loaded again
        QCOMPARE(f.ActivationImage->pixmap().cacheKey(), image);
        sample[4] = 0;
        feed();
        QVERIFY(f.ActivationImage->pixmap().cacheKey() != image);
        QCOMPARE(f.Series1->brush().color(), QColor(180, 180, 180));

        // Count Samples unticked and applied: its labels read N/A and its bar goes, though
        // still streamed over 1-Wire.
        app.windows->StreamSetupForm->CSCheck->setChecked(false);
        // The tick alone is not enough; the choice takes effect with Apply.
        app.windows->StreamSetupForm->ApplyButton->click();
        feed();
        QCOMPARE(f.CS0Lbl->text(), QString("N/A"));
        // The delta needs the count, so it goes with it, while the second series keeps its one
        // bar.
        QCOMPARE(f.DT0Lbl->text(), QString("N/A"));
        QVERIFY(f.Series1->data()->isEmpty());
        QCOMPARE(f.Series2->data()->size(), 1);

        // Baseline View with counts off: warned at once.
        f.DeltaCheck->click();
        QCOMPARE(app.Messages().mid(app.Messages().size() - 2),
                 QStringList({"Count Samples are disabled", "Unable to calculate deltas!"}));
        QCOMPARE(f.BarGraph->yAxis->range().lower, -600.0);

        // A sample shorter than the layout and one while closing change nothing harmful.
        feed(4);
        QCOMPARE(f.LTA0Lbl->text(), QString("N/A"));
    }

    void missedDataAndStreamErrorsAreShown() {
        Application app;
        app.form->StartButton->click();
        TDongleFaults faults;
        faults.DropShare = 0.5;
        app.dongle->SetFaults(faults);
        // isVisibleTo() tells whether the label would show if the panel did, so the check works
        // though the test never shows the window.
        QTRY_VERIFY(app.form->DataMissLabel->isVisibleTo(app.form->EngineeringCategoryPanel));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent() delivers the click at once, so the next check runs before the event loop can
        // handle more samples with gaps, which could bring the label back.
        QCoreApplication::sendEvent(app.form->DataMissLabel, &release);
        QVERIFY(app.form->DataMissLabel->isHidden());

        // An error the dongle reports while streaming: its text, and streaming goes on.
        faults = {};
        faults.StreamingError = 0x00FD;
        app.dongle->SetFaults(faults);
        QTRY_COMPARE(app.Messages().count(GetErrorText(0x00FD)), 1);
        QCOMPARE(app.State(), Streaming);
    }

    // Unplugs the dongle while streaming, while paused or within Start. A run under way is
    // reported by a message and no dialog; a start cut short gives the dialog instead of the
    // disconnect message.
    void unplugWhileRunningEndsIdleAndSaysSoOnce() {
        struct Case {
            const char* name;
            bool pause;
            int unplugAtRequest; // 0: after the start; else during it, at this request code
        };
        const Case cases[] = {
            {"streaming", false, 0},
            {"paused", true, 0},
            {"in the middle of Start", false, 0x0C},
        };
        for (const Case& c : cases) {
            Application app;
            app.form->Session->SetReconnectLimit(0); // the run ends at once
            // Declared outside the if, so that the subscription lives on through the Start click
            // below.
            TSubscription unplugger;
            if (c.unplugAtRequest)
                unplugger = app.form->KelvraHidTool1->OnSendCommands.Subscribe(
                    [&](const TKvrByteArray& request) {
                        if (request[2] == c.unplugAtRequest) app.hid.Unplug(app.dongle);
                    });
            app.form->StartButton->click();
            if (c.pause) app.form->PauseButton->click();
            if (!c.unplugAtRequest) app.hid.Unplug(app.dongle);
            Application::Settle();
            const QStringList messages = app.Messages();
            QCOMPARE(messages.count("No compatible device(s) connected!"), 1);
            QCOMPARE(messages.count("Streaming device disconnected!"), c.unplugAtRequest ? 0 : 1);
            QCOMPARE(app.dialogs.shown.size(), c.unplugAtRequest ? 1 : 0);
            // Compared only up to "link"; the flags that matter are read from the session below.
            QVERIFY2(app.State().startsWith("Start/tm/Pause:off/Power On/link"), c.name);
            QVERIFY(!app.form->Session->State().Streaming && !app.form->Session->State().Paused &&
                    !app.form->Session->State().PowerOn);
        }
    }

    void shortcutsActOnAnAcceptedDongle() {
        Application app;
        QWindow* window = app.form->windowHandle();
        // A widget has no window handle until its native window exists, so the form is shown if
        // need be. The keys go to that window, where real ones arrive.
        if (!window) {
            app.form->show();
            window = app.form->windowHandle();
        }
        // The shortcuts act when the key comes up, so a release alone is enough to trigger them; a
        // press on its own only settles whether Shift counts.
        auto release = [window](int key, Qt::KeyboardModifiers modifiers = {}) {
            QKeyEvent event(QEvent::KeyRelease, key, modifiers);
            QCoreApplication::sendEvent(window, &event);
        };
        auto press = [window](int key, Qt::KeyboardModifiers modifiers = {}) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QCoreApplication::sendEvent(window, &event);
        };
        {
            // A modal dialog owns the keyboard: F1 starts nothing underneath it.
            QMessageBox box(QMessageBox::Warning, "", "Unable to start device streaming!");
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            release(Qt::Key_F1);
            QCOMPARE(app.State(), Idle);
        }
        release(Qt::Key_F1);
        QCOMPARE(app.State(), Streaming);
        release(Qt::Key_F2);
        QCOMPARE(app.State(), Paused);
        release(Qt::Key_F4);
        QCOMPARE(app.State(), "Start/tm/Pause:off/Power On/- ----");
        // Shift counts as it was when F1 came up, when F1's press went elsewhere...
        release(Qt::Key_F1, Qt::ShiftModifier);
        QCOMPARE(app.State(), Streaming);
        QCOMPARE(app.form->CommsCombo->currentText(), QString("I²C"));
        // ... and otherwise as it was when F1 went down, whichever comes up first.
        release(Qt::Key_F1); // Stop
        QCOMPARE(app.State(), Idle);
        press(Qt::Key_F1, Qt::ShiftModifier);
        release(Qt::Key_F1); // Shift came up first
        QCOMPARE(app.State(), Streaming);
        QCOMPARE(app.form->CommsCombo->currentText(), QString("I²C"));
        release(Qt::Key_F1); // Stop: back to 1-Wire
        press(Qt::Key_F1);
        release(Qt::Key_F1, Qt::ShiftModifier); // Shift went down after F1
        QCOMPARE(app.State(), Streaming);
        QCOMPARE(app.form->CommsCombo->currentText(), QString("1-Wire"));
    }
};

// Supplies a main() that creates the application and runs the private slots as tests. The moc
// output is included after it because the Q_OBJECT class is declared in a source file, not a
// header.
QTEST_MAIN(TestRunControl)
#include "test_RunControl.moc"
