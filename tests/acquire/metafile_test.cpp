// Metafiles written here record by record, rendered through the component at several sizes
// and compared with the shapes they draw.
#include "acquire/media/MediaHooks.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/IEMediaHooks.h"
#include "io/ImageIO.h"
#include "io/PlatformServices.h"
#include "views/ThumbnailLoader.h"
#include "support/qt_app.h"
#include "support/wmf_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <string>

namespace metafile_test {

namespace {

using plindertest::WmfWriter;

// 400 x 300: a red rectangle (100,100)-(300,200) and a blue disc in (20,220)-(80,280),
// nothing else drawn.
std::string Drawing(bool placeable = true)
{
    WmfWriter w;
    w.Record(0x020B, {0, 0});      // window origin
    w.Record(0x020C, {300, 400});  // window extent
    w.NullPen();
    w.Select(0);
    w.Brush(0x000000FF);
    w.Select(1);
    w.Rectangle(100, 100, 300, 200);
    w.Brush(0x00FF0000);
    w.Select(2);
    w.Ellipse(20, 220, 80, 280);
    return placeable ? w.Bytes(400, 300, 3) : w.Bytes(0, 0, 3);
}

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(TIEBitmap& bitmap, int x, int y)
{
    const auto* p = static_cast<const uint8_t*>(bitmap.Scanline(y)) + x * 3;
    return {p[2], p[1], p[0]};
}
void ExpectColour(TIEBitmap& bitmap, int x, int y, Rgb expected, const std::string& what)
{
    const Rgb got = PixelAt(bitmap, x, y);
    EXPECT_TRUE(got.r == expected.r && got.g == expected.g && got.b == expected.b)
        << what << " at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
}

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

class Metafiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plindertest::EnsureApp(); }
    // The program's own media services, as the windows hand them to their loads.
    static TIEPlatformServicesPtr MediaServices()
    {
        auto services = std::make_shared<TIEPlatformServices>();
        IEAddMediaServices(*services);
        return services;
    }
    const TIEPlatformServicesPtr services_ = MediaServices();
    plindertest::TTempDir dir_{"wmf"};
};

TEST_F(Metafiles, RenderedAtTheAskedSizeOverTheBackground)
{
    const std::filesystem::path file = dir_.Write("drawing.wmf", Drawing());
    struct Case {
        int32_t width, height;
        int ew, eh;
    } cases[] = {{-1, -1, 400, 300}, {800, -1, 800, 600}, {-1, 150, 200, 150}, {200, 300, 200, 300}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        TVaruzIrIO io(nullptr, services_);
        io.SetBackground(0x00FF00);
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        io.ImportMetafile(file, c.width, c.height, false);
        ASSERT_FALSE(io.Aborting) << what;
        EXPECT_EQ(finished, 1);
        TIEBitmap& b = *io.IEBitmap();
        ASSERT_EQ(b.Width(), c.ew) << what;
        ASSERT_EQ(b.Height(), c.eh) << what;
        EXPECT_FALSE(b.HasAlphaChannel());
        EXPECT_EQ(io.Params().WIDTH, c.ew);
        EXPECT_EQ(io.Params().FILETYPE, ioWMF);
        const double sx = c.ew / 400.0, sy = c.eh / 300.0;
        auto at = [&](int x, int y, Rgb colour) { ExpectColour(b, int(x * sx), int(y * sy), colour, what); };
        at(200, 150, kRed);
        at(104, 104, kRed);
        at(296, 196, kRed);
        at(96, 150, kGreen);
        at(200, 204, kGreen);
        at(50, 250, kBlue);
        at(22, 222, kGreen);  // the disc's corner is not drawn
        at(5, 5, kGreen);
        at(395, 295, kGreen);
    }
}

TEST_F(Metafiles, TransparentWhereNothingWasDrawn)
{
    const std::filesystem::path file = dir_.Write("drawing.wmf", Drawing());
    TVaruzIrIO io(nullptr, services_);
    io.SetBackground(0xFFFFFF);
    io.ImportMetafile(file, -1, -1, true);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& b = *io.IEBitmap();
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_FALSE(b.GetAlphaChannel()->Full);
    for (auto [x, y, alpha] : {std::tuple{200, 150, 255}, {50, 250, 255}, {5, 5, 0}, {22, 222, 0}, {350, 250, 0}})
        EXPECT_EQ(b.GetAlpha(x, y), alpha) << x << "," << y;
    ExpectColour(b, 5, 5, {255, 255, 255}, "background");

    // Opening by content takes the metafile's own size with a transparent background.
    TVaruzIrIO byContent(nullptr, services_);
    byContent.LoadFromFile(file);
    ASSERT_FALSE(byContent.Aborting);
    EXPECT_EQ(byContent.Params().FILETYPE, ioWMF);
    EXPECT_EQ(byContent.IEBitmap()->Width(), 400);
    EXPECT_EQ(byContent.IEBitmap()->GetAlpha(5, 5), 0);
    EXPECT_EQ(byContent.IEBitmap()->GetAlpha(200, 150), 255);
}

TEST_F(Metafiles, PlainMetafileIsFramedByWhatItDraws)
{
    const std::filesystem::path file = dir_.Write("plain.wmf", Drawing(false));
    TVaruzIrIO io(nullptr, services_);
    io.SetBackground(0x00FF00);
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FILETYPE, ioWMF);
    TIEBitmap& b = *io.IEBitmap();
    // The drawing spans (20,100)-(300,280).
    EXPECT_NEAR(b.Width(), 280, 2);
    EXPECT_NEAR(b.Height(), 180, 2);
    ExpectColour(b, 180, 50, kRed, "rectangle");
    ExpectColour(b, 30, 150, kBlue, "disc");
    EXPECT_EQ(b.GetAlpha(270, 150), 0);  // right of the disc, below the rectangle
}

TEST_F(Metafiles, UnreadableFilesRaiseOrFailCleanly)
{
    // An enhanced metafile header: recognised, but nothing here renders it.
    std::string emf(88, '\0');
    emf[0] = 1;
    emf[4] = 88;
    emf.replace(40, 4, " EMF");
    std::string truncated = Drawing().substr(0, 60);
    std::string huge = Drawing();
    huge[40] = char(0xFF);  // a record that claims far more words than the file has
    huge[41] = char(0xFF);
    const std::filesystem::path files[] = {dir_.Write("a.emf", emf), dir_.Write("b.wmf", std::string(200, 'x')),
                                           dir_.Write("c.wmf", truncated), dir_.Write("d.wmf", huge)};
    for (const auto& file : files) {
        TVaruzIrIO io(nullptr, services_);
        io.SetBackground(0x00FF00);
        try {
            io.ImportMetafile(file, -1, -1, false);
            // A damaged file may still play partly: then it is a picture of the frame's size.
            if (!io.Aborting) {
                EXPECT_EQ(io.IEBitmap()->Width(), 400) << file;
            }
        } catch (const EIEMetafileError&) {
            EXPECT_TRUE(io.Aborting) << file;
        }
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        io.LoadFromFileByName(file);
        EXPECT_EQ(finished, 1) << file;
    }
    TVaruzIrIO io(nullptr, services_);
    EXPECT_THROW(io.ImportMetafile(files[0], -1, -1, false), EIEMetafileError);
    EXPECT_THROW(io.ImportMetafile(files[1], -1, -1, false), EIEMetafileError);
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadFromFile(files[0]);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 1);
}

TEST_F(Metafiles, ReadOnlyWithThePlatformsReaderHanded)
{
    const std::filesystem::path file = dir_.Write("drawing.wmf", Drawing());
    // A thumbnail grid hands its loads the services it was given.
    TIEThumbnailOptions options;
    options.ThumbWidth = 80;
    options.ThumbHeight = 60;
    options.StoreThumb = true;
    options.Services = services_;
    const TIEThumbnailResult thumb = IEMakeThumbnail(file.string(), options);
    ASSERT_FALSE(thumb.Failed);
    EXPECT_EQ(thumb.SourceWidth, 400);
    EXPECT_EQ(thumb.SourceHeight, 300);

    // Without them the file is not a picture that can be read, and says so.
    TVaruzIrIO bare;
    EXPECT_THROW(bare.ImportMetafile(file, -1, -1, false), EIEMetafileError);
    options.Services = nullptr;
    EXPECT_TRUE(IEMakeThumbnail(file.string(), options).Failed);
}

}  // namespace

}  // namespace metafile_test
