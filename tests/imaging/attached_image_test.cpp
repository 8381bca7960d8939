// The image-control attachment of the I/O component and its save-options dialog entry.
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/TImage.h"
#include "io/PlatformServices.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TBitmap.h"
#include "support/bitmap_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace attached_image_test {

namespace {

// A view with nothing to repaint. Its bitmap is public so a test can attach either the view or the
// bitmap alone.
class TPlainView : public TIEView {
public:
    TIEBitmap* GetIEBitmap() override { return &bitmap; }
    TBitmap* GetBitmap() override { return nullptr; }
    void Update() override {}
    void ImageChange() override {}
    TIEBitmap bitmap;
};

// A BMP of w x h whose pixel (x, y) has red 10 * x and green 10 * y.
std::unique_ptr<TMemoryStream> BmpOf(int32_t w, int32_t h)
{
    TVaruzIrIO io;
    io.IEBitmap()->Allocate(w, h, ie24BGR);
    // TRGB is written blue, green, red, so blue is the constant 7 and pixel (3, 1) becomes {7, 10,
    // 30}. The byte casts hold the value only up to coordinate 25.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *io.IEBitmap()->PixelRGBAddress(x, y) = TRGB{7, static_cast<uint8_t>(10 * y), static_cast<uint8_t>(10 * x)};
    auto s = std::make_unique<TMemoryStream>();
    io.SaveToStreamBMP(*s);
    // Saving leaves the position behind the written bytes; callers load from the stream straight
    // away, so it goes back to the start.
    s->SetPosition(0);
    return s;
}

// Reads the platform bitmap's row directly as three bytes per pixel in blue, green, red order. It
// does not look at the format, so it fits 24-bit pictures only.
TRGB PictureRGB(TImage& image, int32_t x, int32_t y)
{
    const auto* row = static_cast<const uint8_t*>(image.Bitmap()->ScanLine(y));
    return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

}  // namespace

TEST(AttachedTImage, WorkingBitmapIsThePictureItself)
{
    TImage image;
    image.Bitmap()->SetPixelFormat(pf24bit);
    image.Bitmap()->SetSize(4, 3);
    int changes = 0;
    // Hooked after the picture has been set up, so the count covers only what happens from the
    // attachment on.
    image.OnChange = [&](TImage*) { ++changes; };

    TVaruzIrIO io;
    io.SetAttachedTImage(&image);
    EXPECT_EQ(io.AttachedTImage(), &image);
    EXPECT_EQ(io.GetTBitmap(), image.Bitmap());
    ASSERT_EQ(io.IEBitmap()->Width(), 4);
    EXPECT_EQ(io.IEBitmap()->Scanline(1), image.Bitmap()->ScanLine(1));  // no copy

    // A load lands in the picture, which is told to repaint.
    auto bmp = BmpOf(5, 2);
    io.LoadFromStreamBMP(*bmp);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(image.Bitmap()->Width(), 5);
    EXPECT_EQ(image.Bitmap()->Height(), 2);
    EXPECT_EQ(PictureRGB(image, 3, 1), (TRGB{7, 10, 30}));
    // One load gives one notice, however many steps the load takes inside.
    EXPECT_EQ(changes, 1);

    // Changes made through the picture are what the next save writes.
    image.Bitmap()->SetSize(6, 6);
    // The picture was resized directly, without telling the component. The save must notice this
    // by itself, which the 6 x 6 result read back below shows.
    TMemoryStream out;
    io.SaveToStreamBMP(out);
    ASSERT_FALSE(io.Aborting);
    out.SetPosition(0);
    TVaruzIrIO reader;
    reader.LoadFromStreamBMP(out);
    EXPECT_EQ(reader.IEBitmap()->Width(), 6);
    EXPECT_EQ(reader.IEBitmap()->Height(), 6);
}

TEST(AttachedTImage, DetachingNeverTouchesThePicture)
{
    // One way of letting the image go. Only attaching nil leaves the component with an empty
    // bitmap of its own; the other two replace the image with another target. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*detach)(TVaruzIrIO& io, TPlainView& view);
        bool emptyOwnBitmap;
    };
    const Case cases[] = {
        {"nil", [](TVaruzIrIO& io, TPlainView&) { io.SetAttachedTImage(nullptr); }, true},
        {"a view", [](TVaruzIrIO& io, TPlainView& view) { io.SetAttachedVaruzIr(&view); }, false},
        {"a bitmap", [](TVaruzIrIO& io, TPlainView& view) { io.SetAttachedIEBitmap(&view.bitmap); }, false},
    };
    for (const Case& c : cases) {
        // Image and view come before the component, so they are destroyed after it and it does not
        // point at a dead attachment.
        TImage image;
        TPlainView view;
        TVaruzIrIO io;
        io.SetAttachedTImage(&image);
        auto bmp = BmpOf(3, 3);
        io.LoadFromStreamBMP(*bmp);
        c.detach(io, view);
        EXPECT_EQ(io.AttachedTImage(), nullptr) << c.what;
        EXPECT_EQ(io.GetTBitmap(), nullptr) << c.what;
        EXPECT_EQ(image.Bitmap()->Width(), 3) << c.what;
        // The last pixel of the loaded 3 x 3 image, {7, 10 * 2, 10 * 2}. It shows that the load
        // reached the picture and that detaching did not clear it.
        EXPECT_EQ(PictureRGB(image, 2, 2), (TRGB{7, 20, 20})) << c.what;
        if (c.emptyOwnBitmap) {
            ASSERT_NE(io.IEBitmap(), nullptr);
            EXPECT_EQ(io.IEBitmap()->Width(), 0);
        }
    }
    // A view is let go when an image is attached.
    TPlainView view;
    TImage image;
    TVaruzIrIO io;
    io.SetAttachedVaruzIr(&view);
    io.SetAttachedTImage(&image);
    EXPECT_EQ(io.AttachedVaruzIr(), nullptr);
}

// The component is told when the image goes away, and the image when the component does.
TEST(AttachedTImage, EitherSideMayGoFirst)
{
    // Declared outside the block, so the image dies first here; the second half of the test
    // reverses the order.
    TVaruzIrIO io;
    {
        TImage image;
        io.SetAttachedTImage(&image);
        io.SetAttachedIEBitmap(nullptr);  // changes nothing while an image is attached
        EXPECT_EQ(io.AttachedTImage(), &image);
    }
    // The image was destroyed at the end of the block. The component must have dropped its pointer
    // and gone back to an empty bitmap of its own.
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    ASSERT_NE(io.IEBitmap(), nullptr);
    EXPECT_EQ(io.IEBitmap()->Width(), 0);
    auto bmp = BmpOf(2, 2);
    io.LoadFromStreamBMP(*bmp);  // into the component's own bitmap, not the freed picture
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap()->Width(), 2);

    TImage image;
    {
        TVaruzIrIO shortLived;
        shortLived.SetAttachedTImage(&image);
    }
    image.Bitmap()->SetSize(1, 1);  // the image outlives the component without a dangling notice
}

// A picture of every depth the platform bitmap has is read through the working bitmap as it
// shows: the rows the working bitmap claims are the rows the picture holds (a 4-bit picture
// read as 24-bit rows would run past its pixels), whether the picture had that depth when it
// was attached or was switched to it afterwards.
TEST(AttachedTImage, EveryDepthOfThePictureIsReadAsItShows)
{
    struct Level {
        int r, g, b;
    };
    // One depth of the picture with the format the working bitmap must claim for it. The 1-bit and
    // 8-bit pictures keep their own layout, and the other depths are shown as 24-bit. The max
    // level differs by depth: 31 per component in 15-bit, but 63 for green in 16-bit.
    struct Case {
        TPixelFormat format;
        TIEPixelFormat shownAs;
        Level max;                   // the largest stored level of each component
        std::vector<Level> colours;  // pixel (x, y) has colours[(x + 2 * y) % size]
    };
    const std::vector<Level> six = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {132, 65, 7}};
    const Case cases[] = {
        {pf1bit, ie1bit, {255, 255, 255}, {{0, 0, 0}, {255, 255, 255}}},
        {pf4bit, ie24BGR, {255, 255, 255}, six},
        {pf8bit, ie8pal, {255, 255, 255}, six},
        {pf15bit, ie24BGR, {31, 31, 31}, {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {16, 3, 24}, {31, 31, 31}}},
        {pf16bit, ie24BGR, {31, 63, 31}, {{31, 0, 0}, {0, 63, 0}, {0, 0, 31}, {16, 40, 3}, {7, 1, 28}}},
        {pf24bit, ie24BGR, {255, 255, 255}, six},
        {pf32bit, ie24BGR, {255, 255, 255}, six},
        {pfDevice, ie24BGR, {255, 255, 255}, six},
    };
    // Wide enough that rows read at another depth would run past the picture's pixels.
    const int32_t w = 35, h = 5;
    for (const Case& c : cases) {
        // The first pass attaches a finished picture; the second attaches a small 24-bit one and
        // changes its depth and size behind the component's back.
        for (const bool behind : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << int(c.format) << (behind ? ", switched after" : ""));
            const int n = int(c.colours.size());
            TImage image;
            TBitmap& picture = *image.Bitmap();
            TVaruzIrIO io;
            if (behind) {
                picture.SetPixelFormat(pf24bit);
                picture.SetSize(2, 2);
                io.SetAttachedTImage(&image);
                ASSERT_EQ(io.IEBitmap()->PixelFormat(), ie24BGR);
            }
            // Shrunk to one pixel first, so the change of depth has next to nothing to convert and
            // the full size is then made in the new format.
            picture.SetSize(1, 1);
            picture.SetPixelFormat(c.format);
            picture.SetSize(w, h);
            // Only these two formats get a colour table here. The 1-bit case uses just black and
            // white, and the deeper formats store the colour itself.
            if (c.format == pf4bit || c.format == pf8bit) {
                std::vector<TPaletteEntry> table;
                for (const Level& l : c.colours)
                    table.push_back({uint8_t(l.r), uint8_t(l.g), uint8_t(l.b), 0});
                picture.SetPaletteEntries(table.data(), n);
            }
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Shifts the colours by two per row, so neighbouring rows differ in most
                    // cases: with six colours pixel (3, 2) takes (3 + 4) % 6 = 1, white. With the
                    // two colours of the 1-bit case the shift vanishes and the columns alternate.
                    const int i = (x + 2 * y) % n;
                    const Level& l = c.colours[size_t(i)];
                    // Gets both the table index and the levels, so one call serves paletted and
                    // direct-colour formats.
                    plindertest::StoreTBitmapPixel(picture, x, y, i, l.r, l.g, l.b);
                }
            if (!behind) {
                io.SetAttachedTImage(&image);
                // Called only on the first pass. On the second the plain IEBitmap() access below
                // has to pick up the changed picture.
                ASSERT_TRUE(io.MakeConsistentBitmap(0));
            }
            TIEBitmap& working = *io.IEBitmap();
            ASSERT_EQ(working.Width(), w);
            ASSERT_EQ(working.Height(), h);
            EXPECT_EQ(working.PixelFormat(), c.shownAs);
            // Must hold before any row is read: the bytes the working bitmap claims have to fit in
            // those the picture owns. It is an ASSERT because the loop below would otherwise read
            // past them.
            ASSERT_LE(int64_t(working.RowLen()) * h, int64_t(image.Bitmap()->RowLen()) * h);
            std::vector<uint8_t> bytes;
            for (int32_t y = 0; y < h; ++y) {
                const auto* row = static_cast<const uint8_t*>(working.Scanline(y));
                // Copies each claimed byte, padding included, so that a memory checker sees any
                // read outside the picture. The copy itself is not compared.
                bytes.insert(bytes.end(), row, row + working.RowLen());
                std::vector<TRGB> got(w);
                IEGetRowAsRGB(&working, y, got.data());
                for (int32_t x = 0; x < w; ++x) {
                    const Level& l = c.colours[size_t((x + 2 * y) % n)];
                    // Scales a stored level to 0..255 with rounding: 16 of 31 gives 131.6 and so
                    // 132, 40 of 63 gives 161.9 and so 162. With a max of 255 the level stays as
                    // it is.
                    auto level = [](int v, int max) { return uint8_t(std::lround(v * 255.0 / max)); };
                    EXPECT_EQ(got[size_t(x)], (TRGB{level(l.b, c.max.b), level(l.g, c.max.g), level(l.r, c.max.r)}))
                        << x << "," << y;
                }
            }
        }
    }
}

// The save-options entry with the dialogs replaced by recording hooks.
TEST(SaveOptionsDialog, ChoosesTheDialogAndPreparesTheImage)
{
    TVaruzIrIO defaults;
    EXPECT_EQ(defaults.PreviewsParams(), 0);
    EXPECT_TRUE(defaults.SimplifiedParamsDialogs);
    EXPECT_EQ(defaults.DialogsMeasureUnit, ieduInches);
    EXPECT_EQ(defaults.MsgLanguage, msSystem);
    EXPECT_EQ(defaults.PreviewFont(), TIEDialogFont{});

    // The inputs of one DoPreviews call and what must come of it. An owner that handles the event
    // decides the result, so "owner answers" expects true although the dialog would say false.
    // Otherwise the save-options dialog's answer is returned. The PDF rows return false whether or
    // not the page setup is shown, and their image is not converted.
    struct Case {
        const char* what;
        bool handledByOwner;
        bool withDialog;
        bool dialogAnswer;
        int32_t fileType;
        bool pdfAdvanced;
        TIEPixelFormat format;
        bool expected;
        int optionsShown, pdfShown;
        TIEPixelFormat formatAfter;
    };
    const Case cases[] = {
        {"owner answers", true, true, false, ioJPEG, false, ie8gray, true, 0, 0, ie8gray},
        {"no dialog", false, false, false, ioJPEG, false, ie8gray, false, 0, 0, ie8gray},
        {"accepted", false, true, true, ioJPEG, false, ie8gray, true, 1, 0, ie24BGR},
        {"cancelled", false, true, false, ioPNG, false, ie8pal, false, 1, 0, ie24BGR},
        {"bilevel kept", false, true, true, ioTIFF, false, ie1bit, true, 1, 0, ie1bit},
        {"pdf page setup", false, true, true, ioPDF, true, ie8gray, false, 0, 1, ie8gray},
        {"pdf plain", false, true, true, ioPDF, false, ie8gray, false, 0, 0, ie8gray},
    };
    for (const Case& c : cases) {
        int optionsShown = 0, pdfShown = 0;
        uint16_t pagesSeen = 0;
        const auto services = std::make_shared<TIEPlatformServices>();
        // Without this step both hooks stay empty, which is how a program without dialogs looks to
        // the component.
        if (c.withDialog) {
            // The hooks refer to the counters of this pass. The component is declared after them
            // and so is gone before they are.
            services->SaveOptionsDialog = [&](TVaruzIrIO& component, uint16_t pages, void*) {
                ++optionsShown;
                pagesSeen = pages;
                // The preview parameters set on the component must already be visible from inside
                // the dialog.
                EXPECT_EQ(component.PreviewsParams(), ioppDefaultLockPreview);
                return c.dialogAnswer;
            };
            services->PdfOptionsDialog = [&](TVaruzIrIO&, TIOParamsVals&, void*) { ++pdfShown; };
        }
        // A null bitmap makes the component use its own, and the hooks are already installed when
        // the services are passed in.
        TVaruzIrIO io(nullptr, services);
        io.SetPreviewsParams(ioppDefaultLockPreview);
        io.IEBitmap()->Allocate(3, 2, c.format);
        io.Params().FILETYPE = c.fileType;
        io.Params().PDF_TOBREL_ADVANCEDOPTIONS = c.pdfAdvanced;
        if (c.handledByOwner)
            io.OnDoPreviews = [](void*, bool& handled) { handled = true; };
        EXPECT_EQ(io.DoPreviews(ppAUTO | ppJPEG), c.expected) << c.what;
        EXPECT_EQ(optionsShown, c.optionsShown) << c.what;
        EXPECT_EQ(pdfShown, c.pdfShown) << c.what;
        if (c.optionsShown > 0) {
            // The page mask must reach the dialog unchanged; it can be checked only where the
            // dialog was shown.
            EXPECT_EQ(pagesSeen, ppAUTO | ppJPEG) << c.what;
        }
        EXPECT_EQ(io.IEBitmap()->PixelFormat(), c.formatAfter) << c.what;
    }

    // The font is copied, not shared.
    TIEDialogFont font{"Sans", 9, 1, 0x112233};
    TVaruzIrIO io;
    io.SetPreviewFont(font);
    font.Size = 20;
    EXPECT_EQ(io.PreviewFont().Size, 9);
    EXPECT_EQ(io.PreviewFont().Name, "Sans");
}

}  // namespace attached_image_test
