// The draw board's opener for the viewer's launch table: the main window knows both the frame
// and the board, which do not know each other.
#pragma once

class TFImageViewer;
struct TScanDrawRequest;
struct TToolWindowRequest;

// Opens the board on the frame's picture as the request says (UndoIndex and Caption name a
// drawing to edit again), runs it modally and frees it.
void OpenDrawBoard(const TToolWindowRequest& request);

// Opens the board on the scan board's page as the request says, runs it modally, owned by the
// scan board, and tells the request whether the page changed. frame: the viewer whose tool
// settings and callout pictures the board uses; may be null.
void OpenDrawBoardOnScanPage(TScanDrawRequest& request, TFImageViewer* frame);
