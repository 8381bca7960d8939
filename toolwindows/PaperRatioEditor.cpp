/*
 * Edits a list of paper-ratio presets in one dialog and a single preset in a second one. The list
 * dialog fills its widget from the settings text on first show; its buttons then change only the
 * widget and set Modified. Adding and editing go through RunEntry, which passes a preset to the
 * entry dialog and back as plain text in Entry. The OK handler alone writes the settings and
 * records the selected row, so leaving any other way discards the edits.
 */
#include "toolwindows/PaperRatioEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "shell/SettingsFile.h"
#include "shell/ProgramWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/SettingsFile.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "toolwindows/PaperRatioEntry.h"
#include "toolwindows/ToolWindowsLog.h"

namespace {
// The two-character break comes first in the pattern, so it counts as one break, not two. Empty
// lines at the end are dropped but inner ones stay: "A\r\n\r\nB\r\n" gives "A", "" and "B", and
// empty text gives an empty list.
QStringList SettingLines(const QString& text)
{
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
}  // namespace

// ---- TNewPaperRatio ----

TNewPaperRatio::TNewPaperRatio(TProgramSettings* settings, QWidget* owner) : QDialog(owner), settings_(settings)
{
    setWindowTitle(QStringLiteral("New Paper Ratio"));
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    SWidth = new QLineEdit(QStringLiteral("0"), this);
    SHeight = new QLineEdit(QStringLiteral("0"), this);
    // The row of this box is cast to and from TPaperRatioKind, so its items must keep the order of
    // that enum.
    PUnit = new QComboBox(this);
    row->addWidget(new QLabel(QStringLiteral(" Width:"), this));
    row->addWidget(SWidth);
    row->addWidget(new QLabel(QStringLiteral("x Height:"), this));
    row->addWidget(SHeight);
    row->addWidget(PUnit);
    root->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    root->addLayout(buttons);
    // FormCreate
    PUnit->addItems({QStringLiteral("inch"), QStringLiteral("cm"), QStringLiteral("pixel"), QStringLiteral("ratio")});
    PUnit->setCurrentIndex(0);
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, false);
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TNewPaperRatio::showEvent(QShowEvent* e)
{
    if (!shown_)
        FormShow();
    QDialog::showEvent(e);
    // Focus is set after the base class has handled the show, and on each show, not just the
    // first.
    SafeSetFocus(SWidth);
}

// Runs once, at the first show, so Entry must be set before the dialog is opened. The default unit
// is inch for a setting of 0 and cm otherwise; a preset that can be split replaces it with its own
// unit. One that can't be split leaves the zeros in both fields.
void TNewPaperRatio::FormShow()
{
    shown_ = true;
    SetFormClientSize(this, ScaleByDpi(369), ScaleByDpi(123));
    CenterFormOnMainMonitor(this);
    PUnit->setCurrentIndex(settings_ && settings_->DefaultUnit != 0 ? 1 : 0);
    if (!Entry.isEmpty()) {
        TPaperRatioKind kind;
        QString w, h;
        if (SplitPaperRatioEntry(Entry, kind, w, h)) {
            PUnit->setCurrentIndex(kind);
            SWidth->setText(w);
            SHeight->setText(h);
        }
    }
}

void TNewPaperRatio::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Enter confirms from the edit fields too. With the focus on Cancel it is left to QDialog, so
    // that it doesn't accept the entry.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !BntCancel->hasFocus()) {
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Checks the fields and, when both are good, formats them into Entry and closes. A refusal leaves
// the dialog open with Entry untouched. MessageHook, when set, receives the text in place of the
// message box.
void TNewPaperRatio::BntOKClick()
{
    // The clamp turns a missing selection (-1) into the first unit.
    const auto kind = TPaperRatioKind(std::clamp(PUnit->currentIndex(), 0, 3));
    double w = ParseSystemNumber(SWidth->text());
    double h = ParseSystemNumber(SHeight->text());
    // Pixels are whole numbers, and rounding down comes before the check: 1920.7 becomes 1920,
    // while 0.5 becomes 0 and is refused.
    if (kind == prkPixel) {
        w = std::floor(w);
        h = std::floor(h);
    }
    QString refusal;
    // Written as a negated comparison so that NaN is refused as well. Width is tested first, so
    // with two bad fields only the width is reported.
    if (!(w > 0))
        refusal = QStringLiteral("Width must be greater than zero.");
    else if (!(h > 0))
        refusal = QStringLiteral("Height must be greater than zero.");
    if (!refusal.isEmpty()) {
        LastMessage = refusal;
        if (MessageHook)
            MessageHook(refusal);
        else
            TMyMessager().ShowMessageBox(refusal, mtInformation, mbOK, 0, this);
        return;
    }
    Entry = FormatPaperRatioEntry(w, h, kind);
    accept();
}

// ---- TPaperRatioSettings ----

TPaperRatioSettings::TPaperRatioSettings(TProgramSettings* settings, QWidget* owner)
    : QDialog(owner), settings_(settings)
{
    setWindowTitle(QStringLiteral("Paper Ratio Settings"));
    auto* root = new QGridLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Paper Ratio List:"), this), 0, 0);
    PSizeList = new QListWidget(this);
    PSizeList->setSelectionMode(QAbstractItemView::SingleSelection);
    PSizeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Spans rows 1 to 6 beside the button column; the OK and Cancel row sits below in row 7.
    root->addWidget(PSizeList, 1, 0, 6, 1);
    BntExUp = new QToolButton(this);
    BntExUp->setArrowType(Qt::UpArrow);
    BntExUp->setToolTip(QStringLiteral("Move Up"));
    BntExDn = new QToolButton(this);
    BntExDn->setArrowType(Qt::DownArrow);
    BntExDn->setToolTip(QStringLiteral("Move Down"));
    BntAdd = new QPushButton(QStringLiteral("Add"), this);
    BntEdit = new QPushButton(QStringLiteral("Edit"), this);
    BntRemove = new QPushButton(QStringLiteral("Remove"), this);
    BntDefaults = new QPushButton(QStringLiteral("Defaults"), this);
    Button5 = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* moves = new QHBoxLayout;
    moves->addWidget(BntExUp);
    moves->addWidget(BntExDn);
    root->addLayout(moves, 1, 1);
    root->addWidget(BntAdd, 2, 1);
    root->addWidget(BntEdit, 3, 1);
    root->addWidget(BntRemove, 4, 1);
    root->addWidget(BntDefaults, 5, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button5);
    bottom->addWidget(BntCancel);
    root->addLayout(bottom, 7, 0, 1, 2);
    // These four need a selected row; UpdateButtons controls them from here on.
    for (QWidget* b : {static_cast<QWidget*>(BntEdit), static_cast<QWidget*>(BntRemove),
                       static_cast<QWidget*>(BntExUp), static_cast<QWidget*>(BntExDn)})
        b->setEnabled(false);
    // FormCreate
    PickedIndex = -1;
    if (DarkSkinOn) {
        ApplyDarkThemeToForm(this, false, false);
        PSizeList->setStyleSheet(QStringLiteral("background: #404040; color: #DCDCDC;"));
    }
    connect(PSizeList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(PSizeList, &QListWidget::itemDoubleClicked, this, [this] { BntEditClick(); });
    connect(BntAdd, &QPushButton::clicked, this, [this] { BntAddClick(); });
    connect(BntEdit, &QPushButton::clicked, this, [this] { BntEditClick(); });
    connect(BntRemove, &QPushButton::clicked, this, [this] { BntRemoveClick(); });
    connect(BntExUp, &QToolButton::clicked, this, [this] { BntExUpClick(); });
    connect(BntExDn, &QToolButton::clicked, this, [this] { BntExDnClick(); });
    connect(BntDefaults, &QPushButton::clicked, this, [this] { BntDefaultsClick(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TPaperRatioSettings::showEvent(QShowEvent* e)
{
    if (!shown_)
        FormShow();
    QDialog::showEvent(e);
}

void TPaperRatioSettings::FormShow()
{
    shown_ = true;
    SetFormClientSize(this, ScaleByDpi(244), ScaleByDpi(346));
    CenterFormOnMainMonitor(this);
    PSizeList->clear();
    if (settings_)
        PSizeList->addItems(SettingLines(settings_->PaperSizeList));
    // Cleared after filling, so that a plain OK leaves the settings text as it was.
    Modified = false;
    UpdateButtons();
}

void TPaperRatioSettings::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Derives the button states from the current row and the count. In a list of three, row 0 can only
// move down and row 2 only up; a single row can do neither, and with no current row all four are
// off.
void TPaperRatioSettings::UpdateButtons()
{
    const int i = PSizeList->currentRow();
    const int n = PSizeList->count();
    const bool any = i >= 0 && i < n;
    BntRemove->setEnabled(any);
    BntEdit->setEnabled(any);
    BntExUp->setEnabled(any && i >= 1);
    BntExDn->setEnabled(any && i < n - 1);
}

void TPaperRatioSettings::SelectRow(int row)
{
    PSizeList->setCurrentRow(row);
    if (QListWidgetItem* item = PSizeList->item(row))
        PSizeList->scrollToItem(item);
    // Called directly because setCurrentRow emits no signal when the row number is unchanged,
    // although the count around it may have changed.
    UpdateButtons();
}

// Returns Entry whether the dialog was accepted or cancelled, since it changes only on a valid OK.
// Callers detect a cancel from the text: still empty when adding, still equal to the old text when
// editing.
QString TPaperRatioSettings::RunEntry(const QString& entry, bool editing)
{
    TNewPaperRatio dialog(settings_, this);
    if (editing)
        dialog.setWindowTitle(QStringLiteral("Edit Paper Ratio"));
    dialog.Entry = entry;
    if (RunEntryDialog)
        RunEntryDialog(dialog);
    else
        dialog.exec();
    return dialog.Entry;
}

// Appends at the end and selects the new row. Entries are not compared with those present, so
// duplicates are possible.
void TPaperRatioSettings::BntAddClick()
{
    const QString entry = RunEntry(QString(), false);
    if (!entry.isEmpty()) {
        PSizeList->addItem(entry);
        SelectRow(PSizeList->count() - 1);
        Modified = true;
    }
    PSizeList->setFocus();
}

void TPaperRatioSettings::BntEditClick()
{
    QListWidgetItem* item = PSizeList->currentItem();
    if (!item)
        return;
    const QString old = item->text();
    const QString entry = RunEntry(old, true);
    // Confirming without a change counts as no edit and leaves Modified alone.
    if (!entry.isEmpty() && entry != old) {
        item->setText(entry);
        SelectRow(PSizeList->row(item));
        Modified = true;
    }
    PSizeList->setFocus();
}

void TPaperRatioSettings::BntRemoveClick()
{
    const int i = PSizeList->currentRow();
    const int n = PSizeList->count();
    if (i >= 0 && i < n) {
        // takeItem hands ownership to the caller, so the item has to be deleted here.
        delete PSizeList->takeItem(i);
        // Drops whatever row Qt made current after the removal, so the selection below starts from
        // a known state.
        PSizeList->setCurrentRow(-1);
        // The selection stays near the gap. Of five rows, removing row 4 selects row 3, and
        // removing row 1 selects the entry that moved up into row 1. Removing the sole row leaves
        // nothing to select, so only the buttons are refreshed.
        if (i == n - 1 && i > 0)
            SelectRow(i - 1);
        else if (i < PSizeList->count())
            SelectRow(i);
        else
            UpdateButtons();
        Modified = true;
    }
    PSizeList->setFocus();
}

void TPaperRatioSettings::BntExUpClick()
{
    const int i = PSizeList->currentRow();
    if (i > 0) {
        QListWidgetItem* item = PSizeList->takeItem(i);
        // The same item object is put back, one place higher; the list owns it again from here.
        PSizeList->insertItem(i - 1, item);
        SelectRow(i - 1);
        Modified = true;
    }
    PSizeList->setFocus();
}

void TPaperRatioSettings::BntExDnClick()
{
    const int i = PSizeList->currentRow();
    if (i >= 0 && i < PSizeList->count() - 1) {
        QListWidgetItem* item = PSizeList->takeItem(i);
        // Taking the item moves the next one up to i, so i + 1 lands just behind it: A, B, C with
        // i = 0 becomes B, C and then B, A, C.
        PSizeList->insertItem(i + 1, item);
        SelectRow(i + 1);
        Modified = true;
    }
    PSizeList->setFocus();
}

// Replaces the whole list after a confirmation. The settings keep the old list until OK, so Cancel
// still brings it back.
void TPaperRatioSettings::BntDefaultsClick()
{
    const QString question = QStringLiteral("Load the default sizes ?");
    const bool yes = AskHook ? AskHook(question)
                             : TMyMessager().ShowMessageBox(question, mtConfirmation, mbYes | mbNo, 0, this) == mrYes;
    if (!yes)
        return;
    PSizeList->clear();
    PSizeList->addItems(SettingLines(DefaultPaperSizes()));
    Modified = true;
    UpdateButtons();
}

void TPaperRatioSettings::Button5Click()
{
    if (Modified && settings_) {
        QString text;
        // Each entry ends with a line break, the last one too; SettingLines drops the empty piece
        // this leaves when the text is read again.
        for (int i = 0; i < PSizeList->count(); ++i)
            text += PSizeList->item(i)->text() + QStringLiteral("\r\n");
        settings_->PaperSizeList = text;
    }
    // Taken even when nothing was modified, so the dialog also serves to pick a preset. The index
    // counts rows in the edited order and is -1 when no row is current.
    PickedIndex = PSizeList->currentRow();
    accept();
}

int32_t ShowPaperRatioSettings(TProgramSettings& settings, QWidget* owner)
{
    return GuardHandlerValue(lcToolWindows(), "ShowPaperRatioSettings", -1, [&] {
        TPaperRatioSettings dialog(&settings, owner);
        dialog.exec();
        // Still the initial -1 unless the OK handler ran.
        return dialog.PickedIndex;
    });
}
