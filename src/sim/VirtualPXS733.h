#pragma once

#include "SimIC.h"

#include <array>
#include <optional>

// A PXS733 as its dongle sees it. Powered by the dongle's supply commands; a test-mode
// entry starts it from cold and makes register 0x0F read 0xA5 until a read of that register
// with a stop condition ends test mode. In test mode registers 0x10..0x14 are the five
// configuration banks (bank 1 bit 2 is the STREAM bit), loaded from the fuses at every
// power-up; the fuse command, read-back and data registers (0x0A, 0x0B, 0x2B) read, verify
// and burn the six fuse banks; the indirect space behind the pointer register 0xFC holds the
// strap settings. Running, it produces believable data in its memory map: counts near 1000
// with a little noise, an LTA that follows slowly, and periodic or scripted proximity and
// touch events that pull the count away from the LTA and raise the activation and movement
// flags. Over 1-Wire it streams a fixed 20-byte sample; over I2C it streams the addresses
// asked for, and only when its STREAM bit is set.
// How the simulated sensor behaves: its noise, a slow drift, its own touches and rare events.
struct TSimBehaviour {
    double NoisePP = 7;        // counts peak-to-peak of the noise; 0: none
    double DriftPerMinute = 0; // of the untouched count
    double TouchPeriod = 6;    // a touch of TouchSeconds every TouchPeriod seconds; 0: none
    double TouchSeconds = 2;
    int TouchDepth = 120; // counts, of its own touches and of the finger
    // Mean seconds between rare events (RF noise, a re-calibration, a spurious touch); 0: none.
    double EventInterval = 0;
    // Counts peak-to-peak an interferer adds at the charge frequency it reaches (FREQ set).
    double InterfererPP = 30;
    quint32 Seed = 0x733; // of its noise: the same seed, the same noise
};

// What the configuration banks set of the simulated measurement. A model, no more: the ATI
// target (TARGET) scales the count, the signal and the electronics' share of the noise; the
// charge frequency with FREQ set is the one an interferer reaches; the activation threshold
// fields (ACT TH, doubled by ACT THR) set the count change that flags a touch; DEBOUNCE sets
// how long a change must hold before a flag follows it. The fuses' banks give a count of
// 1000, a threshold of 40 and 4 ms.
struct TSimTuning {
    double Scale = 1;
    double NoisePP = 7;
    double Threshold = 40;
    double DebounceSeconds = 0.004;
};
TSimTuning SimTuning(const std::array<quint8, 5>& Banks, const TSimBehaviour& Behaviour);

// The rare events, one at a time.
enum class TSimEvent { RFNoise, Recalibration, SpuriousTouch };

class TVirtualPXS733 : public TSimIC {
public:
    // Memory-map addresses of the values it streams.
    enum Address : quint8 {
        SystemFlags = 0x10,
        Count0 = 0x42,
        Count1 = 0x44,
        LTA0 = 0x83,
        LTA1 = 0x85,
        Multipliers0 = 0xC5,
        Compensation0 = 0xC7,
    };
    enum Flag : quint8 {
        FlagRFNoise = 0x02,
        FlagATIBusy = 0x04,
        FlagIsCh0 = 0x08,
        FlagFilterHalt = 0x10,
        FlagMovement = 0x40,
        FlagActivation = 0x80
    };
    static constexpr quint8 StreamBit = 0x04; // in bank 1
    static constexpr std::array<quint8, 6> DefaultFuses{0x48, 0x01, 0x24, 0x03, 0x00, 0x00};

    TVirtualPXS733();

    // What the tests look at.
    bool Powered() const { return FPowered; }
    bool InTestMode() const { return FTestMode; }
    int BurnPulses() const { return FBurnPulses; }
    const std::array<quint8, 5>& Banks() const { return FBanks; }
    quint8 Indirect(quint8 Address) const { return FIndirect[Address]; }
    void SetIndirect(quint8 Address, quint8 Value) { FIndirect[Address] = Value; }

    // A touch starting now, Depth counts deep (pressed and released in a quarter of a second,
    // held in between); periodic events come on their own.
    void Touch(double Duration, int Depth);
    // Its own touches every Period seconds; 0 turns them off.
    void SetEventPeriod(double Period) { FBehaviour.TouchPeriod = Period; }
    void SetBehaviour(const TSimBehaviour& Behaviour) {
        FBehaviour = Behaviour;
        FRandom = Behaviour.Seed ? Behaviour.Seed : 1;
    }
    const TSimBehaviour& Behaviour() const { return FBehaviour; }
    // A finger put on the sensor now, Depth counts deep, held until it is lifted.
    void PressFinger(int Depth);
    void LiftFinger();
    bool FingerDown() const { return FFingerDown; }
    // One of the rare events, now.
    void Trigger(TSimEvent Event);
    // A fault: writes to this bank answer as usual but do not stick.
    void SetStuckBank(std::optional<int> Bank) { FStuckBank = Bank; }

    void SetPower(bool On) override;
    void SetLink(quint8 CommsTypeCode) override;
    quint8 EnterTestMode(const QByteArray& Arguments) override;
    void Write(const QByteArray& Bytes, bool Stop) override;
    QByteArray Read(int Count, bool Stop) override;
    void BurnPulse(const QByteArray& Bytes) override;
    bool Streams() const override;
    QByteArray Sample(const QByteArray& AddressList) override;
    void Advance(double Seconds) override;

private:
    quint8 ReadRegister(quint8 Address) const;
    void WriteRegister(quint8 Address, quint8 Value);
    void FuseCommand(quint8 Command);
    void Put16(quint8 Address, int Value);
    double Noise(double PeakToPeak);
    double Random(); // 0 to 1
    // The depth of the finger now: pressed or lifted smoothly in a quarter of a second.
    double FingerDepth() const;

    bool FPowered = false;
    bool FTestMode = false;
    bool FOneWire = true;
    std::array<quint8, 256> FMap{};
    std::array<quint8, 256> FIndirect{};
    std::array<quint8, 6> FFuses = DefaultFuses;
    std::array<quint8, 5> FBanks{};
    quint8 FPointer = 0;
    bool FIndirectRead = false;
    quint8 FIndirectPointer = 0;
    quint8 FFuseReadBack = 0;
    quint8 FBurnData = 0;
    int FUnlockStep = 0;
    std::optional<int> FArmedBank;
    int FBurnPulses = 0;

    double FTime = 0;
    double FCount = 1000, FLTA = 1000, FCount1 = 1200, FLTA1 = 1200;
    double FPreviousDepth = 0;
    // A flag as the IC debounces it: a change is taken once what calls for it has held for a
    // few milliseconds, so that noise at a threshold does not make it chatter.
    struct TDebounced {
        bool On = false;
        double Since = -1; // when the other state was first called for
        bool Update(bool Wanted, double Now, double Seconds);
    };
    TDebounced FActive, FMoving;
    TSimBehaviour FBehaviour;
    double FScriptedStart = -1, FScriptedDuration = 0;
    int FScriptedDepth = 0;
    bool FFingerDown = false;
    double FFingerDownAt = -1, FFingerUpAt = -1;
    int FFingerDepth = 0;
    double FFingerFrom = 0; // the depth when it last changed direction
    std::optional<TSimEvent> FEvent;
    std::optional<int> FStuckBank;
    double FEventUntil = 0;
    std::array<quint8, 5> FBanksBefore{}; // when test mode began
    bool FRecalibrate = false;            // the target changed: an ATI when it runs again
    quint32 FRandom = 0x733;
};
