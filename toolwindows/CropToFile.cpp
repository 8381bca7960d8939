// Crop to File of the crop board: the lossless decision, the save dialog's set-up and naming,
// the lossless crop of an unchanged JPEG and the re-encoded write of the rectangle.
#include "toolwindows/CropBoard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>

#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureSaveDialog.h"
#include "shell/MainWindowHost.h"
#include "shell/LosslessJpegPlugin.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/TProgramSettings.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/TSafeSaveFile.h"
#include "processing/ImageProcessor.h"
#include "toolwindows/ToolWindowsLog.h"
#include "shell/ToolWindowHost.h"
#include "views/ImageView.h"

namespace {
const char kWriteFailed[] = "Failed to save the file, it may be read-only or used by other program.";

// A picture opened from an archive has its bytes in memory instead of in a file of its own. The
// lossless decision, the date handling and the lossless write each ask this to pick their source.
bool ArchiveMemberShown(const TToolWindowHost& v)
{
    return v.ShownArchiveMember() != nullptr;
}

// Chroma subsampling code from the sampling factors of the source JPEG; -1 when they say nothing.
int32_t SubsamplingOfSource(int32_t h, int32_t v)
{
    if (h == 1 && v == 1)
        return 0;
    if ((h == 1 && v == 2) || (h == 2 && v == 1))
        return 1;
    if (h == 2 && v == 2)
        return 2;
    // Factors such as 4 and 1 land here, and CropToFile then falls back to the JPEGSubsampling
    // setting.
    return -1;
}
}  // namespace

// Lossless needs all of these at once: the plug-in file, a picture read as JPEG, no undo steps, a
// named current file, and bytes to work from on disk or in the archive member. The answer is kept
// in ChkJPEGLossless, which CropToFile reads back instead of deciding again.
void TCropBoard::DecideLossless()
{
    bool lossless = false;
    if (viewer_) {
        const bool plugin = QFileInfo::exists(LosslessJpegPlugin().PluginPath());
        const bool jpeg = viewer_->VaruzIr()->GetIO()->Params().FILETYPE == ioJPEG;
        // A lossless crop works on the stored file, not on the pixels shown, so with even one undo
        // step it would drop the user's edits.
        const bool unchanged = viewer_->Undo().UndoCount() == 0;
        const bool onDisk = !viewer_->ArchiveMode() && WideFileExistsNoDir(viewer_->CurrentFile());
        lossless = plugin && jpeg && !viewer_->CurrentFile().isEmpty() && unchanged &&
                   (onDisk || ArchiveMemberShown(*viewer_));
    }
    // The button's caption is also used by CropToFile as the title of the save dialog.
    const QString caption = lossless ? QStringLiteral("Lossless Crop to File") : QStringLiteral("Crop to File");
    SavetoFile1->setText(caption);
    BntSaveAs->setText(caption);
    ChkJPEGLossless->setChecked(lossless);
}

// Prepares the save dialog on a temporary view, runs it and hands the chosen name to
// CropToFileLossless or CropToFileEncoded. The board's buttons and timer are off meanwhile and
// come back after the guarded block, so a failure inside it restores them too. Returns true only
// when a file was written; a cancelled dialog gives false.
bool TCropBoard::CropToFile()
{
    if (!viewer_)
        return false;
    TToolWindowHost& v = *viewer_;
    TProgramSettings& s = *settings_;
    // Set before the selection test, so every way out from here on has to clear it again.
    v.SetSaveInProgress(true);
    if (!HasSelection()) {
        v.SetSaveInProgress(false);
        return false;
    }
    bool result = false;
    Timer1->stop();
    for (QWidget* w : std::initializer_list<QWidget*>{BntPrev, BntNext, BntCopy, BntSaveAs, BntRuleOfThirds, BntOK,
                                                      BntCancel})
        w->setEnabled(false);
    // Declared outside the guarded block because the dialog inside it holds a pointer to this
    // view's io object, which must outlive the dialog.
    auto temp = std::make_unique<TVaruzIrView>();
    temp->SetLegacyBitmap(false);
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowWaitCursor();
    std::unique_ptr<TWaitingMessageWindow> waiting;
    // A false return from the guard forces result to false below, so an interrupted save is not
    // reported as done.
    if (!GuardHandler(lcToolWindows(), "CropToFile", [&] {
        const bool lossless = ChkJPEGLossless->isChecked();
        // The lossless way needs no pixels here. If the user then picks another format,
        // CropToFileEncoded copies the selection itself.
        if (!lossless)
            VaruzIrView1->CopySelectionToBitmap(temp->GetIEBitmap());

        // The starting folder is the first that applies: the folder remembered from an earlier
        // crop if it still exists, the one holding the archive, the one holding the picture, then
        // the folder being browsed.
        QString folder;
        if (!CropSaveFolder().isEmpty() && WideDirExistsQuiet(CropSaveFolder()))
            folder = CropSaveFolder();
        else if (v.ArchiveMode())
            folder = QFileInfo(v.ArchivePath()).absolutePath();
        else if (WideFileExistsNoDir(v.CurrentFile()))
            folder = QFileInfo(v.CurrentFile()).absolutePath();
        else
            folder = v.CurrentFolder();

        // The copied selection can carry an alpha channel the source never had; it is removed so
        // that the crop matches the source.
        if (!v.VaruzIr()->GetIEBitmap()->HasAlphaChannel() && temp->GetIEBitmap()->HasAlphaChannel())
            temp->RemoveAlphaChannel(true);
        temp->IOServices = v.VaruzIr()->IOServices;
        TVaruzIrIO* io = temp->GetIO();
        io->Params().Assign(v.VaruzIr()->GetIO()->Params());

        QString ext;
        if (lossless) {
            ext = QStringLiteral(".jpg");
        } else {
            // The extension list is searched in upper case with the dot, so ".png" is looked up as
            // ".PNG". PDF is accepted separately, and an unlisted format falls back to ".jpg".
            const QString e = s.NewImageSaveFormat.toUpper();
            ext = v.ExtensionList().contains(e) || e == QLatin1String(".PDF") ? s.NewImageSaveFormat
                                                                              : QStringLiteral(".jpg");
        }
        // Stored before the dialog runs, so it stands even after a cancel; CropToFileEncoded later
        // replaces it with the extension really written.
        s.NewImageSaveFormat = ext;

        TSaveVaruzIrDialog dialog;
        dialog.SetAttachedVaruzIrIO(io);
        dialog.Title = BntSaveAs->text();
        dialog.Filter = v.SaveDialogFilter(true);
        v.PrepareSaveParams(io, true, QString());
        dialog.ExOptions = sdShowAdvanced;
        dialog.AutoSetFilter = false;
        dialog.AutoAdjustDPI = false;
        dialog.Options = ofHideReadOnly | ofEnableIncludeNotify | ofNoChangeDir;
        if (s.ShowOverwriteConfirmation)
            dialog.Options |= ofOverwritePrompt;
        dialog.SetFilterIndex(0);
        // The date box is offered only where there is a date to take over: a picture that exists
        // on disk or an archive member with a name.
        if ((!v.ArchiveMode() && !v.CurrentFile().trimmed().isEmpty() && WideFileExistsNoDir(v.CurrentFile())) ||
            (ArchiveMemberShown(v) && !v.ShownMemberName().isEmpty())) {
            dialog.KeepFileDateCheck->show();
            dialog.KeepFileDateCheck->setChecked(s.CropBoardUpdateTime);
        }
        const bool crCase = !v.CurrentFile().isEmpty();
        const QDir base(folder);
        // With a current file whose body is "photo" and the extension ".jpg", the proposal is
        // "photo_cr.jpg" or "photo.jpg", depending on CorpBoardAddCr. The dialog gets both bodies
        // so that its check box can switch between them.
        if (crCase) {
            const QString plain = ExtractFileBody(v.CurrentFile());
            dialog.AddCrToFileName->setText(QStringLiteral("Filename + \"_cr\""));
            dialog.AddCrToFileName->setChecked(s.CorpBoardAddCr);
            dialog.PlainFileName = plain;
            dialog.CrFileName = plain + QStringLiteral("_cr");
            dialog.ShowAddCr = true;
            dialog.SetFileName(base.filePath((s.CorpBoardAddCr ? dialog.CrFileName : plain) + ext));
        } else {
            dialog.SetFileName(base.filePath(QStringLiteral("CropImage") + ext));
        }
        if (lossless) {
            if (viewer_ && viewer_->Host())
                viewer_->Host()->ShowDefaultCursor();
            const TIOParamsVals& src = v.VaruzIr()->GetIO()->Params();
            // Source factors of 2 and 2 give code 2 when the original quality is wanted.
            // Otherwise, or with unknown factors, the setting decides, and any value of it other
            // than 0 or 1 counts as 2.
            int32_t chroma = s.UseOriginalJPEGQuality ? SubsamplingOfSource(src.JPEG_SamplingH, src.JPEG_SamplingV) : -1;
            if (chroma < 0)
                chroma = s.JPEGSubsampling == 0 ? 0 : s.JPEGSubsampling == 1 ? 1 : 2;
            io->Params().JPEG_CROMASUBSAMPLING = uint8_t(chroma);
            io->Params().JPEG_OPTIMALHUFFMAN = s.JPEGHuffman;
        }
        dialog.OwnerHandle = this;
        // RunSaveDialog, when set, takes the place of Execute and receives the same prepared
        // dialog.
        const bool confirmed = RunSaveDialog ? RunSaveDialog(dialog) : dialog.Execute();

        bool keepDate = false;
        // isHidden tells whether the box was left hidden on purpose. It still answers correctly
        // once the dialog has closed, when isVisible would be false for every child.
        if (!dialog.KeepFileDateCheck->isHidden()) {
            s.CropBoardUpdateTime = dialog.KeepFileDateCheck->isChecked();
            // A ticked box stores true in CropBoardUpdateTime and means the old date is not kept;
            // keepDate is its opposite.
            keepDate = !s.CropBoardUpdateTime;
        }
        if (crCase && dialog.ShowAddCr)
            s.CorpBoardAddCr = dialog.AddCrToFileName->isChecked();

        if (confirmed) {
            waiting = std::make_unique<TWaitingMessageWindow>(this);
            waiting->MessageLabel->setText(QStringLiteral("Processing ..."));
            // The write below runs without returning to the event loop, so the message has to be
            // painted at once with repaint.
            if (isVisible()) {
                waiting->show();
                waiting->repaint();
            }
            const QString F = dialog.FileName().trimmed();
            // The chosen extension names the format the dialog settled on.
            const int32_t chosenType = SaveFileTypeOfName(F);
            // A type of 0 means the name says nothing, and the type copied from the source stays.
            if (chosenType != 0)
                io->Params().FILETYPE = chosenType;
            const QString chosenFolder = QFileInfo(F).absolutePath();
            // The browsed folder is remembered as an empty string, so later crops go on following
            // the picture instead of sticking to this folder.
            CropSaveFolder() = SameFolderPath(chosenFolder, v.CurrentFolder()) ? QString() : chosenFolder;
            if (viewer_ && viewer_->Host())
                viewer_->Host()->ShowWaitCursor();
            // Both conditions count: a crop that began as lossless but was named "photo.png" has
            // to be encoded.
            if (lossless && io->Params().FILETYPE == ioJPEG)
                result = CropToFileLossless(F, keepDate);
            else
                result = CropToFileEncoded(F, keepDate, lossless);
            // Writing over the picture on view makes the shown image stale, so it is loaded again.
            // BntSaveAsClick reads the flag afterwards.
            if (F.compare(v.CurrentFile(), Qt::CaseInsensitive) == 0 && !v.CurrentFile().isEmpty()) {
                v.ShowImageFile(v.CurrentFile(), 0, 0, QString());
                CurrentFileOverwritten = true;
            }
        }
    })) {
        result = false;
    }
    if (waiting)
        waiting->hide();
    waiting.reset();
    BntRuleOfThirds->setEnabled(true);
    UpdateNavButtons();
    EnableCropButtons(HasSelection());
    BntCancel->setEnabled(true);
    Timer1->start(550);
    temp.reset();
    v.LoadCustomCursors();
    if (viewer_ && viewer_->Host())
        viewer_->Host()->ShowDefaultCursor();
    v.SetSaveInProgress(false);
    if (QWidget* w = QApplication::activeWindow())
        w->raise();
    return result;
}

// Passes the selection and the print size to SaveImageWithParams. A picture on disk is cropped
// from its own file into the target. An archive member is first written whole to the target, which
// then serves as both source and target.
bool TCropBoard::CropToFileLossless(const QString& target, bool keepDate)
{
    TToolWindowHost& v = *viewer_;
    int32_t x1, y1, x2, y2;
    SelectionBox(x1, y1, x2, y2);
    // A QRect made from two points includes both corners, so x from 10 to 109 is a width of 100.
    const QRect rect(QPoint(x1, y1), QPoint(x2, y2));
    // Orientation 1 is the EXIF value for an upright picture, passed when automatic orientation is
    // off.
    const int32_t orientation = settings_->AutoOrientation ? v.VaruzIr()->GetIO()->Params().EXIF_ORIENTATION : 1;
    TIEBitmap* img = v.VaruzIr()->GetIEBitmap();
    if (ArchiveMemberShown(v)) {
        TMemoryStream& m = *v.ShownArchiveMember();
        // A file of that name is replaced only by the complete member.
        TSafeSaveFile out(target);
        // The tests run in order and stop at the first failure, so a short write never reaches
        // commit.
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(static_cast<const char*>(m.Memory()), m.Size()) != m.Size() || !out.commit()) {
            ShowError(QString::fromLatin1(kWriteFailed));
            return false;
        }
        if (keepDate) {
            keepDate = !v.ShownMemberName().isEmpty();
            // The member's time goes on the extracted file first, because that file is the source
            // of the crop that follows.
            if (keepDate && WideFileExistsNoDir(target))
                SetFileDateLocal(target, v.CurrentFileTime());
        }
        const bool done = v.SaveImageWithParams(target, target, rect, img->Width(), img->Height(), orientation,
                                                PrintWidthInches, PrintHeightInches, keepDate, true, 0);
        if (!done)
            ShowError(QString::fromLatin1(kWriteFailed));
        return done;
    }
    const bool done = v.SaveImageWithParams(v.CurrentFile(), target, rect, img->Width(), img->Height(), orientation,
                                            PrintWidthInches, PrintHeightInches, keepDate, true, 0);
    if (!done)
        ShowError(QString::fromLatin1(kWriteFailed));
    // The target may be the picture loaded ahead as the next one; its cached copy no longer
    // matches the file.
    if (target.compare(v.CachedNextFile(), Qt::CaseInsensitive) == 0)
        v.ClearViewerCaches();
    return done;
}

// Copies the selection into a fresh view, sets format, paper size and resolution, and writes it.
// Exceptions are logged and shown here and turned into false.
bool TCropBoard::CropToFileEncoded(const QString& target, bool keepDate, bool wasLossless)
{
    TToolWindowHost& v = *viewer_;
    TDateTime date = 0;
    // The date is read before anything is written, since the target may be the same file and the
    // write would change its time.
    if (keepDate) {
        if (ArchiveMemberShown(v) && !v.ShownMemberName().isEmpty()) {
            date = v.CurrentFileTime();
        } else if (!v.ArchiveMode() && !v.CurrentFile().trimmed().isEmpty() && WideFileExistsNoDir(v.CurrentFile())) {
            date = GetFileDateLocal(v.CurrentFile());
        } else {
            // Without a source for the date the wish is dropped, so the zero in date is never
            // stamped on the file.
            keepDate = false;
        }
    }
    std::unique_ptr<TVaruzIrView> temp = std::make_unique<TVaruzIrView>();
    temp->SetLegacyBitmap(false);
    try {
        TVaruzIrIO* io = temp->GetIO();
        io->Params().Assign(v.VaruzIr()->GetIO()->Params());
        VaruzIrView1->CopySelectionToBitmap(temp->GetIEBitmap());
        if (!v.VaruzIr()->GetIEBitmap()->HasAlphaChannel() && temp->GetIEBitmap()->HasAlphaChannel())
            temp->RemoveAlphaChannel(true);
        TIEBitmap* b = temp->GetIEBitmap();
        io->Params().FILETYPE = SaveFileTypeOfName(target);
        if (wasLossless && io->Params().DPIX > 0) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
            // PDF sizes are in points, 72 to the inch: 960 pixels at 96 per inch make 10 inches,
            // or 720 points.
            io->Params().PDF_PAPERWIDTH = int32_t(std::nearbyint(b->Width() * 1.0 / ppi * 72));
            io->Params().PDF_PAPERHEIGHT = int32_t(std::nearbyint(b->Height() * 1.0 / ppi * 72));
        }
        if (PrintWidthInches > 0 && PrintHeightInches > 0 && b->Width() > 0 && b->Height() > 0) {
            // The resolution follows from the width alone: 1200 pixels printed 4 inches wide give
            // 300. A result that rounds to 0 leaves the copied values in place.
            const int32_t d = int32_t(std::nearbyint(b->Width() / PrintWidthInches));
            if (d > 0) {
                io->Params().SetDpiX(d);
                io->Params().SetDpiY(d);
                io->Params().SetDpi(d);
            }
        }
        bool ok = true;
        if (io->Params().FILETYPE == ioTIFF && b->HasAlphaChannel())
            temp->RemoveAlphaChannel(true);
        // When the shown file and the target are both JPEG, the save also gets the original file,
        // from which the EXIF data is kept.
        if (io->Params().FILETYPE == ioJPEG && WideFileExistsNoDir(v.CurrentFile()) &&
            IEFindFileFormat(v.CurrentFile().toStdString(), false) == ioJPEG) {
            ok = v.SaveImageKeepExif(temp.get(), v.CurrentFile(), target, true);
        } else {
            io->SaveToFileByExtension(target.toStdString());
            // This write gives no result to test here, so a failure is read from the Aborting
            // flag.
            if (io->Aborting.load()) {
                ShowError(QString::fromLatin1(kWriteFailed));
                return false;
            }
        }
        if (target.compare(v.CachedNextFile(), Qt::CaseInsensitive) == 0)
            v.ClearViewerCaches();
        const QString e = QLatin1Char('.') + QFileInfo(target).suffix();
        // Compared in upper case but stored as typed, so "photo.Png" leaves ".Png" as the format
        // for next time.
        settings_->NewImageSaveFormat =
            v.ExtensionList().contains(e.toUpper()) || e.toUpper() == QLatin1String(".PDF") ? e : QStringLiteral(".jpg");
        // Stamped last, because another write to the target would replace the time.
        if (keepDate && WideFileExistsNoDir(target))
            SetFileDateLocal(target, date);
        return ok;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "CropToFileEncoded", e);
        ShowError(QString::fromLatin1(kWriteFailed));
        return false;
    }
}

// Clears the flags, runs the crop and then decides what the board shows. SavingToFile stays set
// through the move to the next picture and the reload.
void TCropBoard::BntSaveAsClick()
{
    BntOK->setDefault(false);
    CurrentFileOverwritten = false;
    ImageChanged = false;
    SavingToFile = true;
    const bool ok = CropToFile();
    // Moving on needs a successful save and a usable Next button, so at the end of the list the
    // board stays put.
    if (settings_->CropBoardAutoLoad && ok && BntNext->isVisible() && BntNext->isEnabled())
        GoPreviousOrNext(true);
    // Only reloaded while the overwritten picture is still the one shown; if ImageChanged was set
    // meanwhile, there is nothing stale left.
    if (CurrentFileOverwritten && !ImageChanged)
        ReloadWhenShown();
    SavingToFile = false;
    SelectionChange();
}
