/*
 * Makes the thumbnails of an archive folder on one worker thread: each member is extracted into
 * memory, decoded, scaled to its cell and posted to the grid as a queued call, so the grid's cells
 * are written only on the thread this object belongs to. The reader and the item list are in the
 * worker's use while it runs and are replaced or freed only after a join. A generation number ties
 * each queued picture to its walk.
 */
#include "viewer/ArchiveThumbnails.h"

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/varuzirio.h"
#include "platform/core/Classes.h"
#include "viewer/ArchiveReader.h"
#include "views/ThumbnailGrid.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace {

// The member's picture decoded for a box of w x h (a JPEG at the largest reduction that still
// covers it) and scaled to fit it; nullptr when it cannot be decoded.
std::shared_ptr<TIEBitmap> DecodeThumb(const QByteArray& bytes, int32_t w, int32_t h)
{
    auto decoded = std::make_shared<TIEBitmap>();
    TVaruzIrIO io(decoded.get());
    TIOParamsVals& p = io.Params();
    p.JPEG_ENABLEADJUSTORIENTATION = true;
    p.TiffAutoUpright = true;
    p.JPEG_SCALE = 0;
    p.JPEG_DCTMETHOD = 1;
    p.WIDTH = w;
    p.HEIGHT = h;
    p.FILETYPE = 0;
    TCustomMemoryStream stream(bytes.constData(), bytes.size());
    io.LoadFromStream(stream);
    if (io.Aborting || decoded->Width() < 1 || decoded->Height() < 1)
        return nullptr;
    const int32_t sw = decoded->Width(), sh = decoded->Height();
    // A picture that already fits is not enlarged, and one that is not 24-bit is passed on at its
    // decoded size.
    if ((sw <= w && sh <= h) || decoded->PixelFormat() != ie24BGR)
        return decoded;
    int32_t dw, dh;
    // Compares the two ratios by cross-multiplying in 64 bits. In a 146 x 112 box, 400 x 600 gives
    // 44800 < 87600, so the height is the limit and the result is 75 x 112; 600 x 400 becomes 146
    // x 97.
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
        ResampleTwoPass(decoded.get(), scaled.get(), rfLanczos3);
    return scaled;
}

}  // namespace

TArchiveThumbnails::TArchiveThumbnails() = default;

TArchiveThumbnails::~TArchiveThumbnails()
{
    Stop();
}

void TArchiveThumbnails::Start(std::unique_ptr<TArchiveReader> reader, std::vector<Item> items, TVaruzIrMView* grid,
                               int32_t boxWidth, int32_t boxHeight)
{
    // Assigning to a std::thread that is still joinable ends the program, and the old worker may
    // still be reading the fields set below.
    Stop();
    reader_ = std::move(reader);
    items_ = std::move(items);
    grid_ = grid;
    boxW_ = boxWidth;
    boxH_ = boxHeight;
    stop_ = false;
    finished_ = false;
    done_ = 0;
    ++generation_;
    if (items_.empty() || !reader_) {
        finished_ = true;
        return;
    }
    worker_ = std::thread([this] { Run(); });
}

void TArchiveThumbnails::Stop()
{
    // The flag is not looked at during an extraction or a decode, so the join can last until the
    // member in hand is finished.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    // Pictures still queued for the grid belong to the stopped walk: they are dropped.
    ++generation_;
    reader_.reset();
    items_.clear();
}

void TArchiveThumbnails::Run()
{
    const int32_t total = int32_t(items_.size());
    std::vector<bool> made(size_t(total), false);
    int32_t done = 0, i = 0, lastTop = 0;
    const int generation = generation_;
    while (!stop_ && done < total) {
        if (Paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int32_t top = TopVisible.load();
        // Only a change of the first visible cell moves the walk. With 10 items and a jump to 6 it
        // goes 6 to 9, then 0 to 5, passing over those already made.
        if (top >= 0 && top < total && top != lastTop) {
            lastTop = top;
            i = top;
        }
        if (i < total && !made[size_t(i)]) {
            // Marked before the attempt: a member that fails is not tried again, and the loop
            // still ends, because done counts attempts and not pictures.
            made[size_t(i)] = true;
            ++done;
            done_ = done;
            std::shared_ptr<TIEBitmap> bmp;
            try {
                QByteArray bytes;
                const Item& item = items_[size_t(i)];
                // The listing's index is the member's position in the reader.
                int32_t index = item.Id;
                // The path must match too, or the cell could get another member's picture; on a
                // mismatch it stays empty.
                if (index < 0 || index >= reader_->ItemCount() || reader_->Item(index).Path != item.Path)
                    index = -1;
                if (index >= 0 && reader_->ExtractItem(index, bytes, kArchiveMemberLimit) == TArchiveExtractResult::Ok)
                    bmp = DecodeThumb(bytes, boxW_ - 2, boxH_ - 2);
            } catch (...) {
                bmp.reset();
            }
            if (stop_)
                break;
            if (bmp) {
                QPointer<TVaruzIrMView> grid(grid_);
                const int32_t index = i;
                QMetaObject::invokeMethod(
                    this,
                    [this, grid, index, bmp, generation] {
                        // This runs some time after the decode: the walk may have been stopped,
                        // the grid destroyed or its cells reduced since.
                        if (generation != generation_ || !grid || index >= grid->GetImageCount())
                            return;
                        try {
                            grid->SetImage(index, bmp.get());
                            grid->SetImageUserValue1(index, 1);
                            if (grid->isVisible())
                                grid->viewport()->update();
                        } catch (...) {
                        }
                        emit ThumbStored(index);
                    },
                    Qt::QueuedConnection);
            }
        }
        if (++i >= total)
            i = 0;
    }
    finished_ = true;
}
