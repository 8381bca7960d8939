/*
 * Stores an image's pixels in one of three places: heap memory (one block or several chunks), a
 * temporary file mapped row by row, or a platform TBitmap. Allocate sets the shape and
 * AllocateStorage picks the place by size and threshold; after that, rows are reached through
 * Scanline or GetRow whatever the place. Changes of location or size move the content into a
 * holder image, allocate anew and copy back, so a failure can restore the old picture. Two flags
 * record that the memory or the TBitmap belongs to the caller, and FreeImage obeys them. With a
 * TBitmap, the geometry getters first adopt changes made to it from outside.
 */
#include "imaging/TIEBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"
#include "imaging/SystemQueries.h"
#include "imaging/TIEFileBuffer.h"
#include "platform/core/Errors.h"
#include "platform/core/TBitmap.h"

// Indexed by TIEPixelFormat, so the entries must follow the order of the enum. A format above
// ieRGB48 has to be ruled out before the lookup.
const int32_t IEPixelFormatBits[9] = {0, 1, 8, 8, 16, 24, 32, 32, 48};

namespace {
int64_t InitialThreshold()
{
    // -1 means that no fixed threshold is set, and it is derived from the total physical memory
    // instead.
    if (IEMemoryThreshold != -1)
        return IEMemoryThreshold;
    return IEThresholdFromMemory(IEGetMemorySize(false));
}

int32_t RowLenOf(int32_t width, TIEPixelFormat format)
{
    const int64_t len = IEBitmapRowLen(width, IEPixelFormatBits[format <= ieRGB48 ? format : 0], 32);
    // A row too long for int32_t gives 0, which IsEmpty reports as an empty image.
    return len > INT32_MAX ? 0 : static_cast<int32_t>(len);
}

// Sets the access modes of two images for the time of a whole-image copy.
class CopyAccess {
public:
    CopyAccess(TIEBitmap& source, TIEBitmap& dest)
        : source_(source), dest_(dest), sourceMode_(source.AccessMode), destMode_(dest.AccessMode)
    {
        // The modes matter for rows in a file, because Scanline hands AccessMode to the mapping
        // call.
        source.AccessMode = ieAccessRead;
        dest.AccessMode = ieAccessWrite;
    }
    ~CopyAccess()
    {
        // Restoring in the destructor covers each way out of the copy, exceptions included.
        source_.AccessMode = sourceMode_;
        dest_.AccessMode = destMode_;
    }

private:
    // References, so both images must outlive this object.
    TIEBitmap& source_;
    TIEBitmap& dest_;
    uint8_t sourceMode_;
    uint8_t destMode_;
};
}  // namespace

// ---- Construction and destruction ----

TIEBitmap::TIEBitmap() : fileBuffer_(std::make_unique<TIEFileBuffer>()), threshold_(InitialThreshold()) {}

TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) : TIEBitmap()
{
    // The delegated constructor has already made the file buffer, which allocation relies on. A
    // failed allocation does not throw; it leaves an image for which IsEmpty is true.
    Allocate(width, height, format);
}

TIEBitmap::~TIEBitmap()
{
    FreeImage(true);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateSized(int32_t width, int32_t height, TIEPixelFormat format)
{
    return std::make_unique<TIEBitmap>(width, height, format);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlphaChannel(int32_t width, int32_t height, TIELocation location)
{
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->isAlpha_ = true;
    // An alpha channel is not given a platform bitmap of its own; beside an image in a TBitmap it
    // lives on the heap.
    alpha->location_ = location == ieTBitmap ? ieHeap : location;
    if (alpha->Allocate(width, height, ie8gray)) {
        // 255 in each byte makes the new channel fully opaque. If the allocation failed, the
        // channel is still returned, with size 0.
        for (int32_t r = 0; r < alpha->height_; ++r)
            std::memset(alpha->Scanline(r), 255, static_cast<size_t>(alpha->rowLen_));
        // Set only now, because AllocateStorage clears the flag.
        alpha->Full = true;
    }
    return alpha;
}

// ---- Geometry ----

int32_t TIEBitmap::BitCount()
{
    // A platform bitmap can be resized or reformatted by its owner, so this getter and the ones
    // below compare it with the cached fields before they answer.
    SyncFromTBitmap();
    return bitCount_;
}

int32_t TIEBitmap::Height()
{
    SyncFromTBitmap();
    return height_;
}

int32_t TIEBitmap::Width()
{
    SyncFromTBitmap();
    return width_;
}

TIEPixelFormat TIEBitmap::PixelFormat()
{
    SyncFromTBitmap();
    return format_;
}

int32_t TIEBitmap::RowLen()
{
    SyncFromTBitmap();
    return rowLen_;
}

bool TIEBitmap::IsEmpty()
{
    SyncFromTBitmap();
    return width_ == 0 || height_ == 0 || rowLen_ == 0 || bitCount_ == 0;
}

// ---- Rows ----

void* TIEBitmap::Scanline(int32_t row)
{
    // The row number is not checked; the caller keeps it within 0..height - 1.
    switch (location_) {
    case ieHeap:
        // The single block is stored bottom row first. With 4 rows of 12 bytes, row 0 starts at
        // byte 36 and row 3 at byte 0.
        if (pixelStart_)
            return pixelStart_ + static_cast<int64_t>(rowLen_) * (height_ - 1 - row);
        if (chunks_.empty())
            return nullptr;
        // Chunks run from the top row down. With 25 rows per chunk, row 60 is row 10 of chunk 2.
        return chunks_[row / rowsPerChunk_] + static_cast<int64_t>(row % rowsPerChunk_) * rowLen_;
    case ieTempFile:
        // Only one row stays mapped through this path, so for a file image each call ends the life
        // of the pointer returned by the call before. Use GetRow to hold several rows at once.
        UnmapCurrentRow();
        currentRow_ = fileBuffer_->Map(AccessMode, static_cast<int64_t>(row) * rowLen_, rowLen_);
        return currentRow_;
    case ieTBitmap:
        return rowTable_.empty() ? nullptr : rowTable_[row];
    }
    return nullptr;
}

void TIEBitmap::UnmapCurrentRow()
{
    if (currentRow_) {
        fileBuffer_->Unmap(currentRow_);
        currentRow_ = nullptr;
    }
}

void TIEBitmap::ReleaseMappedRows()
{
    // Both kinds of mapping end here, so the pointers handed out by Scanline and GetRow are dead
    // afterwards.
    fileBuffer_->UnmapAll();
    currentRow_ = nullptr;
    mappedRows_.clear();
    mappedRowNumbers_.clear();
}

void* TIEBitmap::GetRow(int32_t row)
{
    if (location_ != ieTempFile)
        return Scanline(row);
    // The row last returned by Scanline is given up here too, so its pointer must not be used
    // after this call.
    UnmapCurrentRow();
    void* buffer = fileBuffer_->Map(AccessMode, static_cast<int64_t>(row) * rowLen_, rowLen_);
    // The two lists run in parallel: equal positions hold a mapping and its row number. FreeRow
    // looks a row up by that number, so each must change together with the other.
    mappedRows_.push_back(buffer);
    mappedRowNumbers_.push_back(row);
    return buffer;
}

void TIEBitmap::FreeRow(int32_t row)
{
    if (location_ != ieTempFile)
        return;
    // One call releases one mapping, the oldest for this row. A row taken twice has to be freed
    // twice. Images outside a temporary file have nothing to release.
    const auto it = std::find(mappedRowNumbers_.begin(), mappedRowNumbers_.end(), row);
    if (it == mappedRowNumbers_.end())
        return;
    const auto index = it - mappedRowNumbers_.begin();
    fileBuffer_->Unmap(mappedRows_[static_cast<size_t>(index)]);
    mappedRows_.erase(mappedRows_.begin() + index);
    mappedRowNumbers_.erase(it);
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& source, int32_t rows, int32_t bytes)
{
    // rows and bytes must fit both images, as nothing is checked against their sizes here; callers
    // pass the smaller of the two.
    if (bytes <= 0)
        return;
    CopyAccess access(source, *this);
    for (int32_t r = 0; r < rows; ++r) {
        const void* from = source.Scanline(r);
        void* to = Scanline(r);
        if (from && to)
            std::memcpy(to, from, static_cast<size_t>(bytes));
    }
    // File rows reach their store only when unmapped.
    source.UnmapCurrentRow();
    UnmapCurrentRow();
}

// ---- Allocation and release ----

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format)
{
    // The same shape keeps the present storage and its pixels, so a caller that wants a blank
    // image cannot rely on this call. Assign, SetLocation and MoveContentTo set needsAllocation_
    // to get past this shortcut.
    if (!needsAllocation_ && width == width_ && height == height_ && format == format_)
        return true;
    if (vclBitmap_ && bitmapNotOwned_)
        RemoveAlphaChannel();  // the shown bitmap stays; it is resized in place
    else
        FreeImage(true);
    // AllocateStorage works from these fields, and FreeImage clears the size, so they are set
    // after the release and before the call.
    width_ = width;
    height_ = height;
    format_ = format;
    const bool ok = AllocateStorage();
    if (!ok) {
        // A platform bitmap made for the failed attempt would make the image look 1 x 1.
        if (vclBitmap_ && !bitmapNotOwned_) {
            delete vclBitmap_;
            vclBitmap_ = nullptr;
            rowTable_.clear();
        }
        // All four go to 0 together, so the getters never describe rows that have no storage.
        width_ = 0;
        height_ = 0;
        bitCount_ = 0;
        rowLen_ = 0;
    }
    needsAllocation_ = false;
    return ok;
}

bool TIEBitmap::AllocateStorage()
{
    // The format is checked before it serves as an index into IEPixelFormatBits.
    if (width_ < 1 || height_ < 1 || format_ == ieNone || format_ > ieRGB48)
        return false;
    bitCount_ = IEPixelFormatBits[format_];
    // Row length and total size are computed in 64 bits, so a large width or height fails the
    // tests below instead of wrapping to a small number.
    const int64_t rowLen = IEBitmapRowLen(width_, bitCount_, 32);
    if (rowLen > INT32_MAX)
        return false;
    rowLen_ = static_cast<int32_t>(rowLen);
    const int64_t size = rowLen * height_;
    // One limit for every producer of pixels: a header that claims a huge image fails here.
    if (size > IEMaxPixelBytes)
        return false;
    if (format_ == ie8pal) {
        EnsurePalette();
        paletteLength_ = 256;
    }

    // A size equal to the threshold stays where it is. With a threshold of 1000, a file image
    // moves to the heap at 999 bytes and a heap image moves to a file at 1001. A platform bitmap
    // is not moved by size.
    if (location_ == ieTempFile && size < threshold_)
        location_ = ieHeap;
    else if (location_ == ieHeap && size > threshold_)
        location_ = ieTempFile;

    // Without a file the image falls back to the heap, so this has to run before the heap branch.
    if (location_ == ieTempFile && !fileBuffer_->AllocateFile("IMG", true, size))
        location_ = ieHeap;

    if (location_ == ieHeap) {
        // The extra 128 bytes leave room to move the first pixel up to a 64-byte boundary, at most
        // 63 bytes on.
        memory_ = static_cast<uint8_t*>(IEGlobalAllocZeroed(size + 128));
        if (memory_) {
            // Address 0x1010 becomes 0x1040. memory_ keeps the original address, the one that must
            // be freed, while pixelStart_ is used for the rows.
            pixelStart_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory_) + 63) & ~uintptr_t(63));
        } else if (!(IEChunkedAllocation && AllocateChunks())) {
            // The last resort, after one block and then chunks have failed: a temporary file, even
            // for an image below the threshold.
            if (!IEAllowTempFileFallback)
                return false;
            location_ = ieTempFile;
            if (!fileBuffer_->AllocateFile("IMG", true, size))
                return false;
        }
    }

    if (location_ == ieTBitmap && !AllocateTBitmap(size))
        return false;

    Full = false;
    return true;
}

bool TIEBitmap::AllocateChunks()
{
    // Starts with 4 chunks and doubles the count after each failed attempt, so that each piece
    // becomes easier to place.
    int32_t count = 4;
    for (;;) {
        // Rounded up so that the chunks cover all rows: 10 rows in 4 chunks give 3 rows each, and
        // the last chunk uses only 1.
        const int32_t rowsPerChunk = (height_ + count - 1) / count;
        const int64_t chunkBytes = static_cast<int64_t>(rowsPerChunk) * rowLen_;
        // Chunks under 10485760 bytes are not tried, except in the first round of 4.
        if (chunkBytes < 10485760 && count > 4)
            return false;
        // Starting from null lets FreeChunks walk the whole list when only some of the chunks were
        // obtained.
        chunks_.assign(static_cast<size_t>(count), nullptr);
        bool ok = true;
        for (auto& chunk : chunks_) {
            chunk = static_cast<uint8_t*>(IEGlobalAllocZeroed(chunkBytes));
            if (!chunk) {
                ok = false;
                break;
            }
        }
        if (ok) {
            chunkCount_ = count;
            rowsPerChunk_ = rowsPerChunk;
            return true;
        }
        FreeChunks();
        count *= 2;
        if (count >= height_)
            return false;
    }
}

void TIEBitmap::FreeChunks()
{
    for (auto*& chunk : chunks_)
        IEGlobalFreeAndNil(chunk);
    chunks_.clear();
    chunkCount_ = 0;
    rowsPerChunk_ = 0;
}

bool TIEBitmap::AllocateTBitmap(int64_t size)
{
    // The total used here is capped at 4,000,000,000 bytes, so a larger image is refused on any
    // machine, and so is every image when the system reports 0.
    if (IEGetMemorySize(false) < size)
        return false;
    try {
        if (!vclBitmap_) {
            vclBitmap_ = new TBitmap;
            bitmapNotOwned_ = false;
        }
        // The format is changed while the bitmap is 1 x 1, and the real size is set afterwards.
        vclBitmap_->SetSize(1, 1);
        vclBitmap_->SetPixelFormat(pfDevice);
        switch (format_) {
        case ie1bit: vclBitmap_->SetPixelFormat(pf1bit); break;
        case ie8pal:
        case ie8gray: vclBitmap_->SetPixelFormat(pf8bit); break;
        // 16-bit gray is narrowed to 8-bit gray, so the image may end up in another format than
        // the one asked for. Depth and row length were computed for 16 bits and have to change
        // with it.
        case ie16gray:
            vclBitmap_->SetPixelFormat(pf8bit);
            format_ = ie8gray;
            bitCount_ = 8;
            rowLen_ = RowLenOf(width_, format_);
            break;
        case ie24BGR: vclBitmap_->SetPixelFormat(pf24bit); break;
        case ie32f: throw EInvalidGraphicOperation("ie32f pixel format not allowed when Location=ieTBitmap");
        case ieCMYK: throw EInvalidGraphicOperation("ieCMYK pixel format not allowed when Location=ieTBitmap");
        case ieRGB48: throw EInvalidGraphicOperation("ieRGB48 pixel format not allowed when Location=ieTBitmap");
        default: return false;
        }
        vclBitmap_->SetSize(width_, height_);
        // In an 8-bit platform bitmap the bytes are palette indices; this ramp makes index i show
        // as gray level i.
        if (format_ == ie8gray) {
            TPaletteEntry gray[256];
            for (int i = 0; i < 256; ++i)
                gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
            vclBitmap_->SetPaletteEntries(gray, 256);
        }
        // Needed after the size is set, because the row addresses belong to the bitmap's present
        // storage.
        RebuildRowTable();
        return true;
    } catch (const std::exception&) {
        // A std::exception becomes a plain failure, which Allocate turns into an empty image.
        return false;
    }
}

void TIEBitmap::FreeImage(bool freeAlpha)
{
    // With freeAlpha false the alpha channel survives, for a caller that replaces only the pixels.
    if (freeAlpha) {
        delete alpha_;
        alpha_ = nullptr;
    }
    delete[] palette_;
    palette_ = nullptr;
    // Mapped rows are released before the file behind them is cleared.
    ReleaseMappedRows();
    fileBuffer_->Clear();
    // Memory lent by EncapsulateMemory is only forgotten, not freed; the same holds below for a
    // bitmap lent by EncapsulateTBitmap.
    if (!memoryNotOwned_)
        IEGlobalFreeAndNil(memory_);
    memory_ = nullptr;
    pixelStart_ = nullptr;
    if (!bitmapNotOwned_)
        delete vclBitmap_;
    vclBitmap_ = nullptr;
    rowTable_.clear();
    FreeChunks();
    // Location, format and the alpha marker are left as they are, so the next allocation starts
    // from the same location.
    width_ = 0;
    height_ = 0;
    bitCount_ = 0;
    rowLen_ = 0;
    paletteLength_ = 0;
    Full = false;
    // Reset last, as the tests above depend on them; storage made from now on belongs to this
    // image.
    bitmapNotOwned_ = false;
    memoryNotOwned_ = false;
}

// ---- Palette ----

void TIEBitmap::EnsurePalette()
{
    if (!palette_)
        palette_ = new TRGB[256]();
}

void TIEBitmap::GetPalette(int32_t index, TRGB& colour)
{
    // An index out of range or a missing palette leaves colour untouched.
    if (palette_ && index >= 0 && index < paletteLength_)
        colour = palette_[index];
}

void TIEBitmap::SetPalette(int32_t index, const TRGB& colour)
{
    if (!palette_ || index < 0 || index >= paletteLength_)
        return;
    palette_[index] = colour;
    // The platform bitmap holds its own copy of the palette, which would otherwise go on showing
    // the old colour.
    if (location_ == ieTBitmap)
        PushPaletteToTBitmap();
}

int32_t TIEBitmap::PaletteLength()
{
    return paletteLength_;
}

void TIEBitmap::PushPaletteToTBitmap()
{
    if (!vclBitmap_ || !palette_ || paletteLength_ <= 0)
        return;
    TPaletteEntry entries[256];
    const int32_t n = std::min(paletteLength_, 256);
    for (int32_t i = 0; i < n; ++i)
        entries[i] = {palette_[i].r, palette_[i].g, palette_[i].b, 0};
    vclBitmap_->SetPaletteEntries(entries, n);
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* dest)
{
    auto* d = dynamic_cast<TIEBitmap*>(dest);
    if (!d || d == this)
        return;
    // dest loses its palette even when this image has none, unlike CopyPaletteFrom, which then
    // leaves the receiver's palette alone.
    delete[] d->palette_;
    d->palette_ = nullptr;
    d->paletteLength_ = 0;
    d->PaletteCapacity = 256;
    if (!palette_)
        return;
    d->EnsurePalette();
    std::copy(palette_, palette_ + paletteLength_, d->palette_);
    d->paletteLength_ = paletteLength_;
    d->PaletteCapacity = PaletteCapacity;
    if (d->location_ == ieTBitmap)
        d->PushPaletteToTBitmap();
}

void TIEBitmap::CopyPaletteFrom(TIEBitmap& source)
{
    if (!source.palette_)
        return;
    EnsurePalette();
    std::copy(source.palette_, source.palette_ + source.paletteLength_, palette_);
    paletteLength_ = source.paletteLength_;
    if (location_ == ieTBitmap)
        PushPaletteToTBitmap();
}

// ---- Alpha channel ----

TIEBitmap* TIEBitmap::GetAlphaChannel()
{
    // An alpha channel has none of its own, so callers must be ready for null.
    if (isAlpha_)
        return nullptr;
    // Made on first use, opaque and in the size of the image. This image keeps ownership; the
    // caller must not delete the result.
    if (!alpha_)
        alpha_ = CreateAlphaChannel(Width(), Height(), location_).release();
    return alpha_;
}

void TIEBitmap::RemoveAlphaChannel()
{
    if (isAlpha_)
        return;
    delete alpha_;
    alpha_ = nullptr;
}

// ---- Locations ----

void TIEBitmap::SetLocation(TIELocation location)
{
    if (location == location_)
        return;
    const TIELocation old = location_;
    // Shape and format stay the same, so without this flag Allocate could take its shortcut and
    // make no new storage.
    needsAllocation_ = true;
    TIEBitmap holder;
    // The holder takes over the storage itself, without copying, so the old pixels stay available
    // until the new storage exists.
    MoveContentTo(&holder);
    location_ = location;
    // Allocate may still choose another place by size: a small image sent to ieTempFile ends on
    // the heap. An empty image passes this test too, since only its location has to change.
    if (!Allocate(holder.width_, holder.height_, holder.format_) && holder.width_ > 0) {
        // The new storage cannot hold this image (no room, or a format a platform bitmap cannot
        // hold): keep the pixels where they were rather than lose them.
        holder.MoveContentTo(this);
        location_ = old;
        return;
    }
    CopyRowsFrom(holder, std::min(height_, holder.height_), std::min(rowLen_, holder.rowLen_));
    CopyPaletteFrom(holder);
    isAlpha_ = holder.isAlpha_;
    delete alpha_;
    // The pointer is taken back and cleared in the holder, whose destructor would otherwise delete
    // the channel.
    alpha_ = holder.alpha_;
    holder.alpha_ = nullptr;
}

TBitmap* TIEBitmap::GetVclBitmap()
{
    SetLocation(ieTBitmap);
    // Null when the image could not be moved into a platform bitmap.
    return vclBitmap_;
}

void TIEBitmap::RebuildRowTable()
{
    rowTable_.clear();
    if (!vclBitmap_)
        return;
    // Limited by the real height of the bitmap, so no address is asked for beyond its last row.
    const int32_t rows = std::min(height_, vclBitmap_->Height());
    rowTable_.resize(static_cast<size_t>(std::max(rows, 0)));
    for (int32_t r = 0; r < rows; ++r)
        rowTable_[static_cast<size_t>(r)] = static_cast<uint8_t*>(vclBitmap_->ScanLine(r));
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeOld)
{
    if (freeOld)
        FreeImage(true);
    if (!bitmap)
        return;
    try {
        location_ = ieTBitmap;
        vclBitmap_ = bitmap;
        // The caller keeps ownership and must keep the bitmap alive. The flag is set before the
        // shape is read, so that an exception there cannot leave the bitmap marked as ours.
        bitmapNotOwned_ = true;
        TakeShapeOfTBitmap();
    } catch (const std::exception& e) {
        CoreTrace("bitmap", e.what());
    }
}

void TIEBitmap::EncapsulateMemory(void* memory, int32_t width, int32_t height, TIEPixelFormat format, bool freeOld)
{
    if (freeOld)
        FreeImage(true);
    if (!memory)
        return;
    width_ = width;
    height_ = height;
    format_ = format <= ieRGB48 ? format : ieNone;
    bitCount_ = IEPixelFormatBits[format_];
    rowLen_ = RowLenOf(width_, format_);
    location_ = ieHeap;
    memoryNotOwned_ = true;
    memory_ = static_cast<uint8_t*>(memory);
    // Scanline counts rows from the end of the block, so the memory must hold the bottom row
    // first, with rows of rowLen_ bytes. It is used from its first byte, without alignment, and
    // must outlive its use here.
    pixelStart_ = memory_;
}

void TIEBitmap::SyncFromTBitmap()
{
    if (location_ != ieTBitmap || !vclBitmap_)
        return;
    // The format is queried only when both sizes agree. That query may itself convert the bitmap
    // to 24-bit, so even a plain getter can change it.
    if (vclBitmap_->Width() != width_ || vclBitmap_->Height() != height_ ||
        StoredFormatOfTBitmap() != format_) {
        // The first row's address stands for the whole table: if it moved, the bitmap has new
        // storage of the same shape and the cached pointers are stale.
        TakeShapeOfTBitmap();
    } else if (height_ > 0 && (rowTable_.empty() || rowTable_[0] != vclBitmap_->ScanLine(0))) {
        RebuildRowTable();
    }
}

TIEPixelFormat TIEBitmap::StoredFormatOfTBitmap()
{
    switch (vclBitmap_->PixelFormat()) {
    case pf1bit:
        return ie1bit;
    case pf8bit:
        // An 8-bit image allocated as gray stays gray: only an alpha channel would be by the
        // bare rule, and a gray image would otherwise turn paletted without a palette.
        return isAlpha_ || format_ == ie8gray ? ie8gray : ie8pal;
    case pf24bit:
        return ie24BGR;
    default:
        // No format of ours lays out 4-, 15-, 16- or 32-bit rows: reading them as 24-bit rows
        // would show a wrong picture or read past the bitmap. The bitmap becomes 24-bit.
        try {
            vclBitmap_->ConvertTo24bit();
        } catch (const EInvalidGraphicOperation& e) {
            CoreTrace("bitmap", e.what());
            return ieNone;
        }
        return ie24BGR;
    }
}

void TIEBitmap::TakeShapeOfTBitmap()
{
    const TIEPixelFormat format = StoredFormatOfTBitmap();
    if (format == ieNone) {
        // Refused: no rows that would not hold what this image claims.
        width_ = height_ = bitCount_ = rowLen_ = 0;
        format_ = ieNone;
        rowTable_.clear();
        return;
    }
    width_ = vclBitmap_->Width();
    height_ = vclBitmap_->Height();
    // Worked out before format_ is overwritten, since it compares the old format with the new one.
    const bool becomesPaletted = format == ie8pal && format_ != ie8pal;
    format_ = format;
    bitCount_ = IEPixelFormatBits[format_];
    rowLen_ = RowLenOf(width_, format_);
    // The colours are read when the image turns paletted or has no palette yet; later syncs keep
    // the palette held here.
    if (becomesPaletted || (format_ == ie8pal && !palette_)) {
        EnsurePalette();
        paletteLength_ = std::min(vclBitmap_->PaletteCount(), 256);
        for (int32_t i = 0; i < paletteLength_; ++i) {
            const TPaletteEntry& e = vclBitmap_->Palette()[i];
            palette_[i] = {e.peBlue, e.peGreen, e.peRed};
        }
    }
    if (alpha_ && (alpha_->width_ != width_ || alpha_->height_ != height_))
        alpha_->Allocate(width_, height_, ie8gray);
    RebuildRowTable();
}

// ---- Whole-image copies and moves ----

void TIEBitmap::Assign(TIEBaseBitmap* source)
{
    // Set even when the source turns out to be unusable, so the next Allocate makes new storage in
    // either case.
    needsAllocation_ = true;
    auto* s = dynamic_cast<TIEBitmap*>(source);
    if (!s || s == this)
        return;
    if (!TakeShapeAndPixels(*s, true))
        return;
    // Alpha channels have no channel of their own, which ends the recursion through Assign after
    // one level.
    if (!isAlpha_) {
        if (s->HasAlphaChannel()) {
            if (TIEBitmap* alpha = GetAlphaChannel())
                alpha->Assign(s->alpha_);
        } else {
            RemoveAlphaChannel();
        }
    }
    BWConversionMode = s->BWConversionMode;
}

void TIEBitmap::CopyWithoutAlpha(TIEBitmap* source)
{
    // This image's own alpha channel is neither replaced nor removed. An empty source changes
    // nothing.
    if (!source || source == this || source->IsEmpty())
        return;
    needsAllocation_ = true;
    if (TakeShapeAndPixels(*source, false))
        Full = false;
}

bool TIEBitmap::TakeShapeAndPixels(TIEBitmap& s, bool withAlpha)
{
    // s must be another image, as the release below would wipe it; both public callers check this.
    if (location_ == ieTBitmap) {
        if (s.IsEmpty())
            return false;
        const TIEPixelFormat f = s.PixelFormat();
        if (f != ie1bit && f != ie8pal && f != ie8gray && f != ie24BGR) {
            // A platform bitmap lays out none of these rows: the picture comes as 8-bit gray or
            // 24-bit, as an allocation in this location would have it.
            TIEBitmap converted;
            converted.CopyWithoutAlpha(&s);
            converted.SetPixelFormat(f == ie16gray ? ie8gray : ie24BGR);
            // Read back because the conversion may have failed. With one of these two formats
            // held, the call below takes the direct path and cannot recurse again.
            const TIEPixelFormat held = converted.PixelFormat();
            if (held != ie8gray && held != ie24BGR)
                return false;
            return TakeShapeAndPixels(converted, withAlpha);
        }
        width_ = s.Width();
        height_ = s.Height();
        format_ = s.PixelFormat();
        RowAlign = s.RowAlign;
        Full = s.Full;
        try {
            if (!vclBitmap_) {
                vclBitmap_ = new TBitmap;
                bitmapNotOwned_ = false;
            }
            vclBitmap_->SetSize(1, 1);
            switch (format_) {
            case ie1bit: vclBitmap_->SetPixelFormat(pf1bit); break;
            case ie8pal:
            case ie8gray: vclBitmap_->SetPixelFormat(pf8bit); break;
            case ie24BGR: vclBitmap_->SetPixelFormat(pf24bit); break;
            default: break;
            }
            vclBitmap_->SetSize(width_, height_);
        } catch (const std::exception&) {
            // The shape was already set above, so it is cleared again rather than left describing
            // rows that do not exist.
            FreeImage(withAlpha);
            return false;
        }
        bitCount_ = IEPixelFormatBits[format_];
        rowLen_ = RowLenOf(width_, format_);
        RebuildRowTable();
    } else {
        // Releasing clears the size fields, so the new shape has to be filled in afterwards.
        FreeImage(withAlpha);
        width_ = s.Width();
        height_ = s.Height();
        format_ = s.PixelFormat();
        Full = s.Full;
        RowAlign = s.RowAlign;
        if (!AllocateStorage()) {
            // No room: stay empty instead of pointing rows at storage that does not exist.
            FreeImage(withAlpha);
            return false;
        }
    }

    // Equal row lengths mean equal file layouts, so the pixels can be copied file to file without
    // mapping each row.
    if (location_ == ieTempFile && s.location_ == ieTempFile && rowLen_ == s.rowLen_) {
        CopyAccess access(s, *this);
        // Changes made through mapped rows reach the file only on release, so both sides let go
        // before the copy.
        s.ReleaseMappedRows();
        ReleaseMappedRows();
        fileBuffer_->CopyFrom(*s.fileBuffer_, 0, static_cast<int64_t>(rowLen_) * height_);
    } else {
        int32_t bytes = std::min(rowLen_, s.rowLen_);
        // A platform bitmap of another depth (a format it cannot hold) has rows of its own length.
        if (location_ == ieTBitmap && vclBitmap_)
            bytes = std::min(bytes, vclBitmap_->RowLen());
        CopyRowsFrom(s, std::min(height_, s.height_), bytes);
    }
    CopyPaletteFrom(s);
    return true;
}

void TIEBitmap::MoveContentTo(TIEBitmap* dest)
{
    if (!dest || dest == this)
        return;
    // Hands over pointers and containers without copying a pixel. What dest held before is
    // released first, or it would leak.
    dest->FreeImage(true);
    dest->width_ = width_;
    dest->height_ = height_;
    dest->bitCount_ = bitCount_;
    dest->rowLen_ = rowLen_;
    dest->format_ = format_;
    dest->palette_ = palette_;
    dest->paletteLength_ = paletteLength_;
    dest->alpha_ = alpha_;
    dest->isAlpha_ = isAlpha_;
    dest->pixelStart_ = pixelStart_;
    dest->memory_ = memory_;
    dest->vclBitmap_ = vclBitmap_;
    dest->rowTable_ = std::move(rowTable_);
    // Mappings travel with their file buffer, so rows already taken stay mapped, but now belong to
    // dest.
    dest->currentRow_ = currentRow_;
    dest->location_ = location_;
    dest->Full = Full;
    dest->bitmapNotOwned_ = bitmapNotOwned_;
    dest->memoryNotOwned_ = memoryNotOwned_;
    dest->chunkCount_ = chunkCount_;
    dest->chunks_ = std::move(chunks_);
    dest->rowsPerChunk_ = rowsPerChunk_;
    dest->BWConversionMode = BWConversionMode;
    dest->RowAlign = RowAlign;
    dest->fileBuffer_ = std::move(fileBuffer_);
    dest->mappedRows_ = std::move(mappedRows_);
    dest->mappedRowNumbers_ = std::move(mappedRowNumbers_);

    // A new buffer is needed at once, because FreeImage and the row functions use fileBuffer_
    // without testing it.
    fileBuffer_ = std::make_unique<TIEFileBuffer>();
    mappedRows_.clear();
    mappedRowNumbers_.clear();
    rowTable_.clear();
    chunks_.clear();
    // Each owning pointer is cleared here, so that two images never free the same storage. The
    // location is kept for the next allocation.
    width_ = height_ = bitCount_ = rowLen_ = 0;
    format_ = ieNone;
    palette_ = nullptr;
    paletteLength_ = 0;
    alpha_ = nullptr;
    pixelStart_ = nullptr;
    memory_ = nullptr;
    vclBitmap_ = nullptr;
    currentRow_ = nullptr;
    chunkCount_ = rowsPerChunk_ = 0;
    Full = false;
    bitmapNotOwned_ = memoryNotOwned_ = false;
    needsAllocation_ = true;
}

void TIEBitmap::AssignTaking(TIEBitmap* source)
{
    TIEBitmap* s = source;
    // Assign would allocate a heap block here when this bitmap is (or may move to) the heap and
    // the image stays within its size threshold.
    const int64_t size = s ? static_cast<int64_t>(s->rowLen_) * s->height_ : 0;
    // Follows the tests in AllocateStorage: a heap image stays up to and including the threshold,
    // and a file image returns to the heap only below it.
    const bool heapHere = (location_ == ieHeap && size <= threshold_) || (location_ == ieTempFile && size < threshold_);
    // Only a single, owned heap block is taken over. In the other cases Assign copies and the
    // source keeps its pixels, so callers must not count on an emptied source.
    if (!s || s == this || isAlpha_ || s->isAlpha_ || s->location_ != ieHeap || !s->pixelStart_ || s->memoryNotOwned_ ||
        s->chunkCount_ != 0 || !heapHere || (vclBitmap_ && bitmapNotOwned_)) {
        Assign(source);
        return;
    }
    TIEBitmap* sourceAlpha = s->alpha_;
    // Detached first, so that the move carries only the pixels; the channel is then copied into
    // one created for this image.
    s->alpha_ = nullptr;
    s->MoveContentTo(this);
    alpha_ = nullptr;
    if (sourceAlpha) {
        if (TIEBitmap* alpha = GetAlphaChannel())
            alpha->Assign(sourceAlpha);
        // Given back to the source so that RemoveAlphaChannel frees it.
        s->alpha_ = sourceAlpha;
        s->RemoveAlphaChannel();
    }
    // As after Assign: storage newly allocated clears the all-maximum flag.
    Full = false;
    needsAllocation_ = true;
}

void TIEBitmap::SetWidth(int32_t width)
{
    Resize(width, true);
}

void TIEBitmap::SetHeight(int32_t height)
{
    Resize(height, false);
}

void TIEBitmap::Resize(int32_t value, bool horizontal)
{
    SyncFromTBitmap();
    if (value == (horizontal ? width_ : height_))
        return;
    // The channel is resized first and has to be put back to the old size if the image itself
    // cannot follow.
    if (alpha_)
        alpha_->Resize(value, horizontal);

    if (location_ == ieTBitmap) {
        try {
            if (!vclBitmap_) {
                vclBitmap_ = new TBitmap;
                bitmapNotOwned_ = false;
            }
            // Our platform bitmap keeps its content on a size change, 1-bit ones included.
            if (horizontal)
                vclBitmap_->SetWidth(value);
            else
                vclBitmap_->SetHeight(value);
            width_ = vclBitmap_->Width();
            height_ = vclBitmap_->Height();
            rowLen_ = RowLenOf(width_, format_);
            RebuildRowTable();
        } catch (const std::exception& e) {
            CoreTrace("bitmap", e.what());
        }
        return;
    }

    // Without a format or the other dimension there is nothing to allocate, so only the number is
    // noted. With a format set, SetWidth(100) on an empty image records 100, and SetHeight(50)
    // then allocates 100 x 50.
    if (format_ == ieNone || (horizontal ? height_ : width_) <= 0) {
        (horizontal ? width_ : height_) = value;
        return;
    }
    const int32_t old = horizontal ? width_ : height_;
    TIEBitmap holder;
    // This also moves the alpha channel out of reach of Allocate, which releases whatever the
    // image still holds.
    MoveContentTo(&holder);
    const int32_t w = horizontal ? value : holder.width_;
    const int32_t h = horizontal ? holder.height_ : value;
    if (!Allocate(w, h, holder.format_)) {
        // Keep the image as it was rather than lose it (a size over the limit, no room).
        holder.MoveContentTo(this);
        if (alpha_)
            alpha_->Resize(old, horizontal);
        return;
    }
    // Rows are matched by number from the top and bytes from the left, so a smaller size cuts off
    // the bottom or the right.
    CopyRowsFrom(holder, std::min(height_, holder.height_), std::min(rowLen_, holder.rowLen_));
    CopyPaletteFrom(holder);
    delete alpha_;
    alpha_ = holder.alpha_;  // already resized above
    holder.alpha_ = nullptr;
    // The added area is not at the maximum value, so the flag cannot be carried over.
    Full = false;
}
