// The computing half of the colour and lighting window: turns the slider values into a call of
// the colour or the lighting kernel, runs it on the visible part of a reduced preview at once
// after a short rest of the slider, and leaves the rest of the preview to one worker thread.
//
// Time is handed in by the caller (milliseconds of any steady clock), so the debounce can be
// driven by a test without waiting. The worker never writes the shown image: it fills a private
// copy that the user-interface thread takes over in Poll once the worker has finished unaborted.
#pragma once

#include "processing/core/ColorOperations.h"
#include "processing/core/IELighting.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TIEBitmap;

enum TEnhanceColorsMode : uint8_t { ecmColors = 0, ecmLighting = 1 };

// The gamma slider runs 0..1800: 0..900 covers gamma 0..1, 900..1800 covers 1..10.
double GammaFromPosition(int32_t position);
int32_t PositionFromGamma(double gamma);
// The level k + 1 below which lies all but Fraction of the pixels' mean levels, at most 255;
// 255 for anything but a 24-bit image.
int32_t HighlightLevel(TIEBitmap* bitmap, double fraction);
// The lighting maps' tone curve for highlight level P: T[0] = 0 (white stays 0 after the
// negation) and T[255] = 255, the middle bent by P.
void BuildToneTable(int32_t highlightLevel, uint8_t (&table)[256]);
// The two 8-bit darkness maps of source (its size): small = made at 500 pixels and blurred
// strongly, large = at 1000 pixels and blurred lightly. progress gets 4, 8 .. 24. False, with
// both maps dropped, when they could not be built whole (no room for them).
bool BuildLightingMaps(TIEBitmap* source, std::unique_ptr<TIEBitmap>& smallMap, std::unique_ptr<TIEBitmap>& largeMap,
                       const std::function<void(int32_t)>& progress = {});

// The eight slider values. In lighting mode Brightness carries Shadows and Hue Highlights.
struct TEnhanceSliders {
    int32_t Brightness = 0;
    int32_t Contrast = 0;
    int32_t Hue = 0;
    int32_t Saturation = 0;
    double Gamma = 1.0;
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;
    bool IsNeutral() const;
    bool operator==(const TEnhanceSliders&) const = default;
};

// Inclusive pixel rectangle.
struct TEnhanceArea {
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

// Which reduced copy the preview is computed from; each keeps its own pair of lighting maps.
enum TEnhancePreviewKind : int32_t { epkFull = 0, epkFit = 1, epkSide = 2 };

class TColorEnhancePreview {
public:
    static constexpr int64_t kWholeDelayMs = 200;

    explicit TColorEnhancePreview(TEnhanceColorsMode mode);
    ~TColorEnhancePreview();
    TColorEnhancePreview(const TColorEnhancePreview&) = delete;
    TColorEnhancePreview& operator=(const TColorEnhancePreview&) = delete;

    TEnhanceColorsMode Mode() const { return mode_; }
    // 250 ms for lighting, 10 ms for colours.
    int64_t DebounceMs() const;

    // The image that the final pass adjusts (not owned); its average colour is taken once.
    void SetSource(TIEBitmap* source);
    TIEBitmap* Source() const { return source_; }
    // The unadjusted preview image and the shown one (same size, neither owned). Stops the worker.
    void SetPreview(TIEBitmap* previewSource, TIEBitmap* target, TEnhancePreviewKind kind);
    TIEBitmap* PreviewSource() const { return previewSource_; }
    // The part of the target on screen (inclusive, before the 10-pixel margin); the whole
    // target when unset.
    std::function<TEnhanceArea()> VisibleArea;
    // Called on the worker thread when a finished result waits for Poll.
    std::function<void()> OnResultReady;
    // Called on the worker thread between bands of rows; tests hold the worker here.
    std::function<void()> OnWorkerBand;

    // A slider moved: any running worker is asked to stop and the computation is re-armed.
    void SliderChanged(const TEnhanceSliders& sliders, int64_t now);
    // Runs the steps that are due at now. True when the target changed and needs a repaint.
    bool Poll(int64_t now);
    // The next time Poll has something to do; -1 when none is armed.
    int64_t NextDeadline() const;
    // Stops the timers and the worker, drops a waiting result.
    void Cancel();

    // The visible part (whole when wholeImage, or when the target lives in a temporary file)
    // into the target, at once. Arms the worker for the rest.
    void ComputePreview(const TEnhanceSliders& sliders, bool wholeImage, int64_t now);
    // The adjustment over the whole of image (24-bit, in place), the final pass; lighting
    // reuses or builds the source's maps. progress runs 0..100. False when it could not be done
    // (no room for the lighting maps, a failed step): the image may then be partly adjusted.
    bool ApplyToImage(TIEBitmap* image, const TEnhanceSliders& sliders,
                      const std::function<void(int32_t)>& progress = {});

    void StopWorker();
    bool WorkerRunning() const { return worker_.joinable(); }
    // Blocks until the worker has ended on its own (tests and benchmarks).
    void WaitWorker();
    bool ResultReady() const { return resultReady_.load(std::memory_order_acquire); }

    // Counters the tests read.
    int32_t VisibleComputations = 0;
    int32_t WorkersStarted = 0;
    int32_t ResultsTaken = 0;
    std::atomic<int32_t> WorkersAborted{0};
    TEnhanceArea LastArea;
    int32_t AverageRed = -1, AverageGreen = -1, AverageBlue = -1;
    bool HasMaps(TEnhancePreviewKind kind) const { return maps_[kind].Small != nullptr; }

private:
    struct TMapPair {
        std::unique_ptr<TIEBitmap> Small, Large;
    };
    TIEColorAdjustParams ColorParamsFor(const TEnhanceSliders& s, bool preview) const;
    static TIELightingParams LightParamsFor(const TEnhanceSliders& s);
    void StartWorker();
    void WorkerRun();
    void JoinWorker();

    TEnhanceColorsMode mode_;
    TIEBitmap* source_ = nullptr;
    TIEBitmap* previewSource_ = nullptr;
    TIEBitmap* target_ = nullptr;
    TEnhancePreviewKind kind_ = epkFit;
    TMapPair maps_[3];
    TEnhanceSliders sliders_;
    int64_t sliderDeadline_ = -1;
    int64_t wholeDeadline_ = -1;

    // Set by the user-interface thread before the worker starts; read only by it while it runs.
    TIEColorAdjustParams workerColor_;
    TIELightingParams workerLight_;
    std::unique_ptr<TIEBitmap> workerResult_;
    std::thread worker_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> resultReady_{false};
};
