/*
 * Starts copies of a small helper program as separate processes and judges the instance guard by
 * the lines they print and by their exit codes. Start launches a copy and Answer reads its next
 * line, so a test follows each copy line by line. Where the order of registration matters, a test
 * reads one copy's answer before it starts the next. The copies meet through the runtime folder
 * that init puts into the environment they inherit.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A copy of the guarded helper program, started with the given arguments.
std::unique_ptr<QProcess> Start(const QStringList& Arguments,
                                const QString& Program = GUARD_COPY_EXECUTABLE) {
    auto copy = std::make_unique<QProcess>();
    copy->start(Program, Arguments);
    return copy;
}

// Waits for a copy's answer line ("admitted" or "refused").
QString Answer(QProcess& Copy) {
    // Lines already buffered are taken first: one arrival may bring several, and waitForReadyRead
    // reports only new data. The five seconds apply to each wait.
    while (!Copy.canReadLine())
        if (!Copy.waitForReadyRead(5000)) return "no answer";
    return QString::fromLatin1(Copy.readLine()).trimmed();
}

} // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private slots:
    void init() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }

    void secondCopyIsRefusedAndRaisesTheFirst() {
        auto first = Start({"5000"});
        QCOMPARE(Answer(*first), QString("admitted"));
        auto second = Start({"5000"});
        QCOMPARE(Answer(*second), QString("refused"));
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitCode(), 3);
        QCOMPARE(Answer(*first), QString("raised"));
        // The files a refused copy was given are handed over, whatever their names.
        auto third = Start({"5000", "/records/run 1.csv", "/odd\nname%41.csv"});
        // The second file name contains a line break, so it is read back as two lines, "/odd" and
        // "name%41.csv"; "%41" must not turn into "A".
        QCOMPARE(Answer(*third), QString("refused"));
        QCOMPARE(Answer(*first), QString("raised 2"));
        QCOMPARE(Answer(*first), QString("/records/run 1.csv"));
        QCOMPARE(Answer(*first), QString("/odd"));
        QCOMPARE(Answer(*first), QString("name%41.csv"));
        first->kill();
        first->waitForFinished();
    }

    void anotherFolderIsAnotherProgram() {
        QTemporaryDir other;
        // The backslash and the blanks are ordinary characters of a file name here, so the guard
        // has to cope with them in its program path.
        const QString copyPath = other.filePath("Guard Copy\\with blank");
        QVERIFY(QFile::copy(GUARD_COPY_EXECUTABLE, copyPath));
        QFile::setPermissions(copyPath, QFile::ReadOwner | QFile::ExeOwner);
        auto first = Start({"3000"});
        auto elsewhere = Start({"3000"}, copyPath);
        QCOMPARE(Answer(*first), QString("admitted"));
        QCOMPARE(Answer(*elsewhere), QString("admitted"));
        for (auto* copy : {first.get(), elsewhere.get()}) {
            copy->kill();
            copy->waitForFinished();
        }
    }

    void maxInstancesAndEnabled() {
        auto a = Start({"--max", "2", "5000"});
        QCOMPARE(Answer(*a), QString("admitted"));
        auto b = Start({"--max", "2", "5000"});
        QCOMPARE(Answer(*b), QString("admitted"));
        auto c = Start({"--max", "2", "5000"});
        QCOMPARE(Answer(*c), QString("refused"));
        QCOMPARE(Answer(*b), QString("raised")); // the copy that registered last
        // Both places are taken by now, yet a copy with the guard disabled is admitted.
        auto unguarded = Start({"--disabled", "500"});
        QCOMPARE(Answer(*unguarded), QString("admitted"));
        for (auto* copy : {a.get(), b.get(), unguarded.get()}) {
            copy->kill();
            copy->waitForFinished();
        }
    }

    void aKilledCopyDoesNotLockOthersOut() {
        auto first = Start({"10000"});
        QCOMPARE(Answer(*first), QString("admitted"));
        first->kill(); // SIGKILL: no counting out
        first->waitForFinished();
        auto next = Start({"500"});
        QCOMPARE(Answer(*next), QString("admitted"));
        next->waitForFinished();
    }

    void tenSimultaneousStartsLeaveOne() {
        std::vector<std::unique_ptr<QProcess>> copies;
        // All ten are started before any answer is read, so that they compete for the one place.
        for (int i = 0; i < 10; ++i)
            copies.push_back(Start({"3000"}));
        int admitted = 0;
        for (auto& copy : copies)
            admitted += Answer(*copy) == "admitted";
        QCOMPARE(admitted, 1);
        for (auto& copy : copies) {
            copy->kill();
            copy->waitForFinished();
        }
    }
};

QTEST_MAIN(TestInstanceGuard)
#include "test_InstanceGuard.moc"
