// Canon CIFF (CRW) files: the largest and smallest embedded JPEG, the metadata records, the
// maker-note arrays, byte order, damaged heaps; the camera RAW and CIFF loads of the I/O
// component; the stripped camera headers of the public suite against exiftool.
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/RawPreview.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace raw_preview_test {

using plindertest::CorpusDir;
using plindertest::Quote;
using plindertest::Run;
using plindertest::TTempDir;
using plindertest::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Jpeg(int32_t w, int32_t h)
{
    TIEBitmap bmp(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp.Scanline(y));
        for (int32_t x = 0; x < w * 3; ++x)
            row[x] = static_cast<uint8_t>(x * 7 + y * 3);
    }
    TVaruzIrIO io(&bmp);
    TMemoryStream ms;
    io.SaveToStreamJpeg(ms);
    EXPECT_FALSE(io.Aborting);
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    return Bytes(p, p + ms.Size());
}

// Writes CIFF values in one byte order.
struct TOrder {
    bool big = false;
    void U16(Bytes& b, uint32_t v) const
    {
        const uint8_t x[2] = {uint8_t(v), uint8_t(v >> 8)};
        big ? b.insert(b.end(), {x[1], x[0]}) : b.insert(b.end(), {x[0], x[1]});
    }
    void U32(Bytes& b, uint32_t v) const
    {
        if (big) {
            U16(b, v >> 16);
            U16(b, v & 0xFFFF);
        } else {
            U16(b, v & 0xFFFF);
            U16(b, v >> 16);
        }
    }
};

struct TRec {
    uint16_t type;
    Bytes data;  // in the heap, or the record's own 8 bytes when type has 0x4000
};

// A heap: the records' data, the table (count, records), the table's offset.
Bytes Heap(const std::vector<TRec>& recs, const TOrder& o)
{
    Bytes heap;
    std::vector<uint32_t> offsets;
    for (const TRec& r : recs) {
        offsets.push_back(static_cast<uint32_t>(heap.size()));
        if (!(r.type & 0x4000))
            heap.insert(heap.end(), r.data.begin(), r.data.end());
    }
    const uint32_t table = static_cast<uint32_t>(heap.size());
    o.U16(heap, static_cast<uint32_t>(recs.size()));
    for (size_t i = 0; i < recs.size(); ++i) {
        o.U16(heap, recs[i].type);
        if (recs[i].type & 0x4000) {
            Bytes eight = recs[i].data;
            eight.resize(8, 0);
            heap.insert(heap.end(), eight.begin(), eight.end());
        } else {
            o.U32(heap, static_cast<uint32_t>(recs[i].data.size()));
            o.U32(heap, offsets[i]);
        }
    }
    o.U32(heap, table);
    return heap;
}

Bytes Ciff(const Bytes& root, const TOrder& o, bool signature = true)
{
    Bytes f = o.big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    o.U32(f, 26);
    const char* sig = signature ? "HEAPCCDR" : "XXXXXXXX";
    f.insert(f.end(), sig, sig + 8);
    f.resize(26, 0);
    f.insert(f.end(), root.begin(), root.end());
    return f;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The camera file of the examples: a 16 x 12 thumbnail, a 48 x 32 preview, a JPEG wider but
// lower than the preview and one lower but taller than the thumbnail; the metadata in a
// sub-heap as cameras store it.
Bytes CameraFile(const TOrder& o = {})
{
    Bytes makeModel = Text("Canon");
    makeModel.push_back(0);
    const Bytes model = Text("Canon EOS TEST");
    makeModel.insert(makeModel.end(), model.begin(), model.end());
    makeModel.push_back(0);
    Bytes size;
    o.U32(size, 3072);
    o.U32(size, 2048);
    Bytes array4;  // five 16-bit values
    for (uint32_t v : {10, 20, 30, 40, 50})
        o.U16(array4, v);
    Bytes array1;  // one value, in the record itself
    o.U16(array1, 77);
    const Bytes props = Heap({{0x080A, makeModel},
                              {0x1810, size},
                              {0x0805, Text("A description")},
                              {0x080B, Text("Firmware 1.1.0")},
                              {0x102A, array4},
                              {0x4000 | 0x102D, array1}},
                             o);
    return Ciff(Heap({{0x2008, Jpeg(16, 12)},
                      {0x2007, Jpeg(48, 32)},
                      {0x2007, Jpeg(64, 20)},
                      {0x2008, Jpeg(12, 40)},
                      {0x300A, props}},
                     o),
                o);
}

void Fill(TMemoryStream& ms, const Bytes& b)
{
    if (!b.empty())
        ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    ms.SetPosition(0);
}

TEST(CiffPreview, LargestAndSmallestJpegInBothByteOrders)
{
    for (bool big : {false, true}) {
        TOrder o;
        o.big = big;
        const Bytes file = CameraFile(o);
        TIEBitmap preview;
        TMemoryStream s1;
    Fill(s1, file);
        EXPECT_FALSE(ReadRawEmbeddedPreview(&preview, s1));
        EXPECT_EQ(preview.Width(), 48) << big;
        EXPECT_EQ(preview.Height(), 32) << big;

        TIOParamsVals params;
        TMemoryStream s2;
    Fill(s2, file);
        EXPECT_FALSE(ExtractRawPreview(s2, params));
        ASSERT_TRUE(params.ExifThumbnailImage) << big;
        EXPECT_EQ(params.ExifThumbnailImage->Width(), 16) << big;
        EXPECT_EQ(params.ExifThumbnailImage->Height(), 12) << big;
        EXPECT_EQ(params.EXIF_MAKE, "Canon");
        EXPECT_EQ(params.EXIF_MODEL, "Canon EOS TEST");
        EXPECT_EQ(params.EXIF_IMAGEDESCRIPTION, "A description");
        EXPECT_EQ(params.EXIF_SOFTWARE, "Firmware 1.1.0");
        EXPECT_EQ(params.EXIF_EXIFIMAGEWIDTH, 3072);
        EXPECT_EQ(params.EXIF_EXIFIMAGEHEIGHT, 2048);
        // A record's size counts bytes: ten bytes are five values, not ten.
        TIETagsHandler& tags = *params.ExifMakerNoteTags;
        EXPECT_EQ(tags.GetTagCount(4), 5);
        EXPECT_EQ(tags.GetTagArrayValue(4, 0), 10);
        EXPECT_EQ(tags.GetTagArrayValue(4, 4), 50);
        EXPECT_EQ(tags.GetTagArrayValue(4, 5), 0);
        EXPECT_EQ(tags.GetTagCount(1), 4);  // the record's own 8 bytes
        EXPECT_EQ(tags.GetTagArrayValue(1, 0), 77);
    }
}

TEST(CiffPreview, HeaderTest)
{
    // "MM" without the signature is still walked, big-endian.
    TOrder big;
    big.big = true;
    Bytes noSig = CameraFile(big);
    std::memcpy(noSig.data() + 6, "XXXXXXXX", 8);
    TIOParamsVals p1;
    TMemoryStream s1;
    Fill(s1, noSig);
    ExtractRawPreview(s1, p1);
    EXPECT_EQ(p1.EXIF_MODEL, "Canon EOS TEST");
    EXPECT_EQ(p1.EXIF_EXIFIMAGEWIDTH, 3072);

    // The signature alone, without a byte-order mark, reads little-endian.
    Bytes noMark = CameraFile();
    noMark[0] = noMark[1] = 'x';
    TIOParamsVals p2;
    TMemoryStream s2;
    Fill(s2, noMark);
    ExtractRawPreview(s2, p2);
    EXPECT_EQ(p2.EXIF_MAKE, "Canon");

    // Neither: nothing changes, not even the thumbnail.
    noMark[6] = 'X';
    TIOParamsVals p3;
    p3.EXIF_MAKE = "kept";
    TMemoryStream s3;
    Fill(s3, noMark);
    ExtractRawPreview(s3, p3);
    EXPECT_EQ(p3.EXIF_MAKE, "kept");
    EXPECT_FALSE(p3.ExifThumbnailImage);
    TIEBitmap bmp(3, 2, ie24BGR);
    TMemoryStream s4;
    Fill(s4, noMark);
    ReadRawEmbeddedPreview(&bmp, s4);
    EXPECT_EQ(bmp.Width(), 3);
}

TEST(CiffPreview, DamagedHeapsEndCleanly)
{
    const TOrder o;
    // A sub-heap record whose data is the root heap that holds it.
    Bytes root;
    {
        // Root: one JPEG record, then a sub-heap record covering the whole root heap.
        const Bytes jpeg = Jpeg(8, 8);
        root = jpeg;
        const uint32_t table = static_cast<uint32_t>(root.size());
        o.U16(root, 2);
        o.U16(root, 0x2008);
        o.U32(root, static_cast<uint32_t>(jpeg.size()));
        o.U32(root, 0);
        o.U16(root, 0x300A);
        o.U32(root, table + 2 + 20 + 4);  // the root heap itself
        o.U32(root, 0);
        o.U32(root, table);
    }
    // A table claiming 65535 records and data offsets past the end.
    Bytes huge;
    o.U16(huge, 0xFFFF);
    o.U16(huge, 0x2007);
    o.U32(huge, 0x7FFFFFF0);
    o.U32(huge, 0);
    o.U32(huge, 0);
    const struct {
        const char* name;
        Bytes file;
        int32_t thumbWidth;
    } cases[] = {
        {"sub-heap is its own parent", Ciff(root, o), 8},
        {"huge counts and sizes", Ciff(huge, o), 0},
        {"header length past the end", [&] { Bytes f = CameraFile(); f[2] = 0xFF; f[5] = 0x7F; return f; }(), 0},
        {"header only", [] { Bytes f = CameraFile(); f.resize(14); return f; }(), 0},
    };
    for (const auto& c : cases) {
        TIOParamsVals params;
        TMemoryStream s;
    Fill(s, c.file);
        ExtractRawPreview(s, params);
        ASSERT_TRUE(params.ExifThumbnailImage) << c.name;
        EXPECT_EQ(params.ExifThumbnailImage->Width(), c.thumbWidth) << c.name;
        TIEBitmap bmp;
        TMemoryStream s2;
    Fill(s2, c.file);
        ReadRawEmbeddedPreview(&bmp, s2);
    }
}

// Truncations (every length near both ends, every 13th between) and a byte flip at every 7th
// position: each read ends without fault (the sanitizer build checks the reads).
TEST(CiffPreview, TruncationAndBitFlipSweep)
{
    const Bytes file = CameraFile();
    for (size_t n = 0; n < file.size(); n += (n < 64 || n > file.size() - 64) ? 1 : 13) {
        Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        TIOParamsVals params;
        TMemoryStream s;
    Fill(s, cut);
        ExtractRawPreview(s, params);
        TIEBitmap bmp;
        TMemoryStream s2;
    Fill(s2, cut);
        ReadRawEmbeddedPreview(&bmp, s2);
    }
    for (size_t i = 0; i < file.size(); i += 7) {
        Bytes bad = file;
        bad[i] ^= 0xA5;
        TIOParamsVals params;
        TMemoryStream s;
    Fill(s, bad);
        ExtractRawPreview(s, params);
        TIEBitmap bmp;
        TMemoryStream s2;
    Fill(s2, bad);
        ReadRawEmbeddedPreview(&bmp, s2);
    }
}

TEST(CiffLoads, ComponentOperations)
{
    TTempDir dir("ciff");
    const auto crw = dir.path / "a.crw";
    WriteFile(crw, CameraFile());
    const auto other = dir.path / "b.crw";
    WriteFile(other, Text("not a camera file at all"));

    TVaruzIrIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadFromFileCIFF(crw);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.Params().FILETYPE, ioRAW);
    EXPECT_EQ(io.IEBitmap()->Width(), 48);
    EXPECT_EQ(io.IEBitmap()->Height(), 32);

    // No usable preview is not reported; the bitmap stays as the reader left it.
    io.LoadFromFileCIFF(other);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap()->Width(), 48);

    // An empty name does nothing at all; a missing file raises.
    io.LoadFromFileCIFF("");
    EXPECT_EQ(finished, 2);
    EXPECT_ANY_THROW(io.LoadFromFileCIFF(dir.path / "missing.crw"));

    TMemoryStream ms;
    Fill(ms, CameraFile());
    io.LoadFromStreamCIFF(ms);
    EXPECT_EQ(io.IEBitmap()->Width(), 48);

    // The built-in camera RAW record decodes nothing: the load says it failed.
    io.LoadFromFileRAW(crw);
    EXPECT_TRUE(io.Aborting);
    io.LoadFromFileFormat(crw, ioRAW);
    EXPECT_TRUE(io.Aborting);
    // A parameters-only read of the record is not a failure.
    io.ParamsFromFileFormat(crw, ioRAW);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FILETYPE, ioRAW);
}

std::string Exiftool(const std::string& args, const std::filesystem::path& file)
{
    std::string out = Run("exiftool -s3 " + args + " " + Quote(file) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The stripped CRW of the public suite (no JPEG left in it): its metadata records against
// exiftool.
TEST(CiffCorpus, CanonCrwAgainstExiftool)
{
    const auto file = CorpusDir() / "exiftool-t-images/CanonRaw.crw";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "needs " << file;
    if (!std::filesystem::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "needs exiftool";
    TFileStream s(file, fmOpenRead);
    TIOParamsVals params;
    ExtractRawPreview(s, params);
    EXPECT_EQ(params.EXIF_MAKE, Exiftool("-Make", file));
    EXPECT_EQ(params.EXIF_MODEL, Exiftool("-Model", file));
    EXPECT_EQ(std::to_string(params.EXIF_EXIFIMAGEWIDTH), Exiftool("-ImageWidth", file));
    EXPECT_EQ(std::to_string(params.EXIF_EXIFIMAGEHEIGHT), Exiftool("-ImageHeight", file));
    EXPECT_EQ(params.EXIF_SOFTWARE, Exiftool("-CanonFirmwareVersion", file));
    ASSERT_TRUE(params.ExifThumbnailImage);
    EXPECT_TRUE(params.ExifThumbnailImage->IsEmpty() || params.ExifThumbnailImage->Width() <= 1);
    ASSERT_TRUE(params.ExifMakerNoteTags);
    EXPECT_GT(params.ExifMakerNoteTags->GetTagCount(4), 0);
}

}  // namespace

}  // namespace raw_preview_test
