// Dropping files on the viewer: the first existing file is opened after the drop has returned;
// folders and missing files are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "frame_support.h"
#include "viewer/files/FileDrop.h"

namespace file_drop_test {

namespace {

using namespace frametest;

class FileDropOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid() && other_.isValid());
        for (const char* n : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(SaveSolid(dir_.path() + "/" + n, 20, 20, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(other_.path() + "/x b;$(touch y).png", 20, 20, Qt::blue, "PNG"));
        f_.resize(400, 300);
        f_.show();
    }
    // Sends enter and drop of the paths; true when the drop was accepted.
    bool Drop(const QStringList& paths, bool* enterAccepted = nullptr)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&f_, &enter);
        if (enterAccepted)
            *enterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&f_, &drop);
        return drop.isAccepted();
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_, other_;
    ScriptedFrame f_;
};

TEST_F(FileDropOnFrame, TheFirstDroppedFileOpensWithItsFolder)
{
    bool entered = false;
    ASSERT_TRUE(Drop({dir_.path() + "/b.png", dir_.path() + "/c.png", dir_.path() + "/a.png"}, &entered));
    EXPECT_TRUE(entered);
    TFileDrop& d = *f_.FileDrop();
    EXPECT_EQ(d.PendingDropFile, dir_.path() + "/b.png");
    ASSERT_TRUE(d.DropFileTimer->isActive());
    EXPECT_TRUE(f_.Shown().ShownFile.isEmpty());  // nothing is opened inside the drop itself
    d.DropFileTimerTimer();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().ShownFile, dir_.path() + "/b.png");
    EXPECT_EQ(f_.Files().size(), 3);
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);

    // A name with blanks and shell characters is a name like any other.
    ASSERT_TRUE(Drop({other_.path() + "/x b;$(touch y).png"}));
    d.DropFileTimerTimer();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().ShownFile, other_.path() + "/x b;$(touch y).png");
}

TEST_F(FileDropOnFrame, FoldersAndMissingFilesAreRefused)
{
    bool entered = true;
    EXPECT_FALSE(Drop({dir_.path()}, &entered));
    EXPECT_FALSE(entered);
    EXPECT_FALSE(Drop({dir_.path() + "/missing.png", dir_.path() + "/a.png"}));
    EXPECT_FALSE(f_.FileDrop()->DropFileTimer->isActive());

    // A file that is not a browsable picture goes to the archive opener, which refuses it.
    WriteBytes(dir_.path() + "/notes.txt", "text");
    ASSERT_TRUE(Drop({dir_.path() + "/notes.txt"}));
    f_.FileDrop()->DropFileTimerTimer();
    EXPECT_TRUE(f_.Shown().ShownFile.isEmpty());
    EXPECT_FALSE(f_.ArchiveMode());
}

}  // namespace

}  // namespace file_drop_test
