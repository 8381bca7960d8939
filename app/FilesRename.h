// The rename window: the file's old name and an edit for the new one, with the extension shown
// or hidden. OK applies the name rules (an empty name, a name without a body and an extension
// that is not browsable are refused; another browsable extension asks first) and leaves the
// accepted name in NewName; cancelling leaves NewName equal to OldName.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class TProgramSettings;

class TFilesRename : public QDialog {
    Q_OBJECT
public:
    TFilesRename(QWidget* owner, TProgramSettings* settings, const QStringList& extensionList);

    QString OldName;
    QString NewName;

    QLabel* Label_oldName = nullptr;
    QLineEdit* newNameEdit = nullptr;
    QCheckBox* ChkExtension = nullptr;

    void ChkExtensionClick();
    void BntOKClick();

protected:
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons);
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    TProgramSettings* settings_;
    QStringList extensions_;
};
