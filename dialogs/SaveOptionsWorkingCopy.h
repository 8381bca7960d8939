// The save options that the save-options dialog edits, kept apart from the parameter record
// until OK: one set per format page, with the values each page passes through unchanged. The
// rules that tie the record to the pages' lists (colour indexes, the TIFF compression list with
// or without LZW) live here too, free of widgets.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TIOParamsVals.h"

// The pages, in the order the dialog lists them.
enum class TSaveOptionsPage : int32_t { JPEG, TIFF, GIF, BMP, PCX, PNG, TGA, J2000 };
constexpr int32_t kSaveOptionsPageCount = 8;

// The page set bit of a page (4 JPEG ... 512 JPEG 2000) and the file type OK gives it.
uint16_t SaveOptionsPageBit(TSaveOptionsPage page);
int32_t SaveOptionsPageFileType(TSaveOptionsPage page);

struct TSaveOptionsWorkingCopy {
    // JPEG
    int32_t JpegQuality = 80;
    uint8_t JpegColorSpace = 2;
    uint8_t JpegDctMethod = 0;
    uint8_t JpegSubsampling = 2;
    bool JpegOptimalHuffman = true;
    bool JpegProgressive = false;
    // JPEG 2000
    double J2000Rate = 1.0;
    uint8_t J2000ColorSpace = 1;
    // TIFF
    uint8_t TiffCompression = 5;
    int32_t TiffImageIndex = 0;
    uint8_t TiffPhotometric = 2;
    int32_t TiffXPos = 0, TiffYPos = 0;
    std::string TiffDocumentName, TiffImageDescription, TiffPageName;
    int32_t TiffPageNumber = 0, TiffPageCount = 0;
    int32_t TiffSamples = 3, TiffBits = 8;
    // GIF
    int32_t GifImageIndex = 0, GifXPos = 0, GifYPos = 0, GifDelayTime = 0;
    bool GifTransparent = false;
    TRGB GifTranspColor{0, 0, 0};
    bool GifInterlaced = false;
    TRGB GifBackground{0, 0, 0};
    int32_t GifBits = 8;  // 1 to 8
    // BMP and PCX: colours index 0 B/W, 1 16, 2 256, 3 24-bit
    uint8_t BmpCompression = 0;
    int32_t BmpColors = 3;
    uint8_t PcxCompression = 1;
    int32_t PcxColors = 3;
    // PNG and TGA: colours index 0 B/W, 1 256, 2 24-bit
    int32_t PngColors = 2;
    TRGB PngBackground{0, 0, 0};
    bool PngInterlaced = false;
    uint8_t PngFilter = 0;
    int32_t PngCompression = 9;
    int32_t TgaColors = 2;
    TRGB TgaBackground{0, 0, 0};
    bool TgaCompressed = true;
    std::string TgaImageName, TgaDescriptor;
};

// The record's options as the pages show them.
void LoadWorkingOptions(const TIOParamsVals& params, TSaveOptionsWorkingCopy& working);
// Puts one page's values into the record (what the encoder uses and what OK keeps); withFileType
// also gives the record that page's file type.
void ApplyWorkingOptions(TSaveOptionsPage page, const TSaveOptionsWorkingCopy& working, TIOParamsVals& params,
                         bool withFileType);

// The TIFF compression list: "UNCOMPRESSED", the four fax compressions, "LZW" only when lzw,
// "JPEG", "PACKBITS", "ZIP". Value ("TIFF_COMPRESSION") to list index and back; a value the list
// cannot show (LZW without the compressor) reads as "UNCOMPRESSED", never as another method.
int32_t TiffCompressionToIndex(int32_t value, bool lzw);
int32_t TiffIndexToCompression(int32_t index, bool lzw);

// What the TIFF page shows for samples, bits, photometric and compression: the colours index
// (0 B/W, 1 16, 2 256, 3 24-bit), the photometric index after its rules, and whether colours and
// photometric may be changed (not for the fax compressions).
struct TTiffPageState {
    int32_t Colors = 3;
    int32_t Photometric = 2;
    bool ColorsEnabled = true;
};
TTiffPageState TiffPageState(int32_t samples, int32_t bits, int32_t photometric, int32_t compressionIndex);
// Samples and bits of a TIFF colours index under a photometric (CMYK takes 4 x 8).
void TiffColorsToSamples(int32_t colors, int32_t photometric, int32_t& samples, int32_t& bits);

// Bits and samples of a BMP or PCX colours index (0..3; 4 is 8 x 4) and of a PNG or TGA one (0..2).
void PaletteColorsToSamples(int32_t colors, int32_t& bits, int32_t& samples);
void PngColorsToSamples(int32_t colors, int32_t& bits, int32_t& samples);
