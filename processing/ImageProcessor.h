// The image processing component: applies undoable operations to one image, the displayed
// bitmap of an attached view or a bitmap handed over by a caller.
//
// Every operation runs through one frame: check the pixel format, push an undo entry (while
// AutoUndo is on), narrow the work to the view's selection (a copy of its bounding box), run a
// kernel, copy the result back through the selection mask and tell the view to repaint. An
// operation given a pixel format outside its allowed set does nothing and leaves no undo entry.
//
// Undo entries are whole copies of the image (alpha included) kept in temporary files, the newest
// of each list also in memory (TUndoCopies); index 0 is the newest. Each list holds at most
// UndoLimit entries; the oldest go first.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TIEBitmap;
class TIEMask;
class TUndoCopies;
class TUndoCopy;
class TIEView;
class TBitmap;
namespace IEControls {
class TImage;
struct TImageFreeNotification;
}  // namespace IEControls
class TVaruzIrView;
struct TIEBitmapChangeRegistration;
struct TRGB;
enum TResampleFilter : int32_t;

// Bit n allows pixel format n; the empty set allows every format.
using TIEAllowedFormats = uint16_t;
constexpr TIEAllowedFormats ieAnyFormat = 0;
constexpr TIEAllowedFormats ieOnly24bit = 1u << 5;
constexpr TIEAllowedFormats ie1or24bit = (1u << 1) | (1u << 5);
constexpr TIEAllowedFormats ieGray8or24bit = (1u << 3) | (1u << 5);

// 1: a copy of the working image; 2: the selection of the attached view.
using TIEUndoKind = int32_t;

// How a component starts. None: its operations push no undo entry (AutoUndo off), as for a
// component that works on a copy (a preview, a measure, a scratch resample) and keeps no undo
// at all; Auto: each of its operations pushes its own entry first (AutoUndo on). An edit of a
// shown picture goes through TImageEditOperation, which pushes one step whatever AutoUndo says.
enum class TProcUndo : uint8_t { None, Auto };

class TVaruzIrProc {
public:
    explicit TVaruzIrProc(TProcUndo undo = TProcUndo::None);
    virtual ~TVaruzIrProc();
    TVaruzIrProc(const TVaruzIrProc&) = delete;
    TVaruzIrProc& operator=(const TVaruzIrProc&) = delete;

    bool AutoUndo;
    // A pushed undo entry of kind 1 empties the redo list while this is on.
    bool AutoClearRedo = false;
    // Handed to every kernel with this component as Sender.
    TIEProgressEvent OnProgress;

    int32_t UndoLimit() const { return undoLimit_; }
    void SetUndoLimit(int32_t limit);  // stores max(1, limit)
    // The attached view's background, else the component's own (black at first).
    uint32_t GetBackground() const;
    void SetBackground(uint32_t colour);

    // ---- Attachment ----
    TIEView* AttachedVaruzIr() const { return view_; }
    // nullptr: the component gets a new, empty bitmap of its own.
    void SetAttachedVaruzIr(TIEView* view);
    // Processes a caller's bitmap in place (not owned). nullptr is refused while a view is
    // attached; otherwise it leaves the component without a working bitmap.
    void AttachIEBitmap(TIEBitmap* bitmap);
    TIEBitmap* WorkingBitmap() const { return bitmap_; }
    // Processes a platform bitmap in place: the working bitmap wraps it. nullptr is refused while
    // a view or an image control is attached.
    void AttachTBitmap(TBitmap* bitmap);
    // Processes the picture of an image control, which repaints after each change; nullptr frees
    // the working bitmap's pixels.
    IEControls::TImage* AttachedTImage() const { return image_; }
    void SetAttachedTImage(IEControls::TImage* image);

    // ---- Operation frame ----
    // False without a working bitmap or when allowed is not empty and lacks its format.
    bool PrepareBitmap(TIEAllowedFormats allowed);
    // The whole image (x2, y2 exclusive) and no mask, false, without a view or without a
    // selection; with one: its mask, the box of a non-empty mask (x2, y2 exclusive), true.
    virtual bool GetSelection(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask);
    // Starts an operation: format check, undo entry with caption (AutoUndo), selection. bitmap
    // is the working bitmap, or a copy of the selection's box (then the rectangle is the whole
    // copy). The caller runs its kernel on x1..x2-1, y1..y2-1 of bitmap and then calls
    // EndImageProcessing. False: nothing to do.
    bool BeginImageProcessing(TIEAllowedFormats allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                              const QString& caption, TIEBitmap*& bitmap, TIEMask*& mask);
    // Copies a box copy back through the mask (alpha too when it is not all opaque), frees it,
    // and refreshes. Pixels outside the mask never change.
    void EndImageProcessing(TIEBitmap* bitmap, TIEMask* mask);
    // The same pair for read-only analyses: no undo entry, no refresh.
    bool BeginImageAnalysis(TIEAllowedFormats allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            TIEBitmap*& bitmap, TIEMask*& mask);
    void EndImageAnalysis(TIEBitmap* bitmap);
    // Repaints the attached view after a change.
    void UpdateAttached();

    // ---- Undo and redo ----
    // True when an entry was appended.
    virtual bool PushUndo(TIEUndoKind kind);
    virtual bool PushRedo(TIEUndoKind kind);
    // Nothing for images narrower or lower than 2 pixels. True when an entry was pushed (false
    // also when there was no room for the copy).
    bool SaveUndoCaptioned(const QString& caption, TIEUndoKind kind);
    // The same step, the image handed over rather than copied where its pixels lie in one block
    // of memory: the working bitmap is left empty then, for the changed picture to take its place.
    bool SaveUndoTaking(const QString& caption);
    bool SaveRedoCaptioned(const QString& caption, TIEUndoKind kind);
    virtual void Undo() { RestoreUndo(0); }
    virtual void Redo() { RestoreRedo(0); }
    // Restores entry index (0 = newest); the entry stays in its list.
    virtual void RestoreUndo(int32_t index);
    virtual void RestoreRedo(int32_t index);
    // Copies undo entry index into target; the entry stays.
    void RestoreUndoInto(int32_t index, TIEBitmap* target);
    // One step back: the newest undo entry becomes the image, and the image the newest redo
    // entry under the same caption; TakeBackRedo is the step forward, whose new undo entry leaves
    // the redo list alone. An image in memory changes lists without being copied. False, with
    // the image and both lists as they were, when there is nothing to take back or no room to
    // read the entry back from its file.
    bool TakeBackUndo();
    bool TakeBackRedo();
    // The entry the next step back (undo) or forward takes lies in its file only: the store's
    // worker reads it back first of all, and ready runs there once the step can be taken
    // without a read (TUndoCopies::Bring). False when nothing is to wait for; CancelBring
    // forgets the request.
    bool BringNextBack(bool undo, std::function<void()> ready);
    void CancelBring();
    // Drop the newest entry.
    void ClearUndo();
    virtual void ClearRedo();
    void ClearAllUndo();
    void ClearAllRedo();
    int32_t UndoCount() const { return int32_t(undo_.size()); }
    int32_t RedoCount() const { return int32_t(redo_.size()); }
    // Empty when index is out of range; index 0 is the newest.
    QString GetUndoCaption(int32_t index) const;
    QString GetRedoCaption(int32_t index) const;
    void SetUndoCaption(int32_t index, const QString& caption);
    void PrepareViewForUndo();
    // Where the entries' pixels are kept, and the entries' copies (index 0 the newest; nullptr
    // out of range), for tests and benchmarks.
    TUndoCopies& UndoCopies() { return *copies_; }
    const TUndoCopy* UndoEntryCopy(int32_t index) const;
    const TUndoCopy* RedoEntryCopy(int32_t index) const;

    // ---- Whole-image and selection operations ----
    void Clear();
    void ClearSel(uint32_t colour);
    void CropSel();
    // Alignments: 0 left/top, 1 centre, 2 right/bottom. New area: background, alpha 255.
    void ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizAlign, int32_t vertAlign);
    void CopyToClipboard();
    void SelCopyToClip();
    void SelCutToClip();

    // ---- Colour operations ----
    // Pivots around the average colour of the whole image; 24-bit only.
    void Contrast(int32_t amount);
    // False, with nothing changed and no undo entry, unless the picture is 24-bit.
    bool ConvertToGray();
    void Negative();
    // 2 for a 1-bit image, the distinct colours of a 24-bit image within the selection's box,
    // 0 otherwise.
    int32_t CountColors();

    // ---- Geometry, filters and crops (whole image unless said otherwise) ----
    // Positive angles turn counter-clockwise. Quality 0 none, 1 bilinear, 2 bicubic (24-bit
    // with AntiAlias only). BackColor is a colour value, 0xFFFFFFFF for Background. New
    // corners are transparent when the image has an alpha channel. False, with the picture and
    // the undo list as they were, when there is no picture or no room for the turned copy.
    bool Rotate(double angle, bool antiAlias, uint8_t quality, uint32_t backColor);
    // 0 horizontal, 1 vertical; in place. False when there is no picture.
    bool Flip(int32_t direction);
    // Sizes: -1 keeps the aspect ratio from the other size, 0 keeps the current one, any other
    // value counts by its magnitude. Nothing happens when both are negative.
    void Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter);
    // The working image stays unchanged; false when dest was not written.
    bool ResampleToBitmap(TIEBitmap* dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter);
    // 8-bit gray and 24-bit, within the selection.
    void Blur(double radius);
    // Intensity in percent; the shadow is laid under the image through its alpha channel.
    void AddSoftShadow(double radius, int32_t offsetX, int32_t offsetY, bool enlarge, int32_t intensity,
                       uint32_t shadowColor, bool unused = false);
    // Pixels of the selection whose channels lie within min..max take the alpha value.
    void SetTransparentColors(const TRGB& minColor, const TRGB& maxColor, int32_t alpha);
    // Degrees to turn the page (or the selection's box) by to level its lines; 1-bit and 24-bit,
    // 0 otherwise.
    double DetectSkewAngle(int32_t resampleWidth, int32_t angleRange, double precision, bool edgeDetect);
    // Both corners inclusive; a rectangle outside the image, or an inverted one, does nothing.
    void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Cuts to the content around the pixels that differ from backColor by more than tolerance,
    // widened by margin. rect: the kept area (inclusive), the whole image when nothing is cut.
    void AutoCrop(int32_t tolerance, int32_t margin, const TRGB& backColor, QRect& rect);
    // The same for 1-bit pages of at least 100 x 100 holding at least 100 black pixels: each side
    // moves in until percent of the black pixels lie outside it.
    void AutoCropBW(int32_t percent, int32_t margin, QRect& rect);

private:
    struct TEntry {
        std::shared_ptr<TUndoCopy> Image;
        QString Caption;
    };
    bool Push(std::vector<TEntry>& list, TIEUndoKind kind);
    // Appends an entry; the oldest beyond the limit go to gone.
    void Append(std::vector<TEntry>& list, TEntry entry, std::vector<TEntry>& gone);
    void Restore(std::vector<TEntry>& list, int32_t index);
    bool TakeBack(std::vector<TEntry>& from, std::vector<TEntry>& to);
    // Tells the copies what the lists hold now and which entries left them.
    void ArrangeCopies(std::vector<TEntry> gone = {});
    void Detach();
    void ViewBitmapChanged(TIEView* sender, bool destroying);
    TVaruzIrView* View() const;
    // The selection part of the frame: a copy of the box when a mask selects something.
    bool Begin(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEBitmap*& bitmap, TIEMask*& mask);
    void PutOnClipboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask);

    void DetachImage();

    TIEView* view_ = nullptr;
    IEControls::TImage* image_ = nullptr;
    IEControls::TImageFreeNotification* imageRegistration_ = nullptr;
    TBitmap* tbitmap_ = nullptr;  // the platform bitmap the working bitmap wraps
    TIEBitmapChangeRegistration* registration_ = nullptr;
    uint32_t background_ = 0;
    TIEBitmap* bitmap_ = nullptr;
    std::unique_ptr<TIEBitmap> ownBitmap_;
    std::unique_ptr<TUndoCopies> copies_;  // before the lists: they go first
    std::vector<TEntry> undo_;  // oldest first
    std::vector<TEntry> redo_;
    int32_t undoLimit_ = 1;
};
