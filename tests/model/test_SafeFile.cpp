/*
 * Runs SafeFile's one-shot Write and its TGrowingFile against real files, a filled disk, a FIFO,
 * device nodes and files moved while open. An empty string stands for success, and a failure is
 * compared with the system's text for the errno expected. On a TFullDisk files are Put first, then
 * Fill takes the room, and Reason gives the text that the writers must return. Several tests also
 * list the folder afterwards, so a temporary file left behind fails them.
 */
#include "DeviceNodes.h"
#include "FullDisk.h"
#include "IniFile.h"
#include "MainFormSettings.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

TEST(SafeFile, ReplacesAFileKeepingItsPermissionsAndLinks) {
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    EXPECT_EQ(SafeFile::Write(path, "first"), "");
    EXPECT_EQ(ReadAll(path), "first");

    // 0640 is neither the 0600 of mkstemp nor the 0644 that a umask of 022 gives a new file, so a
    // replacement that did not carry the mode over shows up in the stat below.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(path, dir.filePath("link.txt")));
    // Writing through the link must reach its target: a rename onto link.txt itself would turn the
    // link into a regular file and leave trace.txt at "first".
    EXPECT_EQ(SafeFile::Write(dir.filePath("link.txt"), "second"), "");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.txt")).isSymLink());
    EXPECT_EQ(ReadAll(path), "second");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    EXPECT_EQ(SafeFile::Write(dir.path(), "x"), QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(SafeFile::Write(dir.filePath("no/such/folder.txt"), "x"),
              QString::fromLocal8Bit(std::strerror(ENOENT)));
    // The link is listed too because QDir::Files includes links to files; the hidden filter would
    // also catch a dot-named temporary file left by the two failures above.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"link.txt", "trace.txt"}));
}

// On a full disk every writer fails with the system's reason, leaves the old file byte for
// byte and no temporary file behind; a new name is not created at all.
TEST(SafeFile, AFullDiskLeavesTheOldFile) {
    TFullDisk disk;
    const QByteArray old(600, 'o');
    disk.Put("old.csv", old);
    disk.Put("settings.ini", "[MainForm]\r\nWidth=800\r\n\r\n[Other]\r\nKept=1\r\n");
    disk.Fill();

    EXPECT_EQ(SafeFile::Write(disk.FilePath("old.csv"), "short"), disk.Reason());
    EXPECT_EQ(SafeFile::Write(disk.FilePath("new.csv"), "short"), disk.Reason());
    EXPECT_EQ(SafeFile::Write(disk.FilePath("large.csv"), QByteArray(1 << 20, 'x')), disk.Reason());
    EXPECT_EQ(disk.Read("old.csv"), old);

    // The settings: the first key that fails ends the save with its reason.
    TIniFile ini(disk.FilePath("settings.ini"));
    EXPECT_FALSE(ini.WriteInteger("MainForm", "Width", 900));
    EXPECT_EQ(ini.WriteError(), disk.Reason());
    EXPECT_EQ(disk.Read("settings.ini"), "[MainForm]\r\nWidth=800\r\n\r\n[Other]\r\nKept=1\r\n");
    EXPECT_EQ(disk.Files(), QStringList({"old.csv", "settings.ini"}));
}

// A device or pipe given as the output is written where it is, by both writers, and stays
// what it was; its failures carry the system's reason.
TEST(SafeFile, WritesDevicesAndPipesWhereTheyAre) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile regular(dir.filePath("redirected.csv")); // what /dev/fd/N names, as a shell's ">"
    // Stays open through the loop, since /dev/fd/N names it only while the descriptor is open.
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    const QString descriptor = QString("/dev/fd/%1").arg(regular.handle());

    struct Case {
        QString path;
        bool read; // a reader is at the pipe
        QString error;
    } const cases[] = {
        {NullDevice(dir), false, ""},
        {FullDevice(dir), false, QString::fromLocal8Bit(std::strerror(ENOSPC))},
        {fifo, true, ""},
        {fifo, false, QString::fromLocal8Bit(std::strerror(ENXIO))}, // refused, not waited on
        {descriptor, false, ""},
    };
    // File type and inode together identify what is at the path. A writer that put a new file
    // there by rename would change the inode, even if the type stayed the same.
    const auto kind = [](const QString& Path) {
        struct stat info {};
        ::stat(QFile::encodeName(Path).constData(), &info);
        return std::pair(info.st_mode & S_IFMT, info.st_ino);
    };
    for (const Case& c : cases) {
        for (bool growing : {false, true}) {
            const auto before = kind(c.path);
            // The reader opens first and without blocking, because a FIFO opened for writing has
            // to find a reader: with none, a non-blocking open gives ENXIO and a blocking one
            // would hang the test. The 13 bytes fit the pipe's buffer, so they can be read after
            // the writer is done.
            const int reader =
                c.read ? ::open(QFile::encodeName(c.path).constData(), O_RDONLY | O_NONBLOCK) : -1;
            QString error;
            if (growing) {
                SafeFile::TGrowingFile file;
                if (!file.Create(c.path, "first\n")) error = file.Error();
                else if (!file.Append("second\n")) error = file.Error();
            } else {
                error = SafeFile::Write(c.path, "first\nsecond\n");
            }
            EXPECT_EQ(error, c.error) << c.path.toStdString() << growing;
            EXPECT_EQ(kind(c.path), before) << c.path.toStdString() << growing;
            if (reader >= 0) {
                char got[64] = {};
                EXPECT_EQ(::read(reader, got, sizeof got), 13);
                EXPECT_STREQ(got, "first\nsecond\n");
                ::close(reader);
            }
        }
    }
    // The descriptor case runs twice, with Write and then with the growing file, and the second 13
    // bytes must follow the first: the output is neither truncated nor rewritten from its start.
    EXPECT_EQ(ReadAll(regular.fileName()), "first\nsecond\nfirst\nsecond\n");
    // FIFOs and device nodes are listed under QDir::System. The FIFO and redirected.csv make two;
    // as root, two more entries are expected in the folder handed to NullDevice and FullDevice.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
              ::geteuid() == 0 ? 4 : 2); // no temporary file was left beside any of them
}

TEST(GrowingFile, AFailedStartLeavesTheOldFileAndNoNewOne) {
    TFullDisk disk;
    const QByteArray old(600, 'o');
    disk.Put("old.csv", old);
    disk.Fill();
    for (const char* name : {"old.csv", "new.csv"}) {
        SafeFile::TGrowingFile file;
        EXPECT_FALSE(file.Create(disk.FilePath(name), "# header\n")) << name;
        EXPECT_EQ(file.Error(), disk.Reason()) << name;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(disk.Read("old.csv"), old);
    EXPECT_EQ(disk.Files(), QStringList({"old.csv"}));

    // The disk is still full here, yet a folder as the target must give EISDIR and not the disk's
    // reason.
    SafeFile::TGrowingFile folder;
    EXPECT_FALSE(folder.Create(disk.Path(), "x"));
    EXPECT_EQ(folder.Error(), QString::fromLocal8Bit(std::strerror(EISDIR)));
}

TEST(GrowingFile, AFailedWriteIsCutBackToTheLastWholeOne) {
    TFullDisk disk;
    disk.Put("old.csv", QByteArray(100000, 'o')); // replaced: its room is not the new file's
    disk.Fill(10000);
    const QByteArray row = "1.000,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n";
    for (bool adopted : {false, true}) {
        const QString path = disk.FilePath(adopted ? "adopted.csv" : "old.csv");
        SafeFile::TGrowingFile file;
        int fd = -1;
        if (adopted) {
            QFile::remove(disk.FilePath("old.csv")); // room again
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            file.Adopt(fd); // as standard output redirected to a file
            ASSERT_TRUE(file.Append("# header\n"));
        } else {
            ASSERT_TRUE(file.Create(path, "# header\n"));
        }
        // The size the file must have at the end: the 9 bytes of the header plus 2300 (50 rows of
        // 46 bytes) for each append that succeeded. Three successes, for instance, leave 6909
        // bytes, whatever part of the fourth reached the disk.
        qint64 whole = 9;
        QByteArray rows;
        for (int i = 0; i < 50; ++i)
            rows += row;
        while (file.Append(rows))
            whole += rows.size();
        EXPECT_EQ(file.Error(), disk.Reason());
        file.Close();
        if (fd >= 0) ::close(fd);
        const QByteArray kept = disk.Read(QFileInfo(path).fileName());
        EXPECT_EQ(kept.size(), whole) << adopted;
        EXPECT_TRUE(kept.endsWith('\n')) << adopted;
    }
}

TEST(GrowingFile, TellsAMovedFileFromADeletedOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    using TWhere = SafeFile::TGrowingFile::TWhere;
    struct Case {
        const char* name;
        std::function<void()> act;
        TWhere where;
        QString now; // the file's path afterwards
    } const cases[] = {
        {"untouched", [] {}, TWhere::AtPath, path},
        {"renamed, another file under its name",
         [&] {
             QFile::rename(path, dir.filePath("moved.csv"));
             // An empty file now sits under the old name, so finding something at the path does
             // not prove that it is the file being written.
             QFile(path).open(QIODevice::WriteOnly);
         },
         TWhere::Moved, dir.filePath("moved.csv")},
        {"folder renamed", [&] { QDir(dir.path()).rename("sub", "renamed"); }, TWhere::Moved,
         dir.filePath("renamed/run.csv")},
        {"deleted", [&] { QFile::remove(path); }, TWhere::Deleted, path},
        {"replaced by another file",
         [&] {
             // The rename unlinks the file being written; the path exists afterwards but holds
             // another file, so the answer is Deleted and CurrentPath keeps the old name.
             QFile(dir.filePath("other.csv")).open(QIODevice::WriteOnly);
             ::rename(QFile::encodeName(dir.filePath("other.csv")).constData(),
                      QFile::encodeName(path).constData()); // as an editor saves
         },
         TWhere::Deleted, path},
    };
    for (const Case& c : cases) {
        QDir(dir.path()).mkpath("sub");
        // The case is picked by its name: only there does the file start in sub, so that renaming
        // the folder moves it.
        const QString created =
            QString(c.name) == "folder renamed" ? dir.filePath("sub/run.csv") : path;
        SafeFile::TGrowingFile file;
        ASSERT_TRUE(file.Create(created, "# header\n")) << c.name;
        c.act();
        EXPECT_EQ(file.Where(), c.where) << c.name;
        EXPECT_EQ(file.CurrentPath(), c.now) << c.name;
        EXPECT_TRUE(file.Append("row\n")) << c.name; // a moved file goes on growing
        file.Close();
        EXPECT_EQ(file.CurrentPath(), c.now) << c.name;
        // Each case needs an empty folder; a moved.csv left over, for example, would stop a later
        // rename to that name, as QFile::rename does not overwrite.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        QDir(dir.filePath("renamed")).removeRecursively();
        QDir(dir.filePath("sub")).removeRecursively();
    }
}

} // namespace
