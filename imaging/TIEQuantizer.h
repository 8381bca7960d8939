// Builds a palette of at most 256 colours for an image and maps its colours to palette
// indices. Images that already fit are handled exactly (their own palette, a gray ramp, or
// their distinct colours); true-colour images with more colours go through a variance-split
// box quantizer on a 5-bit-per-channel cube, refined to the mean colours of the pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ExactColourIndex.h"
#include "imaging/TIEBitmap.h"

class TIEQuantizer {
public:
    // Fills palette (at least colourCount entries, colourCount 1..256). method, sampling and
    // unused have no effect. Entries beyond what is found keep what the caller's array held.
    TIEQuantizer(TIEBitmap* image, int32_t method, int32_t sampling, int32_t colourCount, int32_t unused,
                 TRGB* palette);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // The palette index of a colour: -1 for a colour missing from an exact palette.
    int32_t MapColor(const TRGB& colour) const;
    // indices[i] = uint8_t(MapColor(colours[i])) for count colours, in one pass. False when some
    // colour may have had no index in 0..limit - 1 (limit at most 256); its byte then holds the
    // cast of what MapColor gave.
    bool MapRow(const TRGB* colours, uint8_t* indices, int32_t count, int32_t limit = 256) const;

    int32_t Method() const { return 1; }
    bool Gray() const { return gray_; }
    bool Exact() const { return exact_; }
    // Boxes made by the variance split (0 when it did not run).
    int32_t FoundColours() const;

    struct VarianceSplit;

private:
    bool gray_ = false;
    bool exact_ = false;
    std::vector<TRGB> exactTable_;
    TExactColourIndex exactIndex_;
    int32_t colourCount_ = 0;
    TIEBitmap* image_ = nullptr;
    std::unique_ptr<VarianceSplit> split_;
};
