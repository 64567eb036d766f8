#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QLabel;
class QStatusBar;

// The main window's status bar: the dongle, the link and supply with the configuration in
// force, when the values shown were taken once they are not live, the run's state, the sample
// rate measured over the last second, the gaps since the run started and a running recording.
class TRunStatusBar : public QObject {
public:
    // What the bar shows of the window's state, asked for at every update.
    struct TFacts {
        QString Dongle;
        QString Link;
        QString Run;
        bool Streaming = false;
        QString Recording; // how long it runs; empty while not recording
    };

    TRunStatusBar(QStatusBar& Bar, std::function<TFacts()> Facts);

    // A sample came (for the rate); a gap in the samples; a run started (the gaps count anew).
    void SampleCame() { ++FSamplesThisTick; }
    void GapSeen() { ++FGaps; }
    void RunStarted() { FGaps = 0; }
    // The newest values are on the screen now.
    void ValuesShown() { FValuesTaken = QDateTime::currentDateTimeUtc(); }
    // Values that are no longer live say when they were taken.
    void ShowValuesLive(bool Live);
    void Update();

    QLabel* DongleStatus;
    QLabel* LinkStatus;
    QLabel* StaleLabel;
    QLabel* RunStatus;
    QLabel* RateStatus;
    QLabel* GapsStatus;
    QLabel* RecordingStatus;

private:
    void Tick();

    std::function<TFacts()> FFacts;
    QElapsedTimer FRateClock; // since the last tick
    int FSamplesThisTick = 0;
    int FMeasuredRate = 0; // samples per second over the last tick
    int FGaps = 0;
    QDateTime FValuesTaken; // UTC: the local time zone is looked up when shown
};
