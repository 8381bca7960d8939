// Files that another program is still writing, met by the viewer's loads: the shown file and the
// neighbour's prefetch wait while the writer holds the file open or the file still grows, then
// read it whole; a file whose writer never lets go is read as it is after the waits. The waits'
// seconds and moments are the test's own, and "the other program" is the test writing the file.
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
#include <vector>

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

// A file that "another program" is writing, until the wait's tick number finishAt, which
// writes the rest and lets go. One that holds the file writes its first half and keeps it open
// for writing; one that lets go between its writes writes a part at a time: the first, one in
// the moment between the wait's two first looks, and one at each tick up to finishAt.
class TWrittenFile {
public:
    TWrittenFile(const QString& path, const QByteArray& bytes, int finishAt, bool holds)
        : path_(QFile::encodeName(path)), finishAt_(finishAt), holds_(holds)
    {
        const int parts = holds ? 2 : finishAt + 2;
        const qsizetype part = bytes.size() / parts;
        for (int i = 1; i < parts; ++i)
            parts_.push_back(bytes.mid(i * part, i + 1 < parts ? part : -1));
        if (holds)
            parts_.insert(parts_.begin(), QByteArray());  // nothing in the moment
        fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::write(fd_, bytes.constData(), size_t(part)), part);
        if (!holds)
            CloseLocked();
    }
    ~TWrittenFile() { LetGo(); }
    // The moment between the two first looks (on a worker).
    void Moment()
    {
        std::lock_guard lock(mutex_);
        if (!momentGone_) {
            momentGone_ = true;
            Add(parts_.front());
        }
    }
    // One second of a wait has passed (on a worker).
    void Tick()
    {
        std::lock_guard lock(mutex_);
        ++ticks_;
        if (holds_ ? ticks_ == finishAt_ : ticks_ <= finishAt_)
            Add(parts_[holds_ ? 1 : size_t(ticks_)]);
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
    void Add(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        const int fd = holds_ ? fd_ : ::open(path_.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        if (!holds_)
            ::close(fd);
    }
    void CloseLocked()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    std::mutex mutex_;
    QByteArray path_;
    std::vector<QByteArray> parts_;  // the moment's, then the ticks'
    int finishAt_;
    bool holds_;
    bool momentGone_ = false;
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
        SetFileWaitMoment([this](const std::atomic<bool>*) {
            std::lock_guard lock(mutex_);
            if (written_)
                written_->Moment();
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
        SetFileWaitMoment(nullptr);
    }
    TWrittenFile& Writing(const QString& path, int finishAt, bool holds = true)
    {
        std::lock_guard lock(mutex_);
        written_ = std::make_unique<TWrittenFile>(path, TwoBandPng(), finishAt, holds);
        return *written_;
    }

    // a.png shown, then w/name, which is written until the tick finishAt; in a folder of its
    // own, so that no prefetch reads it first.
    TWrittenFile& ShowWhileWritten(int finishAt, bool holds = true, const QString& name = "b.png")
    {
        EXPECT_TRUE(f_->OpenImageFile(d_ + "a.png"));
        EXPECT_TRUE(WaitShown(*f_, plindertest::kWaitLimitMs));
        TWrittenFile& file = Writing(d_ + "w/" + name, finishAt, holds);
        f_->ShowImageFile(d_ + "w/" + name, 0, 0, QString());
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

// The last write comes at the second tick; the look after the third finds the file as it was.
TEST_F(FilesInUse, TheShownFileIsReadWholeOnceItsWriterLetsGo)
{
    for (const bool holds : {true, false}) {
        TWrittenFile& file = ShowWhileWritten(2, holds, holds ? "held.png" : "let-go.png");
        EXPECT_EQ(file.Ticks(), 3) << holds;
        EXPECT_FALSE(f_->Shown().LoadFailed) << holds;
        EXPECT_TRUE(BlueAtTheBottom(f_->VaruzIr->GetIEBitmap())) << holds;
    }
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
