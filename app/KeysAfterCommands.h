// Keys come in the order they were typed, each after what the one before it did. The toolkit
// reads every key the X server has sent before it hands the first to its window: a key typed
// right after one that opens a window (F2's rename, Ctrl+S's Save As, O's open dialog, Delete's
// question) would reach the window that the new one blocks, where it is lost, or run as the main
// window's command. So a key goes on only once the keys before it have been handed over; one
// typed for a modal window waits until that window has the keys; and while commands wait (for a
// worker's edit, for the picture to come) the keys typed after them wait too. The window paints
// and answers meanwhile. Auto-repeats that pile up behind a slow command are merged: a held key
// does not run on after its release.
//
// The keys are held as the X server sent them and sent back to the window that is to have them,
// so that they take the same way through the toolkit as any key: shortcuts, mnemonics and the
// input method see them as typed.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QWindow;

class TKeysAfterCommands : public QObject, public QAbstractNativeEventFilter {
public:
    // commandsWait: commands given before wait to be run.
    TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent = nullptr);
    ~TKeysAfterCommands() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct THeld {
        xcb_key_press_event_t key;
        // An auto-repeat: the key was down already.
        bool repeat = false;
        // A release after the key had been down long enough to repeat.
        bool longDown = false;
    };
    void Look();
    void SendBack();
    // Whether a key the X server sends to window may go on now.
    bool MayGoOn(xcb_window_t window);
    // The window that is to have the keys: a modal window's, else the one with the focus.
    QWindow* KeysWindow() const;
    // The modal window has the keys, or has had time enough to take them.
    bool ModalTakesKeys(QWidget* modal);
    void HandedOver();

    std::function<bool()> commandsWait_;
    std::vector<THeld> held_;
    // Keys sent back that the server has still to bring: the keys typed meanwhile come after them.
    int underway_ = 0;
    QElapsedTimer underwaySince_;
    // Keys sent back that came while a key before them is still to be handed over: they lead the
    // held keys, before those typed meanwhile.
    std::ptrdiff_t heldAgain_ = 0;
    // A key went on to the toolkit, which may not have handed it to its window yet.
    bool goneOn_ = false;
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
