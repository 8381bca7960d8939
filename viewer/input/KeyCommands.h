// The keyboard commands as the other owned objects pass keys on to them. Implemented by
// ViewerKeys.h.
#pragma once

#include <Qt>

#include <cstdint>

class QKeyEvent;

class TKeyCommands {
public:
    virtual bool HandleViewKeyEvent(QKeyEvent* event) = 0;
    virtual void VaruzIrKeyUp(int32_t key, Qt::KeyboardModifiers shift) = 0;
    virtual void StepBack(bool alt) = 0;
    virtual void StepForward(bool alt) = 0;

protected:
    ~TKeyCommands() = default;
};
