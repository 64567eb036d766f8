/*
 * Runs the companion's command line inside the test process against a simulated dongle and IC, and
 * checks exit codes, standard output, standard error and the files written. The fixture's Run
 * parses the arguments, points both output streams at files in a temporary folder and blocks until
 * RunCompanion returns. Whatever has to happen meanwhile (an unplug, a touch, a signal) is armed
 * beforehand with Once, whose timer polls the error file or the dongle's sample count. Power,
 * banks, straps and faults live in the simulated parts and carry over from one Run to the next
 * within a test, so the order of steps matters. The commands that measure recordings are fed
 * synthetic files whose figures can be worked out by hand.
 */
#include "Companion.h"
#include "DeviceNodes.h"
#include "FullDisk.h"
#include "Recording.h"
#include "ResultOutput.h"
#include "RunSession.h"
#include "SimFinger.h"
#include "SimFixture.h"
#include "VirtualPXS733.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CommandResult, TheFormatsOfFiguresWordsAndGaps) {
    // The text handed to the constructor is what the text format prints, unchanged. CSV and JSON
    // are built from the added pairs instead, which is why the reason shows up in those two and
    // not in the text.
    TCommandResult result("verdict: FAIL\n");
    // The third argument marks a figure: in JSON "-5.00" becomes the number -5 and an empty figure
    // becomes null, while a word such as the verdict stays a string. CSV keeps the characters as
    // given, so the two decimals survive there.
    result.Add("verdict", "FAIL")
        .Add("reason", "SNR 2.0:1, \"low\"")
        .Add("snr_db", "", true)
        .Add("margin_out", "-5.00", true);
    EXPECT_EQ(result.Formatted(TResultFormat::Text), "verdict: FAIL\n");
    // The reason holds a comma and quotes, so its field is quoted and each inner quote doubled. An
    // empty figure leaves nothing after its comma.
    EXPECT_EQ(result.Formatted(TResultFormat::Csv), "name,value\nverdict,FAIL\nreason,\"SNR 2.0:1, "
                                                    "\"\"low\"\"\"\nsnr_db,\nmargin_out,-5.00\n");
    const QJsonObject json =
        QJsonDocument::fromJson(result.Formatted(TResultFormat::Json)).object();
    EXPECT_EQ(json["reason"], "SNR 2.0:1, \"low\"");
    EXPECT_TRUE(json["snr_db"].isNull());
    EXPECT_EQ(json["margin_out"], -5.0);
    EXPECT_EQ(json.keys().size(), 4);
    // A result without pairs is still a whole JSON document, with its newline.
    EXPECT_EQ(TCommandResult().Formatted(TResultFormat::Json), "{}\n");
    // A single result has the formats text, csv and json; jsonl belongs to the stream command,
    // which takes its own set of formats.
    EXPECT_FALSE(ResultFormatNamed("jsonl"));
}

// What one run left behind. Out stays raw bytes so that line ends can be compared exactly.
struct TResult {
    // The codes the tests expect: 0 done, 1 failed or a difference found, 2 bad usage or an
    // unacceptable input file, 3 no dongle or one that went away, 4 a stream that missed samples.
    int Code = -1;
    QByteArray Out;
    // Trimmed by Run, so a message compares without its final newline and a newline count of 0
    // means at most one line.
    QString Err;
};

// The companion on a simulated HID access with one PXS733 dongle, run in this process.
struct CompanionTest : ::testing::Test {
    TSimHidAccess hid;
    // One IC shared by every dongle that Plug makes, so its power and banks are the same through
    // whichever dongle a command goes. It has to stand before dongle, and hid before both, since
    // members are initialised in the order of declaration and Plug uses the two.
    std::shared_ptr<TVirtualPXS733> ic = std::make_shared<TVirtualPXS733>();
    // The dongle the helpers and the unplug actions refer to. A test that plugs in a replacement
    // has to assign it here, or Sent goes on watching the old one.
    std::shared_ptr<TVirtualDongle> dongle = Plug("SIM000001");
    QTemporaryDir folder;
    // Parent of the timers that Once makes. Declared after the dongle and the folder, it is
    // destroyed before them, so no timer outlives what its action touches.
    QObject scope; // what the test does while the companion runs ends with the test
    // Handed to RunCompanion by every Run. It stays empty unless a test connects a simulated
    // finger to it.
    TTouchRequests touchRequests;

    // Makes a dongle on the shared IC and plugs it in. Serials are not checked for duplicates,
    // which one test uses to plug in twins.
    std::shared_ptr<TVirtualDongle> Plug(const QString& Serial) {
        TVirtualDongleConfig config;
        config.Serial = Serial;
        config.SampleRate = 1000;
        auto plugged = std::make_shared<TVirtualDongle>(config, ic);
        hid.Plug(plugged);
        return plugged;
    }

    // Does Action once When holds, looked at every 10 ms while the companion runs.
    void Once(std::function<bool()> When, std::function<void()> Action) {
        auto* timer = new QTimer(&scope);
        // Everything is captured by value because When and Action are parameters that are gone by
        // the time the timer fires. It fires while an event loop runs, which here means inside a
        // later Run. If the condition does not hold before that Run ends, the timer stays armed
        // for the next one.
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            if (!When()) return;
            // Stopped before the action, so that it happens once even if the action itself lets
            // events be processed. An action may arm a further Once, as the replug tests do.
            timer->stop();
            Action();
        });
        timer->start(10);
    }
    // What the running companion has told on standard error so far.
    QString ErrSoFar() const {
        // Opened afresh at each look, so it sees what the companion has appended since the last
        // one. A file that cannot be opened counts as nothing told yet.
        QFile e(folder.filePath("err"));
        return e.open(QIODevice::ReadOnly) ? QString::fromUtf8(e.readAll()) : QString();
    }
    // The dongle has sent this many samples more than it had so far.
    std::function<bool()> Sent(quint64 Samples) const {
        // The target is fixed when Sent is called, not when it is polled: with 250 samples already
        // sent, Sent(100) holds from 350 on. Called inside an action, it therefore counts from
        // that moment. The dongle is captured as a shared pointer, so the condition stays valid
        // when the member is given another one.
        return [d = dongle, until = dongle->SamplesSent() + Samples] {
            return d->SamplesSent() >= until;
        };
    }
    std::function<bool()> Told(const QString& Text) const {
        // Looks for the text anywhere in the error output of the current run; Run empties that
        // file before the companion starts.
        return [this, Text] { return ErrSoFar().contains(Text); };
    }

    // Runs one command to its end and collects what it wrote. The call blocks, so anything that
    // should happen during the command must be armed with Once before it.
    TResult Run(const QStringList& Args) {
        QCommandLineParser parser;
        AddCompanionOptions(parser);
        // parse() wants the program name as its first entry. Unlike process(), it reports an error
        // by its return value rather than ending the program, which would take the whole test
        // binary with it.
        EXPECT_TRUE(parser.parse(QStringList("pxs733-cli") + Args))
            << parser.errorText().toStdString();
        const QString outPath = folder.filePath("out"), errPath = folder.filePath("err");
        // Both files are truncated before the companion runs. A Once armed on a text that the
        // previous run also told, such as "touch the sensor now", would otherwise fire at once on
        // the old output.
        const int out = ::open(QFile::encodeName(outPath), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(QFile::encodeName(errPath), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        TResult result;
        // The companion gets plain descriptors, so its two streams are kept apart and the test's
        // own standard output and error are left alone.
        result.Code = RunCompanion(parser, hid, out, err, touchRequests);
        ::close(out);
        ::close(err);
        QFile o(outPath), e(errPath);
        o.open(QIODevice::ReadOnly);
        e.open(QIODevice::ReadOnly);
        result.Out = o.readAll();
        result.Err = QString::fromUtf8(e.readAll()).trimmed();
        return result;
    }
};

// Rows of a CSV output without its comment lines and header.
QList<QByteArray> Rows(const QByteArray& Csv) {
    QList<QByteArray> rows;
    // Text that ends with a newline splits into one more, empty piece, which is dropped here so
    // that the size of the list is the number of samples.
    for (const QByteArray& line : Csv.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#') && !line.startsWith("time_ms")) rows << line;
    return rows;
}

TEST_F(CompanionTest, BadInputGetsOneLineAndItsExitCode) {
    // A second dongle makes a bare "power on" ambiguous, so most of the other cases name a serial.
    // The cases that name none and still expect a usage error show that usage is judged before a
    // dongle is chosen.
    const auto second = Plug("SIM000002");
    struct Case {
        QStringList args;
        int code;
        const char* says;
    } const cases[] = {
        {{}, 2, "no command given"},
        {{"fly"}, 2, "unknown command: fly"},
        {{"power", "on"}, 2, "2 dongles present: choose one with --serial (SIM000001, SIM000002)"},
        {{"--serial", "NOPE", "power", "on"}, 3, "no dongle with serial NOPE"},
        {{"--serial", "SIM000001", "version"}, 2, "version reads over I2C only: add --link i2c"},
        {{"--serial", "SIM000001", "read", "10"}, 2, "read reads over I2C only: add --link i2c"},
        {{"--serial", "SIM000001", "--format", "xml", "banks", "read"},
         2,
         "--format is text, csv or json, not xml"},
        {{"--serial", "SIM000001", "write", "0x1FF", "0x100"}, 2, "0x1FF is not a hexadecimal"},
        {{"--serial", "SIM000001", "write", "10"}, 2, "write takes ADDR VALUE"},
        {{"--link", "i2c", "--serial", "SIM000001", "read", "F0", "17"},
         2,
         "COUNT 17 from F0 runs past FF, the last address: at most 16 from there"},
        {{"--link", "i2c", "--serial", "SIM000001", "read", "FF", "2"},
         2,
         "COUNT 2 from FF runs past FF, the last address: at most 1 from there"},
        {{"--link", "i2c", "--serial", "SIM000001", "read", "0", "257"},
         2,
         "COUNT 257 is not a number from 1 to 256"},
        {{"--serial", "SIM000001", "power", "up"}, 2, "power takes on or off"},
        {{"--serial", "SIM000001", "stream", "--seconds", "-1"}, 2, "--seconds is a number"},
        {{"--serial", "SIM000001", "stream", "--samples", "0"}, 2, "--samples is a number"},
        {{"--serial", "SIM000001", "stream", "--format", "xml"}, 2, "--format is csv or jsonl"},
        {{"--serial", "SIM000001", "stream", "--reconnect", "0"}, 2, "--reconnect is a number"},
        {{"--serial", "SIM000001", "stream", "--reconnect", "601"}, 2, "--reconnect is a number"},
        {{"--voltage", "5", "version"}, 2, "--voltage is 3.3 or 1.8, not 5"},
        {{"--serial", "SIM000001", "snr", "--channel", "0"}, 2, "--channel is CH1 or CH2, not 0"},
        {{"--serial", "SIM000001", "snr", "--pass", "12"},
         2,
         "The PASS level must not be above the GOOD level."},
        {{"--serial", "SIM000001", "snr", "--threshold", "0"},
         2,
         "The touch threshold must be a count from 1 to 65535."},
        {{"--serial", "SIM000001", "snr", "--samples", "99"}, 2, "--samples is a number from"},
        {{"--link", "spi", "version"}, 2, "--link is 1wire or i2c, not spi"},
        {{"--format", "text", "list"}, 2, "list prints csv or json, not text"},
        {{"sweep"}, 2, "sweep needs --vary: the fields to vary"},
        {{"sweep", "--vary", "TARGET,SPEED"}, 2, "no field is called SPEED"},
        {{"sweep", "--vary", "STREAM"}, 2, "STREAM switches the streaming off"},
        {{"sweep", "--vary", "ACT TH", "--values", "ACT TH=4"}, 2, "ACT TH takes 0 to 3, not 4"},
        {{"sweep", "--vary", "DEBOUNCE,HALT THR,BASE,LP SLEEP,TIMER-S"},
         2,
         "1024 points: a sweep tries at most 256"},
        {{"sweep", "--vary", "TARGET", "--goal", "margins"}, 2, "--goal margins needs --threshold"},
        {{"sweep", "--vary", "TARGET", "--goal", "best"}, 2, "--goal is snr, noise or margins"},
        {{"sweep", "--vary", "TARGET", "--touch", "simulated"},
         2,
         "--touch simulated needs --simulate"},
        {{"sweep", "--vary", "TARGET", "--samples", "99"}, 2, "--samples is a number from"},
        {{"sweep", "--vary", "TARGET", "--format", "text"},
         2,
         "sweep saves its results as csv or json"},
        {{"sweep", "--vary", "TARGET", "--reconnect", "-1"}, 2, "--reconnect is a number"},
        {{"sweep", "--vary", "TARGET", "--touch", "none", "--goal", "snr"},
         2,
         "--touch none measures the noise only: its goal is noise"},
    };
    for (const Case& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
        // Err has lost its final newline, so no newline left in it means that the whole complaint
        // is a single line.
        EXPECT_EQ(r.Err.count('\n'), 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
    // A serial that two dongles share picks neither.
    const auto twin = Plug("SIM000002");
    // Sharing a serial is reported with exit 3, as a matter of the dongles present, and not with
    // the exit 2 of an ambiguous command: no argument could tell the twins apart.
    const TResult twins = Run({"--serial", "SIM000002", "power", "on"});
    EXPECT_EQ(twins.Code, 3);
    EXPECT_EQ(twins.Err,
              "pxs733-cli: 2 dongles have serial SIM000002: leave one of them plugged in");
    hid.Unplug(twin);
    hid.Unplug(dongle);
    hid.Unplug(second);
    // The same command gave exit 2 above with two dongles to choose from; with none at all it
    // gives 3.
    EXPECT_EQ(Run({"power", "on"}).Code, 3);
    const TResult list = Run({"list"});
    EXPECT_EQ(list.Code, 3);
    EXPECT_EQ(list.Err, "pxs733-cli: no dongle found");
    // Bad usage is told as such whatever is plugged in.
    for (const Case& c : cases) {
        // Two cases depend on the dongles present and are left out: the serial NOPE, which expects
        // exit 3, and the bare "power on", whose message names both serials.
        if (c.code != 2 || QString(c.says).contains("dongles present")) continue;
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Code, 2) << "nothing plugged: " << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    }
}

// One long sequence on a single IC: later expectations rest on what earlier commands wrote, so a
// step cannot be moved or dropped without checking those after it. Commands with i2c in front go
// over that link, the others over the default one.
TEST_F(CompanionTest, EveryCommandRunsOnTheSimulator) {
    const QStringList i2c{"--link", "i2c"};
    EXPECT_EQ(Run({"list"}).Out, "model,serial,firmware,open,reason\n"
                                 "Kelvra LK600,SIM000001,0105,yes,\n");
    EXPECT_EQ(Run(i2c + QStringList{"power", "on"}).Code, 0);
    EXPECT_TRUE(ic->Powered());
    EXPECT_EQ(Run(i2c + QStringList{"version"}).Out, "0B 03\n");
    // The IC stays powered between commands, so a write is read back by the next one.
    EXPECT_EQ(Run(i2c + QStringList{"write", "0x20", "5a"}).Code, 0);
    // Addresses are hexadecimal and the count is decimal: 2 from 1F covers 1F and 20. The value
    // written as 5a comes back in upper case.
    EXPECT_EQ(Run(i2c + QStringList{"read", "1F", "2"}).Out, "1F 00\n20 5A\n");
    EXPECT_EQ(Run(i2c + QStringList{"write", "20", "FF"}).Code, 0); // the largest byte
    EXPECT_EQ(Run(i2c + QStringList{"read", "20"}).Out, "20 FF\n");
    const TResult last = Run(i2c + QStringList{"read", "F0", "16"}); // up to the last address
    ASSERT_EQ(last.Code, 0) << last.Err.toStdString();
    EXPECT_EQ(last.Out.count('\n'), 16);
    EXPECT_TRUE(last.Out.split('\n')[15].startsWith("FF ")) << last.Out.toStdString();
    EXPECT_EQ(Run(i2c + QStringList{"indirect", "write", "53", "0C"}).Code, 0);
    EXPECT_EQ(Run(i2c + QStringList{"indirect", "read", "53"}).Out, "0C\n");
    // The first strap byte lands at indirect address 53 and replaces the 0C just written there,
    // which is why the table below expects 01 from "indirect read 53".
    EXPECT_EQ(Run(i2c + QStringList{"strap", "write", "01", "02", "03", "04"}).Code, 0);
    EXPECT_EQ(Run(i2c + QStringList{"strap", "read"}).Out, "01 02 03 04\n");
    // Four values are given here although reading the banks returns five.
    EXPECT_EQ(Run({"banks", "write", "5A", "00", "24", "03"}).Code, 0);
    EXPECT_EQ(ic->Banks()[0], 0x5A);
    EXPECT_TRUE(ic->Powered()); // left powered with the banks in force
    EXPECT_EQ(Run({"banks", "read"}).Out.split(' ').size(), 5);
    // One shape for every result in CSV and in JSON.
    const struct {
        QStringList args;
        QByteArray csv;
        QByteArray json;
    } shapes[] = {
        {i2c + QStringList{"version"}, "product,0B\nsoftware,03\n",
         R"({"product":"0B","software":"03"})"},
        {i2c + QStringList{"read", "1F", "2"}, "1F,00\n20,FF\n", R"({"1F":"00","20":"FF"})"},
        {{"indirect", "read", "53"}, "53,01\n", R"({"53":"01"})"},
        // Banks and straps keep the configuration file's names.
        {{"strap", "read"},
         "strap_at,01\nstrap_st,02\nstrap_lt,03\nstrap_mt,04\n",
         R"({"strap_at":"01","strap_st":"02","strap_lt":"03","strap_mt":"04"})"},
        {{"banks", "read"},
         "bank0,48\nbank1,01\nbank2,24\nbank3,03\nbank4,00\n",
         R"({"bank0":"48","bank1":"01","bank2":"24","bank3":"03","bank4":"00"})"},
    };
    // The banks are expected as 48 01 24 03 00, the simulated IC's fuses, and not as the 5A 00 24
    // 03 written above. The straps, by contrast, still read as the 01 02 03 04 that was written.
    for (const auto& shape : shapes) {
        const QByteArray command = shape.args.join(' ').toUtf8();
        // A format given after the command works as well as one given before it. CSV results share
        // the heading "name,value", and JSON is one object on one line.
        EXPECT_EQ(Run(shape.args + QStringList{"--format", "csv"}).Out, "name,value\n" + shape.csv)
            << command.constData();
        EXPECT_EQ(Run(shape.args + QStringList{"--format", "json"}).Out, shape.json + '\n')
            << command.constData();
    }
    const QJsonArray dongles =
        QJsonDocument::fromJson(Run({"list", "--format", "json"}).Out).array();
    // Asserted rather than expected, because the lines below index into the array.
    ASSERT_EQ(dongles.size(), 1);
    EXPECT_EQ(dongles[0]["serial"], "SIM000001");
    EXPECT_EQ(dongles[0]["open"], true);

    EXPECT_EQ(Run({"power", "off"}).Code, 0);
    EXPECT_FALSE(ic->Powered());
    // Switching off an IC that is already off counts as success, so a script may repeat it.
    EXPECT_EQ(Run({"power", "off"}).Code, 0); // already off
}

TEST_F(CompanionTest, StreamWritesRowsAndMarksGaps) {
    const TResult csv = Run({"stream", "--samples", "200"});
    EXPECT_EQ(csv.Code, 0) << csv.Err.toStdString();
    EXPECT_TRUE(csv.Out.startsWith("# PXS733 recording\n"));
    const QList<QByteArray> rows = Rows(csv.Out);
    ASSERT_EQ(rows.size(), 200);
    for (const QByteArray& row : rows) {
        // 18 commas make 19 columns. Counted from 0, column 16 marks a gap before the row, 17
        // holds the raw bytes in hexadecimal and 18 the marker.
        ASSERT_EQ(row.count(','), 18) << row.toStdString();
        // The raw bytes: the three header bytes and the sample, whose length byte 2 gives.
        const QByteArray raw = QByteArray::fromHex(row.split(',')[17]);
        ASSERT_GT(raw.size(), 3);
        // The length byte goes through quint8 because char may be signed: a length of 128 or more
        // would otherwise turn negative.
        EXPECT_EQ(raw.size(), 3 + quint8(raw[2])) << row.toStdString();
    }
    EXPECT_FALSE(ic->Powered()); // the stream ends as Stop ends a run
    // The run's marks: the power-on with the first row, the power-off after the last one.
    EXPECT_TRUE(rows[0].endsWith(",[power] Power on")) << rows[0].toStdString();
    // The power-off comes after the last sample and so has no row to stand in. It is written as a
    // comment line, which Rows drops, and the count of 200 above is not disturbed.
    EXPECT_TRUE(csv.Out.endsWith("\n# Marked after the last sample: [power] Power off\n"));

    const TResult json = Run({"stream", "--samples", "2", "--format", "jsonl"});
    const QList<QByteArray> objects = json.Out.trimmed().split('\n');
    // Two samples and a closing object for the power-off mark, which in JSON lines takes the place
    // of the CSV comment line.
    ASSERT_EQ(objects.size(), 3) << json.Out.toStdString();
    for (const QByteArray& line : objects)
        ASSERT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(objects[0])["marker"], "[power] Power on");
    // Keys in one style: the flags too.
    for (const QString& key : QJsonDocument::fromJson(objects[0]).object().keys())
        EXPECT_EQ(key, key.toLower().replace(' ', '_')) << key.toStdString();
    // Flags are written as numbers, not as true or false.
    EXPECT_EQ(QJsonDocument::fromJson(objects[0])["rf_noise"].isDouble(), true);
    EXPECT_EQ(QJsonDocument::fromJson(objects[1])["marker"], QJsonValue::Null);
    EXPECT_EQ(QJsonDocument::fromJson(objects[2])["note"],
              "Marked after the last sample: [power] Power off");

    // From here on the dongle drops part of its samples. The fault stays set until the test ends,
    // so a clean stream added after this point would see gaps as well.
    ChangeFaults(*dongle, [](TDongleFaults& f) { f.DropShare = 0.2; });
    const TResult gaps = Run({"stream", "--samples", "200"});
    EXPECT_EQ(gaps.Code, 4);
    const QList<QByteArray> gapRows = Rows(gaps.Out);
    // Still 200 rows: --samples counts the samples that arrived, not those the dongle produced.
    // The losses show in the gap column and in exit code 4.
    EXPECT_EQ(gapRows.size(), 200);
    EXPECT_TRUE(std::any_of(gapRows.begin(), gapRows.end(),
                            [](const QByteArray& r) { return r.split(',')[16] == "1"; }));
}

TEST_F(CompanionTest, StreamEndsCleanly) {
    // Unplugged mid-stream: exit 3, what came is kept.
    Once(Sent(100), [this] { hid.Unplug(dongle); });
    const TResult unplugged = Run({"stream"});
    EXPECT_EQ(unplugged.Code, 3);
    EXPECT_TRUE(unplugged.Err.contains("the dongle went away")) << unplugged.Err.toStdString();
    // The unplug waits for 100 samples sent, while this counts rows written. The lower bound
    // leaves room for samples still on their way when the dongle vanished.
    EXPECT_GT(Rows(unplugged.Out).size(), 50);
    // Assigned to the member, because the next Sent has to count this dongle's samples. Watching
    // the unplugged one, it would not come true, and a stream without --seconds or --samples would
    // have nothing to end it.
    dongle = Plug("SIM000001");

    // SIGTERM stops it with every sample written.
    Once(Sent(100), [] { std::raise(SIGTERM); });
    // The signal is raised in the test's own process while this call runs, so it relies on the
    // companion handling SIGTERM by then; the default action would end the test binary. For a
    // stream, being stopped is a normal end with exit 0.
    const TResult stopped = Run({"stream"});
    EXPECT_EQ(stopped.Code, 0);
    EXPECT_GT(Rows(stopped.Out).size(), 50);
    EXPECT_TRUE(stopped.Out.endsWith('\n'));
}

TEST_F(CompanionTest, AnOutputThatFillsTheDiskEndsWithAWholeRow) {
    // Full from the start: an old file is kept as it was, a new one never made. Full after a
    // while: the file ends with the last row that was written whole. Either way the reason and
    // exit 1.
    struct Case {
        const char* name;
        // Bytes left free on the disk when the stream starts.
        qint64 room;
    } const cases[] = {{"old.csv", 0}, {"new.csv", 0}, {"filling.csv", 30000}};
    for (const Case& c : cases) {
        TFullDisk disk;
        // Put there before the disk is filled, since afterwards there may be no room for it. It is
        // present in every case, so each one also shows that another file is left alone.
        disk.Put("old.csv", "# kept\n");
        disk.Fill(c.room);
        const QString path = disk.FilePath(c.name);
        // The five seconds are an upper limit: the run is expected to end earlier, when a write
        // fails.
        const TResult r = Run({"stream", "--seconds", "5", "--output", path});
        EXPECT_EQ(r.Code, 1) << c.name;
        EXPECT_EQ(r.Err, "pxs733-cli: cannot write " + path + ": " + disk.Reason()) << c.name;
        EXPECT_EQ(disk.Read("old.csv"), "# kept\n") << c.name;
        if (c.room == 0) {
            // With no room at all the folder lists the old file and nothing else, so neither an
            // empty output nor a temporary file is left behind.
            EXPECT_EQ(disk.Files(), QStringList{"old.csv"}) << c.name;
            continue;
        }
        const QByteArray written = disk.Read(c.name);
        EXPECT_TRUE(written.endsWith('\n')) << c.name;
        const QList<QByteArray> rows = Rows(written);
        EXPECT_GT(rows.size(), 10) << c.name;
        // The comma count proves each row whole, the last one included: a write that ran out of
        // space halfway must not leave a shortened row.
        for (const QByteArray& row : rows)
            ASSERT_EQ(row.count(','), 18) << row.toStdString();
    }
}

TEST_F(CompanionTest, StreamWithReconnectGoesOnThroughAReplug) {
    // Unplugged after 100 samples; plugged back once the stream waits for it.
    const auto replug = [this](bool Back) {
        // Back is captured by value, as this action runs long after replug has returned.
        Once(Sent(100), [this, Back] {
            hid.Unplug(dongle);
            // The wait for the message is armed after the unplug, so the dongle returns once the
            // stream has noticed the loss. The same dongle object is plugged in again, and its
            // serial and sample count carry on.
            if (Back) Once(Told("waiting for it to return"), [this] { hid.Plug(dongle); });
        });
    };
    // Back in time: the same output goes on, the gap marked; data was missed (exit 4).
    for (const char* format : {"csv", "jsonl"}) {
        // Armed again for each format, because a Once is spent after it has fired.
        replug(true);
        const TResult back =
            Run({"stream", "--samples", "400", "--reconnect", "60", "--format", format});
        EXPECT_EQ(back.Code, 4) << back.Err.toStdString();
        const QList<QByteArray> lines = back.Out.split('\n');
        const auto found = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) {
            return l.contains("Dongle SIM000001 away from ");
        });
        ASSERT_NE(found, lines.end()) << format;
        const qsizetype note = found - lines.begin();
        // More than 20 lines before the note, so the output from before the unplug is still there.
        ASSERT_GT(note, 20) << format;
        if (QByteArray(format) == "csv") {
            EXPECT_TRUE(lines[note].startsWith("# "));
            // In CSV the note is a comment line of its own, and the first row after it carries the
            // gap mark in column 16.
            EXPECT_EQ(lines[note + 1].split(',')[16], "1");
        } else {
            // In JSON lines the note sits in the same object as the gap mark, so one line is
            // checked for both.
            EXPECT_TRUE(lines[note].contains("\"missed\":1,")) << lines[note].toStdString();
        }
        EXPECT_GT(lines.size() - note, 50) << format; // streaming went on after it
    }
    // Not back in time: exit 3, what came is kept.
    replug(false);
    const TResult gone = Run({"stream", "--reconnect", "1"});
    EXPECT_EQ(gone.Code, 3);
    EXPECT_TRUE(gone.Err.contains("did not return within 1 s")) << gone.Err.toStdString();
    EXPECT_GT(Rows(gone.Out).size(), 50);
}

TEST_F(CompanionTest, SnrMeasuresAScriptedTouch) {
    // Without the simulator's own events no touch comes unless the test makes one, so the first
    // run has to time out.
    ic->SetEventPeriod(0);
    // No touch comes: it says what it waits for, and gives up after --seconds with what
    // held it up.
    const TResult untouched = Run({"snr", "--samples", "100", "--seconds", "1"});
    EXPECT_EQ(untouched.Code, 1);
    EXPECT_TRUE(untouched.Err.contains("touch the sensor now")) << untouched.Err.toStdString();
    EXPECT_TRUE(untouched.Err.endsWith("invalid capture: no complete capture within 1 s: no touch "
                                       "came after the untouched capture"))
        << untouched.Err.toStdString();

    // Touched once the untouched capture is done and the touch is asked for.
    Once(Told("touch the sensor now"), [this] {
        // WithIC hands out the IC by its base type. The cast holds because each dongle here is
        // built on a TVirtualPXS733.
        dongle->WithIC([](TSimIC& IC) { static_cast<TVirtualPXS733&>(IC).Touch(4, 100); });
    });
    // The channel is accepted in lower case too. The run's threshold of 30 lies below the signal
    // expected further down, so the touch counts as reaching it.
    const TResult snr = Run({"snr", "--channel", "ch1", "--samples", "100", "--threshold", "30"});
    ASSERT_EQ(snr.Code, 0) << snr.Err.toStdString();
    QMap<QByteArray, QByteArray> figures;
    // Each line reads "name: value", so the value starts two characters after the colon's
    // position. The split is at the first colon, which leaves a value holding colons in one piece.
    for (const QByteArray& line : snr.Out.trimmed().split('\n'))
        figures[line.left(line.indexOf(':'))] = line.mid(line.indexOf(':') + 2);
    // The verdict itself is left open here, as the noise is not set to a known figure; the test
    // with the simulated finger fixes both and expects GOOD.
    EXPECT_TRUE(QList<QByteArray>({"FAIL", "PASS", "GOOD"}).contains(figures["verdict"]));
    EXPECT_GT(figures["signal"].toDouble(), 40);
    EXPECT_TRUE(figures.contains("margin_out"));
    EXPECT_EQ(figures["samples"], "100");
    // The banks it measured with: the simulated IC's fuses, read at the start.
    EXPECT_EQ(figures["banks"], "48 01 24 03 00");
    EXPECT_TRUE(snr.Err.contains("touch the sensor now")) << snr.Err.toStdString();
}

// A sweep with the simulated finger finds the setting the simulator's model makes best (the
// higher ATI target, the quiet charge frequency), lists every point and puts the banks back;
// a bank that does not take makes its points invalid, the bits named.
TEST_F(CompanionTest, ASweepFindsTheBestSettingAndPutsTheBanksBack) {
    TSimBehaviour behaviour;
    // With peak-to-peak noise of 6 and the finger's depth of 120, the best SNR is about 120 / 6 =
    // 20, which is where the range 19.5 to 20.4 expected below comes from.
    behaviour.NoisePP = 6;
    behaviour.TouchPeriod = 0; // touched only when the capture asks
    ic->SetBehaviour(behaviour);
    // The finger is given a function that looks the dongle up, rather than the dongle itself, so
    // it follows the member if that is replaced.
    TSimFinger finger([this] { return dongle; }, TSimTouchMode::Prompt, 120);
    // The finger is a local captured by reference in a fixture member that outlives it. That holds
    // because the requests are made during the Runs of this test body.
    touchRequests = [&finger](TTouchRequest Request) { FollowCapture(finger, Request); };
    const QString path = folder.filePath("sweep.csv");
    const TResult sweep = Run({"sweep", "--vary", "TARGET,FREQ", "--samples", "100", "--touch",
                               "simulated", "--output", path});
    ASSERT_EQ(sweep.Code, 0) << sweep.Err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().trimmed().split('\n');
    // A heading and four points, two values for each of the two fields.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].startsWith("point,target,freq,banks,noise_pp,"));
    // Point 2 is TARGET=0 FREQ=1 and point 4 is TARGET=1 FREQ=0, so the points do not follow plain
    // counting order, which would end with both at 1. In bank 0 TARGET is worth 40 and FREQ 20
    // (hexadecimal): 08 with neither, 28 and 48 with one, 68 with both.
    EXPECT_TRUE(rows[4].startsWith("4,1,0,48 01 24 03 00,") && rows[4].endsWith(",1"))
        << rows[4].toStdString();
    EXPECT_TRUE(sweep.Err.contains("point 2/4: TARGET=0 FREQ=1 (28 01 24 03 00): SNR"));
    EXPECT_TRUE(sweep.Err.contains("banks put back: 48 01 24 03 00"));
    // The winner and its verdict; its SNR's last decimal follows when the finger lands.
    EXPECT_TRUE(sweep.Err.contains(QRegularExpression(
        "best: point 4: TARGET=1 FREQ=0 \\(48 01 24 03 00\\): SNR (19\\.[5-9]|20\\.[0-4]):1 GOOD, "
        "noise 6$")))
        << sweep.Err.toStdString();
    // Noise only, the quietest wins; the last point tried (FREQ set) is not left in force.
    const TResult quiet =
        Run({"sweep", "--vary", "FREQ", "--samples", "100", "--touch", "none", "--output", "-"});
    ASSERT_EQ(quiet.Code, 0) << quiet.Err.toStdString();
    EXPECT_TRUE(quiet.Err.contains("point 2/2: FREQ=1 (68 01 24 03 00): noise "));
    EXPECT_TRUE(quiet.Err.contains("best: point 1: FREQ=0 (48 01 24 03 00): noise 6 (sd "))
        << quiet.Err.toStdString();
    // The last point tried had 68 in bank 0, so 48 here shows that the starting value was put back
    // on the IC and not merely reported.
    EXPECT_EQ(ic->Banks()[0], 0x48);

    // Bank 0 now keeps its 48 whatever is written. TARGET=0 asks for 08, which differs in bit 6,
    // so point 1 is invalid; TARGET=1 asks for the 48 already there, so point 2 is measured as
    // usual.
    ic->SetStuckBank(0);
    const TResult stuck =
        Run({"sweep", "--vary", "TARGET", "--samples", "100", "--touch", "none", "--output", "-"});
    // One invalid point is enough for exit 1, though the other was measured and the results were
    // still written.
    EXPECT_EQ(stuck.Code, 1);
    EXPECT_TRUE(stuck.Err.contains(
        "point 1/2: TARGET=0 (08 01 24 03 00): invalid: bank 0 bit 6 (TARGET) did not take"))
        << stuck.Err.toStdString();
    EXPECT_TRUE(stuck.Err.contains("point 2/2: TARGET=1 (48 01 24 03 00): noise "));
    EXPECT_TRUE(stuck.Out.split('\n')[1].contains(",INVALID,"));

    // RF noise during a point's capture makes that point invalid, the reason given: the IC
    // flags it from the first point's end on (the flag alone does not hold the settling up).
    ic->SetStuckBank(std::nullopt);
    Once(Told("point 1/2"), [this] {
        // Triggered again every 50 ms, because a single event could pass before the second point's
        // capture begins. The timer belongs to scope and keeps running until the test ends, so
        // this has to stay the last sweep here.
        auto* noise = new QTimer(&scope);
        QObject::connect(noise, &QTimer::timeout, noise, [this] {
            dongle->WithIC(
                [](TSimIC& IC) { static_cast<TVirtualPXS733&>(IC).Trigger(TSimEvent::RFNoise); });
        });
        noise->start(50);
    });
    const TResult noisy =
        Run({"sweep", "--vary", "FREQ", "--samples", "300", "--touch", "none", "--output", "-"});
    EXPECT_EQ(noisy.Code, 1);
    EXPECT_TRUE(noisy.Err.contains("point 2/2: FREQ=1 (68 01 24 03 00): invalid: RF noise"))
        << noisy.Err.toStdString();
}

// A sweep's samples go into one recording, each point's start marked; an unplug within the
// reconnect limit pauses the sweep, which measures the point it was at again once the run is
// back (its start marked again), and the results (JSON here) hold every point.
TEST_F(CompanionTest, ASweepRecordsItsPointsAndGoesOnThroughAReplug) {
    TSimBehaviour behaviour;
    behaviour.NoisePP = 6;
    ic->SetBehaviour(behaviour);
    ic->SetEventPeriod(0);
    // The inner Sent is made when point 1 has been reported, so the 50 samples count from there
    // and the unplug falls into point 2. Built outside, it would count from before the sweep and
    // could hit point 1.
    Once(Told("point 1/2: FREQ=0"), [this] {
        Once(Sent(50), [this] {
            hid.Unplug(dongle);
            Once(Told("the sweep waits for it"), [this] { hid.Plug(dongle); });
        });
    });
    const QString recording = folder.filePath("sweep.csv");
    const TResult sweep =
        Run({"sweep", "--vary", "FREQ", "--samples", "100", "--touch", "none", "--format", "json",
             "--recording", recording, "--reconnect", "60", "--output", "-"});
    ASSERT_EQ(sweep.Code, 0) << sweep.Err.toStdString();
    const qsizetype back =
        sweep.Err.indexOf("the dongle is back: the sweep goes on at the point it "
                          "was measuring");
    // Together with the next check this fixes the order: dongle lost, dongle back, point 2
    // reported. A message that is absent gives -1, so an absent "back" fails here.
    EXPECT_GT(back, sweep.Err.indexOf("the dongle went away: the sweep waits for it"));
    EXPECT_GT(sweep.Err.indexOf("point 2/2: FREQ=1 (68 01 24 03 00): noise "), back)
        << sweep.Err.toStdString();
    EXPECT_TRUE(sweep.Err.contains("banks put back: 48 01 24 03 00"));
    EXPECT_TRUE(sweep.Err.contains("Recording stopped: ")) << sweep.Err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(sweep.Out).object();
    ASSERT_EQ(json["points"].toArray().size(), 2) << sweep.Out.toStdString();
    EXPECT_TRUE(json["stopped"].isNull());
    // Points are numbered from 1, while the array below is indexed from 0: element 1 is point 2,
    // with FREQ=1.
    EXPECT_EQ(json["best"].toInt(), 1);
    EXPECT_EQ(json["points"].toArray()[1].toObject()["freq"].toInt(), 1);

    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count("Sweep point 1/2: FREQ=0 (48 01 24 03 00)"), 1);
    // Marked twice, at its first start and again after the replug, whereas point 1 was finished
    // before the unplug and is not repeated. The two checks below place the dongle's absence
    // between the two marks.
    EXPECT_EQ(text.count("Sweep point 2/2: FREQ=1 (68 01 24 03 00)"), 2);
    EXPECT_LT(text.indexOf("Sweep point 2/2"), text.indexOf("Dongle SIM000001 away from"));
    EXPECT_LT(text.indexOf("Dongle SIM000001 away from"), text.lastIndexOf("Sweep point 2/2"));
}

// A recording that cannot be written stops the sweep: the banks go back, the results so far
// are kept and say where the sweep stopped, and the reason is told once. A dongle that does
// not return in time ends it with exit 3, its banks kept for the run's next start; a stop as a
// point's banks go in puts them back.
TEST_F(CompanionTest, ASweepStopsOnAFullDiskOrAnUnplugWithTheBanksBack) {
    ic->SetEventPeriod(0);
    TFullDisk disk;
    // Room for the recording of at least one point but not of all four, as the checks below need
    // both a finished point and an early stop.
    disk.Fill(160 * 1024);
    // The recording goes to the full disk and the results to standard output, so the results can
    // still be written after the recording has failed.
    const TResult full = Run({"sweep", "--vary", "TARGET,FREQ", "--samples", "100", "--touch",
                              "none", "--recording", disk.FilePath("sweep.csv")});
    EXPECT_EQ(full.Code, 1) << full.Err.toStdString();
    // The recording and the sweep both end for this one reason, yet it must appear a single time.
    EXPECT_EQ(full.Err.count(disk.Reason()), 1) << full.Err.toStdString();
    EXPECT_TRUE(full.Err.contains("banks put back: 48 01 24 03 00")) << full.Err.toStdString();
    const QList<QByteArray> rows = full.Out.trimmed().split('\n');
    // More than two lines means the heading, at least one finished point and the closing comment
    // that says where the sweep stopped.
    EXPECT_TRUE(
        rows.size() > 2 && rows.last().startsWith("# stopped after ") &&
        rows.last().contains(QString(" of 4 points: Recording stopped; %1 cannot be written")
                                 .arg(disk.FilePath("sweep.csv"))
                                 .toUtf8()))
        << full.Out.toStdString();
    EXPECT_EQ(ic->Banks()[0], 0x48);

    // Unplugged once point 1 has been reported, hence "after 1 of 2 points" below. Nothing plugs
    // it back, so the limit of 1 s runs out.
    Once(Told("point 1/2"), [this] { hid.Unplug(dongle); });
    const TResult gone = Run(
        {"sweep", "--vary", "TARGET", "--samples", "100", "--touch", "none", "--reconnect", "1"});
    EXPECT_EQ(gone.Code, 3) << gone.Err.toStdString();
    EXPECT_TRUE(gone.Err.contains("the sweep stopped after 1 of 2 points: the dongle did not "
                                  "return in time"))
        << gone.Err.toStdString();
    EXPECT_TRUE(gone.Err.contains("the banks could not be put back now"));

    // Stopped (SIGTERM) as the first point's banks go in: they go back out.
    hid.Plug(dongle);
    // This message comes before the first point is measured, so the stop finds no results, "after
    // 0 of 2 points", but banks that are being changed.
    Once(Told("2 points from the banks"), [] { std::raise(SIGTERM); });
    const TResult stopped =
        Run({"sweep", "--vary", "TARGET", "--samples", "100", "--touch", "none"});
    // A sweep that is stopped has not done its job and exits with 1, unlike a stream, for which
    // the same signal is a normal end with 0.
    EXPECT_EQ(stopped.Code, 1) << stopped.Err.toStdString();
    EXPECT_TRUE(stopped.Err.contains("the sweep stopped after 0 of 2 points: stopped by the user"))
        << stopped.Err.toStdString();
    EXPECT_TRUE(stopped.Err.contains("banks put back: 48 01 24 03 00"));
    // The first point has TARGET=0, which is 08 in bank 0; 48 shows that it did not stay in force.
    EXPECT_EQ(ic->Banks()[0], 0x48);
}

TEST_F(CompanionTest, TheSimulatedFingerTouchesWhenTheCaptureAsks) {
    TSimBehaviour behaviour;
    behaviour.NoisePP = 6;
    behaviour.TouchDepth = 120;
    behaviour.TouchPeriod = 0; // touched only when the capture asks
    ic->SetBehaviour(behaviour);
    TSimFinger finger([this] { return dongle; }, TSimTouchMode::Prompt, 120);
    touchRequests = [&finger](TTouchRequest Request) { FollowCapture(finger, Request); };
    const TResult snr = Run({"snr", "--samples", "500", "--seconds", "20", "--format", "json"});
    ASSERT_EQ(snr.Code, 0) << snr.Err.toStdString();
    const QJsonObject figures = QJsonDocument::fromJson(snr.Out).object();
    EXPECT_EQ(figures["verdict"], "GOOD");
    EXPECT_EQ(figures["noise_pp"], 6);
    // The finger is 120 deep, and the tolerance of 2 allows for the noise in the levels it is
    // measured against. With the noise of 6 that is an SNR of about 20.
    EXPECT_NEAR(figures["signal"].toDouble(), 120, 2);
    EXPECT_FALSE(ic->FingerDown()); // lifted when the capture ended

    // Each way a capture is invalid, through the simulated dongle and sensor.
    const auto trigger = [this](TSimEvent Event) {
        // Returns the action instead of carrying it out, so the table can hold it until the
        // capture is running. The event is captured by value, since the call that made the action
        // is over by then.
        return [this, Event] {
            dongle->WithIC(
                [Event](TSimIC& IC) { static_cast<TVirtualPXS733&>(IC).Trigger(Event); });
        };
    };
    const struct {
        std::function<void()> fault;
        const char* says;
    } invalid[] = {
        {trigger(TSimEvent::RFNoise), "RF noise was detected during the capture."},
        {trigger(TSimEvent::Recalibration), "The IC re-calibrated (ATI busy)"},
        {[this] { ChangeFaults(*dongle, [](TDongleFaults& f) { f.DropShare = 0.5; }); },
         "Samples were lost during the capture"},
    };
    for (const auto& path : invalid) {
        // Armed on the message that the untouched capture has begun. A fault set before the run
        // could pass unnoticed or disturb the settling instead of the capture.
        Once(Told("capturing untouched"), path.fault);
        const TResult r = Run({"snr", "--samples", "500"});
        EXPECT_EQ(r.Code, 1) << path.says;
        EXPECT_TRUE(r.Err.contains(path.says)) << r.Err.toStdString();
        // Undone after every case, so lost samples cannot carry over into another one. For the two
        // event cases it changes nothing.
        ChangeFaults(*dongle, [](TDongleFaults& f) { f.DropShare = 0; });
        // The finger must be lifted after a failed capture too, or the next run would take its
        // untouched level from a touched sensor.
        EXPECT_FALSE(ic->FingerDown());
    }
}

TEST_F(CompanionTest, ConfigurationsAreReadWrittenComparedAndCheckedBack) {
    const QString first = folder.filePath("first.pxs733cfg");
    ASSERT_EQ(Run({"config", "read", "--output", first}).Code, 0);
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\nbank0 = 48  # TARGET, DEBOUNCE=2\n")) << text.constData();
    const QJsonObject json =
        QJsonDocument::fromJson(Run({"config", "read", "--format", "json"}).Out).object();
    EXPECT_EQ(json["format"], 1);
    EXPECT_EQ(json["bank0"], "48");
    EXPECT_EQ(json["strap_mt"], "05");
    // A changed copy: written, read back, and the IC then holds it.
    const QString second = folder.filePath("second.pxs733cfg");
    QFile changed(second);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    // replace() changes text in place and returns it, so the two calls chain. Taking the TARGET
    // bit, 40, from 48 leaves 08. The remark behind the value still says TARGET, yet the file is
    // accepted, as what counts is the value before it.
    changed.write(
        text.replace("bank0 = 48", "bank0 = 08").replace("strap_at = 0A", "strap_at = 0C"));
    // Closed so that the bytes are in the file before the companion reads it by name.
    changed.close();
    const TResult diff = Run({"config", "diff", first, second});
    // As with the usual diff tool, 1 means that there are differences and 0 that there are none.
    EXPECT_EQ(diff.Code, 1);
    EXPECT_EQ(diff.Out, ("from " + first + " to " + second +
                         ":\nbank 0 bit 6 (TARGET): 1 -> 0\nstrap AT: 0A -> 0C\n")
                            .toUtf8());
    // One row for each difference, with both names repeated in it, so each row can be read alone.
    EXPECT_EQ(Run({"--format", "csv", "config", "diff", first, second}).Out,
              ("from,to,difference\n" + first + ',' + second + ",bank 0 bit 6 (TARGET): 1 -> 0\n" +
               first + ',' + second + ",strap AT: 0A -> 0C\n")
                  .toUtf8());
    ASSERT_EQ(Run({"config", "write", second}).Code, 0);
    EXPECT_EQ(ic->Banks()[0], 0x08);
    // The AT strap is held at indirect address 53, so the file's strap_at = 0C can be checked
    // there directly.
    EXPECT_EQ(ic->Indirect(0x53), 0x0C);
    // Against the IC: debug mode starts it from cold, so its banks are its fuses again, while
    // the straps stay as written.
    const TResult held = Run({"config", "diff", second});
    EXPECT_EQ(held.Code, 1);
    EXPECT_EQ(held.Out,
              ("from " + second + " to the IC:\nbank 0 bit 6 (TARGET): 0 -> 1\n").toUtf8());
    // Against the first file the banks agree, both being 48, and the strap written from the second
    // file is the one difference left.
    EXPECT_EQ(Run({"--format", "json", "config", "diff", first}).Out,
              (R"({"from":")" + first +
               R"(","to":"the IC","equal":false,"differences":["strap AT: 0A -> 0C"]})"
               "\n")
                  .toUtf8());
    // A write that does not stick is a failure naming the bits.
    ic->SetStuckBank(0);
    // The arrow runs from what the file asks for, 0, to what was read back, 1.
    const TResult stuck = Run({"config", "write", second});
    EXPECT_EQ(stuck.Code, 1);
    EXPECT_TRUE(stuck.Err.contains("the IC did not take the configuration: bank 0 bit 6 (TARGET): "
                                   "0 -> 1"))
        << stuck.Err.toStdString();
    ic->SetStuckBank(std::nullopt);
    // A file that does not pass is refused before anything is sent.
    ASSERT_TRUE(changed.open(QIODevice::Append));
    // The added line has both a bad value and a name given before. The repetition is what gets
    // reported, with the number of the line it stands on.
    changed.write("bank2 = 0xZZ\n");
    changed.close();
    // Emptied just before the refused write, so that an empty list afterwards means this command
    // sent nothing to the dongle.
    dongle->ClearRequests();
    const TResult refused = Run({"config", "write", second});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains("line 17: bank2 is given twice")) << refused.Err.toStdString();
    EXPECT_TRUE(dongle->Requests().empty());
}

// Devices and pipes: an output is written where it is, never replaced, its failure told with
// the system's reason; a configuration that is a pipe is refused at once rather than waited
// on. Comparing two files needs no dongle.
TEST_F(CompanionTest, DevicesAndPipesAsFiles) {
    QTemporaryDir devices;
    const QString fifo = devices.filePath("fifo"), null = NullDevice(devices),
                  full = FullDevice(devices);
    // A FIFO that nobody has open. A plain blocking open would hang on it in either direction; a
    // write-only open that does not block fails with ENXIO instead, which is the reason expected
    // below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The expected reasons are taken from strerror, so they match the system's wording whatever it
    // is.
    const QString noRoom = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct {
        QStringList args;
        int code;
        QString says;
    } cases[] = {
        {{"stream", "--seconds", "1", "--output", null}, 0, ""},
        {{"stream", "--seconds", "1", "--output", full}, 1, noRoom},
        {{"config", "read", "--output", null}, 0, ""},
        {{"config", "read", "--output", full}, 1, noRoom},
        {{"config", "read", "--output", fifo}, 1, std::strerror(ENXIO)}, // nobody reads it
        {{"config", "write", fifo}, 2, fifo + ": not a regular file"},
        {{"config", "diff", fifo}, 2, fifo + ": not a regular file"},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    }
    for (const QString& path : {fifo, null, full})
        EXPECT_FALSE(QFileInfo(path).isFile()) << path.toStdString(); // not replaced

    const QString first = folder.filePath("first.pxs733cfg");
    ASSERT_EQ(Run({"config", "read", "--output", first}).Code, 0);
    // Unplugged after the configuration has been read, which needs the dongle, and before the
    // comparison. A diff of two files that looked for a dongle would not get past this.
    hid.Unplug(dongle);
    const TResult same = Run({"config", "diff", first, first});
    EXPECT_EQ(same.Code, 0) << same.Err.toStdString();
    EXPECT_EQ(same.Out, (first + " and " + first + " hold the same configuration\n").toUtf8());
}

TEST_F(CompanionTest, AClosedPipeEndsTheStreamQuietly) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // Ignored, it leaves the write to fail with EPIPE, which the companion takes as a normal end.
    // The setting is for the whole process and is not put back afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    // Set up by hand rather than through Run, because standard output has to be the pipe here and
    // Run gives the companion a file.
    QCommandLineParser parser;
    AddCompanionOptions(parser);
    ASSERT_TRUE(parser.parse({"pxs733-cli", "stream", "--seconds", "5"}));
    const int err = ::open(QFile::encodeName(folder.filePath("err")), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(RunCompanion(parser, hid, fds[1], err), 0);
    ::close(fds[1]);
    ::close(err);
    EXPECT_FALSE(ic->Powered());
}

} // namespace

// A recording of 2 s at 100 samples/s: counts 1000 for the first second, 900 for the
// second (a touch), with a gap of 3 samples at 1.5 s.
QByteArray TwoSeconds() {
    QByteArray text = Recording::Header({});
    for (int i = 0; i < 200; ++i) {
        Recording::TSample s;
        s.TimeMs = i * 10.0;
        s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
        // Byte 1 is the sample counter. Row 149 holds 149 and row 150 holds 153, so 150, 151 and
        // 152 are the three lost samples. The highest value is 199 + 3 = 202, so the counter does
        // not wrap.
        s.Raw[1] = char(i >= 150 ? i + 3 : i);
        s.Missed = i == 150;
        // The counts alternate between 1000 and 1001, then between 900 and 901, which gives each
        // half a peak-to-peak noise of 1.
        s.Decoded.Counts = {(i < 100 ? 1000 : 900) + i % 2, 0};
        s.Decoded.CountShown = true;
        text += Recording::Row(s);
    }
    return text;
}

TEST_F(CompanionTest, StatsAndSnrOfARecordingsSpans) {
    const QString path = folder.filePath("run.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TwoSeconds());
    file.close();
    const TResult whole = Run({"stats", path});
    ASSERT_EQ(whole.Code, 0) << whole.Err.toStdString();
    // The halves average 1000.5 and 900.5, so the mean is 950.5. Every count lies 50 from that on
    // average, give or take 0.5: sqrt(2500 + 0.25) = 50.002, dividing by n and not by n - 1. The
    // last row is at 199 * 10 ms = 1.990 s.
    EXPECT_EQ(whole.Out, "span: 0.000 s to 1.990 s, 200 rows, 3 lost\n"
                         "Count: n 200  min 900  max 1001  p-p 101  mean 950.500  sd 50.002\n");
    const TResult second =
        Run({"stats", path, "--from", "0:01", "--to", "1.5", "--format", "json"});
    ASSERT_EQ(second.Code, 0) << second.Err.toStdString();
    const QJsonObject figures = QJsonDocument::fromJson(second.Out).object();
    // "0:01" is one second in minutes and seconds. From 1 s up to but not including 1.5 s are rows
    // 100 to 149, which is 50.
    EXPECT_EQ(figures["count_n"], 50);
    EXPECT_EQ(figures["count_min"], 900);
    EXPECT_EQ(figures["lost"], 0); // the gap is at 1.5 s, after the span

    const TResult snr = Run({"snr", path, "--untouched", "0..1", "--touched", "1..2"});
    ASSERT_EQ(snr.Code, 0) << snr.Err.toStdString();
    // The averages of the two spans, 1000.5 and 900.5, lie exactly 100 apart, and the noise of 1
    // makes the verdict GOOD.
    EXPECT_TRUE(snr.Out.contains("\nsignal: 100.00\n")) << snr.Out.toStdString();
    EXPECT_TRUE(snr.Out.startsWith("verdict: GOOD\n")) << snr.Out.toStdString();
    // Each span's rows from its start up to (not at) its end.
    EXPECT_TRUE(snr.Out.endsWith("\nsamples: 100\ntouched_samples: 100\n"))
        << snr.Out.toStdString();

    // What is not a recording, or not a span of one, is refused.
    QFile bad(folder.filePath("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("time,value\n0,1\n");
    bad.close();
    QFile header(folder.filePath("header.csv"));
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    // A heading without rows is a valid recording with nothing to measure, so the table expects
    // exit 1 for it and not the 2 of a file that is no recording.
    header.write(Recording::Header({}));
    header.close();
    const struct {
        QStringList args;
        int code;
        QString says;
    } cases[] = {
        {{"stats"}, 2, "stats takes one recording file"},
        {{"stats", path, "--from", "x"}, 2, "--from is a time: seconds, or [H:]MM:SS, not x"},
        {{"stats", path, "--from", "nan"}, 2, "--from is a time"},
        {{"stats", path, "--to", "70:70"}, 2, "--to is a time"},
        {{"stats", path, "--to", "1:00:60"}, 2, "--to is a time"},
        {{"stats", path, "--to", "1e400"}, 2, "--to is a time"},
        {{"stats", path, "--from", "2", "--to", "1"}, 2, "--from comes before --to"},
        {{"stats", path, "--from", "5"}, 1, "no rows between those times"},
        {{"stats", bad.fileName()}, 2, "bad.csv: line 1: not a recording of this application"},
        {{"stats", folder.path()}, 2, ": not a regular file"},
        {{"stats", folder.filePath("header.csv")}, 1, "header.csv holds no samples"},
        {{"snr", path, "--untouched", "1..0", "--touched", "1..2"}, 2, "--untouched T1..T2"},
        {{"snr", path, "--untouched", "nan..5", "--touched", "1..2"}, 2, "--untouched T1..T2"},
        {{"snr", path, "--untouched", "0..1", "--touched", "1..inf"}, 2, "--touched T1..T2"},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    }
    // A file broken off in its last row: measured up to it, the line told.
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::Append));
    cut.write("2000.000,9,1000");
    cut.close();
    const TResult broken = Run({"stats", path});
    EXPECT_EQ(broken.Code, 0);
    EXPECT_TRUE(broken.Err.contains("line 211: the file breaks off in this row; the figures are "
                                    "of the 200 rows before it"))
        << broken.Err.toStdString();
    // The reading stops after the last span asked for: the broken end is never reached.
    for (const QStringList& args :
         {QStringList{"stats", path, "--to", "1"},
          QStringList{"snr", path, "--untouched", "0..0.5", "--touched", "1..1.5"}}) {
        // Both ask for spans that end before the last row, so the broken end is not mentioned even
        // though the file still has it.
        const TResult early = Run(args);
        EXPECT_EQ(early.Code, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(early.Err.isEmpty()) << early.Err.toStdString();
    }
}

// 20 s at 1000 samples/s: counts 1000 +-1 with two touches flagged by the IC, 100 and 30
// counts deep, and one at the very start with no quiet before it.
QByteArray Touched() {
    QByteArray text = Recording::Header({});
    for (int i = 0; i < 20000; ++i) {
        // The first touch has just 100 samples of quiet before it, too few to measure its depth
        // against. The other two follow thousands of untouched samples.
        const bool first = i >= 100 && i < 900, deep = i >= 5000 && i < 7000,
                   shallow = i >= 12000 && i < 14000;
        Recording::TSample s;
        s.TimeMs = i;
        s.Raw = QByteArray::fromHex("0F0014") + QByteArray(17, char(0x11));
        // The counter wraps from 255 to 0 without a jump, so the recording holds no lost samples.
        s.Raw[1] = char(i);
        // i % 3 - 1 runs through -1, 0 and 1, a peak-to-peak noise of 2. A touch lowers the
        // counts, so SNR is 100 / 2 = 50 for the deep touch and 30 / 2 = 15 for the shallow one.
        s.Decoded.Counts = {1000 + i % 3 - 1 - (deep ? 100 : shallow ? 30 : first ? 50 : 0), 0};
        s.Decoded.CountShown = true;
        s.Decoded.SysFlags = quint8(first || deep || shallow ? sfActivation : 0);
        text += Recording::Row(s);
    }
    return text;
}

TEST_F(CompanionTest, EveryTouchOfARecordingIsMeasured) {
    const QString path = folder.filePath("touches.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Touched());
    file.close();
    const TResult text = Run({"touches", path});
    ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
    const QStringList lines = QString(text.Out).split('\n');
    EXPECT_EQ(lines.value(1).simplified(),
              "1 0:00:00.100 0.800 (too few untouched samples before it)");
    EXPECT_EQ(lines.value(2).simplified(), "2 0:00:05.000 2.000 100.0 2 50.0 GOOD");
    EXPECT_EQ(lines.value(3).simplified(), "3 0:00:12.000 2.000 30.0 2 15.0 GOOD");
    EXPECT_EQ(lines.value(4), "touches: 3, measured 2");
    // The first touch has no SNR and is left out: the median of 15 and 50 is 32.5. The worst touch
    // keeps its number in the full list, 3.
    EXPECT_EQ(lines.value(5), "snr: min 15.0, median 32.5, worst touch 3 at 0:00:12.000");

    const TResult csv = Run({"touches", path, "--threshold", "40", "--format", "csv"});
    ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
    const QStringList rows = QString(csv.Out).split('\n');
    EXPECT_EQ(rows.value(0), "touch,start_s,length_s,depth,noise_pp,snr,verdict,reason");
    EXPECT_EQ(rows.value(1), "1,0.100,0.800,,,,,too few untouched samples before it");
    // The same touch was GOOD above by its SNR of 15. A depth of 30 under the threshold of 40
    // makes it FAIL regardless.
    EXPECT_TRUE(rows.value(3).startsWith("3,12.000,2.000,30.0,2,15.0,FAIL,signal 30.0 does not "
                                         "reach the touch threshold 40"))
        << rows.value(3).toStdString();

    const TResult json = Run({"touches", path, "--format", "json"});
    ASSERT_EQ(json.Code, 0) << json.Err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(json.Out).object();
    EXPECT_EQ(all["touches"].toArray().size(), 3);
    EXPECT_EQ(all["touches"].toArray()[0].toObject()["snr"], QJsonValue());
    EXPECT_EQ(all["touches"].toArray()[0].toObject()["verdict"], QJsonValue());
    EXPECT_EQ(all["touches"].toArray()[1].toObject()["verdict"], "GOOD");
    EXPECT_EQ(all["touches"].toArray()[1].toObject()["reason"], "");
    EXPECT_EQ(all["touches"].toArray()[1].toObject()["depth"], 100);
    EXPECT_EQ(all["worst_touch"], 3);
    // The measured touches are counted: 15 falls into "10 to 20", and 50, right on the limit, into
    // "50 and above".
    EXPECT_EQ(all["histogram"].toObject()["10 to 20"], 1);
    EXPECT_EQ(all["histogram"].toObject()["50 and above"], 1);

    QFile noFlags(folder.filePath("noflags.csv"));
    ASSERT_TRUE(noFlags.open(QIODevice::WriteOnly));
    // That recording has counts but no touch flag set in any row, so there is nothing to find
    // touches by.
    noFlags.write(TwoSeconds());
    noFlags.close();
    const struct {
        QStringList args;
        int code;
        QString says;
    } cases[] = {
        {{"touches"}, 2, "touches takes one recording file"},
        {{"touches", path, "--channel", "CH2"}, 2, "a recording holds CH1's values only"},
        {{"touches", path, "--threshold", "0"}, 2, "The touch threshold must be a count"},
        {{"touches", path, "--pass", "20", "--good", "10"}, 2, "The PASS level must not be above"},
        {{"touches", noFlags.fileName()}, 1, "has no counts and touch flags to find touches in"},
        {{"touches", folder.path()}, 2, ": not a regular file"},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    }
}

// Two recordings measured side by side: a column each, a figure one file lacks left empty.
TEST_F(CompanionTest, TwoRecordingsAreMeasuredSideBySide) {
    const QString first = folder.filePath("run.csv"), second = folder.filePath("touched.csv");
    for (const auto& [path, text] :
         {std::pair(first, TwoSeconds()), std::pair(second, Touched())}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const TResult text = Run({"stats", first, second});
    ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
    const QStringList lines = QString(text.Out).split('\n');
    // The text table heads its columns with the bare file names to stay narrow; CSV and JSON below
    // give the full paths.
    EXPECT_EQ(lines.value(0).simplified(), "figure run.csv touched.csv");
    EXPECT_TRUE(lines.contains("count_n                    200         20000"))
        << text.Out.toStdString();

    const TResult csv = Run({"stats", first, second, "--to", "1", "--format", "csv"});
    ASSERT_EQ(csv.Code, 0) << csv.Err.toStdString();
    const QStringList rows = QString(csv.Out).split('\n');
    EXPECT_EQ(rows.value(0), "name," + first + "," + second);
    // The span applies to each file by its own times: one second is 100 rows at 10 ms and 1000
    // rows at 1 ms.
    EXPECT_TRUE(rows.contains("count_n,100,1000")) << csv.Out.toStdString();
    // The first recording has no such figure, so its column stays empty and the second value keeps
    // its place. The touch from 0.1 s to 0.9 s makes that one 1 within the first second. JSON has
    // null in the same position.
    EXPECT_TRUE(rows.contains("activation_max,,1")) << csv.Out.toStdString();

    const TResult json = Run({"stats", first, second, "--format", "json"});
    ASSERT_EQ(json.Code, 0) << json.Err.toStdString();
    const QJsonObject both = QJsonDocument::fromJson(json.Out).object();
    EXPECT_EQ(both["files"].toArray(), (QJsonArray{first, second}));
    EXPECT_EQ(both["count_n"].toArray(), (QJsonArray{200, 20000}));
    EXPECT_EQ(both["activation_max"].toArray(), (QJsonArray{QJsonValue(), 1}));

    // Either file bad: refused as for one, nothing printed.
    const TResult bad = Run({"stats", first, folder.path()});
    EXPECT_EQ(bad.Code, 2);
    // The first file is good, yet nothing of it is printed: both must be readable before any
    // output is made.
    EXPECT_TRUE(bad.Out.isEmpty());
    EXPECT_TRUE(bad.Err.contains(": not a regular file")) << bad.Err.toStdString();
    // Two files are the most that can be compared; a third is bad usage, even when it repeats one
    // already named.
    EXPECT_EQ(Run({"stats", first, second, first}).Code, 2);
}
