// Collects what Qt logging receives while it lives, from any thread, so that a test can check
// what an error guard logged. One at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <mutex>

namespace plindertest {

class LogCapture {
public:
    LogCapture() { fPrevious = qInstallMessageHandler(&LogCapture::Handler); Current() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(fPrevious);
        Current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line as "category type: message", type one of debug, warning, critical.
    QStringList Lines() const
    {
        std::lock_guard lock(fMutex);
        return fLines;
    }
    // Whether some line holds every one of the given parts.
    bool Has(std::initializer_list<QString> parts) const
    {
        for (const QString& line : Lines()) {
            bool all = true;
            for (const QString& part : parts)
                all = all && line.contains(part);
            if (all)
                return true;
        }
        return false;
    }

private:
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* self = Current();
        if (self == nullptr)
            return;
        const char* kind = type == QtDebugMsg ? "debug" : type == QtWarningMsg ? "warning"
                         : type == QtCriticalMsg ? "critical" : "other";
        std::lock_guard lock(self->fMutex);
        self->fLines << QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(context.category), kind, message);
    }

    QtMessageHandler fPrevious = nullptr;
    mutable std::mutex fMutex;
    QStringList fLines;
};

}  // namespace plindertest
