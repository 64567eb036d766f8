/*
 * Drives the whole program in two ways. Most tests build an Application in this process, with
 * simulated HID access and scripted dialogs, and look straight into the main form's members. The
 * others start the built executable and judge it by its output, exit code and files, as the
 * command line, the instance guard and the process limits need a real process. Before each test
 * init gives both kinds a fresh data folder and runtime folder through the environment, so
 * settings, sockets and guards of one test do not reach the next.
 */
#include "AboutDialogUnit.h"
#include "CategoryPanel.h"
#include "ConfigurationView.h"
#include "FullDisk.h"
#include "HintTipsUnit.h"
#include "IcConfiguration.h"
#include "KvrListBox.h"
#include "MainLayout.h"
#include "MainUnit.h"
#include "ModalDialogs.h"
#include "Recording.h"
#include "RemoteCommandServer.h"
#include "ReviewUnit.h"
#include "ScopeUnit.h"
#include "SendCommandsUnit.h"
#include "SimHidAccess.h"
#include "StreamSetupUnit.h"
#include "TestDialogs.h"
#include "VirtualDongle.h"
#include "adpInstanceControl.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <future>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The six windows as the program creates them, on simulated HID access.
struct Application {
    // The order of these members matters: windows is built from dialogs and hid, and form is read
    // from windows. Destruction runs the other way, so the windows go before the dialogs and the
    // HID access they were given.
    TTestDialogs dialogs;
    TSimHidAccess hid;
    TPXS733Windows windows{dialogs, hid, {}};
    TPXS733MainForm* form = windows.MainForm;

    // Returns an empty string for an empty list. The text is the stored one, so expected messages
    // in the tests begin with the list's blank prefix.
    QString LastMessage() const {
        const int n = form->MessageBox->count();
        return n ? form->MessageBox->item(n - 1)->text() : QString();
    }
    QStringList Messages() const {
        QStringList lines;
        for (int i = 0; i < form->MessageBox->count(); ++i)
            lines << form->MessageBox->item(i)->text();
        return lines;
    }
};

// Sends raw bytes to the application's remote-command socket from another thread, while
// this thread keeps serving events, and returns the reply line.
QByteArray SendRaw(const QByteArray& bytes) {
    // The client blocks in its waits while the server it talks to lives in the calling thread. Run
    // in that same thread, it would wait for an answer that nobody could give.
    auto reply = std::async(std::launch::async, [bytes] {
        QLocalSocket socket;
        socket.connectToServer(TRemoteCommandServer::SocketName());
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(3000)) return QByteArray("no reply");
        return socket.readLine().trimmed();
    });
    // Events are served between waits of 5 ms until the client is done, which lets the server
    // accept, read and reply.
    while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return reply.get();
}

// Goes straight to the window with a native key code, because Qt::Key_Shift is the same for both
// Shift keys and only the keysym tells left from right. The event is handled before the call
// returns.
void SendKey(QWindow* window, QEvent::Type type, int key, quint32 keysym, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, 0, keysym, 0, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;

    // Follows home, which init replaces before each test, so the path must be asked for again in
    // each test and not kept.
    QString IniPath() const { return home->path() + "/data/Kelvra/PXS733/KelvraPXS733.ini"; }
    // Creates the folders on the way and replaces an existing file. The text is written byte for
    // byte, so callers supply the line ends themselves.
    void WriteIni(const QByteArray& text) {
        QDir().mkpath(QFileInfo(IniPath()).path());
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an empty one both give an empty result, so a test that needs to know
    // whether the file is there asks QFile::exists.
    QByteArray IniText() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() {
        // Assigning a new folder deletes the one of the test before, together with the settings
        // and sockets in it.
        home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8());
        QDir().mkpath(home->path() + "/run");
        // Only the owner may use the folder, which is what the XDG rules ask of a runtime
        // directory.
        QFile::setPermissions(home->path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home->path() + "/run").toUtf8());
    }

    void startsWithItsTitlesAndHiddenEngineeringPanel() {
        Application app;
        QCOMPARE(app.form->windowTitle(), QString("Kelvra PXS733"));
        QCOMPARE(app.form->FAppVersion, QString("1.0.1.10"));
        QCOMPARE(app.form->ApplicationTitle, QString("Kelvra PXS733 V1.0.1.10 "));
        QVERIFY(app.form->EngineeringCategoryPanel->isHidden());
        QVERIFY(app.form->DisplayGroup->isHidden());
        QVERIFY(app.form->Session->State().Link1Wire);
        // FSetupFormIni stays true until an activation has loaded the settings successfully;
        // building the form does not read them.
        QVERIFY(app.form->FFirmwareCheck);
        QVERIFY(app.form->FSetupFormIni);
        QVERIFY(!app.form->CH0PTShape->pixmap().isNull());
        QCOMPARE(app.form->MessagesCategory->Caption(), QString("USB Dongle && Messages"));
    }

    void listsTheDonglesAsTheyComeAndGo() {
        Application app;
        auto dongle = std::make_shared<TVirtualDongle>();
        app.hid.Plug(dongle);
        // Plugging is noticed in the event loop, so the count is polled for.
        QTRY_COMPARE(app.form->DevListBox->count(), 1);
        QCOMPARE(app.form->DevListBox->item(0)->text(), QString(" Kelvra LK600"));
        app.hid.Unplug(dongle);
        QTRY_COMPARE(app.form->DevListBox->count(), 0);
    }

    void firstRunCreatesSettingsAndShowsTipsOnce() {
        Application app;
        app.form->show();
        QVERIFY(QTest::qWaitForWindowActive(app.form));
        QTRY_COMPARE(app.dialogs.shown, QStringList{"THintTipsForm"});
        // The first activation writes a file with the width alone; the remaining keys appear when
        // the window closes.
        QCOMPARE(IniText(), QByteArray("[MainForm]\r\nWidth=") +
                                QByteArray::number(app.form->frameGeometry().width()) + "\r\n");
        QVERIFY(app.form->ShowHintsItem->isChecked());
        QVERIFY(!app.form->DeltaCheck->isChecked());
        QVERIFY(!app.form->FSetupFormIni);
        QVERIFY(app.windows.AboutDialog->InfoLabel->text().startsWith(
            "PXS733 GUI \nVersion 1.0.1.10\n"));
        QCOMPARE(app.windows.AboutDialog->SettingsLabel->text(), "Settings: " + IniPath());
        // The first start names the keys that start a run.
        QCOMPARE(app.Messages()
                     .filter("press F1 (Start), Shift+F1 (Start in debug mode) or F4 "
                             "(Power On)")
                     .size(),
                 1);

        // Another activation must not bring the tips back. The short wait gives a delayed dialog
        // time to show up before the count is compared.
        app.form->FormActivate();
        QTest::qWait(20);
        QCOMPARE(app.dialogs.shown.size(), 1);
    }

    // Started with a recording to review, the hints wait until the user is back at the main
    // window.
    void hintsWaitWhileARecordingIsReviewed() {
        Application app;
        QTemporaryDir folder;
        QFile recording(folder.filePath("review.csv"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        // A header alone is enough of a recording for the Review window to open.
        recording.write(Recording::Header({}));
        recording.close();
        app.form->show();
        app.form->OpenAtStart({recording.fileName()});
        app.form->FormActivate(); // its first activation, before the recording is open
        QTRY_VERIFY(app.form->ReviewForm() && app.form->ReviewForm()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(app.form->ReviewForm()));
        app.form->FormActivate(); // an activation while the Review window is in front
        QTest::qWait(50);
        QVERIFY(app.dialogs.shown.isEmpty());
        app.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.form));
        QTRY_COMPARE(app.dialogs.shown, QStringList{"THintTipsForm"});
    }

    void closeWritesSettingsThatTheNextStartApplies() {
        {
            // The inner block ends this Application before the file is read and the next one
            // starts, as it would be between two runs of the program.
            Application app;
            app.form->FormActivate();
            app.form->ShowHintsItem->trigger(); // hover hints off
            app.form->resize(1300, 720);
            app.form->close();
        }
        const QByteArray text = IniText();
        // Switches are stored as 0 for off and -1 for on: the hints were just turned off, the
        // baseline view was never on, and the tips stay on for the next start.
        QVERIFY(text.contains("Width=") &&
                text.contains("\r\nState=Nor\r\nHints=0\r\nDelta=0\r\nTips=-1\r\n"));
        QVERIFY(text.contains("\r\n[Run]\r\nReconnectSeconds=60\r\nReviewHistoryMB=256\r\n"));

        Application next;
        next.form->FormActivate();
        QVERIFY(!next.form->ShowHintsItem->isChecked());
        QVERIFY(!next.form->FSetupFormIni);
        QVERIFY(next.Messages().filter("press F1").isEmpty());
    }

    void aFullDiskKeepsTheSettingsAndSaysSoOnce() {
        TFullDisk disk;
        qputenv("XDG_DATA_HOME", disk.Path().toUtf8());
        const QString path = disk.Path() + "/Kelvra/PXS733/KelvraPXS733.ini";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The section of another program shows that foreign content survives along with the form's
        // own keys.
        const QByteArray old =
            "[MainForm]\r\nWidth=900\r\nTips=0\r\n\r\n[Other Program]\r\nKey=1\r\n";
        disk.Put("Kelvra/PXS733/KelvraPXS733.ini", old);
        // A message handler is a plain function pointer, so the lambda cannot capture anything and
        // the list has to be static. It is cleared because a static outlives the test.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType Type, const QMessageLogContext&, const QString& Text) {
                if (Type == QtWarningMsg) warnings << Text;
            });
        {
            Application app;
            app.form->FormActivate();
            for (QWidget* window : {static_cast<QWidget*>(app.windows.ScopeForm),
                                    static_cast<QWidget*>(app.windows.SendCommands)}) {
                window->show();
                // The activation is sent by hand, so it does not depend on the window system
                // giving each window the focus in turn.
                QEvent activate(QEvent::WindowActivate);
                QCoreApplication::sendEvent(window, &activate);
            }
            disk.Fill();
            app.form->close();
        } // the scope and the trace window write their sections as they go
        // Restored only after the block has ended, since the windows still write, and may warn,
        // while they are destroyed.
        qInstallMessageHandler(previous);
        // Comparing the complete list allows one warning only, although several windows tried to
        // save.
        QCOMPARE(warnings.filter("Settings not saved"),
                 QStringList("Settings not saved to " + path + ": " + disk.Reason()));
        QCOMPARE(disk.Read("Kelvra/PXS733/KelvraPXS733.ini"), old);
    }

    void baselineViewComesFromTheSettingsFile() {
        // -1 is the stored form of "on". Tips=0 keeps the hint dialog away, which is why many of
        // the settings below include it.
        WriteIni("[MainForm]\r\nDelta=-1\r\nTips=0\r\n");
        Application app;
        app.form->FormActivate();
        QVERIFY(app.form->DeltaCheck->isChecked());
        QVERIFY(app.form->FDeltaOnly);
        QVERIFY(app.form->DeltaCheck->font().bold());
        QVERIFY(app.dialogs.shown.isEmpty()); // "Tips" off
    }

    void theReconnectTimeComesFromTheSettingsFile() {
        const struct {
            const char* value;
            int limitMs;
        } cases[] = {{"5", 5000}, {"0", 0}, {"-1", 0}, {"2147483647", 600000}};
        for (const auto& c : cases) {
            WriteIni(QByteArray("[MainForm]\r\nTips=0\r\n[Run]\r\nReconnectSeconds=") + c.value +
                     "\r\n");
            Application app;
            app.form->FormActivate();
            QCOMPARE(app.form->Session->ReconnectLimit(), c.limitMs);
        }
    }

    void theHistorysBudgetComesFromTheSettingsFile() {
        const struct {
            const char* value;
            std::size_t megabytes;
        } cases[] = {{"64", 64}, {"0", 1}, {"-1", 1}, {"2147483647", 16384}};
        for (const auto& c : cases) {
            WriteIni(QByteArray("[MainForm]\r\nTips=0\r\n[Run]\r\nReviewHistoryMB=") + c.value +
                     "\r\n");
            Application app;
            app.form->FormActivate();
            // Shifting by 20 turns megabytes into bytes, so 64 becomes 67108864. The setting is
            // held between 1 and 16384 megabytes; the upper end is 17179869184 bytes and needs a
            // 64-bit size.
            QCOMPARE(app.form->Session->History().Budget(), c.megabytes << 20);
        }
    }

    void unparsableValueIsReportedAndRetriedAtTheNextActivation() {
        // Hints=maybe stands after Left and Top, so the position is already applied when the load
        // fails on it.
        WriteIni("[MainForm]\r\nState=Nor\r\nLeft=20\r\nTop=30\r\nHints=maybe\r\nTips=0\r\n");
        Application app;
        app.form->FormActivate();
        QCOMPARE(app.LastMessage(), QString(" Error loading saved settings!"));
        QCOMPARE(app.form->MessageBox->ItemType(0), aError);
        QCOMPARE(app.form->MessagesPanel->palette().color(QPalette::Window), QColor(255, 94, 94));
        QVERIFY(app.form->FSetupFormIni);
        QCOMPARE(app.form->pos(), QPoint(20, 30)); // applied before the failure

        // FSetupFormIni was still true after the failure, so this activation reads the corrected
        // file. The message count stays at 1, as a load that succeeds adds no line.
        WriteIni("[MainForm]\r\nState=Nor\r\nLeft=20\r\nTop=30\r\nHints=0\r\nTips=0\r\n");
        app.form->FormActivate();
        QVERIFY(!app.form->FSetupFormIni);
        QVERIFY(!app.form->ShowHintsItem->isChecked());
        QCOMPARE(app.form->MessageBox->count(), 1);
    }

    void brokenSettingsLocationsNeverStopTheApplication() {
        // The settings path is a folder; then the data folder is a plain file.
        QDir().mkpath(IniPath());
        {
            Application app;
            app.form->FormActivate();
            QCOMPARE(app.LastMessage(), QString(" Error loading saved settings!"));
            app.form->close();
        }
        QVERIFY(QDir().rmpath(IniPath()));
        QDir(home->path() + "/data").removeRecursively();
        // With a plain file where the data folder should be, the folders below it cannot be
        // created, so neither reading nor writing can succeed.
        QFile blocker(home->path() + "/data");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Application app;
        app.form->FormActivate();
        QCOMPARE(app.LastMessage(), QString(" Error loading saved settings!"));
        app.form->close();
    }

    void resetDeletesTheSettingsAfterTheyAreWrittenAtClose() {
        {
            Application app;
            app.form->FormActivate();
            // The menu item only marks the settings for deletion. Closing still writes them, as
            // the check inside the block shows, and they are gone once the Application has been
            // destroyed. Deleting them earlier would let the write at close bring them back.
            app.form->ResetSettingsItem->trigger();
            QCOMPARE(app.LastMessage(), QString(" Saved settings will reset on next start-up"));
            app.form->close();
            QVERIFY(IniText().contains("Tips="));
        }
        QVERIFY(!QFile::exists(IniPath()));
        Application next;
        next.form->FormActivate();
        QTRY_COMPARE(next.dialogs.shown, QStringList{"THintTipsForm"}); // a first run again
    }

    void messageLinesColourThePanelAndOpenItOnError() {
        Application app;
        // Starts collapsed, so that the two kinds of line can be told apart: an info line only
        // recolours the panel, while an error also opens it.
        app.form->MessagesCategory->Collapse();
        app.form->MessageBox->KvrAddItem("fine", aInfo);
        QCOMPARE(app.form->MessagesPanel->palette().color(QPalette::Window), QColor(213, 255, 213));
        QVERIFY(app.form->MessagesCategory->Collapsed());
        app.form->MessageBox->KvrAddItem("bad", aError);
        QCOMPARE(app.form->MessagesPanel->palette().color(QPalette::Window), QColor(255, 94, 94));
        QVERIFY(!app.form->MessagesCategory->Collapsed());
    }

    void bothShiftKeysToggleTheEngineeringPanel() {
        Application app;
        app.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.form));
        QWindow* window = app.form->windowHandle();
        // The X11 keysyms of the left and right Shift keys.
        const quint32 left = 0xFFE1, right = 0xFFE2;

        // One Shift key alone changes nothing; the panel toggles when the second goes down while
        // the first is held.
        SendKey(window, QEvent::KeyPress, Qt::Key_Shift, left);
        QVERIFY(app.form->EngineeringCategoryPanel->isHidden());
        SendKey(window, QEvent::KeyPress, Qt::Key_Shift, right);
        QVERIFY(app.form->EngineeringCategoryPanel->isVisible());
        QVERIFY(!app.form->FFirmwareCheck);
        QCOMPARE(app.LastMessage(), QString(" Engineering Enabled"));

        // No release was sent, so both keys still count as held and a repeated press toggles the
        // panel back.
        SendKey(window, QEvent::KeyPress, Qt::Key_Shift, right, true); // auto-repeat
        QVERIFY(app.form->EngineeringCategoryPanel->isHidden());
        QVERIFY(app.form->FFirmwareCheck);
        QCOMPARE(app.LastMessage(), QString(" Engineering Disabled"));

        // With the right key released, a repeat of the left one finds only one Shift held, so the
        // panel stays hidden.
        SendKey(window, QEvent::KeyRelease, Qt::Key_Shift, right);
        SendKey(window, QEvent::KeyPress, Qt::Key_A, 'a');
        SendKey(window, QEvent::KeyPress, Qt::Key_Shift, left, true);
        QVERIFY(app.form->EngineeringCategoryPanel->isHidden());
    }

    void f3ShowsAndClosesTheScope() {
        Application app;
        app.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.form));
        QTest::keyClick(app.form->windowHandle(), Qt::Key_F3);
        QVERIFY(app.windows.ScopeForm->isVisible());
        QTest::keyClick(app.form->windowHandle(), Qt::Key_F3);
        QVERIFY(!app.windows.ScopeForm->isVisible());
    }

    void oneCopyPerProgramPath() {
        // Two guards in one process are refused; the shared name drops backslashes and blanks.
        {
            TadpInstanceControl guard;
            // The first guard is still alive in this block, and it is enough to refuse a second
            // one from the same program path.
            QVERIFY_THROWS_EXCEPTION(EInstanceControl, TadpInstanceControl());
            QCOMPARE(TadpInstanceControl::MappingName("C:\\Tools\\Sensor GUI\\app.exe"),
                     QString("C:ToolsSensorGUIapp.exe"));
        }
        auto start = [](const QString& program) {
            auto copy = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The offscreen platform lets the copies open their windows without a display.
            env.insert("QT_QPA_PLATFORM", "offscreen");
            copy->setProcessEnvironment(env);
            copy->start(program, {"--simulate"});
            return copy;
        };
        auto first = start(PXS733_EXECUTABLE);
        QVERIFY(first->waitForStarted());
        // Registered and listening once it answers a remote command (its server starts after
        // the guard has admitted it).
        auto answers = [] {
            QProcess remote;
            remote.start(PXS733_EXECUTABLE, {"--remote", "Status"});
            return remote.waitForFinished(10000) && remote.readAllStandardOutput().trimmed() == "1";
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 30000);
        auto second = start(PXS733_EXECUTABLE);
        QVERIFY(second->waitForFinished(5000)); // refused: ends at once, showing nothing
        QCOMPARE(second->exitCode(), 0);

        // A copy of the program in another folder is another program.
        QTemporaryDir other;
        const QString copyPath = other.filePath("pxs733");
        QVERIFY(QFile::copy(PXS733_EXECUTABLE, copyPath));
        auto elsewhere = start(copyPath);
        // A refused copy ends at once, so one that is still running after 1.5 seconds has been
        // admitted.
        QVERIFY(!elsewhere->waitForFinished(1500));

        first->kill();
        first->waitForFinished();
        auto third = start(PXS733_EXECUTABLE); // the first has ended: runs normally
        QVERIFY(!third->waitForFinished(1500));
        for (auto* copy : {elsewhere.get(), third.get()}) {
            copy->kill();
            copy->waitForFinished();
        }
    }

    // Told while the error of a recording given on the command line is up, Close ends the
    // program.
    void aRemoteCloseEndsTheProgramDuringAStartUpError() {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(PXS733_EXECUTABLE, {"--simulate", "/no/such/recording.csv"});
        QVERIFY(program.waitForStarted());
        const auto remote = [](const char* Command) {
            QProcess client;
            client.start(PXS733_EXECUTABLE, {"--remote", Command});
            return client.waitForFinished(10000) ? client.readAllStandardOutput().trimmed()
                                                 : QByteArray();
        };
        // The answer arrives while the error is up, so remote commands are served during that
        // dialog too.
        QTRY_COMPARE_WITH_TIMEOUT(remote("Status"), QByteArray("1"), 30000);
        QCOMPARE(remote("Close"), QByteArray("2"));
        QVERIFY(program.waitForFinished(10000));
    }

    void commandLineAnswersWithoutAWindow() {
        struct Case {
            QStringList arguments;
            int exitCode;
            QStringList printed; // on standard output or error
        };
        const Case cases[] = {
            {{"--version"}, 0, {"pxs733 1.0.1.10"}},
            {{"--help"},
             0,
             {"--simulate", "--sim-model", "--sim-firmware", "--sim-serial", "--sim-latency-ms",
              "--remote", "--screenshots", "--version", "--replay", "--replay-speed"}},
            {{"--no-such-option"}, 2, {"Unknown option 'no-such-option'", "Usage:"}},
        };
        for (const Case& c : cases) {
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY"); // no window system is needed for these
            env.remove("QT_QPA_PLATFORM");
            program.setProcessEnvironment(env);
            program.start(PXS733_EXECUTABLE, c.arguments);
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), c.exitCode);
            // Both streams are joined, so a case need not say which of them carries its text.
            const QString printed =
                program.readAllStandardOutput() + program.readAllStandardError();
            for (const QString& text : c.printed)
                QVERIFY2(printed.contains(text), qPrintable(text));
        }
    }

    void replayRefusesWhatItCannotPlay() {
        QTemporaryDir dir;
        // Returns the path of the file it has written. The QFile closes, and so flushes, when the
        // lambda returns, before a program reads it.
        auto file = [&dir](const QString& Name, const QByteArray& Text) {
            QFile f(dir.filePath(Name));
            f.open(QIODevice::WriteOnly);
            f.write(Text);
            return f.fileName();
        };
        const QByteArray binary = QByteArray::fromHex("7F454C460201010000") + QByteArray(5000, 1);
        const QString fifo = dir.filePath("fifo.csv"); // no writer: opening it would block
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        struct Case {
            QStringList arguments;
            QString printed;
        } const cases[] = {
            {{"--replay", dir.filePath("missing.csv")},
             "Cannot replay " + dir.filePath("missing.csv")},
            {{"--replay", file("empty.csv", "")}, "line 1: the file is empty, not a recording"},
            {{"--replay", file("binary.csv", binary)},
             "line 1: not a recording of this application"},
            {{"--replay", file("other.csv", "time,value\n0,1\n")},
             "line 1: not a recording of this application"},
            {{"--replay", fifo}, "Cannot replay " + fifo + ": not a regular file"},
            {{"--replay", file("header.csv", "# PXS733 recording\n"), "--replay-speed", "0"},
             "Invalid --replay-speed: 0"},
        };
        for (const Case& c : cases) {
            QProcess program;
            program.start(PXS733_EXECUTABLE, c.arguments);
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), 2);
            const QString printed = program.readAllStandardError();
            QVERIFY2(printed.contains(c.printed), qPrintable(printed));
        }
    }

    void exitMenuClosesTheWindow() {
        Application app;
        app.form->show();
        QSignalSpy closed(app.form, &TPXS733MainForm::Closed);
        app.form->ExitItem->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!app.form->isVisible());
    }

    void remoteCommandsAreAnswered() {
        Application app;
        app.form->show();
        // The server is declared after app, whose form its handler uses, and is therefore
        // destroyed first.
        TRemoteCommandServer server(
            [&app](const QString& text) { return app.form->HandleRemoteCommand(text); });
        QVERIFY(server.Listen());
        QSignalSpy closed(app.form, &TPXS733MainForm::Closed);

        // Words after the command do not change the answer, while an unknown command gets 0.
        QCOMPARE(SendRaw("Status please\n"), QByteArray("1"));
        QCOMPARE(SendRaw("hello\n"), QByteArray("0"));
        // The line ends in "Close", so a reader that kept only the tail of an over-long line would
        // obey it. In the next line, dropping the two invalid bytes would likewise leave "Close".
        // The checks below show that neither closed the window.
        QCOMPARE(SendRaw(QByteArray(100000, 'C') + "lose\n"), QByteArray("0")); // over-long
        QCOMPARE(SendRaw("Cl\xff\xfeose\n"), QByteArray("0"));                  // not UTF-8
        QTest::qWait(20);
        QCOMPARE(closed.count(), 0);
        QVERIFY(app.form->isVisible());

        // Another copy of the program hands its text over and prints the answer.
        QProcess remote;
        remote.start(PXS733_EXECUTABLE, {"--remote", "Close"});
        // This process has to answer the client, so it polls the state and serves events
        // meanwhile. A blocking waitForFinished would hold up the reply.
        QTRY_COMPARE_WITH_TIMEOUT(remote.state(), QProcess::NotRunning, 10000);
        QCOMPARE(remote.readAllStandardOutput().trimmed(), QByteArray("2"));
        // The window may close only after the answer has gone out, so the signal is polled for.
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!app.form->isVisible());
    }

    void twoConfigurationFilesAreComparedBitByBit() {
        Application app;
        QTemporaryDir dir;
        IcConfiguration::TConfiguration first;
        first.Banks = {0x48, 0x01, 0x24, 0x03, 0x00};
        first.Straps = {0x0A, 0x14, 0x32, 0x05};
        IcConfiguration::TConfiguration second = first;
        // 0x48 is 0100 1000 in binary and 0x08 is 0000 1000, so bit 6 alone differs.
        second.Banks[0] = 0x08; // TARGET cleared
        // 05 and 06 differ in two bits but count as one difference, as a strap is compared as a
        // whole value. With the bank bit that makes the two differences expected below.
        second.Straps[3] = 0x06;
        const auto save = [&dir](const QString& Name, const IcConfiguration::TConfiguration& C) {
            QFile file(dir.filePath(Name));
            file.open(QIODevice::WriteOnly);
            file.write(IcConfiguration::Text(C));
            return file.fileName();
        };
        // The scripted file choosers hand these paths out in order: the first configuration, then
        // the second.
        app.dialogs.openPaths = {save("first.pxs733cfg", first), save("second.pxs733cfg", second)};
        app.form->CompareConfigurationsItem->trigger();
        auto* view = app.form->findChild<TConfigurationView*>();
        QVERIFY(view);
        QCOMPARE(app.dialogs.shown.last(), QString("TConfigurationView"));
        QCOMPARE(view->SummaryLabel->text(), QString("2 differences, highlighted."));
        QStringList highlighted;
        // The background of a row's first cell decides whether the row counts as highlighted.
        for (int row = 0; row < view->Table->rowCount(); ++row)
            if (view->Table->item(row, 0)->background() == TConfigurationView::DifferenceColour)
                highlighted << view->Table->item(row, 0)->text() + ' ' +
                                   view->Table->item(row, 1)->text() + ' ' +
                                   view->Table->item(row, 2)->text() + ' ' +
                                   view->Table->item(row, 3)->text();
        QCOMPARE(highlighted, (QStringList{"bank 0 bit 6 TARGET 1 0", "strap MT 05 06"}));
        QCOMPARE(view->Table->horizontalHeaderItem(3)->text(), QString("second.pxs733cfg"));
        const auto visibleRows = [view] {
            int shown = 0;
            for (int row = 0; row < view->Table->rowCount(); ++row)
                shown += !view->Table->isRowHidden(row);
            return shown;
        };
        QCOMPARE(visibleRows(), 2); // only the differences, at first
        view->DifferencesOnlyCheck->setChecked(false);
        // Five banks of eight bits make the 40 rows.
        QCOMPARE(visibleRows(), 40 + 4 + 3); // every bit, strap, link, supply, set-up

        // A file that does not pass is named with its line; a cancelled choice shows nothing.
        QFile bad(dir.filePath("bad.pxs733cfg"));
        bad.open(QIODevice::WriteOnly);
        // Three digits do not fit a byte. The rest of the text stays valid, so the error can only
        // name this line.
        bad.write(IcConfiguration::Text(first).replace("bank1 = 01", "bank1 = 100"));
        bad.close();
        app.dialogs.shown.clear();
        app.dialogs.openPaths = {bad.fileName()};
        app.form->CompareConfigurationsItem->trigger();
        QCOMPARE(app.dialogs.shown.size(), 2); // the chooser, then the error
        QVERIFY2(app.dialogs.shown[1].endsWith("line 9: bank1 is not a hexadecimal byte (00 to "
                                               "FF): 100"),
                 qPrintable(app.dialogs.shown[1]));
        app.dialogs.shown.clear();
        // The one path was used up by the choice before, so this chooser returns nothing and no
        // second chooser, view or error follows.
        app.form->CompareConfigurationsItem->trigger();
        QCOMPARE(app.dialogs.shown, QStringList{"Compare: First Configuration"});
    }

    void theHeadlessRunPicturesTheWholeMainWindow() {
        // The screen the run script gives the offscreen platform.
        QTemporaryDir shots;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM",
                   "offscreen:configfile=" PXS733_SOURCE_DIR "/scripts/offscreen-screen.json");
        program.setProcessEnvironment(env);
        program.start(PXS733_EXECUTABLE, {"--simulate", "--screenshots", shots.path()});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 0);
        const QImage main(shots.filePath("TPXS733MainForm.png"));
        // A picture of the full design width shows that the configured screen did not make the
        // window narrower.
        QCOMPARE(main.width(), MainLayout::DesignWidth);
        QVERIFY(main.height() >= MainLayout::DesignHeight); // with the menu and status bars
    }

    void aFileSizeLimitFailsWritesInsteadOfKillingTheProgram() {
        // The screenshots are larger than the limit; the program says so and ends normally.
        QTemporaryDir shots;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        // Runs in the child between fork and exec, so the limit of 1000 bytes a file holds for the
        // program and not for this test.
        program.setChildProcessModifier([] {
            const rlimit limit{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        program.start(PXS733_EXECUTABLE, {"--simulate", "--screenshots", shots.path()});
        QVERIFY(program.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        // Writing past the limit raises SIGXFSZ, which ends a process by default. A normal exit
        // therefore shows that the signal did not kill it and the write failed with EFBIG instead.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(errors.contains(QString("TPXS733MainForm.png: ") + std::strerror(EFBIG)),
                 qPrintable(errors));
        // Hidden files are listed too, so neither a cut-off picture nor a temporary file under a
        // dot name may remain.
        QCOMPARE(QDir(shots.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void remoteCommandWithoutRunningCopyFails() {
        QProcess remote;
        // The runtime folder is new for this test, so no copy can be listening there and the
        // client has nobody to ask.
        remote.start(PXS733_EXECUTABLE, {"--remote", "Status"});
        QVERIFY(remote.waitForFinished(10000));
        QCOMPARE(remote.exitCode(), 1);
    }
};

QTEST_MAIN(TestMainForm)
#include "test_MainForm.moc"
