// DPI scaling, the dark skin and small helpers for controls and page tabs.
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPainter;
class QWidget;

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
