// The window's metrics at the screen's DPI: the program runs again at 96, 144 and 192 DPI (the
// platform's own scaling off, so that the program scales by its own rules) and its toolbars'
// item margins, the archive strip's metrics, the sliders of the colour and sharpen windows and
// the fonts of edits follow the steps of its scaling rules.
#include "app/MainMenus.h"
#include "viewer/frame_support.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "drawboard/TextBoard.h"
#include "import/ImportWindow.h"
#include "scanboard/ScanBoard.h"
#include "shell/UiHelpers.h"
#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/EffectsDialog.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "views/ThumbnailGrid.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QToolBar>

#include <filesystem>

namespace dpi_scaling_test {

using plindertest::EnsureApp;

namespace {

// What each DPI gives, from the scaling rules: a value v designed at 96 DPI becomes
// v x DPI / 96 rounded half to even above 96 DPI. The toolbars' item margins (H, W) come from
// the margin kinds of the DPI class.
struct TDpiCase {
    int Dpi;
    QSize Toolbar1, Toolbar4, Toolbar5;  // (W, H) margins
    int Border, UpperGap, BottomGap, SelectionWidth, Cell;
    int Thumb;  // the sliders' thumb across the groove; 0: the style's own
};

const TDpiCase kCases[] = {
    {96, {3, 1}, {3, 1}, {2, 0}, 4, 5, 30, 3, 150, 0},
    {144, {6, 3}, {6, 3}, {4, 2}, 6, 8, 45, 4, 225, 27},
    {192, {11, 4}, {8, 4}, {6, 2}, 8, 10, 60, 6, 300, 36},
};

int SliderThumb(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.rect = QRect(0, 0, 200, slider->sizeHint().height());
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).height();
}

// The checks, run in a program started at the case's DPI.
void CheckAt(const TDpiCase& c)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString picture = dir.path() + "/a.png";
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(picture));
    TMForm form;
    form.FormCreate();
    form.Settings->FirstTimeInFullScreen = false;
    form.show();
    form.LoadingTimerTimerTimer();
    ASSERT_EQ(form.ScreenDPI, c.Dpi);
    ASSERT_NE(form.Viewer, nullptr);

    TMainToolbars& t = *form.Toolbars;
    const struct {
        QToolBar* Bar;
        QSize Margins;
    } bars[] = {{t.Toolbar1, c.Toolbar1}, {t.Toolbar2, c.Toolbar1}, {t.Toolbar4, c.Toolbar4}, {t.Toolbar5, c.Toolbar5}};
    for (const auto& b : bars)
        for (QAction* a : b.Bar->actions()) {
            EXPECT_EQ(ToolbarItemMargins(b.Bar, a), b.Margins) << a->objectName().toStdString();
            const QSize icon = b.Bar->iconSize();
            EXPECT_GE(b.Bar->widgetForAction(a)->width(), icon.width() + 2 * b.Margins.width()) << a->objectName().toStdString();
        }

    form.Viewer->Archives().PrepareArchivePanel();
    ASSERT_NE(form.Viewer->Archives().Panel(), nullptr);
    TVaruzIrMView* strip = form.Viewer->Archives().Panel()->MView;
    EXPECT_EQ(strip->HorizBorder(), c.Border);
    EXPECT_EQ(strip->VertBorder(), c.Border);
    EXPECT_EQ(strip->UpperGap(), c.UpperGap);
    EXPECT_EQ(strip->BottomGap(), c.BottomGap);
    EXPECT_EQ(strip->SelectionWidth(), c.SelectionWidth);
    EXPECT_EQ(strip->ThumbWidth(), c.Cell);
    EXPECT_EQ(strip->ThumbHeight(), c.Cell);

    ASSERT_TRUE(form.Viewer->OpenImageFile(picture));
    EXPECT_TRUE(frametest::WaitShown(*form.Viewer));
    {
        TEnhanceColors colours(form.Viewer->ToolHost(), ecmColors, &form);
        TSharp_Blur sharpen(form.Viewer->ToolHost(), sbmSharpenBlur, &form);
        for (QWidget* window : {static_cast<QWidget*>(&colours), static_cast<QWidget*>(&sharpen)}) {
            const QList<QSlider*> sliders = window->findChildren<QSlider*>();
            ASSERT_FALSE(sliders.isEmpty()) << window->windowTitle().toStdString();
            for (QSlider* s : sliders) {
                if (c.Thumb > 0)
                    EXPECT_EQ(SliderThumb(s), c.Thumb) << window->windowTitle().toStdString();
                else
                    EXPECT_EQ(s->style(), QApplication::style()) << window->windowTitle().toStdString();
            }
        }
    }

    // The scan board's strip, designed with 120-pixel cells, scales like the archive strip; the
    // draw board's sliders like the colour window's; the scan board's and the import window's
    // edits, made here in a design font, take the menu bar's family.
    QApplication::setFont(QFont("Design Font"), "QComboBox");
    QApplication::setFont(QFont("Design Font"), "QLineEdit");
    {
        const QString family = form.Menus->TBToolbar1->font().family();
        TScan_Board scan(form.Settings.get(), &form, nullptr);
        EXPECT_EQ(scan.MView->ThumbWidth(), 120 * c.Dpi / 96);
        TDownloadMemoryCard import(&form, TImportHost{});
        for (QWidget* window : {static_cast<QWidget*>(&scan), static_cast<QWidget*>(&import)}) {
            const QList<QComboBox*> combos = window->findChildren<QComboBox*>();
            ASSERT_FALSE(combos.isEmpty()) << window->windowTitle().toStdString();
            for (QComboBox* combo : combos)
                if (c.Dpi > 96) {  // at 96 a window keeps the fonts it was built with
                    EXPECT_EQ(combo->font().family(), family) << window->windowTitle().toStdString() << " " << combo->objectName().toStdString();
                }
        }
        TTextBoard board(&form.Viewer->ToolHost(), &form);
        const QList<QSlider*> sliders = board.findChildren<QSlider*>();
        ASSERT_FALSE(sliders.isEmpty());
        for (QSlider* s : sliders) {
            if (c.Thumb > 0)
                EXPECT_EQ(SliderThumb(s), c.Thumb) << s->objectName().toStdString();
            else
                EXPECT_EQ(s->style(), QApplication::style()) << s->objectName().toStdString();
        }
    }
    QApplication::setFont(QApplication::font(), "QComboBox");
    QApplication::setFont(QApplication::font(), "QLineEdit");

    // Edits and combo boxes of a window designed with another font take the menu bar's family.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setEditText("some text");
    combo->lineEdit()->selectAll();
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(combo)}) {
        QFont f = w->font();
        f.setFamily("Design Font");
        w->setFont(f);
    }
    RefreshEditFonts(&window);
    const QString menuFamily = form.Menus->TBToolbar1->font().family();
    const QString wanted = c.Dpi > 96 ? menuFamily : QStringLiteral("Design Font");
    EXPECT_EQ(edit->font().family(), wanted);
    EXPECT_EQ(combo->font().family(), wanted);
    EXPECT_EQ(combo->lineEdit()->hasSelectedText(), c.Dpi <= 96);
    form.close();
}

}  // namespace

// Each case runs the test program again at its DPI; that run, seeing PLINDER_TEST_DPI, checks.
TEST(DpiScaling, MetricsFollowTheScreensDpi)
{
    const QByteArray child = qgetenv("PLINDER_TEST_DPI");
    if (!child.isEmpty()) {
        for (const TDpiCase& c : kCases)
            if (c.Dpi == child.toInt())
                CheckAt(c);
        return;
    }
    EnsureApp();
    for (const TDpiCase& c : kCases) {
        QTemporaryDir home;
        QProcessEnvironment env = plindertest::PrivateUserEnvironment(home.path(), home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
        env.insert("QT_FONT_DPI", QString::number(c.Dpi));
        env.insert("PLINDER_TEST_DPI", QString::number(c.Dpi));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
        p.start(self, {"--gtest_filter=DpiScaling.MetricsFollowTheScreensDpi"});
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs)) << c.Dpi;
        const QString log = QString::fromLocal8Bit(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << c.Dpi << " DPI:\n" << log.toStdString();
        EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    }
}

}  // namespace dpi_scaling_test
