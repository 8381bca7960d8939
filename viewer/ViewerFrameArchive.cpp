// Archive mode of the frame: opening an archive, the current folder's list, showing a member
// from memory, folder jumps and the remembered positions. The archive's state is kept in
// TArchiveBrowser; the panel and the thumbnails have classes of their own.
#include "viewer/ViewerFrame.h"

#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchivePanel.h"
#include "viewer/ArchiveThumbnails.h"
#include "viewer/StartPictureDecode.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// t counts days from 1899-12-30, its fraction being the time of day: 1.5 gives 1899-12-31
// 12:00:00. Rounding to the nearest millisecond keeps a binary fraction just below a whole second
// from printing one second early.
QString FormatMemberDate(TDateTime t)
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(static_cast<qint64>(std::llround(t * 86400000.0))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Clears a flag on every way out.
struct FlagScope {
    bool* flag;
    // A null flag is allowed and does nothing; OpenArchive passes null when the frame has no main
    // window. The destructor writes false, not the earlier value, so scopes on the same flag must
    // not be nested.
    explicit FlagScope(bool* f) : flag(f)
    {
        if (flag)
            *flag = true;
    }
    ~FlagScope()
    {
        if (flag)
            *flag = false;
    }
};

}  // namespace

// The text is dropped without a trace while ReportArchiveFailures is off, which the two-argument
// OpenArchive uses for quiet attempts. Otherwise AskUser shows it and the answer is ignored.
void TFImageViewer::ShowArchiveMessage(const QString& text)
{
    if (ReportArchiveFailures)
        AskUser(text, mtError, mbOK);
}

// Can be called again at any time, since each part is made once. With a main window, only the
// frame that is its viewer gets a panel, so a second frame cannot replace the controls registered
// there.
void TFImageViewer::MakeArchivePanel()
{
    if (!ArchivePanel && (!Host() || Host()->Viewer() == this)) {
        ArchivePanel = std::make_unique<TArchivePanel>(Host() ? Host()->ClientPanel() : nullptr);
        ArchivePanel->Frame = this;
        if (Host()) {
            // The main window saves the panel's sizes and hides it for full screen.
            Host()->SetArchivePanelControls(ArchivePanel->ZipListPanel, ArchivePanel->MSplit, ArchivePanel->ZipTree,
                                            ArchivePanel->Splitter1);
            // The main window holds plain pointers to these four controls, so they are withdrawn
            // when Qt destroys the panel. Host() is asked again inside because the main window may
            // have been detached by then.
            QObject::connect(ArchivePanel->ZipListPanel, &QObject::destroyed, this, [this] {
                if (Host())
                    Host()->SetArchivePanelControls(nullptr, nullptr, nullptr, nullptr);
            });
        }
    }
    // Tested apart from the panel, because the thumbnails need an existing panel and are made on
    // whichever call first finds one.
    if (ArchivePanel && !ArchiveThumbs) {
        ArchiveThumbs = std::make_unique<TArchiveThumbnails>();
        ArchivePanel->FollowThumbnails(ArchiveThumbs.get());
        // The walk follows the user's scrolling: the thumbnails in view come first.
        QObject::connect(ArchivePanel->MView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (ArchivePanel && ArchiveThumbs) {
                // The cell near the top left corner is probed at (20, 30), then at (20, 20) if
                // that point hits nothing; when both miss, the walk starts at 0.
                const int32_t top = ArchivePanel->MView->ImageAtPos(20, 30);
                ArchiveThumbs->TopVisible = top >= 0 ? top : std::max(0, ArchivePanel->MView->ImageAtPos(20, 20));
            }
        });
    }
}

// Makes the panel ahead of the first archive. It does nothing once a panel exists or an archive is
// open, and OpenArchive makes the panel itself if this never ran.
void TFImageViewer::PrepareArchivePanel()
{
    if (ArchivePanel || ArchiveMode || (Host() && Host()->Viewer() != this))
        return;
    MakeArchivePanel();
    // Styles and fonts resolved now, while the program is idle, not when the first archive opens.
    if (ArchivePanel)
        ArchivePanel->ZipListPanel->ensurePolished();
}

bool TFImageViewer::OpenArchive(const QString& path, bool reportFailures)
{
    // The earlier setting is put back after the attempt, so a quiet open does not silence later
    // messages.
    const bool saved = ReportArchiveFailures;
    ReportArchiveFailures = reportFailures;
    const bool opened = OpenArchive(path);
    ReportArchiveFailures = saved;
    return opened;
}

// Asks about unsaved edits, detects the format, leaves the shown picture, opens the archive and
// shows its start folder. True means a member was decoded and shown. The two early exits return
// ArchiveMode instead, because an archive opened before is then still being browsed.
bool TFImageViewer::OpenArchive(const QString& path)
{
    if (!QuerySaveChanges())
        return ArchiveMode;
    // One browser object serves every archive the frame opens; LeaveArchiveMode closes it but does
    // not delete it.
    if (!Archive) {
        Archive = std::make_unique<TArchiveBrowser>(ExtensionList);
        Archive->Passwords.AroundPrompt = [this](bool before) {
            // The processing panel is taken down before a password prompt; the call after the
            // prompt does not bring it back.
            if (before)
                ShowProcessingPanel(false);
        };
    }
    TArchiveBrowser& a = *Archive;
    // Settings and folders are copied at each opening, since the browser object outlives a change
    // of the option.
    a.History.Enabled = Settings->ZipLastFile;
    if (Host()) {
        a.History.UserFolder = Host()->UserFolder();
        a.History.LocalFolder = Host()->LocalFolder();
        a.History.MultiInstances = QFileInfo::exists(Host()->ProgramFolder() + QStringLiteral("MultiInstances.db"));
    }
    // A leftover step backwards would make ShowArchiveEntry open a multi-page TIFF at its last
    // page.
    WentBackwards = 0;
    ArchiveFailureReason.clear();
    const QString full = QFileInfo(path).absoluteFilePath();
    a.Passwords.BeginOpening();
    // Detection runs before anything shown is touched, so an unknown format leaves the screen and
    // the list as they were. It may itself ask for a password, which is why ProbePasswordAsked
    // chooses the message.
    const QString kind = a.DetectArchiveKind(full);
    if (kind.isEmpty()) {
        ShowArchiveMessage(a.Passwords.ProbePasswordAsked ? QStringLiteral("Invalid Password.")
                                                         : QStringLiteral("File format NOT supported."));
        return ArchiveMode;
    }
    // Leave what was shown.
    StopArchiveThumbs();
    OriginalWidth = OriginalHeight = 0;
    DropDeferredLoad();
    // Must come before ClearDisplay, ClearImageList and Open: StoreArchivePosition needs a picture
    // in the view, the old list and the old tree.
    if (ArchiveMode)
        StoreArchivePosition();
    // The main window's flag stays up until this method returns, so it also covers the show of the
    // first member and the failure messages.
    FlagScope opening(Host() ? &Host()->ArchiveOpening() : nullptr);
    ClearDisplay();
    SetCurrentFolder(IncludeTrailingBackslashW(QFileInfo(full).absolutePath()));
    // The panel's own text is kept here and put back once the archive has been read.
    const QString caption = InnerProcessingPanel ? InnerProcessingPanel->text() : QString();
    if (InnerProcessingPanel)
        InnerProcessingPanel->setText(QStringLiteral("Retrieving information ..."));
    ShowProcessingPanel(true);
    if (ArchivePanel)
        ArchivePanel->Clear();
    ArchivePath = full;
    ClearImageList();
    // Archive mode is entered before the open is known to succeed. Both failure paths below go
    // through LeaveArchiveMode, which undoes it.
    ArchiveMode = true;
    CurrentFile.clear();
    UpdateWindowCaption();
    if (Host())
        Host()->ShowWaitCursor();
    const TArchiveOpenResult result = a.Open(full, kind);
    if (Host())
        Host()->ShowDefaultCursor();
    ShowProcessingPanel(false);
    if (InnerProcessingPanel)
        InnerProcessingPanel->setText(caption);

    if (result == TArchiveOpenResult::Opened) {
        MakeArchivePanel();
        if (ArchivePanel) {
            ArchivePanel->SetThumbnailView(Settings->ThumbnailView);
            ArchivePanel->BuildTree(a, QFileInfo(full).fileName());
        }
        // The start position is taken once and set back to -1, so it cannot be applied to another
        // folder later.
        const int32_t startIndex = a.StartIndex;
        a.StartIndex = -1;
        SelectArchiveFolder(a.StartNode, startIndex);
        // ShowArchiveEntry sets this when a member decodes. An archive whose start member gives no
        // picture therefore counts as not opened.
        if (a.FirstMemberShown) {
            if (ArchivePanel)
                ArchivePanel->SetTotal(a.ArchiveImageCount);
            Settings->ShowZipList = true;
            return true;
        }
        // The member display has reported its failure already.
        LeaveArchiveMode();
        ClearDisplay();
        return false;
    }
    // The half-entered archive is closed and the display emptied before any message box opens.
    // Results not named in the switch end without a message.
    LeaveArchiveMode();
    ClearDisplay();
    UpdateWindowCaption();
    switch (result) {
    case TArchiveOpenResult::InvalidPassword: ShowArchiveMessage(QStringLiteral("Invalid Password.")); break;
    case TArchiveOpenResult::NoImages: ShowArchiveMessage(QStringLiteral("Image files not found.")); break;
    case TArchiveOpenResult::EncryptedRar:
        // Kept in a member as well as in the message, so the reason remains available after an
        // open with messages turned off.
        ArchiveFailureReason = QStringLiteral("Encrypted RAR archives are not supported.");
        ShowArchiveMessage(QStringLiteral("Failed to read the file.\r\r") + ArchiveFailureReason);
        break;
    default: break;
    }
    return false;
}

// Makes node the current folder and shows one of its members: startIndex when it is valid,
// otherwise the first or last. A node outside the tree is ignored and the shown folder stays.
void TFImageViewer::SelectArchiveFolder(int32_t node, int32_t startIndex)
{
    if (!Archive || node < 0 || node >= Archive->TreeNodeCount)
        return;
    // The position is stored while CurrentTreeNode and CurrentIndex still belong to the folder
    // being left.
    if (ArchiveMode && Archive->CurrentTreeNode >= 0)
        StoreArchivePosition();
    StopArchiveThumbs();
    Archive->CurrentTreeNode = node;
    // The neighbours depend on the current node, so they are worked out after it has changed.
    Archive->UpdateArchiveFolderNeighbours(Settings->ZipAutoJump, Settings->RepeatMode);
    if (ArchivePanel)
        ArchivePanel->SelectNode(node);
    const QStringList* entries = Archive->NodeEntries(node);
    FillArchiveList(entries ? *entries : QStringList(), startIndex);
}

// Sorts the entries and gives the file list and the panel the same order, so one position serves
// both. Index stays the member's number in the archive: if b.jpg is number 0 and a.jpg number 1,
// a.jpg comes to position 0 with id 1.
void TFImageViewer::FillArchiveList(const QStringList& entries, int32_t startIndex)
{
    ClearImageList();
    QList<TMyFileInfo> infos;
    infos.reserve(entries.size());
    for (const QString& e : entries) {
        const TArchiveEntryParts parts = ParseArchiveEntry(e);
        TMyFileInfo info;
        info.Path = parts.Path;
        info.Size = parts.Size;
        info.Index = parts.Index;
        // The entry text supplies no date here; ShowArchiveEntry takes it from the extracted
        // member.
        info.FileTime = 0;
        infos.append(info);
    }
    std::sort(infos.begin(), infos.end(),
              [](const TMyFileInfo& x, const TMyFileInfo& y) { return CompareFileNames(x, y) < 0; });
    QStringList names;
    QList<int64_t> sizes;
    QList<int32_t> ids;
    for (const TMyFileInfo& info : infos) {
        FileList.append(info);
        names << info.Path;
        sizes << info.Size;
        ids << info.Index;
    }
    if (ArchivePanel)
        ArchivePanel->FillList(names, sizes, ids);
    // The old position means nothing in the new list.
    CurrentIndex = -1;
    // A new round number invalidates a thumbnail start still queued for the previous folder. An
    // empty folder leaves nothing pending.
    ++ArchiveThumbsRound;
    ArchiveThumbsPending = !infos.isEmpty();
    // A start position beyond the list, such as 12 in a folder of 10, falls back to the first or
    // last member instead of failing.
    if (startIndex >= 0 && startIndex < FileList.count()) {
        WentBackwards = 0;
        ShowEntry(startIndex, QString());
        UpdateToolbarState();
    } else {
        ShowFirstOrLast(Archive && Archive->ShowLastOnFolderChange);
    }
}

bool TFImageViewer::HasNextArchiveFolder(bool wrap) const
{
    return ArchiveMode && Archive && Archive->NextFolderNode(wrap) >= 0;
}

bool TFImageViewer::HasPreviousArchiveFolder(bool wrap) const
{
    return ArchiveMode && Archive && Archive->PreviousFolderNode(wrap) >= 0;
}

// Refuses the move while the main window's client panel is disabled. False also means there is no
// further folder; with wrap the browser decides whether to start over.
bool TFImageViewer::GoNextArchiveFolder(bool wrap)
{
    if (!ArchiveMode || !Archive || (Host() && Host()->ClientPanel() && !Host()->ClientPanel()->isEnabled()))
        return false;
    const int32_t node = Archive->NextFolderNode(wrap);
    if (node < 0)
        return false;
    SelectArchiveFolder(node);
    return true;
}

bool TFImageViewer::GoPreviousArchiveFolder(bool wrap)
{
    if (!ArchiveMode || !Archive || (Host() && Host()->ClientPanel() && !Host()->ClientPanel()->isEnabled()))
        return false;
    const int32_t node = Archive->PreviousFolderNode(wrap);
    if (node < 0)
        return false;
    // FillArchiveList reads this flag during the call, so going back lands on the last member of
    // the earlier folder. It is lowered straight afterwards, or the next forward move would land
    // on the last member too.
    Archive->ShowLastOnFolderChange = true;
    SelectArchiveFolder(node);
    Archive->ShowLastOnFolderChange = false;
    return true;
}

// Goes to the first folder in tree order that has members: with node 0 empty and node 1 holding
// three, node 1 is chosen. False means no archive or no members at all.
bool TFImageViewer::GoFirstArchiveFolder()
{
    if (!ArchiveMode || !Archive)
        return false;
    int32_t node = -1;
    for (int32_t j = 0; j < Archive->TreeNodeCount && node < 0; ++j)
        if (const QStringList* l = Archive->NodeEntries(j); l && !l->isEmpty())
            node = j;
    if (node < 0)
        return false;
    // The folder already shown is not filled again: only its first member is wanted.
    if (node != Archive->CurrentTreeNode)
        SelectArchiveFolder(node);
    // After a folder change the first member is normally on screen already, and showing it again
    // would repeat the decode.
    if (CurrentIndex != 0)
        GoFirstImage();
    return true;
}

// Mirror of GoFirstArchiveFolder: searches the tree from its end and raises ShowLastOnFolderChange
// so that the newly filled folder opens at its last member.
bool TFImageViewer::GoLastArchiveFolder()
{
    if (!ArchiveMode || !Archive) {
        if (Archive)
            Archive->ShowLastOnFolderChange = false;
        return false;
    }
    int32_t node = -1;
    for (int32_t j = Archive->TreeNodeCount - 1; j >= 0 && node < 0; --j)
        if (const QStringList* l = Archive->NodeEntries(j); l && !l->isEmpty())
            node = j;
    if (node < 0)
        return false;
    Archive->ShowLastOnFolderChange = true;
    if (node != Archive->CurrentTreeNode)
        SelectArchiveFolder(node);
    Archive->ShowLastOnFolderChange = false;
    // With five members index 4 is the last, 4 + 1 equals the count and nothing is shown again.
    if (CurrentIndex + 1 != FileList.count())
        GoLastImage();
    return true;
}

// Hands the current folder and member to the history. An empty view or an index outside the tree
// or list records nothing, so a member that could not be shown does not replace the stored
// position.
void TFImageViewer::StoreArchivePosition()
{
    GuardHandler(lcViewer(), "StoreArchivePosition", [&] {
        if (!Archive || !ArchiveMode || VaruzIr->IsEmpty())
            return;
        const int32_t node = Archive->CurrentTreeNode, file = CurrentIndex;
        if (node < 0 || node >= Archive->TreeNodeCount || file < 0 || file >= FileList.count())
            return;
        Archive->History.Enabled = Settings->ZipLastFile;
        Archive->History.Store(node, file);
    });
}

// Stores the position of an open archive first, then writes the history. Outside archive mode the
// store does nothing, but positions gathered earlier are still written.
void TFImageViewer::SaveArchiveHistory()
{
    if (!Archive)
        return;
    StoreArchivePosition();
    Archive->History.Enabled = Settings->ZipLastFile;
    if (Host()) {
        Archive->History.UserFolder = Host()->UserFolder();
        Archive->History.LocalFolder = Host()->LocalFolder();
    }
    Archive->History.Save();
}

// Returns at once when no archive is open, so a repeated call is harmless. The position is stored
// first, because it needs the mode, the tree and the list that the steps below clear.
void TFImageViewer::LeaveArchiveMode()
{
    if (!ArchiveMode && (!Archive || Archive->ArchivePath.isEmpty()))
        return;
    StoreArchivePosition();
    // The thumbnail work is stopped before the archive it reads is closed.
    StopArchiveThumbs();
    if (ArchivePanel)
        ArchivePanel->Clear();
    HideArchivePanel();
    if (Archive)
        Archive->Close();
    ArchiveMode = false;
    ArchivePath.clear();
    ArchiveThumbsPending = false;
    ++ArchiveThumbsRound;
    ClearImageList();
    CurrentIndex = -1;
}

// The pointer is borrowed: the browser keeps the stream and may drop it when another member is
// extracted. Null outside archive mode or when no member is held.
TMemoryStream* TFImageViewer::ArchiveRawStream() const
{
    return ArchiveMode && Archive ? Archive->ArchiveStream.get() : nullptr;
}

// Items are built in list order, so an item's position is also its cell in the panel. Without a
// reader factory no thumbnails are made, and the archive can still be browsed.
void TFImageViewer::StartArchiveThumbs()
{
    if (!Archive || !ArchivePanel || !ArchivePanel->MView || !ArchiveThumbs)
        return;
    std::vector<TArchiveThumbnails::Item> items;
    items.reserve(size_t(FileList.count()));
    for (int32_t i = 0; i < FileList.count(); ++i)
        items.push_back({FileList.at(i).Path, FileList.at(i).Index, FileList.at(i).Size});
    // Each worker opens its own reader: nothing here waits for the archive.
    auto readers = Archive->SecondReaderFactory();
    if (!readers)
        return;
    // During a slide show the pause is left as it stands, so the workers do not compete with the
    // show.
    if (!SlideShowRunning())
        ArchiveThumbs->Paused = false;
    ArchiveThumbs->ViewOff = !Settings->ThumbnailView;
    ArchiveThumbs->TopVisible = 0;
    // The box of a 150 x 116 cell less its frame, at the screen's scale.
    ArchiveThumbs->Start(std::move(readers), std::move(items), ArchivePanel->MView, ScaleByDpi(150) - 2,
                         ScaleByDpi(116) - 2);
}

void TFImageViewer::StopArchiveThumbs()
{
    if (ArchiveThumbs)
        ArchiveThumbs->Stop();
}

// Gets the member's bytes into memory, decodes them into the view and fills the shown file's
// details, all before returning. CurrentIndex must already name the member. A failed extraction
// empties the view and returns early; a failed decode goes on with an empty picture, so the name
// and status still match the chosen member.
void TFImageViewer::ShowArchiveEntry(const QString& name, int32_t itemIndex, int64_t size)
{
    if (!Archive)
        return;
    TArchiveBrowser& a = *Archive;
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    // The earlier state is remembered because the workers may have been paused already; every exit
    // puts it back rather than simply resuming them.
    const bool pausedBefore = ArchiveThumbs ? ArchiveThumbs->Paused.load() : false;
    if (ArchiveThumbs)
        ArchiveThumbs->Paused = true;
    // Cleared for each member, so a prompt cancelled earlier does not suppress this member's
    // failure message.
    a.Passwords.PasswordCancelled = false;
    if (ArchivePanel) {
        ArchivePanel->SelectMember(CurrentIndex);
        ScrollThumbnailIntoView();
    }

    VaruzIr->InvalidateZoomCache();
    SavedEdits = false;
    FullSizeShown = true;
    // Zero means the picture is in memory at full size; the JPEG branch sets these when it decodes
    // a reduced one.
    OriginalWidth = OriginalHeight = 0;
    SkipSmoothCache = true;  // members are not kept in the ring of screen-size pictures
    CommentText.clear();
    DropDeferredLoad();
    VaruzIr->StopTransition();
    LoadInProgress = true;

    // Becomes true once the member's bytes are held, whether or not they decode; the thumbnails
    // wait for this at the end.
    bool atHand = false;
    bool failed = false;
    bool paintLocked = false;
    try {
        // Showing the same member again skips the extraction and keeps the recorded size and date.
        // OpenArchive clears CurrentFile, so a member of the same name in another archive is not
        // mistaken for this one.
        const bool reuse = a.ArchiveStream && !CurrentFile.isEmpty() && !a.ShownMemberName.isEmpty() &&
                           name == a.ShownMemberName;
        int64_t extracted = CurrentFileSize;
        TDateTime date = CurrentFileTime;
        if (!reuse) {
            const TArchiveExtractResult r = a.ExtractMember(name, itemIndex, size);
            if (r != TArchiveExtractResult::Ok) {
                // Nothing at hand: the view is emptied and the user told why.
                VaruzIr->InvalidateZoomCache();
                VaruzIr->ClearImage();
                p.ResetInfo();
                p.FILETYPE = 0;
                undo_->ClearAllUndo();
                undo_->ClearAllRedo();
                ShowProcessingPanel(false);
                if (!a.Passwords.PasswordCancelled) {
                    const bool passwordSet = !a.Passwords.ArchivePassword.trimmed().isEmpty() || a.Passwords.ArchiveRefused;
                    // A password is blamed only until some member has been extracted. With a
                    // password set, a failure on the first member says "Invalid Password."; after
                    // one success the same failure says the file could not be read.
                    ShowArchiveMessage((passwordSet || r == TArchiveExtractResult::WrongPassword) && !a.MemberExtracted
                                           ? QStringLiteral("Invalid Password.")
                                           : QStringLiteral("Failed to read the file."));
                }
                // Without its stream and name, the failed member cannot be taken for one at hand
                // on the next attempt.
                a.ArchiveStream.reset();
                a.ShownMemberName.clear();
                ShowGifPicture(false);
                ShowLoadFailure(false);
                // This exit bypasses the common ending below, so it must end the load and restore
                // the pause itself.
                LoadInProgress = false;
                UpdateToolbarState();
                if (ArchiveThumbs)
                    ArchiveThumbs->Paused = pausedBefore;
                return;
            }
            extracted = a.ArchiveStream->Size();
            date = a.ShownMemberTime;
        }
        atHand = true;
        TMemoryStream& stream = *a.ArchiveStream;
        // A reused stream stands where the last decoder left it. Each further reader below needs
        // the same rewind.
        stream.SetPosition(0);
        if (VaruzIr->ScrollBars() != ssNone) {
            VaruzIr->SetScrollBars(ssNone);
            VaruzIr->UpdateNoInvalidate();
        }
        a.ShownMemberName = name;
        a.ShownMemberIndex = itemIndex;
        a.ShownMemberSize = size > kArchiveTrustedSize ? 0 : size;
        // The cleaned path serves as the file name, while ShownMemberName keeps the archive's own
        // spelling for the reuse test.
        CurrentFile = SanitizeArchivePath(name);
        UpdateWindowCaption();
        // Painting is held back until picture, zoom and scroll bars agree, so no intermediate
        // state shows. A slide show does its own painting.
        if (!SlideShowRunning()) {
            VaruzIr->LockPaint();
            paintLocked = true;
        }
        undo_->ClearAllUndo();
        undo_->ClearAllRedo();
        // Smoothing is switched off during the load; ApplyZoomFilterSettings sets the filter again
        // near the end.
        if (VaruzIr->ZoomFilter() != rfNone) {
            VaruzIr->DelayZoomFilter = true;
            VaruzIr->SetZoomFilter(rfNone);
        }
        if (Settings->UseCMS2)
            p.SetDefaultParams();
        // The parameters are reused from picture to picture. A type left over from the last one
        // would hide a decode that recognised nothing, and an old JPEG_SCALE would shrink this
        // picture.
        p.FILETYPE = 0;
        p.SetImageCount(1);
        p.JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
        p.SetImageIndex(0);
        p.JPEG_SCALE = 1;
        p.SetGetThumbnail(false);
        VaruzIr->SetLegacyBitmap(false);

        // The name decides for camera RAW before the content is examined; any other member is
        // identified by its bytes, and type 0 is a failure.
        const int32_t rawCode = RawFileTypeCode(CurrentFile);
        const int32_t type = rawCode ? 0 : DetectStreamFileType(stream);
        stream.SetPosition(0);
        if (rawCode) {
            // Read from the member's bytes; the code counts as shown even without a picture.
            ShowRawFile(CurrentFile, QString(), rawCode);
            stream.SetPosition(0);
        } else if (type == 0) {
            failed = true;
        } else if (type == ioJPEG) {
            // A separate reader takes the stored dimensions from the header, leaving the view's
            // parameters alone. If it aborts, both become 0 and the scale stays 1.
            TVaruzIrIO scratch;
            scratch.Params().JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
            scratch.ParamsFromStreamFormat(stream, ioJPEG);
            const int32_t iw = scratch.Aborting ? 0 : scratch.Params().JpegStoredWidth;
            const int32_t ih = scratch.Aborting ? 0 : scratch.Params().JpegStoredHeight;
            stream.SetPosition(0);
            const QScreen* scr = screen();
            const double dpr = scr ? scr->devicePixelRatio() : 1.0;
            TJpegOpenScaleInput in;
            in.ow = iw;
            in.oh = ih;
            in.vw = VaruzIr->GetClientWidthExt();
            in.vh = VaruzIr->GetClientHeightExt();
            // Qt gives the screen in logical units: 1280 wide at a ratio of 1.5 counts as 1920
            // device pixels.
            in.mw = scr ? int32_t(scr->geometry().width() * dpr) : in.vw;
            in.mh = scr ? int32_t(scr->geometry().height() * dpr) : in.vh;
            in.slideShow = SlideShowRunning();
            in.fullScreen = InFullScreen();
            in.cropBoard = CropBoardActive;
            in.bestFitWhenOpen = Settings->BestFitWhenOpen;
            in.smoothView = Settings->SmoothView2;
            const int32_t scale = iw > 0 ? JpegOpenScale(in) : 1;
            p.TiffAutoUpright = Settings->AutoOrientation;
            p.JPEG_SCALE = uint8_t(scale);
            if (scale != 1) {
                p.WIDTH = in.vw;
                p.HEIGHT = in.vh;
            }
            io->LoadFromStreamJpeg(stream);
            failed = io->Aborting;
            if (!failed && scale != 1) {
                // The stored size is kept because the bitmap is smaller; status and information
                // report the full picture from it.
                OriginalWidth = p.JpegStoredWidth;
                OriginalHeight = p.JpegStoredHeight;
                MatchOriginalOrientation();
                // The full-resolution reload reads the member's bytes from memory.
                DeferredStream = a.ArchiveStream;
                // Full resolution follows after a second. Moving to another member before that
                // drops it through DropDeferredLoad above, so quick browsing does not pay for it.
                JPEGLoadTimer->start(1000);
            }
        } else {
            io->LoadFromStream(stream);
            failed = io->Aborting || p.FILETYPE == 0;
        }
        // Stepping back into a multi-page TIFF opens its last page, index 4 of 5. The page count
        // is known only after the first load, hence the second one.
        if (!failed && WentBackwards == 1 && !KeepFirstPage && p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1) {
            p.SetImageIndex(p.TIFF_IMAGECOUNT - 1);
            VaruzIr->InvalidateZoomCache();
            stream.SetPosition(0);
            io->LoadFromStream(stream);
        }
        if (failed) {
            VaruzIr->InvalidateZoomCache();
            VaruzIr->ClearImage();
            p.ResetInfo();
            p.FILETYPE = 0;
            OriginalWidth = OriginalHeight = 0;
        }
        undo_->ClearAllUndo();
        undo_->ClearAllRedo();

        if (!failed) {
            // The panel opens with the first member that decodes, so FirstMemberShown is tested
            // before it is set. It is laid out ahead of ApplyOpenZoom, which depends on the view's
            // size.
            if (!a.FirstMemberShown && ArchivePanel && !InFullScreen() && !ArchivePanel->IsShown()) {
                Settings->ShowZipList = true;
                ArchivePanel->SetThumbnailView(Settings->ThumbnailView);
                LayoutArchivePanel();
            }
            a.FirstMemberShown = true;
        }
        ShowGifPicture(false);
        ShowLoadFailure(false);
        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        // A 6000 x 4000 JPEG decoded reduced still reports 6000 x 4000; otherwise the bitmap's own
        // size counts, and a failure gives 0. OriginalWidth decides for both dimensions.
        FullImageWidth = failed ? 0 : (OriginalWidth > 0 ? OriginalWidth : (bmp ? bmp->Width() : 0));
        FullImageHeight = failed ? 0 : (OriginalWidth > 0 ? OriginalHeight : (bmp ? bmp->Height() : 0));
        VaruzIr->UpdateNoInvalidate();
        ApplyOpenZoom();
        ShownFile = CurrentFile;
        CurrentFileSize = extracted;
        CurrentFileTime = date;
        DiskFileTime = date;
        FileDateText = date > 0 ? FormatMemberDate(date) : QString();
        InfoWidth = FullImageWidth;
        InfoHeight = FullImageHeight;
        FileTypeCode = p.FILETYPE;
        FileTypeText = failed ? QString() : QString::fromStdString(p.GetParamsText());
        UpdateStatusLine();
        UpdateZoomLabel();
        if (!InFullScreen())
            VaruzIr->SetScrollBars(ssBoth);
        ApplyZoomFilterSettings();
        if (paintLocked) {
            VaruzIr->UnlockPaint();
            paintLocked = false;
        }
        VaruzIr->ResetPaintLock();
        if (!SlideShowRunning()) {
            VaruzIr->RedrawView();
            // Paints at once instead of waiting for the event loop.
            VaruzIr->viewport()->repaint();
        }
        if (!a.FirstMemberShown) {
            // The archive's first member could not be decoded.
            ShowProcessingPanel(false);
            if (!a.Passwords.PasswordCancelled)
                ShowArchiveMessage(!a.Passwords.ArchivePassword.trimmed().isEmpty() || a.Passwords.ArchiveRefused
                                       ? QStringLiteral("Invalid Password.")
                                       : QStringLiteral("Failed to read the file."));
        }
        UpdateEXIFTableTimer->start(150);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowArchiveEntry", e);
    }
    // Reached after an exception too, so a lock taken inside the try block cannot leave the view
    // frozen.
    VaruzIr->ResetPaintLock();
    LoadInProgress = false;
    UpdateToolbarState();
    UpdateUndoRedoMenus();
    if (ArchiveThumbs)
        ArchiveThumbs->Paused = pausedBefore;
    // If the bytes could not be had, the thumbnails stay pending and the next member extracted
    // starts them.
    if (ArchiveThumbsPending && atHand) {
        // The workers start once the member is on screen and control is back with the event
        // loop: until then they would take the cores and memory bandwidth its decode needs.
        QTimer::singleShot(0, this, [this, round = ArchiveThumbsRound] {
            // The folder may have changed or the archive closed before this runs. The round number
            // taken when it was queued then no longer matches, and the newer folder queues its own
            // start.
            if (ArchiveMode && ArchiveThumbsPending && round == ArchiveThumbsRound) {
                ArchiveThumbsPending = false;
                StartArchiveThumbs();
            }
        });
    }
}
