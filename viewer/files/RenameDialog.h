// The rename window: asks for a new name of the current file. The extension box decides
// whether the name is edited with or without its extension; a name typed without its
// extension keeps the old one, and a changed extension must be one the viewer browses and is
// confirmed first. A name that would hide the file (a leading dot) is refused.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The outcome of checking a typed name.
enum class TRenameVerdict { Accept, Empty, NoBody, Hidden, NotPlain, UnsupportedExtension, ConfirmExtension };
struct TRenameCheck {
    TRenameVerdict Verdict = TRenameVerdict::Accept;
    QString Name;  // the name to take (Accept, ConfirmExtension)
};
// The extension of a name with its dot ("photo.jpg" ".jpg"), empty without one.
QString RenameExtensionOf(const QString& name);
// Checks input (untrimmed) against the old name; extensions lists the browsable extensions
// upper case with the dot.
TRenameCheck CheckRenameInput(const QString& oldName, const QString& input, bool showExtension,
                              const QStringList& extensions);

class TFilesRename : public QDialog {
    Q_OBJECT
public:
    explicit TFilesRename(QWidget* parent = nullptr);

    // The current file name without folder.
    QString OldName;
    // In: the name offered; out: the accepted name (equal to OldName when cancelled).
    QString NewName;
    // The browsable extensions (the viewer's list when empty).
    QStringList ExtensionList;

    QLabel* Label_oldName = nullptr;
    QLineEdit* newNameEdit = nullptr;
    QCheckBox* ChkExtension = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;

    void ChkExtensionClick();
    void BntOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // Asks through the program's message box; answers the modal result.
    virtual int32_t Ask(const QString& text, int32_t dlgType, uint16_t buttons);

private:
    bool shown_ = false;
};
