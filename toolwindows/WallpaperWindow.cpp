/*
 * Previews the picture as a desktop background in four styles and has the frame set it. The first
 * showEvent prepares the view and starts a worker that makes a reduced copy; until it arrives,
 * RenderStyle paints only the swatch colour. RenderStyle then redraws everything for a new style,
 * colour or copy. In Cover the view's zoom and scroll choose the visible part, which
 * CoverParameters and CoverSourceRect carry over to the full picture. The worker reads the lent
 * picture directly, so it must stop before the loan is returned.
 */
#include "toolwindows/WallpaperWindow.h"

#include "shell/MainWindowHost.h"
#include "shell/DesktopHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/PreviewWorker.h"
#include "shell/InputHelpers.h"
#include "shell/SystemHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/IEHelpersQt.h"
#include "processing/ImageProcessor.h"
#include "processing/core/IEGammaEdges.h"
#include "shell/ToolWindowHost.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace {

// TColor keeps red in the lowest byte and blue in the third, the reverse of QRgb.
TColor FromQColor(const QColor& c)
{
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// The size that the processing component's resample gives a picture of size s asked for w x h,
// -1 keeping its aspect ratio.
QSize ScaledSize(QSize s, int32_t w, int32_t h)
{
    // 64-bit products, since a height times a width can pass the int32 range. The division cuts
    // off: 4000 x 3000 asked for -1 x 314 gives 418 x 314.
    const int64_t nw = std::max<int64_t>(1, w == -1 ? int64_t(h) * s.width() / std::max(1, s.height()) : w);
    // Works from nw, so the width must be settled first. The lower bound keeps a very flat
    // picture, 10000 x 2 at width 100, from getting no rows.
    const int64_t nh = std::max<int64_t>(1, h == -1 ? nw * s.height() / std::max(1, s.width()) : h);
    return QSize(int32_t(std::min<int64_t>(nw, INT32_MAX)), int32_t(std::min<int64_t>(nh, INT32_MAX)));
}

// The size at which a picture of size s covers a preview bitmap of size p, as Cover scales it.
QSize CoverSize(QSize s, QSize p)
{
    if (s == p)
        return s;
    // Cross-multiplying compares the proportions without rounding. A picture wider in shape than
    // the preview takes its height and overhangs sideways: 4000 x 2000 over 500 x 300 gives 600 x
    // 300.
    if (int64_t(s.height()) * p.width() < int64_t(s.width()) * p.height())
        return ScaledSize(s, -1, p.height());
    return ScaledSize(s, p.width(), -1);
}

// On the worker: source at size, or a copy of it when that is not smaller. Only reads source.
std::unique_ptr<TIEBitmap> ReducedCopy(TIEBitmap& source, QSize size, const std::atomic<bool>& stop)
{
    auto out = std::make_unique<TIEBitmap>();
    // One side that would not shrink is enough for a plain copy, so nothing is enlarged here.
    if (size.width() >= source.Width() || size.height() >= source.Height()) {
        out->Assign(&source);
        return out;
    }
    if (source.PixelFormat() == ie24BGR && !source.HasAlphaChannel()) {
        if (!out->Allocate(size.width(), size.height(), ie24BGR))
            return nullptr;
        // The resampler reads its stop flag on this thread only, after each row.
        bool abort = false;
        const TIEProgressEvent poll = [&](void*, int32_t) { abort = stop.load(std::memory_order_relaxed); };
        IEResampleAbortable(&source, out.get(), rfFastLinear, poll, nullptr, &abort);
        // stop is read once more to catch a request made after the last row.
        return abort || stop.load() ? nullptr : std::move(out);
    }
    // Other formats and alpha are scaled as the processing component scales them, from a copy:
    // that resample changes its source.
    TIEBitmap copy;
    copy.Assign(&source);
    // The last look at stop on this path: the resample below gets no flag and runs to its end.
    if (stop.load() || !out->Allocate(size.width(), size.height(), copy.PixelFormat()))
        return nullptr;
    IEResampleWithAlpha(&copy, out.get(), rfFastLinear);
    return out;
}

// Logs a std::exception rather than letting it travel through Qt's event handling, which does not
// support that. Code after the call still runs, so callers put their clean-up there.
template <typename F>
void GuardedWallpaper(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qDebug("wallpaper window: %s", e.what());
    }
}

}  // namespace

// Dividing both sides by the larger ratio keeps the screen's proportions and leaves 2 pixels to
// spare. For a 1920 x 1080 screen in 561 x 368, 1920 / 559 = 3.43 beats 1080 / 366 = 2.95, giving
// 559 x 314.
QSize WallpaperPreviewSize(QSize screen, QSize view)
{
    const double a = std::max(double(screen.height()) / std::max(1, view.height() - 2),
                              double(screen.width()) / std::max(1, view.width() - 2));
    return QSize(std::max(1, IERoundEven(screen.width() / a)), std::max(1, IERoundEven(screen.height() / a)));
}

// Returns the edge as x (0 bottom, 1 right, 2 top, 3 left) and the thickness as y, where 0 means
// none was found. A work area 40 pixels short at the bottom gives (0, 40). The first edge with a
// gap of 21 to 399 pixels wins.
QPoint DetectTaskbar(const QRect& monitor, const QRect& work)
{
    auto inRange = [](int d) { return d >= 21 && d <= 399; };
    // QRect's right and bottom are inclusive on both sides, so the differences are the same.
    const int d[4] = {monitor.bottom() - work.bottom(), monitor.right() - work.right(), work.top() - monitor.top(),
                      work.left() - monitor.left()};
    for (int edge = 0; edge < 4; ++edge)
        if (inRange(d[edge]))
            return QPoint(edge, d[edge]);
    return QPoint(0, 0);
}

// The preview has the screen's proportions, so the width's scale serves horizontal and vertical
// bands alike: 559 * 40 / 1920 = 11.6, drawn as 12.
int32_t TaskbarBandThickness(int32_t previewWidth, int32_t taskbarSize, int32_t screenWidth)
{
    if (taskbarSize < 1 || screenWidth < 1)
        return 0;
    return IERoundEven(double(previewWidth) * taskbarSize / screenWidth);
}

TColor WallpaperSwatchColor(TColor desktop, bool win8OrLater)
{
    if (desktop == RGBColor(0, 0, 0) || desktop == RGBColor(255, 255, 255))
        return win8OrLater ? RGBColor(63, 157, 254) : RGBColor(0, 78, 152);
    return desktop;
}

// Gives one side and leaves the other at -1 for ScaledSize to fill in. A picture that fits the
// screen shrinks by the screen's own factor: 960 wide on a 1920 screen becomes 279 in a preview
// 559 wide. A larger one is fitted whole into the screen.
QSize CenterPreviewSize(QSize s, QSize screen, int32_t previewWidth)
{
    const double f = double(previewWidth) / std::max(1, screen.width());
    if (s.width() <= screen.width() && s.height() <= screen.height())
        return QSize(int32_t(std::floor(s.width() * f)), -1);
    if (int64_t(s.height()) * screen.width() < int64_t(s.width()) * screen.height())
        return QSize(int32_t(std::floor(f * screen.width())), -1);
    return QSize(-1, int32_t(std::floor(f * screen.height())));
}

// zoom is screen pixels per picture pixel, so dividing the screen by it gives the part that fills
// the screen. For a 4000 x 3000 picture, a 1920 x 1080 screen, zoom 0.48 and a top fraction of
// 0.124, that part is 4000 x 2250 at y 372.
QRect CoverSourceRect(QSize source, QSize screen, double leftFraction, double topFraction, double zoom)
{
    if (zoom <= 0 || source.isEmpty())
        return QRect(QPoint(0, 0), source);
    const int32_t w = std::clamp(IERoundEven(screen.width() / zoom), 1, source.width());
    const int32_t h = std::clamp(IERoundEven(screen.height() / zoom), 1, source.height());
    // w is already no wider than the source, so the upper bound cannot fall below 0, which
    // std::clamp requires.
    const int32_t x = std::clamp(IERoundEven(leftFraction * source.width()), 0, source.width() - w);
    const int32_t y = std::clamp(IERoundEven(topFraction * source.height()), 0, source.height() - h);
    return QRect(x, y, w, h);
}

// Only builds and connects the controls; the picture is first touched in showEvent. taskbar is
// DetectTaskbar's result, in physical pixels like screen.
TWallpaper::TWallpaper(TToolWindowHost& frame, QSize screen, QPoint taskbar, QWidget* parent)
    : QDialog(parent), frame_(frame), screen_(screen), taskbarEdge_(taskbar.x()), taskbarSize_(taskbar.y())
{
    setWindowTitle(QStringLiteral("Wallpaper"));
    work_ = std::make_unique<TIEBitmap>();
    worker_ = std::make_unique<TPreviewWorker>();
    // The controls below the preview stand in a row that takes their own sizes: the window is
    // wider than its design where the row needs it, and the preview stays centred.
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(ScaleByDpi(6));
    auto* label1 = new QLabel(QStringLiteral("Style:"), row);
    StyleList_ = new QComboBox(row);
    StyleList_->addItems({QStringLiteral("Center"), QStringLiteral("Fit"), QStringLiteral("Cover"),
                          QStringLiteral("Tile")});
    StyleList_->setMinimumWidth(ScaleByDpi(80));
    auto* label2 = new QLabel(QStringLiteral("Background Color:"), row);
    BKColor = new QPushButton(row);
    BKColor->setToolTip(QStringLiteral("Click to change the color"));
    BKColor->setCursor(Qt::PointingHandCursor);
    BKColor->setFixedSize(ScaleByDpi(40), ScaleByDpi(22));
    BntOK = new QPushButton(QStringLiteral("Set as Wallpaper"), row);
    BntOK->setDefault(true);
    BntClear = new QPushButton(QStringLiteral("Clear Wallpaper"), row);
    BntClose = new QPushButton(QStringLiteral("Close"), row);
    rowLayout->addWidget(label1);
    rowLayout->addWidget(StyleList_);
    rowLayout->addSpacing(ScaleByDpi(8));
    rowLayout->addWidget(label2);
    rowLayout->addWidget(BKColor);
    rowLayout->addStretch(1);
    rowLayout->addWidget(BntOK);
    rowLayout->addWidget(BntClear);
    rowLayout->addWidget(BntClose);
    const int margin = ScaleByDpi(15);
    const int width = std::max(ScaleByDpi(591), rowLayout->minimumSize().width() + 2 * margin);
    setFixedSize(width, ScaleByDpi(445));
    row->setGeometry(margin, ScaleByDpi(402), width - 2 * margin, std::max(ScaleByDpi(26), row->sizeHint().height()));

    designRect_ = QRect((width - ScaleByDpi(561)) / 2, ScaleByDpi(17), ScaleByDpi(561), ScaleByDpi(368));
    VaruzIr1 = new TVaruzIrView(this);
    VaruzIr1->setGeometry(designRect_);
    VaruzIr1->setFrameShape(QFrame::NoFrame);
    VaruzIr1->SetScrollBars(ssNone);
    VaruzIr1->SetZoomFilter(rfFastLinear);
    VaruzIr1->SetEnableAlphaChannel(true);
    VaruzIr1->SetLegacyBitmap(false);
    VaruzIr1->MouseWheelParams().WheelAction = 0;
    VaruzIr1->installEventFilter(this);
    VaruzIr1->viewport()->installEventFilter(this);
    VaruzIr1->OnDrawBackBuffer = [this](TVaruzIrView*) { DrawTaskbarBand(); };
    Tips = new QLabel(QStringLiteral("Tips: Drag image to move. Scroll mouse wheel or press +/- to zoom in/out."), this);
    Tips->setAlignment(Qt::AlignHCenter);
    Tips->setGeometry(0, designRect_.bottom() + ScaleByDpi(4), width, ScaleByDpi(16));
    Tips->hide();

    connect(StyleList_, &QComboBox::currentIndexChanged, this, [this] { GuardedWallpaper([this] { RenderStyle(); }); });
    connect(BKColor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(IEQColorOf(swatch_), this);
        if (c.isValid())
            ChooseSwatchColor(FromQColor(c));
    });
    connect(BntOK, &QPushButton::clicked, this, &TWallpaper::SetWallpaperAndClose);
    connect(BntClear, &QPushButton::clicked, this, &TWallpaper::ClearWallpaperAndClose);
    connect(BntClose, &QPushButton::clicked, this, &QDialog::reject);

    // The default action, held in a member so that it can be replaced. It gets the full picture,
    // not the reduced copy behind the preview.
    OnSetWallpaper = [this](int32_t style, TIEBitmap* source) {
        switch (style) {
        case wsCenter:
            frame_.SetWallpaperCenter(source);
            break;
        case wsFit:
            frame_.SetWallpaperFit(source);
            break;
        case wsTile:
            frame_.SetWallpaperTile(source);
            break;
        case wsCover: {
            // The covered part of the picture, fitted to the screen, is the covering wallpaper.
            double left = 0, top = 0, zoom = 0;
            // Reads the view's zoom and scroll, so the preview must be finished by now;
            // SetWallpaperAndClose sees to that.
            CoverParameters(left, top, zoom);
            const QRect r = CoverSourceRect(QSize(source->Width(), source->Height()), screen_, left, top, zoom);
            TIEBitmap part(r.width(), r.height(), ie24BGR);
            source->CopyRectTo(&part, r.x(), r.y(), 0, 0, r.width(), r.height());
            frame_.SetWallpaperFit(&part);
            break;
        }
        default:
            break;
        }
    };
}

TWallpaper::~TWallpaper()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // The worker lets go of the picture before the viewer takes it back.
    worker_->Stop();
    frame_.ReturnShownPicture(loan_);
}

void TWallpaper::SetSwatchColor(TColor colour)
{
    swatch_ = colour;
    BKColor->setStyleSheet(QStringLiteral("background-color: %1").arg(IEQColorOf(colour).name()));
}

void TWallpaper::ChooseSwatchColor(TColor colour)
{
    // From here on the colour is also written to the desktop when the wallpaper is set or cleared.
    swatchChosen_ = true;
    SetSwatchColor(colour);
    GuardedWallpaper([this] { RenderStyle(); });
}

void TWallpaper::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // hideEvent takes the filter off, so it goes back on at each showing, ahead of the one-time
    // part below.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (shown_)
        return;
    shown_ = true;
    // Comes before PreparePreview, whose first fill uses swatch_.
    SetSwatchColor(WallpaperSwatchColor(GetDesktopBackgroundColor(), IsWin8OrLater()));
    GuardedWallpaper([this] { PreparePreview(); });
    // Blocked so that restoring the style does not render. The explicit RenderStyle below does it
    // once, even when the stored style is already selected and no signal would come.
    StyleList_->blockSignals(true);
    const int32_t stored = frame_.Settings() ? frame_.Settings()->WallpaperStyle : -1;
    if (stored >= 0 && stored < StyleList_->count())
        StyleList_->setCurrentIndex(stored);
    StyleList_->blockSignals(false);
    GuardedWallpaper([this] { RenderStyle(); });
    GuardedWallpaper([this] { frame_.ShowProcessingPanel(false); });
}

void TWallpaper::FillPreview(QSize size)
{
    TIEBitmap* p = VaruzIr1->GetIEBitmap();
    p->Allocate(std::max(1, size.width()), std::max(1, size.height()), ie24BGR);
    p->Fill(double(swatch_));
}

// Shapes the view like a small screen, borrows the picture and starts the worker. source_ points
// to the viewer's pixels or to sourceCopy_ and must stay valid until the worker has stopped.
void TWallpaper::PreparePreview()
{
    const QSize size = WallpaperPreviewSize(screen_, designRect_.size());
    FillPreview(size);
    VaruzIr1->setGeometry(designRect_.x() + (designRect_.width() - size.width()) / 2,
                          designRect_.y() + (designRect_.height() - size.height()) / 2, size.width(), size.height());
    Tips->move(Tips->x(), VaruzIr1->geometry().bottom() + 1 + ScaleByDpi(4));
    // The viewer's picture is read where it is; only one it cannot lend is copied here.
    const TPictureLoan loan = frame_.LendShownPicture({});
    loan_ = loan.Id;
    source_ = loan.Pixels;
    if (!source_) {
        sourceCopy_ = std::make_unique<TIEBitmap>();
        sourceCopy_->Assign(frame_.VaruzIr()->GetIEBitmap());
        source_ = sourceCopy_.get();
    }
    sourceSize_ = QSize(source_->Width(), source_->Height());
    // Only a picture with both sides below 2 is refused; 1 x 2 still passes.
    const bool usable = sourceSize_.width() >= 2 || sourceSize_.height() >= 2;
    BntOK->setEnabled(usable);
    StyleList_->setEnabled(usable);
    if (!usable)
        return;
    // The copy is just large enough to cover the preview, so later style changes work on few
    // pixels. The job captures its pointer and size by value and uses no member of the window.
    worker_->Start(
        [picture = source_, covering = CoverSize(sourceSize_, size)](const std::atomic<bool>& stop) {
            return ReducedCopy(*picture, covering, stop);
        },
        [this](std::unique_ptr<TIEBitmap> copy) {
            reduced_ = std::move(copy);
            GuardedWallpaper([this] { RenderStyle(); });
        },
        {});
}

// Scales reduced_ into work_; -1 marks the side that follows the proportions. reduced_ must be
// set, which RenderStyle tests first.
void TWallpaper::Resample(int32_t w, int32_t h)
{
    // Sizes follow the picture itself, so that each style shows it as it would from the whole.
    const QSize size = ScaledSize(sourceSize_, w, h);
    TVaruzIrProc proc;
    proc.AttachIEBitmap(reduced_.get());
    proc.ResampleToBitmap(work_.get(), size.width(), size.height(), rfFastLinear);
}

void TWallpaper::PasteCentred()
{
    TIEBitmap* p = VaruzIr1->GetIEBitmap();
    work_->CopyRectTo(p, 0, 0, (p->Width() - work_->Width()) / 2, (p->Height() - work_->Height()) / 2,
                      work_->Width(), work_->Height());
}

// Rebuilds the preview from scratch: fill with the colour, set the view up for the style, scale
// the copy into work_, then paste or assign it. A Cover zoom or scroll therefore starts over each
// time.
void TWallpaper::RenderStyle()
{
    VaruzIr1->LockPaint();
    try {
        const QSize control(VaruzIr1->GetClientWidthExt(), VaruzIr1->GetClientHeightExt());
        FillPreview(control);
        TIEBitmap* p = VaruzIr1->GetIEBitmap();
        const int32_t style = StyleList_->currentIndex();
        const bool cover = style == wsCover;
        Tips->setVisible(cover);
        VaruzIr1->SetMouseInteract(cover ? TIEMouseInteract{miScroll} : TIEMouseInteract{});
        VaruzIr1->SetCursor(cover ? crMyOpenHand : crDefault);
        VaruzIr1->SetZoom(100);
        const int32_t sw = sourceSize_.width(), sh = sourceSize_.height();
        // Until the picture's copy has come the preview shows the desktop's colour alone.
        if (reduced_ && sw >= 1 && sh >= 1 && reduced_->PixelFormat() != ieNone) {
            switch (style) {
            case wsTile: {
                if (sw <= p->Width() && sh <= p->Height())
                    work_->Assign(reduced_.get());
                else if (int64_t(sh) * p->Width() < int64_t(sw) * p->Height())
                    Resample(p->Width(), -1);
                else
                    Resample(-1, p->Height());
                work_->SetPixelFormat(ie24BGR);
                // Steps of at least 1 end the loops even when work_ is empty.
                for (int32_t y = 0; y < p->Height(); y += std::max(1, work_->Height()))
                    for (int32_t x = 0; x < p->Width(); x += std::max(1, work_->Width()))
                        work_->CopyRectTo(p, 0, 0, x, y, work_->Width(), work_->Height());
                break;
            }
            case wsFit:
                // Fit shows the whole picture: 3000 x 4000 in 559 x 314 takes the height, becomes
                // 235 x 314 and is pasted at x 162 with the colour on both sides.
                if (sw == control.width() && sh == control.height())
                    work_->Assign(reduced_.get());
                else if (int64_t(sh) * control.width() >= int64_t(sw) * control.height())
                    Resample(-1, control.height());
                else
                    Resample(control.width(), -1);
                work_->SetPixelFormat(ie24BGR);
                PasteCentred();
                break;
            case wsCover:
                // Cover turns the test round, so one side overhangs: 4000 x 3000 over 559 x 314
                // becomes 559 x 419. The bitmap itself takes that size, which leaves 105 rows to
                // scroll.
                if (sw == p->Width() && sh == p->Height())
                    work_->Assign(reduced_.get());
                else if (int64_t(sh) * p->Width() < int64_t(sw) * p->Height())
                    Resample(-1, p->Height());
                else
                    Resample(p->Width(), -1);
                p->Assign(work_.get());
                p->SetPixelFormat(ie24BGR);
                VaruzIr1->Update();
                VaruzIr1->CenterImage();
                break;
            default: {
                const QSize s = CenterPreviewSize(QSize(sw, sh), screen_, control.width());
                Resample(s.width(), s.height());
                work_->SetPixelFormat(ie24BGR);
                PasteCentred();
                break;
            }
            }
        }
        // Cover's keys and wheel wait for the picture.
        coverBaseZoom_ = reduced_ ? VaruzIr1->ZoomPercent() : 0;
    } catch (const std::exception& e) {
        qDebug("wallpaper window: %s", e.what());
    }
    // Reached after a caught exception as well, so that lock and unlock stay paired.
    VaruzIr1->InvalidateZoomCache();
    VaruzIr1->UnlockPaint();
    VaruzIr1->Update();
}

// Zooms by 3 percent about the middle of the view. Zooming out stops at coverBaseZoom_, where the
// picture just covers the preview: in from 100 gives 103, and out again 99.91, raised to 100. The
// base is 0 until the copy has come, which blocks zooming.
void TWallpaper::ZoomStep(bool in)
{
    if (StyleList_->currentIndex() != wsCover || coverBaseZoom_ <= 0)
        return;
    const double z = VaruzIr1->ZoomPercent();
    VaruzIr1->ZoomAt(VaruzIr1->GetClientWidthExt() / 2, VaruzIr1->GetClientHeightExt() / 2,
                     in ? z * 1.03 : std::max(coverBaseZoom_, z * 0.97), true);
}

// Frees the view's state from the preview's size: left and top become fractions of the picture,
// zoom becomes screen pixels per picture pixel.
void TWallpaper::CoverParameters(double& left, double& top, double& zoom) const
{
    TIEBitmap* p = VaruzIr1->GetIEBitmap();
    const double z = VaruzIr1->ZoomPercent();
    left = VaruzIr1->ScrollOriginX() * 100.0 / z / std::max(1, p->Width());
    // The scroll origin counts zoomed pixels, and 100 / z takes it back to bitmap pixels. At 100
    // percent, an origin of 52 in 419 rows gives 0.124.
    top = VaruzIr1->ScrollOriginY() * 100.0 / z / std::max(1, p->Height());
    // View pixels per picture pixel, scaled up to the screen: 559 / 4000 * 1920 / 559 = 0.48.
    zoom = p->Width() * z / 100 / std::max(1, sourceSize_.width()) * screen_.width() /
           std::max(1, VaruzIr1->GetClientWidthExt());
}

void TWallpaper::SetWallpaperAndClose()
{
    // The swatch stands in for a black or white desktop, or one whose colour cannot be read:
    // the desktop keeps its own colour unless the user picked one.
    if (swatchChosen_)
        SetDesktopBackgroundColor(swatch_);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const int32_t style = StyleList_->currentIndex();
    // Cover sets the part the preview shows: the preview is made first.
    if (style == wsCover)
        worker_->Complete();
    if (style >= 0 && OnSetWallpaper && source_)
        GuardedWallpaper([&] { OnSetWallpaper(style, source_); });
    // Override cursors stack up, so this must match the call above; the guard keeps a
    // std::exception from skipping it.
    QApplication::restoreOverrideCursor();
    accept();
}

void TWallpaper::ClearWallpaperAndClose()
{
    if (swatchChosen_)
        SetDesktopBackgroundColor(swatch_);
    QWidget* owner = frame_.Host() != nullptr && frame_.Host()->InFullScreen() && frame_.Host()->FullScreenWindow() != nullptr
                         ? static_cast<QWidget*>(frame_.Host()->FullScreenWindow())
                         : (frame_.Host() ? frame_.Host()->Window() : nullptr);
    TWaitingMessageWindow waiting(owner);
    GuardedWallpaper([&] {
        SetWindowOwner(&waiting, this);
        waiting.MessageLabel->setText(QStringLiteral("Clearing Desktop Wallpaper ..."));
        waiting.show();
        // Painted directly, because no event loop runs before the clearing starts.
        waiting.repaint();
        SetDesktopWallpaper(QString(), 0, false);
    });
    waiting.hide();
    accept();
}

// Draws over the view's back buffer, not into the preview bitmap, so the band keeps its edge while
// Cover scrolls the picture.
void TWallpaper::DrawTaskbarBand()
{
    if (taskbarSize_ < 1)
        return;
    QImage& bb = VaruzIr1->BackBufferForDrawing();
    const int32_t cw = bb.width(), ch = bb.height();
    const int32_t t = TaskbarBandThickness(cw, taskbarSize_, screen_.width());
    QRect band;
    QLine lines[2];
    // Edge numbers as DetectTaskbar returns them; 0, the bottom, takes the default branch.
    switch (taskbarEdge_) {
    case 1:
        band = QRect(cw - t, 0, t, ch);
        lines[0] = QLine(cw - t, 0, cw - t, ch);
        lines[1] = QLine(cw - 1, 0, cw - 1, ch);
        break;
    case 2:
        band = QRect(0, 0, cw, t);
        lines[0] = QLine(0, 0, cw, 0);
        lines[1] = QLine(0, t, cw, t);
        break;
    case 3:
        band = QRect(0, 0, t, ch);
        lines[0] = QLine(0, 0, 0, ch);
        lines[1] = QLine(t, 0, t, ch);
        break;
    default:
        band = QRect(0, ch - t, cw, t);
        lines[0] = QLine(0, ch - t, cw, ch - t);
        lines[1] = QLine(0, ch - 1, cw, ch - 1);
        break;
    }
    // The band is drawn back lightened by gamma 2.5, so the taskbar's area stands out.
    uint8_t table[256];
    IEGammaTable(2.5, table);
    band = band.intersected(bb.rect());
    for (int32_t y = band.top(); y <= band.bottom(); ++y)
        for (int32_t x = band.left(); x <= band.right(); ++x) {
            const QRgb c = bb.pixel(x, y);
            bb.setPixel(x, y, qRgb(table[qRed(c)], table[qGreen(c)], table[qBlue(c)]));
        }
    QPainter p(&bb);
    p.setPen(QPen(Qt::white, 1));
    p.drawLines(lines, 2);
}

void TWallpaper::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (!CoverKey(e->key()))
        QDialog::keyPressEvent(e);
}

// True means the key is used up. Outside Cover, or before the copy has come, no key is taken and
// the controls work as usual.
bool TWallpaper::CoverKey(int key)
{
    if (StyleList_->currentIndex() != wsCover || coverBaseZoom_ <= 0)
        return false;
    const int32_t s = ScaleByDpi(5);
    switch (key) {
    case Qt::Key_Space:
        if (VaruzIr1->ZoomPercent() != coverBaseZoom_)
            VaruzIr1->ZoomAt(VaruzIr1->GetClientWidthExt() / 2, VaruzIr1->GetClientHeightExt() / 2, coverBaseZoom_,
                             true);
        return true;
    case Qt::Key_Plus:
    // On many keyboard layouts plus is the shifted equals key, so both zoom in.
    case Qt::Key_Equal:
        ZoomStep(true);
        return true;
    case Qt::Key_Minus:
        ZoomStep(false);
        return true;
    case Qt::Key_Up:
        VaruzIr1->SetViewY(VaruzIr1->ScrollOriginY() - s);
        return true;
    case Qt::Key_Down:
        VaruzIr1->SetViewY(VaruzIr1->ScrollOriginY() + s);
        return true;
    case Qt::Key_Left:
        VaruzIr1->SetViewX(VaruzIr1->ScrollOriginX() - s);
        return true;
    case Qt::Key_Right:
        VaruzIr1->SetViewX(VaruzIr1->ScrollOriginX() + s);
        return true;
    default:
        return false;
    }
}

bool TWallpaper::eventFilter(QObject* watched, QEvent* e)
{
    // The window sees the keys of every control in it first: in Cover the keys move and zoom the
    // preview wherever the focus is, and the control does not act on them as well (the style
    // list would change the style, a button would be pressed).
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The filter sits on the whole application, so keys for other windows pass by here too.
        // The colour dialog and the open style list are windows of their own and keep their arrow
        // keys.
        if (w && w->window() == this && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape &&
            CoverKey(static_cast<QKeyEvent*>(e)->key()))
            return true;
        return false;
    }
    if (watched == VaruzIr1 || watched == VaruzIr1->viewport()) {
        if (e->type() == QEvent::Wheel) {
            ZoomStep(static_cast<QWheelEvent*>(e)->angleDelta().y() > 0);
            // The application's filter and the view's own both lead to this method. Returning true
            // the first time ends the event, so one wheel event makes one step.
            return true;
        }
        if (e->type() == QEvent::MouseMove && !VaruzIr1->hasFocus() && QApplication::activeWindow() != nullptr)
            VaruzIr1->setFocus();
    }
    return QDialog::eventFilter(watched, e);
}

// A hidden window must not go on taking part in the whole application's key handling.
void TWallpaper::hideEvent(QHideEvent* e)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    QDialog::hideEvent(e);
}

// accept() and reject() both end here, so the style is remembered even when the window closes
// without setting anything.
void TWallpaper::done(int result)
{
    worker_->Stop();
    if (frame_.Settings() != nullptr && StyleList_->currentIndex() >= 0)
        frame_.Settings()->WallpaperStyle = StyleList_->currentIndex();
    QDialog::done(result);
}

// True says that the window was shown, not that a wallpaper was set; a std::exception on the way
// gives false.
bool ShowWallpaperWindow(TToolWindowHost& frame)
{
    if (frame.VaruzIr() == nullptr || frame.VaruzIr()->IsEmpty())
        return false;
    try {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
        // Qt reports logical pixels and the window works in physical ones: 1280 x 720 at a ratio
        // of 1.5 is 1920 x 1080. That size is also assumed when there is no screen.
        const QSize size = screen ? screen->size() * ratio : QSize(1920, 1080);
        const QPoint taskbar = screen ? DetectTaskbar(QRect(screen->geometry().topLeft() * ratio, size),
                                                      QRect(screen->availableGeometry().topLeft() * ratio,
                                                            screen->availableGeometry().size() * ratio))
                                      : QPoint(0, 0);
        TWallpaper window(frame, size, taskbar, DialogOwnerWindow(frame.FrameWidget()));
        window.exec();
        return true;
    } catch (const std::exception& e) {
        qDebug("wallpaper window: %s", e.what());
        return false;
    }
}
