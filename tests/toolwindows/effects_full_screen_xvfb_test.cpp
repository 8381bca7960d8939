// The effects full-screen window on a virtual X display with keys typed through XTEST: while
// the amount is being typed, a page key does not scroll the picture; once the picture has the
// focus it does. The test runs itself again on a virtual display on the X platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "shell/NumericEdits.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/EffectsFullScreenPreview.h"
#include "viewer/frame_support.h"

namespace effects_full_screen_xvfb_test {

using namespace frametest;

namespace {

// One test runs in two roles, told apart by this environment variable. Without it the test
// prepares a virtual display session and starts its own program again in it; with it the test runs
// the real check. That check opens a generated picture and the sharpen dialog, then queues its
// steps before the modal full-screen window opens, so they run inside that window's event loop.
// Keys go out through xdotool, and the scroll position of the full-screen view tells who took
// them.
constexpr const char* kChildVariable = "PLINDER_EFFECTS_FULL_SCREEN_ON_SCREEN";

// execute waits for xdotool to end, so true means only that the keys were sent. Callers must still
// wait for their effect in the window.
bool Type(const QStringList& keys)
{
    return QProcess::execute("xdotool", QStringList{"key", "--clearmodifiers"} + keys) == 0;
}

void PageKeysOnScreen()
{
    EnsureApp();
    QTemporaryDir dir;
    QImage img(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, ((x / 3 + y / 3) % 2) * 160 + 40));
    ASSERT_TRUE(img.save(dir.path() + "/pic.png", "PNG"));
    ScriptedFrame f;
    f.Settings->SBKeepSettings = true;
    f.Settings->LastSharpFun = 0;
    f.Settings->LastSharpBlur = 60;
    f.setGeometry(0, 0, 800, 600);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, plindertest::kWaitLimitMs));
    ASSERT_TRUE(f.OpenImageFile(dir.path() + "/pic.png"));
    EXPECT_TRUE(frametest::WaitShown(f));

    TSharp_Blur d(f.ToolHost(), sbmSharpenBlur, &f);
    d.setGeometry(0, 0, 960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    // A failed ASSERT inside the lambda leaves only the lambda, so this flag tells the outer
    // function whether the steps reached their end.
    bool ran = false;
    // The timer cannot fire before an event loop runs. OpenFullScreen below provides it, and by
    // then the full-screen window is the active modal one.
    QTimer::singleShot(0, &d, [&] {
        auto* fs = qobject_cast<TEffectsFullScreenPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(fs, nullptr);
        // The deleter accepts the window instead of freeing it. It runs on each way out of the
        // lambda, a failed ASSERT included; otherwise OpenFullScreen would not return and the test
        // would hang.
        std::unique_ptr<QObject, std::function<void(QObject*)>> closer(fs, [fs](QObject*) { fs->accept(); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fs, plindertest::kWaitLimitMs));
        fs->ZoomTo(400);
        TVaruzIrView* view = fs->View();
        const int32_t top = view->ScrollOriginY();
        QLineEdit* edit = d.AmountEdit()->Edit();
        fs->activateWindow();
        edit->setFocus();
        // With the old text selected, the typed digit replaces it, so the wait below can compare
        // with exactly "7".
        edit->selectAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.AmountEdit()->IsEditFocused(); }, plindertest::kWaitLimitMs));
        // The digit after the page key shows that both arrived.
        ASSERT_TRUE(Type({"Next", "7"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "7"; }, plindertest::kWaitLimitMs)) << edit->text().toStdString();
        EXPECT_EQ(view->ScrollOriginY(), top);
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, plindertest::kWaitLimitMs));
        ASSERT_TRUE(Type({"Next"}));
        // Next is the X name of Page Down, so the origin has to grow. The wait is needed because
        // the key arrives through the X server.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->ScrollOriginY() > top; }, plindertest::kWaitLimitMs));
        ran = true;
    });
    d.OpenFullScreen();
    EXPECT_TRUE(ran);
    d.reject();
}

}  // namespace

TEST(EffectsFullScreenOnXDisplay, PageKeysScrollOnlyWhileNoValueIsTyped)
{
    // The second run must stop here, or it would start another session instead of doing the check.
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        PageKeysOnScreen();
        return;
    }
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool"}); !why.empty())
        GTEST_SKIP() << why;
    session.RunSelf(kChildVariable, "EffectsFullScreenOnXDisplay.*");
}

}  // namespace effects_full_screen_xvfb_test
