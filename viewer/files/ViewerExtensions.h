#pragma once

#include <QStringList>

// The browsable extensions, upper case with the dot, in the frame's order.
QStringList ViewerExtensionList();
