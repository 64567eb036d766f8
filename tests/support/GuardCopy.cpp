// One copy of a program under the single-instance guard, for the guard's tests:
// GuardCopy [--max N] [--disabled] HOLD_MS [FILE...]. Prints "admitted" (and stays HOLD_MS,
// printing "raised", the count of the files handed over and each on a line, whenever a refused copy asks it
// to come forward) or "refused" (exit code 3).
#include "adpInstanceControl.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    TadpInstanceControl guard;
    if (args.size() >= 2 && args[0] == "--max") {
        guard.MaxInstances = args[1].toUInt();
        args = args.mid(2);
    }
    if (!args.isEmpty() && args[0] == "--disabled") {
        guard.Enabled = false;
        args = args.mid(1);
    }
    guard.OnRaiseRequest = [](const QStringList& Files) {
        std::printf("raised%s\n", Files.isEmpty() ? "" : qPrintable(QStringLiteral(" %1").arg(Files.size())));
        for (const QString& file : Files)
            std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);
    };
    if (!guard.Register(QCoreApplication::applicationFilePath(), args.mid(1))) {
        std::printf("refused\n");
        return 3;
    }
    std::printf("admitted\n");
    std::fflush(stdout);
    QTimer::singleShot(args.value(0, "1000").toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
