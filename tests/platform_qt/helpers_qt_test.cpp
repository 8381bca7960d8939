// The helpers that need windows or drawing: owner lookup, centring on a monitor, plotting, font
// styles and the drop-shadow strips, checked by geometry and by the pixels they leave.
#include "platform/qt/IEHelpersQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QWidget>

#include <memory>

#include "imaging/CoreServices.h"
#include "support/qt_app.h"

namespace helpers_qt_test {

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

// ---- Screen resolution, scroll bars and clipboard ----

namespace {

constexpr QRgb kKey = 0xFFFF00FF;
constexpr QRgb kLeaf = 0xFF008000;          // the glyph's own colour
constexpr TColor kFormColour = 0x00F0F0F0;  // the transparent colour the caller passes

// A 16 x 16 glyph: dark green with the magenta key in its top-left 8 x 8 corner.
QImage Glyph()
{
    QImage g(16, 16, QImage::Format_RGB888);
    g.fill(kLeaf);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            g.setPixel(x, y, kKey);
    return g;
}

struct TDpiScope {
    int32_t level = IEDPIScaleLevel, ppi = IEScreenPPI;
    bool forms = IEScaleFormsSwitch;
    ~TDpiScope()
    {
        IEDPIScaleLevel = level;
        IEScreenPPI = ppi;
        IEScaleFormsSwitch = forms;
    }
};

}  // namespace

TEST_F(HelpersQt, GlyphsGrowByWholeFactorsWithoutSmoothing)
{
    TDpiScope scope;
    IEDPIScaleLevel = 1;
    for (const auto& [ppi, size] : {std::pair{192, 32}, std::pair{384, 48}}) {
        QImage g = Glyph();
        const QImage source = g;
        IEScaleGlyphsToDPI(ppi, kFormColour, {&g, nullptr});
        ASSERT_EQ(g.size(), QSize(size, size)) << ppi;
        const int f = size / 16;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(g.pixel(x, y), source.pixel(x / f, y / f)) << ppi << " " << x << "," << y;
    }
}

TEST_F(HelpersQt, GlyphsGrowSmoothlyAndKeepAClearKey)
{
    TDpiScope scope;
    IEDPIScaleLevel = 1;
    QImage g = Glyph();
    IEScaleGlyphsToDPI(144, kFormColour, {&g});
    ASSERT_EQ(g.size(), QSize(24, 24));
    EXPECT_EQ(g.pixel(2, 2), kKey);
    EXPECT_EQ(g.pixel(20, 20), kLeaf);
    // The edge mixes the glyph with the transparent colour, never with magenta: every pixel is
    // the key itself or lies between dark green and the form's gray.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb c = g.pixel(x, y);
            if (c != kKey) {
                ASSERT_TRUE(qRed(c) == qBlue(c) && qGreen(c) >= 128) << x << "," << y << " " << std::hex << c;
            }
        }
}

TEST_F(HelpersQt, GlyphsStayAtLowDpiOrWithoutScaling)
{
    TDpiScope scope;
    struct Case { int32_t level, ppi; };
    for (const Case& c : {Case{1, 96}, Case{1, 119}, Case{0, 192}}) {
        IEDPIScaleLevel = c.level;
        QImage g = Glyph();
        QImage tiny(1, 1, QImage::Format_RGB888);
        tiny.fill(kLeaf);
        IEScaleGlyphsToDPI(c.ppi, kFormColour, {&g, &tiny});
        EXPECT_EQ(g, Glyph()) << c.level << " " << c.ppi;
        EXPECT_EQ(tiny.size(), QSize(1, 1));
    }
}

TEST_F(HelpersQt, FormsOfFixedGeometryScaleToTheScreen)
{
    TDpiScope scope;
    IEScreenPPI = 144;
    auto makeForm = [] {
        auto form = std::make_unique<QWidget>();
        form->resize(200, 100);
        auto* panel = new QWidget(form.get());
        panel->setGeometry(10, 20, 50, 30);
        auto* inner = new QWidget(panel);
        inner->setGeometry(3, 5, 7, 9);
        return form;
    };
    IEScaleFormsSwitch = true;
    auto form = makeForm();
    IEScaleFormToDPI(form.get());
    EXPECT_EQ(form->size(), QSize(300, 150));
    auto* panel = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).at(0);
    EXPECT_EQ(panel->geometry(), QRect(15, 30, 75, 45));
    EXPECT_EQ(panel->findChildren<QWidget*>().at(0)->geometry(), QRect(5, 8, 11, 14));  // halves round up

    IEScaleFormsSwitch = false;
    auto off = makeForm();
    IEScaleFormToDPI(off.get());
    EXPECT_EQ(off->size(), QSize(200, 100));

    IEScaleFormsSwitch = true;
    IEScreenPPI = 96;
    auto normal = makeForm();
    IEScaleFormToDPI(normal.get());
    EXPECT_EQ(normal->size(), QSize(200, 100));
}

TEST_F(HelpersQt, ScrollBarCallsKeepTheRangeThePageAndThePosition)
{
    QScrollArea area;
    QScrollBar* bar = area.verticalScrollBar();
    TIEScrollInfo info;
    info.Mask = SIF_ALL;
    info.Min = 0;
    info.Max = 99;
    info.Page = 10;
    info.Pos = 50;
    EXPECT_EQ(IESetScrollInfo(&area, Qt::Vertical, info, true, false), 50);
    EXPECT_EQ(bar->maximum(), 90);  // the page's last position
    EXPECT_EQ(bar->pageStep(), 10);

    // A new page keeps the range the caller set.
    EXPECT_EQ(IESetScrollPage(&area, Qt::Vertical, 20, true, true), 50);
    EXPECT_EQ(bar->maximum(), 80);
    IESetScrollPos(&area, Qt::Vertical, 95, true, false);
    EXPECT_EQ(bar->value(), 80);
    IESetScrollRange(&area, Qt::Vertical, 0, 199, true, false);
    EXPECT_EQ(bar->maximum(), 180);
    EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0);  // the other bar is untouched

    IEEnableScrollBar(&area, Qt::Vertical, ESB_DISABLE_BOTH, false);
    EXPECT_FALSE(bar->isEnabled());
    IEEnableScrollBar(&area, Qt::Vertical, ESB_ENABLE_BOTH, false);
    EXPECT_TRUE(bar->isEnabled());
    IEShowScrollBar(&area, Qt::Horizontal, false, false);
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    IEShowScrollBar(&area, Qt::Horizontal, true, false);
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    EXPECT_EQ(IESetScrollInfo(nullptr, Qt::Vertical, info, true, false), 0);
}

// The desktop's clipboard is reached in a GUI application, and what is put on it is read back;
// a program with only a core application (a child run of this test program) has none.
TEST_F(HelpersQt, ClipboardOpensOnlyInAGuiApplication)
{
    ASSERT_TRUE(IEOpenClipboard());
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = QStringLiteral("plinder clipboard %1").arg(QCoreApplication::applicationPid());
    clipboard->setText(text);
    EXPECT_EQ(clipboard->text(), text);
    clipboard->clear();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLINDER_CLIPBOARD_CHILD", "1");
    QByteArray out;
    EXPECT_TRUE(plindertest::ChildTestPasses("HelpersQtWithoutGui.DISABLED_NoClipboard", env, out))
        << out.toStdString();
}

// Run only as the child of the test above, in a process whose first application object is a
// core one.
TEST(HelpersQtWithoutGui, DISABLED_NoClipboard)
{
    if (qEnvironmentVariableIsEmpty("PLINDER_CLIPBOARD_CHILD"))
        GTEST_SKIP() << "runs only as the clipboard test's child";
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    static int argc = 1;
    static char name[] = "test_platform_qt";
    static char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);
    EXPECT_FALSE(IEOpenClipboard());
}

}  // namespace helpers_qt_test
