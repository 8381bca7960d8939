// Animated GIF speed. BM_OurDecodeAndCoalesce: a file read whole into its frames and every frame
// composed as the painter shows it (against ImageMagick's "convert x.gif -coalesce
// rgba:/dev/null", run by animated-gif-bench.sh). BM_EveryFrameFromFile: every frame of a file
// read and composed as the viewer plays it, from the file through its frame source (against
// "ffmpeg -v error -i x.gif -f null -"). BM_FirstPicture: what the viewer's worker does between a
// key and the first picture of an animated GIF: the still read with its count of frames, then
// the animation opened and its first picture composed. BM_PainterStep1080p: one step of the
// painter on a 1920 x 1080 animation with transparency and background disposal (its budget is
// one 60 Hz refresh, 16 ms).
// PLINDER_BENCH_ANIM names the animation of the first and PLINDER_BENCH_FILES the files of the
// other two, separated by colons (animated-gif-bench.sh makes them).
#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"
#include "codecs/AnimatedGifSource.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path Input()
{
    const char* env = std::getenv("PLINDER_BENCH_ANIM");
    return env != nullptr ? std::filesystem::path(env) : std::filesystem::path("/tmp/plinder-anim-bench/anim-640x480x100.gif");
}

std::vector<std::filesystem::path> Files()
{
    std::vector<std::filesystem::path> files;
    const char* env = std::getenv("PLINDER_BENCH_FILES");
    std::stringstream in(env != nullptr ? env : "/tmp/plinder-anim-bench/g400.gif");
    std::string item;
    while (std::getline(in, item, ':'))
        if (!item.empty())
            files.emplace_back(item);
    return files;
}

std::unique_ptr<TGIFFrameSource> OpenFromFile(const std::filesystem::path& file)
{
    return std::make_unique<TGIFFrameSource>(
        std::make_unique<TBufferedReadStream>(std::make_unique<TFileStream>(file, fmOpenRead)), uint16_t(223));
}

void BM_OurDecodeAndCoalesce(benchmark::State& state)
{
    if (!std::filesystem::exists(Input())) {
        state.SkipWithError("no input: run bench/animated-gif-bench.sh or set PLINDER_BENCH_ANIM");
        return;
    }
    TMemoryStream file;
    file.LoadFromFile(Input());
    int64_t frames = 0;
    for (auto _ : state) {
        file.SetPosition(0);
        TGIFImage image;
        image.LoadFromStream(file);
        TGIFPainter painter(&image, image.Width(), image.Height(), aoMaskTransparent | aoPlayFrames | aoThreaded);
        int64_t now = 0;
        for (;;) {
            const int32_t wait = painter.Step(now);
            benchmark::DoNotOptimize(painter.Target().Pixels.data());
            if (wait < 0)
                break;
            now += wait;
        }
        frames = image.Count();
    }
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_OurDecodeAndCoalesce)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One round of the file's frames, each read and composed as the viewer's worker does it.
void BM_EveryFrameFromFile(benchmark::State& state)
{
    const std::vector<std::filesystem::path> files = Files();
    const size_t which = size_t(state.range(0));
    if (which >= files.size() || !std::filesystem::exists(files[which])) {
        state.SkipWithError("no input: run bench/animated-gif-bench.sh or set PLINDER_BENCH_FILES");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        auto source = OpenFromFile(files[which]);
        TGIFComposedFrame picture;
        frames = 0;
        while (source->Next(picture) && (frames == 0 || picture.index != 0)) {
            benchmark::DoNotOptimize(picture.canvas.Pixels.data());
            ++frames;
        }
    }
    state.counters["frames"] = double(frames);
    state.SetLabel(files[which].filename().string());
}
BENCHMARK(BM_EveryFrameFromFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(3);

// From the key to the first picture, as the viewer's worker does it.
void BM_FirstPicture(benchmark::State& state)
{
    const std::vector<std::filesystem::path> files = Files();
    const size_t which = size_t(state.range(0));
    if (which >= files.size() || !std::filesystem::exists(files[which])) {
        state.SkipWithError("no input: run bench/animated-gif-bench.sh or set PLINDER_BENCH_FILES");
        return;
    }
    int32_t count = 0;
    for (auto _ : state) {
        TIEBitmap still;
        TVaruzIrIO io(&still);
        io.LoadFromFileFormat(files[which], ioGIF);
        count = io.Params().GIF_IMAGECOUNT;
        auto source = OpenFromFile(files[which]);
        TGIFComposedFrame first;
        benchmark::DoNotOptimize(source->Next(first));
    }
    state.counters["frames"] = double(count);
    state.SetLabel(files[which].filename().string());
}
BENCHMARK(BM_FirstPicture)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Four full-screen frames of photo-like noise over 256 colours, each with transparent pixels and
// background disposal: every step draws through the mask, copies the buffer to the target and
// restores the background.
void BM_PainterStep1080p(benchmark::State& state)
{
    TGIFImage image;
    std::mt19937 random(7);
    for (int i = 0; i < 256; ++i)
        image.Header.ColorMap.AppendColor(uint32_t(random()) & 0xFFFFFF);
    for (int f = 0; f < 4; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->SetFrameBounds(0, 0, 1920, 1080);
        for (auto& v : frame->Data)
            v = uint8_t(random());
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDisposal(2);
        control->Delay = 4;
        control->TransparentColorIndex = 0;
        control->SetTransparent(true);
        frame->Extensions.push_back(std::move(control));
        image.AddFrame(std::move(frame));
    }
    TGIFPainter painter(&image, 1920, 1080, 223);
    int64_t now = 0;
    for (int i = 0; i < 8; ++i)  // every frame's colours are built once, before timing
        now += std::max(painter.Step(now), 0);
    for (auto _ : state) {
        const int32_t wait = painter.Step(now);
        benchmark::DoNotOptimize(painter.Target().Pixels.data());
        now += std::max(wait, 0);
    }
}
BENCHMARK(BM_PainterStep1080p)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
