/*
 * Compares two pictures in a frameless dialog that covers one screen, with zoom and scroll
 * position kept equal in both halves. FillBeforeAfterPreview must load pictures, captions and
 * start position before the dialog is shown. The first show then posts FormActivate, which lays
 * out the panels, positions both views and sets Ready. From there a change in either view is
 * mirrored to the other by Sync, with SyncLock stopping the echo. A third view lies over the left
 * half and shows the second picture while a button is held. Closing runs through done, which
 * carries the last centre and zoom back to the caller's views.
 */
#include "toolwindows/BeforeAfterWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "imaging/CoreServices.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/CoreServices.h"
#include "platform/qt/ErrorGuards.h"
#include "toolwindows/CropZoomSteps.h"
#include "toolwindows/ToolWindowText.h"
#include "toolwindows/ToolWindowsLog.h"
#include "views/ImageView.h"

namespace {

// The scroll origin that puts bitmap point (cx, cy) at the centre of a client of w x h.
void CentreOrigin(int32_t cx, int32_t cy, double zoom, int w, int h, int32_t& x, int32_t& y)
{
    // The bitmap point is scaled to zoomed pixels, then moved back by half the client. With cx
    // 400, zoom 200 and w 600 the origin is 800 - 300 = 500. A point near the edge gives a
    // negative origin: cx 100 gives 200 - 300 = -100, which is handed on unclamped.
    x = IERoundEven(cx * zoom / 100.0) - w / 2;
    y = IERoundEven(cy * zoom / 100.0) - h / 2;
}
}  // namespace

// ---- TNoPressHoldPanel ----

TNoPressHoldPanel::TNoPressHoldPanel(QWidget* parent) : QFrame(parent) {}

bool TNoPressHoldPanel::event(QEvent* e)
{
    // Touch and pen presses are taken as they are: no gesture turns a long press into a click
    // of the other button.
    if (e->type() == QEvent::Gesture)
        return true;
    return QFrame::event(e);
}

void TNoPressHoldPanel::contextMenuEvent(QContextMenuEvent* e)
{
    // An accepted event stops here; an ignored one would travel on to the parent widget.
    e->accept();
}

// ---- TMyFullPreview ----

TMyFullPreview::TMyFullPreview(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(40);
    Label3 = new QLabel(QStringLiteral("Original file size:"), Panel1);
    oldFileSizeText = new QLabel(QStringLiteral("---"), Panel1);
    Label24 = new QLabel(QStringLiteral("New file size:"), Panel1);
    NewFileSizeText = new QLabel(QStringLiteral("---"), Panel1);
    BntClose = new QPushButton(QStringLiteral("Close"), Panel1);
    ControlPanel = new TNoPressHoldPanel(Panel1);
    auto* cl = new QHBoxLayout(ControlPanel);
    cl->setContentsMargins(2, 2, 2, 2);
    // Buttons enter the layout as they are made, so the order of the calls below is their order
    // from left to right.
    auto button = [&](const QString& text) {
        auto* b = new QToolButton(ControlPanel);
        b->setText(text);
        b->setAutoRaise(true);
        cl->addWidget(b);
        return b;
    };
    BntOriginalSize = button(QStringLiteral("1:1"));
    BestFit = button(QStringLiteral("Fit"));
    BntZoomIn = button(QStringLiteral("+"));
    BntZoomOut = button(QStringLiteral("-"));
    BntOverPreview = button(QStringLiteral("<>"));
    root->addWidget(Panel1);

    Panel3 = new QFrame(this);
    // The settings shared by all three views, so that the overlay looks the same as the halves it
    // stands in for.
    auto makeView = [&] {
        auto* v = new TVaruzIrView(Panel3);
        v->SetBackground(0xC8C8C8);
        v->SetScrollBars(ssNone);
        v->SetEnableAlphaChannel(true);
        v->SetCursor(crMyOpenHand);
        v->MouseWheelParams().WheelAction = 0;
        return v;
    };
    VaruzIr1 = makeView();
    VaruzIr2 = makeView();
    VaruzIr3 = makeView();
    VaruzIr3->hide();
    LabelLeft = new QLabel(Panel3);
    LabelRight = new QLabel(Panel3);
    ZoomLabel = new QLabel(QStringLiteral("100%"), Panel3);
    root->addWidget(Panel3, 1);
    MouseInteractTimer = new QTimer(this);
    MouseInteractTimer->setSingleShot(true);

    // FormCreate: the whole of one monitor.
    Ready = false;
    // The configured monitor wins if its index exists. Otherwise the screen of the owner's window
    // is taken, or that of the active window when there is no owner, and at last the primary
    // screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    if (IEDialogMonitor >= 0 && IEDialogMonitor < screens.size())
        screen = screens[IEDialogMonitor];
    else if (QWidget* main = owner ? owner->window() : QApplication::activeWindow())
        screen = main->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());

    // VaruzIr3 gets none of these handlers, as it is visible only while the mouse button is held
    // on BntOverPreview.
    for (TVaruzIrView* v : {VaruzIr1, VaruzIr2}) {
        // The key goes by reference: ViewKeyDown sets it to 0 to tell the view that it was used.
        v->OnKeyDown = [this](TVaruzIrView*, int32_t& key, TIEShiftState shift) { ViewKeyDown(key, shift); };
        // The view under the mouse zooms itself; its OnViewChange then brings the other one along.
        v->OnMouseWheelUp = [](TVaruzIrView* s, TIEShiftState, QPoint, bool& handled) {
            ZoomIn(s);
            handled = true;
        };
        v->OnMouseWheelDown = [](TVaruzIrView* s, TIEShiftState, QPoint, bool& handled) {
            ZoomOut(s);
            handled = true;
        };
        v->OnDblClick = [this](TVaruzIrView*) { reject(); };
        v->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState, int32_t, int32_t) {
            // Posted rather than called, so that the view's own mouse handling has returned before
            // the dialog closes.
            if (b == Qt::MiddleButton)
                QTimer::singleShot(0, this, [this] { reject(); });
        };
        v->OnMouseMove = [this](TVaruzIrView* s, TIEShiftState, int32_t, int32_t) {
            BntOverPreview->setToolTip(BntOverPreview->whatsThis());
            if (isActiveWindow())
                s->setFocus();
        };
    }
    // SyncLock names the view that leads: 1 for VaruzIr1, 2 for VaruzIr2, 0 for none. Sync changes
    // the other view, whose handler then sees the leader's number and doesn't mirror back.
    // ShowZoom runs here in both cases, so a zoom begun in the right view also reaches the label.
    VaruzIr1->OnViewChange = [this](TVaruzIrView*, int32_t) {
        if (!Ready)
            return;
        if (SyncLock != 2) {
            SyncLock = 1;
            Sync(VaruzIr1, VaruzIr2);
            SyncLock = 0;
        }
        ShowZoom();
    };
    VaruzIr2->OnViewChange = [this](TVaruzIrView*, int32_t) {
        if (!Ready || SyncLock == 1)
            return;
        SyncLock = 2;
        Sync(VaruzIr2, VaruzIr1);
        SyncLock = 0;
    };
    connect(MouseInteractTimer, &QTimer::timeout, this, [this] {
        for (TVaruzIrView* v : {VaruzIr1, VaruzIr2, VaruzIr3})
            v->SetMouseInteract({miScroll});
    });
    connect(BntClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(BntOriginalSize, &QToolButton::clicked, this, [this] { BntOriginalSizeClick(); });
    connect(BestFit, &QToolButton::clicked, this, [this] { BestFitClick(); });
    // These three act on the press itself, and BntOverPreview also on the release, which the
    // clicked signal can't tell apart.
    BntZoomIn->installEventFilter(this);
    BntZoomOut->installEventFilter(this);
    BntOverPreview->installEventFilter(this);
}

TMyFullPreview::~TMyFullPreview() = default;

// Acts on the left button and then lets the event go on, so the buttons still show themselves
// pressed. Qt sends the release to the widget that took the press, so the overlay is hidden even
// if the mouse has left the button by then.
bool TMyFullPreview::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            const bool down = e->type() == QEvent::MouseButtonPress;
            if (watched == BntZoomIn && down)
                ZoomInStep();
            else if (watched == BntZoomOut && down)
                ZoomOutStep();
            else if (watched == BntOverPreview)
                down ? BntOverPreviewMouseDown() : BntOverPreviewMouseUp();
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TMyFullPreview::showEvent(QShowEvent* e)
{
    SyncLock = 0;
    QDialog::showEvent(e);
    // Posted so that the show event is finished before the views are measured.
    if (!activated_)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TMyFullPreview::FormActivate()
{
    // Tested again because two shows in a row can queue two calls before the first has run.
    if (activated_)
        return;
    activated_ = true;
    oldFileSizeText->setText(FormatFileSize(OldFileSize));
    NewFileSizeText->setText(FormatFileSize(NewFileSize));
    // Has to come before the client size is read below, since it gives the views their geometry.
    LayoutPanels();
    // Both views are set directly from the same values, so the handlers are taken off meanwhile
    // and nothing is mirrored from a half-set state.
    const auto h1 = VaruzIr1->OnViewChange, h2 = VaruzIr2->OnViewChange;
    VaruzIr1->OnViewChange = nullptr;
    VaruzIr2->OnViewChange = nullptr;
    // One size serves both views, as LayoutPanels makes the halves equal.
    const int w = VaruzIr1->GetClientWidthExt(), h = VaruzIr1->GetClientHeightExt();
    for (TVaruzIrView* v : {VaruzIr1, VaruzIr2}) {
        // Not under a paint lock: the scroll limits must follow the new zoom at once.
        v->SetZoom(StartZoom);
        int32_t x, y;
        CentreOrigin(CentreX, CentreY, StartZoom, w, h, x, y);
        v->SetViewXY(x, y);
        v->RecalcCoordinates();
    }
    VaruzIr1->OnViewChange = h1;
    VaruzIr2->OnViewChange = h2;
    ShowZoom();
    // Set last: until now the change handlers return at once, so loading and positioning trigger
    // no mirroring.
    Ready = true;
    MouseInteractTimer->start(200);
}

void TMyFullPreview::Sync(TVaruzIrView* from, TVaruzIrView* to)
{
    // Zoom goes first because the scroll origin counts zoomed pixels and its limits depend on the
    // zoom. Values that already agree are not set again.
    if (to->ZoomPercent() != from->ZoomPercent())
        to->SetZoom(from->ZoomPercent());
    if (to->ScrollOriginX() != from->ScrollOriginX() || to->ScrollOriginY() != from->ScrollOriginY())
        to->SetViewXY(from->ScrollOriginX(), from->ScrollOriginY());
}

void TMyFullPreview::ShowZoom()
{
    ZoomLabel->setText(QString::number(IERoundEven(VaruzIr1->ZoomPercent())) + QStringLiteral("%"));
    // Resized to the new text before centring; the vertical place stays as LayoutPanels set it.
    ZoomLabel->adjustSize();
    ZoomLabel->move((Panel3->width() - ZoomLabel->width()) / 2, ZoomLabel->y());
}

void TMyFullPreview::BntOriginalSizeClick()
{
    // Both views stay locked until each has its new zoom, so they change on screen together. The
    // zoom keeps the middle of the client as its anchor.
    VaruzIr1->LockPaint();
    VaruzIr2->LockPaint();
    for (TVaruzIrView* v : {VaruzIr1, VaruzIr2})
        if (v->ZoomPercent() != 100)
            v->ZoomAt(v->GetClientWidthExt() / 2, v->GetClientHeightExt() / 2, 100, true);
    VaruzIr2->UnlockPaint();
    VaruzIr1->UnlockPaint();
}

void TMyFullPreview::BestFitClick()
{
    // Fits the picture but never enlarges it: a fit of 25 % is used as it is, one of 200 % becomes
    // 100. Setting the left view is enough, since its change handler brings the right one along.
    VaruzIr1->SetZoom(std::min(FitZoom(VaruzIr1), 100.0));
}

void TMyFullPreview::ZoomInStep()
{
    // Goes through the left view alone; its change handler passes the new zoom to the right one.
    ZoomIn(VaruzIr1);
}

void TMyFullPreview::ZoomOutStep()
{
    ZoomOut(VaruzIr1);
}

void TMyFullPreview::BntOverPreviewMouseDown()
{
    // The overlay takes zoom and origin from the right view but the place of the left one, so the
    // second picture appears exactly where the first was.
    VaruzIr3->LockPaint();
    VaruzIr3->SetZoom(VaruzIr2->ZoomPercent());
    VaruzIr3->SetViewXY(VaruzIr2->ScrollOriginX(), VaruzIr2->ScrollOriginY());
    VaruzIr3->UnlockPaint();
    VaruzIr3->setGeometry(VaruzIr1->geometry());
    VaruzIr3->show();
    VaruzIr3->raise();
    // The tooltip text is parked in whatsThis while the button is held, and a mouse move over a
    // view puts it back. If the tooltip is already empty from an earlier press, the parked text is
    // kept instead of being overwritten.
    BntOverPreview->setWhatsThis(BntOverPreview->toolTip().isEmpty() ? BntOverPreview->whatsThis()
                                                                     : BntOverPreview->toolTip());
    BntOverPreview->setToolTip(QString());
    LabelLeft->setText(LabelRight->text());
}

void TMyFullPreview::BntOverPreviewMouseUp()
{
    VaruzIr3->hide();
    LabelLeft->setText(LeftCaption);
}

// Sets key to 0 when it was used and leaves it unchanged otherwise, which is how both callers
// learn whether to go on with it.
void TMyFullPreview::ViewKeyDown(int32_t& key, TIEShiftState shift)
{
    const bool none = shift.Keys == Qt::NoModifier;
    switch (key) {
    case Qt::Key_A:
        BntOriginalSizeClick();
        break;
    case Qt::Key_B:
    case Qt::Key_Space:
    case Qt::Key_0:
        BestFitClick();
        break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        ZoomInStep();
        break;
    case Qt::Key_Minus:
        ZoomOutStep();
        break;
    case Qt::Key_Escape:
        reject();
        break;
    default:
        // Plain digits are multiples of 100 %: 3 gives 300. With Shift, Ctrl or Alt they are left
        // to the caller, while 0 fits the picture above.
        if (key >= Qt::Key_1 && key <= Qt::Key_9 && none) {
            const double n = (key - Qt::Key_0) * 100.0;
            if (VaruzIr1->ZoomPercent() != n)
                VaruzIr1->ZoomAt(VaruzIr1->GetClientWidthExt() / 2, VaruzIr1->GetClientHeightExt() / 2, n, true);
            break;
        }
        return;
    }
    key = 0;
}

void TMyFullPreview::keyPressEvent(QKeyEvent* e)
{
    int32_t key = e->key();
    // The mask drops the keypad flag, so digits of the numeric keypad count as unmodified.
    ViewKeyDown(key, TIEShiftState{e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                                   Qt::NoButton});
    if (key != 0)
        QDialog::keyPressEvent(e);
}

void TMyFullPreview::FormCloseQuery()
{
    // The coordinates must be current before client points are turned into bitmap points.
    VaruzIr1->RecalcCoordinates();
    CentreX = VaruzIr1->ClientToBitmapX(VaruzIr1->GetClientWidthExt() / 2);
    CentreY = VaruzIr1->ClientToBitmapY(VaruzIr1->GetClientHeightExt() / 2);
    // The caller's views are never left below 100 %: 50 becomes 100, 250 stays.
    StartZoom = std::max(VaruzIr1->ZoomPercent(), 100.0);
    if (!SourceLeftView)
        return;
    const int w = SourceLeftView->GetClientWidthExt(), h = SourceLeftView->GetClientHeightExt();
    for (TVaruzIrView* v : {SourceLeftView, SourceRightView}) {
        if (!v)
            continue;
        // The handler is lifted while zoom and origin are set one after the other, so the caller's
        // own reaction doesn't see the state in between.
        const auto handler = v->OnViewChange;
        v->OnViewChange = nullptr;
        // Not under a paint lock: the scroll limits must follow the new zoom at once.
        v->SetZoom(StartZoom);
        int32_t x, y;
        CentreOrigin(CentreX, CentreY, StartZoom, w, h, x, y);
        v->SetViewXY(x, y);
        v->RecalcCoordinates();
        v->OnViewChange = handler;
    }
}

void TMyFullPreview::done(int r)
{
    // A double click, a posted middle click and Escape can each ask to close; the position is
    // written back for the first one alone. It happens before QDialog::done, while the views still
    // have their size and position.
    if (!closing_) {
        closing_ = true;
        FormCloseQuery();
    }
    QDialog::done(r);
}

void TMyFullPreview::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    LayoutPanels();
}

void TMyFullPreview::LayoutPanels()
{
    // Panel1: Close at the right, the buttons centred, the sizes on either side of them.
    BntClose->adjustSize();
    BntClose->move(width() - BntClose->width() - 6, (Panel1->height() - BntClose->height()) / 2);
    ControlPanel->adjustSize();
    ControlPanel->move((Panel1->width() - ControlPanel->width()) / 2, (Panel1->height() - ControlPanel->height()) / 2);
    for (QLabel* l : {Label3, oldFileSizeText, Label24, NewFileSizeText})
        l->adjustSize();
    const int cy = Panel1->height() / 2;
    // Placed outwards from the centred buttons: each label uses the position of the one before, so
    // the order of these moves matters.
    oldFileSizeText->move(ControlPanel->x() - 20 - oldFileSizeText->width(), cy - oldFileSizeText->height() / 2);
    Label3->move(oldFileSizeText->x() - 4 - Label3->width(), oldFileSizeText->y());
    Label24->move(ControlPanel->geometry().right() + 20, cy - Label24->height() / 2);
    NewFileSizeText->move(Label24->geometry().right() + 4, Label24->y());
    // Panel3: two halves under their captions.
    const int captionHeight = 18;
    // A panel 1920 wide gives halves of 1918 / 2 = 959, the left from 1 and the right from 960,
    // with one pixel free at the right edge.
    const int vw = (Panel3->width() - 2) / 2, vh = Panel3->height() - captionHeight;
    VaruzIr1->setGeometry(1, captionHeight, vw, vh);
    VaruzIr3->setGeometry(VaruzIr1->geometry());
    VaruzIr2->setGeometry(1 + vw, captionHeight, vw, vh);
    for (QLabel* l : {LabelLeft, LabelRight, ZoomLabel})
        l->adjustSize();
    LabelLeft->move(VaruzIr1->x() + (vw - LabelLeft->width()) / 2, 1);
    LabelRight->move(VaruzIr2->x() + (vw - LabelRight->width()) / 2, 1);
    ZoomLabel->move((Panel3->width() - ZoomLabel->width()) / 2, 1);
}

// From 102400 bytes the size is rounded up to whole KB, so 102401 gives 101. From 10240 it is cut
// to one decimal: 15000 / 1024 = 14.648 gives 14.6, and 102399 gives 99.9, not 100.0. Smaller
// sizes are shown in bytes, and zero or less as N/A.
QString TMyFullPreview::FormatFileSize(int64_t size)
{
    if (size >= 102400)
        return GroupedNumberText(std::ceil(size / 1024.0), 0) + QStringLiteral(" KB");
    if (size >= 10240)
        return GroupedNumberText(std::floor(size / 1024.0 * 10) / 10, 1) + QStringLiteral(" KB");
    if (size > 0)
        return ThousandsText(size) + QStringLiteral(" bytes");
    return QStringLiteral("N/A");
}

void FillBeforeAfterPreview(TMyFullPreview& w, const TBeforeAfterSetup& s)
{
    // Without a left source view, centre and zoom keep the values the window already has.
    if (s.SourceLeftView) {
        TVaruzIrView* v = s.SourceLeftView;
        v->RecalcCoordinates();
        w.CentreX = v->ClientToBitmapX(v->GetClientWidthExt() / 2);
        w.CentreY = v->ClientToBitmapY(v->GetClientHeightExt() / 2);
        // A source shown at 30 % opens here at 100 %, around the same bitmap point.
        w.StartZoom = std::max(v->ZoomPercent(), 100.0);
    }
    w.LeftCaption = s.LeftCaption;
    w.LabelLeft->setText(s.LeftCaption);
    w.LabelRight->setText(s.RightCaption);
    w.SourceLeftView = s.SourceLeftView;
    w.SourceRightView = s.SourceRightView;
    w.OldFileSize = s.OldFileSize;
    w.NewFileSize = s.NewFileSize;
    if (s.Before)
        w.VaruzIr1->GetIEBitmap()->Assign(s.Before);
    // The second picture goes into the right view and the overlay alike; a null picture leaves its
    // views as they are.
    if (s.After) {
        w.VaruzIr2->GetIEBitmap()->Assign(s.After);
        w.VaruzIr3->GetIEBitmap()->Assign(s.After);
    }
    // Makes the views take over the size of their new pictures, on which zoom and scroll limits
    // rest.
    for (TVaruzIrView* v : {w.VaruzIr1, w.VaruzIr2, w.VaruzIr3})
        v->Update();
}

void ShowBeforeAfterPreview(const TBeforeAfterSetup& setup, QWidget* owner)
{
    QList<QPointer<TVaruzIrView>> sources;
    for (TVaruzIrView* v : {setup.SourceLeftView, setup.SourceRightView})
        if (v) {
            // Guarded pointers, because a source view may be destroyed before the delayed call
            // below runs.
            sources << v;
            v->SetMouseInteract({});
        }
    GuardHandler(lcToolWindows(), "ShowBeforeAfterPreview", [&] {
        TMyFullPreview window(owner);
        FillBeforeAfterPreview(window, setup);
        // Blocks until the dialog closes; by then done has already moved the source views.
        window.exec();
    });
    // Mouse scrolling returns 200 ms after the dialog has closed. The list is captured by value,
    // since this function has returned by then, and views that are gone are skipped.
    QTimer::singleShot(200, qApp, [sources] {
        for (const QPointer<TVaruzIrView>& v : sources)
            if (v)
                v->SetMouseInteract({miScroll});
    });
}
