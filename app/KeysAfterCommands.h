// Keys come in the order they were typed, each after what the one before it did. The toolkit
// reads every key the X server has sent before it hands the first to its window: a key typed
// right after one that opens a window (F2's rename, Ctrl+S's Save As, O's open dialog, Delete's
// question) would reach the window that the new one blocks, where it is lost, or run as the main
// window's command. So each key is looked at again as the toolkit hands it to its window: one
// that may not go then (a window the key before opened blocks its own, a command the key before
// gave waits, its window has lost the focus) is held with every key after it, and they go on
// once that window has the keys or the command has ended. The window paints and answers
// meanwhile. Auto-repeats that pile up behind a slow command are merged: a held key does not run
// on after its release.
//
// The keys are held as the X server sent them and sent back to the window that is to have them,
// all at once, so that they take the same way through the toolkit as any key: shortcuts,
// mnemonics and the input method see them as typed, and a run of held keys acts in one go.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qpa/qwindowsysteminterface_p.h>

#include <xcb/xcb.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QWindow;

class TKeysAfterCommands : public QObject, public QAbstractNativeEventFilter, public QWindowSystemEventHandler {
public:
    // commandsWait: commands given before wait to be run.
    TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent = nullptr);
    ~TKeysAfterCommands() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Each event as the toolkit hands it out: the keys let go are looked at again here.
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override;

private:
    struct THeld {
        xcb_key_press_event_t key;
        // An auto-repeat: the key was down already.
        bool repeat = false;
        // A release after the key had been down long enough to repeat.
        bool longDown = false;
        // Sent back to the window chosen for it.
        bool sentBack = false;
    };
    void Look();
    void SendBack();
    // Whether a key for window may go on now.
    bool MayGoOn(const QWindow* window, bool sentBack);
    // The window that is to have the keys: a modal window's, else the one with the focus.
    QWindow* KeysWindow() const;
    // The modal window has the keys, or has had time enough to take them.
    bool ModalTakesKeys(QWidget* modal);
    // Keys let go that the toolkit no longer holds are not waited for.
    void ForgetHandedOver();
    // A key moved on: the next is looked at at once, not after the usual pause.
    void Moved();

    std::function<bool()> commandsWait_;
    std::vector<THeld> held_;
    // Keys sent back, in the order sent, that the server has still to bring: the keys typed
    // meanwhile come after them.
    std::deque<THeld> underway_;
    QElapsedTimer underwaySince_;
    // Keys held again lead the held keys: first those stopped as the toolkit handed them out,
    // then those sent back and stopped as they came, then those typed meanwhile.
    std::ptrdiff_t stoppedAgain_ = 0;
    std::ptrdiff_t heldAgain_ = 0;
    // Keys let go to the toolkit, in order, that it has still to hand to their windows; once one
    // of them is stopped, those after it are stopped too.
    std::deque<THeld> letGo_;
    bool stopped_ = false;
    // Since a key last moved: the looks come at once for a short while after.
    QElapsedTimer movedAt_;
    // The keys down as typed, to tell auto-repeats.
    std::set<uint8_t> down_;
    std::map<uint8_t, xcb_timestamp_t> downSince_;
    std::map<uint8_t, xcb_timestamp_t> releasedAt_;
    // The modal window the held keys wait for, and since when.
    QPointer<QWidget> awaitedModal_;
    QElapsedTimer modalSince_;
    // Since when no window of the program has had the focus while keys wait.
    QElapsedTimer noFocusSince_;
    QTimer look_;
};
