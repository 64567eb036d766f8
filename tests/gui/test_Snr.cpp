/*
 * Drives the noise and SNR window against a simulated dongle and IC, through the widgets a user
 * would click. The first test scripts each touch itself and follows one capture from settling to
 * figures, then checks the same result in the card, strip, runs table and exported CSV. The second
 * lets a simulated finger answer the session's touch requests, and the last feeds in refused
 * settings and a stream that goes silent. Captures run in real time, so the tests poll with
 * timeouts. The order is fixed: streaming must run before a capture can start, and a capture must
 * end before its figures are read.
 */
#include "FullDisk.h"
#include "RunSession.h"
#include "SimFinger.h"
#include "SimulatedApplication.h"
#include "SnrUnit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <qcustomplot.h>

namespace {

// A touch of the simulated IC, Depth counts deep, held for Seconds.
void Touch(Application& App, double Seconds, int Depth) {
    // WithIC hands over the IC by its base type. The cast is unchecked, so this may be called only
    // on an application whose IC is a TVirtualPXS733.
    App.dongle->WithIC([&](TSimIC& IC) { static_cast<TVirtualPXS733&>(IC).Touch(Seconds, Depth); });
}

} // namespace

class TestSnr : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    // Qt Test runs this once before the first test, so every Application below is built with the
    // private folders already in force.
    void initTestCase() { UsePrivateFolders(home); }

    void aCaptureOfAScriptedTouchGivesItsFiguresAndExport() {
        Application app;
        app.ic->SetEventPeriod(0); // the scripted touch alone
        TSnrForm& snr = *app.windows->SnrForm;
        app.form->SnrButton->click();
        QVERIFY(snr.isVisible());
        QCOMPARE(snr.windowTitle(), QString("Noise & SNR"));
        // The widths compared below mean something only once the window is on screen and laid out;
        // the replot then makes the plot work out its axis rectangle for that size.
        QVERIFY(QTest::qWaitForWindowExposed(&snr));
        snr.Histogram->replot();
        QVERIFY2(snr.Histogram->axisRect()->width() > snr.Histogram->width() / 2,
                 qPrintable(QString::number(snr.Histogram->axisRect()->width()))); // not squeezed
        QCOMPARE(snr.StepLabel->text(), QString("Start streaming (F1), then start a capture."));
        app.form->StartButton->click();
        QCOMPARE(snr.StepLabel->text(), QString("Press Start capture, and keep off the sensor "
                                                "until it asks for a touch."));
        // Samples per phase: the untouched and the touched part must each end with N = 100.
        snr.SamplesSpin->setValue(100);
        // Deeper than the touch: a FAIL whatever the SNR, and the threshold above the counts.
        snr.ThresholdEdit->setText("150");
        // Taken before the click, as the lower bound for the start time read back from the export.
        const QDateTime started = QDateTime::currentDateTimeUtc();
        snr.StartButton->click();
        QVERIFY(!snr.StartButton->isEnabled() && snr.CancelButton->isEnabled());
        // The simulated LTA settles by itself; then the untouched capture runs. A touch in it
        // sends the capture back to settling.
        QTRY_VERIFY_WITH_TIMEOUT(snr.Capture()->Step() == TSnrCapture::TStep::Untouched &&
                                     snr.Capture()->Taken() >= 50,
                                 10000);
        // At least 50 of the 100 untouched samples are in, so this short touch lands inside that
        // phase. It must count as one restart, and the capture must then reach the touch request
        // without another click.
        Touch(app, 0.3, 100);
        QTRY_COMPARE_WITH_TIMEOUT(snr.Capture()->TouchedRestarts(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(snr.Capture()->Step(), TSnrCapture::TStep::WaitingForTouch,
                                  10000);
        QVERIFY(snr.StepLabel->text().startsWith("Touch the sensor now"));
        // Held for 6 s so that the finger is still down while all 100 touched samples are taken.
        Touch(app, 6, 100);
        QTRY_VERIFY_WITH_TIMEOUT(snr.Figures().has_value(), 10000);
        const QDateTime done = QDateTime::currentDateTimeUtc();
        const Snr::TFigures& f = *snr.Figures();
        QCOMPARE(f.Untouched.N, 100);
        QCOMPARE(f.Touched.N, 100);
        QVERIFY2(std::abs(f.Signal - 100) < 3, qPrintable(QString::number(f.Signal))); // the depth
        // Both margins are dereferenced further down. A failed QVERIFY leaves the test function,
        // so this check also guards those reads.
        QVERIFY(f.MarginIn && f.MarginOut);
        QCOMPARE(f.Verdict, Snr::TVerdict::Fail);
        QVERIFY(snr.ResultCard->text().contains("FAIL"));
        QVERIFY(snr.ResultCard->text().contains("does not reach the touch threshold 150: margin "
                                                "out " +
                                                QString::number(*f.MarginOut, 'f', 1)));
        // The threshold line lies inside the strip's range.
        QVERIFY(snr.Strip->yAxis->range().contains(f.Untouched.Mean - 150));
        // The strip is read as the scope is: its trace named, its phases marked, a zoom's
        // statistics and the cursors under it.
        QCustomPlot& strip = *snr.Strip;
        strip.replot();
        QCOMPARE(strip.legend->itemCount(), 1);
        QCOMPARE(static_cast<QCPPlottableLegendItem*>(strip.legend->item(0))->plottable()->name(),
                 QString("CH1 Count"));
        // Looked up by object name, so renaming the label in the form breaks this line at run
        // time, not at compile time.
        const QLabel& readings = *snr.findChild<QLabel*>("ReadingsLabel");
        QVERIFY(readings.text().startsWith("CH1 Count  n " +
                                           QString::number(strip.graph(0)->dataCount())));
        // A button gets the focus and the pointer goes outside the window, so that the two keys do
        // not depend on where either happened to be.
        snr.StartButton->setFocus();
        QCursor::setPos(snr.mapToGlobal(QPoint(-300, -300)));
        QTest::keyClick(&snr, Qt::Key_Plus);
        QTest::keyClick(&snr, Qt::Key_A);
        strip.replot();
        QVERIFY(readings.text().startsWith("CH1 Count  n "));
        // After the zoom the statistics cover only the samples in view, so n must differ from the
        // graph's total. The trailing space ends the number, making this a comparison of the whole
        // count.
        QVERIFY(!readings.text().startsWith("CH1 Count  n " +
                                            QString::number(strip.graph(0)->dataCount()) + ' '));
        QVERIFY(readings.text().contains("\nCursor A "));
        // The phases meet at sample N of the untouched part, here 100, so hovering over that pixel
        // must name the transition and read X: 100.
        const int x = int(strip.xAxis->coordToPixel(f.Untouched.N));
        const QPoint hover(x, strip.axisRect()->rect().center().y());
        QMouseEvent move(QEvent::MouseMove, hover, strip.mapToGlobal(hover), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the move before it returns, so the tooltip and the coordinates can be
        // checked without waiting.
        QCoreApplication::sendEvent(&strip, &move);
        QCOMPARE(QToolTip::text(), QStringLiteral("Transition (sample %1)").arg(f.Untouched.N));
        QVERIFY(snr.findChild<QLabel*>("CoordinatesLabel")
                    ->text()
                    .startsWith(QStringLiteral("X: %1\n Y: ").arg(f.Untouched.N)));
        // The row tells a FAIL by its threshold from a GOOD of the same SNR.
        QCOMPARE(snr.RunsTable->rowCount(), 1);
        // Columns 6 to 9 hold the threshold, the margin in, the margin out and the verdict; the
        // verdict cell carries the reason as its tooltip.
        QStringList cells;
        for (int column = 6; column < snr.RunsTable->columnCount(); ++column)
            cells << snr.RunsTable->item(0, column)->text();
        QCOMPARE(cells, (QStringList{"150", "+" + QString::number(*f.MarginIn, 'f', 1),
                                     QString::number(*f.MarginOut, 'f', 1), "FAIL"}));
        QCOMPARE(snr.RunsTable->item(0, 9)->toolTip(), f.Reason);
        QCOMPARE(snr.RunsTable->item(0, 1)->text(), QString("CH1"));
        QVERIFY(snr.ExportButton->isEnabled() && snr.StartButton->isEnabled());

        const QString path = home.filePath("snr.csv");
        // The path has to be set before the click, because the save dialog is answered from it.
        app.dialogs.savePath = path;
        snr.ExportButton->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting into lines makes the contains() checks below match entire lines, not
        // fragments.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines[0], QByteArray("# PXS733 SNR capture"));
        QVERIFY(lines.contains("# verdict: FAIL (PASS from 5:1, GOOD from 10:1)"));
        QVERIFY(lines.contains("# reason: " + f.Reason.toUtf8()));
        // The start is the capture's, seconds before the export.
        QDateTime start;
        for (const QByteArray& line : lines)
            if (line.startsWith("# start: "))
                start = QDateTime::fromString(QString::fromLatin1(line.mid(9)), Qt::ISODateWithMs);
        QVERIFY(start.isValid());
        // The start must lie over a second before the figures were ready. A time stamped at the
        // export would be later than that and fail.
        QVERIFY2(start >= started && start < done.addSecs(-1), qPrintable(start.toString()));
        // indexOf gives -1 when the header is missing and 0 when no comment lines precede it; both
        // fail the next check.
        const qsizetype header = lines.indexOf(Recording::ColumnNames() + ",phase");
        QVERIFY(header > 0);
        // The rows are the capture's, not those of the attempt the touch ended.
        QList<int> untouched, touched;
        // The third field is the count. value() gives an empty field for a short line, such as the
        // one after the last newline, and such a line matches neither suffix.
        for (qsizetype i = header + 1; i < lines.size(); ++i) {
            const int count = lines[i].split(',').value(2).toInt();
            if (lines[i].endsWith(",untouched")) untouched << count;
            // The comma matters: "untouched" also ends with "touched", but not with ",touched".
            if (lines[i].endsWith(",touched")) touched << count;
        }
        QCOMPARE(untouched, snr.Capture()->UntouchedCounts());
        QCOMPARE(touched, snr.Capture()->TouchedCounts());

        // On a full disk the export and the picture say why once; the old file stays.
        TFullDisk disk;
        // The old file must be written before the disk is filled, as nothing fits afterwards.
        disk.Put("snr.csv", "old");
        disk.Fill();
        for (QPushButton* button : {snr.ExportButton, snr.PictureButton}) {
            // Cleared for each button, so that a size of 1 means exactly one message per failed
            // save.
            app.dialogs.shown.clear();
            app.dialogs.savePath =
                disk.FilePath(button == snr.ExportButton ? "snr.csv" : "snr.png");
            button->click();
            QCOMPARE(app.dialogs.shown.size(), 1);
            QVERIFY2(app.dialogs.shown[0].endsWith(": " + disk.Reason()),
                     qPrintable(app.dialogs.shown[0]));
        }
        QCOMPARE(disk.Read("snr.csv"), QByteArray("old"));
    }

    // The README's example: default settings against the simulator, which touches by itself
    // every 6 s, except during a capture, when the simulated finger touches as asked. The
    // same finger is the user's through the File menu and F8.
    void theSimulatedFingerAnswersACaptureWithDefaultSettings() {
        Application app;
        TSimBehaviour behaviour;
        behaviour.NoisePP = 6;
        app.ic->SetBehaviour(behaviour);
        // The finger asks for the dongle through a function instead of holding it. It is declared
        // after the application and before the subscription that refers to it, so the subscription
        // is destroyed first, then the finger, then the application.
        TSimFinger finger([&app] { return app.dongle; }, TSimTouchMode::AutoExceptCaptures,
                          behaviour.TouchDepth);
        const TSubscription requests = app.form->Session->OnTouchRequest.Subscribe(
            [&finger](TTouchRequest Request) { FollowCapture(finger, Request); });
        app.form->OfferSimulatedDongle(
            {[&app](bool In) {
                 // Only a request to take the dongle out is acted on; the answer is the requested
                 // state.
                 if (!In) app.hid.Unplug(app.dongle);
                 return In;
             },
             [&app](const QString& Path) { return app.dongle->Info().Path == Path; },
             {},
             true,
             [&finger](bool Down) { finger.SetDown(Down); },
             [&finger](int Depth) { finger.SetDepth(Depth); },
             finger.Depth()});
        TSnrForm& snr = *app.windows->SnrForm;
        app.form->SnrButton->click();
        app.form->StartButton->click();
        snr.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(snr.Figures().has_value(), 40000);
        QCOMPARE(snr.Figures()->Verdict, Snr::TVerdict::Good);
        // Must equal the NoisePP set on the simulator above, as nothing else moves the untouched
        // counts.
        QCOMPARE(snr.Figures()->Untouched.PeakToPeak, 6);
        QVERIFY(std::abs(snr.Figures()->Signal - 120) < 3);
        QVERIFY(!app.ic->FingerDown());
        QCOMPARE(app.ic->Behaviour().TouchPeriod, 6.0); // touching by itself again

        // F8 held is the user's finger; the menu item shows it.
        QTest::keyPress(app.form->windowHandle(), Qt::Key_F8);
        // keyPress sends no release, so F8 counts as held until the keyRelease below.
        QVERIFY(app.ic->FingerDown() && app.form->SimFingerItem->isChecked());
        QTest::keyRelease(app.form->windowHandle(), Qt::Key_F8);
        QVERIFY(!app.ic->FingerDown() && !app.form->SimFingerItem->isChecked());
        // Without the simulated dongle it touches nothing, and says why.
        app.hid.Unplug(app.dongle);
        // The unplug reaches the form through the event loop, so wait for it before trying the
        // finger.
        QTRY_VERIFY(!app.form->KelvraDevList1->Connected());
        app.form->SimFingerItem->trigger();
        QVERIFY(!app.ic->FingerDown() && !app.form->SimFingerItem->isChecked());
        QVERIFY(app.LastMessage().startsWith("The simulated finger touches only the simulated"));
    }

    // Each refusal must show its reason and leave no capture behind, whereas a capture that dies
    // midway stays readable as Invalid but gives no figures or export.
    void badSettingsAndAStreamThatStopsAreTold() {
        Application app;
        TSnrForm& snr = *app.windows->SnrForm;
        snr.show();
        // Not streaming yet.
        snr.StartButton->click();
        QCOMPARE(snr.StepLabel->text(), QString("Start streaming first (F1), then start the "
                                                "capture."));
        app.form->StartButton->click();
        // Each row breaks one rule: 12 is above 10, x is no number, and -3 and 70000 fall on
        // either side of 1 to 65535. An empty threshold is accepted, as the capture started after
        // the loop shows.
        const struct {
            const char* pass;
            const char* good;
            const char* threshold;
            const char* told;
        } bad[] = {
            {"12", "10", "", "The PASS level must not be above the GOOD level."},
            {"x", "10", "", "The SNR levels must be numbers."},
            {"5", "10", "-3", "The touch threshold must be a count from 1 to 65535."},
            {"5", "10", "70000", "The touch threshold must be a count from 1 to 65535."},
        };
        for (const auto& b : bad) {
            snr.PassEdit->setText(b.pass);
            snr.GoodEdit->setText(b.good);
            snr.ThresholdEdit->setText(b.threshold);
            snr.StartButton->click();
            QCOMPARE(snr.StepLabel->text(), QString(b.told));
            QVERIFY(!snr.Capture());
        }
        // The dongle goes mid-capture: no samples, an invalid capture, no result.
        snr.PassEdit->setText("5");
        // The GOOD level still holds 10 from the last row, so with the threshold emptied all
        // settings are valid again.
        snr.ThresholdEdit->clear();
        snr.StartButton->click();
        QVERIFY(snr.Capture());
        app.hid.Unplug(app.dongle);
        // The capture gives up after 2 s without samples; 5 s leaves room for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(snr.Capture()->Step(), TSnrCapture::TStep::Invalid, 5000);
        QVERIFY(snr.StepLabel->text().startsWith("Invalid capture: No samples came for 2 s"));
        QVERIFY(!snr.Figures());
        QVERIFY(!snr.ExportButton->isEnabled());
        QVERIFY(snr.StartButton->isEnabled());
    }
};

QTEST_MAIN(TestSnr)
#include "test_Snr.moc"
