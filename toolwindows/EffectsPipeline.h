// The computing side of the sharpen, blur and effects dialog: the slider mappings, the oil
// painting filter, the sketch base, and the effect run either on a part of the 1:1 preview or
// on the viewer's image, with the cache of the last whole result.
#pragma once

#include "toolwindows/ColorEnhancePreview.h"  // TEnhanceArea

#include <cstdint>
#include <functional>
#include <memory>

class TIEBitmap;
class TVaruzIrProc;

enum TSharpBlurMode : uint8_t { sbmSharpenBlur = 0, sbmOilPainting = 1, sbmSketch = 2 };
enum TSharpFunction : int32_t { sfSharpen = 0, sfUnsharp = 1, sfBlur = 2 };

using TEffectProgress = std::function<void(int32_t)>;

// What became of the final pass. Skipped: no 24-bit picture to change; Declined: the processing
// component did not take the picture (a format it does not work on), nothing changed; Failed:
// it could not be done (no room for a copy it needs, an error), and the picture may be partly
// changed: the edit operation around it puts back what its undo step saved. Only Done changed
// it as asked.
enum class TEffectApplyResult { Done, Skipped, Declined, Failed };

// The radius slider runs 10..590: 10..100 covers 0.1..1.0, 100..590 covers 1.0..50.0.
double RadiusFromPosition(int32_t position);
int32_t PositionFromRadius(double radius);
// Identifies one set of values, so that a cached whole result can be recognised.
double EffectSettingsKey(int32_t amount, double radius, TSharpFunction function);
// Sketch amount 1..10 to the gamma that thins the lines.
double SketchGamma(int32_t amount);
// Blur radius 0.3 at amount 0 up to 20.6 at 100.
double BlurRadiusForAmount(int32_t amount);
// Unsharp mask strength 0..5.
double UnsharpAmountFor(int32_t amount);
// The slider's rest before the preview is computed.
int32_t EffectDebounceMs(TSharpBlurMode mode, TSharpFunction function, int32_t radiusPosition,
                         bool fullScreenShown);

// Replaces each pixel of the inclusive rectangle (24-bit, in place) by the mean colour of the
// most frequent gray level among its Size-wide neighbourhood, levels quantised to Levels.
// False, with the bitmap untouched, when there was no room for its working copies.
bool OilPaint(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t size, int32_t levels,
              const TEffectProgress& progress = {});
// Turns a 24-bit image into dark edge lines on white (in place).
void BuildSketchBase(TIEBitmap* bitmap);

class TEffectsPipeline {
public:
    TSharpBlurMode Mode = sbmSharpenBlur;
    TSharpFunction Function = sfSharpen;
    // The image to process (not owned): the viewer's image or a copy of its selection.
    TIEBitmap* SourceBitmap = nullptr;
    bool SelectionMode = false;

    std::unique_ptr<TIEBitmap> WorkCopy;
    int32_t SourceWidth = 0, SourceHeight = 0, WorkWidth = 0, WorkHeight = 0;
    std::unique_ptr<TIEBitmap> LastResult;
    double LastKey = -1.0;
    std::unique_ptr<TIEBitmap> ReducedOriginal, ReducedResult;

    // Oil painting and sketch work on a copy of at most 1200 pixels (the sketch base in mode 2).
    void PrepareWorkCopy();
    // The effect over the inclusive area of preview (a full-size copy of the source).
    void ComputePreview(TIEBitmap* preview, const TEnhanceArea& area, int32_t amount, double radius,
                        const TEffectProgress& progress = {});
    // The area of preview back to the source's pixels.
    void RestoreArea(TIEBitmap* preview, const TEnhanceArea& area);
    // After a whole-preview computation: keeps it as LastResult under its key and makes the
    // copies fitted into fitWidth x fitHeight for the full-screen window.
    void StoreWholeResult(TIEBitmap* preview, int32_t amount, double radius, int32_t fitWidth, int32_t fitHeight);
    // The final pass through the viewer's processing component, run as the change of a
    // TImageEditOperation: the operation pushes the undo step and holds AutoUndo off meanwhile.
    TEffectApplyResult ApplyFinal(TVaruzIrProc& viewerProc, int32_t amount, double radius, const TEffectProgress& progress = {});
};
