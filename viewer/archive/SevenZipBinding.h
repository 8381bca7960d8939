// The 7z format library (7z.so of the system's 7-Zip package), loaded at run time from its
// absolute path and driven through its published archive interfaces, declared here from their
// published identifiers. It lists and unpacks ZIP and 7z archives, with passwords (7z AES,
// encrypted headers, ZIP crypto and AES).
#pragma once

#include "viewer/archive/ArchiveReader.h"

#include <memory>

// Rar and Rar5 only list here: the library has no RAR decoder (see ArchiveBrowser.cpp).
enum class TSevenZipHandler { Zip, Rar, Rar5, SevenZip };

// A reader over the format library's handler; nullptr when the library cannot be loaded.
std::unique_ptr<TArchiveReader> CreateSevenZipReader(TSevenZipHandler handler);
// Whether the format library can be loaded here.
bool SevenZipLibraryAvailable();
// Loads the format library on a thread of its own, so that the first archive opened does not
// wait for it; a reader asked for meanwhile waits only for the rest of the load.
void PreloadSevenZipLibrary();
