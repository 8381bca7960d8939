// Draws the text of text and memo objects for the layer's renderer: a text object as one run in
// its box, straight, rotated by its font's escapement, or along its path; a memo's rich text
// through the editor's layout. The object open in the in-place editor is left to the editor.
#pragma once

#include "drawing/VectorLayer.h"

class TIEVTextObjectPainter : public TIEVTextPainter {
public:
    explicit TIEVTextObjectPainter(TVaruzIrVect& layer) : fLayer(layer) {}
    bool DrawTextObject(QPainter& canvas, TIEVObject& object, int32_t hobj, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, double s, bool maskPass, TIEVRect& bounds) override;

private:
    bool DrawText(QPainter& p, TIEVObject& o, int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double s,
                  bool maskPass, TIEVRect& bounds);
    bool DrawMemo(QPainter& p, TIEVObject& o, int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double s,
                  bool maskPass, TIEVRect& bounds);

    TVaruzIrVect& fLayer;
};
