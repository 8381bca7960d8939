// Keys come in the order they were typed, after the commands that earlier keys gave. A command
// given while a worker has the picture on screen (an edit, an undo read back) waits for it; the
// keys typed after it wait too, and come once it has run, or once the window it opened (F2's
// rename, Ctrl+S's Save As) is there to take them. So the letters typed after F2 go into the
// rename window's field, not to the picture as commands. The window paints and answers meanwhile.
//
// The keys are held as the X server sent them and sent back to the window that has the keys
// then, so that they take the same way through the toolkit as any key: shortcuts, mnemonics and
// the input method see them as typed.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstddef>
#include <functional>
#include <vector>

class TKeysAfterCommands : public QObject, public QAbstractNativeEventFilter {
public:
    // commandsWait: commands wait for the picture on screen, in a wait that ends by itself.
    TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent = nullptr);
    ~TKeysAfterCommands() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Look();
    void SendBack();

    std::function<bool()> commandsWait_;
    std::vector<xcb_key_press_event_t> held_;
    // Keys sent back that the server has still to bring: the keys typed meanwhile come after them.
    int underway_ = 0;
    // Keys sent back that came while a command given by one before them waits: they lead the
    // held keys, before those typed meanwhile.
    std::ptrdiff_t heldAgain_ = 0;
    QTimer look_;
};
