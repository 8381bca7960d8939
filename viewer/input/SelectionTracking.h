// The view's selection as the frame saw it last: whether a drag is changing it now, and its
// edges in bitmap coordinates after its last change.
#pragma once

#include <cstdint>

class TSelectionTracking {
public:
    void Changing() { changing_ = true; }
    void Changed(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        changing_ = false;
        left_ = left;
        top_ = top;
        right_ = right;
        bottom_ = bottom;
    }
    bool IsChanging() const { return changing_; }
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Right() const { return right_; }
    int32_t Bottom() const { return bottom_; }
    // The bitmap point lies within the edges, both included.
    bool Contains(int32_t x, int32_t y) const { return x >= left_ && x <= right_ && y >= top_ && y <= bottom_; }

private:
    bool changing_ = false;
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};
