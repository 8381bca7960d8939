// Files that another program is still writing, met by the viewer's loads: the shown file and the
// neighbour's prefetch wait while the writer holds the file open, then read it whole; a file
// whose writer never lets go is read as it is after the waits. The waits' seconds are the
// test's own ticks, and "the other program" is the test holding the file open for writing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "frame_support.h"
#include "shell/FileHelpers.h"
#include "support/wait_limit.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace files_in_use_test {

using namespace frametest;

namespace {

// A PNG of 64 x 48, red above and blue below: a picture cut short lacks its blue rows.
QByteArray TwoBandPng()
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 24; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// A file that "another program" is writing: its first half written and the file held open for
// writing, until the wait's tick number finishAt, which writes the rest and lets go.
class TWrittenFile {
public:
    TWrittenFile(const QString& path, const QByteArray& bytes, int finishAt) : rest_(bytes.mid(bytes.size() / 2)),
                                                                                finishAt_(finishAt)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        const QByteArray head = bytes.left(bytes.size() / 2);
        EXPECT_EQ(::write(fd_, head.constData(), size_t(head.size())), head.size());
    }
    ~TWrittenFile() { LetGo(); }
    // One second of a wait has passed (on a worker).
    void Tick()
    {
        std::lock_guard lock(mutex_);
        if (++ticks_ == finishAt_ && fd_ >= 0) {
            EXPECT_EQ(::write(fd_, rest_.constData(), size_t(rest_.size())), rest_.size());
        }
        if (ticks_ >= finishAt_)
            CloseLocked();
    }
    int Ticks()
    {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    void LetGo()
    {
        std::lock_guard lock(mutex_);
        CloseLocked();
    }

private:
    void CloseLocked()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::mutex mutex_;
    QByteArray rest_;
    int finishAt_;
    int fd_ = -1;
    int ticks_ = 0;
};

bool BlueAtTheBottom(TIEBitmap* b)
{
    if (!b || b->Width() != 64 || b->Height() != 48 || b->PixelFormat() != ie24BGR)
        return false;
    const TRGB* p = b->PixelRGBAddress(32, 47);
    return p->b > 200 && p->r < 60;
}

class FilesInUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(QDir().mkpath(d_ + "w"));
        ASSERT_TRUE(SaveSolid(d_ + "a.png", 40, 30, Qt::green, "PNG"));
        SetFileWaitTick([this](const std::atomic<bool>*) {
            std::lock_guard lock(mutex_);
            if (written_)
                written_->Tick();
            return true;
        });
        f_ = std::make_unique<ScriptedFrame>();
        f_->resize(800, 600);
        f_->show();
    }
    void TearDown() override
    {
        f_.reset();  // its workers stop before the tick goes
        SetFileWaitTick(nullptr);
    }
    TWrittenFile& Writing(const QString& path, int finishAt)
    {
        std::lock_guard lock(mutex_);
        written_ = std::make_unique<TWrittenFile>(path, TwoBandPng(), finishAt);
        return *written_;
    }

    // a.png shown, then w/b.png, which is written until the tick finishAt; in a folder of its
    // own, so that no prefetch reads it first.
    TWrittenFile& ShowWhileWritten(int finishAt)
    {
        EXPECT_TRUE(f_->OpenImageFile(d_ + "a.png"));
        EXPECT_TRUE(WaitShown(*f_, plindertest::kWaitLimitMs));
        TWrittenFile& file = Writing(d_ + "w/b.png", finishAt);
        f_->ShowImageFile(d_ + "w/b.png", 0, 0, QString());
        EXPECT_TRUE(WaitShown(*f_, plindertest::kWaitLimitMs));
        return file;
    }

    QTemporaryDir dir_;
    QString d_;
    std::mutex mutex_;
    std::unique_ptr<TWrittenFile> written_;
    std::unique_ptr<ScriptedFrame> f_;
};

}  // namespace

TEST_F(FilesInUse, TheShownFileIsReadWholeOnceItsWriterLetsGo)
{
    TWrittenFile& file = ShowWhileWritten(2);
    EXPECT_EQ(file.Ticks(), 2);
    EXPECT_FALSE(f_->Shown().LoadFailed);
    EXPECT_TRUE(BlueAtTheBottom(f_->VaruzIr->GetIEBitmap()));
}

TEST_F(FilesInUse, AFileWhoseWriterNeverLetsGoIsReadAsItIsAfterEightSeconds)
{
    TWrittenFile& file = ShowWhileWritten(1000);
    EXPECT_EQ(file.Ticks(), 8);
    EXPECT_EQ(f_->Shown().CurrentFile, d_ + "w/b.png");
}

TEST_F(FilesInUse, TheNeighbourIsPrefetchedWholeOnceItsWriterLetsGo)
{
    ASSERT_TRUE(SaveSolid(d_ + "w/a.png", 40, 30, Qt::green, "PNG"));
    TWrittenFile& file = Writing(d_ + "w/b.png", 2);
    ASSERT_TRUE(f_->OpenImageFile(d_ + "w/a.png"));
    ASSERT_TRUE(WaitShown(*f_, plindertest::kWaitLimitMs));
    // The step to a.png asked for its neighbour's prefetch.
    TViewerPrefetch& p = f_->Prefetch();
    ASSERT_TRUE(plindertest::WaitFor(
        [&] { return p.CachedNextFile() == d_ + "w/b.png" && !p.PrefetchBusy() && file.Ticks() >= 2; }, plindertest::kWaitLimitMs));
    EXPECT_TRUE(BlueAtTheBottom(p.PrefetchBitmap()));
}

}  // namespace files_in_use_test
