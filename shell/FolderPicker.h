// The folder picker: a tree of the file system's folders in which the user chooses one, makes a
// new folder (named "New Folder", then "New Folder (2)" ...) and renames, deletes (to the trash,
// never for good) or opens folders from the tree's menu. BrowseForFolderDlg runs it modally for
// one call.
//
// A node's tree path is its full path: every node of this tree is a folder, so the path finds
// the node again next time. A node whose folder has gone counts as a node that is no folder.
#pragma once

#include "shell/TouchLinePan.h"

#include <QDialog>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QTreeView>

class QFileSystemModel;
class QLabel;
class TItemFollow;
class QMenu;
class QAction;
class QPushButton;

// The folder tree; tells whether a name is being typed into one of its nodes.
class TFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    bool Editing() const { return state() == EditingState; }
};

class TMyBrowseForFolder : public QDialog {
    Q_OBJECT
public:
    explicit TMyBrowseForFolder(QWidget* parent = nullptr);
    ~TMyBrowseForFolder() override;

    QLabel* TitleTxt = nullptr;
    TFolderTreeView* ShellTree = nullptr;
    QFileSystemModel* Model = nullptr;
    QPushButton* BntCreate = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QMenu* TreePopupMenu = nullptr;
    QAction* OpenFolder = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* CreateFolder1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Rename1 = nullptr;

    // The outcome, valid when Chosen.
    QString ChosenFolder;
    QString ChosenTreePath;
    bool Chosen = false;
    bool AcceptNonFolder = false;
    QString NewFolderName = QStringLiteral("New Folder");
    // Kept across the menu's run, in which the model may add or sort rows.
    QPersistentModelIndex PopupNode;
    QString PopupFolder;

    void Prepare(const QString& prompt, const QString& startFolder, const QString& treePath, bool showHidden);
    // The folder of the selected node ('' without one) and its tree path.
    QString SelectedFolder() const;
    void SetSelectedFolder(const QString& folder);
    QString TreePathOf(const QModelIndex& node) const;

    void BntOKClick();
    void BntCreateClick();
    // The menu's items act on PopupNode, set when the menu opens (TreePopupMenuPopup).
    void TreePopupMenuPopup();
    void OpenFolderClick();
    void Delete1Click();
    void Rename1Click();
    void Refresh1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool SelectTreePath(const QString& treePath);
    // Makes node the current one and keeps it in view while its neighbours are listed.
    void SelectAndFollow(const QModelIndex& node);
    TItemFollow* selectedFollow_ = nullptr;
    // A finger on the tree pans it up and down by lines; a tap picks a folder.
    TTouchLinePan treePan_{false, true};
};

// Shows the picker over owner (or over the window that dialogs belong to) starting at treePath
// or startFolder. Answers the chosen folder without a trailing "/" and sets treePath, or answers
// '' with treePath '' when the user cancelled. While the main window has no viewer frame yet
// nothing is shown. The copy, import and scan windows choose their folders through it.
QString BrowseForFolderDlg(const QString& prompt, const QString& startFolder, bool showHidden, QString& treePath,
                           bool acceptNonFolder, QWidget* owner);
