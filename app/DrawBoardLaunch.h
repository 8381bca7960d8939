// The draw board joins the viewer's launch table from here: the main window knows both the
// frame and the board, which do not know each other.
#pragma once

struct TToolWindowRequest;

// Gives the launch table's draw row its function (the main window does it once at creation).
void InstallDrawBoardLauncher();
// Opens the board on the frame's picture as the request says (UndoIndex and Caption name a
// drawing to edit again), runs it modally and frees it.
void OpenDrawBoard(const TToolWindowRequest& request);
