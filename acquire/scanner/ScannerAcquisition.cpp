#include "acquire/scanner/ScannerAcquisition.h"

#include "acquire/scanner/AcquireLog.h"
#include "acquire/scanner/SaneSourceManager.h"
#include "acquire/scanner/TwainCapabilities.h"
#include "acquire/scanner/TwainSession.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/PlatformServices.h"
#include "io/TIETWainParams.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TReceivedPage {
    std::unique_ptr<TIEBitmap> Bitmap;
    TIOParamsVals Params;
};

// Page bitmaps the interface thread is done with, for the next pages (and one for the next
// scan): fresh memory costs a clearing of every page. At most two pages wait for the interface thread: a
// scanner faster than the window waits for it instead of filling the memory.
class TPagePool {
public:
    void Begin()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = 0;
    }
    // Between scans one page's worth is kept.
    void End()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pool_.size() > 1)
            pool_.resize(1);
    }
    // A page went to the interface thread.
    void Sent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiting_;
    }
    // The interface thread is done with a page.
    void Give(std::unique_ptr<TIEBitmap> bitmap)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_ > 0)
                --waiting_;
            if (bitmap && pool_.size() < 3)
                pool_.push_back(std::move(bitmap));
        }
        changed_.notify_all();
    }
    // A bitmap for the next page, once fewer than two wait; nullptr: make a new one.
    std::unique_ptr<TIEBitmap> Take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ < 2; });
        if (pool_.empty())
            return nullptr;
        std::unique_ptr<TIEBitmap> b = std::move(pool_.back());
        pool_.pop_back();
        return b;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    std::vector<std::unique_ptr<TIEBitmap>> pool_;
};

// The values the session writes into a page's record.
void CopyPageValues(const TIOParamsVals& from, TIOParamsVals& to)
{
    to.BITSPERSAMPLE = from.BITSPERSAMPLE;
    to.SAMPLESPERPIXEL = from.SAMPLESPERPIXEL;
    to.SetDpiX(from.DPIX);
    to.SetDpiY(from.DPIY);
    to.WIDTH = from.WIDTH;
    to.HEIGHT = from.HEIGHT;
    to.FILENAME = from.FILENAME;
}

// While the source works only the window that scans takes input, as a modal dialog would have
// it; the windows it owns (a progress window) stay with it. Its owners stay enabled too: a window
// disabled disables the windows it owns, and they take no input while it is modal anyway.
class TOtherWindowsDisabled {
public:
    explicit TOtherWindowsDisabled(QWidget* scanning)
    {
        QWidget* keep = scanning != nullptr ? scanning->window() : QApplication::activeWindow();
        auto related = [keep](QWidget* w) {
            for (QWidget* o = w; o != nullptr; o = o->parentWidget())
                if (o == keep)
                    return true;
            for (QWidget* o = keep; o != nullptr; o = o->parentWidget())
                if (o == w)
                    return true;
            return false;
        };
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (keep != nullptr && related(w))
                continue;
            if (w->isEnabled()) {
                w->setEnabled(false);
                disabled_.push_back(w);
            }
        }
    }
    ~TOtherWindowsDisabled()
    {
        for (const QPointer<QWidget>& w : disabled_)
            if (w)
                w->setEnabled(true);
    }

private:
    std::vector<QPointer<QWidget>> disabled_;
};

}  // namespace

bool IERunScannerAcquisition(const TIETWainAcquireRequest& r)
{
    if (r.Params == nullptr || !r.Page)
        return false;
    std::atomic<bool> ownFlag{false};
    std::atomic<bool>* aborting = r.Aborting != nullptr ? r.Aborting : &ownFlag;
    QObject receiver;
    QEventLoop loop;
    bool finished = false;
    bool result = false;
    auto checkCancel = [aborting] {
        if (aborting->load())
            IESaneCancelScans();
    };

    // Runs on the session's thread from here on.
    twain::TIETWainProgress progress;
    progress.Aborting = aborting;
    progress.Event = [&](void*, int32_t percent) {
        PostHandedOff(&receiver, [&r, percent, checkCancel] {
            if (r.OnProgress)
                r.OnProgress(percent);
            checkCancel();
        });
    };
    std::unique_ptr<TReceivedPage> current;
    static TPagePool pool;
    auto callback = [&current](TIEBitmap* page, TIOParamsVals*& params) {
        current = std::make_unique<TReceivedPage>();
        current->Bitmap = std::make_unique<TIEBitmap>();
        current->Bitmap->AssignTaking(page);
        params = &current->Params;
    };
    auto pageDone = [&](TIOParamsVals*) {
        std::shared_ptr<TReceivedPage> page(current.release());
        if (!page)
            return;
        pool.Sent();
        PostHandedOff(&receiver, [&r, page, checkCancel] {
            TIOParamsVals* record = nullptr;
            GuardHandler(lcAcquire(), "page of a scan", [&] { r.Page(page->Bitmap.get(), page->Params, record); });
            if (record != nullptr)
                CopyPageValues(page->Params, *record);
            pool.Give(std::move(page->Bitmap));
            checkCancel();
        });
    };

    TOtherWindowsDisabled modal(static_cast<QWidget*>(r.OwnerWindow));
    pool.Begin();
    std::thread worker([&] {
        bool ok = false;
        GuardThread(lcAcquire(), "scanner acquisition", [&] {
            ok = twain::IETW_Acquire(nullptr, true, r.Params, r.NativePixelFormat, r.OwnerWindow, &r.Params->Session,
                                     &progress, nullptr, callback, pageDone, [] { return pool.Take(); });
        });
        // Posted after every page: the loop ends once they are all in.
        PostHandedOff(&receiver, [&, ok] {
            result = ok;
            finished = true;
            loop.quit();
        });
    });
    // A flag raised by something other than a page or progress handler (a cancel button).
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, checkCancel);
    watch.start(100);
    if (!finished)
        loop.exec();
    worker.join();
    pool.End();
    return result;
}

void IEAddScannerLayer(TIEPlatformServices& services)
{
    twain::IETW_SetSourceManager(IESaneDSMEntry);
    services.TWain.GetSourceList = [](std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parent) {
        return twain::IETW_GetSourceList(list, session, parent);
    };
    services.TWain.GetCapabilities = [](TIETWainParams& params, void* record, void* parent, TIETWainSession* session) {
        return twain::IETW_GetCapabilities(&params, static_cast<TIETWainCapabilities*>(record), false, parent, session);
    };
    services.TWain.FreeResources = [](TIETWainSession* session, void* parent) { twain::IETW_FreeResources(session, parent); };
    services.TWainAcquire = IERunScannerAcquisition;
}
