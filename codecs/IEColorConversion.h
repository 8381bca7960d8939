// Row conversion between colour schemes and sample depths, palette building, and the PackBits
// run-length decoder. They serve the picture readers of the graphic classes (PsdReader.h).
#pragma once

#include "platform/core/Streams.h"
#include "platform/core/TBitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Colour schemes of a row of samples; the sample order is the one in the name.
enum TColorScheme : uint8_t {
    schUnknown = 0,
    schIndexed = 1,
    schGray = 2,
    schGrayAlpha = 3,
    schRGB = 4,
    schRGBA = 5,
    schBGR = 6,  // the platform bitmap's order
    schBGRA = 7,
    schCMY = 8,
    schCMYK = 9,
    schLab = 10,  // CIE L*a*b*
    schYCbCr = 11,
    schPhotoYCC = 12,
};

// Conversion options, one set for the source side and one for the target side.
using TConvertOptions = uint8_t;
constexpr TConvertOptions cvAlpha = 1 << 0;            // the side carries an alpha sample (kept by the set-up)
constexpr TConvertOptions cvApplyGamma = 1 << 1;       // target: 8-bit colour results pass the gamma table
constexpr TConvertOptions cvByteSwap = 1 << 2;         // source: 16-bit samples are big-endian
constexpr TConvertOptions cvLabByteRange = 1 << 3;     // source: L is stored 0..255 for 0..100
constexpr TConvertOptions cvLabChromaOffset = 1 << 4;  // source: a and b are stored with 128 added

// Raised by TColorManager; its message is always empty.
class EColorConversionError : public EPlinderError {
public:
    EColorConversionError() : EPlinderError("") {}
};

// A palette as the platform bitmap takes it.
using TColorPalette = std::vector<TPaletteEntry>;

// Converts rows of samples from a source description to a target description and builds
// palettes. Not thread-safe: one manager per picture object.
class TColorManager {
public:
    TColorManager();

    // Bits per sample: 1..16, else EColorConversionError.
    void SetSourceBitsPerSample(uint8_t value);
    void SetTargetBitsPerSample(uint8_t value);
    // Samples per pixel: 1..4, else EColorConversionError.
    void SetSourceSamplesPerPixel(uint8_t value);
    void SetTargetSamplesPerPixel(uint8_t value);
    void SetSourceColorScheme(TColorScheme value);
    void SetTargetColorScheme(TColorScheme value);
    uint8_t SourceBitsPerSample() const { return sourceBits_; }
    uint8_t TargetBitsPerSample() const { return targetBits_; }
    uint8_t SourceSamplesPerPixel() const { return sourceSamples_; }
    uint8_t TargetSamplesPerPixel() const { return targetSamples_; }
    TColorScheme SourceColorScheme() const { return sourceScheme_; }
    TColorScheme TargetColorScheme() const { return targetScheme_; }
    bool Changed() const { return changed_; }

    // Values not above 0 become 1.0 (main) and 2.2 (display); rebuilds the gamma table.
    void SetGamma(float mainGamma, float displayGamma);
    const std::array<uint8_t, 256>& GammaTable() const { return gammaTable_; }

    // The platform pixel format of the source (0) or target (1) side; pfCustom when none fits.
    TPixelFormat GetPixelFormat(int index) const;

    // Converts count pixels into target. One source address means interleaved samples; several
    // mean planes, one per sample in the scheme's order. A pixel is converted only when its bit
    // of mask is set (the bit starts at 128 and rotates right per pixel); skipped pixels leave
    // their target bytes alone. Raises EColorConversionError when no routine fits the schemes.
    void ConvertRow(std::span<const void* const> source, void* target, uint32_t count, uint8_t mask);

    // A palette of min(colorCount, 256) entries. dataFormat: 0/1 interleaved 8-bit entries of 3/4
    // bytes, 2/3 three 8-bit planes (red, green, blue), 4/5 interleaved 16-bit entries of 3/4
    // samples, 6/7 three 16-bit planes. bgrOrder: interleaved entries are blue, green, red.
    TColorPalette CreateColorPalette(std::span<const void* const> data, uint8_t dataFormat, uint32_t colorCount,
                                     bool bgrOrder);
    // 2^min(target bits x target samples, 8) gray levels; minimumIsWhite puts white first.
    TColorPalette CreateGrayscalePalette(bool minimumIsWhite);

    TConvertOptions SourceOptions = 0;
    TConvertOptions TargetOptions = 0;

    // YCbCr luma coefficients (red, green, blue) and chroma subsampling.
    std::array<float, 3> YCbCrCoefficients{0.299f, 0.587f, 0.114f};
    uint8_t HSubsampling = 1;
    uint8_t VSubsampling = 1;

private:
    struct Row;
    using RowRoutine = void (TColorManager::*)(const Row& row);

    void PrepareConversion();
    void BuildChromaTables(int32_t centre1, int32_t centre2);
    uint8_t To8(uint32_t value, bool gamma) const;

    void RowIndexedGray(const Row& row);
    void RowRGB(const Row& row);
    void RowCMYK(const Row& row);
    void RowLab(const Row& row);
    void RowYCC(const Row& row);

    bool changed_ = true;
    uint8_t sourceBits_ = 8;
    uint8_t targetBits_ = 8;
    uint8_t sourceSamples_ = 3;
    uint8_t targetSamples_ = 3;
    float mainGamma_ = 1.0f;
    float displayGamma_ = 2.2f;
    std::array<uint8_t, 256> gammaTable_{};
    std::array<std::vector<int32_t>, 4> chromaTables_;
    TColorScheme sourceScheme_ = schRGB;
    TColorScheme targetScheme_ = schBGR;
    RowRoutine routine_ = nullptr;
};

// Run-length decoders. Begin and end do nothing unless a decoder needs them.
class TDecoder {
public:
    virtual ~TDecoder() = default;
    // Expands at most packedSize bytes of source into at most unpackedSize bytes of dest.
    virtual void Decode(const void* source, void* dest, int32_t packedSize, int32_t unpackedSize) = 0;
    virtual void BeginDecoding() {}
    virtual void EndDecoding() {}
    virtual void Encode(const void* source, void* dest, int32_t count, int32_t& bytesStored) = 0;
    virtual void BeginEncoding() {}
    virtual void EndEncoding() {}
};

class TPackbitsRLEDecoder : public TDecoder {
public:
    void Decode(const void* source, void* dest, int32_t packedSize, int32_t unpackedSize) override;
    // Encoding is not offered: stores nothing.
    void Encode(const void*, void*, int32_t, int32_t& bytesStored) override { bytesStored = 0; }
};
