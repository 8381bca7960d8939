// The hidden mouse cursor of full screen: the refresh ticks it waits idle before it hides, and the
// moves that bring it back once hidden. Ten moves bring it back; in full screen the last ones
// must really move the mouse, so that the jitter of a resting hand does not.
#pragma once

#include <QPoint>

#include <cstdint>
#include <cstdlib>

class TCursorHiding {
public:
    // The user acted over the picture: the idle count starts again.
    void NoteActivity() { idleTicks_ = 0; }
    // One idle tick of the refresh timer in full screen; true when the cursor is to hide now
    // (from the second tick on).
    bool IdleTick()
    {
        if (idleTicks_ > 1)
            return true;
        return idleTicks_++ == 1;
    }
    // The cursor was hidden with the mouse at this screen point.
    void Hidden(const QPoint& at)
    {
        idleTicks_ = 0;
        moves_ = 0;
        hidePoint_ = at;
    }
    // A move of the mouse over the hidden cursor, now at this screen point; true when the cursor
    // is to come back.
    bool CountMove(const QPoint& now, bool fullScreen)
    {
        if (moves_ < 10) {
            const bool far = std::abs(now.x() - hidePoint_.x()) >= 1 || std::abs(now.y() - hidePoint_.y()) >= 1;
            if (moves_ <= 8 || !fullScreen || far)
                ++moves_;
        }
        return !fullScreen || moves_ > 9;
    }
    int32_t MovesSinceHidden() const { return moves_; }

private:
    int32_t idleTicks_ = 0;
    int32_t moves_ = 0;
    QPoint hidePoint_;
};
