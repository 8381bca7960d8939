// The keyboard for the program's modal windows under any window manager, and back to the window
// beneath once one closes.
//
// Qt answers each focus change of a window that a modal window blocks by asking the window manager
// to activate the modal window. A manager that activates a dialog by focusing its owner first
// (matchbox, when the owner is undecorated, as the full-screen window is) answers with another
// such change: the two focus each other without end and no key arrives. Those focus changes are
// taken here instead, and the modal window is asked for once the manager has done, only when the
// keys are still on a window it blocks.
//
// When a modal window that had the keys closes, some managers leave them on no window at all
// (openbox, after a question over a file dialog when both close at once). Its owner, or the first
// visible one above it, is activated then, so that the keys come back where they were.
//
// A window that must have the keys (the modal window, when they are on a window it blocks; the
// one that keys typed ahead wait for) is asked for through the manager first. A manager that does
// not answer (one that took the focus to the window beneath on a click and leaves it there while
// the program is slow) is passed by: the keys are set on the window directly. Keys that the user
// took to another program stay there.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QWindow;

class TModalWindowFocus : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TModalWindowFocus(QObject* parent = nullptr);
    ~TModalWindowFocus() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Has window take the keys, unless another program has them.
    void BringKeysTo(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AskForModalWindow();
    void GiveKeysBack();
    void Bring();

    static constexpr int kTries = 50;
    static constexpr int kTryEveryMs = 100;

    bool askPending_ = false;
    int tries_ = 0;
    bool givePending_ = false;
    // The owner of the modal window that closed last while it had the keys.
    QPointer<QWidget> owner_;
    QPointer<QWidget> lastActive_;
    // The window asked to take the keys, and how often it has been asked.
    QPointer<QWindow> brought_;
    int bringTries_ = 0;
    QTimer bring_;
    QElapsedTimer broughtAt_;
};
