// Many small images (thumbnails) packed one after another in a single backing store, a private
// temporary file, of which only a few are mapped into memory at a time. Space of deleted images
// is reused first fit; an image keeps its offset for its whole life.
//
// Layout of one image's data: the pixel rows, last row first, each IEBitmapRowLen(width, bits, 32)
// bytes; with an alpha channel, its all-maximum flag (one byte) and its rows, last row first; for
// a paletted image, its 256 palette entries (blue, green, red).
//
// The list takes no lock: one list is used from one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"

class TIEVirtualImageList;

// One stored image: the handle that callers hold. Valid from AddBitmap until Delete.
struct TIEVirtualImageInfo {
    int64_t Offset = 0;
    int64_t Size = 0;
    uint8_t* Data = nullptr;  // the data while mapped, else nullptr
    bool Shown = false;       // a TIEBitmap holds this image for a caller
    int32_t OriginalWidth = 0;   // size of the picture the image was made from
    int32_t OriginalHeight = 0;
    bool HasAlpha = false;
    uint8_t Access = 0;  // ieFileBufferRead / ieFileBufferWrite, as mapped
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitCount = 0;
    TIEPixelFormat PixelFormat = ieNone;

private:
    friend class TIEVirtualImageList;
    void* mapBase_ = nullptr;  // page-aligned start of a file mapping
    size_t mapLength_ = 0;
    bool heapMapped_ = false;  // mapped through the file buffer (memory store)
    bool copied_ = false;      // a read-only copy of the file's bytes
    std::list<TIEVirtualImageInfo*>::iterator mappedPos_;
    std::list<std::unique_ptr<TIEVirtualImageInfo>>::iterator ownPos_;
};

class TIEVirtualImageList {
public:
    // name: prefix of the temporary file's name; toFile: a temporary file (else memory). When no
    // temporary file can be made the list keeps its images in memory instead.
    TIEVirtualImageList(const std::string& name, bool toFile);
    ~TIEVirtualImageList();
    TIEVirtualImageList(const TIEVirtualImageList&) = delete;
    TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

    // Stores a copy of the bitmap's pixels (and alpha channel of a TIEBitmap). nullptr when the
    // space for it cannot be had; nothing is stored then.
    TIEVirtualImageInfo* AddBitmap(TIEBaseBitmap* bitmap);
    // The image as a TIEBitmap the caller may change and hand back with ReleaseBitmap. Asked again
    // for the same image before its release, the same bitmap (reference counted). nullptr when the
    // image cannot be read.
    TIEBitmap* GetBitmap(TIEVirtualImageInfo* image);
    // Drops one reference of a bitmap from GetBitmap, first storing it back when writeBack; the
    // last reference frees it. Unknown bitmaps are ignored.
    void ReleaseBitmap(TIEBitmap* bitmap, bool writeBack);
    void ReleaseBitmapByHandle(TIEVirtualImageInfo* image, bool writeBack);
    // Copies the stored image into bitmap (re-allocated when its shape differs). False when the
    // image cannot be read; bitmap is then unchanged.
    bool LoadBitmap(TIEVirtualImageInfo* image, TIEBitmap* bitmap);
    // Writes bitmap over the stored image; a bitmap of another shape moves the image to new space
    // (the old space is reused later). False when no space could be had.
    bool StoreBitmap(TIEVirtualImageInfo* image, TIEBitmap* bitmap);
    // Frees the image and its space; the handle is invalid afterwards.
    void Delete(TIEVirtualImageInfo* image);

    // Answered from the shown bitmap while there is one, else from the record.
    int32_t ImageWidth(TIEVirtualImageInfo* image);
    int32_t ImageHeight(TIEVirtualImageInfo* image);
    int32_t ImageBitCount(TIEVirtualImageInfo* image);
    TIEPixelFormat ImagePixelFormat(TIEVirtualImageInfo* image);

    int32_t GetOriginalWidth(TIEVirtualImageInfo* image) const { return image->OriginalWidth; }
    int32_t GetOriginalHeight(TIEVirtualImageInfo* image) const { return image->OriginalHeight; }
    void SetOriginalWidth(TIEVirtualImageInfo* image, int32_t value) { image->OriginalWidth = value; }
    void SetOriginalHeight(TIEVirtualImageInfo* image, int32_t value) { image->OriginalHeight = value; }

    // Address of the stored rows (the last row first). While shown: the shown bitmap's last row.
    void* ImageBits(TIEVirtualImageInfo* image);
    // Address of the stored alpha rows; nullptr without alpha or when it is all opaque.
    void* ImageAlphaBits(TIEVirtualImageInfo* image);
    int32_t IndexOfShown(TIEVirtualImageInfo* image) const;

    // Maps the image's data with the access (ieFileBufferRead, ieFileBufferWrite or both),
    // unmapping the least recently used images beyond the limit. False on failure.
    bool MapImage(TIEVirtualImageInfo* image, uint8_t access);

    // Images mapped at once are at most MappedLimit() + 1.
    int32_t MappedLimit() const { return mappedLimit_; }
    void SetMappedLimit(int32_t value) { mappedLimit_ = value < 0 ? 0 : value; }
    int32_t MappedCount() const { return static_cast<int32_t>(mapped_.size()); }
    int32_t ImageCount() const { return static_cast<int32_t>(images_.size()); }
    int64_t StoreSize() const { return storeSize_; }
    int64_t EndPosition() const { return endPosition_; }
    int64_t GrowthStep() const { return growthStep_; }
    int32_t FreeBlockCount() const { return static_cast<int32_t>(freeBlocks_.size()); }
    bool ToFile() const { return toFile_; }

private:
    struct FreeBlock {
        int64_t Offset;
        int64_t Size;
    };
    struct ShownEntry {
        TIEVirtualImageInfo* Image;
        std::unique_ptr<TIEBitmap> Bitmap;
        int32_t RefCount;
    };

    // Finds space for an image of the given shape and fills the record; false when none.
    bool CarveImage(TIEVirtualImageInfo* image, int32_t width, int32_t height, int32_t bitCount,
                    TIEPixelFormat format, bool hasAlpha);
    bool GrowStore(int64_t needed);
    void UnmapImage(TIEVirtualImageInfo* image);
    void UnmapAll();
    void FreeSpace(int64_t offset, int64_t size);
    // Writes the bitmap's rows (and alpha, palette) into the mapped data.
    static void WriteData(TIEVirtualImageInfo* image, TIEBaseBitmap* bitmap);
    int32_t FindShown(const TIEVirtualImageInfo* image) const;
    int32_t FindShown(const TIEBitmap* bitmap) const;
    void ResetStore();

    TIEFileBuffer store_;
    bool toFile_;
    int fd_ = -1;  // the temporary file that mappings come from; -1 for the memory store
    int64_t storeSize_ = 0;
    std::list<std::unique_ptr<TIEVirtualImageInfo>> images_;
    std::list<TIEVirtualImageInfo*> mapped_;  // least recently used first
    std::vector<FreeBlock> freeBlocks_;       // in the order they were freed
    int64_t endPosition_ = 0;
    int64_t growthStep_ = 262144;
    int32_t mappedLimit_ = 10;
    std::vector<ShownEntry> shown_;
    int64_t lastSize_ = 0;
    std::string name_;
};
