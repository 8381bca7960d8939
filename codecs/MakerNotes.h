// Maker notes: recognises the camera maker of an EXIF block from its Make text and picks the
// maker's tag table. The maker-note directory itself is not read: the only outcome is whether
// the maker was recognised.
#pragma once

#include "codecs/ImageInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class TmsInfo {
public:
    // tiffSource: the block came from the head of a TIFF or NEF file.
    TmsInfo(bool tiffSource, TImageInfo* parent);

    bool TiffSource = false;
    TImageInfo* ParentInfo = nullptr;
    int32_t NoteOffset = 0;  // MakerNotePos of the parent, plus 16 for a TIFF source
    std::string MakeUpper;   // the Make text once a maker was recognised

    // True when the maker of parent is one this system knows.
    bool Decode(TImageInfo* parent);
};

// The makers' tag tables. Only the row names are known here; the rows carry no tag numbers
// because no maker-note entry is ever read.
const std::vector<TTagEntry>& NikonTable1();
const std::vector<TTagEntry>& NikonTable2();
const std::vector<TTagEntry>& OlympusTable();
const std::vector<TTagEntry>& CasioTable1();
const std::vector<TTagEntry>& CasioTable2();
const std::vector<TTagEntry>& FujiTable();
const std::vector<TTagEntry>& CanonTable();
const std::vector<TTagEntry>& SeikoTable();
const std::vector<TTagEntry>& SanyoTable();
const std::vector<TTagEntry>& MinoltaTable();
