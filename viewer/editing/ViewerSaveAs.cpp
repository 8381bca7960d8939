// Save As of the shown picture: the save dialog and its options, the proposed name, the JPEG
// writer that keeps the source's metadata, the rewrite of one page of a multi-page TIFF, and
// keeping the file date. Every write goes to a temporary file beside the target that replaces
// it only when complete.
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/files/FolderWatch.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/input/KeyCommands.h"
#include "viewer/ViewerModes.h"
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
#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureSaveDialog.h"
#include "imaging/AlphaChecks.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <cmath>
#include <cstdio>

namespace {

using frameutil::FsPath;

const char* const kMayBeReadOnly = "It may be read-only or used by other program.";

// Why a save failed: the system's own reason when it gave one, else the usual guess.
QString SaveFailureCause(int systemError)
{
    const QString cause = SystemErrorSentence(systemError);
    return cause.isEmpty() ? QString::fromLatin1(kMayBeReadOnly) : cause;
}

QString SaveFailedText(int systemError)
{
    return QStringLiteral("Failed to save the file. ") + SaveFailureCause(systemError);
}

// Every page of the source into target, the shown page from view, the others read again from
// the source. The pages are built in one temporary file beside the target that replaces it
// when complete, so the source (which may be the target) is read whole until then. A failed
// write leaves the system's errno in systemError.
bool WriteMultiPageTiff(TVaruzIrView* view, const QString& source, const QString& target, int& systemError)
{
    TVaruzIrIO probe;
    probe.ParamsFromFile(FsPath(source));
    if (probe.Aborting)
        return false;
    const int32_t count = probe.Params().TIFF_IMAGECOUNT;
    if (count < 1)
        return false;
    TSafeFileStream out(FsPath(target));
    TVaruzIrIO* shownIO = view->GetIO();
    const int32_t shown = shownIO->Params().TIFF_IMAGEINDEX;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TVaruzIrIO> scratch;
        TVaruzIrIO* io = shownIO;
        if (i != shown) {
            scratch = std::make_unique<TVaruzIrIO>();
            scratch->Params().TIFF_IMAGEINDEX = i;
            scratch->LoadFromFileTIFF(FsPath(source));
            if (scratch->Aborting)
                return false;
            io = scratch.get();
        }
        io->Params().TIFF_JPEGQUALITY = 90;
        const int32_t savedIndex = io->Params().TIFF_IMAGEINDEX;
        io->Params().TIFF_IMAGEINDEX = i;
        if (i == 0) {
            // As a file save: with its EXIF defaults and no stream header.
            IEApplyExifSaveDefaults(io->Params(), io->IEBitmap(), false);
            const bool headers = io->StreamHeaders;
            io->StreamHeaders = false;
            io->SaveToStreamTIFF(out);
            io->StreamHeaders = headers;
        } else {
            io->InsertToStreamTIFF(out);
        }
        io->Params().TIFF_IMAGEINDEX = savedIndex;
        if (io->Aborting) {
            systemError = out.SystemError();
            return false;
        }
    }
    if (out.Commit())
        return true;
    systemError = out.SystemError();
    return false;
}

int32_t SubsamplingIndex(int32_t setting)
{
    return setting == 0 ? 0 : setting == 1 ? 1 : 2;
}

}  // namespace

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

void TViewerSaveAs::PrepareSaveParams(TVaruzIrIO* io, bool withView, const QString& jpegSource)
{
    const TProgramSettings& s = *surface_.ProgramSettings();
    GuardHandler(lcViewer(), "PrepareSaveParams", [&] {
        TIOParamsVals& p = io->Params();
        if (p.FILETYPE == ioJPEG)
            RepairExifVersion(io);
        TIEBitmap* bmp = io->IEBitmap();
        if (p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 4 && !(bmp && bmp->HasAlphaChannel()))
            p.SAMPLESPERPIXEL = 3;
        p.TIFF_JPEGQUALITY = 90;
        p.JPEG_QUALITY = s.JPEGQuality;
        if (s.UseOriginalJPEGQuality && !jpegSource.isEmpty()) {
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
            p.PDF_PAPERWIDTH = int32_t(std::nearbyint(bmp->Width() / ppi * 72));
            p.PDF_PAPERHEIGHT = int32_t(std::nearbyint(bmp->Height() / ppi * 72));
        }
    });
}

int32_t TViewerSaveAs::JpegQualityOfFile(const QString& fileName)
{
    return GuardHandlerValue(lcViewer(), "JpegQualityOfFile", -1, [&] {
        if (!WideFileExistsNoDir(fileName) || IEFindFileFormat(FsPath(fileName), false) != ioJPEG)
            return -1;
        return IEJpegQualityOfFile(FsPath(fileName));
    });
}

void TViewerSaveAs::RepairExifVersion(TVaruzIrIO* io)
{
    TIOParamsVals& p = io->Params();
    if (!p.EXIF_HASEXIF)
        return;
    const std::string& v = p.EXIF_EXIFVERSION;
    bool digits = v.size() == 4;
    for (char c : v)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        p.EXIF_EXIFVERSION = "0210";
}

bool TViewerSaveAs::EncodeJpegCopy(TVaruzIrView* view, const QString& fileName, TStream* stream, int* systemError)
{
    try {
        TVaruzIrIO* src = view->GetIO();
        TVaruzIrIO io(view->GetIEBitmap());
        const TIOParamsVals& s = src->Params();
        TIOParamsVals& d = io.Params();
        d.BITSPERSAMPLE = s.BITSPERSAMPLE;
        d.FILENAME = s.FILENAME;
        d.FILETYPE = s.FILETYPE;
        d.SAMPLESPERPIXEL = s.SAMPLESPERPIXEL;
        d.WIDTH = s.WIDTH;
        d.HEIGHT = s.HEIGHT;
        d.SetDpiX(s.DPIX);
        d.SetDpiY(s.DPIY);
        d.JPEG_COLORSPACE = s.JPEG_COLORSPACE;
        d.JPEG_QUALITY = s.JPEG_QUALITY;
        d.JPEG_DCTMETHOD = s.JPEG_DCTMETHOD;
        d.JPEG_CROMASUBSAMPLING = s.JPEG_CROMASUBSAMPLING;
        d.JPEG_SamplingH = s.JPEG_SamplingH;
        d.JPEG_SamplingV = s.JPEG_SamplingV;
        d.JPEG_OPTIMALHUFFMAN = s.JPEG_OPTIMALHUFFMAN;
        d.JPEG_SMOOTH = s.JPEG_SMOOTH;
        d.JPEG_PROGRESSIVE = s.JPEG_PROGRESSIVE;
        d.JPEG_SCALE = s.JPEG_SCALE;
        d.JPEG_ENABLEADJUSTORIENTATION = s.JPEG_ENABLEADJUSTORIENTATION;
        d.EXIF_HASEXIF = false;
        if (stream)
            io.SaveToStreamJpeg(*stream);
        else
            io.SaveToFileJpeg(FsPath(fileName));
        if (io.Aborting && systemError)
            *systemError = io.SaveSystemError;
        return !io.Aborting;
    } catch (const EStreamError& e) {
        if (systemError)
            *systemError = e.SystemError;
        LogCaughtError(lcViewer(), "save as: JPEG copy", e);
        return false;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "save as: JPEG copy", e);
        return false;
    }
}

bool TViewerSaveAs::SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target,
                                      bool keepExif)
{
    int systemError = 0;
    if (!keepExif) {
        if (EncodeJpegCopy(view, target, nullptr, &systemError))
            return true;
        questions_.AskUser(SaveFailedText(systemError), mtError, mbOK);
        return false;
    }
    TVaruzIrIO* io = view->GetIO();
    RepairExifVersion(io);
    if (!io->Params().EXIF_HASEXIF) {
        try {
            io->SaveToFileJpeg(FsPath(target));
            if (!io->Aborting)
                return true;
            systemError = io->SaveSystemError;
        } catch (const EStreamError& e) {
            systemError = e.SystemError;
            LogCaughtError(lcViewer(), "save as: JPEG", e);
        } catch (const std::exception& e) {
            LogCaughtError(lcViewer(), "save as: JPEG", e);
        }
        questions_.AskUser(SaveFailedText(systemError), mtError, mbOK);
        return false;
    }
    bool ok = false;
    try {
        TMemoryStream encoded;
        if (EncodeJpegCopy(view, QString(), &encoded)) {
            TimgData data(255);
            if (!sourceFile.isEmpty())
                data.ReadFileMetadata(FsPath(sourceFile));
            if (data.HasExifBlock() && data.Info) {
                const TIOParamsVals& p = io->Params();
                TIEBitmap* bmp = view->GetIEBitmap();
                data.Info->PatchResolutionInPlace(p.DPIX, p.DPIY);
                data.Info->PatchExifImageSize(bmp->Width(), bmp->Height());
                // The pixels were turned upright when the file was read.
                if (surface_.ProgramSettings()->AutoOrientation)
                    data.Info->PatchTagValueByName("Orientation", 1);
            }
            encoded.SetPosition(0);
            ok = data.WriteJpegFileWithMetadata(encoded, FsPath(target));
            systemError = data.WriteSystemError;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "save as: JPEG with metadata", e);
        ok = false;
    }
    if (!ok)
        questions_.AskUser(QStringLiteral("Failed to save the file: %1\n%2").arg(target, SaveFailureCause(systemError)), mtError,
                mbOK);
    return ok;
}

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
    if (!shown_.Extensions().contains(ext.toUpper()))
        ext = QStringLiteral(".jpg");
    surface_.ProgramSettings()->NewImageSaveFormat = ext;
    return dir + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + ext;
}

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
    if (int64_t(p.WIDTH) * p.HEIGHT > int64_t(bmp->Width()) * bmp->Height())
        note += QStringLiteral("; its picture is %1 x %2").arg(p.WIDTH).arg(p.HEIGHT);
    return note + QStringLiteral(". For the full picture, cancel, press A, then save.");
}

bool TViewerSaveAs::Run()
{
    // Locked mode refuses before anything is changed, the cursor included.
    if (modes_.LockedMode())
        return false;
    TVaruzIrIO* io = surface_.View()->GetIO();
    TIOParamsVals& p = io->Params();
    const int32_t rememberedType = p.FILETYPE;
    bool written = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!GuardHandler(lcViewer(), "SaveAs", [&] {
        peers_.Prefetch().FinishDeferredLoad(true, true, true);
        if (surface_.View()->IsEmpty()) {
            questions_.AskUser(QStringLiteral("Can NOT save an empty image."), mtInformation, mbOK);
        } else {
            inProgress_ = true;
            const int32_t pages = p.FILETYPE == ioGIF ? p.GIF_IMAGECOUNT : p.TIFF_IMAGECOUNT;
            const bool sourceExists = !modes_.ArchiveMode() && !shown_.Shown().CurrentFile.trimmed().isEmpty() &&
                                      WideFileExistsNoDir(shown_.Shown().CurrentFile);
            if (pages > 1 && (p.FILETYPE == ioGIF || p.BITSPERSAMPLE < 8) && sourceExists)
                questions_.AskUser(QStringLiteral("This format is NOT supported in Save As dialog."), mtInformation, mbOK);
            else
                written = RunDialogAndWrite(rememberedType, sourceExists);
        }
    })) {
        p.FILETYPE = rememberedType;
    }
    QGuiApplication::restoreOverrideCursor();
    // A Ctrl held for the key must not leave a mouse mode on.
    constexpr int32_t kControlKey = 17;
    peers_.KeyCommands().VaruzIrKeyUp(kControlKey, Qt::NoModifier);
    surface_.FocusView();
    inProgress_ = false;
    peers_.ZoomControl().ResetZoomMouseMode();
    return written;
}

bool TViewerSaveAs::RunDialogAndWrite(int32_t rememberedType, bool sourceExists)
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
        p.FILENAME = QFile::encodeName(shown_.Shown().CurrentFile).toStdString();
    }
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

    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool accepted = questions_.RunSaveDialog(dialog);
    QGuiApplication::restoreOverrideCursor();
    bool keepDate = false;
    if (!dialog.KeepFileDateCheck->isHidden()) {
        surface_.ProgramSettings()->UpdateTimestamp = dialog.KeepFileDateCheck->isChecked();
        keepDate = !surface_.ProgramSettings()->UpdateTimestamp;
    }
    if (!accepted) {
        p.FILETYPE = rememberedType;
        return false;
    }
    const QString target = dialog.FileName().trimmed();
    const int32_t chosenType = SaveFileTypeOfName(target);
    if (target.isEmpty() || chosenType == 0) {
        p.FILETYPE = rememberedType;
        questions_.AskUser(SaveFailedText(0), mtError, mbOK);
        return false;
    }
    const TDateTime keptTime = keepDate ? GetFileDateLocal(shown_.Shown().CurrentFile) : 0;
    lastFolder_ = SameFolderPath(QFileInfo(target).absolutePath(), shown_.CurrentFolder())
                         ? QString()
                         : QFileInfo(target).absolutePath();
    p.PDF_COMPRESSION = 4;
    p.FILETYPE = chosenType;
    // The loader turned the pixels upright: the file written must not turn them again.
    const int32_t savedOrientation = p.EXIF_ORIENTATION, savedTiffOrientation = p.TiffOrientationCode;
    if (surface_.ProgramSettings()->AutoOrientation)
        p.SetEXIF_Orientation(1);
    bool ok = false;
    bool raised = false;
    int systemError = 0;
    try {
        const int32_t pages = p.TIFF_IMAGECOUNT;
        if (chosenType == ioTIFF && rememberedType == ioTIFF && pages > 1 && sourceExists) {
            try {
                ok = WriteMultiPageTiff(surface_.View(), shown_.Shown().CurrentFile, target, systemError);
            } catch (const EStreamError& e) {
                LogCaughtError(lcViewer(), "save as: TIFF pages", e);
                ok = false;
                systemError = e.SystemError;
            }
            if (!modes_.ArchiveMode()) {
                shown_.NoteFileRewritten();
                peers_.StatusDisplay().UpdateStatusLine();
            }
            if (!ok)
                questions_.AskUser(SaveFailedText(systemError), mtError, mbOK);
        } else if (chosenType == ioJPEG && sourceExists && IEFindFileFormat(FsPath(shown_.Shown().CurrentFile), false) == ioJPEG) {
            ok = SaveImageKeepExif(surface_.View(), shown_.Shown().CurrentFile, target, true);
        } else {
            TIEBitmap* bmp = surface_.View()->GetIEBitmap();
            if (chosenType == ioTIFF && bmp->HasAlphaChannel())
                IEFlattenAlphaOnColor(bmp, 0xFFFFFF, bmp->Height());
            io->SaveToFileByExtension(FsPath(target));
            ok = !io->Aborting;
            raised = !ok;
            systemError = io->SaveSystemError;
        }
    } catch (const EStreamError& e) {
        LogCaughtError(lcViewer(), "save as", e);
        raised = true;
        ok = false;
        systemError = e.SystemError;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "save as", e);
        raised = true;
        ok = false;
    }
    p.EXIF_ORIENTATION = savedOrientation;
    p.TiffOrientationCode = savedTiffOrientation;
    p.FILETYPE = rememberedType;
    if (raised) {
        questions_.AskUser(SaveFailedText(systemError), mtError, mbOK);
        return false;
    }
    if (!ok)
        return false;
    if (shown_.Shown().CurrentFile.isEmpty()) {
        shown_.SetCurrentPath(target);
        const QString ext = QLatin1Char('.') + QFileInfo(target).suffix();
        surface_.ProgramSettings()->NewImageSaveFormat = shown_.Extensions().contains(ext.toUpper()) ? ext : QStringLiteral(".jpg");
    }
    if (keepDate && QFileInfo::exists(target))
        SetFileDateLocal(target, keptTime);
    if (!peers_.Prefetch().CachedNextFile().isEmpty() && peers_.Prefetch().CachedNextFile() == target)
        peers_.Prefetch().ClearViewerCaches();
    if (peers_.Undo().UndoCount() > 0 || peers_.Undo().RedoCount() > 0) {
        shown_.NoteEditsSaved();
        peers_.Undo().ClearAllUndo();
        peers_.Undo().ClearAllRedo();
    }
    peers_.Edits().UpdateUndoRedoMenus();
    if (!shown_.Shown().CurrentFile.trimmed().isEmpty())
        peers_.Prefetch().RefitResampledCache(shown_.Shown().CurrentFile);
    peers_.Prefetch().SetSkipSmoothCache(true);
    peers_.FolderWatch()->RequestRefresh();
    return true;
}
