// Keeps the keys typed while a command waits for work to end, and hands them on in their order
// once nothing waits: a key that opens a window comes first, and the keys after it go into that
// window once it has the focus. Owned by the input drop, which shows it every key it lets pass.
#pragma once

#include <QObject>
#include <QSet>

#include <cstdint>
#include <deque>
#include <memory>

class QEvent;
class QKeyEvent;

class TKeyHold : public QObject {
public:
    explicit TKeyHold(QObject* parent);
    ~TKeyHold() override;

    // While any owner holds, the keys that come are kept; the last release hands them on.
    void SetHeld(const void* owner, bool on);
    bool Holding() const { return !holders_.isEmpty() || !keys_.empty(); }

    // A key from the window system: true when it is kept (or, for a shortcut's question, taken
    // so that no shortcut acts on a key that is kept).
    bool Take(QObject* watched, QEvent* event);

    // The kept keys stamped before cutOff go; with repeatsOnly only the repeats of held keys.
    void DropBefore(uint32_t cutOff, bool repeatsOnly);

    // While a kept key is handed on: its stamp and when its hand-on began, by the program's clock
    // in milliseconds. A drop asked for by its handler goes no further than the key itself and
    // the time that handler took: the keys typed after it were meant to follow it.
    bool HandingOn() const { return handing_; }
    uint32_t HandedStamp() const { return handedStamp_; }
    int64_t HandedAt() const { return handedAt_; }

private:
    void ScheduleHandOn();
    void HandOnNext();
    // Where the next key goes: the focus of the modal window or of the popup, else of the
    // program's active window; null while the window meant to take it has no focus yet.
    QObject* Target() const;
    void Deliver(QObject* target, QKeyEvent& key);

    QSet<const void*> holders_;
    std::deque<std::unique_ptr<QKeyEvent>> keys_;
    // The event this hold sends itself: it passes.
    QEvent* ownEvent_ = nullptr;
    bool posted_ = false;
    bool handing_ = false;
    uint32_t handedStamp_ = 0;
    int64_t handedAt_ = 0;
};
