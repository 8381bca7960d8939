/*
 * Opens the text board modally either on the viewer's picture or on a scan board's page. Both ways
 * fill the board's fields first, then load the working image, choose the Select tool and run the
 * board. The viewer's way gives the board the frame's tool host and returns the focus to the
 * picture; the other passes no host, sets the source view and undo directly and reports through
 * the request whether the page changed.
 */
#include "app/DrawBoardLaunch.h"

#include "drawboard/TextBoard.h"
#include "scanboard/ScanBoard.h"
#include "shell/MainWindowHost.h"
#include "shell/ToolWindowHost.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ToolWindowLaunch.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/input/ViewerCursors.h"
#include "views/ImageView.h"

#include <QDir>

#include <memory>

void OpenDrawBoard(const TToolWindowRequest& r)
{
    TFImageViewer* frame = r.Frame;
    if (!frame)
        return;
    TToolWindowHost& host = frame->ToolHost();
    TVaruzIrView* view = host.VaruzIr();
    if (!view || view->IsEmpty())
        return;
    // Must come before the board takes its Settings from TextBoardSettings below.
    frame->Tools().LoadTextBoardSettings();
    auto board = std::make_unique<TTextBoard>(&host, r.Owner);
    TTextBoard::LoadCustomCursors();
    board->DrawStreamsRef = &frame->Tools().DrawBoardStates();
    board->FromViewer = true;
    board->Settings = frame->Tools().TextBoardSettings();
    if (host.Host())
        board->CalloutFolder = QDir(host.Host()->ProgramFolder()).filePath(QStringLiteral("Callout")) + QLatin1Char('/');
    // A negative UndoIndex means that no earlier drawing is edited again, so the key stays empty
    // whatever the caption says; from 0 up the caption is the key.
    board->ReeditKey = r.UndoIndex >= 0 ? r.Caption : QString();
    board->LoadWorkingImage(r.UndoIndex);
    board->SelectTool(TBoardTool::Select);
    frame->Tools().RunModalOwned(board.get());
    // The board is freed before the window beneath is activated, so it is no longer there to hold
    // the focus.
    board.reset();
    // The keyboard goes back to the picture: the window that the board covered is made active
    // again, whatever lies under the pointer now.
    if (QWidget* window = view->window(); window && window->isVisible()) {
        window->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
    }
}

void OpenDrawBoardOnScanPage(TScanDrawRequest& r, TFImageViewer* frame)
{
    if (!r.SourceView || r.SourceView->IsEmpty() || !r.SourceUndo || !r.DrawStreams)
        return;
    if (frame)
        frame->Tools().LoadTextBoardSettings();
    auto board = std::make_unique<TTextBoard>(nullptr, r.Owner);
    TViewerCursors::LoadCustomCursors();
    board->SourceView = r.SourceView;
    board->SourceUndo = r.SourceUndo;
    board->DrawStreamsRef = r.DrawStreams;
    board->FromViewer = false;
    // Without a frame the board keeps the settings and callout folder it was constructed with.
    if (frame) {
        board->Settings = frame->Tools().TextBoardSettings();
        if (frame->Host())
            board->CalloutFolder =
                QDir(frame->Host()->ProgramFolder()).filePath(QStringLiteral("Callout")) + QLatin1Char('/');
    }
    board->ReeditKey = r.UndoIndex >= 0 ? r.ReeditKey : QString();
    board->LoadWorkingImage(r.UndoIndex);
    board->SelectTool(TBoardTool::Select);
    board->exec();
    // Read while the board still exists; the unique_ptr frees it when this function returns.
    r.Changed = board->Changed;
    TViewerCursors::LoadCustomCursors();
}
