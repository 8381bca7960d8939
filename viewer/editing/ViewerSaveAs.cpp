// Save As of the shown picture: the save dialog and its options, the proposed name, the copy of
// the picture handed to the writer, the progress in the status line (in full screen in the
// processing panel), and what the window does when the write has ended.
#include "viewer/editing/ViewerSaveAs.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/editing/SaveAsWriter.h"
#include "viewer/files/FolderWatch.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/input/KeyCommands.h"
#include "viewer/ViewerModes.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "viewer/editing/ViewerEdits.h"
#include "viewer/loading/CameraRawDecode.h"
#include "viewer/loading/ViewerPrefetch.h"

#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureSaveDialog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// Values 0 and 1 pass through and everything else, negatives included, becomes 2, so a damaged
// setting still gives an index in 0..2 that fits the uint8_t it is stored in.
int32_t SubsamplingIndex(int32_t setting)
{
    return setting == 0 ? 0 : setting == 1 ? 1 : 2;
}

// How often the status line tells how far a write got.
constexpr int kProgressIntervalMs = 100;

// How often what waits for an ended write looks whether the modal window above has gone.
constexpr int kModalLookMs = 20;

}  // namespace

TViewerSaveAs::TViewerSaveAs(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                             TViewerQuestions& questions, TViewerPeers& peers)
    : surface_(surface), modes_(modes), shown_(shown), questions_(questions), peers_(peers),
      writer_(std::make_unique<TSaveAsWriter>())
{
}

TViewerSaveAs::~TViewerSaveAs()
{
    // What still waits is dropped without being run, and before the writer goes, so no held step
    // acts on a window being torn down.
    afterWrite_.clear();
    write_.reset();
    // The file is replaced whole or not at all: a write under way is let finish.
    writer_.reset();
}

QString TViewerSaveAs::DialogFilter(bool withView)
{
    QString filter = QStringLiteral(
        "BMP Format (*.bmp)|*.bmp|GIF Format (*.gif)|*.gif|JPEG Format (*.jpg;*.jpeg)|*.jpg;*.jpeg");
    if (withView)
        filter += QStringLiteral(
            "|JPEG2000 (*.jp2;*.j2k)|*.jp2;*.j2k|PCX Format (*.pcx)|*.pcx|PNG Format (*.png)|*.png"
            "|PPM Format (*.ppm)|*.ppm|TGA Format (*.tga)|*.tga|TIFF Format (*.tif;*.tiff)|*.tif;*.tiff"
            "|Adobe PDF Format (*.pdf)|*.pdf");
    return filter;
}

// Works in place on io's own parameters, which for RunDialog are those of the shown picture.
// jpegSource is empty when the picture does not come from a JPEG file; the quality setting then
// stands.
void TViewerSaveAs::PrepareSaveParams(TVaruzIrIO* io, bool withView, const QString& jpegSource)
{
    const TProgramSettings& s = *surface_.ProgramSettings();
    GuardHandler(lcViewer(), "PrepareSaveParams", [&] {
        TIOParamsVals& p = io->Params();
        if (p.FILETYPE == ioJPEG)
            TSaveAsWriter::RepairExifVersion(*io);
        TIEBitmap* bmp = io->IEBitmap();
        // The fourth sample is kept for a bitmap with an alpha channel; without one, or with no
        // bitmap at all, three samples are written.
        if (p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 4 && !(bmp && bmp->HasAlphaChannel()))
            p.SAMPLESPERPIXEL = 3;
        p.TIFF_JPEGQUALITY = 90;
        p.JPEG_QUALITY = s.JPEGQuality;
        if (s.UseOriginalJPEGQuality && !jpegSource.isEmpty()) {
            // The file's own quality replaces the setting when it lies in 1..100; the -1 of a file
            // that is missing or no JPEG leaves the setting as it is.
            const int32_t q = JpegQualityOfFile(jpegSource);
            if (q >= 1 && q <= 100)
                p.JPEG_QUALITY = q;
        }
        p.JPEG_CROMASUBSAMPLING = uint8_t(SubsamplingIndex(s.JPEGSubsampling));
        p.JPEG_OPTIMALHUFFMAN = s.JPEGHuffman;
        p.J2000_RATE = 0.1;
        p.PDF_COMPRESSION = 4;
        io->SimplifiedParamsDialogs = false;
        if (withView && bmp && bmp->Width() >= 2 && p.DPIX > 0 && p.DPIY > 0) {
            const QScreen* scr = surface_.FrameWidget()->screen();
            const double ppi = scr ? scr->logicalDotsPerInch() : 96.0;
            // The PDF page is sized in points, 72 to the inch, from the screen's density: at 96
            // dots per inch a picture 1920 x 1080 gets a page of 1440 x 810.
            p.PDF_PAPERWIDTH = int32_t(std::nearbyint(bmp->Width() / ppi * 72));
            p.PDF_PAPERHEIGHT = int32_t(std::nearbyint(bmp->Height() / ppi * 72));
        }
    });
}

int32_t TViewerSaveAs::JpegQualityOfFile(const QString& fileName)
{
    return GuardHandlerValue(lcViewer(), "JpegQualityOfFile", -1, [&] {
        if (!WideFileExistsNoDir(fileName) || IEFindFileFormat(FileSystemPath(fileName), false) != ioJPEG)
            return -1;
        return IEJpegQualityOfFile(FileSystemPath(fileName));
    });
}

bool TViewerSaveAs::EncodeJpegCopy(TVaruzIrView* view, const QString& fileName, TStream* stream, int* systemError)
{
    return TSaveAsWriter::EncodeJpegCopy(*view->GetIO(), fileName, stream, systemError);
}

// Both ways of writing end in one failure text, and an empty text means the file was written. This
// one writes before it returns and tells the user itself, unlike Run, whose write goes on after
// the call.
bool TViewerSaveAs::SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target,
                                      bool keepExif)
{
    QString failure;
    if (!keepExif) {
        int systemError = 0;
        if (!EncodeJpegCopy(view, target, nullptr, &systemError))
            failure = TSaveAsWriter::SaveFailedText(target, systemError);
    } else {
        failure = TSaveAsWriter::WriteJpegKeepingExif(*view->GetIO(), sourceFile, target,
                                                      surface_.ProgramSettings()->AutoOrientation);
    }
    if (failure.isEmpty())
        return true;
    questions_.AskUser(failure, mtError, mbOK);
    return false;
}

// Gives a full path. A picture with a file keeps its name, or has its last suffix replaced:
// completeBaseName cuts at the last dot, so "a.b.cur" is proposed as "a.b.png". A picture without
// a file is named after the current time.
QString TViewerSaveAs::ProposedSaveName(const QString& folder, int32_t fileType)
{
    const QString dir = IncludeTrailingBackslashW(folder);
    if (!shown_.Shown().CurrentFile.isEmpty()) {
        const QFileInfo fi(shown_.Shown().CurrentFile);
        if (fileType == ioCUR)
            return dir + fi.completeBaseName() + QStringLiteral(".png");
        if (fileType < 19)
            return dir + fi.fileName();
        return dir + fi.completeBaseName() + QStringLiteral(".jpg");
    }
    QString ext = surface_.ProgramSettings()->NewImageSaveFormat;
    // A remembered format that is not among the known extensions falls back to .jpg, and the
    // fallback is stored, so the setting holds a known one from here on.
    if (!shown_.Extensions().contains(ext.toUpper()))
        ext = QStringLiteral(".jpg");
    surface_.ProgramSettings()->NewImageSaveFormat = ext;
    return dir + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + ext;
}

// The text for the dialog's note label; empty when the full size is shown, there is no file or no
// bitmap, or the file is no camera RAW file.
QString TViewerSaveAs::ReducedRawNote()
{
    const QString& file = shown_.Shown().CurrentFile;
    TIEBitmap* bmp = surface_.View()->GetIEBitmap();
    if (shown_.Shown().FullSizeShown || file.isEmpty() || rawdecode::FileTypeCode(file) == 0 || !bmp)
        return QString();
    // A camera file is shown from the preview it holds, or converted at half size: what is
    // shown, edits and all, is what is saved.
    const bool halfSize = surface_.ProgramSettings()->CanonRawViewSize == 1 &&
                          !file.endsWith(QLatin1String(".cr3"), Qt::CaseInsensitive);
    QString note = (halfSize ? QStringLiteral("What is saved is this camera RAW file at half size")
                             : QStringLiteral("What is saved is the preview this camera RAW file holds")) +
                   QStringLiteral(", %1 x %2 pixels").arg(bmp->Width()).arg(bmp->Height());
    // The RAW file's own size, as its reader reported it with the preview.
    const TIOParamsVals& p = surface_.View()->GetIO()->Params();
    // The products are taken in 64 bits: 60000 x 40000 is 2,400,000,000 and would overflow 32. The
    // second size is told when the file's picture has more pixels than the one shown.
    if (int64_t(p.WIDTH) * p.HEIGHT > int64_t(bmp->Width()) * bmp->Height())
        note += QStringLiteral("; its picture is %1 x %2").arg(p.WIDTH).arg(p.HEIGHT);
    return note + QStringLiteral(". For the full picture, cancel, press A, then save.");
}


// True means the caller must stop, and the user has already been told why.
bool TViewerSaveAs::RefusesReducedPicture()
{
    if (!peers_.Prefetch().FullSizeMissing())
        return false;
    const QString name = ShownFileName(QFileInfo(shown_.Shown().CurrentFile).fileName());
    questions_.AskUser(QStringLiteral("%1 could not be read at its full size: only a smaller copy of it is on "
                                      "screen. That copy is not saved, printed, sent, copied or changed; open "
                                      "the file again to work on the whole picture.")
                           .arg(name.isEmpty() ? QStringLiteral("The picture") : name),
                       mtInformation, mbOK);
    return true;
}

// Tells whether the picture and page shown now are those of an earlier moment: a write and the
// commands waiting behind it keep a stamp and compare it later. A picture without a file has an
// empty path, so the other fields have to tell such pictures apart.
TViewerSaveAs::TPictureStamp TViewerSaveAs::ShownStamp() const
{
    const TIOParamsVals& p = surface_.View()->GetIO()->Params();
    return {shown_.Shown().CurrentFile, p.TIFF_IMAGEINDEX, p.GIF_IMAGEINDEX, picturesLeft_};
}

bool TViewerSaveAs::Writing() const
{
    return write_.has_value();
}

// Also true after the write has ended while entries still wait, so a new request queues behind
// them and the order is kept. While RunHeld runs an entry it is false unless a write is on, so
// that entry's own calls go through at once instead of waiting behind the rest of the queue.
bool TViewerSaveAs::Holding() const
{
    return write_.has_value() || (!afterWrite_.empty() && !runningHeld_);
}

bool TViewerSaveAs::WritingShownPicture() const
{
    return write_ && write_->picture == ShownStamp();
}

// For commands meant for the picture now shown: the stamp makes RunHeld drop the command if
// another picture is there by then.
void TViewerSaveAs::AfterWrite(std::function<void()> then)
{
    if (!Holding())
        return then();
    // Typed after a step, it acts on the picture the step leads to.
    const bool afterStep = std::any_of(afterWrite_.begin(), afterWrite_.end(),
                                       [](const TAfterWrite& a) { return a.step || a.afterStep; });
    // Behind a held step the picture is expected to change, so no stamp is kept. The afterStep
    // mark ties the command to the step instead, and DropHeldSteps removes both together.
    afterWrite_.push_back({afterStep ? std::nullopt : std::optional<TPictureStamp>(ShownStamp()), std::move(then),
                           false, afterStep});
    ShowWaiting();
}

// For work tied to no picture: it has no stamp and no step mark, so it runs whatever is shown then
// and survives DropHeldSteps.
void TViewerSaveAs::WhenWriteEnded(std::function<void()> then)
{
    if (!Holding())
        return then();
    afterWrite_.push_back({std::nullopt, std::move(then)});
    ShowWaiting();
}

// The step mark makes later AfterWrite commands follow this step, and lets DropHeldSteps take it
// back when the user cancels the question about unsaved edits.
void TViewerSaveAs::HoldStep(std::function<void()> step)
{
    if (!Holding())
        return step();
    afterWrite_.push_back({std::nullopt, std::move(step), true});
    ShowWaiting();
}

void TViewerSaveAs::DropHeldSteps()
{
    // Commands stamped for the picture still shown and the entries of WhenWriteEnded stay in the
    // queue.
    std::erase_if(afterWrite_, [](const TAfterWrite& a) { return a.step || a.afterStep; });
    ShowWaiting();
}

// Called after each change of the queue. The view is told when the state turns, not at every call,
// so each hold of the wait cursor is matched by one release.
void TViewerSaveAs::ShowWaiting()
{
    const bool on = !afterWrite_.empty();
    if (on == waitShown_)
        return;
    waitShown_ = on;
    surface_.View()->HoldWaitCursor(on);
}

// done, when given, hears of every ending: a refusal, a cancel or a failure before the write gives
// "not written" at once, while a write that starts keeps done and reports through WriteEnded.
void TViewerSaveAs::Run(std::function<void(const TSaveAsOutcome&)> done)
{
    // Locked mode refuses before anything is changed, the cursor included.
    if (modes_.LockedMode()) {
        if (done)
            done(TSaveAsOutcome{false, true});
        return;
    }
    // Never a screen-size copy over the file, or anywhere as the picture.
    if (RefusesReducedPicture()) {
        if (done)
            done(TSaveAsOutcome{false, true});
        return;
    }
    // One write at a time, each of the picture as it is when its dialog comes.
    if (Holding()) {
        // The whole of Run is repeated later, so the locked mode and the reduced picture are
        // checked again as they are then.
        WhenWriteEnded([this, done = std::move(done)]() mutable { Run(std::move(done)); });
        return;
    }
    TVaruzIrIO* io = surface_.View()->GetIO();
    TIOParamsVals& p = io->Params();
    // The dialog works on the shown picture's own parameters and may change the file type there;
    // this value puts it back.
    const int32_t rememberedType = p.FILETYPE;
    std::unique_ptr<TSaveAsJob> job;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!GuardHandler(lcViewer(), "SaveAs", [&] {
        if (surface_.View()->IsEmpty()) {
            questions_.AskUser(QStringLiteral("Can NOT save an empty image."), mtInformation, mbOK);
        } else {
            inProgress_ = true;
            const int32_t pages = p.FILETYPE == ioGIF ? p.GIF_IMAGECOUNT : p.TIFF_IMAGECOUNT;
            // A picture in an archive, or one whose file has gone, counts as having no source: no
            // date to keep and no other pages to read.
            const bool sourceExists = !modes_.ArchiveMode() && !shown_.Shown().CurrentFile.trimmed().isEmpty() &&
                                      WideFileExistsNoDir(shown_.Shown().CurrentFile);
            // Several pages are refused for GIF, and for samples below 8 bits, when the source
            // file is there: a TIFF of 12 pages at 1 bit is turned away, the same at 8 bits goes
            // on to the dialog.
            if (pages > 1 && (p.FILETYPE == ioGIF || p.BITSPERSAMPLE < 8) && sourceExists)
                questions_.AskUser(QStringLiteral("This format is NOT supported in Save As dialog."), mtInformation, mbOK);
            else
                job = RunDialog(rememberedType, sourceExists);
        }
    })) {
        // The handler failed part way: the dialog may have left its own file type, and a half-made
        // job must not be written.
        p.FILETYPE = rememberedType;
        job.reset();
    }
    QGuiApplication::restoreOverrideCursor();
    // done is passed as a copy, because it is needed again below when no write came about.
    if (job)
        StartWrite(std::move(job), done);
    // A Ctrl held for the key must not leave a mouse mode on.
    constexpr int32_t kControlKey = 17;
    peers_.KeyCommands().VaruzIrKeyUp(kControlKey, Qt::NoModifier);
    surface_.FocusView();
    inProgress_ = false;
    peers_.ZoomControl().ResetZoomMouseMode();
    if (!write_ && done)
        done(TSaveAsOutcome{false, true});
}

// Returns null when the user cancels or the name cannot be used, with the shown picture's file
// type put back in both cases. Otherwise the job holds all that the write needs to go on without
// the window.
std::unique_ptr<TSaveAsJob> TViewerSaveAs::RunDialog(int32_t rememberedType, bool sourceExists)
{
    TVaruzIrIO* io = surface_.View()->GetIO();
    TIOParamsVals& p = io->Params();
    TSaveVaruzIrDialog dialog;
    dialog.SetAttachedVaruzIrIO(io);
    dialog.Filter = DialogFilter(true);
    PrepareSaveParams(io, true, rememberedType == ioJPEG ? shown_.Shown().CurrentFile : QString());
    dialog.ExOptions = sdShowAdvanced;
    dialog.AutoSetFilter = false;
    dialog.AutoAdjustDPI = false;
    dialog.Options = ofHideReadOnly | ofEnableIncludeNotify | ofNoChangeDir;
    if (surface_.ProgramSettings()->ShowOverwriteConfirmation)
        dialog.Options |= ofOverwritePrompt;
    dialog.SetFilterIndex(0);
    dialog.Title = QStringLiteral("Save As");
    // The first folder that exists wins: the one last saved to, the one being viewed, the desktop,
    // then the home folder.
    QString folder;
    if (!lastFolder_.isEmpty() && WideDirExistsQuiet(lastFolder_))
        folder = lastFolder_;
    else if (!shown_.CurrentFolder().trimmed().isEmpty() && WideDirExistsQuiet(shown_.CurrentFolder()))
        folder = shown_.CurrentFolder();
    else if (WideDirExistsQuiet(GetDesktopFolderPath()))
        folder = GetDesktopFolderPath();
    else
        folder = QDir::homePath();
    dialog.SetFileName(ProposedSaveName(folder, rememberedType));
    dialog.NoteLabel->setText(ReducedRawNote());
    if (sourceExists) {
        dialog.KeepFileDateCheck->show();
        dialog.KeepFileDateCheck->setChecked(surface_.ProgramSettings()->UpdateTimestamp);
        p.FILENAME = FileSystemPath(shown_.Shown().CurrentFile);
    }
    // With the original's quality in use, its sampling factors choose the index over the setting:
    // 1x1 gives 0, 1x2 or 2x1 gives 1, 2x2 gives 2. Other factors, such as 4x1, leave the
    // setting's index.
    const int32_t h = p.JPEG_SamplingH, v = p.JPEG_SamplingV;
    int32_t chroma = SubsamplingIndex(surface_.ProgramSettings()->JPEGSubsampling);
    if (surface_.ProgramSettings()->UseOriginalJPEGQuality) {
        if (h == 1 && v == 1)
            chroma = 0;
        else if ((h == 1 && v == 2) || (h == 2 && v == 1))
            chroma = 1;
        else if (h == 2 && v == 2)
            chroma = 2;
    }
    p.JPEG_CROMASUBSAMPLING = uint8_t(chroma);
    p.JPEG_OPTIMALHUFFMAN = surface_.ProgramSettings()->JPEGHuffman;

    // Run has put up the wait cursor; the arrow lies over it while the user works in the dialog,
    // and the restore brings the wait cursor back.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool accepted = questions_.RunSaveDialog(dialog);
    QGuiApplication::restoreOverrideCursor();
    bool keepDate = false;
    // isHidden asks whether the box itself was left hidden; isVisible would be false for a shown
    // box too, once the dialog has closed. The box's state is remembered even after a cancel, and
    // keeping the date is its opposite.
    if (!dialog.KeepFileDateCheck->isHidden()) {
        surface_.ProgramSettings()->UpdateTimestamp = dialog.KeepFileDateCheck->isChecked();
        keepDate = !surface_.ProgramSettings()->UpdateTimestamp;
    }
    if (!accepted) {
        p.FILETYPE = rememberedType;
        return nullptr;
    }
    const QString target = dialog.FileName().trimmed();
    // The type follows from the name's ending, not from the filter chosen; 0 stands for an ending
    // that names no format to save in.
    const int32_t chosenType = SaveFileTypeOfName(target);
    if (target.isEmpty() || chosenType == 0) {
        p.FILETYPE = rememberedType;
        questions_.AskUser(TSaveAsWriter::SaveFailedText(target, 0), mtError, mbOK);
        return nullptr;
    }
    // A target in the folder being viewed clears the memory, so the next dialog follows the viewer
    // to other folders; a target elsewhere is proposed again next time.
    lastFolder_ = SameFolderPath(QFileInfo(target).absolutePath(), shown_.CurrentFolder())
                         ? QString()
                         : QFileInfo(target).absolutePath();
    // The write works on a copy of the picture with the parameters the dialog left: the window
    // may change or leave the picture meanwhile. The worker makes the copy (of a large picture a
    // long one), and until it has, the picture is one that a worker reads. The shown picture
    // keeps its own file type.
    auto job = std::make_unique<TSaveAsJob>();
    // The bitmap starts empty and must exist before the IO object built on it. Shown points to the
    // view's own bitmap, which the worker copies from.
    job->Picture = std::make_unique<TIEBitmap>();
    job->Shown = surface_.View()->GetIEBitmap();
    p.FILETYPE = rememberedType;
    job->IO = std::make_unique<TVaruzIrIO>(job->Picture.get());
    job->IO->AssignParams(p);
    job->IO->SetNativePixelFormat(io->NativePixelFormat());
    job->IO->SetBackground(io->Background());
    TIOParamsVals& w = job->IO->Params();
    w.PDF_COMPRESSION = 4;
    // Set after AssignParams, which brings over the shown picture's type and would overwrite the
    // chosen one.
    w.FILETYPE = chosenType;
    // The loader turned the pixels upright: the file written must not turn them again.
    job->Upright = surface_.ProgramSettings()->AutoOrientation;
    if (job->Upright)
        w.SetEXIF_Orientation(1);
    job->Target = target;
    job->ChosenType = chosenType;
    if (sourceExists)
        job->Source = shown_.Shown().CurrentFile;
    // A TIFF of several pages saved as TIFF keeps its other pages, which are read from the source
    // file; without that file the shown page alone is written.
    job->MultiPage = chosenType == ioTIFF && rememberedType == ioTIFF && p.TIFF_IMAGECOUNT > 1 && sourceExists;
    // The date to keep is the source's as it is now.
    job->KeepDate = keepDate;
    if (keepDate)
        job->KeptTime = GetFileDateLocal(shown_.Shown().CurrentFile);
    return job;
}

void TViewerSaveAs::StartWrite(std::unique_ptr<TSaveAsJob> job, std::function<void(const TSaveAsOutcome&)> done)
{
    TWrite w;
    w.picture = ShownStamp();
    w.target = job->Target;
    w.source = job->Source;
    w.multiPage = job->MultiPage;
    w.hadNoFile = shown_.Shown().CurrentFile.isEmpty();
    w.done = std::move(done);
    // Set before the writer starts, since WriteEnded and ShowProgress both read it.
    write_ = std::move(w);
    if (job->Shown != nullptr) {
        // Nothing stops the copy: it is the picture the user chose to save.
        TShownPictureReads& reads = peers_.Document().Reads();
        // Until the worker reports the copy made, the shown bitmap counts as being read, and
        // whatever would change it waits. Copied gives back the number Begin returned, which ends
        // that read.
        const int32_t read = reads.Begin(nullptr);
        job->Copied = [&reads, read] { reads.End(read); };
    }
    writer_->Start(std::move(job), [this](const TSaveAsResult& result) { WriteEnded(result); });
    // Made at the first write and used again for later ones, so the connection is made once and
    // each tick draws once.
    if (!progressTimer_) {
        progressTimer_ = std::make_unique<QTimer>();
        QObject::connect(progressTimer_.get(), &QTimer::timeout, [this] { ShowProgress(); });
    }
    progressTimer_->start(kProgressIntervalMs);
    ShowProgress();
}

void TViewerSaveAs::ShowProgress()
{
    if (!write_)
        return;
    const QString text = QStringLiteral("Saving %1 ... %2%").arg(ShownFileName(QFileInfo(write_->target).fileName())).arg(writer_->Percent());
    // Full screen hides the status bar.
    peers_.StatusDisplay().ShowProgressNotice(modes_.InFullScreen() ? text : QString());
    TMainWindowHost* host = surface_.Host();
    if (!host || !host->StatusBar())
        return;
    // The message is sent again when the percentage has moved or when another message has taken
    // its place in the meantime.
    if (text == progressText_ && host->StatusBar()->currentMessage() == text)
        return;
    progressText_ = text;
    host->StatusBar()->showMessage(text);
}

void TViewerSaveAs::EndProgress()
{
    if (progressTimer_)
        progressTimer_->stop();
    peers_.StatusDisplay().ShowProgressNotice(QString());
    TMainWindowHost* host = surface_.Host();
    // A message that someone else put up since is left alone.
    if (host && host->StatusBar() && !progressText_.isEmpty() && host->StatusBar()->currentMessage() == progressText_)
        host->StatusBar()->clearMessage();
    progressText_.clear();
}

void TViewerSaveAs::WriteEnded(const TSaveAsResult& result)
{
    // The record is taken out and write_ emptied first, so that what waits can run and may start
    // the next write.
    const TWrite w = std::move(*write_);
    write_.reset();
    EndProgress();
    // Compared before ApplyWritten, which may give the picture a new path and with it a new stamp.
    const bool samePicture = ShownStamp() == w.picture;
    GuardHandler(lcViewer(), "save as: written", [&] {
        // The source's pages were read and written again: its date and size as they are now.
        if (w.multiPage && !modes_.ArchiveMode() && shown_.Shown().CurrentFile == w.source) {
            shown_.NoteFileRewritten();
            peers_.StatusDisplay().UpdateStatusLine();
        }
        if (result.Written)
            ApplyWritten(w, samePicture);
    });
    // A failure is told, and the caller learns the outcome, before what waited for the write.
    if (!result.Written || w.done) {
        // Put at the front and without a stamp, so it runs first and whatever picture is shown.
        // Going through the queue, it also waits for a modal window to close. After a failure the
        // message comes before done.
        afterWrite_.push_front({std::nullopt, [this, failure = result.Written ? QString() : result.Failure,
                                               done = w.done, outcome = TSaveAsOutcome{result.Written, samePicture}] {
                                    if (!failure.isEmpty())
                                        questions_.AskUser(failure, mtError, mbOK);
                                    if (done)
                                        done(outcome);
                                }});
    }
    RunHeld();
}

void TViewerSaveAs::RunHeld()
{
    // An entry can show a message box, whose event loop lets the timer or the end of another write
    // call this again; a nested run would break the order.
    if (runningHeld_)
        return;  // the run under way goes on with it
    {
        const QScopedValueRollback<bool> running(runningHeld_, true);
        // In the order asked for; the rest waits again behind a write one of them starts.
        while (!write_ && !afterWrite_.empty()) {
            // Nothing runs under a modal window: the queue is left as it is and looked at again
            // after 20 ms, as often as needed.
            if (QApplication::activeModalWidget()) {
                if (!heldTimer_) {
                    heldTimer_ = std::make_unique<QTimer>();
                    heldTimer_->setSingleShot(true);
                    QObject::connect(heldTimer_.get(), &QTimer::timeout, [this] { RunHeld(); });
                }
                heldTimer_->start(kModalLookMs);
                break;
            }
            // Taken off the queue before it runs, because the entry may itself add entries or drop
            // steps.
            TAfterWrite next = std::move(afterWrite_.front());
            afterWrite_.pop_front();
            ShowWaiting();
            // A command whose picture is no longer shown is dropped here without a word. A failure
            // in one entry does not keep the following ones from running.
            if (!next.picture || *next.picture == ShownStamp())
                GuardHandler(lcViewer(), "save as: after the write", [&] { next.then(); });
        }
    }
    ShowWaiting();
}

void TViewerSaveAs::ApplyWritten(const TWrite& w, bool samePicture)
{
    // The ending chosen for a new picture becomes the format proposed for the next one, if it is a
    // known extension: "scan.png" leaves ".png".
    if (w.hadNoFile) {
        const QString ext = QLatin1Char('.') + QFileInfo(w.target).suffix();
        surface_.ProgramSettings()->NewImageSaveFormat = shown_.Extensions().contains(ext.toUpper()) ? ext : QStringLiteral(".jpg");
        // The picture without a file is now that file; what waits for it still does.
        if (samePicture && shown_.Shown().CurrentFile.isEmpty()) {
            const TPictureStamp before = ShownStamp();
            shown_.SetCurrentPath(w.target);
            const TPictureStamp now = ShownStamp();
            // The new path changes the stamp, so commands still carrying the old one would be
            // dropped by RunHeld as meant for another picture.
            for (TAfterWrite& a : afterWrite_)
                if (a.picture == before)
                    a.picture = now;
        }
    }
    // The file just written is the one read ahead, so what the cache holds of it is out of date.
    if (!peers_.Prefetch().CachedNextFile().isEmpty() && peers_.Prefetch().CachedNextFile() == w.target)
        peers_.Prefetch().ClearViewerCaches();
    peers_.FolderWatch()->RequestRefresh();
    // The window went on to another picture meanwhile: its record and its caches are its own.
    if (!samePicture)
        return;
    if (peers_.Undo().UndoCount() > 0 || peers_.Undo().RedoCount() > 0) {
        // Empty lists are what makes the edits count as saved: HasUnsavedEdits looks at the undo
        // count, so a step held by QuerySaveChanges then goes on without a question.
        shown_.NoteEditsSaved();
        peers_.Undo().ClearAllUndo();
        peers_.Undo().ClearAllRedo();
    }
    // Comes after the lists are cleared, since the menu states are taken from their counts.
    peers_.Edits().UpdateUndoRedoMenus();
    if (!shown_.Shown().CurrentFile.trimmed().isEmpty())
        peers_.Prefetch().RefitResampledCache(shown_.Shown().CurrentFile);
    peers_.Prefetch().SetSkipSmoothCache(true);
}
