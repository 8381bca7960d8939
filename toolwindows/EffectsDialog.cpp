/*
 * Runs the dialog for sharpening and blurring, oil painting and sketch, with a live preview, a
 * navigator and a full-screen view. Changes to the controls restart a short timer, after which the
 * effect is computed on the visible part of a preview copy, or on all of it while full screen is
 * open. Since only the visible part normally carries the effect, whatever moves the view first
 * restores the original there and then computes again. The full-screen window borrows the value
 * rows and the progress bar and gives them back. OK runs the effect once more on the real picture
 * as an undoable step.
 */
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/ToolWindowMessages.h"

#include "shell/MainWindowHost.h"
#include "shell/JumpTrackBar.h"
#include "shell/NumericEdits.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "shell/ViewGeometryHelpers.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "shell/MessageBoxes.h"
#include "toolwindows/EffectsFullScreenPreview.h"
#include "shell/ToolWindowHost.h"
#include "views/ViewSelection.h"
#include "toolwindows/ToolWindowsLog.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {


}  // namespace

// Steps by 100 up to 1000, then to 1500 and 2000. A zoom between steps is rounded and raised by
// 100, so 150 becomes 250, and 1950 is capped at 2000.
double NextEffectZoomIn(double zoom)
{
    if (zoom >= 2000)
        return zoom;
    const double z = std::nearbyint(zoom);
    double next;
    if (z >= 100 && z < 1000 && std::fmod(z, 100) == 0)
        next = z + 100;
    else if (z == 1000)
        next = 1500;
    else if (z == 1500)
        next = 2000;
    else
        next = z + 100;
    return std::min(next, 2000.0);
}

// The way back down: 2000, 1500, 1000, then by 100. The floor is 100, so 150 gives 50 and is
// lifted to 100.
double NextEffectZoomOut(double zoom)
{
    if (zoom <= 100)
        return zoom;
    const double z = std::nearbyint(zoom);
    double next;
    if (z == 2000)
        next = 1500;
    else if (z == 1500)
        next = 1000;
    else
        next = z - 100;
    return std::max(next, 100.0);
}

// In sharpen and blur mode with a selection, the effect works on an own copy of the selected part;
// otherwise pipe_ borrows the main view's bitmap and does not own it. The computing waits for the
// first show.
TSharp_Blur::TSharp_Blur(TToolWindowHost& frame, TSharpBlurMode mode, QWidget* parent) : QDialog(parent), frame_(frame)
{
    pipe_.Mode = mode;
    setWindowTitle(mode == sbmOilPainting ? QStringLiteral("Oil Painting")
                   : mode == sbmSketch    ? QStringLiteral("Sketch")
                                          : QStringLiteral("Sharpen / Blur"));
    BuildControls();
    ScaleTrackBars(this);
    TVaruzIrView* viewer = frame_.VaruzIr();
    pipe_.SelectionMode = mode == sbmSharpenBlur && viewer->SelectionPresent();
    if (pipe_.SelectionMode) {
        ownSource_ = std::make_unique<TIEBitmap>();
        ownSource_->Allocate(1, 1, ie24BGR);
        viewer->CopySelectionToBitmap(ownSource_.get());
        pipe_.SourceBitmap = ownSource_.get();
    } else {
        pipe_.SourceBitmap = viewer->GetIEBitmap();
    }
    // The preview draws on its own copy, which leaves SourceBitmap untouched as the original to
    // restore from.
    VaruzIr->GetIEBitmap()->Assign(pipe_.SourceBitmap);
    VaruzIr->GetIEBitmap()->RemoveAlphaChannel();
    VaruzIr->Update();
}

TSharp_Blur::~TSharp_Blur()
{
    // Covers a dialog destroyed without passing through done, which sets closed_ after writing the
    // settings itself.
    if (!closed_)
        WriteSettings();
}

// The connections come last because they need the controls and the timers to exist.
void TSharp_Blur::BuildControls()
{
    auto* top = new QHBoxLayout(this);
    BuildPreview();
    top->addWidget(VaruzIr, 1);
    auto* right = new QVBoxLayout;
    top->addLayout(right, 0);
    right->addLayout(BuildNavigator());
    right->addLayout(BuildEffectControls());
    right->addStretch(1);
    BuildTimers();
    ConnectControls();
}

void TSharp_Blur::BuildPreview()
{
    const bool dark = frame_.Settings() != nullptr && DarkSkinOn;
    VaruzIr = new TVaruzIrView(this);
    VaruzIr->SetScrollBars(ssNone);
    VaruzIr->SetEnableAlphaChannel(true);
    VaruzIr->SetBackground(dark ? 0x404040 : 0xC8C8C8);
    VaruzIr->SetMouseInteract(TIEMouseInteract{miScroll});
    // The view's own wheel action is off; eventFilter turns the wheel into zoom steps instead.
    VaruzIr->MouseWheelParams().WheelAction = 0;
    VaruzIr->RightClickToDrag = true;
    VaruzIr->SetCursor(crMyOpenHand);
    // Events can arrive at the view or at its viewport, so both are watched.
    VaruzIr->installEventFilter(this);
    VaruzIr->viewport()->installEventFilter(this);
    VaruzIr->OnViewChange = [this](TVaruzIrView*, int32_t) {
        // UpdateNavigator and NavigatorMouse set navigatorBusy_ while they touch the view, so that
        // a change they cause does not call the navigator update again.
        if (!navigatorBusy_)
            UpdateNavigator();
        UpdateZoomLabel();
    };
}

// The navigator with the zoom buttons above it.
QGridLayout* TSharp_Blur::BuildNavigator()
{
    auto* pan2 = new QGridLayout;
    pan2->addWidget(new QLabel(QStringLiteral("Navigator"), this), 0, 0);
    BntZI = new QToolButton(this);
    BntZI->setText(QStringLiteral("+"));
    BntZI->setToolTip(QStringLiteral("Zoom In"));
    ZoomTxt = new QLabel(QStringLiteral("100%"), this);
    BntZO = new QToolButton(this);
    BntZO->setText(QStringLiteral("-"));
    BntZO->setToolTip(QStringLiteral("Zoom Out"));
    BntFullSreen = new QToolButton(this);
    BntFullSreen->setText(QStringLiteral("[ ]"));
    BntFullSreen->setToolTip(QStringLiteral("Full Screen Preview"));
    pan2->addWidget(BntZI, 0, 1);
    pan2->addWidget(ZoomTxt, 0, 2);
    pan2->addWidget(BntZO, 0, 3);
    pan2->addWidget(BntFullSreen, 0, 4);
    NavVaruzIr = new TVaruzIrView(this);
    NavVaruzIr->SetScrollBars(ssNone);
    NavVaruzIr->SetBackground(0xC0C0C0);
    NavVaruzIr->SetMouseInteract(TIEMouseInteract{});
    // The selection counts in bitmap pixels, the unit UpdateNavigator computes and NavigatorMouse
    // compares with.
    NavVaruzIr->Selection().Base = iesbBitmap;
    NavVaruzIr->MouseWheelParams().WheelAction = 0;
    NavVaruzIr->setFixedSize(ScaleByDpi(240), ScaleByDpi(180));
    NavVaruzIr->installEventFilter(this);
    NavVaruzIr->viewport()->installEventFilter(this);
    pan2->addWidget(NavVaruzIr, 1, 0, 1, 5);
    return pan2;
}

// The effect, its amount and radius, the original's preview, OK and Cancel.
QGridLayout* TSharp_Blur::BuildEffectControls()
{
    auto* pan1 = new QGridLayout;
    // Kept because the value rows (1 and 2) and the progress panel (row 5) leave this grid and
    // come back. TakeBackValueRows and MoveProgressToFullScreen name the same cells, so a change
    // of layout here must be made there too.
    pan1_ = pan1;
    ChkSharpen = new QRadioButton(QStringLiteral("Sharpen"), this);
    ChkUnsharp = new QRadioButton(QStringLiteral("USM Sharpen"), this);
    ChkBlur = new QRadioButton(QStringLiteral("Blur"), this);
    ChkSharpen->setChecked(true);
    auto* radios = new QHBoxLayout;
    radios->addWidget(ChkSharpen);
    radios->addWidget(ChkUnsharp);
    radios->addWidget(ChkBlur);
    pan1->addLayout(radios, 0, 0, 1, 4);
    Label6 = new QLabel(QStringLiteral("Amount :"), this);
    ASlider = new TTobrelTrackBar(this);
    ASlider->setRange(0, 100);
    AEdit = new TMySpinEdit(this);
    AEdit->SetMinValue(0);
    AEdit->SetMaxValue(100);
    AEdit->Slider = ASlider;
    AReset = new QToolButton(this);
    AReset->setText(QStringLiteral("X"));
    AReset->hide();
    Label4 = new QLabel(QStringLiteral("Radius :"), this);
    RSlider = new TTobrelTrackBar(this);
    // These are slider positions, not radii; RadiusFromPosition and PositionFromRadius convert
    // between them and the edit's 0.1 to 50.
    RSlider->setRange(10, 590);
    RSlider->setValue(10);
    REdit = new TMyDoubleEdit(this);
    REdit->SetMinValue(0.1);
    REdit->SetMaxValue(50);
    REdit->SetDecNumbers(1);
    REdit->SetStepAmount(0.1);
    REdit->SetValue(1);
    REdit->Slider = RSlider;
    RReset = new QToolButton(this);
    RReset->setText(QStringLiteral("X"));
    // The radius row starts hidden; FunctionClicked shows it for USM Sharpen alone.
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(RSlider), static_cast<QWidget*>(REdit),
                       static_cast<QWidget*>(RReset)})
        w->hide();
    pan1->addWidget(Label6, 1, 0);
    pan1->addWidget(ASlider, 1, 1);
    pan1->addWidget(AEdit, 1, 2);
    pan1->addWidget(AReset, 1, 3);
    pan1->addWidget(Label4, 2, 0);
    pan1->addWidget(RSlider, 2, 1);
    pan1->addWidget(REdit, 2, 2);
    pan1->addWidget(RReset, 2, 3);
    BntPreview = new QPushButton(QStringLiteral("Hold Down to See Original Image"), this);
    pan1->addWidget(BntPreview, 3, 0, 1, 4);
    ChkKeepSettings = new QCheckBox(QStringLiteral("Keep Settings"), this);
    ChkKeepSettings->setToolTip(QStringLiteral("Remember settings for next use"));
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    pan1->addWidget(ChkKeepSettings, 4, 0, 1, 2);
    pan1->addWidget(BntOK, 4, 2);
    pan1->addWidget(BntCancel, 4, 3);
    ProcessPanel = new QWidget(this);
    auto* pl = new QHBoxLayout(ProcessPanel);
    PBar = new QProgressBar(ProcessPanel);
    PBar->setRange(0, 100);
    PBar->setFormat(QStringLiteral("%p%"));
    pl->addWidget(PBar);
    ProcessPanel->hide();
    pan1->addWidget(ProcessPanel, 5, 0, 1, 4);
    return pan1;
}

// All three timers fire once per start: one delays the preview until the controls rest, one
// follows a double click, and one keeps the finished progress bar on view for a moment.
void TSharp_Blur::BuildTimers()
{
    SliderTimer = new QTimer(this);
    SliderTimer->setSingleShot(true);
    connect(SliderTimer, &QTimer::timeout, this, &TSharp_Blur::SliderTimerTimer);
    FullScreenTimer = new QTimer(this);
    FullScreenTimer->setSingleShot(true);
    // A double click on the full-screen view closes it; on the preview or navigator, opens it.
    connect(FullScreenTimer, &QTimer::timeout, this, [this] {
        FullScreenTimer->stop();
        if (fullScreen_ != nullptr) {
            if (fullScreen_->isVisible())
                fullScreen_->accept();
        } else if (!fullScreenActive_ && isVisible()) {
            OpenFullScreen();
        }
    });
    progressHold_ = new QTimer(this);
    progressHold_->setSingleShot(true);
    connect(progressHold_, &QTimer::timeout, this, &TSharp_Blur::EndProgressHold);
}

void TSharp_Blur::ConnectControls()
{
    // A change of radio button sends toggled twice, for the one going off and the one going on.
    // Acting on the second alone gives one recomputation.
    for (QRadioButton* b : {ChkSharpen, ChkUnsharp, ChkBlur})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                FunctionClicked();
        });
    connect(ASlider, &QSlider::valueChanged, this, &TSharp_Blur::AmountSliderChanged);
    AEdit->OnChange = [this](QObject*) { AmountEditChanged(); };
    // The reset goes through the slider, so the edit, the button and the preview follow by the
    // usual handlers.
    connect(AReset, &QToolButton::clicked, this, [this] { ASlider->setValue(0); });
    connect(RSlider, &QSlider::valueChanged, this, &TSharp_Blur::RadiusSliderChanged);
    REdit->OnChange = [this](QObject*) { RadiusEditChanged(); };
    connect(RReset, &QToolButton::clicked, this, [this] { RSlider->setValue(100); });
    for (TTobrelTrackBar* s : {ASlider, RSlider})
        s->installEventFilter(this);
    connect(BntZI, &QToolButton::clicked, this, &TSharp_Blur::ZoomIn);
    connect(BntZO, &QToolButton::clicked, this, &TSharp_Blur::ZoomOut);
    connect(BntFullSreen, &QToolButton::clicked, this, &TSharp_Blur::OpenFullScreen);
    connect(BntPreview, &QPushButton::pressed, this, [this] { HoldOriginal(true); });
    connect(BntPreview, &QPushButton::released, this, [this] { HoldOriginal(false); });
    connect(BntOK, &QPushButton::clicked, this, &TSharp_Blur::ApplyAndClose);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QRadioButton* TSharp_Blur::FunctionButton(TSharpFunction f) const
{
    return f == sfSharpen ? ChkSharpen : f == sfUnsharp ? ChkUnsharp : ChkBlur;
}

int32_t TSharp_Blur::Amount() const
{
    return ASlider->value();
}

double TSharp_Blur::Radius() const
{
    return RadiusFromPosition(RSlider->value());
}

// The first-show work waits for this event because it reads the client sizes of both views. ready_
// is set even if that work failed, so it is not tried again and the controls still respond.
void TSharp_Blur::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!ready_)
        GuardHandler(lcToolWindows(), "effects: first show", [this] { FirstShow(); });
    ready_ = true;
}

// Fills the navigator, centres the preview, loads the settings and computes once. ready_ is still
// false meanwhile, so the slider handlers return early; that is why the sliders and edits are both
// set by hand.
void TSharp_Blur::FirstShow()
{
    TProgramSettings* s = frame_.Settings();
    TIEBitmap* image = VaruzIr->GetIEBitmap();
    const int32_t W = image->Width(), H = image->Height();
    // Navigator picture.
    const QPoint n = ShellGeometry::AspectFitSize(W, H, NavVaruzIr->GetClientWidthExt(), NavVaruzIr->GetClientHeightExt());
    TVaruzIrProc proc;
    proc.AttachIEBitmap(image);
    // From 5 million pixels on, such as 2500 by 2000, the faster filter is used. The 64-bit
    // product keeps large pictures from overflowing.
    proc.ResampleToBitmap(NavVaruzIr->GetIEBitmap(), n.x(), n.y(),
                          int64_t(W) * H >= 5000000 ? rfFastLinear : rfLanczos1);
    NavVaruzIr->Update();
    VaruzIr->SetViewXY((W - VaruzIr->GetClientWidthExt()) / 2, (H - VaruzIr->GetClientHeightExt()) / 2);
    if (Mode() == sbmSharpenBlur) {
        const int32_t f = s ? s->LastSharpFun : 0;
        (f == 0 ? ChkSharpen : f == 1 ? ChkUnsharp : ChkBlur)->setChecked(true);
        // Called directly because setChecked on a button that is already checked, as Sharpen is
        // from the start, sends no signal.
        FunctionClicked();
    } else {
        for (QRadioButton* b : {ChkSharpen, ChkUnsharp, ChkBlur})
            b->hide();
        // Oil painting and sketch count their amount from 0 to 10, not to 100.
        ASlider->setMaximum(10);
        AEdit->SetMaxValue(10);
        pipe_.PrepareWorkCopy();
    }
    frame_.ShowProcessingPanel(false);
    UpdateNavigator();
    if (s != nullptr) {
        if (Mode() == sbmSharpenBlur) {
            if (s->SBKeepSettings) {
                ChkKeepSettings->setChecked(true);
                s->LastSharpBlur = std::clamp(s->LastSharpBlur, 0, 100);
                // Stored in tenths of the radius: 1 to 500 stands for 0.1 to 50, the range of the
                // edit.
                s->LastUnSharpAmt = std::clamp(s->LastUnSharpAmt, 1, 500);
                ASlider->setValue(s->LastSharpBlur);
                AEdit->SetValue(ASlider->value());
                RSlider->setValue(PositionFromRadius(s->LastUnSharpAmt / 10.0));
                // Read back from the slider, so that the edit shows the radius the slider position
                // really stands for.
                REdit->SetValue(RadiusFromPosition(RSlider->value()));
            }
        } else {
            // References, so the clamped amount also corrects the stored setting. Without kept
            // settings the amount starts at 4.
            bool& keep = Mode() == sbmOilPainting ? s->OilKeepSettings : s->EdgeKeepSettings;
            int32_t& last = Mode() == sbmOilPainting ? s->LastOilifyAmount : s->LastEdgeAmount;
            int32_t amount = 4;
            if (keep) {
                ChkKeepSettings->setChecked(true);
                last = std::clamp(last, 0, 10);
                amount = last;
            }
            ASlider->setValue(amount);
            AEdit->SetValue(amount);
        }
    }
    AReset->setVisible(AEdit->Value() != 0);
    UpdateRadiusReset();
    ready_ = true;
    // Computed straight away, with no delay, now that all the values are in place.
    SliderTimerTimer();
}

// Passes the chosen function to pipe_ and shows the radius row to match. Before the dialog is
// ready it stops there, and FirstShow does the computing.
void TSharp_Blur::FunctionClicked()
{
    if (Mode() != sbmSharpenBlur)
        return;
    pipe_.Function = ChkUnsharp->isChecked() ? sfUnsharp : ChkBlur->isChecked() ? sfBlur : sfSharpen;
    const bool usm = pipe_.Function == sfUnsharp;
    Label4->setVisible(usm);
    RSlider->setVisible(usm);
    REdit->setVisible(usm);
    UpdateRadiusReset();
    if (ready_) {
        RestoreVisibleOriginal();
        RestartPreview();
    }
}

void TSharp_Blur::UpdateRadiusReset()
{
    // Position 100 is what the reset button sets, so there is nothing to reset when the slider is
    // already there.
    RReset->setVisible(ChkUnsharp->isChecked() && Mode() == sbmSharpenBlur && RSlider->value() != 100);
}

// The slider holds the value that counts, and the edit mirrors it. Each handler sets the other
// control only when the two differ, which ends the exchange, and only the slider's handler
// restarts the preview.
void TSharp_Blur::AmountSliderChanged()
{
    if (!ready_)
        return;
    if (AEdit->Value() != ASlider->value())
        AEdit->SetValue(ASlider->value());
    AReset->setVisible(ASlider->value() != 0);
    RestartPreview();
}

void TSharp_Blur::AmountEditChanged()
{
    AReset->setVisible(AEdit->Value() != 0);
    if (ready_ && ASlider->value() != AEdit->Value())
        ASlider->setValue(AEdit->Value());
}

void TSharp_Blur::RadiusSliderChanged()
{
    if (!ready_)
        return;
    const double r = RadiusFromPosition(RSlider->value());
    if (REdit->Value() != r)
        REdit->SetValue(r);
    UpdateRadiusReset();
    RestartPreview();
}

// Several typed radii may share one slider position. If the position does not change, the slider
// sends nothing and the preview is not computed again.
void TSharp_Blur::RadiusEditChanged()
{
    if (!ready_)
        return;
    const int32_t p = PositionFromRadius(REdit->Value());
    if (RSlider->value() != p)
        RSlider->setValue(p);
    UpdateRadiusReset();
}

void TSharp_Blur::RestartPreview()
{
    // Starting a running timer begins its wait anew, so a drag is computed only once it pauses.
    // The wait depends on the effect, the radius position and whether full screen is open.
    SliderTimer->start(EffectDebounceMs(Mode(), pipe_.Function, RSlider->value(),
                                        fullScreenActive_ && fullScreen_ != nullptr && fullScreen_->isVisible()));
}

// The part of the bitmap on view, widened by margin and cut to the picture. Both corners are
// included: bitmap columns 0 to 399 on view in an 800 wide picture give 0 to 409 with a margin of
// 10.
TEnhanceArea TSharp_Blur::VisibleArea(int32_t margin) const
{
    TIEBitmap* b = VaruzIr->GetIEBitmap();
    return TEnhanceArea{std::max(0, VaruzIr->ClientToBitmapX(0) - margin),
                        std::max(0, VaruzIr->ClientToBitmapY(0) - margin),
                        std::min(b->Width() - 1, VaruzIr->ClientToBitmapX(VaruzIr->GetClientWidthExt() - 1) + margin),
                        std::min(b->Height() - 1, VaruzIr->ClientToBitmapY(VaruzIr->GetClientHeightExt() - 1) + margin)};
}

void TSharp_Blur::SliderTimerTimer()
{
    // Also called directly, by zooming for example; stopping the timer drops a pending run that
    // would compute the same again.
    SliderTimer->stop();
    if (fullScreenActive_) {
        ComputeWholePreview();
        return;
    }
    GuardHandler(lcToolWindows(), "effects: preview", [this] {
        // The margin of 10 must equal that of RestoreVisibleOriginal, or a rim of the effect would
        // be left behind when the view moves.
        pipe_.ComputePreview(VaruzIr->GetIEBitmap(), VisibleArea(10), Amount(), Radius());
        // The pixels were changed in place, so a scaled copy the view still holds would show the
        // old ones.
        VaruzIr->InvalidateZoomCache();
        VaruzIr->Update();
    });
}

void TSharp_Blur::ShowProgress(bool show)
{
    PBar->setValue(0);
    ProcessPanel->setVisible(show);
    if (show)
        ProcessPanel->repaint();
}

// Brings the whole preview bitmap up to date in the cheapest way: a copy of the original for
// amount 0, the stored result if the settings and size still match, and a full computation
// otherwise.
void TSharp_Blur::ComputeWholePreview()
{
    GuardHandler(lcToolWindows(), "effects: whole preview", [this] {
        TIEBitmap* image = VaruzIr->GetIEBitmap();
        const TEnhanceArea all{0, 0, image->Width() - 1, image->Height() - 1};
        const double key = EffectSettingsKey(Amount(), Radius(), pipe_.Function);
        // A hold left from the previous run would take the bar away in the middle of this one.
        progressHold_->stop();
        const bool moved = MoveProgressToFullScreen(true);
        if (Amount() == 0) {
            image->Assign(pipe_.SourceBitmap);
            image->RemoveAlphaChannel();
        } else if (key == pipe_.LastKey && pipe_.LastResult && pipe_.LastResult->Width() == image->Width() &&
                   pipe_.LastResult->Height() == image->Height()) {
            image->Assign(pipe_.LastResult.get());
        } else {
            ShowProgress(true);
            // Parts of the bitmap may still carry an earlier effect, so all of it goes back to the
            // original first.
            pipe_.RestoreArea(image, all);
            pipe_.ComputePreview(image, all, Amount(), Radius(), [this](int32_t p) {
                // Painted at once, because the computation keeps the event loop waiting, and only
                // when the percentage changes.
                if (PBar->value() != p) {
                    PBar->setValue(std::clamp(p, 0, 100));
                    PBar->repaint();
                }
            });
            if (!moved)
                ShowProgress(false);
        }
        VaruzIr->InvalidateZoomCache();
        VaruzIr->Update();
        if (moved && Amount() == 0) {
            // Nothing was computed: the full bar stays a moment so the change is seen to land.
            PBar->setValue(100);
            ProcessPanel->repaint();
            progressHold_->start(50);
        } else if (moved) {
            MoveProgressToFullScreen(false);
        }
        const QSize fit = fullScreen_ != nullptr ? fullScreen_->size() : screen()->size();
        pipe_.StoreWholeResult(image, Amount(), Radius(), fit.width(), fit.height());
        // Told last, when both the preview bitmap and the stored result are ready.
        if (fullScreen_ != nullptr)
            fullScreen_->ResultChanged();
    });
}

// Stops the pending timer so that no second computation follows this one. EndFullScreenComputation
// is its counterpart: it fills the bar and brings back the button hidden here.
void TSharp_Blur::BeginFullScreenComputation()
{
    BntPreview->hide();
    SliderTimer->stop();
    PBar->setValue(0);
    ProcessPanel->show();
    PBar->repaint();
    ProcessPanel->repaint();
    // Lets the empty bar reach the screen before the whole picture is computed.
    QThread::msleep(100);
}

void TSharp_Blur::EndFullScreenComputation()
{
    PBar->setValue(100);
    BntPreview->show();
}

void TSharp_Blur::DismissProgress()
{
    if (!ProcessPanel->isVisible())
        return;
    // Moving the panel back returns false on both of its paths, so the panel is always hidden and
    // set to zero here, wherever it was.
    if (!MoveProgressToFullScreen(false))
        ShowProgress(false);
}

void TSharp_Blur::EndProgressHold()
{
    progressHold_->stop();
    MoveProgressToFullScreen(false);
}

// Moves the progress panel onto the full-screen view or back into the dialog's grid. The result
// tells whether the panel is now on the full-screen view, so it is false for every move back and
// when no such window is visible.
bool TSharp_Blur::MoveProgressToFullScreen(bool into)
{
    if (into) {
        if (ProcessPanel->parentWidget() != this) {
            // Still there from the last computation's hold.
            PBar->setValue(0);
            ProcessPanel->show();
            return true;
        }
        if (fullScreen_ == nullptr || !fullScreen_->isVisible())
            return false;
        const QWidget* panel = fullScreen_->Panel();
        pan1_->removeWidget(ProcessPanel);
        // Qt hides a widget that gets a new parent, hence the show that follows.
        ProcessPanel->setParent(fullScreen_->View());
        // The bottom of a QRect is its last row: a panel at y 10 with height 40 ends at 49, so one
        // is added before the scaled gap.
        ProcessPanel->setGeometry(panel->x(), panel->geometry().bottom() + 1 + ScaleByDpi(2), panel->width(),
                                  ProcessPanel->sizeHint().height());
        PBar->setValue(0);
        ProcessPanel->show();
        ProcessPanel->raise();
        ProcessPanel->repaint();
        return true;
    }
    progressHold_->stop();
    if (ProcessPanel->parentWidget() == this)
        return false;
    ProcessPanel->hide();
    PBar->setValue(0);
    ProcessPanel->setParent(this);
    pan1_->addWidget(ProcessPanel, 5, 0, 1, 4);
    return false;
}

// Each step does nothing for parts that are already at home, so calling this again is harmless.
void TSharp_Blur::ReclaimFromFullScreen()
{
    TakeBackValueRows();
    MoveProgressToFullScreen(false);
}

// Moves the amount row, and the radius row if it is in use, into the layout of host. rowsLent_
// makes a second call do nothing.
void TSharp_Blur::LendValueRows(QWidget* host, QGridLayout* into)
{
    if (rowsLent_)
        return;
    rowsLent_ = true;
    // Remembered so that TakeBackValueRows returns exactly the rows that were lent.
    radiusRowShown_ = !RSlider->isHidden();
    // Taken before the move, since setParent hides the widgets and the loop then shows them all.
    // isHidden gives each button's own state even when its parent is not on screen.
    const bool resetShown = !AReset->isHidden(), rresetShown = !RReset->isHidden();
    QWidget* rows[2][4] = {{Label6, ASlider, AEdit, AReset}, {Label4, RSlider, REdit, RReset}};
    for (int r = 0; r < 2; ++r) {
        if (r == 1 && !radiusRowShown_)
            break;
        for (int c = 0; c < 4; ++c) {
            pan1_->removeWidget(rows[r][c]);
            rows[r][c]->setParent(host);
            into->addWidget(rows[r][c], r, c);
            rows[r][c]->show();
        }
    }
    AReset->setVisible(resetShown);
    RReset->setVisible(radiusRowShown_ && rresetShown);
}

void TSharp_Blur::TakeBackValueRows()
{
    if (!rowsLent_)
        return;
    rowsLent_ = false;
    // Read again here, because the values, and with them the reset buttons, may have changed while
    // the rows were lent.
    const bool resetShown = !AReset->isHidden(), rresetShown = !RReset->isHidden();
    QWidget* rows[2][4] = {{Label6, ASlider, AEdit, AReset}, {Label4, RSlider, REdit, RReset}};
    for (int r = 0; r < 2; ++r) {
        if (r == 1 && !radiusRowShown_)
            break;
        for (int c = 0; c < 4; ++c) {
            rows[r][c]->setParent(this);
            // One row lower than in the borrowed layout, as row 0 of this grid holds the radio
            // buttons.
            pan1_->addWidget(rows[r][c], r + 1, c);
            rows[r][c]->show();
        }
    }
    AReset->setVisible(resetShown);
    RReset->setVisible(radiusRowShown_ && rresetShown);
}

// Has to run before the view scrolls or zooms: the area comes from the present position, and
// afterwards it would point at a different part.
void TSharp_Blur::RestoreVisibleOriginal()
{
    pipe_.RestoreArea(VaruzIr->GetIEBitmap(), VisibleArea(10));
}

// Shows the original while held and computes the effect again on release. The press and release of
// the button, the preview and the navigator all come through here.
void TSharp_Blur::HoldOriginal(bool hold)
{
    if (hold) {
        RestoreVisibleOriginal();
        VaruzIr->InvalidateZoomCache();
        VaruzIr->Update();
        previewHeld_ = true;
        return;
    }
    // Releases without a press are common, since eventFilter sends one for each mouse move with no
    // button down; they must not start a computation.
    if (!previewHeld_)
        return;
    previewHeld_ = false;
    if (ready_)
        SliderTimerTimer();
    // With the focus on the preview the zoom and scroll keys work, but typing in an edit is not
    // interrupted.
    if (!AnyEditFocused())
        VaruzIr->setFocus();
}

// The order matters: restore at the old position, zoom about the centre, bring the coordinates up
// to date, then compute what is now visible. Painting is locked throughout so that the states in
// between are not seen, and unlocked outside the guarded block.
void TSharp_Blur::ZoomToValue(double zoom)
{
    VaruzIr->LockPaint();
    GuardHandler(lcToolWindows(), "effects: zoom", [&] {
        RestoreVisibleOriginal();
        VaruzIr->ZoomAt(VaruzIr->GetClientWidthExt() / 2, VaruzIr->GetClientHeightExt() / 2, zoom, true);
        VaruzIr->RecalcCoordinates();
        SliderTimerTimer();
    });
    VaruzIr->UnlockPaint();
    UpdateZoomLabel();
}

void TSharp_Blur::ZoomIn()
{
    if (VaruzIr->ZoomPercent() >= 2000)
        return;
    ZoomToValue(NextEffectZoomIn(VaruzIr->ZoomPercent()));
}

void TSharp_Blur::ZoomOut()
{
    if (VaruzIr->ZoomPercent() <= 100)
        return;
    ZoomToValue(NextEffectZoomOut(VaruzIr->ZoomPercent()));
}

void TSharp_Blur::ZoomTo(double zoom)
{
    if (zoom != VaruzIr->ZoomPercent())
        ZoomToValue(zoom);
}

// Follows the same restore, move and compute order as ZoomToValue, with the offsets counted in
// view pixels.
void TSharp_Blur::ScrollPreview(int32_t dx, int32_t dy)
{
    VaruzIr->LockPaint();
    GuardHandler(lcToolWindows(), "effects: scroll", [&] {
        RestoreVisibleOriginal();
        VaruzIr->SetViewXY(VaruzIr->ScrollOriginX() + dx, VaruzIr->ScrollOriginY() + dy);
        VaruzIr->RecalcCoordinates();
        SliderTimerTimer();
    });
    VaruzIr->UnlockPaint();
}

void TSharp_Blur::UpdateZoomLabel()
{
    ZoomTxt->setText(QString::number(std::lround(VaruzIr->ZoomPercent())) + QStringLiteral(" %"));
}

// Draws the visible part of the preview as a selection on the navigator.
void TSharp_Blur::UpdateNavigator()
{
    navigatorBusy_ = true;
    GuardHandler(lcToolWindows(), "effects: navigator", [this] {
        // A scroll tells of itself before the view has mapped its new position (its first
        // centring above all): the visible part is read from the position as it is now.
        VaruzIr->RecalcCoordinates();
        TIEBitmap* b = VaruzIr->GetIEBitmap();
        TIEBitmap* nb = NavVaruzIr->GetIEBitmap();
        const TEnhanceArea a = VisibleArea(0);
        // At least 1, so an empty picture does not divide by zero. For a 2400 wide picture and a
        // 240 wide navigator, the columns 600 to 1199 become 60 to 120.
        const double W = std::max(1, b->Width()), H = std::max(1, b->Height());
        auto sx = [&](int32_t x) { return int32_t(std::nearbyint(nb->Width() * x / W)); };
        auto sy = [&](int32_t y) { return int32_t(std::nearbyint(nb->Height() * y / H)); };
        NavVaruzIr->Select(sx(a.x1), sy(a.y1), sx(a.x2), sy(a.y2), 0);
    });
    navigatorBusy_ = false;
}

void TSharp_Blur::NavigatorMouse(QEvent::Type type, QPoint p)
{
    // Dragging the rectangle moves the preview; its size stays that of the visible part.
    TIEBitmap* nb = NavVaruzIr->GetIEBitmap();
    TIEBitmap* b = VaruzIr->GetIEBitmap();
    const int32_t x = NavVaruzIr->ClientToBitmapX(p.x()), y = NavVaruzIr->ClientToBitmapY(p.y());
    if (type == QEvent::MouseButtonPress) {
        // The original is shown for the whole drag, and the effect is computed once on release.
        HoldOriginal(true);
        const int32_t sx1 = NavVaruzIr->GetSelX1(), sy1 = NavVaruzIr->GetSelY1();
        const bool inside = x >= sx1 && x <= NavVaruzIr->GetSelX2() && y >= sy1 && y <= NavVaruzIr->GetSelY2();
        // A press inside the rectangle keeps the distance to its corner. A press outside takes
        // half its size, so the rectangle centres on the pointer: 60 to 120 gives 30.
        navGrab_ = inside ? QPoint(x - sx1, y - sy1)
                          : QPoint((NavVaruzIr->GetSelX2() - sx1) / 2, (NavVaruzIr->GetSelY2() - sy1) / 2);
    }
    // A negative grab point means no drag is going on, so moves without a press are ignored.
    if (navGrab_.x() < 0 || nb->Width() < 1 || nb->Height() < 1)
        return;
    const double zoom = VaruzIr->ZoomPercent() / 100.0;
    const int32_t selX1 = x - navGrab_.x(), selY1 = y - navGrab_.y();
    navigatorBusy_ = true;
    // Turns navigator pixels into zoomed picture pixels: a left edge of 60 on a 240 wide
    // navigator, for a 2400 wide picture at 200 percent, scrolls to 1200.
    VaruzIr->SetViewXY(int32_t(std::nearbyint(selX1 * zoom / nb->Width() * b->Width())),
                       int32_t(std::nearbyint(selY1 * zoom / nb->Height() * b->Height())));
    navigatorBusy_ = false;
    UpdateNavigator();
    if (type == QEvent::MouseButtonRelease) {
        navGrab_ = QPoint(-1, -1);
        HoldOriginal(false);
    }
}

bool TSharp_Blur::AnyEditFocused() const
{
    return AEdit->IsEditFocused() || REdit->IsEditFocused();
}

void TSharp_Blur::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    // Tested before the edits, so Escape closes the dialog even while a value is being typed.
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    // Digits, minus and arrows belong to the edit while it has the focus.
    if (AnyEditFocused()) {
        QDialog::keyPressEvent(e);
        return;
    }
    const int32_t step = ScaleByDpi(60);
    // Page Up and Page Down scroll three quarters of the view's height, so 400 moves by 300. The
    // digits 2 to 9 set 200 to 900 percent, and 1, A and Space set 100.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus)
        ZoomIn();
    else if (key == Qt::Key_Minus)
        ZoomOut();
    else if (key == Qt::Key_Left)
        ScrollPreview(-step, 0);
    else if (key == Qt::Key_Right)
        ScrollPreview(step, 0);
    else if (key == Qt::Key_Up)
        ScrollPreview(0, -step);
    else if (key == Qt::Key_Down)
        ScrollPreview(0, step);
    else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown)
        ScrollPreview(0, (key == Qt::Key_PageUp ? -3 : 3) * VaruzIr->GetClientHeightExt() / 4);
    else if (key == Qt::Key_1 || key == Qt::Key_A || key == Qt::Key_Space)
        ZoomTo(100);
    else if (key >= Qt::Key_2 && key <= Qt::Key_9)
        ZoomTo((key - Qt::Key_0) * 100.0);
    else {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

// Gathers the mouse, wheel and key events of the preview, the navigator and the sliders. The order
// of the tests matters, as the earlier ones swallow events the later ones would match.
bool TSharp_Blur::eventFilter(QObject* watched, QEvent* e)
{
    const bool onPreview = watched == VaruzIr || watched == VaruzIr->viewport();
    const bool onNav = watched == NavVaruzIr || watched == NavVaruzIr->viewport();
    const QEvent::Type t = e->type();
    if ((onPreview || onNav) && t == QEvent::Wheel) {
        if (static_cast<QWheelEvent*>(e)->angleDelta().y() > 0)
            ZoomIn();
        else
            ZoomOut();
        return true;
    }
    if ((onPreview || onNav) && t == QEvent::KeyPress) {
        // Handed to the dialog directly and then swallowed, so that the view does not act on the
        // key as well.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if ((onPreview || onNav) && t == QEvent::MouseButtonDblClick) {
        FullScreenTimer->start(200);
        return true;
    }
    // Not swallowed: the view still needs the press for its own scrolling.
    if (onPreview && t == QEvent::MouseButtonPress)
        HoldOriginal(true);
    // The filter sees the release before the view does. Waiting for the event loop lets the view
    // finish its scroll, so the effect is computed at the final position.
    if (onPreview && t == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { HoldOriginal(false); });
    if (onNav && watched == NavVaruzIr->viewport() &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)) {
        auto* m = static_cast<QMouseEvent*>(e);
        // Qt reports positions in logical pixels, while the view counts device pixels: at a ratio
        // of 1.5, position 100 becomes 150.
        const qreal ratio = NavVaruzIr->devicePixelRatioF();
        if (t != QEvent::MouseMove || (m->buttons() & Qt::LeftButton))
            NavigatorMouse(t, (m->position() * ratio).toPoint());
        else {
            const int32_t x = NavVaruzIr->ClientToBitmapX(int(m->position().x() * ratio));
            const int32_t y = NavVaruzIr->ClientToBitmapY(int(m->position().y() * ratio));
            const bool inside = x >= NavVaruzIr->GetSelX1() && x <= NavVaruzIr->GetSelX2() &&
                                y >= NavVaruzIr->GetSelY1() && y <= NavVaruzIr->GetSelY2();
            NavVaruzIr->viewport()->setCursor(inside ? Qt::SizeAllCursor : Qt::ArrowCursor);
        }
        return true;
    }
    if ((onPreview || onNav) && t == QEvent::MouseMove) {
        // Ends a hold whose release did not arrive, as soon as the mouse moves with no button
        // down.
        if (!(static_cast<QMouseEvent*>(e)->buttons() & (Qt::LeftButton | Qt::RightButton)))
            HoldOriginal(false);
        if (!AnyEditFocused())
            VaruzIr->setFocus();
    }
    if (t == QEvent::Wheel && (watched == ASlider || watched == RSlider)) {
        auto* s = static_cast<TTobrelTrackBar*>(watched);
        const int d = static_cast<QWheelEvent*>(e)->angleDelta().y();
        // One position per wheel event, whatever the size of the turn.
        if (d != 0)
            s->setValue(s->value() + (d > 0 ? 1 : -1));
        return true;
    }
    // Hovering is enough to give a slider the focus.
    if (t == QEvent::Enter && (watched == ASlider || watched == RSlider))
        static_cast<QWidget*>(watched)->setFocus();
    return QDialog::eventFilter(watched, e);
}

// Shows the full-screen window and afterwards puts the dialog back in order. fullScreenActive_
// bars a second opening and makes SliderTimerTimer compute the whole picture meanwhile.
void TSharp_Blur::OpenFullScreen()
{
    if (fullScreenActive_)
        return;
    fullScreenActive_ = true;
    SliderTimer->stop();
    GuardHandler(lcToolWindows(), "effects: full screen", [this] {
        TEffectsFullScreenPreview window(*this);
        fullScreen_ = &window;
        window.Open();
        // The window lives only in this block, so the pointer is cleared before it goes. The lines
        // after the block repeat the clearing for the case that the block was left early.
        fullScreen_ = nullptr;
        SliderTimer->stop();
        FullScreenTimer->stop();
        TakeZoomFromFullScreen(window);
    });
    fullScreen_ = nullptr;
    fullScreenActive_ = false;
    SliderTimer->stop();
    FullScreenTimer->stop();
    ReclaimFromFullScreen();
    // The dialog's preview goes back to its 1:1 part computation.
    GuardHandler(lcToolWindows(), "effects: back from full screen", [this] {
        VaruzIr->RecalcCoordinates();
        // Full screen leaves the effect on the whole bitmap. A fresh copy of the original restores
        // the rule that only the visible part carries it.
        VaruzIr->GetIEBitmap()->Assign(pipe_.SourceBitmap);
        VaruzIr->GetIEBitmap()->RemoveAlphaChannel();
        SliderTimerTimer();
    });
    ShowProgress(false);
    BntOK->setFocus();
}

// Carries the full-screen zoom and centre over to the dialog's preview. With a reduced picture or
// a zoom below 100 percent the dialog keeps its own view and the saved values are cleared.
void TSharp_Blur::TakeZoomFromFullScreen(TEffectsFullScreenPreview& window)
{
    TVaruzIrView* v = window.View();
    if (window.Reduced() || v->ZoomPercent() < 100) {
        SavedZoom = 0;
        SavedScrollX = SavedScrollY = 0;
        return;
    }
    const double zoom = v->ZoomPercent();
    SavedZoom = std::max(zoom, 100.0);
    v->RecalcCoordinates();
    const int32_t cx = v->ClientToBitmapX(v->GetClientWidthExt() / 2);
    const int32_t cy = v->ClientToBitmapY(v->GetClientHeightExt() / 2);
    // Puts the same picture point in the middle: column 1000 at 200 percent in a 600 wide view
    // gives 2000 less 300, or 1700.
    SavedScrollX = int32_t(std::lround(cx * zoom / 100 - VaruzIr->GetClientWidthExt() / 2));
    SavedScrollY = int32_t(std::lround(cy * zoom / 100 - VaruzIr->GetClientHeightExt() / 2));
    VaruzIr->LockPaint();
    VaruzIr->SetZoom(SavedZoom);
    VaruzIr->SetViewXY(SavedScrollX, SavedScrollY);
    VaruzIr->UnlockPaint();
    VaruzIr->Update();
    UpdateZoomLabel();
}

// Applies the effect to the main view's picture, not to the preview copy. With an amount of 0, or
// a picture that is not 24-bit, it closes without touching anything.
void TSharp_Blur::ApplyAndClose()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SliderTimer->stop();
    TIEBitmap* image = frame_.VaruzIr()->GetIEBitmap();
    if (Amount() != 0 && image->PixelFormat() == ie24BGR) {
        ShowProgress(true);
        // The controls are blocked so that the dialog cannot be closed or changed while the pass
        // runs.
        BntOK->setEnabled(false);
        BntCancel->setEnabled(false);
        BntPreview->hide();
        ChkKeepSettings->setEnabled(false);
        TVaruzIrProc& proc = frame_.Undo();
        frame_.VaruzIr()->InvalidateZoomCache();
        using TChange = TImageEditOperation::TChange;
        using TResult = TImageEditOperation::TResult;
        // Starts as failed, so a block left by an exception is reported like any other failure.
        TResult result = TResult::Failed;
        GuardHandler(lcToolWindows(), "effects: apply", [&] {
            // One uncaptioned step of the whole picture; a pass that did not change it leaves none.
            result = TImageEditOperation(proc, QString()).Run([&] {
                const TEffectApplyResult pass = pipe_.ApplyFinal(proc, Amount(), Radius(), [this](int32_t p) {
                    if (PBar->value() != p)
                        PBar->setValue(std::clamp(p, 0, 100));
                });
                return pass == TEffectApplyResult::Done     ? TChange::Done
                       : pass == TEffectApplyResult::Failed ? TChange::Failed
                                                            : TChange::Unchanged;
            });
            // A pass that reported no progress still ends with a full bar.
            if (PBar->value() == 0)
                PBar->setValue(100);
        });
        frame_.RefreshAfterEdit();
        if (result == TResult::Failed || result == TResult::UndoRefused) {
            // The wait cursor goes before the message appears, since the user has to answer it.
            QApplication::restoreOverrideCursor();
            ShowToolWindowError(this, MessageHook, ImageEditNoRoomText());
            accept();
            return;
        }
    }
    QApplication::restoreOverrideCursor();
    accept();
}

// The chosen function is stored in any case. The values are stored only when Keep Settings is
// ticked and otherwise return to the defaults: 0, 10 (a radius of 1) and 4.
void TSharp_Blur::WriteSettings()
{
    TProgramSettings* s = frame_.Settings();
    if (s == nullptr)
        return;
    const bool keep = ChkKeepSettings->isChecked();
    if (Mode() == sbmSharpenBlur) {
        s->LastSharpFun = ChkSharpen->isChecked() ? 0 : ChkUnsharp->isChecked() ? 1 : 2;
        s->SBKeepSettings = keep;
        s->LastSharpBlur = keep ? ASlider->value() : 0;
        // Stored in tenths, so a radius of 2.5 becomes 25; FirstShow divides by 10 again.
        s->LastUnSharpAmt = keep ? int32_t(std::nearbyint(Radius() * 10)) : 10;
    } else if (Mode() == sbmOilPainting) {
        s->OilKeepSettings = keep;
        s->LastOilifyAmount = keep ? ASlider->value() : 4;
    } else {
        s->EdgeKeepSettings = keep;
        s->LastEdgeAmount = keep ? ASlider->value() : 4;
    }
}

// QDialog sends both accept and reject through here, so this one place stops the timers and writes
// the settings. closed_ keeps the destructor from writing them again.
void TSharp_Blur::done(int result)
{
    SliderTimer->stop();
    FullScreenTimer->stop();
    if (!closed_) {
        WriteSettings();
        closed_ = true;
    }
    QDialog::done(result);
}

// Mode 1 opens oil painting, 2 sketch and any other value sharpen and blur. True means the dialog
// was shown, even if it was cancelled; false means no picture, a locked window or an exception,
// which is logged.
bool ShowEffectsDialog(TToolWindowHost& frame, int32_t mode)
{
    if (frame.VaruzIr() == nullptr || frame.VaruzIr()->IsEmpty() || (frame.Host() != nullptr && frame.Host()->LockedMode()))
        return false;
    try {
        // Comes before the dialog is built, because the dialog copies the picture's pixels in its
        // constructor.
        frame.ApplyPendingProfile();
        QWidget* owner = DialogOwnerWindow(frame.FrameWidget());
        TSharp_Blur dialog(frame, mode == 1 ? sbmOilPainting : mode == 2 ? sbmSketch : sbmSharpenBlur, owner);
        const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen->geometry().width() > ScaleByDpi(1000))
            dialog.resize(ScaleByDpi(960), ScaleByDpi(536));
        else
            dialog.resize(ScaleByDpi(760), ScaleByDpi(450));
        // On a screen 1920 wide starting at 0, a 960 wide dialog gets 959 less 479 and stands at
        // 480.
        dialog.move(screen->geometry().center() - dialog.rect().center());
        dialog.exec();
        frame.VaruzIr()->RestoreCursor();
        return true;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "effects dialog", e);
        return false;
    }
}
