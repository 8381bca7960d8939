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
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QWindow;

class TModalWindowFocus : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TModalWindowFocus(QObject* parent = nullptr);
    ~TModalWindowFocus() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AskForModalWindow();
    void GiveKeysBack();

    static constexpr int kTries = 50;
    static constexpr int kTryEveryMs = 100;

    bool askPending_ = false;
    int tries_ = 0;
    bool givePending_ = false;
    // The owner of the modal window that closed last while it had the keys.
    QPointer<QWidget> owner_;
    QPointer<QWidget> lastActive_;
};
