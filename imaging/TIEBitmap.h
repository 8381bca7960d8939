// The pixel container of the whole program: a rectangle of pixels in one of nine formats,
// an optional 256-entry palette and an optional 8-bit alpha channel, kept in memory,
// in a temporary file (above a size threshold) or in a platform bitmap.
// Pixels are reached only through row addresses (Scanline); a temporary-file image has
// one current mapped row, so a Scanline address is valid until the next Scanline call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/IEColorTypes.h"  // TRGB

class TIEFileBuffer;
class TBitmap;
class TIEMask;
class TIEDibbitmap;
struct TIERenderClip;
struct TIERenderSpan;
enum TResampleFilter : int32_t;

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
    // Shows the bitmap without copying its pixels (not owned). A bitmap of 4, 15, 16 or 32 bits
    // is made 24-bit first, as no format of ours lays out its rows; 8 bits stays gray for a gray
    // image or an alpha channel and is paletted otherwise.
    void EncapsulateTBitmap(TBitmap* bitmap, bool freeOld);
    void EncapsulateMemory(void* memory, int32_t width, int32_t height, TIEPixelFormat format, bool freeOld);
    // Takes the shape of a platform bitmap changed behind this image, by the same rules.
    void SyncFromTBitmap();

    // Whole-image copies and moves
    void CopyWithoutAlpha(TIEBitmap* source);
    void MoveContentTo(TIEBitmap* dest);
    // The same result as Assign(source), taking source's pixel memory instead of copying it when
    // both would keep the pixels in one heap block; source is left empty then, else unchanged.
    void AssignTaking(TIEBitmap* source);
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
    // Single pixels: no bounds checks, the caller stays inside the image.
    uint8_t GetPixel8(int32_t x, int32_t y);                  // formats 2 and 3
    void SetPixel8(int32_t x, int32_t y, uint8_t value);
    uint16_t GetPixel16(int32_t x, int32_t y);                // format 4
    void SetPixel16(int32_t x, int32_t y, uint16_t value);
    float GetPixelFloat(int32_t x, int32_t y);                // format 6
    void SetPixelFloat(int32_t x, int32_t y, float value);
    TCMYK GetPixelCMYK(int32_t x, int32_t y);                 // format 7
    void SetPixelCMYK(int32_t x, int32_t y, const TCMYK& value);
    TRGB* PixelRGBAddress(int32_t x, int32_t y);              // format 5
    void GetPixelRGB48(int32_t x, int32_t y, TRGB48& colour); // format 8
    void SetPixelRGB48(int32_t x, int32_t y, const TRGB48& colour);
    uint8_t GetAlpha(int32_t x, int32_t y);                   // creates the alpha channel on demand
    void SetAlpha(int32_t x, int32_t y, uint8_t value);
    // Fills; colours of 24-bit, CMYK and 48-bit images are colour values (red in the low byte).
    void Fill(double value);
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
    // Rectangles, clipped to both images.
    void CopyRectTo(TIEBitmap* dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                    int32_t height);
    void CopyAlphaRectMax(TIEBitmap* dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                          int32_t width, int32_t height);
    void MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY, double fillValue);
    // Alignments: 0 left/top, 1 centre, 2 right/bottom.
    void ResizeCanvas(int32_t newWidth, int32_t newHeight, double fillColour, double alphaFill,
                      int32_t horizontalAlign, int32_t verticalAlign);
    void CopyFromTBitmap(TBitmap* bitmap);
    void AssignFromMask(TIEMask* mask);
    void AssignToMask(TIEMask* mask);


    // --- Pixel format conversion (declared by their own source file) ---
    // Changes the format in place; does nothing when it is the current one.
    void SetPixelFormat(TIEPixelFormat format);
    // Fills this image (already allocated in its format at the source's size) with the source's
    // pixels converted, and takes over the source's alpha channel. Some pairs first turn the
    // source itself into 24-bit.
    void ConvertFrom(TIEBitmap* source);

    // --- Platform bitmap and work bitmap (declared by their own source file) ---
    // Allocates this image as 1-bit, 8-bit gray or 24-bit after the DIB's bit count (nothing
    // for other counts or nullptr) and copies every row.
    void CopyFromDIB(TIEDibbitmap* dib);

    // --- Render, blend and alpha merge (declared by their own source file, IERender.h) ---
    // Draws rectangle (srcX, srcY, srcWidth, srcHeight) of this image into (dstX, dstY, dstWidth,
    // dstHeight) of a 24-bit dest. Tables are handed back through cache, xTable and yTable when
    // freeTables is false; non-empty tables passed in are used and never cleared. Any of the three
    // may be nullptr. Opacity 0..255; filter rfNone is nearest neighbour; blendOp 0..37.
    void RenderToTIEBitmapEx(TIEBitmap* dest, std::vector<uint8_t*>* cache, std::vector<int32_t>* xTable,
                             std::vector<int32_t>* yTable, const TIERenderClip* clip, int32_t dstX, int32_t dstY,
                             int32_t dstWidth, int32_t dstHeight, int32_t srcX, int32_t srcY, int32_t srcWidth,
                             int32_t srcHeight, bool enableAlpha, bool reuseRows, int32_t opacity,
                             TResampleFilter filter, bool freeTables, int32_t blendOp, bool nearOpaque);
    void RenderToTBitmapEx(TBitmap* dest, std::vector<uint8_t*>* cache, std::vector<int32_t>* xTable,
                           std::vector<int32_t>* yTable, const TIERenderClip* clip, int32_t dstX, int32_t dstY,
                           int32_t dstWidth, int32_t dstHeight, int32_t srcX, int32_t srcY, int32_t srcWidth,
                           int32_t srcHeight, bool enableAlpha, bool reuseRows, int32_t opacity,
                           TResampleFilter filter, bool freeTables, int32_t blendOp, bool nearOpaque);
    // No tables, no clip, alpha enabled, rows not reused.
    void RenderToTIEBitmap(TIEBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                           int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, int32_t opacity,
                           TResampleFilter filter, int32_t blendOp);
    void RenderToTBitmap(TBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                         int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, int32_t opacity,
                         TResampleFilter filter, int32_t blendOp);
    // Copies the rectangle, scaled, into dest (24-bit) and writes dest's alpha channel over it.
    void MergeAlphaRectTo(TIEBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                          int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, TResampleFilter filter,
                          int32_t opacity);
    // Row kernels: each writes one span of destination rows from this image.
    virtual void RenderRow24(const TIERenderSpan& span);
    virtual void RenderRow24Alpha(const TIERenderSpan& span);
    virtual void RenderRow24AlphaNear(const TIERenderSpan& span);
    virtual void RenderRow1(const TIERenderSpan& span);
    virtual void RenderRow1Alpha(const TIERenderSpan& span);
    virtual void RenderRowGray8(const TIERenderSpan& span);
    virtual void RenderRowGray8Alpha(const TIERenderSpan& span);
    virtual void RenderRowPal8(const TIERenderSpan& span);
    virtual void RenderRowPal8Alpha(const TIERenderSpan& span);
    virtual void RenderRowGray16(const TIERenderSpan& span);
    virtual void RenderRowGray16Alpha(const TIERenderSpan& span);
    virtual void RenderRowFloat(const TIERenderSpan& span);
    virtual void RenderRowFloatAlpha(const TIERenderSpan& span);
    virtual void RenderRowCMYK(const TIERenderSpan& span);
    virtual void RenderRowCMYKAlpha(const TIERenderSpan& span);
    virtual void RenderRow48(const TIERenderSpan& span);
    virtual void RenderRow48Alpha(const TIERenderSpan& span);


private:
    bool AllocateStorage();
    bool AllocateChunks();
    void FreeChunks();
    bool AllocateTBitmap(int64_t size);
    // The format of the platform bitmap's rows; a bitmap of a depth no format of ours describes
    // is made 24-bit first, and ieNone comes back when that fails.
    TIEPixelFormat StoredFormatOfTBitmap();
    // Size, format, row length, palette and row table from the platform bitmap; an image whose
    // bitmap StoredFormatOfTBitmap refuses is left empty.
    void TakeShapeOfTBitmap();
    void RebuildRowTable();
    void UnmapCurrentRow();
    void ReleaseMappedRows();
    // Copies bytes of each of the first rows rows from source, as a whole-image copy.
    void CopyRowsFrom(TIEBitmap& source, int32_t rows, int32_t bytes);
    void EnsurePalette();
    void PushPaletteToTBitmap();
    void CopyPaletteFrom(TIEBitmap& source);
    // The shared part of Assign and CopyWithoutAlpha; false when nothing was taken.
    bool TakeShapeAndPixels(TIEBitmap& source, bool withAlpha);
    // SetWidth (horizontal) or SetHeight.
    void Resize(int32_t value, bool horizontal);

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
