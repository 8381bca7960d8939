/*
 * Asks for a new file name and checks it before the dialog closes, without renaming anything
 * itself. OldName must be set before the dialog is shown, since showEvent fills the fields from
 * it. OK sends the text through CheckNewFileName, and an accepted name is left in NewName for the
 * caller. The state of the extension box is read from the settings on showing and written back on
 * closing.
 */
#include "app/FilesRename.h"

#include "app/MyMessager.h"
#include "app/SharedUtils.h"
#include "app/TProgramSettings.h"
#include "viewer/FileOperations.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFilesRename::TFilesRename(QWidget* owner, TProgramSettings* settings, const QStringList& extensionList)
    : QDialog(owner), settings_(settings), extensions_(extensionList)
{
    setWindowTitle(QStringLiteral("Rename"));
    Label_oldName = new QLabel(QStringLiteral("Old name:"), this);
    newNameEdit = new QLineEdit(this);
    ChkExtension = new QCheckBox(QStringLiteral("Show extension"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("File Name:"), Label_oldName);
    form->addRow(QStringLiteral("Rename to:"), newNameEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ChkExtension);
    layout->addWidget(buttons);
    // The clicked signal comes only from the user, not from setChecked, which is why showEvent
    // calls the handler itself.
    connect(ChkExtension, &QCheckBox::clicked, this, &TFilesRename::ChkExtensionClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFilesRename::BntOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int32_t TFilesRename::AskUser(const QString& text, int32_t dlgType, uint16_t buttons)
{
    TMyMessager messager;
    return messager.ShowMessageBox(text, dlgType, buttons, 0, this);
}

void TFilesRename::showEvent(QShowEvent* event)
{
    resize(ScaleByDpi(369), ScaleByDpi(107));
    Label_oldName->setText(OldName);
    ChkExtension->setChecked(settings_ && settings_->ShowExtensionInRename);
    newNameEdit->setText(NewName);
    ChkExtensionClick();
    newNameEdit->setFocus();
    QDialog::showEvent(event);
}

void TFilesRename::ChkExtensionClick()
{
    const int dot = int(OldName.lastIndexOf(QLatin1Char('.')));
    // Only the last extension is hidden: "a.tar.gz" shows as "a.tar". A name without a dot (-1) or
    // with its only dot in front (0), such as ".profile", is shown whole.
    newNameEdit->setText(ChkExtension->isChecked() || dot <= 0 ? OldName : OldName.left(dot));
    newNameEdit->selectAll();
}

void TFilesRename::BntOKClick()
{
    QString error;
    bool confirm = false;
    const QString name = CheckNewFileName(OldName, newNameEdit->text(), ChkExtension->isChecked(), extensions_, error, confirm);
    // An empty result means the name was refused, with the reason in error. The dialog stays open
    // for another try.
    if (name.isEmpty()) {
        AskUser(error, mtError, mbOK);
        return;
    }
    // Any answer but Yes returns to the dialog with the typed text intact.
    if (confirm && AskUser(QStringLiteral("File extension has been changed, are you sure?"), mtConfirmation,
                           mbYes | mbNo) != mrYes)
        return;
    NewName = name;
    accept();
}

void TFilesRename::done(int result)
{
    // Both accept and reject end here, so the state of the box is remembered after Cancel too.
    if (settings_)
        settings_->ShowExtensionInRename = ChkExtension->isChecked();
    QDialog::done(result);
}
