// What waits in full screen, on a virtual X display from a fresh private home. The first full
// screen's tip and a Save As typed before the full-screen window has taken its activation: Ctrl+S's
// command runs first and its dialog is up when the activation comes; the tip waits until the
// dialog has closed, and the write goes on without the tip being answered. A large JPEG shown
// reduced, left for a small one before its full size is in: the small one comes at its own size.
// Each test runs itself again on the display as the program.
#include "app/FullScreenWindow.h"
#include "app/MainMenus.h"
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "imaging/TIEBitmap.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "views/ImageView.h"

#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <functional>
#include <string>

namespace full_screen_waits_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_FULL_SCREEN_WAITS";

QString SessionFolder(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable("HOME") + "/../" + name);
}

QFileDialog* VisibleFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The program's message boxes carry its name as their title.
QDialog* VisibleTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QLatin1String("Korvahlen"))
            return d;
    return nullptr;
}

// Notes each show of a tip and whether a file dialog was on screen then.
class TTipWatch : public QObject {
public:
    int Shown = 0;
    bool OverFileDialog = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* d = qobject_cast<QDialog*>(watched);
            if (d && d->isWindow() && d->windowTitle() == QLatin1String("Korvahlen")) {
                ++Shown;
                OverFileDialog = OverFileDialog || VisibleFileDialog() != nullptr;
            }
        }
        return false;
    }
};

void RunSaveAsBeforeActivation()
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr; }));
    TFImageViewer& v = *form.Viewer;
    ASSERT_EQ(form.OpenTargetPath(SessionFolder("pics") + "/a.png", false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && !v.VaruzIr->IsEmpty(); }));
    ASSERT_TRUE(form.Settings->FirstTimeInFullScreen);
    const QString target = SessionFolder("pics") + "/copy.png";

    TTipWatch watch;
    qApp->installEventFilter(&watch);
    // Ctrl+S's command, as typed before the full-screen window's activation has run: posted
    // first, it runs first once full screen waits for its window.
    QAction* saveAs = nullptr;
    for (const TMainMenus::TBinding& b : form.Menus->Bindings())
        if (b.Command == TMainCommand::SaveAs && !b.Button)
            saveAs = b.Item;
    ASSERT_NE(saveAs, nullptr);
    QTimer::singleShot(0, &form, [saveAs] { saveAs->trigger(); });

    // The user's part: the name and Return in the dialog, then, once the file is written, OK on
    // the tip and back to the window. A run that goes wrong is ended at the limit.
    int stage = 0;
    bool writtenBeforeAnswer = false, tipAfterWrite = false;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        if (stage == 0) {
            if (QFileDialog* d = VisibleFileDialog()) {
                d->selectFile(target);
                static_cast<QDialog*>(d)->accept();  // Return in the name field
                stage = 1;
            }
        } else if (stage == 1) {
            if (QFileInfo::exists(target) && !v.SaveAs().Writing()) {
                writtenBeforeAnswer = true;
                stage = 2;
            }
        } else if (stage == 2) {
            if (QDialog* tip = VisibleTip()) {
                tipAfterWrite = true;
                tip->done(QDialog::Accepted);
                stage = 3;
                form.BntExitClick();
            }
        }
        if (stage < 3 && clock.elapsed() > plindertest::kWaitLimitMs) {
            stage = 3;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->reject();
            form.BntExitClick();
        }
    });
    driver.start(20);
    form.BntFullScreenClick();
    driver.stop();
    // What the last write left is waited for before the checks read the file.
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.SaveAs().Writing(); }));
    qApp->removeEventFilter(&watch);

    EXPECT_FALSE(form.Settings->FirstTimeInFullScreen);
    EXPECT_FALSE(watch.OverFileDialog) << "the tip came over the Save As dialog";
    EXPECT_TRUE(writtenBeforeAnswer) << "the Save As waited for the tip";
    EXPECT_TRUE(tipAfterWrite) << "no tip after the Save As";
    EXPECT_EQ(watch.Shown, 1);
    const QImage source(SessionFolder("pics") + "/a.png"), copy(target);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32), source.convertToFormat(QImage::Format_RGB32));
    form.close();
}

void RunSmallAfterReduced()
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr; }));
    TFImageViewer& v = *form.Viewer;
    // A view smaller than the screen: the large picture is read reduced for it, smaller than the
    // full screen, whose fit then waits for the full size.
    form.showNormal();
    form.resize(520, 420);
    const QString large = SessionFolder("pics") + "/a.jpg", small = SessionFolder("pics") + "/b.jpg";
    ASSERT_EQ(form.OpenTargetPath(large, false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile == large; }));

    const auto shownAndSettled = [&](const QString& file) {
        return v.Shown().ShownFile == file && !v.Shown().LoadInProgress && !v.Document().Loading();
    };
    int stage = 0;
    bool steppedWhileReduced = false;
    double zoom = 0;
    int32_t shownWidth = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &driver, [&] {
        if (stage == 0 && form.FullScreenWin && form.FullScreenWin->Activated() && shownAndSettled(large)) {
            // Next picture, with the large one's full size still to come.
            steppedWhileReduced = v.Prefetch().FullSizePending() && v.Prefetch().OriginalWidth() > 0;
            v.GoNextImage(false);
            stage = 1;
        } else if (stage == 1 && shownAndSettled(small) && !v.Prefetch().FullSizePending()) {
            zoom = v.VaruzIr->ZoomPercent();
            shownWidth = v.VaruzIr->GetIEBitmap()->Width();
            stage = 2;
            form.BntExitClick();
        }
        if (stage < 2 && clock.elapsed() > plindertest::kWaitLimitMs) {
            stage = 2;
            form.BntExitClick();
        }
    });
    driver.start(20);
    form.BntFullScreenClick();
    driver.stop();
    ASSERT_TRUE(steppedWhileReduced) << "the large picture was not shown reduced";
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(shownWidth, 640);
    // Smaller than the 1024 x 768 screen, with "fit when larger": its own size.
    EXPECT_DOUBLE_EQ(zoom, 100.0);
    form.close();
}

// In the test: the session's pictures and settings made by prepare, then this test run again on
// the display. In the child: the run itself.
void OnDisplay(void (*run)(), const std::function<void(const plindertest::TXvfbSession&)>& prepare)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        run();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(prepare(session));
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    session.RunSelf(kChildVariable, QString::fromLatin1(test->test_suite_name()) + "." + test->name());
}

}  // namespace

TEST(FullScreenWaitsOnXDisplay, ASmallPictureAfterALargeOneShownReducedComesAtItsOwnSize)
{
    OnDisplay(RunSmallAfterReduced, [](const plindertest::TXvfbSession& session) {
        // Large enough to be read reduced for the window; smaller than the screen once reduced.
        QImage large(6000, 4500, QImage::Format_RGB32);
        large.fill(QColor(40, 90, 160));
        ASSERT_TRUE(large.save(session.Pics + "/a.jpg", "JPEG"));
        QImage small(640, 480, QImage::Format_RGB32);
        small.fill(QColor(200, 60, 30));
        ASSERT_TRUE(small.save(session.Pics + "/b.jpg", "JPEG"));
        TProgramSettings settings;
        settings.FirstTimeInFullScreen = false;
        settings.BestFitWhenOpen = 1;
        settings.SmoothView2 = true;
        ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    });
}

TEST(FullScreenWaitsOnXDisplay, ASaveAsTypedBeforeTheActivationIsWrittenAndTheTipComesAfterItsDialog)
{
    // A fresh home: the first full screen shows its tip.
    OnDisplay(RunSaveAsBeforeActivation, [](const plindertest::TXvfbSession& session) {
        QImage picture(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        ASSERT_TRUE(picture.save(session.Pics + "/a.png"));
    });
}

}  // namespace full_screen_waits_xvfb_test
