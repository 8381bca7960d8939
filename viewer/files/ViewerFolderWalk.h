// The frame's list of pictures and the moves through it: which files of a folder are listed and
// in which order, the two ways into folder mode (a folder, or a single file shown first and then
// listed with its folder), and next, previous, first, last and a given entry. Every move that
// replaces the shown picture asks about unsaved edits first. Owned by the frame; it holds the
// list and the folder, the frame holds the position.
#pragma once

#include "viewer/files/FolderMoves.h"

#include "viewer/files/FileList.h"
#include "viewer/input/SwipeClock.h"

#include <QString>

#include <cstdint>

struct TFolderItem;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;
struct TMyFileInfo;

class TViewerFolderWalk : public TFolderMoves {
public:
    explicit TViewerFolderWalk(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                               TPictureShowing& showing, TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), showing_(showing), peers_(peers)
    {
    }

    // ---- The list ----
    const TMyFileList& Files() const { return list_; }
    QString CurrentFolder() const { return folder_; }
    // An archive's folder takes the list's place; the position is left to the caller.
    void ReplaceList(TMyFileList list) override;
    void ClearImageList() override;
    void SetCurrentFolder(const QString& folder) override;
    void ScanFolderImages(const QString& folder) override;
    // Whether a scan of folder would list a picture; the list itself is left alone.
    bool FolderHasImages(const QString& folder) const;
    // False when the folder does not exist.
    bool OpenFolder(const QString& folder);
    // False when path is not an existing file.
    bool OpenImageFile(const QString& path);
    // Shows the entry at index after the save question (a hand-off or a drop of a listed file).
    bool ShowImageAtIndex(int32_t index) override;
    // True when the extension of path (".JPG" form) is browsable.
    bool IsBrowsable(const QString& path) const;
    // The list entry shown; the file itself is not read again.
    void SetCurrentIndex(int32_t index) override;
    void KeepGoneEntry(int32_t index) override;
    void SetCurrentFile(const QString& path);
    // A swipe stepped back (or forward) at tick.
    void NoteSwipe(bool back, int64_t tick = SwipeNow()) override;

    // ---- Moving through it ----
    bool HasNextImage() const override;
    bool HasPreviousImage() const override;
    bool HasNeighbourImage() const override { return HasNextImage() || HasPreviousImage(); }
    const TMyFileInfo* GetEntry(int32_t index) const;
    QString GetNextEntryName() const override;
    QString GetPreviousEntryName() const;
    QString NeighbourInTravel() const override;
    void GoNextImage(bool wrap);
    void GoPreviousImage(bool wrap);
    void GoToImage(int32_t index) override;
    void GoFirstImage() override;
    void GoLastImage() override;
    void ReloadCurrentImage() override;
    void ShowEntry(int32_t index, const QString& nextName) override;
    // The first (or last) entry without the save question; an empty list clears the display.
    void ShowFirstOrLast(bool last) override;

private:
    bool IsListable(const TFolderItem& item) const;
    // One picture on or back, past the end into the next archive folder or round when asked.
    void Step(bool forward, bool wrap);
    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    TMyFileList list_;
    QString folder_;
    // Where the shown picture stood before its file went (KeepGoneEntry); -1 when it has a place
    // or none is known.
    int32_t goneAt_ = -1;
    // The list position a step from the shown picture starts from: a gone picture's is the
    // place between its neighbours.
    int32_t StepIndex(bool forward) const;
};
