/*
 * Runs a modal histogram dialog over the viewer's current picture. ShowHistogram makes a copy of
 * limited size, hands it to the histogram control and blocks until the window closes, while the
 * colour count goes back to the viewer's own bitmap. Channel and window size pass from one opening
 * to the next through a static record: done writes it, and ShowHistogram and FormShow read it.
 */
#include "toolwindows/HistogramWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "shell/MainWindowHost.h"
#include "shell/ProgramWindow.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "toolwindows/HistogramBox.h"
#include "toolwindows/ToolWindowText.h"
#include "toolwindows/ToolWindowsLog.h"
#include "shell/ToolWindowHost.h"
#include "views/ImageView.h"

namespace {
// What the window keeps between openings in this process.
struct THistogramMemory {
    // Row of ComboBox1, not a channel flag.
    int32_t Channel = 0;
    int32_t ClientWidth = 0, ClientHeight = 0;  // 0: the scaled default
};
THistogramMemory& Memory()
{
    static THistogramMemory m;
    return m;
}
}  // namespace

THistogramWin::THistogramWin(TToolWindowHost* viewer, QWidget* owner) : QDialog(owner), viewer_(viewer)
{
    setWindowTitle(QStringLiteral("Histogram"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* panel2 = new QFrame(this);
    panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* pl = new QVBoxLayout(panel2);
    pl->setContentsMargins(2, 2, 2, 2);
    HistogramBox1 = new THistogramBox(panel2);
    HistogramBox1->SetBackground(0xC0C0C0);
    HistogramBox1->SetLabels(hlHorizontal);
    HistogramBox1->SetCompBar(false);
    pl->addWidget(HistogramBox1);
    root->addWidget(panel2, 1);

    auto* panel1 = new QWidget(this);
    panel1->setFixedHeight(36);
    auto* bl = new QHBoxLayout(panel1);
    bl->setContentsMargins(4, 0, 4, 0);
    bl->addWidget(new QLabel(QStringLiteral("Channel:"), panel1));
    ComboBox1 = new QComboBox(panel1);
    // The order must match kKinds in ComboBox1Change, and the remembered Channel is a row in it
    // too.
    ComboBox1->addItems({QStringLiteral("Luminosity"), QStringLiteral("RGB"), QStringLiteral("Red"),
                         QStringLiteral("Green"), QStringLiteral("Blue")});
    bl->addWidget(ComboBox1);
    LBLOldColors = new QLabel(panel1);
    bl->addWidget(LBLOldColors, 1);
    BntNumOfColors = new QPushButton(QStringLiteral("Number of Colors"), panel1);
    BntClose = new QPushButton(QStringLiteral("Close"), panel1);
    bl->addWidget(BntNumOfColors);
    bl->addWidget(BntClose);
    root->addWidget(panel1);

    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, false);
    // Connected after the items are added, so filling the box does not trigger a redraw.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(BntNumOfColors, &QPushButton::clicked, this, [this] { BntNumOfColorsClick(); });
    connect(BntClose, &QPushButton::clicked, this, [this] { reject(); });
}

THistogramWin::~THistogramWin() = default;

void THistogramWin::showEvent(QShowEvent* e)
{
    // Only the first show sets size and position; a later one keeps what the user has chosen.
    if (!shown_)
        FormShow();
    QDialog::showEvent(e);
}

void THistogramWin::FormShow()
{
    shown_ = true;
    const THistogramMemory& m = Memory();
    const int w = m.ClientWidth > 0 ? m.ClientWidth : ScaleByDpi(516);
    const int h = m.ClientHeight > 0 ? m.ClientHeight : ScaleByDpi(280);
    resize(w, h);
    CenterFormOnMainMonitor(this);
    // Draws the first graph. The change signal can't be relied on for this: preselecting row 0,
    // already current, emits nothing, and another row is selected before the bitmap is attached.
    ComboBox1Change();
}

void THistogramWin::ComboBox1Change()
{
    static constexpr THistogramKind kKinds[] = {hkGray, hkRGB, hkRed, hkGreen, hkBlue};
    const int i = ComboBox1->currentIndex();
    if (i >= 0 && i < 5)
        HistogramBox1->SetHistogramKind(kKinds[i]);
    // SetHistogramKind redraws only when the kind differs, and attaching a bitmap doesn't redraw
    // at all, so the recount is requested here in every case.
    HistogramBox1->Update();
    HistogramBox1->repaint();
}

void THistogramWin::BntNumOfColorsClick()
{
    // Both buttons are disabled before processEvents, which delivers pending input: a queued click
    // could otherwise start a second count or close the window during this one.
    BntNumOfColors->setEnabled(false);
    BntClose->setEnabled(false);
    LBLOldColors->setText(QStringLiteral("Calculating..."));
    LBLOldColors->repaint();
    QCoreApplication::processEvents();
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowWaitCursor();
    // Stays 0 when there is no view or no bitmap, and the label then shows zero colours.
    int32_t n = 0;
    GuardHandler(lcToolWindows(), "BntNumOfColorsClick", [&] {
        if (CountView && CountView->GetIEBitmap()) {
            // A component of its own over the full picture: no selection narrows the count.
            TVaruzIrProc proc;
            proc.AttachIEBitmap(CountView->GetIEBitmap());
            n = proc.CountColors();
        }
    });
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowDefaultCursor();
    BntNumOfColors->setEnabled(true);
    BntClose->setEnabled(true);
    LBLOldColors->setText(ThousandsText(n) + QStringLiteral(" colors"));
}

// QDialog routes both accept and reject through here, so the Close button and Escape save the
// state as well. width and height exclude the window frame, which matches the resize in FormShow.
void THistogramWin::done(int r)
{
    THistogramMemory& m = Memory();
    m.ClientWidth = width();
    m.ClientHeight = height();
    m.Channel = ComboBox1->currentIndex();
    QDialog::done(r);
}

std::unique_ptr<TIEBitmap> HistogramSourceCopy(TIEBitmap* image)
{
    auto copy = std::make_unique<TIEBitmap>();
    const int32_t w = image->Width(), h = image->Height();
    if (w < 1024 && h < 768) {
        copy->Assign(image);
        return copy;
    }
    // The smaller factor makes both sides fit: 3000 x 500 gives min(0.341, 1.536) and becomes 1024
    // x 171. One side has reached its limit here, so the factor is at most 1 and nothing is
    // enlarged. Both sides must be above zero.
    const double scale = std::min(1024.0 / w, 768.0 / h);
    // A very long, thin picture could round to 0 on its short side: 20000 x 5 scales to a height
    // of 0.256, raised to 1.
    const int32_t nw = std::max(1, int32_t(std::nearbyint(w * scale)));
    const int32_t nh = std::max(1, int32_t(std::nearbyint(h * scale)));
    if (copy->Allocate(nw, nh, image->PixelFormat()))
        IEResampleWithAlpha(image, copy.get(), rfNone);
    return copy;
}

bool ShowHistogram(TToolWindowHost& viewer)
{
    TIEBitmap* image = viewer.VaruzIr() ? viewer.VaruzIr()->GetIEBitmap() : nullptr;
    if (!image || viewer.VaruzIr()->IsEmpty())
        return false;
    if (!GuardHandler(lcToolWindows(), "ShowHistogram", [&] {
        viewer.ApplyPendingProfile();
        if (viewer.Host())
            viewer.Host()->ShowWaitCursor();
        viewer.ShowProcessingPanel(true);
        THistogramWin window(&viewer, DialogOwnerWindow(viewer.FrameWidget()));
        if (!viewer.CurrentFile().isEmpty())
            window.setWindowTitle(QStringLiteral("Histogram - ") + QFileInfo(viewer.CurrentFile()).fileName());
        const int32_t channel = Memory().Channel;
        // A remembered -1, meaning no row was selected, falls back to the first channel.
        window.ComboBox1->setCurrentIndex(channel >= 0 && channel <= 4 ? channel : 0);
        const std::unique_ptr<TIEBitmap> copy = HistogramSourceCopy(image);
        window.HistogramBox1->SetAttachedBMP(copy.get());
        window.CountView = viewer.VaruzIr();
        // The busy signs go away before exec, which does not return until the window has closed.
        viewer.ShowProcessingPanel(false);
        if (viewer.Host())
            viewer.Host()->ShowDefaultCursor();
        window.exec();
        // copy is declared after window and so destroyed first; detaching keeps the control from
        // holding a dangling pointer.
        window.HistogramBox1->SetAttachedBMP(nullptr);
    })) {
        viewer.ShowProcessingPanel(false);
    }
    return true;
}
