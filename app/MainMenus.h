// The main window's menu bar and the command layer behind it and behind the toolbar buttons:
// nearly every command forwards to one operation of the viewer frame. A command whose
// operation the frame does not have yet is shown disabled; the others are enabled by what the
// frame shows (an image, a file on disk, a list to step through, edits to undo).
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

#include "viewer/commands/ViewerCommands.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TFImageViewer;
class TMForm;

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
