// The file in which the scanners keep their own settings (mode, resolution, scan area and the
// rest of what their settings window shows) from one run of the program to the next: one entry
// per device, by its name.
#pragma once

#include <QString>

// Its name in the program's settings folder.
inline const QString kScannerSettingsFileName = QStringLiteral("KVPLScanners.ini");

// Makes file the sources' settings memory; an empty name leaves the devices at their defaults.
void IEKeepScannerSettingsIn(const QString& file);
