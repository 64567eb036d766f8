#include "FullDisk.h"
#include "KelvraPXS731.h"
#include "Recording.h"
#include "Replay.h"
#include "SimulatedApplication.h"
#include "StreamSetupUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A recording's rows without their times: what a replay must reproduce.
QStringList ValuesOf(const QString& Path, QString* Error = nullptr) {
    QFile file(Path);
    file.open(QIODevice::ReadOnly);
    QStringList rows;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#') && !line.startsWith("time_ms"))
            rows << QString::fromLatin1(line.mid(line.indexOf(',') + 1));
    if (Error) {
        file.seek(0);
        Recording::TReader reader(file);
        while (reader.Next()) {
        }
        *Error = reader.Error();
    }
    return rows;
}

// Records a run of the application into Path until the file holds Samples rows; the recording
// stops with the stream, after the samples the dongle sent before it stopped. With a Mark,
// the user marks the run halfway.
void RecordRun(Application& App, const QString& Path, int Samples, const QString& Mark = {}) {
    App.dialogs.savePath = Path;
    App.form->RecordButton->click();
    QCOMPARE(App.LastMessage(), "Recording to " + Path);
    QVERIFY(App.form->RecordButton->isChecked());
    App.form->StartButton->click();
    if (!Mark.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(App.form->SamplesRecorded() >= Samples / 2, 60000);
        App.windows->ScopeForm->MarkerTextEdit->setText(Mark);
        App.windows->ScopeForm->AddMarkerButton->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(App.form->SamplesRecorded() >= Samples, 60000);
    App.form->StartButton->click(); // "Stop"
    QVERIFY(!App.form->Recording());
    QVERIFY(!App.form->RecordButton->isChecked());
}

// The program's replay of a recording, through the simulated dongle of an application.
struct ReplayedApplication {
    TMessagePoster messages;
    std::shared_ptr<TReplay> replay;
    std::unique_ptr<Application> app;

    ReplayedApplication(const QString& Path, double Speed, bool StartNow) {
        QString error;
        replay = TReplay::Open(Path, Speed, messages, error);
        if (!replay) qFatal("Cannot replay %s: %s", qPrintable(Path), qPrintable(error));
        app = std::make_unique<Application>(replay->IC(), TVirtualDongle::MaxSampleRate);
        messages.SetWindow(app->form);
        app->form->PlayReplay(StartNow, replay->Offer([dongle = app->dongle] { return dongle; }));
    }
};

// A recording of samples 10 ms apart at the given times, "# Resumed" ones the first after a
// pause of the stream.
QByteArray RecordingOf(const QList<double>& TimesMs, const QList<double>& ResumedAt = {}) {
    QByteArray text = Recording::Header({});
    quint8 counter = 0;
    for (const double time : TimesMs) {
        Recording::TSample sample;
        sample.TimeMs = time;
        sample.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
        sample.Raw[1] = char(++counter);
        if (ResumedAt.contains(time))
            sample.Marker =
                MarkColumn({{TMarkKind::Power, PauseMark}, {TMarkKind::Power, ResumeMark}});
        text += Recording::Row(sample);
    }
    return text;
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(Bytes), Bytes.size());
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase() { UsePrivateFolders(home); }

    void aReplayShowsWhatWasRecorded() {
        const QString recorded = home.filePath("recorded.csv");
        {
            Application app(std::make_shared<TVirtualPXS733>(), 1000);
            TDongleFaults faults;
            faults.DropShare = 0.02; // gaps
            app.dongle->SetFaults(faults);
            RecordRun(app, recorded, 600, "probe");
            const QStringList stopped = app.Messages().filter("Recording stopped: ");
            QCOMPARE(stopped.size(), 1);
            QVERIFY(stopped[0].endsWith(" samples in " + recorded));
        }
        QString error;
        const QStringList original = ValuesOf(recorded, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(original.size() > 500);
        QVERIFY(original.filter(QRegularExpression(",1,[0-9A-F]+,[^,]*$")).size() > 0); // gaps seen
        QCOMPARE(original.filter(QRegularExpression(",\\[user\\] probe$")).size(), 1);

        // Played back ten times as fast through a simulated dongle, recorded again: the same
        // rows, the mark on the same one.
        const QString replayed = home.filePath("replayed.csv");
        ReplayedApplication played(recorded, 10.0, false);
        Application& app = *played.app;
        RecordRun(app, replayed, original.size());
        QCOMPARE(ValuesOf(replayed), original);
        const TScopeMarkers& shown = app.windows->ScopeForm->Markers();
        QVERIFY(shown.Count() >= 1);
        bool probe = false;
        for (std::size_t i = 0; i < shown.Count(); ++i)
            probe = probe || (shown[i].Kind == TMarkKind::User && shown[i].Text == "probe");
        QVERIFY(probe);
    }

    void anI2CRecordingPlaysWithAPlainStart() {
        // The replaying IC streams without its STREAM bit: the recorded one did stream.
        int left = 3;
        auto ic = std::make_shared<TReplayIC>(
            [&left]() -> std::optional<TReplayIC::TSample> {
                if (left == 0) return std::nullopt;
                --left;
                return TReplayIC::TSample{double(3 - left), 0, QByteArray(20, '\x11')};
            },
            1.0);
        Application app(ic, TVirtualDongle::MaxSampleRate);
        int received = 0;
        auto counted = app.form->PXS731Device1->OnStreaming.Subscribe(
            [&](quint16, quint8, const quint8*) { ++received; });
        app.form->CommsCombo->setCurrentIndex(1); // I2C
        app.form->StartButton->click();
        QCOMPARE(app.LastMessage(), QString("Device streaming started"));
        QTRY_COMPARE(received, 3);
    }

    void theFileTellsWhereItsSamplesComeFrom() {
        Application app;
        const QString path = home.filePath("header.csv");
        RecordRun(app, path, 5);
        Recording::TReplayFile file;
        QVERIFY(file.Open(path));
        const QStringList comments = file.Comments();
        QCOMPARE(comments.size(), 9);
        QVERIFY(comments[0].startsWith("application: pxs733 "));
        QCOMPARE(comments.mid(1, 7), QStringList({"dongle: Kelvra LK620", "serial: SIM000001",
                                                  "firmware: 0105", "link: 1-Wire", "supply: 3.3 V",
                                                  "stream: Count Samples, Long Term "
                                                  "Averages (LTA), Prox & Touch, Thresholds",
                                                  "configuration: fuses"}));
        QVERIFY(QDateTime::fromString(comments[8].mid(7), Qt::ISODateWithMs).isValid());
        QCOMPARE(file.Comment("link"), QString("1-Wire"));
        QCOMPARE(file.Comment("no such"), QString());
        // Every sample the dongle sent has its row, the last ones before the stop too.
        QCOMPARE(ValuesOf(path).size(), qsizetype(app.dongle->SamplesSent()));
    }

    void placesThatCannotBeWrittenAndCancelling() {
        Application app;
        const int lines = app.form->MessageBox->count();
        app.dialogs.savePath.clear(); // cancelled
        app.form->RecordButton->click();
        QCOMPARE(app.form->MessageBox->count(), lines);
        QVERIFY(!app.form->RecordButton->isChecked());

        app.dialogs.savePath = home.path(); // a folder
        app.form->RecordItem->trigger();
        QVERIFY(app.LastMessage().startsWith("Cannot record to " + home.path() + ": "));
        QVERIFY(!app.form->Recording());
        QCOMPARE(app.form->RecordItem->text(), QString("Record..."));
    }

    void aNameIsProposedAndTheFolderRemembered() {
        QDir(home.path()).mkpath("runs");
        {
            Application app;
            app.form->FormActivate(); // reads the settings file, which the close writes
            app.dialogs.savePath = home.filePath("runs/first"); // typed without an extension
            app.form->RecordButton->click();
            QVERIFY(app.form->Recording());
            QCOMPARE(app.form->RecordButton->text(), QString("Stop Recording"));
            QVERIFY(!app.form->RecordButton->icon().isNull());
            // The controls follow the recording every second with the same mark: a new icon
            // each time left its renderings in the pixmap cache, a slow growth over hours.
            const qint64 mark = app.form->RecordButton->icon().cacheKey();
            const QString status = app.form->RecordingStatus->text();
            QVERIFY(status.startsWith("\u25CF REC 0:00:0"));
            QTRY_VERIFY(app.form->RecordingStatus->text() != status); // a second later
            QCOMPARE(app.form->RecordButton->icon().cacheKey(), mark);
            QVERIFY(QFile::exists(home.filePath("runs/first.csv")));
            const TSaveRequest& asked = app.dialogs.saveRequests.last();
            QCOMPARE(asked.Filters, QStringList{"CSV files (*.csv)"});
            QVERIFY2(
                QRegularExpression(R"(/pxs733-\d{8}-\d{6}\.csv$)").match(asked.Proposed).hasMatch(),
                qPrintable(asked.Proposed));
            app.form->RecordButton->click();
            QCOMPARE(app.form->RecordButton->text(), QString("Record"));
            QVERIFY(!app.form->RecordingStatus->isVisibleTo(app.form));
            app.form->close();
        }
        Application next;
        next.form->FormActivate();
        next.dialogs.savePath.clear(); // cancelled
        next.form->RecordButton->click();
        QCOMPARE(QFileInfo(next.dialogs.saveRequests.last().Proposed).absolutePath(),
                 home.filePath("runs"));
    }

    void aRecordingThatCannotStartLeavesNoFile() {
        TFullDisk disk;
        disk.Put("old.csv", "kept\n");
        disk.Fill();
        Application app;
        for (const char* name : {"old.csv", "new.csv"}) {
            app.dialogs.savePath = disk.FilePath(name);
            app.form->RecordButton->click();
            QCOMPARE(app.LastMessage(),
                     "Cannot record to " + disk.FilePath(name) + ": " + disk.Reason());
            QVERIFY(!app.form->Recording());
        }
        QCOMPARE(disk.Files(), QStringList{"old.csv"});
        QCOMPARE(disk.Read("old.csv"), QByteArray("kept\n"));
    }

    void aDiskFillingUpStopsTheRecordingWithOneLine() {
        TFullDisk disk;
        disk.Fill(100000);
        Application app(std::make_shared<TVirtualPXS733>(), 2000);
        const QString path = disk.FilePath("full.csv");
        app.dialogs.savePath = path;
        app.form->RecordButton->click();
        app.form->StartButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!app.form->Recording(), 20000);
        QCOMPARE(app.Messages().filter("cannot be written").size(), 1);
        QCOMPARE(app.LastMessage(),
                 "Recording stopped, " + path + " cannot be written: " + disk.Reason());
        QString error;
        QVERIFY(ValuesOf(path, &error).size() > 10);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void aDeletedFileIsToldAsLost() {
        Application app;
        const QString path = home.filePath("deleted.csv");
        app.dialogs.savePath = path;
        app.form->RecordButton->click();
        app.form->StartButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() > 0);
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(!app.form->Recording()); // seen at the status tick
        QVERIFY2(app.LastMessage().startsWith("Recording stopped: " + path +
                                              " was deleted while recording, its "),
                 qPrintable(app.LastMessage()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(app.form->StartButton->text(), QString("Stop")); // the run goes on
    }

    void aMovedFileIsFollowed() {
        // A folder renamed during the run keeps the file whole: the recording goes on in it.
        Application app;
        QDir(home.path()).mkpath("before");
        const QString path = home.filePath("before/moved.csv");
        const QString moved = home.filePath("after/moved.csv");
        app.dialogs.savePath = path;
        app.form->RecordButton->click();
        app.form->StartButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() > 0);
        QVERIFY(QDir(home.path()).rename("before", "after"));
        QTRY_VERIFY(app.Messages().contains(path + " was moved to " + moved +
                                            " while recording; the recording goes on there"));
        const qint64 movedAt = app.form->SamplesRecorded();
        QTRY_VERIFY(app.form->SamplesRecorded() > movedAt + 10);
        app.form->RecordButton->click();
        QCOMPARE(app.LastMessage(), QStringLiteral("Recording stopped: %1 samples in %2")
                                        .arg(app.form->SamplesRecorded())
                                        .arg(moved));
        QString error;
        QCOMPARE(ValuesOf(moved, &error).size(), app.form->SamplesRecorded());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void aNewStreamingSetUpEndsTheRecording() {
        Application app;
        app.dialogs.savePath = home.filePath("setup.csv");
        app.form->RecordButton->click();
        app.form->StartButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() > 0);
        // The same set-up applied again changes nothing.
        app.form->StreamSetupButtonClick();
        QVERIFY(app.form->Recording());
        app.dialogs.act = [](QDialog& Dialog) {
            auto& setup = static_cast<TStreamSetupForm&>(Dialog);
            setup.LTACheck->click();
            setup.ApplyButton->click();
        };
        app.form->StreamSetupButtonClick();
        QVERIFY(!app.form->Recording());
        const QStringList lines = app.Messages();
        QVERIFY(lines.contains("The streaming set-up changed: the recording ends with it"));
        QVERIFY(lines.last().startsWith("Recording stopped: "));
        QCOMPARE(app.form->StartButton->text(), QString("Stop")); // streaming with the new set-up
    }

    void theSetUpBeingEditedChangesNoRecordedRow_data() {
        QTest::addColumn<bool>("apply");
        QTest::newRow("cancelled") << false;
        QTest::newRow("applied") << true;
    }
    void theSetUpBeingEditedChangesNoRecordedRow() {
        // Rows are decoded as they were streamed until Apply, whatever the boxes say meanwhile.
        QFETCH(bool, apply);
        Application app;
        const QString path = home.filePath(apply ? "applied.csv" : "cancelled.csv");
        app.dialogs.savePath = path;
        app.form->StartButton->click();
        app.form->RecordButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() > 0);
        TStreamSetupForm& setup = *app.windows->StreamSetupForm;
        app.dialogs.act = [&](QDialog&) {
            setup.LTACheck->click();
            const qint64 unticked = app.form->SamplesRecorded();
            QTRY_VERIFY(app.form->SamplesRecorded() >= unticked + 30);
            (apply ? setup.ApplyButton : setup.CancelButton)->click();
        };
        app.form->StreamSetupButtonClick();
        QCOMPARE(app.form->Recording(), !apply); // a new set-up ends the recording
        if (!apply) app.form->RecordButton->click();
        const QStringList rows = ValuesOf(path);
        QVERIFY(rows.size() >= 30);
        for (const QString& row : rows) {
            const QStringList values = row.split(',');
            QVERIFY2(!values[2].isEmpty() && !values[3].isEmpty(), qPrintable(row)); // lta, delta
        }
        QCOMPARE(setup.LTACheck->isChecked(), !apply);
    }

    void aReplayEndsItsRunAndPlaysAgainFromTheStart_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<double>>("resumed");
        QTest::addColumn<QString>("told");
        QTest::newRow("no samples") << QList<double>{} << QList<double>{} << QString();
        // A pause of 86 s in the recorded run takes 1 s of the replay.
        QTest::newRow("a long pause")
            << QList<double>{0, 10, 86010, 86020} << QList<double>{86010}
            << QString("Replay: the recorded run paused for 86.0 s before sample 3; the replay "
                       "waits 1 s there");
    }
    void aReplayEndsItsRunAndPlaysAgainFromTheStart() {
        QFETCH(QList<double>, times);
        QFETCH(QList<double>, resumed);
        QFETCH(QString, told);
        const QString path = home.filePath("short.csv");
        WriteFile(path, RecordingOf(times, resumed));
        ReplayedApplication played(path, 1.0, true);
        Application& app = *played.app;
        int received = 0;
        auto counted = app.form->PXS731Device1->OnStreaming.Subscribe(
            [&](quint16, quint8, const quint8*) { ++received; });
        const QString finished = QStringLiteral("Replay finished: %1 samples").arg(times.size());
        for (int pass = 1; pass <= 2; ++pass) {
            QTRY_COMPARE(app.form->StartButton->text(), QString("Stop"));
            QTRY_COMPARE_WITH_TIMEOUT(app.form->StartButton->text(), QString("Start"), 10000);
            QCOMPARE(received, pass * times.size());
            QCOMPARE(app.Messages().filter(finished).size(), pass);
            if (!told.isEmpty()) QCOMPARE(app.Messages().filter(told).size(), pass);
            QVERIFY(!app.form->Session->State().PowerOn);
            QCOMPARE(app.form->RunStatus->text(), QString("Idle"));
            app.form->StartButton->click(); // once more, from the first row
            QVERIFY(app.Messages().contains("Replaying " + path + " again from its first row"));
        }
    }

    void aReplayEndsTheRunAtItsEnd() {
        int left = 5;
        TPXS733MainForm* form = nullptr;
        auto ic = std::make_shared<TReplayIC>(
            [&]() -> std::optional<TReplayIC::TSample> {
                if (left == 0) {
                    // Told from the dongle's thread, as the program's replay does.
                    QMetaObject::invokeMethod(form, [&form] { form->StreamEnded(); });
                    return std::nullopt;
                }
                --left;
                return TReplayIC::TSample{double(5 - left), 0, QByteArray(20, '\x11')};
            },
            1.0);
        Application app(ic, TVirtualDongle::MaxSampleRate);
        form = app.form;
        int received = 0;
        auto counted = app.form->PXS731Device1->OnStreaming.Subscribe(
            [&](quint16, quint8, const quint8*) { ++received; });
        app.form->StartButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.form->StartButton->text(), QString("Start"), 10000);
        QCOMPARE(received, 5); // every sample came through first
        QVERIFY(!app.form->PauseButton->isEnabled());
        QVERIFY(!app.form->Session->State().Streaming && !app.form->Session->State().PowerOn);
    }

    void theDongleGoingEndsTheRecording() {
        Application app;
        app.dialogs.savePath = home.filePath("unplugged.csv");
        app.form->RecordButton->click(); // waiting for a stream
        QVERIFY(app.form->Recording());
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(!app.form->Recording());
        QCOMPARE(app.Messages().filter("Recording stopped: 0 samples in ").size(), 1);

        // Without a dongle to name in its header no recording starts, also when the dongle
        // goes while the file is being chosen.
        QVERIFY(!app.form->RecordButton->isEnabled() && !app.form->RecordItem->isEnabled());
        app.hid.Plug(app.dongle);
        QTRY_VERIFY(app.form->RecordButton->isEnabled() && app.form->RecordItem->isEnabled());
        app.dialogs.savePath = home.filePath("never.csv");
        app.dialogs.whileSaving = [&] {
            app.hid.Unplug(app.dongle);
            QTRY_VERIFY(!app.form->RecordButton->isEnabled());
        };
        app.form->RecordButton->click();
        QVERIFY(!app.form->Recording());
        QCOMPARE(app.LastMessage(), QString("No dongle to record from: connect one, then record"));
        QVERIFY(!QFile::exists(app.dialogs.savePath));
        QVERIFY(!app.form->RecordButton->isEnabled());
    }

    void aRecordingGoesOnThroughAReplugWithTheGapNoted() {
        Application app;
        const QString path = home.filePath("replugged.csv");
        app.dialogs.savePath = path;
        app.form->StartButton->click();
        app.form->RecordButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() >= 50);
        app.hid.Unplug(app.dongle);
        QTRY_VERIFY(app.form->Session->State().Waiting);
        QVERIFY(app.form->Recording());
        QTRY_VERIFY(app.form->RecordStatusLabel->text().endsWith("(waiting for the dongle)"));
        app.hid.Plug(app.dongle);
        QTRY_VERIFY(app.form->Session->State().Streaming);
        const qint64 before = app.form->SamplesRecorded();
        QTRY_VERIFY(app.form->SamplesRecorded() >= before + 50);
        app.form->StartButton->click(); // Stop
        QVERIFY(!app.form->Recording());

        QString error;
        QVERIFY(ValuesOf(path, &error).size() >= 100);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The row after the gap is marked and follows a comment line with the times.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        const auto gap = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) {
            return l.startsWith("# Dongle SIM000001 away from ");
        });
        QVERIFY(gap != lines.end() && gap + 1 != lines.end());
        QVERIFY(QRegularExpression(",1,[0-9A-F]+,[^,]*$")
                    .match(QString::fromLatin1(*(gap + 1)))
                    .hasMatch());
        QCOMPARE(app.Messages().filter("Recording stopped: ").size(), 1);
    }

    void marksGoOnTheScopeAndIntoTheRecording() {
        Application app;
        const QString path = home.filePath("marked.csv");
        app.dialogs.savePath = path;
        app.form->StartButton->click();
        app.form->RecordButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() >= 20);
        TScopeForm& scope = *app.windows->ScopeForm;
        const int x = scope.XPos();
        scope.MarkerTextEdit->setText("probe, moved");
        scope.AddMarkerButton->click();
        const qint64 marked = app.form->SamplesRecorded();
        QTRY_VERIFY(app.form->SamplesRecorded() > marked + 5); // the mark goes with the next
        // Marked while paused, then the recording stopped: no sample came to take the mark.
        app.form->PauseButton->click();
        QTest::qWait(100);
        scope.MarkerTextEdit->setText("paused here");
        scope.AddMarkerButton->click();
        app.form->RecordButton->click();
        app.form->PowerButtonClick(); // "Power off" ends the run
        QVERIFY(!app.form->Recording());
        const TScopeMarkers& markers = scope.Markers();
        QVERIFY(markers.Count() >= 4);
        QCOMPARE(markers[markers.Count() - 4].Text, QString("probe, moved"));
        QCOMPARE(markers[markers.Count() - 4].X, x);
        QCOMPARE(markers[markers.Count() - 3].Text, PauseMark);
        QCOMPARE(markers[markers.Count() - 2].Text, QString("paused here"));
        QCOMPARE(markers[markers.Count() - 1].Text, QString("Power off"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains(",[user] probe; moved\n"));
        QVERIFY(text.endsWith(
            ",\n# Marked after the last sample: [power] Streaming paused | [user] paused here\n"));
        QString error;
        ValuesOf(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error)); // still a recording a replay reads
    }

    void whilePausedTheStatusSaysSo() {
        Application app;
        const QString path = home.filePath("paused.csv");
        app.dialogs.savePath = path;
        app.form->StartButton->click();
        app.form->RecordButton->click();
        QTRY_VERIFY(app.form->SamplesRecorded() > 0);
        app.form->PauseButton->click();
        QTRY_VERIFY(app.form->RecordStatusLabel->text().endsWith("(paused: nothing to record)"));
        QVERIFY(app.form->RecordStatusLabel->isVisibleTo(app.form));
        // The first row after the pause carries it, so that a replay knows the time between.
        app.form->PauseButton->click(); // "Resume"
        const qint64 resumed = app.form->SamplesRecorded();
        QTRY_VERIFY(app.form->SamplesRecorded() > resumed + 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Recording::TReader reader(file);
        int pauses = 0;
        while (const std::optional<Recording::TRow> row = reader.Next())
            pauses += ResumesAfterPause(row->Marker);
        QCOMPARE(pauses, 1);
        app.form->RecordButton->click();
        QVERIFY(!app.form->Recording());
        QVERIFY(!app.form->RecordStatusLabel->isVisibleTo(app.form));
    }
};

QTEST_MAIN(TestRecording)
#include "test_Recording.moc"
