// The size at which the program's file dialogs open.
#pragma once

class QFileDialog;

// Makes a file dialog of Qt's own (not the desktop's) open wide enough to show its list's
// columns (name, size, type, date) and its file-type line whole: when it shows, the columns
// get the width of the texts the list writes into them, and the dialog grows to hold them,
// within the screen. Call before running the dialog.
void FitFileDialogToItsColumns(QFileDialog& dialog);
