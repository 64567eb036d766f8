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

// The file a write to Path replaces (a link's target) into Target; 0, or the errno value of
// why it is none the user may replace.
int FindTarget(const QString& Path, QString& Target) {
    QFileInfo info(Path);
    // A link stays a link: the file it names is the one replaced.
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    if (info.isDir()) return EISDIR;
    Target = info.absoluteFilePath();
    // A file the user may not write is not replaced behind his back.
    if (info.exists() && ::access(QFile::encodeName(Target).constData(), W_OK) != 0) return errno;
    return 0;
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
    QString target;
    if (const int error = FindTarget(Path, target)) return Reason(error);
    QByteArray temporary;
    const int fd = CreateReplacement(target, temporary);
    if (fd < 0) return Reason(errno);

    bool ok = WriteFully(fd, Bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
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
    QString target;
    if ((FErrorNumber = FindTarget(Path, target))) return false;
    QByteArray temporary;
    const int fd = CreateReplacement(target, temporary);
    if (fd < 0 || !WriteFully(fd, First) ||
        ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        FErrorNumber = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.constData());
        }
        return false;
    }
    FFd = fd;
    FOwned = true;
    FPath = target;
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
