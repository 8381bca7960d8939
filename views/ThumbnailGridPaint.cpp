// Painting of the thumbnail grid: background, wallpaper and cells, through the back buffer.
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/BitsAndRows.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/VirtualImageList.h"
#include "platform/qt/IEHelpersQt.h"
#include "views/DisplayColorProfiles.h"
#include "views/ThumbnailGrid.h"

namespace {

// A 24-bit bitmap as a picture to draw; with its alpha channel when it has one that is not all
// opaque and blend is on.
QImage ToQImage(TIEBitmap& b, bool blend)
{
    const int32_t w = b.Width(), h = b.Height();
    const bool alpha = blend && b.HasAlphaChannel() && !b.GetAlphaChannel()->Full;
    if (!alpha) {
        // TIEBitmap rows hold blue, green, red, the byte order of Format_BGR888, so they are
        // copied unchanged. Just w * 3 bytes go over, because the row paddings of the two sides
        // need not agree.
        QImage img(w, h, QImage::Format_BGR888);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), b.Scanline(y), static_cast<size_t>(w) * 3);
        return img;
    }
    QImage img(w, h, QImage::Format_ARGB32);
    TIEBitmap* a = b.GetAlphaChannel();
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        // The colour row is copied out before the alpha row is fetched, so the loop below does not
        // need two bitmap rows at once. ARGB32 is not premultiplied: the colours go in unscaled
        // beside their alpha.
        std::memcpy(row.data(), b.Scanline(y), row.size());
        const auto* as = static_cast<const uint8_t*>(a->Scanline(y));
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int32_t x = 0; x < w; ++x)
            out[x] = qRgba(row[3 * x + 2], row[3 * x + 1], row[3 * x], as[x]);
    }
    return img;
}

// The stored picture fitted to width x height as a 24-bit bitmap, with its alpha channel.
std::unique_ptr<TIEBitmap> FitForCell(TIEBitmap* src, int32_t width, int32_t height, TResampleFilter filter)
{
    auto out = TIEBitmap::CreateSized(width, height, ie24BGR);
    // A different width means the bitmap could not be made. PaintThumbnail then draws the cell
    // without a picture and caches nothing, so the next paint tries again.
    if (out->Width() != width)
        return nullptr;
    TIEBitmap* colour = src;
    std::unique_ptr<TIEBitmap> converted;
    const bool reducing = width < src->Width() || height < src->Height();
    // A 1-bit picture being reduced is resampled straight into the 24-bit result, and colour is
    // cleared to skip the copy-or-resize step. 200 x 100 to 100 x 50 comes here; to 400 x 200 it
    // is converted below first.
    if (src->PixelFormat() == ie1bit && reducing) {
        IEResample1Bit(src, out.get(), rfFastLinear);
        colour = nullptr;
    } else if (src->PixelFormat() != ie24BGR) {
        // The format change is made on a copy because src can be the live picture. The copy needs
        // no alpha: that is resampled from src itself further down.
        converted = std::make_unique<TIEBitmap>();
        converted->CopyWithoutAlpha(src);
        converted->SetPixelFormat(ie24BGR);
        colour = converted.get();
    }
    if (colour) {
        if (colour->Width() == width && colour->Height() == height) {
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(out->Scanline(y), colour->Scanline(y), static_cast<size_t>(width) * 3);
        } else {
            IEThumbnailResize(colour, out.get(), filter);
        }
    }
    if (src->HasAlphaChannel() && !src->GetAlphaChannel()->Full) {
        TIEBitmap* sa = src->GetAlphaChannel();
        TIEBitmap* da = out->GetAlphaChannel();
        // Alpha is scaled smoothly even where the filter is rfNone. Full is cleared afterwards
        // because ToQImage ignores a channel marked as fully opaque.
        IEResample8Bit(sa, da, filter == rfNone ? rfFastLinear : filter);
        da->Full = false;
    }
    return out;
}

// A stored cell rendering (24-bit rows, last row first, no alpha) straight from the store's data.
QImage CellFromStoredRows(const uint8_t* data, int32_t w, int32_t h)
{
    QImage img(w, h, QImage::Format_RGB32);
    const int64_t rowLen = IEBitmapRowLen(w, 24, 32);
    for (int32_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 is read from data + 2 * rowLen and output row 2 from data
        // itself, which turns the rows the right way up.
        const uint8_t* in = data + (h - 1 - y) * rowLen;
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int32_t x = 0; x < w; ++x, in += 3)
            out[x] = qRgb(in[2], in[1], in[0]);
    }
    return img;
}

}  // namespace

// Repaints the whole viewport whatever region the event names. The profile is applied to the
// finished buffer, which PaintToBitmap has just redrawn from scratch, so colours are not converted
// a second time on the next paint.
void TVaruzIrMView::paintEvent(QPaintEvent*)
{
    const QSize size = viewport()->size();
    if (fPaintLock > 0 || size.isEmpty())
        return;
    if (fBackBuffer.size() != size)
        fBackBuffer = QImage(size, QImage::Format_RGB32);
    PaintToBitmap(fBackBuffer);
    if (fBackBuffer.width() > 1 || fBackBuffer.height() > 1)
        ApplyMonitorProfile(this, fBackBuffer, fBackBuffer.rect());
    QPainter p(viewport());
    p.drawImage(0, 0, fBackBuffer);
}

void TVaruzIrMView::PaintBackgroundArea(QPainter& p, const QRect& area, TIEBackgroundStyle style, uint32_t colour)
{
    const QColor c = IEQColorOf(colour);
    switch (style) {
    case iebsChessboard: {
        // At least 1, because the size is both divisor and loop step. With squares of 8 and area
        // at 0, 0, row 0 fills x = 0, 16, 32 and the row at y = 8 starts at x = 8; the gaps keep
        // the white laid down first.
        const int s = std::max(fChessboardSize, 1);
        p.fillRect(area, Qt::white);
        for (int y = area.top() - area.top() % s; y <= area.bottom(); y += s)
            for (int x = area.left() - area.left() % s + ((y / s) % 2 ? s : 0); x <= area.right(); x += 2 * s)
                p.fillRect(QRect(x, y, s, s).intersected(area), QBrush(c, fChessboardBrushStyle));
        break;
    }
    case iebsGradient: {
        QLinearGradient g(area.topLeft(), area.bottomLeft());
        g.setColorAt(0, c);
        g.setColorAt(1, IEQColorOf(GradientEndColor));
        p.fillRect(area, g);
        break;
    }
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross: {
        // Indexed by the distance from iebsHorizontal, so the order here has to match the enum's.
        // A pattern brush paints just its lines, hence the white fill beneath.
        static const Qt::BrushStyle kPatterns[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                   Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        p.fillRect(area, Qt::white);
        p.fillRect(area, QBrush(c, kPatterns[style - iebsHorizontal]));
        break;
    }
    default:
        p.fillRect(area, c);
        break;
    }
}

void TVaruzIrMView::PaintToBitmap(QImage& Dest)
{
    // Putting back the earlier value instead of false keeps the flag set when one paint is started
    // from inside another.
    const bool wasPainting = fPainting;
    fPainting = true;
    PaintItems(Dest);
    fPainting = wasPainting;
}

void TVaruzIrMView::PaintItems(QImage& Dest)
{
    QPainter p(&Dest);
    const QRect client = Dest.rect();
    PaintBackgroundArea(p, client, fBackgroundStyle, fBackground);
    // The wallpaper ignores fViewX and fViewY, so it stays put while the cells scroll. A non-null
    // image is at least 1 x 1, which makes the tile loops advance.
    if (!fWallPaper.isNull()) {
        switch (fWallPaperStyle) {
        case iewoStretch: p.drawImage(client, fWallPaper); break;
        case iewoTile:
            for (int y = 0; y < client.height(); y += fWallPaper.height())
                for (int x = 0; x < client.width(); x += fWallPaper.width())
                    p.drawImage(x, y, fWallPaper);
            break;
        default: p.drawImage(0, 0, fWallPaper); break;
        }
    }
    const int32_t count = GetImageCount();
    int32_t first = 0, last = count - 1;
    // One index is walked here, held inside the list: with 5 images a fPlayIndex of 9 becomes 4.
    // For an empty list last becomes -1, so the loop does not run.
    if (fDisplayMode == mdSingle || fPlaying) {
        first = last = std::clamp(fPlayIndex, 0, std::max(count - 1, 0));
        if (count == 0)
            last = -1;
    }
    const bool previousAll = fAllDisplayed;
    fAllDisplayed = true;
    bool missingAtStart = false;
    const int32_t considered = last - first + 1;
    fWanted.clear();
    fLastVisible = -1;
    int32_t done = 0;
    for (int32_t i = first; i <= last; ++i, ++done) {
        if (OnDrawProgress && considered > 1)
            OnDrawProgress(this, static_cast<int32_t>(static_cast<int64_t>(done) * 100 / count), i);
        TIEMItem& item = *fItems[static_cast<size_t>(i)];
        const QRect cell(item.CellX - fViewX, item.CellY - fViewY, fThumbWidth, fThumbHeight);
        if (!cell.intersects(client))
            continue;
        fLastVisible = i;
        // A cached cell is enough to draw from, so a load is wanted just when both are absent. If
        // RequestAsyncLoad declines, LoadItem does the work here; the item is then looked up again
        // through fItems instead of trusting the reference taken before the load.
        if (!item.Image && !item.CachedCell) {
            missingAtStart = true;
            if (!RequestAsyncLoad(i))
                LoadItem(i);
            if (!fItems[static_cast<size_t>(i)]->Image)
                fAllDisplayed = false;
        }
        const bool selected = (i == fSelectedImage || IsSelected(i)) && fVisibleSelection && fDisplayMode == mdGrid;
        PaintThumbnail(Dest, p, *fItems[static_cast<size_t>(i)], i, selected);
    }
    if (OnDrawProgress && considered > 1)
        OnDrawProgress(this, 100, 0);
    WantVisibleLoads();
    // Fires on the change to complete, not on each repaint that finds everything present.
    // missingAtStart covers images LoadItem supplied during this paint, when fAllDisplayed was
    // true before and is true again.
    if (fAllDisplayed && (!previousAll || missingAtStart) && OnAllDisplayed)
        OnAllDisplayed(this);
}

// Draws one cell from back to front, so the order of the steps decides what stays visible. As a
// side effect it fits a stored image to the cell and keeps the rendering in item.CachedCell for
// later paints.
void TVaruzIrMView::PaintThumbnail(QImage& dest, QPainter& p, TIEMItem& item, int32_t index, bool selected)
{
    int32_t cellW = fThumbWidth, cellH = fThumbHeight;
    int32_t cellL = item.CellX - fViewX, cellT = item.CellY - fViewY;
    if (OnBeforeImageDraw)
        OnBeforeImageDraw(this, index, cellL, cellT, p);
    // The handler may change the rectangle, which is read back as an offset and a new size. Set to
    // 5, 5, 90 x 90 in a 100 x 100 cell, it moves the cell 5 right and down and leaves 90 x 90 for
    // the later steps.
    if (OnBeforeImageDrawEx) {
        QRect thumbRect(0, 0, cellW, cellH);
        OnBeforeImageDrawEx(this, index, cellL, cellT, dest, thumbRect);
        cellW = thumbRect.width();
        cellH = thumbRect.height();
        cellL += thumbRect.left();
        cellT += thumbRect.top();
    }
    const int32_t infoH = item.InfoText ? item.InfoText->TextHeight() : 0;
    // What the gaps and the info text leave for the picture, for instance 100 - 4 - 20 - 16 = 60.
    // The minimum of 1 keeps a zero or negative height from IEFitSize when the texts fill the
    // cell.
    const int32_t areaH = std::max(cellH - fUpperGap - fBottomGap - infoH, 1);
    uint32_t cellColour = ThumbnailsBackground;
    if (selected && fSelectionStyle == iessACD)
        cellColour = fSelectionColor;
    else if (fDrawImageBackground)
        cellColour = item.Background;
    const QRect cell(cellL, cellT, cellW, cellH);
    if (fFillThumbnail)
        PaintBackgroundArea(p, cell, fThumbBackgroundStyle, cellColour);

    std::unique_ptr<TIEBitmap> fitted;
    TIEBitmap cached;
    TIEBitmap* picture = nullptr;
    QImage quick;  // an opaque cached cell, drawn from the store's rows without a bitmap between
    if (item.Image && !item.CachedCell) {
        TIEBitmap stored;
        TIEBitmap* src = nullptr;
        if (index == fSelectedImage && fShownBitmap)
            src = fShownBitmap;  // the live picture, maybe changed since it was stored
        else if (fImageList->LoadBitmap(item.Image, &stored))
            src = &stored;
        if (src && src->Width() > 0 && src->Height() > 0) {
            int32_t w = src->Width(), h = src->Height();
            if (fEnlargeSmallImages || w > cellW || h > areaH)
                IEFitSize(src->Width(), src->Height(), cellW, areaH, w, h);
            fitted = FitForCell(src, w, h, ThumbnailDisplayFilter);
            if (fitted) {
                item.ImageRect = QRect(0, 0, w, h);
                // If no cache entry comes back, this paint still draws fitted and the next one
                // fits the picture again.
                item.CachedCell = fCacheList->AddBitmap(fitted.get());
                if (item.CachedCell) {
                    fCacheList->SetOriginalWidth(item.CachedCell, fImageList->GetOriginalWidth(item.Image));
                    fCacheList->SetOriginalHeight(item.CachedCell, fImageList->GetOriginalHeight(item.Image));
                }
                picture = fitted.get();
            }
        }
    } else if (item.CachedCell && !item.CachedCell->HasAlpha && item.CachedCell->PixelFormat == ie24BGR) {
        if (const auto* rows = static_cast<const uint8_t*>(fCacheList->ImageBits(item.CachedCell)))
            quick = CellFromStoredRows(rows, item.CachedCell->Width, item.CachedCell->Height);
    } else if (item.CachedCell && fCacheList->LoadBitmap(item.CachedCell, &cached)) {
        picture = &cached;
    }
    if (picture || !quick.isNull()) {
        const int32_t w = picture ? picture->Width() : quick.width(), h = picture ? picture->Height() : quick.height();
        // Centres the picture between the gaps: 80 x 50 in a cell 100 wide with areaH 60 lands 10
        // from the left and 5 below the upper gap.
        const int32_t imageL = cellL + std::abs(cellW - w) / 2;
        const int32_t imageT = cellT + fUpperGap + std::abs(areaH - h) / 2;
        p.drawImage(imageL, imageT, picture ? ToQImage(*picture, fEnableAlphaChannel) : quick);
        if (fThumbInternalBorder) {
            p.setPen(IEQColorOf(fThumbInternalBorderColor));
            p.setBrush(Qt::NoBrush);
            p.drawRect(imageL, imageT, w - 1, h - 1);
        }
        // Repaints the four strips around the picture in plain cellColour, so the background style
        // remains just behind the picture, where transparent pixels let it show. The texts come
        // after this because the strips would cover them.
        if (fFillThumbnail) {
            const QColor c = IEQColorOf(cellColour);
            p.fillRect(QRect(cellL, cellT, imageL - cellL, cellH), c);
            p.fillRect(QRect(imageL + w, cellT, cellL + cellW - imageL - w, cellH), c);
            p.fillRect(QRect(imageL, cellT, w, imageT - cellT), c);
            p.fillRect(QRect(imageL, imageT + h, w, cellT + cellH - imageT - h), c);
        }
    }
    if (item.TopText)
        item.TopText->Paint(p, QRect(cellL, cellT, cellW, fUpperGap));
    if (item.InfoText)
        item.InfoText->Paint(p, QRect(cellL, cellT + fUpperGap + areaH, cellW, infoH));
    if (item.BottomText)
        item.BottomText->Paint(p, QRect(cellL, cellT + cellH - fBottomGap, cellW, fBottomGap));
    if (fStyle == iemsACD && fUpperGap + fBottomGap > 0) {
        // The last pixels inside the cell. The right and bottom lines are drawn after the white
        // ones and so own the corners they share.
        const int32_t r = cellL + cellW - 1, b = cellT + cellH - 1;
        p.setPen(Qt::white);
        p.drawLine(cellL, cellT, r, cellT);
        p.drawLine(cellL, cellT, cellL, b);
        p.setPen(IEQColorOf(11513775));
        p.drawLine(r, cellT, r, b);
        p.drawLine(cellL, b, r, b);
    }
    if (OnImageDraw)
        OnImageDraw(this, index, cellL, cellT, p);
    // OnImageDraw had the painter; a brush left set by it would fill the rectangles below over the
    // finished cell.
    p.setBrush(Qt::NoBrush);
    if (fThumbBorderWidth > 0) {
        p.setPen(IEQColorOf(fThumbBorderColor));
        // Rings grow outward: for a cell at x = 10 and 100 wide, ring 1 starts at 9 with width 101
        // and ends on pixel 110, just past the cell's last pixel 109.
        for (int32_t i = 1; i <= fThumbBorderWidth; ++i)
            p.drawRect(cellL - i, cellT - i, cellW + 2 * i - 1, cellH + 2 * i - 1);
    }
    // These rings start at the same distance as the border and cover it. Without keyboard focus
    // the selection shrinks to a single ring.
    if (selected && fSelectionStyle == iessAround && !OnBeforeImageDrawEx) {
        p.setPen(IEQColorOf(fSelectionColor));
        const int32_t rings = hasFocus() ? fSelectionWidth : 1;
        for (int32_t i = 1; i <= rings; ++i)
            p.drawRect(cellL - i, cellT - i, cellW + 2 * i - 1, cellH + 2 * i - 1);
    }
}
