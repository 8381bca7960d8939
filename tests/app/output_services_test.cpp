// The output services as the program installs them: the imaging core's save-options request
// opens the save-options dialog, whose full-screen comparison opens the before-and-after window;
// the viewer's print and e-mail commands open their windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include "app/OutputServices.h"
#include "viewer/frame_support.h"
#include "dialogs/SaveOptionsDialog.h"
#include "io/PlatformServices.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/EmailWindow.h"
#include "output/PrintWindow.h"
#include "support/qt_app.h"
#include "toolwindows/BeforeAfterWindow.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/ViewerFrame.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

using plindertest::EnsureApp;

namespace {

// Runs act on the first modal window of type T that comes up, once.
template <typename T, typename F>
void WhenModal(F act)
{
    // The timer lives on the heap because this function returns before the window opens. The
    // caller then blocks in the window's event loop, and it is there that the timer fires.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Any other modal window, or none, leaves the timer running for another try.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, because act may open a further modal window whose event
            // loop would fire the timer again.
            timer->stop();
            // The timer is still emitting its signal here, so it must not be deleted at once.
            timer->deleteLater();
            act(*w);
        }
    });
    timer->start();
}

}  // namespace

TEST(OutputServices, TheCoreOpensTheSaveOptionsDialogAndItsFullScreenComparison)
{
    EnsureApp();
    auto services = std::make_shared<TIEPlatformServices>();
    // Adds the dialog to the services that the image object receives below.
    AddSaveOptionsDialog(*services);
    TIEBitmap picture;
    picture.Allocate(64, 48, ie24BGR);
    picture.Fill(0x3366CC);
    TVaruzIrIO io(&picture, services);
    io.Params().FILETYPE = ioJPEG;
    // A starting quality other than 35 shows that the result comes from the dialog.
    io.Params().JPEG_QUALITY = 80;
    bool compared = false;
    // Must be set up before DoPreviews, which does not return until the dialog closes.
    WhenModal<TfIOPreviews>([&](TfIOPreviews& d) {
        d.FormActivate();
        d.TrackBar13->setValue(35);
        // The nested watcher is likewise set before ShowFullCompare blocks.
        WhenModal<TMyFullPreview>([&](TMyFullPreview& full) {
            compared = full.VaruzIr2->GetIEBitmap()->Width() == 64;
            // Closes only the comparison; Button1Click then accepts the dialog.
            full.reject();
        });
        d.ShowFullCompare();
        d.Button1Click();
    });
    EXPECT_TRUE(io.DoPreviews(ppAUTO));
    EXPECT_TRUE(compared);
    EXPECT_EQ(io.Params().JPEG_QUALITY, 35);
}

TEST(OutputServices, TheViewerPrintsAndMailsThroughTheNewWindows)
{
    EnsureApp();
    InstallOutputServices();
    QTemporaryDir dir;
    // In place before the viewer is built, so the viewer works with private settings.
    plindertest::TPrivateSettingsScope settings(dir.path());
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(dir.filePath("g.png")));
    TFImageViewer viewer(nullptr);
    viewer.resize(400, 300);
    viewer.show();
    ASSERT_TRUE(viewer.OpenImageFile(dir.filePath("g.png")));
    EXPECT_TRUE(frametest::WaitShown(viewer));

    QString printTitle, printed;
    // The values are copied out while the window is up. Rejecting it ends the command without
    // printing.
    WhenModal<TPrintWindow>([&](TPrintWindow& w) {
        printTitle = w.windowTitle();
        printed = w.VaruzIrMView1->GetImageFileName(0);
        w.reject();
    });
    viewer.Tools().Menu_PrintClick();
    EXPECT_EQ(printTitle, QStringLiteral("Print  -  1 image(s)"));
    EXPECT_EQ(printed, dir.filePath("g.png"));

    QString proposed;
    WhenModal<TEmailWindow>([&](TEmailWindow& w) {
        proposed = w.FormatList->currentText();
        w.reject();
    });
    viewer.Tools().Menu_EmailClick();
    // JPG is proposed although the open picture is a PNG.
    EXPECT_EQ(proposed, QStringLiteral("JPG"));
}
