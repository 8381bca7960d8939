// Save As of the shown picture, owned by the viewer frame: the save dialog and its options, the
// save parameters, the proposed name, the JPEG writer that keeps the source's metadata and the
// rewrite of one page of a multi-page TIFF.
#pragma once

#include "viewer/editing/SaveProgress.h"

#include <QString>

#include <cstdint>

class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerQuestions;
class TViewerPeers;
class TStream;
class TVaruzIrIO;
class TVaruzIrView;

class TViewerSaveAs : public TSaveProgress {
public:
    explicit TViewerSaveAs(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                           TViewerQuestions& questions, TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), questions_(questions), peers_(peers)
    {
    }

    // Save As of the shown picture; true only when the file was written.
    bool Run();
    // The filter text of the save dialog: the basic formats, or every writable one withView.
    static QString DialogFilter(bool withView);
    // The one place that writes the save parameters of io (the JPEG quality among them), at
    // save time: from the settings, and from jpegSource's own quality and sampling when the
    // settings keep the original's (empty: no source to keep).
    void PrepareSaveParams(TVaruzIrIO* io, bool withView, const QString& jpegSource);
    // The estimated quality of a JPEG file; -1 when unknown.
    static int32_t JpegQualityOfFile(const QString& fileName);
    // The view's picture as JPEG without EXIF into stream, or fileName without one; a file
    // that cannot be written leaves the system's errno in systemError.
    static bool EncodeJpegCopy(TVaruzIrView* view, const QString& fileName, TStream* stream,
                               int* systemError = nullptr);
    // The view's picture as JPEG into target, with sourceFile's metadata when keepExif. A
    // failure is told with the system's reason where it gave one.
    bool SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target, bool keepExif);
    // The name Save As proposes in folder for a picture of fileType.
    QString ProposedSaveName(const QString& folder, int32_t fileType);
    // What the save dialog tells of a camera RAW file shown smaller than its picture (from its
    // preview, or at half size): that this is what is saved, with the sizes; empty otherwise.
    QString ReducedRawNote();

    // A save runs: the refresh tick leaves the files alone.
    bool InProgress() const override { return inProgress_; }
    void SetInProgress(bool on) override { inProgress_ = on; }
    // The folder of the last save outside the current folder.
    const QString& LastFolder() const { return lastFolder_; }

private:
    bool RunDialogAndWrite(int32_t rememberedType, bool sourceExists);
    static void RepairExifVersion(TVaruzIrIO* io);

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    QString lastFolder_;
    bool inProgress_ = false;
};
