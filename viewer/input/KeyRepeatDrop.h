// Drops the repeats of a held key that piled up while a key's work ran, without running any other
// event: the program's windows see every input in order, and a switch, a timer or a queued call
// never runs inside a key's handler. Owned by the frame's keys.
#pragma once

#include <QObject>

#include <cstdint>

class TKeyRepeatDrop : public QObject {
public:
    // Watches the application's key input from now on.
    TKeyRepeatDrop();
    ~TKeyRepeatDrop() override;
    TKeyRepeatDrop(const TKeyRepeatDrop&) = delete;
    TKeyRepeatDrop& operator=(const TKeyRepeatDrop&) = delete;

    // The work of the last key pressed has ended: the repeats stamped before now are dropped as
    // they come. Distinct presses and releases stay and come in their order.
    void DropQueuedRepeats();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The last press taken: its stamp (the window system's milliseconds) and when it came, by
    // this program's clock. A key event's stamp says when it was made, not when it comes.
    uint32_t pressStamp_ = 0;
    int64_t pressArrival_ = 0;
    bool pressSeen_ = false;
    // Repeats stamped up to here are dropped while dropping_.
    uint32_t cutOff_ = 0;
    bool dropping_ = false;
};
