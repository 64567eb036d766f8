/*
 * Checks the text form of an IC configuration: writing it, reading it back, refusing bad files and
 * listing differences. Tuned supplies the configuration that the tests write with Text, read with
 * Parse or alter. Parse works on bytes already in memory, while Load also judges the file itself
 * by its size and kind. Both return nothing on failure and put the reason in the error string.
 */
#include "IcConfiguration.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace IcConfiguration;

TConfiguration Tuned() {
    TConfiguration c;
    c.Name = "Lower threshold";
    c.Note = "for the thick cover # 2";
    c.Banks = {0x48, 0x05, 0x24, 0x03, 0x00};
    c.Straps = {0x0A, 0x14, 0x32, 0xFF};
    c.Link1Wire = false;
    c.Supply18 = true;
    c.Stream = {true, true, false, false};
    return c;
}

TEST(IcConfiguration, ATextThatReadsAndRoundTrips) {
    const QByteArray text = Text(Tuned());
    EXPECT_TRUE(text.contains("\nbank0 = 48  # TARGET, DEBOUNCE=2\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nbank4 = 00  # none set\n"));
    EXPECT_TRUE(text.contains("\nstrap_mt = FF\n"));
    EXPECT_TRUE(text.contains("\nstream = count lta\n"));
    EXPECT_TRUE(text.contains("\nlink = i2c\n")); // a value, as the companion's --link
    QString error;
    const std::optional<TConfiguration> back = Parse(text, error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, Tuned());
    // Hand-written: comments, 0x prefixes, lower case, CRLF line ends, any order.
    const auto written = Parse("# by hand\r\nstrap_at = 0x0a\r\nstrap_st=14\r\nstrap_lt = 32\r\n"
                               "strap_mt = ff\r\nbank4 = 0\r\nbank3 = 3 # BLOCK-CH\r\n"
                               "bank2 = 24\r\nbank1 = 05\r\nbank0 = 0x48\r\nformat = 1\r\n"
                               "link = I2C\r\nsupply = 1.8\r\nstream = lta count\r\n"
                               "name = Lower threshold\r\nnote = for the thick cover # 2\r\n",
                               error);
    ASSERT_TRUE(written) << error.toStdString();
    // The stream names are given in the opposite order here and still set the same flags, since
    // each name stands for its own flag.
    EXPECT_EQ(*written, Tuned());
}

TEST(IcConfiguration, RefusedFilesNameTheLine) {
    const QByteArray whole = Text(Tuned());
    // Works on a copy of the text, so one case's change does not carry over into the next.
    const auto replaced = [&](const char* From, const char* To) {
        return QByteArray(whole).replace(From, To);
    };
    const struct {
        QByteArray text;
        const char* error;
    } cases[] = {
        {whole.left(whole.indexOf("bank3")), "not a whole configuration: bank3 is missing"},
        {whole.left(whole.indexOf("strap_at")), "not a whole configuration: strap_at is missing"},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "not a configuration: the file is not text"},
        {replaced("bank2 = 24", "bank2 = 100"), "line 10: bank2 is not a hexadecimal byte"},
        {replaced("bank2 = 24", "bank2 = 0xZZ"), "line 10: bank2 is not a hexadecimal byte"},
        {replaced("bank2 = 24", "bank2 = -1"), "line 10: bank2 is not a hexadecimal byte"},
        {whole + "bank2 = 24\n", "line 17: bank2 is given twice"},
        {replaced("note =", "colour ="), "line 4: unknown key colour"},
        {replaced("format = 1", "format = 2"), "line 2: format 2 comes from a newer version"},
        {replaced("link = i2c", "link = SPI"), "line 5: link is 1wire or i2c: SPI"},
        {replaced("stream = count lta", "stream = count count"), "line 7: stream names"},
        {replaced("supply = 1.8", "supply"), "line 6: not a \"key = value\" line"},
        {"", "not a whole configuration: format is missing"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Parse(c.text, error)) << c.error;
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString() << " / " << c.error;
    }
    // A large file is refused unread.
    QTemporaryDir dir;
    QFile big(dir.filePath("big.pxs733cfg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The '#' bytes alone fill the limit, and the configuration before them takes the file over
    // it. The file is closed before Load so that all its bytes are on disk.
    big.write(whole + QByteArray(MaxFileBytes, '#'));
    big.close();
    QString error;
    EXPECT_FALSE(Load(big.fileName(), error));
    EXPECT_EQ(error, "not a configuration: the file is larger than 64 KiB");
    EXPECT_FALSE(Load(dir.filePath("none.pxs733cfg"), error));
    EXPECT_FALSE(error.isEmpty());
    // A pipe is refused at once rather than waited on (nobody writes it).
    const QString fifo = dir.filePath("fifo.pxs733cfg");
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open in Load
    // would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(Load(fifo, error));
    EXPECT_EQ(error, "not a regular file");
}

TEST(IcConfiguration, DifferencesBitByBitWithTheirNames) {
    TConfiguration other = Tuned();
    other.Banks[0] = 0x08; // TARGET (bit 6) cleared
    other.Banks[1] = 0x04; // the lowest bit, BASE0, cleared
    other.Banks[3] = 0x07; // bit 2, named BLOCK-CH
    other.Straps[0] = 0x0C;
    other.Link1Wire = true;
    other.Name = "another name"; // not a difference
    // The list runs through banks, straps and link, with the first argument's value on the left of
    // each arrow. Bank 0 goes from 0x48 to 0x08, which clears only bit 6; bank 3 goes from 0x03 to
    // 0x07, which sets only bit 2.
    EXPECT_EQ(Differences(Tuned(), other),
              (QStringList{"bank 0 bit 6 (TARGET): 1 -> 0", "bank 1 bit 0 (BASE0): 1 -> 0",
                           "bank 3 bit 2 (BLOCK-CH): 0 -> 1", "strap AT: 0A -> 0C",
                           "link: I2C -> 1-Wire"}));
    EXPECT_TRUE(Differences(Tuned(), Tuned()).isEmpty());
}

} // namespace
