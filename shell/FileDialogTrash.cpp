#include "shell/FileDialogTrash.h"

#include "shell/FileHelpers.h"

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QShortcut>
#include <QTreeView>

#include <vector>

namespace {

// The files selected in the dialog's list, each asked about and sent to the trash.
void TrashSelected(QFileDialog& dialog, const QListView& list)
{
    std::vector<QPersistentModelIndex> chosen;
    for (const QModelIndex& row : list.selectionModel()->selectedRows())
        if (row != list.rootIndex())
            chosen.emplace_back(row);
    for (const QPersistentModelIndex& row : chosen) {
        // A question answered earlier may have let the list change under the others.
        if (row.isValid())
            AskAndMoveToTrash(&dialog, row.data(QFileSystemModel::FilePathRole).toString());
    }
}

}  // namespace

void SendFileDialogDeletesToTrash(QFileDialog& dialog)
{
    // The names are those Qt gives the parts of its own dialog; the list and the detail view
    // share one selection.
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* menuItem = dialog.findChild<QAction*>(QStringLiteral("qt_delete_action"));
    std::vector<QObject*> triggers;
    if (menuItem)
        triggers.push_back(menuItem);
    int keyedViews = 0;
    for (QWidget* view : {static_cast<QWidget*>(list), static_cast<QWidget*>(details)}) {
        if (!view)
            continue;
        const size_t before = triggers.size();
        for (QShortcut* key : view->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            if (key->key() == QKeySequence(QKeySequence::Delete))
                triggers.push_back(key);
        keyedViews += triggers.size() > before;
    }
    if (!list || !menuItem || keyedViews != 2) {
        dialog.setOption(QFileDialog::ReadOnly, true);
        return;
    }
    const auto trash = [&dialog, list] { TrashSelected(dialog, *list); };
    for (QObject* trigger : triggers) {
        QObject::disconnect(trigger, nullptr, &dialog, nullptr);
        if (auto* item = qobject_cast<QAction*>(trigger))
            QObject::connect(item, &QAction::triggered, &dialog, trash);
        else
            QObject::connect(static_cast<QShortcut*>(trigger), &QShortcut::activated, &dialog, trash);
    }
}
