// The viewer's shown picture lent to a worker that reads it, so that a window makes its preview
// without copying a large picture on the interface thread first. Until the loan is returned (on
// the interface thread, through the face that gave it) nothing changes or frees the pixels: a
// step to another picture leaves them to the loan. Only pictures whose rows lie in the heap are
// lent: one kept in a temporary file or a platform bitmap changes as it is read, by one thread
// at a time.
#pragma once

#include <QRect>

#include <cstdint>

class TIEBitmap;

struct TPictureLoan {
    int32_t Id = 0;  // 0: nothing lent
    TIEBitmap* Pixels = nullptr;  // read only
    QRect Area;  // the part asked for: the selection's box, else the whole picture
    int32_t DpiX = 0, DpiY = 0;
};
