/*
 * Sends an error text either to the hook or to a modal box.
 */
#include "toolwindows/ToolWindowMessages.h"

#include "shell/MessageBoxes.h"

void ShowToolWindowError(QWidget* owner, const TToolMessageHook& hook, const QString& text)
{
    if (hook)
        hook(text);
    else
        TMyMessager().ShowMessageBox(text, mtError, mbOK, 0, owner);
}
