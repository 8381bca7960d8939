// The archive panel's sizing, caption and key rules, free of widgets so that they can be
// checked by themselves. Every size is in device pixels, already scaled for the screen.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The caption under a thumbnail: name whole when its width is at most available; otherwise
// as many leading characters as fit, with "...", in limit. A surrogate pair is never split; a
// lone surrogate is left out. width measures a text in the caption's font.
QString CutThumbnailCaption(const QString& name, int32_t available, int32_t limit,
                            const std::function<int32_t(const QString&)>& width);

// Columns of the thumbnail strip in a panel panelWidth wide: whole cells of cellSize plus gap
// beside the scroll bar, never fewer than one.
int32_t ArchiveStripColumns(int32_t panelWidth, int32_t scrollBarWidth, int32_t cellSize, int32_t gap);

// The tree's height after the panel became panelHeight high: it leaves reserve for the list,
// but never shrinks below minimum; unchanged while the reserve is there.
int32_t ArchiveTreeHeightFor(int32_t panelHeight, int32_t treeHeight, int32_t reserve, int32_t minimum);

// The panel's controls that take keys.
enum class TArchivePanelControl { List, Tree, Strip };

// Whether the control keeps a key (Qt key code) for its own moving; every other key goes to
// the viewer.
bool ArchivePanelKeepsKey(TArchivePanelControl control, int key);

// The information shown the first time the panel is closed: how to bring it back.
// menuCaption: the View menu item that shows the panel.
QString ArchivePanelClosedTip(const QString& menuCaption);
