#include "viewer/files/CopyMoveDialog.h"

#include "platform/qt/FileNameBytes.h"
#include "shell/BuiltInDialogs.h"
#include "shell/FolderPicker.h"
#include "shell/ProgramWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kHistoryKept = 31;

// A key that types text: no Ctrl, Alt or Meta, and only printable characters.
bool TypesText(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key.text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

bool IsPlainEnter(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The suggestions are folders: one icon for all, and no type. The model looks at every entry of a
// folder, files included, on the window's own thread, and the stock provider reads the type of a
// file with an unknown name from its content: a folder of many such files held the window and the
// path typed into it.
class TFolderSuggestionIcons : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType) const override { return folder_; }
    QIcon icon(const QFileInfo&) const override { return folder_; }
    QString type(const QFileInfo&) const override { return {}; }

private:
    const QIcon folder_ = QIcon::fromTheme(QStringLiteral("folder"));
};

// Folders compare as the file system names them, with or without a trailing separator.
QString FolderKey(const QString& folder)
{
    return IncludeTrailingBackslashW(folder.trimmed());
}

}  // namespace

TCopyMoveFolder::TCopyMoveFolder(QWidget* owner, TProgramSettings* settings) : QDialog(owner), settings_(settings)
{
    Label1 = new QLabel(QStringLiteral("Destination:"), this);
    FolderText = new QLineEdit(this);
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Outlives every model: the model's reader thread may still ask it while the dialog goes.
    static TFolderSuggestionIcons icons;
    model->setIconProvider(&icons);
    model->setRootPath(QString());
    auto* completer = new QCompleter(model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    FolderText->setCompleter(completer);
    BntFolderSelect = new QPushButton(QStringLiteral("Browse"), this);
    BntFolderSelect->setObjectName(QStringLiteral("BntFolderSelect"));
    Label2 = new QLabel(QStringLiteral("History:"), this);
    HisListView = new QListWidget(this);
    HisListView->setSelectionMode(QAbstractItemView::SingleSelection);
    HisListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntClear = new QPushButton(QStringLiteral("Clear History List"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(FolderText, 1);
    top->addWidget(BntFolderSelect);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BntClear);
    buttons->addStretch(1);
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(top);
    layout->addWidget(Label2);
    layout->addWidget(HisListView, 1);
    layout->addLayout(buttons);
    setTabOrder(FolderText, BntFolderSelect);

    connect(BntOK, &QPushButton::clicked, this, &TCopyMoveFolder::BntOKClick);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntFolderSelect, &QPushButton::clicked, this, &TCopyMoveFolder::BntFolderSelectClick);
    connect(BntClear, &QPushButton::clicked, this, &TCopyMoveFolder::BntClearClick);
    connect(HisListView, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            FolderText->setText(item->text().trimmed());
    });
    connect(HisListView, &QListWidget::itemDoubleClicked, this, [this] {
        if (HisListView->currentItem())
            BntOKClick();
    });
    auto updateClear = [this] { BntClear->setEnabled(HisListView->count() > 0); };
    connect(HisListView->model(), &QAbstractItemModel::rowsInserted, this, updateClear);
    connect(HisListView->model(), &QAbstractItemModel::rowsRemoved, this, updateClear);
    connect(HisListView->model(), &QAbstractItemModel::modelReset, this, updateClear);

    // Letters typed in the history belong to the destination.
    HisListView->installEventFilter(this);
    // Installed after the completer's own filter, so that this one sees Enter first.
    completer->popup()->installEventFilter(this);
    LoadHistory(settings_ ? settings_->CopyMove2HistoryStringText : QString());
    updateClear();
}

TCopyMoveFolder::~TCopyMoveFolder()
{
    // The controls go after this body, the history clearing its rows on the way: nothing of
    // theirs may reach a window that is being torn down.
    disconnect(HisListView->model(), nullptr, this, nullptr);
    HisListView->removeEventFilter(this);
    if (FolderText->completer())
        FolderText->completer()->popup()->removeEventFilter(this);
}

bool TCopyMoveFolder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == HisListView && TypesText(*key)) {
        // A path typed while the history has the focus goes to the destination, in place of
        // the row's folder, as typing into a field whose text is selected would.
        FolderText->setFocus(Qt::TabFocusReason);
        FolderText->selectAll();
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(FolderText, &copy);
        return true;
    }
    // The completion list takes Enter for itself: with no suggestion picked, Enter means OK.
    const QAbstractItemView* popup = FolderText->completer() ? FolderText->completer()->popup() : nullptr;
    if (watched == popup && IsPlainEnter(*key) && !popup->currentIndex().isValid()) {
        FolderText->completer()->popup()->hide();
        BntOKClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TCopyMoveFolder::LoadHistory(const QString& text)
{
    HisListView->clear();
    const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString folder = line.trimmed();
        if (!folder.isEmpty())
            HisListView->addItem(new QListWidgetItem(icon, folder));
    }
}

QString TCopyMoveFolder::GetHistoryText() const
{
    QStringList lines;
    for (int i = 0; i < HisListView->count() && i < kHistoryKept; ++i)
        lines << HisListView->item(i)->text();
    return lines.join(QLatin1Char('\n'));
}

void TCopyMoveFolder::AddToHistory(const QString& folder)
{
    const QString key = FolderKey(folder);
    for (int i = 0; i < HisListView->count(); ++i) {
        if (FolderKey(HisListView->item(i)->text()) == key) {
            delete HisListView->takeItem(i);
            break;
        }
    }
    HisListView->insertItem(0, new QListWidgetItem(QIcon::fromTheme(QStringLiteral("folder")), folder));
    HisListView->setCurrentRow(0);
}

int32_t TCopyMoveFolder::AskUser(const QString& text, int32_t dlgType, uint16_t buttons)
{
    TMyMessager messager;
    return messager.ShowMessageBox(text, dlgType, buttons, 0, this);
}

QString TCopyMoveFolder::BrowseForFolder(const QString& start)
{
    return BrowseForFolderDlg(QStringLiteral("Select a folder as the destination for the file(s):"), start,
                              settings_ && settings_->ShowHiddenFiles, browseTreePath_, false, this);
}

void TCopyMoveFolder::showEvent(QShowEvent* event)
{
    ChosenFolder.clear();
    resize(ScaleByDpi(695), ScaleByDpi(450));
    CenterFormOnMainMonitor(this);
    const bool move = MoveMode == 1;
    setWindowTitle(QStringLiteral("%1 \"%2\" to Folder").arg(move ? QStringLiteral("Move") : QStringLiteral("Copy"), ShownFileName(FileName)));
    BntOK->setText(move ? QStringLiteral("Move (&M)") : QStringLiteral("Copy (&C)"));
    QDialog::showEvent(event);
    Activate();
}

void TCopyMoveFolder::Activate()
{
    if (FolderText->text().trimmed().isEmpty() && HisListView->count() > 0) {
        HisListView->setCurrentRow(0);
        FolderText->setText(HisListView->item(0)->text().trimmed());
    }
    if (!FolderText->text().trimmed().isEmpty()) {
        if (HisListView->currentItem())
            HisListView->setFocus();
    } else {
        FolderText->setFocus();
    }
    if (HisListView->currentRow() == 0)
        HisListView->scrollToItem(HisListView->item(0));
}

void TCopyMoveFolder::BntFolderSelectClick()
{
    QString start = FolderText->text().trimmed();
    if (start.isEmpty() || !WideDirExistsQuiet(start))
        start = settings_ && !settings_->DestionFolderPath2.isEmpty() ? settings_->DestionFolderPath2 : CurrentFolder;
    const QString chosen = ExcludeTrailingBackslashW(BrowseForFolder(start));
    if (!chosen.isEmpty() && WideDirExistsQuiet(chosen)) {
        if (settings_)
            settings_->DestionFolderPath2 = chosen;
        FolderText->setText(chosen);
    }
}

void TCopyMoveFolder::BntOKClick()
{
    QString folder = FolderText->text().trimmed();
    if (folder.isEmpty()) {
        AskUser(QStringLiteral("Destination folder is not specified."), mtInformation, mbOK);
        FolderText->setFocus();
        return;
    }
    if (!CurrentFolder.isEmpty() && WideDirExistsQuiet(CurrentFolder) && QFileInfo(folder).isRelative()) {
        folder = QDir::cleanPath(QDir(CurrentFolder).absoluteFilePath(folder));
        FolderText->setText(folder);
    }
    if (!WideDirExistsQuiet(folder)) {
        const QString text =
            QStringLiteral("Destination folder \"%1\" does NOT exist.\n\nDo you want to create it?").arg(folder);
        // In the way of the Return that chose the folder: Yes goes on to copy or move the file.
        const TAskedInTheWay inTheWay;
        if (AskUser(text, mtConfirmation, mbYes | mbNo) != mrYes) {
            FolderText->setFocus();
            return;
        }
        if (!QDir().mkpath(folder) || !WideDirExistsQuiet(folder)) {
            AskUser(QStringLiteral("Failed to create the folder."), mtError, mbOK);
            return;
        }
    }
    ChosenFolder = folder;
    AddToHistory(folder);
    hide();
    if (CallerForm)
        CallerForm->update();
    accept();
}

void TCopyMoveFolder::BntClearClick()
{
    if (AskUser(QStringLiteral(" Are you sure you want to clear the history list?"), mtConfirmation, mbYes | mbNo) ==
        mrYes)
        HisListView->clear();
}

void TCopyMoveFolder::keyPressEvent(QKeyEvent* event)
{
    // Only Enter, the button and its Alt mnemonic accept: a plain letter never copies or moves.
    if (IsPlainEnter(*event)) {
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TCopyMoveFolder::done(int result)
{
    if (settings_)
        settings_->CopyMove2HistoryStringText = GetHistoryText();
    QDialog::done(result);
}
