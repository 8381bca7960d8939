/*
 * Shows a modal window in which sliders adjust the colours or the lighting of the viewer's
 * picture, or of its selection, with a live preview. A slider and its edit keep each other in
 * step, and a change of either hands the values to the engine, which sets deadlines. One
 * single-shot timer is armed for the next deadline, and its tick or the worker's queued call polls
 * the engine and repaints the view. The unadjusted preview image stays apart from the shown one,
 * so a preview starts from original pixels. Work under way is cancelled before the images it uses
 * are replaced or adjusted. OK repeats the adjustment on the real source inside an undoable
 * operation.
 */
#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/ToolWindowMessages.h"

#include "shell/MainWindowHost.h"
#include "shell/ImageHelpers.h"
#include "shell/JumpTrackBar.h"
#include "shell/NumericEdits.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "shell/ViewGeometryHelpers.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "shell/MessageBoxes.h"
#include "shell/ToolWindowHost.h"
#include "toolwindows/ToolWindowsLog.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Limits of one slider row. BuildSliderRow looks the entry up by Row value, so the order of
// kSliderRows must match the order of the Row constants.
struct TRowRange {
    const char* label;
    int32_t min, max, neutral;
};
// Gamma's slider holds positions; its edit holds the gamma itself.
constexpr TRowRange kSliderRows[TEnhanceColors::rowCount] = {
    {"Brightness:", -100, 100, 0}, {"Contrast:", -100, 100, 0}, {"Gamma:", 0, 1800, 900},
    {"Red:", -255, 255, 0},        {"Green:", -255, 255, 0},    {"Blue:", -255, 255, 0},
    {"Hue:", -180, 180, 0},        {"Saturation:", -100, 100, 0},
};

}  // namespace

// Chooses the source first, since the engine and the later preview copies are based on it.
// Controls are built before the timer exists. That works because SliderChanged and EditChanged do
// not restart the preview while ready_ is false.
TEnhanceColors::TEnhanceColors(TToolWindowHost& frame, TEnhanceColorsMode mode, QWidget* parent)
    : QDialog(parent), frame_(frame), mode_(mode), engine_(mode)
{
    clock_.start();
    setWindowTitle(mode == ecmLighting ? QStringLiteral("Adjust Lighting") : QStringLiteral("Adjust Colors"));
    TVaruzIrView* viewer = frame_.VaruzIr();
    // With a selection the window works on its own copy of the selected pixels, which
    // ApplyAndClose later writes back. Without one source_ is the viewer's own bitmap, not owned
    // here, and the final pass changes it in place.
    if (viewer->SelectionPresent()) {
        ownSource_ = std::make_unique<TIEBitmap>();
        ownSource_->Allocate(1, 1, ie24BGR);
        viewer->CopySelectionToBitmap(ownSource_.get());
        source_ = ownSource_.get();
    } else {
        source_ = viewer->GetIEBitmap();
    }
    engine_.SetSource(source_);
    originalPatch_ = std::make_unique<TIEBitmap>(10, 10, ie24BGR);
    fitCopy_ = std::make_unique<TIEBitmap>();
    sideCopy_ = std::make_unique<TIEBitmap>();
    // The reduced copies are held in memory whatever their size. They stay one pixel wide or less
    // until PreparePreview first fills them, which is how it tells that a copy has yet to be made.
    for (TIEBitmap* b : {fitCopy_.get(), sideCopy_.get()}) {
        b->SetSizeThreshold(INT64_MAX);
        b->SetLocation(ieHeap);
    }
    BuildControls();
    ScaleTrackBars(this);

    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    connect(previewTimer_, &QTimer::timeout, this, &TEnhanceColors::PollPreview);
    // The worker's hand-back reaches the user-interface thread as a queued call.
    engine_.OnResultReady = [this] { PostHandedOff(this, [this] { PollPreview(); }); };
    // Converts the corners of the client area to bitmap pixels. The corners are inclusive, hence
    // the - 1: a client 800 pixels wide is asked for columns 0 and 799.
    engine_.VisibleArea = [this] {
        return TEnhanceArea{VaruzIr->ClientToBitmapX(0), VaruzIr->ClientToBitmapY(0),
                            VaruzIr->ClientToBitmapX(VaruzIr->GetClientWidthExt() - 1),
                            VaruzIr->ClientToBitmapY(VaruzIr->GetClientHeightExt() - 1)};
    };
}

// Cancel has to come before the callback is cleared, because the worker thread calls OnResultReady
// and must have stopped before that function object changes.
TEnhanceColors::~TEnhanceColors()
{
    previewTimer_->stop();
    engine_.Cancel();
    engine_.OnResultReady = nullptr;
    // Settings are written here just when the window goes away without passing through done, which
    // sets closed_.
    if (!closed_)
        WriteSettings();
}

// Stacks the views, which take the spare height, over the control strip. The rows must exist
// before PlaceSliderRows puts them into the grid and, in lighting mode, relabels or hides some of
// them.
void TEnhanceColors::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Panel1 = new QWidget(this);
    top->addWidget(Panel1, 1);
    BuildViews();

    CP2 = new QWidget(this);
    top->addWidget(CP2, 0);
    auto* bottom = new QHBoxLayout(CP2);
    auto* grid = new QGridLayout;
    bottom->addLayout(grid, 1);
    for (int32_t i = 0; i < rowCount; ++i)
        BuildSliderRow(Row(i));
    PlaceSliderRows(grid);
    bottom->addLayout(BuildSideButtons(), 0);
}

// The view of the result and the hidden one of the original beside it, with their captions.
void TEnhanceColors::BuildViews()
{
    TProgramSettings* s = frame_.Settings();
    // Both views get the same set-up, so they show a picture alike side by side. The view's own
    // wheel action is turned off because eventFilter turns the wheel into zoom steps, and the
    // filter sits on view and viewport since either may receive the event.
    auto makeView = [&](TVaruzIrView*& v) {
        v = new TVaruzIrView(Panel1);
        v->SetScrollBars(ssNone);
        v->SetEnableAlphaChannel(true);
        v->SetLegacyBitmap(false);
        v->SetBackground(s ? s->FullBKColor : 0);
        v->MouseWheelParams().WheelAction = 0;
        v->RightClickToDrag = true;
        v->SetMouseInteract(TIEMouseInteract{miScroll});
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        v->GetIEBitmap()->Allocate(1, 1, ie24BGR);
    };
    makeView(VaruzIr0);
    makeView(VaruzIr);
    VaruzIr0->SetZoomFilter(rfFastLinear);
    VaruzIr0->hide();
    // This can fire before BuildSideButtons has made the zoom label, which is why UpdateZoomLabel
    // checks for a null label.
    VaruzIr->OnViewChange = [this](TVaruzIrView*, int32_t) { UpdateZoomLabel(); };
    auto drawCaption = [this](TVaruzIrView* v) {
        if (!SideBySide())
            return;
        QImage& bb = v->BackBufferForDrawing();
        QPainter p(&bb);
        QFont f(QStringLiteral("Verdana"));
        f.setPointSize(10);
        f.setBold(true);
        p.setFont(f);
        const uint32_t c = frame_.Settings() ? frame_.Settings()->FilenameInFullColor : 0x00FF00;
        // The setting keeps red in the lowest byte, so 0x0000FF gives red and 0xFF0000 blue. The
        // default 0x00FF00 is green.
        p.setPen(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        // The left view is captioned as the original throughout. The right one is too while the
        // button for the original is held down, since its pixels are then the unadjusted ones.
        const bool before = v == VaruzIr0 || showingOriginal_;
        p.drawText(QRect(2, ScaleByDpi(10), std::max(10, v->GetClientWidthExt() - 6) - 2, ScaleByDpi(30)),
                   Qt::AlignHCenter | Qt::TextWordWrap, before ? QStringLiteral("Before") : QStringLiteral("After"));
    };
    VaruzIr->OnDrawBackBuffer = drawCaption;
    VaruzIr0->OnDrawBackBuffer = drawCaption;
    ProcessPanel = new QLabel(QStringLiteral("Processing..."), VaruzIr);
    ProcessPanel->setAlignment(Qt::AlignCenter);
    ProcessPanel->setStyleSheet(QStringLiteral("background: white; color: black; font: bold; padding: 6px"));
    ProcessPanel->hide();
}

// One slider row: its label, slider, edit and reset button, made and connected.
void TEnhanceColors::BuildSliderRow(Row row)
{
    // Range and values are set before the signals are connected at the end, so building a row
    // triggers neither SliderChanged nor EditChanged.
    TRow& r = rows_[row];
    const TRowRange& range = kSliderRows[row];
    r.neutral = range.neutral;
    r.label = new QLabel(QString::fromLatin1(range.label), CP2);
    r.slider = new TTobrelTrackBar(CP2);
    r.slider->setRange(range.min, range.max);
    r.slider->setValue(range.neutral);
    r.slider->setTickPosition(QSlider::NoTicks);
    // Gamma needs a fractional edit from 0 to 10, while its slider runs over whole positions. The
    // two are therefore linked through GammaFromPosition and PositionFromGamma, whereas the other
    // rows share one number.
    if (row == rowGamma) {
        auto* e = new TMyDoubleEdit(CP2);
        e->SetMinValue(0);
        e->SetMaxValue(10);
        e->SetDecNumbers(2);
        e->SetStepAmount(0.01);
        e->SetValue(1);
        e->Slider = r.slider;
        r.edit = e;
    } else {
        auto* e = new TMySpinEdit(CP2);
        e->SetMinValue(range.min);
        e->SetMaxValue(range.max);
        e->SetValue(0);
        e->Slider = r.slider;
        r.edit = e;
    }
    r.edit->setFixedWidth(ScaleByDpi(64));
    r.reset = new QToolButton(CP2);
    r.reset->setText(QStringLiteral("X"));
    r.reset->setFixedWidth(ScaleByDpi(17));
    r.reset->hide();
    // Lets eventFilter handle the wheel and the mouse entering the slider.
    r.slider->installEventFilter(this);
    connect(r.slider, &QSlider::valueChanged, this, [this, row] { SliderChanged(row); });
    r.edit->OnChange = [this, row](QObject*) { EditChanged(row); };
    // Resetting moves just the slider. The edit, the reset button and the preview follow through
    // valueChanged and SliderChanged.
    connect(r.reset, &QToolButton::clicked, this, [this, row] {
        rows_[row].slider->setValue(rows_[row].neutral);
    });
}

void TEnhanceColors::PlaceSliderRows(QGridLayout* grid)
{
    // Colours: three columns of rows; lighting keeps four rows in two columns.
    auto place = [&](Row r, int32_t line, int32_t column) {
        // A row takes four grid columns, so block 1 starts at grid column 4 and block 2 at column
        // 8.
        grid->addWidget(rows_[r].label, line, column * 4);
        grid->addWidget(rows_[r].slider, line, column * 4 + 1);
        grid->addWidget(rows_[r].edit, line, column * 4 + 2);
        grid->addWidget(rows_[r].reset, line, column * 4 + 3);
    };
    // Lighting reuses the brightness and hue rows under other labels. Hue's range of -180..180 is
    // narrowed to -100..100 in the slider and the edit alike, otherwise the two could hold
    // different values.
    if (mode_ == ecmLighting) {
        rows_[rowBrightness].label->setText(QStringLiteral("Shadows:"));
        rows_[rowHue].label->setText(QStringLiteral("Highlights:"));
        rows_[rowHue].slider->setRange(-100, 100);
        static_cast<TMySpinEdit*>(rows_[rowHue].edit)->SetMinValue(-100);
        static_cast<TMySpinEdit*>(rows_[rowHue].edit)->SetMaxValue(100);
        place(rowBrightness, 0, 0);
        place(rowHue, 1, 0);
        place(rowContrast, 0, 1);
        place(rowSaturation, 1, 1);
        // The rows lighting has no use for are hidden rather than left out, so SliderValues can
        // still read them at their neutral positions. UpdateResetButton looks at the hidden slider
        // to keep their reset buttons hidden too.
        for (Row r : {rowGamma, rowRed, rowGreen, rowBlue}) {
            for (QWidget* w : {static_cast<QWidget*>(rows_[r].label), static_cast<QWidget*>(rows_[r].slider),
                               static_cast<QWidget*>(rows_[r].edit), static_cast<QWidget*>(rows_[r].reset)})
                w->hide();
        }
    } else {
        place(rowBrightness, 0, 0);
        place(rowContrast, 1, 0);
        place(rowGamma, 2, 0);
        place(rowRed, 0, 1);
        place(rowGreen, 1, 1);
        place(rowBlue, 2, 1);
        place(rowHue, 0, 2);
        place(rowSaturation, 1, 2);
        TipLabel = new QLabel(QStringLiteral("Tip: Scroll mouse wheel on sliders for minor adjustments"), CP2);
        QFont f = TipLabel->font();
        f.setBold(true);
        TipLabel->setFont(f);
        // The third block has two rows, so its free third line, grid columns 8 to 11, takes the
        // tip.
        grid->addWidget(TipLabel, 2, 8, 1, 4);
    }
}

// The view buttons, the original's preview, Keep Settings, Reset, OK and Cancel.
QGridLayout* TEnhanceColors::BuildSideButtons()
{
    auto* side = new QGridLayout;
    // The buttons are checkable, so a click toggles the mark by itself. SetViewMode then sets the
    // three marks to fit the view that is really shown.
    auto viewButton = [&](const QString& tip) {
        auto* b = new QToolButton(CP2);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setText(tip.left(1));
        return b;
    };
    BntOriginalSize1 = viewButton(QStringLiteral("Original Size"));
    BntBestFit1 = viewButton(QStringLiteral("Best Fit"));
    BntSideBySide = viewButton(QStringLiteral("Side by Side"));
    Label9 = new QLabel(QStringLiteral("100%"), CP2);
    BntPreview = new QPushButton(QStringLiteral("Hold Down to See Original Image"), CP2);
    ChkKeepSettings = new QCheckBox(QStringLiteral("Keep Settings"), CP2);
    ChkKeepSettings->setToolTip(QStringLiteral("Remember settings for next use"));
    BntReset = new QPushButton(QStringLiteral("Reset"), CP2);
    BntOK = new QPushButton(QStringLiteral("OK"), CP2);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), CP2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BntOriginalSize1);
    buttons->addWidget(BntBestFit1);
    buttons->addWidget(BntSideBySide);
    buttons->addWidget(Label9);
    buttons->addStretch(1);
    side->addLayout(buttons, 0, 0);
    side->addWidget(BntPreview, 0, 1, 1, 2);
    side->addWidget(BntReset, 1, 0);
    side->addWidget(ChkKeepSettings, 2, 0);
    side->addWidget(BntOK, 2, 1);
    side->addWidget(BntCancel, 2, 2);

    // The view kinds used throughout are 1 for original size, 2 for best fit and 3 for side by
    // side. The second argument tells SetViewMode that a button asked, which makes it compute the
    // whole preview at once.
    connect(BntOriginalSize1, &QToolButton::clicked, this, [this] { SetViewMode(1, true); });
    connect(BntBestFit1, &QToolButton::clicked, this, [this] { SetViewMode(2, true); });
    connect(BntSideBySide, &QToolButton::clicked, this, [this] { SetViewMode(3, true); });
    connect(BntReset, &QPushButton::clicked, this, &TEnhanceColors::ResetAll);
    connect(BntPreview, &QPushButton::pressed, this, [this] { ShowOriginal(true); });
    connect(BntPreview, &QPushButton::released, this, [this] { ShowOriginal(false); });
    connect(BntOK, &QPushButton::clicked, this, &TEnhanceColors::ApplyAndClose);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    return side;
}

// Takes the values from the sliders, not from the edits, so gamma has the resolution of the slider
// positions.
TEnhanceSliders TEnhanceColors::SliderValues() const
{
    TEnhanceSliders s;
    s.Brightness = rows_[rowBrightness].slider->value();
    s.Contrast = rows_[rowContrast].slider->value();
    s.Gamma = GammaFromPosition(rows_[rowGamma].slider->value());
    s.Red = rows_[rowRed].slider->value();
    s.Green = rows_[rowGreen].slider->value();
    s.Blue = rows_[rowBlue].slider->value();
    s.Hue = rows_[rowHue].slider->value();
    s.Saturation = rows_[rowSaturation].slider->value();
    return s;
}

bool TEnhanceColors::SideBySide() const
{
    // isHidden reports whether the view itself was hidden, not whether it is on screen. The answer
    // thus stays right before the window appears and after it has closed, when the settings may
    // still be written.
    return VaruzIr0 != nullptr && !VaruzIr0->isHidden();
}

void TEnhanceColors::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The first set-up waits for the show because the views' real size decides how far the picture
    // is reduced. ready_ is set afterwards, so control changes during the set-up start no
    // previews.
    if (!ready_)
        GuardHandler(lcToolWindows(), "colour window: first show", [this] { FirstShow(); });
    ready_ = true;
}

void TEnhanceColors::FirstShow()
{
    TProgramSettings* s = frame_.Settings();
    const bool lighting = mode_ == ecmLighting;
    // The stored flag is the reverse of the check box: true means that the next window starts
    // neutral. Without settings it counts as true, so the box starts unchecked.
    const bool keepProperty = s ? (lighting ? s->FLKeepSettings : s->BCGKeepSettings) : true;
    ChkKeepSettings->setChecked(!keepProperty);
    const bool side = s && s->LastSideBySide;
    ArrangeViews(!side);
    // ready_ is still false here, so this fills the view with unadjusted pixels and computes
    // nothing. Neutral sliders need no more than that, and restored values are computed at the
    // end.
    SetViewMode(side ? 3 : 2, false);
    if (s && !keepProperty) {
        auto set = [&](Row r, int32_t v) {
            // Signals are blocked so that restoring a value does not run the slider's change
            // handler. The edits are therefore filled by hand in the loop below.
            rows_[r].slider->blockSignals(true);
            rows_[r].slider->setValue(v);
            rows_[r].slider->blockSignals(false);
        };
        if (lighting) {
            set(rowBrightness, s->LastFillLight);
            set(rowHue, s->LastFLHi);
            set(rowContrast, s->LastFLCon);
            set(rowSaturation, s->LastFLSat);
        } else {
            set(rowBrightness, s->LastBrightness);
            set(rowContrast, s->LastContrast);
            set(rowGamma, PositionFromGamma(s->LastGamma / 1000.0));
            set(rowRed, s->LastRed);
            set(rowGreen, s->LastGreen);
            set(rowBlue, s->LastBlue);
            set(rowHue, s->LastHue);
            set(rowSaturation, s->LastSaturation);
        }
        for (int32_t i = 0; i < rowCount; ++i) {
            TRow& r = rows_[i];
            if (i == rowGamma)
                static_cast<TMyDoubleEdit*>(r.edit)->SetValue(GammaFromPosition(r.slider->value()));
            else
                static_cast<TMySpinEdit*>(r.edit)->SetValue(r.slider->value());
            UpdateResetButton(Row(i));
        }
        // One computation covers the restored values together. It does the visible part at once
        // and arms the worker for the rest.
        ComputeVisibleNow(false);
    }
}

// Lays out the views by hand, as they are not in a layout. In side-by-side mode a width of 1000
// gives two views of 499 pixels with a gap of 2, the right one starting at 501.
void TEnhanceColors::ArrangeViews(bool single)
{
    const int32_t w = Panel1->width(), h = Panel1->height();
    if (single) {
        VaruzIr0->hide();
        VaruzIr->setGeometry(0, 0, w, h);
    } else {
        const int32_t half = std::max(1, w / 2 - 1);
        VaruzIr0->setGeometry(0, 0, half, h);
        VaruzIr->setGeometry(w - half, 0, half, h);
        VaruzIr0->show();
    }
    ProcessPanel->adjustSize();
    ProcessPanel->move((VaruzIr->width() - ProcessPanel->width()) / 2,
                       VaruzIr->height() / 2 + (mode_ == ecmLighting ? ScaleByDpi(15) : 0));
}

void TEnhanceColors::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Just the geometry is adapted here. The reduced copies keep the size they were made with.
    if (VaruzIr0 != nullptr)
        ArrangeViews(!SideBySide());
}

// Fills the shown bitmap with unadjusted pixels and tells the engine what to compute from. Kind is
// 0 for full size, 1 for best fit and 2 for side by side, so it is one less than the view kind.
void TEnhanceColors::PreparePreview(int32_t kind)
{
    TIEBitmap* shown = VaruzIr->GetIEBitmap();
    if (kind == 0) {
        shown->Assign(source_);
        // At full size the engine reads source_ itself and writes to the shown copy, which spares
        // a second full copy. It also means that the worker must be stopped before source_ is
        // adjusted.
        previewSource_ = source_;
    } else {
        std::unique_ptr<TIEBitmap>& copy = kind == 1 ? fitCopy_ : sideCopy_;
        // A copy is made on first use and then reused, so going back to a view needs no new
        // resampling. Best fit and side by side have separate copies because their views differ in
        // width.
        if (copy->Width() > 1) {
            shown->Assign(copy.get());
        } else {
            const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
            const int32_t iw = source_->Width(), ih = source_->Height();
            if (vw >= iw && vh >= ih) {
                shown->Assign(source_);
            } else {
                TVaruzIrProc proc;
                proc.AttachIEBitmap(source_);
                // Compares the aspect ratios by cross-multiplying, in 64 bits so that large sizes
                // do not overflow. A 4000 x 3000 picture in a 1000 x 900 view gives 3,000,000 <
                // 3,600,000, so the width is the limit: at 1000 wide the height is 750, which
                // fits. Otherwise the height is the limit.
                if (int64_t(ih) * vw < int64_t(iw) * vh)
                    proc.ResampleToBitmap(shown, vw, -1, rfLanczos1);
                else
                    proc.ResampleToBitmap(shown, -1, vh, rfLanczos1);
            }
            // Must come before the copy is taken, so that the unadjusted copy and the shown image
            // match.
            shown->RemoveAlphaChannel();
            copy->Assign(shown);
        }
        previewSource_ = copy.get();
    }
    engine_.SetPreview(previewSource_, shown, kind == 0 ? epkFull : kind == 1 ? epkFit : epkSide);
    VaruzIr->SetZoom(100);
    VaruzIr->Update();
    // Has to happen while the shown image is still unadjusted, because the left view takes its
    // original from it. An equal width is taken to mean that the left view already holds this
    // picture.
    if (SideBySide() && VaruzIr0->GetIEBitmap()->Width() != shown->Width()) {
        VaruzIr0->GetIEBitmap()->Assign(shown);
        VaruzIr0->Update();
    }
    // The open hand appears when the picture is larger than the view and can be dragged. The
    // margin of 2 avoids it for a near fit: a fit zoom of 99 at 100 percent keeps the normal
    // cursor, one of 40 shows the hand.
    VaruzIr->SetCursor(VaruzIr->GetFitZoom() + 2 >= VaruzIr->ZoomPercent() ? crDefault : crMyOpenHand);
    UpdateZoomLabel();
}

// Switches the view in a fixed order: stop the engine, lay out the views, refill the preview
// bitmap, then compute. The layout comes before PreparePreview because the view's size decides the
// size of the reduced copy.
void TEnhanceColors::SetViewMode(int32_t kind, bool fromButton)
{
    if (kind == 3 && SideBySide() && viewKind_ == 3) {
        // The click has just toggled the button off although the view stays as it is, so the mark
        // is set again.
        BntSideBySide->setChecked(true);
        return;
    }
    engine_.Cancel();
    // A patch saved by ShowOriginal belongs to the bitmap being replaced and must not be pasted
    // into the new one.
    originalRect_ = QRect();
    viewKind_ = kind;
    BntOriginalSize1->setChecked(kind == 1);
    BntBestFit1->setChecked(kind == 2);
    BntSideBySide->setChecked(kind == 3);
    ArrangeViews(kind != 3);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    VaruzIr->LockPaint();
    GuardHandler(lcToolWindows(), "colour window: view mode", [&] {
        PreparePreview(kind == 1 ? 0 : kind == 2 ? 1 : 2);
        if (kind == 1)
            VaruzIr->CenterImage();
        VaruzIr->RecalcCoordinates();
        // Reduced previews and lighting are computed whole at once. Colours at original size, when
        // reached by key or wheel, get just the visible part now and leave the rest to the worker.
        const bool whole = kind != 1 || fromButton || mode_ == ecmLighting;
        // The first show computes after restoring the last values.
        if (ready_)
            engine_.ComputePreview(SliderValues(), whole, Now());
    });
    VaruzIr->UnlockPaint();
    QApplication::restoreOverrideCursor();
    ArmTimer();
}

// At original size the label gives the view's zoom. The reduced views run at 100 percent of a
// smaller bitmap, so the label compares widths instead: 1000 of 4000 pixels reads 25%.
void TEnhanceColors::UpdateZoomLabel()
{
    if (Label9 == nullptr || VaruzIr == nullptr)
        return;
    if (viewKind_ == 1)
        Label9->setText(QString::number(std::lround(VaruzIr->ZoomPercent())) + QStringLiteral("%"));
    else
        Label9->setText(QString::number(std::lround(VaruzIr->GetIEBitmap()->Width() * 100.0 /
                                                    std::max(1, source_->Width()))) +
                        QStringLiteral("%"));
}

// Offers the reset button when the row's edit differs from neutral, which is 1.0 for gamma and 0
// for the rest.
void TEnhanceColors::UpdateResetButton(Row r)
{
    TRow& row = rows_[r];
    if (r == rowGamma)
        row.reset->setVisible(static_cast<TMyDoubleEdit*>(row.edit)->Value() != 1.0 && !row.slider->isHidden());
    else
        row.reset->setVisible(static_cast<TMySpinEdit*>(row.edit)->Value() != 0 && !row.slider->isHidden());
}

// Passes the slider's value to the edit and re-arms the preview. The edit is written just when it
// differs, which ends the exchange with EditChanged: a slider moved to 25 sets the edit to 25, and
// if that calls back, EditChanged finds both equal and stops.
void TEnhanceColors::SliderChanged(Row r)
{
    if (!ready_)
        return;
    TRow& row = rows_[r];
    if (r == rowGamma) {
        auto* e = static_cast<TMyDoubleEdit*>(row.edit);
        const double g = GammaFromPosition(row.slider->value());
        if (e->Value() != g)
            e->SetValue(g);
    } else {
        auto* e = static_cast<TMySpinEdit*>(row.edit);
        if (e->Value() != row.slider->value())
            e->SetValue(row.slider->value());
    }
    UpdateResetButton(r);
    RestartPreview();
}

void TEnhanceColors::EditChanged(Row r)
{
    // Done before the ready_ check, so the reset button is right even while values are still being
    // restored.
    UpdateResetButton(r);
    if (!ready_)
        return;
    TRow& row = rows_[r];
    const int32_t position = r == rowGamma ? PositionFromGamma(static_cast<TMyDoubleEdit*>(row.edit)->Value())
                                           : static_cast<TMySpinEdit*>(row.edit)->Value();
    if (row.slider->value() != position)
        row.slider->setValue(position);
}

// Hands over the values with the current time and leaves the computing to a later poll, so a quick
// drag does not compute at each step.
void TEnhanceColors::RestartPreview()
{
    engine_.SliderChanged(SliderValues(), Now());
    ArmTimer();
}

// Must follow any call that can change the engine's deadlines, because the timer is single-shot
// and knows nothing of later changes. With a deadline at 1250 and the clock at 1003 it waits 247
// ms. A deadline already past gives 0, which means the next turn of the event loop.
void TEnhanceColors::ArmTimer()
{
    const int64_t next = engine_.NextDeadline();
    if (next < 0) {
        previewTimer_->stop();
        return;
    }
    previewTimer_->start(int(std::max<int64_t>(0, next - Now())));
}

// Runs on the user-interface thread for timer ticks and for the worker's hand-back alike. The
// engine writes straight into the view's bitmap, so the zoom cache must be dropped before the
// repaint.
void TEnhanceColors::PollPreview()
{
    GuardHandler(lcToolWindows(), "colour window: preview", [this] {
        if (engine_.Poll(Now())) {
            VaruzIr->InvalidateZoomCache();
            VaruzIr->Update();
        }
    });
    ArmTimer();
}

// Computes without the slider's delay, for moments when the view itself changed and would
// otherwise show pixels not yet adjusted.
void TEnhanceColors::ComputeVisibleNow(bool whole)
{
    GuardHandler(lcToolWindows(), "colour window: preview", [&] {
        engine_.ComputePreview(SliderValues(), whole, Now());
        VaruzIr->InvalidateZoomCache();
        VaruzIr->Update();
    });
    ArmTimer();
}

void TEnhanceColors::ResetAll()
{
    for (int32_t i = 0; i < rowCount; ++i) {
        // The blocked signals keep the rows from re-arming the preview one by one. The slider goes
        // first, so that an edit reporting its change finds the slider already neutral and leaves
        // it alone.
        rows_[i].slider->blockSignals(true);
        rows_[i].slider->setValue(rows_[i].neutral);
        rows_[i].slider->blockSignals(false);
        if (i == rowGamma)
            static_cast<TMyDoubleEdit*>(rows_[i].edit)->SetValue(1.0);
        else
            static_cast<TMySpinEdit*>(rows_[i].edit)->SetValue(0);
        UpdateResetButton(Row(i));
    }
    engine_.Cancel();
    // Neutral values mean the original picture, so the unadjusted preview is copied back instead
    // of running a kernel. The engine is cancelled first, or a late result could overwrite it.
    if (previewSource_ != nullptr)
        CopyIEBitmap24(*previewSource_, *VaruzIr->GetIEBitmap());
    VaruzIr->InvalidateZoomCache();
    VaruzIr->Update();
    ArmTimer();
}

// While held, the visible part of the shown image is swapped for original pixels, and the adjusted
// ones wait in originalPatch_. Releasing pastes them back, which avoids a new computation unless
// one was interrupted.
void TEnhanceColors::ShowOriginal(bool hold)
{
    GuardHandler(lcToolWindows(), "colour window: original", [&] {
        TIEBitmap* shown = VaruzIr->GetIEBitmap();
        if (hold) {
            // Must be read before Cancel, which clears these states. On release it tells whether
            // the preview was still incomplete and has to be computed again.
            wasBusy_ = engine_.NextDeadline() >= 0 || engine_.WorkerRunning() || engine_.ResultReady();
            engine_.Cancel();
            previewTimer_->stop();
            const int32_t W = shown->Width(), H = shown->Height();
            // The visible area is widened by 5 pixels and clipped to the bitmap, with inclusive
            // corners. Columns 100..899 become 95..904, a width of 810, and a top row of 3 becomes
            // 0 rather than -2.
            const int32_t x1 = std::max(0, VaruzIr->ClientToBitmapX(0) - 5);
            const int32_t y1 = std::max(0, VaruzIr->ClientToBitmapY(0) - 5);
            const int32_t x2 = std::min(W - 1, VaruzIr->ClientToBitmapX(VaruzIr->GetClientWidthExt() - 1) + 5);
            const int32_t y2 = std::min(H - 1, VaruzIr->ClientToBitmapY(VaruzIr->GetClientHeightExt() - 1) + 5);
            const QRect r(QPoint(x1, y1), QPoint(x2, y2));
            if (previewSource_ != nullptr && previewSource_->Width() >= r.width() &&
                previewSource_->Height() >= r.height() && r.isValid()) {
                originalPatch_->Allocate(r.width(), r.height(), ie24BGR);
                // The adjusted pixels must be saved before the next line overwrites them with the
                // original.
                shown->CopyRectTo(originalPatch_.get(), r.x(), r.y(), 0, 0, r.width(), r.height());
                previewSource_->CopyRectTo(shown, r.x(), r.y(), r.x(), r.y(), r.width(), r.height());
                originalRect_ = r;
            } else if (previewSource_ != nullptr) {
                // With no usable rectangle the whole image is replaced and nothing is saved. The
                // cleared rectangle makes the release recompute the preview.
                CopyIEBitmap24(*previewSource_, *shown);
                originalRect_ = QRect();
            }
            showingOriginal_ = true;
        } else {
            showingOriginal_ = false;
            // The patch is pasted just when its size still matches the rectangle. SetViewMode
            // clears the rectangle, so a view change during the hold leads to the recomputing
            // branch instead.
            if (originalRect_.isValid() && originalPatch_->Width() == originalRect_.width() &&
                originalPatch_->Height() == originalRect_.height()) {
                originalPatch_->CopyRectTo(shown, 0, 0, originalRect_.x(), originalRect_.y(), originalRect_.width(),
                                           originalRect_.height());
                originalRect_ = QRect();
                if (wasBusy_)
                    engine_.ComputePreview(SliderValues(), viewKind_ != 1, Now());
            } else {
                originalRect_ = QRect();
                engine_.ComputePreview(SliderValues(), viewKind_ != 1, Now());
            }
            // Gives the keyboard back to the view for zoom and scroll keys, unless the user is
            // typing in an edit.
            if (!AnyEditFocused())
                VaruzIr->setFocus();
        }
        VaruzIr->InvalidateZoomCache();
        VaruzIr->Update();
    });
    ArmTimer();
}

// Runs the adjustment on the user-interface thread and closes the window. Neutral sliders, or a
// picture that is not 24-bit, close it without touching the image.
void TEnhanceColors::ApplyAndClose()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    previewTimer_->stop();
    // At original size the preview reads source_, the bitmap about to be changed in place, so the
    // worker has to end first.
    engine_.Cancel();
    const TEnhanceSliders s = SliderValues();
    const bool neutral = rows_[rowBrightness].slider->value() == 0 && rows_[rowContrast].slider->value() == 0 &&
                         rows_[rowGamma].slider->value() == 900 && s.Hue == 0 && s.Saturation == 0 && s.Red == 0 &&
                         s.Green == 0 && s.Blue == 0;
    // A picture the kernels cannot change gets no undo entry either.
    if (!neutral && source_->PixelFormat() == ie24BGR && frame_.VaruzIr()->GetIEBitmap()->PixelFormat() == ie24BGR) {
        for (QWidget* w : {static_cast<QWidget*>(BntOK), static_cast<QWidget*>(BntCancel),
                           static_cast<QWidget*>(BntPreview), static_cast<QWidget*>(BntReset),
                           static_cast<QWidget*>(ChkKeepSettings)})
            w->setEnabled(false);
        ProcessPanel->setText(mode_ == ecmLighting ? QStringLiteral("0%") : QStringLiteral("Processing..."));
        ProcessPanel->adjustSize();
        ProcessPanel->show();
        // The event loop gets no turn during the work, so the panel is painted at once here and
        // again at each new percentage.
        ProcessPanel->repaint();
        TVaruzIrProc& proc = frame_.Undo();
        frame_.VaruzIr()->InvalidateZoomCache();
        // One uncaptioned step of the whole picture.
        const TImageEditOperation::TResult result = TImageEditOperation(proc, QString()).Run([&] {
            int32_t lastShown = -1;
            const bool applied = engine_.ApplyToImage(source_, s, [&](int32_t per) {
                // Repeated values are skipped so the panel is not repainted for nothing. The
                // colour mode keeps its fixed text.
                if (per != lastShown && mode_ == ecmLighting) {
                    lastShown = per;
                    ProcessPanel->setText(QString::number(per) + QStringLiteral("%"));
                    ProcessPanel->repaint();
                }
            });
            // With a selection the work so far changed just the private copy. It goes into the
            // picture through the processor's begin and end pair, and the sizes must agree before
            // the pixels are copied. Without a selection the viewer's bitmap is already adjusted.
            if (applied && ownSource_) {
                ownSource_->RemoveAlphaChannel();
                int32_t x1, y1, x2, y2;
                TIEBitmap* b = nullptr;
                TIEMask* mask = nullptr;
                if (proc.BeginImageProcessing(ieGray8or24bit, x1, y1, x2, y2, QStringLiteral("SB"), b, mask)) {
                    if (b != nullptr && b->Width() == ownSource_->Width() && b->Height() == ownSource_->Height())
                        CopyIEBitmap24(*ownSource_, *b);
                    proc.EndImageProcessing(b, mask);
                }
            }
            return applied;
        });
        frame_.RefreshAfterEdit();
        ProcessPanel->hide();
        if (result != TImageEditOperation::TResult::Done) {
            // The wait cursor is taken off before the message appears. This path returns early, so
            // it needs its own restore to match the one override set at the top.
            QApplication::restoreOverrideCursor();
            ShowToolWindowError(this, MessageHook, ImageEditNoRoomText());
            accept();
            return;
        }
    }
    QApplication::restoreOverrideCursor();
    accept();
}

// With the box unchecked neutral values are stored, so the flag and the numbers agree. The view
// layout is remembered in either case.
void TEnhanceColors::WriteSettings()
{
    TProgramSettings* s = frame_.Settings();
    if (s == nullptr)
        return;
    s->LastSideBySide = SideBySide();
    const bool reset = !ChkKeepSettings->isChecked();
    // Zero is neutral for the rows read through this. Gamma is not, so it is stored separately.
    auto pos = [&](Row r) { return reset ? 0 : rows_[r].slider->value(); };
    if (mode_ == ecmLighting) {
        s->FLKeepSettings = reset;
        s->LastFillLight = pos(rowBrightness);
        s->LastFLHi = pos(rowHue);
        s->LastFLCon = pos(rowContrast);
        s->LastFLSat = pos(rowSaturation);
    } else {
        s->BCGKeepSettings = reset;
        s->LastBrightness = pos(rowBrightness);
        s->LastContrast = pos(rowContrast);
        s->LastSaturation = pos(rowSaturation);
        s->LastHue = pos(rowHue);
        s->LastRed = pos(rowRed);
        s->LastGreen = pos(rowGreen);
        s->LastBlue = pos(rowBlue);
        // Gamma is kept in thousandths: 1.25 becomes 1250 and neutral is 1000, and FirstShow
        // divides by 1000 again. Rounding matters because 2.01 * 1000 comes out just below 2010 in
        // floating point and would be cut to 2009.
        s->LastGamma = reset ? 1000
                             : int32_t(std::nearbyint(static_cast<TMyDoubleEdit*>(rows_[rowGamma].edit)->Value() * 1000));
    }
}

// Accept, reject and closing the window end up here. closed_ keeps the destructor from writing the
// settings a second time.
void TEnhanceColors::done(int result)
{
    previewTimer_->stop();
    engine_.Cancel();
    if (!closed_) {
        WriteSettings();
        closed_ = true;
    }
    QDialog::done(result);
}

bool TEnhanceColors::AnyEditFocused() const
{
    for (const TRow& r : rows_)
        if (r.edit->IsEditFocused())
            return true;
    return false;
}

// Zooms about the centre of the view, up to 5000 percent. Side by side has a fixed zoom.
void TEnhanceColors::ZoomIn(double step)
{
    if (SideBySide() || VaruzIr->ZoomPercent() >= 5000)
        return;
    const int32_t cx = VaruzIr->GetClientWidthExt() / 2, cy = VaruzIr->GetClientHeightExt() / 2;
    if (viewKind_ != 1) {
        // When the fit copy is as wide as the source, best fit already showed the picture at 100
        // percent, and switching to original size alone would change nothing visible. The zoom
        // step is then added. For a reduced picture the switch itself is the step.
        const bool fullWidth = fitCopy_->Width() == source_->Width();
        SetViewMode(1, false);
        if (fullWidth)
            VaruzIr->ZoomAt(cx, cy, std::min(VaruzIr->ZoomPercent() + step, 5000.0), true);
    } else {
        engine_.Cancel();
        VaruzIr->ZoomAt(cx, cy, std::min(VaruzIr->ZoomPercent() + step, 5000.0), true);
        ComputeVisibleNow(false);
    }
}

// Original size never goes below 100 percent by this path: 130 less 50 stops at 100. The next step
// out changes to best fit, where further steps do nothing.
void TEnhanceColors::ZoomOut(double step)
{
    if (SideBySide())
        return;
    if (viewKind_ == 1 && VaruzIr->ZoomPercent() > 100) {
        engine_.Cancel();
        VaruzIr->ZoomAt(VaruzIr->GetClientWidthExt() / 2, VaruzIr->GetClientHeightExt() / 2,
                        std::max(VaruzIr->ZoomPercent() - step, 100.0), true);
        ComputeVisibleNow(false);
    } else if (viewKind_ != 2) {
        SetViewMode(2, false);
    }
}

// Goes to original size first if needed, since the zoom applies to the full-size bitmap. If that
// already gives the wanted zoom, as with 100, nothing more is computed.
void TEnhanceColors::ZoomTo(double zoom)
{
    if (SideBySide())
        return;
    if (viewKind_ != 1)
        SetViewMode(1, false);
    if (VaruzIr->ZoomPercent() != zoom) {
        engine_.Cancel();
        VaruzIr->ZoomAt(VaruzIr->GetClientWidthExt() / 2, VaruzIr->GetClientHeightExt() / 2, zoom, true);
        ComputeVisibleNow(false);
    }
}

// Moves the view by bitmap-view offsets, positive to the right and down, and computes what came
// into sight. The reduced views fit their area, so there is nothing to scroll.
void TEnhanceColors::ScrollPreview(int32_t dx, int32_t dy)
{
    if (viewKind_ != 1)
        return;
    engine_.Cancel();
    VaruzIr->SetViewX(VaruzIr->ScrollOriginX() + dx);
    VaruzIr->SetViewY(VaruzIr->ScrollOriginY() + dy);
    ComputeVisibleNow(false);
}

void TEnhanceColors::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    // A focused edit keeps its keys, except those of the keypad. The view keys tested before that
    // branch, A, Space and B, work even then.
    const bool edit = AnyEditFocused();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (key == Qt::Key_A) {
        SetViewMode(1, false);
    } else if (key == Qt::Key_Space || key == Qt::Key_B) {
        SetViewMode(2, false);
    } else if (edit && !keypad) {
        QDialog::keyPressEvent(e);
        return;
    } else if (key == Qt::Key_0) {
        if (viewKind_ != 2)
            SetViewMode(2, false);
    } else if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Keys 1 to 9 stand for 100 to 900 percent. Pressing the key of the present zoom again
        // returns to best fit, so 3 switches between 300 percent and the fitted view.
        const double z = (key - Qt::Key_0) * 100.0;
        if (viewKind_ == 1 && VaruzIr->ZoomPercent() == z)
            SetViewMode(2, false);
        else
            ZoomTo(z);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        const int32_t d = ScaleByDpi(60);
        ScrollPreview(key == Qt::Key_Left ? -d : key == Qt::Key_Right ? d : 0,
                      key == Qt::Key_Up ? -d : key == Qt::Key_Down ? d : 0);
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        const int32_t d = VaruzIr->GetClientHeightExt() / 2;
        ScrollPreview(0, key == Qt::Key_PageUp ? -d : d);
    } else if (key == Qt::Key_Equal || key == Qt::Key_Plus) {
        ZoomIn(100);
    } else if (key == Qt::Key_Minus) {
        ZoomOut(100);
    } else {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

// Gathers input from the views and the sliders. Returning true keeps the watched widget from
// handling the event a second time in its own way.
bool TEnhanceColors::eventFilter(QObject* watched, QEvent* e)
{
    const bool onView = watched == VaruzIr || watched == VaruzIr0 || watched == VaruzIr->viewport() ||
                        watched == VaruzIr0->viewport();
    if (onView && e->type() == QEvent::Wheel) {
        const auto* w = static_cast<QWheelEvent*>(e);
        if (w->angleDelta().y() < 0)
            ZoomOut(50);
        else if (w->angleDelta().y() > 0)
            ZoomIn(50);
        return true;
    }
    if (onView && e->type() == QEvent::KeyPress) {
        // The views can hold the focus, so their keys are passed to the window's own key handling.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (onView && e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton) {
        VaruzIr->SetCursor(VaruzIr->GetFitZoom() + 2 >= VaruzIr->ZoomPercent() ? crDefault : crMyOpenHand);
        if (!AnyEditFocused())
            VaruzIr->setFocus();
    }
    // Deferred to the next turn of the event loop, so that the view has dealt with the release
    // before its visible area is read.
    if (onView && e->type() == QEvent::MouseButtonRelease && viewKind_ == 1) {
        // A drag moved the view: the newly visible part is computed.
        QTimer::singleShot(0, this, [this] { ComputeVisibleNow(false); });
    }
    if (e->type() == QEvent::Wheel) {
        for (TRow& r : rows_)
            if (watched == r.slider) {
                // One wheel event moves the slider by one position whatever its delta, which
                // allows fine adjustment. A purely horizontal turn has a y delta of 0 and changes
                // nothing.
                const int d = static_cast<QWheelEvent*>(e)->angleDelta().y();
                if (d != 0)
                    r.slider->setValue(r.slider->value() + (d > 0 ? 1 : -1));
                return true;
            }
    }
    // A slider takes the focus when the mouse enters it, so the keyboard follows the pointer.
    if (e->type() == QEvent::Enter) {
        for (TRow& r : rows_)
            if (watched == r.slider && !r.slider->hasFocus())
                r.slider->setFocus();
    }
    return QDialog::eventFilter(watched, e);
}

// Returns true once the window has been shown, even if the user cancelled, and false when there is
// no picture, the host is locked or an exception was caught. Mode 1 is lighting, and other values
// mean colours.
bool ShowColorEnhanceWindow(TToolWindowHost& frame, int32_t mode)
{
    if (frame.VaruzIr() == nullptr || frame.VaruzIr()->IsEmpty() || (frame.Host() != nullptr && frame.Host()->LockedMode()))
        return false;
    try {
        // Comes before the window is made, because the constructor takes the source picture and
        // the preview is derived from it.
        frame.ApplyPendingProfile();
        QWidget* owner = DialogOwnerWindow(frame.FrameWidget());
        TEnhanceColors window(frame, mode == 1 ? ecmLighting : ecmColors, owner);
        QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        if (frame.Host() != nullptr && frame.Host()->InFullScreen()) {
            // Over the full-screen window the editor covers the whole monitor without a frame.
            window.setWindowFlag(Qt::FramelessWindowHint);
            window.setGeometry(screen->geometry());
        } else {
            window.setGeometry(screen->availableGeometry());
            window.setWindowState(Qt::WindowMaximized);
        }
        window.exec();
        frame.VaruzIr()->RestoreCursor();
        return true;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "colour window", e);
        return false;
    }
}
