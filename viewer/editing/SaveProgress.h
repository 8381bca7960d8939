// Whether a save of the shown picture is under way. Implemented by ViewerSaveAs.h.
#pragma once

class TSaveProgress {
public:
    virtual bool InProgress() const = 0;
    virtual void SetInProgress(bool on) = 0;

protected:
    ~TSaveProgress() = default;
};
