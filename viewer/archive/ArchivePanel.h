// The archive panel beside the view: a title line with the archive's name and a close button,
// the folder tree of the open archive, the list of the current folder's members or, in its
// place when the thumbnail view is chosen, a strip of their thumbnails, and a status line with
// the two view toggles, the member count and the thumbnails' progress. It lives in the main
// window's client panel, left of the viewer frame, with a drag bar between them; the viewer
// frame fills it and decides where it goes, and its controls' events go to that frame.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <QList>

#include "viewer/archive/ArchivePanelRules.h"

class QLabel;
class QKeyEvent;
class QListWidget;
class QPainter;
class QProgressBar;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;
class TArchiveBrowser;
class TMainWindowHost;
class TArchiveThumbnails;
class TShownEntry;
class TViewerModes;
class TViewerPeers;
class TViewerSurface;
class TVaruzIrMView;

class TArchivePanel : public QObject {
    Q_OBJECT
public:
    // host: the widget whose layout takes the panel and its drag bar first (the main window's
    // client panel), or nullptr for a free-standing panel (tests). Creates the widgets only.
    explicit TArchivePanel(QWidget* host);
    ~TArchivePanel() override;

    // The frame whose members and folders the panel shows, through the faces the panel uses; its
    // events go there. Unbound: the controls do nothing.
    void Bind(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerPeers& peers)
    {
        surface_ = &surface;
        modes_ = &modes;
        shown_ = &shown;
        peers_ = &peers;
    }
    // The main window's services, through the frame; null without them.
    TMainWindowHost* Host() const;

    QWidget* ZipListPanel = nullptr;
    QWidget* ZipFilenamePanel = nullptr;
    QLabel* ZipFilenameTxt = nullptr;
    QToolButton* BntShowZipList = nullptr;
    QWidget* MViewPanel = nullptr;
    QTreeWidget* ZipTree = nullptr;
    QSplitter* TreeSplitter = nullptr;  // between the tree and the list
    QWidget* ListPanel = nullptr;
    QListWidget* ZipListView = nullptr;
    TVaruzIrMView* MView = nullptr;
    QWidget* ZipStatusbar = nullptr;
    QToolButton* ChkThumbnail = nullptr;
    QToolButton* ChkFileList = nullptr;
    QLabel* ZipStatustxt = nullptr;
    QProgressBar* ZipPBar = nullptr;
    QWidget* MSplit = nullptr;     // drag bar on the right edge, shown in full screen only
    QWidget* Splitter1 = nullptr;  // drag bar between the panel and the view in the window
    // Not 0 while the program sets the toggles itself: their click handlers then do nothing.
    int32_t ChkThumbnailTag = 0;
    // Set by the first layout since start: later layouts keep the user's sizes.
    bool LaidOut = false;
    // Bounds of the full-screen window that the drag bar may not cross (its width), 0 none.
    int32_t DragLimitWidth = 0;

    void Clear();
    // The tree of the browser's folders, the root named after the archive.
    void BuildTree(const TArchiveBrowser& browser, const QString& archiveName);
    void SelectNode(int32_t absIndex);
    // The members of the shown folder: names in the list, empty cells in the strip.
    void FillList(const QStringList& memberPaths, const QList<int64_t>& sizes, const QList<int32_t>& ids);
    void SelectMember(int32_t index);
    void SetTotal(int32_t imageCount);
    // Thumbnails in place of the list (the thumbnail-view setting); sets the toggles too.
    void SetThumbnailView(bool on);
    void Show(bool show);
    bool IsShown() const;
    // The folder tree, the member list or the thumbnail strip has the keyboard.
    bool HasFocus() const;
    int32_t TreeHeight() const;
    void SetTreeHeight(int32_t height);
    // Beside the view in the host's layout, width fixed (window), or laid over the host at
    // the given rectangle with the drag bar (full screen).
    void PlaceInLayout(int32_t width);
    void PlaceOver(const QRect& bounds);
    bool Floating() const { return floating_; }
    // The progress bar follows the archive thumbnails' walks.
    void FollowThumbnails(TArchiveThumbnails* thumbs);
    // The thumbnails' walk is on: neither ended nor stopped.
    bool ThumbsActive() const { return thumbsActive_; }

    // ---- The controls' handlers (public for the tests) ----
    void ChkThumbnailClick();
    void ChkFileListClick();
    void BntShowZipListClick(QObject* sender);
    // A row of the list or a cell of the strip became the selection by the user.
    void ShowMember(int32_t index, bool fromStrip);
    // The name under a thumbnail, for item index of the strip at the cell's left and top.
    void MViewImageDraw(int32_t index, int32_t left, int32_t top, QPainter& canvas);
    // The side of a strip cell and the scroll bar's width, as the main window has them.
    int32_t ThumbCellSize() const;
    int32_t ScrollBarWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TViewerSurface* surface_ = nullptr;
    TViewerModes* modes_ = nullptr;
    TShownEntry* shown_ = nullptr;
    TViewerPeers* peers_ = nullptr;
    // The constructor's steps.
    void MakeTitleLine(QWidget* content, QVBoxLayout* outer);
    QVBoxLayout* MakeMemberViews(QWidget* content);
    void MakeStatusLine(QVBoxLayout* viewLayout);
    void SetUpStrip();
    void ConnectControls();
    bool KeyDown(TArchivePanelControl control, QKeyEvent* event);
    bool DragBarEvent(QWidget* bar, QEvent* event);
    void ZipFilenamePanelResize();
    void ZipListPanelResize();
    void MViewPanelResize();
    void TreeChange(QTreeWidgetItem* item);
    void ShowThumbnailsOrList(bool thumbnails);
    bool built_ = false;  // every control exists: the event filter may look at them
    bool filling_ = false;
    bool floating_ = false;
    bool thumbsActive_ = false;
    QWidget* host_ = nullptr;
    TArchiveThumbnails* thumbs_ = nullptr;
    int32_t dragX_ = -1, dragWidth_ = 0;
    std::vector<QTreeWidgetItem*> flat_;
};
