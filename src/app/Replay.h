#pragma once

#include "MainUnit.h"
#include "Recording.h"
#include "ReplayIC.h"
#include "ScopeMarkers.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TVirtualDongle;

// Adds lines to the main window's messages from any thread, once the window exists.
class TMessagePoster {
public:
    void SetWindow(TPXS733MainForm* Window) { FWindow = Window; }
    // Shows a message line; with EndsRun the stream's source has ended (a replay's end).
    void Post(const QString& Text, TKvrItemType Kind, bool EndsRun = false);

private:
    QObject FContext;
    QPointer<TPXS733MainForm> FWindow; // looked at on the user-interface thread only
};

// A recording played back through a simulated dongle as if it came live: the IC that streams
// its rows at their recorded times, its marks for the window, and its lines (pauses skipped,
// its end) for the window's messages.
class TReplay {
public:
    // Nothing, with Error set, when the file cannot be played.
    static std::shared_ptr<TReplay> Open(const QString& Path, double Speed,
                                         TMessagePoster& Messages, QString& Error);

    const std::shared_ptr<TReplayIC>& IC() const { return FIC; }
    const Recording::TReplayFile& File() const { return *FFile; }
    // What the window works with; Dongle gives the dongle that plays the recording.
    TReplayOffer Offer(std::function<std::shared_ptr<TVirtualDongle>()> Dongle) const;

private:
    TReplay() = default;

    std::shared_ptr<Recording::TReplayFile> FFile = std::make_shared<Recording::TReplayFile>();
    std::shared_ptr<TReplayMarks> FMarks = std::make_shared<TReplayMarks>();
    std::shared_ptr<TReplayIC> FIC;
};
