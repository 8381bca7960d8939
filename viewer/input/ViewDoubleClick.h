// The double click on the picture and the guarded full-screen switch, for the archive panel.
// Implemented by ViewerMouse.h.
#pragma once

#include <Qt>

class TViewDoubleClick {
public:
    virtual void ToggleFullScreenGuarded() = 0;
    virtual void VaruzIrDblClick(Qt::KeyboardModifiers keys) = 0;

protected:
    ~TViewDoubleClick() = default;
};
