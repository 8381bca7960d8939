// The printers the print window offers: the system's printers and, always, printing into a PDF
// file, so that printing works where no printer is installed. Choosing one sets up the printer
// object that the print window previews and prints with.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QPrinter;

class TPrinterChoice {
public:
    explicit TPrinterChoice(QPrinter& printer);

    static const QString kPdfPrinterName;

    // Reads the system's printers again.
    void Refresh();
    const QStringList& Names() const { return names_; }
    int32_t Count() const { return int32_t(names_.size()); }
    bool IsPdf(int32_t index) const { return index == Count() - 1; }
    // The entry the printer object is set to now; -1 when none of the list.
    int32_t CurrentIndex() const;
    // Sets the printer object to entry index and its orientation; a printer other than the one
    // chosen last in this run starts from its own defaults. False for an index out of range.
    bool Select(int32_t index, bool landscape);
    void SetLandscape(bool landscape);
    bool Landscape() const;
    QPrinter& Printer() const { return printer_; }

private:
    QPrinter& printer_;
    QStringList names_;
};
