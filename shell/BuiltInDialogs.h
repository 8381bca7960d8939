// Small modal windows built in code for the rest of the program: a one-line text prompt, the
// message box with a chosen default button or with a check box, a runner that shows any of the
// standard dialogs above a given window, and the open-file picker of the settings and the draw
// board. Each takes an optional owner, because they are often opened over the full-screen
// window; each window lives for one call only. The folder picker is shell/FolderPicker.h.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QDialog;
class QWidget;

// Asks for one line of text (at most 255 characters). True on OK, value then holds the text;
// on Cancel or Esc value stays as it was.
bool InputTextDialog(const QString& caption, const QString& prompt, QString& value, QWidget* owner);

// The program's message box in which every button answering defaultResult is the default
// (Enter presses it) and has the focus; no other button is a default, so a defaultResult that
// no button has leaves none. Answers the modal result.
int32_t MessageDlgDefault(const QString& msg, int32_t dlgType, uint16_t buttons, int32_t defaultResult,
                          int32_t helpContext, QWidget* owner);

// The message box with a check box above its buttons; boxState gives its first state and takes
// its last. Answers the modal result.
int32_t MessageDlgWithCheckBox(const QString& msg, const QString& checkCaption, bool& boxState, int32_t dlgType,
                               uint16_t buttons, QWidget* owner);

// Shows a standard dialog (file, colour, font, print or page set-up) modally above owner and
// answers whether the user accepted it. Any other dialog answers false without showing.
bool ExecuteCommonDialog(QDialog* dialog, QWidget* owner);

// Qt's own open-file dialog above owner, opened showing its list's columns whole. start is a
// folder, or a file to select in its folder. Answers the files chosen (one unless several);
// empty when cancelled.
QStringList ChooseExistingFiles(QWidget* owner, const QString& start, const QString& filters, bool several);
