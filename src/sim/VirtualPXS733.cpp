/*
 * Simulates a touch sensor IC as a register map that Advance recomputes for the time it is given.
 * Advance combines periodic, scripted and finger touches with noise and drift into counts, slow
 * averages and flags and stores them in FMap, from which Sample and register reads take them.
 * Write and Read carry the host's traffic; in test mode they reach the banks, which SimTuning
 * turns into the scale, noise and thresholds that Advance uses. Fuses outlast a power cycle, and
 * the banks are reloaded from them at power-up. The methods take no lock, so calls must come one
 * at a time.
 */
#include "VirtualPXS733.h"

#include <algorithm>
#include <cmath>

namespace {

// The version as the application reads it: product number, then software number.
constexpr quint8 ProductRegister = 0x00;
constexpr quint8 SoftwareRegister = 0x01;
constexpr quint8 FuseCommandRegister = 0x0A;
constexpr quint8 FuseReadBackRegister = 0x0B;
constexpr quint8 TestModeRegister = 0x0F;
constexpr quint8 FirstBankRegister = 0x10;
constexpr quint8 FuseDataRegister = 0x2B;
constexpr quint8 VersionHigh2 = 0x34;
constexpr quint8 VersionLow2 = 0x35;
constexpr quint8 IndirectPointerRegister = 0xFC;
constexpr quint8 TestModeMarker = 0xA5;
constexpr quint8 ProductNumber = 0x0B;
constexpr quint8 SoftwareNumber = 0x03;

// The addresses the IC can stream, in the order an address list walks them.
constexpr quint8 StreamTable[] = {0x10, 0x42, 0x43, 0x83, 0x84, 0x44, 0x45, 0x85,
                                  0x86, 0x46, 0x47, 0x60, 0x61, 0x62, 0x63, 0xC4,
                                  0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC};
constexpr int OneWireSampleLength = 20;
constexpr quint8 OneWireLeadByte = ProductNumber;

// Comms type wire codes that are 1-Wire links.
constexpr quint8 Link631 = 2;
constexpr quint8 LinkUart1Wire = 6;

// At 100 steps a second, a step closes 1/800 of the gap between the LTA and the count.
constexpr double LTATimeConstant = 8.0; // seconds
constexpr int MovementThreshold = 6;
// At 100 samples per second this is a change of 0.4 counts from one sample to the next.
constexpr double MovementRate = 40.0; // counts per second
constexpr double FingerEdge = 0.25;   // seconds to press or lift
constexpr double RFNoiseSeconds = 0.2;
constexpr double RecalibrationSeconds = 0.5;
constexpr double SpuriousTouchSeconds = 0.5;

// From 0 to 1 smoothly as X goes from 0 to 1.
double Smooth(double X) {
    // A raised cosine: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with a flat slope at both ends.
    // Values outside the range are clamped, so a finished ramp holds its end value.
    return (1 - std::cos(M_PI * std::clamp(X, 0.0, 1.0))) / 2;
}

} // namespace

TVirtualPXS733::TVirtualPXS733() {
    FIndirect[0x53] = 0x0A; // activation threshold
    FIndirect[0x79] = 0x14; // short timer
    FIndirect[0x7A] = 0x32; // long timer
    FIndirect[0xDF] = 0x05; // movement threshold
    FMap[ProductRegister] = ProductNumber;
    FMap[SoftwareRegister] = SoftwareNumber;
    FMap[VersionHigh2] = ProductNumber;
    FMap[VersionLow2] = SoftwareNumber;
    // This entry and the next three are what the host reads. Advance takes its limits from
    // SimTuning and MovementRate, so changing them leaves touch detection as it is.
    FMap[0x60] = 40; // the activation threshold
    FMap[0x61] = 80;
    FMap[0x62] = MovementThreshold;
    FMap[0x63] = 20;
    FMap[Multipliers0] = 0x25;
    FMap[Compensation0] = 0x5A;
    FMap[0xC4] = 0x01;
    FMap[0xC6] = 0x25;
    FMap[0xC8] = 0x5A;
}

// Starts at the current simulated time and replaces a scripted touch still in progress. A duration
// of 0 gives no touch.
void TVirtualPXS733::Touch(double Duration, int Depth) {
    FScriptedStart = FTime;
    FScriptedDuration = Duration;
    FScriptedDepth = Depth;
}

// A press from 0 to a depth of 100 stands at 50 after 0.125 s and holds at 100 from 0.25 s on.
// FFingerFrom is the depth at which the current press or release began, and a negative FFingerUpAt
// means there is no release to fade out.
double TVirtualPXS733::FingerDepth() const {
    if (FFingerDown)
        return FFingerFrom +
               (FFingerDepth - FFingerFrom) * Smooth((FTime - FFingerDownAt) / FingerEdge);
    if (FFingerUpAt < 0) return 0;
    return FFingerFrom * (1 - Smooth((FTime - FFingerUpAt) / FingerEdge));
}

void TVirtualPXS733::PressFinger(int Depth) {
    // Taken before the other fields change, because FingerDepth reads them. A press during a
    // release thus goes on from the present depth without a jump.
    FFingerFrom = FingerDepth();
    FFingerDepth = Depth;
    FFingerDown = true;
    FFingerDownAt = FTime;
}

void TVirtualPXS733::LiftFinger() {
    // A second lift would start the fade-out over again.
    if (!FFingerDown) return;
    FFingerFrom = FingerDepth();
    FFingerDown = false;
    FFingerUpAt = FTime;
}

// A new event takes the place of one still running. A spurious touch also goes through Touch, so
// it shows in the count as a real one would.
void TVirtualPXS733::Trigger(TSimEvent Event) {
    FEvent = Event;
    switch (Event) {
    case TSimEvent::RFNoise:
        FEventUntil = FTime + RFNoiseSeconds;
        break;
    case TSimEvent::Recalibration:
        FEventUntil = FTime + RecalibrationSeconds;
        break;
    case TSimEvent::SpuriousTouch:
        FEventUntil = FTime + SpuriousTouchSeconds;
        Touch(SpuriousTouchSeconds, FBehaviour.TouchDepth);
        break;
    }
}

// Test mode, a pending indirect read, the armed bank and the unlock sequence end with a power
// change in either direction. Bank values written in test mode but not burnt are lost at the next
// power-up.
void TVirtualPXS733::SetPower(bool On) {
    FPowered = On;
    FTestMode = false;
    FIndirectRead = false;
    FArmedBank.reset();
    FUnlockStep = 0;
    if (On) std::copy_n(FFuses.begin(), FBanks.size(), FBanks.begin()); // a cold start
}

void TVirtualPXS733::SetLink(quint8 CommsTypeCode) {
    FOneWire = CommsTypeCode == Link631 || CommsTypeCode == LinkUart1Wire;
}

// For example, Banks[0] = 0x58 sets the target and the doubled threshold and has 2 in its debounce
// bits, which gives 0.004 s. With Banks[3] = 1 the threshold is 10 * 2 * 2 = 40.
TSimTuning SimTuning(const std::array<quint8, 5>& Banks, const TSimBehaviour& Behaviour) {
    TSimTuning tuning;
    const bool target = Banks[0] >> 6 & 1, noisyFrequency = Banks[0] >> 5 & 1,
               doubledThreshold = Banks[0] >> 4 & 1;
    tuning.Scale = target ? 1.0 : 0.6;
    // At a scale of 0.6 the IC's own noise shrinks to 0.8 of its value, while the interferer is
    // added unscaled.
    tuning.NoisePP = Behaviour.NoisePP * (0.5 + 0.5 * tuning.Scale) +
                     (noisyFrequency ? Behaviour.InterfererPP : 0);
    tuning.Threshold = 10.0 * ((Banks[3] & 3) + 1) * (doubledThreshold ? 2 : 1);
    tuning.DebounceSeconds = 0.002 * (Banks[0] >> 2 & 3);
    return tuning;
}

quint8 TVirtualPXS733::EnterTestMode(const QByteArray& /*Arguments*/) {
    // Saved on the first entry, so entering again keeps the banks from before test mode. Read
    // compares against them when test mode ends.
    if (!FTestMode) FBanksBefore = FBanks;
    FTestMode = true;
    return 0;
}

// In test mode the banks cover the map from 0x10 on; outside it the same addresses show FMap.
quint8 TVirtualPXS733::ReadRegister(quint8 Address) const {
    if (Address == TestModeRegister) return FTestMode ? TestModeMarker : 0;
    if (Address == FuseReadBackRegister) return FFuseReadBack;
    if (FTestMode && Address >= FirstBankRegister && Address < FirstBankRegister + FBanks.size())
        return FBanks[Address - FirstBankRegister];
    return FMap[Address];
}

void TVirtualPXS733::WriteRegister(quint8 Address, quint8 Value) {
    if (FTestMode && Address >= FirstBankRegister && Address < FirstBankRegister + FBanks.size()) {
        // A stuck bank ignores the write without an error, so the host notices it by reading the
        // bank back.
        if (FStuckBank != Address - FirstBankRegister) FBanks[Address - FirstBankRegister] = Value;
        return;
    }
    switch (Address) {
    case FuseCommandRegister:
        FuseCommand(Value);
        return;
    case FuseDataRegister:
        FBurnData = Value;
        return;
    case 0x0E:
        // The unlock sequence is 0x05 to 0x0E, 0x0F to 0x0F, then the single byte 0xE1. A wrong
        // value in either register starts it over. As the address advances by itself, one write of
        // 0E 05 0F takes the first two steps.
        FUnlockStep = Value == 0x05 ? 1 : 0;
        return;
    case TestModeRegister:
        FUnlockStep = FUnlockStep == 1 && Value == 0x0F ? 2 : 0;
        return;
    default:
        FMap[Address] = Value;
    }
}

// The high half is the operation and the low half the bank: 0x12 reads bank 2 and 0x6A arms bank 2
// for burning. A bank out of range leaves the earlier read-back value or armed bank in place.
void TVirtualPXS733::FuseCommand(quint8 Command) {
    const int low = Command & 0x0F;
    const int banks = int(FFuses.size());
    switch (Command & 0xF0) {
    case 0x10: // read bank
    case 0x90: // verify-read bank
        if (low < banks) FFuseReadBack = FFuses[size_t(low)];
        return;
    case 0x60: // burn bank 0x68 + n, armed only after the unlock sequence
        if (low >= 8 && low - 8 < banks && FUnlockStep == 3) FArmedBank = low - 8;
        return;
    }
}

void TVirtualPXS733::Write(const QByteArray& Bytes, bool /*Stop*/) {
    if (!FPowered || Bytes.isEmpty()) return;
    // The first byte sets the register pointer, where a later Read starts; the bytes after it go
    // to consecutive registers.
    FPointer = quint8(Bytes[0]);
    FIndirectRead = false;
    // FC 53 makes the next read start at indirect address 0x53, while FC 53 0A writes 0x0A there.
    // With FC alone nothing but the pointer changes.
    if (FPointer == IndirectPointerRegister && Bytes.size() >= 2) {
        FIndirectPointer = quint8(Bytes[1]);
        if (Bytes.size() >= 3)
            FIndirect[FIndirectPointer] = quint8(Bytes[2]);
        else
            FIndirectRead = true; // the next read comes from the indirect space
        return;
    }
    // The last unlock step counts only as a write of one byte, since longer writes to 0xE1 carry
    // register data.
    if (Bytes.size() == 1 && FPointer == 0xE1 && FUnlockStep == 2) FUnlockStep = 3;
    for (int i = 1; i < Bytes.size(); ++i)
        WriteRegister(FPointer++, quint8(Bytes[i]));
}

QByteArray TVirtualPXS733::Read(int Count, bool Stop) {
    QByteArray bytes(Count, '\0');
    // An IC without power answers with zeros of the full length, which keeps the caller's report
    // size right.
    if (!FPowered) return bytes;
    if (FIndirectRead) {
        for (int i = 0; i < Count; ++i)
            bytes[i] = char(FIndirect[FIndirectPointer++]);
        // The indirect space serves one read; the next comes from the ordinary registers unless it
        // is selected again.
        FIndirectRead = false;
        return bytes;
    }
    // Kept because the loop moves FPointer. A read that merely runs across the marker register
    // from a lower address does not end test mode.
    const quint8 first = FPointer;
    for (int i = 0; i < Count; ++i)
        bytes[i] = char(ReadRegister(FPointer++));
    // Reading the marker register with a stop condition ends test mode.
    if (FTestMode && first == TestModeRegister && Stop) {
        // The banks keep what was written in test mode, so the new settings can be tried out until
        // the next power-up.
        FTestMode = false;
        // A new ATI target moves the count: the IC calibrates anew, its LTA made from it.
        FRecalibrate = FRecalibrate || SimTuning(FBanks, FBehaviour).Scale !=
                                           SimTuning(FBanksBefore, FBehaviour).Scale;
    }
    return bytes;
}

void TVirtualPXS733::BurnPulse(const QByteArray& /*Bytes*/) {
    if (!FPowered || !FArmedBank) return;
    // The bank stays armed, so further pulses burn the same one. Fuse bits are added: 0x05 burnt
    // with 0x03 becomes 0x07. The banks in use follow at the next power-up.
    ++FBurnPulses;
    FFuses[size_t(*FArmedBank)] |= FBurnData; // a fuse, once blown, stays blown
}

// A 1-Wire link streams by itself; other links need the stream bit in bank 1. Test mode silences
// both.
bool TVirtualPXS733::Streams() const {
    return FPowered && !FTestMode && (FOneWire || (FBanks[1] & StreamBit));
}

QByteArray TVirtualPXS733::Sample(const QByteArray& AddressList) {
    // The 1-Wire sample has a fixed layout that ignores the address list: the lead byte, then the
    // first 19 entries of StreamTable.
    if (FOneWire) {
        QByteArray sample(OneWireSampleLength, '\0');
        sample[0] = char(OneWireLeadByte);
        for (int i = 1; i < OneWireSampleLength; ++i)
            sample[i] = char(FMap[StreamTable[i - 1]]);
        return sample;
    }
    QByteArray sample(AddressList.size(), '\0');
    // Starting one before the table makes a list that begins with a zero take its first entry,
    // 0x10.
    int entry = -1;
    for (int i = 0; i < AddressList.size(); ++i) {
        const quint8 wanted = quint8(AddressList[i]);
        if (wanted != 0) {
            const auto* found = std::find(std::begin(StreamTable), std::end(StreamTable), wanted);
            // An address outside the table is still read from the map, but the position for
            // following zeros stays where it was.
            entry = found != std::end(StreamTable) ? int(found - std::begin(StreamTable)) : entry;
            sample[i] = char(FMap[wanted]);
        } else {
            // A zero means the next address in the table: 42 00 00 streams 0x42, 0x43 and 0x83.
            // Past the end of the table it gives zero bytes.
            ++entry;
            sample[i] = entry < int(std::size(StreamTable)) ? char(FMap[StreamTable[entry]]) : '\0';
        }
    }
    return sample;
}

// A change has to last for Seconds before On follows, and a return to the old state in between
// cancels it. The first differing call just notes the time, so even a delay of 0 takes two calls.
bool TVirtualPXS733::TDebounced::Update(bool Wanted, double Now, double Seconds) {
    if (Wanted == On) {
        Since = -1;
    } else if (Since < 0) {
        Since = Now;
    } else if (Now - Since >= Seconds) {
        On = Wanted;
        Since = -1;
    }
    return On;
}

// Gives a value from 0 up to but not including 1. The state must not be zero, as the shifts would
// keep it there.
double TVirtualPXS733::Random() {
    // xorshift: repeatable
    FRandom ^= FRandom << 13;
    FRandom ^= FRandom >> 17;
    FRandom ^= FRandom << 5;
    return double(FRandom % 7000) / 7000.0;
}

double TVirtualPXS733::Noise(double PeakToPeak) {
    return (Random() - 0.5) * PeakToPeak;
}

// The high byte goes first, so 1000 is stored as 03 E8. Clamping keeps a negative count from
// wrapping round to a large one.
void TVirtualPXS733::Put16(quint8 Address, int Value) {
    const int clamped = std::clamp(Value, 0, 0xFFFF);
    FMap[Address] = quint8(clamped >> 8);
    FMap[quint8(Address + 1)] = quint8(clamped);
}

void TVirtualPXS733::Advance(double Seconds) {
    double dt = Seconds - FTime;
    if (dt < 0 || dt > 1) dt = 0.01; // a new stream, or a long pause: carry on from here
    // Time does not run backwards: at 30 s, a new stream starting from 0 moves it to 30.01. After
    // a pause from 5 s to 8 s it jumps to 8, while the filters take a step of just 0.01 s.
    FTime = std::max(Seconds, FTime + dt);

    // The event depth now, as a finger touches: a quick smooth press (a quarter of a second,
    // at most a quarter of the event), held, and as quick a release.
    auto dip = [](double into, double duration, int depth) {
        if (into < 0 || into > duration || duration <= 0) return 0.0;
        // A touch of 0.4 s gets edges of 0.1 s, which leaves half its length at full depth.
        const double edge = std::min(FingerEdge, duration / 4);
        return depth * Smooth(std::min({into, duration - into, edge}) / edge);
    };
    const TSimBehaviour& b = FBehaviour;
    // Worked out anew for each step, because the host may have changed the banks since the last
    // one.
    const TSimTuning tuning = SimTuning(FBanks, b);
    // The request is cleared as it is read, so one change of target gives one calibration.
    if (std::exchange(FRecalibrate, false)) Trigger(TSimEvent::Recalibration);
    // The deepest of the three touch sources counts; they do not add up. The periodic touch lies
    // at the end of its period: with a period of 10 s and a touch of 2 s it lasts from 8 to 10.
    double depth = 0;
    if (b.TouchPeriod > 0)
        depth = dip(std::fmod(FTime, b.TouchPeriod) - (b.TouchPeriod - b.TouchSeconds),
                    b.TouchSeconds, b.TouchDepth);
    depth = std::max(depth, dip(FTime - FScriptedStart, FScriptedDuration, FScriptedDepth));
    // The depth shrinks with the untouched count, while the threshold does not, so a lower target
    // makes touches harder to detect.
    depth = std::max(depth, FingerDepth()) * tuning.Scale;

    // The rare events, at a mean interval, one at a time.
    if (FEvent && FTime >= FEventUntil) FEvent.reset();
    // A step of 0.01 s with an interval of 20 s has a chance of 0.0005, which comes to about one
    // event per 20 s of waiting.
    if (!FEvent && b.EventInterval > 0 && Random() < dt / b.EventInterval)
        Trigger(TSimEvent(int(Random() * 3)));

    // Movement is the noiseless count changing fast.
    const bool moving =
        FMoving.Update(dt > 0 ? std::abs(depth - FPreviousDepth) / dt > MovementRate : FMoving.On,
                       FTime, tuning.DebounceSeconds);
    FPreviousDepth = depth;
    // Drift grows with the simulated time: 30 per minute has added 60 after two minutes.
    const double untouched = 1000 * tuning.Scale + b.DriftPerMinute * FTime / 60;
    // A touch lowers the count, so activation below looks for a count well under the LTA.
    FCount = untouched + Noise(tuning.NoisePP) - depth;
    // The second channel gets noise alone, without touch, drift or scale.
    FCount1 = 1200 + Noise(b.NoisePP);
    const bool recalibrating = FEvent == TSimEvent::Recalibration;
    // Released at half the threshold: the count's noise about it is not a new touch.
    const double below = FLTA - FCount;
    // With a threshold of 20, a touch starts when the count is more than 20 below the LTA and ends
    // once the gap is 10 or less, both after the debounce time.
    const bool activated = FActive.Update(
        !recalibrating && below > (FActive.On ? tuning.Threshold / 2 : tuning.Threshold), FTime,
        tuning.DebounceSeconds);
    // The LTA follows slowly and halts while a channel is active; a re-calibration makes it
    // anew from the count.
    if (recalibrating)
        FLTA = FCount;
    else if (!activated)
        FLTA += (FCount - FLTA) * std::min(1.0, dt / LTATimeConstant);
    FLTA1 += (FCount1 - FLTA1) * std::min(1.0, dt / LTATimeConstant);

    quint8 flags = FlagIsCh0;
    if (activated) flags |= FlagActivation | FlagFilterHalt;
    if (moving) flags |= FlagMovement;
    if (FEvent == TSimEvent::RFNoise) flags |= FlagRFNoise;
    if (recalibrating) flags |= FlagATIBusy;
    // Stored last, after the touch state is settled. These entries are rewritten at each step, so
    // a value the host writes to them lasts until the next one.
    FMap[SystemFlags] = flags;
    Put16(Count0, int(std::lround(FCount)));
    Put16(Count1, int(std::lround(FCount1)));
    Put16(LTA0, int(std::lround(FLTA)));
    Put16(LTA1, int(std::lround(FLTA1)));
}
