/*
 * Hands a mail to the desktop's mail program through xdg-email and keeps the folder its
 * attachments lie in. Arguments turns the mail's fields into a command line; Send runs it, waits,
 * and leaves a code in LastError that MapiErrorText words. TEmailAttachmentFolder creates one
 * temporary folder per run on first use, with the process id in its name. RemoveStale reads that
 * id back to delete folders whose process is gone. SafeAttachmentName reduces typed text to a bare
 * file name.
 */
#include "output/MailHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

// Path builds folder names with this prefix and RemoveStale searches for it, so both have to use
// the same one.
const char kFolderPrefix[] = "plinder-email-";

// Whether a process of that id runs (ours or another user's).
bool ProcessAlive(qint64 pid)
{
    // For kill, zero and negative numbers mean process groups, so they must not get that far.
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does but
    // belongs to another user.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// A recipient line may carry a prefix in any letter case: "bcc: x" becomes --bcc x, and a line
// without one goes to the end as a plain recipient. Empty lines are dropped. Each value is an
// argument of its own and no shell is involved, so spaces need no quoting.
QStringList TMAPIMail::Arguments() const
{
    QStringList args{QStringLiteral("--utf8")};
    QStringList to;
    for (const QString& line : Recipients) {
        const QString r = line.trimmed();
        if (r.startsWith(QLatin1String("CC:"), Qt::CaseInsensitive))
            args << QStringLiteral("--cc") << r.mid(3).trimmed();
        else if (r.startsWith(QLatin1String("BCC:"), Qt::CaseInsensitive))
            args << QStringLiteral("--bcc") << r.mid(4).trimmed();
        else if (!r.isEmpty())
            to << r;
    }
    if (!Subject.isEmpty())
        args << QStringLiteral("--subject") << Subject;
    if (!Body.isEmpty())
        args << QStringLiteral("--body") << Body;
    for (const QString& a : Attachments)
        args << QStringLiteral("--attach") << a;
    return args + to;
}

// Returns true only for exit code 0. Otherwise LastError holds 3 when the program is missing or
// does not start, 4 when it crashes, or else its exit code.
bool TMAPIMail::Send()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        LastError = 3;
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(Arguments());
    process.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start never emits finished, so this has to end the loop. After a
    // crash finished still follows, and the other errors need nothing here.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    // start() may report the failure before it returns. A quit() before exec() has no effect, so
    // the flag is tested first or the loop would wait for ever.
    process.start();
    // The window that sent is hidden meanwhile; only repaints are served, no input.
    if (!failedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failedToStart) {
        LastError = 3;
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        LastError = 4;
        return false;
    }
    LastError = process.exitCode();
    return LastError == 0;
}

QString MapiErrorText(int32_t code)
{
    // The program's exit codes and the values Send sets itself share these numbers.
    switch (code) {
    case 1: return QStringLiteral("Error in the mail request");
    case 2: return QStringLiteral("Attachment not found");
    case 3: return QStringLiteral("No mail program was found");
    case 4: return QStringLiteral("The mail program failed");
    case 5: return QStringLiteral("Failed to open attachment");
    default: return QStringLiteral("Unknown Error Code: ") + QString::number(code);
    }
}

TEmailAttachmentFolder::TEmailAttachmentFolder(const QString& base) : base_(base) {}

TEmailAttachmentFolder::~TEmailAttachmentFolder() = default;

// Returns the same folder on every call once it exists. After a failure the result is empty and
// dir_ stays unset, so the next call tries again.
QString TEmailAttachmentFolder::Path()
{
    if (!dir_) {
        if (!QDir().mkpath(base_))
            return {};
        // The process id in the name tells a later run whose folder it was.
        auto dir = std::make_unique<QTemporaryDir>(
            QDir(base_).filePath(QString::fromLatin1(kFolderPrefix) + QString::number(QCoreApplication::applicationPid()) +
                                 QStringLiteral("-XXXXXX")));
        if (!dir->isValid())
            return {};
        // QTemporaryDir deletes the folder with its contents when it is destroyed, so the folder
        // lives as long as this object.
        dir_ = std::move(dir);
    }
    return dir_->path();
}

void TEmailAttachmentFolder::RemoveStale(const QString& base)
{
    const QDir dir(base);
    const QStringList entries =
        dir.entryList({QString::fromLatin1(kFolderPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString rest = name.mid(int(qstrlen(kFolderPrefix)));
        bool ok = false;
        // Of "plinder-email-4242-aB3xYz" the part "4242" is read. A folder without a number there
        // is left alone, as is one whose id belongs to a running process, this one included.
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || ProcessAlive(pid))
            continue;
        QDir(dir.filePath(name)).removeRecursively();
    }
}

QString TEmailAttachmentFolder::DefaultBase()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base;
}

// A function's static object lasts until the program exits normally, which keeps attachments
// readable after the window has closed.
TEmailAttachmentFolder& TEmailAttachmentFolder::ForThisRun()
{
    static TEmailAttachmentFolder folder(DefaultBase());
    return folder;
}

// Both kinds of slash end a folder part: "C:\tmp\my photo.jpg" becomes "my_photo.jpg". Letters
// outside ASCII turn into underscores too.
QString SafeAttachmentName(const QString& typed)
{
    QString name = typed.trimmed();
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        if (!safe)
            c = QLatin1Char('_');
    }
    // The dots pass the filter above, but these two names mean folders, so they are refused like
    // an empty one.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}
