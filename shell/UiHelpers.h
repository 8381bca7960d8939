// DPI scaling, the dark skin and small helpers for controls and page tabs.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QAction;
class QComboBox;
class QLineEdit;
class QPainter;
class QToolBar;
class QWidget;
class TVaruzIrMView;

// value * dpi / 96 rounded half to even when dpi > 96, else value.
int ScaleByDpiAt(int value, int dpi);
int UnscaleByDpiAt(int value, int dpi);
// The same at the main window's screen DPI (96 without a main window).
int ScaleByDpi(int value);
// The short name that the dialog layouts use for ScaleByDpi (a file takes it with
// "using dpiscale::S;").
namespace dpiscale {
inline int S(int v) { return ScaleByDpi(v); }
}  // namespace dpiscale
int UnscaleByDpi(int value);
// Above 96 DPI: every slider in the control's tree gets a thumb ScaleByDpi(18) pixels across
// its groove.
void ScaleTrackBars(QWidget* control);
// Above 96 DPI: the grid's thumbnail size, gaps, borders and selection width, each scaled from
// its value now.
void ScaleMViewMetrics(TVaruzIrMView* view);
// Above 96 DPI: the edits and combo boxes in the tree take the font family of the main window's
// menu bar (by their design they keep a font that does not scale), and no combo box keeps its
// text selected.
void RefreshEditFonts(QWidget* control);
// A toolbar button's margins around its picture, as kept by ScaleToolbarItemMargins: the
// button is at least the picture and the margins on each side.
void SetToolbarItemMargins(QToolBar* toolbar, QAction* item, int marginH, int marginW);
// Every item of the toolbar whose margins are the design pair of kind (1: (1, 3), 2: (1, 2),
// 3: (1, 3), 4: (1, 2), 5: (0, 2), 6 to 8: (1, 3), other kinds (1, 1)) gets the kind's scaled
// pair; other items keep theirs.
void ScaleToolbarItemMargins(QToolBar* toolbar, int kind);
// The margins an item was given, (0, 0) for none.
QSize ToolbarItemMargins(QToolBar* toolbar, QAction* item);
// Process-wide: the dark skin is on.
extern bool DarkSkinOn;
void ApplyDarkThemeToForm(QWidget* form, bool viewsToo, bool progressBarsToo);
void ApplyDarkThemeToControl(QWidget* control, bool viewsToo, bool progressBarsToo);
bool AnyComboDroppedDown(QWidget* control);
void AlignRowControls(QWidget* reference, QWidget* target, QWidget* other1 = nullptr,
                      QWidget* other2 = nullptr, QWidget* other3 = nullptr, QWidget* other4 = nullptr,
                      QWidget* other5 = nullptr);
void SafeSetFocus(QWidget* control);
// Ctrl+A selects all, Ctrl+D clears the selection; Ctrl alone. True when handled.
bool EditCtrlKeys(QLineEdit* edit, int key, Qt::KeyboardModifiers modifiers);
bool ComboCtrlKeys(QComboBox* combo, int key, Qt::KeyboardModifiers modifiers);
void SetControlRedraw(QWidget* control, bool lock);
// Owner-draws one page tab: gradient background and the caption.
void DrawPageControlTab(QPainter& painter, const QRect& rect, const QString& caption, bool active,
                        int xOffset);
