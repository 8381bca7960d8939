// The archive panel beside the view: the folder tree of the open archive, the list of the
// current folder's members and, in its place when the thumbnail view is chosen, a thumbnail
// grid of them. It lives in the main window's client panel, left of the viewer frame.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include <QList>

class QLabel;
class QListWidget;
class QSplitter;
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
    QSplitter* TreeSplitter = nullptr;  // between the tree and the list
    QWidget* MSplit = nullptr;          // drag bar on the right edge, shown in full screen only
    // Set by the first layout since start: later layouts keep the user's sizes.
    bool LaidOut = false;
    // A drag of MSplit changed the width (full screen); the new width.
    std::function<void(int32_t width)> OnDragResized;
    // The mouse moved over the strip while it did not have the focus.
    std::function<void()> OnStripHover;
    // Bounds of the full-screen window that the drag bar may not cross (its width), 0 none.
    int32_t DragLimitWidth = 0;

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
    int32_t TreeHeight() const;
    void SetTreeHeight(int32_t height);
    // Beside the view in the host's layout, width fixed (window), or laid over the host at
    // the given rectangle with the drag bar (full screen).
    void PlaceInLayout(int32_t width);
    void PlaceOver(const QRect& bounds);
    bool Floating() const { return floating_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filling_ = false;
    bool floating_ = false;
    QWidget* host_ = nullptr;
    int32_t dragX_ = -1, dragWidth_ = 0;
    std::vector<QTreeWidgetItem*> flat_;
};
