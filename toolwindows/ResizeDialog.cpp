/*
 * Lets the user choose a new size and resamples the viewer's picture to it. An edit in a number
 * field goes through its change handler to ApplyWidth or ApplyHeight, which work out the other
 * fields; a menu pick sets all four at once. ChangeSource names the field at work and makes the
 * handlers ignore values written meanwhile. FormShow must have set SourceWidth and SourceHeight
 * first, as the sums divide by them. OK reads only the pixel fields; RunResample then works on a
 * thread while a nested event loop keeps the dialog alive.
 */
#include "toolwindows/ResizeDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <thread>

#include "shell/MainWindowHost.h"
#include "shell/ProgramWindow.h"
#include "shell/SmallControls.h"
#include "shell/MessageBoxes.h"
#include "shell/NumericEdits.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "toolwindows/ToolWindowMessages.h"
#include "toolwindows/ToolWindowText.h"
#include "toolwindows/ToolWindowsLog.h"
#include "shell/ToolWindowHost.h"
#include "views/ImageView.h"

namespace {

// The captions are also the data: ScreenSize1Click parses the chosen text, so an entry must be "W
// x H" or a percentage. The first item is recognised by comparing its whole text.
const char* const kSizeItems[] = {"Screen Size", "120 x 90",   "160 x 120",   "200 x 150",   "320 x 240",
                                  "400 x 300",   "640 x 480",  "800 x 600",   "1024 x 600",  "1024 x 768",
                                  "1200 x 900",  "1280 x 800", "1280 x 1024", "1366 x 768",  "1440 x 900",
                                  "1600 x 1200", "1920 x 1080", "2048 x 1536", "3200 x 1800", "3840 x 2160",
                                  "25%",         "50%",        "75%",         "200%"};
const char* const kPercentItems[] = {"25%", "33%", "50%", "67%", "75%", "150%", "200%", "300%", "400%", "500%"};

// Takes the spaces that splitting "640 x 480" at its x leaves behind; a text that is no number
// gives def, where toInt alone would give 0.
int32_t IntOrDefault(const QString& text, int32_t def)
{
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}
}  // namespace

// Builds and connects the controls but knows no picture yet: the sizes come in FormShow, which the
// first showEvent calls. Widgets and menus are owned by the dialog through their parents.
TResizeImage::TResizeImage(TToolWindowHost* viewer, QWidget* owner) : QDialog(owner), viewer_(viewer)
{
    setWindowTitle(QStringLiteral("Resize"));
    auto* root = new QVBoxLayout(this);

    auto* sizes = new QGroupBox(this);
    auto* sg = new QGridLayout(sizes);
    sg->addWidget(new QLabel(QStringLiteral("Original Size:"), sizes), 0, 0);
    LBLOriginalSize = new QLabel(sizes);
    OldMP = new QLabel(sizes);
    sg->addWidget(LBLOriginalSize, 0, 1);
    sg->addWidget(OldMP, 0, 2);
    sg->addWidget(new QLabel(QStringLiteral("New Size:"), sizes), 1, 0);
    LBLNewSize = new QLabel(sizes);
    NewMP = new QLabel(sizes);
    sg->addWidget(LBLNewSize, 1, 1);
    sg->addWidget(NewMP, 1, 2);
    root->addWidget(sizes);

    auto* pixelRow = new QHBoxLayout;
    ChkPixel = new QRadioButton(QStringLiteral("Pixels"), this);
    ChkPixel->setChecked(true);
    PixelWidth = new TMySpinEdit(this);
    PixelHeight = new TMySpinEdit(this);
    for (TMySpinEdit* e : {PixelWidth, PixelHeight}) {
        e->SetMinValue(0);
        e->SetMaxValue(20000);
    }
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setToolTip(QStringLiteral("Select a predefined size"));
    pixelRow->addWidget(ChkPixel);
    pixelRow->addWidget(new QLabel(QStringLiteral(" Width:"), this));
    pixelRow->addWidget(PixelWidth);
    pixelRow->addWidget(new QLabel(QStringLiteral("x      Height:"), this));
    pixelRow->addWidget(PixelHeight);
    pixelRow->addWidget(Button1);
    root->addLayout(pixelRow);

    GroupBox3 = new QGroupBox(this);
    auto* percentRow = new QHBoxLayout(GroupBox3);
    ChkPercent = new QRadioButton(QStringLiteral("Percent"), GroupBox3);
    PercentWidth = new TMySpinEdit(GroupBox3);
    PercentHeight = new TMySpinEdit(GroupBox3);
    for (TMySpinEdit* e : {PercentWidth, PercentHeight}) {
        e->SetMinValue(0);
        e->SetMaxValue(5000);
    }
    Button2 = new QPushButton(QStringLiteral("..."), GroupBox3);
    percentRow->addWidget(ChkPercent);
    percentRow->addWidget(new QLabel(QStringLiteral(" Width:"), GroupBox3));
    percentRow->addWidget(PercentWidth);
    percentRow->addWidget(new QLabel(QStringLiteral("%   Height:"), GroupBox3));
    percentRow->addWidget(PercentHeight);
    percentRow->addWidget(new QLabel(QStringLiteral("%"), GroupBox3));
    percentRow->addWidget(Button2);
    root->addWidget(GroupBox3);

    auto* bottom = new QHBoxLayout;
    ChkAR = new QCheckBox(QStringLiteral("Preserve Aspect Ratio"), this);
    ChkAR->setChecked(true);
    Label8 = new QLabel(QStringLiteral("Processing:"), this);
    Label8->hide();
    PBar = new TMyProgressBar(this);
    PBar->SetMin(0);
    PBar->SetMax(100);
    PBar->SetBarColor(3265326);
    PBar->hide();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(ChkAR);
    bottom->addWidget(Label8);
    bottom->addWidget(PBar, 1);
    bottom->addStretch();
    bottom->addWidget(BntOK);
    bottom->addWidget(BntCancel);
    root->addLayout(bottom);

    StandardSizeMenu = new QMenu(this);
    for (const char* c : kSizeItems)
        StandardSizeMenu->addAction(QString::fromLatin1(c));
    StandardPercentMenu = new QMenu(this);
    for (const char* c : kPercentItems)
        StandardPercentMenu->addAction(QString::fromLatin1(c));

    // FormCreate
    LastPixelEdit = LastPercentEdit = 0;
    Button2->setToolTip(Button1->toolTip());
    SetEnables(1);
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, true);

    PixelWidth->OnChange = [this](QObject*) { PixelWidthChange(); };
    PixelHeight->OnChange = [this](QObject*) { PixelHeightChange(); };
    PercentWidth->OnChange = [this](QObject*) { PercentWidthChange(); };
    PercentHeight->OnChange = [this](QObject*) { PercentHeightChange(); };
    connect(ChkPixel, &QRadioButton::clicked, this, [this] { ChkPixelClick(); });
    connect(ChkPercent, &QRadioButton::clicked, this, [this] { ChkPercentClick(); });
    connect(ChkAR, &QCheckBox::clicked, this, [this] { ChkARClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (!ChkPixel->isChecked()) {
            ChkPixel->setChecked(true);
            ChkPixelClick();
        }
        StandardSizeMenu->popup(QCursor::pos());
    });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (!ChkPercent->isChecked()) {
            ChkPercent->setChecked(true);
            ChkPercentClick();
        }
        StandardPercentMenu->popup(QCursor::pos());
    });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TResizeImage::~TResizeImage() = default;

void TResizeImage::showEvent(QShowEvent* e)
{
    if (!shown_)
        FormShow();
    QDialog::showEvent(e);
}

void TResizeImage::FormShow()
{
    shown_ = true;
    // While Ready is false, ChkARClick and ScreenSize1Click do nothing.
    Ready = false;
    ChkAR->setChecked(true);
    ChangeSource.clear();
    SetFormClientSize(this, ScaleByDpi(434), ScaleByDpi(232));
    CenterFormOnMainMonitor(this);
    int32_t w = 0, h = 0;
    // The original size the viewer reports wins over that of the bitmap it holds; with neither,
    // the size falls back to 1 x 1.
    if (viewer_ && viewer_->OriginalWidth() >= 1) {
        w = viewer_->OriginalWidth();
        h = viewer_->OriginalHeight();
    } else if (viewer_ && viewer_->VaruzIr() && viewer_->VaruzIr()->GetIEBitmap()) {
        w = viewer_->VaruzIr()->GetIEBitmap()->Width();
        h = viewer_->VaruzIr()->GetIEBitmap()->Height();
    }
    // Never below 1, since the percent and proportion sums divide by both.
    SourceWidth = std::max(1, w);
    SourceHeight = std::max(1, h);
    const QString size = QStringLiteral("%1 x %2").arg(SourceWidth).arg(SourceHeight);
    LBLOriginalSize->setText(size);
    LBLNewSize->setText(size);
    OldMP->setText(MegaPixelText(SourceWidth, SourceHeight) + QStringLiteral("MP"));
    NewMP->setText(OldMP->text());
    // Must follow the two assignments above: a change handler started from here uses both.
    PixelWidth->SetValue(SourceWidth);
    PixelHeight->SetValue(SourceHeight);
    for (QAction* a : StandardSizeMenu->actions() + StandardPercentMenu->actions()) {
        // Drops the earlier connection, so that a second FormShow does not make one pick count
        // twice.
        disconnect(a, nullptr, this, nullptr);
        connect(a, &QAction::triggered, this, [this, a] { ScreenSize1Click(a->text()); });
    }
    SetEnables(1);
    Ready = true;
}

// Mode 1 opens the pixel fields, any other value the percent fields. The closed pair still follows
// the open one, because ApplyWidth and ApplyHeight write to both kinds.
void TResizeImage::SetEnables(int32_t mode)
{
    const bool pixels = mode == 1;
    PixelWidth->SetEnabled(pixels);
    PixelHeight->SetEnabled(pixels);
    PercentWidth->SetEnabled(!pixels);
    PercentHeight->SetEnabled(!pixels);
    const QString active = QStringLiteral("color: black;"), inactive = QStringLiteral("color: #808080;");
    PixelWidth->Edit()->setStyleSheet(pixels ? active : inactive);
    PixelHeight->Edit()->setStyleSheet(pixels ? active : inactive);
    PercentWidth->Edit()->setStyleSheet(pixels ? inactive : active);
    PercentHeight->Edit()->setStyleSheet(pixels ? inactive : active);
}

void TResizeImage::ChkPixelClick()
{
    SetEnables(1);
    PixelWidth->FocusEdit();
}

void TResizeImage::ChkPercentClick()
{
    SetEnables(2);
    PercentWidth->FocusEdit();
}

// The four change handlers share one pattern: leave if another is at work, name the source, note
// the side typed last for ChkARClick, and pass on a size in pixels. Without the first test, a
// SetValue that raises OnChange would start the handlers again from within ApplyWidth.
void TResizeImage::PixelWidthChange()
{
    if (!ChangeSource.isEmpty())
        return;
    ChangeSource = QStringLiteral("PixelWidth");
    LastPixelEdit = 1;
    ApplyWidth(PixelWidth->Value());
    ChangeSource.clear();
}

void TResizeImage::PixelHeightChange()
{
    if (!ChangeSource.isEmpty())
        return;
    ChangeSource = QStringLiteral("PixelHeight");
    LastPixelEdit = 2;
    ApplyHeight(PixelHeight->Value());
    ChangeSource.clear();
}

void TResizeImage::PercentWidthChange()
{
    if (!ChangeSource.isEmpty())
        return;
    ChangeSource = QStringLiteral("PercentWidth");
    LastPercentEdit = 1;
    // Percent becomes pixels first, so both kinds can share ApplyWidth: 50 percent of a source
    // 4000 wide gives 2000.
    ApplyWidth(IERoundEven(SourceWidth * double(PercentWidth->Value()) / 100.0));
    ChangeSource.clear();
}

void TResizeImage::PercentHeightChange()
{
    if (!ChangeSource.isEmpty())
        return;
    ChangeSource = QStringLiteral("PercentHeight");
    LastPercentEdit = 2;
    ApplyHeight(IERoundEven(SourceHeight * double(PercentHeight->Value()) / 100.0));
    ChangeSource.clear();
}

// Carries a width in pixels to the other fields and skips the one being typed in, so its text is
// not rewritten during input. With a 4000 x 3000 source and proportions kept, a typed 1000 gives
// 25 percent, a height of 750 and again 25 percent.
void TResizeImage::ApplyWidth(int32_t w)
{
    if (ChangeSource != QLatin1String("PixelWidth"))
        PixelWidth->SetValue(w);
    if (ChangeSource != QLatin1String("PercentWidth"))
        PercentWidth->SetValue(IERoundEven(w * 100.0 / SourceWidth));
    if (ChkAR->isChecked()) {
        PixelHeight->SetValue(IERoundEven(double(w) * SourceHeight / SourceWidth));
        PercentHeight->SetValue(PercentWidth->Value());
    }
    ShowNewSize();
}

// The mirror of ApplyWidth with the height leading: 600 on a 4000 x 3000 source gives 20 percent
// and a width of 800.
void TResizeImage::ApplyHeight(int32_t h)
{
    if (ChangeSource != QLatin1String("PixelHeight"))
        PixelHeight->SetValue(h);
    if (ChangeSource != QLatin1String("PercentHeight"))
        PercentHeight->SetValue(IERoundEven(h * 100.0 / SourceHeight));
    if (ChkAR->isChecked()) {
        PixelWidth->SetValue(IERoundEven(double(h) * SourceWidth / SourceHeight));
        PercentWidth->SetValue(PercentHeight->Value());
    }
    ShowNewSize();
}

void TResizeImage::ShowNewSize()
{
    LBLNewSize->setText(QStringLiteral("%1 x %2").arg(PixelWidth->Value()).arg(PixelHeight->Value()));
    NewMP->setText(MegaPixelText(PixelWidth->Value(), PixelHeight->Value()) + QStringLiteral("MP"));
}

// Ticking the box brings the fields back into proportion by replaying the side typed last;
// unticking it changes no field.
void TResizeImage::ChkARClick()
{
    if (!Ready || !ChkAR->isChecked())
        return;
    if (ChkPixel->isChecked()) {
        // 2 stands for the height; 1, and the 0 left by a menu pick, let the width lead.
        if (LastPixelEdit == 2)
            PixelHeightChange();
        else
            PixelWidthChange();
    } else {
        if (LastPercentEdit == 2)
            PercentHeightChange();
        else
            PercentWidthChange();
    }
}

void TResizeImage::ScreenSize1Click(const QString& c)
{
    if (!Ready)
        return;
    LastPixelEdit = LastPercentEdit = 0;
    int32_t w = 0, h = 0;
    const int pct = c.indexOf(QLatin1Char('%'));
    const int x = c.indexOf(QLatin1Char('x'));
    if (c == QLatin1String(kSizeItems[0])) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            // Qt's geometry is in logical pixels: 1280 at a ratio of 1.5 is a screen 1920 pixels
            // wide.
            w = IERoundEven(s->geometry().width() * s->devicePixelRatio());
            h = IERoundEven(s->geometry().height() * s->devicePixelRatio());
        }
    } else if (pct >= 1) {
        const int32_t p = IntOrDefault(c.left(pct), 100);
        w = IERoundEven(SourceWidth * p / 100.0);
        h = IERoundEven(SourceHeight * p / 100.0);
    } else if (x >= 0) {
        w = IntOrDefault(c.left(x), 800);
        h = IntOrDefault(c.mid(x + 1, 10), 600);
    }
    if (ChkAR->isChecked()) {
        const double W = std::max(SourceWidth, 2), H = std::max(SourceHeight, 2);
        // Keeps the side that limits the picture, so that the result fits inside the chosen size.
        // For a 4000 x 3000 source and "1280 x 800", 0.32 is more than 0.267, so the height stays
        // 800 and the width becomes 1067.
        if (double(w) / W > double(h) / H)
            w = IERoundEven(W * h / H);
        else
            h = IERoundEven(H * w / W);
        // A very long or narrow picture could otherwise round to a side of 0, which OK refuses.
        w = std::max(w, 5);
        h = std::max(h, 5);
    }
    // Any non-empty name silences the four change handlers while all the fields are written.
    ChangeSource = QStringLiteral("STD");
    PixelWidth->SetValue(w);
    PixelHeight->SetValue(h);
    PercentWidth->SetValue(IERoundEven(w * 100.0 / SourceWidth));
    PercentHeight->SetValue(IERoundEven(h * 100.0 / SourceHeight));
    ShowNewSize();
    ChangeSource.clear();
}

void TResizeImage::ShowMessage(const QString& text)
{
    LastMessage = text;
    if (MessageHook) {
        MessageHook(text);
        return;
    }
    TMyMessager messager;
    messager.ShowMessageBox(text, mtInformation, mbOK, 0, this);
}

void TResizeImage::BntOKClick()
{
    // RunResample's event loop still delivers events to this dialog, so a second call can arrive
    // before the first has returned.
    if (resampling_)
        return;
    // The pixel fields hold the wanted size even when it was given in percent.
    const int32_t w = PixelWidth->Value(), h = PixelHeight->Value();
    if (w <= 0 || h <= 0) {
        ShowMessage(QStringLiteral("Width and Height must be greater than 0 !"));
        return;
    }
    TIEBitmap* bmp = viewer_ && viewer_->VaruzIr() ? viewer_->VaruzIr()->GetIEBitmap() : nullptr;
    if (!bmp || (w == SourceWidth && h == SourceHeight)) {
        accept();
        return;
    }
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowWaitCursor();
    viewer_->VaruzIr()->InvalidateZoomCache();
    viewer_->ApplyPendingProfile();

    ChkAR->hide();
    Label8->show();
    PBar->SetPosition(0);
    PBar->show();
    // Painted at once, because copying the picture and allocating the result come before the event
    // loop runs.
    PBar->repaint();

    // Stays Failed when RunResample is left by an exception before it returns a value.
    TResampleOutcome outcome = TResampleOutcome::Failed;
    viewer_->VaruzIr()->LockPaint();
    GuardHandler(lcToolWindows(), "BntOKClick", [&] { outcome = RunResample(w, h); });
    viewer_->VaruzIr()->Update();
    viewer_->ApplyBestFit();
    viewer_->VaruzIr()->UnlockPaint();
    if (outcome == TResampleOutcome::Done)
        viewer_->RefreshAfterEdit();
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowDefaultCursor();
    PBar->hide();
    Label8->hide();
    ChkAR->show();
    // A failed resample keeps the dialog open; a cancelled one closes it without a change.
    if (outcome == TResampleOutcome::NoRoom)
        ShowToolWindowError(this, MessageHook, ImageEditNoRoomText());
    if (outcome == TResampleOutcome::Done || outcome == TResampleOutcome::Cancelled)
        accept();
}

// Copies the picture, scales the copy on a worker into a second bitmap and only then, back on this
// thread, puts the result into the viewer's picture. The returns before that last step leave the
// picture untouched.
TResizeImage::TResampleOutcome TResizeImage::RunResample(int32_t w, int32_t h)
{
    TIEBitmap* bmp = viewer_->VaruzIr()->GetIEBitmap();
    if (!bmp || bmp->Width() < 1 || bmp->Height() < 1)
        return TResampleOutcome::Cancelled;
    // The worker reads its own copy, so the view may repaint the picture meanwhile.
    auto source = std::make_unique<TIEBitmap>();
    source->Assign(bmp);
    if (source->Width() != bmp->Width() || source->Height() != bmp->Height())
        return TResampleOutcome::NoRoom;
    auto result = std::make_unique<TIEBitmap>();
    // Only 24-bit pictures without alpha go to the resampler that takes a stop flag; the others
    // keep their pixel format and are scaled together with their alpha.
    const bool plain = source->PixelFormat() == ie24BGR && !source->HasAlphaChannel();
    if (!result->Allocate(w, h, plain ? ie24BGR : source->PixelFormat()))
        return TResampleOutcome::NoRoom;

    // Clears a cancel left from an earlier run, so it must come before the thread starts.
    cancel_ = false;
    std::atomic<int32_t> percent{0};
    std::atomic<bool> done{false};
    // From here on reject() only asks for a stop. The dialog has to outlive the worker, which uses
    // its members and this function's locals by reference.
    resampling_ = true;
    BntOK->setEnabled(false);
    std::thread worker([&] {
        bool abort = false;
        // Runs on the worker: the percentage goes out and the cancel comes in. abort can be a
        // plain bool because no other thread touches it.
        const TIEProgressEvent progress = [&](void*, int32_t p) {
            percent.store(p, std::memory_order_relaxed);
            // The kernel reads its stop flag on this thread only.
            abort = cancel_.load(std::memory_order_relaxed);
        };
        // An exception leaving the thread function would end the whole program, so the work runs
        // inside a guard.
        if (!GuardThread(lcToolWindows(), "resample", [&] {
            if (plain)
                IEResampleAbortable(source.get(), result.get(), rfLanczos3, progress, nullptr, &abort);
            else
                IEResampleWithAlpha(source.get(), result.get(), rfLanczos3, progress, nullptr);
        })) {
            cancel_ = true;
        }
        // The release pairs with the acquire in the timer below. It is set last, after an error as
        // well, so that the waiting loop ends either way.
        done.store(true, std::memory_order_release);
    });
    // A timer polls the atomics, so the progress bar and ProgressHook are used on this thread
    // alone. The nested loop also lets Cancel and Esc through.
    QEventLoop loop;
    QTimer poll;
    int32_t shown = -1;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        const int32_t p = percent.load(std::memory_order_relaxed);
        if (p != shown) {
            shown = p;
            PBar->SetPosition(p);
            if (ProgressHook)
                ProgressHook(p);
        }
        if (done.load(std::memory_order_acquire))
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    // Must come before any return: the worker refers to locals here, and destroying a joinable
    // std::thread ends the program.
    worker.join();
    resampling_ = false;
    BntOK->setEnabled(true);
    // A cancel that arrives after the last row still drops the finished result.
    if (cancel_)
        return TResampleOutcome::Cancelled;

    TVaruzIrProc& proc = viewer_->Undo();
    const TImageEditOperation::TResult edit =
        TImageEditOperation(proc, QStringLiteral("Resample %1,%2").arg(w).arg(h)).Run([&] {
            bmp->AssignTaking(result.get());
            return bmp->Width() == w && bmp->Height() == h;
        });
    if (edit != TImageEditOperation::TResult::Done)
        return TResampleOutcome::NoRoom;
    viewer_->ForgetReducedSize();
    proc.UpdateAttached();
    return TResampleOutcome::Done;
}

void TResizeImage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Cancel, Esc and the title bar's close button all come here. During a resample this only sets the
// flag; BntOKClick closes the dialog once RunResample has returned Cancelled.
void TResizeImage::reject()
{
    if (resampling_) {
        cancel_ = true;
        return;
    }
    QDialog::reject();
}

// True says that the dialog was opened, not that the picture changed: a cancel gives true as well.
bool ShowResizeDialog(TToolWindowHost& viewer)
{
    TIEBitmap* bmp = viewer.VaruzIr() ? viewer.VaruzIr()->GetIEBitmap() : nullptr;
    if (!bmp || viewer.VaruzIr()->IsEmpty() || (viewer.Host() && viewer.Host()->LockedMode()))
        return false;
    GuardHandler(lcToolWindows(), "ShowResizeDialog", [&] {
        TResizeImage dialog(&viewer, DialogOwnerWindow(viewer.FrameWidget()));
        dialog.exec();
    });
    return true;
}
