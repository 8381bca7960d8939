// Save As of the shown picture: the save dialog and its options, the proposed name, the JPEG
// writer that keeps the source's metadata, the rewrite of one page of a multi-page TIFF, and
// keeping the file date. Every write goes to a temporary file beside the target that replaces
// it only when complete.
#include "viewer/ViewerFrame.h"

#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "imaging/IEHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/SaveAsDialog.h"
#include "processing/ImageProcessor.h"
#include "viewer/SaveAsDialog.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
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
    // The probe reads only the parameters, to learn the page count. An aborted read or a count
    // below 1 ends here, before the output stream exists, and systemError keeps the caller's
    // value.
    TVaruzIrIO probe;
    probe.ParamsFromFile(FsPath(source));
    if (probe.Aborting)
        return false;
    const int32_t count = probe.Params().TIFF_IMAGECOUNT;
    if (count < 1)
        return false;
    TSafeFileStream out(FsPath(target));
    TVaruzIrIO* shownIO = view->GetIO();
    // The index of the page held by the view. That page is written from the view's own I/O
    // component, so edits made to it reach the file, while the others come from disk.
    const int32_t shown = shownIO->Params().TIFF_IMAGEINDEX;
    for (int32_t i = 0; i < count; ++i) {
        // Declared inside the loop, so each page read from the source is freed before the next is
        // loaded. In a 5-page file with page 2 shown, indexes 0, 1, 3 and 4 each get a scratch
        // component and index 2 uses shownIO.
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
        // The first page starts the TIFF in the stream and later ones are inserted into it, so the
        // pages must be written in ascending order from 0.
        if (i == 0) {
            // As a file save: with its EXIF defaults and no stream header.
            IEApplyExifSaveDefaults(io->Params(), io->IEBitmap(), false);
            // The component may be the view's own, so its StreamHeaders setting is put back after
            // the write.
            const bool headers = io->StreamHeaders;
            io->StreamHeaders = false;
            io->SaveToStreamTIFF(out);
            io->StreamHeaders = headers;
        } else {
            io->InsertToStreamTIFF(out);
        }
        io->Params().TIFF_IMAGEINDEX = savedIndex;
        // Leaving before Commit keeps the target as it was. The error is read from the stream here
        // because the stream is gone once the function returns.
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
    // 0 and 1 pass through and every other setting becomes 2, so a stray value in the settings
    // still gives a valid index. RunSaveAs uses the same three indexes for 1x1, 1x2 or 2x1, and
    // 2x2 sampling.
    return setting == 0 ? 0 : setting == 1 ? 1 : 2;
}

}  // namespace

// Returns label and pattern pairs separated by bars, with the longer format list only when
// withView is set. Given an I/O component, it also loads the save defaults from the settings into
// its parameters. So callers must apply their own overrides, such as the source's JPEG quality,
// after this call. A null io yields just the text.
QString TFImageViewer::SetupSaveDialogFilter(TVaruzIrIO* io, bool withView)
{
    QString filter = QStringLiteral(
        "BMP Format (*.bmp)|*.bmp|GIF Format (*.gif)|*.gif|JPEG Format (*.jpg;*.jpeg)|*.jpg;*.jpeg");
    if (withView)
        filter += QStringLiteral(
            "|JPEG2000 (*.jp2;*.j2k)|*.jp2;*.j2k|PCX Format (*.pcx)|*.pcx|PNG Format (*.png)|*.png"
            "|PPM Format (*.ppm)|*.ppm|TGA Format (*.tga)|*.tga|TIFF Format (*.tif;*.tiff)|*.tif;*.tiff"
            "|Adobe PDF Format (*.pdf)|*.pdf");
    if (!io)
        return filter;
    GuardHandler(lcViewer(), "SetupSaveDialogFilter", [&] {
        TIOParamsVals& p = io->Params();
        if (p.FILETYPE == ioJPEG)
            RepairExifVersion(io);
        TIEBitmap* bmp = io->IEBitmap();
        // Four 8-bit samples without an alpha channel in the bitmap means the fourth carries
        // nothing to keep, so the picture is described as three samples.
        if (p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 4 && !(bmp && bmp->HasAlphaChannel()))
            p.SAMPLESPERPIXEL = 3;
        p.TIFF_JPEGQUALITY = 90;
        p.JPEG_QUALITY = Settings->JPEGQuality;
        p.JPEG_CROMASUBSAMPLING = uint8_t(SubsamplingIndex(Settings->JPEGSubsampling));
        p.JPEG_OPTIMALHUFFMAN = Settings->JPEGHuffman;
        p.J2000_RATE = 0.1;
        p.PDF_COMPRESSION = 4;
        io->SimplifiedParamsDialogs = false;
        // The paper is sized from the pixels at the screen's logical resolution, or 96 when there
        // is no screen. A picture 1920 pixels wide at 96 gives 1920 / 96 * 72 = 1440.
        if (withView && bmp && bmp->Width() >= 2 && p.DPIX > 0 && p.DPIY > 0) {
            const QScreen* scr = screen();
            const double ppi = scr ? scr->logicalDotsPerInch() : 96.0;
            p.PDF_PAPERWIDTH = int32_t(std::nearbyint(bmp->Width() / ppi * 72));
            p.PDF_PAPERHEIGHT = int32_t(std::nearbyint(bmp->Height() / ppi * 72));
        }
    });
    return filter;
}

// Gives -1 for a missing file, a file that is not JPEG, or an error caught by the guard. Callers
// must check the range before using the result.
int32_t TFImageViewer::GetCurrentJpegQuality(const QString& fileName)
{
    return GuardHandlerValue(lcViewer(), "GetCurrentJpegQuality", -1, [&] {
        if (!WideFileExistsNoDir(fileName) || IEFindFileFormat(FsPath(fileName), false) != ioJPEG)
            return -1;
        return IEJpegQualityOfFile(FsPath(fileName));
    });
}

// Leaves a version of exactly four digits alone and replaces anything else, an empty one included.
// "0230" stays, while "2.30" and "023" become "0210". Pictures without EXIF are not touched.
void TFImageViewer::RepairExifVersion(TVaruzIrIO* io)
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

// Encodes the view's bitmap through a temporary I/O component that gets a chosen set of the view's
// parameters, so the view's own parameters are not changed. The output goes to stream when one is
// given, else to fileName. Exceptions come back as false, and systemError is written only on a
// failure that carries a code.
bool TFImageViewer::EncodeJpegCopy(TVaruzIrView* view, const QString& fileName, TStream* stream, int* systemError)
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
        // No EXIF is written by this encoder. SaveImageKeepExif adds the source file's metadata to
        // the encoded bytes afterwards, so the block must not be there already.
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
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Takes one of three routes: a plain encode when keepExif is false, a direct save by the view's
// I/O component when it holds no EXIF, or an encode in memory joined with the source's metadata.
// Each route shows its own error message, so a caller must not report a false result again.
bool TFImageViewer::SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target,
                                      bool keepExif)
{
    int systemError = 0;
    if (!keepExif) {
        if (EncodeJpegCopy(view, target, nullptr, &systemError))
            return true;
        AskUser(SaveFailedText(systemError), mtError, mbOK);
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
        } catch (const std::exception&) {
        }
        AskUser(SaveFailedText(systemError), mtError, mbOK);
        return false;
    }
    bool ok = false;
    try {
        TMemoryStream encoded;
        if (EncodeJpegCopy(view, QString(), &encoded)) {
            // The metadata is read from the source before the target is written, which matters
            // when both are the same file. An empty sourceFile leaves data without a block, and
            // the patches below are skipped.
            TimgData data(255);
            if (!sourceFile.isEmpty())
                data.ReadFileMetadata(FsPath(sourceFile));
            if (data.HasExifBlock() && data.Info) {
                const TIOParamsVals& p = io->Params();
                TIEBitmap* bmp = view->GetIEBitmap();
                // The block describes the source as it was on disk. Resolution and dimensions are
                // brought in line with the bitmap being saved, which may have been resized or
                // cropped since.
                data.Info->PatchResolutionInPlace(p.DPIX, p.DPIY);
                data.Info->PatchExifImageSize(bmp->Width(), bmp->Height());
                // The pixels were turned upright when the file was read.
                if (Settings->AutoOrientation)
                    data.Info->PatchTagValueByName("Orientation", 1);
            }
            // Encoding left the position at the end of the stream, and the writer has to read it
            // from the first byte.
            encoded.SetPosition(0);
            ok = data.WriteJpegFileWithMetadata(encoded, FsPath(target));
            systemError = data.WriteSystemError;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        AskUser(QStringLiteral("Failed to save the file: %1\r%2").arg(target, SaveFailureCause(systemError)), mtError,
                mbOK);
    return ok;
}

void TFImageViewer::ResetZoomMouseMode()
{
    GuardHandler(lcViewer(), "ResetZoomMouseMode", [&] {
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        // Only the two zoom modes are cleared. Any other mouse mode stays as it is.
        if (mode.Has(miZoom) || mode.Has(miSelectZoom))
            VaruzIr->SetMouseInteract({});
    });
}

bool TFImageViewer::RunSaveDialog(TSaveAsRequest& request)
{
    if (MForm)
        MForm->ShowDefaultCursor();
    return ExecSaveAsDialog(DialogOwner(), request);
}

// With a current file the name is kept for types below 19. A cursor is proposed as .png and the
// remaining types as .jpg, so a PSD picture, marked 19 by LoadPsdThroughPicture, turns from
// "a.psd" into "a.jpg". A picture without a file is named by the current time, with the extension
// last used for new images.
QString TFImageViewer::ProposedSaveName(const QString& folder, int32_t fileType)
{
    const QString dir = IncludeTrailingBackslashW(folder);
    if (!CurrentFile.isEmpty()) {
        const QFileInfo fi(CurrentFile);
        if (fileType == ioCUR)
            return dir + fi.completeBaseName() + QStringLiteral(".png");
        if (fileType < 19)
            return dir + fi.fileName();
        return dir + fi.completeBaseName() + QStringLiteral(".jpg");
    }
    QString ext = Settings->NewImageSaveFormat;
    // The list is searched in upper case. An extension not found there falls back to .jpg, and the
    // corrected value is stored in the settings.
    if (!ExtensionList.contains(ext.toUpper()))
        ext = QStringLiteral(".jpg");
    Settings->NewImageSaveFormat = ext;
    return dir + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + ext;
}

bool TFImageViewer::BntSaveClick()
{
    // Locked mode refuses before anything is changed, the cursor included.
    if (LockedMode())
        return false;
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    // The dialog and the save can change FILETYPE, though the shown picture keeps its format. The
    // value is kept here so it can be put back if an exception leaves the block below.
    const int32_t rememberedType = p.FILETYPE;
    bool written = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!GuardHandler(lcViewer(), "BntSaveClick", [&] {
        // Any pending full-size reload is completed first, otherwise the reduced picture would be
        // saved. The empty check and the page count must come after it.
        FinishDeferredLoad(true, true, true);
        if (VaruzIr->IsEmpty()) {
            AskUser(QStringLiteral("Can NOT save an empty image."), mtInformation, mbOK);
        } else {
            SaveInProgress = true;
            const int32_t pages = p.FILETYPE == ioGIF ? p.GIF_IMAGECOUNT : p.TIFF_IMAGECOUNT;
            const bool sourceExists = !ArchiveMode && !CurrentFile.trimmed().isEmpty() && WideFileExistsNoDir(CurrentFile);
            // A source with several pages is refused when it is a GIF or has fewer than 8 bits per
            // sample. A 3-page 1-bit TIFF stops here, while a 3-page 8-bit one goes on to
            // RunSaveAs.
            if (pages > 1 && (p.FILETYPE == ioGIF || p.BITSPERSAMPLE < 8) && sourceExists)
                AskUser(QStringLiteral("This format is NOT supported in Save As dialog."), mtInformation, mbOK);
            else
                written = RunSaveAs(rememberedType, sourceExists);
        }
    })) {
        p.FILETYPE = rememberedType;
    }
    // Reached on success, refusal and caught exceptions alike, so the override cursor and
    // SaveInProgress do not outlive the save.
    QGuiApplication::restoreOverrideCursor();
    // A Ctrl held for the key must not leave a mouse mode on.
    constexpr int32_t kControlKey = 17;
    VaruzIrKeyUp(kControlKey, Qt::NoModifier);
    FocusView();
    SaveInProgress = false;
    ResetZoomMouseMode();
    return written;
}

// Prepares the request, runs the dialog, writes by one of three routes and then updates the
// frame's state. Every exit after the dialog must leave FILETYPE at rememberedType, because the
// view still shows the old picture.
bool TFImageViewer::RunSaveAs(int32_t rememberedType, bool sourceExists)
{
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    TSaveAsRequest request;
    request.Title = QStringLiteral("Save As");
    request.Filter = SetupSaveDialogFilter(io, true);
    request.ConfirmOverwrite = Settings->ShowOverwriteConfirmation;
    request.IO = io;
    if (Settings->UseOriginalJPEGQuality && !CurrentFile.isEmpty() && rememberedType == ioJPEG) {
        const int32_t q = GetCurrentJpegQuality(CurrentFile);
        // The range test also drops the -1 of a failed lookup, leaving the quality from the
        // settings in place.
        if (q >= 1 && q <= 100)
            p.JPEG_QUALITY = q;
    }
    QString folder;
    // The first folder that exists wins: the last one saved to, the current picture's, the
    // desktop, then home.
    if (!LastSaveFolder.isEmpty() && WideDirExistsQuiet(LastSaveFolder))
        folder = LastSaveFolder;
    else if (!CurrentFolder().trimmed().isEmpty() && WideDirExistsQuiet(CurrentFolder()))
        folder = CurrentFolder();
    else if (WideDirExistsQuiet(GetDesktopFolderPath()))
        folder = GetDesktopFolderPath();
    else
        folder = QDir::homePath();
    request.FileName = ProposedSaveName(folder, rememberedType);
    // The filter entry of the proposed name's format.
    const QStringList patterns = SaveFilterPatterns(request.Filter);
    const QString suffix = QFileInfo(request.FileName).suffix().toLower();
    for (int i = 0; i < patterns.size(); ++i)
        if (patterns[i].split(QLatin1Char(';')).contains(QStringLiteral("*.") + suffix))
            request.FilterIndex = i;
    if (sourceExists) {
        request.ShowTimestampBox = true;
        request.UpdateTimestamp = Settings->UpdateTimestamp;
        p.FILENAME = QFile::encodeName(CurrentFile).toStdString();
    }
    const int32_t h = p.JPEG_SamplingH, v = p.JPEG_SamplingV;
    int32_t chroma = SubsamplingIndex(Settings->JPEGSubsampling);
    // The source's sampling factors override the setting only for the listed pairs: 2 and 2 give
    // index 2, while an unlisted pair such as 4 and 1 keeps the setting's index.
    if (Settings->UseOriginalJPEGQuality) {
        if (h == 1 && v == 1)
            chroma = 0;
        else if ((h == 1 && v == 2) || (h == 2 && v == 1))
            chroma = 1;
        else if (h == 2 && v == 2)
            chroma = 2;
    }
    p.JPEG_CROMASUBSAMPLING = uint8_t(chroma);
    p.JPEG_OPTIMALHUFFMAN = Settings->JPEGHuffman;

    // Override cursors stack in Qt: the arrow covers the hourglass set by BntSaveClick while the
    // dialog is open, and the restore brings the hourglass back.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool accepted = RunSaveDialog(request);
    QGuiApplication::restoreOverrideCursor();
    bool keepDate = false;
    // The choice is remembered even when the dialog is cancelled. Without the box keepDate stays
    // false, since there is no source file whose date could be kept.
    if (request.ShowTimestampBox) {
        Settings->UpdateTimestamp = request.UpdateTimestamp;
        keepDate = !request.UpdateTimestamp;
    }
    if (!accepted) {
        p.FILETYPE = rememberedType;
        return false;
    }
    const QString target = request.Chosen.trimmed();
    // The format follows the extension of the final name, not the selected filter entry. An
    // extension with no save format gives 0 and is refused below.
    const int32_t chosenType = SaveFileTypeOfExtension(QLatin1Char('.') + QFileInfo(target).suffix());
    if (target.isEmpty() || chosenType == 0) {
        p.FILETYPE = rememberedType;
        AskUser(SaveFailedText(0), mtError, mbOK);
        return false;
    }
    // An added extension makes the final name differ from the one typed: "trip" may become
    // "trip.jpg", which can already exist. So the question is asked here for the full name.
    if (request.ExtensionAdded && request.ConfirmOverwrite && QFileInfo::exists(target) &&
        AskUser(QStringLiteral("%1 already exists.\rDo you want to replace it?").arg(target), mtConfirmation,
                mbYes | mbNo) != mrYes) {
        p.FILETYPE = rememberedType;
        return false;
    }
    // Read before the write, because the target may be the current file and saving would change
    // its date.
    const TDateTime keptTime = keepDate ? GetFileDateLocal(CurrentFile) : 0;
    // Saving beside the current picture clears the remembered folder, so the next proposal follows
    // the picture's own folder again.
    LastSaveFolder = SameFolderPath(QFileInfo(target).absolutePath(), CurrentFolder())
                         ? QString()
                         : QFileInfo(target).absolutePath();
    p.PDF_COMPRESSION = 4;
    p.FILETYPE = chosenType;
    // The loader turned the pixels upright: the file written must not turn them again.
    const int32_t savedOrientation = p.EXIF_ORIENTATION, savedTiffOrientation = p.TiffOrientationCode;
    if (Settings->AutoOrientation)
        p.SetEXIF_Orientation(1);
    bool ok = false;
    bool raised = false;
    int systemError = 0;
    try {
        const int32_t pages = p.TIFF_IMAGECOUNT;
        if (chosenType == ioTIFF && rememberedType == ioTIFF && pages > 1 && sourceExists) {
            // Caught here rather than by the outer handlers so that the file time and size below
            // are still refreshed. As raised stays false, the failure is reported once.
            try {
                ok = WriteMultiPageTiff(VaruzIr, CurrentFile, target, systemError);
            } catch (const EStreamError& e) {
                ok = false;
                systemError = e.SystemError;
            }
            if (!ArchiveMode) {
                // The target may be the current file, so its recorded times and size are read
                // again.
                CurrentFileTime = DiskFileTime = GetFileDateLocal(CurrentFile);
                CurrentFileSize = GetFileSizeByName(CurrentFile);
                UpdateStatusLine();
            }
            if (!ok)
                AskUser(SaveFailedText(systemError), mtError, mbOK);
        } else if (chosenType == ioJPEG && sourceExists && IEFindFileFormat(FsPath(CurrentFile), false) == ioJPEG) {
            // SaveImageKeepExif reports its own failures, so this route leaves raised false and
            // the shared message below is skipped.
            ok = SaveImageKeepExif(VaruzIr, CurrentFile, target, true);
        } else {
            TIEBitmap* bmp = VaruzIr->GetIEBitmap();
            if (chosenType == ioTIFF && bmp->HasAlphaChannel())
                IEFlattenAlphaOnColor(bmp, 0xFFFFFF, bmp->Height());
            io->SaveToFileByExtension(FsPath(target));
            ok = !io->Aborting;
            raised = !ok;
            systemError = io->SaveSystemError;
        }
    } catch (const EStreamError& e) {
        raised = true;
        ok = false;
        systemError = e.SystemError;
    } catch (const std::exception&) {
        raised = true;
        ok = false;
    }
    // The value 1 was meant for the written file only. The view's parameters get their orientation
    // codes back whether the save worked or not.
    p.EXIF_ORIENTATION = savedOrientation;
    p.TiffOrientationCode = savedTiffOrientation;
    p.FILETYPE = rememberedType;
    if (raised) {
        AskUser(SaveFailedText(systemError), mtError, mbOK);
        return false;
    }
    if (!ok)
        return false;
    // A picture that had no file now belongs to the saved one, and its extension becomes the
    // default for later new images.
    if (CurrentFile.isEmpty()) {
        CurrentFile = target;
        const QString ext = QLatin1Char('.') + QFileInfo(target).suffix();
        Settings->NewImageSaveFormat = ExtensionList.contains(ext.toUpper()) ? ext : QStringLiteral(".jpg");
    }
    if (keepDate && QFileInfo::exists(target))
        SetFileDateLocal(target, keptTime);
    // The cached next picture was read from the file just overwritten, so it no longer matches the
    // disk.
    if (!CachedNextFile.isEmpty() && CachedNextFile == target)
        ClearViewerCaches();
    // The edits are now in a file, so both histories are emptied, and SavedEdits records that
    // there were some. The menus are updated afterwards to match.
    if (undo_->UndoCount() > 0 || undo_->RedoCount() > 0) {
        SavedEdits = true;
        undo_->ClearAllUndo();
        undo_->ClearAllRedo();
    }
    UpdateUndoRedoMenus();
    if (!CurrentFile.trimmed().isEmpty())
        RefitResampledCache(CurrentFile);
    SkipSmoothCache = true;
    RefreshPending = true;
    return true;
}
