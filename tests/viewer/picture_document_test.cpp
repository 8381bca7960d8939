// The shown picture's load on the document's worker, as the user meets it through the frame:
// a load held on its worker leaves the window answering, a newer step overtakes it (its result
// never comes on screen) and a further key goes on from the newest step; a file that cannot be
// read shows the frame's message as any other. A JPEG is decoded at its view's scale with one
// read of its header, and the document keeps the shown picture's parameters and undo lists.
#include "frame_support.h"

#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "shell/FileHelpers.h"
#include "support/files.h"
#include "viewer/editing/ViewerTransforms.h"

#include <QPaintEvent>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>

namespace picture_document_test {

using namespace frametest;

namespace {

class PictureDocumentOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::red};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(SaveSolid(d_ + QStringLiteral("p%1.png").arg(i), 64, 48, colours[i], "PNG"));
        WriteBytes(d_ + "q.jpg", QByteArray("not a picture at all"));
        f_.Settings->RepeatMode = false;
        f_.resize(400, 300);
        f_.show();
    }
    QString Shown() const { return QFileInfo(f_.Shown().CurrentFile).fileName(); }
    // The held file's result has come back and gone the way of a stale one.
    void FinishHeld(LoadGate& gate)
    {
        gate.Open();
        f_.Document().WaitForWorkers();
        QCoreApplication::processEvents();
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

}  // namespace

TEST_F(PictureDocumentOnFrame, TheWindowAnswersWhileALoadIsHeld)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    LoadGate gate(f_, d_ + "p1.png");
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    ASSERT_TRUE(f_.Document().Loading());

    // A repaint asked for meanwhile is painted, with the picture the user still sees.
    PaintCounter counter;
    f_.VaruzIr->viewport()->installEventFilter(&counter);
    f_.VaruzIr->viewport()->update();
    EXPECT_TRUE(plindertest::WaitFor([&] { return counter.paints > 0; }));
    f_.VaruzIr->viewport()->removeEventFilter(&counter);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');
    EXPECT_TRUE(f_.Document().Loading());

    gate.Open();
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Shown(), "p1.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
}

// Right twice while the first step's picture is held: the second goes on from the first and
// is shown. Back to the held file: its new request is shown, and the held one, stopped, never
// comes on screen, not even after its worker has ended.
TEST_F(PictureDocumentOnFrame, ANewerStepOvertakesAHeldLoad)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    LoadGate gate(f_, d_ + "p1.png");
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Shown(), "p2.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');

    QTest::keyClick(f_.VaruzIr, Qt::Key_Left);
    ASSERT_TRUE(WaitShown(f_));
    FinishHeld(gate);
    EXPECT_EQ(Shown(), "p1.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_FALSE(f_.Message()->isVisible());
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
    EXPECT_FALSE(f_.Document().Loading());
}

// Stale results in both directions between a picture and a file that cannot be read: the
// newest request alone decides what is shown and whether the message is up.
TEST_F(PictureDocumentOnFrame, TheNewestRequestAloneDecidesPictureOrMessage)
{
    struct Case {
        const char* held;
        const char* newest;
        bool failed;
        char colour;
    };
    const Case cases[] = {{"p1.png", "q.jpg", true, '?'}, {"q.jpg", "p1.png", false, 'g'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
        ASSERT_TRUE(WaitShown(f_));
        LoadGate gate(f_, d_ + c.held);
        f_.ShowImageFile(d_ + c.held, 0, 0, QString());
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        f_.ShowImageFile(d_ + c.newest, 0, 0, QString());
        ASSERT_TRUE(WaitShown(f_));
        FinishHeld(gate);
        EXPECT_EQ(Shown(), c.newest);
        EXPECT_EQ(f_.Shown().LoadFailed, c.failed);
        EXPECT_EQ(f_.Message()->isVisible(), c.failed);
        if (c.failed) {
            EXPECT_EQ(f_.Message()->text(), QStringLiteral("Failed to read the file."));
            EXPECT_TRUE(f_.VaruzIr->IsEmpty());
            EXPECT_EQ(f_.Shown().InfoWidth, 0);
        } else {
            EXPECT_EQ(Dominant(CentreColour(f_)), c.colour);
            EXPECT_EQ(f_.Shown().InfoWidth, 64);
        }
    }
}

// A wait on the picture asked for last: the stale result never ends it, the newer request's
// does, once, with its path and whether the read failed; a waiter that has gone is never
// called; with no load pending the wait ends at once with the shown file.
TEST_F(PictureDocumentOnFrame, AWaitOnTheLoadEndsOnceTheNewestPictureIsApplied)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    QStringList heard;
    QObject owner;
    auto note = [&](const char* who) {
        return [&heard, who](const QString& path, bool failed) {
            heard << QStringLiteral("%1 %2 %3").arg(who, QFileInfo(path).fileName()).arg(failed);
        };
    };
    LoadGate gate(f_, d_ + "p1.png");
    f_.ShowImageFile(d_ + "p1.png", 0, 0, QString());
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    f_.Document().WhenApplied(&owner, note("before"));
    f_.ShowImageFile(d_ + "q.jpg", 0, 0, QString());
    f_.Document().WhenApplied(&owner, note("after"));
    {
        QObject gone;
        f_.Document().WhenApplied(&gone, note("gone"));
    }
    ASSERT_TRUE(WaitShown(f_));
    FinishHeld(gate);
    EXPECT_EQ(heard, QStringList({"before q.jpg 1", "after q.jpg 1"}));

    heard.clear();
    f_.ShowImageFile(d_ + "p2.png", 0, 0, QString());
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_TRUE(heard.isEmpty());
    f_.Document().WhenApplied(&owner, note("settled"));
    EXPECT_EQ(heard, QStringList({"settled p2.png 0"}));
}

// ---- The decode of a JPEG ----

namespace {

std::string Tool(const std::string& command)
{
    return plindertest::Run(command + " 2>/dev/null");
}

// The size as another decoder gives it at 1/denominator, before any EXIF turn.
QSize ScaledSize(const QString& jpeg, int denominator)
{
    const std::string pnm = Tool("djpeg -scale 1/" + std::to_string(denominator) + " -pnm " +
                                 plindertest::Quote(jpeg.toStdString()) + " | head -c 32");
    int w = 0, h = 0;
    char magic[3] = {};
    return std::sscanf(pnm.c_str(), "%2s %d %d", magic, &w, &h) == 3 ? QSize(w, h) : QSize();
}

QSize StoredSize(const QString& jpeg)
{
    int w = 0, h = 0;
    const std::string out = Tool("identify -format '%w %h' " + plindertest::Quote(jpeg.toStdString()));
    return std::sscanf(out.c_str(), "%d %d", &w, &h) == 2 ? QSize(w, h) : QSize();
}

int Orientation(const QString& jpeg)
{
    return std::atoi(Tool("exiftool -s3 -n -Orientation " + plindertest::Quote(jpeg.toStdString())).c_str());
}

// How often the file is opened while run runs. The closes are watched too: the system merges
// an event into the same one unread before it.
int OpensDuring(const QString& path, const std::function<void()>& run)
{
    const int fd = inotify_init1(IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) < 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    run();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    close(fd);
    return opens;
}

}  // namespace

// Each JPEG is decoded at the scale its view asks for, upright by its EXIF orientation, with its
// stored size kept for the full-size reload; the file, written a while ago, is opened once to see
// that no other program still writes it (nothing is read), once to find its type and once by the
// decode, so no header is read before the decode's own.
TEST(PictureDecode, AJpegAtItsViewsScaleWithOneHeaderRead)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        int w, h, orientation;
        int viewW, viewH, monW, monH;
        int denominator;  // what the opening scale asks of this view
    };
    const Case cases[] = {
        {"small", 64, 48, 1, 400, 300, 1920, 1080, 1},
        {"half", 1000, 800, 1, 300, 250, 1920, 1080, 2},
        {"quarter-odd", 1001, 801, 1, 200, 150, 300, 200, 4},
        {"turned-half", 1000, 800, 6, 300, 250, 1920, 1080, 2},
        {"turned-small", 64, 48, 8, 400, 300, 1920, 1080, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.path() + "/" + c.name + ".jpg";
        const std::string quoted = plindertest::Quote(file.toStdString());
        Tool("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " gradient:red-blue " + quoted);
        if (c.orientation != 1)
            Tool("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(c.orientation) + " " + quoted);
        const QSize stored = StoredSize(file);
        ASSERT_EQ(stored, QSize(c.w, c.h));
        ASSERT_EQ(Orientation(file) == 0 ? 1 : Orientation(file), c.orientation);
        QSize shown = ScaledSize(file, c.denominator);
        if (c.orientation >= 5)
            shown.transpose();
        // One written a moment ago gets a second look, as its writer may not be done.
        SetFileDateLocal(file, GetFileDateLocal(file) - 1.0 / 24);

        TPictureLoadRequest request;
        request.path = file;
        request.params = std::make_shared<TIOParamsVals>();
        request.params->JPEG_ENABLEADJUSTORIENTATION = true;
        request.scale.vw = c.viewW;
        request.scale.vh = c.viewH;
        request.scale.mw = c.monW;
        request.scale.mh = c.monH;
        const std::atomic<bool> abort{false};
        TPictureLoadResult result;
        const int opens = OpensDuring(file, [&] { result = TPictureDocument::Decode(request, abort); });
        EXPECT_EQ(opens, 3);
        ASSERT_FALSE(result.Failed());
        ASSERT_TRUE(result.picture);
        EXPECT_EQ(QSize(result.picture->Width(), result.picture->Height()), shown);
        EXPECT_EQ(QSize(result.params->JpegStoredWidth, result.params->JpegStoredHeight), stored);
        EXPECT_EQ(result.params->JPEG_SCALE, c.denominator == 4 ? 3 : c.denominator);
        const QSize original = c.denominator == 1 ? QSize(0, 0) : stored;
        EXPECT_EQ(QSize(result.originalWidth, result.originalHeight), original);
        EXPECT_EQ(result.params->EXIF_ORIENTATION, c.orientation);
        EXPECT_FALSE(result.params->JpegScaleChooser);
    }
}

// ---- What the document keeps of the shown picture ----

// The view shows and edits the picture with the document's parameters and undo lists, and a
// frame torn down with a picture on show and an edit made lets go of them cleanly.
TEST(PictureDocumentKeeps, TheShownPicturesParametersAndUndoLists)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/p.jpg";
    Tool("convert -size 120x80 gradient:red-blue " + plindertest::Quote(file.toStdString()));
    ASSERT_EQ(StoredSize(file), QSize(120, 80));
    auto f = std::make_unique<ScriptedFrame>();
    f->resize(400, 300);
    f->show();
    ASSERT_TRUE(f->OpenImageFile(file));
    ASSERT_TRUE(WaitShown(*f));
    TPictureDocument& document = f->Document();
    EXPECT_EQ(document.IO().Params().JpegStoredWidth, 120);
    EXPECT_EQ(document.IO().Params().FILETYPE, ioJPEG);
    EXPECT_EQ(f->VaruzIr->GetIO(), &document.IO());

    ASSERT_TRUE(frametest::TurnAndWait(*f, "R"));
    EXPECT_EQ(document.Processing().UndoCount(), 1);
    EXPECT_EQ(f->VaruzIr->GetIEBitmap()->Width(), 80);
    f->Edits().UndoEdit();
    EXPECT_EQ(document.Processing().UndoCount(), 0);
    EXPECT_EQ(f->VaruzIr->GetIEBitmap()->Width(), 120);
    ASSERT_TRUE(frametest::TurnAndWait(*f, "L"));
    ASSERT_EQ(document.Processing().UndoCount(), 1);
    f.reset();
}

}  // namespace picture_document_test
