// The modes the frame is in, as its owned objects ask for them. Implemented by the frame.
#pragma once

#include <cstdint>

class TViewerModes {
public:
    // The list is a folder of an open archive.
    virtual bool ArchiveMode() const = 0;
    virtual bool InFullScreen() const = 0;
    virtual bool SlideShowRunning() const = 0;
    virtual bool LockedMode() const = 0;
    virtual bool CropBoardIsActive() const = 0;
    virtual void SetCropBoardActive(bool active) = 0;
    virtual double MagnifierFactor() const = 0;
    virtual void SetMagnifierShape(int32_t size, double factor) = 0;

protected:
    ~TViewerModes() = default;
};
