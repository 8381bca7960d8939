// The file-information panel as the other owned objects reach it: its labels, its place in full
// screen and its refresh. Implemented by ViewerInfoPanel.h.
#pragma once

#include "viewer/GpsPlacemark.h"

#include <QObject>
#include <QString>
#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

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
