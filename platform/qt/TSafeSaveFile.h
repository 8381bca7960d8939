// A file replaced whole or not at all, for Qt code that writes bytes: they go to a temporary
// file of the program's own naming beside the target (where the stale ones of killed runs are
// removed), and commit() renames it over the target. Without a successful commit the target
// stays as it was and no temporary file is left. A link as target is followed: the file it
// leads to is replaced, the link stays.
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

class TSafeFileStream;

class TSafeSaveFile : public QIODevice {
public:
    explicit TSafeSaveFile(const QString& target);
    ~TSafeSaveFile() override;

    // WriteOnly only.
    bool open(OpenMode mode) override;
    // Flushes the bytes to disk and renames the temporary file over the target; false (and
    // nothing replaced) after any failed write or when the rename fails.
    bool commit();
    // Drops what was written; commit() then fails.
    void cancelWriting();
    bool isSequential() const override { return true; }
    QString fileName() const { return target_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QString target_;
    std::unique_ptr<TSafeFileStream> stream_;
    bool failed_ = false;
};
