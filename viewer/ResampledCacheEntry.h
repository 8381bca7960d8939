#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

class TIEBitmap;
class TIOParamsVals;

// One slot of the ring of screen-size pictures. The bitmap and the record are created on the
// slot's first use and kept for reuse until the frame goes.
struct ResampledCacheEntry {
    QString Name;                 // path of the picture; empty = free slot
    QPoint FileKey{-1, -1};       // (low 32 bits of the size, modification time) when stored
    int32_t ViewWidth = 0, ViewHeight = 0;  // the view's size when stored
    std::shared_ptr<TIEBitmap> Bitmap;
    std::shared_ptr<TIOParamsVals> Params;
};
