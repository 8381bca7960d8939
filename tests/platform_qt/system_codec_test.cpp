// The system codec over Qt's image readers and scaler, through the imaging core's interface:
// decoded pixels against our own PNG reader, frames of animations, resolution, the PNG reader's
// fallback path, scaling, reads that stop when aborted, and reads and scaling that hand nothing
// to Qt's thread pool.
#include "platform/qt/QtSystemCodec.h"

#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <vector>

#include "support/files.h"
#include "support/pixels.h"
#include "support/qt_pool_hold.h"
#include "support/temp_dir.h"

namespace system_codec_test {

namespace {

std::filesystem::path Corpus() { return std::filesystem::path(PLINDER_CORPUS_DIR); }

// Every pixel of b (and its alpha channel, or 255) against our PNG reader's result, within tol.
long DiffAgainstPngReader(TIEBitmap& b, const std::filesystem::path& file, int tol)
{
    TMemoryStream s;
    s.LoadFromFile(file);
    TIEBitmap ours;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    const bool wic = IEGlobalWICDecode;
    IEGlobalWICDecode = false;  // the reference is the library path
    ReadPngStream(s, &ours, params, false, mask, false, progress);
    IEGlobalWICDecode = wic;
    if (aborted || ours.Width() != b.Width() || ours.Height() != b.Height())
        return -1;
    long n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = *b.PixelRGBAddress(x, y), o = *ours.PixelRGBAddress(x, y);
            const int a = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
            const int oa = mask ? mask->ScanLine(y)[x] : 255;
            n += std::abs(c.r - o.r) > tol || std::abs(c.g - o.g) > tol || std::abs(c.b - o.b) > tol ||
                std::abs(a - oa) > tol;
        }
    return n;
}

class SystemCodec : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(Corpus() / "pngsuite"))
            GTEST_SKIP() << "needs the pngsuite corpus";
        IERegisterQtSystemCodec();
    }
    void TearDown() override
    {
        IESetSystemCodec(nullptr);
        IEGlobalWICDecode = false;
    }
};

}  // namespace

TEST_F(SystemCodec, DecodesLikeOurPngReader)
{
    ASSERT_TRUE(IsWicAvailable());
    struct Case {
        const char* file;
        bool alpha;
        int tol;
    };
    // Palette transparency and 16-bit RGBA both arrive as 24-bit with an 8-bit alpha channel.
    // Interlaced true colour too.
    const Case cases[] = {{"basn2c08.png", false, 0}, {"tbbn3p08.png", true, 0}, {"basn6a16.png", true, 1},
                          {"basn0g04.png", false, 0}, {"basi3p02.png", false, 0}, {"basi2c16.png", false, 1},
                          {"basi6a08.png", true, 0}, {"basi6a16.png", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TIEWICReader reader;
        ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / c.file, 8));
        EXPECT_EQ(reader.GetFrameCount(), 1);
        TIEBitmap b;
        TIOParamsVals params;
        bool aborted = false;
        reader.ReadFrame(0, &b, aborted, &params);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(b.PixelFormat(), ie24BGR);
        EXPECT_EQ(b.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(params.SAMPLESPERPIXEL, c.alpha ? 4 : 3);
        EXPECT_EQ(params.WIDTH, 32);
        EXPECT_EQ(DiffAgainstPngReader(b, Corpus() / "pngsuite" / c.file, c.tol), 0);
    }
    // A transparent colour of a true-colour file becomes the alpha channel, as ImageMagick reads it.
    if (plindertest::HaveConvert()) {
        const auto file = Corpus() / "pngsuite" / "tbrn2c08.png";
        const plindertest::TRGBAImage expected = plindertest::ImDecode(file);
        TIEWICReader reader;
        ASSERT_TRUE(reader.OpenFile(file, 8));
        TIEBitmap b;
        bool aborted = false;
        reader.ReadFrame(0, &b, aborted, nullptr);
        ASSERT_FALSE(aborted);
        ASSERT_TRUE(b.HasAlphaChannel());
        ASSERT_EQ(expected.w, b.Width());
        ASSERT_EQ(expected.h, b.Height());
        int wrong = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TRGB c = *b.PixelRGBAddress(x, y);
                const uint8_t* e = expected.At(x, y);
                wrong += c.r != e[0] || c.g != e[1] || c.b != e[2] || b.GetAlpha(x, y) != e[3];
            }
        EXPECT_EQ(wrong, 0);
    }
    // 1-bit black and white stays 1-bit.
    TIEWICReader reader;
    ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / "basn0g01.png", 8));
    TIEBitmap b;
    bool aborted = false;
    TIOParamsVals params;
    reader.ReadFrame(0, &b, aborted, &params);
    EXPECT_EQ(b.PixelFormat(), ie1bit);
    EXPECT_EQ(params.BITSPERSAMPLE, 1);
}

TEST_F(SystemCodec, TypesFramesResolutionAndFailures)
{
    TIEWICReader reader;
    EXPECT_FALSE(reader.OpenFile(Corpus() / "pngsuite" / "basn2c08.png", 4));  // PCX: not offered
    EXPECT_EQ(reader.GetFrameCount(), 0);
    bool aborted = false;
    TIEBitmap b;
    reader.ReadFrame(0, &b, aborted, nullptr);
    EXPECT_TRUE(aborted);

    // 1000 pixels per metre: 25 dpi.
    ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / "cdun2c08.png", 8));
    TIOParamsVals params;
    aborted = false;
    reader.ReadFrame(0, &b, aborted, &params);
    EXPECT_EQ(params.DPIX, 25);
    EXPECT_EQ(params.DPIY, 25);

    // Frames of an animation, in any order; a frame past the end fails.
    const auto gif = Corpus() / "gif-peterdn-suite" / "gifs" / "animated_loop.gif";
    if (std::filesystem::exists(gif)) {
        ASSERT_TRUE(reader.OpenFile(gif, 2));
        EXPECT_EQ(reader.GetFrameCount(), 4);
        aborted = false;
        reader.ReadFrame(2, &b, aborted, nullptr);
        EXPECT_FALSE(aborted);
        EXPECT_EQ(b.Width(), 100);
        reader.ReadFrame(9, &b, aborted, nullptr);
        EXPECT_TRUE(aborted);
    }

    // Not an image, and a stream read from its position and put back.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TCustomMemoryStream s(junk, sizeof junk);
    s.SetPosition(3);
    EXPECT_FALSE(reader.OpenStream(s, 8));
    EXPECT_EQ(s.Position(), 3);

    // Without a backend nothing is available.
    IESetSystemCodec(nullptr);
    EXPECT_FALSE(IsWicAvailable());
    EXPECT_FALSE(reader.OpenFile(Corpus() / "pngsuite" / "basn2c08.png", 8));
}

TEST_F(SystemCodec, PngReaderFallsBackToIt)
{
    // With the switch on, true-colour files go through the system codec, from where the PNG
    // starts in the stream (here after 5 bytes of something else).
    IEGlobalWICDecode = true;
    TMemoryStream file;
    file.LoadFromFile(Corpus() / "pngsuite" / "basn6a08.png");
    TMemoryStream s;
    s.Write("abcde", 5);
    file.SaveToStream(s);
    s.SetPosition(5);
    TIEBitmap b;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    ReadPngStream(s, &b, params, false, mask, false, progress);
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(b.HasAlphaChannel());  // the system path gives the alpha channel itself
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(DiffAgainstPngReader(b, Corpus() / "pngsuite" / "basn6a08.png", 0), 0);
}

// Reductions by whole factors are the average of each block of source pixels (the area
// filter the scaler promises), within rounding; an enlargement keeps the colours at the edges
// and runs between them without turning back. 1-bit and gray pictures stay as they are, the
// others come back 24-bit.
TEST_F(SystemCodec, ScalesKeepingTheFormat)
{
    struct Case {
        TIEPixelFormat format;
        int w, h, dw, dh;
    };
    const Case cases[] = {{ie24BGR, 40, 30, 20, 15}, {ie8gray, 16, 16, 4, 4}, {ie1bit, 33, 9, 11, 3},
                          {ie8pal, 10, 10, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " " << c.dw << "x" << c.dh);
        const int fx = c.w / c.dw, fy = c.h / c.dh;
        TIEBitmap src(c.w, c.h, c.format);
        // Gray and colour pictures vary inside every block; 1-bit and paletted ones are blocks
        // of one colour each, a different colour for each block.
        auto colourAt = [&](int x, int y) -> TRGB {
            const int block = x / fx + c.dw * (y / fy);
            switch (c.format) {
            case ie1bit: return block % 3 == 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
            case ie8pal: return TRGB{uint8_t(block * 20), uint8_t(250 - block * 9), uint8_t((block * 97) % 256)};
            case ie8gray: {
                const uint8_t v = uint8_t((x * 29 + y * 13) % 256);
                return TRGB{v, v, v};
            }
            default: return TRGB{uint8_t((x * 29 + y * 7) % 256), uint8_t((x * 3 + y * 17) % 256), uint8_t(x * 6 + y * 2)};
            }
        };
        if (c.format == ie8pal)
            for (int i = 0; i < 25; ++i)
                src.SetPalette(i, colourAt((i % c.dw) * fx, (i / c.dw) * fy));
        for (int y = 0; y < c.h; ++y) {
            auto* row = static_cast<uint8_t*>(src.Scanline(y));
            for (int x = 0; x < c.w; ++x) {
                const TRGB p = colourAt(x, y);
                switch (c.format) {
                case ie1bit: row[x / 8] |= uint8_t(p.r ? 0x80 >> (x % 8) : 0); break;
                case ie8pal: row[x] = uint8_t(x / fx + c.dw * (y / fy)); break;
                case ie8gray: row[x] = p.r; break;
                default: reinterpret_cast<TRGB*>(row)[x] = p; break;
                }
            }
        }
        TIEBitmap dest(c.dw, c.dh, ie24BGR);
        int calls = 0;
        WICResampleBitmap(&src, &dest, nullptr, nullptr, [&](void*, int32_t) { ++calls; });
        ASSERT_EQ(dest.Width(), c.dw);
        ASSERT_EQ(dest.Height(), c.dh);
        EXPECT_EQ(dest.PixelFormat(), c.format == ie1bit || c.format == ie8gray ? c.format : ie24BGR);
        EXPECT_GT(calls, 0);
        int wrong = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                int sum[3] = {};
                for (int j = 0; j < fy; ++j)
                    for (int i = 0; i < fx; ++i) {
                        const TRGB p = colourAt(x * fx + i, y * fy + j);
                        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                    }
                const int n = fx * fy;
                TRGB got;
                IEGetPixelAsRGB(&dest, x, y, got);
                const int tolerance = c.format == ie1bit || c.format == ie8pal ? 0 : 1;
                const bool close = std::abs(got.r - (sum[0] + n / 2) / n) <= tolerance &&
                                   std::abs(got.g - (sum[1] + n / 2) / n) <= tolerance &&
                                   std::abs(got.b - (sum[2] + n / 2) / n) <= tolerance;
                wrong += close ? 0 : 1;
                EXPECT_TRUE(close) << x << "," << y << " " << int(got.r) << " " << int(got.g) << " " << int(got.b);
            }
        if (wrong > 0)
            break;
    }

    // Enlarged 7 x 5 to 31 x 17, dark red on the left three columns, light cyan on the right:
    // the edges keep them, every row is the same, and the red falls from left to right.
    TIEBitmap src(7, 5, ie24BGR);
    const TRGB left{10, 20, 200}, right{240, 230, 30};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            static_cast<TRGB*>(src.Scanline(y))[x] = x < 3 ? left : right;
    TIEBitmap dest(31, 17, ie24BGR);
    WICResampleBitmap(&src, &dest, nullptr, nullptr, {});
    ASSERT_EQ(dest.Width(), 31);
    for (int y = 0; y < 17; ++y) {
        const auto* row = static_cast<const TRGB*>(dest.Scanline(y));
        EXPECT_EQ(row[0], left) << y;
        EXPECT_EQ(row[30], right) << y;
        for (int x = 1; x < 31; ++x)
            EXPECT_LE(row[x].r, row[x - 1].r) << x << "," << y;
        EXPECT_EQ(std::vector<TRGB>(row, row + 31),
                  std::vector<TRGB>(static_cast<const TRGB*>(dest.Scanline(0)), static_cast<const TRGB*>(dest.Scanline(0)) + 31));
    }

    // Without a backend the destination stays as it was.
    IESetSystemCodec(nullptr);
    TIEBitmap plain(8, 8, ie24BGR), kept(3, 3, ie8gray);
    WICResampleBitmap(&plain, &kept, nullptr, nullptr, {});
    EXPECT_EQ(kept.PixelFormat(), ie8gray);
}

namespace {

// A 16-bit PNG of noise (alpha too when asked), w x h, at path.
QImage SaveNoisePng(const QString& path, int w, int h, bool alpha, uint32_t seed)
{
    QImage image(w, h, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint64*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = quint64(rng()) << 32 | rng() | (alpha ? 0 : quint64(0xFFFF) << 48);
    }
    EXPECT_TRUE(image.save(path, "PNG"));
    return image;
}

// The picture (24-bit, with alpha when it has one) as Qt reads the file: rows of blue, green, red
// and alpha.
std::vector<uint8_t> QtPixels(const QString& path)
{
    QImageReader reader(path);
    const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> v(read.constBits(), read.constBits() + read.sizeInBytes());
    return v;
}

std::vector<uint8_t> BitmapPixels(TIEBitmap& b)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = *b.PixelRGBAddress(x, y);
            v.insert(v.end(), {c.b, c.g, c.r, uint8_t(b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255)});
        }
    return v;
}

// A progress record whose handler aborts at its first report and notes what it was told.
struct TAbortingProgress {
    std::atomic<bool> aborted{false};
    int reports = 0;
    int32_t highest = -1;
    TIEIOProgress progress;
    TAbortingProgress()
    {
        progress.Aborting = &aborted;
        progress.fOnProgress = [this](void*, int32_t percent) {
            ++reports;
            highest = std::max(highest, percent);
            aborted = true;
        };
    }
};

}  // namespace

// Reading a large 16-bit PNG, with alpha and without, and scaling pictures larger and smaller,
// all end while every thread of Qt's pool is held (as the window's paints would wait for it),
// with the pixels Qt's own conversion and scaling give.
TEST_F(SystemCodec, ReadsAndScalesWithQtsPoolHeld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString withAlpha = dir.path() + "/alpha.png", opaque = dir.path() + "/opaque.png";
    SaveNoisePng(withAlpha, 900, 600, true, 1);
    SaveNoisePng(opaque, 1100, 700, false, 2);
    const std::vector<uint8_t> expectAlpha = QtPixels(withAlpha), expectOpaque = QtPixels(opaque);
    // A picture scaled up and down by Qt, for the scaler's pixels.
    TIEBitmap colour(800, 500, ie24BGR);
    std::mt19937 rng(3);
    for (int y = 0; y < colour.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(colour.Scanline(y));
        for (int x = 0; x < colour.Width() * 3; ++x)
            row[x] = uint8_t(rng());
    }
    QImage source(colour.Width(), colour.Height(), QImage::Format_RGB32);
    for (int y = 0; y < colour.Height(); ++y)
        for (int x = 0; x < colour.Width(); ++x) {
            const TRGB c = *colour.PixelRGBAddress(x, y);
            source.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    const QSize sizes[] = {{1300, 900}, {333, 222}, {1200, 300}};
    std::vector<QImage> expectScaled;
    for (const QSize& s : sizes)
        expectScaled.push_back(source.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32));

    plindertest::TQtPoolHold hold;
    ASSERT_TRUE(hold.Held());
    for (const auto& [file, expected] : {std::pair{withAlpha, expectAlpha}, std::pair{opaque, expectOpaque}}) {
        SCOPED_TRACE(file.toStdString());
        TIEBitmap b;
        bool aborted = true;
        ASSERT_TRUE(hold.Ends([&] {
            TIEWICReader reader;
            if (reader.OpenFile(file.toStdString(), 8)) {
                aborted = false;
                reader.ReadFrame(0, &b, aborted, nullptr);
            }
        })) << "the read waited for Qt's pool";
        ASSERT_FALSE(aborted);
        EXPECT_TRUE(BitmapPixels(b) == expected);
    }
    // The PNG reader's way there, as the viewer reads such a file.
    IEGlobalWICDecode = true;
    TIEBitmap read;
    ASSERT_TRUE(hold.Ends([&] {
        TMemoryStream s;
        s.LoadFromFile(opaque.toStdString());
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> failed{false};
        TIEIOProgress progress;
        progress.Aborting = &failed;
        ReadPngStream(s, &read, params, false, mask, false, progress);
    })) << "the PNG reader waited for Qt's pool";
    EXPECT_TRUE(BitmapPixels(read) == expectOpaque);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(testing::Message() << sizes[i].width() << " x " << sizes[i].height());
        TIEBitmap dest(sizes[i].width(), sizes[i].height(), ie24BGR);
        ASSERT_TRUE(hold.Ends([&] { WICResampleBitmap(&colour, &dest, nullptr, nullptr, {}); }))
            << "the scaler waited for Qt's pool";
        int wrong = 0;
        for (int y = 0; y < dest.Height(); ++y)
            for (int x = 0; x < dest.Width(); ++x) {
                const TRGB c = *dest.PixelRGBAddress(x, y);
                wrong += expectScaled[i].pixel(x, y) != qRgb(c.r, c.g, c.b);
            }
        EXPECT_EQ(wrong, 0);
    }
    // Gray and black-and-white pictures too.
    for (const TIEPixelFormat format : {ie8gray, ie1bit}) {
        TIEBitmap small(300, 200, format), dest(700, 150, ie24BGR);
        ASSERT_TRUE(hold.Ends([&] { WICResampleBitmap(&small, &dest, nullptr, nullptr, {}); }))
            << "the scaler waited for Qt's pool";
        EXPECT_EQ(dest.PixelFormat(), format);
    }
}

namespace {

// A field of this process's /proc status in kB (VmRSS, VmHWM); -1 when missing.
long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The samples of a P6 picture, 8 or 16 bits (maxval 255 or 65535) as the tool wrote it; w and h
// receive its size, maxval its maximum.
std::vector<uint16_t> ParsePpmSamples(const std::string& data, int& w, int& h, int& maxval)
{
    std::vector<uint16_t> out;
    w = h = maxval = 0;
    size_t pos = 2;
    int* fields[3] = {&w, &h, &maxval};
    if (data.rfind("P6", 0) != 0)
        return out;
    for (int* f : fields) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
            *f = *f * 10 + (data[pos++] - '0');
    }
    ++pos;
    const size_t n = size_t(w) * h * 3, bytes = maxval > 255 ? 2 : 1;
    if (data.size() < pos + n * bytes)
        return {};
    out.resize(n);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + pos);
    for (size_t i = 0; i < n; ++i)
        out[i] = bytes == 2 ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
    return out;
}

// Starts the process's peak resident memory afresh from what it holds now.
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

}  // namespace

// A true-colour PNG read as the viewer reads it, through the system codec, gives the samples of
// an independent decoder (16-bit ones rounded to the nearest 8-bit level), and the read holds no
// more than the picture and the file, interlaced or not: no whole picture in another form is
// made on the way.
TEST_F(SystemCodec, ReadsTrueColourPngOnceIntoThePicture)
{
    using plindertest::Quote;
    if (!plindertest::HaveConvert() || plindertest::Run("command -v pnmtopng pngtopnm").empty())
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    plindertest::TTempDir dir("system-png");
    const std::string convert = plindertest::kConvert.string();
    const std::filesystem::path noise = dir / "noise.ppm", gradient = dir / "gradient16.png";
    int made = -1;
    plindertest::Run(convert + " -seed 7 -size 3000x2000 'xc:rgb(128,100,60)' +noise Random -depth 8 " + Quote(noise) +
                         " && " + convert + " -size 3000x2000 gradient:orange-purple -depth 16 " + Quote(gradient),
                     &made);
    ASSERT_EQ(made, 0);
    struct Case {
        const char* name;
        std::string make;  // writes the file named last
        bool interlaced;
    };
    const Case cases[] = {
        {"noise8.png", "pnmtopng " + Quote(noise) + " > ", false},
        {"noise8-interlaced.png", "pnmtopng -interlace " + Quote(noise) + " > ", true},
        {"gradient16.png", "true ", false},
        {"gradient16-interlaced.png", convert + " " + Quote(gradient) + " -interlace PNG ", true},
    };
    IEGlobalWICDecode = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / c.name;
        int status = -1;
        plindertest::Run(c.make + Quote(file), &status);
        ASSERT_EQ(status, 0);
        int w = 0, h = 0, maxval = 0;
        const std::vector<uint16_t> expected =
            ParsePpmSamples(plindertest::Run("pngtopnm " + Quote(file)), w, h, maxval);
        ASSERT_EQ(w, 3000);
        ASSERT_EQ(h, 2000);
        ASSERT_TRUE(maxval == 255 || maxval == 65535);

        TMemoryStream s;
        s.LoadFromFile(file);
        TIEBitmap b;
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ASSERT_TRUE(ResetPeak());
        const long before = StatusKb("VmRSS");
        ReadPngStream(s, &b, params, false, mask, false, progress);
        const long peak = StatusKb("VmHWM");
        ASSERT_FALSE(aborted);
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        EXPECT_EQ(b.PixelFormat(), ie24BGR);
        EXPECT_FALSE(b.HasAlphaChannel());
        EXPECT_EQ(params.PNG_INTERLACED, c.interlaced);
        long wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGB p = *b.PixelRGBAddress(x, y);
                const uint16_t* e = expected.data() + (size_t(y) * w + x) * 3;
                const uint8_t got[3] = {p.r, p.g, p.b};
                for (int k = 0; k < 3; ++k)
                    wrong += got[k] != (maxval == 255 ? e[k] : std::lround(e[k] / 257.0));
            }
        EXPECT_EQ(wrong, 0);
        const long pictureKb = long(w) * h * 3 / 1024, fileKb = long(std::filesystem::file_size(file) / 1024);
        EXPECT_LE(peak - before, pictureKb + fileKb + 8 * 1024)
            << "picture " << pictureKb << " kB, file " << fileKb << " kB";
    }
}

// A read whose progress is aborted stops at once: nothing more is reported, nothing is read, and
// the PNG reader does not read the file again its own way.
TEST_F(SystemCodec, AnAbortedReadStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/big.png";
    SaveNoisePng(file, 1000, 800, true, 4);

    TAbortingProgress direct;
    TIEWICReader reader;
    ASSERT_TRUE(reader.OpenFile(file.toStdString(), 8));
    TIEBitmap b;
    bool aborted = false;
    reader.ReadFrame(0, &b, aborted, nullptr, &direct.progress);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(direct.reports, 1);
    EXPECT_EQ(direct.highest, 0);

    IEGlobalWICDecode = true;
    TAbortingProgress viaPng;
    TMemoryStream s;
    s.LoadFromFile(file.toStdString());
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    TIEBitmap read;
    ReadPngStream(s, &read, params, false, mask, false, viaPng.progress);
    EXPECT_TRUE(viaPng.aborted);
    EXPECT_EQ(viaPng.reports, 1);
    EXPECT_LT(read.Width(), 1000);
}

}  // namespace system_codec_test
