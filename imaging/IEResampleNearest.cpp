/*
 * Scales bitmaps by picking source pixels without blending, and drives the joint scaling of a
 * colour image and its alpha channel. IEResampleWithAlpha is the entry for the joint case: it
 * overwrites hidden colours through IEFillTransparentPixels, sends the colour image to the
 * resampler that suits the filter and format, then scales the alpha channel as a bitmap of its
 * own. The colour pass must run first, because the alpha channel takes its size from the finished
 * destination.
 */
#include "imaging/IEResampleNearest.h"

#include <cstring>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"

void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (!Source || !Dest || Source == Dest || Source->IsEmpty() || Dest->IsEmpty())
        return;
    // Pixels are copied as raw bytes or bits with no conversion, so the two formats have to match.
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
    // Source columns are worked out once and reused for each row. Widths 10 to 4 give columns 0,
    // 2, 5, 7; sw is 64-bit, so the product cannot overflow 32 bits.
    for (int32_t x = 0; x < dw; ++x)
        columns[size_t(x)] = static_cast<int32_t>(x * sw / dw);
    // The source row is copied first: with file-backed images only one row of each is mapped.
    std::vector<uint8_t> src(static_cast<size_t>(Source->RowLen()));
    int64_t loaded = -1;
    for (int32_t y = 0; y < dh; ++y) {
        const int64_t sy = y * sh / dh;
        // When enlarging, neighbouring rows share a source row: heights 2 to 4 give 0, 0, 1, 1, so
        // only two rows are loaded.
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
                // The loop below only sets bits, so the row must start as zeros.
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
        // The value stays below 100: with 4 rows the last report is 100 / 4.5 * 3, cut to 66.
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>((100 / (dh + 0.5)) * y));
    }
}

void IEFillTransparentPixels(TIEBitmap* Bitmap, int32_t Color)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24BGR)
        return;
    // Asked before GetAlphaChannel, which gives a bitmap without a channel a new one; afterwards
    // the two cases would look alike.
    const bool had = Bitmap->HasAlphaChannel();
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    if (!had || alpha == nullptr || alpha->Full)
        return;
    // Bytes in memory order, blue first: 0xFF0000 becomes 0, 0, 255, which is red.
    const uint8_t triple[3] = {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
                               static_cast<uint8_t>((Color >> 16) & 0xFF)};
    const int32_t w = Bitmap->Width();
    std::vector<uint8_t> a(static_cast<size_t>(w));
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        std::memcpy(a.data(), alpha->Scanline(y), a.size());
        auto* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            if (a[static_cast<size_t>(x)] == 0)
                std::memcpy(row + static_cast<size_t>(x) * 3, triple, 3);
    }
}

void IEResampleWithAlpha(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter,
                         const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->IsEmpty() || Dest->Width() < 1 ||
        Dest->Height() < 1)
        return;
    const bool alpha = Source->HasAlphaChannel();
    if (alpha)
        IEFillTransparentPixels(Source, 0x808080);
    if (Filter == rfNone) {
        // IEResampleNearest refuses differing formats, so Dest is reallocated at its own size in
        // the source format first.
        if (Dest->PixelFormat() != Source->PixelFormat())
            Dest->Allocate(Dest->Width(), Dest->Height(), Source->PixelFormat());
        IEResampleNearest(Source, Dest, Sender, OnProgress);
    } else if (Source->PixelFormat() == ie1bit) {
        const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
        const TIEPixelFormat f = project ? ie1bit : ie24BGR;
        if (Dest->PixelFormat() != f)
            Dest->Allocate(Dest->Width(), Dest->Height(), f);
        IEResample1Bit(Source, Dest, Filter);
    } else {
        ResampleTwoPass(Source, Dest, Filter, OnProgress, Sender);
    }
    if (!alpha)
        return;
    TIEBitmap* from = Source->GetAlphaChannel();
    TIEBitmap* to = Dest->GetAlphaChannel();
    if (from == nullptr || to == nullptr)
        return;
    if (to->Width() != Dest->Width() || to->Height() != Dest->Height())
        to->Allocate(Dest->Width(), Dest->Height(), ie8gray);
    // The alpha pass gets no progress handler, so progress does not start again from zero after
    // the colour pass.
    if (Filter == rfNone)
        IEResampleNearest(from, to);
    else
        IEResample8Bit(from, to, Filter);
    to->Full = from->Full;
}
