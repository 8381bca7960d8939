// The layer's in-place editors over the object being edited: the rich-text editor over a memo,
// the single-line edit over a text object. Opens them (lending the memo's text and formats),
// keeps them placed and sized while the view changes, grows the memo with its text, and on
// closing writes the text, the formats and the font back into the object.
#pragma once

#include <QFont>
#include <QRect>

#include <cstdint>

#include "drawing/VectorLayer.h"

class TIETextControl;
class TIEEdit;

// The format at the memo editor's caret as a style window shows it.
struct TIEMemoEditCharInfo {
    QFont Font;
    TColor Color = 0;
    uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre, 3 justify
};

class TIEVLayerTextEditing : public TIEVTextEditing {
public:
    explicit TIEVLayerTextEditing(TVaruzIrVect& layer);
    ~TIEVLayerTextEditing() override;

    void UpdateEditor() override;
    void ActivateEditor() override;
    void DeactivateEditor(bool closing) override;
    void PlaceCaretAtClient(QPoint point) override;

    TIETextControl* MemoEditor() const { return fMemo; }
    TIEEdit* TextEdit() const { return fEdit; }
    TIEMemoEditCharInfo GetMemoEditCharInfo() const;
    // what: 1 font name, 2 size, 3 style, 4 colour, 6 alignment, 0 everything.
    void SetMemoEditCharInfo(const TIEMemoEditCharInfo& info, int32_t what);
    // The memo editor's bounds on the layer while editing, else empty.
    QRect GetTextEditorRect() const;

private:
    TIEVObject* Edited() const;
    void GrowMemo(int32_t growth, int32_t& layoutHeight);
    int32_t InnerHeight(const TIEVObject& o) const;

    TVaruzIrVect& fLayer;
    TIETextControl* fMemo = nullptr;
    TIEEdit* fEdit = nullptr;
    bool fMemoOpen = false;
    bool fTextOpen = false;
};
