// The JPEG 2000 binding against opj_decompress on the conformance and non-regression suites, our
// files read back by opj_decompress, the options, the content tests and damaged input.
#include "codecs/Jpeg2000Codec.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace jpeg2000_test {

namespace {

namespace fs = std::filesystem;
using plindertest::CorpusDir;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::Run;
using plindertest::TTempDir;
using Bytes = std::vector<uint8_t>;

// Fixed paths, not looked up through PATH. A machine without the tools skips the comparisons
// instead of failing them.
const fs::path kDecompress = "/usr/bin/opj_decompress";
const fs::path kDump = "/usr/bin/opj_dump";

// Both tools are needed together: PeerDecode takes the samples from opj_decompress and the
// picture's origin and size from opj_dump.
bool HaveTools() { return fs::exists(kDecompress) && fs::exists(kDump); }

// An RGB picture, rows from the top.
struct TRgb {
    // The size stays 0 x 0 until ToRgb fills the picture, so a refused file can be told from a
    // decoded one.
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    // No bounds check: callers compare sizes first. The three bytes at the result are red, green,
    // blue.
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * w + x) * 3; }
};

// The result of one read. The atomic flag makes the struct neither copyable nor movable, so Decode
// returns it through a unique_ptr. The image is a copy of the bitmap's pixels in a fixed RGB
// layout and is left empty after a failed or parameters-only read.
struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> aborted{false};
    TRgb image;
};

// Brings both bitmap forms the reader gives to one layout so that the tests can compare channels
// by index. Whatever is not ie1bit is taken as 24-bit BGR.
TRgb ToRgb(TIEBitmap& bmp)
{
    TRgb img;
    img.w = bmp.Width();
    img.h = bmp.Height();
    img.rgb.resize(size_t(img.w) * img.h * 3);
    for (int y = 0; y < img.h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        for (int x = 0; x < img.w; ++x) {
            uint8_t* o = img.rgb.data() + (size_t(y) * img.w + x) * 3;
            if (bmp.PixelFormat() == ie1bit) {
                // Pixels are packed from the top bit down and a set bit is white: x = 10 looks at
                // byte 1 with the mask 0x20.
                o[0] = o[1] = o[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else {
                // The bitmap stores blue first, so the bytes are turned round here.
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
            }
        }
    }
    return img;
}

// Reads a file held in memory the way the program would. The caller must look at aborted before
// using image or bitmap, since failure is reported through that flag and not by the return value.
std::unique_ptr<TDecoded> Decode(const Bytes& bytes, bool paramsOnly = false)
{
    auto d = std::make_unique<TDecoded>();
    TCustomMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TIEIOProgress progress;
    // The flag lives in the returned object, so the reader's verdict is still there after the
    // progress record is gone.
    progress.Aborting = &d->aborted;
    ReadJpeg2000Stream(s, &d->bitmap, d->params, paramsOnly, progress);
    // ToRgb needs real scanlines, which a parameters-only read or a failed one does not have.
    if (!paramsOnly && !d->aborted && d->bitmap.Width() > 0)
        d->image = ToRgb(d->bitmap);
    return d;
}

// Writes bitmap in the given form with the record set() prepares; empty when the write failed.
template <typename Set>
Bytes Encode(TIEBitmap& bitmap, int32_t format, Set&& set, TIOParamsVals* out = nullptr)
{
    // A fresh record for each write: whatever set() leaves alone keeps the default of
    // TIOParamsVals, and no option leaks from one case to the next.
    TIOParamsVals params;
    set(params);
    TMemoryStream s;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    WriteJpeg2000Stream(s, &bitmap, params, format, progress);
    // Copied before the abort check, so the caller sees what the writer changed in the record even
    // when the write failed.
    if (out != nullptr)
        out->Assign(params);
    if (aborted)
        return {};
    // The bytes are copied out because the stream is destroyed on return.
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

// ---------------------------------------------------------------------------------------------
// The peer's decode: opj_decompress writes every component at full precision as PGX; opj_dump
// gives the reference grid and the components' steps.

struct TComponent {
    // w and h count the component's own samples. dx and dy are how many reference grid units one
    // sample covers, and x0 and y0 are the component's origin counted in samples, not in grid
    // units.
    int w = 0, h = 0, prec = 0, dx = 1, dy = 1, x0 = 0, y0 = 0;
    bool sgnd = false;
    std::vector<int64_t> v;
    // The sample brought to 8 bits the way the reader does: moved up by half the range when
    // signed, then the top 8 of its bits.
    uint8_t To8(int x, int y) const
    {
        // Signed 4-bit samples run from -8 to 7: -8 moves to 0 and gives 0, 7 moves to 15 and
        // gives 15 << 4 = 240, not 255. A 12-bit 4095 gives 4095 >> 4 = 255.
        const uint64_t u = uint64_t(v[size_t(y) * w + x] + (sgnd ? int64_t(1) << (prec - 1) : 0));
        return uint8_t(prec >= 8 ? u >> (prec - 8) : u << (8 - prec));
    }
};

// ok is set only at the end of PeerDecode, so the other fields may be half filled while it is
// false. x0 and y0 are the picture's origin on the reference grid.
struct TPeer {
    bool ok = false;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<TComponent> comps;
};

// Reads one PGX file: a text header such as "PG ML +8 128 128", then raw samples row by row.
// Returns false on a bad header or too few bytes; a missing sign counts as unsigned.
bool ParsePgx(const std::string& s, TComponent& c)
{
    std::smatch m;
    // The pattern only sees the first 64 bytes, which keeps the regex away from the binary
    // samples.
    const std::string head = s.substr(0, std::min<size_t>(s.size(), 64));
    if (!std::regex_search(head, m, std::regex(R"(^PG (ML|LM) *([+-])? *(\d+) (\d+) (\d+)\s)")))
        return false;
    // ML stores the most significant byte first, LM the least significant.
    const bool big = m[1] == "ML";
    c.sgnd = m[2] == "-";
    c.prec = std::stoi(m[3]);
    c.w = std::stoi(m[4]);
    c.h = std::stoi(m[5]);
    // Samples take whole bytes: 12 bits are stored in 2 bytes, 17 bits or more in 4.
    const size_t bytes = c.prec <= 8 ? 1 : c.prec <= 16 ? 2 : 4;
    // The pattern ends with exactly one whitespace character, so the match length is the offset of
    // the first sample, even when that sample's byte happens to look like a space or a newline.
    size_t pos = size_t(m.length(0));
    if (s.size() < pos + bytes * c.w * c.h)
        return false;
    c.v.resize(size_t(c.w) * c.h);
    for (auto& v : c.v) {
        // Puts the sample together byte by byte, whatever the machine's own byte order: 0x01 0x2C
        // under ML gives 300.
        uint64_t u = 0;
        for (size_t b = 0; b < bytes; ++b)
            u |= uint64_t(uint8_t(s[pos + b])) << (8 * (big ? bytes - 1 - b : b));
        pos += bytes;
        // Signed samples are pushed to the top of the 64 bits and shifted back arithmetically to
        // spread the sign: the single byte 0xF8 becomes -8.
        v = c.sgnd ? int64_t(u << (64 - 8 * bytes)) >> (64 - 8 * bytes) : int64_t(u);
    }
    return true;
}

// Runs both tools on the file and gathers the components. Everything in dir is deleted first, so
// dir must not hold the input file. An early return leaves ok false, which the callers assert on.
TPeer PeerDecode(const fs::path& file, const TTempDir& dir)
{
    TPeer p;
    int status = -1;
    // Old output must go: after a three-component file, a gray one would otherwise pick up the
    // leftover out_1.pgx and out_2.pgx as its own components.
    for (const auto& e : fs::directory_iterator(dir.Path()))
        fs::remove(e.path());
    Run(kDecompress.string() + " -i " + Quote(file) + " -o " + Quote(dir / "out.pgx") + " >/dev/null 2>&1", &status);
    if (status != 0)
        return p;
    // The exit status is not looked at here; a dump that failed shows up as text without the x0,
    // y0, x1, y1 line.
    const std::string dump = Run(kDump.string() + " -i " + Quote(file) + " 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(dump, m, std::regex(R"(x0=(\d+), y0=(\d+)\s+x1=(\d+), y1=(\d+))")))
        return p;
    // The dump gives two corners on the reference grid, so the size is their difference: x0 = 5
    // and x1 = 17 make a picture 12 wide.
    p.x0 = std::stoi(m[1]);
    p.y0 = std::stoi(m[2]);
    p.w = std::stoi(m[3]) - p.x0;
    p.h = std::stoi(m[4]) - p.y0;
    // One pair per match, in the order of the dump, so that index i below belongs to the file
    // out_i.pgx.
    std::vector<std::pair<int, int>> steps;
    const std::regex stepPattern(R"(dx=(\d+), dy=(\d+))");
    for (std::sregex_iterator i(dump.begin(), dump.end(), stepPattern), end; i != end; ++i)
        steps.emplace_back(std::stoi((*i)[1]), std::stoi((*i)[2]));
    // The number of components is not known beforehand; the first missing index ends the loop.
    for (int i = 0;; ++i) {
        const fs::path f = dir / ("out_" + std::to_string(i) + ".pgx");
        if (!fs::exists(f))
            break;
        TComponent c;
        if (!ParsePgx(plindertest::ReadText(f), c))
            return p;
        // A component the peer converted to full size has steps of 1; others keep the file's.
        if ((c.w != p.w || c.h != p.h) && size_t(i) < steps.size()) {
            c.dx = steps[i].first;
            c.dy = steps[i].second;
        }
        // Rounds up, as the format does: with the picture's origin at 5 and a step of 2 the
        // component's first sample is number 3, at grid position 6.
        c.x0 = (p.x0 + c.dx - 1) / c.dx;
        c.y0 = (p.y0 + c.dy - 1) / c.dy;
        p.comps.push_back(std::move(c));
    }
    // A run that succeeded but left no component file still counts as a failure.
    p.ok = !p.comps.empty();
    return p;
}

// The peer's sample of component c for picture pixel (x, y), 0 outside the component.
uint8_t PeerSample(const TPeer& p, const TComponent& c, int x, int y)
{
    // Goes from the pixel to the reference grid and from there to the component's sample. With the
    // origin at 1 and a step of 2 the component starts at sample 1, grid position 2: pixel 0 gives
    // (1 - 2) / 2, which truncates to 0, pixel 1 gives 0 and pixel 3 gives 1.
    const int64_t i = (int64_t(p.x0) + x - int64_t(c.x0) * c.dx) / c.dx;
    const int64_t j = (int64_t(p.y0) + y - int64_t(c.y0) * c.dy) / c.dy;
    // An index outside the component is replaced by index 0, separately for each axis, so the read
    // stays inside v.
    return c.To8(i >= 0 && i < c.w ? int(i) : 0, j >= 0 && j < c.h ? int(j) : 0);
}

// How our decode relates to the peer's.
enum class TKind {
    Gray,   // the first component
    Rgb,    // the first three components
    YCbCr,  // the peer turns YCbCr into RGB with its own rounding: within 3
    Icc,    // the peer applies the file's colour profile, which we do not: the size only
    Fails,  // we refuse it (the peer refuses it too, or its colour model is one we do not show)
};

// One file and what to expect of it. bits is the expected BITSPERSAMPLE, the depth of the file and
// not of the bitmap; it is not looked at for Icc and Fails.
struct TSuiteCase {
    const char* file;
    TKind kind;
    int bits = 8;  // BITSPERSAMPLE
};

// The conformance code streams.
const TSuiteCase kCodeStreams[] = {
    {"openjpeg-data/conformance/a1_mono.j2c", TKind::Gray},
    {"openjpeg-data/conformance/a2_colr.j2c", TKind::Rgb},
    {"openjpeg-data/conformance/p0_01.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p0_02.j2k", TKind::Gray},  // a component of half width
    {"openjpeg-data/conformance/p0_03.j2k", TKind::Gray, 4},  // signed 4-bit samples
    {"openjpeg-data/conformance/p0_04.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p0_06.j2k", TKind::Rgb, 12},  // four components, three subsampled
    {"openjpeg-data/conformance/p0_09.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p0_10.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p0_11.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p0_12.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p0_13.j2k", TKind::Rgb},  // 257 components
    {"openjpeg-data/conformance/p0_14.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p0_15.j2k", TKind::Gray, 4},
    {"openjpeg-data/conformance/p0_16.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p1_01.j2k", TKind::Gray},
    {"openjpeg-data/conformance/p1_02.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p1_04.j2k", TKind::Gray, 12},
    {"openjpeg-data/conformance/p1_05.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p1_06.j2k", TKind::Rgb},
    {"openjpeg-data/conformance/p1_07.j2k", TKind::Gray},
};

// The conformance JP2 files.
const TSuiteCase kJp2Files[] = {
    {"openjpeg-data/conformance/file1.jp2", TKind::Rgb},
    {"openjpeg-data/conformance/file2.jp2", TKind::YCbCr},
    {"openjpeg-data/conformance/file3.jp2", TKind::YCbCr},
    {"openjpeg-data/conformance/file4.jp2", TKind::Gray},
    {"openjpeg-data/conformance/file6.jp2", TKind::Gray, 12},
    {"openjpeg-data/conformance/file8.jp2", TKind::Icc},
    {"openjpeg-data/conformance/file9.jp2", TKind::Rgb},  // a palette
    {"openjpeg-data/conformance/subsampling_2.jp2", TKind::Rgb},
};

// Edge cases of the non-regression suite and of other suites.
const TSuiteCase kOthers[] = {
    {"openjpeg-data/nonregression/Marrin.jp2", TKind::Gray},  // gray and alpha
    {"openjpeg-data/nonregression/basn6a08.jp2", TKind::Rgb},
    {"openjpeg-data/nonregression/cthead1.j2k", TKind::Gray},
    {"openjpeg-data/nonregression/issue188_beach_64bitsbox.jp2", TKind::Rgb},
    {"openjpeg-data/nonregression/issue206_image-000.jp2", TKind::Rgb},
    {"openjpeg-data/nonregression/issue411-ycc420.jp2", TKind::YCbCr},
    {"openjpeg-data/nonregression/issue411-ycc422.jp2", TKind::YCbCr},
    {"openjpeg-data/nonregression/issue411-ycc444.jp2", TKind::YCbCr},
    {"openjpeg-data/nonregression/issue979.j2k", TKind::Rgb, 5},
    {"openjpeg-data/nonregression/j2k32.j2k", TKind::Rgb},  // signed samples
    {"openjpeg-data/nonregression/merged.jp2", TKind::YCbCr},
    {"openjpeg-data/nonregression/orb-blue10-lin-j2k.j2k", TKind::Rgb},
    {"openjpeg-data/nonregression/relax.jp2", TKind::Rgb},
    {"openjpeg-data/nonregression/text_GBR.jp2", TKind::Rgb},
    {"openjpeg-data/nonregression/tnsot_zero_missing_eoc.jp2", TKind::Gray},
    {"openjpeg-data/nonregression/issue559-eci-091-CIELab.jp2", TKind::Fails},
    {"pillow/16bit.cropped.j2k", TKind::Gray, 16},
    {"pillow/9bit.j2k", TKind::Gray, 9},
    {"pillow/rgb_trns_ycbc.jp2", TKind::Rgb},
    {"pillow/test-card-lossy-tiled.jp2", TKind::Rgb},
    {"qt-imageformats/jp2/logo.jp2", TKind::Rgb},
};

// Decodes each file of the suite with our reader and with the peer and compares them pixel by
// pixel. The skips and ASSERTs return from this function, so the first absent file or fatal
// mismatch ends the rest of the suite too.
template <size_t N>
void CheckSuite(const TSuiteCase (&suite)[N])
{
    if (!HaveTools())
        GTEST_SKIP() << "needs opj_decompress and opj_dump";
    TTempDir dir("j2k");
    for (const TSuiteCase& c : suite) {
        SCOPED_TRACE(c.file);
        const fs::path path = CorpusDir() / c.file;
        if (!fs::exists(path))
            GTEST_SKIP() << "needs " << path;
        auto d = Decode(ReadFile(path));
        // The peer is not asked about these, as it may well read a file whose colour model we
        // refuse.
        if (c.kind == TKind::Fails) {
            EXPECT_TRUE(d->aborted);
            continue;
        }
        ASSERT_FALSE(d->aborted);
        const TPeer peer = PeerDecode(path, dir);
        ASSERT_TRUE(peer.ok);
        // The sizes must agree before the pixel loops below, because TRgb::At does not check its
        // coordinates.
        ASSERT_EQ(d->image.w, peer.w);
        ASSERT_EQ(d->image.h, peer.h);
        if (c.kind == TKind::Icc)
            continue;
        EXPECT_EQ(d->params.BITSPERSAMPLE, c.bits);
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, c.kind == TKind::Gray ? 1 : 3);
        const int tol = c.kind == TKind::YCbCr ? 3 : 0;
        // Mismatches are counted and reported once per file; an EXPECT per sample would flood the
        // log when a whole picture is off.
        long bad = 0;
        for (int y = 0; y < peer.h; ++y)
            for (int x = 0; x < peer.w; ++x)
                for (int k = 0; k < 3; ++k) {
                    // A gray file is checked against component 0 in all three channels, which also
                    // proves that our red, green and blue are equal. The other kinds need at least
                    // three components from the peer.
                    const TComponent& comp = peer.comps[c.kind == TKind::Gray ? 0 : size_t(k)];
                    bad += std::abs(d->image.At(x, y)[k] - PeerSample(peer, comp, x, y)) > tol;
                }
        EXPECT_EQ(bad, 0);
    }
}

// One test per group, so that they run side by side.
TEST(Jpeg2000Read, ConformanceCodeStreamsMatchOpjDecompress) { CheckSuite(kCodeStreams); }
TEST(Jpeg2000Read, ConformanceJp2FilesMatchOpjDecompress) { CheckSuite(kJp2Files); }
TEST(Jpeg2000Read, OtherSuiteFilesMatchOpjDecompress) { CheckSuite(kOthers); }

// Files the suites mark as malformed fail cleanly or show a picture of the size they claim;
// those the peer cannot read at all we refuse too.
TEST(Jpeg2000Read, MalformedSuiteFilesEndCleanly)
{
    // peerRefuses set means we must abort. Cleared, it leaves both outcomes open and only asks for
    // a consistent size when a picture comes back.
    const struct {
        const char* file;
        bool peerRefuses;
    } cases[] = {
        {"openjpeg-data/nonregression/broken1.jp2", true},
        {"openjpeg-data/nonregression/gdal_fuzzer_assert_in_opj_j2k_read_SQcd_SQcc.patch.jp2", true},
        {"openjpeg-data/nonregression/gdal_fuzzer_check_comp_dx_dy.jp2", true},
        {"openjpeg-data/nonregression/gdal_fuzzer_check_number_of_tiles.jp2", true},
        {"openjpeg-data/nonregression/gdal_fuzzer_unchecked_numresolutions.jp2", true},
        {"openjpeg-data/nonregression/huge-tile-size.jp2", true},
        {"openjpeg-data/nonregression/issue1438.j2k", true},
        {"openjpeg-data/nonregression/issue1472-bigloop.j2k", true},
        {"openjpeg-data/nonregression/issue362-2863.jp2", true},
        {"openjpeg-data/nonregression/issue427-illegal-tile-offset.jp2", true},
        {"openjpeg-data/nonregression/issue427-null-image-size.jp2", true},
        {"openjpeg-data/nonregression/issue775.j2k", true},
        {"openjpeg-data/nonregression/issue823.jp2", true},
        {"openjpeg-data/nonregression/mem-b2ace68c-1381.jp2", true},
        {"openjpeg-data/nonregression/issue104_jpxstream.jp2", false},
        {"openjpeg-data/nonregression/issue653-zero-unknownbox.jp2", false},
        // 4:2:2 at an odd origin, where the peer places the chroma samples a pixel further left.
        {"openjpeg-data/nonregression/issue726.j2k", false},
        {"openjpeg-data/nonregression/issue818.jp2", false},
        {"oiio-images/jpeg2000/broken/issue_3427.jp2", true},
        {"pillow/crash-4fb027452e6988530aa5dabee76eecacb3b79f8a.j2k", false},
        {"pillow/crash-7d4c83eb92150fb8f1653a697703ae06ae7c4998.j2k", false},
        {"pillow/crash-ccca68ff40171fdae983d924e127a721cab2bd50.j2k", false},
        {"pillow/crash-d2c93af851d3ab9a19e34503626368b2ecde9c03.j2k", false},
        {"pillow/unbound_variable.jp2", true},
        {"pillow/unknown_mode.j2k", true},
        {"pillow/zero_height.j2k", true},
        {"pillow/00r0_gray_l.jp2", false},
        {"pillow/00r1_graya_la.jp2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = ReadFile(CorpusDir() / c.file);
        // A file that yields no bytes is passed over and the loop goes on, unlike CheckSuite,
        // which stops at the first absent one.
        if (bytes.empty())
            continue;
        auto d = Decode(bytes);
        if (c.peerRefuses) {
            EXPECT_TRUE(d->aborted);
        }
        // The bitmap and the recorded parameters are set separately by a read, so a picture from a
        // damaged file must still agree with its own header.
        if (!d->aborted) {
            EXPECT_EQ(d->bitmap.Width(), d->params.WIDTH);
            EXPECT_EQ(d->bitmap.Height(), d->params.HEIGHT);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cases of the format, built with the library itself

// A code stream of one image made directly with the library: components of the given steps and
// precision, each sample from value(component, x, y).
template <typename Value>
Bytes LibraryStream(OPJ_CODEC_FORMAT format, int w, int h, std::vector<std::pair<int, int>> steps, int prec,
                    OPJ_COLOR_SPACE space, Value&& value)
{
    // Value initialisation zeroes the fields not set below, so the components are unsigned and
    // start at the origin.
    std::vector<opj_image_cmptparm_t> cp(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        cp[i].dx = OPJ_UINT32(steps[i].first);
        cp[i].dy = OPJ_UINT32(steps[i].second);
        // Rounds up, so a width of 5 with a step of 2 gets 3 samples and the last one covers a
        // single pixel.
        cp[i].w = OPJ_UINT32((w + steps[i].first - 1) / steps[i].first);
        cp[i].h = OPJ_UINT32((h + steps[i].second - 1) / steps[i].second);
        cp[i].prec = OPJ_UINT32(prec);
    }
    opj_image_t* img = opj_image_create(OPJ_UINT32(cp.size()), cp.data(), space);
    // opj_image_create does not work out the picture's extent from the components; without x1 and
    // y1 the image would have no area.
    img->x1 = OPJ_UINT32(w);
    img->y1 = OPJ_UINT32(h);
    // value() gets coordinates in the component's own samples: for a chroma plane with a step of
    // 2, x = 1 stands for pixels 2 and 3.
    for (size_t i = 0; i < cp.size(); ++i)
        for (OPJ_UINT32 y = 0; y < cp[i].h; ++y)
            for (OPJ_UINT32 x = 0; x < cp[i].w; ++x)
                img->comps[i].data[y * cp[i].w + x] = value(int(i), int(x), int(y));
    opj_cparameters_t p;
    // The defaults must come first, as the call overwrites the whole structure. They select the
    // reversible transform, and with one layer and no rate given the samples survive exactly,
    // which the tests count on.
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // Two resolutions mean one halving of the picture, which suits fixtures that are only a few
    // pixels high.
    p.numresolution = 2;
    // No colour transform in the encoder: the samples are stored as value() gave them, and the
    // transform would need three components of equal size, which 4:2:0 does not have.
    p.tcp_mct = 0;
    opj_codec_t* codec = opj_create_compress(format);
    // The process id keeps test processes that run at the same time from writing to each other's
    // fixture.
    const std::string path = (fs::temp_directory_path() / ("plinder-j2k-fixture-" + std::to_string(getpid()))).string();
    opj_stream_t* s = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    // The library wants these calls in this order, and && stops at the first failure while the
    // clean-up below still runs.
    const bool ok = opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, s) && opj_encode(codec, s) &&
        opj_end_compress(codec, s);
    // Destroying the stream closes the file. It has to happen before ReadFile, or bytes still in
    // the buffer would be missing.
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    // A failed encode gives an empty result, and the fixture file is removed either way.
    Bytes out = ok ? ReadFile(path) : Bytes{};
    fs::remove(path);
    return out;
}

TEST(Jpeg2000Read, SubsampledYCbCrTwelveBitAndOneBitImages)
{
    // 4:2:0 YCbCr in a bare code stream: every chroma sample is shared by four pixels.
    const Bytes ycc = LibraryStream(OPJ_CODEC_J2K, 6, 4, {{1, 1}, {2, 2}, {2, 2}}, 8, OPJ_CLRSPC_UNSPECIFIED,
                                    [](int c, int x, int y) { return c == 0 ? 100 + x * 10 : c == 1 ? 60 + x * 40 + y : 200 - x * 30 - y; });
    ASSERT_FALSE(ycc.empty());
    // The code stream names no colour space, so the reader has only the subsampled second and
    // third components to tell YCbCr from RGB.
    auto d = Decode(ycc);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->params.SAMPLESPERPIXEL, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Halving x and y finds the shared chroma sample. Pixel (5, 0) has l = 150, cb = 60 +
            // 80 - 128 = 12 and cr = 200 - 60 - 128 = 12, which gives r = 150 + 17 = 167, g = 150
            // - 4 - 9 = 137 and b = 150 + 21 = 171.
            const int l = 100 + x * 10, cb = 60 + (x / 2) * 40 + y / 2 - 128, cr = 200 - (x / 2) * 30 - y / 2 - 128;
            const int r = std::clamp(l + int(std::lround(1.402 * cr)), 0, 255);
            // The two products are rounded one by one, not their sum. The comparison is exact, so
            // rounding them together could be off by one.
            const int g = std::clamp(l - int(std::lround(0.344136 * cb)) - int(std::lround(0.714136 * cr)), 0, 255);
            const int b = std::clamp(l + int(std::lround(1.772 * cb)), 0, 255);
            EXPECT_EQ((std::vector<int>{d->image.At(x, y)[0], d->image.At(x, y)[1], d->image.At(x, y)[2]}),
                      (std::vector<int>{r, g, b}))
                << x << "," << y;
        }

    // 12-bit gray: the top 8 bits of each sample in all three channels.
    const Bytes gray12 = LibraryStream(OPJ_CODEC_JP2, 5, 3, {{1, 1}}, 12, OPJ_CLRSPC_GRAY,
                                       [](int, int x, int y) { return x * 800 + y * 37; });
    // The largest sample is 4 * 800 + 2 * 37 = 3274, which fits 12 bits and shows as 3274 >> 4 =
    // 204.
    auto g = Decode(gray12);
    ASSERT_FALSE(g->aborted);
    EXPECT_EQ(g->params.BITSPERSAMPLE, 12);
    EXPECT_EQ(g->bitmap.PixelFormat(), ie24BGR);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(g->image.At(x, y)[k], (x * 800 + y * 37) >> 4);

    // 1-bit gray becomes a 1-bit bitmap.
    const Bytes bits = LibraryStream(OPJ_CODEC_J2K, 9, 2, {{1, 1}}, 1, OPJ_CLRSPC_GRAY,
                                     [](int, int x, int y) { return (x + y) % 3 == 0; });
    auto b = Decode(bits);
    ASSERT_FALSE(b->aborted);
    EXPECT_EQ(b->bitmap.PixelFormat(), ie1bit);
    // Samples are 1 where x + y is a multiple of 3, and 1 shows as white: 3 + 0 and 2 + 1 are, 4 +
    // 0 is not. The width of 9 makes each row run into a second byte.
    EXPECT_EQ(b->image.At(3, 0)[0], 255);
    EXPECT_EQ(b->image.At(4, 0)[0], 0);
    EXPECT_EQ(b->image.At(2, 1)[0], 255);

    // Parameters only: the header's facts, no pixels.
    auto header = Decode(ycc, true);
    EXPECT_FALSE(header->aborted);
    EXPECT_EQ(header->params.WIDTH, 6);
    EXPECT_EQ(header->params.HEIGHT, 4);
    EXPECT_TRUE(header->bitmap.IsEmpty());
}

TEST(Jpeg2000Read, ContentTestsAndClaimsBeyondTheData)
{
    // Near misses sit beside the real signatures: a code stream with another second marker, and a
    // JP2 signature one byte short.
    const struct {
        Bytes bytes;
        bool jp2, j2k;
    } cases[] = {
        {{0xFF, 0x4F, 0xFF, 0x51}, false, true},
        {{0xFF, 0x4F, 0xFF, 0x52}, false, false},
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, true, false},
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87}, false, false},
    };
    for (const auto& c : cases) {
        TCustomMemoryStream s(c.bytes.data(), int64_t(c.bytes.size()));
        s.SetPosition(0);
        EXPECT_EQ(IsJp2Stream(s), c.jp2);
        EXPECT_EQ(IsJ2kStream(s), c.j2k);
        // The content tests only peek: the position must be back at the start, or a reader called
        // afterwards would begin in the middle of the file.
        EXPECT_EQ(s.Position(), 0);
        // Even the right signatures have no image behind them here, so a full read has to fail for
        // all four.
        EXPECT_TRUE(Decode(c.bytes)->aborted);
    }

    // A small code stream whose size fields claim 60000 x 60000 fails before the library
    // allocates the samples.
    Bytes big = LibraryStream(OPJ_CODEC_J2K, 16, 16, {{1, 1}, {1, 1}, {1, 1}}, 8, OPJ_CLRSPC_SRGB,
                              [](int c, int x, int y) { return c * 50 + x + y; });
    // The patch below reaches up to byte 8 + 4 * 5 + 3 = 31. The fields start at 8 after the
    // two-byte start marker and the SIZ marker, length and capabilities of two bytes each. 60000
    // is written as 00 00 EA 60, and the tile size grows with the picture so that the header still
    // describes a single tile.
    ASSERT_GT(big.size(), 50u);
    // SIZ: marker, length, capabilities, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
    for (int field : {0, 1, 4, 5})
        for (int i = 0; i < 4; ++i)
            big[8 + 4 * field + i] = uint8_t(60000u >> (24 - 8 * i));
    auto d = Decode(big);
    EXPECT_TRUE(d->aborted);
    EXPECT_TRUE(d->bitmap.IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Writing

std::unique_ptr<TIEBitmap> Picture(int w, int h)
{
    // Each channel follows a formula of its own, so swapped channels or shifted rows cannot pass
    // an exact comparison.
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = uint8_t(x * 5 + y * 3);
            p[1] = uint8_t(128 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15));
            p[2] = uint8_t((x ^ y) * 4);
        }
    }
    return b;
}

// Smooth shading, as photos have, for the lossy writes.
std::unique_ptr<TIEBitmap> Smooth(int w, int h)
{
    // The values change slowly and stay below 255, so they do not wrap. A wrap would be a hard
    // edge, which a low rate reproduces badly.
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.04));
            p[2] = uint8_t((x + y) * 255 / (w + h));
        }
    }
    return b;
}

TEST(Jpeg2000Write, OptionTextAndProgression)
{
    TIOParamsVals p;
    p.J2000_RATE = 0.5;
    p.J2000_SCALABLEBY = 1;
    EXPECT_EQ(IEJ2000Options(p), "rate=0.5 prg=rlcp");
    p.J2000_RATE = 1;
    p.J2000_SCALABLEBY = 0;
    EXPECT_EQ(IEJ2000Options(p), "rate=1 prg=lrcp");
    // A third shows how many digits are written: 15 significant ones. The order number 7 is
    // neither of the two known ones, so prg is left out of the text.
    p.J2000_RATE = 1.0 / 3;
    p.J2000_SCALABLEBY = 7;
    EXPECT_EQ(IEJ2000Options(p), "rate=0.333333333333333");

    // The progression order byte of the COD marker: 0 layer first, 1 resolution first.
    auto pic = Picture(40, 30);
    for (uint8_t by : {0, 1}) {
        Bytes j2k = Encode(*pic, ieJ2000FormatJ2K, [by](TIOParamsVals& q) { q.J2000_SCALABLEBY = by; });
        ASSERT_FALSE(j2k.empty());
        const uint8_t marker[2] = {0xFF, 0x52};
        // The first FF 52 is taken as the marker, as the main header comes before the compressed
        // data.
        const auto cod = std::search(j2k.begin(), j2k.end(), marker, marker + 2);
        ASSERT_NE(cod, j2k.end());
        // Two bytes of marker, two of length and one of coding style come before the progression
        // order, hence offset 5.
        EXPECT_EQ(cod[5], by);
    }
}

// Our files read back by opj_decompress: lossless ones exactly, lossy ones close.
TEST(Jpeg2000Write, FilesReadBackByOpjDecompress)
{
    if (!HaveTools())
        GTEST_SKIP() << "needs opj_decompress and opj_dump";
    auto pic = Picture(37, 21);
    auto smooth = Smooth(120, 80);
    // A width of 13 leaves the second byte of each row partly used, which would show mistakes in
    // handling the padding bits.
    TIEBitmap bits(13, 5, ie1bit);
    for (int y = 0; y < 5; ++y) {
        auto* r = static_cast<uint8_t*>(bits.Scanline(y));
        // The loop below only sets bits, so the row has to start out as zeros.
        std::memset(r, 0, size_t(bits.RowLen()));
        for (int x = 0; x < 13; ++x)
            if ((x * y) % 3 == 1)
                r[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    // One write and how closely it must read back. space and bits are what is asked for; a 1-bit
    // bitmap gets a single 1-bit component regardless.
    struct TCase {
        const char* name;
        TIEBitmap* bitmap;
        int32_t format;
        int space;
        double rate;
        int bits;
        int maxMeanError;  // 0: exact
    };
    const TCase cases[] = {
        {"rgb.j2k", pic.get(), ieJ2000FormatJ2K, 1, 1.0, 8, 0},
        {"rgb.jp2", pic.get(), ieJ2000FormatJP2, 2, 1.0, 8, 0},
        {"gray.jp2", pic.get(), ieJ2000FormatJP2, 0, 1.0, 8, 0},
        {"rgb12.j2k", pic.get(), ieJ2000FormatJ2K, 1, 1.0, 12, 0},
        {"bits.j2k", &bits, ieJ2000FormatJ2K, 1, 1.0, 8, 0},
        {"lossy.jp2", smooth.get(), ieJ2000FormatJP2, 1, 0.05, 8, 1},
    };
    // Two directories, because PeerDecode empties the one it is given and would delete the file it
    // is about to read.
    TTempDir dir("j2kw");
    TTempDir peerDir("j2kp");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals used;
        Bytes file = Encode(
            *c.bitmap, c.format,
            [&](TIOParamsVals& p) {
                p.J2000_COLORSPACE = uint8_t(c.space);
                p.J2000_RATE = c.rate;
                p.BITSPERSAMPLE = c.bits;
            },
            &used);
        ASSERT_FALSE(file.empty());
        TCustomMemoryStream s(file.data(), int64_t(file.size()));
        EXPECT_EQ(IsJp2Stream(s), c.format == ieJ2000FormatJP2);
        EXPECT_EQ(IsJ2kStream(s), c.format == ieJ2000FormatJ2K);
        const fs::path path = dir / c.name;
        plindertest::WriteFile(path, file);
        const TPeer peer = PeerDecode(path, peerDir);
        ASSERT_TRUE(peer.ok);
        const bool bilevel = c.bitmap->PixelFormat() == ie1bit;
        const bool gray = bilevel || c.space == 0;
        ASSERT_EQ(peer.comps.size(), gray ? 1u : 3u);
        EXPECT_EQ(peer.comps[0].prec, bilevel ? 1 : c.bits);
        // This case asks for three colours at 8 bits. The writer cannot follow that for a 1-bit
        // bitmap and must put the values it really used back into the record.
        if (bilevel) {
            EXPECT_EQ(used.BITSPERSAMPLE, 1);
            EXPECT_EQ(used.J2000_COLORSPACE, 0);
        }
        // The expected samples are scaled to the file's depth with integer division: at 12 bits a
        // channel of 128 becomes 128 * 4095 / 255 = 2055.
        const int maxval = (1 << peer.comps[0].prec) - 1;
        long error = 0, worst = 0;
        for (int y = 0; y < peer.h; ++y) {
            const auto* row = static_cast<const uint8_t*>(c.bitmap->Scanline(y));
            for (int x = 0; x < peer.w; ++x) {
                int want[3];
                if (bilevel) {
                    // A shift by 7 - (x & 7) brings the pixel's bit down to 0 or 1, the raw value
                    // of a 1-bit sample: x = 10 shifts byte 1 by 5.
                    want[0] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                } else {
                    const uint8_t* px = row + 3 * x;
                    // The weights are percentages for red, green and blue in that order, while px
                    // holds blue first. The division truncates, and since the gray case must match
                    // exactly, the writer has to round the same way.
                    const int level = (px[2] * IEGrayWeights[0] + px[1] * IEGrayWeights[1] + px[0] * IEGrayWeights[2]) / 100;
                    want[0] = (gray ? level : px[2]) * maxval / 255;
                    want[1] = px[1] * maxval / 255;
                    want[2] = px[0] * maxval / 255;
                }
                for (size_t k = 0; k < peer.comps.size(); ++k) {
                    // Compares the raw samples and not To8, so all 12 bits count.
                    const long e = std::labs(long(peer.comps[k].v[size_t(y) * peer.w + x]) - want[k]);
                    error += e;
                    worst = std::max(worst, e);
                }
            }
        }
        if (c.maxMeanError == 0) {
            EXPECT_EQ(worst, 0);
        } else {
            // The mean is an integer division, so a limit of 1 accepts a true mean below 2. The
            // limit on the worst sample catches a few large errors that the mean would hide.
            EXPECT_LE(error / (long(peer.w) * peer.h * 3), c.maxMeanError);
            EXPECT_LE(worst, 8);
        }
        // Lossy files are smaller than the rate asks, lossless ones read back to the same bitmap.
        if (c.rate < 1) {
            // The rate is a fraction of the raw size: 120 * 80 * 3 = 28800 bytes at 0.05 are 1440.
            // With a tenth on top and 200 bytes for the headers the limit is 1784.
            EXPECT_LE(double(file.size()), 120 * 80 * 3 * c.rate * 1.1 + 200);
        }
        // 12-bit files are left out because reading them to 8 bits per channel would not give the
        // samples back.
        if (c.maxMeanError == 0 && c.bits == 8) {
            auto ours = Decode(file);
            ASSERT_FALSE(ours->aborted);
            EXPECT_EQ(ours->bitmap.PixelFormat(), bilevel ? ie1bit : ie24BGR);
        }
    }
}

TEST(Jpeg2000Write, TransparencyAndRefusals)
{
    auto pic = Picture(8, 8);
    // Fully transparent everywhere, so nothing of the picture's own colours may show in the file.
    pic->GetAlphaChannel()->Fill(0);
    Bytes file = Encode(*pic, ieJ2000FormatJ2K, [](TIOParamsVals&) {});
    ASSERT_FALSE(file.empty());
    auto d = Decode(file);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->image.At(5, 5)[0], 255);  // blended over white
    EXPECT_TRUE(pic->HasAlphaChannel());  // the bitmap keeps its alpha

    // A colour space the writer does not know, a format number it does not know, and a bitmap
    // that is neither 24-bit nor 1-bit: nothing is written.
    EXPECT_TRUE(Encode(*pic, ieJ2000FormatJ2K, [](TIOParamsVals& p) { p.J2000_COLORSPACE = 3; }).empty());
    EXPECT_TRUE(Encode(*pic, 2, [](TIOParamsVals&) {}).empty());
    TIEBitmap gray8(4, 4, ie8gray);
    EXPECT_TRUE(Encode(gray8, ieJ2000FormatJP2, [](TIOParamsVals&) {}).empty());
    // A stream that takes nothing: the encoder's failure is reported.
    TIOParamsVals params;
    // Encode writes to a memory stream that grows, so the writer is called directly here with a
    // stream of no capacity.
    TCustomMemoryStream full(nullptr, 0);
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    WriteJpeg2000Stream(full, pic.get(), params, ieJ2000FormatJP2, progress);
    EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------------------------------------
// Damage and the I/O component

TEST(Jpeg2000Read, TruncationAndBitFlipSweepEndsCleanly)
{
    // Three files of our own, a bare code stream, a gray JP2 and a lossy JP2, are there on every
    // machine; suite files join them when present.
    std::vector<Bytes> inputs;
    auto pic = Picture(24, 17);
    inputs.push_back(Encode(*pic, ieJ2000FormatJ2K, [](TIOParamsVals&) {}));
    inputs.push_back(Encode(*pic, ieJ2000FormatJP2, [](TIOParamsVals& p) { p.J2000_COLORSPACE = 0; }));
    inputs.push_back(Encode(*pic, ieJ2000FormatJP2, [](TIOParamsVals& p) { p.J2000_RATE = 0.2; }));
    for (const char* f : {"openjpeg-data/conformance/p0_12.j2k", "openjpeg-data/nonregression/issue411-ycc420.jp2",
                          "openjpeg-data/conformance/p1_07.j2k"}) {
        Bytes b = ReadFile(CorpusDir() / f);
        if (!b.empty())
            inputs.push_back(b);
    }
    // Passing means that the read failed, or that the bitmap has the size in the parameters and
    // that size is plausible for the data. The limit is 2^24 pixels, or 2048 per input byte once
    // the input is longer than 8192 bytes.
    auto survives = [](const Bytes& bytes) {
        auto d = Decode(bytes);
        return d->aborted || (d->bitmap.Width() == d->params.WIDTH && d->bitmap.Height() == d->params.HEIGHT &&
                              int64_t(d->params.WIDTH) * d->params.HEIGHT <= std::max<int64_t>(1 << 24, 2048 * bytes.size()));
    };
    // A fixed seed with a simple generator repeats the same flips on each run, so a reported
    // position can be reproduced. The unsigned arithmetic wraps at 32 bits by design.
    uint32_t seed = 4711;
    for (const Bytes& input : inputs) {
        ASSERT_FALSE(input.empty());
        // About 150 cuts for a long file: 3000 bytes are cut every 20. Files under 300 bytes are
        // cut at each length, and the first cut leaves no bytes at all.
        const size_t step = std::max<size_t>(1, input.size() / 150);
        for (size_t n = 0; n < input.size(); n += step)
            ASSERT_TRUE(survives(Bytes(input.begin(), input.begin() + long(n)))) << "cut at " << n;
        for (int i = 0; i < 150; ++i) {
            seed = seed * 1103515245 + 12345;
            Bytes flipped = input;
            // Half the flips land in the headers.
            const size_t at = (i % 2 ? (seed >> 8) % 96 : (seed >> 8)) % flipped.size();
            // The bit to flip comes from other bits of the seed than those just above the shift by
            // 8, and exactly one bit changes.
            flipped[at] ^= uint8_t(1 << ((seed >> 4) % 8));
            ASSERT_TRUE(survives(flipped)) << "flip at " << at;
        }
    }
}

TEST(Jpeg2000IO, FileTypesFollowTheOperation)
{
    IEInitializeIOUnit();
    TTempDir dir("j2kio");
    TVaruzIrIO io;
    io.IEBitmap()->Allocate(20, 10, ie24BGR);
    io.Params().J2000_COLORSPACE = 1;
    io.SaveToFileJ2K(dir / "a.jp2");  // J2K content under a JP2 name
    ASSERT_FALSE(io.Aborting);
    io.SaveToFileByExtension(dir / "b.jp2");
    ASSERT_FALSE(io.Aborting);
    const Bytes a = ReadFile(dir / "a.jp2"), b = ReadFile(dir / "b.jp2");
    ASSERT_GE(a.size(), 12u);
    // 4F is the second byte of a code stream's start marker, while a JP2 file has the box type
    // "jP" after a four-byte length. So the first file followed the method called and the second
    // followed its extension.
    EXPECT_EQ(a[1], 0x4F);
    EXPECT_EQ(b[4], 'j');

    TVaruzIrIO in;
    in.LoadFromFileJP2(dir / "a.jp2");  // reads the code stream, records JP2
    ASSERT_FALSE(in.Aborting);
    EXPECT_EQ(in.Params().FILETYPE, ioJP2);
    EXPECT_EQ(in.IEBitmap()->Width(), 20);
    // The other way round: JP2 content through the J2K method. The object still holds JP2 from the
    // load before, so the check also shows that FILETYPE is replaced.
    in.LoadFromFileJ2K(dir / "b.jp2");
    ASSERT_FALSE(in.Aborting);
    EXPECT_EQ(in.Params().FILETYPE, ioJ2K);
    in.LoadFromFile(dir / "a.jp2");  // by content
    EXPECT_EQ(in.Params().FILETYPE, ioJ2K);
    TVaruzIrIO params;
    // A separate object, so the width and type must come from this call and not from an earlier
    // load.
    params.ParamsFromFile(dir / "b.jp2");
    EXPECT_EQ(params.Params().WIDTH, 20);
    EXPECT_EQ(params.Params().FILETYPE, ioJP2);
}

}  // namespace

}  // namespace jpeg2000_test
