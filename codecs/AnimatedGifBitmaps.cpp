// The animated GIF image and platform bitmaps: frames and the still picture as bitmaps, frames
// made from icons and from pictures that draw themselves, colour tables to and from the
// program's palettes.
#include "codecs/AnimatedGifImage.h"

#include "codecs/GifColorReduction.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/core/TBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// An 8-bit bitmap of width x height whose colour table is the palette (RGB triples).
void MakePalettedBitmap(TBitmap& bitmap, int32_t width, int32_t height, const std::vector<uint8_t>& palette)
{
    // The format is switched while the bitmap is a single pixel, so that a picture it held before
    // need not be converted at full size.
    bitmap.SetSize(1, 1);
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(width, height);
    // Only whole triples count, and at most 256 of them: 7 bytes give two entries, 770 bytes give
    // 256.
    std::vector<TPaletteEntry> table;
    for (size_t i = 0; i + 2 < palette.size() && table.size() < 256; i += 3)
        table.push_back({palette[i], palette[i + 1], palette[i + 2], 0});
    bitmap.SetPaletteEntries(table.data(), int32_t(table.size()));
}

// Rounded as the platform's multiply-then-divide rounds.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c) { return (a * b + c / 2) / c; }

}  // namespace

// --- Colour tables and palettes ------------------------------------------------------------

void TGIFColorMap::LoadFromPalette(const std::vector<uint8_t>& palette)
{
    Clear();
    const int32_t count = int32_t(std::min<size_t>(palette.size() / 3, 256));
    // An empty palette leaves the map cleared and returns before the notification below.
    if (count == 0)
        return;
    // The bytes are copied straight into data_, so the room is made first; count_ follows once the
    // entries are in place.
    Grow(count);
    std::copy(palette.begin(), palette.begin() + size_t(count) * 3, data_.begin());
    count_ = count;
    NotifyChange();
}

// Takes the first count_ entries, three bytes each, whatever data_ holds beyond them. An empty map
// gives an empty palette.
std::vector<uint8_t> TGIFColorMap::MakePalette() const
{
    return std::vector<uint8_t>(data_.begin(), data_.begin() + size_t(count_) * 3);
}

// Replaces the map with at most 256 of the bitmap's entries, dropping their flags byte. Unlike
// LoadFromPalette, it notifies even when there is nothing to load.
void TGIFColorMap::LoadFromBitmapColorTable(const TBitmap& bitmap)
{
    Clear();
    const int32_t count = std::clamp(bitmap.PaletteCount(), 0, 256);
    Grow(count);
    for (int32_t i = 0; i < count; ++i) {
        const TPaletteEntry& e = bitmap.Palette()[i];
        data_[size_t(i) * 3] = e.peRed;
        data_[size_t(i) * 3 + 1] = e.peGreen;
        data_[size_t(i) * 3 + 2] = e.peBlue;
    }
    count_ = count;
    NotifyChange();
}

// --- Frames and bitmaps --------------------------------------------------------------------

std::vector<uint8_t> TGIFSubImage::FramePalette()
{
    // The web palette goes ahead of the frame's own map because AssignTo writes web colour indices
    // for dithered pixels.
    if (image_->IsDitherActive())
        return WebPaletteEntries();
    if (ColorMap.Count() > 0)
        return ColorMap.MakePalette();
    return image_->GetPalette();
}

// Gives dest the frame as an 8-bit bitmap at the frame's own size, without its place on the
// screen. An empty frame makes dest 0 x 0. Without dithered colours the stored indices are copied
// unchanged; otherwise each colour is turned into its web palette index.
void TGIFSubImage::AssignTo(TBitmap& dest)
{
    if (Empty()) {
        dest.SetSize(0, 0);
        return;
    }
    MakePalettedBitmap(dest, Width, Height, FramePalette());
    const std::vector<uint32_t>* dithered = nullptr;
    if (image_->IsDitherActive() && !FrameColors().dithered.empty())
        dithered = &FrameColors().dithered;
    const std::vector<uint8_t>& pixels = Pixels();
    for (int32_t y = 0; y < Height; ++y) {
        auto* row = static_cast<uint8_t*>(dest.ScanLine(y));
        const size_t at = size_t(y) * Width;
        if (!dithered) {
            std::memcpy(row, pixels.data() + at, size_t(Width));
            continue;
        }
        // Dithered colours are web colours; a transparent pixel keeps its table colour and
        // takes the fill index made from it.
        for (int32_t x = 0; x < Width; ++x) {
            // The top byte tells opaque from transparent, the rest is red, green and blue. Web
            // levels are 51 apart, so opaque 0xFF336699 has levels 1, 2 and 3 and gets 36 + 12 + 3
            // = 51; with a top byte of 0 the same colour gets 52.
            const uint32_t c = (*dithered)[at + size_t(x)];
            const int32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            row[x] = c >> 24 ? uint8_t(r / 51 * 36 + g / 51 * 6 + b / 51)
                             : uint8_t(std::min(255, MulDivRounded(36, r, 51) + MulDivRounded(6, g, 51) + b / 51 + 1));
        }
    }
}

// Flattens the icon onto black and keeps its full transparency as a mask. The frame is cleared
// first, so an empty icon or a failed allocation leaves it without a picture.
void TGIFSubImage::AssignIcon(TIEBitmap& icon)
{
    Clear();
    if (icon.IsEmpty())
        return;
    const int32_t w = icon.Width(), h = icon.Height();
    TIEBitmap drawn;
    if (!drawn.Allocate(w, h, ie24BGR))
        throw GIFException("no memory for the icon's picture");
    std::vector<TRGB> row(static_cast<size_t>(w));
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    // Without an alpha channel every pixel counts as fully opaque and the mask stays zero.
    TIEBitmap* alpha = icon.HasAlphaChannel() ? icon.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < h; ++y) {
        IEGetRowAsRGB(&icon, y, row.data());
        const auto* a = alpha ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
        auto* out = static_cast<TRGB*>(drawn.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            // Adding 127 rounds the blend to the nearest value: 200 at opacity 128 gives 25727 /
            // 255 = 100.
            const int32_t opacity = a ? a[x] : 255;
            // Drawn over the black of a new bitmap.
            out[x] = {uint8_t((row[size_t(x)].b * opacity + 127) / 255), uint8_t((row[size_t(x)].g * opacity + 127) / 255),
                      uint8_t((row[size_t(x)].r * opacity + 127) / 255)};
            // Only opacity 0 becomes transparent. A pixel of opacity 1 stays in the picture,
            // almost black.
            mask[size_t(y) * w + x] = opacity == 0;
        }
    }
    // The mask applies to the picture just assigned, so it comes second.
    AssignBitmap(drawn);
    AddMask(mask);
}

// Finds the transparent parts by having draw paint the same picture twice, on black and on white.
// The callback must therefore paint alike on both calls and leave bare whatever is to be
// transparent. A size of zero or less just clears the frame.
void TGIFSubImage::AssignDrawing(int32_t width, int32_t height, const std::function<bool(TIEBitmap&)>& draw)
{
    Clear();
    if (width <= 0 || height <= 0)
        return;
    TIEBitmap onBlack, onWhite;
    if (!onBlack.Allocate(width, height, ie24BGR) || !onWhite.Allocate(width, height, ie24BGR))
        throw GIFException("no memory for the drawing's picture");
    onWhite.Fill(0xFFFFFF);
    if (!draw(onBlack) || !draw(onWhite))
        throw GIFException("the picture could not be drawn");
    // What the drawing did not paint shows the background: where the two differ.
    std::vector<uint8_t> mask(size_t(width) * height, 0);
    // An unpainted pixel is 00 00 00 on one side and FF FF FF on the other, so it is masked. A
    // half-covered one also differs, as the background shows through, and becomes wholly
    // transparent.
    for (int32_t y = 0; y < height; ++y) {
        const auto* b = static_cast<const uint8_t*>(onBlack.Scanline(y));
        const auto* w = static_cast<const uint8_t*>(onWhite.Scanline(y));
        for (int32_t x = 0; x < width; ++x)
            mask[size_t(y) * width + x] = std::memcmp(b + 3 * x, w + 3 * x, 3) != 0;
    }
    AssignBitmap(onBlack);
    AddMask(mask);
}

// --- The still picture ---------------------------------------------------------------------

std::unique_ptr<TBitmap> TGIFImage::GetStillBitmap()
{
    // Null stands for an image without frames; AssignTo relies on that to empty its target.
    if (Images.empty())
        return nullptr;
    auto still = std::make_unique<TBitmap>();
    TGIFSubImage& first = *Images[0];
    // A first frame of the screen's size is taken as it is, with its own palette, so no colours
    // have to be matched.
    if (first.Width == Header.ScreenWidth && first.Height == Header.ScreenHeight) {
        first.AssignTo(*still);
        return still;
    }
    // A few header bytes may claim a huge screen: it is held to the limit of any picture.
    if (int64_t(Width()) * Height() > IEMaxPixelBytes)
        throw GIFException("the logical screen is beyond the picture size limit");
    // From here the bitmap has the screen's size and the image's palette, and the frame is copied
    // into its place.
    const std::vector<uint8_t> palette = GetPalette();
    MakePalettedBitmap(*still, Width(), Height(), palette);
    if (first.Empty())
        return still;
    TBitmap frame;
    first.AssignTo(frame);
    // The frame's colours on the image's palette: the same index where the palettes agree,
    // else the nearest entry.
    std::array<uint8_t, 256> toStill{};
    const TSlowColorLookup nearest(palette);
    for (int32_t i = 0; i < frame.PaletteCount(); ++i) {
        const TPaletteEntry& e = frame.Palette()[i];
        // The same index is tried before any search, so with equal colours at 3 and 7 a pixel of 7
        // stays 7. An index beyond the image's palette goes to the search.
        if (size_t(i) * 3 + 2 < palette.size() && palette[size_t(i) * 3] == e.peRed &&
            palette[size_t(i) * 3 + 1] == e.peGreen && palette[size_t(i) * 3 + 2] == e.peBlue) {
            toStill[size_t(i)] = uint8_t(i);
        } else {
            uint8_t r = e.peRed, g = e.peGreen, b = e.peBlue;
            toStill[size_t(i)] = uint8_t(nearest.Lookup(r, g, b));
        }
    }
    // The frame is cut at the screen's edges: at Left 80 and Width 50 on a screen 100 wide, right
    // is 100 and 20 columns are copied. A frame starting beyond the edge copies nothing.
    const int32_t right = std::min<int32_t>(first.Left + first.Width, Width());
    const int32_t bottom = std::min<int32_t>(first.Top + first.Height, Height());
    for (int32_t y = first.Top; y < bottom; ++y) {
        const auto* in = static_cast<const uint8_t*>(frame.ScanLine(y - first.Top));
        auto* out = static_cast<uint8_t*>(still->ScanLine(y));
        for (int32_t x = first.Left; x < right; ++x)
            out[x] = toStill[in[x - first.Left]];
    }
    return still;
}

// The still picture is built completely before dest is touched, so an exception on the way leaves
// dest as it was.
void TGIFImage::AssignTo(TBitmap& dest)
{
    if (std::unique_ptr<TBitmap> still = GetStillBitmap())
        dest.Assign(*still);
    else
        dest.SetSize(0, 0);
}
