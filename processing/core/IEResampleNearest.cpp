/*
 * Fills the destination row by row from one copied source row at a time, looking up each source
 * column in a table built once. Pixels move as plain groups of bytes, so their meaning does not
 * matter, except at one bit per pixel, where single bits are tested and set.
 */
#include "processing/core/IEResampleNearest.h"

#include <cstring>
#include <vector>

#include "imaging/TIEBitmap.h"

void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (!Source || !Dest || Source == Dest || Source->IsEmpty() || Dest->IsEmpty())
        return;
    const TIEPixelFormat format = Source->PixelFormat();
    if (Dest->PixelFormat() != format)
        return;
    const int64_t sw = Source->Width(), sh = Source->Height();
    const int32_t dw = Dest->Width(), dh = Dest->Height();
    if (format == ie8pal)
        Source->CopyPaletteTo(Dest);
    const int32_t bits = Source->BitCount();
    const size_t bytes = size_t(bits / 8);
    std::vector<int32_t> columns(static_cast<size_t>(dw));
    // The division truncates, so 10 source columns shrunk to 4 give 0, 2, 5 and 7, and the last
    // index stays below the source width.
    for (int32_t x = 0; x < dw; ++x)
        columns[size_t(x)] = static_cast<int32_t>(x * sw / dw);
    // The source row is copied first: with file-backed images only one row of each is mapped.
    std::vector<uint8_t> src(static_cast<size_t>(Source->RowLen()));
    int64_t loaded = -1;
    for (int32_t y = 0; y < dh; ++y) {
        const int64_t sy = y * sh / dh;
        // An enlargement repeats source rows; the copy in src is reused until the row index
        // changes.
        if (sy != loaded) {
            const void* row = Source->Scanline(int32_t(sy));
            if (!row)
                return;
            std::memcpy(src.data(), row, src.size());
            loaded = sy;
        }
        auto* d = static_cast<uint8_t*>(Dest->GetRow(y));
        if (d) {
            if (bits == 1) {
                // The loop below only sets bits, so the row has to start cleared.
                std::memset(d, 0, static_cast<size_t>(Dest->RowLen()));
                for (int32_t x = 0; x < dw; ++x) {
                    const int32_t sx = columns[size_t(x)];
                    if (src[size_t(sx >> 3)] & (0x80 >> (sx & 7)))
                        d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            } else {
                for (int32_t x = 0; x < dw; ++x)
                    std::memcpy(d + size_t(x) * bytes, src.data() + size_t(columns[size_t(x)]) * bytes, bytes);
            }
        }
        Dest->FreeRow(y);
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(int64_t(y + 1) * 100 / dh));
    }
}
