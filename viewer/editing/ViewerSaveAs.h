// Save As of the shown picture, owned by the viewer frame: the save dialog and its options, the
// save parameters, the proposed name; the write itself runs on a worker (SaveAsWriter.h) while
// the window goes on, and its outcome is applied on the interface thread when it ends. Commands
// that would change the picture wait for the write's end (AfterWrite), and so do steps away from
// a picture whose edits are being written (HoldStep), with the wait cursor over the view.
#pragma once

#include "viewer/editing/SaveProgress.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerQuestions;
class TViewerPeers;
class TSaveAsWriter;
class TStream;
class TVaruzIrIO;
class TVaruzIrView;
struct TSaveAsJob;
struct TSaveAsResult;

// What became of one Save As.
struct TSaveAsOutcome {
    bool Written = false;
    // The window still shows the picture that was saved (it did not move on while the file was
    // written).
    bool SamePicture = true;
};

class TViewerSaveAs : public TSaveProgress {
public:
    TViewerSaveAs(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerQuestions& questions,
                  TViewerPeers& peers);
    // A write under way is let finish; what waits for it is dropped.
    ~TViewerSaveAs();
    TViewerSaveAs(const TViewerSaveAs&) = delete;
    TViewerSaveAs& operator=(const TViewerSaveAs&) = delete;

    // Save As of the shown picture: the dialog, then the write on a worker while the window goes
    // on. done, when given, gets the outcome on the interface thread once the write has ended,
    // or at once when nothing is written (cancelled, refused; the user has been told why). A Save
    // As asked for while a write runs comes once it has ended. The picture is at its full size:
    // the command waits for it, and an edited picture has it since its edit.
    void Run(std::function<void(const TSaveAsOutcome&)> done = {});
    // The shown picture is a reduced copy whose full size could not be read: the user is told
    // that it is not written (nor edited), and true comes back. Every write of the shown picture,
    // and every edit of it, asks this once the full size has been waited for.
    bool RefusesReducedPicture();
    // A write runs.
    bool Writing() const;
    // A write runs, or what waited for the one that ended has still to run (it waits for a modal
    // window to go); not while that runs. What is asked to wait for the write comes after it.
    bool Holding() const;
    // The picture on screen is the one being written: its edits are being saved.
    bool WritingShownPicture() const;
    // Runs then once no write runs, at once when none does; dropped when by then the window has
    // left the picture it showed when this was asked. Asked after a held step, it is for the
    // picture that step brings, and goes with that step when the step is dropped.
    void AfterWrite(std::function<void()> then);
    // Runs then once no write runs, at once when none does, whatever is shown then.
    void WhenWriteEnded(std::function<void()> then);
    // A step away from the picture whose edits are being written: runs as WhenWriteEnded does,
    // in order with the other steps held, unless DropHeldSteps comes first.
    void HoldStep(std::function<void()> step);
    // The user chose to stay on the picture: the steps still held are forgotten.
    void DropHeldSteps();
    // The window leaves the shown picture for another (or for the same file read again).
    void NotePictureLeft() { ++picturesLeft_; }
    // The worker, for a test that holds it.
    TSaveAsWriter& Writer() { return *writer_; }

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
    // The view's picture as JPEG into target, with sourceFile's metadata when keepExif, written
    // here and now (the crop board's). A failure is told with the system's reason where it gave
    // one.
    bool SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target, bool keepExif);
    // The name Save As proposes in folder for a picture of fileType.
    QString ProposedSaveName(const QString& folder, int32_t fileType);
    // What the save dialog tells of a camera RAW file shown smaller than its picture (from its
    // preview, or at half size): that this is what is saved, with the sizes; empty otherwise.
    QString ReducedRawNote();

    // A save runs (its dialog or its write): the refresh tick leaves the files alone.
    bool InProgress() const override { return inProgress_ || Writing(); }
    void SetInProgress(bool on) override { inProgress_ = on; }
    // The folder of the last save outside the current folder.
    const QString& LastFolder() const { return lastFolder_; }

private:
    // Which picture the window shows: a step, a page turn or a read of the file again makes
    // another.
    struct TPictureStamp {
        QString file;
        int32_t tiffPage = 0, gifPage = 0;
        uint64_t left = 0;
        bool operator==(const TPictureStamp&) const = default;
    };
    struct TAfterWrite {
        std::optional<TPictureStamp> picture;  // none: whatever is shown
        std::function<void()> then;
        bool step = false;  // a step held by HoldStep
        bool afterStep = false;  // a command given after such a step
    };
    // What the window keeps of the write under way.
    struct TWrite {
        TPictureStamp picture;
        QString target, source;
        bool multiPage = false;
        bool hadNoFile = false;
        std::function<void(const TSaveAsOutcome&)> done;
    };

    TPictureStamp ShownStamp() const;
    // The dialog, and the copy of the picture to write; null when nothing is to be written.
    std::unique_ptr<TSaveAsJob> RunDialog(int32_t rememberedType, bool sourceExists);
    void StartWrite(std::unique_ptr<TSaveAsJob> job, std::function<void(const TSaveAsOutcome&)> done);
    void WriteEnded(const TSaveAsResult& result);
    // What waits for the ended write, in order, while no write runs and no modal window is up:
    // opened beneath one, a step's picture or a command's window would come under it.
    void RunHeld();
    // After a write: the file named, the caches and lists told, the edits saved.
    void ApplyWritten(const TWrite& write, bool samePicture);
    // In the status line, and in full screen, where the status bar is hidden, in the processing
    // panel over the view.
    void ShowProgress();
    void EndProgress();
    // The wait cursor over the view while anything waits for the write.
    void ShowWaiting();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    QString lastFolder_;
    bool inProgress_ = false;
    uint64_t picturesLeft_ = 0;
    std::optional<TWrite> write_;
    std::deque<TAfterWrite> afterWrite_;
    // Looks again for the modal window's end; runningHeld_: RunHeld runs what waited.
    std::unique_ptr<QTimer> heldTimer_;
    bool runningHeld_ = false;
    std::unique_ptr<QTimer> progressTimer_;
    QString progressText_;
    bool waitShown_ = false;
    std::unique_ptr<TSaveAsWriter> writer_;
};
