/*
 * Runs short-lived modal dialogs above an optional owner window. Message boxes are built by
 * BuildBox with the program's font, adjusted by the calling function and run by RunBox, which
 * gives them the owner for the run and takes it away afterwards. Standard dialogs go through
 * ExecuteCommonDialog, which lends them to the owner in a similar way but puts their former parent
 * back.
 */
#include "shell/BuiltInDialogs.h"

#include "shell/FileDialogSize.h"
#include "shell/FileDialogTrash.h"
#include "shell/MessageBoxes.h"
#include "shell/UiHelpers.h"
#include "shell/ProgramWindow.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace {

using dpiscale::S;

// Puts a window that belongs to nobody above owner for the time of one modal run.
void OwnBy(QDialog* dialog, QWidget* owner)
{
    // The window flags are passed along because reparenting without them would make the dialog a
    // child drawn inside the owner. Without an owner nothing changes.
    if (owner)
        dialog->setParent(owner->window(), dialog->windowFlags() | Qt::Dialog);
}

std::unique_ptr<QDialog> BuildBox(const QString& msg, int32_t dlgType, uint16_t buttons)
{
    TMyMessager messager;
    // Without a program window or its messager, the new messager keeps the font it was made with.
    if (TMyMessager* program = ProgramWindow() ? ProgramWindow()->ProgramMessager() : nullptr)
        messager.Font = program->Font;
    return std::unique_ptr<QDialog>(messager.BuildMessageForm(msg, dlgType, buttons));
}

int32_t RunBox(QDialog* box, QWidget* owner)
{
    OwnBy(box, owner);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const int32_t result = box->exec();
    // Detached again, so that the caller's unique_ptr is the only owner of the box.
    box->setParent(nullptr);
    return result;
}

}  // namespace

bool InputTextDialog(const QString& caption, const QString& prompt, QString& value, QWidget* owner)
{
    QDialog form(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    form.setFont(QFont(QStringLiteral("Tahoma"), 8));
    form.setWindowTitle(caption);
    auto* label = new QLabel(prompt, &form);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(S(170));
    label->move(S(10), S(12));
    label->adjustSize();
    auto* edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("Edit"));
    // Set before the text, so a longer value is already cut to 255 characters when the dialog
    // opens.
    edit->setMaxLength(255);
    // The bottom of a QRect is its last row inside, hence the + 1. At scale 1 a label of height 13
    // at y 12 has its bottom at 24, and the edit starts at 24 + 1 + 8 = 33.
    edit->setGeometry(label->x(), label->geometry().bottom() + 1 + S(8), S(200), edit->sizeHint().height());
    edit->setText(value);
    edit->selectAll();
    const int top = edit->geometry().bottom() + 1 + S(12);
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setGeometry(S(15), top, S(85), S(25));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setGeometry(S(120), top, S(85), S(25));
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    form.setFixedSize(S(220), top + S(25) + S(13));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->geometry().center() - form.rect().center());
    edit->setFocus();
    OwnBy(&form, owner);
    form.setWindowModality(Qt::ApplicationModal);
    if (form.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

int32_t MessageDlgDefault(const QString& msg, int32_t dlgType, uint16_t buttons, int32_t defaultResult,
                          int32_t helpContext, QWidget* owner)
{
    std::unique_ptr<QDialog> box = BuildBox(msg, dlgType, buttons);
    box->setProperty("HelpContext", helpContext);
    QPushButton* focus = nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        const bool isDefault = b->property("ModalResult").toInt() == defaultResult;
        b->setDefault(isDefault);
        // Qt could otherwise make an auto-default button the default by itself, even when no
        // button matches defaultResult.
        b->setAutoDefault(false);
        if (isDefault && !focus)
            focus = b;
    }
    if (focus)
        focus->setFocus();
    else if (QWidget* f = box->focusWidget())
        f->clearFocus();
    return RunBox(box.get(), owner);
}

int32_t MessageDlgWithCheckBox(const QString& msg, const QString& checkCaption, bool& boxState, int32_t dlgType,
                               uint16_t buttons, QWidget* owner)
{
    // Two empty lines below the text make the room the box takes.
    std::unique_ptr<QDialog> box = BuildBox(msg + QStringLiteral("\n\n"), dlgType, buttons);
    auto* check = new QCheckBox(checkCaption, box.get());
    check->setObjectName(QStringLiteral("CheckBox"));
    check->setChecked(boxState);
    const int width = QFontMetrics(check->font()).horizontalAdvance(checkCaption) + S(30);
    const int height = S(20);
    int top = 0;
    // The lowest button fixes the place of the check box: at scale 1 a button at y 100 puts it at
    // 100 - 20 - 8 = 72. With no button it is measured from the bottom edge of the box.
    for (QPushButton* b : box->findChildren<QPushButton*>())
        top = qMax(top, b->y());
    top = top >= 1 ? top - height - S(8) : box->height() - S(70);
    check->setGeometry(S(55), top, width, height);
    // A long caption widens the box: at scale 1 a right edge of 234 in a box 200 wide gives 234 +
    // 1 + 10 = 245.
    if (check->geometry().right() >= box->width())
        box->setFixedWidth(check->geometry().right() + 1 + S(10));
    const int32_t result = RunBox(box.get(), owner);
    // Taken whatever the answer was, so a cancelled box changes boxState too.
    boxState = check->isChecked();
    return result;
}

bool ExecuteCommonDialog(QDialog* dialog, QWidget* owner)
{
    if (!dialog)
        return false;
    const bool known = qobject_cast<QFileDialog*>(dialog) || qobject_cast<QColorDialog*>(dialog) ||
                       qobject_cast<QFontDialog*>(dialog) || qobject_cast<QPrintDialog*>(dialog) ||
                       qobject_cast<QPageSetupDialog*>(dialog);
    if (!known)
        return false;
    // The dialog goes back to its own parent afterwards, whatever happens while it runs.
    struct Restore {
        // Becomes null if the dialog is deleted while it runs, and the destructor then leaves it
        // alone.
        QPointer<QDialog> d;
        QWidget* parent;
        Qt::WindowFlags flags;
        ~Restore()
        {
            if (d && d->parentWidget() != parent)
                d->setParent(parent, flags);
        }
    } restore{dialog, dialog->parentWidget(), dialog->windowFlags()};
    if (owner && dialog->parentWidget() != owner->window())
        OwnBy(dialog, owner);
    return dialog->exec() == QDialog::Accepted;
}

QStringList ChooseExistingFiles(QWidget* owner, const QString& start, const QString& filters, bool several)
{
    QFileDialog dialog(owner, QString(), start, filters);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Qt's own dialog is asked for before the two helpers get it, since a system dialog has no Qt
    // child widgets to adjust.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    FitFileDialogToItsColumns(dialog);
    SendFileDialogDeletesToTrash(dialog);
    return ExecuteCommonDialog(&dialog, owner) ? dialog.selectedFiles() : QStringList();
}
