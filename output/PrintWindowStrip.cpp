// The print window's strip: adding and removing pictures, selection, keys and wheel, dragging
// to reorder, and the names and page badges drawn on the items.
#include "output/PrintWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "shell/ImageHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/PreviewWorker.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "dialogs/PictureOpenDialog.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "output/OutputHost.h"
#include "output/PrintLayoutRules.h"
#include "output/PrintPreviewPicture.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

namespace {
// Moves shorter than this many pixels from the press are clicks, not drags.
constexpr int kDragThreshold = 20;
}  // namespace

// Adds one entry at the end of the strip. Without a usable thumbnail the entry is still added and
// can be printed, as printing goes by the file name. A page count below 1 is stored as 1.
void TPrintWindow::AppendItem(TIEBitmap* thumbnail, const QString& fileName, int32_t pages)
{
    const int32_t idx = VaruzIrMView1->AppendImage();
    if (thumbnail && !thumbnail->IsEmpty())
        VaruzIrMView1->SetImage(idx, thumbnail);
    VaruzIrMView1->SetImageFileName(idx, fileName);
    VaruzIrMView1->SetImageDelayTime(idx, std::max(1, pages));
}

// Lets the user pick files and appends them in name order, whatever order the dialog gave. The
// selection is put back at the end, so adding pictures does not move the preview to another one.
void TPrintWindow::BntAddClick()
{
    const QString folder = host_.CurrentFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenVaruzIrDialog1->SetInitialDir(folder);
    OpenVaruzIrDialog1->Options |= ofNoChangeDir;
    OpenVaruzIrDialog1->OwnerHandle = this;
    if (!OpenVaruzIrDialog1->Execute() || OpenVaruzIrDialog1->Files.isEmpty())
        return;
    repaint();
    QStringList files = OpenVaruzIrDialog1->Files;
    // Case is ignored, so b.jpg comes before C.jpg.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const int32_t remembered = VaruzIrMView1->SelectedImage();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        TVaruzIrView temp;
        temp.SetLegacyBitmap(false);
        for (const QString& file : files) {
            const int32_t idx = VaruzIrMView1->AppendImage();
            // One view serves all files. Clearing it keeps the thumbnail of the previous file from
            // being given to a file that fails to load.
            temp.ClearImage();
            host_.LoadImageToViewSized(file, &temp, ScaleByDpi(150), ScaleByDpi(120));
            if (!temp.IsEmpty())
                VaruzIrMView1->SetImage(idx, temp.GetIEBitmap());
            VaruzIrMView1->SetImageFileName(idx, file);
            // The page count comes from the parameters the load has just filled in. The delay time
            // field carries it from here to the badge and the print loop.
            VaruzIrMView1->SetImageDelayTime(idx, GetImagePageCount(temp.GetIO()->Params()));
        }
    }
    if (remembered >= 0)
        VaruzIrMView1->SetSelectedImage(remembered);
    UpdateCaption();
    // The handler is called directly so that it also runs when the selection ended up where it
    // was.
    if (VaruzIrMView1->OnImageSelect)
        VaruzIrMView1->OnImageSelect(VaruzIrMView1, VaruzIrMView1->SelectedImage());
    host_.LoadCustomCursors();
    QGuiApplication::restoreOverrideCursor();
}

// Deletes the multi-selection, or the single selected item when there is none. The preview follows
// through SelectionTimer, and an emptied strip clears it at once.
void TPrintWindow::RemoveSelectedImages()
{
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < VaruzIrMView1->GetMultiSelectedImagesCount(); ++i)
        selected.push_back(VaruzIrMView1->GetMultiSelectedImage(i));
    if (selected.empty() && VaruzIrMView1->SelectedImage() >= 0)
        selected.push_back(VaruzIrMView1->SelectedImage());
    if (selected.empty()) {
        ShowMessage(QStringLiteral("No image is selected."), mtInformation);
        return;
    }
    // Sorted and without duplicates, then deleted from the back, so the indices still to come stay
    // valid. For 1 and 3, deleting 1 first would turn the old 3 into 2.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        VaruzIrMView1->DeleteImage(*it);
    UpdateCaption();
    SelectionTimer->start(50);
    if (VaruzIrMView1->GetImageCount() == 0) {
        previewKey_ = QStringLiteral("*");
        TempVaruzIr->ClearImage();
        // The worker is stopped before the preview is cleared, so that it is not still working on
        // a removed picture.
        previewWorker_->Stop();
        previewPicture_->Clear();
        VaruzIrView1->ClearImage();
    }
}

void TPrintWindow::SelectionTimerTimer()
{
    // The timer is left running during a drag, so it fires again and shows the preview once the
    // drag is over.
    if (dragging_)
        return;
    SelectionTimer->stop();
    const int32_t index = VaruzIrMView1->SelectedImage();
    if (index >= 0 && index < VaruzIrMView1->GetImageCount())
        ShowPreviewOf(index);
}

// ---- Mouse, keys and wheel on the strip ----

bool TPrintWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Mouse and wheel events reach a scroll area through its viewport, key presses through the
    // view itself, so the two are told apart here. Returning true keeps an event from the strip;
    // presses and releases go on to it, so its own selection still works.
    if (watched == VaruzIrMView1->viewport()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            StripMouseDown(m->button(), m->position().toPoint());
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            StripMouseMove(m->buttons(), m->position().toPoint());
            // A drag moves pictures; it does not select a region.
            if (dragging_)
                return true;
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                StripMouseUp();
            break;
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            // One wheel notch is 120 units. A notch towards the user gives -1 and moves the view
            // 200 scaled pixels to the right, within the scroll limits. Smaller deltas give 0
            // steps and are swallowed.
            const int steps = w->angleDelta().y() / 120;
            if (steps != 0) {
                const int32_t x = VaruzIrMView1->ViewX() - steps * ScaleByDpi(200);
                VaruzIrMView1->SetViewX(std::clamp(x, 0, VaruzIrMView1->GetScrollLimitX()));
            }
            return true;
        }
        default:
            break;
        }
    } else if (watched == VaruzIrMView1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Only these three modifiers count, so a keypad flag does not spoil the comparisons with
        // Ctrl alone.
        const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (k->key() == Qt::Key_Delete) {
            RemoveSelectedImages();
            return true;
        }
        if (mods == Qt::ControlModifier && k->key() == Qt::Key_A) {
            VaruzIrMView1->SelectAll();
            return true;
        }
        if (mods == Qt::ControlModifier && k->key() == Qt::Key_D) {
            VaruzIrMView1->DeselectAll();
            return true;
        }
        // Escape is taken only to give up a drag; otherwise it goes on and keeps its usual meaning
        // in the dialog.
        if (k->key() == Qt::Key_Escape && dragging_) {
            EndGridDrag();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Remembers where a possible drag starts. A press beside the items stores -1, and StripMouseMove
// then starts no drag. The right button selects an item only if it is not selected yet, so a
// multi-selection survives a right click on one of its members.
void TPrintWindow::StripMouseDown(Qt::MouseButton button, const QPoint& p)
{
    const int32_t idx = VaruzIrMView1->ImageAtPos(p.x(), p.y());
    if (button == Qt::LeftButton || button == Qt::MiddleButton) {
        pressedIndex_ = idx;
        pressPos_ = idx >= 0 ? p : QPoint(-1, -1);
    } else if (button == Qt::RightButton && idx >= 0 && !VaruzIrMView1->IsSelected(idx)) {
        VaruzIrMView1->SetSelectedImage(idx);
        ShowPreviewOf(idx);
    }
}

// Turns a press into a drag once the mouse has gone far enough, then keeps the drop position and
// the edge scrolling up to date.
void TPrintWindow::StripMouseMove(Qt::MouseButtons buttons, const QPoint& p)
{
    if (!VaruzIrMView1->hasFocus())
        VaruzIrMView1->setFocus();
    // A move without the left button also ends a drag whose release never arrived here.
    if (!(buttons & Qt::LeftButton)) {
        EndGridDrag();
        return;
    }
    if (pressedIndex_ < 0 || VaruzIrMView1->GetImageCount() < 2)
        return;
    // Either direction is enough. From a press at x 100, a move to 120 is still a click and 121
    // starts the drag; coming back closer does not undo it.
    if (!dragging_ && (std::abs(p.x() - pressPos_.x()) > kDragThreshold ||
                       std::abs(p.y() - pressPos_.y()) > kDragThreshold)) {
        dragging_ = true;
        VaruzIrMView1->viewport()->setCursor(Qt::DragMoveCursor);
    }
    if (!dragging_)
        return;
    if (EdgeScrollDirection() != 0) {
        // Starting an active timer would restart its 100 ms, and steady mouse moves could then
        // hold the scrolling off.
        if (!MViewScrollTimer->isActive())
            MViewScrollTimer->start(100);
    } else {
        MViewScrollTimer->stop();
    }
    UpdateDropPosition(p.x(), p.y());
}

// The move must come before EndGridDrag, which resets dropIndex_. The preview is shown from here
// because SelectionTimerTimer does nothing while dragging_ is set.
void TPrintWindow::StripMouseUp()
{
    MViewScrollTimer->stop();
    if (dragging_ && dropIndex_ >= 0)
        MoveSelectedToDropIndex();
    if (dragging_) {
        const int32_t selected = VaruzIrMView1->SelectedImage();
        if (selected >= 0)
            ShowPreviewOf(selected);
    }
    EndGridDrag();
}

// Answers -1, 0 or 1 for left, none or right. It reads the cursor itself, so it needs no mouse
// event. Positions outside are clamped to the edge and keep scrolling: in a strip 400 wide, x 391
// and beyond gives 1, 390 gives 0.
int32_t TPrintWindow::EdgeScrollDirection()
{
    const int32_t width = VaruzIrMView1->ClientWidth();
    const int32_t x = std::clamp(VaruzIrMView1->viewport()->mapFromGlobal(QCursor::pos()).x(), 0, width);
    if (x < 10)
        return -1;
    if (x > width - 10)
        return 1;
    return 0;
}

// Sets dropIndex_ to the gap under the mouse: 0 is before the first item, count is after the last,
// -1 is none. An item centred at x 160 with index 1 gives 1 for x 150 and 2 for x 170.
void TPrintWindow::UpdateDropPosition(int32_t x, int32_t y)
{
    TVaruzIrMView& strip = *VaruzIrMView1;
    const int32_t count = strip.GetImageCount();
    const int32_t width = strip.ClientWidth(), height = strip.ClientHeight();
    const int32_t half = strip.ThumbWidth() / 2;
    if (count > 0 && x >= -half && x <= width + half && y >= 0 && y <= height) {
        // The inner max keeps the upper bound from falling below 10 in a very narrow strip, which
        // std::clamp does not allow.
        int32_t xx = std::clamp(x, 10, std::max(10, width - 10));
        // Right edge of the last item in view coordinates. Holding xx to it makes the empty space
        // behind the items count as the last item's right half, so the drop goes to the end.
        const int32_t lastRight = strip.GetImageX(count - 1) - strip.ViewX() + strip.ThumbWidth() - 1;
        xx = std::min(xx, lastRight);
        const int32_t idx = strip.ImageAtPos(xx, height / 2);
        // Between two items the previous drop index stays, so the mark does not flicker.
        if (idx < 0)
            return;
        const int32_t centre = strip.GetImageX(idx) + strip.ThumbWidth() / 2 - strip.ViewX();
        const int32_t drop = centre < xx ? idx + 1 : idx;
        if (drop != dropIndex_) {
            dropIndex_ = drop;
            strip.viewport()->update();
        }
    } else if (dropIndex_ != -1) {
        // More than half a thumbnail beyond the sides, or above or below the strip, there is no
        // target, and letting go there moves nothing.
        dropIndex_ = -1;
        strip.viewport()->update();
    }
}

// Moves the selected items to the gap dropIndex_ and selects them again at their new places. With
// A B C D E, A and D selected and drop 2, D goes to 2, then A to 1, giving B A D C E.
void TPrintWindow::MoveSelectedToDropIndex()
{
    TVaruzIrMView& strip = *VaruzIrMView1;
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < strip.GetMultiSelectedImagesCount(); ++i)
        selected.push_back(strip.GetMultiSelectedImage(i));
    if (selected.empty() && strip.SelectedImage() >= 0)
        selected.push_back(strip.SelectedImage());
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (selected.empty() || dropIndex_ < 0)
        return;
    // From the last to the first, each goes in front of the drop index, so the moved pictures
    // keep their order and end up side by side; the indices still to move follow each move.
    int32_t drop = dropIndex_;
    std::vector<int32_t> placed;
    bool moved = false;
    for (int k = int(selected.size()) - 1; k >= 0; --k) {
        const int32_t i = selected[size_t(k)];
        // A move shifts the items between its two ends by one. Both the indices still to be moved
        // and the places already taken must follow, or later steps would pick the wrong pictures.
        auto shift = [&](int32_t from, int32_t to, int32_t by) {
            for (int j = 0; j < k; ++j)
                if (selected[size_t(j)] >= from && selected[size_t(j)] <= to)
                    selected[size_t(j)] += by;
            for (int32_t& p : placed)
                if (p >= from && p <= to)
                    p += by;
        };
        if (i > drop) {
            strip.MoveImage(i, drop);
            shift(drop, i - 1, 1);
            moved = true;
        } else if (i < drop) {
            // Taking an item from before the gap closes up the list, so its place is drop - 1. An
            // item already there is not moved, but drop still goes down so that the next one lands
            // in front of it.
            if (i != drop - 1) {
                strip.MoveImage(i, drop - 1);
                shift(i + 1, drop - 1, -1);
                moved = true;
            }
            drop = drop - 1;
        }
        placed.push_back(drop);
    }
    // Dropping the items where they already are leaves the selection untouched.
    if (!moved)
        return;
    strip.BeginSelectImages();
    // placed was filled from back to front, so walking it in reverse selects the items from left
    // to right.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        strip.SetSelectedImage(*it);
    strip.EndSelectImages();
}

// Puts all drag state back, moved or not. It may be called with no drag going on, as
// StripMouseMove does on each move without the left button, so it repaints only if a drop mark was
// showing.
void TPrintWindow::EndGridDrag()
{
    const bool shown = dropIndex_ >= 0;
    dropIndex_ = -1;
    pressedIndex_ = -1;
    pressPos_ = {-1, -1};
    dragging_ = false;
    VaruzIrMView1->viewport()->unsetCursor();
    MViewScrollTimer->stop();
    if (shown)
        VaruzIrMView1->viewport()->update();
}

// ---- Drawing on the items ----

void TPrintWindow::DrawDropIndicator(int32_t index, int32_t left, int32_t top, QPainter& canvas)
{
    if (!dragging_ || dropIndex_ < 0)
        return;
    const int32_t count = VaruzIrMView1->GetImageCount();
    const int32_t gap = VaruzIrMView1->HorizBorder();
    // Each item draws the mark in the gap on its left: with left 100 and a gap of 10, at x 94. The
    // gap after the last item has no item to its right, so the last item draws that one.
    int32_t x = -1;
    if (index == dropIndex_)
        x = left - gap / 2 - 1;
    else if (dropIndex_ == count && index == count - 1)
        x = left + VaruzIrMView1->ThumbWidth() + gap / 2 - 1;
    if (x < 0)
        return;
    // The mark is an upright bar with a crosspiece at both ends. With w 2 and cap 4 the
    // crosspieces are 10 wide, centred on the bar.
    const int32_t w = ScaleByDpi(2), h = VaruzIrMView1->ThumbHeight() + 2, cap = ScaleByDpi(4);
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::red);
    canvas.drawRect(x, top - 1, w, h);
    canvas.drawRect(x - cap, top - 1, 2 * cap + w, w);
    canvas.drawRect(x - cap, top - 1 + h - w, 2 * cap + w, w);
    canvas.restore();
}

void TPrintWindow::DrawItem(int32_t index, int32_t left, int32_t top, QPainter& canvas)
{
    // A paint may ask for an index that is no longer in the list.
    if (index < 0 || index >= VaruzIrMView1->GetImageCount())
        return;
    canvas.save();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    canvas.setFont(font);
    canvas.setPen(Qt::black);
    // Measured with the very font that draws the name, so the shortened name fits the box.
    const QFontMetrics metrics(font);
    const int32_t boxWidth = ScaleByDpi(130);
    const QString name = ElideFileName(QFileInfo(VaruzIrMView1->GetImageFileName(index)).fileName(),
                                       boxWidth - 6, [&](const QString& s) { return metrics.horizontalAdvance(s); });
    canvas.drawText(QRect(left + ScaleByDpi(10), top + ScaleByDpi(95), boxWidth, ScaleByDpi(20)), Qt::AlignCenter,
                    name);
    // The badge appears only for files with several pages; 12 pages read "12 P".
    const int32_t pages = VaruzIrMView1->GetImageDelayTime(index);
    if (pages > 1) {
        QFont badge(QStringLiteral("Verdana"));
        badge.setPointSize(7);
        badge.setBold(true);
        const QString text = QString::number(pages) + QStringLiteral(" P");
        const QFontMetrics bm(badge);
        const QRect r(left + 5, top + 5, bm.horizontalAdvance(text) + 6, bm.height() + 2);
        canvas.setFont(badge);
        canvas.setPen(Qt::red);
        canvas.setBrush(Qt::white);
        // An outlined rectangle covers one pixel more than its width and height, so it is shrunk
        // by one to stay inside r.
        canvas.drawRect(r.adjusted(0, 0, -1, -1));
        canvas.drawText(r, Qt::AlignCenter, text);
    }
    canvas.restore();
}
