// Helpers shared by the resampling engine's source files; not for other users.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEIOProgress.h"

namespace ieresample {

inline uint8_t ClampByte(int32_t v)
{
    return v < 0 ? 0 : (v < 256 ? static_cast<uint8_t>(v) : 255);
}

// Row addresses of a bitmap. Workers must not call Scanline concurrently, so a threaded pass
// takes every address on the calling thread first (Cache); otherwise each row is asked for
// when needed, which also serves images kept in a temporary file (one mapped row at a time).
class TRows {
public:
    explicit TRows(TIEBitmap* bitmap) : bitmap_(bitmap) {}
    void Cache()
    {
        const int32_t h = bitmap_->Height();
        rows_.resize(static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y)
            rows_[static_cast<size_t>(y)] = static_cast<uint8_t*>(bitmap_->Scanline(y));
    }
    uint8_t* operator()(int32_t y) const
    {
        return rows_.empty() ? static_cast<uint8_t*>(bitmap_->Scanline(y)) : rows_[static_cast<size_t>(y)];
    }

private:
    TIEBitmap* bitmap_;
    std::vector<uint8_t*> rows_;
};

inline bool InTempFile(TIEBitmap* b)
{
    return b->Location() == ieTempFile;
}

// The engine's rule for worker threads: more than one processor, no progress handler, every
// side at least minSide (source) and minDestSide (destination), neither image in a temporary file.
bool ThreadsAllowed(TIEBitmap* source, TIEBitmap* dest, const TIEProgressEvent& onProgress,
                    int32_t minSide = 300, int32_t minDestSide = 300);

}  // namespace ieresample
