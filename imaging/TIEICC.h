// Holder of one ICC colour profile as raw bytes (the profile embedded in a file, or the output
// profile). The holder never interprets the bytes; the colour-management binding does.
#pragma once

#include <cstdint>
#include <vector>

class TIEICC {
public:
    TIEICC() = default;

    // Replaces the held profile with a copy of length bytes (nothing is kept for length <= 0).
    void LoadFromBuffer(const void* data, int32_t length);
    // Replaces the held profile with a copy of the source's bytes; nil or empty gives an empty holder.
    void Assign(const TIEICC* source);
    void Clear();
    // True when a profile of at least one byte is held.
    bool IsValid() const { return !Data_.empty(); }
    // No platform transform is ever opened here: nothing to release.
    void FreeTransform() {}
    // The sRGB profile is made by the colour-management library itself, so this leaves the holder
    // empty and an output profile "loaded with sRGB" is not valid.
    void LoadSRGB() { Clear(); }

    const uint8_t* Data() const { return Data_.empty() ? nullptr : Data_.data(); }
    int32_t Length() const { return static_cast<int32_t>(Data_.size()); }

private:
    std::vector<uint8_t> Data_;
};
