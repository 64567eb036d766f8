#include "IcConfiguration.h"
#include "ReviewUnit.h"
#include "RunSession.h"
#include "SimFinger.h"
#include "SimulatedApplication.h"
#include "SweepChart.h"
#include "SweepUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestSweep : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    // A sweep of FREQ's two settings for the lowest noise, unrecorded, started in its window.
    static TSweepForm& StartNoiseSweepOfFreq(Application& app, int Samples) {
        app.form->SweepItem->trigger();
        TSweepForm& sweep = *app.form->SweepForm();
        sweep.FieldsList->findItems("FREQ", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
        sweep.SamplesSpin->setValue(Samples);
        sweep.TouchCombo->setCurrentIndex(2);
        sweep.GoalCombo->setCurrentIndex(1);
        sweep.RecordCheck->setChecked(false);
        sweep.StartButton->click();
        return sweep;
    }

private slots:
    void initTestCase() { UsePrivateFolders(home); }

    // From a worse configuration than the fuses': the sweep over TARGET and FREQ with the
    // simulated finger lists every point, finds the fuses' setting best, puts the worse one
    // back, and Apply writes the best. A sweep stopped after a point keeps it and puts the
    // banks back too.
    void aSweepFindsTheBestAndAppliesIt() {
        Application app(std::make_shared<TVirtualPXS733>(), 1000);
        app.ic->SetEventPeriod(0);
        TSimFinger finger([&app] { return app.dongle; }, TSimTouchMode::Prompt, 120);
        const TSubscription requests = app.form->Session->OnTouchRequest.Subscribe(
            [&finger](TTouchRequest Request) { FollowCapture(finger, Request); });
        TRunSession& session = *app.form->Session;
        QVERIFY(session.Start(true));
        QVERIFY(session.EnterDebugMode());
        const FuseBanks::TBanks worse{0x08, 0x01, 0x24, 0x03, 0x00};
        QVERIFY(session.LeaveDebugMode(worse));

        app.form->SweepItem->trigger();
        TSweepForm& sweep = *app.form->SweepForm();
        QVERIFY(sweep.isVisible());
        for (const char* name : {"TARGET", "FREQ"})
            sweep.FieldsList->findItems(name, Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
        sweep.SamplesSpin->setValue(100);
        sweep.RecordCheck->setChecked(false);
        sweep.StartButton->click();
        QVERIFY(sweep.Sweep()->Running() && !sweep.StartButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 60000);
        QCOMPARE(sweep.ResultsTable->rowCount(), 4);
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("All 4 points measured. Banks put back: 08 01 24 03 00."));
        QVERIFY2(sweep.BestLabel->text().startsWith("Best: TARGET=1 FREQ=0 (48 01 24 03 00): SNR"),
                 qPrintable(sweep.BestLabel->text()));
        QCOMPARE(app.ic->Banks()[0], 0x08);
        // The grid of TARGET by FREQ, the best cell (TARGET=1, FREQ=0) with its SNR.
        QVERIFY(sweep.Chart->ShowsGrid());
        QVERIFY2(sweep.BestLabel->text().contains("SNR " + sweep.Chart->CellText(1, 0) + ":1"),
                 qPrintable(sweep.Chart->CellText(1, 0)));
        sweep.ApplyButton->click();
        QCOMPARE(app.ic->Banks()[0], 0x48);
        QVERIFY(sweep.BestLabel->text().endsWith("Applied: the IC runs with 48 01 24 03 00."));
        QVERIFY(session.State().StreamRunning());

        // Stopped after its first point.
        sweep.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(sweep.ResultsTable->rowCount() == 1, 30000);
        sweep.StopButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 10000);
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("Stopped after 1 of 4 points: stopped. Banks put back: 48 01 24 03 00."));
        QCOMPARE(app.ic->Banks()[0], 0x48);
        QVERIFY(sweep.SaveButton->isEnabled());
    }

    // A noise-only sweep recorded to a file: paused (the point under way dropped), a point
    // skipped while paused and retried, continued to the end; the retried point measured in
    // its own row, every point's start marked in the recording, and the best point saved as a
    // configuration whose note names the sweep.
    void aSweepIsPausedSkippedRetriedAndItsBestSaved() {
        Application app(std::make_shared<TVirtualPXS733>(), 1000);
        app.ic->SetEventPeriod(0);
        app.form->SweepItem->trigger();
        TSweepForm& sweep = *app.form->SweepForm();
        for (const char* name : {"TARGET", "FREQ"})
            sweep.FieldsList->findItems(name, Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
        sweep.SamplesSpin->setValue(100);
        sweep.TouchCombo->setCurrentIndex(2);
        sweep.GoalCombo->setCurrentIndex(1);
        const QString recording = home.filePath("sweep-recording.csv");
        app.dialogs.savePath = recording;
        sweep.StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(sweep.ResultsTable->rowCount() == 1, 30000);
        sweep.PauseButton->click();
        QCOMPARE(sweep.PauseButton->text(), QString("Continue"));
        const std::size_t skipped = *sweep.Sweep()->PointUnderWay();
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("Paused at point %1 of 4: Continue measures it again.").arg(skipped + 1));
        sweep.SkipButton->click();
        QCOMPARE(sweep.ResultsTable->rowCount(), 2);
        QCOMPARE(sweep.ResultsTable->item(1, 0)->text(), QString::number(skipped + 1));
        QCOMPARE(sweep.ResultsTable->item(1, 8)->text(), QString("skipped"));
        QVERIFY(!sweep.Sweep()->PointUnderWay() && sweep.Sweep()->Paused());
        sweep.ResultsTable->selectRow(1);
        QVERIFY(sweep.RetryButton->isEnabled());
        sweep.RetryButton->click();
        sweep.PauseButton->click();
        QCOMPARE(sweep.PauseButton->text(), QString("Pause"));
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 60000);
        QCOMPARE(sweep.ResultsTable->rowCount(), 4);
        QCOMPARE(sweep.Sweep()->Results()[1].Index, skipped);
        QVERIFY2(sweep.Sweep()->Results()[1].Figures.has_value(),
                 qPrintable(sweep.Sweep()->Results()[1].Invalid));
        QVERIFY(sweep.ProgressLabel->text().contains("Recording stopped: "));

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const char* point : {"Sweep point 1/4: TARGET=0 FREQ=0 (08 01 24 03 00)",
                                  "Sweep point 2/4: TARGET=0 FREQ=1 (28 01 24 03 00)",
                                  "Sweep point 3/4: TARGET=1 FREQ=1 (68 01 24 03 00)",
                                  "Sweep point 4/4: TARGET=1 FREQ=0 (48 01 24 03 00)"})
            QVERIFY2(text.contains(point), point);
        QVERIFY(text.count(QStringLiteral("Sweep point %1/4").arg(skipped + 1).toUtf8()) >= 2);
        // The Review window lists every point's start among the user's marks.
        app.form->OpenRecording(recording);
        TReviewForm& review = *app.form->ReviewForm();
        QTRY_VERIFY(!review.Loading());
        review.EventKindCombo->setCurrentText("User marks");
        QVERIFY(review.EventsList->model()->rowCount() >= 4);
        QVERIFY2(review.EventsList->model()->index(0, 0).data().toString().endsWith(
                     "Sweep point 1/4: TARGET=0 FREQ=0 (08 01 24 03 00)"),
                 qPrintable(review.EventsList->model()->index(0, 0).data().toString()));

        const QString saved = home.filePath("best.pxs733cfg");
        app.dialogs.savePath = saved;
        QVERIFY(sweep.SaveConfigurationButton->isEnabled());
        sweep.SaveConfigurationButton->click();
        QString error;
        const std::optional<IcConfiguration::TConfiguration> best =
            IcConfiguration::Load(saved, error);
        QVERIFY2(best, qPrintable(error));
        const Sweep::TReport report = sweep.Sweep()->Report(Sweep::TGoal::Noise);
        QCOMPARE(best->Banks, report.Results[*report.Best].Point.Banks);
        QVERIFY2(best->Note.startsWith("Best point (lowest noise) of the sweep of TARGET, FREQ "
                                       "started 20") &&
                     best->Note.contains(" from 48 01 24 03 00 (4 of 4 points): "),
                 qPrintable(best->Note));
    }

    // A replug in the middle of a sweep: the window says it waits, the sweep goes on at the
    // point it was measuring once the run is back and ends with every point measured.
    void aReplugPausesTheSweepInTheWindow() {
        Application app(std::make_shared<TVirtualPXS733>(), 1000);
        app.ic->SetEventPeriod(0);
        // long enough for the unplug to come mid-point
        TSweepForm& sweep = StartNoiseSweepOfFreq(app, 300);
        QTRY_VERIFY_WITH_TIMEOUT(sweep.ResultsTable->rowCount() == 1, 30000);
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(sweep.Sweep()->WaitingForDongle());
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("The dongle went away: the sweep goes on at point 2 of 2 when it "
                         "returns."));
        app.hid.Plug(app.dongle);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 30000);
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("All 2 points measured. Banks put back: 48 01 24 03 00."));
        QVERIFY(sweep.Sweep()->Results()[1].Figures.has_value());
    }

    // Debug mode refused at the second point ends the run: the sweep stops there, the point
    // unmeasured, rather than counting it (and any after it) invalid and saying all were done.
    void aRunEndedByAPointsWriteStopsTheSweep() {
        Application app(std::make_shared<TVirtualPXS733>(), 1000);
        app.ic->SetEventPeriod(0);
        TSweepForm& sweep = StartNoiseSweepOfFreq(app, 100);
        QTRY_VERIFY(sweep.Sweep()->PointUnderWay() == 0u);
        app.Fail(DongleCode::EnterTM, 0x0401);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 30000);
        QCOMPARE(sweep.Sweep()->Results().size(), 1u);
        QVERIFY2(
            sweep.ProgressLabel->text().startsWith("Stopped after 1 of 2 points: the run ended."),
            qPrintable(sweep.ProgressLabel->text()));
    }
};

QTEST_MAIN(TestSweep)
#include "test_Sweep.moc"
