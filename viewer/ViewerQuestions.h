// The questions the frame's owned objects put to the user, through the frame's dialogs.
// Implemented by the frame.
#pragma once

#include <QString>

#include <cstdint>

class QDialog;
class QWidget;
class TOpenVaruzIrDialog;
class TSaveVaruzIrDialog;

class TViewerQuestions {
public:
    // The owner of the frame's dialogs.
    virtual QWidget* DialogOwner() = 0;
    // The program's message box; returns the modal result.
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons) = 0;
    // The destination folder for a copy (mode 0) or move (1), empty when cancelled.
    virtual QString RunCopyMoveDialog(int32_t mode, const QString& fileName) = 0;
    // The new name, oldName when cancelled.
    virtual QString AskRenameName(const QString& oldName) = 0;
    virtual int RunPropertiesWindow(QDialog& window) = 0;
    // True when the user confirmed a name (dialog.FileName()).
    virtual bool RunSaveDialog(TSaveVaruzIrDialog& dialog) = 0;
    // True when the user chose a file.
    virtual bool ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog) = 0;

protected:
    ~TViewerQuestions() = default;
};
