// The frame's zoom commands: one step in or out (the frame's table of steps or doubling levels),
// a percentage of the full-size picture, actual size, best fit, the click zoom at a point, the
// main window's zoom box and its "Smooth" box. They drive the view, or the GIF picture while an
// animation is shown in its place.
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerPrefetch.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrameHelpers.h"

#include "shell/SettingsFile.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "shell/SystemHelpers.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "viewer/TCacheResampleThread.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"
#include "viewer/ViewerStatus.h"
#include "viewer/ZoomSteps.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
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

double TFImageViewer::ZoomLevelAbove(double current, double fit) const
{
    if (Settings->UseNewZoom) {
        const int n = ZoomStepsPerDoubling(Settings->ZoomMultiplier);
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

double TFImageViewer::ZoomLevelBelow(double current, double fit) const
{
    if (Settings->UseNewZoom) {
        const int n = ZoomStepsPerDoubling(Settings->ZoomMultiplier);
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

bool TFImageViewer::GifShownInsteadOfView() const
{
    return VaruzIr->isHidden() && GifPic->isVisible();
}

void TFImageViewer::SetGifStretch(bool stretch)
{
    // Stretch with Proportional: the animation fills the picture keeping its aspect ratio.
    GifPic->SetStretch(stretch);
    GifPic->SetProportional(stretch);
}

bool TFImageViewer::GifStretched() const
{
    return GifPic->Stretch();
}

void TFImageViewer::ZoomViewAbout(bool atMouse, double zoom)
{
    const int32_t cw = VaruzIr->GetClientWidthExt(), ch = VaruzIr->GetClientHeightExt();
    if (atMouse && !Settings->MouseZoomAtCenter) {
        // Client coordinates of the view are device pixels.
        const QPoint local = VaruzIr->viewport()->mapFromGlobal(GetCursorPointZ());
        const double ratio = VaruzIr->devicePixelRatioF();
        const int32_t x = int32_t(std::floor(local.x() * ratio)), y = int32_t(std::floor(local.y() * ratio));
        if (x >= 0 && x < cw && y >= 0 && y < ch) {
            VaruzIr->ZoomAt(x, y, zoom, false);
            return;
        }
    }
    VaruzIr->ZoomAt(cw / 2, ch / 2, zoom, true);
}

void TFImageViewer::ZoomStep(bool up, bool atMouse)
{
    GuardHandler(lcViewer(), "ZoomStep", [&] {
        if (GifShownInsteadOfView()) {
            if (up != GifStretched())
                SetGifStretch(up);
            return;
        }
        FitInForce = false;
        const double fit = ComputeFitZoom(VaruzIr);
        const double current = VaruzIr->ZoomPercent();
        const double target = up ? ZoomLevelAbove(current, fit) : ZoomLevelBelow(current, fit);
        if (target == current)
            return;
        // Reaching the fit, the scroll bars would flash on and off during the zoom.
        const bool barsOff = target == fit && VaruzIr->ScrollBars() == ssBoth && !VaruzIr->ScrollBarsAlwaysVisible();
        if (barsOff) {
            VaruzIr->LockPaint();
            VaruzIr->SetScrollBars(ssNone);
        }
        GuardHandler(lcViewer(), "ZoomStep", [&] {
            // The fit of the view without its scroll bars, the size the picture will fit.
            ZoomViewAbout(atMouse, barsOff ? ComputeFitZoom(VaruzIr) : target);
        });
        if (barsOff) {
            VaruzIr->SetScrollBars(ssBoth);
            VaruzIr->UnlockPaint();
        }
    });
}

void TFImageViewer::ZoomIn(bool atMouse)
{
    ZoomStep(true, atMouse);
}

void TFImageViewer::ZoomOut(bool atMouse)
{
    ZoomStep(false, atMouse);
}

void TFImageViewer::SetZoomPercent(bool fitIfSame, bool atMouse, double zoom)
{
    GuardHandler(lcViewer(), "SetZoomPercent", [&] {
        if (GifShownInsteadOfView() && zoom == 100) {
            if (GifStretched())
                SetGifStretch(false);
            return;
        }
        FinishDeferredLoad(true, true, true);
        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        const int32_t shownWidth = bmp ? bmp->Width() : 0;
        // A reduced decode is zoomed as the full-size picture would be.
        if (OriginalWidth() >= 1 && shownWidth >= 1)
            zoom = std::floor(double(OriginalWidth()) * zoom / shownWidth);
        if (VaruzIr->ZoomPercent() == zoom) {
            if (fitIfSame)
                ApplyBestFit();
            return;
        }
        PaintLockScope lock(VaruzIr);
        FitInForce = false;
        ZoomViewAbout(atMouse, zoom);
    });
}

void TFImageViewer::ReloadAtFullSize()
{
    // A camera RAW file shown from its preview or at half size is decoded again at full size.
    prefetch_->DropDeferredLoad();
    const bool cursorSet = Host() && !QGuiApplication::overrideCursor();
    if (cursorSet)
        Host()->ShowWaitCursor();
    const QString caption = status_->ProcessingPanel() ? status_->ProcessingPanel()->text() : QString();
    if (status_->ProcessingPanel())
        status_->ProcessingPanel()->setText(QStringLiteral("Loading Image ..."));
    status_->ShowProcessingPanel(true);
    const int32_t rawViewSize = Settings->CanonRawViewSize;
    Settings->CanonRawViewSize = 2;
    GuardHandler(lcViewer(), "ReloadAtFullSize", [&] {
        // Archive members are not shown by this frame; a file that has gone is not reloaded.
        if (!ArchiveMode() && WideFileExistsNoDir(CurrentFile))
            ShowImageFile(CurrentFile, 0, 0, QString());
    });
    Settings->CanonRawViewSize = rawViewSize;
    status_->ShowProcessingPanel(false);
    if (status_->ProcessingPanel())
        status_->ProcessingPanel()->setText(caption);
    if (cursorSet && Host())
        Host()->ShowDefaultCursor();
}

void TFImageViewer::ZoomActualSize(bool atMouse, bool noFitToggle)
{
    if (CurrentFile.isEmpty())
        return;
    GuardHandler(lcViewer(), "ZoomActualSize", [&] {
        if (FullSizeShown)
            FinishDeferredLoad(true, true, true);
        PaintLockScope lock(VaruzIr);
        bool reloaded = false;
        if (!FullSizeShown) {
            reloaded = true;
            ReloadAtFullSize();
        }
        if (VaruzIr->ZoomPercent() != 100)
            SetZoomPercent(atMouse, atMouse, 100);
        else if (!reloaded && !noFitToggle)
            ApplyBestFit();  // the A key toggles between actual size and best fit
        FitInForce = false;
    });
}

void TFImageViewer::ResetViewToActualSize(bool anchorTop)
{
    if (!GuardHandler(lcViewer(), "ResetViewToActualSize", [&] {
        FinishDeferredLoad(true, true, true);
        {
            PaintLockScope lock(VaruzIr);
            FitInForce = false;
            if (VaruzIr->ZoomPercent() != 100) {
                const int32_t cw = VaruzIr->GetClientWidthExt(), ch = VaruzIr->GetClientHeightExt();
                VaruzIr->ZoomAt(cw / 2, anchorTop ? 0 : ch / 2, 100, true);
                // Zooming about the centre keeps the middle of a large picture in view; anchored
                // at the top, the picture is shown from its first row.
                if (anchorTop)
                    VaruzIr->SetViewY(0);
            }
        }
        if (!InFullScreen() && VaruzIr->ScrollBars() != ssBoth)
            VaruzIr->SetScrollBars(ssBoth);
    })) {
        GuardHandler(lcViewer(), "ResetViewToActualSize", [&] {
            if (!InFullScreen() && VaruzIr->ScrollBars() != ssBoth)
                VaruzIr->SetScrollBars(ssBoth);
        });
    }
}

void TFImageViewer::ZoomAtPoint(bool atMouse, int32_t x, int32_t y)
{
    GuardHandler(lcViewer(), "ZoomAtPoint", [&] {
        FinishDeferredLoad(true, true, true);
        const int32_t bestFit = Settings->BestFitWhenOpen;
        const double current = VaruzIr->ZoomPercent();
        double target = 100;
        if (bestFit == 2) {
            target = ComputeFitZoom(VaruzIr);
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
            const double always = ComputeFitZoomAlways(VaruzIr);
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
        FitInForce = false;
        PaintLockScope lock(VaruzIr);
        if (atMouse) {
            const int32_t cw = VaruzIr->GetClientWidthExt(), ch = VaruzIr->GetClientHeightExt();
            if (x >= 0 && x < cw && y >= 0 && y < ch)
                VaruzIr->ZoomAt(x, y, target, false);
            else
                VaruzIr->ZoomAt(cw / 2, ch / 2, target, true);
        } else {
            VaruzIr->SetZoom(target);
            VaruzIr->SetViewXY(x, y);
        }
        cursors_->Hiding().NoteActivity();
    });
}

void TFImageViewer::ApplyBestFit()
{
    GuardHandler(lcViewer(), "ApplyBestFit", [&] {
        FitInForce = true;
        const double fit = ComputeFitZoom(VaruzIr);
        if (VaruzIr->ZoomPercent() == fit)
            return;
        const bool delayFilter = VaruzIr->DelayZoomFilter;
        const bool barsOff = VaruzIr->ScrollBars() == ssBoth && !VaruzIr->ScrollBarsAlwaysVisible();
        if (barsOff) {
            VaruzIr->LockPaint();
            VaruzIr->SetScrollBars(ssNone);
        }
        GuardHandler(lcViewer(), "ApplyBestFit", [&] {
            // Without its scroll bars the view is larger: the fit is taken again for that size,
            // else the picture stays smaller than the view and the next fit test fails.
            VaruzIr->SetZoom(barsOff ? ComputeFitZoom(VaruzIr) : fit);
            if (VaruzIr->DelayZoomFilter != delayFilter)
                VaruzIr->DelayZoomFilter = delayFilter;
            VaruzIr->SetMouseInteract({miScroll});
            // The cursor for the new mode is chosen here once the frame's cursor table exists.
        });
        if (barsOff) {
            VaruzIr->SetScrollBars(ssBoth);
            VaruzIr->UnlockPaint();
        }
    });
}

void TFImageViewer::ZoomCombobox1Click(int32_t itemIndex, const QString& text)
{
    try {
        if (itemIndex == 0) {
            // "Fit"
            ApplyBestFit();
            ZoomLabelPending = true;
            FocusView();
            return;
        }
        const double value = ParseZoomBoxText(text);
        if (value > 1 && value <= 5000) {
            if (value == 100)
                FinishDeferredLoad(true, true, true);
            double zoom = value;
            TIEBitmap* bmp = VaruzIr->GetIEBitmap();
            const int32_t shownWidth = bmp ? bmp->Width() : 0;
            if (OriginalWidth() >= 1 && shownWidth >= 1)
                zoom = std::nearbyint(value * OriginalWidth() / shownWidth);
            VaruzIr->ZoomAt(VaruzIr->GetClientWidthExt() / 2, VaruzIr->GetClientHeightExt() / 2, zoom, true);
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ZoomCombobox1Click", e);
    }
    status_->UpdateZoomLabel();
    FocusView();
}

void TFImageViewer::ZoomCombobox1Click()
{
    if (!Host() || !Host()->ZoomCombobox())
        return;
    QComboBox* box = Host()->ZoomCombobox();
    const int32_t index = box->currentIndex();
    const QString text = box->currentText();
    if (index == 0) {
        // "Fit" is a command, not a value to keep shown; clearing it must not click again.
        const QSignalBlocker block(box);
        box->setCurrentIndex(-1);
    }
    ZoomCombobox1Click(index, text);
}

void TFImageViewer::chkSmoothClick(bool checked)
{
    GuardHandler(lcViewer(), "chkSmoothClick", [&] {
        TProgramSettings& s = *Settings;
        s.SmoothView2 = checked;
        if (FormReadyNow(Host())) {
            if (checked) {
                const TResampleFilter f = Host() ? Host()->GetZoomFilter() : GetZoomFilterFor(s, false);
                if (VaruzIr->ZoomFilter() != f)
                    VaruzIr->SetZoomFilter(f);
                VaruzIr->DelayZoomFilter = s.NoZoom2FileterWhen;
                VaruzIr->NoZoomFileterWhenZoomIn = s.NoZoomFileterAbove;
            } else {
                VaruzIr->SetZoomFilter(rfNone);
                // The prefetched neighbour was resampled smooth: it is dropped with the ring.
                prefetch_->ForgetSmoothedNeighbour();
                prefetch_->ClearResampledCache(false);
            }
        }
    });
    FocusView();
}

void TFImageViewer::ResetZoomMouseMode()
{
    GuardHandler(lcViewer(), "ResetZoomMouseMode", [&] {
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        if (mode.Has(miZoom) || mode.Has(miSelectZoom))
            VaruzIr->SetMouseInteract({});
    });
}
