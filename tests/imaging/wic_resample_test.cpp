// The rfIEWic filter goes to the system codec's scaler when allowed and one is installed.
#include "imaging/IEResample.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace wic_resample_test {

namespace {

// A scaler that paints every pixel one colour and counts its calls.
class TFakeScaler : public TIESystemCodecBackend {
public:
    bool Available() override { return true; }
    // The filter path under test needs only Scale, so no decoder is ever handed out.
    std::unique_ptr<TIESystemDecoder> Open(std::vector<uint8_t>, const char*) override { return nullptr; }
    bool Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest) override
    {
        ++calls;
        sourceWidth = source.width;
        dest.kind = TIESystemFrame::skColor;
        dest.width = width;
        dest.height = height;
        // Rows are packed without padding, three bytes a pixel: 13 by 9 gives 351 bytes. The cast
        // comes first so that the product is computed in size_t, not in 32 bits.
        dest.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        for (size_t i = 0; i < dest.pixels.size(); i += 3) {
            dest.pixels[i] = 1;  // blue, green, red
            dest.pixels[i + 1] = 2;
            dest.pixels[i + 2] = 3;
        }
        return true;
    }
    int calls = 0;
    int32_t sourceWidth = 0;
};

// The seed is fixed, so each call with the same size gives the same picture, and a failure can be
// repeated.
std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h)
{
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, ie24BGR);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < w * 3; ++x) {
            seed = seed * 1103515245 + 12345;
            // The low bits of such a generator repeat after short periods, so the byte is taken
            // from bits 16 to 23. The unsigned product above may wrap, which is well defined.
            row[x] = static_cast<uint8_t>(seed >> 16);
        }
    }
    return b;
}

// Copies row by row, Width * 3 bytes each, so padding at the end of a scanline never enters a
// comparison. This holds only for 24-bit bitmaps.
std::vector<uint8_t> Pixels(TIEBitmap& b)
{
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        v.insert(v.end(), row, row + b.Width() * 3);
    }
    return v;
}

std::vector<uint8_t> Lanczos1(TIEBitmap& source, int32_t w, int32_t h)
{
    TIEBitmap dest;
    dest.Allocate(w, h, ie24BGR);
    ResampleTwoPass(&source, &dest, rfLanczos1);
    return Pixels(dest);
}

// Installs the fake for one test and puts the previous backend and switch back.
struct TScalerScope {
    TFakeScaler fake;
    // Member initializers run before the constructor body, so the old backend and switch are saved
    // before they are overwritten.
    TIESystemCodecBackend* previous = IEGetSystemCodec();
    bool previousSwitch = IEGlobalWICResample;
    TScalerScope(bool installed, bool allowed)
    {
        IESetSystemCodec(installed ? &fake : nullptr);
        IEGlobalWICResample = allowed;
    }
    ~TScalerScope()
    {
        // The destructor body runs before fake is destroyed, so the global pointer no longer
        // refers to it by then.
        IESetSystemCodec(previous);
        IEGlobalWICResample = previousSwitch;
    }
};

}  // namespace

// Each row after the first changes one condition of the first, so a failure points at that
// condition.
TEST(WicResample, SystemScalerOnlyWhenAllowedInstalledAndLargeEnough)
{
    struct Case {
        const char* what;
        bool installed, allowed;
        int32_t sw, sh, dw, dh;
        bool abortable;
        bool scaled;
    };
    const Case cases[] = {
        {"allowed and installed", true, true, 20, 17, 13, 9, false, true},
        {"the abortable entry too", true, true, 20, 17, 13, 9, true, true},
        {"switch off", true, false, 20, 17, 13, 9, false, false},
        {"no scaler installed", false, true, 20, 17, 13, 9, false, false},
        {"destination 1 wide", true, true, 20, 17, 1, 9, false, false},
        {"destination 1 high", true, true, 20, 17, 13, 1, false, false},
        {"source 1 high", true, true, 20, 1, 13, 9, false, false},
    };
    for (const Case& c : cases) {
        // A fresh scope for each case starts the call count at 0.
        TScalerScope scope(c.installed, c.allowed);
        auto source = Noise(c.sw, c.sh);
        TIEBitmap dest;
        dest.Allocate(c.dw, c.dh, ie24BGR);
        if (c.abortable) {
            // Stays false, so the resample is not asked to stop.
            bool abort = false;
            IEResampleAbortable(source.get(), &dest, rfIEWic, {}, nullptr, &abort);
        } else {
            ResampleTwoPass(source.get(), &dest, rfIEWic);
        }
        EXPECT_EQ(scope.fake.calls, c.scaled ? 1 : 0) << c.what;
        if (c.scaled) {
            EXPECT_EQ(scope.fake.sourceWidth, c.sw) << c.what;
            std::vector<uint8_t> painted;
            for (int32_t i = 0; i < c.dw * c.dh; ++i)
                painted.insert(painted.end(), {1, 2, 3});
            EXPECT_EQ(Pixels(dest), painted) << c.what;
        } else {
            // Without the scaler, rfIEWic must give exactly the bytes of rfLanczos1 for the same
            // source and size.
            EXPECT_EQ(Pixels(dest), Lanczos1(*source, c.dw, c.dh)) << c.what;
        }
    }
}

}  // namespace wic_resample_test
