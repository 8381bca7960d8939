// The "IEV" layer stream, the clipboard block and the undo snapshots: the bytes written, a round
// trip of every kind, older versions, and damaged or hostile input refused without a change.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "drawing/LayerStream.h"
#include "drawing/MaskCache.h"
#include "drawing_support.h"
#include "imaging/TIEBitmap.h"
#include "imaging/IESystemCodec.h"
#include "io/ImageIO.h"
#include "platform/qt/QtSystemCodec.h"
#include "platform/core/Streams.h"

using namespace drawtest;

namespace {

// Little-endian pieces of hand-built streams.
struct TBytes {
    // Bytes in stream order. The adders below append here and return the object itself, so one
    // chained expression spells out a record row from left to right.
    std::vector<uint8_t> b;
    TBytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // The cast to unsigned comes before the shift, so negative values give their two's complement
    // bytes: -2 becomes FE FF FF FF.
    TBytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    // The bits are copied into an integer first, because a double cannot be shifted. The low byte
    // goes out first: 3.0, which is 0x4008000000000000, becomes six zero bytes, then 08 and 40.
    TBytes& F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    TBytes& Raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // The prefix counts bytes and no terminator follows, so an empty string is four zero bytes.
    TBytes& Str(const std::string& s)
    {
        I32(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in)
{
    // compressBound gives the worst case for this input, so the buffer is large enough whatever
    // the data. compress2 then overwrites size with the length it really used, and the resize cuts
    // the unused end off.
    uLongf size = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), 6);
    out.resize(size);
    return out;
}

// The rows every record of a version from '4' on holds before its kind's own part: no handle
// before '<', no shadow and alpha before '=', no AltMode before 0x40.
void CommonRows(TBytes& r, char version, uint8_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Versions are compared as characters, so their order is the ASCII one: the digits, then '<',
    // '=', '?', '@', 'A' and 'B'. A '7' record therefore skips each optional row here, and a 'B'
    // record has them all.
    if (version >= '<')
        r.I32(77);
    r.I32(x1).I32(y1).I32(x2).I32(y2).U8(kind);
    // Shadow row: a byte, a double and three integers, in the order of the SoftShadow initialisers
    // used in the tests.
    if (version >= '=')
        r.U8(0).F64(3).I32(0).I32(0).I32(100);
    // Five length-prefixed strings, all empty here. The tests that need a name in a record spell
    // the rows out themselves.
    r.Str("").Str("").Str("").Str("").Str("");
    r.I32(0).I32(0).I32(0).U8(0).I32(1).I32(0).U8(1);     // row 6
    r.I32(0x123456).U8(0).I32(2).I32(0).I32(0xFFFFFF).U8(1).U8(15);  // row 7
    if (version >= '=')
        r.I32(200);
    if (version >= '@')
        r.U8(0);
    r.U8(0).U8(0).U8(0).U8(0).I32(0).U8(0).U8(0).I32(0).I32(0xFFFFFF).U8(0).I32(5);  // row 10
    r.I32(20).I32(0).I32(1).I32(0).I32(0);
}

// A whole layer stream of a version from its picture entries and object records.
std::vector<uint8_t> Stream(char version, double scale, const std::vector<std::vector<uint8_t>>& pictures,
                            int32_t count, const std::vector<uint8_t>& records)
{
    TBytes h;
    // The length at offset 4 is written as zero and filled in at the end, since the compressed
    // size is not known yet.
    h.U8('I').U8('E').U8('V').U8(uint8_t(version)).I32(0);
    // Version '1' holds the user scale as a 32-bit integer, so the fraction is dropped and its
    // header is four bytes shorter than that of the later versions, which hold a double.
    if (version == '1')
        h.I32(int32_t(scale));
    else
        h.F64(scale);
    // The picture table stays uncompressed between header and payload. Each entry is given
    // ready-made, as its layout depends on the version.
    h.I32(int32_t(pictures.size()));
    for (const auto& p : pictures)
        h.Raw(p);
    // Only the object count and the records are compressed, as one zlib block. The count is passed
    // separately from the records so that a test can claim more objects than it supplies.
    TBytes payload;
    payload.I32(count).Raw(records);
    h.Raw(Deflate(payload.b));
    // The length covers the whole stream, its own header included.
    const int32_t length = int32_t(h.b.size());
    std::memcpy(h.b.data() + 4, &length, 4);
    return h.b;
}

// Gives the reader a stream over exactly these bytes, so a cut vector really ends where it was
// cut. The layer is passed in, which lets a test check what a refused read left behind.
bool Read(TVaruzIrVect& v, const std::vector<uint8_t>& bytes)
{
    TCustomMemoryStream s(bytes.data(), int64_t(bytes.size()));
    return v.ReadVectLayerStream(s);
}

std::vector<uint8_t> Write(TVaruzIrVect& v)
{
    TMemoryStream s;
    v.WriteVectLayerStream(s);
    // The pointer belongs to the stream, which dies with this function, so the bytes are copied
    // into the returned vector.
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

// Encodes a picture for a hand-built table entry: BMP for the version '1' test, PNG for the
// version '7' one.
std::vector<uint8_t> Encoded(TIEBitmap& picture, bool png)
{
    TMemoryStream s;
    TVaruzIrIO io(&picture);
    if (png)
        io.SaveToStreamPNG(s);
    else
        io.SaveToStreamBMP(s);
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

// One object of every kind, with values away from the defaults in the fields each kind streams.
void AddEveryKind(TVaruzIrVect& v)
{
    // Adds the kinds in the order of their values to a layer that must be empty. The tests count
    // on this: they find an object by its kind less one, as in vokMemo - 1.
    for (int32_t k = vokLine; k <= vokLabelLine; ++k) {
        TIEVObject& o = *v.ObjectOf(Add(v, TIEVObjectKind(k), 10 * k, 5 * k, 10 * k + 40, 5 * k + 30));
        // The factor k gives each kind its own colour, 0x020406 for k = 2, so records that got
        // swapped or shifted would show.
        o.PenColor = 0x010203 * k;
        o.PenWidth = k;
        o.DashStyle = k % 5;
        o.BrushStyle = uint8_t(k % 2);
        // 255 is what a record without an alpha value reads as, so these values stay below it and
        // a lost alpha cannot pass unnoticed.
        o.Alpha = 250 - k;
        o.AltMode = uint8_t(k == vokPolyline);
        o.StyleName = "style" + std::to_string(k);
        o.WideName = u"wide\u00E9";
        o.WideTag = u"tag";
        o.AnsiTag = "ansi";
        o.WideTag2 = u"\u4E2D";
        o.UserTag = 1000 + k;
        o.SoftShadow = {1, 2.5, -3, 4, 60};
        o.LineStartMode = 2;
        o.LineEndMode = 1;
        o.AuxValue1 = k;
        o.OutlineWidth = k % 3;
        o.ArrowSize = 7;
        o.ShapeValue5 = -k;
        o.HighlightShape = 2;
        // The fields below belong to single kinds. Each is set just where the kind streams it, so
        // that the write, read and write comparison covers it.
        switch (o.Kind) {
        case vokArc:
            o.StartAngle = 0.5;
            o.EndAngle = 2.25;
            break;
        case vokPicture: o.PictureFrame = 1; o.PictureValue4 = 4; break;
        case vokText:
        case vokLabelLine:
            o.Text = u"text \u00FC";
            o.TextAlign = 2;
            o.TextPath = {{0, 0.5}, {1, 0.25}};
            o.TextPathParam = 900;
            o.LabelBackColor = 0x00FF00;
            break;
        case vokMeasureLine: o.MeasureUnit = ieuCENTIMETERS; o.MeasureLabel = 0; break;
        case vokPolyline:
            // No object has been removed, so the last handle is the object count less one: the
            // polyline just added.
            v.SetObjectPolylinePoints(v.ObjectCount() - 1, {{1, 2}, {30, 40}, {50, 9}}, true);
            o.Closed = 1;
            break;
        case vokAngleMeasure: o.AnglePoints = {TIEVPoint{1, 2}, {3, 4}, {5, 6}}; break;
        case vokMemo: {
            o.Text = u"ab";
            // One entry per character, an index into MemoFormats: 'a' uses format 0 and 'b' format
            // 1.
            o.MemoCharAttr = {0, 1};
            TIEMemoCharFormat f{};
            // The record is raw bytes. Byte 4 holds the length of the name that starts at byte 5,
            // five for "Arial", so the two must be changed together.
            f[4] = 5;
            std::memcpy(f.data() + 5, "Arial", 5);
            f[260] = 14;
            o.MemoFormats = {f, f};
            // Makes the second format differ from the first, so that a reader which mixed up the
            // two would not give the same bytes again.
            o.MemoFormats[1][264] = 1;
            o.CurveMode = 1;
            o.TailX = 70;
            o.TailY = -20;
            break;
        }
        case vokEllipse: o.HasTail = 1; o.TailX = 300; o.TailY = 200; o.ScaleMode = 3; break;
        case vokLine:
            o.HasCtrl1 = 1;
            o.Ctrl1X = 4;
            o.Ctrl1Y = -9;
            break;
        default: break;
        }
    }
}

}  // namespace

TEST(LayerStream, EmptyLayerBytes)
{
    auto v = MakeLayer();
    const std::vector<uint8_t> s = Write(*v);
    // An assertion that stops the test, because the copies below read up to byte 23.
    ASSERT_GE(s.size(), 24u);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "IEVB");
    // Fixed offsets of the current header: magic 0, length 4, scale 8, picture count 16. The first
    // picture entry starts at 20.
    int32_t length, n, r;
    double scale;
    std::memcpy(&length, &s[4], 4);
    std::memcpy(&scale, &s[8], 8);
    std::memcpy(&n, &s[16], 4);
    std::memcpy(&r, &s[20], 4);
    EXPECT_EQ(length, int32_t(s.size()));
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(n, 1);  // the template's picture: in the table, not written
    // A zero at the head of an entry means that no picture data follows it, so the compressed
    // payload starts right after it, at byte 24.
    EXPECT_EQ(r, 0);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(IEInflateBounded(s.data() + 24, s.size() - 24, 1000, payload));
    // Four zero bytes are the object count and nothing else.
    EXPECT_EQ(payload, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Reading replaces what the layer held: the box goes, while the template keeps its own picture
    // although the stream brought none.
    auto w = MakeLayer();
    Add(*w, vokBox, 1, 1, 5, 5);
    ASSERT_TRUE(Read(*w, s));
    EXPECT_EQ(w->ObjectCount(), 0);
    EXPECT_NE(w->GetObjectPicture(hobjTemplate), nullptr);
}

TEST(LayerStream, ForeignStreamsChangeNothing)
{
    auto v = MakeLayer();
    Add(*v, vokBox, 1, 1, 5, 5);
    std::vector<uint8_t> good = Write(*v);
    // A version after the newest, one before the oldest, and a wrong third letter.
    for (const char* head : {"IEVC", "IEV0", "IEXB"}) {
        // Only the first four bytes differ from a good stream, so nothing but the head can be the
        // reason for the refusal.
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data(), head, 4);
        TCustomMemoryStream s(bad.data(), int64_t(bad.size()));
        s.SetPosition(0);
        EXPECT_FALSE(v->ReadVectLayerStream(s)) << head;
        // The reader puts the position back where it started, so a caller can still try the same
        // stream as something else.
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(v->ObjectCount(), 1);
    }
}

// The pictures of a stream are decoded by the imaging library's own PNG reader, or, where the
// program lets the system codec decode (as it does at start when that codec is there), by the
// platform's image library. Either way each picture must end where its PNG ends.
class LayerStreamPictures : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Both globals are saved before anything is changed. When the assertion below fails, the
        // test body is skipped but TearDown still runs, and it needs valid values to restore.
        saved_ = IEGetSystemCodec();
        savedDecode_ = IEGlobalWICDecode;
        if (GetParam()) {
            // The application object is set up before the Qt codec is registered, and the decode
            // flag is set only once the codec is known to be available.
            plindertest::EnsureApp();
            IERegisterQtSystemCodec();
            ASSERT_TRUE(IsWicAvailable());
        }
        IEGlobalWICDecode = GetParam();
    }
    void TearDown() override
    {
        // Codec and flag are global to the process. Left changed, they would decide which decoder
        // the tests that run later use.
        IEGlobalWICDecode = savedDecode_;
        IESetSystemCodec(saved_);
    }

private:
    TIESystemCodecBackend* saved_ = nullptr;
    bool savedDecode_ = false;
};

// Bool() yields false and true, so each test of the fixture runs twice, under the suffixes Library
// and SystemCodec.
INSTANTIATE_TEST_SUITE_P(Decoders, LayerStreamPictures, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SystemCodec" : "Library"; });

TEST_P(LayerStreamPictures, EveryKindRoundTrips)
{
    auto v = MakeLayer();
    AddEveryKind(*v);
    TIEBitmap picture;
    FillPicture(picture, 7, 5, TRGB{1, 2, 3});
    // A value that is neither clear nor opaque, so a lost or refilled alpha channel shows in the
    // last check.
    picture.GetAlphaChannel()->Fill(99);
    v->SetObjectPicture(vokPicture - 1, &picture);
    v->SetUserScale(2.5);
    v->ObjectOf(vokLabelLine - 1)->Ctrl1X = 4;  // control points are streamed for lines only
    const std::vector<uint8_t> first = Write(*v);

    auto w = MakeLayer();
    ASSERT_TRUE(Read(*w, first));
    EXPECT_EQ(w->ObjectCount(), 11);
    EXPECT_EQ(w->UserScale(), 2.5);
    // Everything streamed comes back: writing again gives the same bytes.
    EXPECT_EQ(Write(*w), first);

    const TIEVObject& memo = *w->ObjectOf(vokMemo - 1);
    EXPECT_EQ(*memo.Text, u"ab");
    EXPECT_EQ(memo.MemoCharAttr, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(memo.MemoFormats.size(), 2u);
    // The comparison starts at byte 4, which leaves the first four bytes of a format record out of
    // it. The name and the settings after it must match.
    EXPECT_TRUE(std::equal(memo.MemoFormats[0].begin() + 4, memo.MemoFormats[0].end(),
                           v->ObjectOf(vokMemo - 1)->MemoFormats[0].begin() + 4));
    EXPECT_EQ(w->ObjectOf(vokEllipse - 1)->TailX, 300);       // every ellipse carries the tail block
    EXPECT_EQ(w->ObjectOf(vokLabelLine - 1)->Ctrl1X, 0);
    EXPECT_EQ(w->ObjectOf(vokLine - 1)->Ctrl1Y, -9);
    EXPECT_EQ(w->ObjectOf(vokText - 1)->TextPath, (std::vector<TIEVPointF>{{0, 0.5}, {1, 0.25}}));
    EXPECT_EQ(w->ObjectOf(vokPolyline - 1)->Points.size(), 3u);
    EXPECT_EQ(w->ObjectOf(vokLine - 1)->Identity, 0);
    TIEBitmap* back = w->GetObjectPicture(vokPicture - 1);
    ASSERT_NE(back, nullptr);
    // The last pixel of the 7 x 5 picture: a decode that stopped early or shifted the rows would
    // miss it.
    EXPECT_EQ(*back->PixelRGBAddress(6, 4), (TRGB{1, 2, 3}));
    EXPECT_EQ(back->GetAlphaChannel()->GetPixel8(6, 4), 99);
}

// Pictures of every pixel format, and one large enough to pre-size the stream, between other
// objects and as the template's picture: in a layer stream and in a clipboard block.
TEST_P(LayerStreamPictures, PicturesOfEveryFormatRoundTrip)
{
    struct Case {
        const char* name;
        TIEPixelFormat format;
        int32_t width, height;
        bool alpha;
    };
    // The widths are chosen so that rows do not end on a round boundary: 31 pixels of 3 bytes are
    // 93 bytes, and 37 one-bit pixels fill four bytes and five bits of a fifth.
    const Case cases[] = {
        {"colour", ie24BGR, 31, 17, false},  {"colour with alpha", ie24BGR, 31, 17, true},
        {"gray", ie8gray, 23, 9, false},     {"palette", ie8pal, 19, 11, false},
        {"black and white", ie1bit, 37, 5, false}, {"1300 x 1200", ie24BGR, 1300, 1200, true},
    };
    // Every pixel its own value, as colours to compare whatever format the reader gives back.
    auto paint = [](TIEBitmap& b, const Case& c) {
        b.Allocate(c.width, c.height, c.format);
        for (int32_t i = 0; i < 256; ++i)
            b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        for (int32_t y = 0; y < c.height; ++y) {
            auto* row = static_cast<uint8_t*>(b.Scanline(y));
            for (int32_t x = 0; x < c.width; ++x) {
                if (c.format == ie24BGR) {
                    // The factors make neighbours differ along both axes, and the results wrap at
                    // 256, so swapped channels, flipped rows and shifted columns all change the
                    // bytes.
                    row[3 * x] = uint8_t(x * 7);
                    row[3 * x + 1] = uint8_t(y * 11);
                    row[3 * x + 2] = uint8_t(x + y);
                } else if (c.format == ie1bit) {
                    // Pixels lie in a byte from the high bit down: x = 10 is byte 1 with mask
                    // 0x20. The bit is set or cleared alone, because the other seven belong to
                    // neighbouring pixels, and clearing it explicitly means the row's earlier
                    // content does not matter.
                    if ((x + y) % 3 == 0)
                        row[x / 8] |= uint8_t(0x80 >> (x % 8));
                    else
                        row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
                } else {
                    row[x] = uint8_t(x * 13 + y * 5);
                }
            }
        }
        // The alpha channel is asked for only in the cases that want one. The comparison also
        // checks whether a picture has alpha at all, so the plain cases must stay without.
        if (c.alpha)
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x)
                    static_cast<uint8_t*>(b.GetAlphaChannel()->Scanline(y))[x] = uint8_t(x * 3 + y);
    };
    auto same = [](TIEBitmap& expected, TIEBitmap* got) {
        if (!got || got->Width() != expected.Width() || got->Height() != expected.Height())
            return false;
        // Copies are converted to 24 bits, so a palette picture that comes back in another format
        // still compares by colour, and neither original is altered.
        TIEBitmap a, b;
        a.Assign(&expected);
        b.Assign(got);
        a.SetPixelFormat(ie24BGR);
        b.SetPixelFormat(ie24BGR);
        // Only width times three bytes of a row are compared. Padding at the end of a row is not
        // picture data.
        for (int32_t y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(a.Width()) * 3) != 0)
                return false;
        if (expected.HasAlphaChannel() != got->HasAlphaChannel())
            return false;
        // The alpha test stands in the loop condition, so the loop does not run for pictures
        // without a channel. By now both sides are known to agree on having one.
        for (int32_t y = 0; expected.HasAlphaChannel() && y < a.Height(); ++y)
            if (std::memcmp(expected.GetAlphaChannel()->Scanline(y), got->GetAlphaChannel()->Scanline(y),
                            size_t(a.Width())) != 0)
                return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap picture, other;
        paint(picture, c);
        // A second, small picture follows the first in the table. It reads back correctly only if
        // the decoder of the first stopped exactly at its end.
        FillPicture(other, 3, 3, TRGB{9, 8, 7});
        auto v = MakeLayer();
        // The order of the four additions gives the z positions checked below: box 0, picture 1,
        // memo 2, other picture 3.
        Add(*v, vokBox, 0, 0, 9, 9);
        const int32_t h = Add(*v, vokPicture, 10, 10, 40, 40);
        v->SetObjectPicture(h, &picture);
        Add(*v, vokMemo, 5, 5, 50, 20);
        v->SetObjectPicture(Add(*v, vokPicture, 60, 10, 70, 20), &other);
        v->SetObjectPicture(hobjTemplate, &picture);

        auto w = MakeLayer();
        ASSERT_TRUE(Read(*w, Write(*v)));
        ASSERT_EQ(w->ObjectCount(), 4);
        EXPECT_EQ(w->ObjectOf(w->ObjectAtZ(2))->Kind, vokMemo);
        EXPECT_TRUE(same(picture, w->GetObjectPicture(w->ObjectAtZ(1))));
        EXPECT_TRUE(same(other, w->GetObjectPicture(w->ObjectAtZ(3))));

        v->SelectAllObjects();
        TMemoryStream block;
        v->WriteClipboardBlock(block);
        auto p = MakeLayer();
        // Giving the block's own size as the last argument marks it as this program's copy, so it
        // is placed at the offset 0, 0.
        ASSERT_TRUE(p->PasteClipboardBlock(block.Memory(), block.Size(), 0, 0, block.Size()));
        ASSERT_EQ(p->ObjectCount(), 4);
        EXPECT_TRUE(same(picture, p->GetObjectPicture(p->ObjectAtZ(1))));
        EXPECT_TRUE(same(other, p->GetObjectPicture(p->ObjectAtZ(3))));
    }
}

TEST(LayerStream, SharedPicturesAreWrittenOnce)
{
    auto v = MakeLayer();
    // Two separate bitmaps with equal pixels. They share one entry because their content matches,
    // not because they are the same object.
    TIEBitmap a, b;
    FillPicture(a, 6, 6, TRGB{9, 9, 9});
    FillPicture(b, 6, 6, TRGB{9, 9, 9});
    const int32_t p1 = Add(*v, vokPicture, 0, 0, 9, 9), p2 = Add(*v, vokPicture, 20, 0, 29, 9);
    v->SetObjectPicture(p1, &a);
    v->SetObjectPicture(p2, &b);
    const std::vector<uint8_t> s = Write(*v);
    int32_t n;
    std::memcpy(&n, &s[16], 4);
    ASSERT_EQ(n, 2);  // the template's picture and the shared one
    auto w = MakeLayer();
    ASSERT_TRUE(Read(*w, s));
    // The handles of the first layer fit the second as well, since neither layer had a removal and
    // the objects are read in their written order.
    EXPECT_EQ(w->ObjectOf(p1)->PictureSlot, w->ObjectOf(p2)->PictureSlot);
    EXPECT_EQ(w->Store().Pictures()[size_t(w->ObjectOf(p1)->PictureSlot)].RefCount, 2);
    EXPECT_EQ(w->GetObjectPicture(hobjTemplate)->Width(), 64);
}

TEST(LayerStream, OlderVersions)
{
    auto v = MakeLayer();
    TIEBitmap picture;
    FillPicture(picture, 3, 2, TRGB{10, 20, 30});

    // Version '1': an integer user scale, BMP pictures, no shadow, alpha or polyline points.
    TBytes r1;
    CommonRows(r1, '1', vokPicture, 0, 0, 9, 9);
    r1.U8(0).U8(0).I32(0).I32(0);                       // row 13
    r1.I32(0).U8(0).U8(0).U8(0).I32(0).I32(0).I32(1).I32(0xFFFFFF).U8(0).U8(0).U8(0).U8(0).I32(0);  // row 15
    CommonRows(r1, '1', vokPolyline, 5, 5, 50, 50);
    r1.U8(0).U8(0).I32(0).I32(0);
    // A non-zero number opens an entry that holds a picture, and the encoded file follows
    // directly, with no size of its own.
    TBytes entry1;
    entry1.I32(1).Raw(Encoded(picture, false));
    ASSERT_TRUE(Read(*v, Stream('1', 3, {entry1.b}, 2, r1.b)));
    ASSERT_EQ(v->ObjectCount(), 2);
    EXPECT_EQ(v->UserScale(), 3.0);
    EXPECT_EQ(*v->GetObjectPicture(0)->PixelRGBAddress(2, 1), (TRGB{10, 20, 30}));
    // The record carried neither shadow nor alpha, so these are the values the reader fills in: a
    // disabled shadow with its standard settings, and full opacity.
    EXPECT_EQ(v->ObjectOf(0)->SoftShadow, (TIEVSoftShadow{0, 3.0, 2, 2, 100}));
    EXPECT_EQ(v->ObjectOf(0)->Alpha, 255);
    EXPECT_EQ(v->ObjectOf(1)->PointCount(), 0);

    // Version '7': a PNG and its alpha plane apart, zlib rows from the bottom.
    TBytes r7;
    CommonRows(r7, '7', vokPicture, 0, 0, 9, 9);
    r7.U8(0).U8(0).I32(0).I32(0);
    r7.I32(0).U8(0).U8(0).U8(0).I32(0).I32(0).I32(1).I32(0xFFFFFF).U8(0).U8(0).U8(0).U8(0).I32(0);
    // A measure line before 'A' carries no font: it takes the template's at height 12.
    CommonRows(r7, '7', vokMeasureLine, 0, 0, 30, 0);
    r7.U8(0).U8(0).I32(0).I32(0).U8(ieuINCHES).U8(1);
    // Three pixels are padded to four bytes per row. The first four bytes are the bottom row, so
    // the 200 written first must come back at y = 1 and the 50 at y = 0.
    std::vector<uint8_t> plane(4 * 2, 0);  // rows of 4 bytes: the bottom row 200, the top row 50
    std::fill(plane.begin(), plane.begin() + 4, uint8_t(200));
    std::fill(plane.begin() + 4, plane.end(), uint8_t(50));
    const std::vector<uint8_t> packed = Deflate(plane);
    TBytes entry7;
    // The compressed alpha plane follows the PNG with its byte count in front.
    entry7.I32(1).Raw(Encoded(picture, true)).I32(int32_t(packed.size())).Raw(packed);
    ASSERT_TRUE(Read(*v, Stream('7', 1, {entry7.b}, 2, r7.b)));
    TIEBitmap* withAlpha = v->GetObjectPicture(0);
    EXPECT_EQ(withAlpha->GetAlphaChannel()->GetPixel8(0, 0), 50);
    EXPECT_EQ(withAlpha->GetAlphaChannel()->GetPixel8(0, 1), 200);
    const TIEVObject& measure = *v->ObjectOf(1);
    EXPECT_EQ(measure.MeasureUnit, ieuINCHES);
    // Stops the test here if there is no font, because the next lines look inside the optional.
    ASSERT_TRUE(measure.FontRecord.has_value());
    EXPECT_EQ(measure.FontRecord->lfHeight, 12);
    EXPECT_STREQ(measure.FontRecord->lfFaceName, "Arial");

    // A text before '?' has no path and keeps the neutral path value.
    TBytes r8;
    CommonRows(r8, '8', vokText, 0, 0, 30, 10);
    // The text length counts characters, not bytes: 2 stands for the four bytes of "hi" in
    // little-endian UTF-16.
    r8.U8(0).U8(0).I32(0).I32(0).U8(1).I32(2).U8('h').U8(0).U8('i').U8(0).U8(0);
    ASSERT_TRUE(Read(*v, Stream('8', 1, {}, 1, r8.b)));
    EXPECT_EQ(*v->ObjectOf(0)->Text, u"hi");
    EXPECT_EQ(v->ObjectOf(0)->TextPathParam, -10);
}

TEST(LayerStream, HostileStreamsAreRefusedWithoutAChange)
{
    auto v = MakeLayer();
    AddEveryKind(*v);
    const std::vector<uint8_t> good = Write(*v);
    auto w = MakeLayer();
    Add(*w, vokBox, 1, 1, 5, 5);
    // Every truncation of a good stream fails cleanly.
    for (size_t n = 0; n < good.size(); n += 7) {
        // The cuts come at 0, 7, 14 and so on, which takes them through the header and on into the
        // compressed payload. The layer is the same one each time, so a single partial read would
        // show in the count after the loop.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_FALSE(Read(*w, cut)) << n;
    }
    EXPECT_EQ(w->ObjectCount(), 1);

    // Relies on the layer still holding its single box. It must be called before any read that
    // succeeds.
    auto refused = [&](const std::vector<uint8_t>& bytes, const char* what) {
        EXPECT_FALSE(Read(*w, bytes)) << what;
        EXPECT_EQ(w->ObjectCount(), 1) << what;
    };
    std::vector<uint8_t> longer = good;
    // The rest of the stream stays good. Only the claimed length exceeds the bytes that are there.
    const int32_t past = int32_t(good.size()) + 100;
    std::memcpy(longer.data() + 4, &past, 4);
    refused(longer, "length past the end");
    std::vector<uint8_t> manyPictures = good;
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(manyPictures.data() + 16, &huge, 4);
    refused(manyPictures, "picture count");
    // The payload consists of the count alone, so the claim of over a billion objects has no
    // record behind it.
    refused(Stream('B', 1, {}, 0x3FFFFFFF, {}), "object count");
    // The record breaks off at its first string, whose length is close to the largest 32-bit
    // integer. The reader has to compare the length with what is left before it uses it.
    TBytes longString;
    longString.I32(0).I32(0).I32(0).I32(9).I32(9).U8(vokBox).U8(0).F64(3).I32(0).I32(0).I32(100).I32(0x7FFFFFF0);
    refused(Stream('B', 1, {}, 1, longString.b), "string length");
    TBytes unknownKind;
    CommonRows(unknownKind, 'B', 200, 0, 0, 9, 9);
    refused(Stream('B', 1, {}, 1, unknownKind.b), "kind");
    // The entry announces a picture, but only the first two bytes of a PNG signature follow before
    // the compressed payload begins.
    TBytes entryPastEnd;
    entryPastEnd.I32(1).U8(0x89).U8('P');
    refused(Stream('B', 1, {entryPastEnd.b}, 0, {}), "picture past the end");

    // Groups nest four deep, not five.
    auto nested = [&](int32_t depth) {
        // A group is its common rows, a member count, the members, and then its own closing row.
        // The heads are therefore written outermost first, the box in the middle, and the closing
        // rows after it.
        TBytes r;
        for (int32_t i = 0; i < depth; ++i) {
            CommonRows(r, 'B', vokNone, 0, 0, 0, 0);
            r.I32(1);
        }
        CommonRows(r, 'B', vokBox, 0, 0, 9, 9);
        r.U8(0).U8(0).I32(0).I32(0);
        for (int32_t i = 0; i < depth; ++i)
            r.U8(0).U8(0).I32(0).I32(0);
        return Stream('B', 1, {}, 1, r.b);
    };
    refused(nested(5), "nesting");
    // The old box and the nested drawing both count as one object, so it is the successful read
    // that tells the two apart.
    ASSERT_TRUE(Read(*w, nested(4)));
    EXPECT_EQ(w->ObjectCount(), 1);
}

// What a stream may create, and what one record may cost: past a limit the stream is refused
// whole, before the objects it claims are made.
TEST(LayerStream, LimitsOfWhatAStreamMayCreate)
{
    auto boxes = [](int32_t n) {
        // One record is built and repeated, with the space reserved up front, since the number of
        // copies is that of a full drawing.
        TBytes one;
        CommonRows(one, 'B', vokBox, 0, 0, 5, 5);
        one.U8(0).U8(0).I32(0).I32(0);
        std::vector<uint8_t> all;
        all.reserve(one.b.size() * size_t(n));
        for (int32_t i = 0; i < n; ++i)
            all.insert(all.end(), one.b.begin(), one.b.end());
        return all;
    };
    // The same rows as CommonRows writes for version 'B', spelled out because the name goes into
    // the first of the five strings. A change to the layout has to be made in both places.
    auto box = [](const std::string& name) {
        TBytes r;
        r.I32(1).I32(0).I32(0).I32(9).I32(9).U8(vokBox).U8(0).F64(3).I32(0).I32(0).I32(100);
        r.Str(name).Str("").Str("").Str("").Str("");
        r.I32(0).I32(0).I32(0).U8(0).I32(1).I32(0).U8(1);
        r.I32(0).U8(0).I32(2).I32(0).I32(0xFFFFFF).U8(1).U8(15).I32(255).U8(0);
        r.U8(0).U8(0).U8(0).U8(0).I32(0).U8(0).U8(0).I32(0).I32(0xFFFFFF).U8(0).I32(5);
        r.I32(20).I32(0).I32(1).I32(0).I32(0);
        r.U8(0).U8(0).I32(0).I32(0);
        return r.b;
    };
    auto text = [](int32_t length) {
        TBytes r;
        CommonRows(r, 'B', vokText, 0, 0, 9, 9);
        r.U8(0).U8(0).I32(0).I32(0).U8(0).U8(0).I32(length);
        // Two bytes per character, so the longest accepted text takes 2 MiB before compression.
        // Repeated bytes keep the compressed stream small.
        r.Raw(std::vector<uint8_t>(size_t(length) * 2, 'a'));
        r.U8(0).I32(0);
        return r.b;
    };
    auto polyline = [](int32_t points) {
        TBytes r;
        CommonRows(r, 'B', vokPolyline, 0, 0, 9, 9);
        // Eight bytes per point, each set to 1. Here the number of points matters, not where they
        // lie.
        r.U8(0).U8(0).I32(0).I32(0).I32(points).Raw(std::vector<uint8_t>(size_t(points) * 8, 1));
        r.I32(0).I32(0).I32(1).I32(1).U8(0).I32(0).I32(0).I32(0).I32(0).I32(0);
        return r.b;
    };
    auto group = [](int32_t members, const std::vector<uint8_t>& records) {
        TBytes r;
        CommonRows(r, 'B', vokNone, 0, 0, 0, 0);
        r.I32(members).Raw(records).U8(0).U8(0).I32(0).I32(0);
        return r.b;
    };
    // One record more than the limit. All records have the same size, so the total divided by
    // their number is one record, and taking that off the end leaves exactly the limit.
    const std::vector<uint8_t> full = boxes(kMaxDrawingObjects + 1);
    const std::vector<uint8_t> atLimit(full.begin(), full.end() - long(full.size() / (kMaxDrawingObjects + 1)));
    struct Row {
        const char* what;
        std::vector<uint8_t> stream;
        TIEVReadResult result;
        int32_t objects;
    };
    const TIEVReadResult ok = TIEVReadResult::Ok, tooMany = TIEVReadResult::TooManyObjects,
                         damaged = TIEVReadResult::Damaged;
    // The size limits are tested in pairs, the last accepted value and the next one: 65536 and
    // 65537 bytes for a name, 1048576 and 1048577 for characters and points. The first two rows
    // are used again by index after the loop, so they must stay in front.
    const Row rows[] = {
        {"as many objects as a drawing may hold", Stream('B', 1, {}, kMaxDrawingObjects, atLimit), ok,
         kMaxDrawingObjects},
        {"one object more", Stream('B', 1, {}, kMaxDrawingObjects + 1, full), tooMany, 0},
        {"one object more in a group", Stream('B', 1, {}, 1, group(kMaxDrawingObjects + 1, full)), tooMany, 0},
        // Refused on the count alone, before a record is inflated or a picture decoded.
        {"millions of objects claimed", Stream('B', 1, {}, 1590000, {}), tooMany, 0},
        {"a name of 64 KiB", Stream('B', 1, {}, 1, box(std::string(65536, 'n'))), ok, 1},
        {"a longer name", Stream('B', 1, {}, 1, box(std::string(65537, 'n'))), damaged, 0},
        {"a text of 1 Mi characters", Stream('B', 1, {}, 1, text(1 << 20)), ok, 1},
        {"a longer text", Stream('B', 1, {}, 1, text((1 << 20) + 1)), damaged, 0},
        {"a stroke of 1 Mi points", Stream('B', 1, {}, 1, polyline(1 << 20)), ok, 1},
        {"a longer stroke", Stream('B', 1, {}, 1, polyline((1 << 20) + 1)), damaged, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new store for each row, so the count after a refusal shows whether anything was
        // created.
        TIEVObjectStore scratch;
        TCustomMemoryStream s(row.stream.data(), int64_t(row.stream.size()));
        double scale = 1;
        // Calls the reader underneath the layer, because its result separates too many objects
        // from damage, while the layer's own method only answers true or false.
        EXPECT_EQ(IEReadLayerStream(s, scratch, scale), row.result);
        EXPECT_EQ(scratch.ObjectCount(), row.objects);
    }
    // The layer keeps its objects when a stream is refused.
    auto v = MakeLayer();
    Add(*v, vokBox, 1, 1, 5, 5);
    // Row 1 is one object over the limit and row 0 exactly at it. The successful read replaces the
    // box, so the count is the limit and not one more.
    EXPECT_FALSE(Read(*v, rows[1].stream));
    EXPECT_EQ(v->ObjectCount(), 1);
    ASSERT_TRUE(Read(*v, rows[0].stream));
    EXPECT_EQ(v->ObjectCount(), kMaxDrawingObjects);
}

TEST(LayerStream, OutOfRangeValuesAreMadeSafe)
{
    auto v = MakeLayer();
    TBytes r;
    // A picture naming a slot beyond the table, and one naming an empty entry.
    for (int32_t slot : {7, 0}) {
        CommonRows(r, 'B', vokPicture, 0, 0, 9, 9);
        r.U8(0).U8(0).I32(0).I32(0);
        // The slot number is the first value of the picture row. The table below has one entry, so
        // 7 lies outside it, while 0 is inside but names an entry without a picture.
        r.I32(slot).U8(0).U8(0).U8(0).U8(0).I32(0).I32(0).I32(1).I32(0xFFFFFF).U8(0).U8(0).U8(0).U8(0).I32(0);
    }
    // A memo whose character names a format it does not have, with a giant font.
    CommonRows(r, 'B', vokMemo, -2000000000, 0, 2000000000, 40);
    r.U8(0).U8(0).I32(0).I32(0);
    r.I32(1).U8('x').U8(0).U8(1);
    TBytes font;
    // Five integers, eight single bytes and a face name of 32 bytes, filled to the last one so
    // that it has no terminator. Reading it back must give a zero at index 31 and a height cut
    // from -900000000 to -4096.
    font.I32(-900000000).I32(0).I32(0).I32(0).I32(400).Raw(std::vector<uint8_t>(8 + 32, 'A'));
    // The character names format 5, but only one format follows, 280 bytes of 0xFF. The index
    // comes back as 0, the one format there is.
    r.Raw(font.b).I32(5).I32(1).Raw(std::vector<uint8_t>(280, 0xFF));
    r.U8(1).U8(0).I32(0).I32(0).U8(0).U8(0).I32(0);
    // A huge double and a NaN, which fails every ordinary range comparison and so needs a test of
    // its own. TailBaseTo must still come back as 80.
    r.I32(0).I32(0).I32(0).F64(1e300).F64(0.0 / 0.0).F64(92).U8(0).U8(0).I32(0).I32(0).I32(0).F64(20).F64(30).U8(0);
    // A memo whose character names a format when it has none at all.
    CommonRows(r, 'B', vokMemo, 0, 0, 40, 40);
    r.U8(0).U8(0).I32(0).I32(0);
    r.I32(1).U8('y').U8(0).U8(0).I32(0).I32(0);
    r.U8(1).U8(0).I32(0).I32(0).U8(0).U8(0).I32(0);
    r.I32(0).I32(0).I32(0).F64(70).F64(80).F64(92).U8(0).U8(0).I32(0).I32(0).I32(0).F64(20).F64(30).U8(0);
    TBytes empty;
    empty.I32(0);
    ASSERT_TRUE(Read(*v, Stream('B', 1, {empty.b}, 4, r.b)));
    // Both bad slots become -1, no picture, and the objects themselves are kept.
    EXPECT_EQ(v->ObjectOf(0)->PictureSlot, -1);
    EXPECT_EQ(v->ObjectOf(1)->PictureSlot, -1);
    const TIEVObject& memo = *v->ObjectOf(2);
    EXPECT_EQ(memo.MemoCharAttr, std::vector<int32_t>{0});
    EXPECT_EQ(memo.FontRecord->lfHeight, -4096);
    EXPECT_EQ(memo.FontRecord->lfFaceName[31], 0);
    EXPECT_EQ(memo.MemoFormats[0][277], 0);  // alignment outside 0..3
    EXPECT_EQ(memo.MemoFormats[0][276], 1);
    // The corners were four billion apart, more than a 32-bit width can hold. The coordinate is
    // pulled in to at most 1 << 22, or 4194304, from zero.
    EXPECT_GE(memo.X1, -(1 << 22));
    EXPECT_EQ(memo.TailBaseTo, 80);
    // With no format to fall back on, the index list is dropped instead of being set to 0.
    EXPECT_TRUE(v->ObjectOf(3)->MemoCharAttr.empty());
    // What was read can be drawn and merged.
    v->SetObjAntialias(true);
    Render(*v);
    v->MergeObjectsIntoImage(true);
}

TEST(LayerClipboard, CopyAndPasteTheSelection)
{
    auto v = MakeLayer();
    std::vector<int32_t> h;
    for (int32_t i = 0; i < 5; ++i)
        h.push_back(Add(*v, vokBox, 10 * i, 0, 10 * i + 5, 5));
    TIEBitmap picture;
    FillPicture(picture, 2, 2, TRGB{4, 5, 6});
    const int32_t pic = Add(*v, vokPicture, 50, 50, 60, 60);
    v->SetObjectPicture(pic, &picture);
    // Selected out of order on purpose, so that the first handle in the block shows which order
    // the copy uses.
    v->SelectObject(h[3]);
    v->SelectObject(h[1]);
    v->SelectObject(pic);
    const int64_t size = v->CopyObjectsToClipboard();
    const QByteArray block = QGuiApplication::clipboard()->mimeData()->data("application/x-varuzir-vect");
    ASSERT_EQ(int64_t(block.size()), size);
    int32_t count;
    // The block opens with the object count, and the first record follows at byte 4, starting with
    // its handle.
    std::memcpy(&count, block.constData(), 4);
    EXPECT_EQ(count, 3);
    int32_t firstHandle;
    std::memcpy(&firstHandle, block.constData() + 4, 4);
    EXPECT_EQ(firstHandle, h[1]);  // z-order, not selection order

    // Our own last copy lands at the offset asked; the pasted objects replace the selection.
    EXPECT_TRUE(v->PasteObjectsFromClipboard(3, 4, size));
    // Three selected objects go and three arrive, so the total stays at six.
    EXPECT_EQ(v->ObjectCount(), 6);
    ASSERT_EQ(v->SelectedCount(), 3);
    const TIEVObject& first = *v->ObjectOf(v->SelectedObject(0));
    // The box at 10, 0, 15, 5 moved by the offset 3, 4.
    EXPECT_EQ((TIEVRect{first.X1, first.Y1, first.X2, first.Y2}), (TIEVRect{13, 4, 18, 9}));
    EXPECT_EQ(*v->GetObjectPicture(v->SelectedObject(2))->PixelRGBAddress(1, 1), (TRGB{4, 5, 6}));

    // A block of another size: someone else's copy, placed 10 pixels off.
    EXPECT_FALSE(v->PasteObjectsFromClipboard(3, 4, size + 50));
    const TIEVObject& moved = *v->ObjectOf(v->SelectedObject(0));
    EXPECT_EQ(moved.X1, 20);
}

// A paste never takes a drawing past the objects it may hold; pastes over and over hold no more
// than what they pasted: no drawings of objects that are gone, snapshots no larger than written.
TEST(LayerClipboard, PastesStayBounded)
{
    auto v = MakeLayer();
    for (int32_t i = 0; i < 10; ++i)
        Add(*v, vokBox, 10 * i + 20, 20, 10 * i + 25, 40);
    v->SelectAllObjects();
    TMemoryStream ten;
    v->WriteClipboardBlock(ten);
    // A block of as many objects as fit beside the unselected ones, and one of one more.
    auto many = MakeLayer(20, 20);
    // The limit less nine: with the ten objects already in the other layer that makes one too
    // many.
    for (int32_t i = 0; i < kMaxDrawingObjects - 9; ++i)
        Add(*many, vokBox, 0, 0, 5, 5);
    many->SelectAllObjects();
    TMemoryStream tooMany;
    many->WriteClipboardBlock(tooMany);
    // One object less in the second block, so ten plus this one is exactly the limit.
    many->DeselectObject(many->ObjectAtZ(0));
    TMemoryStream fits;
    many->WriteClipboardBlock(fits);
    many.reset();

    v->DeselectAllObjects();
    EXPECT_FALSE(v->PasteClipboardBlock(tooMany.Memory(), tooMany.Size(), 0, 0, 0));
    // The return value is also false for a block of unexpected size, so the unchanged count is
    // what proves the refusal.
    EXPECT_EQ(v->ObjectCount(), 10);
    // Over a selection of ten, which the paste replaces, one more fits.
    v->SelectAllObjects();
    EXPECT_TRUE(v->PasteClipboardBlock(tooMany.Memory(), tooMany.Size(), 0, 0, tooMany.Size()));
    EXPECT_EQ(v->ObjectCount(), kMaxDrawingObjects - 9);
    v->RemoveAllObjects();
    // The new boxes are not selected, so this paste adds to them and replaces nothing.
    for (int32_t i = 0; i < 10; ++i)
        Add(*v, vokBox, i, 0, i + 5, 5);
    EXPECT_TRUE(v->PasteClipboardBlock(fits.Memory(), fits.Size(), 0, 0, fits.Size()));
    EXPECT_EQ(v->ObjectCount(), kMaxDrawingObjects);
    v->RemoveAllObjects();

    // Ten objects pasted over themselves again and again, drawn after each paste, with a
    // snapshot before each: a large picture in the layer pre-sizes what the snapshot is written
    // into.
    TIEBitmap large;
    FillPicture(large, 1300, 1200, TRGB{1, 2, 3});
    v->SetObjectPicture(Add(*v, vokPicture, 100, 100, 120, 120), &large);
    v->ObjAutoUndo = true;
    v->ObjUndoLimit = 2;
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(v->PasteClipboardBlock(ten.Memory(), ten.Size(), 0, 0, ten.Size()));
        Render(*v);
        // Ten pasted boxes and the picture, which is not selected and so is never replaced.
        EXPECT_EQ(v->ObjectCount(), 11);
        EXPECT_LE(v->MaskCache().Count(), 11);
    }
    // Five pastes, but only the two newest snapshots are kept.
    ASSERT_EQ(v->UndoSnapshots().size(), 2u);
    for (const auto& snapshot : v->UndoSnapshots())
        EXPECT_EQ(snapshot->Capacity(), snapshot->Size());
}

TEST(LayerClipboard, DamagedBlocksKeepTheSelection)
{
    auto v = MakeLayer();
    const int32_t h = Add(*v, vokBox, 0, 0, 5, 5);
    v->SelectObject(h);
    v->CopyObjectsToClipboard();
    QByteArray block = QGuiApplication::clipboard()->mimeData()->data("application/x-varuzir-vect");
    // Cuts inside the object count, inside the data after it, and one byte before the end.
    for (int32_t cut : {3, 40, int32_t(block.size()) - 1}) {
        EXPECT_FALSE(v->PasteClipboardBlock(block.constData(), cut, 0, 0, 0)) << cut;
        // A paste replaces the selection, so the block has to be read in full before the selected
        // objects are removed.
        EXPECT_EQ(v->SelectedCount(), 1);
        EXPECT_EQ(v->ObjectCount(), 1);
    }
    auto* foreign = new QMimeData;
    // The first four bytes read as an object count of 0x7FFFFF7F, with five bytes of text behind
    // it. The clipboard takes ownership of the object, so it is not deleted here.
    foreign->setData("application/x-varuzir-vect", QByteArray("\x7F\xFF\xFF\x7F junk", 9));
    QGuiApplication::clipboard()->setMimeData(foreign);
    EXPECT_FALSE(v->PasteObjectsFromClipboard(0, 0, 0));
    EXPECT_EQ(v->ObjectCount(), 1);

    // Cutting nothing copies an empty block and removes nothing.
    v->DeselectAllObjects();
    // Four bytes are the object count alone, here zero.
    EXPECT_EQ(v->CutObjectsToClipboard(), 4);
    EXPECT_EQ(v->ObjectCount(), 1);
}

TEST(LayerUndo, SnapshotsBeforeChanges)
{
    auto v = MakeLayer();
    const int32_t a = Add(*v, vokBox, 0, 0, 5, 5), b = Add(*v, vokLine, 0, 0, 5, 5);
    Add(*v, vokEllipse, 0, 0, 5, 5);
    v->ObjUndoLimit = 1;
    v->ObjAutoUndo = true;
    int32_t before = 0;
    v->OnBeforeVectorialChanged = [&](TVaruzIrVect*) { ++before; };
    v->DoBeforeVectorialChanged();
    v->RemoveObject(a);
    // Ends the first series, so that the next announcement raises a new event.
    v->DoVectorialChanged();
    v->DoBeforeVectorialChanged();
    v->DoBeforeVectorialChanged();  // one event per series of changes
    v->RemoveObject(b);
    // Three announcements but two events, as the last two belong to one series.
    EXPECT_EQ(before, 2);
    ASSERT_EQ(v->UndoSnapshots().size(), 1u);
    // The one snapshot kept is the state before the second removal.
    auto w = MakeLayer();
    // The snapshot is an ordinary layer stream. It is rewound before it is read from the start.
    v->UndoSnapshots()[0]->SetPosition(0);
    ASSERT_TRUE(w->ReadVectLayerStream(*v->UndoSnapshots()[0]));
    // Three objects at first, less the one removed. The older snapshot, with all three, was
    // dropped at the limit of one.
    EXPECT_EQ(w->ObjectCount(), 2);

    v->ObjUndoLimit = 3;
    v->CutObjectsToClipboard();
    v->SelectAllObjects();
    v->CutObjectsToClipboard();  // one snapshot for the cut, however many objects it takes
    EXPECT_EQ(v->UndoSnapshots().size(), 3u);
}
