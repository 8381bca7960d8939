// The error box of the editing windows: a test may take the text through a hook instead.
#pragma once

#include <QString>

#include <functional>

class QWidget;

using TToolMessageHook = std::function<void(const QString&)>;

// Shows text in an error box over owner, or hands it to hook when one is set.
void ShowToolWindowError(QWidget* owner, const TToolMessageHook& hook, const QString& text);
