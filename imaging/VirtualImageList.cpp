/*
 * Keeps the pixels of many images in one growing store, a temporary file or else memory, and
 * brings single images into reach on demand. Adding a bitmap carves a region from a free block or
 * the end of the used part, maps it and copies the data in. MapImage keeps recently used views in
 * a list and takes back the oldest. GetBitmap loads an image into a shared, counted bitmap, whose
 * changes reach the store through StoreBitmap, as on a release with writeBack. Records refer to
 * the store by offset, so views come and go while a handle lasts until Delete.
 */
#include "imaging/VirtualImageList.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "imaging/BitsAndRows.h"
#include "platform/core/Errors.h"

namespace {

constexpr int64_t kInitialGrowthStep = 262144;
constexpr int64_t kPaletteBytes = 256 * 3;

// mmap needs a page-aligned file offset, so MapImage rounds down by this value. It is asked for
// once; 4096 is used if sysconf fails.
int64_t PageSize()
{
    static const int64_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<int64_t>(s) : 4096;
    }();
    return size;
}

// Gives the size of one image's region: pixel rows, then with alpha a flag byte and the 8-bit
// alpha rows, then for ie8pal 768 palette bytes. WriteData, LoadBitmap and ImageAlphaBits walk the
// same layout, so they must change together. The height is widened first to keep the product out
// of 32 bits.
int64_t DataSize(int32_t width, int32_t height, int32_t bitCount, TIEPixelFormat format, bool hasAlpha)
{
    int64_t size = static_cast<int64_t>(height) * IEBitmapRowLen(width, bitCount, 32);
    if (hasAlpha)
        size += static_cast<int64_t>(height) * IEBitmapRowLen(width, 8, 32) + 1;
    if (format == ie8pal)
        size += kPaletteBytes;
    return size;
}

}  // namespace

TIEVirtualImageList::TIEVirtualImageList(const std::string& name, bool toFile) : toFile_(toFile), name_(name)
{
    ResetStore();
}

// The order matters: unmapping may hand buffers back to store_, and mapped_ points at the records
// in images_, so both must outlive UnmapAll. Bitmaps still shown are dropped without being written
// back.
TIEVirtualImageList::~TIEVirtualImageList()
{
    shown_.clear();
    UnmapAll();
    images_.clear();
    store_.Clear();
}

// Makes the store one growth step large, a temporary file when asked and possible.
void TIEVirtualImageList::ResetStore()
{
    UnmapAll();
    store_.Clear();
    fd_ = -1;
    storeSize_ = growthStep_;
    bool ok = toFile_ && store_.AllocateFile(name_, true, storeSize_);
    if (ok) {
        if (auto* file = dynamic_cast<THandleStream*>(store_.Store()))
            fd_ = file->Handle();
    } else {
        // No temporary file (no writable temporary folder, full disk): memory still holds them.
        ok = store_.AllocateFile(name_, false, storeSize_);
    }
    // With nothing allocated, a size of 0 makes the next CarveImage call GrowStore, which tries
    // ResetStore again.
    if (!ok)
        storeSize_ = 0;
}

bool TIEVirtualImageList::GrowStore(int64_t needed)
{
    if (!store_.IsAllocated()) {
        ResetStore();
        if (!store_.IsAllocated())
            return false;
    }
    // Growing by at least one step keeps resizes rare: with a store and a step of 1000 each, a
    // need of 1200 gives 2000 and a need of 2500 gives 2500.
    const int64_t newSize = std::max(storeSize_ + growthStep_, needed);
    try {
        store_.Resize(newSize);
    } catch (const std::exception&) {
        return false;  // full disk: the images stored so far stay as they are
    }
    // Offsets never move and a file mapping stays valid when its file grows, so mapped images
    // and free blocks are kept.
    storeSize_ = newSize;
    return true;
}

// Finds room for an image, first fit among the free blocks and otherwise at the end, fills in the
// record and leaves it mapped for writing, ready for WriteData. The image must not be mapped on
// entry, or MapImage could keep serving the old region. If that mapping fails, the record already
// holds the new values, so a caller reusing a record must restore it.
bool TIEVirtualImageList::CarveImage(TIEVirtualImageInfo* image, int32_t width, int32_t height, int32_t bitCount,
                                     TIEPixelFormat format, bool hasAlpha)
{
    if (width < 1 || height < 1 || bitCount < 1)
        return false;
    const int64_t size = DataSize(width, height, bitCount, format, hasAlpha);
    int64_t offset = -1;
    for (size_t i = 0; i < freeBlocks_.size(); ++i) {
        FreeBlock& block = freeBlocks_[i];
        if (block.Size < size)
            continue;
        offset = block.Offset;
        // The rest of a larger block stays free for a later, smaller image.
        if (block.Size > size) {
            // A block at 100 of size 50 that serves 20 bytes gives out offset 100 and becomes 120
            // with size 30.
            block.Offset += size;
            block.Size -= size;
        } else {
            freeBlocks_.erase(freeBlocks_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    if (offset < 0) {
        // An image larger than the step raises the step to its own size plus that of the last
        // image placed at the end: with a step of 1000, a last size of 800 and a new size of 1200,
        // the step becomes 2000.
        if (size > growthStep_)
            growthStep_ = size + lastSize_;
        lastSize_ = size;
        if (endPosition_ + size > storeSize_ && !GrowStore(endPosition_ + size))
            return false;
        offset = endPosition_;
        endPosition_ += size;
    }
    image->Offset = offset;
    image->Size = size;
    image->Shown = false;
    image->OriginalWidth = width;
    image->OriginalHeight = height;
    image->HasAlpha = hasAlpha;
    image->Width = width;
    image->Height = height;
    image->BitCount = bitCount;
    image->PixelFormat = format;
    if (!MapImage(image, ieFileBufferWrite)) {
        FreeSpace(offset, size);
        return false;
    }
    return true;
}

// Records a region as reusable. Neighbouring blocks aren't joined, so two adjacent blocks of 50
// can't serve 80.
void TIEVirtualImageList::FreeSpace(int64_t offset, int64_t size)
{
    if (size > 0)
        freeBlocks_.push_back({offset, size});
}

// Makes image->Data valid for the asked access and moves the image to the end of mapped_ as the
// most recently used. A Data pointer lasts until its view is taken back, which can happen when
// other images are mapped or this one needs wider access.
bool TIEVirtualImageList::MapImage(TIEVirtualImageInfo* image, uint8_t access)
{
    if (!image)
        return false;
    if (image->Data && image->Access != access) {
        // A read mapping is widened; a wider one already serves a read.
        if ((image->Access & access) == access) {
            mapped_.splice(mapped_.end(), mapped_, image->mappedPos_);
            return true;
        }
        // Dropping a read copy here also keeps it from going stale once the image is written
        // through a new view.
        UnmapImage(image);
    }
    if (image->Data) {
        mapped_.splice(mapped_.end(), mapped_, image->mappedPos_);
        return true;
    }
    // The front is the view unused for longest. The test runs before the new view joins, so
    // mapped_ can hold one more than mappedLimit_.
    while (static_cast<int32_t>(mapped_.size()) > mappedLimit_)
        UnmapImage(mapped_.front());
    if (!store_.IsAllocated() || image->Offset + image->Size > storeSize_)
        return false;
    if (fd_ >= 0 && access == ieFileBufferRead) {
        // A read-only view is a private copy: taking it back frees memory and touches no page
        // table, where unmapping a file mapping in a threaded process stops every processor
        // that runs one of its threads. Scrolling a grid takes back dozens of views a page.
        auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(image->Size, 1))));
        if (!buffer)
            return false;
        int64_t done = 0;
        while (done < image->Size) {
            const ssize_t n = ::pread(fd_, buffer + done, static_cast<size_t>(image->Size - done),
                                      static_cast<off_t>(image->Offset + done));
            // Zero means the file ended before the region did and counts as failure; an
            // interrupted read is repeated.
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                std::free(buffer);
                return false;
            }
            done += n;
        }
        image->copied_ = true;
        image->Data = buffer;
    } else if (fd_ >= 0) {
        // With 4096-byte pages, offset 10000 maps from 8192 and Data starts 1808 bytes into the
        // mapping. munmap needs the base and the full length, so both are kept in the record.
        const int64_t start = image->Offset - image->Offset % PageSize();
        const size_t length = static_cast<size_t>(image->Offset + image->Size - start);
        const int prot = (access & ieFileBufferWrite) ? PROT_READ | PROT_WRITE : PROT_READ;
        void* base = ::mmap(nullptr, length, prot, MAP_SHARED | MAP_POPULATE, fd_, static_cast<off_t>(start));
        if (base == MAP_FAILED)
            return false;
        image->mapBase_ = base;
        image->mapLength_ = length;
        image->heapMapped_ = false;
        image->copied_ = false;
        image->Data = static_cast<uint8_t*>(base) + (image->Offset - start);
    } else {
        // The memory store hands out copies that are written back when unmapped.
        void* buffer = store_.Map(static_cast<uint8_t>(access | ieFileBufferRead), image->Offset, image->Size);
        if (!buffer)
            return false;
        image->heapMapped_ = true;
        image->Data = static_cast<uint8_t*>(buffer);
    }
    image->Access = access;
    image->mappedPos_ = mapped_.insert(mapped_.end(), image);
    return true;
}

// Releases the view the way it was obtained, then resets the fields so that a second call returns
// at once. mappedPos_ may be used just while Data is set.
void TIEVirtualImageList::UnmapImage(TIEVirtualImageInfo* image)
{
    if (!image->Data)
        return;
    if (image->copied_) {
        std::free(image->Data);
    } else if (image->heapMapped_) {
        // Read-only copies need no write-back; Unmap writes only what was mapped for writing.
        store_.Unmap(image->Data);
    } else {
        ::munmap(image->mapBase_, image->mapLength_);
    }
    image->Data = nullptr;
    image->mapBase_ = nullptr;
    image->mapLength_ = 0;
    image->heapMapped_ = false;
    image->copied_ = false;
    image->Access = 0;
    mapped_.erase(image->mappedPos_);
}

void TIEVirtualImageList::UnmapAll()
{
    while (!mapped_.empty())
        UnmapImage(mapped_.front());
}

// Copies the bitmap into the mapped region. The image must be mapped for writing and its record
// must already match the bitmap's shape. Rows are stored bottom first, and copying the shorter of
// the two row lengths avoids overrunning either side.
void TIEVirtualImageList::WriteData(TIEVirtualImageInfo* image, TIEBaseBitmap* bitmap)
{
    const int64_t rowLen = IEBitmapRowLen(image->Width, image->BitCount, 32);
    const int32_t height = image->Height;
    const size_t copy = static_cast<size_t>(std::min<int64_t>(rowLen, bitmap->RowLen()));
    uint8_t* p = image->Data;
    for (int32_t i = 0; i < height; ++i, p += rowLen)
        std::memcpy(p, bitmap->Scanline(height - 1 - i), copy);
    if (image->HasAlpha) {
        auto* ie = static_cast<TIEBitmap*>(bitmap);
        TIEBitmap* alpha = ie->GetAlphaChannel();
        *p++ = alpha->Full ? 1 : 0;
        const int64_t alphaLen = IEBitmapRowLen(image->Width, 8, 32);
        const size_t alphaCopy = static_cast<size_t>(std::min<int64_t>(alphaLen, alpha->RowLen()));
        for (int32_t i = 0; i < height; ++i, p += alphaLen)
            std::memcpy(p, alpha->Scanline(height - 1 - i), alphaCopy);
    }
    if (image->PixelFormat == ie8pal) {
        for (int32_t i = 0; i < 256; ++i, p += 3) {
            TRGB c;
            // Entries past the palette's length are written with TRGB's initial value, so the
            // block keeps its full 768 bytes.
            if (i < bitmap->PaletteLength())
                bitmap->GetPalette(i, c);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

TIEVirtualImageInfo* TIEVirtualImageList::AddBitmap(TIEBaseBitmap* bitmap)
{
    if (!bitmap)
        return nullptr;
    auto* ie = dynamic_cast<TIEBitmap*>(bitmap);
    if (ie && ie->Location() == ieTBitmap)
        ie->SyncFromTBitmap();
    const bool hasAlpha = ie && ie->HasAlphaChannel();
    auto record = std::make_unique<TIEVirtualImageInfo>();
    TIEVirtualImageInfo* image = record.get();
    if (!CarveImage(image, bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), hasAlpha))
        return nullptr;
    WriteData(image, bitmap);
    // The record joins images_ after its space is secured, so a failure leaves no empty entry;
    // ownPos_ lets Delete erase it without a search.
    images_.push_back(std::move(record));
    image->ownPos_ = std::prev(images_.end());
    return image;
}

bool TIEVirtualImageList::LoadBitmap(TIEVirtualImageInfo* image, TIEBitmap* bitmap)
{
    if (!image || !bitmap || !MapImage(image, ieFileBufferRead))
        return false;
    if (bitmap->PixelFormat() != image->PixelFormat || bitmap->Width() != image->Width
        || bitmap->Height() != image->Height || bitmap->NeedsAllocation()) {
        if (!bitmap->Allocate(image->Width, image->Height, image->PixelFormat))
            return false;
    }
    const int64_t rowLen = IEBitmapRowLen(image->Width, image->BitCount, 32);
    const int32_t height = image->Height;
    const size_t copy = static_cast<size_t>(std::min<int64_t>(rowLen, bitmap->RowLen()));
    const uint8_t* p = image->Data;
    for (int32_t i = 0; i < height; ++i, p += rowLen)
        std::memcpy(bitmap->Scanline(height - 1 - i), p, copy);
    // A flag of 0 means the alpha rows are to be read. A flag of 1 marks the alpha as Full: the
    // rows are skipped and the channel removed. Either way p ends at the palette.
    if (image->HasAlpha && *p == 0) {
        ++p;
        TIEBitmap* alpha = bitmap->GetAlphaChannel();
        alpha->Full = false;
        const int64_t alphaLen = IEBitmapRowLen(image->Width, 8, 32);
        const size_t alphaCopy = static_cast<size_t>(std::min<int64_t>(alphaLen, alpha->RowLen()));
        for (int32_t i = 0; i < height; ++i, p += alphaLen)
            std::memcpy(alpha->Scanline(height - 1 - i), p, alphaCopy);
    } else {
        if (image->HasAlpha)
            p += 1 + static_cast<int64_t>(height) * IEBitmapRowLen(image->Width, 8, 32);
        bitmap->RemoveAlphaChannel();
    }
    if (image->PixelFormat == ie8pal) {
        for (int32_t i = 0; i < 256; ++i, p += 3)
            bitmap->SetPalette(i, TRGB{p[0], p[1], p[2]});
    }
    return true;
}

// The same shape is overwritten in place. Another shape takes new space while the old is still
// held, so a failure loses nothing but both regions must fit at once.
bool TIEVirtualImageList::StoreBitmap(TIEVirtualImageInfo* image, TIEBitmap* bitmap)
{
    if (!image || !bitmap || bitmap->Width() < 1 || bitmap->Height() < 1)
        return false;
    if (bitmap->Location() == ieTBitmap)
        bitmap->SyncFromTBitmap();
    const bool hasAlpha = bitmap->HasAlphaChannel();
    if (bitmap->Width() != image->Width || bitmap->Height() != image->Height || bitmap->BitCount() != image->BitCount
        || bitmap->PixelFormat() != image->PixelFormat || hasAlpha != image->HasAlpha) {
        // The old view must go before CarveImage changes Offset, or it would stand for the wrong
        // region.
        UnmapImage(image);
        const TIEVirtualImageInfo old = *image;
        if (!CarveImage(image, bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(),
                        hasAlpha)) {
            // Nothing changed: the image keeps its old space and shape.
            image->Offset = old.Offset;
            image->Size = old.Size;
            image->HasAlpha = old.HasAlpha;
            image->Width = old.Width;
            image->Height = old.Height;
            image->BitCount = old.BitCount;
            image->PixelFormat = old.PixelFormat;
            image->OriginalWidth = old.OriginalWidth;
            image->OriginalHeight = old.OriginalHeight;
            image->Shown = old.Shown;
            return false;
        }
        // The new data lies elsewhere; the old space is free once the new one is taken.
        FreeSpace(old.Offset, old.Size);
        image->OriginalWidth = old.OriginalWidth;
        image->OriginalHeight = old.OriginalHeight;
        image->Shown = old.Shown;
    } else if (!MapImage(image, ieFileBufferRead | ieFileBufferWrite)) {
        return false;
    }
    WriteData(image, bitmap);
    return true;
}

// Hands out one shared bitmap per image and counts its holders, so a successful call needs a
// matching release. The list owns the bitmap; the pointer holds until the last release or Delete.
TIEBitmap* TIEVirtualImageList::GetBitmap(TIEVirtualImageInfo* image)
{
    if (!image)
        return nullptr;
    const int32_t at = FindShown(image);
    if (at >= 0) {
        ++shown_[static_cast<size_t>(at)].RefCount;
        return shown_[static_cast<size_t>(at)].Bitmap.get();
    }
    auto bitmap = std::make_unique<TIEBitmap>();
    if (!LoadBitmap(image, bitmap.get()))
        return nullptr;
    TIEBitmap* result = bitmap.get();
    shown_.push_back({image, std::move(bitmap), 1});
    image->Shown = true;
    return result;
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool writeBack)
{
    if (!bitmap)
        return;
    const int32_t at = FindShown(bitmap);
    if (at < 0)
        return;
    ShownEntry& entry = shown_[static_cast<size_t>(at)];
    if (bitmap->Location() == ieTBitmap)
        bitmap->SyncFromTBitmap();
    // With two holders the first release leaves 1 and the bitmap stays; the second frees it.
    // Write-back happens on whichever release asks for it, and edits not written back by then are
    // lost.
    --entry.RefCount;
    if (writeBack)
        StoreBitmap(entry.Image, bitmap);
    if (entry.RefCount <= 0) {
        entry.Image->Shown = false;
        shown_.erase(shown_.begin() + at);
    }
}

void TIEVirtualImageList::ReleaseBitmapByHandle(TIEVirtualImageInfo* image, bool writeBack)
{
    const int32_t at = FindShown(image);
    if (at >= 0)
        ReleaseBitmap(shown_[static_cast<size_t>(at)].Bitmap.get(), writeBack);
}

// Removes the image whatever its RefCount, so a pointer from GetBitmap dies here too. Unmapping
// must come before the erase, which destroys the record that mapped_ points to.
void TIEVirtualImageList::Delete(TIEVirtualImageInfo* image)
{
    if (!image)
        return;
    FreeSpace(image->Offset, image->Size);
    const int32_t at = FindShown(image);
    if (at >= 0)
        shown_.erase(shown_.begin() + at);
    UnmapImage(image);
    images_.erase(image->ownPos_);
    if (images_.empty()) {
        // The last image gone: back to one growth step, so that a long-lived list does not keep
        // the largest store it ever needed.
        freeBlocks_.clear();
        endPosition_ = 0;
        UnmapAll();
        storeSize_ = growthStep_;
        bool resized = false;
        if (store_.IsAllocated()) {
            try {
                store_.Resize(storeSize_);
                resized = true;
            } catch (const std::exception& e) {
                CoreTrace("image list", e.what());
            }
        }
        // No image depends on the old contents, so a store that can't be resized is replaced.
        if (!resized)
            ResetStore();
    }
}

// A shown bitmap may have been resized since loading, so its size wins over the record's. The
// image must not be null.
int32_t TIEVirtualImageList::ImageWidth(TIEVirtualImageInfo* image)
{
    const int32_t at = FindShown(image);
    return at >= 0 ? shown_[static_cast<size_t>(at)].Bitmap->Width() : image->Width;
}

int32_t TIEVirtualImageList::ImageHeight(TIEVirtualImageInfo* image)
{
    const int32_t at = FindShown(image);
    return at >= 0 ? shown_[static_cast<size_t>(at)].Bitmap->Height() : image->Height;
}

int32_t TIEVirtualImageList::ImageBitCount(TIEVirtualImageInfo* image)
{
    const int32_t at = FindShown(image);
    return at >= 0 ? shown_[static_cast<size_t>(at)].Bitmap->BitCount() : image->BitCount;
}

TIEPixelFormat TIEVirtualImageList::ImagePixelFormat(TIEVirtualImageInfo* image)
{
    const int32_t at = FindShown(image);
    return at >= 0 ? shown_[static_cast<size_t>(at)].Bitmap->PixelFormat() : image->PixelFormat;
}

// Returns the start of the bottom row, in the shown bitmap or else in the mapped view. That view
// may be a private copy, so writes through it needn't reach the store, and it lasts until the
// image is unmapped.
void* TIEVirtualImageList::ImageBits(TIEVirtualImageInfo* image)
{
    if (!image)
        return nullptr;
    if (image->Shown) {
        const int32_t at = FindShown(image);
        if (at < 0)
            return nullptr;
        TIEBitmap* b = shown_[static_cast<size_t>(at)].Bitmap.get();
        return b->Scanline(b->Height() - 1);
    }
    if (!MapImage(image, ieFileBufferRead))
        return nullptr;
    return image->Data;
}

void* TIEVirtualImageList::ImageAlphaBits(TIEVirtualImageInfo* image)
{
    if (!image || !image->HasAlpha)
        return nullptr;
    if (image->Shown) {
        const int32_t at = FindShown(image);
        if (at < 0)
            return nullptr;
        TIEBitmap* b = shown_[static_cast<size_t>(at)].Bitmap.get();
        if (!b->HasAlphaChannel())
            return nullptr;
        TIEBitmap* alpha = b->GetAlphaChannel();
        return alpha->Scanline(alpha->Height() - 1);
    }
    if (!MapImage(image, ieFileBufferRead))
        return nullptr;
    uint8_t* flag = image->Data + static_cast<int64_t>(image->Height) * IEBitmapRowLen(image->Width, image->BitCount, 32);
    // nullptr here means the stored alpha is marked Full, not that the image lacks a channel.
    return *flag == 0 ? flag + 1 : nullptr;
}

int32_t TIEVirtualImageList::IndexOfShown(TIEVirtualImageInfo* image) const
{
    return FindShown(image);
}

// Gives -1 when the image has no shown bitmap, which callers take as the sign to use the record or
// the store.
int32_t TIEVirtualImageList::FindShown(const TIEVirtualImageInfo* image) const
{
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].Image == image)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TIEVirtualImageList::FindShown(const TIEBitmap* bitmap) const
{
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].Bitmap.get() == bitmap)
            return static_cast<int32_t>(i);
    return -1;
}
