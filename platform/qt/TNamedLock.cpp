/*
 * Turns a name into a lock file and holds an exclusive flock() on it. TryLock opens the file on
 * first use and keeps the descriptor after a refusal, so Lock can poll without reopening. Unlock
 * closes it but leaves the file on disk.
 */
#include "platform/qt/TNamedLock.h"
#include "platform/qt/FileNameBytes.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TNamedLock::TNamedLock(const QString& name)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    path_ = folder + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

TNamedLock::~TNamedLock()
{
    Unlock();
}

bool TNamedLock::TryLock()
{
    // Repeated calls are not counted: one Unlock releases the lock.
    if (locked_)
        return true;
    if (fd_ < 0) {
        fd_ = ::open(EncodeFileNameBytes(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            return false;
    }
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
    return locked_;
}

// Tries before checking the deadline, so a zero time-out still makes one attempt. The sleep is not
// shortened: Lock(100, 80) tries at about 0, 80 and 160 ms.
bool TNamedLock::Lock(int timeoutMs, int pollMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TryLock())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMax(1, pollMs)));
    }
}

void TNamedLock::Unlock()
{
    if (fd_ >= 0) {
        if (locked_)
            ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
    locked_ = false;
}
