// Colour machinery of the animated GIF image: fixed palettes, colour lookups, error-diffusion
// ditherers, an octree quantizer for optimised palettes, and the reduction of a true-colour
// picture to 8 bits when it becomes a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TIEBitmap;

// Palettes as RGB triples.
std::vector<uint8_t> WebPaletteEntries();       // 216: r*36 + g*6 + b, components * 51
std::array<uint8_t, 3> WebPaletteColor(int32_t index);
std::vector<uint8_t> GrayPaletteEntries();      // 256 levels
std::vector<uint8_t> MonochromePaletteEntries();  // black, white
std::vector<uint8_t> WindowsGrayPaletteEntries();  // 0, 128, 192, 255
std::vector<uint8_t> SystemPaletteEntries();    // the 20 reserved system colours
std::vector<uint8_t> HalftonePaletteEntries();  // the system colours and the web cube

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    virtual int32_t ColorCount() const = 0;
    // The palette index for a colour; r, g, b receive the palette's colour of that index.
    virtual int32_t Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const = 0;
};

class TNetscapeColorLookup : public TColorLookup {
public:
    int32_t ColorCount() const override { return 216; }
    int32_t Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const override;
};

class TGrayScaleLookup : public TColorLookup {
public:
    int32_t ColorCount() const override { return 256; }
    int32_t Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const override;
};

class TMonochromeLookup : public TColorLookup {
public:
    int32_t ColorCount() const override { return 2; }
    int32_t Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const override;
};

// Nearest entry of any palette (squared distance, first entry wins ties).
class TSlowColorLookup : public TColorLookup {
public:
    explicit TSlowColorLookup(std::vector<uint8_t> palette) : palette_(std::move(palette)) {}
    int32_t ColorCount() const override { return int32_t(palette_.size() / 3); }
    int32_t Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const override;

private:
    std::vector<uint8_t> palette_;
};

// Walks rows serpentine (left to right, then right to left) and spreads each pixel's error over
// the neighbours not yet visited. The base class diffuses nothing (nearest colour).
class TDitherEngine {
public:
    TDitherEngine(const TColorLookup* lookup, int32_t width);
    virtual ~TDitherEngine() = default;
    int32_t Column() const { return column_; }
    int32_t Direction() const { return direction_; }
    int32_t MapDithered(uint8_t r, uint8_t g, uint8_t b);
    // Steps over one pixel without touching the errors.
    void Skip() { column_ += direction_; }
    void NextRow();

protected:
    struct TWeight {
        int32_t dx, dy, weight;
    };
    // Kernel for travel to the right; dy 0 is the current row.
    void SetKernel(std::vector<TWeight> weights, int32_t divisor);

private:
    const TColorLookup* lookup_;
    int32_t width_;
    int32_t direction_ = 1;
    int32_t column_ = 0;
    std::vector<TWeight> weights_;
    int32_t divisor_ = 1;
    int32_t pad_ = 0;
    // Per kept row, per column (plus padding both sides), per component.
    std::vector<std::vector<int32_t>> errors_;
};

class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(const TColorLookup* lookup, int32_t width);
};
class TStuckiDitherer : public TDitherEngine {
public:
    TStuckiDitherer(const TColorLookup* lookup, int32_t width);
};
class TSierraDitherer : public TDitherEngine {
public:
    TSierraDitherer(const TColorLookup* lookup, int32_t width);
};
class TJaJuNiDitherer : public TDitherEngine {
public:
    TJaJuNiDitherer(const TColorLookup* lookup, int32_t width);
};
class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(const TColorLookup* lookup, int32_t width);
};
class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(const TColorLookup* lookup, int32_t width);
};

// Ditherer of a dither kind 0..6 (none, Floyd-Steinberg, Stucki, Sierra, Jarvis-Judice-Ninke,
// Stevenson-Arce, Burkes); nullptr above 6.
std::unique_ptr<TDitherEngine> CreateDitherer(int32_t kind, const TColorLookup* lookup, int32_t width);

// Octree quantizer: a tree over the top colourBits bits of each component (level d chooses the
// child by bit 7 - d of red, green and blue), its leaves at depth colourBits summing the
// pixels that reach them. Whenever the leaves outnumber the wanted colours, the newest inner
// node of the deepest level that has one takes its children's sums and becomes a leaf.
class TOctreeNode {
public:
    int64_t PixelCount = 0;
    int64_t RedSum = 0, GreenSum = 0, BlueSum = 0;
    bool IsLeaf = false;
    std::array<std::unique_ptr<TOctreeNode>, 8> Child;
    TOctreeNode* Next = nullptr;  // the next reducible node of the same level
};

class TColorQuantizer {
public:
    // Raises GIFException "ColorBits must be 8 or less" above 8 bits.
    TColorQuantizer(int32_t maxColors, int32_t colorBits);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    void AddColor(uint8_t r, uint8_t g, uint8_t b);
    // Every pixel of a 24-bit picture, row by row; other formats add nothing.
    void AddImagePixels(TIEBitmap& bitmap);
    int32_t ColorCount() const { return leafCount_; }
    // The leaves depth first (children 0 to 7), each the mean of its pixels (sums divided by the
    // count, truncated; black for no pixels): RGB triples.
    std::vector<uint8_t> ReadColorTable() const;

private:
    std::unique_ptr<TOctreeNode> NewNode(int32_t level);
    void Reduce();

    std::unique_ptr<TOctreeNode> root_;
    int32_t maxColors_;
    int32_t colorBits_;
    int32_t leafCount_ = 0;
    std::array<TOctreeNode*, 9> reducible_{};  // per level, newest first
};

// An optimised palette (octree) of at most colours entries for a 24-bit picture. With keepSystemColours
// the 20 system colours take entries 0..9 and 246..255 and 236 colours lie between them.
// colourBits above 8 is refused.
std::vector<uint8_t> BuildQuantizedPalette(TIEBitmap& bitmap, int32_t colours, int32_t colourBits,
                                           bool keepSystemColours);

struct TGIFReduction {
    // Method 0: a 24-bit copy; 1..9: 8-bit indices into palette; otherwise empty.
    std::unique_ptr<TIEBitmap> bitmap;
    std::vector<uint8_t> palette;  // RGB triples
};

// Reduces a picture to a palette by method (0 keep 24-bit, 1 system colours, 2 halftone,
// 3 Windows gray, 4 monochrome, 5 256 grays, 6 web palette, 7 optimised 2^colourBits,
// 8 optimised between the system colours, 9 customPalette) with dither kind 0..6.
TGIFReduction ReduceToPalette(TIEBitmap& source, int32_t method, int32_t ditherKind, int32_t colourBits,
                              const std::vector<uint8_t>* customPalette);
