// The right-click menu of the picture: its items in their fixed order, and which of them are
// enabled and shown for what the frame shows (an empty view, a file on disk, a JPEG, an archive
// member) and in restricted mode. The same conditions drive the main window's File, Edit and
// View menus, which the frame sets when they open.
#pragma once

#include "viewer/commands/MenuStateQueries.h"

#include <QHash>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class TViewerSurface;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;
class TCommandRunner;


struct TMenuItemRule {
    bool Enabled = true;
    bool Visible = true;
};

class TViewerPopupMenu : public QObject {
    Q_OBJECT
public:
    explicit TViewerPopupMenu(TViewerSurface& surface, TShownEntry& shown, TPictureShowing& showing,
                              TViewerPeers& peers, TCommandRunner& commands);
    ~TViewerPopupMenu() override;

    QMenu* ImagePopUpMenu = nullptr;
    QMenu* Edit1 = nullptr;
    QMenu* JpegLossless1 = nullptr;
    QMenu* OpenWith1 = nullptr;
    QMenu* Zoom1 = nullptr;

    // An item by its name ("SaveAsPopupMenu", "Undo1"); the sub-menus by theirs ("Edit1").
    QAction* Item(const QString& name) const;
    // The rule of a top-level item (and "JpegLossless1") for the conditions.
    static TMenuItemRule Rule(const QString& name, const TViewerMenuConditions& c);
    // Sets every item for the frame's state as it stands (the menu's OnPopup).
    void ImagePopUpMenuPopup();
    // Opens the menu at a screen point; returns once it has closed.
    void PopupAt(const QPoint& globalPos);

private:
    QAction* Add(QMenu* menu, const char* name, const char* caption, const char* shortcut);
    QMenu* AddSub(QMenu* menu, const char* name, const char* caption);
    TViewerSurface& surface_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    TCommandRunner& commands_;
    QHash<QString, QAction*> items_;
};
