// The draw board's opener for the viewer's launch table: the main window knows both the frame
// and the board, which do not know each other.
#pragma once

struct TToolWindowRequest;

// Opens the board on the frame's picture as the request says (UndoIndex and Caption name a
// drawing to edit again), runs it modally and frees it.
void OpenDrawBoard(const TToolWindowRequest& request);
