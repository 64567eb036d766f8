/*
 * Queues samples from the caller and lets a writer thread format and append them in batches. Start
 * creates the file and the thread, Add fills the queue, and Stop has the thread write a last
 * batch, joins it and closes the file. Formatting and writing run outside FLock, so Add does not
 * wait for the disk.
 */
#include "SampleRecorder.h"

#include <chrono>

TSampleRecorder::~TSampleRecorder() {
    Stop();
}

bool TSampleRecorder::Start(const QString& Path, const QByteArray& Header) {
    // Joins any earlier writer first, so the fields below can be reset without the lock.
    Stop();
    FQueue.clear();
    FStop = FOverflow = false;
    FFailed = false;
    FError.clear();
    FWritten = 0;
    FBytes = 0;
    // Written straight to the system: a row that went out is with it, and nothing is left to
    // write after a failure has cut the file back.
    if (!FFile.Create(Path, Header)) {
        FError = FFile.Error();
        return false;
    }
    FBytes = Header.size();
    FRunning = true;
    FWriter = std::thread(&TSampleRecorder::WriterLoop, this);
    return true;
}

void TSampleRecorder::Add(Recording::TSample Sample) {
    if (!FRunning) return;
    std::lock_guard lock(FLock);
    if (FStop || FFailed) return;
    if (FQueue.size() >= QueueLimit) {
        // The disk has not kept up for half a minute: stop rather than lose samples silently.
        FOverflow = true;
        FWake.notify_one();
        return;
    }
    // No wake-up here: the writer comes round every FlushMs by itself, which is about 1600 samples
    // at 8000 a second.
    FQueue.push_back(std::move(Sample));
}

void TSampleRecorder::Stop(const QString& Closing) {
    if (!FWriter.joinable()) return;
    {
        std::lock_guard lock(FLock);
        FStop = true;
        FClosing = Closing;
    }
    FWake.notify_one();
    // The file is closed only after the join, since the writer may still be appending until then.
    FWriter.join();
    FFile.Close();
    FRunning = false;
}

QString TSampleRecorder::Error() const {
    std::lock_guard lock(FLock);
    return FError;
}

void TSampleRecorder::WriterLoop() {
    std::deque<Recording::TSample> batch;
    for (;;) {
        bool stopping = false;
        QString closing;
        {
            std::unique_lock lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(FlushMs),
                           [this] { return FStop || FOverflow; });
            // The swap empties the queue without copying samples. On overflow FFailed is set under
            // the same lock, so Add can put nothing behind the gap, and the batch taken here is
            // still written.
            batch.swap(FQueue);
            stopping = FStop;
            if (stopping) closing = FClosing;
            if (FOverflow) {
                FError = "the disk did not keep up with the samples";
                FFailed = true;
            }
        }
        QByteArray rows;
        rows.reserve(qsizetype(batch.size()) * 96);
        for (const Recording::TSample& sample : batch)
            rows += Recording::Row(sample);
        if (!closing.isEmpty()) rows += Recording::CommentLine(closing);
        const bool written = rows.isEmpty() || WriteBatch(rows, qint64(batch.size()));
        batch.clear();
        if (!written || FFailed || stopping) return;
    }
}

bool TSampleRecorder::WriteBatch(const QByteArray& Rows, qint64 Count) {
    if (FFile.Append(Rows)) {
        FBytes += Rows.size();
        FWritten += Count;
        return true;
    }
    std::lock_guard lock(FLock);
    FError = FFile.Error();
    FFailed = true;
    return false;
}
