/*
 * Passes presses, lifts and the steps of a capture on to the sensor. Each call asks the source for
 * the dongle anew, so no sensor is kept between calls. In AutoExceptCaptures, CaptureStarted saves
 * the sensor's touch period and sets it to 0, TouchWanted presses, and CaptureEnded lifts and puts
 * the period back.
 */
#include "SimFinger.h"

TSimFinger::TSimFinger(TDongleSource Dongle, TSimTouchMode Mode, int Depth)
    : FDongle(std::move(Dongle)), FMode(Mode), FDepth(Depth) {}

bool TSimFinger::WithSensor(const std::function<void(TVirtualPXS733&)>& F) {
    const std::shared_ptr<TVirtualDongle> dongle = FDongle ? FDongle() : nullptr;
    if (!dongle || !std::dynamic_pointer_cast<TVirtualPXS733>(dongle->IC())) return false;
    dongle->WithIC([&F](TSimIC& IC) { F(static_cast<TVirtualPXS733&>(IC)); });
    return true;
}

bool TSimFinger::Press() {
    FDown = WithSensor([this](TVirtualPXS733& IC) { IC.PressFinger(FDepth); });
    return FDown;
}

void TSimFinger::Lift() {
    WithSensor([](TVirtualPXS733& IC) { IC.LiftFinger(); });
    FDown = false;
}

void TSimFinger::CaptureStarted() {
    if (FMode != TSimTouchMode::AutoExceptCaptures) return;
    WithSensor([this](TVirtualPXS733& IC) {
        FSuspendedPeriod = IC.Behaviour().TouchPeriod;
        IC.SetEventPeriod(0);
    });
}

void TSimFinger::TouchWanted() {
    if (FMode == TSimTouchMode::Prompt || FMode == TSimTouchMode::AutoExceptCaptures) Press();
}

void TSimFinger::CaptureEnded() {
    if (FMode != TSimTouchMode::Prompt && FMode != TSimTouchMode::AutoExceptCaptures) return;
    Lift();
    // A saved period of 0 means nothing to put back: CaptureStarted reached no sensor, or the
    // sensor had a period of 0.
    if (FMode == TSimTouchMode::AutoExceptCaptures && FSuspendedPeriod > 0)
        WithSensor([this](TVirtualPXS733& IC) { IC.SetEventPeriod(FSuspendedPeriod); });
    FSuspendedPeriod = 0;
}
