/*
 * Maps each main window command to an operation of the viewer frame, and answers from the same
 * table whether a command is available. FrameCommand is called in two ways: with a null frame and
 * run false to ask, or with a real frame and run true to act. Sharing one switch keeps the menu's
 * enabled state from drifting away from what can be run. Commands that OwnCommand lists count as
 * available but are not run here, so RunViewerCommand returns false for them and its caller has to
 * handle them.
 */
#include "viewer/ViewerCommands.h"

#include "shell/TProgramSettings.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerButtons.h"
#include "viewer/ViewerFrame.h"
#include "viewer/TiffPages.h"
#include "viewer/ViewerInfoPanel.h"
#include "viewer/ViewerEdits.h"
#include "viewer/ViewerFileOps.h"
#include "viewer/ViewerOptions.h"
#include "viewer/ToolWindowLauncher.h"
#include "viewer/ViewerTransforms.h"
#include "viewer/ViewerZoom.h"

namespace {

// Calls the frame's operation for a command, or only answers whether the frame has it. The
// frame grows its operations part by part; a command whose operation is not there yet is
// unavailable (its item disabled) instead of pretending, and needs no change here once the
// operation arrives.
template <class V>
bool FrameCommand(V* p, TMainCommand c, bool run)
{
// The requires test is settled at compile time, and it works only because p has the template type
// V: a call that does not compile then selects the false branch instead of stopping the build.
// Both branches return, so the cases need no break. The variadic parameter lets calls with commas
// between their arguments pass through whole.
#define PLINDER_FRAME_CALL(...)              \
    if constexpr (requires { __VA_ARGS__; }) { \
        if (run) {                           \
            __VA_ARGS__;                     \
        }                                    \
        return true;                         \
    } else {                                 \
        return false;                        \
    }
    // Testing run first keeps the null pointer of an availability query from being dereferenced.
    // Missing settings count as repeat off.
    const bool repeat = run && p->Settings && p->Settings->RepeatMode;
    // While run is false no case may touch p outside the macro, since p is then null; inside it,
    // the call is only checked for validity and not evaluated.
    switch (c) {
    case TMainCommand::Open: PLINDER_FRAME_CALL(p->Buttons().BntOpenClick())
    case TMainCommand::SaveAs: PLINDER_FRAME_CALL(p->BntSaveClick())
    case TMainCommand::Email: PLINDER_FRAME_CALL(p->Tools().Menu_EmailClick())
    case TMainCommand::Print: PLINDER_FRAME_CALL(p->Tools().Menu_PrintClick())
    case TMainCommand::OpenContainingFolder: PLINDER_FRAME_CALL(p->Buttons().Menu_OpenWinExplorerClick())
    case TMainCommand::CopyTo: PLINDER_FRAME_CALL(p->FileOps().CopyCurrentFileToFolder())
    case TMainCommand::MoveTo: PLINDER_FRAME_CALL(p->FileOps().MoveCurrentFileToFolder())
    case TMainCommand::Rename: PLINDER_FRAME_CALL(p->FileOps().RenameCurrentFile())
    case TMainCommand::Delete: PLINDER_FRAME_CALL(p->FileOps().DeleteCurrentFile())
    case TMainCommand::Wallpaper: PLINDER_FRAME_CALL(p->Tools().Wallpaper())
    case TMainCommand::Histogram: PLINDER_FRAME_CALL(p->Tools().Histogram1Click())
    case TMainCommand::ImageProperties: PLINDER_FRAME_CALL(p->Info().ShowImageProperties())
    case TMainCommand::FileProperties: PLINDER_FRAME_CALL(p->Info().Info_FileNameClick())
    case TMainCommand::Download: PLINDER_FRAME_CALL(p->Tools().DownloadMemoryCard(QString()))
    case TMainCommand::Scan: PLINDER_FRAME_CALL(p->Tools().ScanBoard())
    case TMainCommand::Undo: PLINDER_FRAME_CALL(p->Edits().UndoEdit())
    case TMainCommand::Redo: PLINDER_FRAME_CALL(p->Edits().RedoEdit())
    case TMainCommand::AddRemovePrograms: PLINDER_FRAME_CALL(p->Options().ShowOptions(8))
    case TMainCommand::RotateLeft: PLINDER_FRAME_CALL(p->Transforms().RotateFlipImage(QStringLiteral("L")))
    case TMainCommand::RotateRight: PLINDER_FRAME_CALL(p->Transforms().RotateFlipImage(QStringLiteral("R")))
    case TMainCommand::FlipHorizontal: PLINDER_FRAME_CALL(p->Transforms().RotateFlipImage(QStringLiteral("H")))
    case TMainCommand::FlipVertical: PLINDER_FRAME_CALL(p->Transforms().RotateFlipImage(QStringLiteral("V")))
    case TMainCommand::LosslessLeft: PLINDER_FRAME_CALL(p->Transforms().ApplyLosslessJpegTransform(p->Shown().CurrentFile, QStringLiteral("L")))
    case TMainCommand::LosslessRight: PLINDER_FRAME_CALL(p->Transforms().ApplyLosslessJpegTransform(p->Shown().CurrentFile, QStringLiteral("R")))
    case TMainCommand::LosslessHorizontal:
        // The path argument is part of the macro's expression, so Shown() too is reached only when
        // the command really runs.
        PLINDER_FRAME_CALL(p->Transforms().ApplyLosslessJpegTransform(p->Shown().CurrentFile, QStringLiteral("H")))
    case TMainCommand::LosslessVertical: PLINDER_FRAME_CALL(p->Transforms().ApplyLosslessJpegTransform(p->Shown().CurrentFile, QStringLiteral("V")))
    case TMainCommand::Resize: PLINDER_FRAME_CALL(p->Tools().Resize())
    case TMainCommand::Crop: PLINDER_FRAME_CALL(p->Tools().CropBoard())
    case TMainCommand::Draw: PLINDER_FRAME_CALL(p->Tools().DrawBoard())
    case TMainCommand::Lighting: PLINDER_FRAME_CALL(p->Tools().AtPage(TToolWindowId::EnhanceColors, 1))
    case TMainCommand::Colors: PLINDER_FRAME_CALL(p->Tools().AtPage(TToolWindowId::EnhanceColors, 0))
    case TMainCommand::SharpenBlur: PLINDER_FRAME_CALL(p->Tools().AtPage(TToolWindowId::SharpenBlur, 0))
    case TMainCommand::OilPainting: PLINDER_FRAME_CALL(p->Tools().AtPage(TToolWindowId::SharpenBlur, 1))
    case TMainCommand::Sketch: PLINDER_FRAME_CALL(p->Tools().AtPage(TToolWindowId::SharpenBlur, 2))
    case TMainCommand::GrayScale: PLINDER_FRAME_CALL(p->Tools().Menu_GrayClick())
    case TMainCommand::Sepia: PLINDER_FRAME_CALL(p->Tools().Menu_SepiaClick())
    case TMainCommand::Negative: PLINDER_FRAME_CALL(p->Tools().Menu_NegativeClick())
    case TMainCommand::SlideShow: PLINDER_FRAME_CALL(p->StartSlideShow())
    case TMainCommand::ActualSize: PLINDER_FRAME_CALL(p->Zoom().ZoomActualSize(false, false))
    case TMainCommand::BestFit: PLINDER_FRAME_CALL(p->Zoom().ApplyBestFit())
    case TMainCommand::Zoom100: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 100))
    case TMainCommand::Zoom200: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 200))
    case TMainCommand::Zoom300: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 300))
    case TMainCommand::Zoom400: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 400))
    case TMainCommand::Zoom500: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 500))
    case TMainCommand::Zoom600: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 600))
    case TMainCommand::Zoom700: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 700))
    case TMainCommand::Zoom800: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 800))
    case TMainCommand::Zoom900: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(false, false, 900))
    case TMainCommand::ZoomIn:
    // The menu command and the toolbar button share one call, so they cannot come to behave
    // differently.
    case TMainCommand::ButtonZoomIn: PLINDER_FRAME_CALL(p->Zoom().ZoomIn(false))
    case TMainCommand::ZoomOut:
    case TMainCommand::ButtonZoomOut: PLINDER_FRAME_CALL(p->Zoom().ZoomOut(false))
    case TMainCommand::ShowZipList: PLINDER_FRAME_CALL(p->Archives().ShowArchiveList())
    case TMainCommand::Settings: PLINDER_FRAME_CALL(p->Options().ShowOptions(-1))
    case TMainCommand::Help: PLINDER_FRAME_CALL(p->Menu_DocClick())
    case TMainCommand::About: PLINDER_FRAME_CALL(p->Menu_AboutClick())
    case TMainCommand::Previous: {
        // A picture reached backwards opens at its first page.
        struct KeepFirst {
            // A destructor does the reset because the macro below returns from the function, and a
            // statement placed after it would never be reached. It also clears the flag if the
            // step throws.
            V* v;
            ~KeepFirst()
            {
                if (v)
                    v->Pages().SetKeepFirstPage(false);
            }
        } keep{run ? p : nullptr};
        // Must be set before the step, as the picture is opened during it.
        if (run)
            p->Pages().SetKeepFirstPage(true);
        PLINDER_FRAME_CALL(p->GoPreviousImage(repeat))
    }
    // Going forward needs no page flag, so this case is a plain call.
    case TMainCommand::Next: PLINDER_FRAME_CALL(p->GoNextImage(repeat))
    case TMainCommand::ButtonActualSize: PLINDER_FRAME_CALL(p->Zoom().SetZoomPercent(true, false, 100))
    default:
        // Commands without a case end up here, among them Exit and FullScreen; for those the
        // answer comes from OwnCommand.
        return false;
    }
#undef PLINDER_FRAME_CALL
}

// Lists the commands that stay available whatever the frame offers. A command added here without a
// case in FrameCommand is shown as enabled, yet RunViewerCommand still returns false for it.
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
    // The null frame is allowed only together with run false. For Exit the left side is already
    // true and the table is not consulted; for Open the result depends on whether the frame has
    // the operation.
    return OwnCommand(command) || FrameCommand<TFImageViewer>(nullptr, command, false);
}

bool RunViewerCommand(TFImageViewer& frame, TMainCommand command)
{
    // True means that the operation exists and was called, not that it succeeded: SaveAs gives
    // true even when the user cancels, because the result of BntSaveClick is dropped. Exceptions
    // are not caught here and reach the caller.
    return FrameCommand<TFImageViewer>(&frame, command, true);
}
