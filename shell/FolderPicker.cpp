/*
 * Lets the user pick one folder from a tree of the file system in a modal dialog.
 * BrowseForFolderDlg builds the picker on the stack, has Prepare set the prompt, filter and
 * starting node, and after exec copies the outcome fields to its caller. The Create button and the
 * context menu share BntCreateClick, and PopupNode tells it which node is meant: the menu sets it
 * before opening, the button clears it. Paths rather than model indexes carry the selection across
 * a refresh and from one call to the next.
 */
#include "shell/FolderPicker.h"

#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "shell/ItemFollow.h"
#include "shell/ProgramWindow.h"
#include "shell/ShellLog.h"
#include "shell/UiHelpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTouchEvent>
#include <QTreeView>

#include <memory>

namespace {

using dpiscale::S;

// Folders compare as the user sees them: with one trailing separator.
QString PickerFolderKey(const QString& folder) { return IncludeTrailingBackslashW(QDir::cleanPath(folder)); }

}  // namespace

// The widgets are children of the dialog and go with it; no layout manages them, so their places
// come from resizeEvent.
TMyBrowseForFolder::TMyBrowseForFolder(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Browse For Folder"));
    TitleTxt = new QLabel(QStringLiteral("Select a folder:"), this);
    TitleTxt->setObjectName(QStringLiteral("TitleTxt"));
    Model = new QFileSystemModel(this);
    Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    Model->setReadOnly(false);  // names are edited in place after Create Folder and Rename
    Model->setRootPath(QDir::rootPath());
    ShellTree = new TFolderTreeView(this);
    ShellTree->setObjectName(QStringLiteral("ShellTree"));
    ShellTree->setModel(Model);
    // Column 0 holds the name; the model's other columns are hidden, which leaves a plain folder
    // tree.
    for (int c = 1; c < Model->columnCount(); ++c)
        ShellTree->hideColumn(c);
    ShellTree->header()->hide();
    // Only the platform's edit key starts an edit from the tree itself; Create Folder and Rename
    // call edit() directly.
    ShellTree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    ShellTree->setContextMenuPolicy(Qt::CustomContextMenu);
    selectedFollow_ = new TItemFollow(ShellTree);
    // The selection stays in the highlight colour while the buttons have the focus.
    QPalette pal = ShellTree->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    ShellTree->setPalette(pal);
    BntCreate = new QPushButton(QStringLiteral("Create Folder ..."), this);
    BntCreate->setObjectName(QStringLiteral("BntCreate"));
    // Push buttons in a dialog are auto-default, so one with the focus would take over the Enter
    // key. With this off for Create and Cancel, Enter stays with OK.
    BntCreate->setAutoDefault(false);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntCancel->setAutoDefault(false);

    TreePopupMenu = new QMenu(this);
    OpenFolder = TreePopupMenu->addAction(QStringLiteral("Open Containing Folder"));
    Refresh1 = TreePopupMenu->addAction(QStringLiteral("Refresh"));
    TreePopupMenu->addSeparator();
    CreateFolder1 = TreePopupMenu->addAction(BntCreate->text());
    Delete1 = TreePopupMenu->addAction(QStringLiteral("Delete"));
    Rename1 = TreePopupMenu->addAction(QStringLiteral("Rename"));

    connect(BntOK, &QPushButton::clicked, this, &TMyBrowseForFolder::BntOKClick);
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntCreate, &QPushButton::clicked, this, [this] {
        // Clears the node left from an earlier menu, otherwise BntCreateClick would jump back to
        // it instead of using the current selection.
        PopupNode = QPersistentModelIndex();
        BntCreateClick();
    });
    connect(CreateFolder1, &QAction::triggered, this, &TMyBrowseForFolder::BntCreateClick);
    connect(OpenFolder, &QAction::triggered, this, &TMyBrowseForFolder::OpenFolderClick);
    connect(Refresh1, &QAction::triggered, this, &TMyBrowseForFolder::Refresh1Click);
    connect(Delete1, &QAction::triggered, this, &TMyBrowseForFolder::Delete1Click);
    connect(Rename1, &QAction::triggered, this, &TMyBrowseForFolder::Rename1Click);
    connect(ShellTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click on empty space gives an invalid index and leaves the selection alone, so
        // the menu then acts on the folder already selected.
        const QModelIndex at = ShellTree->indexAt(pos);
        if (at.isValid())
            ShellTree->setCurrentIndex(at);  // a right click selects
        // Has to come before exec, which blocks until the menu closes: the chosen action's handler
        // reads PopupNode and PopupFolder.
        TreePopupMenuPopup();
        TreePopupMenu->exec(ShellTree->viewport()->mapToGlobal(pos));
    });

    if (DarkSkinOn) {
        ApplyDarkThemeToForm(this, false, false);
        // Read after the theme has been applied, so that its other colours are kept and only the
        // background and text change.
        QPalette dark = ShellTree->palette();
        dark.setColor(QPalette::Base, QColor(64, 64, 64));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        ShellTree->setPalette(dark);
    }
    // The tree takes the pan (up and down) of a touch screen.
    ShellTree->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    ShellTree->viewport()->installEventFilter(this);
    resize(S(450), S(420));
}

TMyBrowseForFolder::~TMyBrowseForFolder()
{
    // The viewport is deleted by the base class destructor, when treePan_ is already gone. Taking
    // the filter off here keeps its last events away from a half-destroyed dialog.
    ShellTree->viewport()->removeEventFilter(this);
}

bool TMyBrowseForFolder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // All four event types are QTouchEvents, which the cast relies on. Returning true keeps
        // the tree from handling the same touch a second time; touches on other objects go on to
        // QDialog.
        if (watched == ShellTree->viewport()) {
            treePan_.Touch(ShellTree, static_cast<QTouchEvent*>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TMyBrowseForFolder::Prepare(const QString& prompt, const QString& startFolder, const QString& treePath,
                                 bool showHidden)
{
    // An empty prompt keeps the title set by the constructor.
    if (!prompt.isEmpty())
        TitleTxt->setText(prompt);
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    if (showHidden)
        filter |= QDir::Hidden;
    // The filter is set before any path is selected, because it decides which folders the tree
    // shows.
    Model->setFilter(filter);
    if (!treePath.isEmpty()) {
        SelectTreePath(treePath);
        // treePath is tried first, but a startFolder that names another folder wins. Keys are
        // compared in upper case, so "/home/Docs/" and "/home/docs" count as the same and the
        // selection stays. If treePath no longer exists, nothing was selected by it and
        // startFolder gets its turn here.
        if (!startFolder.isEmpty() && PickerFolderKey(startFolder).toUpper() != PickerFolderKey(SelectedFolder()).toUpper())
            SetSelectedFolder(startFolder);
    } else if (!startFolder.isEmpty() && WideDirExistsQuiet(startFolder)) {
        SetSelectedFolder(startFolder);
    }
}

QString TMyBrowseForFolder::SelectedFolder() const
{
    const QModelIndex current = ShellTree->currentIndex();
    return current.isValid() ? Model->filePath(current) : QString();
}

void TMyBrowseForFolder::SetSelectedFolder(const QString& folder)
{
    // Relative paths are resolved against the current directory and then tidied: "/a/b/../c/"
    // becomes "/a/c". A path the model can't find gives an invalid index, and the selection stays
    // as it was.
    const QModelIndex node = Model->index(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (node.isValid())
        SelectAndFollow(node);
}

void TMyBrowseForFolder::SelectAndFollow(const QModelIndex& node)
{
    ShellTree->setCurrentIndex(node);
    // The model holds only the folders on the node's path yet: the others, listed in the
    // background, land above the node and push it down.
    selectedFollow_->Follow(node);
}

QString TMyBrowseForFolder::TreePathOf(const QModelIndex& node) const
{
    return node.isValid() ? Model->filePath(node) : QString();
}

bool TMyBrowseForFolder::SelectTreePath(const QString& treePath)
{
    // The path is used as it stands, since TreePathOf produced it from the same model.
    const QModelIndex node = Model->index(treePath);
    if (!node.isValid())
        return false;
    SelectAndFollow(node);
    return true;
}

void TMyBrowseForFolder::BntOKClick()
{
    // A name being typed in the tree is committed before the choice is read.
    if (ShellTree->Editing()) {
        // Moving the focus away makes the tree's editor commit its text and close; the event loop
        // then gets a turn, so the node read below carries the new name.
        BntOK->setFocus();
        QCoreApplication::processEvents();
    }
    const QModelIndex node = ShellTree->currentIndex();
    const QString folder = TreePathOf(node);
    if (node.isValid() && WideDirExistsQuiet(folder)) {
        ChosenFolder = ExcludeTrailingBackslashW(folder);
        ChosenTreePath = folder;
        Chosen = true;
        accept();
    } else if (AcceptNonFolder) {
        // An empty ChosenFolder beside a filled ChosenTreePath tells the caller that a node was
        // chosen which is no folder. Without AcceptNonFolder neither branch runs and the dialog
        // stays open.
        ChosenFolder.clear();
        ChosenTreePath = folder;
        Chosen = true;
        accept();
    }
}

void TMyBrowseForFolder::BntCreateClick()
{
    // Set when the call comes from the menu; from the button it is invalid and the current node
    // becomes the parent.
    if (PopupNode.isValid())
        ShellTree->setCurrentIndex(PopupNode);
    const QModelIndex parentNode = ShellTree->currentIndex();
    if (!parentNode.isValid())
        return;
    ShellTree->setFocus();
    QString folder = Model->filePath(parentNode);
    if (folder.isEmpty() || !WideDirExistsQuiet(folder))
        return;
    folder = IncludeTrailingBackslashW(folder);
    QString name = NewFolderName;
    bool created = false;
    // Tries the plain name first, then numbers from 2 up to 201. With "New Folder" and "New Folder
    // (2)" present, n = 3 creates "New Folder (3)". A failing mkdir ends the search, as it would
    // fail for a reason other than a taken name.
    for (int n = 1; n <= 201; ++n) {
        name = n == 1 ? NewFolderName : NewFolderName + QStringLiteral(" (%1)").arg(n);
        if (QFileInfo::exists(folder + name))
            continue;
        created = QDir().mkdir(folder + name);
        break;
    }
    if (!created)
        return;
    ShellTree->expand(parentNode);
    // Looking the new folder up by its path adds its node at once, without waiting for the model's
    // background listing.
    const QModelIndex child = Model->index(folder + name);
    if (!child.isValid())
        return;
    ShellTree->setCurrentIndex(child);
    ShellTree->scrollTo(child);
    // Opens the name for typing; the model does the rename on disk when the editor commits. This
    // needs the model not to be read-only.
    ShellTree->edit(child);
}

void TMyBrowseForFolder::TreePopupMenuPopup()
{
    // Without a current node both fields end up empty, and Open, Delete and Rename then do
    // nothing.
    PopupNode = ShellTree->currentIndex();
    PopupFolder.clear();
    if (PopupNode.isValid())
        PopupFolder = IncludeTrailingBackslashW(Model->filePath(PopupNode));
}

void TMyBrowseForFolder::OpenFolderClick()
{
    // Checked again at the click, since the folder may have gone while the menu was open.
    if (!PopupFolder.isEmpty() && WideDirExistsQuiet(PopupFolder))
        ShellOpenFile(PopupFolder);
}

void TMyBrowseForFolder::Delete1Click()
{
    // A persistent index turns invalid when its row leaves the model, so a folder that vanished
    // while the menu was open is passed over.
    if (!PopupNode.isValid())
        return;
    ShellTree->setCurrentIndex(PopupNode);
    const QString folder = Model->filePath(PopupNode);
    // A root such as "/" is never offered for deletion.
    if (folder.isEmpty() || QDir(folder).isRoot())
        return;
    AskAndMoveToTrash(this, folder);
}

void TMyBrowseForFolder::Rename1Click()
{
    if (!PopupNode.isValid())
        return;
    ShellTree->setCurrentIndex(PopupNode);
    ShellTree->edit(PopupNode);
}

void TMyBrowseForFolder::Refresh1Click()
{
    // Kept as text, because an index would not outlast the reset of the model below.
    const QString current = SelectedFolder();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Dropping the root path empties the model's cache; setting it again re-reads the folders.
    Model->setRootPath(QString());
    Model->setRootPath(QDir::rootPath());
    QGuiApplication::restoreOverrideCursor();
    if (!current.isEmpty())
        SetSelectedFolder(current);
}

void TMyBrowseForFolder::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CenterFormOnMainMonitor(this);
}

void TMyBrowseForFolder::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // With S leaving sizes unchanged, a 450 x 420 dialog gets a 430 x 355 tree ending at y = 382
    // and a button row at y = 388, with Cancel at x = 366 and OK at x = 281. The qMax floors keep
    // sizes positive in a very small window.
    const int w = width(), h = height();
    TitleTxt->move(S(10), S(8));
    TitleTxt->resize(qMax(S(30), w - S(20)), TitleTxt->sizeHint().height());
    ShellTree->setGeometry(S(10), S(27), qMax(S(30), w - S(20)), qMax(S(30), h - S(65)));
    const int top = h - S(32);
    BntCreate->setGeometry(S(10), top, qMax(BntCreate->sizeHint().width(), S(110)), S(25));
    BntCancel->setGeometry(w - S(75) - S(9), top, S(75), S(25));
    // Placed from Cancel's position, so Cancel has to be laid out first.
    BntOK->setGeometry(BntCancel->x() - S(75) - S(10), top, S(75), S(25));
}

void TMyBrowseForFolder::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !ShellTree->Editing()) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString BrowseForFolderDlg(const QString& prompt, const QString& startFolder, bool showHidden, QString& treePath,
                           bool acceptNonFolder, QWidget* owner)
{
    TProgramWindow* program = ProgramWindow();
    // Only a main window that exists but has no viewer stops the picker; with no main window at
    // all it still runs.
    if (program && !program->ProgramHasViewer()) {
        treePath.clear();
        return QString();
    }
    QString result;
    try {
        TMyBrowseForFolder picker;
        picker.Prepare(prompt, startFolder, treePath, showHidden);
        picker.AcceptNonFolder = acceptNonFolder;
        // setParent resets the window flags unless they are passed along; without Qt::Dialog the
        // picker would become a plain child inside the owner's window.
        if (owner)
            picker.setParent(owner->window(), picker.windowFlags() | Qt::Dialog);
        else if (program)
            program->OwnDialogWindow(&picker);
        picker.setWindowModality(Qt::ApplicationModal);
        picker.exec();
        // The picker lives on the stack, so its tie to the owner's window ends as soon as the
        // dialog has closed.
        picker.setParent(nullptr);
        // Chosen is set by BntOKClick alone, so Cancel, Escape and closing the window all count as
        // cancelled.
        if (picker.Chosen) {
            treePath = picker.ChosenTreePath;
            result = picker.ChosenFolder;
        } else {
            treePath.clear();
        }
    } catch (const std::exception& e) {
        // Ends like a cancel: treePath is emptied here, and result is still empty because it is
        // filled last in the try block.
        LogCaughtError(lcShell(), "BrowseForFolderDlg", e);
        treePath.clear();
    }
    return result;
}
