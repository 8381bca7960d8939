// The main window's menu bar and the command layer behind it and behind the toolbar buttons:
// nearly every command forwards to one operation of the viewer frame. A command whose
// operation the frame does not have yet is shown disabled; the others are enabled by what the
// frame shows (an image, a file on disk, a list to step through, edits to undo).
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TFImageViewer;
class TMForm;

enum class TMainCommand : int32_t {
    Open, SaveAs, Email, Print, OpenContainingFolder, CopyTo, MoveTo, Rename, Delete, Wallpaper, Histogram,
    ImageProperties, FileProperties, Download, Scan, Exit,
    Undo, Redo, AddRemovePrograms, RotateLeft, RotateRight, FlipHorizontal, FlipVertical, LosslessLeft,
    LosslessRight, LosslessHorizontal, LosslessVertical, Resize, Crop, Draw, Lighting, Colors, SharpenBlur,
    OilPainting, Sketch, GrayScale, Sepia, Negative,
    FullScreen, SlideShow, ActualSize, BestFit, Zoom100, Zoom200, Zoom300, Zoom400, Zoom500, Zoom600, Zoom700,
    Zoom800, Zoom900, ZoomIn, ZoomOut, ShowZipList,
    Settings, Help, About,
    // Toolbar buttons with an operation of their own.
    Previous, Next, ButtonZoomIn, ButtonZoomOut, ButtonActualSize, ExitFullScreen, Minimize, Terminate,
};

// True when the viewer frame has the operation of the command (the window's own commands
// always). Commands of parts not built yet answer false.
bool MainCommandAvailable(TMainCommand command);
// Runs the frame's operation of a command (the frame's own menu uses it); false when the frame
// does not have that operation.
bool RunViewerCommand(TFImageViewer& frame, TMainCommand command);

class TMainMenus : public QObject {
    Q_OBJECT
public:
    // Builds the menu bar into the form's top panel and binds the menu items and the toolbar
    // buttons to their commands.
    explicit TMainMenus(TMForm& form);

    QMenuBar* TBToolbar1 = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* EditWith1 = nullptr;
    QMenu* Menu_JPEGLossless = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* SettingsMenu = nullptr;
    QMenu* MenuSkin = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* MenuFullScreen = nullptr;
    QAction* Normal_Skin = nullptr;
    QAction* Dark_Skin = nullptr;

    // Runs a command as its item or button does; fromButton is the button's click (a tool
    // window then starts with the default cursor on the picture).
    void RunCommand(TMainCommand command, bool fromButton = false);
    // Enabled state of every item and button from the frame's state.
    void UpdateStates();
    // Whether a command can run now, whatever its button: a toolbar button hidden for want of
    // room is disabled with it.
    bool Enabled(TMainCommand command) const;
    // The command an item or button runs, by object name ("Menu_SaveAs", "BntNext").
    QAction* Find(const QString& objectName) const;
    // Every item and button with its command.
    struct TBinding {
        QAction* Item;
        TMainCommand Command;
        bool Button;
    };
    const QList<TBinding>& Bindings() const { return bindings_; }
    // The caption without its shortcut text.
    static QString Caption(const QAction* item);
    void SetFullScreenCaption(bool inFullScreen);

private:
    QAction* AddItem(QMenu* menu, const char* name, const char* caption, const QString& shortcut,
                     TMainCommand command, bool live = true);
    void Bind(QAction* item, TMainCommand command, bool button);
    TMForm& form_;
    QList<TBinding> bindings_;
};
