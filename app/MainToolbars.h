// The main window's command bar: the five toolbars with their buttons, the "Smooth" box, and
// the layout that hides what no longer fits before the full-screen button as the window
// narrows. Toolbar1 (open, save, previous, next, zoom) and Toolbar2 (the tools) sit on the
// control panel with the position edit and the zoom box; Toolbar4 ("Full Screen") and
// Toolbar3 ("Exit Full Screen") at its right end; Toolbar5 (minimise, terminate) on the top
// panel, shown only in full screen.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QAction;
class QCheckBox;
class QToolBar;
class QWidget;
class TMForm;

// Where the command bar's parts go for a panel width. Lefts are in the panel; the buttons of
// Toolbar2 are numbered 1.. in their order.
struct TControlBarMetrics {
    int32_t PanelWidth = 0;
    int32_t Toolbar1Width = 0, FileIDWidth = 0, ZoomWidth = 0, SmoothWidth = 0;
    int32_t Toolbar4Width = 0;
    int32_t ButtonStep = 0;  // width of one Toolbar2 button; 0 without icons
    int32_t ButtonCount = 14;
    int32_t Dpi = 96;
};
struct TControlBarLayout {
    int32_t FileIDLeft = 0, ZoomLeft = 0, SmoothLeft = 0, Toolbar2Left = 0, Toolbar4Left = 0;
    int32_t VisibleButtons = 0;  // buttons 1..VisibleButtons of Toolbar2 show
    bool FileIDVisible = true, ZoomVisible = true, SmoothVisible = true;
};
TControlBarLayout ComputeControlBarLayout(const TControlBarMetrics& m);

class TMainToolbars : public QObject {
    Q_OBJECT
public:
    // Builds the toolbars into the form's panels; the buttons' commands are bound by the menus.
    explicit TMainToolbars(TMForm& form);

    QToolBar* Toolbar1 = nullptr;
    QToolBar* Toolbar2 = nullptr;
    QToolBar* Toolbar3 = nullptr;
    QToolBar* Toolbar4 = nullptr;
    QToolBar* Toolbar5 = nullptr;
    QCheckBox* chkSmooth = nullptr;

    QAction* BntOpen = nullptr;
    QAction* BntSave = nullptr;
    QAction* BntPrevious = nullptr;
    QAction* BntNext = nullptr;
    QAction* BntZoomIn = nullptr;
    QAction* BntZoomOut = nullptr;
    QAction* BntActualSize = nullptr;
    // Toolbar2 in its layout order (numbers 1 to 14).
    QAction* BntSettings = nullptr;
    QAction* BntSlideShow = nullptr;
    QAction* BntLeft = nullptr;
    QAction* BntRight = nullptr;
    QAction* BntPrint = nullptr;
    QAction* BntResize = nullptr;
    QAction* BntCrop = nullptr;
    QAction* BntDraw = nullptr;
    QAction* BntLighting = nullptr;
    QAction* BntColors = nullptr;
    QAction* BntSharpBlur = nullptr;
    QAction* BntEmail = nullptr;
    QAction* BntDownload = nullptr;
    QAction* BntScan = nullptr;
    QAction* BntExit = nullptr;
    QAction* BntFullScreen = nullptr;
    QAction* BntMinimize = nullptr;
    QAction* BntTerminate = nullptr;

    // Every button with its toolbar icon index (-1 for the small icons of Toolbar5).
    struct TButton {
        QAction* Action;
        int32_t Icon;
    };
    QList<TButton> Buttons() const;
    // Icons at the sizes of the DPI class, drawn for the skin.
    void ApplyIcons(int32_t toolbarSize, int32_t smallSize, bool dark);
    // The buttons' margins around their pictures for the DPI class (none changed at class 0).
    void ScaleItemMargins(int32_t dpiClass);
    void ControlPanelResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* AddButton(QToolBar* bar, const char* name, const char* hint);
    QToolBar* NewToolbar(QWidget* parent, const char* name);
    TMForm& form_;
    QWidget* panel_ = nullptr;  // the control panel the toolbars are laid out in
};
