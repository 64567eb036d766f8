/*
 * Drives the device component against a simulated dongle with a virtual IC behind it, then tests
 * the simulated sensor alone and the command-line options that configure it. A call on the device
 * passes through the tool to the dongle, which logs each request; tests compare that log with the
 * returned code, with Res() and with the state of the virtual IC. The log runs on across calls, so
 * a test has to empty it before it measures a sequence. Time is simulated: the streaming tests
 * move a clock, pump the dongle and then deliver posted events, while the sensor tests pass a
 * growing time to Advance.
 */
#include "KelvraPXS731.h"
#include "SimFixture.h"
#include "SimOptions.h"
#include "VirtualPXS733.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <thread>

namespace {

// The device component on a simulated dongle with a virtual PXS733 behind it.
struct DeviceTest : ::testing::Test {
    // Members are destroyed in reverse order, so the device goes before the tool it is bound to,
    // the tool before the list and the list before hid. Keep that order when adding members.
    TSimHidAccess hid;
    std::shared_ptr<TVirtualPXS733> ic = std::make_shared<TVirtualPXS733>();
    std::shared_ptr<TVirtualDongle> dongle;
    std::unique_ptr<TKelvraDevList> list;
    TKelvraHidTool tool;
    TPXS731Device device;
    // The dongle reads this through the clock lambda set in Plug. It starts at the real time and
    // then moves only when a test adds to it.
    TSimHidDevice::TClock::time_point now = TSimHidDevice::TClock::now();

    void SetUp() override { Plug(ic); }
    // SetUp calls this once, and a test may call it again with another chip after unplugging the
    // old dongle. Assigning the new list destroys the previous one, so the tool must be given the
    // new pointer here as well.
    void Plug(std::shared_ptr<TSimIC> chip) {
        dongle = std::make_shared<TVirtualDongle>(TVirtualDongleConfig(), chip);
        // With automatic pumping off, the streaming tests call Pump themselves once they have
        // moved the clock, which makes the elapsed time theirs to choose.
        dongle->SetAutoPump(false);
        dongle->SetClock([this] { return now; });
        hid.Plug(dongle);
        list = std::make_unique<TKelvraDevList>(hid);
        list->Activate();
        ProcessPostedEvents();
        tool.SetKelvraDevList(list.get());
        tool.SetCurrentSerial(QString());
        device.SetHIDTool(&tool);
    }
    // Command codes sent since the last call.
    std::vector<int> Codes() {
        std::vector<int> codes;
        // The command code is the third byte of a logged request. The quint8 conversion keeps
        // codes such as 0xD3 from becoming negative where char is signed.
        for (const QByteArray& r : dongle->Requests())
            codes.push_back(quint8(r[2]));
        // Emptying the log lets successive calls see separate sequences. It also means that
        // Request must be called before Codes when both look at the same operation.
        dongle->ClearRequests();
        return codes;
    }
    // Bytes 2 on of the request with the given code sent last, as hex, trailing zeros cut.
    QString Request(int code) {
        const auto requests = dongle->Requests();
        // The search runs backwards, so of the two 0x11 requests that PowerOn sends, the second is
        // found.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (quint8((*it)[2]) != code) continue;
            QByteArray bytes = it->mid(2, 20);
            // The code and the byte after it survive the trimming. In the expected strings that
            // second byte counts the data bytes: 0702 is followed by two, 0f06 by six. A zero at
            // the end disappears, so 1301 stands for one data byte of value 0.
            while (bytes.size() > 2 && bytes.endsWith('\0'))
                bytes.chop(1);
            return QString::fromLatin1(bytes.toHex());
        }
        return "none";
    }
    // The setup requests stay in the log, so a test that compares codes afterwards must either
    // expect them or clear them. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void UseI2C() {
        device.SetCommsType(c731_I2C);
        ASSERT_EQ(device.SetupCT(), 0);
    }
    // Clears the log after powering, so the next Codes() starts with the operation under test.
    void PowerUp() {
        ASSERT_EQ(device.PowerOn(), 0);
        dongle->ClearRequests();
    }
};

TEST_F(DeviceTest, FullRunOverOneWire) {
    device.SetCommsType(c731_1wire);
    EXPECT_EQ(device.SetupCT(), 0);
    EXPECT_EQ(Codes(), (std::vector<int>{0x01, 0x07, 0x06, 0x05})); // no I2C configuration
    EXPECT_EQ(device.PowerOn(), 0);
    EXPECT_EQ(Request(0x11), "11020202"); // line 2 low, supply on, line 2 high
    EXPECT_EQ(Codes(), (std::vector<int>{0x11, 0x02, 0x11}));

    std::vector<int> counts;
    auto sampled = device.OnStreaming.Subscribe([&](quint16, quint8, const quint8* data) {
        // The high byte comes first: 0x03 and 0xE8 give 3 * 256 + 232 = 1000.
        counts.push_back(data[5] << 8 | data[6]); // count, channel 0, in the 1-Wire layout
    });
    dongle->SetSampleRate(100);
    TKvrByteArray list20{};
    ASSERT_EQ(device.StartStreaming(20, list20), 0);
    // Two seconds at 100 samples a second correspond to the 200 samples awaited below. Moving the
    // clock sends nothing by itself; Pump has to follow.
    now += std::chrono::seconds(2);
    dongle->Pump();
    // This is an ASSERT because the loop over counts below would pass without checking anything if
    // no samples had arrived.
    ASSERT_TRUE(ProcessEventsUntil([&] { return counts.size() >= 200; }));
    EXPECT_EQ(std::set<int>(counts.begin(), counts.end()).size() > 3, true); // they change
    for (int count : counts)
        EXPECT_NEAR(count, 1000, 200);
    EXPECT_EQ(device.StopStreaming(), 0);
    EXPECT_EQ(device.PowerOff(), 0);
    // Asks the virtual IC itself, since a result of 0 shows only that the command was accepted.
    EXPECT_FALSE(ic->Powered());
}

TEST_F(DeviceTest, SettingsReachTheDongleAtSetup) {
    // One setting, and the request in which SetupCT must carry it to the dongle.
    struct Case {
        const char* name;
        std::function<void(TPXS731Device&)> set;
        int code;
        QString request;
    };
    const Case cases[] = {
        {"the stored design", [](TPXS731Device&) {}, 0x05, "05020201"},
        {"1-Wire is ct631", [](TPXS731Device&) {}, 0x01, "01020004"},
        {"it500", [](TPXS731Device& d) { d.SetICType(i731_it500); }, 0x01, "01020005"},
        {"fixed 3.3 V", [](TPXS731Device&) {}, 0x07, "070101"},
        {"fixed 5 V", [](TPXS731Device& d) { d.SetDUTVoltage(v5V); }, 0x07, "070102"},
        {"adjustable 1.8 V",
         [](TPXS731Device& d) {
             // Setting the voltage does not select it; vAdjustable does. The request then carries
             // two data bytes, 45 d0, where the fixed supplies send a single one.
             d.SetAdjustableDUTVoltage(1.8);
             d.SetDUTVoltage(vAdjustable);
         },
         0x07, "070245d0"},
        {"level shifter", [](TPXS731Device& d) { d.SetLSVoltage(vfVDD); }, 0x06, "060101"},
        {"speed", [](TPXS731Device& d) { d.SetCommsSpeed(csSlow); }, 0x05, "05020203"},
        {"I2C", [](TPXS731Device& d) { d.SetCommsType(c731_I2C); }, 0x0F, "0f06010244030202"},
        {"I2C options",
         [](TPXS731Device& d) {
             // Each of the six data bytes differs from the plain I2C case above (01 02 44 03 02 02
             // against 02 01 2c 01 01 01), so a setter without effect would show up. The address
             // is the third of them.
             d.SetCommsType(c731_I2C);
             d.SetI2CType(RDY_ActiveHigh);
             d.SetI2CPullUpResistors(prNotConnected);
             d.SetI2CReadyPin(rpPin6);
             d.SetI2CStopCommand(scNoStop);
             d.SetI2CPolling(ipNoPolling);
             d.SetI2CAddress("2c");
         },
         0x0F, "0f0602012c010101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case keeps the settings of one case out of the next.
        TPXS731Device d;
        d.SetCommsType(c731_1wire);
        d.SetHIDTool(&tool);
        // Runs after the 1-Wire default has been set, so the I2C cases can override it.
        c.set(d);
        // Cleared after the setters have run, so whatever Request finds was sent by SetupCT.
        dongle->ClearRequests();
        EXPECT_EQ(d.SetupCT(), 0);
        EXPECT_EQ(Request(c.code), c.request);
    }
}

TEST_F(DeviceTest, I2CAddressAndSupplyRules) {
    // Text is read as hex and stored as two upper-case digits. Values above the seven-bit limit
    // are capped, so 80 becomes 7F, and text that is not hex, such as G1, becomes 00.
    const std::pair<const char*, const char*> addresses[] = {
        {"80", "7F"}, {"G1", "00"}, {"2c", "2C"}, {"", "00"}, {"7f", "7F"}, {"5", "05"},
    };
    for (const auto& [text, stored] : addresses) {
        device.SetI2CAddress(text);
        EXPECT_EQ(device.I2CAddress(), stored) << text;
    }
    // The upper limit is 5.5 V, so 6.0 is cut down to it. A low value such as 0.5 is stored
    // unchanged.
    for (const auto& [set, stored] : {std::pair{6.0, 5.5}, {1.8, 1.8}, {0.5, 0.5}}) {
        device.SetAdjustableDUTVoltage(set);
        EXPECT_DOUBLE_EQ(device.AdjustableDUTVoltage(), stored);
    }
}

TEST_F(DeviceTest, SetupReportsTheSelectedSupply) {
    device.SetAdjustableDUTVoltage(1.8);
    device.SetDUTVoltage(vAdjustable);
    // Starts at a value that is not a voltage, so 1.8 can come only from the call.
    double selected = -1;
    EXPECT_EQ(device.SetupCT(selected), 0);
    EXPECT_DOUBLE_EQ(selected, 1.8);

    // Only command 0x07 fails. Setup has sent 0x01 by then and must stop at 0x07, zero the
    // reported voltage, and both return the code and keep it in Res().
    ChangeFaults(*dongle, [](TDongleFaults& f) { f.ErrorForCommand[0x07] = 0x0701; });
    dongle->ClearRequests();
    EXPECT_EQ(device.SetupCT(selected), 0x0701);
    EXPECT_EQ(selected, 0.0);
    EXPECT_EQ(Codes(), (std::vector<int>{0x01, 0x07}));
    EXPECT_EQ(device.Res(), 0x0701);
}

TEST_F(DeviceTest, TestModeEntryAndExit) {
    UseI2C();
    EXPECT_EQ(device.EnterTestMode(), 0);
    EXPECT_EQ(Request(0x13), "1301");     // stop bit off
    EXPECT_EQ(Request(0x04), "0408002b"); // eight-byte form, start-up pulse 43
    // The first five codes are left over from UseI2C, which does not clear the log. The entry
    // itself sends 0x13, 0x04 and 0x12.
    EXPECT_EQ(Codes(), (std::vector<int>{0x01, 0x07, 0x06, 0x05, 0x0F, 0x13, 0x04, 0x12}));
    EXPECT_TRUE(ic->InTestMode());
    EXPECT_EQ(device.Res(), 0);

    // Entering again while the IC is powered: the dongle refuses, it needs a cold start.
    EXPECT_EQ(device.EnterTestMode(), 0x0403);
    EXPECT_EQ(device.Res(), 0x0403);

    EXPECT_EQ(device.ExitTestMode(), 0);
    // The first two codes belong to the refused second entry, which stopped at 0x04. The exit
    // sends the remaining three: 0x13, 0x12 and 0x10.
    EXPECT_EQ(Codes(), (std::vector<int>{0x13, 0x04, 0x13, 0x12, 0x10}));
    EXPECT_FALSE(ic->InTestMode());

    TPXS731Device other;
    other.SetHIDTool(&tool);
    // For this IC type the entry returns 0 without sending a request, so a result of 0 does not
    // prove that the IC is in test mode.
    other.SetICType(i731_it500);
    EXPECT_EQ(other.EnterTestMode(), 0);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(DeviceTest, MarkerOtherThanA5GivesResult4) {
    auto plain = std::make_shared<TRegisterIC>(); // register 0x0F holds 0
    hid.Unplug(dongle);
    // Replaces the whole chain with a dongle that has a plain register chip behind it. The old
    // dongle is unplugged first so that only one is present.
    Plug(plain);
    UseI2C();
    EXPECT_EQ(device.EnterTestMode(), TKVR500Class::ResultNoTestMode);
    EXPECT_EQ(device.Res(), 4);
    plain->Memory[0x0F] = 0xA5;
    // The first attempt left the IC powered although it failed, and entry needs a cold start, so
    // power has to go before the next attempt.
    EXPECT_EQ(device.PowerOff(), 0);
    EXPECT_EQ(device.EnterTestMode(), 0);
    EXPECT_EQ(device.Res(), 0);
}

// The base component with its IC type chosen by the test.
struct TestBase : TKVR500Class {
    void SetIC(TICType Type) { FICType = Type; }
};

TEST_F(DeviceTest, BaseSequencesForOtherICTypes) {
    UseI2C();
    TestBase base;
    base.SetHIDTool(&tool);
    base.SetIC(it500);
    dongle->ClearRequests();
    EXPECT_EQ(base.EnterTestMode(), 0);
    // The base class sends the two-byte form of command 0x04, while the device class sends the
    // eight-byte form.
    EXPECT_EQ(Request(0x04), "04023680");
    EXPECT_EQ(Codes(), (std::vector<int>{0x0F, 0x04, 0x0F, 0x13, 0x12}));
    EXPECT_EQ(base.ExitTestMode(), 0);
    EXPECT_EQ(Codes(), (std::vector<int>{0x13, 0x0B, 0x0F, 0x1A}));
    EXPECT_EQ(base.FirstCommsWrite(0x36, 0x80), 0x0403); // the IC is powered now
    EXPECT_EQ(Codes(), (std::vector<int>{0x0F, 0x04}));

    // For this type the base class answers all three calls with 0 and sends nothing, so
    // FirstCommsWrite succeeds here although the same call was refused above.
    base.SetIC(it631);
    EXPECT_EQ(base.EnterTestMode(), 0);
    EXPECT_EQ(base.ExitTestMode(), 0);
    EXPECT_EQ(base.FirstCommsWrite(1, 2), 0);
    EXPECT_TRUE(Codes().empty());

    // The two classes combine the same two values, 0x03 and 0x0B, in opposite byte order. A caller
    // cannot compare their versions directly.
    quint16 version = 0;
    EXPECT_EQ(base.GetVersion(version), 0);
    EXPECT_EQ(version, 0x030B); // registers 0x01 (software), 0x00 (product)
    EXPECT_EQ(device.GetVersion(version), 0);
    EXPECT_EQ(version, 0x0B03); // registers 0x34, 0x35
}

TEST_F(DeviceTest, RegistersIndirectRegistersAndFuses) {
    UseI2C();
    PowerUp();
    quint8 value = 0;
    EXPECT_EQ(device.IndirectRead(0x53, value), 0);
    EXPECT_EQ(value, 0x0A);
    // The first 0x13 turns the stop bit off so that the address write and the read belong
    // together; the second turns it back on before 0x0A reads the value.
    EXPECT_EQ(Codes(), (std::vector<int>{0x13, 0x0B, 0x13, 0x0A}));
    EXPECT_EQ(device.IndirectWrite(0x53, 0x22), 0);
    EXPECT_EQ(device.IndirectRead(0x53, value), 0);
    EXPECT_EQ(value, 0x22);
    EXPECT_EQ(device.UseStopCommand(), 0);

    std::array<quint8, 6> banks{};
    EXPECT_EQ(device.ReadFuses(banks[0], banks[1], banks[2], banks[3], banks[4], banks[5]), 0);
    EXPECT_EQ(banks, TVirtualPXS733::DefaultFuses);
    // Called only to empty the log, so that the count of 33 below covers WriteFuses alone.
    Codes();
    // The last four arguments are not in sending order: the fourth of them goes out second, so 1,
    // 3, 4, 2 is sent as 1, 2, 3, 4.
    EXPECT_EQ(device.WriteFuses(0x01, 0x04, 0, 0, 0, 0x80, 1, 3, 4, 2), 0);
    EXPECT_EQ(Request(0x0E), "0e0401020304"); // burn bytes in the order 1, 2, 3, 4
    EXPECT_EQ(Codes().size(), 33u);
    EXPECT_EQ(ic->BurnPulses(), 18);
    EXPECT_EQ(device.VerifyFuses(banks[0], banks[1], banks[2], banks[3], banks[4], banks[5]), 0);
    // Burning only adds bits: bank 0 held 0x48, and 0x48 | 0x01 gives 0x49.
    EXPECT_EQ(banks[0], 0x49);
    EXPECT_EQ(banks[1], 0x05);
    EXPECT_EQ(banks[5], 0x80);

    // A read that fails at the third bank leaves the first two read and the others alone.
    std::array<quint8, 6> partial{7, 7, 7, 7, 7, 7};
    // ReadFuses sends 18 commands for six banks, three for each. Letting six through completes
    // banks 0 and 1, and the seventh, the first for bank 2, fails.
    ChangeFaults(*dongle, [](TDongleFaults& f) {
        f.FailAfter = 6;
        f.FailCode = 0x0B03;
    });
    EXPECT_EQ(
        device.ReadFuses(partial[0], partial[1], partial[2], partial[3], partial[4], partial[5]),
        0x0B03);
    EXPECT_EQ(partial, (std::array<quint8, 6>{0x49, 0x05, 7, 7, 7, 7}));
}

TEST_F(DeviceTest, EveryStepOfEveryOperationCanFail) {
    constexpr quint16 Failure = 0x0B03;
    quint8 byte = 0;
    quint16 word = 0;
    std::array<quint8, 6> b{};
    // An operation to be run once for each of its commands, with that command made to fail. A
    // change in the number of commands an operation sends must be matched in steps.
    struct Op {
        const char* name;
        std::function<void()> prepare;
        std::function<quint16()> run;
        int steps;             // commands sent when every step succeeds
        bool recordsFRes;      // FRes takes the failing code
        std::set<int> ignored; // steps whose failure does not end the operation
    };
    // The loop powers the IC before calling prepare, so the operations that begin from a cold IC
    // power it off again there. SetupCT has five steps because I2C adds the 0x0F request.
    const std::vector<Op> ops = {
        {"SetupCT", [&] { device.PowerOff(); }, [&] { return device.SetupCT(); }, 5, true, {}},
        {"PowerOn", [&] { device.PowerOff(); }, [&] { return device.PowerOn(); }, 3, false, {}},
        {"EnterTestMode",
         [&] { device.PowerOff(); },
         [&] { return device.EnterTestMode(); },
         3,
         true,
         {}},
        {"ExitTestMode",
         [&] {
             // Entry is refused while the IC is powered, so the power goes off first.
             device.PowerOff();
             device.EnterTestMode();
         },
         [&] { return device.ExitTestMode(); },
         3,
         true,
         {2}},
        {"ReadReg", [] {}, [&] { return device.ReadReg(0x10, byte); }, 1, true, {}},
        {"WriteReg", [] {}, [&] { return device.WriteReg(0x60, 1); }, 1, false, {}},
        {"IndirectRead", [] {}, [&] { return device.IndirectRead(0x53, byte); }, 4, true, {2}},
        {"IndirectWrite", [] {}, [&] { return device.IndirectWrite(0x53, 1); }, 1, false, {}},
        {"GetVersion", [] {}, [&] { return device.GetVersion(word); }, 2, true, {}},
        {"ReadFuses",
         [] {},
         [&] { return device.ReadFuses(b[0], b[1], b[2], b[3], b[4], b[5]); },
         18,
         false,
         {}},
        {"WriteFuses",
         [] {},
         [&] { return device.WriteFuses(0, 0, 0, 0, 0, 0, 1, 2, 3, 4); },
         33,
         false,
         {}},
        {"UseStopCommand", [] {}, [&] { return device.UseStopCommand(); }, 2, false, {}},
        {"LTAWrite", [] {}, [&] { return device.LTAWrite(0, 0x1234, 1); }, 1, false, {}},
    };
    UseI2C();
    for (const Op& op : ops) {
        for (int step = 0; step < op.steps; ++step) {
            SCOPED_TRACE(std::string(op.name) + " step " + std::to_string(step));
            // The fault from the previous round must be gone before the device is set up again, or
            // the preparation itself would fail.
            dongle->SetFaults({});
            device.PowerOff();
            device.SetupCT();
            device.PowerOn();
            op.prepare();
            // Taken after prepare, because the preparation can change Res() too.
            const quint16 resBefore = device.Res();
            dongle->ClearRequests();
            // Set only now, so that step 0 is the first command of the operation and not one of
            // the preparation. With step 2, two commands pass and the third fails.
            ChangeFaults(*dongle, [&](TDongleFaults& f) {
                f.FailAfter = step;
                f.FailCode = Failure;
            });
            const quint16 result = op.run();
            const int sent = int(dongle->Requests().size());
            // Steps count from 0, so the ignored step 2 is the third command: 0x10 in
            // ExitTestMode, and in IndirectRead the 0x13 that turns the stop bit back on.
            if (op.ignored.count(step)) {
                EXPECT_EQ(result, 0);
                continue;
            }
            EXPECT_EQ(result, Failure);
            // IndirectRead gives the stop condition back even after a failure.
            const int expectedSent =
                std::string(op.name) == "IndirectRead" && step < 2 ? step + 2 : step + 1;
            // The failing command is itself logged, hence step + 1. An IndirectRead that fails at
            // step 1 has sent two commands and then one more 0x13, which makes 3.
            EXPECT_EQ(sent, expectedSent);
            // Operations that do not record their result must leave the earlier value in Res()
            // untouched.
            EXPECT_EQ(device.Res(), op.recordsFRes ? Failure : resBefore);
        }
    }
}

TEST_F(DeviceTest, LTAAndATIRequests) {
    // The data bytes are the first argument, the 16-bit value with its high byte first, and the
    // last argument: 02, 12 34, 05.
    EXPECT_EQ(device.LTAWrite(2, 0x1234, 5), 0xD3FF); // the simulated dongle does not know it
    EXPECT_EQ(Request(0xD3), "d30402123405");
    device.ATIChannel(3, 4);
    EXPECT_EQ(Request(0xD4), "d4020304");
}

TEST_F(DeviceTest, ToolEventsReachEveryBoundDeviceUntilItIsGone) {
    int first = 0, second = 0;
    auto counted = device.OnStreaming.Subscribe([&](quint16, quint8, const quint8*) { ++first; });
    device.SetHIDTool(&tool); // the same tool again: still one forwarder
    const quint8 data[3] = {};
    {
        TPXS731Device other;
        other.SetHIDTool(&tool);
        auto alsoCounted =
            other.OnStreaming.Subscribe([&](quint16, quint8, const quint8*) { ++second; });
        // Raised on the tool directly, with no dongle traffic, so the counters measure only the
        // forwarding.
        tool.OnStreaming(3, 0, data);
    }
    tool.OnStreaming(3, 0, data); // the device that is gone is not called
    // The first device sees both events, the second only the one raised inside the block. A
    // duplicate forwarder from the repeated SetHIDTool would have made the first count 4.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST_F(DeviceTest, UnboundDeviceAnswersNoHardware) {
    TPXS731Device unbound;
    EXPECT_EQ(unbound.SetupCT(), ResultNoHardware);
    EXPECT_EQ(unbound.PowerOn(), ResultNoHardware);
}

TEST_F(DeviceTest, I2CStreamsOnlyWithTheStreamBit) {
    int samples = 0;
    std::vector<int> flags;
    auto sampled = device.OnStreaming.Subscribe([&](quint16, quint8, const quint8* data) {
        ++samples;
        // In the I2C layout the flags are in byte 3.
        flags.push_back(data[3]);
    });
    UseI2C();
    PowerUp();
    ASSERT_EQ(device.StartStreaming(), 0);
    now += std::chrono::seconds(1);
    dongle->Pump();
    // Delivers whatever is waiting, so that a count of 0 means no sample was sent and not that one
    // is still queued.
    ProcessPostedEvents();
    EXPECT_EQ(samples, 0); // the STREAM bit is not fused
    ASSERT_EQ(device.StopStreaming(), 0);

    // What "Start (Debug)" does: set the bit in test mode, leave it, stream.
    ASSERT_EQ(device.PowerOff(), 0);
    // The cycle starts from power off because test mode can be entered only on a cold IC.
    ASSERT_EQ(device.SetupCT(), 0);
    ASSERT_EQ(device.EnterTestMode(), 0);
    quint8 bank1 = 0;
    ASSERT_EQ(device.ReadReg(0x11, bank1), 0);
    // The bit is ORed into the value just read, so the other settings in the bank keep their
    // state.
    ASSERT_EQ(device.WriteReg(0x11, bank1 | TVirtualPXS733::StreamBit), 0);
    ASSERT_EQ(device.ExitTestMode(), 0);
    TKvrByteArray list24{};
    ASSERT_EQ(device.StartStreaming(24, list24), 0);
    ic->Touch(0.5, 200);
    now += std::chrono::seconds(2);
    dongle->Pump();
    ASSERT_TRUE(ProcessEventsUntil([&] { return samples >= 150; }));
    EXPECT_TRUE(std::any_of(flags.begin(), flags.end(), [](int f) { return f & 0x80; }));
    EXPECT_TRUE(std::any_of(flags.begin(), flags.end(), [](int f) { return f & 0x40; }));
}

TEST_F(DeviceTest, UnplugInTheMiddleOfASequenceGivesAResult) {
    UseI2C();
    PowerUp();
    tool.TransactionTimeoutMs = 300;
    int sent = 0;
    auto unplugOnFifth = tool.OnSendCommands.Subscribe([&](const TKvrByteArray&) {
        // The fifth of the 33 commands that WriteFuses sends. The two checks below cover a dongle
        // lost during a transaction and one already missing when a sequence starts.
        if (++sent == 5) hid.Unplug(dongle); // after the request went out, before its answer
    });
    // Gone while a transaction waits for its answer: it ends at once with a timeout.
    EXPECT_EQ(device.WriteFuses(0, 0, 0, 0, 0, 0, 1, 2, 3, 4), ResultTimeout);
    EXPECT_EQ(sent, 5); // the sequence stopped there
    // Gone before the next one starts: the flush fails.
    EXPECT_EQ(device.WriteFuses(0, 0, 0, 0, 0, 0, 1, 2, 3, 4), ResultQueueNotFlushed);
}

// The simulated sensor on its own, sampled at 100 per second.
struct SensorProbe {
    // Here the test talks to the IC directly, without dongle or device, and time passes only
    // through Advance. The probe keeps its time across calls of Run, so successive runs follow on
    // from each other.
    TVirtualPXS733 ic;
    double now = 0;
    SensorProbe() {
        ic.SetPower(true);
        ic.SetEventPeriod(0);
    }
    int Read16(quint8 Address) {
        // The write selects the register, and the read then returns two bytes starting there, high
        // byte first.
        ic.Write(QByteArray(1, char(Address)), true);
        const QByteArray bytes = ic.Read(2, true);
        return quint8(bytes[0]) << 8 | quint8(bytes[1]);
    }
    quint8 Flags() {
        ic.Write(QByteArray(1, char(TVirtualPXS733::SystemFlags)), true);
        return quint8(ic.Read(1, true)[0]);
    }
    int Count() { return Read16(TVirtualPXS733::Count0); }
    int LTA() { return Read16(TVirtualPXS733::LTA0); }
    // Advances Seconds; returns the counts seen and the flags raised on the way.
    std::pair<std::vector<int>, quint8> Run(double Seconds) {
        std::vector<int> counts;
        quint8 flags = 0;
        // Repeated additions of 0.01 gather rounding errors. Without the small margin, a sum just
        // short of the end would add one more sample.
        for (double end = now + Seconds; now < end - 1e-9;) {
            ic.Advance(now += 0.01);
            counts.push_back(Count());
            // ORed together, so a flag that was up for a single sample is still reported.
            flags |= Flags();
        }
        return {counts, flags};
    }
};

TEST(SimulatedSensor, NoiseDriftFingerAndEventsAsConfigured) {
    for (const double noise : {0.0, 6.0, 20.0}) {
        SensorProbe p;
        TSimBehaviour b = p.ic.Behaviour();
        b.NoisePP = noise;
        // Without touches the spread of the counts is noise alone, and the exact comparison below
        // can hold.
        b.TouchPeriod = 0;
        p.ic.SetBehaviour(b);
        const auto counts = p.Run(20).first;
        const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
        // The setting is a peak-to-peak width around 1000: a noise of 6 spans 997 to 1003. The
        // 2000 samples of the run are enough to reach both ends.
        EXPECT_EQ(*high - *low, int(noise)) << noise;
        EXPECT_NEAR((*high + *low) / 2.0, 1000, 1) << noise;
    }

    SensorProbe drift;
    TSimBehaviour b = drift.ic.Behaviour();
    b.NoisePP = 0;
    b.DriftPerMinute = 60;
    drift.ic.SetBehaviour(b);
    drift.Run(120);
    // 60 counts a minute for two minutes add 120 to the starting 1000.
    EXPECT_EQ(drift.Count(), 1120);
    EXPECT_NEAR(drift.LTA(), 1120, 10); // followed, a little behind

    // The finger: pressed smoothly, held as long as it is down, lifted smoothly.
    SensorProbe finger;
    b.DriftPerMinute = 0;
    finger.ic.SetBehaviour(b);
    finger.Run(1);
    finger.ic.PressFinger(150);
    const auto [pressing, pressFlags] = finger.Run(0.3);
    EXPECT_LT(pressing.front(), 1000);
    // The first sample comes 0.01 s after the press and must lie strictly between the resting 1000
    // and the full depth at 1000 - 150 = 850.
    EXPECT_GT(pressing.front(), 850); // not at once
    EXPECT_EQ(finger.Count(), 850);
    EXPECT_TRUE(pressFlags & TVirtualPXS733::FlagMovement);
    // Comparing with the mask itself requires every bit in it to have been seen.
    EXPECT_EQ(finger.Run(10).second & TVirtualPXS733::FlagActivation,
              TVirtualPXS733::FlagActivation);
    EXPECT_EQ(finger.Count(), 850);
    finger.ic.LiftFinger();
    finger.Run(0.3);
    EXPECT_EQ(finger.Count(), 1000);
    EXPECT_FALSE(finger.Flags() & TVirtualPXS733::FlagActivation);

    // The rare events, one at a time, each for a moment.
    const struct {
        TSimEvent event;
        quint8 flag;
    } events[] = {{TSimEvent::RFNoise, TVirtualPXS733::FlagRFNoise},
                  {TSimEvent::Recalibration, TVirtualPXS733::FlagATIBusy},
                  {TSimEvent::SpuriousTouch, TVirtualPXS733::FlagActivation}};
    for (const auto& e : events) {
        SensorProbe p;
        p.Run(1);
        p.ic.Trigger(e.event);
        EXPECT_TRUE(p.Run(0.3).second & e.flag) << int(e.event);
        // The first second lets the event run out. Its flags are discarded, and only the second
        // after it must be free of the flag.
        p.Run(1);
        EXPECT_FALSE(p.Run(1).second & e.flag) << int(e.event); // over
    }
    // At a mean interval of 5 s, about 12 events a minute.
    SensorProbe rare;
    b.EventInterval = 5;
    rare.ic.SetBehaviour(b);
    int onsets = 0;
    bool was = false;
    // 60000 steps of 0.01 s are ten minutes, so about 120 events are expected. The limits of 60
    // and 200 leave room for chance.
    for (int i = 0; i < 60000; ++i) {
        rare.ic.Advance(rare.now += 0.01);
        const bool is = rare.Flags() & (TVirtualPXS733::FlagRFNoise | TVirtualPXS733::FlagATIBusy |
                                        TVirtualPXS733::FlagActivation);
        // Counts only the change from no flag to some flag, so an event lasting many samples
        // counts once, and so do events that overlap.
        onsets += is && !was;
        was = is;
    }
    EXPECT_GT(onsets, 60);
    EXPECT_LT(onsets, 200);
}

// Sampled at 8000 per second with a noisy count, each touch's press and release change the
// touch flags once each (the IC debounces them) and the movement flag at most twice.
TEST(SimulatedSensor, FlagsChangeOncePerTouchEdge) {
    for (const double noise : {7.0, 20.0}) {
        SensorProbe p;
        TSimBehaviour b = p.ic.Behaviour();
        b.NoisePP = noise;
        b.TouchPeriod = 6;
        p.ic.SetBehaviour(b);
        quint8 was = p.Flags();
        std::map<quint8, int> changes;
        for (int i = 0; i < 8000 * 13; ++i) { // two touches
            p.ic.Advance(p.now += 1.0 / 8000);
            const quint8 flags = p.Flags();
            // The exclusive or leaves the bits that differ from the previous sample, so each rise
            // and each fall of a flag counts as one change.
            for (quint8 flag : {TVirtualPXS733::FlagActivation, TVirtualPXS733::FlagFilterHalt,
                                TVirtualPXS733::FlagMovement})
                changes[flag] += (flags ^ was) & flag ? 1 : 0;
            was = flags;
        }
        // Two touches have two presses and two releases, which makes four changes. The movement
        // flag may change twice at each of them, hence the upper limit of 8.
        EXPECT_EQ(changes[TVirtualPXS733::FlagActivation], 4) << noise;
        EXPECT_EQ(changes[TVirtualPXS733::FlagFilterHalt], 4) << noise;
        EXPECT_GE(changes[TVirtualPXS733::FlagMovement], 4) << noise;
        EXPECT_LE(changes[TVirtualPXS733::FlagMovement], 8) << noise;
    }
}

// The banks written in test mode set what the simulated IC measures: the ATI target the
// count, its touch and part of its noise (a new target calibrates anew), the charge frequency
// the interferer's noise, the activation threshold fields the count change that flags a touch.
TEST(SimulatedSensor, TheBanksSetWhatItMeasures) {
    // Examples from the table: clearing the target bit gives 0.6 * 1000 = 600 counts and 0.8 * 7 =
    // 5.6, about 6, of noise. A finger 25 deep passes a threshold of 20 but not the doubled 40.
    const struct {
        quint8 Bank0, Bank3;
        int Count, NoisePP;
        bool ShallowTouchFlagged; // a finger 25 counts deep at the fuses' target
    } cases[] = {
        {0x48, 0x03, 1000, 7, false},  // the fuses' banks
        {0x08, 0x03, 600, 6, false},   // target clear: 0.6 of the count, the noise 0.8
        {0x68, 0x03, 1000, 37, false}, // the interferer's frequency
        {0x48, 0x01, 1000, 7, true},   // threshold 20
        {0x58, 0x01, 1000, 7, false},  // threshold 20, doubled
    };
    for (const auto& c : cases) {
        SensorProbe p;
        TSimBehaviour b = p.ic.Behaviour();
        b.TouchPeriod = 0;
        p.ic.SetBehaviour(b);
        p.Run(1);
        p.ic.EnterTestMode({});
        // The banks are written as register address and value: bank 0 is at 0x10 and bank 3 at
        // 0x13.
        p.ic.Write(QByteArray("\x10") + char(c.Bank0), true);
        p.ic.Write(QByteArray("\x13") + char(c.Bank3), true);
        // Selecting register 0x0F and reading one byte ends test mode. The power stays on, so the
        // values just written remain in effect for the measurements.
        p.ic.Write(QByteArray(1, char(0x0F)), false);
        p.ic.Read(1, true);
        ASSERT_FALSE(p.ic.InTestMode());
        // Only 0x08 differs from the initial 0x48 in the target bit, 0x40. The other values keep
        // the target and so must not start a calibration.
        const bool recalibrates = c.Bank0 == 0x08;
        EXPECT_EQ(bool(p.Run(0.2).second & TVirtualPXS733::FlagATIBusy), recalibrates) << c.Bank0;
        // Lets a calibration finish, so that its samples do not widen the spread measured next.
        p.Run(1);
        const auto [counts, flags] = p.Run(20);
        const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_NEAR((*high + *low) / 2.0, c.Count, 1) << c.Bank0;
        EXPECT_NEAR(*high - *low, c.NoisePP, 1) << c.Bank0 << " " << c.Bank3;
        // The flag must be down before the finger arrives, or the check after the press would
        // prove nothing.
        EXPECT_FALSE(flags & TVirtualPXS733::FlagActivation);
        p.ic.PressFinger(25);
        EXPECT_EQ(bool(p.Run(2).second & TVirtualPXS733::FlagActivation), c.ShallowTouchFlagged)
            << int(c.Bank0) << " " << int(c.Bank3);
    }
    // The same seed, the same samples; another seed, others.
    const auto counts = [](quint32 Seed) {
        SensorProbe p;
        TSimBehaviour b = p.ic.Behaviour();
        b.Seed = Seed;
        p.ic.SetBehaviour(b);
        return p.Run(1).first;
    };
    EXPECT_EQ(counts(5), counts(5));
    EXPECT_NE(counts(5), counts(6));
}

TEST(SimulatedSensor, OptionsAreCheckedAndApplied) {
    const auto read = [](const QStringList& Args, QString& Error) {
        // A new parser for each call, so no option carries over from the previous case.
        QCommandLineParser parser;
        SimOptions::Add(parser);
        // Parsing checks only the form of the command line, with the first entry taken as the
        // program name. Values out of range pass here and are turned down by Read, which returns
        // no options and fills Error.
        EXPECT_TRUE(parser.parse(QStringList("pxs733") + Args)) << Args.join(' ').toStdString();
        return SimOptions::Read(parser, Error);
    };
    // Values just outside a limit or not finite, with the exact message, which repeats the text as
    // it was typed. The largest seed is the largest 32-bit value, so 4294967296 is one too many.
    const struct {
        QStringList args;
        const char* error;
    } bad[] = {
        {{"--sim-noise", "nan"}, "Noise is not a number from 0 to 1000: nan"},
        {{"--sim-noise", "-1"}, "Noise is not a number from 0 to 1000: -1"},
        {{"--sim-depth", "0"}, "Touch depth is not a number from 1 to 10000: 0"},
        {{"--sim-touch-period", "inf"}, "Touch period is not a number from 1 to 3600: inf"},
        {{"--sim-drift", "1001"}, "Drift is not a number from -1000 to 1000: 1001"},
        {{"--sim-events", "0.5"}, "Event interval is 0 or a number from 1 to 1000000: 0.5"},
        {{"--sim-touch", "sometimes"}, "Touch mode is off, auto or prompt, not sometimes"},
        {{"--sim-interferer", "1001"}, "Interferer is not a number from 0 to 1000: 1001"},
        {{"--sim-seed", "0"}, "Seed is not a number from 1 to 4294967295: 0"},
        {{"--sim-seed", "4294967296"}, "Seed is not a number from 1 to 4294967295: 4294967296"},
    };
    for (const auto& b : bad) {
        QString error;
        EXPECT_FALSE(read(b.args, error)) << b.error;
        EXPECT_EQ(error, b.error);
    }
    QString error;
    // Several of these values lie exactly on a limit, such as noise 0, drift -1000 and event
    // interval 1, which shows that the limits themselves are accepted.
    const auto prompt = read({"--sim-touch", "prompt", "--sim-noise", "0", "--sim-depth", "300",
                              "--sim-drift", "-1000", "--sim-events", "1"},
                             error);
    ASSERT_TRUE(prompt) << error.toStdString();
    EXPECT_EQ(prompt->Touch, TSimTouchMode::Prompt);
    EXPECT_EQ(prompt->Behaviour.TouchPeriod, 0); // no touches of its own
    EXPECT_EQ(prompt->Behaviour.NoisePP, 0);
    EXPECT_EQ(prompt->Behaviour.TouchDepth, 300);
    // Builds the sensor from the options to show that the values reach the IC and do not merely
    // sit in the parsed result.
    EXPECT_EQ(SimOptions::MakeSensor(*prompt)->Behaviour().DriftPerMinute, -1000);
    const auto byDefault = read({}, error);
    ASSERT_TRUE(byDefault);
    EXPECT_EQ(byDefault->Touch, TSimTouchMode::AutoExceptCaptures);
    EXPECT_EQ(byDefault->Behaviour.TouchPeriod, 6);
}

} // namespace
