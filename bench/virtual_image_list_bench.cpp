// A stored 256 x 256 thumbnail handed back by the packed thumbnail store: from a store of 400
// thumbnails in a temporary file (about 78 MB), taken in a scattered order so that nearly every
// request maps its image anew. The goal is well under a millisecond a thumbnail.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/VirtualImageList.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kCount = 400;

struct Store {
    TIEVirtualImageList list{"ILIST", true};
    std::vector<TIEVirtualImageInfo*> handles;
    Store()
    {
        TIEBitmap b(kSide, kSide, ie24BGR);
        for (int32_t i = 0; i < kCount; ++i) {
            for (int32_t y = 0; y < kSide; ++y) {
                auto* row = static_cast<uint8_t*>(b.Scanline(y));
                for (int32_t x = 0; x < kSide * 3; ++x)
                    row[x] = static_cast<uint8_t>(x + y * 3 + i * 7);
            }
            handles.push_back(list.AddBitmap(&b));
        }
    }
};

Store& TheStore()
{
    static Store store;
    return store;
}

// The grid's path for the current item: a shown bitmap, released without write-back.
void GetAndRelease(benchmark::State& state)
{
    Store& s = TheStore();
    int32_t i = 0;
    for (auto _ : state) {
        TIEBitmap* b = s.list.GetBitmap(s.handles[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(b->Scanline(0));
        s.list.ReleaseBitmap(b, false);
        i = (i + 37) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetAndRelease)->Unit(benchmark::kMicrosecond);

// The painter's path: the rows copied into a bitmap that is kept.
void LoadIntoKeptBitmap(benchmark::State& state)
{
    Store& s = TheStore();
    TIEBitmap out(kSide, kSide, ie24BGR);
    int32_t i = 0;
    for (auto _ : state) {
        s.list.LoadBitmap(s.handles[static_cast<size_t>(i)], &out);
        benchmark::DoNotOptimize(out.Scanline(0));
        i = (i + 37) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LoadIntoKeptBitmap)->Unit(benchmark::kMicrosecond);

}  // namespace
