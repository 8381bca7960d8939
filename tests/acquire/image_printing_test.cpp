// Printing the I/O component's bitmap: pages printed to PDF files through the toolkit's printer,
// then measured with the PDF tools (page size from pdfinfo, where the picture landed from a
// pdftoppm rendering), and the print preview drawn offscreen.
#include "printing/ImagePrinting.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/TImage.h"
#include "io/ImageIO.h"
#include "platform/core/TBitmap.h"
#include "support/bitmap_helpers.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace image_printing_test {

namespace {

using plindertest::TTempDir;

constexpr int kRenderDpi = 36;

// A red 24-bit picture at the given resolution (0 leaves the record's).
std::unique_ptr<TIEBitmap> RedPicture(int32_t w, int32_t h)
{
    auto bitmap = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(bitmap->Allocate(w, h, ie24BGR));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = 0;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = 255;
        }
    }
    return bitmap;
}

struct TBox {
    double left = 0, top = 0, width = 0, height = 0;  // inches
};

// The tool's output; nothing when it fails.
std::optional<QString> RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The box of the red pixels of the page rendered at kRenderDpi, in inches; empty when none.
std::optional<TBox> RedBox(const QString& pdf)
{
    const QString base = pdf + "-page";
    if (!RunTool("pdftoppm", {"-r", QString::number(kRenderDpi), "-png", "-singlefile", pdf, base}))
        return std::nullopt;
    QImage page(base + ".png");
    if (page.isNull())
        return std::nullopt;
    int l = page.width(), t = page.height(), r = -1, b = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            if (qRed(c) > 128 && qGreen(c) < 128 && qBlue(c) < 128) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
        }
    if (r < 0)
        return TBox{};
    return TBox{double(l) / kRenderDpi, double(t) / kRenderDpi, double(r - l + 1) / kRenderDpi,
                double(b - t + 1) / kRenderDpi};
}

void SetUpPdfPrinter(QPrinter& printer, const QString& file, int resolution)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);  // the page's origin is the paper's corner, as the cases measure
    printer.setResolution(resolution);
}

class ImagePrinting : public ::testing::Test {
protected:
    void SetUp() override { plindertest::EnsureApp(); }
    TTempDir dir{"printing"};
};

}  // namespace

TEST_F(ImagePrinting, PagesShowThePictureWhereTheLayoutAsks)
{
    struct Case {
        const char* name;
        int32_t w, h, imageDpi, printerDpi;
        double ml, mt, mr, mb;
        int32_t vpos, hpos, mode;
        double width, height;
        TBox expected;  // inches on the letter page
    };
    const Case cases[] = {
        // The image's own size from its resolution: 600 x 360 at 100 DPI is 6 x 3.6 inches.
        {"own size", 600, 360, 100, 600, 1, 1, 1, 1, 0, 0, 0, 0, 0, {1, 1, 6, 3.6}},
        // Without a resolution of its own the printer's counts: 600 x 300 at 300 DPI.
        {"printer dpi", 600, 300, 1, 300, 1, 1, 1, 1, 0, 0, 0, 0, 0, {1, 1, 2, 1}},
        // Fitted into 6.5 x 9 inches keeping 3:2, centred both ways.
        {"fit centred", 300, 200, 300, 300, 1, 1, 1, 1, 1, 1, 1, 0, 0, {1, 1 + (9 - 6.5 / 1.5) / 2, 6.5, 6.5 / 1.5}},
        // Reduced on the page (the smoothing path, drawn in bands).
        {"fit reduced", 2400, 1600, 300, 150, 1, 1, 1, 1, 0, 0, 1, 0, 0, {1, 1, 6.5, 6.5 / 1.5}},
        {"stretched", 100, 100, 300, 300, 1, 0.5, 1.5, 2, 0, 0, 2, 0, 0, {1, 0.5, 6, 8.5}},
        {"given size bottom right", 100, 100, 300, 300, 1, 1, 1, 1, 2, 2, 3, 2, 3, {5.5, 7, 2, 3}},
        {"other positions at the edge", 100, 100, 300, 300, 1, 1, 1, 1, 7, 9, 3, 2, 1, {0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = RedPicture(c.w, c.h);
        TVaruzIrIO io(bitmap.get());
        io.Params().DPIX = c.imageDpi;
        io.Params().DPIY = c.imageDpi;
        const QString pdf = QString::fromStdString((dir.path / (std::string(c.name) + ".pdf")).string());
        {
            QPrinter printer(QPrinter::HighResolution);
            SetUpPdfPrinter(printer, pdf, c.printerDpi);
            QPainter canvas(&printer);
            PrintImage(io, &canvas, c.ml, c.mt, c.mr, c.mb, c.vpos, c.hpos, c.mode, c.width, c.height, 1);
        }
        EXPECT_TRUE(RunTool("pdfinfo", {pdf}).value_or("").contains(QRegularExpression("Page size: +612 x 792 pts")));
        const auto box = RedBox(pdf);
        ASSERT_TRUE(box.has_value());
        const double tolerance = 1.5 / kRenderDpi;
        EXPECT_NEAR(box->left, c.expected.left, tolerance);
        EXPECT_NEAR(box->top, c.expected.top, tolerance);
        EXPECT_NEAR(box->width, c.expected.width, tolerance);
        EXPECT_NEAR(box->height, c.expected.height, tolerance);
    }
}

TEST(PrintFilter, SmoothsOnlyReductionsAndOnlyWhenAffordable)
{
    struct Case { int32_t device, w, h; bool fast; TResampleFilter expected; };
    const Case cases[] = {
        {6000, 3000, 1800, false, rfNone},           // enlarged
        {3000, 3000, 1800, false, rfNone},           // 1:1
        {2999, 3000, 1800, false, rfLanczos3},       // the least reduction
        {1000, 4000, 3000, false, rfLanczos3},       // 12 megapixels
        {1000, 4000, 3000, true, rfFastLinear},      // the preview
        {1000, 7500, 4000, false, rfFastLinear},     // 30 megapixels exactly
        {1000, 7499, 4000, false, rfLanczos3},
        {1000, 7746, 5164, false, rfFastLinear},     // 40 megapixels
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintFilter(c.device, c.w, c.h, c.fast), c.expected) << c.device << " " << c.w << "x" << c.h;
}

TEST_F(ImagePrinting, CurrentPrinterJobAndNothingToPrint)
{
    auto bitmap = RedPicture(200, 100);
    TVaruzIrIO io(bitmap.get());
    io.Params().DPIX = io.Params().DPIY = 100;
    // Without a job begun on the current printer nothing happens.
    PrintImage(io, nullptr, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1);

    const QString pdf = QString::fromStdString((dir.path / "current.pdf").string());
    QPrinter& printer = IEPrinter();
    SetUpPdfPrinter(printer, pdf, 300);
    {
        QPainter job(&printer);
        PrintImage(io, nullptr, 0.5, 2, 1, 1, 0, 0, 0, 0, 0, 1);
    }
    auto box = RedBox(pdf);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->left, 0.5, 1.5 / kRenderDpi);
    EXPECT_NEAR(box->top, 2, 1.5 / kRenderDpi);
    EXPECT_NEAR(box->width, 2, 1.5 / kRenderDpi);

    // An unknown size mode and an empty bitmap draw nothing and raise nothing.
    const QString empty = QString::fromStdString((dir.path / "empty.pdf").string());
    {
        QPrinter other(QPrinter::HighResolution);
        SetUpPdfPrinter(other, empty, 300);
        QPainter canvas(&other);
        PrintImage(io, &canvas, 1, 1, 1, 1, 1, 1, 5, 2, 2, 1);
        TIEBitmap nothing;
        TVaruzIrIO blank(&nothing);
        PrintImage(blank, &canvas, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1);
    }
    box = RedBox(empty);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->width, 0);
}

// A picture control's bitmap of any depth is printed as it shows, each pixel twice as wide and
// high on a page of 10 pixels per inch; below 24 bits (but for 1 bit) it is made 24-bit first,
// so the gamma applies to it too. The picture is wide enough that rows read at another depth
// would run past its pixels, for the sanitizers to see.
TEST_F(ImagePrinting, AttachedPictureOfAnyDepthPrintsAsItShows)
{
    struct Case {
        TPixelFormat format;
        double gamma;
    };
    const Case cases[] = {{pf1bit, 1},  {pf4bit, 1},  {pf8bit, 1},  {pf15bit, 1}, {pf16bit, 1},
                          {pf24bit, 1}, {pf32bit, 1}, {pfDevice, 1}, {pf8bit, 2}, {pf4bit, 0.5}};
    const int32_t w = 35, h = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " gamma " << c.gamma);
        // Pixel (x, y) has colours[(x + 3 * y) % 4], 1 bit only black and white. Colour tables
        // hold a middle level too; the other depths hold their colours exactly at the ends of
        // their 5-bit and 6-bit levels.
        const bool paletted = c.format == pf4bit || c.format == pf8bit;
        const QRgb colours[] = {qRgb(255, 0, 0), paletted ? qRgb(64, 128, 200) : qRgb(0, 0, 0), qRgb(0, 255, 255),
                                qRgb(255, 255, 255)};
        TImage image;
        TBitmap& picture = *image.Bitmap();
        picture.SetPixelFormat(c.format);
        picture.SetSize(w, h);
        const int n = c.format == pf1bit ? 2 : 4;
        auto colourOf = [&](int x, int y) {
            const int i = (x + 3 * y) % n;
            return c.format == pf1bit ? (i ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) : colours[i];
        };
        if (paletted) {
            std::vector<TPaletteEntry> table;
            for (const QRgb q : colours)
                table.push_back({uint8_t(qRed(q)), uint8_t(qGreen(q)), uint8_t(qBlue(q)), 0});
            picture.SetPaletteEntries(table.data(), 4);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb q = colourOf(x, y);
                // 15- and 16-bit pixels hold the colours at their highest levels.
                const int top = c.format == pf15bit || c.format == pf16bit ? 31 : 255;
                const int green = c.format == pf16bit ? 63 : top;
                plindertest::StoreTBitmapPixel(picture, x, y, (x + 3 * y) % n, qRed(q) ? top : 0,
                                               qGreen(q) ? green : 0, qBlue(q) ? top : 0);
            }
        TVaruzIrIO io;
        io.SetAttachedTImage(&image);
        QImage page(100, 40, QImage::Format_RGB32);
        page.fill(qRgb(128, 128, 128));
        {
            QPainter canvas(&page);
            // 1 inch from the left and top, 7 x 1 inches: 70 x 10 pixels, enlarged 2 times.
            PrintLayout(io, canvas, 10, 10, 10, 4, 1, 1, 0, 0, 0, 0, 3, 7, 1, c.gamma, false);
        }
        const bool switched = c.format != pf1bit && c.format != pf24bit;
        EXPECT_EQ(picture.PixelFormat(), switched ? pf24bit : c.format);
        auto corrected = [&](int v) { return int(std::lround(std::pow(v / 255.0, 1 / c.gamma) * 255)); };
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x) {
                const QRgb want = colourOf(x / 2, y / 2);
                const QRgb got = page.pixel(10 + x, 10 + y);
                ASSERT_EQ(got, qRgb(corrected(qRed(want)), corrected(qGreen(want)), corrected(qBlue(want))))
                    << x << "," << y;
            }
        EXPECT_EQ(page.pixel(9, 9), qRgb(128, 128, 128));
        EXPECT_EQ(page.pixel(80, 20), qRgb(128, 128, 128));
    }
}

TEST_F(ImagePrinting, PreviewIsThePageInSmallWithTheAreaOutlined)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUpPdfPrinter(printer, QString::fromStdString((dir.path / "unused.pdf").string()), 300);
    auto bitmap = RedPicture(300, 200);
    TVaruzIrIO io(bitmap.get());
    io.Params().DPIX = io.Params().DPIY = 300;

    // 2550 x 3300 printer pixels into 260 x 1000: a tenth, at 30 pixels per inch.
    QImage preview;
    PreviewPrintImage(io, preview, 260, 1000, &printer, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1);
    ASSERT_EQ(preview.size(), QSize(255, 330));
    const auto isRed = [&](int x, int y) {
        const QRgb c = preview.pixel(x, y);
        return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    };
    // Fitted and centred: 6.5 x 4.33 inches at (1, 3.33).
    EXPECT_TRUE(isRed(30, 101));
    EXPECT_TRUE(isRed(224, 228));
    EXPECT_FALSE(isRed(28, 160));
    EXPECT_FALSE(isRed(120, 97));
    EXPECT_FALSE(isRed(120, 232));
    EXPECT_EQ(preview.pixel(5, 5), qRgb(255, 255, 255));

    // The inverted dashed outline runs one pixel outside the margins: columns 29 and 225,
    // rows 29 and 300, so it shows black on the white page, with gaps.
    const auto blackIn = [&](int x0, int y0, int x1, int y1) {
        int black = 0, white = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                (preview.pixel(x, y) == qRgb(0, 0, 0) ? black : white) += 1;
        return std::pair{black, white};
    };
    for (const auto& [x0, y0, x1, y1] : {std::array{29, 29, 225, 29}, std::array{29, 300, 225, 300},
                                         std::array{29, 29, 29, 300}, std::array{225, 29, 225, 300}}) {
        const auto [black, white] = blackIn(x0, y0, x1, y1);
        EXPECT_GT(black, (x1 - x0 + y1 - y0) / 3) << x0 << "," << y0;
        EXPECT_GT(white, 0) << x0 << "," << y0;
    }
    for (const auto& [x0, y0, x1, y1] : {std::array{0, 28, 254, 28}, std::array{0, 301, 254, 301},
                                         std::array{28, 0, 28, 329}, std::array{226, 0, 226, 329}})
        EXPECT_EQ(blackIn(x0, y0, x1, y1).first, 0) << x0 << "," << y0;

    // Too small a space for any page leaves no picture.
    PreviewPrintImage(io, preview, 3, 3, &printer, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1);
    EXPECT_TRUE(preview.isNull());
}

}  // namespace image_printing_test
