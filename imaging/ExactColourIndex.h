// Palette positions of up to 256 distinct 24-bit colours, kept in a small open-addressed table
// (a few kilobytes, so it stays in the first-level cache): the per-pixel lookup of a palette
// made of an image's own colours.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/IEColorTypes.h"

class TExactColourIndex {
public:
    TExactColourIndex() { Clear(); }

    static uint32_t Key(const TRGB& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

    void Clear()
    {
        std::fill(std::begin(keys_), std::end(keys_), kEmpty);
        count_ = 0;
    }
    int32_t Count() const { return count_; }

    // The position stored for key, -1 when there is none.
    int32_t Find(uint32_t key) const
    {
        for (uint32_t i = Slot(key);; i = (i + 1) & kMask) {
            if (keys_[i] == key)
                return positions_[i];
            if (keys_[i] == kEmpty)
                return -1;
        }
    }

    // Stores key with position (0..255); false when the table already holds kCapacity colours.
    // The key must not be there yet.
    bool Add(uint32_t key, int32_t position)
    {
        if (count_ >= kCapacity)
            return false;
        uint32_t i = Slot(key);
        while (keys_[i] != kEmpty)
            i = (i + 1) & kMask;
        keys_[i] = key;
        positions_[i] = static_cast<uint8_t>(position);
        ++count_;
        return true;
    }

    static constexpr int32_t kCapacity = 256;

private:
    // Four slots per colour at most keep probe runs short.
    static constexpr uint32_t kSlots = 1024;
    static constexpr uint32_t kMask = kSlots - 1;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit key has the top byte set
    static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> 22; }

    uint32_t keys_[kSlots];
    uint8_t positions_[kSlots];
    int32_t count_ = 0;
};
