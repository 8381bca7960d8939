// The archive panel beside the view: the folder tree of the open archive, the list of the
// current folder's members and, in its place when the thumbnail view is chosen, a thumbnail
// grid of them. It lives in the main window's client panel, left of the viewer frame.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include <QList>

class QLabel;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TArchiveBrowser;
class TVaruzIrMView;

class TArchivePanel : public QObject {
    Q_OBJECT
public:
    // host: the widget whose layout takes the panel first (the main window's client panel), or
    // nullptr for a free-standing panel (tests).
    explicit TArchivePanel(QWidget* host);
    ~TArchivePanel() override;

    QWidget* ZipListPanel = nullptr;
    QTreeWidget* ZipTree = nullptr;
    QListWidget* ZipListView = nullptr;
    TVaruzIrMView* MView = nullptr;
    QLabel* ZipFilenameTxt = nullptr;
    QLabel* ZipStatustxt = nullptr;

    // The user chose a folder (absolute node index) or a member (list index).
    std::function<void(int32_t node)> OnFolderSelected;
    std::function<void(int32_t index)> OnMemberSelected;

    void Clear();
    // The tree of the browser's folders, the root named after the archive.
    void BuildTree(const TArchiveBrowser& browser, const QString& archiveName);
    void SelectNode(int32_t absIndex);
    // The members of the shown folder: names in the list, empty cells in the grid.
    void FillList(const QStringList& memberPaths, const QList<int64_t>& sizes, const QList<int32_t>& ids);
    void SelectMember(int32_t index);
    void SetTotal(int32_t imageCount);
    // Thumbnails in place of the list (the thumbnail-view setting).
    void SetThumbnailView(bool on);
    void Show(bool show);
    bool IsShown() const;

private:
    bool filling_ = false;
    std::vector<QTreeWidgetItem*> flat_;
};
