#include "platform/qt/TSafeSaveFile.h"

#include "platform/core/TSafeFileStream.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <filesystem>

TSafeSaveFile::TSafeSaveFile(const QString& target) : target_(target) {}

TSafeSaveFile::~TSafeSaveFile()
{
    if (stream_)
        stream_->Discard();
}

bool TSafeSaveFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QStringLiteral("a file replaced whole is opened for writing only"));
        return false;
    }
    const QFileInfo info(target_);
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : target_;
    try {
        stream_ = std::make_unique<TSafeFileStream>(std::filesystem::path(QFile::encodeName(target).toStdString()));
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
    if (written != size) {
        failed_ = true;
        setErrorString(QString::fromLocal8Bit(std::strerror(stream_->SystemError())));
        return -1;
    }
    return written;
}
