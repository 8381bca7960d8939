// What the frame draws over the picture after each render of the view's back buffer: the strips
// uncovered by a touch pan, the full-screen title with the zoom, and the page of a multi-page
// TIFF file.
#include "viewer/display/ViewerOverlay.h"


#include <QFont>
#include <QPainter>

#include <cmath>

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "io/IEFormats.h"
#include "platform/qt/IEHelpersQt.h"
#include "views/ImageView.h"

namespace {

// Ten points of the named face, or the closest face the system has.
QFont OverlayFont(const QString& family, bool bold)
{
    QFont f;
    f.setFamilies({family, QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPointSize(10);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// In opaque mode the painter fills the box behind each text it draws with colour; in transparent
// mode colour is ignored and the picture shows between the letters.
void SetBackgroundMode(QPainter& p, bool transparent, uint32_t colour)
{
    if (transparent) {
        p.setBackgroundMode(Qt::TransparentMode);
    } else {
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(IEQColorOf(colour));
    }
}

}  // namespace

TViewerOverlay::TViewerOverlay(TVaruzIrView* view, const TProgramSettings& settings, TViewerOverlayHooks hooks)
    : view_(view), settings_(settings), hooks_(std::move(hooks))
{
    // The handler keeps a pointer to this overlay, so the overlay has to stay at its address for
    // as long as the view can render. The result tells the view whether its buffer now holds more
    // than the picture.
    view_->OnDrawBackBuffer = [this](TVaruzIrView* view) {
        view->BackBufferDrawnOver = VaruzIrDrawBackBuffer(view->BackBufferForDrawing(), true);
    };
}

QString TViewerOverlay::FullScreenTitleText() const
{
    if (hooks_.titleText().isEmpty())
        return {};
    const double zoom = view_->ZoomPercent();
    // A reduced decode is scaled back to the full width: a bitmap 1000 wide from an original of
    // 4000, at zoom 100, gives 1000 * 100 / 4000 = 25, shown as 25%. Width 0 means no reduced
    // decode, and the view's own zoom is used.
    const double shown = hooks_.originalWidth() < 1 ? zoom : view_->GetIEBitmap()->Width() * zoom / hooks_.originalWidth();
    return hooks_.titleText() + QStringLiteral("   ") + QString::number(int64_t(std::nearbyint(shown))) + QLatin1Char('%');
}

bool TViewerOverlay::VaruzIrDrawBackBuffer(QImage& target, bool fromView)
{
    if (hooks_.host() && !hooks_.host()->FormReady())
        return false;
    if (target.isNull())
        return false;
    bool drew = false;
    const int32_t w = target.width(), h = target.height();
    // 1. The picture shifted by a touch pan, the uncovered strips filled.
    const TOverlaySwipe swipe = hooks_.swipe();
    const int32_t dx = swipe.dx, dy = swipe.dy;
    if (fromView && (dx != 0 || dy != 0)) {
        drew = true;
        // The shift reads from a copy, as the painter overwrites the same pixels it would be
        // reading.
        const QImage copy = target.copy();
        QPainter p(&target);
        p.drawImage(QPoint(-dx, -dy), copy);
        const QColor bg = IEQColorOf(view_->Background());
        const QBrush hatch(QColor(255, 0, 0), Qt::BDiagPattern);
        // The background goes first because the hatch pattern leaves gaps, through which old
        // pixels would show. Only sideways strips are hatched, when there is no picture to go to
        // on that side.
        auto strip = [&](const QRect& r, bool hatched) {
            p.fillRect(r, bg);
            if (hatched)
                p.fillRect(r, hatch);
        };
        // With w = 800 and dx = 30 the picture moves 30 pixels left and the strip covers x 770 to
        // 799.
        if (dx > 0)
            strip(QRect(w - dx, 0, dx, h), !swipe.canForward);
        else if (dx < 0)
            strip(QRect(0, 0, -dx, h), !swipe.canBack);
        if (dy > 0)
            strip(QRect(0, h - dy, w, dy), false);
        else if (dy < 0)
            strip(QRect(0, 0, w, -dy), false);
    }
    // This setting also governs the page number below, not just the title; a pan already drawn is
    // still reported.
    if (!settings_.DisplayFilenameInFull)
        return drew;
    QPainter p(&target);
    const TProgramSettings& s = settings_;
    const bool title = hooks_.inFullScreen();
    if (title) {
        p.setFont(OverlayFont(hooks_.titleIsUnicode() ? QStringLiteral("Tahoma") : QStringLiteral("Verdana"),
                              s.FilenameInFullBold));
        SetBackgroundMode(p, s.FilenameInFullTransparent, s.FilenameInFullBKColor);
        const QString text = FullScreenTitleText();
        if (!text.isEmpty()) {
            drew = true;
            const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
            // Three copies, offset by one pixel right, down and both, form a shadow under the text
            // drawn last at (4, 2). In opaque mode the box of that last text would cover them.
            if (s.FilenameInFullBold && s.FilenameInFullTransparent) {
                p.setPen(IEQColorOf(2105376));
                for (const QRect& r : {QRect(QPoint(5, 2), QPoint(w - 6, 100)), QRect(QPoint(5, 3), QPoint(w - 6, 100)),
                                       QRect(QPoint(4, 3), QPoint(w - 6, 100))})
                    p.drawText(r, flags, text);
            }
            p.setPen(IEQColorOf(s.FilenameInFullColor));
            p.drawText(QRect(QPoint(4, 2), QPoint(w - 7, 99)), flags, text);
        }
    }
    const TIOParamsVals& params = view_->GetIO()->Params();
    if (params.FILETYPE == ioTIFF && params.TIFF_IMAGECOUNT > 1) {
        drew = true;
        // With a title shown, the painter still has the background mode set for it above.
        if (!title)
            SetBackgroundMode(p, s.FilenameInFullTransparent, s.FilenameInFullBKColor);
        p.setFont(OverlayFont(QStringLiteral("Verdana"), true));
        p.setPen(QColor(255, 0, 0));
        // The index counts from 0, so index 0 of 3 pages reads "Page: 1 of 3".
        const QString page = QStringLiteral("Page: %1 of %2").arg(params.TIFF_IMAGEINDEX + 1).arg(params.TIFF_IMAGECOUNT);
        p.drawText(QRect(9, title ? 20 : 5, w, h), Qt::AlignLeft | Qt::AlignTop, page);
    }
    return drew;
}
