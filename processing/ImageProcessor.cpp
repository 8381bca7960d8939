/*
 * Runs picture operations on one working bitmap, wherever it lives, and keeps its undo and redo
 * lists. bitmap_ points at the component's own wrapper, a view's bitmap or a caller's bitmap; the
 * attach methods switch between them, and PrepareBitmap refreshes the pointer before an operation.
 * An operation then pushes its undo step while AutoUndo is on, works on the selection or the whole
 * picture, and ends in UpdateAttached. Each successful Begin call needs its End call, because
 * Begin may hand out a separate box that End frees. Changes to the lists end in ArrangeCopies,
 * which tells the store of copies what is still listed.
 */
#include "processing/ImageProcessor.h"

#include "imaging/IEPackedDIB.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEView.h"
#include "imaging/TImage.h"
#include "processing/UndoCopies.h"
#include "processing/core/ColorOperations.h"
#include "views/ImageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>

TVaruzIrProc::TVaruzIrProc(TProcUndo undo)
    : AutoUndo(undo == TProcUndo::Auto), ownBitmap_(std::make_unique<TIEBitmap>()),
      copies_(std::make_unique<TUndoCopies>())
{
    bitmap_ = ownBitmap_.get();
}

// The callbacks registered with the view and the image capture this object, so they are removed
// before anything else goes. The lists are cleared while copies_ still exists, since clearing them
// calls it.
TVaruzIrProc::~TVaruzIrProc()
{
    Detach();
    DetachImage();
    ClearAllUndo();
    ClearAllRedo();
}

void TVaruzIrProc::SetUndoLimit(int32_t limit)
{
    // At least 1, so that Append has room for the entry it adds. A lower limit trims nothing here;
    // the next push drops the surplus.
    undoLimit_ = std::max(1, limit);
}

uint32_t TVaruzIrProc::GetBackground() const
{
    // While a view is attached its colour is the one in use; background_ keeps its own value for
    // the time without a view.
    return view_ ? view_->Background() : background_;
}

void TVaruzIrProc::SetBackground(uint32_t colour)
{
    if (view_)
        view_->SetBackground(colour);
    else
        background_ = colour;
}

TVaruzIrView* TVaruzIrProc::View() const
{
    // Null without a view and also for a TIEView of another class, so a null result does not mean
    // that view_ is null.
    return dynamic_cast<TVaruzIrView*>(view_);
}

// ---- Attachment ----

void TVaruzIrProc::Detach()
{
    // Removes only the callback. view_ stays set, and the attach methods clear it themselves right
    // after.
    if (view_ && registration_)
        view_->RemoveBitmapChangeEvent(registration_);
    registration_ = nullptr;
}

void TVaruzIrProc::DetachImage()
{
    if (image_ && imageRegistration_)
        image_->RemoveFreeNotification(imageRegistration_);
    imageRegistration_ = nullptr;
    image_ = nullptr;
}

void TVaruzIrProc::AttachTBitmap(TBitmap* bitmap)
{
    // Null is ignored while a view or an image is attached; those are released by passing null to
    // their own setters.
    if (!bitmap && (view_ || image_))
        return;
    Detach();
    view_ = nullptr;
    DetachImage();
    tbitmap_ = bitmap;
    // The wrapper is always the component's own: a caller's bitmap must not be turned into one.
    ownBitmap_ = std::make_unique<TIEBitmap>();
    bitmap_ = ownBitmap_.get();
    if (bitmap)
        bitmap_->EncapsulateTBitmap(bitmap, true);
}

void TVaruzIrProc::SetAttachedTImage(IEControls::TImage* image)
{
    Detach();
    view_ = nullptr;
    DetachImage();
    if (!image) {
        tbitmap_ = nullptr;
        if (bitmap_)
            bitmap_->FreeImage(true);
        return;
    }
    AttachTBitmap(image->Bitmap());
    // Recorded only now, because AttachTBitmap calls DetachImage, which would clear both members
    // again.
    image_ = image;
    imageRegistration_ = image->FreeNotification([this](IEControls::TImage*) {
        // The image frees its registrations and its bitmap: forget both.
        imageRegistration_ = nullptr;
        image_ = nullptr;
        tbitmap_ = nullptr;
        ownBitmap_ = std::make_unique<TIEBitmap>();
        bitmap_ = ownBitmap_.get();
    });
}

void TVaruzIrProc::SetAttachedVaruzIr(TIEView* view)
{
    Detach();
    DetachImage();
    tbitmap_ = nullptr;
    view_ = nullptr;
    if (!view) {
        ownBitmap_ = std::make_unique<TIEBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    // From here the view owns the bitmap. ownBitmap_ stays empty while a view is attached, and
    // bitmap_ only borrows.
    ownBitmap_.reset();
    view_ = view;
    bitmap_ = view->GetIEBitmap();
    registration_ = view->RegisterBitmapChangeEvent(
        [this](TIEView* sender, bool destroying) { ViewBitmapChanged(sender, destroying); });
}

void TVaruzIrProc::ViewBitmapChanged(TIEView* sender, bool destroying)
{
    if (destroying) {
        // The view frees the registration itself and its bitmap goes with it: never touch
        // either again.
        registration_ = nullptr;
        view_ = nullptr;
        ownBitmap_ = std::make_unique<TIEBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    // The view may hold another bitmap object by now, so the pointer is fetched anew.
    if (sender == view_)
        bitmap_ = view_->GetIEBitmap();
}

void TVaruzIrProc::AttachIEBitmap(TIEBitmap* bitmap)
{
    // A refused attach keeps the view's callback: without it the component would not learn
    // that the view went away.
    if (!bitmap && (view_ || image_))
        return;
    Detach();
    DetachImage();
    tbitmap_ = nullptr;
    view_ = nullptr;
    ownBitmap_.reset();
    // Borrowed: the caller keeps ownership and must keep the bitmap alive while it is attached.
    // With null there is no working bitmap, and PrepareBitmap answers false.
    bitmap_ = bitmap;
}

// ---- Operation frame ----

bool TVaruzIrProc::PrepareBitmap(TIEAllowedFormats allowed)
{
    // The view's bitmap or the size of an attached TBitmap may have changed since the last
    // operation, so callers must not use bitmap_ before this refresh.
    if (view_)
        bitmap_ = view_->GetIEBitmap();
    else if (tbitmap_ && bitmap_)
        bitmap_->EncapsulateTBitmap(tbitmap_, bitmap_->Location() != ieTBitmap);  // its size may have changed
    if (!bitmap_)
        return false;
    // Allowed formats are a bit set indexed by the pixel format's value: a format with value 2
    // needs bit 4. Zero allows all formats.
    return allowed == 0 || (allowed & (1u << bitmap_->PixelFormat())) != 0;
}

bool TVaruzIrProc::GetSelection(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask)
{
    // Starts with the whole picture, which is what callers get together with false. The mask may
    // be non-null even then, empty or of another size, so callers test it separately from the
    // result.
    x1 = y1 = 0;
    x2 = bitmap_ ? bitmap_->Width() : 0;
    y2 = bitmap_ ? bitmap_->Height() : 0;
    mask = nullptr;
    TVaruzIrView* v = View();
    if (!v)
        return false;
    mask = v->Mask();
    // The view's selection lives in its mask: a selection is a mask that holds pixels.
    if (!mask || mask->IsEmpty() || mask->Width != x2 || mask->Height != y2)
        return false;
    x1 = mask->X1;
    y1 = mask->Y1;
    // The mask's last column and row are inclusive, the results exclusive: X1 10 and X2 19 give 10
    // to 20, ten columns.
    x2 = mask->X2 + 1;
    y2 = mask->Y2 + 1;
    return true;
}

bool TVaruzIrProc::Begin(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                         TIEBitmap*& bitmap, TIEMask*& mask)
{
    GetSelection(x1, y1, x2, y2, mask);
    if (!mask || mask->IsEmpty()) {
        // Without a mask the operation works directly on the picture, within the bounds
        // GetSelection gave.
        bitmap = bitmap_;
        return true;
    }
    // Only the box is copied: a small selection never duplicates the whole image.
    const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
    // Held by a unique_ptr until the end, so that an exception while copying does not leak the
    // box.
    auto box = std::make_unique<TIEBitmap>(w, h, bitmap_->PixelFormat());
    // Palette pixels are indexes, which mean the same colours in the box only with the same
    // palette.
    if (bitmap_->PixelFormat() == ie8pal)
        bitmap_->CopyPaletteTo(box.get());
    bitmap_->CopyRectTo(box.get(), mask->X1, mask->Y1, 0, 0, w, h);
    // The bounds now refer to the box. A selection of columns 10 to 19 and rows 5 to 8 gives a 10
    // x 4 box with bounds 0, 0, 10, 4.
    x1 = y1 = 0;
    x2 = w;
    y2 = h;
    // Ownership passes to the caller, who returns the box through EndImageProcessing or
    // EndImageAnalysis.
    bitmap = box.release();
    return true;
}

namespace {

// The box's alpha goes back only where the mask selects, blended as the colours are: the alpha
// of unselected pixels in the box keeps its value.
void CopyBoxAlphaThroughMask(TIEBitmap* target, TIEBitmap* box, TIEMask* mask)
{
    TIEBitmap* da = target->GetAlphaChannel();
    TIEBitmap* sa = box->GetAlphaChannel();
    const int32_t x1 = mask->X1, y1 = mask->Y1;
    // The last column is the smallest of the mask's, the target's and the box's, so that no row is
    // read or written past its end; the rows are limited likewise.
    const int32_t xTo = std::min({mask->X2, da->Width() - 1, x1 + sa->Width() - 1});
    const int32_t yTo = std::min({mask->Y2, da->Height() - 1, y1 + sa->Height() - 1});
    std::vector<uint8_t> srcRow;
    for (int32_t y = y1; y <= yTo; ++y) {
        const uint8_t* m = mask->ScanLine(y);
        const auto* s0 = static_cast<const uint8_t*>(sa->Scanline(y - y1));
        // The source row is copied before the target's row is fetched, so the loop does not need
        // two Scanline pointers to stay valid together.
        srcRow.assign(s0, s0 + sa->Width());
        auto* d = static_cast<uint8_t*>(da->Scanline(y));
        for (int32_t x = x1; x <= xTo; ++x) {
            const int32_t s = srcRow[size_t(x - x1)];
            if (mask->BitsPerPixel == 1) {
                // One-bit masks keep the leftmost pixel in the highest bit: x 10 is tested in byte
                // 1 with 0x20.
                if (m[x >> 3] & (0x80 >> (x & 7)))
                    d[x] = uint8_t(s);
            } else if (m[x] != 0) {
                // Moves the old value towards the new one by about m / 256, rounding down. From
                // 100 to 200, a mask value of 128 gives 150 and 255 gives 199. The largest
                // product, 255 * 255 * 1024, fits in 32 bits.
                d[x] = uint8_t(d[x] + (((s - d[x]) * m[x] * 1024) >> 18));
            }
        }
    }
    // EndImageProcessing skips an alpha channel whose Full is set, so the flag must not stay on
    // after values were written.
    da->Full = false;
}

}  // namespace

bool TVaruzIrProc::BeginImageProcessing(TIEAllowedFormats allowed, int32_t& x1, int32_t& y1, int32_t& x2,
                                        int32_t& y2, const QString& caption, TIEBitmap*& bitmap, TIEMask*& mask)
{
    bitmap = nullptr;
    mask = nullptr;
    if (!PrepareBitmap(allowed))
        return false;
    // Pushed before a pixel changes, so the step holds the old picture. The result is not checked:
    // the operation also runs when no step could be made.
    if (AutoUndo)
        SaveUndoCaptioned(caption, 1);
    return Begin(x1, y1, x2, y2, bitmap, mask);
}

void TVaruzIrProc::EndImageProcessing(TIEBitmap* bitmap, TIEMask* mask)
{
    // A bitmap other than bitmap_ is the box made by Begin, so bitmap_ must not be switched
    // between the two calls. Without a box the operation has already changed the picture in place.
    if (bitmap && bitmap != bitmap_) {
        std::unique_ptr<TIEBitmap> box(bitmap);
        if (mask) {
            mask->CopyBitmapThroughMask(bitmap_, box.get(), false, true, false);
            if (box->HasAlphaChannel() && !box->GetAlphaChannel()->Full)
                CopyBoxAlphaThroughMask(bitmap_, box.get(), mask);
        }
    }
    UpdateAttached();
}

bool TVaruzIrProc::BeginImageAnalysis(TIEAllowedFormats allowed, int32_t& x1, int32_t& y1, int32_t& x2,
                                      int32_t& y2, TIEBitmap*& bitmap, TIEMask*& mask)
{
    bitmap = nullptr;
    mask = nullptr;
    if (!PrepareBitmap(allowed))
        return false;
    return Begin(x1, y1, x2, y2, bitmap, mask);
}

void TVaruzIrProc::EndImageAnalysis(TIEBitmap* bitmap)
{
    // Only the box is freed. Nothing is written back and nothing is redrawn, since an analysis
    // leaves the picture alone.
    if (bitmap && bitmap != bitmap_)
        delete bitmap;
}

void TVaruzIrProc::UpdateAttached()
{
    if (tbitmap_ && bitmap_)
        bitmap_->RemoveAlphaChannel();
    // view_ is null whenever image_ is set, so there is no view left to update.
    if (image_) {
        image_->Modified();
        return;
    }
    if (TVaruzIrView* v = View()) {
        // The cache goes first, or the update could draw from pixels of the old picture.
        v->InvalidateZoomCache();
        v->Update();
        v->ImageChange();
    } else if (view_) {
        view_->Update();
        view_->ImageChange();
    }
}

// ---- Undo and redo ----

void TVaruzIrProc::PrepareViewForUndo()
{
    if (TVaruzIrView* v = View())
        v->InvalidateZoomCache();
}

bool TVaruzIrProc::Push(std::vector<TEntry>& list, TIEUndoKind kind)
{
    // Selection snapshots (kind 2) need a selection stream that the view does not keep; they
    // are not made.
    if (kind != 1 || !PrepareBitmap(ieAnyFormat) || bitmap_->Width() < 2 || bitmap_->Height() < 2)
        return false;
    std::shared_ptr<TUndoCopy> copy = copies_->CopyOf(*bitmap_);
    if (!copy)
        return false;  // no room for the copy: better no entry than a wrong one
    std::vector<TEntry> gone;
    Append(list, TEntry{std::move(copy), QString()}, gone);
    // Called after the new entry is in the list, so that its copy is reported as listed.
    ArrangeCopies(std::move(gone));
    return true;
}

void TVaruzIrProc::Append(std::vector<TEntry>& list, TEntry entry, std::vector<TEntry>& gone)
{
    // The oldest entry is at the front, the newest at the back. Room is made before adding: if the
    // limit fell from 10 to 3 with 10 entries listed, eight leave and the new one makes three.
    while (!list.empty() && int32_t(list.size()) >= undoLimit_) {
        gone.push_back(std::move(list.front()));
        list.erase(list.begin());
    }
    list.push_back(std::move(entry));
}

void TVaruzIrProc::ArrangeCopies(std::vector<TEntry> gone)
{
    // Has to run after every change to the lists. The store gets the copies still listed, the
    // newest of each list, which a take-back would need next, and those that just left. The raw
    // pointers in next are kept alive by the entries themselves.
    std::vector<std::shared_ptr<TUndoCopy>> listed, left;
    for (const std::vector<TEntry>* list : {&undo_, &redo_})
        for (const TEntry& e : *list)
            listed.push_back(e.Image);
    std::vector<TUndoCopy*> next;
    if (!undo_.empty())
        next.push_back(undo_.back().Image.get());
    if (!redo_.empty())
        next.push_back(redo_.back().Image.get());
    for (TEntry& e : gone)
        left.push_back(std::move(e.Image));
    copies_->Arrange(listed, next, std::move(left));
}

bool TVaruzIrProc::PushUndo(TIEUndoKind kind)
{
    PrepareViewForUndo();
    if (!Push(undo_, kind))
        return false;
    // Only after a successful push, so a refused step leaves the redo list as it was. RunChange
    // switches this off for its push and clears the list itself later.
    if (AutoClearRedo)
        ClearAllRedo();
    return true;
}

bool TVaruzIrProc::PushRedo(TIEUndoKind kind)
{
    PrepareViewForUndo();
    return Push(redo_, kind);
}

bool TVaruzIrProc::SaveUndoCaptioned(const QString& caption, TIEUndoKind kind)
{
    if (!PrepareBitmap(ieAnyFormat) || bitmap_->Width() < 2 || bitmap_->Height() < 2 || !PushUndo(kind))
        return false;
    // Push makes the entry without a caption; the back of the list is the one just added.
    undo_.back().Caption = caption;
    return true;
}

// Take may move the pixels out of the working bitmap, so after true the caller must give it new
// content, as TImageEditOperation::Adopt does. Unlike PushUndo, this leaves the redo list alone.
bool TVaruzIrProc::SaveUndoTaking(const QString& caption)
{
    if (!PrepareBitmap(ieAnyFormat) || bitmap_->Width() < 2 || bitmap_->Height() < 2)
        return false;
    PrepareViewForUndo();
    bool taken = false;
    std::shared_ptr<TUndoCopy> copy = copies_->Take(*bitmap_, taken);
    if (!copy)
        return false;
    std::vector<TEntry> gone;
    Append(undo_, TEntry{std::move(copy), caption}, gone);
    ArrangeCopies(std::move(gone));
    return true;
}

bool TVaruzIrProc::SaveRedoCaptioned(const QString& caption, TIEUndoKind kind)
{
    if (!PrepareBitmap(ieAnyFormat) || bitmap_->Width() < 2 || bitmap_->Height() < 2 || !PushRedo(kind))
        return false;
    redo_.back().Caption = caption;
    return true;
}

void TVaruzIrProc::Restore(std::vector<TEntry>& list, int32_t index)
{
    PrepareViewForUndo();
    if (!PrepareBitmap(ieAnyFormat) || index < 0 || index >= int32_t(list.size()))
        return;
    // Index 0 is the newest entry: with three entries, index 0 reads element 2 and index 2 reads
    // element 0. The entry stays in the list; dropping it takes a separate call.
    copies_->CopyInto(list[list.size() - 1 - size_t(index)].Image, *bitmap_);
    UpdateAttached();
}

void TVaruzIrProc::RestoreUndo(int32_t index)
{
    Restore(undo_, index);
}

void TVaruzIrProc::RestoreRedo(int32_t index)
{
    Restore(redo_, index);
}

void TVaruzIrProc::RestoreUndoInto(int32_t index, TIEBitmap* target)
{
    if (!target || index < 0 || index >= int32_t(undo_.size()))
        return;
    // Neither the working bitmap nor the lists change, and nothing is redrawn.
    copies_->CopyInto(undo_[undo_.size() - 1 - size_t(index)].Image, *target);
}

bool TVaruzIrProc::TakeBack(std::vector<TEntry>& from, std::vector<TEntry>& to)
{
    if (from.empty() || !PrepareBitmap(ieAnyFormat) || bitmap_->Width() < 2 || bitmap_->Height() < 2)
        return false;
    PrepareViewForUndo();
    // A second hold on the copy. The entry itself stays in its list until the picture has been
    // read back, so a failure loses nothing.
    TEntry back = from.back();
    // The image goes to the other list first, handed over rather than copied where it can be.
    bool taken = false;
    // Must come before MoveInto, which overwrites the working bitmap; this is the picture the
    // opposite step will bring back.
    std::shared_ptr<TUndoCopy> current = copies_->Take(*bitmap_, taken);
    if (!current)
        return false;
    if (!copies_->MoveInto(back.Image, *bitmap_)) {
        // No room to read the entry back: the image as it was, the lists untouched.
        if (taken)
            copies_->MoveInto(current, *bitmap_);
        copies_->Arrange({}, {}, {std::move(current)});
        UpdateAttached();
        return false;
    }
    from.pop_back();
    // The caption moves along to the other list, so undo and redo of one edit show the same text.
    const QString caption = back.Caption;
    // The entry taken back goes without a hold left here: the worker gives its file back.
    std::vector<TEntry> gone;
    gone.push_back(std::move(back));
    Append(to, TEntry{std::move(current), caption}, gone);
    ArrangeCopies(std::move(gone));
    UpdateAttached();
    return true;
}

bool TVaruzIrProc::TakeBackUndo()
{
    return TakeBack(undo_, redo_);
}

bool TVaruzIrProc::TakeBackRedo()
{
    // The current picture goes to the undo list through Append and not PushUndo, so AutoClearRedo
    // does not empty the remaining redo entries.
    return TakeBack(redo_, undo_);
}

bool TVaruzIrProc::BringNextBack(bool undo, std::function<void()> ready)
{
    const std::vector<TEntry>& list = undo ? undo_ : redo_;
    // Asks for the entry TakeBack would use next. With an empty list the answer is false and ready
    // is never called.
    return !list.empty() && copies_->Bring(list.back().Image, std::move(ready));
}

void TVaruzIrProc::CancelBring()
{
    copies_->Bring(nullptr, {});
}

// Drops only the newest step and leaves the picture as it is; ClearAllUndo empties the whole list.
void TVaruzIrProc::ClearUndo()
{
    PrepareViewForUndo();
    if (undo_.empty())
        return;
    std::vector<TEntry> gone{std::move(undo_.back())};
    undo_.pop_back();
    ArrangeCopies(std::move(gone));
}

void TVaruzIrProc::ClearRedo()
{
    PrepareViewForUndo();
    if (redo_.empty())
        return;
    std::vector<TEntry> gone{std::move(redo_.back())};
    redo_.pop_back();
    ArrangeCopies(std::move(gone));
}

void TVaruzIrProc::ClearAllUndo()
{
    std::vector<TEntry> gone = std::move(undo_);
    // A moved-from vector has no guaranteed content, and ArrangeCopies reads this list next, so it
    // is emptied explicitly.
    undo_.clear();
    ArrangeCopies(std::move(gone));
}

void TVaruzIrProc::ClearAllRedo()
{
    std::vector<TEntry> gone = std::move(redo_);
    redo_.clear();
    ArrangeCopies(std::move(gone));
}

const TUndoCopy* TVaruzIrProc::UndoEntryCopy(int32_t index) const
{
    // Index 0 is the newest entry, and an index out of range gives null. The pointer is borrowed
    // and lasts no longer than the entry's hold on the copy.
    return index >= 0 && index < UndoCount() ? undo_[undo_.size() - 1 - size_t(index)].Image.get() : nullptr;
}

const TUndoCopy* TVaruzIrProc::RedoEntryCopy(int32_t index) const
{
    return index >= 0 && index < RedoCount() ? redo_[redo_.size() - 1 - size_t(index)].Image.get() : nullptr;
}

QString TVaruzIrProc::GetUndoCaption(int32_t index) const
{
    return index >= 0 && index < UndoCount() ? undo_[undo_.size() - 1 - size_t(index)].Caption : QString();
}

QString TVaruzIrProc::GetRedoCaption(int32_t index) const
{
    return index >= 0 && index < RedoCount() ? redo_[redo_.size() - 1 - size_t(index)].Caption : QString();
}

void TVaruzIrProc::SetUndoCaption(int32_t index, const QString& caption)
{
    if (index >= 0 && index < UndoCount())
        undo_[undo_.size() - 1 - size_t(index)].Caption = caption;
}

// ---- Whole-image and selection operations ----

void TVaruzIrProc::Clear()
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Clear"), 1);
    // Fills the whole picture whatever is selected; ClearSel keeps to the mask.
    bitmap_->Fill(double(GetBackground()));
    UpdateAttached();
}

namespace {

// Every pixel inside the mask becomes colour; no other pixel changes.
void FillThroughMask(TIEBitmap* bitmap, TIEMask* mask, uint32_t colour)
{
    // The mask must not be empty, which both callers check first. Its bounds are inclusive, hence
    // the + 1.
    const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
    TIEBitmap box(w, h, bitmap->PixelFormat());
    if (bitmap->PixelFormat() == ie8pal)
        bitmap->CopyPaletteTo(&box);
    box.Fill(double(colour));
    mask->CopyBitmapThroughMask(bitmap, &box, false, true, false);
}

}  // namespace

void TVaruzIrProc::ClearSel(uint32_t colour)
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("ClearSel"), 1);
    int32_t x1, y1, x2, y2;
    TIEMask* mask;
    GetSelection(x1, y1, x2, y2, mask);
    if (mask && !mask->IsEmpty())
        FillThroughMask(bitmap_, mask, colour);
    UpdateAttached();
}

void TVaruzIrProc::CropSel()
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("CropSel"), 1);
    int32_t x1, y1, x2, y2;
    TIEMask* mask;
    if (GetSelection(x1, y1, x2, y2, mask) && mask && !mask->IsEmpty()) {
        const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
        TIEBitmap box(w, h, bitmap_->PixelFormat());
        if (bitmap_->PixelFormat() == ie8pal)
            bitmap_->CopyPaletteTo(&box);
        // The box is a full rectangle, so the background has to be there before the copy: pixels
        // outside a shaped selection keep it.
        box.Fill(double(GetBackground()));
        mask->CopyBitmapThroughMask(&box, bitmap_, true, false, false);
        bitmap_->Assign(&box);
        bitmap_->RemoveAlphaChannel();
    }
    UpdateAttached();
}

void TVaruzIrProc::ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizAlign, int32_t vertAlign)
{
    if (!PrepareBitmap(ieAnyFormat) || newWidth == 0 || newHeight == 0)
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("ImageResize %1,%2").arg(newWidth).arg(newHeight), 1);
    // Negative sizes would only reach the allocator as absurd values.
    if (newWidth < 0 || newHeight < 0)
        return;
    // A picture below 2 x 2 is first filled with the background. Clear adds no undo step here,
    // since pictures of that size are refused one.
    if (bitmap_->Width() < 2 && bitmap_->Height() < 2)
        Clear();
    bitmap_->ResizeCanvas(newWidth, newHeight, double(GetBackground()), 255, horizAlign, vertAlign);
    UpdateAttached();
}

void TVaruzIrProc::PutOnClipboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask)
{
    std::vector<uint8_t> dib = (mask && !mask->IsEmpty()) ? IESelectionToDIB(bitmap_, mask, GetBackground())
                                                          : IEBitmapToDIB(bitmap_, x1, y1, x2, y2);
    // 40 bytes are the size of the basic DIB header, and they cover the fields read below at
    // offsets 14 and 32.
    if (dib.size() < 40)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The packed DIB travels as a BMP file: the one image form every desktop program reads.
    uint32_t header = 0;
    std::memcpy(&header, dib.data(), 4);
    uint32_t colours = 0, bits = 0;
    uint16_t bitCount = 0;
    std::memcpy(&bitCount, dib.data() + 14, 2);
    std::memcpy(&colours, dib.data() + 32, 4);
    // Only pictures of up to 8 bits are counted with a colour table, at 4 bytes an entry, and a
    // count of 0 means the full table: 8 bits give 256 entries, or 1024 bytes.
    bits = bitCount <= 8 ? (colours ? colours : (1u << bitCount)) * 4 : 0;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    // The pixels start after the 14-byte file header, the DIB header and the table: 14 + 40 + 1024
    // = 1078 for 8 bits with a full table, and 54 for 24 bits.
    const uint32_t size = uint32_t(14 + dib.size()), offset = 14 + header + bits;
    std::memcpy(file.data() + 2, &size, 4);
    std::memcpy(file.data() + 10, &offset, 4);
    file.append(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()));
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/bmp"), file);
    // Offered as a decoded image besides the raw bytes, for readers that ask Qt for image data.
    const QImage image = QImage::fromData(file, "BMP");
    if (!image.isNull())
        mime->setImageData(image);
    // The clipboard takes ownership of mime, so it is not deleted here.
    clipboard->setMimeData(mime);
}

void TVaruzIrProc::CopyToClipboard()
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    PutOnClipboard(0, 0, 0, 0, nullptr);
}

void TVaruzIrProc::SelCopyToClip()
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    int32_t x1, y1, x2, y2;
    TIEMask* mask;
    // Without a selection the whole picture is copied, whereas SelCutToClip then does nothing.
    if (!GetSelection(x1, y1, x2, y2, mask)) {
        CopyToClipboard();
        return;
    }
    PutOnClipboard(x1, y1, x2, y2, mask);
}

void TVaruzIrProc::SelCutToClip()
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    int32_t x1, y1, x2, y2;
    TIEMask* mask;
    if (!GetSelection(x1, y1, x2, y2, mask))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("SelCutToClip"), 1);
    // Copying has to come before the fill, or the clipboard would receive the background.
    PutOnClipboard(x1, y1, x2, y2, mask);
    if (mask && !mask->IsEmpty())
        FillThroughMask(bitmap_, mask, GetBackground());
    else
        bitmap_->FillRect(x1, y1, x2 - 1, y2 - 1, double(GetBackground()));
    UpdateAttached();
}

// ---- Colour operations ----

void TVaruzIrProc::Contrast(int32_t amount)
{
    // The pivot is the whole image's average, not the selection's.
    if (!PrepareBitmap(ieOnly24bit))
        return;
    int32_t r, g, b;
    // Read from bitmap_ and not from bmp, which holds only the selected box when there is a
    // selection. This is why PrepareBitmap runs ahead of BeginImageProcessing here.
    IEGetAverageRGB(bitmap_, r, g, b);
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageProcessing(ieOnly24bit, x1, y1, x2, y2, QStringLiteral("Contrast %1").arg(amount), bmp, mask))
        return;
    IEContrastRect(bmp, amount, r, g, b, x1, y1, x2, y2, OnProgress, this);
    EndImageProcessing(bmp, mask);
}

bool TVaruzIrProc::ConvertToGray()
{
    // Only 24-bit images change; checking first leaves no undo entry for an unchanged image.
    if (!PrepareBitmap(ieOnly24bit))
        return false;
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageProcessing(ieOnly24bit, x1, y1, x2, y2, QStringLiteral("ConvertToGray"), bmp, mask))
        return false;
    IEConvertToGrayRect(bmp, x1, y1, x2, y2, OnProgress, this);
    EndImageProcessing(bmp, mask);
    return true;
}

void TVaruzIrProc::Negative()
{
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, QStringLiteral("Negative"), bmp, mask))
        return;
    IENegativeRect(bmp, x1, y1, x2, y2, OnProgress, this);
    EndImageProcessing(bmp, mask);
}

int32_t TVaruzIrProc::CountColors()
{
    if (!PrepareBitmap(ieAnyFormat))
        return 0;
    // One-bit pictures answer 2 without looking at the pixels. Of the other formats only 24-bit is
    // counted, so 0 means not counted.
    if (bitmap_->PixelFormat() == ie1bit)
        return 2;
    if (bitmap_->PixelFormat() != ie24BGR)
        return 0;
    int32_t x1, y1, x2, y2;
    TIEMask* mask;
    GetSelection(x1, y1, x2, y2, mask);
    // The mask itself is not passed on: with a shaped selection, the pixels of its bounding box
    // that lie outside the shape count too.
    return IECountColorsRect(bitmap_, x1, y1, x2, y2);
}
