// The keys a question that comes in the way of what the user asked must not take: those typed
// before it was on screen, and the auto-repeats of a key held down since then.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <set>

// While one lives, the box it watches takes a key only when the key was pressed, not repeated,
// after the box was drawn on screen. A box that is shown is not yet seen: its window is mapped and
// then drawn, and a key typed in between was typed for what the user saw before. So the box
// counts as shown once it has been painted in an exposed window and that paint has gone out to
// the X server; the server's time is then taken, and each key keeps the stamp of its typing
// however late it comes. Keys down at that time (and keys whose press the box dropped) are held
// since before: their auto-repeats come as presses, alone or after a release of the same stamp,
// and only a press after a real release counts. Off X11 nothing is dropped.
//
// The time is that of a change of the box window's property _PLINDER_TAKES_KEYS, "no" from the
// start and "yes" once keys count: whoever types into the box (a script) can wait for it.
class TEarlyKeysDrop : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TEarlyKeysDrop(QWidget* box);
    ~TEarlyKeysDrop() override;
    TEarlyKeysDrop(const TEarlyKeysDrop&) = delete;
    TEarlyKeysDrop& operator=(const TEarlyKeysDrop&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Painted();
    void Shown(uint32_t stamp);
    // Forgets the held keys that are up now: a release the box never saw (given to another
    // window while the box was not active) must not make the next press pass for a repeat.
    void ForgetKeysLetGo();
    bool AfterShown(uint32_t stamp) const;
    bool PressCounts(uint32_t key, uint32_t stamp) const;
    void NotePress(uint32_t key, uint32_t stamp);

    QPointer<QWidget> box_;
    uint32_t window_ = 0;    // the box's X window
    uint32_t property_ = 0;  // the atom of _PLINDER_TAKES_KEYS
    int changesSeen_ = 0;    // of that property: "no", then "yes"
    bool paintedOnce_ = false;  // a paint of the box, exposed or not
    bool painted_ = false;      // and the box exposed: the time is being taken
    bool shown_ = false;
    uint32_t shownAt_ = 0;
    uint32_t keysDownAsked_ = 0;  // the sequence of the question asked with "yes"; 0: none pending
    std::set<uint32_t> held_;                  // key codes down since before the box showed
    std::map<uint32_t, uint32_t> releasedAt_;  // a held key's last release, not yet paired
};
