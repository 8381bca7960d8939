/*
 * Turns the merged image of a PSD file into a platform bitmap, maps file extensions to the classes
 * that can load them, and writes a bitmap out as BMP. Loading goes from LoadPictureFromFile
 * through the registry to LoadFromStream, which walks the file twice: ReadImageInfo fills the
 * image record, then a second pass from the same start fetches palette and pixels. The record, the
 * gray-with-alpha flag and the colour manager must be set before the palette and row readers run,
 * since these take their layout from them. Sizes claimed by the header are checked against the
 * stream before the bitmap is allocated. Rows are then converted one at a time straight into the
 * bitmap's scan lines.
 */
#include "codecs/PsdReader.h"

#include "imaging/CoreServices.h"
#include "platform/core/ByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

using byteorder::PutLe16;
using byteorder::PutLe32;

// Signature 4, version 2, reserved 6, channels 2, height 4, width 4, depth 2 and mode 2 bytes;
// ReadImageInfo's offsets 12, 14, 18, 22 and 24 follow from this.
constexpr int64_t kPsdHeaderSize = 26;
// PackBits turns two input bytes into at most 128 output bytes.
constexpr int64_t kPackBitsMaxRatio = 64;

uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The first byte is widened before the shift: as a promoted signed int, a value of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint32_t ReadBE32(TStream& stream)
{
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    return BE32(b);
}

uint16_t ReadBE16(TStream& stream)
{
    uint8_t b[2];
    stream.ReadBuffer(b, 2);
    return BE16(b);
}

// Moves past a section announced by a 32-bit length; a section longer than the stream fails.
void SkipSection(TStream& stream)
{
    const uint32_t length = ReadBE32(stream);
    // Remaining is asked after the four length bytes are consumed, so it counts just what follows
    // them. A length equal to it passes and leaves the stream at its end.
    if (int64_t(length) > stream.Remaining())
        throw EReadError("Stream read error");
    stream.Seek(length, TSeekOrigin::soCurrent);
}

[[noreturn]] void ThrowInvalidPixelFormat() { throw EInvalidGraphic("Invalid pixel format"); }

// Samples of each pixel the reader takes from the stored planes.
int PlanesOf(TColorScheme scheme)
{
    // The default covers gray and indexed, and also schUnknown, which LoadFromStream refuses
    // before it asks for planes.
    switch (scheme) {
    case schRGB:
    case schLab: return 3;
    case schRGBA:
    case schCMYK: return 4;
    default: return 1;
    }
}

bool SameTextAscii(const std::string& a, const char* b)
{
    // Equal lengths are settled first, so the loop can index both texts with one bound. The casts
    // to unsigned char matter because tolower is undefined for negative char values.
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// ---- TGraphicExGraphic ----

void TGraphicExGraphic::Assign(const TGraphicExGraphic& source)
{
    // The colour manager, the progress rectangle and OnProgress are not copied here; they stay
    // those of the target.
    imageProperties_ = source.imageProperties_;
    TBitmap::Assign(source);
}

bool TGraphicExGraphic::AcceptsFile(const std::filesystem::path& fileName)
{
    // The handler also covers an EStreamError raised while AcceptsStream reads, not just a failed
    // open. Other exceptions pass through.
    try {
        TFileStream stream(fileName, fmOpenRead);
        return AcceptsStream(stream);
    } catch (const EStreamError&) {
        return false;
    }
}

bool TGraphicExGraphic::AcceptsStream(TStream&)
{
    return false;
}

bool TGraphicExGraphic::ReadImageInfo(TStream&, uint32_t)
{
    // An override that calls this first, as TPSDGraphic does, leaves a default record behind when
    // it then rejects the header, not the values of an earlier load.
    imageProperties_ = TImageProperties{};
    return false;
}

void TGraphicExGraphic::LoadFromFile(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TGraphicExGraphic::Progress(TProgressStage stage, uint8_t percent, bool redraw)
{
    // Calling an empty std::function would throw, so the handler stays optional. The rectangle
    // passed is whatever the row loops have last set.
    if (OnProgress)
        OnProgress(stage, percent, redraw, progressRect_, std::string());
}

// ---- TPSDGraphic ----

bool TPSDGraphic::AcceptsStream(TStream& stream)
{
    const int64_t position = stream.Position();
    // A stream that ends with the header is refused as well, because the section lengths and the
    // compression word have to follow it.
    if (stream.Remaining() <= kPsdHeaderSize)
        return false;
    uint8_t h[6];
    const bool read = stream.Read(h, 6) == 6;
    // The position is put back before the result is looked at, so a caller can offer the same
    // stream to another class whatever the answer.
    stream.SetPosition(position);
    if (!read)
        return false;
    // Lets the signature match in either case. The version bytes 0 and 1 are no letters, so they
    // come through unchanged.
    for (uint8_t& c : h)
        c = uint8_t(std::toupper(c));
    return std::memcmp(h, "8BPS", 4) == 0 && BE16(h + 4) == 1;
}

bool TPSDGraphic::ReadImageInfo(TStream& stream, uint32_t imageIndex)
{
    // Fills the record from the header and leaves the stream just past the compression word. A
    // section length beyond the stream raises, while a wrong signature or version returns false.
    TGraphicExGraphic::ReadImageInfo(stream, imageIndex);
    uint8_t h[kPsdHeaderSize];
    stream.ReadBuffer(h, kPsdHeaderSize);
    // Version 2 files lay their sections out with wider lengths: not this format.
    if (std::memcmp(h, "8BPS", 4) != 0 || BE16(h + 4) != 1)
        return false;
    TImageProperties& ip = imageProperties_;
    const uint16_t channels = BE16(h + 12);
    // A depth past a byte must still be refused, not wrap to a valid one.
    const uint16_t depth = std::min<uint16_t>(BE16(h + 22), 255);
    const uint16_t mode = BE16(h + 24);
    ip.Options = ipBigEndian;
    // The cap keeps the cast honest: a claimed depth of 264 would otherwise be stored as 8 and
    // pass as valid.
    ip.BitsPerSample = uint8_t(depth);
    ip.Channels = channels;
    // Channels keeps the stored count while the samples stop at 4: a file with 6 channels gives
    // Channels 6 and SamplesPerPixel 4. The PackBits count table needs the full number.
    ip.SamplesPerPixel = uint8_t(channels < 5 ? channels : 4);
    // Four samples of 16 bits give 64, but a capped depth of 255 would give 1020, which does not
    // fit the byte.
    ip.BitsPerPixel = uint8_t(std::min(ip.SamplesPerPixel * depth, 255));
    switch (mode) {
    case 0:
        ip.ColorScheme = schGray;
        ip.Options |= ipMinIsWhite;
        break;
    case 1:
    case 8: ip.ColorScheme = schGray; break;
    case 2: ip.ColorScheme = schIndexed; break;
    case 3:
    // One or two channels also end up as schRGBA here; LoadFromStream then refuses them, since
    // four stored planes are needed.
    case 7: ip.ColorScheme = channels == 3 ? schRGB : schRGBA; break;
    case 4: ip.ColorScheme = schCMYK; break;
    case 9: ip.ColorScheme = schLab; break;
    default: ip.ColorScheme = schUnknown; break;
    }
    ip.Height = BE32(h + 14);
    ip.Width = BE32(h + 18);
    // The three sections are passed over just to reach the compression word behind them;
    // LoadFromStream visits them again.
    SkipSection(stream);  // colour mode data
    SkipSection(stream);  // image resources
    SkipSection(stream);  // layer and mask information
    ip.Compression = ReadBE16(stream) == 1 ? ipCompressionPackBits : ipCompressionNone;
    return true;
}

void TPSDGraphic::LoadFromStream(TStream& stream)
{
    SetSize(0, 0);
    // The picture may start anywhere in the stream, so the second pass returns to this position
    // and not to 0.
    basePosition_ = stream.Position();
    if (!ReadImageInfo(stream, 0))
        throw EInvalidGraphic("");
    stream.SetPosition(basePosition_);
    const TImageProperties& ip = imageProperties_;
    // The width has not been checked yet, hence the cap before the cast. The rectangle starts as
    // the first row, and the row loops move it down.
    progressRect_ = {0, 0, int32_t(std::min<uint32_t>(ip.Width, INT32_MAX)), 1};
    Progress(psStarting, 0, false);
    stream.Seek(kPsdHeaderSize, TSeekOrigin::soCurrent);

    // A gray image with an extra channel has no one-sample form with that channel: it is shown as
    // a colour image with alpha (the gray in all three colours), as an RGB image with one is.
    grayAlpha_ = ip.ColorScheme == schGray && ip.Channels >= 2 && ip.BitsPerSample != 1;
    TColorManager& cm = colorManager_;
    cm.SourceOptions = cvByteSwap;
    cm.SetSourceBitsPerSample(ip.BitsPerSample);
    // 16-bit samples are reduced to 8 bits for the bitmap; other depths keep their size.
    cm.SetTargetBitsPerSample(ip.BitsPerSample == 16 ? 8 : ip.BitsPerSample);
    // Gray with alpha is described to the colour manager as four RGBA samples, though two planes
    // are stored. ReadColorRows supplies the gray plane three times to match.
    cm.SetSourceSamplesPerPixel(grayAlpha_ ? 4 : ip.SamplesPerPixel);
    cm.SetTargetSamplesPerPixel(grayAlpha_ ? 4 : ip.SamplesPerPixel);
    cm.SetSourceColorScheme(grayAlpha_ ? schRGBA : ip.ColorScheme);
    const TColorScheme scheme = grayAlpha_ ? schRGBA : ip.ColorScheme;
    switch (scheme) {
    case schIndexed:
    case schGray: cm.SetTargetColorScheme(scheme); break;
    case schRGB: cm.SetTargetColorScheme(schBGR); break;
    case schRGBA: cm.SetTargetColorScheme(schBGRA); break;
    case schCMYK:
        cm.SetTargetColorScheme(schBGR);
        // Four ink samples go in and three colour samples come out, so this overrides the target
        // count set above.
        cm.SetTargetSamplesPerPixel(3);
        break;
    case schLab:
        cm.SetTargetColorScheme(schBGR);
        // Extra channels beside L, a and b are not shown: the target keeps three samples.
        cm.SetTargetSamplesPerPixel(3);
        cm.SourceOptions |= cvLabByteRange | cvLabChromaOffset;
        break;
    default:
        // A colour mode without a conversion would give a blank picture.
        throw EInvalidGraphic("");
    }
    // Both sizes are cast to int32_t later, and height is a divisor in the size check below, so
    // zero and anything above INT32_MAX must stop here.
    if (ip.Width == 0 || ip.Height == 0 || ip.Width > INT32_MAX || ip.Height > INT32_MAX)
        throw EInvalidGraphic("");
    const uint8_t depth = ip.BitsPerSample;
    const bool paletted = scheme == schIndexed || scheme == schGray;
    if (depth != 1 && depth != 8 && depth != 16)
        throw EInvalidGraphic("");
    if (!paletted && depth == 1)
        throw EColorConversionError();
    // Gray and indexed rows are one sample wide; colour rows need all their planes stored.
    const int planes = StoredPlanes();
    // A 1-bit gray image with a second channel fails here: grayAlpha_ is false for it and
    // SamplesPerPixel is 2. A Lab image with 5 channels passes, as it needs 3 planes.
    if ((paletted && ip.SamplesPerPixel != 1) || ip.Channels < planes)
        ThrowInvalidPixelFormat();
    const TPixelFormat format = cm.GetPixelFormat(1);
    if (format == pfCustom)
        ThrowInvalidPixelFormat();

    const int64_t width = ip.Width, height = ip.Height;
    // Bytes in one row of one stored plane, rounded up: 10 pixels at 1 bit give (10 + 7) / 8 = 2.
    const int64_t rowBytes = (width * depth + 7) / 8;
    // Divided rather than multiplied out: the largest sizes a header can claim overflow 64 bits.
    const int64_t stride = (width * TBitmap::BitCountOf(format) + 31) / 32 * 4;
    // The stride is rounded up to four bytes: 10 pixels at 24 bits give (240 + 31) / 32 * 4 = 32.
    if (stride > IEMaxPixelBytes / height)
        throw EInvalidGraphic("Bitmap too large");

    // Must come after the colour manager setup and grayAlpha_, which decide whether and how a
    // palette is built.
    ReadColorModeData(stream);
    SkipSection(stream);  // image resources
    SkipSection(stream);  // layer and mask information
    // Steps over the compression word, which ReadImageInfo has already recorded.
    stream.Seek(2, TSeekOrigin::soCurrent);

    // What the pixel data needs is checked against what the stream holds before allocating.
    std::vector<uint16_t> counts;
    const int64_t unpacked = planes * height * rowBytes;
    if (ip.Compression == ipCompressionPackBits) {
        // The count table covers the rows of all stored channels, even those not shown, and must
        // be read whole to reach the packed data. Five channels of 100 rows give 500 counts in
        // 1000 bytes.
        const int64_t n = int64_t(ip.Channels) * height;
        if (n * 2 > stream.Remaining())
            throw EReadError("Stream read error");
        std::vector<uint8_t> raw(size_t(n) * 2);
        stream.ReadBuffer(raw.data(), n * 2);
        counts.resize(size_t(n));
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = BE16(&raw[i * 2]);
        // Channels are stored one after another, so the first planes * height counts belong to the
        // planes used. With five channels, four planes and 100 rows, the first 400 are summed.
        int64_t packed = 0;
        for (int64_t i = 0; i < planes * height; ++i)
            packed += counts[size_t(i)];
        // The ratio refuses a header that claims more than its data can yield: 100 packed bytes
        // expand to at most 6400, so a larger claim stops before the bitmap is allocated.
        if (packed > stream.Remaining() || unpacked > packed * kPackBitsMaxRatio)
            throw EReadError("Stream read error");
    } else if (unpacked > stream.Remaining()) {
        throw EReadError("Stream read error");
    }
    // Closes the stage opened after the header was read; the pixel rows report stages of their
    // own.
    Progress(psEnding, 0, false);

    const TColorPalette palette = palette_;
    SetPixelFormat(format);
    SetSize(int32_t(width), int32_t(height));
    // The palette is empty for colour images and for gray with alpha, so they skip this step.
    if (!palette.empty())
        SetPaletteEntries(palette.data(), int32_t(palette.size()));
    palette_.clear();

    Progress(psStarting, 0, false);
    // Gray with alpha counts as schRGBA in the local scheme, so it takes the colour branch
    // although the record still says schGray.
    if (paletted) {
        ReadGrayRows(stream, counts);
    } else {
        Progress(psEnding, 0, false);
        Progress(psStarting, 0, false);
        ReadColorRows(stream, counts);
    }
    Progress(psEnding, 0, false);
}

int TPSDGraphic::StoredPlanes() const
{
    // For gray with alpha the record's scheme would give 1 and lose the alpha plane. The size
    // checks and ReadColorRows both use this number, so what is checked is what is read.
    return grayAlpha_ ? 2 : PlanesOf(imageProperties_.ColorScheme);
}

void TPSDGraphic::ReadColorModeData(TStream& stream)
{
    const TImageProperties& ip = imageProperties_;
    // Expects the stream at the section's length field and leaves it behind the section on each
    // path, so the caller can go on with the image resources.
    palette_.clear();
    if (ip.ColorScheme == schIndexed) {
        const uint32_t length = ReadBE32(stream);
        if (int64_t(length) > stream.Remaining())
            throw EReadError("Stream read error");
        // At most 768 bytes are used: 256 red values, then green, then blue.
        const uint32_t used = std::min<uint32_t>(length, 768);
        std::vector<uint8_t> data(768, 0);
        stream.ReadBuffer(data.data(), used);
        // Passes over whatever follows the 768 usable bytes, which keeps the next section's length
        // in the right place.
        stream.Seek(length - used, TSeekOrigin::soCurrent);
        // A short table has its colour runs closer together: 48 bytes give 16 entries, with green
        // at 16 and blue at 32. A full one gives 256 entries, with green at 256 and blue at 512.
        const uint32_t count = used / 3;
        const void* planes[3] = {data.data(), data.data() + count, data.data() + 2 * count};
        palette_ = colorManager_.CreateColorPalette(planes, 2, count, false);
    } else if (ip.ColorScheme == schGray && !grayAlpha_) {
        palette_ = colorManager_.CreateGrayscalePalette((ip.Options & ipMinIsWhite) != 0);
        SkipSection(stream);
    } else {
        SkipSection(stream);
    }
}

void TPSDGraphic::ReadGrayRows(TStream& stream, const std::vector<uint16_t>& counts)
{
    const TImageProperties& ip = imageProperties_;
    const int32_t height = int32_t(ip.Height);
    const int64_t rowBytes = (int64_t(ip.Width) * ip.BitsPerSample + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> packed;
    TPackbitsRLEDecoder decoder;
    // Counts are present just for PackBits; an empty vector means raw rows, which are read one by
    // one below. The packed rows are fetched in one read, their total already checked by
    // LoadFromStream.
    if (!counts.empty()) {
        int64_t total = 0;
        // LoadFromStream lets a paletted image through with exactly one channel, so counts holds
        // one entry per row.
        for (int32_t y = 0; y < height; ++y)
            total += counts[size_t(y)];
        packed.resize(size_t(total));
        stream.ReadBuffer(packed.data(), total);
    }
    const uint8_t* in = packed.data();
    for (int32_t y = 0; y < height; ++y) {
        if (counts.empty()) {
            stream.ReadBuffer(row.data(), rowBytes);
        } else {
            // Each row decodes from its own count, so a damaged row cannot shift the next.
            std::fill(row.begin(), row.end(), 0);
            // A row that unpacks to less than rowBytes keeps the zeros just written, not pixels of
            // the row before.
            decoder.Decode(in, row.data(), counts[size_t(y)], int32_t(rowBytes));
            in += counts[size_t(y)];
        }
        const void* source[1] = {row.data()};
        colorManager_.ConvertRow(source, ScanLine(y), ip.Width, 255);
        // Rounds to the nearest percent: with 3 rows, row 1 gives (100 + 1) / 3 = 33 and row 2
        // gives (200 + 1) / 3 = 67. The 64-bit product keeps tall images from overflowing.
        Progress(psRunning, uint8_t((int64_t(y) * 100 + height / 2) / height), true);
        // Moves the one-row rectangle down for the next report.
        progressRect_.Top = progressRect_.Bottom;
        ++progressRect_.Bottom;
    }
}

void TPSDGraphic::ReadColorRows(TStream& stream, const std::vector<uint16_t>& counts)
{
    const TImageProperties& ip = imageProperties_;
    const int32_t height = int32_t(ip.Height);
    const int planes = StoredPlanes();
    const int64_t rowBytes = (int64_t(ip.Width) * ip.BitsPerSample + 7) / 8;
    // The planes lie one after another in the file, so the last plane's first row is needed before
    // the first pixel row can be converted. That is why all needed planes are loaded before the
    // loop.
    const int64_t planeBytes = rowBytes * height;
    // CMYK bytes are complemented in place before conversion. Doing it byte by byte also suits
    // 16-bit samples: inverting both bytes gives 65535 minus the value.
    const bool cmyk = ip.ColorScheme == schCMYK;
    // Raw data: the planes needed, as stored. PackBits: the packed rows of those planes, each row
    // expanded when it is converted.
    std::vector<uint8_t> data;
    std::vector<int64_t> rowStart;
    std::vector<uint8_t> rows;
    if (counts.empty()) {
        data.resize(size_t(planeBytes * planes));
        stream.ReadBuffer(data.data(), planeBytes * planes);
    } else {
        // Running offsets with one extra entry for the end: counts of 5, 7 and 3 give 0, 5, 12 and
        // 15, and the last is the size to read. Counts of channels beyond the needed planes are
        // left out.
        rowStart.resize(size_t(planes) * height + 1);
        for (size_t i = 0; i + 1 < rowStart.size(); ++i)
            rowStart[i + 1] = rowStart[i] + counts[i];
        data.resize(size_t(rowStart.back()));
        stream.ReadBuffer(data.data(), rowStart.back());
        // Holds one unpacked row of each plane and is reused for each pixel row, so the whole
        // image is never unpacked at once.
        rows.resize(size_t(rowBytes * planes));
    }
    TPackbitsRLEDecoder decoder;
    const void* source[4] = {};
    const int samples = grayAlpha_ ? 4 : planes;
    for (int32_t y = 0; y < height; ++y) {
        for (int c = 0; c < planes; ++c) {
            uint8_t* p;
            if (counts.empty()) {
                p = data.data() + c * planeBytes + y * rowBytes;
            } else {
                p = rows.data() + c * rowBytes;
                std::fill(p, p + rowBytes, 0);
                // Counts and offsets run plane by plane: with 100 rows, row 5 of plane 2 is entry
                // 205.
                const size_t r = size_t(c) * height + y;
                decoder.Decode(data.data() + rowStart[r], p, counts[r], int32_t(rowBytes));
            }
            // The file stores 255 - ink.
            if (cmyk)
                for (int64_t i = 0; i < rowBytes; ++i)
                    p[i] = uint8_t(~p[i]);
            source[c] = p;
        }
        if (grayAlpha_) {
            // The second stored plane is the alpha. It has to move to slot 3 before slot 1 is
            // overwritten with the gray plane.
            source[3] = source[1];
            source[1] = source[2] = source[0];
        }
        colorManager_.ConvertRow(std::span<const void* const>(source, size_t(samples)), ScanLine(y), ip.Width, 255);
        Progress(psRunning, uint8_t((int64_t(y) * 100 + height / 2) / height), true);
        progressRect_.Top = progressRect_.Bottom;
        ++progressRect_.Bottom;
    }
}

// The registry compares classes by the address of this object, not by its name.
const TGraphicClass PSDGraphicClass{"TPSDGraphic", [] { return std::unique_ptr<TGraphicExGraphic>(new TPSDGraphic); }};

// ---- TFileFormatList ----

int32_t TFileFormatList::FindExtension(const char* extension) const
{
    // Null and empty are answered here, so callers such as UnregisterFileType can pass an empty
    // text and find nothing.
    if (!extension || !*extension)
        return -1;
    for (size_t i = 0; i < extensions_.size(); ++i)
        if (SameTextAscii(extensions_[i].Extension, extension))
            return int32_t(i);
    return -1;
}

int32_t TFileFormatList::FindGraphicClass(const TGraphicClass* graphicClass) const
{
    for (size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i].GraphicClass == graphicClass)
            return int32_t(i);
    return -1;
}

void TFileFormatList::RegisterFileType(const char* extension, const std::string& commonDescription,
                                       const std::string& description, uint8_t formatTypes, bool replace,
                                       const TGraphicClass* graphicClass)
{
    if (!extension || !*extension)
        return;
    // Keeps the rule that a class entry's Count equals the number of extensions pointing to it.
    // The class is added on its first extension, and an empty common description leaves the
    // present one alone.
    auto linkClass = [&] {
        int32_t c = FindGraphicClass(graphicClass);
        if (c < 0) {
            classes_.push_back({graphicClass, std::string(), 0});
            c = int32_t(classes_.size() - 1);
        }
        if (!commonDescription.empty())
            classes_[size_t(c)].Description = commonDescription;
        ++classes_[size_t(c)].Count;
    };
    const int32_t index = FindExtension(extension);
    if (index < 0) {
        linkClass();
        extensions_.push_back({extension, description, formatTypes, graphicClass});
        return;
    }
    // Comes before the comparison of classes, so registering an extension again for the same class
    // also raises unless replace is set.
    if (!replace)
        throw EInvalidGraphic("");
    TExtensionEntry& entry = extensions_[size_t(index)];
    if (entry.GraphicClass == graphicClass)
        return;
    const TGraphicClass* old = entry.GraphicClass;
    // May grow classes_, but entry refers into extensions_ and stays valid. The old class is
    // looked up afterwards, by pointer, so no index is held across the change.
    linkClass();
    entry.GraphicClass = graphicClass;
    const int32_t o = FindGraphicClass(old);
    // A class left without extensions is dropped. Moving "psd" from a class that reads nothing
    // else takes its Count from 1 to 0 and erases it.
    if (o >= 0 && --classes_[size_t(o)].Count <= 0)
        classes_.erase(classes_.begin() + o);
}

void TFileFormatList::ReleaseExtension(size_t index)
{
    // The owner is taken before the erase, since the entry holding it is gone afterwards. The
    // index must be valid; the caller has it from FindExtension.
    const TGraphicClass* owner = extensions_[index].GraphicClass;
    extensions_.erase(extensions_.begin() + std::ptrdiff_t(index));
    const int32_t c = FindGraphicClass(owner);
    if (c >= 0 && --classes_[size_t(c)].Count <= 0)
        classes_.erase(classes_.begin() + c);
}

void TFileFormatList::UnregisterFileType(const char* extension, const TGraphicClass* graphicClass)
{
    if (!extension) {
        // All extensions of the class go at once, so its entry is erased directly without counting
        // down.
        std::erase_if(extensions_, [&](const TExtensionEntry& e) { return e.GraphicClass == graphicClass; });
        const int32_t c = FindGraphicClass(graphicClass);
        if (c >= 0)
            classes_.erase(classes_.begin() + c);
        return;
    }
    const int32_t index = FindExtension(extension);
    if (index >= 0)
        ReleaseExtension(size_t(index));
}

void TFileFormatList::Clear()
{
    // Both lists are emptied together, or the counts would no longer match the extensions.
    extensions_.clear();
    classes_.clear();
}

const TGraphicClass* TFileFormatList::GraphicClassFor(const std::string& extension) const
{
    const int32_t index = FindExtension(extension.c_str());
    return index < 0 ? nullptr : extensions_[size_t(index)].GraphicClass;
}

TFileFormatList& FileFormatList()
{
    // Built on the first call, which C++ guarantees happens once even with several threads. Later
    // changes to the list are not locked here.
    static TFileFormatList list = [] {
        TFileFormatList l;
        l.RegisterFileType("psd", std::string(), std::string(), 10, false, &PSDGraphicClass);
        return l;
    }();
    return list;
}

// ---- Picture loading ----

std::unique_ptr<TGraphicExGraphic> LoadPictureFromFile(const std::filesystem::path& fileName)
{
    // The path's extension comes with its dot, which the registry leaves out: ".psd" becomes
    // "psd". A name without an extension stays empty, finds no class and raises below.
    std::string ext = fileName.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    const TGraphicClass* cls = FileFormatList().GraphicClassFor(ext);
    if (!cls)
        throw EInvalidGraphic("Unknown picture file extension");
    // Owned from the start, so a load that raises also frees the unfinished graphic.
    std::unique_ptr<TGraphicExGraphic> graphic = cls->Create();
    graphic->LoadFromFile(fileName);
    return graphic;
}

void SaveBitmapToStreamBMP(TBitmap& bitmap, TStream& stream)
{
    if (bitmap.Empty())
        throw EInvalidGraphic("");
    const int32_t bits = bitmap.BitCount();
    const bool bitFields = bitmap.PixelFormat() == pf16bit;
    // With no palette set, a full table is still written: 16 entries for 4 bits, 256 for 8. Deeper
    // formats have none.
    const int32_t colours = bits <= 8 ? (bitmap.PaletteCount() > 0 ? bitmap.PaletteCount() : 1 << bits) : 0;
    const uint32_t tableBytes = bitFields ? 12u : uint32_t(colours) * 4u;
    // File header 14 and info header 40 bytes, then masks or colour table: 54 + 1024 = 1078 for
    // 256 colours, 54 + 12 = 66 for 16-bit pixels.
    const uint32_t offBits = 14 + 40 + tableBytes;
    const uint64_t imageBytes = uint64_t(bitmap.RowLen()) * uint64_t(bitmap.Height());
    // The file size field has 32 bits. The check runs before the first write, so a refused bitmap
    // leaves the stream untouched.
    if (offBits + imageBytes > UINT32_MAX)
        throw EInvalidGraphic("Bitmap too large");
    // Starts as zeros, so reserved fields, resolution and unused table entries need no writes of
    // their own.
    std::vector<uint8_t> head(offBits, 0);
    head[0] = 'B';
    head[1] = 'M';
    PutLe32(&head[2], uint32_t(offBits + imageBytes));
    PutLe32(&head[10], offBits);
    PutLe32(&head[14], 40);
    PutLe32(&head[18], uint32_t(bitmap.Width()));
    PutLe32(&head[22], uint32_t(bitmap.Height()));  // positive: rows bottom-up, as the bitmap keeps them
    PutLe16(&head[26], 1);
    PutLe16(&head[28], uint32_t(bits));
    // Without the bit field code, BMP readers take 16-bit pixels as 5-5-5; the three masks below
    // declare 5-6-5.
    PutLe32(&head[30], bitFields ? 3 : 0);
    PutLe32(&head[34], uint32_t(imageBytes));
    PutLe32(&head[46], uint32_t(colours));
    if (bitFields) {
        PutLe32(&head[54], 0xF800);
        PutLe32(&head[58], 0x07E0);
        PutLe32(&head[62], 0x001F);
    }
    const TPaletteEntry* pal = bitmap.Palette();
    for (int32_t i = 0; i < colours && i < bitmap.PaletteCount(); ++i) {
        // BMP table entries run blue, green, red and a reserved byte, which stays 0.
        uint8_t* q = &head[54 + size_t(i) * 4];
        q[0] = pal[i].peBlue;
        q[1] = pal[i].peGreen;
        q[2] = pal[i].peRed;
    }
    stream.WriteBuffer(head.data(), int64_t(head.size()));
    stream.WriteBuffer(bitmap.Bits(), int64_t(imageBytes));
}
