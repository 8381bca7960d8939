// The save-picture dialog of Save As: a file dialog with the writable formats, the format
// options of the chosen format and the "Update file timestamp" box.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class TVaruzIrIO;

struct TSaveAsRequest {
    QString Title;
    // Entries "description|patterns|description|patterns..."; patterns joined by ";".
    QString Filter;
    int32_t FilterIndex = 0;
    QString FileName;  // proposed: folder and name
    bool ConfirmOverwrite = true;
    bool ShowTimestampBox = false;
    bool UpdateTimestamp = true;  // the box's state, in and out
    TVaruzIrIO* IO = nullptr;     // its options dialog edits this component's parameters
    QString Chosen;               // set on accept
    bool ExtensionAdded = false;  // Chosen got the format's extension after the dialog's own check
    // A box that switches the proposed name between two candidates (Crop to File's "_cr").
    bool ShowAddCrBox = false;
    QString AddCrCaption;
    bool AddCr = false;         // the box's state, in and out
    QString PlainName, CrName;  // the two candidate names, without folder
};

// The descriptions and the patterns of a filter text, in order.
QStringList SaveFilterDescriptions(const QString& filter);
QStringList SaveFilterPatterns(const QString& filter);
// The file type id of a writable extension (".jpg" form, any case); 0 when none.
int32_t SaveFileTypeOfExtension(const QString& extension);
// name with the extension of the filter entry's first pattern when its own extension is not
// one of that entry's patterns.
QString ApplyFilterExtension(const QString& name, const QString& filter, int32_t index);

// Runs the dialog modally over owner; true when the user accepted a name.
bool ExecSaveAsDialog(QWidget* owner, TSaveAsRequest& request);
