#include "output/PrinterChoice.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// The entry chosen last in this run; a new choice starts from the printer's own defaults.
int32_t& RememberedIndex()
{
    static int32_t index = -1;
    return index;
}

// Enough for a sharp print without a page picture of hundreds of megapixels.
constexpr int kPdfResolution = 300;

}  // namespace

const QString TPrinterChoice::kPdfPrinterName = QStringLiteral("Print to PDF file");

TPrinterChoice::TPrinterChoice(QPrinter& printer) : printer_(printer)
{
    Refresh();
}

void TPrinterChoice::Refresh()
{
    names_ = QPrinterInfo::availablePrinterNames();
    names_ << kPdfPrinterName;
}

int32_t TPrinterChoice::CurrentIndex() const
{
    if (printer_.outputFormat() == QPrinter::PdfFormat)
        return Count() - 1;
    const qsizetype i = names_.indexOf(printer_.printerName());
    return i >= 0 && i < Count() - 1 ? int32_t(i) : -1;
}

bool TPrinterChoice::Select(int32_t index, bool landscape)
{
    if (index < 0 || index >= Count())
        return false;
    const bool fresh = index != RememberedIndex();
    if (IsPdf(index)) {
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setResolution(kPdfResolution);
        if (fresh)
            printer_.setPageSize(QPageSize(QPrinterInfo::defaultPrinter().isNull()
                                               ? printer_.pageLayout().pageSize()
                                               : QPrinterInfo::defaultPrinter().defaultPageSize()));
        // The whole sheet is the printable area; the window's margins do the rest.
        printer_.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    } else {
        printer_.setOutputFormat(QPrinter::NativeFormat);
        printer_.setPrinterName(names_[index]);
        if (fresh) {
            const QPrinterInfo info(printer_);
            if (!info.isNull())
                printer_.setPageSize(info.defaultPageSize());
            printer_.setCopyCount(1);
        }
    }
    RememberedIndex() = index;
    SetLandscape(landscape);
    return true;
}

void TPrinterChoice::SetLandscape(bool landscape)
{
    printer_.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TPrinterChoice::Landscape() const
{
    return printer_.pageLayout().orientation() == QPageLayout::Landscape;
}
