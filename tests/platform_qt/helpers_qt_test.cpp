// The helpers that need windows or drawing: owner lookup, centring on a monitor, plotting, font
// styles and the drop-shadow strips, checked by geometry and by the pixels they leave.
#include "platform/qt/IEHelpersQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QTemporaryFile>
#include <QWidget>

#include <memory>

#include "imaging/zivuviriv.h"

namespace {

// Two side-by-side monitors of different sizes, so that the choice of monitor shows.
const QRect kScreens[] = {QRect(0, 0, 800, 600), QRect(800, 0, 1280, 1024)};

bool EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static QTemporaryFile config(QDir::tempPath() + "/helpers_qt_screens_XXXXXX.json");
        static QByteArray platform = "offscreen";
        if (config.open()) {
            QByteArray json = "{\"screens\": [";
            for (const QRect& r : kScreens)
                json += QString("%1{\"name\": \"S%2\", \"x\": %3, \"y\": %4, \"width\": %5, \"height\": %6}")
                            .arg(&r == kScreens ? "" : ", ").arg(&r - kScreens).arg(r.x()).arg(r.y())
                            .arg(r.width()).arg(r.height()).toUtf8();
            config.write(json + "]}");
            config.flush();
            platform += ":configfile=" + config.fileName().toUtf8();
        }
        static int argc = 3;
        static char name[] = "test_platform_qt";
        static char option[] = "-platform";
        static char* argv[] = {name, option, platform.data(), nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

constexpr TColor kColour = 0x003264C8;  // red 200, green 100, blue 50
const QRgb kBackground = qRgb(0, 0, 0);

QImage Blank(int w = 64, int h = 64)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

QImage Transposed(const QImage& src)
{
    QImage dst(src.height(), src.width(), src.format());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            dst.setPixel(y, x, src.pixel(x, y));
    return dst;
}

int ChangedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != kBackground;
    return n;
}

using ShadowFunc = void (*)(QPainter*, int32_t, int32_t, int32_t, int32_t, int32_t, TColor);

QImage Shadow(ShadowFunc f, int x1, int y1, int x2, int y2, int type, TColor colour = kColour)
{
    QImage image = Blank();
    QPainter p(&image);
    p.setBrush(QColor(0, 0, 255));
    f(&p, x1, y1, x2, y2, type, colour);
    return image;
}

class HelpersQt : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!EnsureApp())
            GTEST_SKIP() << "a non-widget application object already exists";
    }
    void TearDown() override
    {
        IEDialogMonitor = -1;
        IECenterWindowHook = nullptr;
    }
};

TEST_F(HelpersQt, OwnerWindowIsTheFirstWidgetAboveTheComponent)
{
    QWidget top;
    QWidget child(&top);
    QObject underChild(&child);
    QObject deeper(&underChild);
    QObject loose;
    QObject looseChild(&loose);
    const struct {
        const char* name;
        QObject* component;
        QWidget* expected;
    } cases[] = {
        {"nullptr", nullptr, nullptr},
        {"no owner", &loose, nullptr},
        {"owners without widgets", &looseChild, nullptr},
        {"component under a widget", &underChild, &child},
        {"two levels down", &deeper, &child},
        {"a widget is not its own owner", &child, &top},
        {"top-level widget", &top, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IEGetOwnerWindowHandle(c.component), c.expected) << c.name;
}

TEST_F(HelpersQt, CentresOnTheChosenMonitorKeepingTheSize)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() != 2 || screens[1]->geometry() != kScreens[1])
        GTEST_SKIP() << "the application was not started with the two test monitors";
    struct Case {
        const char* name;
        int mainWindowOn;  // -1: no main window
        int dialogMonitor;
        int width, height;
        int expectedMonitor;
    };
    // A window larger than the monitor gets an offset whose half is truncated toward zero.
    const Case cases[] = {
        {"no main window: the first monitor", -1, -1, 200, 100, 0},
        {"the main window's monitor", 1, -1, 201, 99, 1},
        {"the named monitor over the main window's", 1, 0, 120, 80, 0},
        {"named second monitor", 0, 1, 120, 80, 1},
        {"monitor number too large", 1, 2, 120, 80, 1},
        {"larger than the monitor", 0, -1, 901, 603, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMainWindow> main;
        if (c.mainWindowOn >= 0) {
            main = std::make_unique<QMainWindow>();
            main->setGeometry(kScreens[c.mainWindowOn].adjusted(10, 10, -10, -10));
        }
        IEDialogMonitor = c.dialogMonitor;
        QWidget dialog;
        dialog.resize(c.width, c.height);
        EXPECT_TRUE(IECenterWindowOnMonitor(&dialog)) << c.name;
        const QRect m = kScreens[c.expectedMonitor];
        EXPECT_EQ(dialog.size(), QSize(c.width, c.height)) << c.name;
        EXPECT_EQ(dialog.pos(), QPoint(m.left() + (m.width() - c.width) / 2, m.top() + (m.height() - c.height) / 2)) << c.name;
    }
    EXPECT_FALSE(IECenterWindowOnMonitor(nullptr));
}

TEST_F(HelpersQt, CentringHookReplacesTheMove)
{
    static void* seen = nullptr;
    IECenterWindowHook = [](void* window) { seen = window; return false; };
    QWidget dialog;
    dialog.move(3, 4);
    EXPECT_FALSE(IECenterWindowOnMonitor(&dialog));
    EXPECT_EQ(seen, &dialog);
    EXPECT_EQ(dialog.pos(), QPoint(3, 4));
}

TEST_F(HelpersQt, PlotPixelSetsOnePixelAndThePen)
{
    QImage image = Blank(5, 3);
    QPainter p(&image);
    IEPlotPixel(&p, 2, 1, kColour);
    EXPECT_EQ(p.pen().width(), 1);
    EXPECT_EQ(p.pen().color(), QColor(200, 100, 50));
    p.end();
    EXPECT_EQ(image.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(ChangedPixels(image), 1);
}

TEST_F(HelpersQt, FontStylesOfALogicalFont)
{
    auto font = [](int32_t weight, uint8_t italic, uint8_t underline, uint8_t strike) {
        TLogFontA f;
        f.lfWeight = weight;
        f.lfItalic = italic;
        f.lfUnderline = underline;
        f.lfStrikeOut = strike;
        return f;
    };
    const struct {
        TLogFontA font;
        TFontStyles expected;
    } cases[] = {
        {font(400, 0, 0, 0), 0},
        {font(699, 0, 0, 0), 0},
        {font(700, 0, 0, 0), fsBold},
        {font(900, 1, 0, 0), fsBold | fsItalic},
        {font(0, 0, 255, 1), fsUnderline | fsStrikeOut},
        {font(1000, 1, 1, 1), fsBold | fsItalic | fsUnderline | fsStrikeOut},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IELogFontToFontStyles(&c.font), c.expected) << c.font.lfWeight;
    EXPECT_EQ(IELogFontToFontStyles(nullptr), 0);
}

// The right strip of the view's soft shadow, six pixels thick: column k runs from y1 + 6 down to
// y2 + k - 4 and is tinted from the colour by about 0.2 next to the image, 0.87 at the edge.
TEST_F(HelpersQt, SoftShadowPixels)
{
    const QImage image = Shadow(IEDrawRightShadow, 10, 10, 15, 40, 2);
    const struct {
        int x, y;
        QRgb expected;
    } probes[] = {
        {10, 16, qRgb(40, 20, 10)},   {10, 36, qRgb(40, 20, 10)},   {10, 15, kBackground},
        {10, 37, kBackground},        {15, 16, qRgb(173, 86, 43)},  {15, 41, qRgb(173, 86, 43)},
        {15, 42, kBackground},        {16, 20, kBackground},        {9, 20, kBackground},
    };
    for (const auto& pr : probes)
        EXPECT_EQ(image.pixel(pr.x, pr.y), pr.expected) << pr.x << "," << pr.y;
    EXPECT_EQ(ChangedPixels(image), 21 + 22 + 23 + 24 + 25 + 26);
}

// Type 1 fills with the brush, moved down by the strip's thickness, without its last column.
TEST_F(HelpersQt, BrushShadowPixels)
{
    const QImage image = Shadow(IEDrawRightShadow, 10, 10, 15, 40, 1);
    EXPECT_EQ(image.pixel(10, 16), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(14, 40), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(15, 20), kBackground);
    EXPECT_EQ(image.pixel(10, 15), kBackground);
    EXPECT_EQ(ChangedPixels(image), 5 * 25);
}

// Type 3 ignores the colour: gray rising across the strip, lighter rows near its start and a
// corner cut off diagonally at its end.
TEST_F(HelpersQt, GrayGradientShadowPixels)
{
    const QImage image = Shadow(IEDrawRightShadow, 10, 10, 15, 40, 3);
    const struct {
        int x, y;
        QRgb expected;
    } probes[] = {
        {10, 10, qRgb(255, 255, 255)}, {10, 30, qRgb(93, 93, 93)}, {15, 30, qRgb(215, 215, 215)},
        {10, 35, qRgb(93, 93, 93)},    {10, 36, kBackground},      {11, 36, qRgb(110, 110, 110)},
        {14, 40, kBackground},         {15, 40, qRgb(215, 215, 215)}, {15, 41, kBackground},
    };
    for (const auto& pr : probes)
        EXPECT_EQ(image.pixel(pr.x, pr.y), pr.expected) << pr.x << "," << pr.y;
    EXPECT_EQ(ChangedPixels(image), 26 * 6 + 5 + 4 + 3 + 2 + 1);
}

// The bottom strip is the right strip mirrored about the diagonal, for every type: in particular
// the soft shadow below the image is tinted from the given colour as the one beside it is.
TEST_F(HelpersQt, BottomShadowMirrorsTheRightShadow)
{
    for (int type : {1, 2, 3}) {
        const QImage right = Shadow(IEDrawRightShadow, 10, 10, 15, 40, type);
        const QImage bottom = Shadow(IEDrawBottomShadow, 10, 10, 40, 15, type);
        EXPECT_TRUE(bottom == Transposed(right)) << "type " << type;
    }
}

TEST_F(HelpersQt, ShadowsDrawNothingForUnknownTypesAndEmptyStrips)
{
    const struct {
        ShadowFunc f;
        int x1, y1, x2, y2, type;
    } cases[] = {
        {IEDrawRightShadow, 10, 10, 15, 40, 0},  {IEDrawBottomShadow, 10, 10, 40, 15, 4},
        {IEDrawRightShadow, 15, 10, 10, 40, 2},  {IEDrawBottomShadow, 10, 15, 40, 10, 2},
        {IEDrawRightShadow, 10, 10, 15, 10, 3},  {IEDrawBottomShadow, 10, 10, 10, 15, 3},
        {IEDrawRightShadow, 10, 10, 15, 12, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangedPixels(Shadow(c.f, c.x1, c.y1, c.x2, c.y2, c.type)), 0)
            << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " type " << c.type;
    IEDrawRightShadow(nullptr, 0, 0, 5, 5, 2, kColour);
}

}  // namespace
