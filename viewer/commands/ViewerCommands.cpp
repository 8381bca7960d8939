#include "viewer/commands/ViewerCommands.h"

#include "shell/TProgramSettings.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "viewer/display/TiffPages.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/options/ViewerOptions.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/PictureCommands.h"

#include <QPointer>

namespace {

// Whether command c works on the picture on screen or on its file. A picture the window is still
// reading comes first: the command waits for it (the window answering meanwhile) and acts on the
// picture the window names, never on the one it is leaving; a step to another picture before it
// comes drops it.
bool ActsOnShownPicture(TMainCommand c)
{
    switch (c) {
    case TMainCommand::Open:
    case TMainCommand::Download:
    case TMainCommand::Scan:
    case TMainCommand::Exit:
    case TMainCommand::AddRemovePrograms:
    case TMainCommand::FullScreen:
    case TMainCommand::ShowZipList:
    case TMainCommand::Settings:
    case TMainCommand::Help:
    case TMainCommand::About:
    case TMainCommand::Previous:
    case TMainCommand::Next:
    case TMainCommand::ExitFullScreen:
    case TMainCommand::Minimize:
    case TMainCommand::Terminate:
        return false;
    default:
        return true;
    }
}

// Whether command c works on the picture's real pixels: a picture shown reduced is swapped for
// its full size first (the zoom commands in percent of it and the slide show, after its options,
// see to that themselves).
bool NeedsFullSize(TMainCommand c)
{
    switch (c) {
    case TMainCommand::SaveAs:
    case TMainCommand::Email:
    case TMainCommand::Print:
    case TMainCommand::CopyTo:
    case TMainCommand::Wallpaper:
    case TMainCommand::Histogram:
    case TMainCommand::RotateLeft:
    case TMainCommand::RotateRight:
    case TMainCommand::FlipHorizontal:
    case TMainCommand::FlipVertical:
    case TMainCommand::Resize:
    case TMainCommand::Crop:
    case TMainCommand::Draw:
    case TMainCommand::Lighting:
    case TMainCommand::Colors:
    case TMainCommand::SharpenBlur:
    case TMainCommand::OilPainting:
    case TMainCommand::Sketch:
    case TMainCommand::GrayScale:
    case TMainCommand::Sepia:
    case TMainCommand::Negative:
        return true;
    default:
        return false;
    }
}

// Whether command c writes the shown picture out or edits it (Save As sees to that itself): a
// reduced copy whose full size cannot come is refused.
bool MakesEdit(TMainCommand c);
bool WritesOrEditsPicture(TMainCommand c)
{
    switch (c) {
    case TMainCommand::Email:
    case TMainCommand::Print:
    case TMainCommand::Wallpaper:
        return true;
    case TMainCommand::Undo:
    case TMainCommand::Redo:
        return false;
    default:
        return MakesEdit(c);
    }
}

// Whether command c changes the picture: given and not yet made, it is an unsaved edit.
bool MakesEdit(TMainCommand c)
{
    switch (c) {
    case TMainCommand::Undo:
    case TMainCommand::Redo:
    case TMainCommand::RotateLeft:
    case TMainCommand::RotateRight:
    case TMainCommand::FlipHorizontal:
    case TMainCommand::FlipVertical:
    case TMainCommand::Resize:
    case TMainCommand::Crop:
    case TMainCommand::Draw:
    case TMainCommand::Lighting:
    case TMainCommand::Colors:
    case TMainCommand::SharpenBlur:
    case TMainCommand::OilPainting:
    case TMainCommand::Sketch:
    case TMainCommand::GrayScale:
    case TMainCommand::Sepia:
    case TMainCommand::Negative:
        return true;
    default:
        return false;
    }
}

// Runs the frame's operation of command c; with no frame it only answers whether the frame has
// one. Every case calls its operation directly, so that an operation that goes or changes its
// form stops the build instead of leaving a dead menu item.
bool FrameCommand(TFImageViewer* frame, TMainCommand c)
{
    const auto call = [frame, c](auto&& operation) {
        if (!frame)
            return true;
        if (!ActsOnShownPicture(c)) {
            operation(*frame);
            return true;
        }
        const QPointer<TFImageViewer> f(frame);
        frame->Document().Commands().Run(
            [f, operation, whole = WritesOrEditsPicture(c)] {
                if (f && !(whole && f->SaveAs().RefusesReducedPicture()))
                    operation(*f);
            },
            NeedsFullSize(c), MakesEdit(c));
        return true;
    };
    using V = TFImageViewer;
    switch (c) {
    case TMainCommand::Open: return call([](V& v) { v.Buttons().BntOpenClick(); });
    case TMainCommand::SaveAs: return call([](V& v) { v.BntSaveClick(); });
    case TMainCommand::Email: return call([](V& v) { v.Tools().Menu_EmailClick(); });
    case TMainCommand::Print: return call([](V& v) { v.Tools().Menu_PrintClick(); });
    case TMainCommand::OpenContainingFolder: return call([](V& v) { v.Buttons().Menu_OpenWinExplorerClick(); });
    case TMainCommand::CopyTo: return call([](V& v) { v.FileOps().CopyCurrentFileToFolder(); });
    case TMainCommand::MoveTo: return call([](V& v) { v.FileOps().MoveCurrentFileToFolder(); });
    case TMainCommand::Rename: return call([](V& v) { v.FileOps().RenameCurrentFile(); });
    case TMainCommand::Delete: return call([](V& v) { v.FileOps().DeleteCurrentFile(); });
    case TMainCommand::Wallpaper: return call([](V& v) { v.Tools().Wallpaper(); });
    case TMainCommand::Histogram: return call([](V& v) { v.Tools().Histogram1Click(); });
    case TMainCommand::ImageProperties: return call([](V& v) { v.Info().ShowImageProperties(); });
    case TMainCommand::FileProperties: return call([](V& v) { v.Info().Info_FileNameClick(); });
    case TMainCommand::Download: return call([](V& v) { v.Tools().DownloadMemoryCard(QString()); });
    case TMainCommand::Scan: return call([](V& v) { v.Tools().ScanBoard(); });
    case TMainCommand::Undo: return call([](V& v) { v.Edits().UndoEdit(); });
    case TMainCommand::Redo: return call([](V& v) { v.Edits().RedoEdit(); });
    case TMainCommand::AddRemovePrograms: return call([](V& v) { v.Options().ShowOptions(8); });
    case TMainCommand::RotateLeft: return call([](V& v) { v.Transforms().RotateFlipImage(QStringLiteral("L")); });
    case TMainCommand::RotateRight: return call([](V& v) { v.Transforms().RotateFlipImage(QStringLiteral("R")); });
    case TMainCommand::FlipHorizontal: return call([](V& v) { v.Transforms().RotateFlipImage(QStringLiteral("H")); });
    case TMainCommand::FlipVertical: return call([](V& v) { v.Transforms().RotateFlipImage(QStringLiteral("V")); });
    case TMainCommand::LosslessLeft:
        return call([](V& v) { v.Transforms().ApplyLosslessJpegTransform(v.Shown().CurrentFile, QStringLiteral("L")); });
    case TMainCommand::LosslessRight:
        return call([](V& v) { v.Transforms().ApplyLosslessJpegTransform(v.Shown().CurrentFile, QStringLiteral("R")); });
    case TMainCommand::LosslessHorizontal:
        return call([](V& v) { v.Transforms().ApplyLosslessJpegTransform(v.Shown().CurrentFile, QStringLiteral("H")); });
    case TMainCommand::LosslessVertical:
        return call([](V& v) { v.Transforms().ApplyLosslessJpegTransform(v.Shown().CurrentFile, QStringLiteral("V")); });
    case TMainCommand::Resize: return call([](V& v) { v.Tools().Resize(); });
    case TMainCommand::Crop: return call([](V& v) { v.Tools().CropBoard(); });
    case TMainCommand::Draw: return call([](V& v) { v.Tools().DrawBoard(); });
    case TMainCommand::Lighting: return call([](V& v) { v.Tools().AtPage(TToolWindowId::EnhanceColors, 1); });
    case TMainCommand::Colors: return call([](V& v) { v.Tools().AtPage(TToolWindowId::EnhanceColors, 0); });
    case TMainCommand::SharpenBlur: return call([](V& v) { v.Tools().AtPage(TToolWindowId::SharpenBlur, 0); });
    case TMainCommand::OilPainting: return call([](V& v) { v.Tools().AtPage(TToolWindowId::SharpenBlur, 1); });
    case TMainCommand::Sketch: return call([](V& v) { v.Tools().AtPage(TToolWindowId::SharpenBlur, 2); });
    case TMainCommand::GrayScale: return call([](V& v) { v.Tools().Menu_GrayClick(); });
    case TMainCommand::Sepia: return call([](V& v) { v.Tools().Menu_SepiaClick(); });
    case TMainCommand::Negative: return call([](V& v) { v.Tools().Menu_NegativeClick(); });
    case TMainCommand::SlideShow: return call([](V& v) { v.StartSlideShow(); });
    case TMainCommand::ActualSize: return call([](V& v) { v.Zoom().ZoomActualSize(false, false); });
    case TMainCommand::BestFit: return call([](V& v) { v.Zoom().ApplyBestFit(); });
    case TMainCommand::Zoom100:
    case TMainCommand::Zoom200:
    case TMainCommand::Zoom300:
    case TMainCommand::Zoom400:
    case TMainCommand::Zoom500:
    case TMainCommand::Zoom600:
    case TMainCommand::Zoom700:
    case TMainCommand::Zoom800:
    case TMainCommand::Zoom900: {
        const int32_t percent = (int32_t(c) - int32_t(TMainCommand::Zoom100) + 1) * 100;
        return call([percent](V& v) { v.Zoom().SetZoomPercent(false, false, percent); });
    }
    case TMainCommand::ZoomIn:
    case TMainCommand::ButtonZoomIn: return call([](V& v) { v.Zoom().ZoomIn(false); });
    case TMainCommand::ZoomOut:
    case TMainCommand::ButtonZoomOut: return call([](V& v) { v.Zoom().ZoomOut(false); });
    case TMainCommand::ShowZipList: return call([](V& v) { v.Archives().ShowArchiveList(); });
    case TMainCommand::Settings: return call([](V& v) { v.Options().ShowOptions(-1); });
    case TMainCommand::Help:
        // The help is not built: its items stay disabled and its key does nothing.
        return false;
    case TMainCommand::About: return call([](V& v) { v.Menu_AboutClick(); });
    case TMainCommand::Previous:
        return call([](V& v) {
            // A picture reached backwards opens at its first page.
            struct TKeepFirstPage {
                V& frame;
                ~TKeepFirstPage() { frame.Pages().SetKeepFirstPage(false); }
            } keep{v};
            v.Pages().SetKeepFirstPage(true);
            v.GoPreviousImage(v.Settings && v.Settings->RepeatMode);
        });
    case TMainCommand::Next: return call([](V& v) { v.GoNextImage(v.Settings && v.Settings->RepeatMode); });
    case TMainCommand::ButtonActualSize: return call([](V& v) { v.Zoom().SetZoomPercent(true, false, 100); });
    case TMainCommand::Exit:
    case TMainCommand::FullScreen:
    case TMainCommand::ExitFullScreen:
    case TMainCommand::Minimize:
    case TMainCommand::Terminate:
        // The main window's own commands.
        return false;
    }
    return false;
}

// The commands that act on the shown picture or on its file: those that need its full size and
// those that work on its file, its history or its properties.
bool OnShownPicture(TMainCommand c)
{
    if (NeedsFullSize(c))
        return true;
    switch (c) {
    case TMainCommand::MoveTo:
    case TMainCommand::Rename:
    case TMainCommand::Delete:
    case TMainCommand::ImageProperties:
    case TMainCommand::FileProperties:
    case TMainCommand::Undo:
    case TMainCommand::Redo:
        return true;
    default:
        return false;
    }
}

// The commands that wait while the picture is being saved: those on the picture or its file, and
// the turns of the file on disk.
bool WaitsForSave(TMainCommand c)
{
    switch (c) {
    case TMainCommand::LosslessLeft:
    case TMainCommand::LosslessRight:
    case TMainCommand::LosslessHorizontal:
    case TMainCommand::LosslessVertical:
        return true;
    default:
        return OnShownPicture(c);
    }
}

bool OwnCommand(TMainCommand c)
{
    switch (c) {
    case TMainCommand::Exit:
    case TMainCommand::FullScreen:
    case TMainCommand::ExitFullScreen:
    case TMainCommand::Minimize:
    case TMainCommand::Terminate:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool MainCommandAvailable(TMainCommand command)
{
    return OwnCommand(command) || FrameCommand(nullptr, command);
}

bool RunViewerCommand(TFImageViewer& frame, TMainCommand command)
{
    // While the shown file is being turned on disk, a command on it waits for the turned
    // picture: it must not edit, save or move the picture or the file that is being replaced.
    if (OnShownPicture(command) && frame.Transforms().LosslessPendingFor(frame.Shown().CurrentFile)) {
        const QPointer<TFImageViewer> f(&frame);
        frame.Transforms().WhenLosslessDone([f, command] {
            if (f)
                f->Document().WhenApplied(f, [f, command](const QString&, bool) {
                    if (f)
                        RunViewerCommand(*f, command);
                });
        });
        return true;
    }
    // While a picture is being written, they wait for its end: the edits it saves are those the
    // user saved, and a file is not changed under the write. Dropped when the window has left the
    // picture by then.
    if (WaitsForSave(command) && frame.SaveAs().Holding()) {
        const QPointer<TFImageViewer> f(&frame);
        frame.SaveAs().AfterWrite([f, command] {
            if (f)
                RunViewerCommand(*f, command);
        });
        return true;
    }
    return FrameCommand(&frame, command);
}
