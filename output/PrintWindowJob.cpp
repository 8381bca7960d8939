// The print window's pages and its print job.
#include "output/PrintWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QStandardPaths>

#include <algorithm>
#include <new>

#include "printing/ImagePrinting.h"
#include "output/OutputLog.h"
#include "shell/FileDialogSize.h"
#include "shell/FileDialogTrash.h"
#include "shell/ImageHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/NumericEdits.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/OutputHost.h"
#include "output/PrintLayoutRules.h"
#include "output/PrinterChoice.h"
#include "platform/core/Streams.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

// True means the picture is taken from the viewer, not read from disk. A name that is not a
// regular file, such as an empty one, always goes that way because there is nothing to load. For
// the viewer's own file useViewerImage decides, and for another existing file it has no effect.
bool TPrintWindow::UsesViewerImage(const QString& fileName, bool useViewerImage) const
{
    // The viewer's own file is taken as the viewer shows it: its page, selection and edits.
    const bool viewerFile = !fileName.isEmpty() && fileName == host_.CurrentFile();
    return !QFileInfo(fileName).isFile() || (viewerFile && useViewerImage);
}

// Fills TempVaruzIr with the picture for one page and answers false when it ends up empty.
// pageIndex counts from 1 in the print loop and matters only when the file is read; the viewer's
// copy ignores it.
bool TPrintWindow::LoadPrintImage(const QString& fileName, int32_t pageIndex, bool useViewerImage)
{
    if (!UsesViewerImage(fileName, useViewerImage)) {
        // Cleared first, so a load that fails leaves an empty picture and not the page loaded
        // before it.
        TempVaruzIr->ClearImage();
        host_.LoadImageToView(fileName, TempVaruzIr, pageIndex);
    } else {
        TIOParamsVals& p = TempVaruzIr->GetIO()->Params();
        if (host_.CopyViewerImage(*TempVaruzIr->GetIEBitmap(), p)) {
            // The copied bitmap gets the resolution that came with the viewer's parameters,
            // because the size on paper is worked out from it.
            TempVaruzIr->SetDpi(p.DPIX, p.DPIY);
        } else {
            TempVaruzIr->ClearImage();
        }
        TempVaruzIr->Update();
    }
    TIEBitmap* b = TempVaruzIr->GetIEBitmap();
    // Transparent areas are blended onto white, the colour of the paper.
    if (b->HasAlphaChannel()) {
        FlattenAlphaOnColor(*b, 0xFFFFFF);
        TempVaruzIr->Update();
    }
    return !TempVaruzIr->IsEmpty();
}

// Answers an empty string when the dialog is dismissed, which PrintImageList takes as giving up
// the job.
QString TPrintWindow::ChoosePdfFile()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(this, QStringLiteral("Print to PDF file"), documents, QStringLiteral("PDF (*.pdf)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QDir(documents).filePath(QStringLiteral("Print.pdf")));
    FitFileDialogToItsColumns(dialog);
    SendFileDialogDeletesToTrash(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Runs the whole job in this call: settings and output file first, then one painter over all
// pages, then either the clean-up after a cancel or closing the window. Copies are repeated passes
// over the list, so two copies of A and B come out as A, B, A, B.
void TPrintWindow::PrintImageList()
{
    const int32_t count = VaruzIrMView1->GetImageCount();
    if (count == 0) {
        ShowMessage(QStringLiteral("No image is listed in the list."), mtInformation);
        return;
    }
    // The number typed is held to 1..500: 0 prints one copy, 900 prints 500.
    const int32_t copies = std::clamp(Edit8->Value(), 1, 500);
    const bool currentOnly = ChkPrintCurrentPage->isChecked();
    SavePrintSettings();
    QPrinter& printer = Printer();
    if (printers_->IsPdf(printers_->CurrentIndex())) {
        // The file is asked for only while no name is set, and before the painter begins, since
        // the printer needs its output file by then.
        if (PdfFileName.isEmpty()) {
            PdfFileName = ChoosePdfFile();
            if (PdfFileName.isEmpty())
                return;
        }
        printer.setOutputFileName(PdfFileName);
    }
    // The paper follows the window's orientation even when no preview has set it yet.
    if (landscape_ != printers_->Landscape())
        SelectPrinter(Printer_List->currentIndex());
    PBar->setValue(0);
    PBar->show();
    printer.setDocName(PrintJobTitle(QDateTime::currentDateTime(), currentOnly ? 1 : count));
    // Stays 0 if the painter cannot begin. A successful begin already opens the first page, so the
    // count then starts at 1 and grows with each newPage.
    pagesPrinted_ = 0;
    QPainter painter;
    if (!painter.begin(&printer)) {
        PBar->hide();
        ShowMessage(QStringLiteral("The printer could not start the job."), mtError);
        return;
    }
    pagesPrinted_ = 1;
    printing_ = true;
    cancel_ = false;
    Button1->setEnabled(false);
    repaint();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Read once before the loop, because events handled during the job could change the selection.
    const int32_t selected = VaruzIrMView1->SelectedImage();
    int32_t page = 0;
    for (int32_t copy = 1; copy <= copies && !cancel_; ++copy) {
        for (int32_t item = 0; item < count && !cancel_; ++item) {
            // Lets the window react during the job, which is how cancel_ can become true here. It
            // runs once per item, so a file with many pages is finished before a cancel takes
            // effect.
            QCoreApplication::processEvents();
            if (cancel_)
                break;
            if (currentOnly && item != selected)
                continue;
            // The item's delay time holds its page count, as AppendItem stores it. Printing the
            // current page only is always a single page.
            const int32_t pages = currentOnly ? 1 : std::max(1, VaruzIrMView1->GetImageDelayTime(item));
            for (int32_t k = 1; k <= pages; ++k) {
                try {
                    // When several pages of a file are printed, each is read from the file,
                    // because the viewer's copy would give the same page for every k. A single
                    // page may come from the viewer with its edits.
                    LoadPrintImage(VaruzIrMView1->GetImageFileName(item), k, currentOnly || pages == 1);
                    TLayout l = CurrentLayout(false);
                    // Each page is sized on its own: one picture too large for the paper does
                    // not enlarge the ones after it.
                    if (l.SizeMode == 0) {
                        if (TempVaruzIr->DpiX() <= 1 || TempVaruzIr->DpiY() <= 1)
                            TempVaruzIr->SetDpi(TempVaruzIr->DpiX() <= 1 ? 96 : 0, TempVaruzIr->DpiY() <= 1 ? 96 : 0);
                        TIEBitmap* b = TempVaruzIr->GetIEBitmap();
                        if (ExceedsPrintableArea(b->Width(), b->Height(), TempVaruzIr->DpiX(), TempVaruzIr->DpiY(),
                                                 printer.width(), printer.height(), printer.logicalDpiX(),
                                                 printer.logicalDpiY(), l.Left, l.Top, l.Right, l.Bottom))
                            l.SizeMode = 1;
                    }
                    if (!TempVaruzIr->IsEmpty())
                        PrintImage(*TempVaruzIr->GetIO(), &painter, l.Left, l.Top, l.Right, l.Bottom, l.Vertical,
                                   l.Horizontal, l.SizeMode, l.Width, l.Height, l.Gamma);
                } catch (const EPlinderError& e) {
                    // Only the drawing is skipped. The steps after the catch still run, so the
                    // sheet stays blank and the following pictures keep their own pages.
                    qCWarning(lcOutput) << "a page was skipped:" << e.what();
                } catch (const std::bad_alloc&) {
                    qCWarning(lcOutput) << "a page was skipped: out of memory";
                }
                if (OnPagePrinted)
                    OnPagePrinted(++page);
                // Separates the pages of one item; the last page is left to the check after the
                // loop.
                if (k < pages) {
                    printer.newPage();
                    ++pagesPrinted_;
                }
            }
            // A new page is opened only when something follows, so the job does not end on a blank
            // sheet. With 3 items and 2 copies, the last item opens one after copy 1 but not after
            // copy 2.
            if (((item < count - 1 && !currentOnly) || copy < copies) && !cancel_) {
                printer.newPage();
                ++pagesPrinted_;
            }
            PBar->setValue(PrintProgress(count, copy, item, copies));
        }
    }
    printing_ = false;
    QGuiApplication::restoreOverrideCursor();
    PBar->setValue(PBar->maximum());
    if (cancel_) {
        const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
        // If the printer cannot abort, ending the painter closes the job in the normal way.
        if (!printer.abort())
            painter.end();
        // A cancelled PDF is no document: nothing half-written is left behind.
        if (pdf)
            QFile::remove(printer.outputFileName());
        PBar->hide();
        PBar->setValue(0);
        Button1->setEnabled(true);
        cancel_ = false;
        // The preview keeps its own copy; one that came during the job is drawn now.
        printpreview();
        // A cancelled job leaves the window open for another try; only a finished one reaches
        // accept.
        return;
    }
    painter.end();
    PBar->hide();
    accept();
}

// Runs the window modally with one picture in its strip. A run function replaces exec, for a
// caller that wants to drive the window itself. The window lives on this stack frame, so run must
// not keep the pointer after it returns.
void ShowPrintWindow(TOutputHost& host, QWidget* owner, TIEBitmap* picture, const QString& fileName, int32_t pages,
                     const std::function<int(QDialog*)>& run)
{
    TPrintWindow window(host, owner);
    if (window.Printers().Count() == 0) {
        TMyMessager box;
        box.ShowMessageBox(QStringLiteral("Printer not found !"), mtError, mbOK, 0, owner);
        return;
    }
    window.AppendItem(picture, fileName, pages);
    window.VaruzIrMView1->SetSelectedImage(0);
    window.UpdateCaption();
    if (run)
        run(&window);
    else
        window.exec();
}
