// The system codec's PNG decoder for true-colour files (8 or 16 bits a sample, with or without
// alpha): the platform's PNG library hands the rows one at a time, so the picture is kept once,
// in the sink, as the command-line tools keep it. Other PNG files take Qt's reader.
#pragma once

#include "imaging/IESystemCodec.h"

#include <cstdint>
#include <vector>

// Whether data is a PNG file this decoder takes (from its header alone).
bool SystemPngTakes(const std::vector<uint8_t>& data);

// Decodes data into sink: blue, green, red rows (skColor), or with alpha (skColorAlpha) when the
// file has an alpha channel or a transparent colour; 16-bit samples are rounded to 8 bits.
// defaultDpi stands for a resolution the file does not state. False on a damaged file, when the
// sink refuses the frame or goOn stops the read.
bool DecodeSystemPng(const std::vector<uint8_t>& data, double defaultDpi, TIESystemFrameSink& sink,
                     const TIESystemGoOn& goOn);
