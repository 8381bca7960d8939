/*
 * A QIODevice over TSafeFileStream: open() creates the stream, writes pass straight to it, and
 * commit() or the destructor ends it. failed_, set by a failed write or by cancelWriting(), bars
 * further writes and the commit until open() succeeds again.
 */
#include "platform/qt/TSafeSaveFile.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "platform/core/TSafeFileStream.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

TSafeSaveFile::TSafeSaveFile(const QString& target) : target_(target) {}

TSafeSaveFile::~TSafeSaveFile()
{
    if (stream_)
        stream_->Discard();
}

bool TSafeSaveFile::open(OpenMode mode)
{
    // ReadWrite contains the ReadOnly bit, so it is refused as well.
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QStringLiteral("a file replaced whole is opened for writing only"));
        return false;
    }
    struct stat st {};
    // lstat() looks at the link itself; stat() would follow it and never report one.
    const bool link = ::lstat(EncodeFileNameBytes(target_).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const QString canonical = link ? CanonicalPathOf(target_) : QString();
    const QString target = canonical.isEmpty() ? target_ : canonical;
    try {
        stream_ = std::make_unique<TSafeFileStream>(FileSystemPath(target));
    } catch (const EFCreateError& e) {
        setErrorString(QString::fromStdString(e.what()));
        return false;
    }
    failed_ = false;
    return QIODevice::open(mode | Unbuffered);
}

bool TSafeSaveFile::commit()
{
    if (!stream_ || !isOpen())
        return false;
    QIODevice::close();
    // Moved to a local, the stream ends with this call on every path, and a second commit() finds
    // none.
    std::unique_ptr<TSafeFileStream> stream = std::move(stream_);
    if (failed_) {
        stream->Discard();
        return false;
    }
    if (!stream->Commit()) {
        setErrorString(QString::fromLocal8Bit(std::strerror(stream->SystemError())));
        return false;
    }
    return true;
}

void TSafeSaveFile::cancelWriting()
{
    failed_ = true;
}

qint64 TSafeSaveFile::readData(char*, qint64)
{
    return -1;
}

qint64 TSafeSaveFile::writeData(const char* data, qint64 size)
{
    if (!stream_ || failed_)
        return -1;
    const int64_t written = stream_->Write(data, size);
    // A short write counts as a failure, so a cut-off file cannot replace the target.
    if (written != size) {
        failed_ = true;
        setErrorString(QString::fromLocal8Bit(std::strerror(stream_->SystemError())));
        return -1;
    }
    return written;
}
