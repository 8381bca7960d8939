// The pixel container of the whole program: a rectangle of pixels in one of nine formats,
// an optional 256-entry palette and an optional 8-bit alpha channel, kept in memory,
// in a temporary file (above a size threshold) or in a platform bitmap.
// Pixels are reached only through row addresses (Scanline); a temporary-file image has
// one current mapped row, so a Scanline address is valid until the next Scanline call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TIEFileBuffer;
class TBitmap;

enum TIEPixelFormat : uint8_t {
    ieNone = 0,
    ie1bit = 1,
    ie8pal = 2,
    ie8gray = 3,
    ie16gray = 4,
    ie24BGR = 5,
    ie32f = 6,
    ieCMYK = 7,
    ieRGB48 = 8,
};

// Bits per pixel of each pixel format, indexed by its code.
extern const int32_t IEPixelFormatBits[9];

enum TIELocation : uint8_t {
    ieHeap = 0,
    ieTempFile = 1,
    ieTBitmap = 2,
};

// One colour as stored in a 24-bit pixel and in palette entries: blue, green, red.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    bool operator==(const TRGB&) const = default;
};
static_assert(sizeof(TRGB) == 3);

// One pixel of format 7: each byte the complement of an ink amount.
struct TCMYK {
    uint8_t c = 0;
    uint8_t m = 0;
    uint8_t y = 0;
    uint8_t k = 0;
    bool operator==(const TCMYK&) const = default;
};
static_assert(sizeof(TCMYK) == 4);

// One pixel of format 8: red, green, blue, little-endian words.
struct TRGB48 {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const TRGB48&) const = default;
};
static_assert(sizeof(TRGB48) == 6);

// Access mode bits of a bitmap: read rows when mapping them, write them back when unmapping.
constexpr uint8_t ieAccessRead = 1;
constexpr uint8_t ieAccessWrite = 2;

class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;
    virtual void* Scanline(int32_t row) = 0;
    virtual int32_t BitCount() = 0;
    virtual int32_t Height() = 0;
    virtual int32_t Width() = 0;
    virtual TIEPixelFormat PixelFormat() = 0;
    virtual int32_t RowLen() = 0;
    virtual void GetPalette(int32_t index, TRGB& colour) = 0;
    virtual void SetPalette(int32_t index, const TRGB& colour) = 0;
    virtual int32_t PaletteLength() = 0;
    virtual bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) = 0;
    virtual void Assign(TIEBaseBitmap* source) = 0;
    virtual void CopyPaletteTo(TIEBaseBitmap* dest) = 0;

    uint8_t AccessMode = ieAccessRead | ieAccessWrite;
};

class TIEBitmap : public TIEBaseBitmap {
public:
    TIEBitmap();
    TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format);  // CreateSized
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    static std::unique_ptr<TIEBitmap> CreateSized(int32_t width, int32_t height, TIEPixelFormat format);
    static std::unique_ptr<TIEBitmap> CreateAlphaChannel(int32_t width, int32_t height, TIELocation location);

    // TIEBaseBitmap
    void* Scanline(int32_t row) override;
    int32_t BitCount() override;
    int32_t Height() override;
    int32_t Width() override;
    TIEPixelFormat PixelFormat() override;
    int32_t RowLen() override;
    void GetPalette(int32_t index, TRGB& colour) override;
    void SetPalette(int32_t index, const TRGB& colour) override;
    int32_t PaletteLength() override;
    bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
    void Assign(TIEBaseBitmap* source) override;
    void CopyPaletteTo(TIEBaseBitmap* dest) override;

    bool IsEmpty();

    // Rows
    void* GetRow(int32_t row);
    void FreeRow(int32_t row);

    // Allocation and release
    void FreeImage(bool freeAlpha);

    // Palette block (format 2 only): 256 packed blue-green-red entries, or nullptr.
    TRGB* Palette() { return palette_; }
    int32_t PaletteCapacity = 256;

    // Alpha channel
    TIEBitmap* GetAlphaChannel();
    bool HasAlphaChannel() const { return alpha_ != nullptr; }
    void RemoveAlphaChannel();
    bool IsAlphaChannel() const { return isAlpha_; }

    // Locations
    TIELocation Location() const { return location_; }
    void SetLocation(TIELocation location);
    TBitmap* GetVclBitmap();
    void EncapsulateTBitmap(TBitmap* bitmap, bool freeOld);
    void EncapsulateMemory(void* memory, int32_t width, int32_t height, TIEPixelFormat format, bool freeOld);
    void SyncFromTBitmap();

    // Whole-image copies and moves
    void CopyWithoutAlpha(TIEBitmap* source);
    void MoveContentTo(TIEBitmap* dest);
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);

    // Flags and settings
    bool Full = false;                 // all-maximum flag: every sample at the format's maximum
    uint8_t BWConversionMode = 1;      // 0 ordered dither, 1 threshold
    int32_t RowAlign = 32;
    int64_t SizeThreshold() const { return threshold_; }
    void SetSizeThreshold(int64_t bytes) { threshold_ = bytes; }
    bool NeedsAllocation() const { return needsAllocation_; }
    int32_t ChunkCount() const { return chunkCount_; }
    TIEFileBuffer* FileBuffer() const { return fileBuffer_.get(); }

    // --- Pixel access, fills and rectangle operations (declared by their own source file) ---

    // --- Pixel format conversion (declared by their own source file) ---

private:
    bool AllocateStorage();
    bool AllocateChunks();
    void RebuildRowTable();
    void UnmapCurrentRow();

    std::unique_ptr<TIEFileBuffer> fileBuffer_;
    void* currentRow_ = nullptr;
    TRGB* palette_ = nullptr;
    int32_t paletteLength_ = 0;
    TIEBitmap* alpha_ = nullptr;
    uint8_t* pixelStart_ = nullptr;
    uint8_t* memory_ = nullptr;
    TBitmap* vclBitmap_ = nullptr;
    std::vector<uint8_t*> rowTable_;
    std::vector<void*> mappedRows_;
    std::vector<int32_t> mappedRowNumbers_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitCount_ = 0;
    int32_t rowLen_ = 0;
    TIEPixelFormat format_ = ieNone;
    bool isAlpha_ = false;
    TIELocation location_ = ieTempFile;
    bool bitmapNotOwned_ = false;
    bool memoryNotOwned_ = false;
    int64_t threshold_ = 0;
    bool needsAllocation_ = true;
    int32_t chunkCount_ = 0;
    int32_t rowsPerChunk_ = 0;
    std::vector<uint8_t*> chunks_;
};
