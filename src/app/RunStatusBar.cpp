/*
 * Builds the status bar's labels and refreshes them on a one-second timer or when Update is
 * called. Texts about the run come from the FFacts callback, while sample count, gaps and the time
 * of the last values are kept here. Tick turns the count into a rate before updating;
 * ShowValuesLive handles the stale label separately.
 */
#include "RunStatusBar.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr int TickMs = 1000;

QLabel* StatusLabel(const QString& Name) {
    // Created without a parent; the bar takes ownership when the label is added.
    auto* label = new QLabel;
    label->setObjectName(Name);
    return label;
}

} // namespace

// Being a child of Bar, this object is deleted with it, so whatever Facts captures must last as
// long as the bar.
TRunStatusBar::TRunStatusBar(QStatusBar& Bar, std::function<TFacts()> Facts)
    : QObject(&Bar), FFacts(std::move(Facts)) {
    DongleStatus = StatusLabel("DongleStatus");
    LinkStatus = StatusLabel("LinkStatus");
    RunStatus = StatusLabel("RunStatus");
    RateStatus = StatusLabel("RateStatus");
    GapsStatus = StatusLabel("GapsStatus");
    RecordingStatus = StatusLabel("RecordingStatus");
    RecordingStatus->setStyleSheet("color: #C00000; font-weight: bold");
    StaleLabel = StatusLabel("StaleLabel");
    StaleLabel->hide();
    Bar.addWidget(DongleStatus);
    Bar.addWidget(LinkStatus);
    Bar.addWidget(StaleLabel);
    // Permanent widgets sit at the right and are not covered by temporary messages.
    for (QLabel* label : {RunStatus, RateStatus, GapsStatus, RecordingStatus})
        Bar.addPermanentWidget(label);
    auto* timer = new QTimer(this);
    timer->setObjectName("StatusTimer");
    timer->setInterval(TickMs);
    connect(timer, &QTimer::timeout, this, &TRunStatusBar::Tick);
    timer->start();
    FRateClock.start();
}

void TRunStatusBar::Tick() {
    // Divides by the time really elapsed, so a late tick does not inflate the rate: 500 samples in
    // 1250 ms give 400. The test avoids dividing by zero, and restart also opens the next
    // interval.
    FMeasuredRate = FRateClock.elapsed() > 0
                        ? qRound(FSamplesThisTick * 1000.0 / double(FRateClock.restart()))
                        : 0;
    FSamplesThisTick = 0;
    Update();
}

void TRunStatusBar::Update() {
    const TFacts facts = FFacts();
    DongleStatus->setText(facts.Dongle);
    LinkStatus->setText(facts.Link);
    RunStatus->setText(facts.Run);
    // Without a running stream the last measured rate would linger until the next tick.
    RateStatus->setText(QStringLiteral("%1 samples/s").arg(facts.Streaming ? FMeasuredRate : 0));
    GapsStatus->setText(FGaps == 1 ? QStringLiteral("1 gap")
                                   : QStringLiteral("%1 gaps").arg(FGaps));
    RecordingStatus->setVisible(!facts.Recording.isEmpty());
    if (!facts.Recording.isEmpty()) RecordingStatus->setText("\u25CF REC " + facts.Recording);
}

void TRunStatusBar::ShowValuesLive(bool Live) {
    // With no valid time there are no earlier values to label, so it stays hidden even when not
    // live.
    StaleLabel->setVisible(!Live && FValuesTaken.isValid());
    if (!Live && FValuesTaken.isValid())
        StaleLabel->setText("Last values, taken at " +
                            FValuesTaken.toLocalTime().toString("hh:mm:ss"));
}
