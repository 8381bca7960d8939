// The GIF loads and saves of the image I/O component, with the composition of animation frames.
#include "imaging/varuzirio.h"

#include "codecs/GifCodec.h"
#include "imaging/IEFormats.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Classes.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>

namespace {

// Loads a GIF by decoding it again from its start for each frame up to the wanted one; when the
// file has several frames, each is painted onto a 24-bit composite, so the result includes what
// earlier frames left behind. Public methods queue themselves as a background job or run at once,
// and loads end in SyncLoadFromStreamGIF. Its loop and the decoder share fParams: the loop sets
// the frame index there and reads back position, disposal and colours. Saves hand the working
// bitmap to the GIF writer.
double ColourValue(const TRGB& c) { return double(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

}  // namespace

int32_t TVaruzIrIO::LoadFromFileGIF(const std::filesystem::path& fileName)
{
    // A queued load answers -1 at once and the job calls this method again; only a load that runs
    // directly returns the frame count.
    if (ShouldQueue()) {
        StartAsyncJob(2, [this, fileName] { LoadFromFileGIF(fileName); });
        return -1;
    }
    int32_t count = 0;
    LoadFromFileWith(fileName, [&](TStream& stream) { count = SyncLoadFromStreamGIF(stream); });
    return count;
}

int32_t TVaruzIrIO::LoadFromStreamGIF(TStream& stream)
{
    if (ShouldQueue()) {
        // The job holds the stream by reference, so the caller must keep it alive until the job
        // has ended.
        StartAsyncJob(4, [this, &stream] { LoadFromStreamGIF(stream); });
        return -1;
    }
    return SyncLoadFromStreamGIF(stream);
}

int32_t TVaruzIrIO::SyncLoadFromStreamGIF(TStream& stream)
{
    int32_t count = 0;
    // The frames are checked for DPI one by one, and the view keeps its own resolution.
    const bool adjustDpi = false, dpiToView = false;
    RunLoadBody(ioGIF, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        const int64_t start = stream.Position();
        const int32_t wanted = fParams->GIF_IMAGEINDEX;
        if (wanted >= 1)
            progress.fOnProgress = nullptr;  // the frames before report through the loop below
        TIEBitmap composite;
        composite.SetLocation(ieHeap);
        int32_t previousDisposal = 0, px = 0, py = 0, pw = 0, ph = 0;
        for (int32_t i = 0;; ++i) {
            // Each pass decodes from the same start position, so the stream must be seekable.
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
                // The previous frame's disposal is applied only now, before this frame is painted:
                // with 2, its rectangle returns to the background colour and alpha 0. The corners
                // are inclusive, so px 10 and pw 20 clear columns 10 to 29.
                if (previousDisposal == 2 && !composite.IsEmpty()) {
                    composite.FillRect(px, py, px + pw - 1, py + ph - 1, background);
                    composite.GetAlphaChannel()->FillRect(px, py, px + pw - 1, py + ph - 1, 0);
                }
                // The first pass creates the canvas, with alpha 0 wherever no frame has painted
                // yet.
                if (composite.IsEmpty()) {
                    composite.Allocate(screenW, screenH, ie24BGR);
                    composite.Fill(background);
                    composite.GetAlphaChannel()->Fill(0);
                } else if (composite.PixelFormat() != ie24BGR) {
                    composite.SetPixelFormat(ie24BGR);
                }
                if (composite.Width() < screenW || composite.Height() < screenH)
                    composite.ResizeCanvas(screenW, screenH, background, 255, 0, 0);
                frame.RenderToTIEBitmap(&composite, fParams->GIF_XPOS, fParams->GIF_YPOS, fw, fh, 0, 0, fw, fh, 255,
                                        rfNone, 0);
                frame.CopyAlphaRectMax(&composite, 0, 0, fParams->GIF_XPOS, fParams->GIF_YPOS, fw, fh);
                composite.GetAlphaChannel()->Full = false;
                // Kept for the next pass, because decoding the next frame overwrites these fields
                // of fParams.
                previousDisposal = fParams->GifDisposal;
                px = fParams->GIF_XPOS;
                py = fParams->GIF_YPOS;
                pw = fw;
                ph = fh;
                shown = &composite;
            }
            // Leaving before the assignment keeps the working bitmap as the previous pass set it.
            if (Aborting)
                break;
            if (count > 0) {
                fIEBitmap->Assign(shown);
                // The composite is 24-bit, so the result is converted back to the format this
                // frame was decoded in.
                fIEBitmap->SetPixelFormat(frameFormat);
                if (OnProgress)
                    OnProgress(this, static_cast<int32_t>(i * (100.0 / count)));
            }
            // An index past the end stops at the last frame: 9 wanted of 4 frames ends at i = 3. A
            // count of 0 ends the loop after the first pass.
            if (i >= wanted || i >= count - 1)
                break;
        }
        // The loop moved the index with each pass; the caller's value is put back, even when it
        // lies past the last frame.
        fParams->SetImageIndex(wanted);
        if (AutoAdjustDPI && !Aborting)
            AdjustDPI();
        const TRGB& b = fParams->GIF_TRANSPARENT ? fParams->GIF_TRANSPCOLOR : fParams->GIF_BACKGROUND;
        // Red goes into the low byte: r 1, g 2, b 3 gives 0x030201.
        SetBackground(uint32_t(b.r) | uint32_t(b.g) << 8 | uint32_t(b.b) << 16);
        return true;
    }, adjustDpi, dpiToView);
    return count;
}

void TVaruzIrIO::SaveToFileGIF(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileGIF(fileName); });
    // The writer saves through a safe stream of its own.
    RunSaveBody([&](TIEIOProgress& progress) { WriteGifFile(fileName, fIEBitmap, *fParams, progress); }, nullptr);
}

void TVaruzIrIO::SaveToStreamGIF(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamGIF(stream); });
    SyncSaveToStreamGIF(stream, nullptr);
}

// A null commit means a plain stream save, with no temporary file to rename.
void TVaruzIrIO::SyncSaveToStreamGIF(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody([&](TIEIOProgress& progress) { WriteGifStream(stream, fIEBitmap, *fParams, progress); }, commit);
}
