// End typed on a virtual X display onto a JPEG that another program has begun to write and still
// holds: the window keeps the picture it shows, names the file it waits for (in the status bar,
// or in full screen, which hides the bar, in the notice over the picture) and shows the wait
// cursor over the picture. The writer lets go during the wait, or only once
// the wait has given up and the part written was read; either way the whole picture comes, and
// the status line gives the size and time of the file as read for it, not those of the part
// the folder's list saw. The test runs itself again on the display as the program, from a fresh
// private home; it is the writer, and its own tick stands for the wait's seconds.
#include "app/FullScreenWindow.h"
#include "app/MainWindow.h"
#include "imaging/TIEBitmap.h"
#include "shell/FileHelpers.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "viewer/display/ViewerStatus.h"
#include "views/ImageView.h"

#include "support/files.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace file_in_use_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_FILE_IN_USE_END";

// The other program: writes the first part of the file and holds it open for writing; the rest
// comes with Finish, which gives the file its last time and lets go.
class TWriter {
public:
    TWriter(const QString& path, const QByteArray& bytes, qsizetype cut, const QDateTime& partTime)
        : bytes_(bytes), cut_(cut)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::write(fd_, bytes.constData(), size_t(cut)), cut);
        SetTime(partTime);
    }
    ~TWriter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Finish(const QDateTime& time)
    {
        ASSERT_GE(fd_, 0);
        EXPECT_EQ(::write(fd_, bytes_.constData() + cut_, size_t(bytes_.size() - cut_)), bytes_.size() - cut_);
        SetTime(time);
        ::close(fd_);
        fd_ = -1;
    }

private:
    void SetTime(const QDateTime& time)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(time.toSecsSinceEpoch()), 0}};
        EXPECT_EQ(::futimens(fd_, times), 0);
    }
    QByteArray bytes_;
    qsizetype cut_;
    int fd_ = -1;
};

// The seconds of the waits for a file in use: each one lasts until the test lets them go; then
// they pass at once, or (giveUp) the wait ends as after its last second.
class TWaitSeconds {
public:
    TWaitSeconds()
    {
        SetFileWaitTick([this](const std::atomic<bool>* stop) {
            std::unique_lock lock(mutex_);
            while (!released_ && !(stop && stop->load()))
                changed_.wait_for(lock, std::chrono::milliseconds(50));
            return released_ && !giveUp_;
        });
        SetFileWaitMoment([](const std::atomic<bool>*) { return true; });
    }
    ~TWaitSeconds()
    {
        Release(true);
        SetFileWaitTick(nullptr);
        SetFileWaitMoment(nullptr);
    }
    void Release(bool giveUp)
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        giveUp_ = giveUp;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false, giveUp_ = false;
};

QString Digits(const QString& text)
{
    QString d;
    for (const QChar c : text)
        if (c.isDigit())
            d += c;
    return d;
}

// The whole picture: its lower half (blue) has come too.
bool WholePicture(TIEBitmap* b)
{
    if (!b || b->Width() < 2 || b->Height() < 2 || b->PixelFormat() != ie24BGR)
        return false;
    const TRGB* p = b->PixelRGBAddress(b->Width() / 2, b->Height() - 1);
    return p->b > 200 && p->r < 60 && p->g < 60;
}

struct TRoad {
    const char* folder;  // under the session's pictures
    // The writer lets go only after the wait has ended and the part written was read.
    bool giveUp;
    // Return has put the window into full screen before End.
    bool fullScreen;
};

// In the child, on the display: the window on a.jpg of the road's folder; End onto z.jpg, which
// the test writes.
void EndOntoAFileBeingWritten(const TRoad& road)
{
    const bool giveUp = road.giveUp;
    plindertest::EnsureApp();
    const QString pics = plindertest::ChildSessionFolder("pics");
    const QString dir = pics + "/" + road.folder;
    const QString z = dir + "/z.jpg";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"a.jpg", "m.jpg"})
        ASSERT_TRUE(QFile::copy(pics + "/" + name, dir + "/" + name));
    const QByteArray bytes = plindertest::ReadAll(pics + "/z-whole.jpg");
    ASSERT_GT(bytes.size(), 10000);
    const QDateTime partTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    const QDateTime wholeTime(QDate(2020, 5, 6), QTime(7, 8, 9));
    TWaitSeconds seconds;
    // A third of the file, listed with the folder as it is then.
    TWriter writer(z, bytes, bytes.size() / 3, partTime);

    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr && form.FormReady; }));
    TFImageViewer& v = *form.Viewer;
    struct Close {
        TMForm& form;
        ~Close() { form.close(); }
    } close{form};
    ASSERT_EQ(form.OpenTargetPath(dir + "/a.jpg", false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile.endsWith("a.jpg"); }));

    // End typed into the window keysTo onto z.jpg: the wait, named where the user looks, and
    // then the file as read.
    const auto endOntoZ = [&](WId keysTo) {
        QProcess script;
        plindertest::TypeKeysInto(script, keysTo, "End");
        ASSERT_TRUE(script.waitForStarted());

        // The window waits for z.jpg and says so where the user looks; a.jpg stays on screen
        // meanwhile.
        QStatusBar* bar = form.TBXStatusBar1;
        QLabel* notice = v.Status().ProcessingPanel();
        const auto named = [&] {
            return road.fullScreen ? notice->isVisible() && notice->text().contains("z.jpg")
                                   : bar->isVisible() && bar->currentMessage().contains("z.jpg");
        };
        ASSERT_TRUE(plindertest::WaitFor([&] {
            return named() && v.VaruzIr->viewport()->cursor().shape() == Qt::WaitCursor;
        })) << "the status bar says \"" << bar->currentMessage().toStdString() << "\", the notice \""
            << notice->text().toStdString() << "\" (" << (notice->isVisible() ? "shown" : "hidden")
            << "), the window shows " << v.Shown().CurrentFile.toStdString();
        EXPECT_TRUE(v.Shown().ShownFile.endsWith("a.jpg"));
        EXPECT_EQ(v.Document().LoadingPath(), z);
        ASSERT_TRUE(plindertest::WaitFor([&] { return script.state() == QProcess::NotRunning; }));
        EXPECT_EQ(script.exitCode(), 0);

        if (giveUp) {
            // The part written so far is read and shown.
            seconds.Release(true);
            ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile == z; }));
            EXPECT_FALSE(WholePicture(v.VaruzIr->GetIEBitmap()));
            writer.Finish(wholeTime);
        } else {
            writer.Finish(wholeTime);
            seconds.Release(false);
        }

        // The whole picture, and the status line of the file as read for it.
        const QString kb = QString::number((bytes.size() + 1023) / 1024);
        const QString date = wholeTime.toString("yyyy-MM-dd HH:mm:ss");
        QLabel* const* panels = form.StatusPanels;
        EXPECT_TRUE(plindertest::WaitFor([&] {
            return !v.Document().Loading() && v.Shown().ShownFile == z && WholePicture(v.VaruzIr->GetIEBitmap()) &&
                   Digits(panels[1]->text()) == kb && panels[2]->text() == date;
        })) << "the status line gives " << panels[1]->text().toStdString() << " and " << panels[2]->text().toStdString()
            << " for a file of " << kb.toStdString() << " KB written " << date.toStdString();
        EXPECT_FALSE(bar->currentMessage().contains("z.jpg"));
        EXPECT_FALSE(notice->isVisible() && notice->text().contains("z.jpg"));
        EXPECT_NE(v.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
    };
    if (!road.fullScreen) {
        endOntoZ(form.winId());
        return;
    }
    // Full screen is modal: its window runs a loop of its own until it closes, and the road goes
    // on inside that loop once the window is up.
    bool done = false;
    QTimer up;
    QObject::connect(&up, &QTimer::timeout, &form, [&] {
        if (!form.InFullScreen || !form.FullScreenWin || !form.FullScreenWin->Activated() ||
            form.FullScreenTimer->isActive())
            return;
        up.stop();
        endOntoZ(form.FullScreenWin->winId());
        form.BntExitClick();
        done = true;
    });
    up.start(10);
    QProcess enter;
    plindertest::TypeKeysInto(enter, form.winId(), "Return");
    ASSERT_TRUE(plindertest::WaitFor([&] {
        return done && !form.InFullScreen && !form.FullScreenWin && enter.state() == QProcess::NotRunning;
    })) << "full screen did not come or did not end";
    EXPECT_EQ(enter.exitCode(), 0);
}

}  // namespace

TEST(FileInUseOnXDisplay, EndOntoAJpegAnotherProgramWritesShowsTheWaitAndThenTheFileAsRead)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        const TRoad roads[] = {
            {"during", false, false},
            {"after", true, false},
            {"full", false, true},
        };
        for (const TRoad& road : roads) {
            SCOPED_TRACE(std::string(road.folder) + (road.giveUp ? ": the writer lets go after the wait, the part read"
                                                                 : ": the writer lets go during the wait") +
                         (road.fullScreen ? ", in full screen" : ", in the window"));
            EndOntoAFileBeingWritten(road);
        }
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    // z.jpg is red above and blue below, large enough to be shown reduced first.
    const std::string pics = plindertest::Quote(session.Pics.toStdString());
    plindertest::Run("cd " + pics + " && convert -size 64x48 xc:red a.jpg && convert -size 64x48 xc:green m.jpg && "
                     "convert -size 3000x1000 xc:red -size 3000x1000 xc:blue -append -interlace none z-whole.jpg");
    ASSERT_TRUE(QFileInfo::exists(session.Pics + "/z-whole.jpg"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.BestFitWhenOpen = 1;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "FileInUseOnXDisplay.*");
}

}  // namespace file_in_use_xvfb_test
