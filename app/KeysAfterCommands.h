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
// The keys are held inside the program as the toolkit read them and handed, each in its turn, to
// the window that is to have them through the toolkit's own entry for the window system's keys,
// so that shortcuts, mnemonics and the input method see them as typed, with their stamps.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <qpa/qwindowsysteminterface_p.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

class QWindow;

class TKeysAfterCommands : public QObject, public QWindowSystemEventHandler {
public:
    // commandsWait: commands given before wait to be run.
    TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent = nullptr);
    ~TKeysAfterCommands() override;

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override;

private:
    struct TKey {
        ulong time = 0;
        QEvent::Type type = QEvent::KeyPress;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0;
        quint32 virtualKey = 0;
        quint32 nativeModifiers = 0;
        QString text;
        // An auto-repeat of a key down long enough to repeat, as the toolkit read it.
        bool repeat = false;
        ushort count = 1;

        bool operator==(const TKey& o) const
        {
            return time == o.time && type == o.type && key == o.key && scanCode == o.scanCode;
        }
    };
    void Look();
    // Hands the held keys on while their time has come, one at a time.
    void HandHeld();
    // Whether a key the toolkit would hand to window may go on now.
    bool MayGoOn(QWindow* window);
    // Whether the held keys may be handed on now.
    bool HeldMayGoOn();
    // The window that is to have the keys: a modal window's, else the one with the focus.
    QWindow* KeysWindow() const;
    // The modal window has the keys, or has had time enough to take them.
    bool ModalTakesKeys(QWidget* modal);
    void Hold(const TKey& key);

    std::function<bool()> commandsWait_;
    std::deque<TKey> held_;
    // How many keys of each scan code are held: a held repeat with one after it goes.
    std::unordered_map<quint32, int> heldOfKey_;
    // When each key was last pressed (not repeated), by its stamp: the toolkit's repeats of a
    // key typed twice at once by a program are two keys.
    std::unordered_map<quint32, ulong> pressedAt_;
    // The key handed on that the toolkit has still to bring back: those after it wait.
    std::optional<TKey> underway_;
    QElapsedTimer underwaySince_;
    // The modal window the held keys wait for, and since when.
    QPointer<QWidget> awaitedModal_;
    QElapsedTimer modalSince_;
    // Since when no window of the program has had the focus while keys wait.
    QElapsedTimer noFocusSince_;
    QTimer look_;
};
