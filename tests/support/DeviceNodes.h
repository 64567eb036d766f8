#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The null (1, 3) or full (1, 7) character device for a test to write to. As root, who could
// replace the machine's own if the program went wrong, it is a node made in the test's
// folder; a normal user gets the machine's, which he may write but never replace.
inline QString CharacterDevice(const QTemporaryDir& Folder, const char* Name, dev_t Number) {
    const QString made = Folder.filePath(Name);
    if (::geteuid() == 0 &&
        ::mknod(QFile::encodeName(made).constData(), S_IFCHR | 0666, Number) == 0)
        return made;
    return QString("/dev/") + Name;
}
inline QString NullDevice(const QTemporaryDir& Folder) {
    return CharacterDevice(Folder, "null", makedev(1, 3));
}
inline QString FullDevice(const QTemporaryDir& Folder) {
    return CharacterDevice(Folder, "full", makedev(1, 7));
}
