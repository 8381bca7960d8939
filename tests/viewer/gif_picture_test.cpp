// The picture control in which an animated GIF plays, given one animation after another as a
// step or a reload gives them.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "frame_support.h"
#include "platform/core/Streams.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"
#include "viewer/display/GifPicture.h"
#include "viewer/loading/AnimatedGifDecode.h"

namespace gif_picture_test {

using namespace frametest;

namespace {

// Holds every read made while it is shut, on whatever thread reads.
class ReadGate {
public:
    void Shut()
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        shut_ = false;
        changed_.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(mutex_);
        if (!shut_)
            return;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !shut_; });
    }
    // How many reads have been held.
    int Held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    int held_ = 0;
};

// A GIF's bytes read through the gate.
class GatedStream : public TStream {
public:
    GatedStream(QByteArray bytes, std::shared_ptr<ReadGate> gate) : bytes_(std::move(bytes)), gate_(std::move(gate)) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        gate_->Pass();
        const int64_t n = std::clamp<int64_t>(bytes_.size() - position_, 0, count);
        std::memcpy(buffer, bytes_.constData() + position_, size_t(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : bytes_.size();
        position_ = std::max<int64_t>(0, base + offset);
        return position_;
    }
    int64_t Size() override { return bytes_.size(); }

private:
    QByteArray bytes_;
    std::shared_ptr<ReadGate> gate_;
    int64_t position_ = 0;
};

// The animation as the document's worker hands it over: its first picture composed.
std::shared_ptr<TGifAnimation> Animation(const QByteArray& gif, std::shared_ptr<ReadGate> gate)
{
    auto a = std::make_shared<TGifAnimation>();
    a->name = "test.gif";
    a->source = std::make_unique<TGIFFrameSource>(std::make_unique<GatedStream>(gif, std::move(gate)), 223);
    if (!a->source->Next(a->first))
        return nullptr;
    return a;
}

QByteArray MadeGif(const plindertest::TTempDir& dir, const char* name, const QStringList& colours)
{
    const QString path = QString::fromStdString((dir / name).string());
    QFile f(path);
    if (!MakeAnimatedGif(path, colours) || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace

// A step from one animation to another while the worker still composes the first one's
// pictures: the worker's cancelled job ends, and the second animation plays.
TEST(GifPicture, AnAnimationGivenWhileTheLastOnesPicturesAreComposedPlays)
{
    EnsureApp();
    plindertest::TTempDir dir("gifpicture");
    const QByteArray first = MadeGif(dir, "first.gif", {"red", "blue", "red", "blue", "red", "blue", "red", "blue",
                                                         "red", "blue", "red", "blue"});
    const QByteArray second = MadeGif(dir, "second.gif", {"lime", "yellow", "lime", "yellow"});
    if (first.isEmpty() || second.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    auto gate = std::make_shared<ReadGate>();
    std::shared_ptr<TGifAnimation> held = Animation(first, gate);
    std::shared_ptr<TGifAnimation> next = Animation(second, std::make_shared<ReadGate>());
    ASSERT_TRUE(held && next);

    TGifPicture picture;
    // Left first: a worker still held would keep the picture's teardown waiting.
    struct Opener {
        std::shared_ptr<ReadGate> gate;
        ~Opener() { gate->Open(); }
    } opener{gate};
    picture.resize(100, 80);
    picture.show();
    gate->Shut();
    picture.SetAnimation(held);
    held.reset();
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate->Held() > 0; }));

    picture.SetAnimation(next);
    gate->Open();
    EXPECT_TRUE(plindertest::WaitFor([&] { return picture.ActiveFrame() >= 1; }));
    const QImage shown = picture.grab().toImage();
    const QColor centre = shown.pixelColor(shown.rect().center());
    EXPECT_TRUE(centre == QColor(Qt::green) || centre == QColor(Qt::yellow)) << centre.name().toStdString();
}

}  // namespace gif_picture_test
