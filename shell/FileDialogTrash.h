// The Delete of the program's file dialogs: Qt's own file dialog removes a file for good from
// its list's menu and with the Delete key; the program's dialogs send it to the trash instead,
// after the question the viewer's Delete asks.
#pragma once

class QFileDialog;

// Turns the dialog's Delete (its list's menu item and the Delete key in its list) into a move
// of the selected files to the trash. Call once the dialog uses its own widgets (not the
// desktop's), before running it. Where the dialog's Delete cannot be found, the dialog is made
// read-only, so that nothing deletes for good.
void SendFileDialogDeletesToTrash(QFileDialog& dialog);
