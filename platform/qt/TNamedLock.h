// A lock shared by every process of the user under one name: a lock file in the user's
// runtime folder ($XDG_RUNTIME_DIR, else the temp folder) held with flock(). The system
// releases it when the holder ends, also when it is killed, so no stale lock survives.
#pragma once

#include <QString>

class TNamedLock {
public:
    explicit TNamedLock(const QString& name);
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // Takes the lock without waiting; False when another holder has it or the lock file
    // cannot be opened.
    bool TryLock();
    // Waits up to timeoutMs for the lock, polling every pollMs.
    bool Lock(int timeoutMs, int pollMs = 50);
    void Unlock();
    bool Locked() const { return fd_ >= 0 && locked_; }
    QString FilePath() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
    bool locked_ = false;
};
