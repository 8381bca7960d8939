// Archive mode of the viewer frame: opening an archive, the current folder's members as the
// frame's list, a member shown from memory, folder jumps, the remembered positions, and the
// archive panel with its thumbnails. Owned by the frame; the archive's own state is kept in
// TArchiveBrowser.
#pragma once

#include "viewer/archive/ArchiveBrowsing.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QKeyEvent;
class TArchiveBrowser;
class TArchivePanel;
class TArchiveThumbnails;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerQuestions;
class TViewerPeers;
class TMemoryStream;
struct TGifAnimation;
enum class TArchiveExtractResult;
struct TPictureLoadResult;
struct TShownFileRecord;
struct TShowContext;
using TDateTime = double;

class TViewerArchive : public TArchiveBrowsing {
public:
    // shown: the frame's record of the shown file, which a member's show fills as every load does.
    TViewerArchive(TViewerSurface& surface, TViewerModes& modes, TShownEntry& entry, TPictureShowing& showing,
                   TViewerQuestions& questions, TViewerPeers& peers, TShownFileRecord& shown);
    ~TViewerArchive();

    // The list is one folder of an open archive.
    bool ArchiveMode() const { return archiveMode_; }
    // Path of the open archive; empty outside archive mode.
    const QString& ArchivePath() const override { return archivePath_; }
    // Opens an archive and shows its first (or remembered) member; true when archive mode began.
    // reportFailures off: the caller reports a failed opening itself (the start target). The
    // first member is read on the document's worker: the opening ends once its picture is on
    // screen, the window answering meanwhile; a member that cannot be read then leaves archive
    // mode, and ended (when given) hears whether it came on screen. ended runs only for such an
    // opening, which OpenArchive's true does not settle.
    bool OpenArchive(const QString& path, bool reportFailures = true) override;
    bool OpenArchive(const QString& path, bool reportFailures, std::function<void(bool shown)> ended);
    // The opening still waits for its first member.
    bool OpeningPending() const { return opening_.has_value(); }
    // Why the last opening failed when the usual texts do not say it (an encrypted RAR, the
    // first member that could not be shown); empty otherwise. Such a caller adds it to its own
    // report.
    const QString& ArchiveFailureReason() const { return failureReason_; }
    // Leaves archive mode for a file or folder (remembers the position first).
    void LeaveArchiveMode() override;
    void StoreArchivePosition();
    void SaveArchiveHistory();

    // Shows one member of the open archive from memory; failures are reported by message.
    void ShowArchiveEntry(const QString& name, int32_t itemIndex, int64_t size) override;
    // Makes the folder at the tree's absolute index the list and shows its start member.
    // startIndex: the member to show first (-1: the first, or the last after a step back).
    void SelectArchiveFolder(int32_t node, int32_t startIndex = -1);
    bool HasNextArchiveFolder(bool wrap) const override;
    bool HasPreviousArchiveFolder(bool wrap) const override;
    bool GoNextArchiveFolder(bool wrap) override;
    bool GoPreviousArchiveFolder(bool wrap) override;
    bool GoFirstArchiveFolder() override;
    bool GoLastArchiveFolder() override;
    // After a change of the jump and repeat settings.
    void UpdateArchiveFolderNeighbours() override;

    // The archive panel and its thumbnails, made once; Prepare makes them hidden while the
    // program is idle, so that the first archive does not wait for them.
    void PrepareArchivePanel();
    // The archive panel's place (ViewerArchivePanelPlace.cpp).
    void LayoutArchivePanel() override;
    void HideArchivePanel() override;
    void ScrollThumbnailIntoView() override;
    void ShowArchiveList();  // the View menu's toggle of the panel
    // The user chose the folder at the tree's absolute index: its members become the list,
    // a folder without images empties the list and the view.
    void ZipTreeChange(int32_t node) override;
    // A key that a control of the archive panel leaves to the viewer, taken as the view takes it.
    void ArchivePanelKeyDown(QKeyEvent* event) override;
    void StartArchiveThumbs();
    void StopArchiveThumbs() override;
    // A member chosen in the thumbnail strip opens at its first page, as after a step forward.
    void ChosenInStrip() override;
    // The archive thumbnails wait while paused (a slide show, a member being extracted).
    void SetThumbsPaused(bool paused) override;
    bool ThumbsPaused() const;

    // The archive's state, made on first use (tests answer its password prompts).
    TArchiveBrowser& Browser();
    // Null until an archive was first shown (or prepared while idle).
    TArchivePanel* Panel() const override { return panel_.get(); }
    TArchiveThumbnails* Thumbnails() const { return thumbs_.get(); }
    // The shown member's bytes and name; null and empty when none is at hand.
    std::shared_ptr<TMemoryStream> MemberStream() const override;
    QString ShownMemberName() const;
    // The bytes the RAW loaders read in place of a file; nullptr outside archive mode.
    TMemoryStream* ArchiveRawStream() const;
    // A member's picture (or its failure) from the frame's worker: its show ends here. A result
    // that no member waits for any more is dropped.
    void ApplyMember(TPictureLoadResult& result);

private:
    void MakeArchivePanel();
    void FillArchiveList(const QStringList& entries, int32_t startIndex);
    // Error box for the archive road (tests replace the frame's AskUser).
    void ShowArchiveMessage(const QString& text);
    // The steps of a member's show (ShowArchiveEntry).
    void BeginMemberShow();
    void ShowExtractFailure(TArchiveExtractResult r, const QString& name, int64_t size);
    void NoteFirstMemberFailure(const QString& member, bool wrongPassword, const QString& reason);
    void PrepareMemberLoad();
    void MarkMemberShown();
    // show: the member's size and date, and the swipe that asked for it; animation: an
    // animated GIF's frames as the worker read them.
    void ShowDecodedMember(bool failed, const TShowContext& show, bool paintLocked, std::shared_ptr<TGifAnimation> animation);
    bool ShowMemberFromRing(const TShowContext& show, bool paintLocked);
    void RequestMember(int32_t rawCode, const TShowContext& show);
    void RecordShownMember(int64_t extracted, TDateTime date, bool failed);
    void FinishMemberShow(bool pausedBefore, bool atHand);
    bool OpenArchiveReporting(const QString& path);
    // The opening's end: the archive stays open when its first member came on screen.
    bool EndOpening(bool shown);

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& entry_;
    TPictureShowing& showing_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    TShownFileRecord& shown_;
    bool archiveMode_ = false;
    // A member on the frame's worker: what its show's end needs.
    struct TPendingMember {
        QString path;
        int32_t rawCode = 0;
        bool pausedBefore = false;
    };
    std::optional<TPendingMember> pending_;
    // An opening waiting for its first member.
    struct TOpening {
        bool reportFailures = true;
        std::function<void(bool shown)> ended;
    };
    std::optional<TOpening> opening_;
    QString archivePath_;
    QString failureReason_;
    // Off while a caller reports the failure of an opening itself (the start target).
    bool reportFailures_ = true;
    bool thumbsPending_ = false;
    int32_t thumbsRound_ = 0;  // a queued start of the thumbnails is for this list only
    std::unique_ptr<TArchiveBrowser> browser_;
    std::unique_ptr<TArchivePanel> panel_;
    std::unique_ptr<TArchiveThumbnails> thumbs_;
};
