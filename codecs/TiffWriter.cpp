#include "codecs/TiffWriter.h"

#include "codecs/CCITTFax.h"
#include "codecs/ColorManagement.h"
#include "codecs/JpegCodec.h"
#include "codecs/TZCompressionStream.h"
#include "codecs/WriterCopies.h"
#include "imaging/AlphaChecks.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IELists.h"
#include "imaging/RowConversion.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEImagingAnnot.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIOParamsVals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Field types.
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10;

// Parameter codes of TIFF_COMPRESSION and TIFF_PHOTOMETINTEPRET.
constexpr int32_t cNone = 0, cHuffman = 1, cG3 = 2, cG3_2D = 3, cG4 = 4, cLzw = 5, cJpeg = 7, cPackBits = 8,
                  cZip = 9, cZipAdobe = 10;
constexpr int32_t pWhiteIsZero = 0, pBlackIsZero = 1, pRGB = 2, pPalette = 3, pSeparated = 5, pYCbCr = 6,
                  pCIELab = 7;

constexpr int64_t kStripBytes = 524288;
constexpr int32_t kMaxPagesWalked = 65535;

bool IsCCITT(int32_t c) { return c >= cHuffman && c <= cG4; }
bool IsZip(int32_t c) { return c == cZip || c == cZipAdobe; }

// Forwards to the output stream and remembers a short write, so that the coders that write
// on their own (LZW, fax, deflate) report a full disk like every other write.
class TCheckedStream : public TStream {
public:
    TCheckedStream(TStream& dest, bool& failed) : dest_(dest), failed_(failed) {}
    int64_t Read(void* buffer, int64_t count) override { return dest_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t n = dest_.Write(buffer, count);
        if (n != count)
            failed_ = true;
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return dest_.Seek(offset, origin); }
    int64_t Size() override { return dest_.Size(); }

private:
    TStream& dest_;
    bool& failed_;
};

void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t TypeSize(uint16_t type)
{
    static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

// A rational for a floating value: the largest power-of-ten denominator up to 1,000,000 that
// keeps the numerator within 32 bits.
void RationalOf(double value, int32_t& num, int32_t& den)
{
    int64_t d = 1000000;
    while (d > 1 && std::fabs(value) * static_cast<double>(d) > 2147483640.0)
        d /= 10;
    const double n = std::round(value * static_cast<double>(d));
    num = static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
    den = static_cast<int32_t>(d);
}

// Collects the 12-byte entries of one directory; out-of-line values go to the stream at once.
class TDirectory {
public:
    TDirectory(TStream& stream, bool& failed) : s_(stream), failed_(failed) {}

    // Count values of type; their bytes inline when they fit in 4, else written now.
    void Add(uint16_t tag, uint16_t type, uint32_t count, const void* data, size_t bytes)
    {
        Entry e{tag, type, count, {}};
        if (bytes <= 4) {
            std::memcpy(e.value, data, bytes);
        } else {
            MakeEven();  // values start on a word boundary
            PutU32(e.value, Offset(s_.Position()));
            Write(data, bytes);
        }
        entries_.push_back(e);
    }
    void AddLong(uint16_t tag, uint32_t v)
    {
        uint8_t b[4];
        PutU32(b, v);
        Add(tag, kLong, 1, b, 4);
    }
    void AddShort(uint16_t tag, uint32_t v) { AddShorts(tag, {v}); }
    void AddShorts(uint16_t tag, const std::vector<uint32_t>& v)
    {
        std::vector<uint8_t> b(v.size() * 2);
        for (size_t i = 0; i < v.size(); ++i)
            PutU16(&b[i * 2], v[i]);
        Add(tag, kShort, static_cast<uint32_t>(v.size()), b.data(), b.size());
    }
    void AddLongs(uint16_t tag, const std::vector<uint32_t>& v)
    {
        std::vector<uint8_t> b(v.size() * 4);
        for (size_t i = 0; i < v.size(); ++i)
            PutU32(&b[i * 4], v[i]);
        Add(tag, kLong, static_cast<uint32_t>(v.size()), b.data(), b.size());
    }
    void AddRational(uint16_t tag, int32_t num, int32_t den, uint16_t type = kRational)
    {
        uint8_t b[8];
        PutU32(b, static_cast<uint32_t>(num));
        PutU32(b + 4, static_cast<uint32_t>(den));
        Add(tag, type, 1, b, 8);
    }
    void AddRationals(uint16_t tag, const double* values, int32_t count, uint16_t type = kRational)
    {
        std::vector<uint8_t> b(static_cast<size_t>(count) * 8);
        for (int32_t i = 0; i < count; ++i) {
            int32_t n, d;
            RationalOf(values[i], n, d);
            PutU32(&b[i * 8], static_cast<uint32_t>(n));
            PutU32(&b[i * 8 + 4], static_cast<uint32_t>(d));
        }
        Add(tag, type, static_cast<uint32_t>(count), b.data(), b.size());
    }
    void AddFloat(uint16_t tag, double value, uint16_t type = kRational) { AddRationals(tag, &value, 1, type); }
    void AddAscii(uint16_t tag, const std::string& text)
    {
        if (text.empty())
            return;
        Add(tag, kAscii, static_cast<uint32_t>(text.size() + 1), text.c_str(), text.size() + 1);
    }
    void AddWide(uint16_t tag, const std::u16string& text)
    {
        if (text.empty())
            return;
        std::vector<uint8_t> b((text.size() + 1) * 2, 0);
        for (size_t i = 0; i < text.size(); ++i)
            PutU16(&b[i * 2], text[i]);
        Add(tag, kByte, static_cast<uint32_t>(b.size()), b.data(), b.size());
    }
    void AddVersion(uint16_t tag, const std::string& text)
    {
        if (text.empty())
            return;
        char v[4] = {};
        std::memcpy(v, text.data(), std::min<size_t>(4, text.size()));
        Add(tag, kUndefined, 4, v, 4);
    }
    // A block of type BYTE, LONG or UNDEFINED at an even position; LONG counts round up, the
    // block padded with zeros to the counted length.
    void AddBlock(uint16_t tag, uint16_t type, const void* data, size_t bytes)
    {
        MakeEven();
        const size_t unit = static_cast<size_t>(TypeSize(type));
        const size_t count = (bytes + unit - 1) / unit;
        std::vector<uint8_t> b(count * unit, 0);
        std::memcpy(b.data(), data, bytes);
        Add(tag, type, static_cast<uint32_t>(count), b.data(), b.size());
    }

    void MakeEven()
    {
        if (s_.Position() & 1) {
            const uint8_t zero = 0;
            Write(&zero, 1);
        }
    }
    // Writes the directory at the next even position; returns its offset.
    uint32_t WriteOut(uint32_t next)
    {
        MakeEven();
        const uint32_t at = Offset(s_.Position());
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::vector<uint8_t> b(2 + entries_.size() * 12 + 4);
        PutU16(b.data(), static_cast<uint32_t>(entries_.size()));
        for (size_t i = 0; i < entries_.size(); ++i) {
            uint8_t* p = &b[2 + i * 12];
            PutU16(p, entries_[i].tag);
            PutU16(p + 2, entries_[i].type);
            PutU32(p + 4, entries_[i].count);
            std::memcpy(p + 8, entries_[i].value, 4);
        }
        PutU32(&b[b.size() - 4], next);
        Write(b.data(), b.size());
        return at;
    }
    void Write(const void* data, size_t bytes) { IEStreamWrite(s_, failed_, data, static_cast<int64_t>(bytes)); }
    // A stream position as a 32-bit offset; a file past 4 GiB cannot be addressed.
    uint32_t Offset(int64_t position)
    {
        if (position < 0 || position > 0xFFFFFFFFLL) {
            failed_ = true;
            return 0;
        }
        return static_cast<uint32_t>(position);
    }
    TStream& Stream() { return s_; }
    bool Empty() const { return entries_.empty(); }

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint8_t value[4];
    };
    TStream& s_;
    bool& failed_;
    std::vector<Entry> entries_;
};

// The maker note's raw directory, its out-of-line offsets moved to where it is written.
void AddMakerNote(TDirectory& dir, TIETagsHandler& tags)
{
    TMemoryStream& raw = tags.Data();
    const int64_t size = raw.Size();
    if (size < 2)
        return;
    std::vector<uint8_t> b(static_cast<const uint8_t*>(raw.Memory()), static_cast<const uint8_t*>(raw.Memory()) + size);
    dir.MakeEven();
    const uint32_t base = dir.Offset(dir.Stream().Position());
    const int64_t n = b[0] | (b[1] << 8);
    for (int64_t i = 0; i < n && 2 + i * 12 + 12 <= size; ++i) {
        uint8_t* e = &b[static_cast<size_t>(2 + i * 12)];
        const uint16_t type = static_cast<uint16_t>(e[2] | (e[3] << 8));
        const uint64_t bytes = uint64_t(GetU32(e + 4)) * static_cast<uint64_t>(TypeSize(type));
        if (bytes > 4)
            PutU32(e + 8, GetU32(e + 8) + base);
    }
    dir.Add(37500, kUndefined, static_cast<uint32_t>(b.size()), b.data(), b.size());
}

// An unset rational field of the record is 0: writing it would give the picture a white point,
// an exposure or a focal length it never had.
void AddSetRationals(TDirectory& dir, uint16_t tag, const double* values, int32_t count, uint16_t type = kRational)
{
    if (std::any_of(values, values + count, [](double v) { return v != 0; }))
        dir.AddRationals(tag, values, count, type);
}

void AddSetShort(TDirectory& dir, uint16_t tag, int32_t value)
{
    if (value != 0)
        dir.AddShort(tag, static_cast<uint32_t>(value));
}

// The user comment's value: its 8-byte character code, then the text in that code. A comment
// without a code is ASCII when it is 7-bit, else its UTF-8 (or Latin-1) text as UTF-16.
std::string UserComment(const std::string& code, const std::string& text)
{
    std::string out = code.substr(0, 8);
    std::string body = text;
    if (out.empty()) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out = std::string("ASCII\0\0\0", 8);
        } else {
            out = std::string("UNICODE\0", 8);
            body.clear();
            const auto put = [&](uint32_t unit) {
                body += static_cast<char>(unit & 0xFF);
                body += static_cast<char>(unit >> 8);
            };
            for (size_t i = 0; i < text.size();) {
                const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
                uint32_t cp = b(i);
                size_t len = cp >= 0xF0 && cp < 0xF5 ? 4 : cp >= 0xE0 && cp < 0xF0 ? 3 : cp >= 0xC2 && cp < 0xE0 ? 2 : 1;
                bool ok = len > 1 && i + len <= text.size();
                for (size_t k = 1; ok && k < len; ++k)
                    ok = (b(i + k) & 0xC0) == 0x80;
                if (ok) {
                    cp &= 0x7F >> len;
                    for (size_t k = 1; k < len; ++k)
                        cp = (cp << 6) | (b(i + k) & 0x3F);
                } else {
                    len = 1;  // not UTF-8: the byte is a Latin-1 character
                }
                if (cp >= 0x10000) {
                    put(0xD800 + ((cp - 0x10000) >> 10));
                    put(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    put(cp);
                }
                i += len;
            }
        }
    }
    out.resize(8, '\0');
    // A reader trims the last zero byte of a UTF-16 text; its code units must stay whole.
    if (out.compare(0, 7, "UNICODE") == 0 && body.size() % 2 == 1)
        body += '\0';
    return out + body;
}

// One entry of a kept directory block (see ExifGpsDirectory): its values' bytes, little-endian.
struct TKeptEntry {
    uint16_t tag, type;
    uint32_t count;
    const uint8_t* data;
    size_t bytes;
};

std::vector<TKeptEntry> KeptEntries(const std::vector<uint8_t>& block)
{
    std::vector<TKeptEntry> out;
    if (block.size() < 2)
        return out;
    const size_t n = block[0] | (block[1] << 8);
    for (size_t i = 0; i < n && 2 + i * 12 + 12 <= block.size(); ++i) {
        const uint8_t* e = &block[2 + i * 12];
        TKeptEntry k{uint16_t(e[0] | (e[1] << 8)), uint16_t(e[2] | (e[3] << 8)), GetU32(e + 4), e + 8, 0};
        const uint64_t bytes = uint64_t(k.count) * static_cast<uint64_t>(TypeSize(k.type));
        if (bytes == 0)
            continue;
        if (bytes > 4) {
            const uint64_t at = GetU32(e + 8);
            if (at + bytes > block.size())
                continue;
            k.data = &block[static_cast<size_t>(at)];
        }
        k.bytes = static_cast<size_t>(bytes);
        out.push_back(k);
    }
    return out;
}

// A kept reference (GPSLatitudeRef ...) that still says what the record's field says.
bool SameText(const TKeptEntry& k, const std::string& field)
{
    if (k.type != kAscii)
        return false;
    std::string text(reinterpret_cast<const char*>(k.data), k.bytes);
    const auto blank = [](unsigned char c) { return c <= ' '; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const size_t first = text.find_first_not_of(" \t\r\n");
    return (first == std::string::npos ? std::string() : text.substr(first)) == field;
}

// A kept coordinate whose three rationals still read as the record's degrees, minutes, seconds.
bool SameCoordinate(const TKeptEntry& k, const double* field)
{
    if (k.type != kRational || k.count != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = GetU32(k.data + i * 8), d = GetU32(k.data + i * 8 + 4);
        if (static_cast<double>(n) / (d == 0 ? 1 : d) != field[i])
            return false;
    }
    return true;
}

// The GPS directory: the file's own entries, with the position taken from the record's fields
// (the one part of it the record can change); nothing when there is no GPS data at all.
void AddGpsDirectory(TDirectory& dir, const TIOParamsVals& p, bool& failed)
{
    const std::string refs[2] = {p.EXIF_GPSLatitudeRef, p.EXIF_GPSLongitudeRef};
    const double coords[2][3] = {
        {p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes, p.EXIF_GPSLatitudeSeconds},
        {p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes, p.EXIF_GPSLongitudeSeconds}};
    TDirectory gps(dir.Stream(), failed);
    bool kept[5] = {};  // tags 0 to 4 taken from the file
    for (const TKeptEntry& k : KeptEntries(p.ExifGpsDirectory)) {
        if (k.tag >= 1 && k.tag <= 4) {
            const int axis = (k.tag - 1) / 2;
            if (k.tag % 2 == 1 ? !SameText(k, refs[axis]) : !SameCoordinate(k, coords[axis]))
                continue;
        }
        if (k.tag <= 4)
            kept[k.tag] = true;
        gps.Add(k.tag, k.type, k.count, k.data, k.bytes);
    }
    for (int axis = 0; axis < 2; ++axis) {
        const uint16_t tag = static_cast<uint16_t>(1 + axis * 2);
        if (!kept[tag])
            gps.AddAscii(tag, refs[axis]);
        // A position on the equator or the prime meridian is all zero, and still a position.
        const bool set = !refs[axis].empty() || std::any_of(coords[axis], coords[axis] + 3, [](double v) { return v != 0; });
        if (!kept[tag + 1] && set)
            gps.AddRationals(static_cast<uint16_t>(tag + 1), coords[axis], 3);
    }
    if (gps.Empty())
        return;
    // Readers take the directory's layout from its version, which every GPS directory carries.
    if (!kept[0]) {
        const uint8_t version[4] = {2, 2, 0, 0};
        gps.Add(0, kByte, 4, version, 4);
    }
    dir.AddLong(34853, gps.WriteOut(0));
}

// The information and EXIF tags of the main directory, the EXIF and GPS directories written
// before it. tiffFile: the tags go into a TIFF file, not into a JPEG's EXIF block; there the
// image's own tags state its size.
void AddExifTags(TDirectory& dir, TIOParamsVals& p, bool& failed, bool tiffFile)
{
    dir.AddAscii(270, p.EXIF_IMAGEDESCRIPTION);
    if (p.EXIF_XRESOLUTION != 0)
        dir.AddRational(282, static_cast<int32_t>(std::trunc(p.EXIF_XRESOLUTION)), 1);
    if (p.EXIF_YRESOLUTION != 0)
        dir.AddRational(283, static_cast<int32_t>(std::trunc(p.EXIF_YRESOLUTION)), 1);
    AddSetShort(dir, 274, p.EXIF_ORIENTATION);
    dir.AddShort(296, 2);
    dir.AddAscii(305, p.EXIF_SOFTWARE);
    dir.AddWide(40091, p.EXIF_XPTitle);
    dir.AddWide(40092, p.EXIF_XPComment);
    dir.AddWide(40093, p.EXIF_XPAuthor);
    dir.AddWide(40094, p.EXIF_XPKeywords);
    dir.AddWide(40095, p.EXIF_XPSubject);
    dir.AddAscii(315, p.EXIF_Artist);
    dir.AddAscii(271, p.EXIF_MAKE);
    dir.AddAscii(272, p.EXIF_MODEL);
    dir.AddAscii(306, p.EXIF_DATETIME);
    AddSetRationals(dir, 318, p.EXIF_WhitePoint, 2);
    AddSetShort(dir, 531, p.EXIF_YCbCrPositioning);
    AddSetRationals(dir, 319, p.EXIF_PrimaryChromaticities, 6);
    AddSetRationals(dir, 529, p.EXIF_YCbCrCoefficients, 3);
    AddSetRationals(dir, 532, p.EXIF_ReferenceBlackWhite, 6);
    dir.AddAscii(33432, p.EXIF_COPYRIGHT);

    TDirectory exif(dir.Stream(), failed);
    AddSetRationals(exif, 33434, &p.EXIF_EXPOSURETIME, 1);
    AddSetRationals(exif, 33437, &p.EXIF_FNUMBER, 1);
    exif.AddShort(34850, static_cast<uint32_t>(p.EXIF_EXPOSUREPROGRAM));
    // Most cameras store one ISO value; an unset second value is no value.
    if (p.EXIF_ISOSpeedRatings[1] != 0)
        exif.AddShorts(34855, {static_cast<uint32_t>(p.EXIF_ISOSpeedRatings[0]),
                               static_cast<uint32_t>(p.EXIF_ISOSpeedRatings[1])});
    else
        AddSetShort(exif, 34855, p.EXIF_ISOSpeedRatings[0]);
    exif.AddVersion(36864, p.EXIF_EXIFVERSION);
    if (!tiffFile) {
        // A JPEG's EXIF block must state the order of its components; the record keeps no
        // field for it, and a JPEG holds Y, Cb, Cr.
        const uint8_t components[4] = {1, 2, 3, 0};
        exif.Add(37121, kUndefined, 4, components, 4);
    }
    exif.AddAscii(36867, p.EXIF_DATETIMEORIGINAL);
    exif.AddAscii(36868, p.EXIF_DATETIMEDIGITIZED);
    if (!tiffFile)  // a JPEG's compression rate says nothing about the TIFF's strips
        AddSetRationals(exif, 37122, &p.EXIF_COMPRESSEDBITSPERPIXEL, 1);
    AddSetRationals(exif, 37377, &p.EXIF_SHUTTERSPEEDVALUE, 1, kSRational);
    AddSetRationals(exif, 37378, &p.EXIF_APERTUREVALUE, 1);
    AddSetRationals(exif, 37379, &p.EXIF_BRIGHTNESSVALUE, 1, kSRational);
    AddSetRationals(exif, 37380, &p.EXIF_EXPOSUREBIASVALUE, 1, kSRational);
    AddSetRationals(exif, 37381, &p.EXIF_MAXAPERTUREVALUE, 1);
    AddSetRationals(exif, 37382, &p.EXIF_SUBJECTDISTANCE, 1);
    exif.AddShort(37383, static_cast<uint32_t>(p.EXIF_METERINGMODE));
    exif.AddShort(37384, static_cast<uint32_t>(p.EXIF_LIGHTSOURCE));
    exif.AddShort(37385, static_cast<uint32_t>(p.EXIF_FLASH));
    AddSetRationals(exif, 37386, &p.EXIF_FOCALLENGTH, 1);
    exif.AddAscii(37520, p.EXIF_SUBSECTIME);
    exif.AddAscii(37521, p.EXIF_SUBSECTIMEORIGINAL);
    exif.AddAscii(37522, p.EXIF_SUBSECTIMEDIGITIZED);
    // Readers require these two in every EXIF directory. A file that never stated them gets the
    // values that claim nothing: FlashPix format 1.0 and an uncalibrated colour space.
    exif.AddVersion(40960, p.EXIF_FLASHPIXVERSION.empty() ? std::string("0100") : p.EXIF_FLASHPIXVERSION);
    exif.AddShort(40961, p.EXIF_COLORSPACE != 0 ? static_cast<uint32_t>(p.EXIF_COLORSPACE) : 0xFFFF);
    // 0 is no value of these tags: it is what an unset field holds.
    if (p.EXIF_EXIFIMAGEWIDTH != 0 && !tiffFile)
        exif.AddLong(40962, static_cast<uint32_t>(p.EXIF_EXIFIMAGEWIDTH));
    if (p.EXIF_EXIFIMAGEHEIGHT != 0 && !tiffFile)
        exif.AddLong(40963, static_cast<uint32_t>(p.EXIF_EXIFIMAGEHEIGHT));
    exif.AddAscii(40964, p.EXIF_RELATEDSOUNDFILE);
    AddSetRationals(exif, 41486, &p.EXIF_FOCALPLANEXRESOLUTION, 1);
    AddSetRationals(exif, 41487, &p.EXIF_FOCALPLANEYRESOLUTION, 1);
    AddSetShort(exif, 41488, p.EXIF_FOCALPLANERESOLUTIONUNIT);
    AddSetRationals(exif, 41493, &p.EXIF_EXPOSUREINDEX, 1);
    AddSetShort(exif, 41495, p.EXIF_SENSINGMETHOD);
    const uint8_t fileSource = static_cast<uint8_t>(p.EXIF_FILESOURCE);
    const uint8_t sceneType = static_cast<uint8_t>(p.EXIF_SCENETYPE);
    if (fileSource != 0)
        exif.Add(41728, kUndefined, 1, &fileSource, 1);
    if (sceneType != 0)
        exif.Add(41729, kUndefined, 1, &sceneType, 1);
    if (!p.EXIF_USERCOMMENT.empty()) {
        const std::string comment = UserComment(p.EXIF_USERCOMMENTCODE, p.EXIF_USERCOMMENT);
        exif.Add(37510, kUndefined, static_cast<uint32_t>(comment.size()), comment.data(), comment.size());
    }
    if (p.ExifMakerNoteTags)
        AddMakerNote(exif, *p.ExifMakerNoteTags);
    dir.AddLong(34665, exif.WriteOut(0));
    AddGpsDirectory(dir, p, failed);
}

// ---------------------------------------------------------------------------------------------
// Row coders

void PackBitsRow(const uint8_t* row, int32_t n, std::vector<uint8_t>& out)
{
    out.clear();
    int32_t literalStart = 0;
    auto flushLiteral = [&](int32_t end) {
        while (literalStart < end) {
            const int32_t len = std::min(128, end - literalStart);
            out.push_back(static_cast<uint8_t>(len - 1));
            out.insert(out.end(), row + literalStart, row + literalStart + len);
            literalStart += len;
        }
    };
    int32_t i = 0;
    while (i < n) {
        int32_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 4) {
            flushLiteral(i);
            out.push_back(static_cast<uint8_t>(1 - run));
            out.push_back(row[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiteral(n);
}

// One encoder per strip kind; Flush ends a strip.
class TRowCoder {
public:
    virtual ~TRowCoder() = default;
    virtual void Row(uint8_t* data, int32_t bytes) = 0;
    virtual void Flush() {}
};

class TPlainCoder : public TRowCoder {
public:
    TPlainCoder(TStream& s, bool& failed) : s_(s), failed_(failed) {}
    void Row(uint8_t* data, int32_t bytes) override { IEStreamWrite(s_, failed_, data, bytes); }

private:
    TStream& s_;
    bool& failed_;
};

class TPackBitsCoder : public TRowCoder {
public:
    TPackBitsCoder(TStream& s, bool& failed) : s_(s), failed_(failed) {}
    void Row(uint8_t* data, int32_t bytes) override
    {
        PackBitsRow(data, bytes, out_);
        IEStreamWrite(s_, failed_, out_.data(), static_cast<int64_t>(out_.size()));
    }

private:
    TStream& s_;
    bool& failed_;
    std::vector<uint8_t> out_;
};

class TLzwCoder : public TRowCoder {
public:
    TLzwCoder(TStream& s, TTiffLzwCompressFunc hook) : s_(s), hook_(hook) {}
    ~TLzwCoder() override { Flush(); }
    void Row(uint8_t* data, int32_t bytes) override { hook_(data, bytes, &s_, &state_); }
    void Flush() override
    {
        if (state_ != nullptr)
            hook_(nullptr, 0, &s_, &state_);
        state_ = nullptr;
    }

private:
    TStream& s_;
    TTiffLzwCompressFunc hook_;
    void* state_ = nullptr;
};

class TFaxCoder : public TRowCoder {
public:
    using TEncode = void (*)(const uint8_t*, int32_t, TStream&, int32_t, std::atomic<bool>*, TCCITTEncodeState&);
    TFaxCoder(TStream& s, TEncode encode, int32_t width, int32_t fillOrder, std::atomic<bool>* abort)
        : s_(s), encode_(encode), width_(width), fillOrder_(fillOrder), abort_(abort)
    {
    }
    void Row(uint8_t* data, int32_t) override { encode_(data, width_, s_, fillOrder_, abort_, state_); }
    void Flush() override
    {
        encode_(nullptr, width_, s_, fillOrder_, abort_, state_);
        state_ = TCCITTEncodeState{};
    }

private:
    TStream& s_;
    TEncode encode_;
    int32_t width_;
    int32_t fillOrder_;
    std::atomic<bool>* abort_;
    TCCITTEncodeState state_;
};

// ---------------------------------------------------------------------------------------------
// Format choice

struct TChoice {
    TIEBitmap* work = nullptr;             // the bitmap whose rows are written
    std::unique_ptr<TIEBitmap> copy;       // owns work when it is a converted copy
    int32_t compression = cNone;           // parameter code
    int32_t bits = 8;
    int32_t samples = 3;
    int32_t photometric = pRGB;            // parameter code
    bool predictor = false;
    bool alpha = false;                    // RGB with the alpha channel as a fourth sample
    std::unique_ptr<TIEQuantizer> quantizer;
    std::vector<TRGB> palette;             // ColorMap entries (2^bits), palette images only
    TTiffLzwCompressFunc lzw = nullptr;
};

void UseCopy(TChoice& c, std::unique_ptr<TIEBitmap> copy)
{
    c.copy = std::move(copy);
    c.work = c.copy.get();
}

// An alpha channel to keep: one not marked fully opaque, or one whose mark is stale.
bool HasVisibleAlpha(TIEBitmap* b)
{
    return b->PixelFormat() == ie24BGR && b->HasAlphaChannel() &&
           (!b->GetAlphaChannel()->Full || IEAlphaHasTransparency(b));
}

// Transparency that the file will not carry is blended over white, on a copy.
void FlattenAlpha(TChoice& c)
{
    if (!IEAlphaHasTransparency(c.work))
        return;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(c.work);
    IEFlattenAlphaOnColor(copy.get(), 0xFFFFFF, 0);
    UseCopy(c, std::move(copy));
}

void ChooseTrueColour(TChoice& c);

// Picks bits, samples, photometric and compression from the params and the bitmap, and makes
// the converted copy that the rows are read from when the bitmap itself does not fit.
void ChooseWriteFormat(TChoice& c, TIEBitmap* bitmap, TIOParamsVals& p)
{
    c.work = bitmap;
    c.lzw = p.TiffLzwEncodeHook != nullptr ? p.TiffLzwEncodeHook : IETiffLzwCompressHook;
    c.compression = p.TIFF_COMPRESSION;
    c.bits = p.BITSPERSAMPLE;
    c.samples = p.SAMPLESPERPIXEL;
    c.photometric = p.TIFF_PHOTOMETINTEPRET;
    switch (c.compression) {
    case cNone: case cHuffman: case cG3: case cG3_2D: case cG4: case cLzw: case cJpeg: case cPackBits: case cZip:
    case cZipAdobe: break;
    default: c.compression = cNone; break;
    }

    // CMYK and float pixels have no row encoding of their own: they are written as 24-bit.
    TIEPixelFormat format = bitmap->PixelFormat();
    if (format == ieCMYK || format == ie32f) {
        UseCopy(c, WriterCopyAs(bitmap, ie24BGR));
        format = ie24BGR;
    }

    if (c.compression == cJpeg) {
        if (c.bits == 1 && c.samples == 1) {
            c.compression = cLzw;
        } else {
            c.bits = 8;
            c.samples = 3;
        }
    }
    if (IsCCITT(c.compression)) {
        c.bits = 1;
        c.samples = 1;
        if (c.photometric == pPalette)
            c.photometric = pBlackIsZero;
    }
    if (c.compression == cLzw && c.lzw == nullptr)
        c.compression = cNone;

    if (c.bits == 1) {
        FlattenAlpha(c);
        if (format != ie1bit)
            UseCopy(c, WriterCopyAs1bit(c.work));
        c.samples = 1;
        c.photometric = IsCCITT(c.compression) ? pWhiteIsZero : pBlackIsZero;
        if (IsCCITT(c.compression)) {
            // The fax coders take black as the set bit.
            if (!c.copy)
                UseCopy(c, WriterCopyAs(c.work, ie1bit));
            IENegative1bit(c.work);
        }
        return;
    }
    // JPEG strips are coded from 24-bit rows; a bilevel image written with more bits as well.
    if (format == ie1bit || (c.compression == cJpeg && format != ie24BGR)) {
        UseCopy(c, WriterCopyAs(c.work, ie24BGR));
        format = ie24BGR;
    }
    if (c.compression == cJpeg) {
        switch (p.TIFF_JPEGCOLORSPACE) {
        case 1: c.photometric = pBlackIsZero; c.samples = 1; break;
        case 2: c.photometric = pYCbCr; break;
        case 3: c.photometric = pSeparated; c.samples = 4; break;
        default: c.photometric = pRGB; break;
        }
        return;
    }

    // Gray and paletted pixels are written as they are, one sample each.
    if (format == ie8gray || format == ie16gray || format == ie8pal) {
        c.samples = 1;
        c.bits = format == ie16gray ? 16 : 8;
        c.photometric = format == ie8pal ? pPalette : pBlackIsZero;
        if (format == ie8pal) {
            c.palette.assign(256, TRGB{});
            const int32_t n = std::min(256, c.work->PaletteLength());
            for (int32_t i = 0; i < n; ++i)
                c.work->GetPalette(i, c.palette[static_cast<size_t>(i)]);
        }
        return;
    }
    if (format == ieRGB48) {
        c.samples = 3;
        c.bits = 16;
        c.photometric = pRGB;
        return;
    }
    ChooseTrueColour(c);
}

// The layout of a 24-bit bitmap: quantized to gray or a palette, or 3 or 4 samples per pixel.
void ChooseTrueColour(TChoice& c)
{
    if ((c.samples == 1 || c.samples == 2) && ((c.bits >= 2 && c.bits <= 8) || c.bits == 16)) {
        FlattenAlpha(c);
        const bool gray = IEIsGrayScale(c.work);
        // The colour count stays within what the bits can index.
        int32_t colours = 256;
        if (gray && c.bits < 8)
            colours = 1 << c.bits;
        else if (!gray && c.bits == 4)
            colours = 16;
        std::vector<TRGB> pal(256);
        c.quantizer = std::make_unique<TIEQuantizer>(c.work, 0, 0, colours, 0, pal.data());
        if (c.compression != cLzw && c.compression != cPackBits && !IsZip(c.compression))
            c.compression = cNone;
        c.samples = 1;
        if (c.quantizer->Gray()) {
            c.photometric = pBlackIsZero;
        } else {
            c.photometric = pPalette;
            c.bits = c.bits == 4 ? 4 : 8;
            pal.resize(size_t(1) << c.bits);
            c.palette = pal;
        }
        return;
    }
    // Several samples of 8 bits: separated and CIELab as asked, everything else (palette, gray,
    // YCbCr without JPEG) as RGB.
    if (c.photometric != pSeparated && c.photometric != pCIELab)
        c.photometric = pRGB;
    c.bits = 8;
    c.samples = c.photometric == pSeparated ? 4 : 3;
    c.alpha = c.photometric == pRGB && HasVisibleAlpha(c.work) &&
              (c.compression == cNone || c.compression == cLzw || c.compression == cPackBits || IsZip(c.compression));
    if (c.alpha)
        c.samples = 4;
    else
        FlattenAlpha(c);
    c.predictor = (c.compression == cLzw || IsZip(c.compression)) && !c.alpha &&
                  (c.photometric == pRGB || c.photometric == pCIELab);
}

// ---------------------------------------------------------------------------------------------
// Rows

int32_t OutputRowBytes(const TChoice& c, int32_t width)
{
    return static_cast<int32_t>((int64_t(width) * c.bits * c.samples + 7) / 8);
}

void HorizontalDifferences(uint8_t* row, int32_t width, int32_t channels)
{
    for (int32_t x = width - 1; x > 0; --x)
        for (int32_t k = 0; k < channels; ++k)
            row[x * channels + k] = static_cast<uint8_t>(row[x * channels + k] - row[(x - 1) * channels + k]);
}

void PutPacked(uint8_t* row, int32_t x, int32_t bits, uint32_t value)
{
    const int64_t bit = int64_t(x) * bits;
    for (int32_t i = 0; i < bits; ++i) {
        if (value & (1u << (bits - 1 - i))) {
            const int64_t b = bit + i;
            row[b >> 3] |= static_cast<uint8_t>(0x80u >> (b & 7));
        }
    }
}

// The bytes of row y as the file stores them.
void BuildRow(TChoice& c, int32_t y, TIOParamsVals& p, std::vector<uint8_t>& out)
{
    TIEBitmap* b = c.work;
    const int32_t w = b->Width();
    const auto* src = static_cast<const uint8_t*>(b->Scanline(y));
    switch (b->PixelFormat()) {
    case ie1bit:
    case ie8gray:
    case ie8pal:
    case ie16gray:
    case ieRGB48:
        std::memcpy(out.data(), src, out.size());
        return;
    default: break;
    }
    const auto* px = reinterpret_cast<const TRGB*>(src);
    if (!c.quantizer && !c.alpha && c.photometric != pSeparated && c.photometric != pCIELab &&
        out.size() == size_t(w) * 3) {
        // The common road, every byte written: blue-green-red to red-green-blue.
        const uint8_t* __restrict s = src;
        uint8_t* __restrict o = out.data();
        for (int32_t x = 0; x < w; ++x, s += 3, o += 3) {
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
        }
        if (c.predictor)
            HorizontalDifferences(out.data(), w, 3);
        return;
    }
    std::fill(out.begin(), out.end(), 0);
    if (c.quantizer) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t index = static_cast<uint32_t>(std::max(0, c.quantizer->MapColor(px[x])));
            if (c.bits == 8)
                out[static_cast<size_t>(x)] = static_cast<uint8_t>(index);
            else if (c.bits == 16)
                PutU16(&out[static_cast<size_t>(x) * 2], index * 257);
            else
                PutPacked(out.data(), x, c.bits, index);
        }
        return;
    }
    if (c.photometric == pSeparated) {
        IEConvertRow(src, 1, out.data(), 2, w, &p);
        for (auto& v : out)
            v = static_cast<uint8_t>(~v);
        return;
    }
    if (c.photometric == pCIELab) {
        IEConvertRow(src, 1, out.data(), 4, w, &p);
    } else if (c.alpha) {
        const auto* a = static_cast<const uint8_t*>(b->GetAlphaChannel()->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* o = &out[static_cast<size_t>(x) * 4];
            o[0] = px[x].r;
            o[1] = px[x].g;
            o[2] = px[x].b;
            o[3] = a[x];
        }
        return;
    } else {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* o = &out[static_cast<size_t>(x) * 3];
            o[0] = px[x].r;
            o[1] = px[x].g;
            o[2] = px[x].b;
        }
    }
    if (c.predictor)
        HorizontalDifferences(out.data(), w, 3);
}

struct TStrips {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    int32_t rowsPerStrip = 0;
};

std::unique_ptr<TRowCoder> MakeCoder(const TChoice& c, TStream& s, bool& failed, int32_t width, int32_t fillOrder,
                                     std::atomic<bool>* abort)
{
    switch (c.compression) {
    case cHuffman: return std::make_unique<TFaxCoder>(s, CCITTEncodeHuffmanRow, width, fillOrder, abort);
    case cG3: case cG3_2D: return std::make_unique<TFaxCoder>(s, CCITTEncodeG3_2DRow, width, fillOrder, abort);
    case cG4: return std::make_unique<TFaxCoder>(s, CCITTEncodeG4Row, width, fillOrder, abort);
    case cLzw: return std::make_unique<TLzwCoder>(s, c.lzw);
    case cPackBits: return std::make_unique<TPackBitsCoder>(s, failed);
    default: return std::make_unique<TPlainCoder>(s, failed);
    }
}

bool Stopped(const TIEIOProgress& progress, const bool& failed)
{
    if (failed)
        progress.Abort();
    return progress.IsAborted();
}

// Strips of about 512 KB, each coded row by row and flushed at its last row.
void WriteRowStrips(TChoice& c, TDirectory& dir, TStream& s, bool& failed, TIOParamsVals& p, TIEIOProgress& progress,
                    TStrips& strips)
{
    TIEBitmap* b = c.work;
    const int32_t h = b->Height();
    const int64_t byBytes = int64_t(h) * b->RowLen() / kStripBytes;
    // At least one row per strip, however long the rows.
    const int32_t count = static_cast<int32_t>(std::clamp<int64_t>(byBytes, 1, h));
    strips.rowsPerStrip = h / count;
    auto coder = MakeCoder(c, s, failed, b->Width(), p.TIFF_FILLORDER, progress.Aborting);
    std::vector<uint8_t> row(static_cast<size_t>(OutputRowBytes(c, b->Width())));
    int64_t start = s.Position();
    for (int32_t y = 0; y < h; ++y) {
        progress.Report(static_cast<int32_t>(int64_t(y) * 100 / h));
        BuildRow(c, y, p, row);
        coder->Row(row.data(), static_cast<int32_t>(row.size()));
        if (Stopped(progress, failed))
            return;
        if ((y + 1) % strips.rowsPerStrip == 0 || y == h - 1) {
            coder->Flush();
            const int64_t end = s.Position();
            strips.offsets.push_back(dir.Offset(start));
            strips.counts.push_back(static_cast<uint32_t>(end - start));
            start = end;
        }
    }
    Stopped(progress, failed);
}

void WriteZipStrip(TChoice& c, TDirectory& dir, TStream& s, bool& failed, TIOParamsVals& p, TIEIOProgress& progress,
                   TStrips& strips)
{
    TIEBitmap* b = c.work;
    const int32_t h = b->Height();
    int32_t level = -1;
    switch (p.TIFF_ZIPCOMPRESSION) {
    case 0: level = 1; break;
    case 2: level = 9; break;
    default: level = c.predictor ? 5 : -1; break;
    }
    const int64_t start = s.Position();
    try {
        auto z = TZCompressionStream::CreateWithLevel(s, level);
        std::vector<uint8_t> row(static_cast<size_t>(OutputRowBytes(c, b->Width())));
        for (int32_t y = 0; y < h; ++y) {
            progress.Report(static_cast<int32_t>(int64_t(y) * 100 / h));
            BuildRow(c, y, p, row);
            z->Write(row.data(), static_cast<int64_t>(row.size()));
            if (Stopped(progress, failed))
                return;
        }
        z->Finish();
    } catch (const std::exception&) {
        failed = true;
    }
    if (Stopped(progress, failed))
        return;
    strips.rowsPerStrip = h;
    strips.offsets.push_back(dir.Offset(start));
    strips.counts.push_back(static_cast<uint32_t>(s.Position() - start));
}

// The JPEG strip's chroma subsampling (the JPEG writer's code): 2 x 2 below quality 90.
int32_t JpegStripSubsampling(const TIOParamsVals& p)
{
    return p.TIFF_JPEGQUALITY < 90 ? 2 : 0;
}

void WriteJpegStrip(TChoice& c, TDirectory& dir, TStream& s, bool& failed, TIOParamsVals& p, TIEIOProgress& progress,
                    TStrips& strips)
{
    TIOParamsVals jp;
    jp.JPEG_QUALITY = p.TIFF_JPEGQUALITY;
    jp.JPEG_COLORSPACE = p.TIFF_JPEGCOLORSPACE == 4 ? 0 : p.TIFF_JPEGCOLORSPACE;
    jp.JPEG_CROMASUBSAMPLING = JpegStripSubsampling(p);
    const int64_t start = s.Position();
    try {
        // TIFF readers take separated samples as ink amounts, not in the inverted form
        // stand-alone CMYK JPEG files use.
        EncodeJpegToStream(s, c.work, jp, progress, true);
    } catch (const std::exception&) {
        failed = true;
    }
    if (Stopped(progress, failed))
        return;
    strips.rowsPerStrip = c.work->Height();
    strips.offsets.push_back(dir.Offset(start));
    strips.counts.push_back(static_cast<uint32_t>(s.Position() - start));
}

uint32_t TiffCompressionTag(const TChoice& c)
{
    switch (c.compression) {
    case cHuffman: return 2;
    case cG3: case cG3_2D: return 3;
    case cG4: return 4;
    case cLzw: return 5;
    case cJpeg: return 7;
    case cPackBits: return 32773;
    case cZip: case cZipAdobe: return c.predictor ? 8 : 32946;
    default: return 1;
    }
}

uint32_t TiffPhotometricTag(int32_t code) { return code == pCIELab ? 8 : (code == 4 ? 2 : static_cast<uint32_t>(code)); }

// The image's tags and strips; false when writing stopped.
bool WriteImage(TChoice& c, TDirectory& dir, TStream& s, bool& failed, TIOParamsVals& p, TIEIOProgress& progress)
{
    TIEBitmap* b = c.work;
    dir.AddLong(256, static_cast<uint32_t>(b->Width()));
    dir.AddLong(257, static_cast<uint32_t>(b->Height()));
    dir.AddShorts(258, std::vector<uint32_t>(static_cast<size_t>(c.samples), static_cast<uint32_t>(c.bits)));
    dir.AddShort(259, TiffCompressionTag(c));
    dir.AddShort(262, TiffPhotometricTag(c.photometric));
    dir.AddAscii(269, p.TIFF_DOCUMENTNAME);
    if (IsCCITT(c.compression)) {
        dir.AddShort(266, static_cast<uint32_t>(p.TIFF_FILLORDER));
        dir.AddShort(284, 1);
        dir.AddShort(327, 0);
    }
    TStrips strips;
    if (c.compression == cJpeg) {
        WriteJpegStrip(c, dir, s, failed, p, progress, strips);
        // Readers take [2, 2] when the tag is missing: it has to say what the data holds.
        if (c.photometric == pYCbCr) {
            const int32_t sub = JpegStripSubsampling(p);
            dir.AddShorts(530, {sub == 0 ? 1u : 2u, sub == 0 || sub == 1 ? 1u : 2u});
        }
    }
    else if (IsZip(c.compression))
        WriteZipStrip(c, dir, s, failed, p, progress, strips);
    else
        WriteRowStrips(c, dir, s, failed, p, progress, strips);
    if (Stopped(progress, failed))
        return false;
    dir.AddLong(278, static_cast<uint32_t>(strips.rowsPerStrip));
    dir.AddLongs(273, strips.offsets);
    dir.AddLongs(279, strips.counts);
    return true;
}

int32_t Scaled(int32_t position)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(position) * 10000, INT32_MIN, INT32_MAX));
}

// The tags that follow a complete image.
void AddPageTags(TChoice& c, TDirectory& dir, TIOParamsVals& p)
{
    dir.AddShort(277, static_cast<uint32_t>(c.samples));
    if (c.alpha)
        dir.AddShort(338, 2);  // unassociated alpha
    if (c.predictor)
        dir.AddShort(317, 2);
    dir.AddAscii(285, p.TIFF_PAGENAME);
    if (p.TIFF_XPOS != 0)
        dir.AddRational(286, Scaled(p.TIFF_XPOS), 10000);
    if (p.TIFF_YPOS != 0)
        dir.AddRational(287, Scaled(p.TIFF_YPOS), 10000);
    if (IsCCITT(c.compression)) {
        const bool g3 = c.compression == cG3 || c.compression == cG3_2D;
        dir.AddLong(292, g3 ? 1 : 0);
        if (g3 || c.compression == cG4)
            dir.AddLong(293, 0);
    }
    dir.AddLong(254, 0);
    // The page's place among the file's pages (counted from 0) and their number: the first page
    // of one; an insertion numbers the pages anew (NumberPages).
    dir.AddShorts(297, {0, 1});
    if (p.IptcDatasets && p.IptcDatasets->Count() > 0) {
        const std::vector<uint8_t> iptc = p.IptcDatasets->SaveToBuffer(false);
        if (!iptc.empty())
            dir.AddBlock(33723, kLong, iptc.data(), iptc.size());
    }
    if (!p.XMP_INFO.empty())
        dir.AddBlock(700, kByte, p.XMP_INFO.data(), p.XMP_INFO.size());
    if (const std::vector<uint8_t> annot = IEAnnotSaveToBuffer(p.TiffAnnotations.get()); !annot.empty())
        dir.AddBlock(32932, kByte, annot.data(), annot.size());
    const bool bilevel = c.bits == 1 && c.samples == 1;
    if (!IEColorManagementOn && !bilevel && c.photometric != pSeparated && c.photometric != pCIELab &&
        p.EmbeddedProfile && p.EmbeddedProfile->IsValid())
        dir.Add(34675, kUndefined, static_cast<uint32_t>(p.EmbeddedProfile->Length()), p.EmbeddedProfile->Data(),
                static_cast<size_t>(p.EmbeddedProfile->Length()));
    if (c.photometric == pPalette && !c.palette.empty()) {
        const size_t n = c.palette.size();
        std::vector<uint32_t> map(n * 3);
        for (size_t i = 0; i < n; ++i) {
            map[i] = c.palette[i].r * 257u;
            map[n + i] = c.palette[i].g * 257u;
            map[2 * n + i] = c.palette[i].b * 257u;
        }
        dir.AddShorts(320, map);
    }
}

// Walks the directory chain of an existing little-endian file: each directory's offset and the
// position of the pointer that leads to it, and the position of the chain's final 0. False on a
// file that is not "II" or whose chain leaves the file or loops.
bool WalkChain(TStream& s, std::vector<uint32_t>& dirs, std::vector<int64_t>& pointers, int64_t& last)
{
    const int64_t size = s.Size();
    uint8_t h[8];
    s.SetPosition(0);
    if (size < 8 || s.Read(h, 8) != 8 || h[0] != 'I' || h[1] != 'I')
        return false;
    int64_t at = 4;
    uint32_t next = GetU32(h + 4);
    std::set<uint32_t> seen;
    while (next != 0) {
        if (dirs.size() >= size_t(kMaxPagesWalked) || !seen.insert(next).second || int64_t(next) + 2 > size)
            return false;
        dirs.push_back(next);
        pointers.push_back(at);
        uint8_t n[2];
        s.SetPosition(next);
        if (s.Read(n, 2) != 2)
            return false;
        at = int64_t(next) + 2 + 12 * int64_t(n[0] | (n[1] << 8));
        uint8_t v[4];
        s.SetPosition(at);
        if (at + 4 > size || s.Read(v, 4) != 4)
            return false;
        next = GetU32(v);
    }
    last = at;
    return true;
}

// The position of the pointer to replace (the one that leads to page index, or the chain's
// final 0) and the pages found.
bool FindInsertPoint(TStream& s, int32_t index, int64_t& pointer, int32_t& pages)
{
    std::vector<uint32_t> dirs;
    std::vector<int64_t> pointers;
    int64_t last = 0;
    if (!WalkChain(s, dirs, pointers, last))
        return false;
    pages = static_cast<int32_t>(dirs.size());
    pointer = index >= 0 && index < pages ? pointers[size_t(index)] : last;
    return true;
}

// Gives every page's PageNumber entry its place in the chain and the number of pages, in place
// (an entry of two shorts holds its values itself). Pages without the entry are left alone.
void NumberPages(TStream& s, bool& failed)
{
    std::vector<uint32_t> pages;
    std::vector<int64_t> pointers;
    int64_t last = 0;
    if (!WalkChain(s, pages, pointers, last))
        return;
    for (size_t i = 0; i < pages.size(); ++i) {
        uint8_t n[2];
        s.SetPosition(pages[i]);
        if (s.Read(n, 2) != 2)
            return;
        const int32_t entries = n[0] | (n[1] << 8);
        for (int32_t e = 0; e < entries; ++e) {
            const int64_t entry = int64_t(pages[i]) + 2 + 12 * int64_t(e);
            uint8_t d[8];
            s.SetPosition(entry);
            if (s.Read(d, 8) != 8)
                return;
            if ((d[0] | (d[1] << 8)) != 297)
                continue;
            if ((d[2] | (d[3] << 8)) == 3 && GetU32(d + 4) == 2) {
                uint8_t values[4];
                PutU16(values, static_cast<uint32_t>(i));
                PutU16(values + 2, static_cast<uint32_t>(pages.size()));
                s.SetPosition(entry + 8);
                IEStreamWrite(s, failed, values, 4);
            }
            break;
        }
    }
}

// Keeps the caller's bits, samples and compression whatever the writer chose.
struct TParamsRestore {
    TIOParamsVals& p;
    int32_t bits, samples;
    uint8_t compression;
    explicit TParamsRestore(TIOParamsVals& params)
        : p(params), bits(params.BITSPERSAMPLE), samples(params.SAMPLESPERPIXEL), compression(params.TIFF_COMPRESSION)
    {
    }
    ~TParamsRestore()
    {
        p.BITSPERSAMPLE = bits;
        p.SAMPLESPERPIXEL = samples;
        p.TIFF_COMPRESSION = compression;
    }
};

// Gives the progress record an abort flag for the call when the caller passed none.
struct TAbortFlag {
    TIEIOProgress& progress;
    std::atomic<bool> local{false};
    bool borrowed;
    explicit TAbortFlag(TIEIOProgress& p) : progress(p), borrowed(p.Aborting == nullptr)
    {
        if (borrowed)
            progress.Aborting = &local;
    }
    ~TAbortFlag()
    {
        if (borrowed)
            progress.Aborting = nullptr;
    }
};

}  // namespace

int32_t EncodeTiffToStream(TStream& stream, bool insertMode, TIEBitmap* bitmap, TIEIOProgress& progress,
                           TIOParamsVals& params)
{
    TParamsRestore restore(params);
    TAbortFlag abortFlag(progress);
    bool failed = false;
    TCheckedStream s(stream, failed);

    int64_t pointer = 0;
    int32_t pages = 0;
    int64_t start = 0;
    if (insertMode) {
        if (!FindInsertPoint(s, params.TIFF_IMAGEINDEX, pointer, pages)) {
            progress.Abort();
            return 0;
        }
        s.Seek(0, TSeekOrigin::soEnd);
    } else {
        start = s.Position();
        const uint8_t placeholder[8] = {};
        IEStreamWrite(s, failed, placeholder, 8);
    }

    TChoice choice;
    if (bitmap != nullptr) {
        if (bitmap->Width() < 1 || bitmap->Height() < 1) {
            progress.Abort();
            return 0;
        }
        ChooseWriteFormat(choice, bitmap, params);
        params.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(choice.photometric);
        if (!choice.palette.empty())
            params.SetStoredPalette(choice.palette.data(), static_cast<int32_t>(choice.palette.size()));
    }

    TDirectory dir(s, failed);
    if (params.EXIF_HASEXIF) {
        AddExifTags(dir, params, failed, bitmap != nullptr);
    } else {
        dir.AddAscii(270, params.TIFF_IMAGEDESCRIPTION);
        dir.AddRational(282, params.DPIX, 1);
        dir.AddRational(283, params.DPIY, 1);
        dir.AddShort(296, 2);
    }
    if (bitmap != nullptr) {
        if (!WriteImage(choice, dir, s, failed, params, progress))
            return 0;
        AddPageTags(choice, dir, params);
    }
    if (Stopped(progress, failed))
        return 0;

    uint32_t next = 0;
    if (insertMode) {
        uint8_t v[4] = {};
        const int64_t end = s.Position();
        s.SetPosition(pointer);
        s.Read(v, 4);
        next = GetU32(v);
        s.SetPosition(end);
    }
    const uint32_t ifd = dir.WriteOut(next);
    const int64_t end = s.Position();
    uint8_t b[8] = {'I', 'I', 42, 0};
    PutU32(b + 4, ifd);
    if (insertMode) {
        s.SetPosition(pointer);
        IEStreamWrite(s, failed, b + 4, 4);
        NumberPages(s, failed);
    } else {
        s.SetPosition(start);
        IEStreamWrite(s, failed, b, 8);
    }
    s.SetPosition(end);
    if (Stopped(progress, failed))
        return 0;
    return insertMode ? pages + 1 : 1;
}
