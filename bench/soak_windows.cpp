// Soak: the main window streaming from the simulated dongle at a real pace with the scope, the
// command trace and the noise & SNR window open, one SNR capture and a recording running.
// Prints the resident size once a minute, so that a slow rise can be told from a level.
//   soak_windows [MINUTES [RATE]]      (default 15 minutes at 100 samples/s)
// Run it under a heap profiler (heaptrack soak_windows 120) to see what holds the memory.
#include "BenchApplication.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

long ResidentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 15;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 100;
    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());

    Application app(rate);
    app.dongle->SetAutoPump(true);
    app.dialogs.SavePath = folder.filePath("soak.csv");
    app.form->StartButton->click();
    app.form->ScopeButton->click();
    app.form->SnrButton->click();
    app.form->ShowSendCommandsButton->click();
    app.form->RecordButton->click();
    app.windows->SnrForm->StartClick();

    QElapsedTimer clock;
    clock.start();
    std::printf("minutes,rss_kib,samples_recorded\n");
    auto report = [&] {
        std::printf("%.1f,%ld,%lld\n", clock.elapsed() / 60000.0, ResidentKiB(),
                    app.form->SamplesRecorded());
        std::fflush(stdout);
    };
    report();
    QTimer minute;
    QObject::connect(&minute, &QTimer::timeout, [&] {
        report();
        if (clock.elapsed() >= qint64(minutes) * 60000) qt.quit();
    });
    minute.start(60000);
    qt.exec();
    app.form->StartButton->click(); // stops the run and the recording
    return 0;
}
