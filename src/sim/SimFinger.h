#pragma once

#include "VirtualDongle.h"
#include "VirtualPXS733.h"

#include <functional>
#include <memory>

// Whether the simulated sensor touches by itself: never, every so often, only when a
// capture asks for a touch, or every so often except during a capture, when it touches as
// the capture asks (the default).
enum class TSimTouchMode { Off, Auto, Prompt, AutoExceptCaptures };

// The finger on the simulated sensor: put on and lifted by the user, or by a signal-to-noise
// capture that asks for a touch. It reaches the sensor of whichever simulated dongle is
// plugged in now (an updated dongle replaces the first); a replayed recording has no finger.
class TSimFinger {
public:
    using TDongleSource = std::function<std::shared_ptr<TVirtualDongle>()>;

    TSimFinger(TDongleSource Dongle, TSimTouchMode Mode, int Depth);

    // False when the dongle's sensor is not a simulated one.
    bool Press();
    void Lift();
    void SetDown(bool Down) {
        if (Down)
            Press();
        else
            Lift();
    }
    bool Down() const { return FDown; }
    int Depth() const { return FDepth; }
    void SetDepth(int Depth) { FDepth = Depth; }
    TSimTouchMode Mode() const { return FMode; }

    // A capture began, asks for a touch, or ended (the finger is lifted).
    void CaptureStarted();
    void TouchWanted();
    void CaptureEnded();

private:
    // Runs F on the sensor; false when there is no simulated one.
    bool WithSensor(const std::function<void(TVirtualPXS733&)>& F);

    TDongleSource FDongle;
    TSimTouchMode FMode;
    int FDepth;
    bool FDown = false;
    double FSuspendedPeriod = 0; // its own touches, while a capture runs
};

// Moves the finger as a run's capture asks: Request is the run's request (CaptureStarted,
// Touch, CaptureEnded), which the simulator does not otherwise know.
template <typename TRequest> void FollowCapture(TSimFinger& Finger, TRequest Request) {
    switch (Request) {
    case TRequest::CaptureStarted:
        return Finger.CaptureStarted();
    case TRequest::Touch:
        return Finger.TouchWanted();
    case TRequest::CaptureEnded:
        return Finger.CaptureEnded();
    }
}
