/*
 * Shows the effect's result over the whole screen, in one of two states told apart by reduced_: a
 * reduced copy shown 1:1, or the picture at full size with zoom and scrolling. Open has the dialog
 * compute, picks the starting state, borrows the dialog's value rows and blocks until the window
 * closes. At full size, sharpen and blur keep the original in the view's bitmap and lay the result
 * over the visible part alone, so zooming and scrolling go through ChangeView. showingOriginal_
 * records which of the two pictures is in view, and ShowOriginal relies on it to skip needless
 * copies.
 */
#include "toolwindows/EffectsFullScreenPreview.h"

#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "toolwindows/EffectsDialog.h"
#include "shell/ToolWindowHost.h"
#include "views/ImageView.h"

#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TEffectsFullScreenPreview::TEffectsFullScreenPreview(TSharp_Blur& dialog)
    : QDialog(&dialog, Qt::FramelessWindowHint), dialog_(dialog)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new TVaruzIrView(this);
    view_->SetScrollBars(ssNone);
    view_->SetEnableAlphaChannel(true);
    view_->RightClickToDrag = true;
    // The wheel is turned into zoom steps by eventFilter, which consumes the event before the view
    // handles it.
    view_->MouseWheelParams().WheelAction = 0;
    view_->SetMouseInteract(TIEMouseInteract{miScroll});
    if (const TProgramSettings* s = dialog.Frame().Settings())
        view_->SetBackground(s->FullBKColor);
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_);

    // The panel is a child of the view and in no layout, so it floats over the picture and
    // PlacePanel has to position it by hand.
    panel_ = new QWidget(view_);
    panel_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(panel_);
    // Stays empty until Open has the dialog lend its value rows into it.
    rows_ = new QGridLayout;
    column->addLayout(rows_);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    previewButton_ = new QPushButton(QStringLiteral("Hold Down to See Original Image"), panel_);
    zoomIn_ = new QToolButton(panel_);
    zoomIn_->setText(QStringLiteral("+"));
    zoomLabel_ = new QLabel(panel_);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomLabel_->setMinimumWidth(ScaleByDpi(48));
    zoomOut_ = new QToolButton(panel_);
    zoomOut_->setText(QStringLiteral("-"));
    closeButton_ = new QPushButton(QStringLiteral("Close"), panel_);
    closeButton_->setFixedWidth(ScaleByDpi(102));
    for (QWidget* w : {static_cast<QWidget*>(previewButton_), static_cast<QWidget*>(zoomIn_),
                       static_cast<QWidget*>(zoomLabel_), static_cast<QWidget*>(zoomOut_),
                       static_cast<QWidget*>(closeButton_)})
        row->addWidget(w);
    connect(previewButton_, &QPushButton::pressed, this, [this] { ShowOriginal(true); });
    connect(previewButton_, &QPushButton::released, this, [this] { ShowOriginal(false); });
    connect(zoomIn_, &QToolButton::clicked, this, &TEffectsFullScreenPreview::ZoomIn);
    connect(zoomOut_, &QToolButton::clicked, this, &TEffectsFullScreenPreview::ZoomOut);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
}

// The results must exist before a state is chosen, because ShowFullSize and Fit both copy from the
// pipeline. The call returns after the window has closed and the dialog has its rows back.
void TEffectsFullScreenPreview::Open()
{
    const QScreen* screen = dialog_.screen() ? dialog_.screen() : QGuiApplication::primaryScreen();
    setGeometry(screen->geometry());
    dialog_.BeginFullScreenComputation();
    dialog_.ComputeWholePreview();
    dialog_.EndFullScreenComputation();
    // Sharpen and blur always look at the dialog's zoom; oil painting and sketch only after a
    // look at full size, since their preview at full size is a scaled-up small copy.
    if (dialog_.Mode() == sbmSharpenBlur)
        dialog_.SavedZoom = dialog_.Preview()->ZoomPercent();
    // A SavedZoom of 0 means none was kept, so it falls through to the fitted view, as does a
    // dialog zoom below 100.
    if (dialog_.SavedZoom >= 100) {
        ShowFullSize();
        view_->SetZoom(dialog_.SavedZoom);
        const TVaruzIrView* preview = dialog_.Preview();
        // The point in the middle of the dialog's preview is kept in picture coordinates, which
        // stay valid although this view has another size and scroll origin. showEvent turns it
        // into a scroll origin.
        centre_ = QPoint(preview->ClientToBitmapX(preview->GetClientWidthExt() / 2),
                         preview->ClientToBitmapY(preview->GetClientHeightExt() / 2));
        centrePending_ = true;
    } else {
        Fit();
    }
    dialog_.LendValueRows(panel_, rows_);
    PlacePanel();
    UpdateZoomLabel();
    UpdateCursor();
    ApplyDarkThemeToForm(this, false, false);
    exec();
    dialog_.ReclaimFromFullScreen();
}

TEffectsFullScreenPreview::~TEffectsFullScreenPreview()
{
    // Also after a failure the dialog must get its controls back before they die with us.
    dialog_.ReclaimFromFullScreen();
}

void TEffectsFullScreenPreview::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!centrePending_)
        return;
    // Only now the view has its final client size, which the centring needs.
    centrePending_ = false;
    view_->RecalcCoordinates();
    const double zoom = view_->ZoomPercent();
    // The origin counts zoomed pixels: picture position times zoom, less half the view. With
    // centre 1000, zoom 200 and a view 1920 wide, that is 2000 - 960 = 1040.
    dialog_.SavedScrollX = int32_t(std::lround(centre_.x() * zoom / 100 - view_->GetClientWidthExt() / 2));
    dialog_.SavedScrollY = int32_t(std::lround(centre_.y() * zoom / 100 - view_->GetClientHeightExt() / 2));
    view_->LockPaint();
    view_->SetViewXY(dialog_.SavedScrollX, dialog_.SavedScrollY);
    view_->RecalcCoordinates();
    // For sharpen and blur ShowFullSize left the flag at original, so this lays the result over
    // the part now in view. It has to follow the scrolling, since only the visible area is filled.
    // In the other modes the result is already there and the call returns at once.
    ShowOriginal(false);
    view_->UnlockPaint();
    view_->Update();
    UpdateZoomLabel();
    UpdateCursor();
}

void TEffectsFullScreenPreview::PlacePanel()
{
    // The lent rows change the panel's size, so it is measured anew before being centred above the
    // bottom edge.
    panel_->adjustSize();
    panel_->move((width() - panel_->width()) / 2, height() - panel_->height() - ScaleByDpi(30));
}

// Copies the visible rectangle, with a margin of 10 pixels clamped to the picture, from one bitmap
// into the shown one at the same position. A null source or one of another size is skipped, as the
// coordinates would not match.
void TEffectsFullScreenPreview::CopyVisible(TIEBitmap* from)
{
    TIEBitmap* image = view_->GetIEBitmap();
    if (from == nullptr || from->Width() != image->Width() || from->Height() != image->Height())
        return;
    view_->RecalcCoordinates();
    const int32_t x1 = std::max(0, view_->ClientToBitmapX(0) - 10);
    const int32_t y1 = std::max(0, view_->ClientToBitmapY(0) - 10);
    const int32_t x2 = std::min(image->Width() - 1, view_->ClientToBitmapX(view_->GetClientWidthExt() - 1) + 10);
    const int32_t y2 = std::min(image->Height() - 1, view_->ClientToBitmapY(view_->GetClientHeightExt() - 1) + 10);
    // Both corners are inclusive, hence the + 1: a view covering columns 300 to 1259 gives 290 to
    // 1269, which is 980 columns.
    if (x2 >= x1 && y2 >= y1)
        from->CopyRectTo(image, x1, y1, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    view_->InvalidateZoomCache();
    view_->Update();
}

// Runs a zoom or scroll so that the result follows the visible area. In partial mode the original
// is first put back where the view was, then the result is laid where the view is now. Without the
// first step the flag would still say result, the second call would return early, and newly
// revealed parts would show the original. Painting is locked so the swap is not seen.
template <class F> void TEffectsFullScreenPreview::ChangeView(F&& change)
{
    const bool partial = !reduced_ && dialog_.Mode() == sbmSharpenBlur;
    view_->LockPaint();
    if (partial)
        ShowOriginal(true);
    change();
    if (partial)
        ShowOriginal(false);
    view_->UnlockPaint();
    view_->Update();
}

// The offsets are in zoomed pixels, like the scroll origin they are added to.
void TEffectsFullScreenPreview::Scroll(int32_t dx, int32_t dy)
{
    ChangeView([&] {
        view_->SetViewXY(view_->ScrollOriginX() + dx, view_->ScrollOriginY() + dy);
        view_->RecalcCoordinates();
    });
}

// Brings a newly computed result into view without changing the zoom state. At full size, the
// modes other than sharpen and blur replace the whole bitmap, and do nothing while there is no
// result.
void TEffectsFullScreenPreview::ResultChanged()
{
    if (reduced_) {
        Fit();
    } else if (dialog_.Mode() == sbmSharpenBlur) {
        view_->LockPaint();
        // The detour through the original is needed: ShowOriginal(false) alone returns early when
        // the old result is already in view, and the new pixels would never be copied.
        ShowOriginal(true);
        ShowOriginal(false);
        view_->UnlockPaint();
        view_->Update();
    } else if (TIEBitmap* result = dialog_.Pipeline().LastResult.get()) {
        // The scroll origin is set again after the bitmap is replaced, so the user keeps looking
        // at the same spot.
        const int32_t x = view_->ScrollOriginX(), y = view_->ScrollOriginY();
        view_->LockPaint();
        view_->GetIEBitmap()->Assign(result);
        view_->InvalidateZoomCache();
        view_->SetViewXY(x, y);
        view_->UnlockPaint();
        view_->Update();
        showingOriginal_ = false;
    }
}

void TEffectsFullScreenPreview::Fit()
{
    TEffectsPipeline& p = dialog_.Pipeline();
    reduced_ = true;
    showingOriginal_ = false;
    if (p.ReducedResult)
        view_->GetIEBitmap()->Assign(p.ReducedResult.get());
    // The reduced copy is shown pixel for pixel, so in this state the view's zoom reads 100 and
    // says nothing about the picture's real scale; UpdateZoomLabel works that out separately.
    view_->SetZoom(100);
    view_->InvalidateZoomCache();
    view_->Update();
    UpdateZoomLabel();
    UpdateCursor();
}

// Loads the full-size bitmap but leaves zoom and position to the caller. The caller must set both
// before calling ShowOriginal(false), because that call fills just the area visible at that
// moment.
void TEffectsFullScreenPreview::ShowFullSize()
{
    TEffectsPipeline& p = dialog_.Pipeline();
    reduced_ = false;
    // Sharpen and blur hold the original whole; the caller's show-result fills the visible part.
    TIEBitmap* whole = dialog_.Mode() == sbmSharpenBlur ? p.SourceBitmap : p.LastResult.get();
    showingOriginal_ = dialog_.Mode() == sbmSharpenBlur;
    if (whole) {
        view_->GetIEBitmap()->Assign(whole);
        view_->GetIEBitmap()->RemoveAlphaChannel();
    }
    view_->InvalidateZoomCache();
    view_->Update();
}

void TEffectsFullScreenPreview::ShowOriginal(bool original)
{
    if (original == showingOriginal_)
        return;
    TEffectsPipeline& p = dialog_.Pipeline();
    showingOriginal_ = original;
    // At full size only the visible part is swapped; the fitted view below swaps its whole small
    // bitmap.
    if (!reduced_) {
        CopyVisible(original ? p.SourceBitmap : p.LastResult.get());
        return;
    }
    TIEBitmap* shown = original ? p.ReducedOriginal.get() : p.ReducedResult.get();
    if (shown == nullptr)
        return;
    const int32_t x = view_->ScrollOriginX(), y = view_->ScrollOriginY();
    view_->LockPaint();
    view_->GetIEBitmap()->Assign(shown);
    view_->GetIEBitmap()->RemoveAlphaChannel();
    view_->InvalidateZoomCache();
    view_->SetViewXY(x, y);
    view_->UnlockPaint();
}

// The first step from the fitted view goes to 100 percent, centred. Later steps add 100 up to the
// limit, so 1950 becomes 2000.
void TEffectsFullScreenPreview::ZoomIn()
{
    if (!isVisible() || !dialog_.Pipeline().LastResult)
        return;
    if (reduced_) {
        ShowFullSize();
        view_->SetZoom(100);
        view_->CenterImage();
        ShowOriginal(false);
    } else if (view_->ZoomPercent() < 2000) {
        ChangeView([this] {
            view_->ZoomAt(view_->GetClientWidthExt() / 2, view_->GetClientHeightExt() / 2,
                          std::min(2000.0, view_->ZoomPercent() + 100), true);
        });
    }
    UpdateZoomLabel();
    UpdateCursor();
}

void TEffectsFullScreenPreview::ZoomOut()
{
    if (!isVisible() || reduced_ || !dialog_.Pipeline().ReducedResult)
        return;
    // From 200 upwards a step takes off 100, so 200 gives 100. Anything lower, such as 150,
    // returns to the fitted view.
    if (view_->ZoomPercent() >= 200)
        ChangeView([this] {
            view_->ZoomAt(view_->GetClientWidthExt() / 2, view_->GetClientHeightExt() / 2,
                          view_->ZoomPercent() - 100, true);
        });
    else
        Fit();
    UpdateZoomLabel();
    UpdateCursor();
}

// Asking for the zoom already in use goes back to the fitted view, so pressing 1 twice from there
// shows 100 percent and then the fitted picture again.
void TEffectsFullScreenPreview::ZoomTo(double zoom)
{
    if (reduced_) {
        ShowFullSize();
        view_->Fit();
        view_->ZoomAt(view_->GetClientWidthExt() / 2, view_->GetClientHeightExt() / 2, zoom, true);
        ShowOriginal(false);
    } else if (zoom != view_->ZoomPercent()) {
        ChangeView([&] { view_->ZoomAt(view_->GetClientWidthExt() / 2, view_->GetClientHeightExt() / 2, zoom, true); });
    } else {
        Fit();
    }
    UpdateZoomLabel();
    UpdateCursor();
}

void TEffectsFullScreenPreview::UpdateCursor()
{
    // The hand appears only when the zoom exceeds the one at which the picture fits: with a fit
    // zoom of 40, a zoom of 100 can be dragged.
    const bool draggable = !reduced_ && dialog_.Frame().ComputeFitZoom(view_) < view_->ZoomPercent();
    view_->SetCursor(draggable ? crMyOpenHand : crDefault);
}

void TEffectsFullScreenPreview::PointerMoved(QObject* from)
{
    // Taking the focus from a value field makes the zoom and scroll keys work again, since
    // keyPressEvent ignores them while a field has it.
    if ((from == view_ || from == view_->viewport()) && !view_->hasFocus())
        view_->setFocus();
    UpdateCursor();
    dialog_.DismissProgress();
}

void TEffectsFullScreenPreview::UpdateZoomLabel()
{
    if (reduced_) {
        const TIEBitmap* preview = dialog_.Preview()->GetIEBitmap();
        // The percentage is the shown width against that of the dialog's preview bitmap: 1920
        // against 6000 reads 32%. The lower bound of 1 prevents a division by zero for an empty
        // bitmap.
        const int32_t pw = std::max(1, const_cast<TIEBitmap*>(preview)->Width());
        zoomLabel_->setText(QString::number(std::lround(view_->GetIEBitmap()->Width() * 100.0 / pw)) +
                            QStringLiteral("%"));
    } else {
        zoomLabel_->setText(QString::number(std::lround(view_->ZoomPercent())) + QStringLiteral("%"));
    }
}

void TEffectsFullScreenPreview::keyPressEvent(QKeyEvent* e)
{
    // Typing a value must not zoom or scroll the picture.
    if (!isVisible() || dialog_.AnyEditFocused()) {
        e->ignore();
        return;
    }
    const int key = e->key();
    const int32_t step = ScaleByDpi(60);
    auto scroll = [&](int32_t dx, int32_t dy) { Scroll(dx, dy); };
    // Page keys move by three quarters of the view's height, 810 for 1080. Escape and Enter are
    // swallowed here because QDialog would act on them at the press, while keyReleaseEvent closes
    // the window.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus)
        ZoomIn();
    else if (key == Qt::Key_Minus)
        ZoomOut();
    else if (key == Qt::Key_Space || key == Qt::Key_B || key == Qt::Key_0)
        Fit();
    else if (key == Qt::Key_1 || key == Qt::Key_A)
        ZoomTo(100);
    else if (key >= Qt::Key_2 && key <= Qt::Key_9)
        ZoomTo((key - Qt::Key_0) * 100.0);
    else if (key == Qt::Key_Left)
        scroll(-step, 0);
    else if (key == Qt::Key_Right)
        scroll(step, 0);
    else if (key == Qt::Key_Up)
        scroll(0, -step);
    else if (key == Qt::Key_Down)
        scroll(0, step);
    else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown)
        scroll(0, (key == Qt::Key_PageUp ? -3 : 3) * view_->GetClientHeightExt() / 4);
    else if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        return;  // closes on release
    else
        QDialog::keyPressEvent(e);
}

void TEffectsFullScreenPreview::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        accept();
    else
        QDialog::keyReleaseEvent(e);
}

// Wheel, double-click and key events are consumed here; presses, releases and moves are passed on
// so the view can still drag the picture.
bool TEffectsFullScreenPreview::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == view_ || watched == view_->viewport()) {
        switch (e->type()) {
        case QEvent::Wheel:
            if (static_cast<QWheelEvent*>(e)->angleDelta().y() > 0)
                ZoomIn();
            else
                ZoomOut();
            return true;
        case QEvent::MouseButtonPress:
            // The view scrolls by itself during a drag, without ChangeView. Showing the original
            // from press to release does the same job: the drag moves over an unmixed picture, and
            // the release lays the result over the new area.
            if (dialog_.Mode() == sbmSharpenBlur)
                ShowOriginal(true);
            break;
        case QEvent::MouseButtonRelease:
            if (dialog_.Mode() == sbmSharpenBlur)
                ShowOriginal(false);
            break;
        case QEvent::MouseButtonDblClick:
            // Qt sends a double-click in place of the second press, so the original is not shown
            // for it, and the release that follows finds the result already in view.
            dialog_.FullScreenDoubleClickTimer()->start(200);
            return true;
        case QEvent::MouseMove:
            PointerMoved(watched);
            break;
        // Handled by a direct call and then consumed, so the key does not also travel up to this
        // window and act twice.
        case QEvent::KeyPress:
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        case QEvent::KeyRelease:
            keyReleaseEvent(static_cast<QKeyEvent*>(e));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}
