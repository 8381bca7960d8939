// Archive mode of the frame: opening an archive, the current folder's list, showing a member
// from memory, folder jumps and the remembered positions.
#include "viewer/archive/ViewerArchive.h"
#include "viewer/display/Magnifier.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/PictureDocument.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/display/TiffPages.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"
#include "viewer/loading/ViewerPrefetch.h"

#include "viewer/display/GifPicture.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "viewer/editing/ViewerEdits.h"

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
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/loading/StartPictureDecode.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/CameraRawLoader.h"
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

QString FormatMemberDate(TDateTime t)
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(static_cast<qint64>(std::llround(t * 86400000.0))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Clears a flag on every way out.
struct FlagScope {
    bool* flag;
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

void TViewerArchive::ShowArchiveMessage(const QString& text)
{
    if (reportFailures_)
        questions_.AskUser(text, mtError, mbOK);
}

void TViewerArchive::MakeArchivePanel()
{
    TMainWindowHost* host = surface_.Host();
    if (!panel_ && (!host || host->Viewer() == surface_.FrameWidget())) {
        panel_ = std::make_unique<TArchivePanel>(host ? host->ClientPanel() : nullptr);
        panel_->Bind(surface_, modes_, entry_, peers_);
        if (host) {
            // The main window saves the panel's sizes and hides it for full screen.
            host->SetArchivePanelControls(panel_->ZipListPanel, panel_->MSplit, panel_->ZipTree, panel_->Splitter1);
            QObject::connect(panel_->ZipListPanel, &QObject::destroyed, surface_.FrameWidget(), [this] {
                if (surface_.Host())
                    surface_.Host()->SetArchivePanelControls(nullptr, nullptr, nullptr, nullptr);
            });
        }
    }
    if (panel_ && !thumbs_) {
        thumbs_ = std::make_unique<TArchiveThumbnails>();
        panel_->FollowThumbnails(thumbs_.get());
        // The walk follows the user's scrolling: the thumbnails in view come first.
        QObject::connect(panel_->MView->verticalScrollBar(), &QScrollBar::valueChanged, surface_.FrameWidget(), [this] {
            if (panel_ && thumbs_) {
                const int32_t top = panel_->MView->ImageAtPos(20, 30);
                thumbs_->TopVisible = top >= 0 ? top : std::max(0, panel_->MView->ImageAtPos(20, 20));
            }
        });
    }
}

void TViewerArchive::PrepareArchivePanel()
{
    if (panel_ || archiveMode_ || (surface_.Host() && surface_.Host()->Viewer() != surface_.FrameWidget()))
        return;
    MakeArchivePanel();
    // Styles and fonts resolved now, while the program is idle, not when the first archive opens.
    if (panel_)
        panel_->ZipListPanel->ensurePolished();
}

TViewerArchive::TViewerArchive(TViewerSurface& surface, TViewerModes& modes, TShownEntry& entry, TPictureShowing& showing,
                               TViewerQuestions& questions, TViewerPeers& peers, TShownFileRecord& shown)
    : surface_(surface), modes_(modes), entry_(entry), showing_(showing), questions_(questions), peers_(peers), shown_(shown)
{
}

TViewerArchive::~TViewerArchive() = default;

TArchiveBrowser& TViewerArchive::Browser()
{
    if (!browser_) {
        browser_ = std::make_unique<TArchiveBrowser>(entry_.Extensions());
        browser_->Passwords.AroundPrompt = [this](bool before) {
            if (before)
                peers_.StatusDisplay().ShowProcessingPanel(false);
        };
    }
    return *browser_;
}

std::shared_ptr<TMemoryStream> TViewerArchive::MemberStream() const
{
    return browser_ ? browser_->ArchiveStream : nullptr;
}

QString TViewerArchive::ShownMemberName() const
{
    return browser_ ? browser_->ShownMemberName : QString();
}

void TViewerArchive::UpdateArchiveFolderNeighbours()
{
    if (browser_)
        browser_->UpdateArchiveFolderNeighbours(surface_.ProgramSettings()->ZipAutoJump, surface_.ProgramSettings()->RepeatMode);
}

bool TViewerArchive::OpenArchive(const QString& path, bool reportFailures)
{
    return OpenArchive(path, reportFailures, nullptr);
}

bool TViewerArchive::OpenArchive(const QString& path, bool reportFailures, std::function<void(bool shown)> ended)
{
    const bool saved = reportFailures_;
    reportFailures_ = reportFailures;
    const bool opened = OpenArchiveReporting(path);
    reportFailures_ = saved;
    if (opening_)
        opening_->ended = std::move(ended);
    return opened;
}

bool TViewerArchive::EndOpening(bool shown)
{
    if (shown) {
        if (panel_)
            panel_->SetTotal(Browser().ArchiveImageCount);
        surface_.ProgramSettings()->ShowZipList = true;
        return true;
    }
    // The member display has reported its failure already.
    LeaveArchiveMode();
    showing_.ClearDisplay();
    return false;
}

bool TViewerArchive::OpenArchiveReporting(const QString& path)
{
    if (!peers_.Edits().QuerySaveChanges([this, path, report = reportFailures_] { OpenArchive(path, report); }))
        return archiveMode_;
    opening_.reset();
    TArchiveBrowser& a = Browser();
    a.History.Enabled = surface_.ProgramSettings()->ZipLastFile;
    TMainWindowHost* host = surface_.Host();
    if (host) {
        a.History.UserFolder = host->UserFolder();
        a.History.LocalFolder = host->LocalFolder();
        a.History.MultiInstances = QFileInfo::exists(host->ProgramFolder() + QStringLiteral("MultiInstances.db"));
    }
    entry_.SetSteppedBack(false);
    failureReason_.clear();
    const QString full = QFileInfo(path).absoluteFilePath();
    // A named pipe or a device is not probed: its reader would wait for a writer.
    if (const QString why = NotAFileSentence(full); !why.isEmpty()) {
        failureReason_ = why;
        ShowArchiveMessage(QStringLiteral("Failed to read the file.\n\n") + failureReason_);
        return archiveMode_;
    }
    a.Passwords.BeginOpening();
    const QString kind = a.DetectArchiveKind(full);
    if (kind.isEmpty()) {
        ShowArchiveMessage(a.Passwords.ProbePasswordAsked ? QStringLiteral("Invalid Password.")
                                                         : QStringLiteral("File format NOT supported."));
        return archiveMode_;
    }
    // Leave what was shown; the ring knows members by their names in this archive only.
    StopArchiveThumbs();
    peers_.Prefetch().SetOriginalSize(0, 0);
    peers_.Prefetch().DropDeferredLoad();
    peers_.Prefetch().ClearResampledCache(false);
    if (archiveMode_)
        StoreArchivePosition();
    FlagScope opening(host ? &host->ArchiveOpening() : nullptr);
    showing_.ClearDisplay();
    peers_.FolderMoves().SetCurrentFolder(IncludeTrailingBackslashW(QFileInfo(full).absolutePath()));
    const QString caption = peers_.StatusDisplay().ProcessingPanel() ? peers_.StatusDisplay().ProcessingPanel()->text() : QString();
    if (peers_.StatusDisplay().ProcessingPanel())
        peers_.StatusDisplay().ProcessingPanel()->setText(QStringLiteral("Retrieving information ..."));
    peers_.StatusDisplay().ShowProcessingPanel(true);
    if (panel_)
        panel_->Clear();
    archivePath_ = full;
    peers_.FolderMoves().ClearImageList();
    archiveMode_ = true;
    entry_.SetCurrentPath(QString());
    peers_.StatusDisplay().UpdateWindowCaption();
    if (host)
        host->ShowWaitCursor();
    const TArchiveOpenResult result = a.Open(full, kind);
    if (host)
        host->ShowDefaultCursor();
    peers_.StatusDisplay().ShowProcessingPanel(false);
    if (peers_.StatusDisplay().ProcessingPanel())
        peers_.StatusDisplay().ProcessingPanel()->setText(caption);

    if (result == TArchiveOpenResult::Opened) {
        MakeArchivePanel();
        if (panel_) {
            panel_->SetThumbnailView(surface_.ProgramSettings()->ThumbnailView);
            panel_->BuildTree(a, QFileInfo(full).fileName());
        }
        const int32_t startIndex = a.StartIndex;
        a.StartIndex = -1;
        SelectArchiveFolder(a.StartNode, startIndex);
        // Whether the first member can be shown is known once its picture has been read (a RAW
        // member counts as shown before its picture): the opening ends then.
        if (pending_ && pending_->rawCode == 0) {
            opening_ = TOpening{reportFailures_, nullptr};
            return true;
        }
        return EndOpening(a.FirstMemberShown);
    }
    LeaveArchiveMode();
    showing_.ClearDisplay();
    peers_.StatusDisplay().UpdateWindowCaption();
    switch (result) {
    case TArchiveOpenResult::InvalidPassword: ShowArchiveMessage(QStringLiteral("Invalid Password.")); break;
    case TArchiveOpenResult::NoImages: ShowArchiveMessage(QStringLiteral("Image files not found.")); break;
    case TArchiveOpenResult::EncryptedRar:
        failureReason_ = QStringLiteral("Encrypted RAR archives are not supported.");
        ShowArchiveMessage(QStringLiteral("Failed to read the file.\n\n") + failureReason_);
        break;
    default: break;
    }
    return false;
}

void TViewerArchive::SelectArchiveFolder(int32_t node, int32_t startIndex)
{
    if (!browser_ || node < 0 || node >= browser_->TreeNodeCount)
        return;
    if (archiveMode_ && browser_->CurrentTreeNode >= 0)
        StoreArchivePosition();
    StopArchiveThumbs();
    browser_->CurrentTreeNode = node;
    browser_->UpdateArchiveFolderNeighbours(surface_.ProgramSettings()->ZipAutoJump, surface_.ProgramSettings()->RepeatMode);
    if (panel_)
        panel_->SelectNode(node);
    const QStringList* entries = browser_->NodeEntries(node);
    FillArchiveList(entries ? *entries : QStringList(), startIndex);
}

void TViewerArchive::FillArchiveList(const QStringList& entries, int32_t startIndex)
{
    peers_.FolderMoves().ClearImageList();
    QList<TMyFileInfo> infos;
    infos.reserve(entries.size());
    for (const QString& e : entries) {
        const TArchiveEntryParts parts = ParseArchiveEntry(e);
        TMyFileInfo info;
        info.Path = parts.Path;
        info.Size = parts.Size;
        info.Index = parts.Index;
        info.FileTime = 0;
        infos.append(info);
    }
    std::sort(infos.begin(), infos.end(),
              [](const TMyFileInfo& x, const TMyFileInfo& y) { return CompareFileNames(x, y) < 0; });
    QStringList names;
    QList<int64_t> sizes;
    QList<int32_t> ids;
    TMyFileList list;
    for (const TMyFileInfo& info : infos) {
        list.append(info);
        names << info.Path;
        sizes << info.Size;
        ids << info.Index;
    }
    peers_.FolderMoves().ReplaceList(std::move(list));
    if (panel_)
        panel_->FillList(names, sizes, ids);
    entry_.SetListPosition(-1);
    ++thumbsRound_;
    thumbsPending_ = !infos.isEmpty();
    if (startIndex >= 0 && startIndex < entry_.Files().count()) {
        entry_.SetSteppedBack(false);
        peers_.FolderMoves().ShowEntry(startIndex, QString());
        showing_.UpdateToolbarState();
    } else {
        peers_.FolderMoves().ShowFirstOrLast(browser_ && browser_->ShowLastOnFolderChange);
    }
}

bool TViewerArchive::HasNextArchiveFolder(bool wrap) const
{
    return archiveMode_ && browser_ && browser_->NextFolderNode(wrap) >= 0;
}

bool TViewerArchive::HasPreviousArchiveFolder(bool wrap) const
{
    return archiveMode_ && browser_ && browser_->PreviousFolderNode(wrap) >= 0;
}

bool TViewerArchive::GoNextArchiveFolder(bool wrap)
{
    if (!archiveMode_ || !browser_ || (surface_.Host() && surface_.Host()->ClientPanel() && !surface_.Host()->ClientPanel()->isEnabled()))
        return false;
    const int32_t node = browser_->NextFolderNode(wrap);
    if (node < 0)
        return false;
    SelectArchiveFolder(node);
    return true;
}

bool TViewerArchive::GoPreviousArchiveFolder(bool wrap)
{
    if (!archiveMode_ || !browser_ || (surface_.Host() && surface_.Host()->ClientPanel() && !surface_.Host()->ClientPanel()->isEnabled()))
        return false;
    const int32_t node = browser_->PreviousFolderNode(wrap);
    if (node < 0)
        return false;
    browser_->ShowLastOnFolderChange = true;
    SelectArchiveFolder(node);
    browser_->ShowLastOnFolderChange = false;
    return true;
}

bool TViewerArchive::GoFirstArchiveFolder()
{
    if (!archiveMode_ || !browser_)
        return false;
    int32_t node = -1;
    for (int32_t j = 0; j < browser_->TreeNodeCount && node < 0; ++j)
        if (const QStringList* l = browser_->NodeEntries(j); l && !l->isEmpty())
            node = j;
    if (node < 0)
        return false;
    // The folder already shown is not filled again: only its first member is wanted.
    if (node != browser_->CurrentTreeNode)
        SelectArchiveFolder(node);
    if (entry_.Shown().CurrentIndex != 0)
        peers_.FolderMoves().GoFirstImage();
    return true;
}

bool TViewerArchive::GoLastArchiveFolder()
{
    if (!archiveMode_ || !browser_) {
        if (browser_)
            browser_->ShowLastOnFolderChange = false;
        return false;
    }
    int32_t node = -1;
    for (int32_t j = browser_->TreeNodeCount - 1; j >= 0 && node < 0; --j)
        if (const QStringList* l = browser_->NodeEntries(j); l && !l->isEmpty())
            node = j;
    if (node < 0)
        return false;
    browser_->ShowLastOnFolderChange = true;
    if (node != browser_->CurrentTreeNode)
        SelectArchiveFolder(node);
    browser_->ShowLastOnFolderChange = false;
    if (entry_.Shown().CurrentIndex + 1 != entry_.Files().count())
        peers_.FolderMoves().GoLastImage();
    return true;
}

void TViewerArchive::StoreArchivePosition()
{
    GuardHandler(lcViewer(), "StoreArchivePosition", [&] {
        if (!browser_ || !archiveMode_ || surface_.View()->IsEmpty())
            return;
        const int32_t node = browser_->CurrentTreeNode, file = entry_.Shown().CurrentIndex;
        if (node < 0 || node >= browser_->TreeNodeCount || file < 0 || file >= entry_.Files().count())
            return;
        browser_->History.Enabled = surface_.ProgramSettings()->ZipLastFile;
        browser_->History.Store(node, file);
    });
}

void TViewerArchive::SaveArchiveHistory()
{
    if (!browser_)
        return;
    StoreArchivePosition();
    browser_->History.Enabled = surface_.ProgramSettings()->ZipLastFile;
    if (TMainWindowHost* host = surface_.Host()) {
        browser_->History.UserFolder = host->UserFolder();
        browser_->History.LocalFolder = host->LocalFolder();
    }
    browser_->History.Save();
}

void TViewerArchive::LeaveArchiveMode()
{
    if (!archiveMode_ && (!browser_ || browser_->ArchivePath.isEmpty()))
        return;
    StoreArchivePosition();
    StopArchiveThumbs();
    if (panel_)
        panel_->Clear();
    HideArchivePanel();
    if (browser_)
        browser_->Close();
    archiveMode_ = false;
    // An opening still waiting for its first member is over: the user went elsewhere.
    opening_.reset();
    // A member still on the worker is not shown any more.
    if (pending_ && peers_.Document().LoadingPath() == pending_->path)
        peers_.Document().Cancel();
    pending_.reset();
    archivePath_.clear();
    thumbsPending_ = false;
    ++thumbsRound_;
    peers_.FolderMoves().ClearImageList();
    entry_.SetListPosition(-1);
}

TMemoryStream* TViewerArchive::ArchiveRawStream() const
{
    return archiveMode_ && browser_ ? browser_->ArchiveStream.get() : nullptr;
}

void TViewerArchive::StartArchiveThumbs()
{
    if (!browser_ || !panel_ || !panel_->MView || !thumbs_)
        return;
    std::vector<TArchiveThumbnails::Item> items;
    items.reserve(size_t(entry_.Files().count()));
    for (int32_t i = 0; i < entry_.Files().count(); ++i)
        items.push_back({entry_.Files().at(i).Path, entry_.Files().at(i).Index, entry_.Files().at(i).Size});
    // Each worker opens its own reader: nothing here waits for the archive.
    auto readers = browser_->SecondReaderFactory();
    if (!readers)
        return;
    if (!modes_.SlideShowRunning())
        thumbs_->Paused = false;
    thumbs_->ViewOff = !surface_.ProgramSettings()->ThumbnailView;
    thumbs_->TopVisible = 0;
    // The box of a 150 x 116 cell less its frame, at the screen's scale.
    thumbs_->Start(std::move(readers), std::move(items), panel_->MView, ScaleByDpi(150) - 2,
                         ScaleByDpi(116) - 2);
}

void TViewerArchive::StopArchiveThumbs()
{
    if (thumbs_)
        thumbs_->Stop();
}

void TViewerArchive::ShowArchiveEntry(const QString& name, int32_t itemIndex, int64_t size)
{
    if (!browser_)
        return;
    TArchiveBrowser& a = *browser_;
    // A member still on the worker paused the thumbnails itself: what they were before it counts.
    const bool pausedBefore = pending_ ? pending_->pausedBefore : thumbs_ ? thumbs_->Paused.load() : false;
    pending_.reset();
    TShowContext show;
    showing_.TakeSwipe(show);
    BeginMemberShow();

    bool atHand = false;
    try {
        const bool reuse = a.ArchiveStream && !shown_.CurrentFile.isEmpty() && !a.ShownMemberName.isEmpty() &&
                           name == a.ShownMemberName;
        int64_t extracted = shown_.CurrentFileSize;
        TDateTime date = shown_.CurrentFileTime;
        if (!reuse) {
            const TArchiveExtractResult r = a.ExtractMember(name, itemIndex, size);
            if (r != TArchiveExtractResult::Ok) {
                ShowExtractFailure(r, name, size);
                if (thumbs_)
                    thumbs_->Paused = pausedBefore;
                return;
            }
            extracted = a.ArchiveStream->Size();
            date = a.ShownMemberTime;
        }
        atHand = true;
        a.ArchiveStream->SetPosition(0);
        if (surface_.View()->ScrollBars() != ssNone) {
            surface_.View()->SetScrollBars(ssNone);
            surface_.View()->UpdateNoInvalidate();
        }
        a.ShownMemberName = name;
        a.ShownMemberIndex = itemIndex;
        a.ShownMemberSize = size > kArchiveTrustedSize ? 0 : size;
        shown_.CurrentFile = SanitizeArchivePath(name);
        peers_.StatusDisplay().UpdateWindowCaption();
        const int32_t rawCode = TCameraRawLoader::RawFileTypeCode(shown_.CurrentFile);
        PrepareMemberLoad();
        show.size = extracted;
        show.fileTime = date;
        // A RAW member counts as shown even without a picture: the archive stays open.
        if (rawCode > 0) {
            MarkMemberShown();
        } else if (!modes_.SlideShowRunning()) {
            const bool locked = showing_.BeginPictureSwap(show.swipe);
            if (ShowMemberFromRing(show, locked)) {
                FinishMemberShow(pausedBefore, true);
                return;
            }
            // A swipe keeps the old picture still until its transition; anything else repaints.
            if (locked && !show.swipe)
                surface_.View()->UnlockPaint();
        }
        // The picture on show keeps painting while the member decodes on the worker; the show
        // ends when its picture is applied.
        RequestMember(rawCode, show);
        pending_ = TPendingMember{shown_.CurrentFile, rawCode, pausedBefore};
        return;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowArchiveEntry", e);
    }
    FinishMemberShow(pausedBefore, atHand);
}

// The opening's first member could not be shown: the reason a caller that reports the opening
// itself gives names the member, not the archive.
void TViewerArchive::NoteFirstMemberFailure(const QString& member, bool wrongPassword, const QString& reason)
{
    failureReason_ = wrongPassword      ? QStringLiteral("Invalid Password.")
                     : !reason.isEmpty() ? reason
                                         : ArchiveMemberFileName(member) + QStringLiteral(" in the archive cannot be read.");
}

// The member's picture (or its failure) on screen, recorded and finished as every show is.
void TViewerArchive::ShowDecodedMember(bool failed, const TShowContext& show, bool paintLocked,
                                       std::shared_ptr<TGifAnimation> animation)
{
    TIOParamsVals& p = surface_.View()->GetIO()->Params();
    if (failed) {
        surface_.View()->InvalidateZoomCache();
        surface_.View()->ClearImage();
        p.ResetInfo();
        p.FILETYPE = 0;
        peers_.Prefetch().SetOriginalSize(0, 0);
    }
    peers_.Undo().ClearAllUndo();
    peers_.Undo().ClearAllRedo();

    if (!failed)
        MarkMemberShown();
    const bool panelFocused = panel_ && panel_->HasFocus();
    const bool gifBefore = !surface_.GifPicture()->isHidden();
    // Only an animated GIF comes with its frames.
    const bool animated = !failed && peers_.Gif().LoadAnimatedGifFromStream(std::move(animation));
    peers_.Gif().ShowGifPicture(animated);
    showing_.ShowLoadFailure(failed);
    RecordShownMember(show.size, show.fileTime, failed);
    showing_.FinishPictureLook(failed, show, paintLocked);
    // The keys go on reaching the picture when the other control shows it now, unless the user
    // works in the archive panel.
    if (animated != gifBefore && !panelFocused)
        surface_.FocusView();
    if (peers_.Magnifier())
        peers_.Magnifier()->TakeNewPicture();
    TArchiveBrowser& a = *browser_;
    if (!a.FirstMemberShown) {
        // The archive's first member could not be decoded.
        peers_.StatusDisplay().ShowProcessingPanel(false);
        const bool passwordSet = !a.Passwords.ArchivePassword.trimmed().isEmpty() || a.Passwords.ArchiveRefused;
        NoteFirstMemberFailure(a.ShownMemberName, passwordSet, QString());
        if (!a.Passwords.PasswordCancelled)
            ShowArchiveMessage(passwordSet ? QStringLiteral("Invalid Password.") : QStringLiteral("Failed to read the file."));
    }
    peers_.InfoDisplay().ScheduleUpdate();
}

// The ring's screen-size copy of the member when it has one that fits: shown at once, its full
// size decoded from the member's bytes a moment later. False: the member is decoded.
bool TViewerArchive::ShowMemberFromRing(const TShowContext& show, bool paintLocked)
{
    if (!peers_.Prefetch().ShowFromCaches(shown_.CurrentFile, QString(), peers_.Pages().OpensAtLastPage()))
        return false;
    peers_.Prefetch().SetDeferredStream(browser_->ArchiveStream);
    ShowDecodedMember(false, show, paintLocked, nullptr);
    return true;
}

// The archive shows a member: the panel comes up with the first.
void TViewerArchive::MarkMemberShown()
{
    TArchiveBrowser& a = *browser_;
    if (!a.FirstMemberShown && panel_ && !modes_.InFullScreen() && !panel_->IsShown()) {
        surface_.ProgramSettings()->ShowZipList = true;
        panel_->SetThumbnailView(surface_.ProgramSettings()->ThumbnailView);
        LayoutArchivePanel();
    }
    a.FirstMemberShown = true;
}

// The member goes to the frame's worker with what its decode needs of the window: a camera RAW
// member with a copy of its bytes, as a RAW file does; any other with the shared bytes, which
// nothing writes while the worker holds them (a new member is extracted into new memory).
void TViewerArchive::RequestMember(int32_t rawCode, const TShowContext& show)
{
    TPictureLoadRequest r;
    r.path = shown_.CurrentFile;
    r.services = surface_.View()->IOServices;
    r.params = std::make_shared<TIOParamsVals>();
    r.params->Assign(surface_.View()->GetIO()->Params());
    r.show = show;
    if (rawCode > 0) {
        r.raw = peers_.Raw().MakeRawRequest(shown_.CurrentFile, rawCode, QString());
    } else {
        r.member = browser_->ArchiveStream;
        // Stepping back into a multi-page TIFF continues from its last page.
        r.lastTiffPage = peers_.Pages().OpensAtLastPage();
        // A JPEG is read reduced to the view, as a file is; the full resolution follows later.
        const QScreen* scr = surface_.FrameWidget()->screen();
        const double dpr = scr ? scr->devicePixelRatio() : 1.0;
        TJpegOpenScaleInput& in = r.scale;
        in.vw = surface_.View()->GetClientWidthExt();
        in.vh = surface_.View()->GetClientHeightExt();
        in.mw = scr ? int32_t(scr->geometry().width() * dpr) : in.vw;
        in.mh = scr ? int32_t(scr->geometry().height() * dpr) : in.vh;
        in.slideShow = modes_.SlideShowRunning();
        in.fullScreen = modes_.InFullScreen();
        in.cropBoard = modes_.CropBoardIsActive();
        in.bestFitWhenOpen = surface_.ProgramSettings()->BestFitWhenOpen;
        in.smoothView = surface_.ProgramSettings()->SmoothView2;
    }
    peers_.Document().Request(std::move(r));
}

void TViewerArchive::ApplyMember(TPictureLoadResult& result)
{
    if (!pending_ || !archiveMode_ || !browser_)
        return;
    const TPendingMember pending = *pending_;
    pending_.reset();
    // The first member of an opening reports as that opening asked.
    const bool savedReport = reportFailures_;
    if (opening_)
        reportFailures_ = opening_->reportFailures;
    TVaruzIrView* view = surface_.View();
    bool paintLocked = false;
    bool failed = result.Failed();
    try {
        paintLocked = showing_.BeginPictureSwap(result.show.swipe);
        view->SetLegacyBitmap(false);
        view->InvalidateZoomCache();
        if (failed)
            view->ClearImage();
        else
            result.picture->MoveContentTo(view->GetIEBitmap());
        if (result.params)
            view->GetIO()->AssignParams(*result.params);
        if (pending.rawCode > 0) {
            // The kind's code counts as shown even without a picture.
            view->GetIO()->Params().FILETYPE = pending.rawCode;
            failed = false;
        }
        view->UpdateNoInvalidate();
        if (result.raw) {
            peers_.Raw().ApplyDecodedRaw(*result.raw);
        } else if (!failed && view->GetIO()->Params().FILETYPE == ioJPEG) {
            // The full-resolution reload (of a reduced decode, or of one smoothed to the view's
            // size for the ring) reads the member's bytes from memory.
            peers_.Prefetch().SetDeferredStream(browser_->ArchiveStream);
            if (result.originalWidth > 0) {
                peers_.Prefetch().SetOriginalSize(result.originalWidth, result.originalHeight);
                showing_.MatchOriginalOrientation();
                peers_.Prefetch().ScheduleFullSizeReload();
            }
        }
        ShowDecodedMember(failed, result.show, paintLocked, std::move(result.animation));
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ApplyMember", e);
    }
    FinishMemberShow(pending.pausedBefore, true);
    if (opening_) {
        std::function<void(bool)> ended = std::move(opening_->ended);
        opening_.reset();
        const bool shown = EndOpening(browser_->FirstMemberShown);
        if (ended)
            ended(shown);
    }
    reportFailures_ = savedReport;
}

// Before a member is read: the thumbnails wait, the list marks it, the last picture's state goes.
void TViewerArchive::BeginMemberShow()
{
    if (thumbs_)
        thumbs_->Paused = true;
    browser_->Passwords.PasswordCancelled = false;
    if (panel_) {
        panel_->SelectMember(shown_.CurrentIndex);
        ScrollThumbnailIntoView();
    }

    // A member still on the worker is overtaken by this one.
    peers_.Document().Cancel();
    if (peers_.Magnifier())
        peers_.Magnifier()->LeavePicture();
    surface_.View()->InvalidateZoomCache();
    shown_.SavedEdits = false;
    shown_.FullSizeShown = true;
    peers_.Prefetch().SetOriginalSize(0, 0);
    peers_.Prefetch().SetSkipSmoothCache(false);
    peers_.InfoDisplay().ClearComment();
    peers_.Prefetch().DropDeferredLoad();
    surface_.View()->StopTransition();
    shown_.LoadInProgress = true;
}

// Nothing at hand: the view is emptied and the user told why; the window names the member that
// failed, as after a member that cannot be decoded, so that nothing speaks of the one left.
void TViewerArchive::ShowExtractFailure(TArchiveExtractResult r, const QString& name, int64_t size)
{
    TArchiveBrowser& a = *browser_;
    TIOParamsVals& p = surface_.View()->GetIO()->Params();
    surface_.View()->InvalidateZoomCache();
    surface_.View()->ClearImage();
    p.ResetInfo();
    p.FILETYPE = 0;
    peers_.Undo().ClearAllUndo();
    peers_.Undo().ClearAllRedo();
    peers_.StatusDisplay().ShowProcessingPanel(false);
    const bool passwordSet = !a.Passwords.ArchivePassword.trimmed().isEmpty() || a.Passwords.ArchiveRefused;
    const bool wrongPassword = (passwordSet || r == TArchiveExtractResult::WrongPassword) && !a.MemberExtracted;
    // A member too large to be kept is named with that reason.
    const QString tooLarge = r == TArchiveExtractResult::TooLarge
                                 ? ArchiveMemberFileName(name) +
                                       QStringLiteral(" is larger than 512 MB: archive members that large are not shown.")
                                 : QString();
    if (!a.FirstMemberShown)
        NoteFirstMemberFailure(name, wrongPassword, tooLarge);
    if (!a.Passwords.PasswordCancelled)
        ShowArchiveMessage(wrongPassword         ? QStringLiteral("Invalid Password.")
                           : tooLarge.isEmpty() ? QStringLiteral("Failed to read the file.")
                                                : QStringLiteral("Failed to read the file.\n\n") + tooLarge);
    a.ArchiveStream.reset();
    a.ShownMemberName.clear();
    peers_.Gif().ShowGifPicture(false);
    shown_.CurrentFile = SanitizeArchivePath(name);
    showing_.ShowLoadFailure(true);
    if (peers_.Magnifier())
        peers_.Magnifier()->TakeNewPicture();
    RecordShownMember(size > kArchiveTrustedSize ? 0 : size, 0, true);
    peers_.StatusDisplay().UpdateWindowCaption();
    shown_.LoadInProgress = false;
    showing_.UpdateToolbarState();
}

void TViewerArchive::PrepareMemberLoad()
{
    TIOParamsVals& p = surface_.View()->GetIO()->Params();
    peers_.Undo().ClearAllUndo();
    peers_.Undo().ClearAllRedo();
    if (surface_.View()->ZoomFilter() != rfNone) {
        surface_.View()->DelayZoomFilter = true;
        surface_.View()->SetZoomFilter(rfNone);
    }
    if (surface_.ProgramSettings()->UseCMS2)
        p.SetDefaultParams();
    p.FILETYPE = 0;
    p.SetImageCount(1);
    p.JPEG_ENABLEADJUSTORIENTATION = surface_.ProgramSettings()->AutoOrientation;
    p.SetImageIndex(0);
    p.JPEG_SCALE = 1;
    p.SetGetThumbnail(false);
    surface_.View()->SetLegacyBitmap(false);
}

// The record of the shown member and the status line; the picture smoothed for the ring and
// zoomed for opening first.
void TViewerArchive::RecordShownMember(int64_t extracted, TDateTime date, bool failed)
{
    TIOParamsVals& p = surface_.View()->GetIO()->Params();
    TIEBitmap* bmp = surface_.View()->GetIEBitmap();
    shown_.FullImageWidth = failed ? 0 : (peers_.Prefetch().OriginalWidth() > 0 ? peers_.Prefetch().OriginalWidth() : (bmp ? bmp->Width() : 0));
    shown_.FullImageHeight = failed ? 0 : (peers_.Prefetch().OriginalWidth() > 0 ? peers_.Prefetch().OriginalHeight() : (bmp ? bmp->Height() : 0));
    peers_.Prefetch().SmoothAndCacheCurrent();
    surface_.View()->UpdateNoInvalidate();
    peers_.ZoomControl().ApplyOpenZoom();
    shown_.ShownFile = shown_.CurrentFile;
    shown_.ShownStamp = {};  // a member is no file on disk
    shown_.CurrentFileSize = extracted;
    shown_.CurrentFileTime = date;
    shown_.DiskFileTime = date;
    shown_.DiskStamp = {};
    shown_.FileDateText = date > 0 ? FormatMemberDate(date) : QString();
    shown_.InfoWidth = shown_.FullImageWidth;
    shown_.InfoHeight = shown_.FullImageHeight;
    shown_.FileTypeCode = p.FILETYPE;
    shown_.FileTypeText = failed ? QString() : QString::fromStdString(p.GetParamsText());
    peers_.StatusDisplay().UpdateStatusLine();
    peers_.StatusDisplay().UpdateZoomLabel();
}

void TViewerArchive::FinishMemberShow(bool pausedBefore, bool atHand)
{
    // A swipe's transition holds the paint until it ends.
    if (!surface_.View()->IsTransitionRunning())
        surface_.View()->ResetPaintLock();
    shown_.LoadInProgress = false;
    showing_.UpdateToolbarState();
    peers_.Edits().UpdateUndoRedoMenus();
    if (thumbs_)
        thumbs_->Paused = pausedBefore;
    if (thumbsPending_ && atHand) {
        // The workers start once the member is on screen and control is back with the event
        // loop: until then they would take the cores and memory bandwidth its decode needs.
        QTimer::singleShot(0, surface_.FrameWidget(), [this, round = thumbsRound_] {
            if (archiveMode_ && thumbsPending_ && round == thumbsRound_) {
                thumbsPending_ = false;
                StartArchiveThumbs();
            }
        });
    }
}
