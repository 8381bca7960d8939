// Undo on a virtual X display through the program's window and its keys: a 48-megapixel JPEG
// turned three times and made negative (R R R N), then Ctrl+Z, Ctrl+Z and H typed at once. The
// second step's picture lies in its temporary file only; its read back is held on the undo lists'
// worker until the window has been resized from the display and has painted at its new size, so
// the window is seen answering while the step is under way. Let go, the picture is the one turned
// twice, mirrored by the H typed after the steps. The test runs itself again on the display as
// the program, from a fresh private home.
#include "app/MainWindow.h"
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "processing/UndoCopies.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

#include "support/files.h"
#include "support/key_seen.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/worker_gate.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace undo_read_back_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_UNDO_READ_BACK";

using Gate = plindertest::TWorkerGate;

// Notes a paint of the widget at another size than the one it had when made.
class TPaintAtNewSize : public QObject {
public:
    explicit TPaintAtNewSize(QWidget* w) : w_(w), size_(w->size()) { w_->installEventFilter(this); }
    ~TPaintAtNewSize() override { w_->removeEventFilter(this); }
    bool Seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && w_->size() != size_)
            Seen = true;
        return false;
    }

private:
    QWidget* w_;
    QSize size_;
};

// Which of red, green, blue and white the picture's pixel at (x, y) is ('?' for none).
char Quadrant(TIEBitmap* b, int32_t x, int32_t y)
{
    const TRGB* p = b->PixelRGBAddress(x, y);
    const auto high = [](int c) { return c > 190; };
    const auto low = [](int c) { return c < 65; };
    if (high(p->r) && high(p->g) && high(p->b))
        return 'w';
    if (high(p->r) && low(p->g) && low(p->b))
        return 'r';
    if (low(p->r) && high(p->g) && low(p->b))
        return 'g';
    if (low(p->r) && low(p->g) && high(p->b))
        return 'b';
    return '?';
}

// The picture's quadrants, top left, top right, bottom left, bottom right.
std::string Quadrants(TIEBitmap* b)
{
    const int32_t w = b->Width(), h = b->Height();
    return {Quadrant(b, w / 4, h / 4), Quadrant(b, 3 * w / 4, h / 4), Quadrant(b, w / 4, 3 * h / 4),
            Quadrant(b, 3 * w / 4, 3 * h / 4)};
}

// Types keys into the window and waits until the display has taken them.
void Type(WId win, const QString& keys)
{
    QProcess script;
    plindertest::TypeKeysInto(script, win, keys);
    ASSERT_TRUE(script.waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_EQ(script.exitCode(), 0);
}

// In the child, on the display.
void UndoWhileTheWindowAnswers()
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr && form.FormReady; }));
    TFImageViewer& v = *form.Viewer;
    TUndoCopies& copies = v.Undo().UndoCopies();
    Gate gate;
    struct Release {
        TMForm& form;
        Gate& gate;
        TUndoCopies& copies;
        ~Release()
        {
            gate.Open();
            plindertest::WaitFor([&] { return !form.Viewer->Document().Reads().Busy(); });
            copies.SetWorkerGate(nullptr);
            form.close();
        }
    } release{form, gate, copies};
    const QString path = plindertest::ChildSessionFolder("pics") + "/q.jpg";
    ASSERT_EQ(form.OpenTargetPath(path, false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile == path; }));
    TIEBitmap* b = v.VaruzIr->GetIEBitmap();
    ASSERT_TRUE(plindertest::WaitFor([&] { return b->Width() == 8000 && !v.Document().Commands().Waiting(); }));
    ASSERT_EQ(Quadrants(b), "rgbw");

    Type(form.winId(), QStringLiteral("r r r n"));
    const auto idle = [&] { return !v.Document().Reads().Busy() && !v.Document().Commands().Waiting(); };
    ASSERT_TRUE(plindertest::WaitFor([&] { return v.Undo().UndoCount() == 4 && idle(); }));
    ASSERT_EQ(b->Width(), 6000);
    // Every step's copy in its file: the one before the last lies there only.
    copies.WaitIdle();
    copies.SetWorkerGate([&gate] { gate.Pass(); });

    const plindertest::TKeySeen mirror(Qt::Key_H);
    Type(form.winId(), QStringLiteral("ctrl+z ctrl+z h"));
    ASSERT_TRUE(plindertest::WaitFor([&] { return mirror.Seen || v.Undo().UndoCount() < 3; }));
    // The first step came from memory; the second waits for its read, the H behind it.
    ASSERT_EQ(v.Undo().UndoCount(), 3) << "the second step was taken on the window's thread";
    EXPECT_EQ(v.Undo().RedoCount(), 1);
    EXPECT_TRUE(v.Document().Reads().Busy());
    EXPECT_EQ(v.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);

    // The window answers the display meanwhile: resized, it paints at its new size.
    const TPaintAtNewSize paint(v.VaruzIr->viewport());
    QProcess resize;
    resize.start("xdotool", {"windowsize", QString::number(form.winId()), "700", "520"});
    ASSERT_TRUE(resize.waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_TRUE(plindertest::WaitFor([&] { return paint.Seen; })) << "no paint at the new size";
    EXPECT_EQ(v.Undo().UndoCount(), 3);
    EXPECT_EQ(b->Height(), 8000) << "the picture changed while its step was still read";

    gate.Open();
    ASSERT_TRUE(plindertest::WaitFor(idle));
    // Turned twice and mirrored; the H is a new step after the two taken back.
    EXPECT_EQ(b->Width(), 8000);
    EXPECT_EQ(Quadrants(b), "bwrg");
    EXPECT_EQ(v.Undo().UndoCount(), 3);
    EXPECT_EQ(v.Undo().RedoCount(), 0);
    EXPECT_NE(v.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
}

}  // namespace

TEST(UndoOnXDisplay, AStepReadBackFromItsFileLeavesTheWindowAnswering)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        UndoWhileTheWindowAnswers();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    const std::string pics = plindertest::Quote(session.Pics.toStdString());
    plindertest::Run("cd " + pics + " && convert -size 4000x3000 xc:red xc:'#00FF00' +append "
                     "\\( -size 4000x3000 xc:blue xc:white +append \\) -append -quality 90 q.jpg");
    ASSERT_TRUE(QFileInfo::exists(session.Pics + "/q.jpg"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.BestFitWhenOpen = 1;
    settings.FirstTimeInFullScreen = false;
    settings.RemindChanges = false;  // the window closes on its edits without a question
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "UndoOnXDisplay.AStepReadBackFromItsFileLeavesTheWindowAnswering");
}

}  // namespace undo_read_back_xvfb_test
