// The main window's placement rules, its DPI classes, and the hand-off receivers working on
// the viewer frame created by the start timer.
#include "viewer/frame_support.h"
#include "shell/SettingsFile.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/PlatformServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

#include "support/platform_services.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/waits.h"
#include "support/wmf_writer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <string>

namespace main_window_test {

using plindertest::EnsureApp;
using plindertest::WriteFile;

namespace {

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(MainWindowPlacement, SavedRectangleOrThreeQuartersOfTheFirstMonitor)
{
    struct Case {
        const char* Name;
        QRect Monitor;
        int X, Y, W, H, ScreenW, ScreenH;
        QRect Expected;
        bool Saved;
    };
    const QRect full(0, 0, 1920, 1080);
    const Case cases[] = {
        {"250 px left of the desktop is clamped", full, -250, 100, 800, 600, 1920, 1080, {0, 100, 800, 600}, true},
        {"350 px left is rejected", full, -350, 100, 800, 600, 1920, 1080, {240, 115, 1440, 810}, false},
        {"left edge at the desktop's right end is rejected", full, 1920, 100, 800, 600, 1920, 1080,
         {240, 115, 1440, 810}, false},
        {"another screen size is rejected", full, 10, 10, 800, 600, 1280, 1024, {240, 115, 1440, 810}, false},
        {"small size grows to 400", full, 10, 10, 300, 200, 1920, 1080, {10, 10, 400, 400}, true},
        {"large size is cut to the desktop", full, 10, 10, 5000, 3000, 1920, 1080, {10, 10, 1920, 1080}, true},
        {"1024 px monitor gets 870", {0, 0, 1024, 768}, 0, 0, 0, 0, 0, 0, {77, 76, 870, 576}, false},
        {"999 px monitor gets 3/4", {0, 0, 999, 768}, 0, 0, 0, 0, 0, 0, {125, 76, 749, 576}, false},
    };
    for (const Case& c : cases) {
        TWindowPlacementInput in;
        in.Desktop = c.Monitor;
        in.FirstMonitor = c.Monitor;
        // A 40 px taskbar at the bottom.
        in.FirstMonitorWork = c.Monitor.adjusted(0, 0, 0, -40);
        in.lastX = c.X;
        in.lastY = c.Y;
        in.lastWidth = c.W;
        in.lastHeight = c.H;
        in.lastScreenWidth = c.ScreenW;
        in.lastScreenHeight = c.ScreenH;
        const TWindowPlacement p = ComputeWindowPlacement(in);
        EXPECT_EQ(p.Rect, c.Expected) << c.Name;
        EXPECT_EQ(p.SavedUsed, c.Saved) << c.Name;
    }
}

TEST(MainWindowPlacement, DpiClasses)
{
    const std::pair<int, int> cases[] = {{96, 0}, {119, 0}, {120, 1}, {143, 1}, {144, 2}, {167, 2},
                                         {168, 3}, {215, 3}, {216, 4}, {263, 4}, {264, 5}, {600, 5}};
    for (const auto& [dpi, cls] : cases)
        EXPECT_EQ(TMForm::DpiClassOf(dpi), cls) << dpi;
}

class MainWindowHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
        pics_ = dir_.path() + "/pics";
        for (const char* name : {"a.jpg", "b.png", "c.bmp", "notes.txt", "readme.zip"})
            Touch(pics_ + "/" + name);
        // A start on a file opens in the window here, as these runs look at the window.
        {
            TProgramSettings settings;
            settings.LaunchMode = 1;
            QDir().mkpath(dir_.path() + "/config/Korvahlen/KVPL");
            ASSERT_TRUE(WriteSettingsFile(dir_.path() + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));
        }
    }

    QTemporaryDir dir_;
    QString pics_;
    plindertest::TEnvScope env_;
};

TEST_F(MainWindowHandOff, OpensFoldersAndFilesThroughTheFrameAndTellsWhatCannotBeShown)
{
    TMForm form;
    // Nothing is taken before the window is ready and the frame exists.
    EXPECT_EQ(form.WMCopyData(pics_), 1);
    form.FormCreate();
    ASSERT_TRUE(form.FormReady);
    EXPECT_EQ(form.windowTitle(), "Korvahlen Plinder 3.3");
    EXPECT_EQ(form.WMCopyData(pics_), 1);
    EXPECT_EQ(form.Viewer, nullptr);
    form.LoadingTimerTimerTimer();
    ASSERT_NE(form.Viewer, nullptr);
    TFImageViewer& v = *form.Viewer;

    // A folder without its trailing separator opens; only browsable files are listed.
    EXPECT_EQ(form.WMCopyData(pics_), 1);
    EXPECT_EQ(v.CurrentFolder(), pics_ + "/");
    EXPECT_EQ(v.Files().size(), 3);
    EXPECT_EQ(v.Shown().CurrentFile, pics_ + "/a.jpg");

    // A file already in the list is shown by its index, without a new scan.
    Touch(pics_ + "/d.gif");
    EXPECT_EQ(form.WMCopyData(pics_ + "/c.bmp"), 1);
    EXPECT_EQ(v.Shown().CurrentIndex, 2);
    EXPECT_EQ(v.Files().size(), 3);

    // A file not in the list is opened, which scans its folder again.
    EXPECT_EQ(form.WMCopyData(pics_ + "/d.gif"), 1);
    EXPECT_EQ(v.Shown().CurrentFile, pics_ + "/d.gif");
    EXPECT_EQ(v.Files().size(), 4);

    // Any other file is taken for an archive; one that holds no pictures says so in a box and
    // leaves the frame empty.
    QString archiveMessage;
    QTimer::singleShot(0, [&archiveMessage] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            for (const QLabel* l : box->findChildren<QLabel*>())
                archiveMessage += l->text();
            box->close();
        }
    });
    EXPECT_EQ(form.WMCopyData(pics_ + "/readme.zip"), 1);
    EXPECT_TRUE(archiveMessage.contains(QLatin1String("Image files not found."))) << archiveMessage.toStdString();
    EXPECT_FALSE(v.ArchiveMode());
    EXPECT_TRUE(v.Shown().CurrentFile.isEmpty());

    // Neither file nor folder, or a folder without pictures: a box over the window says why,
    // and what is shown stays.
    ASSERT_EQ(form.WMCopyData(pics_ + "/a.jpg"), 1);
    const int listed = int(v.Files().size());
    QDir().mkpath(pics_ + "/empty");
    Touch(pics_ + "/empty/readme.txt");
    const std::pair<QString, QString> untold[] = {{pics_ + "/missing.jpg", "The file or folder does not exist."},
                                                  {pics_ + "/empty", "Image files not found."}};
    for (const auto& [path, message] : untold) {
        EXPECT_EQ(form.WMCopyData(path), 1);
        QDialog* box = nullptr;
        for (QDialog* d : form.findChildren<QDialog*>())
            if (d->isVisible())
                box = d;
        ASSERT_NE(box, nullptr) << path.toStdString();
        QString text;
        for (const QLabel* l : box->findChildren<QLabel*>())
            text += l->text();
        EXPECT_TRUE(text.contains(message) && text.contains(path)) << text.toStdString();
        box->accept();
        EXPECT_EQ(v.Shown().CurrentFile, pics_ + "/a.jpg");
        EXPECT_EQ(v.Files().size(), listed);
    }
    // A hand-off while another runs: dropped.
    form.CopyDataBusy = true;
    EXPECT_EQ(form.WMCopyData(pics_ + "/b.png"), 1);
    form.CopyDataBusy = false;
    EXPECT_EQ(v.Shown().CurrentFile, pics_ + "/a.jpg");

    // Closing saves the settings with the folder in the per-user folder.
    form.close();
    auto s = ReadSettingsFile(dir_.path() + "/config/Korvahlen/KVPL/KVPLSettings.db");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StartUpFolderW, pics_ + "/");
    EXPECT_FALSE(form.FormReady);
}

// The services the program makes at start go with the main window to the shown picture: its
// Save As asks the save-options dialog of those services.
TEST_F(MainWindowHandOff, TheShownPicturesSaveOptionsComeFromTheServicesTheWindowWasMadeWith)
{
    auto services = std::make_shared<TIEPlatformServices>();
    int asked = 0;
    services->SaveOptionsDialog = [&](TVaruzIrIO&, uint16_t, void*) {
        ++asked;
        return true;
    };
    TMForm form({}, services);
    form.FormCreate();
    form.LoadingTimerTimerTimer();
    ASSERT_NE(form.Viewer, nullptr);
    form.Viewer->VaruzIr->GetIEBitmap()->Allocate(8, 8, ie24BGR);
    TVaruzIrIO& io = *form.Viewer->VaruzIr->GetIO();
    io.Params().FILETYPE = ioJPEG;
    EXPECT_TRUE(io.DoPreviews(ppJPEG));
    EXPECT_EQ(asked, 1);
    form.close();
}

// The shown picture's load, the neighbour's prefetch and the full-size reload read with the
// services the window was made with: a WMF file, which the platform's metafile reader draws, is
// shown by a window made with the program's services and is a file that cannot be read for a
// window made without any.
TEST_F(MainWindowHandOff, TheLoadRoadReadsWithTheServicesTheWindowWasMadeWith)
{
    const QString folder = dir_.path() + "/road";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        const std::string bytes = plindertest::RedRectangleWmf();
        QFile f(folder + "/d.wmf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    for (const TIEPlatformServicesPtr& services : {plindertest::MediaServices(), TIEPlatformServicesPtr()}) {
        SCOPED_TRACE(services ? "with the program's services" : "without services");
        TMForm form({}, services);
        form.FormCreate();
        form.LoadingTimerTimerTimer();
        ASSERT_NE(form.Viewer, nullptr);
        TFImageViewer& v = *form.Viewer;
        ASSERT_TRUE(v.OpenImageFile(folder + "/d.wmf"));
        ASSERT_TRUE(frametest::WaitShown(v));
        EXPECT_EQ(v.Shown().LoadFailed, services == nullptr);
        if (services) {
            EXPECT_EQ(v.Shown().InfoWidth, 400);
            EXPECT_EQ(frametest::Dominant(frametest::CentreColour(v)), 'r');
        }
        EXPECT_EQ(v.Prefetch().ReadServices(), services);
        form.close();
    }
}

// Hand-offs under a modal window wait for it: none is opened beneath the window's caller, a
// modal window that follows the first keeps them waiting, and then only the last one opens.
TEST_F(MainWindowHandOff, HandOffsUnderModalWindowsWaitAndTheLastOneOpens)
{
    TMForm form;
    form.FormCreate();
    form.LoadingTimerTimerTimer();
    ASSERT_NE(form.Viewer, nullptr);
    TFImageViewer& v = *form.Viewer;
    ASSERT_EQ(form.WMCopyData(pics_ + "/a.jpg"), 1);
    ASSERT_EQ(v.Shown().CurrentFile, pics_ + "/a.jpg");

    std::string shownUnderModal;
    auto runModal = [&](const QStringList& handOffs) {
        QDialog box(&form);
        QTimer::singleShot(0, &box, [&] {
            for (const QString& name : handOffs)
                EXPECT_EQ(form.WMCopyData(pics_ + "/" + name), 1);
            shownUnderModal += QFileInfo(v.Shown().CurrentFile).fileName().toStdString() + " ";
            box.accept();
        });
        box.exec();
    };
    runModal({"b.png", "c.bmp"});
    // The caller of the first window goes on and opens a second one at once.
    runModal({});
    EXPECT_EQ(shownUnderModal, "a.jpg a.jpg ");
    EXPECT_EQ(QFileInfo(v.Shown().CurrentFile).fileName().toStdString(), "a.jpg") << "opened beneath the modal window's caller";

    QSignalSpy opened(&form, &QWidget::windowTitleChanged);
    ASSERT_TRUE(opened.wait(plindertest::kWaitLimitMs));
    EXPECT_EQ(QFileInfo(v.Shown().CurrentFile).fileName().toStdString(), "c.bmp");
    form.close();
}

// A start target that cannot be shown is explained in a box over the window; when nothing can be
// shown the program ends, with a failure status, once the box is closed.
TEST_F(MainWindowHandOff, StartTargetThatCannotBeShownSaysWhy)
{
    WriteFile(pics_ + "/broken.jpg", "not a picture");
    WriteFile(pics_ + "/empty/readme.txt", "no pictures here");
    struct Case {
        const char* Target;
        const char* Message;  // nullptr: no box
        bool Ends;
        bool ViewSaysFailed;
    };
    const Case cases[] = {
        {"notes.txt", "Failed to read the file.", true, false},
        {"missing.jpg", "The file or folder does not exist.", true, false},
        {"empty", "Image files not found.", true, false},
        {"broken.jpg", nullptr, false, true},  // the view itself says "Failed to read the file."
        {"", nullptr, false, true},            // the folder opens; its first file, a.jpg, is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        const QString target = pics_ + "/" + c.Target;
        TMForm form(target);
        form.FormCreate();
        form.ShowAtStart();
        form.LoadingTimerTimerTimer();
        ASSERT_NE(form.Viewer, nullptr);
        EXPECT_TRUE(frametest::WaitShown(*form.Viewer));
        EXPECT_EQ(form.Viewer->Shown().LoadFailed, c.ViewSaysFailed);
        QDialog* box = nullptr;
        for (QDialog* d : form.findChildren<QDialog*>())
            if (d->isVisible())
                box = d;
        ASSERT_EQ(box != nullptr, c.Message != nullptr);
        if (box) {
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            QString text;
            for (const QLabel* l : box->findChildren<QLabel*>())
                text += l->text();
            EXPECT_TRUE(text.contains(QLatin1String(c.Message))) << text.toStdString();
            EXPECT_TRUE(text.contains(target)) << text.toStdString();
            box->accept();
        }
        // The close that the box's answer asks for comes once the box has gone.
        if (c.Ends)
            EXPECT_TRUE(plindertest::WaitFor([&] { return !form.isVisible(); }));
        EXPECT_EQ(form.isVisible(), !c.Ends);
        EXPECT_EQ(form.ExitStatus, c.Ends ? 1 : 0);
        form.close();
    }
}

// The session's end (a kill, the desktop's logout) that comes while the program starts on a file,
// before its full screen has opened: the first full screen's tip comes up after the end was asked
// and is closed as the windows up at the end were, and the program ends without the user.
TEST(MainWindowSessionEnd, AnEndAskedBeforeTheStartsFullScreenEndsTheProgram)
{
    EnsureApp();
    QTemporaryDir dir;
    plindertest::TEnvScope env{{"XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8()},
                               {"XDG_DATA_HOME", (dir.path() + "/data").toUtf8()}};
    const QString picture = dir.path() + "/pics/a.png";
    QDir().mkpath(dir.path() + "/pics");
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(picture));

    TMForm form(picture);
    form.FormCreate();
    ASSERT_TRUE(form.Settings->FirstTimeInFullScreen);
    // The start's timer is due before the end is looked at, as when the signal comes while the
    // window is being made.
    QThread::msleep(20);
    form.EndSession();
    form.ShowAtStart();
    // A run that wedges is undone at the limit: its windows are closed as the user would.
    bool limitReached = false;
    QElapsedTimer clock;
    clock.start();
    QTimer limit;
    QObject::connect(&limit, &QTimer::timeout, &limit, [&] {
        if (clock.elapsed() < plindertest::kWaitLimitMs)
            return;
        limitReached = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    });
    limit.start(20);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !form.FormReady && !form.FullScreenWin; }));
    limit.stop();
    EXPECT_FALSE(form.Settings->FirstTimeInFullScreen) << "full screen never opened";
    EXPECT_FALSE(limitReached) << "the end waited for the tip's answer";
    EXPECT_EQ(form.ExitStatus, 0);
}

}  // namespace main_window_test
