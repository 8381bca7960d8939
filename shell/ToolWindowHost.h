// The viewer frame as the editing windows see it: the shown picture and its view, its undo lists,
// the list being browsed, and the frame's own steps around an edit, a crop and a save. The frame
// hands it to the window it opens (TFImageViewer::ToolHost); the windows sit beside the viewer and
// never include it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "shell/PictureLoan.h"

class QObject;
class QRect;
class QWidget;
class TIEBitmap;
class TMainWindowHost;
class TMemoryStream;
class TProgramSettings;
class TVaruzIrIO;
class TVaruzIrProc;
class TVaruzIrView;

using TDateTime = double;

class TToolWindowHost {
public:
    virtual ~TToolWindowHost() = default;

    // The main window's services; null for a frame without one.
    virtual TMainWindowHost* Host() const = 0;
    // The frame as a widget: the owner of the windows opened from it.
    virtual QWidget* FrameWidget() const = 0;
    // The frame's picture view (its VaruzIr) and settings.
    virtual TVaruzIrView* VaruzIr() const = 0;
    virtual TProgramSettings* Settings() const = 0;

    // ---- Around an edit ----
    // The processing component of the shown picture: an edit runs through a
    // TImageEditOperation on it.
    virtual TVaruzIrProc& Undo() = 0;
    virtual bool HasUnsavedEdits() const = 0;
    // After an edit (also one that failed or was refused): the view repaints the picture, the
    // magnifier takes it, the status line tells its size, the menus their undo and redo states.
    virtual void RefreshAfterEdit() = 0;
    virtual void ShowProcessingPanel(bool show) = 0;
    // Converts the shown picture from its embedded colour profile when its read left that to be
    // done (the editing windows work on the colours the user sees). The commands that open the
    // windows have waited for the picture's full size already.
    virtual void ApplyPendingProfile() = 0;
    virtual void ApplyBestFit() = 0;
    virtual double ComputeFitZoom(TVaruzIrView* view) const = 0;
    // The frame's own cursor shapes are registered (again) for the views.
    virtual void LoadCustomCursors() = 0;
    // Size of the source when a reduced decode is shown, else 0; forgotten once the pixels are
    // replaced at full size.
    virtual int32_t OriginalWidth() const = 0;
    virtual int32_t OriginalHeight() const = 0;
    virtual void ForgetReducedSize() = 0;

    // ---- The list being browsed ----
    virtual QString CurrentFile() const = 0;
    virtual QString CurrentFolder() const = 0;
    virtual TDateTime CurrentFileTime() const = 0;
    // Index of the shown entry (-1 none) and the number of entries.
    virtual int32_t CurrentIndex() const = 0;
    virtual int32_t FileCount() const = 0;
    // The browsable extensions, upper case with the dot.
    virtual QStringList ExtensionList() const = 0;
    virtual bool HasPreviousImage() const = 0;
    virtual bool HasNextImage() const = 0;
    virtual void GoFirstImage() = 0;
    virtual void GoPreviousImage(bool wrap) = 0;
    virtual void GoNextImage(bool wrap) = 0;
    virtual void GoLastImage() = 0;
    // The steps and the show above ask for a picture that the viewer reads on a worker.
    virtual void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName) = 0;
    // Runs then once the picture last asked for is on screen, at once when it is there already;
    // never when a later step overtook it, nor once owner has gone.
    virtual void WhenPictureShown(QObject* owner, std::function<void()> then) = 0;
    // Runs then each time the viewer has read its folder again (files written or renamed there,
    // by the windows or by other programs), with the list and the position as they are now;
    // until owner has gone.
    virtual void WhenListRead(QObject* owner, std::function<void()> then) = 0;

    // ---- The crop board ----
    virtual void SetCropBoardActive(bool active) = 0;
    // Drops the prefetched neighbour (queuedToo: and the one waiting to be read).
    virtual void ForgetNeighbourPrefetch(bool queuedToo) = 0;
    // The neighbour read ahead; a file written under that name makes the caches go.
    virtual QString CachedNextFile() const = 0;
    virtual void ClearViewerCaches() = 0;

    // ---- Archives ----
    virtual bool ArchiveMode() const = 0;
    virtual QString ArchivePath() const = 0;
    // The bytes of the archive member shown and its name; null and empty outside an archive.
    virtual TMemoryStream* ShownArchiveMember() const = 0;
    virtual QString ShownMemberName() const = 0;

    // ---- Saving ----
    // A save runs: the folder refresh leaves the files alone meanwhile.
    virtual void SetSaveInProgress(bool on) = 0;
    virtual QString SaveDialogFilter(bool withView) const = 0;
    virtual void PrepareSaveParams(TVaruzIrIO* io, bool withView, const QString& jpegSource) = 0;
    virtual bool SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target,
                                   bool keepExif) = 0;
    // Lossless crop of a JPEG file; cropRect is in shown pixels of a shown size of imageWidth x
    // imageHeight. True when target was written.
    virtual bool SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect,
                                     int32_t imageWidth, int32_t imageHeight, int32_t orientation, double printWidth,
                                     double printHeight, bool keepDate, bool showWait, int32_t turns) = 0;

    // ---- The shown picture read by a worker ----
    // Lends the whole shown picture, with its resolution, to a worker (see TPictureLoan); stop is
    // called when the viewer would like it back early. Nothing lent when it shows none.
    virtual TPictureLoan LendShownPicture(std::function<void()> stop) = 0;
    virtual void ReturnShownPicture(int32_t loan) = 0;

    // ---- The desktop wallpaper ----
    virtual void SetWallpaperCenter(TIEBitmap* source) = 0;
    virtual void SetWallpaperFit(TIEBitmap* source) = 0;
    virtual void SetWallpaperTile(TIEBitmap* source) = 0;
};
