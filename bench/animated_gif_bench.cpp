// Animated GIF speed: decoding a file into its frames and composing every frame as the painter
// shows it (against ImageMagick's "convert x.gif -coalesce rgba:/dev/null", run by
// animated-gif-bench.sh), and one step of the painter on a 1920 x 1080 animation with
// transparency and background disposal (its budget is one 60 Hz refresh, 16 ms).
// PLINDER_BENCH_ANIM names the animation (animated-gif-bench.sh makes it).
#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

std::filesystem::path Input()
{
    const char* env = std::getenv("PLINDER_BENCH_ANIM");
    return env != nullptr ? std::filesystem::path(env) : std::filesystem::path("/tmp/plinder-anim-bench/anim-640x480x100.gif");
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
