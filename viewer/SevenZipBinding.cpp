/*
 * Stands in for a 7-Zip backend: no reader, library reported unavailable.
 */
#include "viewer/SevenZipBinding.h"

std::unique_ptr<TArchiveReader> CreateSevenZipReader(TSevenZipHandler)
{
    return nullptr;
}

bool SevenZipLibraryAvailable()
{
    return false;
}
