// Keys held, the pending input and the message queue of the user-interface thread, showing and
// activating windows, the owner of a dialog, and keeping the system awake.
#pragma once

#include "shell/SystemHelpers.h"

#include <QString>

class QWidget;

// True while the key of a Windows virtual-key code is held, as the program's own windows
// have seen it: letters, digits, arrows, paging keys, function and keypad keys, Enter, Esc,
// Space, Tab, Backspace, Insert, Delete; 16..18 are the modifiers and 1, 2, 4 the mouse
// buttons. Keys held while the program had no focus read False.
bool IsKeyDown(int virtualKey);
// Drop the keyboard or mouse input made up to now that is still to come, as it comes: nothing
// else runs inside the call, and the input made afterwards comes. Nothing while the main window
// is not ready. FlushKeyRepeats drops only the repeats of held keys.
void FlushKeyMessages();
void FlushKeyRepeats();
void FlushMouseMessages();
// Lets a long loop on the user-interface thread keep its windows painted and answering the
// desktop, without taking any user input; nothing while the main window is not ready.
void PumpMessageQueue();
// Applies a Windows show command (0 hide, 1 normal, 2/6/7 minimised, 3 maximised, 4/5/8
// shown, 9 restore). Animations belong to the desktop's compositor, so none is switched.
void ShowWindowNoAnimation(QWidget* window, int showCommand);
// Activates the program's top window: the active modal window, else the first visible,
// enabled top-level window that does not stay on top, else the first one that does.
// Answers the window, or null.
QWidget* ActivateTopAppWindow();
// The same as GetTrayWindowRect.
TRect GetTaskbarRect();
// Keeps the system from suspending while idle until PreventSleepEnd (through the login
// manager's idle inhibitor; nothing where there is none).
void PreventSleepBegin();
void PreventSleepEnd();
// Makes window an owned window of owner: it stays above it.
void SetWindowOwner(QWidget* window, QWidget* owner);
// The window a dialog belongs to: owner's window when given, else the modal window that is up
// (a dialog opened from a dialog), else the active window, else the visible main window; null
// when there is none. A dialog without one may open behind the program's windows.
QWidget* DialogOwnerWindow(QWidget* owner = nullptr);
