/*
 * Checks a typed file name and runs the modal window that asks for it; the file itself is not
 * touched here. The first show fills the fields from OldName, so the caller sets that before
 * exec() and reads NewName afterwards. OK sends the text through CheckRenameInput, and the verdict
 * either brings a message and leaves the window open or puts the name into NewName and closes it.
 * Accepting and cancelling both end in done(), which stores the extension box and settles NewName.
 */
#include "viewer/files/RenameDialog.h"

#include "platform/qt/FileNameBytes.h"
#include "shell/MessageBoxes.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/ProgramWindow.h"
#include "viewer/files/FileOperations.h"
#include "shell/TProgramSettings.h"
#include "viewer/files/ViewerExtensions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The folder part is cut off first, so a dot in a folder does not count: "a.b/photo" has no
// extension. Only the last dot matters: "a.tar.gz" gives ".gz".
QString RenameExtensionOf(const QString& name)
{
    const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot);
}

TRenameCheck CheckRenameInput(const QString& oldName, const QString& input, bool showExtension,
                              const QStringList& extensions)
{
    TRenameCheck r;
    // Trimmed before the tests, so spaces alone count as empty.
    QString name = input.trimmed();
    if (name.isEmpty())
        return {TRenameVerdict::Empty, {}};
    // Dots alone ("..") are no body, whatever extension would be added to them.
    if (ExtractFileBody(name).isEmpty() || name.count(QLatin1Char('.')) == name.size())
        return {TRenameVerdict::NoBody, {}};
    // A name that starts with a dot hides its file here: renamed so, the picture would vanish
    // from the folder's list and from the desktop's file windows.
    if (name.startsWith(QLatin1Char('.')))
        return {TRenameVerdict::Hidden, {}};
    // With the old name "photo.jpg" and the box off, "trip" and "trip.v2" become "trip.jpg" and
    // "trip.v2.jpg", while "trip.jpg" stays as typed. With the box on, "trip.v2" stays too and its
    // ".v2" is judged as a changed extension below.
    const QString oldExt = RenameExtensionOf(oldName);
    const QString ext = RenameExtensionOf(name);
    // Without the box shown, a typed dot belongs to the name's body.
    if (ext.isEmpty() || (!showExtension && ext != oldExt))
        name += oldExt;
    // A name is a name: a separator or ".." would move the file elsewhere.
    if (!IsPlainFileName(name))
        return {TRenameVerdict::NotPlain, {}};
    // Read again because the old extension may just have been added.
    const QString newExt = RenameExtensionOf(name);
    r.Name = name;
    // Letter case is no change: "photo.jpg" to "photo.JPG" is accepted without a question or a
    // look at the list.
    if (oldExt.compare(newExt, Qt::CaseInsensitive) != 0) {
        if (!extensions.contains(newExt.toUpper()))
            return {TRenameVerdict::UnsupportedExtension, {}};
        // Name is already filled in, but the caller may take it only after the user has agreed.
        r.Verdict = TRenameVerdict::ConfirmExtension;
    }
    return r;
}

TFilesRename::TFilesRename(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilesRename"));
    setWindowTitle(QStringLiteral("Rename"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("File Name:"), this), 0, 0);
    Label_oldName = new QLabel(QStringLiteral("Old name:"), this);
    Label_oldName->setObjectName(QStringLiteral("Label_oldName"));
    // As plain text, a file name holding something like "<b>" is shown as it is, not read as
    // markup.
    Label_oldName->setTextFormat(Qt::PlainText);
    grid->addWidget(Label_oldName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Rename to:"), this), 1, 0);
    newNameEdit = new QLineEdit(this);
    newNameEdit->setObjectName(QStringLiteral("newNameEdit"));
    grid->addWidget(newNameEdit, 1, 1);
    auto* row = new QHBoxLayout;
    ChkExtension = new QCheckBox(QStringLiteral("Show extension"), this);
    ChkExtension->setObjectName(QStringLiteral("ChkExtension"));
    ChkExtension->hide();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    row->addWidget(ChkExtension);
    row->addStretch(1);
    row->addWidget(BntOK);
    row->addWidget(BntCancel);
    grid->addLayout(row, 2, 0, 1, 2);
    // clicked comes only from the user, not from setChecked(), which is why showEvent calls
    // ChkExtensionClick itself.
    connect(ChkExtension, &QCheckBox::clicked, this, [this] { ChkExtensionClick(); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyDarkThemeToForm(this, false, false);
}

void TFilesRename::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, for instance after being hidden; filling it again
    // would wipe out what was typed. The flag is not reset, so each rename needs a new window
    // object.
    if (shown_)
        return;
    shown_ = true;
    SetFormClientSize(this, ScaleByDpi(369), ScaleByDpi(107));
    CenterFormOnMainMonitor(this);
    Label_oldName->setText(ShownFileName(OldName));
    ChkExtension->show();
    ChkExtension->setChecked(ProgramSettingsOrNull() && ProgramSettingsOrNull()->ShowExtensionInRename);
    newNameEdit->setText(ShownFileName(NewName));
    ChkExtensionClick();
    newNameEdit->setFocus();
}

// Starts the edit over from OldName, dropping what was typed, and selects it all so that the next
// key replaces it.
void TFilesRename::ChkExtensionClick()
{
    newNameEdit->setText(ShownFileName(ChkExtension->isChecked() ? OldName : ExtractFileBody(OldName)));
    newNameEdit->selectAll();
}

int32_t TFilesRename::Ask(const QString& text, int32_t dlgType, uint16_t buttons)
{
    // Without a program window or its messager, a local one asks instead, so the question still
    // appears.
    if (TMyMessager* messager = ProgramWindow() ? ProgramWindow()->ProgramMessager() : nullptr)
        return messager->ShowMessageBox(text, dlgType, buttons, 0, this);
    TMyMessager messager;
    return messager.ShowMessageBox(text, dlgType, buttons, 0, this);
}

void TFilesRename::BntOKClick()
{
    // A copy, so falling back to the viewer's list leaves the caller's ExtensionList as it was.
    QStringList extensions = ExtensionList;
    if (extensions.isEmpty())
        extensions = ViewerExtensionList();
    const TRenameCheck check = CheckRenameInput(OldName, newNameEdit->text(), ChkExtension->isChecked(), extensions);
    switch (check.Verdict) {
    case TRenameVerdict::Empty:
        Ask(QStringLiteral("New name cannot be empty!"), mtError, mbOK);
        return;
    case TRenameVerdict::NoBody:
        Ask(QStringLiteral("New name does not have a body part!"), mtError, mbOK);
        return;
    case TRenameVerdict::Hidden:
        Ask(QStringLiteral("New name cannot start with a dot: that would hide the file!"), mtError, mbOK);
        return;
    case TRenameVerdict::NotPlain:
        Ask(QStringLiteral("The new name cannot hold \"/\" or control characters."), mtError, mbOK);
        return;
    case TRenameVerdict::UnsupportedExtension:
        Ask(QStringLiteral("Cannot proceed because the changed file extension is not supported!"), mtError, mbOK);
        return;
    case TRenameVerdict::ConfirmExtension: {
        // In the way of the Return that ended the name.
        const TAskedInTheWay inTheWay;
        // Any answer but Yes returns to the open window with the typed name still in it.
        if (Ask(QStringLiteral("File extension has been changed, are you sure?"), mtConfirmation, mbYes | mbNo) != mrYes)
            return;
        break;
    }
    case TRenameVerdict::Accept:
        break;
    }
    // What the user left of the shown name is the file's own; what the user typed is text.
    NewName = KeptNameOfEdited(OldName, check.Name);
    // Comes after NewName is set, because accept() runs done() and the caller reads the name once
    // the window has closed.
    accept();
}

void TFilesRename::done(int result)
{
    // Must run before QDialog::done(), which hides the window and with it the box; isVisible()
    // would then be false and the choice would not be stored.
    if (ChkExtension->isVisible() && ProgramSettingsOrNull())
        ProgramSettingsOrNull()->ShowExtensionInRename = ChkExtension->isChecked();
    // Puts back the old name on any other way out, so the caller can tell a cancel by NewName
    // being equal to OldName.
    if (result != QDialog::Accepted)
        NewName = OldName;
    QDialog::done(result);
}
