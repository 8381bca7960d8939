// The frame's zoom commands, the fit and the opening zoom of a shown file.
#include "viewer/display/ViewerZoom.h"
#include "viewer/input/CursorControl.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/SettingsFile.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/display/ZoomSteps.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/ImageView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

using frameutil::FormReadyNow;
using frameutil::PaintLockScope;

namespace {

// The frame's steps. Unlike other zoom tables it has no 400, 600, 800 or 900.
constexpr double kViewerZoomSteps[] = {2,   5,   10,  15,  20,  30,   40,   50,   60,   80,   100,
                                       125, 150, 175, 200, 300, 500, 700, 1000, 2000, 3000, 5000};
constexpr int kStepCount = int(std::size(kViewerZoomSteps));

// The doubling levels span 2^-6 to 2^6 of 100 %.
constexpr int kDoublings = 6;

double DoublingLevel(int k, int n)
{
    return 100.0 * std::pow(2.0, double(k) / n);
}

// Index of the table entry that the fit zoom stands in for; -1 when the fit is outside the table.
int NearestStepToFit(double fit)
{
    if (!(fit > 2 && fit < 5000))
        return -1;
    for (int i = 0; i + 1 < kStepCount; ++i) {
        const double lower = kViewerZoomSteps[i], upper = kViewerZoomSteps[i + 1];
        if (lower <= fit && fit <= upper)
            return upper - fit <= fit - lower ? i + 1 : i;
    }
    return -1;
}

constexpr double kMaxZoom = 5000;

// 100 x the factor that fits w x h into cw x ch, at most kMaxZoom.
double FitPercent(double w, double h, double cw, double ch)
{
    return std::min(100.0 * std::min(cw / w, ch / h), kMaxZoom);
}

// Hides the scroll bars of the view for a zoom that reaches the fit, and shows them again with
// the painting unlocked on every way out; the bars would otherwise flash on and off.
class TScrollBarsOffScope {
public:
    TScrollBarsOffScope(TVaruzIrView* view, bool off) : view_(off ? view : nullptr)
    {
        if (view_) {
            view_->LockPaint();
            view_->SetScrollBars(ssNone);
        }
    }
    ~TScrollBarsOffScope()
    {
        if (view_) {
            view_->SetScrollBars(ssBoth);
            view_->UnlockPaint();
        }
    }
    TScrollBarsOffScope(const TScrollBarsOffScope&) = delete;
    TScrollBarsOffScope& operator=(const TScrollBarsOffScope&) = delete;

private:
    TVaruzIrView* view_;
};

}  // namespace

int32_t ZoomStepsPerDoubling(int32_t zoomMultiplier)
{
    return 128 >> std::clamp(zoomMultiplier, 0, 6);
}

double ParseZoomBoxText(const QString& text)
{
    // Digits and the decimal point only: "1,000%" is 1000 and "12.5%" is 12.5.
    QString number;
    for (const QChar c : text.trimmed())
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            number += c;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok && std::isfinite(value) ? value : 0;
}

TVaruzIrView* TViewerZoom::View() const
{
    return surface_.View();
}

TGifPicture* TViewerZoom::Gif() const
{
    return surface_.GifPicture();
}

TProgramSettings& TViewerZoom::Settings() const
{
    return *surface_.ProgramSettings();
}

double TViewerZoom::ZoomLevelAbove(double current, double fit) const
{
    if (Settings().UseNewZoom) {
        const int n = ZoomStepsPerDoubling(Settings().ZoomMultiplier);
        for (int k = -kDoublings * n; k <= kDoublings * n; ++k) {
            const double level = DoublingLevel(k, n);
            if (level > current)
                return current < 100 && level > 100 ? 100 : level;
        }
        return current;
    }
    const int nearest = NearestStepToFit(fit);
    for (int i = 0; i < kStepCount; ++i) {
        if (i != nearest) {
            if (current < kViewerZoomSteps[i])
                return kViewerZoomSteps[i];
        } else if (current < fit) {
            return fit;
        }
    }
    return current;
}

double TViewerZoom::ZoomLevelBelow(double current, double fit) const
{
    if (Settings().UseNewZoom) {
        const int n = ZoomStepsPerDoubling(Settings().ZoomMultiplier);
        for (int k = kDoublings * n; k >= -kDoublings * n; --k) {
            const double level = DoublingLevel(k, n);
            if (level < current)
                return current > 100 && level < 100 ? 100 : level;
        }
        return current;
    }
    const int nearest = NearestStepToFit(fit);
    for (int i = kStepCount - 1; i >= 0; --i) {
        if (i != nearest) {
            if (current > kViewerZoomSteps[i])
                return kViewerZoomSteps[i];
        } else if (current > fit) {
            return fit;
        }
    }
    return current;
}

bool TViewerZoom::GifShownInsteadOfView() const
{
    return View()->isHidden() && Gif()->isVisible();
}

void TViewerZoom::SetGifStretch(bool stretch)
{
    // Stretch with Proportional: the animation fills the picture keeping its aspect ratio.
    Gif()->SetStretch(stretch);
    Gif()->SetProportional(stretch);
}

bool TViewerZoom::GifStretched() const
{
    return Gif()->Stretch();
}

void TViewerZoom::ZoomViewAbout(bool atMouse, double zoom)
{
    const int32_t cw = View()->GetClientWidthExt(), ch = View()->GetClientHeightExt();
    if (atMouse && !Settings().MouseZoomAtCenter) {
        // Client coordinates of the view are device pixels.
        const QPoint local = View()->viewport()->mapFromGlobal(GetCursorPointZ());
        const double ratio = View()->devicePixelRatioF();
        const int32_t x = int32_t(std::floor(local.x() * ratio)), y = int32_t(std::floor(local.y() * ratio));
        if (x >= 0 && x < cw && y >= 0 && y < ch) {
            View()->ZoomAt(x, y, zoom, false);
            return;
        }
    }
    View()->ZoomAt(cw / 2, ch / 2, zoom, true);
}

void TViewerZoom::ZoomStep(bool up, bool atMouse)
{
    // The wheel and the pinch zoom the picture being read, as the keys do.
    peers_.Document().Commands().Run([this, up, atMouse] { ZoomStepNow(up, atMouse); });
}

void TViewerZoom::ZoomStepNow(bool up, bool atMouse)
{
    if (GifShownInsteadOfView()) {
        if (up != GifStretched())
            SetGifStretch(up);
        return;
    }
    fitInForce_ = false;
    zoomGiven_ = true;
    const double fit = ComputeFitZoom(View());
    const double current = View()->ZoomPercent();
    const double target = up ? ZoomLevelAbove(current, fit) : ZoomLevelBelow(current, fit);
    if (target == current)
        return;
    const bool barsOff = target == fit && View()->ScrollBars() == ssBoth && !View()->ScrollBarsAlwaysVisible();
    const TScrollBarsOffScope bars(View(), barsOff);
    // The fit of the view without its scroll bars, the size the picture will fit.
    ZoomViewAbout(atMouse, barsOff ? ComputeFitZoom(View()) : target);
}

void TViewerZoom::ZoomIn(bool atMouse)
{
    ZoomStep(true, atMouse);
}

void TViewerZoom::ZoomOut(bool atMouse)
{
    ZoomStep(false, atMouse);
}

void TViewerZoom::SetZoomPercent(bool fitIfSame, bool atMouse, double zoom)
{
    // A percent of the full picture's size: that is there first.
    peers_.Document().Commands().Run(
        [this, fitIfSame, atMouse, zoom] { SetZoomPercentNow(fitIfSame, atMouse, zoom); }, true);
}

void TViewerZoom::SetZoomPercentNow(bool fitIfSame, bool atMouse, double zoom)
{
    GuardHandler(lcViewer(), "SetZoomPercent", [&] {
        if (GifShownInsteadOfView() && zoom == 100) {
            if (GifStretched())
                SetGifStretch(false);
            return;
        }
        peers_.Prefetch().ApplyPendingProfile();
        TIEBitmap* bmp = View()->GetIEBitmap();
        const int32_t shownWidth = bmp ? bmp->Width() : 0;
        // A reduced decode is zoomed as the full-size picture would be.
        if (peers_.Prefetch().OriginalWidth() >= 1 && shownWidth >= 1)
            zoom = std::floor(double(peers_.Prefetch().OriginalWidth()) * zoom / shownWidth);
        if (View()->ZoomPercent() == zoom) {
            if (fitIfSame)
                ApplyBestFit();
            return;
        }
        PaintLockScope lock(View());
        fitInForce_ = false;
        zoomGiven_ = true;
        ZoomViewAbout(atMouse, zoom);
    });
}

void TViewerZoom::ReloadAtFullSize(std::function<void()> then)
{
    // A camera RAW file shown from its preview or at half size is decoded again at full size.
    peers_.Prefetch().DropDeferredLoad();
    const bool cursorSet = surface_.Host() && !QGuiApplication::overrideCursor();
    if (cursorSet)
        surface_.Host()->ShowWaitCursor();
    QLabel* panel = peers_.StatusDisplay().ProcessingPanel();
    const QString caption = panel ? panel->text() : QString();
    if (panel)
        panel->setText(QStringLiteral("Loading Image ..."));
    peers_.StatusDisplay().ShowProcessingPanel(true);
    const int32_t rawViewSize = Settings().CanonRawViewSize;
    Settings().CanonRawViewSize = 2;
    const QString path = shown_.Shown().CurrentFile;
    GuardHandler(lcViewer(), "ReloadAtFullSize", [&] {
        // Archive members are not shown by this frame; a file that has gone is not reloaded.
        if (!modes_.ArchiveMode() && WideFileExistsNoDir(path))
            showing_.ShowImageFile(path, 0, 0, QString());
    });
    Settings().CanonRawViewSize = rawViewSize;
    auto finish = [this, panel = QPointer<QLabel>(panel), caption, cursorSet, then = std::move(then)](bool goOn) {
        peers_.StatusDisplay().ShowProcessingPanel(false);
        if (panel)
            panel->setText(caption);
        if (cursorSet && surface_.Host())
            surface_.Host()->ShowDefaultCursor();
        if (goOn && then)
            then();
    };
    // The processing panel stays up until the picture is on screen; a step elsewhere meanwhile
    // takes it down without going on.
    peers_.Document().WhenApplied(View(), [finish = std::move(finish), path](const QString& shown, bool) {
        finish(shown == path);
    });
}

void TViewerZoom::ZoomActualSize(bool atMouse, bool noFitToggle)
{
    // Whether a camera file's preview is shown is known once its picture is there; a picture
    // shown reduced comes at its full size first.
    peers_.Document().Commands().Run([this, atMouse, noFitToggle] {
        if (shown_.Shown().CurrentFile.isEmpty())
            return;
        peers_.Document().Commands().Run(
            [this, atMouse, noFitToggle] { ZoomActualSizeNow(atMouse, noFitToggle); }, shown_.Shown().FullSizeShown);
    });
}

void TViewerZoom::ZoomActualSizeNow(bool atMouse, bool noFitToggle)
{
    GuardHandler(lcViewer(), "ZoomActualSize", [&] {
        if (shown_.Shown().FullSizeShown)
            peers_.Prefetch().ApplyPendingProfile();
        PaintLockScope lock(View());
        if (!shown_.Shown().FullSizeShown) {
            // The full-size picture is brought to its actual size once it is on screen.
            ReloadAtFullSize([this, atMouse] {
                GuardHandler(lcViewer(), "ZoomActualSize", [&] {
                    PaintLockScope lock(View());
                    if (View()->ZoomPercent() != 100)
                        SetZoomPercent(atMouse, atMouse, 100);
                    fitInForce_ = false;
                    zoomGiven_ = true;
                });
            });
            return;
        }
        if (View()->ZoomPercent() != 100)
            SetZoomPercent(atMouse, atMouse, 100);
        else if (!noFitToggle)
            ApplyBestFit();  // the A key toggles between actual size and best fit
        fitInForce_ = false;
        zoomGiven_ = true;
    });
}

void TViewerZoom::ResetViewToActualSize(bool anchorTop)
{
    peers_.Document().Commands().Run([this, anchorTop] { ResetViewToActualSizeNow(anchorTop); }, true);
}

void TViewerZoom::ResetViewToActualSizeNow(bool anchorTop)
{
    GuardHandler(lcViewer(), "ResetViewToActualSize", [&] {
        peers_.Prefetch().ApplyPendingProfile();
        PaintLockScope lock(View());
        fitInForce_ = false;
        zoomGiven_ = true;
        if (View()->ZoomPercent() != 100) {
            const int32_t cw = View()->GetClientWidthExt(), ch = View()->GetClientHeightExt();
            View()->ZoomAt(cw / 2, anchorTop ? 0 : ch / 2, 100, true);
            // Zooming about the centre keeps the middle of a large picture in view; anchored
            // at the top, the picture is shown from its first row.
            if (anchorTop)
                View()->SetViewY(0);
        }
    });
    // The bars come back whether the zoom worked or not.
    if (!modes_.InFullScreen() && View()->ScrollBars() != ssBoth)
        View()->SetScrollBars(ssBoth);
}

void TViewerZoom::ZoomAtPoint(bool atMouse, int32_t x, int32_t y)
{
    peers_.Document().Commands().Run([this, atMouse, x, y] { ZoomAtPointNow(atMouse, x, y); }, true);
}

void TViewerZoom::ZoomAtPointNow(bool atMouse, int32_t x, int32_t y)
{
    GuardHandler(lcViewer(), "ZoomAtPoint", [&] {
        peers_.Prefetch().ApplyPendingProfile();
        const int32_t bestFit = Settings().BestFitWhenOpen;
        const double current = View()->ZoomPercent();
        double target = 100;
        if (bestFit == 2) {
            target = ComputeFitZoom(View());
            if (std::fabs(current - target) <= 1 || target <= 100)
                target = 100;
        }
        if (GifShownInsteadOfView()) {
            if (target > 100)
                ZoomIn(false);
            else
                ZoomOut(false);
            return;
        }
        if (current == 100) {
            // The whole picture fits: a click enlarges it.
            const double always = ComputeFitZoomAlways(View());
            if (always >= 100) {
                target = std::max(always, 200.0);
                if (bestFit == 2 && always > current && always < target)
                    target = always;
            }
        }
        if (current == target) {
            ApplyBestFit();  // a second click returns to the fit
            return;
        }
        fitInForce_ = false;
        zoomGiven_ = true;
        PaintLockScope lock(View());
        if (atMouse) {
            const int32_t cw = View()->GetClientWidthExt(), ch = View()->GetClientHeightExt();
            if (x >= 0 && x < cw && y >= 0 && y < ch)
                View()->ZoomAt(x, y, target, false);
            else
                View()->ZoomAt(cw / 2, ch / 2, target, true);
        } else {
            View()->SetZoom(target);
            View()->SetViewXY(x, y);
        }
        peers_.CursorControl().Hiding().NoteActivity();
    });
}

void TViewerZoom::ApplyBestFit()
{
    fitInForce_ = true;
    zoomGiven_ = false;
    const double fit = ComputeFitZoom(View());
    if (View()->ZoomPercent() == fit)
        return;
    const bool delayFilter = View()->DelayZoomFilter;
    const bool barsOff = View()->ScrollBars() == ssBoth && !View()->ScrollBarsAlwaysVisible();
    const TScrollBarsOffScope bars(View(), barsOff);
    // Without its scroll bars the view is larger: the fit is taken again for that size,
    // else the picture stays smaller than the view and the next fit test fails.
    View()->SetZoom(barsOff ? ComputeFitZoom(View()) : fit);
    if (View()->DelayZoomFilter != delayFilter)
        View()->DelayZoomFilter = delayFilter;
    View()->SetMouseInteract({miScroll});
}

void TViewerZoom::ZoomCombobox1Click(int32_t itemIndex, const QString& text)
{
    // 100 % is the full picture's own size: that is there first.
    const bool fullSize = itemIndex != 0 && ParseZoomBoxText(text) == 100;
    peers_.Document().Commands().Run([this, itemIndex, text] { ChooseZoomBoxItem(itemIndex, text); }, fullSize);
}

void TViewerZoom::ChooseZoomBoxItem(int32_t itemIndex, const QString& text)
{
    bool fitted = false;
    GuardHandler(lcViewer(), "ZoomCombobox1Click", [&] {
        if (itemIndex == 0) {
            // "Fit"
            ApplyBestFit();
            zoomLabelPending_ = true;
            surface_.FocusView();
            fitted = true;
            return;
        }
        const double value = ParseZoomBoxText(text);
        if (value > 1 && value <= 5000) {
            if (value == 100)
                peers_.Prefetch().ApplyPendingProfile();
            double zoom = value;
            TIEBitmap* bmp = View()->GetIEBitmap();
            const int32_t shownWidth = bmp ? bmp->Width() : 0;
            if (peers_.Prefetch().OriginalWidth() >= 1 && shownWidth >= 1)
                zoom = std::nearbyint(value * peers_.Prefetch().OriginalWidth() / shownWidth);
            zoomGiven_ = true;
            View()->ZoomAt(View()->GetClientWidthExt() / 2, View()->GetClientHeightExt() / 2, zoom, true);
        }
    });
    if (fitted)
        return;
    peers_.StatusDisplay().UpdateZoomLabel();
    surface_.FocusView();
}

void TViewerZoom::ZoomCombobox1Click()
{
    if (!surface_.Host() || !surface_.Host()->ZoomCombobox())
        return;
    QComboBox* box = surface_.Host()->ZoomCombobox();
    const int32_t index = box->currentIndex();
    const QString text = box->currentText();
    peers_.StatusDisplay().ZoomBoxTextTaken();
    if (index == 0) {
        // "Fit" is a command, not a value to keep shown; clearing it must not click again.
        const QSignalBlocker block(box);
        box->setCurrentIndex(-1);
    }
    ZoomCombobox1Click(index, text);
}

void TViewerZoom::chkSmoothClick(bool checked)
{
    GuardHandler(lcViewer(), "chkSmoothClick", [&] {
        TProgramSettings& s = Settings();
        s.SmoothView2 = checked;
        if (FormReadyNow(surface_.Host())) {
            if (checked) {
                const TResampleFilter f = surface_.Host() ? surface_.Host()->GetZoomFilter() : GetZoomFilterFor(s, false);
                if (View()->ZoomFilter() != f)
                    View()->SetZoomFilter(f);
                View()->DelayZoomFilter = s.NoZoom2FileterWhen;
                View()->NoZoomFileterWhenZoomIn = s.NoZoomFileterAbove;
            } else {
                View()->SetZoomFilter(rfNone);
                // The prefetched neighbour was resampled smooth: it is dropped with the ring.
                peers_.Prefetch().ForgetSmoothedNeighbour();
                peers_.Prefetch().ClearResampledCache(false);
            }
        }
    });
    surface_.FocusView();
}

void TViewerZoom::ResetZoomMouseMode()
{
    const TIEMouseInteract mode = View()->MouseInteract();
    if (mode.Has(miZoom) || mode.Has(miSelectZoom))
        View()->SetMouseInteract({});
}

double TViewerZoom::ComputeFitZoom(TVaruzIrView* view) const
{
    TIEBitmap* bmp = view->GetIEBitmap();
    const double w = bmp ? bmp->Width() : 0, h = bmp ? bmp->Height() : 0;
    const double cw = view->GetClientWidthExt(), ch = view->GetClientHeightExt();
    double result = 100;
    if ((w != 0 && h != 0 && (w > cw || h > ch)) || (Settings().BestFitWhenOpen == 2 && w > 0 && h > 0))
        result = FitPercent(w, h, cw, ch);
    return result == 0 ? 100 : result;
}

double TViewerZoom::ComputeInitialZoom() const
{
    TIEBitmap* bmp = View()->GetIEBitmap();
    const int32_t ow = peers_.Prefetch().OriginalWidth(), oh = peers_.Prefetch().OriginalHeight();
    const bool hasImage = bmp && !bmp->IsEmpty() && bmp->Width() > 0;
    const bool reduced = ow > 0 && oh > 0 && hasImage;
    const double w = reduced ? ow : (bmp ? bmp->Width() : 0);
    const double h = reduced ? oh : (bmp ? bmp->Height() : 0);
    const double cw = View()->GetClientWidthExt(), ch = View()->GetClientHeightExt();
    double zoom = 100;
    if ((w != 0 && h != 0 && (w > cw || h > ch)) || (Settings().BestFitWhenOpen == 2 && w > 0 && h > 0))
        zoom = FitPercent(w, h, cw, ch);
    // The reduced bitmap is shown at the size the full image would have.
    if (reduced)
        zoom = zoom * ow / bmp->Width();
    return zoom == 0 ? 100 : zoom;
}

double TViewerZoom::ComputeFitZoomAlways(TVaruzIrView* view) const
{
    TIEBitmap* bmp = view->GetIEBitmap();
    if (!bmp || bmp->Width() <= 0 || bmp->Height() <= 0)
        return 100;
    return FitPercent(bmp->Width(), bmp->Height(), view->GetClientWidthExt(), view->GetClientHeightExt());
}

void TViewerZoom::ApplyOpenZoom()
{
    zoomGiven_ = false;
    switch (Settings().BestFitWhenOpen) {
    case 0:
        View()->SetZoom(100);
        break;
    case 1:
    case 2:
        View()->SetZoom(ComputeInitialZoom());
        break;
    default:
        break;  // keep the zoom
    }
}

void TViewerZoom::ApplyZoomFilterSettings()
{
    const TProgramSettings& s = Settings();
    if (s.SmoothView2) {
        const TResampleFilter f = surface_.Host() ? surface_.Host()->GetZoomFilter() : GetZoomFilterFor(s, false);
        if (View()->ZoomFilter() != f)
            View()->SetZoomFilter(f);
    }
    if (View()->DelayZoomFilter != s.NoZoom2FileterWhen)
        View()->DelayZoomFilter = s.NoZoom2FileterWhen;
    View()->NoZoomFileterWhenZoomIn = s.NoZoomFileterAbove;
}

int32_t TViewerZoom::ViewAreaWidth() const
{
    return !View()->isHidden() ? View()->GetClientWidthExt() : std::max(0, surface_.Panel()->width());
}

int32_t TViewerZoom::ViewAreaHeight() const
{
    return !View()->isHidden() ? View()->GetClientHeightExt() : std::max(0, surface_.Panel()->height());
}
