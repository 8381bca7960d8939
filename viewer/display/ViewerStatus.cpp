// What the frame tells the user about the shown picture outside the picture itself: the title
// line, the info labels, the main window's position box, zoom box and status bar, the window
// caption and the full-screen title; also the "Processing ..." notice. What reaches the picture's
// file or the settings drops its own failures: none of this may stop a show.
#include "viewer/display/ViewerStatus.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/input/CursorControl.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"

#include "viewer/display/StatusTexts.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/SystemHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerLog.h"
#include "views/ImageViewInput.h"
#include "io/IEFormats.h"
#include "views/ImageView.h"
#include "views/ImageViewInput.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaObject>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

const QString kViewerProgramTitle = QStringLiteral("Korvahlen Plinder 3.3");

namespace {

// The name after the last folder separator, as a person reads it.
QString FileNamePart(const QString& path)
{
    return ShownFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

QString IntText(int64_t value)
{
    return QString::number(value);
}

// Qt reads "[*]" in a window title as the unsaved-changes marker and drops it; doubled, it
// stays as written.
QString EscapeTitleMarker(QString title)
{
    return title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

QString UnescapeTitleMarker(QString title)
{
    return title.replace(QLatin1String("[*][*]"), QLatin1String("[*]"));
}

}  // namespace

QString FormatGroupedNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    QString text = QString::number(std::fabs(value), 'f', decimals);
    const bool negative = value < 0 && text.toDouble() != 0;
    QString separator = QLocale().groupSeparator();
    if (separator.isEmpty() || separator == QLatin1String("."))
        separator = QStringLiteral(" ");
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = text.size();
    for (qsizetype i = point - 3; i > 0; i -= 3)
        text.insert(i, separator);
    return negative ? QLatin1Char('-') + text : text;
}

int64_t SizeInKB(int64_t bytes)
{
    return bytes > 0 ? (bytes - 1) / 1024 + 1 : 0;
}

QString FullScreenTitleFor(int32_t width, const QString& caption)
{
    if (width >= 1024)
        return caption;
    if (width >= 800)
        return kViewerProgramTitle;
    return {};
}

TViewerStatus::TViewerStatus(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerPeers& peers)
    : surface_(surface), modes_(modes), shown_(shown), peers_(peers)
{
    processingPanel_ = new QLabel(QStringLiteral("Processing ..."), surface_.FrameWidget());
    processingPanel_->setObjectName(QStringLiteral("InnerProcessingPanel"));
    processingPanel_->setTextFormat(Qt::PlainText);
    processingPanel_->setAlignment(Qt::AlignCenter);
    processingPanel_->setFrameShape(QFrame::Box);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    processingPanel_->setFont(font);
    QPalette pal = processingPanel_->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 200));
    pal.setColor(QPalette::WindowText, Qt::black);
    processingPanel_->setPalette(pal);
    processingPanel_->setAutoFillBackground(true);
    processingPanel_->setFixedSize(ScaleByDpi(185), ScaleByDpi(22));
    processingPanel_->hide();
    // Clicks, double clicks and wheel turns on the notice are meant for the picture beneath it.
    processingPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_.View()->installEventFilter(this);
    surface_.View()->OnViewChange = [this](TVaruzIrView* sender, int32_t change) { VaruzIrViewChange(sender, change); };
}

TMainWindowHost* TViewerStatus::Host() const
{
    return surface_.Host();
}

void TViewerStatus::UpdateStatusLine()
{
    if (Host())
        Host()->UpdateCommandStates();
    // A note about another picture's file goes with that picture.
    if (!fileNote_.isEmpty() && fileNotePath_ != shown_.Shown().CurrentFile)
        ShowFileNote({}, {});
    TIOParamsVals& p = surface_.View()->GetIO()->Params();
    TIEBitmap* bmp = surface_.View()->GetIEBitmap();
    if (shown_.Shown().LoadInProgress) {
        // The picture on screen stays until the next one comes, but the full size of a reduced
        // copy has already been let go: the size recorded when it was shown stands.
    } else if (peers_.Prefetch().OriginalWidth() >= 1) {
        shown_.SetInfoSize(peers_.Prefetch().OriginalWidth(), peers_.Prefetch().OriginalHeight());
    } else if (shown_.Shown().LoadFailed || shown_.Shown().ShownFile.isEmpty()) {
        // The placeholder picture of a file that could not be read is no size of that file.
        shown_.SetInfoSize(0, 0);
    } else {
        shown_.SetInfoSize(bmp ? bmp->Width() : 0, bmp ? bmp->Height() : 0);
    }
    const QString w = IntText(shown_.Shown().InfoWidth), h = IntText(shown_.Shown().InfoHeight);
    const QString mp = FormatGroupedNumber(double(shown_.Shown().InfoWidth) * double(shown_.Shown().InfoHeight) / 1000000.0, 2);
    const QString kb = FormatGroupedNumber(double(SizeInKB(shown_.Shown().CurrentFileSize)), 0);
    const int32_t count = shown_.Files().count();
    // Everything here speaks of the file on screen. While the window reads the next one its
    // position has moved on already, but its picture, size and date are still to come.
    const QString& file = shown_.Shown().ShownFile;
    const int32_t shownIndex = file == shown_.Shown().CurrentFile ? shown_.Shown().CurrentIndex
                                                                  : shown_.Files().indexOf(PathToAnsiKey(file));
    // A list that holds the shown entry. An index of -1 is no position, also in an empty list.
    const bool listed = shownIndex >= 0 && count >= shownIndex + 1;
    const QString index = IntText(int64_t(shownIndex) + 1), total = IntText(count);

    if (file.isEmpty()) {
        titleText_.clear();
        titleIsUnicode_ = false;
    } else {
        const QString name = FileNamePart(file);
        if (!listed) {
            titleText_ = QLatin1Char(' ') + name;
        } else {
            const QString position = QStringLiteral("[ ") + index + QStringLiteral(" / ") + total + QStringLiteral(" ]");
            const QString dims = QStringLiteral("( ") + w + QStringLiteral(" x ") + h + QStringLiteral(" = ") + mp +
                                 QStringLiteral("MP  ,  ") + kb + QStringLiteral("KB )  ") + position;
            // A file that gave no picture is named by the format its content declares.
            const bool failed = shown_.Shown().LoadFailed;
            const QString& declared = shown_.Shown().FileTypeText;
            if (failed || p.FILETYPE == 0)
                titleText_ = QLatin1Char(' ') + name + QStringLiteral(" ( ") +
                            (failed && !declared.isEmpty() ? declared : QStringLiteral("Unknown Format")) +
                            QStringLiteral(", ") + kb + QStringLiteral("KB )  ") + position;
            else if (p.FILETYPE == ioGIF && p.GIF_IMAGECOUNT > 1)
                titleText_ = QLatin1Char(' ') + name + QStringLiteral(" { ") + IntText(int64_t(p.GIF_IMAGEINDEX) + 1) +
                            QStringLiteral(" of ") + IntText(p.GIF_IMAGECOUNT) + QStringLiteral(" }  ") + dims;
            else
                titleText_ = QLatin1Char(' ') + name + QStringLiteral("  ") + dims;
        }
        titleIsUnicode_ = HasNonAnsiChars(file);
    }

    if (peers_.InfoDisplayMade()) {
        QString info;
        if (!file.isEmpty()) {
            info = FileNamePart(file);
            if (listed)
                info += QStringLiteral("   [ ") + index + QStringLiteral(" / ") + total + QStringLiteral(" ]");
        }
        peers_.InfoDisplay().FileNameLabel()->setText(info);
        QLabel* printSize = peers_.InfoDisplay().PrintSizeLabel();
        QLabel* attributes = peers_.InfoDisplay().AttributesLabel();
        if (p.FILETYPE != 0 && p.DPIX > 0 && p.DPIY > 0) {
            const bool cm = surface_.ProgramSettings()->DefaultUnit != 0;
            const double factor = cm ? 2.54 : 1.0;
            printSize->setText(FormatGroupedNumber(shown_.Shown().InfoWidth * factor / p.DPIX, 2) + QStringLiteral(" x ") +
                               FormatGroupedNumber(shown_.Shown().InfoHeight * factor / p.DPIY, 2) + QLatin1Char(' ') +
                               (cm ? QStringLiteral("cm") : QStringLiteral("inches")) + QStringLiteral(" ,   DPI: ") +
                               IntText(p.DPIX) + QStringLiteral(" x ") + IntText(p.DPIY));
            attributes->setText(w + QStringLiteral(" x ") + h + QStringLiteral(" (") + mp + QStringLiteral("MP)") +
                                QStringLiteral("   ") + IntText(int64_t(p.BITSPERSAMPLE) * p.SAMPLESPERPIXEL) +
                                QStringLiteral("bit"));
        } else {
            printSize->clear();
            attributes->clear();
        }
    }

    if (!Host() || Host()->Viewer() != surface_.FrameWidget())
        return;
    QLabel* const panels[4] = {Host()->StatusPanel(0), Host()->StatusPanel(1), Host()->StatusPanel(2),
                               Host()->StatusPanel(3)};
    QLineEdit* fileId = Host()->FileIDLabel();
    if (!file.isEmpty()) {
        if (fileId) {
            fileId->setText(listed ? index + QStringLiteral(" / ") + total : QString());
            if (!fileId->isEnabled())
                fileId->setEnabled(true);
        }
        if (panels[0])
            panels[0]->setText(w + QStringLiteral(" x ") + h + QStringLiteral(" = ") + mp + QStringLiteral(" MP"));
        if (panels[1])
            panels[1]->setText(kb + QStringLiteral(" KB"));
        if (panels[2])
            panels[2]->setText(shown_.Shown().FileDateText);
        if (!Host()->InFullScreen()) {
            if (fileId)
                fileId->repaint();
            if (Host()->StatusBar())
                Host()->StatusBar()->repaint();
        }
        if (panels[3])
            panels[3]->setText(QLatin1Char(' ') + file);
    } else {
        for (int i = 0; i < 4; ++i)
            if (panels[i])
                panels[i]->clear();
        if (fileId)
            fileId->clear();
    }
}

void TViewerStatus::UpdateZoomLabel()
{
    if (!Host() || Host()->Viewer() != surface_.FrameWidget() || !Host()->ZoomCombobox())
        return;
    if (Host()->ZoomComboboxTag() != 0 || shown_.Shown().CurrentFile.isEmpty())
        return;
    // A value the user is typing waits for its Return: an edit that ends meanwhile must not
    // write over it.
    QLineEdit* typed = Host()->ZoomCombobox()->lineEdit();
    const bool editing = typed && typed->hasFocus();
    if (editing && typed->text() != zoomLabel_)
        return;
    // The old value selected to be typed over: the new one is, so the next digit still replaces it.
    const bool selectedWhole = editing && !typed->text().isEmpty() && typed->selectedText() == typed->text();
    double percent = 100;
    if (surface_.GifPicture()->isHidden()) {
        percent = surface_.View()->ZoomPercent();
        TIEBitmap* bmp = surface_.View()->GetIEBitmap();
        // A reduced decode is shown enlarged: the label gives the share of the full picture.
        if (peers_.Prefetch().OriginalWidth() >= 1)
            percent = (bmp ? bmp->Width() : 0) * percent / peers_.Prefetch().OriginalWidth();
    }
    zoomLabel_ = IntText(int64_t(std::nearbyint(percent))) + QLatin1Char('%');
    Host()->ZoomCombobox()->setEditText(zoomLabel_);
    if (selectedWhole)
        typed->selectAll();
    Host()->ZoomCombobox()->repaint();
}

void TViewerStatus::ZoomBoxTextTaken()
{
    if (Host() && Host()->ZoomCombobox())
        zoomLabel_ = Host()->ZoomCombobox()->currentText();
}

void TViewerStatus::VaruzIrViewChange(TVaruzIrView* sender, int32_t change)
{
    Q_UNUSED(sender);
    Q_UNUSED(change);
    if (!Host() || !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrViewChange", [&] {
        // A zoom or scroll by key moves the picture under a still mouse: the cursor follows
        // (the hand where the picture now scrolls, the magnifier where it fits). Not while it
        // is hidden in full screen, a button is held or a drag runs.
        const TCursor cursor = surface_.View()->Cursor();
        const bool hidden = cursor == crNone && surface_.ProgramSettings()->AutoHideMouseCursorInFullScreen && Host()->InFullScreen();
        if (!hidden && !shown_.Shown().ViewBusy && cursor != crMyCloseHand)
            peers_.CursorControl().UpdateMouseCursor(false, -1, -1);
        UpdateZoomLabel();
        // A swap of the full-resolution picture waits until the view has been still a moment.
        peers_.Prefetch().PostponeSwap();
    });
}

void TViewerStatus::ShowProcessingPanel(bool show)
{
    if (!processingPanel_)
        return;
    QLabel* panel = processingPanel_;
    if (show) {
        if (panel->parentWidget() != surface_.Panel())
            panel->setParent(surface_.Panel());
        CentreProcessingPanel();
        panel->show();
        panel->raise();
        panel->repaint();
    } else {
        // Back under the frame, so that it never covers a window of another parent.
        panel->hide();
        panel->move(0, 0);
        if (panel->parentWidget() != surface_.FrameWidget()) {
            panel->setParent(surface_.FrameWidget());
            panel->hide();
        }
        // A notice shown over the progress puts its caption back once hidden: then the progress
        // shows again, or the panel gets its own caption back.
        if (!progressShown_.isEmpty())
            QMetaObject::invokeMethod(panel, [this] { ApplyProgressNotice(); }, Qt::QueuedConnection);
    }
}

void TViewerStatus::CentreProcessingPanel()
{
    QLabel* panel = processingPanel_;
    panel->move(int(std::nearbyint((surface_.View()->width() - panel->width()) / 2.0)),
                int(std::nearbyint((surface_.View()->height() - panel->height()) / 2.0)));
}

bool TViewerStatus::eventFilter(QObject* watched, QEvent* event)
{
    // Not isVisible: when full screen takes the view over, the panel is hidden with its window
    // and the view's new size comes before it shows again.
    if (watched == surface_.View() && event->type() == QEvent::Resize && processingPanel_ &&
        processingPanel_->parentWidget() == surface_.Panel() && !processingPanel_->isHidden())
        CentreProcessingPanel();
    return QObject::eventFilter(watched, event);
}

void TViewerStatus::ShowProgressNotice(const QString& text)
{
    progress_ = text;
    ApplyProgressNotice();
}

void TViewerStatus::ShowFileNote(const QString& path, const QString& text)
{
    QStatusBar* bar = Host() && Host()->Viewer() == surface_.FrameWidget() ? Host()->StatusBar() : nullptr;
    if (bar && !fileNote_.isEmpty() && bar->currentMessage() == fileNote_)
        bar->clearMessage();
    fileNote_ = text;
    fileNotePath_ = text.isEmpty() ? QString() : path;
    if (bar && !text.isEmpty())
        bar->showMessage(text);
}

void TViewerStatus::ShowFileWait(const QString& path)
{
    const QString text =
        path.isEmpty() ? QString()
                       : QStringLiteral("Waiting for %1: another program is still writing it ...").arg(FileNamePart(path));
    if (text == fileWait_)
        return;
    if (fileWait_.isEmpty() != text.isEmpty())
        surface_.View()->HoldWaitCursor(!text.isEmpty());
    fileWait_ = text;
    QStatusBar* bar = Host() && Host()->Viewer() == surface_.FrameWidget() ? Host()->StatusBar() : nullptr;
    if (bar && !fileWaitMessage_.isEmpty() && bar->currentMessage() == fileWaitMessage_)
        bar->clearMessage();
    fileWaitMessage_.clear();
    if (bar && !text.isEmpty() && !Host()->InFullScreen()) {
        bar->showMessage(text);
        fileWaitMessage_ = text;
    }
    ApplyProgressNotice();
}

void TViewerStatus::ApplyProgressNotice()
{
    QLabel* panel = processingPanel_;
    if (!panel)
        return;
    const QString& notice = !fileWait_.isEmpty() && Host() && Host()->InFullScreen() ? fileWait_ : progress_;
    const bool ours = !progressShown_.isEmpty() && panel->text() == progressShown_;
    if (notice.isEmpty()) {
        if (ours) {
            progressShown_.clear();
            ShowProcessingPanel(false);
            panel->setText(panelCaption_);
            panel->setFixedWidth(panelWidth_);
        }
        return;
    }
    if (panel->isVisible() && !ours)
        return;
    if (progressShown_.isEmpty()) {
        panelCaption_ = panel->text();
        panelWidth_ = panel->width();
    }
    // As wide as the text needs, up to the view's width; a longer name loses its middle. The
    // letters' width is fractional: rounded down, it would cut a text that has room.
    const QFontMetricsF fm(panel->font());
    const int pad = int(std::ceil(fm.averageCharWidth() * 4));
    const int room = std::max(panelWidth_, surface_.View()->width() - 2 * pad);
    const int width = std::clamp(int(std::ceil(fm.horizontalAdvance(notice))) + pad, panelWidth_, room);
    const QString shown = fm.elidedText(notice, Qt::ElideMiddle, width - pad);
    if (ours && panel->isVisible() && shown == progressShown_ && panel->width() == width)
        return;
    progressShown_ = shown;
    panel->setFixedWidth(width);
    panel->setText(shown);
    ShowProcessingPanel(true);
}

void TViewerStatus::UpdateWindowCaption()
{
    QString title = kViewerProgramTitle;
    // In an archive the caption names the archive, not the member.
    if (modes_.ArchiveMode() && !peers_.ArchiveBrowsing().ArchivePath().isEmpty())
        title = FileNamePart(peers_.ArchiveBrowsing().ArchivePath()) + QStringLiteral(" - ") + kViewerProgramTitle;
    else if (!shown_.Shown().ShownFile.isEmpty())
        title = FileNamePart(shown_.Shown().ShownFile) + QStringLiteral(" - ") + kViewerProgramTitle;
    if (!Host() || Host()->Viewer() != surface_.FrameWidget())
        return;
    Host()->Window()->setWindowTitle(EscapeTitleMarker(title));
    if (Host()->InFullScreen() && Host()->MenuPanel() && Host()->MenuPanel()->isVisible())
        UpdateFullScreenTitle();
}

void TViewerStatus::UpdateFullScreenTitle()
{
    if (!Host() || !Host()->InFullScreen() || !Host()->FullScreenWindow() || !Host()->TopMenuPanelCaption() || !Host()->MenuPanel())
        return;
    // In full screen the menu panel lives in the full-screen window: its window is that one.
    const int32_t width = Host()->MenuPanel()->window()->width();
    Host()->TopMenuPanelCaption()->setText(FullScreenTitleFor(width, UnescapeTitleMarker(Host()->Window()->windowTitle())));
}
