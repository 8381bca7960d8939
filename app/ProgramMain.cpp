#include "app/ProgramMain.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "acquire/scanner/ScannerSettingsDialog.h"
#include "app/ApplicationStyle.h"
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/CoreTraceLog.h"
#include "app/MainWindow.h"
#include "app/StartPictureBeforeWindow.h"
#include "app/OutputServices.h"
#include "app/PlatformServicesSetup.h"
#include "shell/FileAssociations.h"
#include "shell/FileHelpers.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/QtSystemCodec.h"
#include "platform/qt/TInstanceChannel.h"
#include "platform/qt/TNamedLock.h"
#include "viewer/loading/StartPictureDecode.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>


namespace {

const QString kInstanceLockName = QStringLiteral("Korvahlen_Plinder");
const QString kUninstallLockName = QStringLiteral("FKorvahlen_Plinder_Un");
const QString kMultiInstancesMarker = QStringLiteral("MultiInstances.db");

int g_signalPipe[2] = {-1, -1};

// The end of the session (or a kill without -9) closes the main window as the user would,
// so placement and settings are saved.
void OnTerminateSignal(int)
{
    const char byte = 1;
    if (g_signalPipe[1] >= 0)
        [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void InstallTerminateHandler()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// An exception that reaches the event loop is logged and dropped, as the program's empty handler
// does.
class TPlinderApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        if (!GuardHandler(lcApp(), "event handler", [&] { handled = QApplication::notify(receiver, event); }))
            EmptyExceptionHandler();
        return handled;
    }
};

void RunUninstall(char* programName)
{
    // The application object takes no arguments of the command line: they are ours.
    int argc = 1;
    QCoreApplication app(argc, &programName);
    TNamedLock uninstall(kUninstallLockName);
    uninstall.TryLock();
    GuardHandler(lcApp(), "RunUninstall", [&] {
        for (const char* ext : kAssociationExtensions)
            RemoveAssociation(QLatin1String(ext));
        RemoveWrittenDesktopEntry();
        NotifyAssocChanged();
    });
    GuardHandler(lcApp(), "RunUninstall", [&] {
        RemoveUserDataFiles();
    });
    uninstall.Unlock();
}

void WaitForUninstaller()
{
    for (int retries = 20; retries > 0; --retries) {
        TNamedLock uninstall(kUninstallLockName);
        if (uninstall.TryLock())
            return;  // nobody holds it: no uninstall run is going on
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Why no window can be opened, found before the window system is asked: Qt would end the
// process on it. Empty when a display may be there; whether it answers, Qt finds out.
QString NoDisplayReason()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("DISPLAY is not set");
    if (platform.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return {};
}

QtMessageHandler g_messageHandlerBeforeWindowSystem = nullptr;

// While the application object joins the window system, a fatal message is Qt's way of saying
// that it found no display that answers: the program says so and ends with 1 instead of aborting.
void OnMessageWhileJoiningWindowSystem(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "plinder: no display answers (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                     display.isEmpty() ? "unset" : display.constData(), wayland.isEmpty() ? "unset" : wayland.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_messageHandlerBeforeWindowSystem)
        g_messageHandlerBeforeWindowSystem(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

// The lock is held by another process (rather than unobtainable for another reason).
bool HeldElsewhere(const TNamedLock& lock)
{
    const QFileInfo fi(lock.FilePath());
    return fi.exists() && fi.isWritable();
}

// The second start's exit status: 1 when its target names nothing.
int HandOff(const QString& target)
{
    if (target.isEmpty()) {
        SendActivateInstance();
        return 0;
    }
    // A path that names nothing goes over too: the running window says why, also of a path that
    // names something other than a file or folder.
    SendPathToRunningInstance(AbsolutePathOf(target));
    if (LookAtPath(target).Exists)
        return 0;
    std::fprintf(stderr, "plinder: %s: no such file or folder\n", EncodeFileNameBytes(target).constData());
    return 1;
}

int RunFullInstance(TPlinderApplication& app, const QString& commandLinePath, const TIEPlatformServicesPtr& services,
                    std::unique_ptr<TStartPictureDecode> startDecode)
{
    InstallTerminateHandler();
    InstallApplicationStyle();
    // Names the desktop entry to the window system (Wayland's application id), so that the
    // desktop shows the entry's name and icon for the windows.
    QGuiApplication::setDesktopFileName(QString(kProgramDesktopId).chopped(8));
    TMForm form(commandLinePath, services);
    form.AdoptEarlyStartDecode(std::move(startDecode));
    MForm = &form;
    SetProgramWindow(&form);
    form.FormCreate();
    QApplication::setApplicationName(QStringLiteral("Plinder"));

    QSocketNotifier* notifier = nullptr;
    if (g_signalPipe[0] >= 0) {
        notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&form] {
            char buf[16];
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            form.EndSession();
        });
    }
    TInstanceServer server([&form](uint32_t message, const QString& path) -> int32_t {
        if (message == WM_ACTIVATEINSTANCE) {
            form.WMActivateInstance();
            return 0;
        }
        // Answered before it is opened: a box that the opening shows (a password, a failure)
        // must not keep the second start waiting for the user.
        QTimer::singleShot(0, &form, [&form, path] { form.WMCopyData(path); });
        return 1;
    });
    // A second full instance (several allowed) leaves the hand-off to the one already serving.
    server.Listen();
    form.ShowAtStart();
    // Every handler the loop calls runs inside the application's notify guard.
    app.exec();
    MForm = nullptr;
    SetProgramWindow(nullptr);
    return form.ExitStatus;
}

}  // namespace

void EmptyExceptionHandler()
{
}

QString ExecutableFolder()
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QString() : IncludeTrailingBackslashW(QFileInfo(exe).absolutePath());
}

int ProgramMain(int argc, char** argv)
{
    RouteCoreTraceToLog();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(DecodeFileNameBytes(argv[i]));
    const TCommandLine line = ParseCommandLine(arguments);
    switch (line.Action) {
    case TCommandLine::Help:
        std::fputs(CommandLineUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::Version:
        std::fputs(ProgramVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::WrongOption:
        std::fputs(WrongOptionText(line.Option).toLocal8Bit().constData(), stderr);
        return 2;
    case TCommandLine::Uninstall:
        RunUninstall(argv[0]);
        return 0;
    case TCommandLine::RemoveSettings:
        WaitForUninstaller();
        return 0;
    case TCommandLine::Run:
        break;
    }
    if (const QString why = NoDisplayReason(); !why.isEmpty()) {
        std::fprintf(stderr, "plinder: no display to open the window on: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    const QString commandLinePath = line.Target;
    for (const QString& f : FilesNotShown(line.Target, line.Others))
        std::fprintf(stderr, "plinder: %s: not opened: the window shows one folder, that of the first file\n",
                     EncodeFileNameBytes(f).constData());
    // The hooks go in before anything reads a picture: the start picture's reading may begin
    // here, while the application object joins the window system.
    IEInstallScannerSettingsWindow();
    InstallOutputServices();
    const TIEPlatformServicesPtr services = MakePlatformServices();
    IERegisterQtSystemCodec();  // before the main window asks whether the system codec is there
    std::unique_ptr<TStartPictureDecode> startDecode = StartPictureDecodeBeforeWindowSystem(commandLinePath);
    // The application object takes no arguments of the command line: a file named like one of
    // Qt's own options is a file here.
    int appArgc = 1;
    g_messageHandlerBeforeWindowSystem = qInstallMessageHandler(OnMessageWhileJoiningWindowSystem);
    TPlinderApplication app(appArgc, argv);
    qInstallMessageHandler(g_messageHandlerBeforeWindowSystem);
    TNamedLock instance(kInstanceLockName);
    const bool alreadyRunning = !instance.TryLock() && HeldElsewhere(instance);
    if (alreadyRunning && !WideFileExistsNoDir(ExecutableFolder() + kMultiInstancesMarker)) {
        // The running instance shows it.
        startDecode.reset();
        return HandOff(commandLinePath);
    }
    // The instance lock stays held until the process ends.
    return RunFullInstance(app, commandLinePath, services, std::move(startDecode));
}
