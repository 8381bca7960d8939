/*
 * Edits a list of file name templates as rows of a flat tree. The caller sets TemplatesText and
 * InitialIndex before the dialog is shown, and showEvent turns the text into rows. The button
 * handlers work on the selected row, change only the tree and set ListModified. OK joins the rows
 * back into TemplatesText, while Cancel leaves that text as it was. Selection changes lead to
 * TemplateListSelectItem, which decides what buttons can be pressed, so code that changes the row
 * count or order has to see that it runs.
 */
#include "import/TemplateEditor.h"

#include "shell/BuiltInDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds the widgets and connections only. The rows come in showEvent, because TemplatesText and
// InitialIndex are still unset while the constructor runs.
TFileTemplateWin::TFileTemplateWin(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FileTemplateWin"));
    setWindowTitle(QStringLiteral("Template List"));
    auto* lay = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    TemplateList = new QTreeWidget;
    TemplateList->setHeaderLabels({QStringLiteral("Template List")});
    TemplateList->setHeaderHidden(true);
    TemplateList->setRootIsDecorated(false);
    TemplateList->setColumnWidth(0, 225);
    left->addWidget(TemplateList, 1);
    left->addWidget(new QLabel(QStringLiteral("Tips:")));
    left->addWidget(new QLabel(QStringLiteral("#  - One digit of the sequential number \n"
                                              "$Y - Year,     $M - Month,     $D - Day\n"
                                              "$H - Hour,      $N - Minute,     $S - Second\n"
                                              "$F - Original file name")));
    lay->addLayout(left, 1);
    // Edit, Remove and the two move buttons are members because TemplateListSelectItem switches
    // them; Add, OK and Cancel stay usable and need no pointer kept. The buttons get no parent
    // here: they pass to the dialog when this column joins its main layout.
    auto* right = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"));
    BntEdit = new QPushButton(QStringLiteral("Edit"));
    BntRemove = new QPushButton(QStringLiteral("Remove"));
    BntExUp = new QPushButton(QStringLiteral("Move up"));
    BntExUp->setToolTip(QStringLiteral("Move up"));
    BntExDn = new QPushButton(QStringLiteral("Move down"));
    BntExDn->setToolTip(QStringLiteral("Move down"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    for (QPushButton* b : {add, BntEdit, BntRemove, BntExUp, BntExDn})
        right->addWidget(b);
    right->addStretch();
    right->addWidget(ok);
    right->addWidget(cancel);
    lay->addLayout(right);
    // Add and Edit call AskText at the time of the click, so a replacement set after construction
    // takes effect.
    AskText = [this](const QString& caption, const QString& prompt, QString& text) {
        return InputTextDialog(caption, prompt, text, this);
    };
    connect(add, &QPushButton::clicked, this, &TFileTemplateWin::BntAddClick);
    connect(BntEdit, &QPushButton::clicked, this, &TFileTemplateWin::BntEditClick);
    connect(BntRemove, &QPushButton::clicked, this, &TFileTemplateWin::BntRemoveClick);
    connect(BntExUp, &QPushButton::clicked, this, &TFileTemplateWin::BntExUpClick);
    connect(BntExDn, &QPushButton::clicked, this, &TFileTemplateWin::BntExDnClick);
    connect(ok, &QPushButton::clicked, this, &TFileTemplateWin::BntOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(TemplateList, &QTreeWidget::itemSelectionChanged, this, &TFileTemplateWin::TemplateListSelectItem);
    connect(TemplateList, &QTreeWidget::itemDoubleClicked, this, [this] { BntEditClick(); });
    resize(370, 331);
}

// Fills the tree on the first showing with text. Rows already there are kept, so hiding and
// showing the dialog again neither doubles them nor drops edits.
void TFileTemplateWin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (TemplateList->topLevelItemCount() > 0 || TemplatesText.isEmpty()) {
        TemplateListSelectItem();
        return;
    }
    // Empty lines give no row, so InitialIndex counts the non-empty lines: in "a", "", "b" the
    // index 1 means "b".
    for (const QString& line : TemplatesText.split('\n', Qt::SkipEmptyParts))
        new QTreeWidgetItem(TemplateList, {line});
    ListModified = false;
    // topLevelItem gives null for an index out of range, so the default of -1 leaves no row chosen
    // here.
    if (QTreeWidgetItem* item = TemplateList->topLevelItem(InitialIndex))
        TemplateList->setCurrentItem(item);
    TemplateListSelectItem();
}

int32_t TFileTemplateWin::SelectedIndex() const
{
    const QList<QTreeWidgetItem*> selected = TemplateList->selectedItems();
    return selected.isEmpty() ? -1 : TemplateList->indexOfTopLevelItem(selected.first());
}

// Sets the buttons from the selected row and the row count. With three rows, row 0 can only move
// down, row 2 only up, and without a selection (-1) all four are off.
void TFileTemplateWin::TemplateListSelectItem()
{
    const int32_t i = SelectedIndex();
    BntEdit->setEnabled(i >= 0);
    BntRemove->setEnabled(i >= 0);
    BntExUp->setEnabled(i > 0);
    BntExDn->setEnabled(i >= 0 && i < TemplateList->topLevelItemCount() - 1);
}

// The new row goes to the end, whatever is selected. A cancelled or blank answer changes nothing.
void TFileTemplateWin::BntAddClick()
{
    QString text;
    if (!AskText(QStringLiteral("Add"), QStringLiteral("New Filename Template:"), text) || text.trimmed().isEmpty())
        return;
    auto* item = new QTreeWidgetItem(TemplateList, {text.trimmed()});
    // Selecting the new row raises the selection signal, which updates the buttons.
    TemplateList->setCurrentItem(item);
    TemplateList->scrollToItem(item);
    ListModified = true;
}

void TFileTemplateWin::BntEditClick()
{
    const int32_t i = SelectedIndex();
    if (i < 0)
        return;
    QTreeWidgetItem* item = TemplateList->topLevelItem(i);
    // AskText gets the present text to start from and returns the new one in the same variable.
    QString text = item->text(0);
    if (!AskText(QStringLiteral("Edit"), QStringLiteral("Change Filename Template:"), text) || text.trimmed().isEmpty())
        return;
    item->setText(0, text.trimmed());
    ListModified = true;
}

void TFileTemplateWin::BntRemoveClick()
{
    const int32_t i = SelectedIndex();
    if (i < 0)
        return;
    const bool last = i == TemplateList->topLevelItemCount() - 1;
    // Taking the item out hands its ownership to the caller, so it has to be deleted here.
    delete TemplateList->takeTopLevelItem(i);
    TemplateList->clearSelection();
    // The selection goes to the row that moved into the gap, or to the one above when the last row
    // went. Of three rows, removing row 0 selects the new row 0 and removing row 2 selects row 1.
    // Removing the only row asks for -1, which gives null and selects nothing.
    if (QTreeWidgetItem* next = TemplateList->topLevelItem(last ? i - 1 : i))
        TemplateList->setCurrentItem(next);
    ListModified = true;
    TemplateListSelectItem();
}

// Moves one row to a neighbouring place; both indexes must be valid, which the callers check. It
// works in both directions although taking the row out shifts those below: from 1 to 2, the old
// row 2 slides to 1 and the item goes in after it.
void TFileTemplateWin::Swap(int32_t from, int32_t to)
{
    QTreeWidgetItem* item = TemplateList->takeTopLevelItem(from);
    TemplateList->insertTopLevelItem(to, item);
    TemplateList->setCurrentItem(item);
    TemplateList->scrollToItem(item);
    ListModified = true;
    TemplateListSelectItem();
}

void TFileTemplateWin::BntExUpClick()
{
    const int32_t i = SelectedIndex();
    if (i > 0)
        Swap(i, i - 1);
}

void TFileTemplateWin::BntExDnClick()
{
    const int32_t i = SelectedIndex();
    if (i >= 0 && i < TemplateList->topLevelItemCount() - 1)
        Swap(i, i + 1);
}

void TFileTemplateWin::BntOKClick()
{
    // An untouched list leaves the caller's text exactly as it came, blank lines included; a
    // changed one is rewritten with one row a line and no newline at the end.
    if (ListModified) {
        QStringList lines;
        for (int i = 0; i < TemplateList->topLevelItemCount(); ++i)
            lines << TemplateList->topLevelItem(i)->text(0);
        TemplatesText = lines.join('\n');
    }
    Accepted = true;
    accept();
}
