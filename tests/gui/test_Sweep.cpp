#include "RunSession.h"
#include "SimFinger.h"
#include "SimulatedApplication.h"
#include "SweepUnit.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestSweep : public QObject {
    Q_OBJECT

    QTemporaryDir home;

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
        sweep.StartButton->click();
        QVERIFY(sweep.Sweep()->Running() && !sweep.StartButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!sweep.Sweep()->Running(), 60000);
        QCOMPARE(sweep.ResultsTable->rowCount(), 4);
        QCOMPARE(sweep.ProgressLabel->text(),
                 QString("All 4 points measured. Banks put back: 08 01 24 03 00."));
        QVERIFY2(sweep.BestLabel->text().startsWith("Best: TARGET=1 FREQ=0 (48 01 24 03 00): SNR"),
                 qPrintable(sweep.BestLabel->text()));
        QCOMPARE(app.ic->Banks()[0], 0x08);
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
};

QTEST_MAIN(TestSweep)
#include "test_Sweep.moc"
