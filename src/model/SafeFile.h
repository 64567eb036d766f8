#pragma once

#include <QByteArray>
#include <QString>

// The one way the program replaces a file: the bytes go to a temporary file beside it, every
// write, the flush to the disk and the close are checked, and only then is the temporary file
// renamed over the old one. On any failure the temporary file is removed and the old file is
// left as it was. An existing device or pipe (a terminal, a FIFO, /dev/null) is not a file to
// replace: it is written where it is.
namespace SafeFile {

// Empty on success; otherwise the system's reason ("No space left on device").
QString Write(const QString& Path, const QByteArray& Bytes);

// Writes all of Bytes to an open file, going on after short writes; false with errno set.
bool WriteFully(int Fd, const QByteArray& Bytes);
// The system's text for an errno value.
QString Reason(int Error);

// A file written in place as it grows, so that it can be followed meanwhile (a recording, the
// companion's stream). It comes into being only once its first bytes are written: they go to
// a temporary file beside it, renamed over the old file when they are all written, so that
// a failure at the start leaves no empty file and the old one as it was. Every later write is
// all or nothing: one that fails cuts the file back to where it was, so that it ends with a
// whole write.
class TGrowingFile {
public:
    TGrowingFile() = default;
    ~TGrowingFile() { Close(); }
    TGrowingFile(const TGrowingFile&) = delete;
    TGrowingFile& operator=(const TGrowingFile&) = delete;

    // False with Error() when the file cannot be created; then nothing changed at Path.
    bool Create(const QString& Path, const QByteArray& First);
    // Writes to a descriptor the caller keeps open (standard output) instead; a regular file
    // there is cut back after a failed write as well.
    void Adopt(int Fd);
    // False with ErrorNumber() and Error() set when the write failed.
    bool Append(const QByteArray& Bytes);
    void Close();

    bool IsOpen() const { return FFd >= 0; }
    int Handle() const { return FFd; }
    int ErrorNumber() const { return FErrorNumber; }
    QString Error() const { return FErrorNumber ? Reason(FErrorNumber) : QString(); }

    // Where the file created is now: still at its path, moved (renamed, or its folder), or
    // deleted (also when another file took its name). Safe while another thread appends.
    enum class TWhere { AtPath, Moved, Deleted };
    TWhere Where() const;
    // Its path now: the created one, or where it was moved to (by the time it was closed).
    QString CurrentPath() const;

private:
    int FFd = -1;
    bool FOwned = false;
    QString FPath;
    int FErrorNumber = 0;
};

} // namespace SafeFile
