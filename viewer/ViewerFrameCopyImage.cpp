// The shown picture copied to the clipboard: through the selection when there is one, flattened
// onto white where it is transparent.
#include "viewer/ViewerFrame.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/editing/ViewerSaveAs.h"

#include "imaging/AlphaChecks.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <memory>

namespace {

// The shown picture as a 24-bit copy; the alpha channel travels with it.
std::unique_ptr<TIEBitmap> Copy24(TIEBitmap* source)
{
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    if (copy->PixelFormat() != ie24BGR)
        copy->SetPixelFormat(ie24BGR);
    return copy;
}

QImage BitmapToQImage(TIEBitmap* bitmap)
{
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    QImage image(w, h, QImage::Format_BGR888);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), bitmap->Scanline(y), size_t(w) * 3);
    return image;
}

}  // namespace

void TFImageViewer::CopyImage1Click()
{
    // The picture the window is going to show, once it is there at its full size.
    Document().Commands().Run(
        [this] {
            if (!SaveAs().RefusesReducedPicture())
                CopyShownPicture();
        },
        true);
}

void TFImageViewer::CopyShownPicture()
{
    GuardHandler(lcViewer(), "CopyImage1Click", [&] {
        if (VaruzIr->IsEmpty())
            return;
        TIEBitmap* shown = VaruzIr->GetIEBitmap();
        const bool alpha = shown->HasAlphaChannel();
        std::unique_ptr<TIEBitmap> copy = Copy24(shown);
        TIEMask* mask = VaruzIr->Mask();
        if (mask && !mask->IsEmpty()) {
            // Pixels outside a non-rectangular selection: the view's background colour under a
            // transparent picture (blended onto white below), white otherwise.
            const uint32_t outside = alpha ? VaruzIr->Background() : 0xFFFFFF;
            const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
            auto part = std::make_unique<TIEBitmap>(w, h, ie24BGR);
            part->Fill(double(outside));
            if (alpha)
                part->GetAlphaChannel()->Fill(255);
            mask->CopyBitmapThroughMask(part.get(), copy.get(), true, false, alpha);
            if (alpha) {
                // The mask copy leaves unselected pixels transparent; they keep the background.
                TIEBitmap* a = part->GetAlphaChannel();
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        if (!mask->IsPointInside(mask->X1 + x, mask->Y1 + y))
                            a->SetPixel8(x, y, 255);
            }
            copy = std::move(part);
        }
        if (copy->HasAlphaChannel())
            IEFlattenAlphaOnColor(copy.get(), 0xFFFFFF, 0);
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(BitmapToQImage(copy.get()));
    });
}
