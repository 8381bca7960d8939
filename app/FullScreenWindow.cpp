#include "app/FullScreenWindow.h"

#include "app/AppLog.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "shell/SmallControls.h"
#include "shell/MessageBoxes.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrame.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/display/ViewerStatus.h"
#include "views/ImageView.h"
#include "viewer/display/ViewerZoom.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

void SetPanelBackground(QWidget* w, uint32_t colour)
{
    if (!w)
        return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, TColorToQColor(colour, w));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Sets a value for the scope and puts the old one back on every way out.
class TIntScope {
public:
    TIntScope(int32_t& ref, int32_t value) : ref_(ref), old_(ref) { ref_ = value; }
    ~TIntScope() { ref_ = old_; }
    TIntScope(const TIntScope&) = delete;
    TIntScope& operator=(const TIntScope&) = delete;

private:
    int32_t& ref_;
    int32_t old_;
};

}  // namespace

QString FullScreenFirstTimeText()
{
    // One line break per line; the box breaks its lines at them.
    const QChar cr(QLatin1Char('\n'));
    return QStringLiteral("This is the first time that you are viewing an image in Full Screen.") + cr + cr +
           QStringLiteral("Did you know?") + cr + cr +
           QStringLiteral("In Full Screen, when you move your mouse pointer to the \"borders\" of the screen,") + cr +
           QStringLiteral("different windows will pop up to provide fast access to different things:") + cr + cr +
           QStringLiteral("   - Top:  Menu Bar") + cr +
           QStringLiteral("   - Right:  Image Properties including EXIF metadata");
}

TFullScreeWin::TFullScreeWin(TMForm& form, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), form_(form)
{
    setObjectName(QStringLiteral("FullScreeWin"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(form.windowTitle());
    // The task list shows the picture's name, as the main window's caption does.
    connect(&form, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The menu items' keys work here as in the main window.
    if (form.Menus)
        for (const TMainMenus::TBinding& b : form.Menus->Bindings())
            if (!b.Button)
                addAction(b.Item);
    SetPanelBackground(this, form.Settings ? form.Settings->FullBKColor : 0);
    PlaceOnMonitor();
}

void TFullScreeWin::PlaceOnMonitor()
{
    QScreen* screen = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const bool taskbar = form_.Settings && form_.Settings->ShowWindowTaskBar;
    setGeometry(taskbar ? screen->availableGeometry() : screen->geometry());
}

void TFullScreeWin::ShowOnMonitor()
{
    PlaceOnMonitor();
    if (form_.Settings && form_.Settings->ShowWindowTaskBar)
        show();
    else
        showFullScreen();
}

void TFullScreeWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
    // Without a window manager a window may never be activated: being shown is enough.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TFullScreeWin::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && shown_)
        FormActivate();
    return QWidget::event(event);
}

void TFullScreeWin::wheelEvent(QWheelEvent* event)
{
    bool handled = false;
    const int dy = event->angleDelta().y();
    if (dy != 0)
        form_.FormMouseWheel(dy > 0, event->modifiers(), handled);
    if (!handled)
        QWidget::wheelEvent(event);
}

void TFullScreeWin::closeEvent(QCloseEvent* event)
{
    closed_ = true;
    // The keys leave with this window; the window comes back in its place a moment later.
    if (form_.ReturnToWindow)
        form_.KeepKeysAsFullScreenGoes();
    GuardHandler(lcApp(), "closeEvent", [&] {
        if (form_.isVisible())
            form_.RestoreWindowLayout();
    });
    event->accept();
    emit Closed();
}

void TFullScreeWin::FormShow()
{
    TFImageViewer* v = form_.Viewer;
    form_.InFullScreen = true;
    form_.ZoomCombobox1Tag = 1;
    if (!v || !form_.Settings)
        return;
    GuardHandler(lcApp(), "FormShow", [&] {
        const TProgramSettings& s = *form_.Settings;
        if (form_.isVisible()) {
            form_.ShowWaitCursor();
            form_.BackPanel->setUpdatesEnabled(false);
        }
        if (form_.Splitter1)
            form_.Splitter1->hide();
        if (form_.ZipListPanel)
            form_.ZipListPanel->hide();
        v->VaruzIr->SetScrollBars(ssNone);
        v->VaruzIr->SetBackground(s.FullBKColor);
        SetPanelBackground(v->ImagePanel, s.FullBKColor);
        layout()->addWidget(form_.ClientPanel);
        form_.ClientPanel->show();
        // The picture is fitted to the monitor, not to the window's old size.
        layout()->activate();
        FitImageForFullScreen();
        v->Info().FitHeightToTable();
        RenewPrefetchForLargerView();
    });
}

// A neighbour prefetched for the smaller window is made again for the monitor.
void TFullScreeWin::RenewPrefetchForLargerView()
{
    form_.Viewer->Prefetch().RenewPrefetchForLargerView();
}

void TFullScreeWin::FitImageForFullScreen()
{
    TFImageViewer* v = form_.Viewer;
    TProgramSettings& s = *form_.Settings;
    if (s.BestFitWhenOpen == 0) {
        v->Prefetch().FinishDeferredLoad(true, true, true);
        v->Zoom().ResetViewToActualSize(s.ResetImagePosition);
        return;
    }
    const auto fitToMonitor = [this] {
        TFImageViewer* viewer = form_.Viewer;
        TProgramSettings& settings = *form_.Settings;
        viewer->Prefetch().SmoothAndCacheCurrent();
        TIntScope fit(settings.BestFitWhenOpen, settings.BestFitWhenOpen == 1 && viewer->Prefetch().OriginalWidth() > 0
                                                    ? 2
                                                    : settings.BestFitWhenOpen);
        viewer->Zoom().ApplyBestFit();
    };
    // A reduced JPEG smaller than the monitor is read at full resolution now: the window goes on
    // meanwhile with the reduced picture fitted, and fits the full one once it is in.
    const bool reduced = s.SmoothView2 && v->Prefetch().OriginalWidth() > 0 &&
                         (v->Prefetch().ReloadPending() || v->Prefetch().SwapPending());
    if (reduced) {
        if (TIEBitmap* bmp = v->VaruzIr->GetIEBitmap()) {
            int32_t w = bmp->Width(), h = bmp->Height();
            const int32_t mw = width(), mh = height();
            // A portrait picture on a landscape monitor (or the other way round) is compared turned.
            if ((mw > mh) != (w > h) && w != h)
                std::swap(w, h);
            if (w < mw && h < mh) {
                {
                    TIntScope fit(s.BestFitWhenOpen, s.BestFitWhenOpen == 1 ? 2 : s.BestFitWhenOpen);
                    v->Zoom().ApplyBestFit();
                }
                // A wait dropped because the window went on to another picture fits nothing: that
                // picture comes with its own fit.
                v->Prefetch().FinishDeferredLoad(true, true, false, [self = QPointer<TFullScreeWin>(this), fitToMonitor,
                                                                     file = v->Shown().CurrentFile] {
                    if (self && self->form_.Viewer && !self->form_.Viewer->Shown().LoadInProgress &&
                        self->form_.Viewer->Shown().CurrentFile == file)
                        fitToMonitor();
                });
                return;
            }
        }
    }
    fitToMonitor();
}

// A key typed at once may have opened a command's window before the activation ran, which then
// runs inside that window's loop: the tip waits until no other window is modal, and opens without
// a loop of its own, so that no command's dialog or write waits behind it.
void TFullScreeWin::ShowFirstTimeTip()
{
    if (closed_)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        const QPointer<TFullScreeWin> self(this);
        const auto retry = [self] {
            if (self)
                QTimer::singleShot(0, self, [self] { self->ShowFirstTimeTip(); });
        };
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            connect(dialog, &QDialog::finished, this, retry, Qt::SingleShotConnection);
        else
            connect(modal, &QObject::destroyed, this, retry, Qt::SingleShotConnection);
        return;
    }
    QDialog* box = form_.Messager->BuildMessageForm(FullScreenFirstTimeText(), mtInformation, mbOK);
    box->setParent(this, box->windowFlags());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TFullScreeWin::FormActivate()
{
    // A second request can close the window before its first activation has run; the panels
    // then stay with the main window.
    if (activated_ || !shown_ || closed_)
        return;
    activated_ = true;
    TFImageViewer* v = form_.Viewer;
    GuardHandler(lcApp(), "FormActivate", [&] {
        form_.ZoomCombobox1Tag = 0;
        if (form_.isVisible()) {
            form_.BackPanel->setUpdatesEnabled(true);
            form_.ShowDefaultCursor();
        } else {
            update();
        }
        // The menu panel waits hidden over the picture's top edge.
        form_.MenuPanel->hide();
        if (form_.TopMenuPanelCaption)
            form_.TopMenuPanelCaption->clear();
        form_.MenuPanel->setParent(this);
        form_.MenuPanel->setGeometry(0, 0, width(), form_.MenuPanelHeight);
        form_.MenuPanel->raise();
        if (form_.Menus)
            form_.Menus->SetFullScreenCaption(true);
        form_.InFullScreen = true;
        if (TMainToolbars* t = form_.Toolbars) {
            t->Toolbar4->hide();
            t->Toolbar3->show();
            t->Toolbar5->show();
            t->ControlPanelResize();
        }
        if (v) {
            v->VaruzIr->SetScrollBars(ssNone);
            v->FullScreenLook().PlaceInfoPanelInFullScreen();
        }
    });
    if (v) {
        const QString path = FileToOpen;
        FileToOpen.clear();
        if (!path.isEmpty()) {
            form_.NoWaitCursor = true;
            try {
                const TMForm::TOpenTarget opened = form_.OpenTargetPath(path, false);
                if (opened != TMForm::TOpenTarget::Shown) {
                    form_.NoWaitCursor = false;
                    form_.ReportTargetFailure(opened, path, true);
                    return;
                }
            } catch (const std::exception& e) {
                LogCaughtError(lcApp(), "FormActivate", e);
            }
            form_.NoWaitCursor = false;
        } else {
            if (form_.Settings->BestFitWhenOpen != 0)
                v->Zoom().ApplyBestFit();
            else
                v->Zoom().ResetViewToActualSize(false);
        }
    }
    raise();
    activateWindow();
    if (form_.Settings && form_.Settings->FirstTimeInFullScreen) {
        form_.Settings->FirstTimeInFullScreen = false;
        ShowFirstTimeTip();
    }
    if (v) {
        v->Cursors().AutoHideCursor();
        v->Status().UpdateZoomLabel();
        if (v->ViewVisible())
            v->FocusView();
    }
    form_.UpdateCommandStates();
}
