// The draw board's navigation and object handling: zoom (100 %, fit, at the cursor), wheel and
// drag panning, the right-click object menu, the board's keys and copying objects through the
// clipboard, also from one opening of the board to a later one. A callout's picture and text
// are one object to all of them.
#pragma once

#include <QObject>
#include <QPoint>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "views/ImageViewInput.h"

class QMenu;
class QAction;
class TIEVDrawingMaker;
class TMyProgressDialog;
class TVaruzIrVect;
class TVaruzIrView;

// What the last copy from a draw board left, for placing its paste (outlives every board).
struct TObjectClipRecord {
    int64_t Size = 0;
    int32_t ViewX = 0, ViewY = 0;
    int32_t Zoom = 0;
};
TObjectClipRecord& ObjectClipRecord();

// The grips' extra reach in client pixels while a finger works on the layer.
constexpr int32_t kTouchGripMargin = 20;
// A paste that leaves at least this many drawings to make makes them under a progress window.
constexpr int32_t kPasteDrawingsWithProgress = 500;

class TBoardNavigation : public QObject {
    Q_OBJECT

public:
    TBoardNavigation(TVaruzIrVect& layer, QObject* parent);

    // Hooks into the board.
    std::function<void()> OnModified;
    std::function<void(bool fit)> PressZoomButton;  // shows which zoom button is down
    std::function<bool()> OriginalSizeDown;
    std::function<void()> ChooseSelectTool;
    std::function<bool()> SelectToolDown;
    std::function<TCursor()> ToolCursor;
    std::function<int32_t(int32_t hobj)> PageOfObject;
    // "Edit Text" on the one selected object (a callout picture edits its text).
    std::function<void(int32_t hobj)> EditText;

    double FitZoom() const;
    void ZoomTo(double zoom, bool atCursor);
    void ZoomToFit();
    void OriginalSize(bool atCursor);
    void Fit();
    void DeleteSelection();
    void BringToFront();
    void SendToBack();
    void MoveSelection(int32_t dx, int32_t dy);
    void ResizeSelection(int32_t dx, int32_t dy);
    void CopyObjects();
    void CutObjects();
    void PasteObjects();
    // The drawings of a large paste are being made under its progress window.
    bool PasteBeingDrawn() const { return fPasteDrawings != nullptr; }
    // The board's keys; key becomes 0 when handled.
    void KeyDown(int32_t& key, TIEShiftState shift);
    QMenu* ObjectMenu() const { return fMenu; }
    // Fills the object menu for the one selected object; false when it has none.
    bool PrepareObjectMenu();

protected:
    // A press from a touch screen gives the grips a finger's reach until the release.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The drawings of a large paste, made under a progress window whose Cancel takes the paste
    // back; the board shows the pasted objects once they are all drawn. Nothing here waits: the
    // paste ends when the last drawing comes back.
    void MakePastedDrawings(int32_t total);
    void PasteDrawn();
    void TakeBackPaste();
    void EndPasteDrawings();
    void FinishPaste();
    void MouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void MouseMove(TIEShiftState shift, int32_t x, int32_t y);
    void MouseUp(Qt::MouseButton button, int32_t x, int32_t y);
    void ClearPan();

    TVaruzIrVect& fLayer;
    const QObject* fViewport = nullptr;
    QPoint fPress{INT_MAX, INT_MAX};
    QPoint fOrigin{INT_MAX, INT_MAX};
    QPoint fRef{INT_MAX, INT_MAX};
    QPoint fRefOrigin{INT_MAX, INT_MAX};
    TIEVDrawingMaker* fPasteDrawings = nullptr;
    TMyProgressDialog* fPasteProgress = nullptr;
    std::vector<int32_t> fPasted;  // the objects of the paste being drawn
    QMenu* fMenu = nullptr;
    QAction* fEditText = nullptr;
    QAction* fActualSize = nullptr;
    QAction* fSep = nullptr;
    QAction* fFront = nullptr;
    QAction* fBack = nullptr;
};
