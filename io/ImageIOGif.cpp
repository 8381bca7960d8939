// The GIF load and save bodies of the image I/O component, with the composition of animation frames.
#include "io/ImageIO.h"

#include "codecs/GifCodec.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>

namespace {

double ColourValue(const TRGB& c) { return double(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

// The most pixels one byte of GIF data can code: a code's string grows by at most one index per
// code and a full table must be cleared, which tops out near 1,490 indices per byte.
constexpr int64_t kPixelsPerByte = 1500;
// A larger logical screen than kGifScreenPixelsAlways must be within what the file's frames
// could paint.
int64_t CanvasBudget(int64_t streamBytes)
{
    return std::max(kGifScreenPixelsAlways, std::max<int64_t>(streamBytes, 0) * kPixelsPerByte);
}

}  // namespace

int32_t TVaruzIrIO::LoadBodyGIF(TStream& stream, bool)
{
    int32_t count = 0;
    // The frames are checked for DPI one by one, and the view keeps its own resolution.
    const bool adjustDpi = false, dpiToView = false;
    RunLoadBody(ioGIF, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        const int64_t start = stream.Position();
        const int32_t wanted = fParams->GIF_IMAGEINDEX;
        if (wanted >= 1)
            progress.fOnProgress = nullptr;  // the frames before report through the loop below
        // A few dozen bytes may claim a screen of 65535 x 65535: beyond what the frames could
        // paint, the canvas covers only as far as the frames reach on it.
        const int64_t budget = CanvasBudget(stream.Size() - start);
        int32_t reachW = 0, reachH = 0;
        TIEBitmap composite;
        composite.SetLocation(ieHeap);
        int32_t previousDisposal = 0, px = 0, py = 0, pw = 0, ph = 0;
        for (int32_t i = 0;; ++i) {
            stream.SetPosition(start);
            fParams->SetImageIndex(i);
            fParams->GifCommentList.clear();  // every pass reads the file's comments again
            TIEBitmap frame;
            std::unique_ptr<TIEMask> mask;
            ReadGifStream(stream, &frame, count, false, false, mask, progress, *fParams);
            const TIEPixelFormat frameFormat = frame.PixelFormat();
            CheckDPI();
            const int32_t fw = frame.Width(), fh = frame.Height();
            const int32_t screenW = std::max(fParams->GIF_WINWIDTH, fw);
            const int32_t screenH = std::max(fParams->GIF_WINHEIGHT, fh);
            if (mask)
                frame.GetAlphaChannel()->AssignFromMask(mask.get());
            TIEBitmap* shown = &frame;
            if (count > 1 && !Aborting) {
                const double background = ColourValue(fParams->GIF_BACKGROUND);
                int32_t canvasW = screenW, canvasH = screenH;
                double grownAlpha = 255;
                if (int64_t(screenW) * screenH > budget) {
                    reachW = std::max(reachW, std::min(screenW, std::max(fw, fParams->GIF_XPOS + fw)));
                    reachH = std::max(reachH, std::min(screenH, std::max(fh, fParams->GIF_YPOS + fh)));
                    canvasW = reachW;
                    canvasH = reachH;
                    grownAlpha = 0;  // the added part stands for the screen's empty background
                    if (int64_t(canvasW) * canvasH > budget) {
                        Aborting = true;  // frames scattered over a screen no file this size fills
                        break;
                    }
                }
                if (previousDisposal == 2 && !composite.IsEmpty()) {
                    composite.FillRect(px, py, px + pw - 1, py + ph - 1, background);
                    composite.GetAlphaChannel()->FillRect(px, py, px + pw - 1, py + ph - 1, 0);
                }
                if (composite.IsEmpty()) {
                    if (composite.Allocate(canvasW, canvasH, ie24BGR)) {
                        composite.Fill(background);
                        composite.GetAlphaChannel()->Fill(0);
                    }
                } else if (composite.PixelFormat() != ie24BGR) {
                    composite.SetPixelFormat(ie24BGR);
                }
                if (composite.Width() < canvasW || composite.Height() < canvasH)
                    composite.ResizeCanvas(std::max(canvasW, composite.Width()), std::max(canvasH, composite.Height()),
                                           background, grownAlpha, 0, 0);
                TIEBitmap* alpha = composite.IsEmpty() ? nullptr : composite.GetAlphaChannel();
                if (alpha == nullptr || composite.Width() < canvasW || composite.Height() < canvasH ||
                    alpha->Width() != composite.Width() || alpha->Height() != composite.Height()) {
                    Aborting = true;  // no canvas to compose on: nothing to show
                    break;
                }
                frame.RenderToTIEBitmap(&composite, fParams->GIF_XPOS, fParams->GIF_YPOS, fw, fh, 0, 0, fw, fh, 255,
                                        rfNone, 0);
                frame.CopyAlphaRectMax(&composite, 0, 0, fParams->GIF_XPOS, fParams->GIF_YPOS, fw, fh);
                composite.GetAlphaChannel()->Full = false;
                previousDisposal = fParams->GifDisposal;
                px = fParams->GIF_XPOS;
                py = fParams->GIF_YPOS;
                pw = fw;
                ph = fh;
                shown = &composite;
            }
            if (Aborting)
                break;
            const bool last = i >= wanted || i >= count - 1;
            // Only the frame shown is copied out: a copy per frame would keep a second canvas.
            if (count > 0 && last) {
                fIEBitmap->AssignTaking(shown);
                fIEBitmap->SetPixelFormat(frameFormat);
            }
            if (count > 0 && OnProgress)
                OnProgress(this, static_cast<int32_t>(i * (100.0 / count)));
            if (last)
                break;
        }
        fParams->SetImageIndex(wanted);
        if (AutoAdjustDPI && !Aborting)
            AdjustDPI();
        const TRGB& b = fParams->GIF_TRANSPARENT ? fParams->GIF_TRANSPCOLOR : fParams->GIF_BACKGROUND;
        SetBackground(uint32_t(b.r) | uint32_t(b.g) << 8 | uint32_t(b.b) << 16);
        return true;
    }, adjustDpi, dpiToView);
    return count;
}

// The writer saves a file through a safe stream of its own.
void TVaruzIrIO::SaveFileBodyGIF(const std::filesystem::path& fileName)
{
    RunSaveBody([&](TIEIOProgress& progress) { WriteGifFile(fileName, fIEBitmap, *fParams, progress); }, nullptr);
}

void TVaruzIrIO::SaveBodyGIF(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody([&](TIEIOProgress& progress) { WriteGifStream(stream, fIEBitmap, *fParams, progress); }, commit);
}
