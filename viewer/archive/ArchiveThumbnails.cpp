#include "viewer/archive/ArchiveThumbnails.h"

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "io/IEFormats.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// The member's picture decoded for a box of w x h (a JPEG at the largest reduction that still
// covers it) and scaled to fit it; nullptr when it cannot be decoded.
bool IsRawMember(const QString& path)
{
    static const char* const kRaw[] = {".CRW", ".CR2", ".NEF", ".ORF", ".RAF", ".DNG", ".MRW", ".PEF", ".SRF",
                                       ".ARW", ".RW2", ".X3F", ".SR2", ".SRW", ".NRW", ".RWL", ".CR3"};
    const QString ext = ArchiveUpperExtension(path);
    for (const char* r : kRaw)
        if (ext == QLatin1String(r))
            return true;
    return false;
}

std::shared_ptr<TIEBitmap> DecodeThumb(const QByteArray& bytes, int32_t w, int32_t h, const QString& path,
                                       const std::atomic<bool>& stop)
{
    auto decoded = std::make_shared<TIEBitmap>();
    TVaruzIrIO io(decoded.get());
    // A stopped walk gives the processors back within a few rows.
    io.OnProgress = [&io, &stop](void*, int32_t) {
        if (stop)
            io.Aborting = true;
    };
    TIOParamsVals& p = io.Params();
    p.JPEG_ENABLEADJUSTORIENTATION = true;
    p.TiffAutoUpright = true;
    p.JPEG_SCALE = 0;
    p.JPEG_DCTMETHOD = 1;
    p.WIDTH = w;
    p.HEIGHT = h;
    p.FILETYPE = 0;
    TCustomMemoryStream stream(bytes.constData(), bytes.size());
    if (IsRawMember(path)) {
        const QString ext = ArchiveUpperExtension(path).mid(1).toLower();
        const TIEFileFormatInfo* f = IEFindFormatByExtension(ext.toStdString());
        const int32_t format = f && f->FileType >= 4096 ? f->FileType : 4096;  // the plug-in's
        // The camera's embedded thumbnail first, the sensor image at half size when there is none.
        p.SetGetThumbnail(true);
        p.RAW_HALFSIZE = true;
        p.RAW_FOURCOLORRGB = true;
        io.LoadFromStreamFormat(stream, format);
        if (decoded->Width() < 2 && decoded->Height() < 2) {
            stream.SetPosition(0);
            p.SetGetThumbnail(false);
            p.RAW_FOURCOLORRGB = false;
            io.LoadFromStreamFormat(stream, format);
        }
    } else {
        io.LoadFromStream(stream);
    }
    if (io.Aborting || decoded->Width() < 1 || decoded->Height() < 1)
        return nullptr;
    const int32_t sw = decoded->Width(), sh = decoded->Height();
    if ((sw <= w && sh <= h) || decoded->PixelFormat() != ie24BGR)
        return decoded;
    int32_t dw, dh;
    if (int64_t(h) * sw < int64_t(w) * sh) {
        dh = h;
        dw = std::max(1, int32_t(std::lround(double(sw) * h / sh)));
    } else {
        dw = w;
        dh = std::max(1, int32_t(std::lround(double(sh) * w / sw)));
    }
    auto scaled = std::make_shared<TIEBitmap>(dw, dh, ie24BGR);
    if (int64_t(sw) * sh > 479999)
        IEResampleFastLinear(decoded.get(), scaled.get(), nullptr, {});
    else
        IEResampleAbortable(decoded.get(), scaled.get(), rfLanczos3, {}, nullptr, nullptr);  // already on a worker
    return scaled;
}

}  // namespace

// One walk over one folder's members, shared by its workers; it outlives a stop until the last
// of them has put its item down.
struct TArchiveThumbnails::Walk {
    std::atomic<bool> stop{false};
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> done{0};
    // Items whose outcome reached the user-interface thread, which alone touches it. The
    // progress counts these, not done: an item a worker finished is stored only when its queued
    // call runs, so a walk reported whole by done could still lack its last thumbnails.
    int32_t reported = 0;
    TReaderFactory readers;
    std::vector<Item> items;
    QPointer<TVaruzIrMView> grid;  // set in the user-interface thread, only copied by workers
    int32_t boxW = 148, boxH = 114;
    std::mutex lock;  // the walk's position
    std::vector<bool> made;
    int32_t next = 0, lastTop = 0;
};

struct TArchiveThumbnails::Run {
    std::shared_ptr<Walk> walk;
    std::unique_ptr<TIEThreadPool> pool;
};

TArchiveThumbnails::TArchiveThumbnails() = default;

TArchiveThumbnails::~TArchiveThumbnails()
{
    StopAndWait();
}

void TArchiveThumbnails::Start(TReaderFactory readers, std::vector<Item> items, TVaruzIrMView* grid,
                               int32_t boxWidth, int32_t boxHeight, int32_t workers)
{
    Stop();
    Reap(false);
    stored_ = 0;
    auto walk = std::make_shared<Walk>();
    walk->readers = std::move(readers);
    walk->items = std::move(items);
    walk->grid = grid;
    walk->boxW = boxWidth;
    walk->boxH = boxHeight;
    walk->made.assign(walk->items.size(), false);
    walk_ = walk;
    if (walk->items.empty() || !walk->readers)
        return;
    // One processor stays with the user-interface thread, which shows the members meanwhile.
    if (workers <= 0)
        workers = int32_t(std::max(2u, std::thread::hardware_concurrency()) - 1);
    workers = std::min<int32_t>(workers, int32_t(walk->items.size()));
    auto run = std::make_unique<Run>();
    run->walk = walk;
    run->pool = std::make_unique<TIEThreadPool>();
    // Every worker counts before the first starts: one that fails at once must not find itself
    // the last and end the walk while the others are still to start.
    walk->running = workers;
    for (int32_t k = 0; k < workers; ++k)
        if (!run->pool->Add(std::make_unique<TIEBandThread>(0, 0, k, [this, walk](int32_t, int32_t) { Work(walk); })))
            Leave(walk);
    runs_.push_back(std::move(run));
    emit WalkStarted(int32_t(walk->items.size()));
}

void TArchiveThumbnails::Stop()
{
    const bool wasOn = walk_ && !walk_->stop;
    if (walk_)
        walk_->stop = true;
    walk_.reset();
    // The count is the current walk's: a stopped walk's pictures no longer count for the grid.
    stored_ = 0;
    if (wasOn)
        emit WalkStopped();
}

void TArchiveThumbnails::StopAndWait()
{
    Stop();
    Reap(true);
}

void TArchiveThumbnails::Reap(bool all)
{
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (all || (*it)->walk->running.load() == 0) {
            (*it)->walk->stop = true;
            (*it)->pool->WaitAll();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TArchiveThumbnails::Running() const
{
    return walk_ && walk_->running.load() > 0;
}

int32_t TArchiveThumbnails::Done() const
{
    return walk_ ? walk_->done.load() : 0;
}

int32_t TArchiveThumbnails::Total() const
{
    return walk_ ? int32_t(walk_->items.size()) : 0;
}

int32_t TArchiveThumbnails::TakeNext(Walk& walk)
{
    const int32_t total = int32_t(walk.items.size());
    while (!walk.stop) {
        if (Paused || ViewOff) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::lock_guard<std::mutex> lock(walk.lock);
        // The walk jumps to the first visible cell whenever the view has scrolled.
        const int32_t top = TopVisible.load();
        if (top >= 0 && top < total && top != walk.lastTop) {
            walk.lastTop = top;
            walk.next = top;
        }
        for (int32_t n = 0; n < total; ++n) {
            const int32_t i = walk.next;
            if (++walk.next >= total)
                walk.next = 0;
            if (!walk.made[size_t(i)]) {
                walk.made[size_t(i)] = true;
                return i;
            }
        }
        return -1;
    }
    return -1;
}

void TArchiveThumbnails::Leave(const std::shared_ptr<Walk>& walk)
{
    // The last worker out of a walk with items left (no worker could open the archive) ends it:
    // its progress would otherwise wait for ever.
    if (--walk->running == 0 && !walk->stop && walk->done.load() < int32_t(walk->items.size()))
        PostHandedOff(this, [this, alive = std::weak_ptr<Walk>(walk)] {
            const std::shared_ptr<Walk> w = alive.lock();
            if (!w || w != walk_ || w->stop)
                return;
            w->stop = true;
            emit WalkStopped();
        });
}

void TArchiveThumbnails::Work(const std::shared_ptr<Walk>& walk)
{
    struct Ended {
        TArchiveThumbnails* self;
        const std::shared_ptr<Walk>& walk;
        ~Ended() { self->Leave(walk); }
    } ended{this, walk};
    std::unique_ptr<TArchiveReader> reader;
    if (!GuardHandler(lcViewer(), "Work", [&] {
        reader = walk->readers();
    })) {
        reader.reset();
    }
    if (!reader)
        return;  // the cells stay empty
    for (int32_t i = TakeNext(*walk); i >= 0; i = TakeNext(*walk)) {
        std::shared_ptr<TIEBitmap> bmp;
        try {
            QByteArray bytes;
            const Item& item = walk->items[size_t(i)];
            // The listing's index is the member's position in the reader.
            int32_t index = item.Id;
            if (index < 0 || index >= reader->ItemCount() || reader->Item(index).Path != item.Path)
                index = -1;
            TArchiveExtractResult r = TArchiveExtractResult::Failed;
            if (index >= 0 && !walk->stop) {
                const int64_t claimed = reader->Item(index).Size;
                if (claimed <= kArchiveMemberLimit && TLargeExtractionScope::IsLarge(claimed)) {
                    TLargeExtractionScope large(false);
                    if (!walk->stop)
                        r = reader->ExtractItem(index, bytes, kArchiveMemberLimit, &TLargeExtractionScope::GiveUpFlag());
                } else {
                    r = reader->ExtractItem(index, bytes, kArchiveMemberLimit);
                }
            }
            if (r == TArchiveExtractResult::Interrupted) {
                // The shown member needed the memory first: this one is made later.
                std::lock_guard<std::mutex> lock(walk->lock);
                walk->made[size_t(i)] = false;
                continue;
            }
            if (r == TArchiveExtractResult::Ok && !walk->stop)
                bmp = DecodeThumb(bytes, walk->boxW - 2, walk->boxH - 2, item.Path, walk->stop);
        } catch (const std::exception& e) {
            LogCaughtError(lcViewer(), "Work", e);
            bmp.reset();
        }
        ++walk->done;
        if (walk->stop)
            break;
        const QPointer<TVaruzIrMView> grid = walk->grid;
        std::weak_ptr<Walk> alive = walk;
        // A failed item reports its progress too: the walk's end is seen either way.
        PostHandedOff(this, [this, grid, i, bmp, alive] {
            // A stopped walk's pictures are dropped: the grid may hold another folder now.
            const std::shared_ptr<Walk> w = alive.lock();
            if (!w || w != walk_ || w->stop)
                return;
            if (bmp && grid && i < grid->GetImageCount()) {
                GuardHandler(lcViewer(), "Work", [&] {
                    grid->SetImage(i, bmp.get());
                    grid->SetImageUserValue1(i, 1);
                    if (grid->isVisible())
                        grid->viewport()->update();
                });
                ++stored_;
                emit ThumbStored(i);
            }
            emit WalkProgress(++w->reported, int32_t(w->items.size()));
        });
    }
}
