// The filter lists of the picture dialogs and the name rules built on them. A filter is a text
// of entries "description|masks", joined by "|"; masks are "*.ext" patterns joined by ";".
// Filter indexes are counted from 1, as the dialogs' FilterIndex is.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The list built from the format registry: every format that can be read (forSave false: the
// open dialog, led by "Common Graphic Files" and "All Files" and with the video entries) or
// written (forSave true: without the common entry).
QString BuildRegistryFilter(bool forSave);
// The save dialog's own list of writable formats (GIF only while its writer is installed).
QString BuildSaveDialogFilter();

// Number of entries, their descriptions and masks.
int32_t FilterCount(const QString& filter);
QString FilterDescription(const QString& filter, int32_t index);
QString FilterMasks(const QString& filter, int32_t index);
// The entries as a file dialog lists them: "description (*.a *.b)".
QStringList FilterNameFilters(const QString& filter);

// The index of the first entry whose text holds the name's extension (1 when none does).
int32_t FilterIndexOfName(const QString& filter, const QString& fileName);
// The first extension of masks, with its dot (".jpg" of "*.jpg;*.jpeg"); empty when none.
QString FirstMaskExtension(const QString& masks);
// A name with its extension replaced by the first of masks: only the last extension goes, a
// name without "." keeps it whole.
QString ReplaceNameExtension(const QString& name, const QString& masks);
// A starting folder as the dialogs keep it: without a trailing "/" except for the root.
QString NormalizeInitialDir(const QString& folder);
// The file type a save writes for a name's extension (".jpg", ".tif", ".ppm", ".pdf" ... in any
// case): the formats the save dialogs offer; 0 for any other.
int32_t SaveFileTypeOfName(const QString& fileName);
