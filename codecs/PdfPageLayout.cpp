/*
 * Works out where an image and its white margins fall on a PDF page. The record's values become a
 * page setup, which with the image size gives the paper frame; the frame decides the slicing, and
 * each page's piece and placement follow from these. Pieces are measured in picture pixels, and
 * PdfPlacement turns them into points. No state is kept between calls, so a caller passes the same
 * frame, slicing and setup for all pages of an image.
 */
#include "codecs/PdfPageLayout.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int32_t Round(double v)
{
    return static_cast<int32_t>(std::lround(v));
}

// Splits free space between the two sides (centred) or gives it all to the far side.
void SplitFree(int32_t free, int32_t nearMargin, int32_t farMargin, bool centred, int32_t& nearPad, int32_t& farPad)
{
    // Odd free space gives its extra pixel to the far side: free 101 with margins of 10 gives 60
    // and 61. A negative free eats into both margins, but no pad drops below 0.
    if (centred) {
        nearPad = std::max(0, nearMargin + free / 2);
        farPad = std::max(0, free - free / 2 + farMargin);
    } else {
        nearPad = nearMargin;
        farPad = std::max(0, free + farMargin);
    }
}

}  // namespace

TPdfPageSetup PdfPageSetupOf(const TIOParamsVals& p)
{
    TPdfPageSetup s;
    s.PageSize = p.PDF_TOBREL_PAGESIZE >= 0 && p.PDF_TOBREL_PAGESIZE <= 2 ? p.PDF_TOBREL_PAGESIZE : 0;
    s.Landscape = p.PDF_Tobrel_Landscape;
    s.Centered = p.PDF_TOBREL_PAGECENTERED;
    s.TopMils = std::max(0, p.PDF_TOBREL_TOP);
    s.BottomMils = std::max(0, p.PDF_TOBREL_BOTTOM);
    s.LeftMils = std::max(0, p.PDF_TOBREL_LEFT);
    s.RightMils = std::max(0, p.PDF_TOBREL_RIGHT);
    s.Quality = p.PDF_TOBREL_QUALITY >= 0 && p.PDF_TOBREL_QUALITY <= 3 ? p.PDF_TOBREL_QUALITY : 0;
    s.Gray = p.PDF_TOBREL_GRAY;
    s.ShowPageNumber = p.PDF_TOBREL_SHOWPAGEN;
    s.ShowDate = p.PDF_TOBREL_SHOWDATE;
    s.ShowTime = p.PDF_TOBREL_SHOWTIME;
    return s;
}

int32_t PdfSetupJpegQuality(int32_t quality)
{
    switch (quality) {
    case 1: return 90;
    case 2: return 75;
    case 3: return 50;
    default: return 0;
    }
}

TPdfPageFrame PdfPageFrame(const TPdfPageSetup& s, int32_t w, int32_t h)
{
    TPdfPageFrame f;
    // An image-sized page takes 96 pixels as an inch and has no margins: 960 x 480 pixels make 720
    // x 360 points. The floor of 1 keeps a tiny image from giving a page without extent.
    if (s.PageSize == 0) {
        f.LikeImage = true;
        f.WidthIn = w / 96.0;
        f.HeightIn = h / 96.0;
        f.WidthPt = std::max(1, Round(w / 96.0 * 72));
        f.HeightPt = std::max(1, Round(h / 96.0 * 72));
        return f;
    }
    // The inch sizes are the rounded ones the user sees; A4 is 596 points across, not 595.
    const bool a4 = s.PageSize == 1;
    const double longIn = a4 ? 11.7 : 11, shortIn = a4 ? 8.3 : 8.5;
    const int32_t longPt = a4 ? 842 : 792, shortPt = a4 ? 596 : 612;
    f.WidthIn = s.Landscape ? longIn : shortIn;
    f.HeightIn = s.Landscape ? shortIn : longIn;
    f.WidthPt = s.Landscape ? longPt : shortPt;
    f.HeightPt = s.Landscape ? shortPt : longPt;
    // Margins follow the rounded inch sizes, about 71.97 points per inch down an A4 portrait page,
    // so 300 mils become 22 points. The cap leaves at least a third of the page between two large
    // margins.
    const double perInchV = f.HeightPt / f.HeightIn, perInchH = f.WidthPt / f.WidthIn;
    f.TopPt = std::min(Round(s.TopMils / 1000.0 * perInchV), f.HeightPt / 3);
    f.BottomPt = std::min(Round(s.BottomMils / 1000.0 * perInchV), f.HeightPt / 3);
    f.LeftPt = std::min(Round(s.LeftMils / 1000.0 * perInchH), f.WidthPt / 3);
    f.RightPt = std::min(Round(s.RightMils / 1000.0 * perInchH), f.WidthPt / 3);
    return f;
}

TPdfSlicing PdfSlicing(const TPdfPageFrame& f, int32_t w, int32_t h)
{
    TPdfSlicing s;
    s.SliceHeight = h;
    if (f.LikeImage || w <= 0 || h <= 0)
        return s;
    // Only a tall image that is taller than the page at 96 pixels per inch is cut.
    if (double(h) / w <= 1.6 || h / 96.0 <= f.HeightIn)
        return s;
    const int32_t pw = std::max(1, f.WidthPt - f.LeftPt - f.RightPt);
    const int32_t ph = std::max(1, f.HeightPt - f.TopPt - f.BottomPt);
    // An image that fits across keeps 96 pixels per inch. On Letter portrait with 22 point
    // margins, 568 x 748 points are printable, so a 600 pixel wide image gets 157 free columns and
    // slices of 997 rows.
    if (pw / 72.0 >= w / 96.0) {
        s.FreeWidth = Round(pw / 72.0 * 96) - w;
        s.SliceHeight = Round(ph / 72.0 * 96);
    } else {
        s.SliceHeight = static_cast<int32_t>(std::floor(double(ph) * w / pw));
    }
    s.SliceHeight = std::max(1, s.SliceHeight);
    // Rounds up, so a short rest gets its own page: 3000 rows in slices of 997 make 4 pages. The
    // sum is 64-bit because it can pass the int32_t range.
    s.PageCount = static_cast<int32_t>((int64_t(h) + s.SliceHeight - 1) / s.SliceHeight);
    s.Sliced = s.PageCount > 1;
    // Shrinking to the printable width can bring the whole image onto one page; the uncut values
    // are then restored.
    if (!s.Sliced) {
        s.FreeWidth = 0;
        s.SliceHeight = h;
    }
    return s;
}

int32_t PdfQuietRow(TIEBitmap* image, int32_t r)
{
    if (image == nullptr || image->PixelFormat() != ie24BGR || image->Height() <= 0)
        return r;
    const int32_t w = image->Width();
    const int32_t c = std::clamp(r, 0, image->Height() - 1);
    int64_t best = -1;
    int32_t result = r;
    for (int32_t i = 0; i < 15; ++i) {
        int64_t activity = 0;
        bool any = false;
        for (int32_t k = 0; k < 3; ++k) {
            // Band i runs upwards from row c - 3i: with c = 1000, band 2 is rows 994 to 992 and
            // would yield 993. Rows above the image are skipped.
            const int32_t y = c - 3 * i - k;
            if (y < 0)
                continue;
            any = true;
            const auto* row = static_cast<const uint8_t*>(image->Scanline(y));
            for (int32_t x = 1; x < w; ++x)
                for (int32_t ch = 0; ch < 3; ++ch)
                    activity += std::abs(int(row[x * 3 + ch]) - int(row[(x - 1) * 3 + ch]));
        }
        if (!any)
            break;
        // The first band only sets the mark to beat and leaves r as it is. On a tie the band
        // nearer to r stays, which moves the break least.
        if (i == 0) {
            best = activity;
        } else if (activity < best) {
            best = activity;
            result = c - 3 * i - 1;
        }
    }
    return result;
}

TPdfPiece PdfPiece(const TPdfPageFrame& f, const TPdfSlicing& s, const TPdfPageSetup& setup, TIEBitmap* image,
                   int32_t page)
{
    TPdfPiece p;
    const int32_t w = image ? image->Width() : 0;
    const int32_t h = image ? image->Height() : 0;
    p.PictureWidth = w;
    p.Row0 = 0;
    p.Row1 = h - 1;
    if (f.LikeImage || w <= 0 || h <= 0)
        return p;
    if (!s.Sliced) {
        const int32_t pw = std::max(1, f.WidthPt - f.LeftPt - f.RightPt);
        const int32_t ph = std::max(1, f.HeightPt - f.TopPt - f.BottomPt);
        if (w / 96.0 > pw / 72.0 || h / 96.0 > ph / 72.0) {
            // Larger than the printable area at 96 pixels per inch: drawn at the image's scale.
            const bool heightDecides = double(h) / ph >= double(w) / pw;
            // k counts image pixels per point in the tighter direction. A 2000 x 1000 image on
            // Letter landscape with 22 point margins has k = 2.674: side pads of 59, and 518 spare
            // rows that centring turns into pads of 318 above and below.
            const double k = heightDecides ? double(h) / ph : double(w) / pw;
            const int32_t top = Round(k * f.TopPt), bottom = Round(k * f.BottomPt);
            const int32_t left = Round(k * f.LeftPt), right = Round(k * f.RightPt);
            if (heightDecides) {
                SplitFree(Round(k * f.WidthPt) - left - right - w, left, right, setup.Centered, p.LeftPad, p.RightPad);
                p.TopPad = top;
                p.BottomPad = bottom;
            } else {
                SplitFree(Round(k * f.HeightPt) - top - bottom - h, top, bottom, setup.Centered, p.TopPad, p.BottomPad);
                p.LeftPad = left;
                p.RightPad = right;
            }
        } else {
            const int32_t top = Round(f.TopPt / 72.0 * 96), bottom = Round(f.BottomPt / 72.0 * 96);
            const int32_t left = Round(f.LeftPt / 72.0 * 96), right = Round(f.RightPt / 72.0 * 96);
            SplitFree(Round(f.WidthIn * 96) - left - right - w, left, right, setup.Centered, p.LeftPad, p.RightPad);
            SplitFree(Round(f.HeightIn * 96) - top - bottom - h, top, bottom, setup.Centered, p.TopPad, p.BottomPad);
        }
        return p;
    }
    const int32_t first = std::clamp(page, 0, s.PageCount - 1);
    p.Row0 = first * s.SliceHeight;
    int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(first + 1) * s.SliceHeight, h));
    // The previous page derives its last row from this same nominal row, so both pages agree on
    // the break.
    if (first > 0)
        p.Row0 = PdfQuietRow(image, p.Row0);
    p.Row1 = first < s.PageCount - 1 ? PdfQuietRow(image, end) - 1 : h - 1;
    p.Row1 = std::clamp(p.Row1, p.Row0, h - 1);
    p.PictureWidth = w + s.FreeWidth;
    p.ImageX = setup.Centered ? s.FreeWidth / 2 : 0;
    const double k = double(p.PictureWidth) / std::max(1, f.WidthPt - f.LeftPt - f.RightPt);
    const int32_t sliceHeight = p.Row1 - p.Row0 + 1;
    p.TopPad = Round(k * f.TopPt);
    const int32_t b = Round(k * f.BottomPt);
    const int32_t free = Round(k * f.HeightPt) - p.TopPad - b - sliceHeight;
    p.LeftPad = Round(k * f.LeftPt);
    p.RightPad = Round(k * f.RightPt);
    // A start moved up can make the piece taller than the page allows. The sides then widen in the
    // paper's proportions to keep the page's shape: free = -44 on Letter portrait adds 34 columns,
    // 17 to each side.
    if (free < 0) {
        const int32_t e = std::abs(Round(free / f.HeightIn * f.WidthIn));
        p.LeftPad += e / 2;
        p.RightPad += e - e / 2;
    }
    p.BottomPad = std::max(0, b + std::max(0, free));
    return p;
}

TPdfPlacement PdfPlacement(const TPdfPageFrame& f, const TPdfPiece& p, int32_t imageWidth)
{
    TPdfPlacement r;
    const int32_t rows = p.Row1 - p.Row0 + 1;
    const double ew = p.LeftPad + p.PictureWidth + p.RightPad;
    const double eh = p.TopPad + rows + p.BottomPad;
    if (ew <= 0 || eh <= 0)
        return r;
    // The padded picture stands for the whole page; its scale is the one that fits it there.
    const double scale = std::min(f.WidthPt / ew, f.HeightPt / eh);
    r.X = (p.LeftPad + p.ImageX) * scale;
    r.Width = imageWidth * scale;
    r.Height = rows * scale;
    // PDF counts y upwards from the bottom edge, hence the subtraction. The 2000 x 1000 example,
    // centred, lands at x 22.06, y 119.15 and measures 747.88 x 373.94 points.
    r.Y = f.HeightPt - p.TopPad * scale - r.Height;
    return r;
}
