// A whole GIF file held as a tree of objects (header, frames, extensions, colour tables), read
// and written as such, for playing animations (see AnimatedGifPainter.h). Separate from the
// still-frame codec of the I/O component; both go through the one GIF LZW coder.
// Malformed data raise GIFException; tolerated defects go to OnParseWarning.
#pragma once

#include "platform/core/Streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TGIFImage;
class TGIFSubImage;
class TGIFPainter;
class TBitmap;
class TIEBitmap;

class GIFException : public EPlinderError {
public:
    GIFException() : EPlinderError(std::string()) {}
    explicit GIFException(const std::string& message) : EPlinderError(message) {}
};

// The frames one image reads at most: the rest of a file that holds more are left unread, so
// that a few bytes per frame cannot make the frames' own records grow without bound.
constexpr int32_t kGifMaxFrames = 200000;

// The platform's value for "no colour".
constexpr uint32_t clNone = 0x1FFFFFFF;

enum TGIFAnimationOption : uint16_t {
    aoThreaded = 0x001,
    aoMaskTransparent = 0x002,
    aoPlayFrames = 0x004,
    aoRepeat = 0x008,
    aoRepeatForever = 0x010,
    aoCheckTargetDC = 0x020,
    aoPaintOnTarget = 0x040,
    aoResetOnRepeat = 0x080,
    aoTileImage = 0x100,
    aoDitherToWebPalette = 0x200,
    aoDitherOnPaletteDisplay = 0x400,
};

enum class TGIFProgressStage { psStarting, psRunning, psEnding };

// Colours are the platform's 24-bit values: red in the low byte, then green, then blue.
inline uint32_t GIFColor(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// The smallest n >= 1 with 2^n >= count; 0 for no entries.
int32_t BitsForColorCount(int32_t count);

class TGIFColorMap {
public:
    explicit TGIFColorMap(TGIFImage* image) : image_(image) {}
    virtual ~TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool Optimized() const { return optimized_; }
    // RGB triples, Count() of them.
    const uint8_t* Data() const { return data_.data(); }
    std::array<uint8_t, 3> Entry(int32_t index) const
    {
        return {data_[size_t(index) * 3], data_[size_t(index) * 3 + 1], data_[size_t(index) * 3 + 2]};
    }

    void Clear();
    void Assign(const TGIFColorMap& source);
    void LoadFromStream(TStream& stream, int32_t count);
    // Nothing for an empty table; else the entries padded with black to 2^BitsForColorCount.
    void SaveToStream(TStream& stream) const;
    // Out-of-range indices warn and read entry 0; an empty table raises.
    uint32_t ColorAt(int32_t index) const;

    int32_t AppendColor(uint32_t colour);
    int32_t FindColor(uint32_t colour) const;
    int32_t FindOrAppendColor(uint32_t colour);
    void RemoveColor(int32_t index);
    // count 4-byte entries in blue, green, red order.
    void LoadFromQuadTable(const uint8_t* entries, int32_t count);
    // The program's palettes are RGB triples: the table from one (at most 256 entries), the
    // table as one, and the table from a bitmap's colour table.
    void LoadFromPalette(const std::vector<uint8_t>& palette);
    std::vector<uint8_t> MakePalette() const;
    void LoadFromBitmapColorTable(const TBitmap& bitmap);
    // Sorts the entries by use, most used first, cuts unused ones off the end and remaps the
    // pixels that use the table. False for tables of fewer than 2 entries.
    virtual bool SortByUsage();

protected:
    // One count per entry of the pixels that use this table.
    virtual void CountUsage(std::vector<int64_t>& counts) = 0;
    virtual void RemapPixels(const std::array<uint8_t, 256>& translation) = 0;
    virtual void NotifyChange() = 0;
    void ReportWarning() const;
    void Grow(int32_t needed);

    TGIFImage* image_;
    std::vector<uint8_t> data_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool optimized_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    using TGIFColorMap::TGIFColorMap;
    bool SortByUsage() override;

protected:
    void CountUsage(std::vector<int64_t>& counts) override;
    void RemapPixels(const std::array<uint8_t, 256>& translation) override;
    void NotifyChange() override;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    TGIFLocalColorMap(TGIFImage* image, TGIFSubImage* frame) : TGIFColorMap(image), frame_(frame) {}

protected:
    void CountUsage(std::vector<int64_t>& counts) override;
    void RemapPixels(const std::array<uint8_t, 256>& translation) override;
    void NotifyChange() override;

private:
    TGIFSubImage* frame_;
};

class TGIFHeader {
public:
    explicit TGIFHeader(TGIFImage* image) : ColorMap(image), image_(image) {}
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);
    // The global table's entry at BackgroundColorIndex (ColorAt's fallback).
    uint32_t BackgroundColor() const;
    // Recomputes PackedFields from the tables of the whole image.
    void Prepare();

    uint16_t ScreenWidth = 0;
    uint16_t ScreenHeight = 0;
    uint8_t PackedFields = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t AspectRatio = 0;
    TGIFGlobalColorMap ColorMap;

private:
    TGIFImage* image_;
};

// --- Extensions ----------------------------------------------------------------------------

class TGIFExtension {
public:
    explicit TGIFExtension(TGIFSubImage* frame) : frame_(frame) {}
    virtual ~TGIFExtension() = default;
    virtual uint8_t ExtensionLabel() const = 0;
    int32_t VersionLevel() const { return 2; }
    // Reads introducer and label (raising when they are not 0x21 and this label), then the data.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    TGIFSubImage* Frame() const { return frame_; }

protected:
    virtual void LoadData(TStream& stream) = 0;
    virtual void SaveData(TStream& stream) const = 0;
    TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    uint8_t ExtensionLabel() const override { return 0xF9; }

    int32_t Disposal() const { return (PackedFields >> 2) & 7; }
    void SetDisposal(int32_t method) { PackedFields = uint8_t((PackedFields & ~0x1C) | ((method & 7) << 2)); }
    bool Transparent() const { return (PackedFields & 1) != 0; }
    void SetTransparent(bool transparent);
    // An index not below the count of a non-empty active table warns and stores 0.
    void SetTransparentColorIndex(int32_t index);

    uint8_t BlockSize = 4;
    uint8_t PackedFields = 0;
    uint16_t Delay = 0;
    uint8_t TransparentColorIndex = 0;
    uint8_t Terminator = 0;

protected:
    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) const override;
};

class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionLabel() const override { return 0x01; }
    uint8_t BlockSize = 12;
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t CellWidth = 0, CellHeight = 0, ForegroundColorIndex = 0, BackgroundColorIndex = 0;
    std::vector<std::string> Text;

protected:
    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) const override;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionLabel() const override { return 0xFE; }
    std::vector<std::string> Text;

protected:
    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) const override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionLabel() const override { return 0xFF; }
    // 8 bytes application name, 3 bytes authentication code.
    std::array<uint8_t, 11> Identifier{};

protected:
    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) const override;
    virtual void ReadAppData(TStream& stream) = 0;
    virtual void WriteAppData(TStream& stream) const = 0;
};

// "NETSCAPE2.0" or "ANIMEXTS1.0".
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    uint16_t LoopCount = 0;
    uint32_t BufferSize = 0;

protected:
    void ReadAppData(TStream& stream) override;
    void WriteAppData(TStream& stream) const override;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::vector<std::vector<uint8_t>> Blocks;

protected:
    void ReadAppData(TStream& stream) override;
    void WriteAppData(TStream& stream) const override;
};

// --- Frames --------------------------------------------------------------------------------

// The colours a frame is drawn with: 0xAARRGGBB per index, alpha 0 for the transparent index when
// the frame is drawn through its mask. Built once per frame and kept.
struct TGIFFrameColors {
    std::array<uint32_t, 256> argb{};
    bool hasMask = false;  // some pixel of the frame is transparent
    // Set when the frame was dithered to the web palette: one colour per pixel, replacing the
    // lookup through argb.
    std::vector<uint32_t> dithered;
};

class TGIFSubImage {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage();
    TGIFSubImage(const TGIFSubImage&) = delete;
    TGIFSubImage& operator=(const TGIFSubImage&) = delete;

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);
    void Clear();
    // Deep copy of another frame; its extensions are re-created for this frame.
    void Assign(const TGIFSubImage& source);
    // A frame made from a picture: 1-bit, 8-bit paletted and 8-bit gray pictures are taken as
    // they are (gray with a table of the 256 grays), others reduced with the image's reduction
    // settings first.
    void AssignBitmap(TIEBitmap& bitmap);
    // A frame made from an icon: drawn over black (partly transparent pixels blended) and
    // transparent where the icon's alpha is 0.
    void AssignIcon(TIEBitmap& icon);
    // A frame made from a picture that draws itself (a metafile) over a 24-bit bitmap of
    // width x height: drawn over black, transparent where its drawing over white differs.
    // Raises GIFException when it cannot be drawn.
    void AssignDrawing(int32_t width, int32_t height, const std::function<bool(TIEBitmap&)>& draw);
    // dest becomes the frame bitmap: 8-bit, the frame's size and palette; empty for an empty frame.
    void AssignTo(TBitmap& dest);
    // The web palette while dithering, else the frame's own table, else the image's palette.
    std::vector<uint8_t> FramePalette();
    void SetFrameBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // Start of one row of indices; allocates the pixels when there are none.
    uint8_t* Scanline(int32_t row);

    // The frame's indices: Data, decoded again from the image's stream first when a progressive
    // image let them go (see TGIFImage::LoadProgressive). Empty for a frame without pixels.
    const std::vector<uint8_t>& Pixels();
    // Pixels, kept from now on: changes to Data stay.
    std::vector<uint8_t>& HoldPixels();

    bool Empty() const { return (Data.empty() && DataPosition < 0) || Width == 0 || Height == 0; }
    bool Interlaced() const { return (PackedFields & 0x40) != 0; }
    const TGIFColorMap& ActiveColorMap() const;
    int32_t VersionLevel() const;
    TGIFImage* Image() const { return image_; }
    TGIFGraphicControlExtension* GraphicControlExtension = nullptr;
    bool Transparent = false;
    // Disposal and delay from the graphic control extension (1 and 0 without one).
    int32_t Disposal() const;
    int32_t Delay() const;

    // Colours for drawing (built on demand, dropped when options or tables change).
    const TGIFFrameColors& FrameColors();
    void DropFrameColors() { colors_.reset(); maskNeeded_ = true; }

    uint8_t Separator = 0x2C;
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t PackedFields = 0;
    TGIFLocalColorMap ColorMap;
    std::vector<std::unique_ptr<TGIFExtension>> Extensions;
    // Width x Height indices, rows top to bottom; empty while a progressive image has let them go.
    std::vector<uint8_t> Data;
    // Where the frame's image data start (its code size byte) in a progressive image's stream,
    // from which Pixels decodes them again; -1 when Data are all there is.
    int64_t DataPosition = -1;

private:
    friend class TGIFImage;
    void LoadExtensions(TStream& stream);
    void DecodePixels(TStream& stream);
    void AddMask(const std::vector<uint8_t>& mask);
    // Decodes the image data at the stream's position into Data (code size byte first); warn:
    // report data that end early.
    void DecodeData(TStream& stream, bool warn);
    TGIFImage* image_;
    std::unique_ptr<TGIFFrameColors> colors_;
    bool maskNeeded_ = true;
    // The frame's place among the frames of a progressive image that hold their pixels.
    std::list<TGIFSubImage*>::iterator held_;
    bool isHeld_ = false;
    friend class TGIFGraphicControlExtension;
};

// --- The image -----------------------------------------------------------------------------

class TGIFImage {
public:
    TGIFImage();
    ~TGIFImage();
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Reads a whole GIF file at the stream's position. On an error the stream goes back to where
    // it was, what was read before stays, and the error is raised again.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::filesystem::path& fileName);

    // Reads the header from stream (at the GIF's start) and leaves the frames to be read as they
    // are asked for (HasFrame), for playing a file of any length: a frame's pixels are decoded
    // when it is read and kept while the pixels kept fit pixelBudget bytes; the frames used
    // longest ago let theirs go and decode them again from the stream when they are drawn. The
    // image keeps the stream; nothing else may read it meanwhile. Raises as LoadFromStream does
    // when the header cannot be read.
    void LoadProgressive(std::unique_ptr<TStream> stream, int64_t pixelBudget);
    bool Progressive() const { return progressive_ != nullptr; }
    // Whether frame index exists. A progressive image reads its frames from the stream up to
    // that one first; a read that fails ends the frames there, and ReadError tells why.
    bool HasFrame(int32_t index);
    // Whether a progressive image has read its last frame (always true for another).
    bool AllFramesRead() const;
    // Why a progressive image's frames ended before the trailer; empty when they did not.
    std::string ReadError() const;
    // Bytes of frame pixels a progressive image holds now.
    int64_t PixelBytesHeld() const;
    // Writes header, global table, every frame with its extensions, and the trailer.
    void SaveToStream(TStream& stream);
    // Deep copy, including the options that playback needs; nullptr resets.
    void Assign(const TGIFImage* source);
    void ResetImage();

    int32_t Count() const { return int32_t(Images.size()); }
    TGIFSubImage* Frame(int32_t index) const { return Images[size_t(index)].get(); }
    bool Empty() const { return Images.empty(); }
    bool Equals(const TGIFImage* other) const { return other == this; }
    int32_t Width() const { return Header.ScreenWidth; }
    int32_t Height() const { return Header.ScreenHeight; }
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    uint32_t BackgroundColor() const { return Header.BackgroundColor(); }
    int32_t VersionLevel() const;
    // Appends a frame (taking it); returns its index.
    int32_t AddFrame(std::unique_ptr<TGIFSubImage> frame);
    int32_t AddFrame(TIEBitmap& picture);
    // The colours of the global table (or the web palette while dithering): RGB triples.
    std::vector<uint8_t> GetPalette();
    // The image as one platform bitmap of the logical screen's size: the first frame's bitmap
    // when it covers the screen exactly, else the first frame drawn on a bitmap with the
    // image's palette (no tiling, no transparency). Made anew at each call; nullptr for an
    // image without frames.
    std::unique_ptr<TBitmap> GetStillBitmap();
    // dest becomes the still bitmap; empty for an image without frames.
    void AssignTo(TBitmap& dest);
    bool IsDitherActive() const;

    uint16_t AnimationOptions = 0x060F;
    // Stops the current painters, stores the bits and drops the render caches.
    void SetAnimationOptions(uint16_t options);
    void ResetRenderCaches();
    // Stops and detaches every painter playing this image.
    void StopAllPainters();

    int32_t ReductionMethod = 6;
    int32_t ReductionColorBits = 8;
    int32_t DitherKind = 0;
    int32_t CompressionKind = 0;
    int32_t PainterPriority = 0;
    int32_t PlaybackSpeedPercent = 100;
    int32_t StillFrameIndex = -1;
    uint32_t BackgroundOverride = clNone;

    using TWarningEvent = std::function<void(const void* sender, int32_t severity, const std::string& message)>;
    using TProgressEvent = std::function<void(const void* sender, TGIFProgressStage stage, int32_t percent)>;
    using TPainterEvent = std::function<void(TGIFPainter* sender)>;
    TWarningEvent OnParseWarning;
    TProgressEvent OnProgress;
    TPainterEvent OnPlayStart, OnFramePaint, OnFramePainted, OnLoopStart, OnPlayEnd;

    void ReportWarning(const void* sender, int32_t severity = 1, const std::string& message = std::string()) const;
    void Progress(const void* sender, TGIFProgressStage stage, int32_t percent) const;

    TGIFHeader Header;
    std::vector<std::unique_ptr<TGIFSubImage>> Images;

    // Pixels of frames already read, against the process-wide pixel limit (for a progressive
    // image, of every frame read, whether it holds them now or not).
    int64_t PixelsHeld() const;

private:
    struct TProgressive;
    friend class TGIFSubImage;
    void LoadFrames(TStream& stream);
    // Reads the next frame of the list into Images; false at the list's end: the stream's end,
    // the trailer (left to be read), a byte that starts no block, or the frame limit.
    bool ReadFrame(TStream& stream);
    // A progressive image's frame holds its pixels (again): it becomes the latest used, and the
    // frames used longest ago let theirs go while the pixels held exceed the budget.
    void NoteHeld(TGIFSubImage& frame);
    void ForgetHeld(TGIFSubImage& frame);
    std::unique_ptr<TProgressive> progressive_;
    // While frames are read, the pixels of those read so far (so a file of many frames is not
    // summed again for each); -1 otherwise.
    int64_t pixelsLoaded_ = -1;
    friend class TGIFPainter;
    void AttachPainter(TGIFPainter* painter);
    void DetachPainter(TGIFPainter* painter);
    std::mutex paintersLock_;
    std::vector<TGIFPainter*> painters_;
};

// The screen's colour depth is below 9 bits per pixel (never on the displays this runs on).
extern bool PaletteDisplay;
// Builds every frame's colours as it is read.
extern bool CreateBitmapsOnLoad;
