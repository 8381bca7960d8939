// Input state, message queue, window and sleep helpers of the utility unit.
#include "shell/InputHelpers.h"
#include "shell/SystemHelpers.h"

#include "shell/InputDrop.h"
#include "shell/ProgramWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int kKeypadBit = 1 << 30;

// The keys held down, as the program's windows received them: the counterpart of the
// thread's keyboard state, which also changes only as input is taken from the queue.
class TKeyStateTracker : public QObject {
public:
    using QObject::QObject;

    static int Code(const QKeyEvent* k)
    {
        const int key = k->key();
        const bool keypad = k->modifiers() & Qt::KeypadModifier;
        // Digits and arithmetic keys of the keypad have codes of their own.
        const bool ownCode = (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Asterisk
            || key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Period || key == Qt::Key_Slash;
        return keypad && ownCode ? key | kKeypadBit : key;
    }

    void Observe(QEvent* e)
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {  // a key taken by a shortcut never arrives as KeyPress
            const auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat())
                down_.insert(Code(k));
            break;
        }
        case QEvent::KeyRelease: {
            const auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat())
                down_.remove(Code(k));
            break;
        }
        case QEvent::ApplicationDeactivate:
            // Releases then go to another program.
            down_.clear();
            break;
        case QEvent::ApplicationStateChange:
            if (static_cast<QApplicationStateChangeEvent*>(e)->applicationState() != Qt::ApplicationActive)
                down_.clear();
            break;
        default:
            break;
        }
    }

    bool Has(int code) const { return down_.contains(code); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        Observe(e);
        return false;
    }

private:
    QSet<int> down_;
};

TKeyStateTracker* g_keyState = nullptr;
TInputDrop* g_inputDrop = nullptr;

void InstallInputWatchers()
{
    // The filter installed last sees the input first: the key state takes the keys that are
    // dropped too, as taking a release from the queue releases the key.
    if (!g_inputDrop) {
        g_inputDrop = new TInputDrop(QCoreApplication::instance());
        QObject::connect(g_inputDrop, &QObject::destroyed, [] { g_inputDrop = nullptr; });
    }
    if (!g_keyState) {
        g_keyState = new TKeyStateTracker(QCoreApplication::instance());
        QObject::connect(g_keyState, &QObject::destroyed, [] { g_keyState = nullptr; });
        QCoreApplication::instance()->installEventFilter(g_keyState);
    }
}
}  // namespace

// Keys pressed before the first question must count too, so the watchers start with the
// application object.
Q_COREAPP_STARTUP_FUNCTION(InstallInputWatchers)

namespace {

int VirtualKeyToQtKey(int vk)
{
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || vk == 0x20)
        return vk;  // digits, letters and Space share their codes
    if (vk >= 0x60 && vk <= 0x69)
        return (Qt::Key_0 + (vk - 0x60)) | kKeypadBit;
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x13: return Qt::Key_Pause;
    case 0x1B: return Qt::Key_Escape;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x6A: return Qt::Key_Asterisk | kKeypadBit;
    case 0x6B: return Qt::Key_Plus | kKeypadBit;
    case 0x6D: return Qt::Key_Minus | kKeypadBit;
    case 0x6E: return Qt::Key_Period | kKeypadBit;
    case 0x6F: return Qt::Key_Slash | kKeypadBit;
    default: return 0;
    }
}

bool InputReady()
{
    return ProgramWindow() && ProgramWindow()->ProgramReady() && QCoreApplication::instance();
}

void DropInput(TInputDrop::TKind kind)
{
    if (InputReady() && g_inputDrop)
        g_inputDrop->Drop(kind);
}

QPointer<QProcess> g_inhibitor;

}  // namespace

bool IsKeyDown(int virtualKey)
{
    switch (virtualKey) {
    case 0x01: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case 0x02: return QGuiApplication::mouseButtons() & Qt::RightButton;
    case 0x04: return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    case 0x10: return IsShiftDown();
    case 0x11: return IsCtrlDown();
    case 0x12: return IsAltDown();
    default: break;
    }
    const int code = VirtualKeyToQtKey(virtualKey);
    return code != 0 && g_keyState && g_keyState->Has(code);
}

void FlushKeyMessages()
{
    DropInput(TInputDrop::TKind::Keys);
}

void FlushKeyRepeats()
{
    DropInput(TInputDrop::TKind::KeyRepeats);
}

void FlushMouseMessages()
{
    DropInput(TInputDrop::TKind::Mouse);
}

void PumpMessageQueue()
{
    if (InputReady())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShowWindowNoAnimation(QWidget* window, int showCommand)
{
    if (!window)
        return;
    switch (showCommand) {
    case 0:  // hide
        window->hide();
        break;
    case 1:  // normal
        window->showNormal();
        window->activateWindow();
        break;
    case 2:  // minimised
    case 6:
    case 7:
        window->showMinimized();
        break;
    case 3:  // maximised
        window->showMaximized();
        break;
    case 9:  // restore: the state it had before it was minimised
        if (window->isMinimized())
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->activateWindow();
        break;
    default:  // shown as it is
        window->show();
        break;
    }
}

QWidget* ActivateTopAppWindow()
{
    QWidget* chosen = QApplication::activeModalWidget();
    if (!chosen || !chosen->isVisible() || !chosen->isEnabled()) {
        chosen = nullptr;
        QWidget* firstOnTop = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isWindow() || !w->isVisible() || !w->isEnabled()
                || (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
                continue;
            if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
                if (!firstOnTop)
                    firstOnTop = w;
            } else {
                chosen = w;
                break;
            }
        }
        if (!chosen)
            chosen = firstOnTop;
    }
    if (chosen) {
        chosen->raise();
        chosen->activateWindow();
    }
    return chosen;
}

TRect GetTaskbarRect()
{
    return GetTrayWindowRect();
}

void PreventSleepBegin()
{
    if (g_inhibitor && g_inhibitor->state() != QProcess::NotRunning)
        return;
    delete g_inhibitor;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-inhibit"));
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    if (tool.isEmpty() || cat.isEmpty())
        return;
    // The inhibitor lasts while its child runs; the child reads our pipe, so it also ends
    // when this process ends in any way.
    auto* p = new QProcess;
    p->setProgram(tool);
    p->setArguments({QStringLiteral("--what=idle"), QStringLiteral("--who=Plinder"),
                     QStringLiteral("--why=Importing images"), QStringLiteral("--mode=block"), cat});
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start();
    if (!p->waitForStarted(5000)) {
        delete p;
        return;
    }
    g_inhibitor = p;
}

void PreventSleepEnd()
{
    if (!g_inhibitor)
        return;
    QProcess* p = g_inhibitor;
    g_inhibitor = nullptr;
    p->closeWriteChannel();
    if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(1000);
    }
    delete p;
}

QWidget* DialogOwnerWindow(QWidget* owner)
{
    if (owner)
        return owner->window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* main = ProgramWindow() ? ProgramWindow()->ProgramWidget() : nullptr;
    return main && main->isVisible() ? main : nullptr;
}

void SetWindowOwner(QWidget* window, QWidget* owner)
{
    if (!window || !owner)
        return;
    QWidget* top = window->window();
    QWidget* ownerTop = owner->window();
    if (top == ownerTop)
        return;
    top->winId();  // makes sure both have their native windows
    ownerTop->winId();
    if (QWindow* w = top->windowHandle())
        w->setTransientParent(ownerTop->windowHandle());
}
