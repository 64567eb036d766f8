#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a new file beside Target for writing, readable as a new file would be (the kernel
// applies the umask). Its name goes to Name.
int CreateTemporary(const QFileInfo& Target, QByteArray& Name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name =
            QFile::encodeName(QStringLiteral("%1/.%2.%3.tmp")
                                  .arg(Target.absolutePath(), Target.fileName())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0')));
        const int fd = ::open(Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Where a write to Path goes: the regular file it replaces (a link's target), or a device or
// pipe that is written where it is, since renaming a file over it would destroy it.
struct TTarget {
    QString Path;
    bool InPlace = false;
};

// Whether Path names one of the program's open descriptors (/dev/stdout, /dev/fd/1): what is
// behind it was opened by the shell, which expects it written where it is.
bool NamesAnOpenDescriptor(const QString& Path) {
    QFileInfo link(Path);
    for (int depth = 0; depth < 8 && link.isSymLink(); ++depth) {
        if (QFileInfo(link.absolutePath()).canonicalFilePath().startsWith("/proc/")) return true;
        link = QFileInfo(link.symLinkTarget());
    }
    return false;
}

// Finds the target of a write to Path; 0, or the errno value of why there is none the user may
// write.
int FindTarget(const QString& Path, TTarget& Target) {
    struct stat existing {};
    if (::stat(QFile::encodeName(Path).constData(), &existing) == 0 &&
        (!S_ISREG(existing.st_mode) || NamesAnOpenDescriptor(Path))) {
        if (S_ISDIR(existing.st_mode)) return EISDIR;
        Target = {Path, true};
        return 0;
    }
    QFileInfo info(Path);
    // A link stays a link: the file it names is the one replaced.
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    if (info.isDir()) return EISDIR;
    Target = {info.absoluteFilePath(), false};
    // A file the user may not write is not replaced behind his back.
    if (info.exists() && ::access(QFile::encodeName(Target.Path).constData(), W_OK) != 0)
        return errno;
    return 0;
}

// Opens a device or pipe for writing where it is, after what it holds, or -1 with errno set.
// A pipe nobody reads is refused ("No such device or address") rather than waited on for ever.
int OpenInPlace(const QString& Path) {
    const int fd = ::open(QFile::encodeName(Path).constData(),
                          O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A new file beside Target that is to replace it, with the old file's permissions, or -1
// with errno set.
int CreateReplacement(const QString& Target, QByteArray& Name) {
    const int fd = CreateTemporary(QFileInfo(Target), Name);
    if (fd < 0) return -1;
    struct stat old {};
    if (::stat(QFile::encodeName(Target).constData(), &old) == 0 &&
        ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(Name.constData());
        errno = error;
        return -1;
    }
    return fd;
}

bool IsRegularFile(int Fd) {
    struct stat info {};
    return ::fstat(Fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

namespace SafeFile {

QString Reason(int Error) {
    return qt_error_string(Error); // strerror's text, safe on any thread
}

bool WriteFully(int Fd, const QByteArray& Bytes) {
    const char* data = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(Fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

QString Write(const QString& Path, const QByteArray& Bytes) {
    TTarget target;
    if (const int error = FindTarget(Path, target)) return Reason(error);
    if (target.InPlace) {
        const int fd = OpenInPlace(target.Path);
        if (fd < 0) return Reason(errno);
        bool ok = WriteFully(fd, Bytes);
        int error = ok ? 0 : errno;
        if (::close(fd) != 0 && ok) error = errno;
        return error ? Reason(error) : QString();
    }
    QByteArray temporary;
    const int fd = CreateReplacement(target.Path, temporary);
    if (fd < 0) return Reason(errno);

    bool ok = WriteFully(fd, Bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), QFile::encodeName(target.Path).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return Reason(error);
    }
    return QString();
}

} // namespace SafeFile

namespace SafeFile {

bool TGrowingFile::Create(const QString& Path, const QByteArray& First) {
    Close();
    FErrorNumber = 0;
    TTarget target;
    if ((FErrorNumber = FindTarget(Path, target))) return false;
    QByteArray temporary;
    const int fd =
        target.InPlace ? OpenInPlace(target.Path) : CreateReplacement(target.Path, temporary);
    if (fd < 0 || !WriteFully(fd, First) ||
        (!target.InPlace &&
         ::rename(temporary.constData(), QFile::encodeName(target.Path).constData()) != 0)) {
        FErrorNumber = errno;
        if (fd >= 0) {
            ::close(fd);
            if (!target.InPlace) ::unlink(temporary.constData());
        }
        return false;
    }
    FFd = fd;
    FOwned = true;
    FPath = target.Path;
    return true;
}

void TGrowingFile::Adopt(int Fd) {
    Close();
    FErrorNumber = 0;
    FFd = Fd;
    FOwned = false;
    FPath.clear();
}

bool TGrowingFile::Append(const QByteArray& Bytes) {
    if (FFd < 0) {
        FErrorNumber = EBADF;
        return false;
    }
    // Where a regular file ends before the write; a pipe or terminal cannot be cut back.
    const off_t before = IsRegularFile(FFd) ? ::lseek(FFd, 0, SEEK_CUR) : -1;
    if (WriteFully(FFd, Bytes)) return true;
    FErrorNumber = errno;
    if (before >= 0 && ::ftruncate(FFd, before) == 0) ::lseek(FFd, before, SEEK_SET);
    return false;
}

void TGrowingFile::Close() {
    if (FFd >= 0 && FOwned) {
        FPath = CurrentPath(); // where it was moved, for what is told after
        ::close(FFd);
    }
    FFd = -1;
}

TGrowingFile::TWhere TGrowingFile::Where() const {
    struct stat open {};
    if (FFd < 0 || ::fstat(FFd, &open) != 0 || open.st_nlink == 0) return TWhere::Deleted;
    struct stat named {};
    if (::stat(QFile::encodeName(FPath).constData(), &named) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        return TWhere::AtPath;
    return TWhere::Moved;
}

QString TGrowingFile::CurrentPath() const {
    if (FFd < 0 || Where() != TWhere::Moved) return FPath;
    // The kernel knows the open file's name now.
    const QString now = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(FFd)).symLinkTarget();
    return now.isEmpty() ? FPath : now;
}

} // namespace SafeFile
