// Items, settings, layout, scrolling, image storage and loading of the thumbnail grid.
#include "views/ThumbnailGrid.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/VirtualImageList.h"
#include "platform/core/TBitmap.h"
#include "platform/qt/ThreadHandOff.h"

TVaruzIrMView::TVaruzIrMView(QWidget* parent) : QAbstractScrollArea(parent)
{
    fBackground = 0xF0F0F0;
    setFocusPolicy(Qt::StrongFocus);
    // With these two attributes Qt no longer clears the viewport before a paint, so painting has
    // to cover every pixel itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(180, 90);
    NewStores();
    // Results wake the user-interface thread once per batch: the flag stays set until it ran.
    fLoader = std::make_unique<TIEStarter>([this] {
        // exchange returns the old value, so only the first result since the last pickup posts a
        // call: fifty results that finish before the user-interface thread gets round to them cost
        // one call. TakeLoaderResults clears the flag again.
        if (!fResultsPosted.exchange(true))
            PostHandedOff(this, [this] { TakeLoaderResults(); });
    });
    fLoader->SetPoolSize(fThreadPoolSize);
    fPlayTimer = new QTimer(this);
    fPlayTimer->setSingleShot(true);
    connect(fPlayTimer, &QTimer::timeout, this, [this] { PlayStep(); });
}

// The order matters. fDestroying comes first, so that UpdateEx and TakeLoaderResults return at
// once if anything below reaches them. The loader goes before the items its results are meant for,
// and the two image lists go last because DeleteItemImages still deletes through them.
TVaruzIrMView::~TVaruzIrMView()
{
    fDestroying = true;
    fPlayTimer->stop();
    DeselectNoUpdate();
    fLoader.reset();  // waits for running loads
    fProc.reset();
    fMIO.reset();
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
        DeleteItemImages(**it);
    fItems.clear();
    fCacheList.reset();
    fImageList.reset();
}

// Assigning destroys the former lists, so no item may still hold a handle into them: Clear deletes
// the items' images first. The mapped limit is set again here because a new list does not know
// fImageCacheSize.
void TVaruzIrMView::NewStores()
{
    fImageList = std::make_unique<TIEVirtualImageList>("ILIST", true);
    fImageList->SetMappedLimit(fImageCacheSize);
    fCacheList = std::make_unique<TIEVirtualImageList>("ICACHE", true);
}

// Gathers the present settings into one value, used alike for loads in place, for scaling in
// StoreImageAt and for the background loader. LoadImageAt replaces Background with the item's own.
TIEThumbnailOptions TVaruzIrMView::ThumbnailOptions() const
{
    TIEThumbnailOptions o;
    o.ThumbWidth = fThumbWidth;
    o.ThumbHeight = fThumbHeight;
    o.StoreThumb = StoreType == ietThumb;
    o.EnlargeSmallImages = fEnlargeSmallImages;
    o.UseEmbeddedThumbnails = UseEmbeddedThumbnails;
    o.AutoAdjustOrientation = AutoAdjustOrientation;
    o.ResampleFilter = ThumbnailResampleFilter;
    o.Background = fBackground;
    o.Services = IOServices;
    return o;
}

void TVaruzIrMView::SetBackground(uint32_t colour)
{
    TIEView::SetBackground(colour);
    Update();
}

// Locks are counted: only the unlock that brings the count to zero updates, making up for the
// calls UpdateEx turned away in the meantime. One unlock too many is ignored.
void TVaruzIrMView::UnlockPaint()
{
    if (fPaintLock > 0) {
        --fPaintLock;
        if (fPaintLock == 0)
            Update();
    }
}

// The handlers run while fLastOp still names the operation, then it goes back to 0, so each
// operation is reported once. Code that raises the events a second time for the same operation has
// to set fLastOp again.
void TVaruzIrMView::CallBitmapChangeEvents()
{
    TIEView::CallBitmapChangeEvents();
    fLastOp = 0;
}

// ---- Items ----

const TIEMItem* TVaruzIrMView::Item(int32_t Index) const
{
    return Index >= 0 && Index < GetImageCount() ? fItems[static_cast<size_t>(Index)].get() : nullptr;
}

void TVaruzIrMView::InsertImage(int32_t Index)
{
    StopPlaying();
    auto item = std::make_unique<TIEMItem>();
    item->Background = fBackground;
    // The key identifies the item for the loader. An index would not do, as insertions, moves and
    // deletions shift it while a load is running.
    item->Key = fNextKey++;
    item->TopText = std::make_unique<TIEMText>(this, iemtpTop);
    item->BottomText = std::make_unique<TIEMText>(this, iemtpBottom);
    item->InfoText = std::make_unique<TIEMText>(this, iemtpInfo);
    // An index out of range is accepted: with 3 items, -2 inserts at 0 and 10 inserts at 3, the
    // end.
    const int32_t at = std::clamp(Index, 0, GetImageCount());
    // Items after the insertion move up by one: so do the current item and the selection.
    if (fSelectedImage >= at)
        ++fSelectedImage;
    for (int32_t& s : fMultiSelected)
        if (s >= at)
            ++s;
    fItems.insert(fItems.begin() + at, std::move(item));
    fLastOp = 1;
    fLastOpIndex = Index;
    CallBitmapChangeEvents();
    UpdateEx(false);
}

void TVaruzIrMView::InsertImageAndSelect(int32_t Index)
{
    InsertImage(Index);
    // The list is one longer now, so this clamp finds the place InsertImage chose: with 3 items
    // before and Index 10, both give 3.
    const int32_t at = std::clamp(Index, 0, GetImageCount() - 1);
    // SelectIndex runs with fExtending off, and the former state is put back afterwards.
    const bool wasExtending = fExtending;
    fExtending = false;
    SelectIndex(at);
    fExtending = wasExtending;
    // Set again because the events raised inside InsertImage have already put fLastOp back to 0.
    fLastOp = 1;
    fLastOpIndex = fSelectedImage;
    CallBitmapChangeEvents();
    UpdateEx(false);
}

int32_t TVaruzIrMView::AppendImage()
{
    InsertImageAndSelect(GetImageCount());
    return GetImageCount() - 1;
}

// Both handles become null once deleted, so a second call for the same item does nothing. When the
// item is the current one, the bitmap handed out for it must be given up before its image is
// deleted here.
void TVaruzIrMView::DeleteItemImages(TIEMItem& item)
{
    if (item.Image) {
        fImageList->Delete(item.Image);
        item.Image = nullptr;
    }
    if (item.CachedCell) {
        fCacheList->Delete(item.CachedCell);
        item.CachedCell = nullptr;
    }
}

// Does everything except the new layout, which DeleteImage adds, so a caller with several
// deletions can lay out once at the end. Returns false, with the selection untouched, when there
// is no such item.
bool TVaruzIrMView::DeleteImageNoUpdate(int32_t Index)
{
    StopPlaying();
    if (Index < 0 || Index >= GetImageCount())
        return false;
    // Kept before deselecting, because the new selection is worked out from it once the item is
    // gone.
    const int32_t current = fSelectedImage;
    DeselectNoUpdate();
    DeleteItemImages(*fItems[static_cast<size_t>(Index)]);
    fItems.erase(fItems.begin() + Index);
    // The selection stays on the same item, or goes to the neighbour that takes the deleted one's
    // place. With 5 items and 4 current, deleting 2 selects 3; deleting 4 itself also selects 3,
    // the new last one. Deleting the only item leaves -1, no selection.
    int32_t select = -1;
    if (current == Index)
        select = std::min(Index, GetImageCount() - 1);
    else if (current > Index)
        select = current - 1;
    else
        select = current;
    // Recorded before the new selection, whose callbacks are the first to see the shorter list.
    fLastOp = 2;
    fLastOpIndex = Index;
    if (select >= 0)
        SelectIndex(select);
    // Selecting may have raised the change events and so cleared the operation; it is recorded
    // again for the call below.
    fLastOp = 2;
    fLastOpIndex = Index;
    CallBitmapChangeEvents();
    return true;
}

void TVaruzIrMView::DeleteImage(int32_t Index)
{
    if (DeleteImageNoUpdate(Index))
        UpdateEx(false);
}

// NewIndex counts in the list without the moved item: moving 0 to 2 in A B C D gives B C A D. A
// NewIndex past the end puts the item last, while a negative one is refused.
void TVaruzIrMView::MoveImage(int32_t Index, int32_t NewIndex)
{
    if (Index < 0 || Index >= GetImageCount() || NewIndex < 0 || Index == NewIndex)
        return;
    StopPlaying();
    // The current item is remembered by address, not index. The list holds pointers, so the item
    // itself stays where it is in memory while the entries around it shift.
    const TIEMItem* current = Item(fSelectedImage);
    DeselectNoUpdate();
    auto item = std::move(fItems[static_cast<size_t>(Index)]);
    fItems.erase(fItems.begin() + Index);
    const int32_t at = std::min(NewIndex, GetImageCount());
    fItems.insert(fItems.begin() + at, std::move(item));
    fLastOp = 3;
    fLastOpIndex = Index;
    fLastOpNewIndex = NewIndex;
    CallBitmapChangeEvents();
    // The current item stays current wherever it went (moved past the end: last).
    if (current) {
        for (int32_t i = 0; i < GetImageCount(); ++i)
            if (fItems[static_cast<size_t>(i)].get() == current)
                SelectIndex(i);
    }
    UpdateEx(false);
}

// Selection and queue go first, then the images, then the items, and the lists are renewed last.
// Keys are not restarted, so a result that still arrives from an earlier load matches no new item
// and is dropped.
void TVaruzIrMView::Clear()
{
    DeselectNoUpdate();
    ClearLoadQueue();
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
        DeleteItemImages(**it);
    fItems.clear();
    fMultiSelected.clear();
    NewStores();
    Update();
}

TIEMText* TVaruzIrMView::GetImageTopText(int32_t Index) const
{
    const TIEMItem* item = Item(Index);
    return item ? item->TopText.get() : nullptr;
}

TIEMText* TVaruzIrMView::GetImageBottomText(int32_t Index) const
{
    const TIEMItem* item = Item(Index);
    return item ? item->BottomText.get() : nullptr;
}

TIEMText* TVaruzIrMView::GetImageInfoText(int32_t Index) const
{
    const TIEMItem* item = Item(Index);
    return item ? item->InfoText.get() : nullptr;
}

// Declares item in the calling function and returns value from that function when the index is out
// of range, so it can stand only once in a function, as a statement of its own.
#define ITEM_OR(Index, value)                          \
    const TIEMItem* item = Item(Index);                \
    if (!item)                                         \
        return value;

// Changes the name alone: the stored image stays and nothing is loaded. SetImageLoadName is the
// one that makes the item load again.
void TVaruzIrMView::SetImageFileName(int32_t Index, const QString& name)
{
    if (Index >= 0 && Index < GetImageCount())
        fItems[static_cast<size_t>(Index)]->FileName = name;
}

QString TVaruzIrMView::GetImageFileName(int32_t Index) const
{
    ITEM_OR(Index, QString());
    return item->FileName;
}

void TVaruzIrMView::SetImageLoadName(int32_t Index, const QString& name)
{
    if (Index < 0 || Index >= GetImageCount())
        return;
    TIEMItem& item = *fItems[static_cast<size_t>(Index)];
    // The shown bitmap belongs to the stored image, so it is given up, without writing back,
    // before that image is deleted.
    if (Index == fSelectedImage)
        ReleaseShownBitmap(false);
    DeleteItemImages(item);
    item.LoadName = name;
    item.FileName = name;
    item.Key = fNextKey++;  // a result of an earlier load for this item is not taken
    viewport()->update();
}

QString TVaruzIrMView::GetImageLoadName(int32_t Index) const
{
    ITEM_OR(Index, QString());
    return item->LoadName;
}

// An ID and a load name are alternative sources. Clearing the name keeps the background loader
// from queuing the item, so its picture comes from the ID handlers in LoadItem. An image already
// stored stays.
void TVaruzIrMView::SetImageID(int32_t Index, int32_t ID)
{
    if (Index >= 0 && Index < GetImageCount()) {
        fItems[static_cast<size_t>(Index)]->ID = ID;
        fItems[static_cast<size_t>(Index)]->LoadName.clear();
    }
}

int32_t TVaruzIrMView::GetImageID(int32_t Index) const
{
    ITEM_OR(Index, -1);
    return item->ID;
}

void TVaruzIrMView::SetImageUserValue1(int32_t Index, int32_t v)
{
    if (Index >= 0 && Index < GetImageCount())
        fItems[static_cast<size_t>(Index)]->UserValue1 = v;
}

void TVaruzIrMView::SetImageUserValue2(int32_t Index, int32_t v)
{
    if (Index >= 0 && Index < GetImageCount())
        fItems[static_cast<size_t>(Index)]->UserValue2 = v;
}

int32_t TVaruzIrMView::GetImageUserValue1(int32_t Index) const
{
    ITEM_OR(Index, -1);
    return item->UserValue1;
}

int32_t TVaruzIrMView::GetImageUserValue2(int32_t Index) const
{
    ITEM_OR(Index, -1);
    return item->UserValue2;
}

void TVaruzIrMView::SetImageDelayTime(int32_t Index, int32_t ms)
{
    if (Index >= 0 && Index < GetImageCount())
        fItems[static_cast<size_t>(Index)]->Delay = ms;
}

int32_t TVaruzIrMView::GetImageDelayTime(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->Delay;
}

// Cell positions are in content pixels as of the last layout; subtracting the view position gives
// the place in the viewport.
int32_t TVaruzIrMView::GetImageX(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->CellX;
}

int32_t TVaruzIrMView::GetImageY(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->CellY;
}

int32_t TVaruzIrMView::GetImageRow(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->Row;
}

int32_t TVaruzIrMView::GetImageCol(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->Col;
}

QRect TVaruzIrMView::GetImageRect(int32_t Index) const
{
    ITEM_OR(Index, QRect());
    return item->ImageRect;
}

bool TVaruzIrMView::HasImage(int32_t Index) const
{
    ITEM_OR(Index, false);
    return item->Image != nullptr;
}

// This is the size of the source picture, which may be far larger than the stored thumbnail. It is
// 0 until an image is stored.
int32_t TVaruzIrMView::GetImageSourceWidth(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->Image ? fImageList->GetOriginalWidth(item->Image) : 0;
}

int32_t TVaruzIrMView::GetImageSourceHeight(int32_t Index) const
{
    ITEM_OR(Index, 0);
    return item->Image ? fImageList->GetOriginalHeight(item->Image) : 0;
}

#undef ITEM_OR

// Works in two steps: dividing by the pitch finds the one cell that can be meant, then its real
// rectangle decides. In grid mode, with thumbnails 100 wide, a border of 10 and no scrolling, X =
// 112 falls in column 1, but that cell starts at 120, so the point lies in the gap and gives -1.
int32_t TVaruzIrMView::ImageAtPos(int32_t X, int32_t Y) const
{
    const int32_t pitchY = fThumbHeight + fVertBorder, pitchX = fThumbWidth + fHorizBorder;
    // Negative positions are refused before dividing, because integer division rounds towards
    // zero: -5 / 110 would be column 0.
    if (pitchX <= 0 || pitchY <= 0 || X + fViewX < 0 || Y + fViewY < 0)
        return -1;
    const int32_t index = IndexOfCell((Y + fViewY) / pitchY, (X + fViewX) / pitchX);
    if (index < 0 || index >= GetImageCount())
        return -1;
    const TIEMItem& item = *fItems[static_cast<size_t>(index)];
    const int32_t l = item.CellX - fViewX, t = item.CellY - fViewY;
    if (X >= l && X <= l + fThumbWidth - 1 && Y >= t && Y <= t + fThumbHeight - 1)
        return index;
    return -1;
}

// Returns 2 for a cell wholly in view, 1 for one partly in view and 0 for one out of view or an
// index without an item. It relies on the positions of the last LayoutItems.
int32_t TVaruzIrMView::ItemVisibility(int32_t Index) const
{
    const TIEMItem* item = Item(Index);
    if (!item)
        return 0;
    const QRect cell(item->CellX - fViewX, item->CellY - fViewY, fThumbWidth, fThumbHeight);
    const QRect client(0, 0, ClientWidth(), ClientHeight());
    if (client.contains(cell))
        return 2;
    return client.intersects(cell) ? 1 : 0;
}

// ---- Layout and scrolling ----

int32_t TVaruzIrMView::ClientWidth() const
{
    return viewport()->width();
}

int32_t TVaruzIrMView::ClientHeight() const
{
    return viewport()->height();
}

// A fGridWidth of -1 means as many columns as fit, with a border on both outer sides: a client 340
// wide, thumbnails of 100 and a border of 10 give (340 - 10) / 110 = 3. The result can be 0 in a
// narrow view, and LayoutItems then keeps all items in one row.
int32_t TVaruzIrMView::Columns() const
{
    if (fGridWidth != -1)
        return fGridWidth;
    const int32_t pitch = fThumbWidth + fHorizBorder;
    return pitch > 0 ? (ClientWidth() - fHorizBorder) / pitch : 0;
}

void TVaruzIrMView::LayoutItems()
{
    const int32_t columns = Columns();
    fContentWidth = fContentHeight = 0;
    int32_t col = 0, row = 0;
    for (auto& p : fItems) {
        TIEMItem& item = *p;
        item.CellX = col * (fThumbWidth + fHorizBorder);
        item.CellY = row * (fThumbHeight + fVertBorder);
        // Grid cells start one border in from the top and left edges; the other modes start at 0.
        if (fDisplayMode == mdGrid) {
            item.CellX += fHorizBorder;
            item.CellY += fVertBorder;
        }
        item.Row = row;
        item.Col = col;
        fContentWidth = std::max(fContentWidth, item.CellX);
        fContentHeight = std::max(fContentHeight, item.CellY);
        ++col;
        // The row ends when the column count is reached. A count of 0 is never met, since col is
        // at least 1 here, so the row goes on without end. In mdSingle both counters go back to 0
        // each time, which stacks all cells at the same place.
        if (fDisplayMode == mdSingle || col == columns) {
            col = 0;
            ++row;
            if (fDisplayMode == mdSingle)
                row = 0;
        }
    }
    // Up to here the content size is the position of the furthest cell, so one thumbnail and its
    // border are added. Three columns at 10, 120 and 230 give 230 + 110 = 340, which just fills a
    // client of 340 and needs no bar. An empty list still counts one cell.
    fContentWidth += fThumbWidth + fHorizBorder;
    fContentHeight += fThumbHeight + fVertBorder;
}

// Content 560 wide in a client of 400 can scroll by 160. Content that fits gives 0, never less, so
// the clamps that use this limit have a valid range.
int32_t TVaruzIrMView::GetScrollLimitX() const
{
    return std::max(fContentWidth - ClientWidth(), 0);
}

int32_t TVaruzIrMView::GetScrollLimitY() const
{
    return std::max(fContentHeight - ClientHeight(), 0);
}

void TVaruzIrMView::GetScrollLimits(int32_t& X, int32_t& Y) const
{
    X = GetScrollLimitX();
    Y = GetScrollLimitY();
}

// Lays out the items, pulls the view position back inside the content and matches the scroll bars
// to it. Full also drops the cached cells; with false they are kept, which suits changes that only
// move cells.
void TVaruzIrMView::UpdateEx(bool Full)
{
    // fUpdating stops re-entry: changing a scroll bar policy below can resize the viewport, and
    // resizeEvent calls this method again.
    if (fPaintLock > 0 || fUpdating || fDestroying)
        return;
    fUpdating = true;
    if (Full)
        DropCachedCells();
    // A bar that appears or goes changes the client size, and with -1 columns the layout.
    for (int pass = 0; pass < 9; ++pass) {
        // For instance, a client of 340 holds 3 columns of pitch 110, but a bar 16 wide leaves 324
        // and thus 2 columns, more rows and another scroll limit. The loop ends once a pass leaves
        // the size alone. The fixed number of passes ends it too if a bar keeps coming and going.
        const QSize before = viewport()->size();
        LayoutItems();
        const int32_t x = std::clamp(fViewX, 0, GetScrollLimitX());
        const int32_t y = std::clamp(fViewY, 0, GetScrollLimitY());
        if (x != fViewX || y != fViewY) {
            fViewX = x;
            fViewY = y;
            ViewChange(0);
        }
        SyncScrollBars();
        if (viewport()->size() == before)
            break;
    }
    // fUpdating is still set, so a handler that changes a setting cannot start a layout inside
    // this one.
    CallBitmapChangeEvents();
    fUpdating = false;
    viewport()->update();
}

void TVaruzIrMView::SyncScrollBars()
{
    // Setting a range or value makes Qt call scrollContentsBy. The flag tells it that the change
    // comes from here and is not a request to scroll.
    fSyncingBars = true;
    for (const bool vertical : {false, true}) {
        QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
        const bool managed = fScrollBars == ssBoth || fScrollBars == (vertical ? ssVertical : ssHorizontal);
        const int32_t limit = vertical ? GetScrollLimitY() : GetScrollLimitX();
        Qt::ScrollBarPolicy policy = Qt::ScrollBarAlwaysOff;
        if (managed && limit >= 1) {
            policy = Qt::ScrollBarAlwaysOn;
            bar->setEnabled(true);
            // The range comes before the value, because a scroll bar clamps its value to the range
            // it has at that moment.
            bar->setRange(0, limit);
            bar->setPageStep(vertical ? ClientHeight() : ClientWidth());
            bar->setSingleStep(vertical ? fThumbHeight + fVertBorder : fThumbWidth + fHorizBorder);
            bar->setValue(vertical ? fViewY : fViewX);
        } else if (managed && fScrollBarsAlwaysVisible) {
            // Nothing to scroll, but the bar is wanted all the time: it is shown disabled, with an
            // empty range.
            policy = Qt::ScrollBarAlwaysOn;
            bar->setRange(0, 0);
            bar->setEnabled(false);
        }
        if (vertical)
            setVerticalScrollBarPolicy(policy);
        else
            setHorizontalScrollBarPolicy(policy);
    }
    fSyncingBars = false;
}

// The light counterpart of SyncScrollBars for a view position that moved while the content stayed
// the same: range, page and policy are still right, so only the value is passed on.
void TVaruzIrMView::SyncScrollBarValue(bool vertical)
{
    const bool managed = fScrollBars == ssBoth || fScrollBars == (vertical ? ssVertical : ssHorizontal);
    if (!managed)
        return;
    fSyncingBars = true;
    (vertical ? verticalScrollBar() : horizontalScrollBar())->setValue(vertical ? fViewY : fViewX);
    fSyncingBars = false;
}

// Clamps to the scroll limit and repaints only on a real change. ViewChange is not called here;
// scrollContentsBy does that after setting both positions, so one scroll request reports once.
void TVaruzIrMView::SetViewX(int32_t X)
{
    X = std::clamp(X, 0, GetScrollLimitX());
    if (X == fViewX)
        return;
    fViewX = X;
    viewport()->update();
    SyncScrollBarValue(false);
}

void TVaruzIrMView::SetViewY(int32_t Y)
{
    Y = std::clamp(Y, 0, GetScrollLimitY());
    if (Y == fViewY)
        return;
    fViewY = Y;
    viewport()->update();
    SyncScrollBarValue(true);
}

void TVaruzIrMView::SetViewXY(int32_t X, int32_t Y)
{
    SetViewX(X);
    SetViewY(Y);
}

// The distances Qt passes are not used: the absolute bar values are taken over, and the whole
// viewport is repainted rather than shifted.
void TVaruzIrMView::scrollContentsBy(int, int)
{
    if (fSyncingBars)
        return;
    // A scroll-bar request: the bars count in content pixels.
    SetViewXY(horizontalScrollBar()->value(), verticalScrollBar()->value());
    ViewChange(0);
}

void TVaruzIrMView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    UpdateEx(false);
}

// Only the cached cell goes. The stored image stays, so nothing has to be loaded again.
void TVaruzIrMView::DropCachedCell(int32_t Index)
{
    if (Index < 0 || Index >= GetImageCount())
        return;
    TIEMItem& item = *fItems[static_cast<size_t>(Index)];
    if (item.CachedCell) {
        fCacheList->Delete(item.CachedCell);
        item.CachedCell = nullptr;
    }
}

void TVaruzIrMView::DropCachedCells()
{
    for (int32_t i = 0; i < GetImageCount(); ++i)
        DropCachedCell(i);
}

// ---- Settings ----

#define SETTER(Name, field)                    \
    void TVaruzIrMView::Name(decltype(field) v) \
    {                                          \
        field = v;                             \
        Update();                              \
    }
// Like SETTER, but an unchanged value returns before Update(). The parameter takes its type from
// the field, so the two cannot drift apart.
#define SETTER_ON_CHANGE(Name, field)          \
    void TVaruzIrMView::Name(decltype(field) v) \
    {                                          \
        if (field == v)                        \
            return;                            \
        field = v;                             \
        Update();                              \
    }

SETTER(SetHorizBorder, fHorizBorder)
SETTER(SetVertBorder, fVertBorder)
SETTER(SetUpperGap, fUpperGap)
SETTER(SetBottomGap, fBottomGap)
SETTER(SetGridWidth, fGridWidth)
SETTER(SetVisibleSelection, fVisibleSelection)
SETTER(SetSelectionWidth, fSelectionWidth)
SETTER(SetSelectionColor, fSelectionColor)
SETTER_ON_CHANGE(SetSelectionStyle, fSelectionStyle)
SETTER_ON_CHANGE(SetStyle, fStyle)
SETTER(SetThumbnailsBackgroundStyle, fThumbBackgroundStyle)
SETTER_ON_CHANGE(SetThumbnailsBorderWidth, fThumbBorderWidth)
SETTER_ON_CHANGE(SetThumbnailsBorderColor, fThumbBorderColor)
SETTER_ON_CHANGE(SetThumbnailsInternalBorder, fThumbInternalBorder)
SETTER_ON_CHANGE(SetThumbnailsInternalBorderColor, fThumbInternalBorderColor)
SETTER(SetDrawImageBackground, fDrawImageBackground)
SETTER(SetBackgroundStyle, fBackgroundStyle)
SETTER_ON_CHANGE(SetWallPaperStyle, fWallPaperStyle)
SETTER(SetEnableAlphaChannel, fEnableAlphaChannel)
SETTER_ON_CHANGE(SetEnableMultiSelect, fEnableMultiSelect)
SETTER(SetRemoveCorrupted, fRemoveCorrupted)
SETTER_ON_CHANGE(SetEnlargeSmallImages, fEnlargeSmallImages)
SETTER_ON_CHANGE(SetScrollBarsAlwaysVisible, fScrollBarsAlwaysVisible)
SETTER_ON_CHANGE(SetFillThumbnail, fFillThumbnail)

#undef SETTER
#undef SETTER_ON_CHANGE

void TVaruzIrMView::SetThumbWidth(int32_t v)
{
    fThumbWidth = v;
    // The cached cells belong to the old size. They are dropped here directly because UpdateEx
    // returns early while painting is locked.
    DropCachedCells();
    Update();
}

void TVaruzIrMView::SetThumbHeight(int32_t v)
{
    fThumbHeight = v;
    DropCachedCells();
    Update();
}

void TVaruzIrMView::SetDisplayMode(TIEMDisplayMode v)
{
    // While playing, the wanted mode is only noted in fSavedDisplayMode, and the mode in use stays
    // as it is.
    if (fPlaying) {
        fSavedDisplayMode = v;
        return;
    }
    fDisplayMode = v;
    Update();
}

void TVaruzIrMView::SetWallPaper(const QImage& v)
{
    fWallPaper = v;
    Update();
}

void TVaruzIrMView::SetScrollBars(TScrollStyle v)
{
    fScrollBars = v;
    UpdateEx(false);
}

namespace {

// Bars without bevels: plain track, plain thumb, square buttons with a small mark.
const char* const kFlatScrollBar = R"(
QScrollBar { border: none; background: palette(base); }
QScrollBar:vertical { width: 16px; margin: 16px 0 16px 0; }
QScrollBar:horizontal { height: 16px; margin: 0 16px 0 16px; }
QScrollBar::handle { background: palette(mid); border: none; }
QScrollBar::handle:vertical { min-height: 16px; }
QScrollBar::handle:horizontal { min-width: 16px; }
QScrollBar::add-line, QScrollBar::sub-line { border: none; background: palette(button); subcontrol-origin: margin; }
QScrollBar::add-line:vertical { height: 16px; subcontrol-position: bottom; }
QScrollBar::sub-line:vertical { height: 16px; subcontrol-position: top; }
QScrollBar::add-line:horizontal { width: 16px; subcontrol-position: right; }
QScrollBar::sub-line:horizontal { width: 16px; subcontrol-position: left; }
QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow, QScrollBar::right-arrow {
    width: 4px; height: 4px; background: palette(text); }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

}  // namespace

void TVaruzIrMView::SetFlatScrollBars(bool v)
{
    if (v == fFlatScrollBars)
        return;
    fFlatScrollBars = v;
    // New ranges and policies can move the bar values, and scrollContentsBy must not take that for
    // scrolling by the user.
    fSyncingBars = true;
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        if (v)
            bar->setRange(0, 65535);
        bar->setStyleSheet(v ? QString::fromLatin1(kFlatScrollBar) : QString());
    }
    if (v) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    fSyncingBars = false;
}

void TVaruzIrMView::SetImageCacheSize(int32_t v)
{
    // The field is kept as well as passed on, because Clear replaces the image list and NewStores
    // then needs the limit again.
    fImageCacheSize = v;
    fImageList->SetMappedLimit(v);
}

// A size of zero or less turns background loading off: RequestAsyncLoad then refuses, and LoadItem
// reads named files in place.
void TVaruzIrMView::SetThreadPoolSize(int32_t v)
{
    fThreadPoolSize = v;
    fLoader->SetPoolSize(v);
}

void TVaruzIrMView::SetChessboardStyle(int32_t Size, Qt::BrushStyle BrushStyle)
{
    fChessboardSize = Size;
    fChessboardBrushStyle = BrushStyle;
}

// ---- Image storage ----

void TVaruzIrMView::StoreImageAt(int32_t Index, TIEBitmap* Bitmap)
{
    // Every way of giving an item a picture ends here. Without a bitmap or a valid index the item
    // keeps what it has.
    if (!Bitmap || Index < 0 || Index >= GetImageCount())
        return;
    TIEMItem& item = *fItems[static_cast<size_t>(Index)];
    if (Index == fSelectedImage)
        fShownBitmap = nullptr;  // deleting the stored image below frees it
    if (item.Image) {
        fImageList->Delete(item.Image);
        item.Image = nullptr;
    }
    DropCachedCell(Index);
    // Without a scaled copy the bitmap itself is added to the list.
    std::unique_ptr<TIEBitmap> scaled = IEThumbnailScale(Bitmap, ThumbnailOptions());
    item.Image = fImageList->AddBitmap(scaled ? scaled.get() : Bitmap);
    if (item.Image) {
        // The original size is that of the bitmap before scaling: a 4000 x 3000 picture kept as a
        // small thumbnail still reports 4000 x 3000. Callers whose bitmap was already reduced
        // while loading overwrite it with the real source size.
        fImageList->SetOriginalWidth(item.Image, Bitmap->Width());
        fImageList->SetOriginalHeight(item.Image, Bitmap->Height());
    }
    // The bitmap shown for the current item has been replaced, so listeners are told; the next
    // GetIEBitmap fetches the new one.
    if (Index == fSelectedImage)
        CallBitmapChangeEvents();
}

void TVaruzIrMView::SetImage(int32_t Index, TIEBitmap* Bitmap)
{
    if (!Bitmap)
        return;
    StoreImageAt(Index, Bitmap);
    DropCachedCell(Index);
    UpdateEx(false);
}

// Puts a temporary wrapper round the bitmap for the length of this call. Unlike SetImage it starts
// no layout, which is left to the caller.
void TVaruzIrMView::SetImageFromBitmap(int32_t Index, TBitmap* Bitmap)
{
    if (!Bitmap)
        return;
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(Bitmap, false);
    StoreImageAt(Index, &wrapper);
}

bool TVaruzIrMView::LoadImageAt(int32_t Index, TStream* Stream, const QString& FileName)
{
    if (Index < 0 || Index >= GetImageCount())
        return false;
    TIEMItem& item = *fItems[static_cast<size_t>(Index)];
    TIEThumbnailOptions options = ThumbnailOptions();
    // The item's own background takes the place of the grid's, and the load may change it; the
    // result is written back to the item below.
    options.Background = item.Background;
    TIEBitmap bitmap;
    int32_t sw = 0, sh = 0;
    uint32_t background = item.Background;
    TIOParamsVals params;
    const bool ok =
        IELoadGridPicture(bitmap, Stream, FileName.toStdString(), options, sw, sh, background, &params, OnIOProgress);
    // A failed load turns bitmap into a placeholder, which is then stored like a picture. The item
    // thus has an image and is not loaded again at each request.
    if (!ok)
        DoWrongImage(&bitmap, Index);
    if (TIOParamsVals* kept = LoadRecord(Index))
        kept->Assign(params);
    item.Background = background;
    StoreImageAt(Index, &bitmap);
    // Only a successful load knows the source size. A placeholder keeps the size StoreImageAt gave
    // it.
    if (ok && item.Image) {
        fImageList->SetOriginalWidth(item.Image, sw);
        fImageList->SetOriginalHeight(item.Image, sh);
    }
    DropCachedCell(Index);
    // A load made during a paint must not start a layout in the middle of it.
    if (!fPainting)
        UpdateEx(false);
    return ok;
}

bool TVaruzIrMView::SetImageFromFile(int32_t Index, const QString& FileName)
{
    return LoadImageAt(Index, nullptr, FileName);
}

void TVaruzIrMView::SetImageSourceWidth(int32_t Index, int32_t Value)
{
    const TIEMItem* item = Item(Index);
    if (item && item->Image)
        fImageList->SetOriginalWidth(item->Image, Value);
}

void TVaruzIrMView::SetImageSourceHeight(int32_t Index, int32_t Value)
{
    const TIEMItem* item = Item(Index);
    if (item && item->Image)
        fImageList->SetOriginalHeight(item->Image, Value);
}

// Loads the picture first if the item has none. The result can still be null: with a thread pool
// LoadItem does not read named files, so such an item has no bitmap until the loader has delivered
// it.
TIEBitmap* TVaruzIrMView::GetItemBitmap(int32_t Index)
{
    if (Index < 0 || Index >= GetImageCount())
        return nullptr;
    if (!fItems[static_cast<size_t>(Index)]->Image)
        LoadItem(Index);
    TIEMItem& item = *fItems[static_cast<size_t>(Index)];
    return item.Image ? fImageList->GetBitmap(item.Image) : nullptr;
}

TIEBitmap* TVaruzIrMView::GetIEBitmap()
{
    if (fSelectedImage < 0)
        return nullptr;
    // The pointer is kept until it is released or the image is replaced, so repeated calls give
    // the same bitmap. A null is not kept as an answer: the next call tries again.
    if (!fShownBitmap)
        fShownBitmap = GetItemBitmap(fSelectedImage);
    return fShownBitmap;
}

TBitmap* TVaruzIrMView::GetBitmap()
{
    TIEBitmap* b = GetIEBitmap();
    return b ? b->GetVclBitmap() : nullptr;
}

// Gives the current item's bitmap back to the list, with writeBack deciding whether changes made
// through it are stored. It must run while fSelectedImage still names that item, since the cached
// cell to drop is found by it.
void TVaruzIrMView::ReleaseShownBitmap(bool writeBack)
{
    if (!fShownBitmap)
        return;
    fImageList->ReleaseBitmap(fShownBitmap, writeBack);
    fShownBitmap = nullptr;
    // What the owner changed through it shows at the next paint.
    if (writeBack)
        DropCachedCell(fSelectedImage);
}

void TVaruzIrMView::ForgetShownBitmap()
{
    ReleaseShownBitmap(false);
}

void TVaruzIrMView::DoWrongImage(TIEBitmap* Bitmap, int32_t Index)
{
    if (!Bitmap)
        return;
    // At least one pixel each way, so that the bitmap and the font size below stay valid for a
    // thumbnail size of 0.
    const int32_t w = std::max(fThumbWidth, 1), h = std::max(fThumbHeight, 1);
    Bitmap->Allocate(w, h, ie24BGR);
    Bitmap->RemoveAlphaChannel();
    // The bitmap already has its size and format when the handler gets it. If the handler reports
    // it as handled, its drawing stays; otherwise the question mark below replaces it.
    if (OnWrongImage) {
        bool handled = false;
        OnWrongImage(this, Bitmap, Index, handled);
        if (handled)
            return;
    }
    // The same byte order as ie24BGR, so that finished rows can be copied without converting.
    QImage picture(w, h, QImage::Format_BGR888);
    picture.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&picture);
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPointSize(h);
        p.setFont(font);
        const QFontMetrics m(font);
        const int tw = m.horizontalAdvance(QStringLiteral("?"));
        // drawText takes the baseline, not the top, hence the ascent: with h = 100, a font height
        // of 60 and an ascent of 48, y is 20 + 48 = 68.
        const int x = (w - tw) / 2, y = (h - m.height()) / 2 + m.ascent();
        // The grey mark goes first, 3 pixels right and down, so that the blue one covers it and
        // leaves a shadow.
        p.setPen(QColor(128, 128, 128));
        p.drawText(x + 3, y + 3, QStringLiteral("?"));
        p.setPen(QColor(0, 0, 255));
        p.drawText(x, y, QStringLiteral("?"));
    }
    // Copied row by row because the padding at the row ends may differ: 101 pixels are 303 bytes,
    // but a QImage row takes 304.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(Bitmap->Scanline(y), picture.constScanLine(y), static_cast<size_t>(w) * 3);
}

bool TVaruzIrMView::LoadItem(int32_t Index)
{
    const TIEMItem* item = Item(Index);
    if (!item)
        return true;
    // The sources are tried in a fixed order, and the first that applies is the only one used: an
    // item with an ID and a handler does not fall back to its load name, even if the handler
    // supplies no bitmap. Named files are read here only without a thread pool.
    if (item->ID >= 0 && OnImageIDRequest) {
        TBitmap* bitmap = nullptr;
        OnImageIDRequest(this, item->ID, bitmap);
        if (bitmap)
            SetImageFromBitmap(Index, bitmap);
    } else if (item->ID >= 0 && OnImageIDRequestEx) {
        TIEBitmap* bitmap = nullptr;
        OnImageIDRequestEx(this, item->ID, bitmap);
        if (bitmap)
            StoreImageAt(Index, bitmap);
    } else if (!item->LoadName.isEmpty() && fThreadPoolSize <= 0) {
        LoadImageAt(Index, nullptr, item->LoadName);
    }
    return true;
}

// True means that the image is there or its load has been noted; false means that the loader
// cannot supply it and LoadItem has to. Keys are only collected here, and WantVisibleLoads hands
// them to the loader.
bool TVaruzIrMView::RequestAsyncLoad(int32_t Index)
{
    const TIEMItem* item = Item(Index);
    if (!item)
        return false;
    if (item->Image)
        return true;
    if (item->LoadName.isEmpty() || fThreadPoolSize <= 0)
        return false;
    fWanted.push_back(item->Key);
    return true;
}

void TVaruzIrMView::WantVisibleLoads()
{
    if (fThreadPoolSize <= 0)
        return;
    std::vector<TIEStarter::TRequest> requests;
    requests.reserve(fWanted.size());
    for (const uint64_t key : fWanted) {
        // The item may have been deleted, or given a new key, since it was noted; such keys are
        // skipped.
        const int32_t i = FindKey(key);
        if (i >= 0)
            requests.push_back({key, fItems[static_cast<size_t>(i)]->LoadName.toStdString()});
    }
    const int32_t last = fLastVisible;
    // Look ahead: the page after the last visible cell, so that scrolling on finds it ready.
    if (last >= 0 && fDisplayMode == mdGrid) {
        const int32_t columns = std::max(Columns(), 1);
        // One row more than fits whole, to cover a row cut off at the edge: a height of 350 with
        // pitch 110 gives 3 + 1 = 4 rows. With 3 columns and last = 11, items 12 to 23 are
        // requested. The inner max calls keep the division and the page size above zero.
        const int32_t rows = std::max(ClientHeight() / std::max(fThumbHeight + fVertBorder, 1), 1) + 1;
        const int32_t end = std::min(GetImageCount(), last + 1 + columns * rows);
        for (int32_t i = last + 1; i < end; ++i) {
            const TIEMItem& item = *fItems[static_cast<size_t>(i)];
            if (!item.Image && !item.LoadName.isEmpty())
                requests.push_back({item.Key, item.LoadName.toStdString()});
        }
    }
    // The options go in before the requests, so that these are loaded with the present settings.
    fLoader->SetOptions(ThumbnailOptions());
    fLoader->Want(std::move(requests));
}

int32_t TVaruzIrMView::FindKey(uint64_t key) const
{
    // Results arrive roughly in item order: start after the last one found, so that a folder
    // of thousands costs the user-interface thread one step per result, not a walk of the list.
    const size_t n = fItems.size();
    for (size_t k = 0; k < n; ++k) {
        // The remainder wraps the search round to the start: with 6 items and a hint of 5, the
        // order is 5, 0, 1 and so on. It also brings a hint left over from a longer list back into
        // range. An empty list never gets here, so there is no division by zero.
        const size_t i = (fKeyHint + k) % n;
        if (fItems[i]->Key == key) {
            fKeyHint = i + 1;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void TVaruzIrMView::TakeLoaderResults()
{
    // Cleared before the results are taken. A result that arrives after the taking then posts a
    // new call; cleared later, the flag could swallow that call and leave the result lying. At
    // worst a call finds nothing to take.
    fResultsPosted = false;
    if (fDestroying)
        return;
    std::vector<TIEThumbnailResult> results = fLoader->TakeResults();
    bool changed = false;
    for (TIEThumbnailResult& r : results) {
        const int32_t i = FindKey(r.Key);
        if (i < 0 || fItems[static_cast<size_t>(i)]->Image)
            continue;  // the item went, or was given another picture meanwhile
        TIEMItem& item = *fItems[static_cast<size_t>(i)];
        if (r.Params)
            if (TIOParamsVals* kept = LoadRecord(i))
                kept->Assign(*r.Params);
        // As in LoadImageAt, a failure is stored as a placeholder, so RequestAsyncLoad sees an
        // image and does not queue the item again.
        if (r.Failed || !r.Bitmap) {
            TIEBitmap placeholder;
            DoWrongImage(&placeholder, i);
            StoreImageAt(i, &placeholder);
        } else {
            item.Background = r.Background;
            StoreImageAt(i, r.Bitmap.get());
            if (item.Image) {
                // The loader's bitmap may already be reduced, so the source size it reports
                // replaces the one StoreImageAt recorded.
                fImageList->SetOriginalWidth(item.Image, r.SourceWidth);
                fImageList->SetOriginalHeight(item.Image, r.SourceHeight);
            }
        }
        changed = true;
    }
    // Cell positions do not depend on the pictures, so a repaint is enough and no layout is
    // needed.
    if (changed)
        viewport()->update();
}

// GetMIO() is called for its effect, since fMIORecord is used straight after it. The record can be
// null, which the callers check.
TIOParamsVals* TVaruzIrMView::LoadRecord(int32_t Index)
{
    GetMIO();
    return fMIORecord(Index);
}

void TVaruzIrMView::SetOnProgress(TIEProgressEvent handler)
{
    // The handler is stored first and then passed on from the field, as the argument has been
    // moved from. Either forwarder may still be empty, hence the tests.
    fOnProgress = std::move(handler);
    if (fMIOProgress)
        fMIOProgress(fOnProgress);
    if (fProcProgress)
        fProcProgress(fOnProgress);
}

void TVaruzIrMView::ClearLoadQueue()
{
    if (fLoader)
        fLoader->Clear();
    // The noted keys go too, or the next WantVisibleLoads would request them again.
    fWanted.clear();
}

int32_t TVaruzIrMView::PendingLoads() const
{
    return fLoader->Pending();
}

// Blocks until the loader is idle, then takes the results directly, because the posted call cannot
// run while this thread waits. When that call comes later it finds these results already taken.
void TVaruzIrMView::WaitLoads()
{
    fLoader->WaitIdle();
    TakeLoaderResults();
}
