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
// The keys are held as the X server sent them and sent back, one at a time, so that they take the
// same way through the toolkit as any key: shortcuts, mnemonics and the input method see them as
// typed. They go back through a window of this filter's own, which no close can take away, so
// each comes back, in its turn, however late; the window that is to have it is chosen as it
// comes. The toolkit hands a key to the window it holds to have the focus, whatever window the
// event names: a key goes on only once that is the window meant for it, and a window that waits
// for the focus is asked to take it. The next goes once the toolkit has handed the one before to
// its window, with no wait for the server. While a run of held keys goes to one window it shows
// their work now and then, not after every key.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QWindow;

class TKeysAfterCommands : public QObject, public QAbstractNativeEventFilter {
public:
    // commandsWait: commands given before wait to be run. wantKeys: the keys wait for that window,
    // which has not got the focus.
    TKeysAfterCommands(std::function<bool()> commandsWait, std::function<void(QWindow*)> wantKeys,
                       QObject* parent = nullptr);
    ~TKeysAfterCommands() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The window with the keys is about to leave the screen for another (full screen left, a
    // dialog closed over the window): from its going until the other has the keys, the server
    // would hand keys typed meanwhile to no window of the program. They are taken from the whole
    // keyboard until then, a few seconds at the most, or until another program has the focus.
    // leaving: the window that goes, which may still be on the screen for a moment.
    void HoldKeyboardAcrossSwitch(QWindow* leaving);

protected:
    // A window with the keys that closes over another of the program's windows holds the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct THeld {
        xcb_key_press_event_t key;
        // An auto-repeat: the key was down already.
        bool repeat = false;
        // A release after the key had been down long enough to repeat.
        bool longDown = false;
        // Merged with the repeats after it: it does not go on.
        bool dropped = false;
        // The place of the key held before this one on the same button, or -1.
        std::int64_t before = -1;
    };
    void Look();
    void SendBack();
    // Holds a key after those held; repeats piled up behind it are merged as it comes.
    void Hold(THeld held);
    THeld& At(std::int64_t place) { return held_[static_cast<std::size_t>(place - firstPlace_)]; }
    bool Held(std::int64_t place) const
    {
        return place >= firstPlace_ && place < firstPlace_ + static_cast<std::int64_t>(held_.size());
    }
    // Whether a key the X server sends to window as typed may go on now.
    bool MayGoOn(xcb_window_t window);
    // Whether held keys may go to target now: nothing they wait for, and the toolkit hands keys
    // to target. Asks for the focus for it when it has waited a while for that.
    bool HeldMayGo(QWindow* target);
    // The window that is to have the keys: a modal window's, else the one with the focus, else
    // the one that had it last or any shown.
    QWindow* KeysWindow() const;
    // The window keys come back through, made on first use; none off X.
    xcb_window_t Carrier();
    void HandedOver();
    // A key moved on: the next is looked at as soon as it has reached its window.
    void Moved();
    // The window's paints wait while more held keys go to it; LetPaint ends that wait.
    void HoldPaints(QWindow* window);
    void LetPaint();
    bool MoreToSend() const;

    std::function<bool()> commandsWait_;
    std::function<void(QWindow*)> wantKeys_;
    // The keys held, in the order typed. Each has a place in the line of all keys ever held,
    // kept as those before it go on.
    std::deque<THeld> held_;
    std::int64_t firstPlace_ = 0;
    // The place of the last key held on each button.
    std::map<uint8_t, std::int64_t> lastPlace_;
    // The key sent back that the server has still to bring: the keys typed meanwhile come after it.
    bool underway_ = false;
    THeld underwayKey_{};
    xcb_window_t carrier_ = XCB_NONE;
    // A key went on to the toolkit, which may not have handed it to its window yet.
    bool goneOn_ = false;
    // A look is posted to come once the key that moved has reached its window.
    bool lookPosted_ = false;
    // The keys down as typed, to tell auto-repeats.
    std::set<uint8_t> down_;
    std::map<uint8_t, xcb_timestamp_t> downSince_;
    std::map<uint8_t, xcb_timestamp_t> releasedAt_;
    // The window the held keys wait to have the focus, and since when.
    QPointer<QWindow> awaited_;
    QElapsedTimer awaitedSince_;
    // The window that had the focus last.
    QPointer<QWindow> lastFocus_;
    // The whole keyboard is taken across a switch of windows, since when, and the window that goes.
    bool keyboardHeld_ = false;
    QPointer<QWindow> leaving_;
    std::vector<uint32_t> leavingFrames_;
    QElapsedTimer keyboardHeldSince_;
    void LetKeyboardGo();
    QTimer look_;
    // The window whose paints wait for the held keys going to it, and since when.
    QPointer<QWidget> unpainted_;
    QElapsedTimer unpaintedSince_;
    // The window asked for a paint while its paints waited.
    bool paintOwed_ = false;
};
