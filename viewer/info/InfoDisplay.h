// The file-information panel as the other owned objects reach it: its labels, its place in full
// screen and its refresh. Implemented by ViewerInfoPanel.h.
#pragma once

#include <Qt>

#include <cstdint>

class QFrame;
class QLabel;

class TInfoDisplay {
public:
    virtual QLabel* AttributesLabel() const = 0;
    virtual void ClearComment() = 0;
    virtual QLabel* FileNameLabel() const = 0;
    virtual int32_t FitColumns() = 0;
    virtual bool GridKeyDown(int key, Qt::KeyboardModifiers shift) = 0;
    virtual bool InPropertiesWindow() const = 0;
    virtual bool MouseOverGrid() const = 0;
    virtual QFrame* Panel() const = 0;
    virtual void PlaceGpsPanel() = 0;
    virtual QLabel* PrintSizeLabel() const = 0;
    virtual void RefreshIfStale() = 0;
    virtual void ScheduleUpdate() = 0;

protected:
    ~TInfoDisplay() = default;
};
