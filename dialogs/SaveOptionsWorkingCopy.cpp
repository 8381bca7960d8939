/*
 * Converts between the flat parameter record and the per-page values a save dialog edits, with no
 * widgets involved. Loading fills every page's values from one record, turning its single pair of
 * samples and bits into a separate colours index for the BMP, PCX, PNG and TGA pages. Applying
 * goes the other way for one page at a time, expanding the index back into bits and samples. The
 * TIFF helpers hold no state and map compression, photometric and colours to list positions and
 * back.
 */
#include "dialogs/SaveOptionsWorkingCopy.h"

#include "io/IEFormats.h"

// Shifts 4 by the page's position in the enum, so TIFF at position 1 gives 8. Reordering the enum
// would therefore change which bit selects which page.
uint16_t SaveOptionsPageBit(TSaveOptionsPage page)
{
    return uint16_t(4u << uint32_t(page));
}

int32_t SaveOptionsPageFileType(TSaveOptionsPage page)
{
    switch (page) {
    case TSaveOptionsPage::JPEG: return ioJPEG;
    case TSaveOptionsPage::TIFF: return ioTIFF;
    case TSaveOptionsPage::GIF: return ioGIF;
    case TSaveOptionsPage::BMP: return ioBMP;
    case TSaveOptionsPage::PCX: return ioPCX;
    case TSaveOptionsPage::PNG: return ioPNG;
    case TSaveOptionsPage::TGA: return ioTGA;
    case TSaveOptionsPage::J2000: return ioJ2K;
    }
    // Reached only by a value outside the enumerators, such as a bad cast from a tab index.
    return ioUnknown;
}

namespace {

// PNG and TGA colours index of a sample layout.
int32_t TrueOrGrayIndex(int32_t samples, int32_t bits)
{
    // A single sample has just two choices here, so a 4-bit record gets index 1 and would be
    // written back with 8 bits.
    if (samples == 1)
        return bits == 1 ? 0 : 1;
    return 2;
}

}  // namespace

void LoadWorkingOptions(const TIOParamsVals& p, TSaveOptionsWorkingCopy& w)
{
    w.JpegQuality = p.JPEG_QUALITY;
    w.JpegColorSpace = p.JPEG_COLORSPACE;
    // Methods above 2 fall back to 0, so a later apply writes 0 to the record in their place.
    w.JpegDctMethod = p.JPEG_DCTMETHOD <= 2 ? p.JPEG_DCTMETHOD : 0;
    w.JpegSubsampling = p.JPEG_CROMASUBSAMPLING;
    w.JpegOptimalHuffman = p.JPEG_OPTIMALHUFFMAN;
    w.JpegProgressive = p.JPEG_PROGRESSIVE;

    w.J2000Rate = p.J2000_RATE;
    w.J2000ColorSpace = p.J2000_COLORSPACE;

    w.TiffCompression = p.TIFF_COMPRESSION;
    w.TiffImageIndex = p.TIFF_IMAGEINDEX;
    w.TiffPhotometric = p.TIFF_PHOTOMETINTEPRET;
    w.TiffXPos = p.TIFF_XPOS;
    w.TiffYPos = p.TIFF_YPOS;
    w.TiffDocumentName = p.TIFF_DOCUMENTNAME;
    w.TiffImageDescription = p.TIFF_IMAGEDESCRIPTION;
    w.TiffPageName = p.TIFF_PAGENAME;
    w.TiffPageNumber = p.TIFF_PAGENUMBER;
    w.TiffPageCount = p.TIFF_PAGECOUNT;
    w.TiffSamples = p.SAMPLESPERPIXEL;
    w.TiffBits = p.BITSPERSAMPLE;

    w.GifImageIndex = p.GIF_IMAGEINDEX;
    w.GifXPos = p.GIF_XPOS;
    w.GifYPos = p.GIF_YPOS;
    w.GifDelayTime = p.GIF_DELAYTIME;
    w.GifTransparent = p.GIF_TRANSPARENT;
    w.GifTranspColor = p.GIF_TRANSPCOLOR;
    w.GifInterlaced = p.GIF_INTERLACED;
    w.GifBackground = p.GIF_BACKGROUND;
    // GIF takes 1 to 8 bits; a depth such as 16 becomes 8.
    w.GifBits = p.BITSPERSAMPLE >= 1 && p.BITSPERSAMPLE <= 8 ? p.BITSPERSAMPLE : 8;

    const int32_t samples = p.SAMPLESPERPIXEL, bits = p.BITSPERSAMPLE;
    w.BmpCompression = p.BMP_COMPRESSION;
    // Stays at 24-bit for several samples, and also for one sample deeper than 8 bits or with 0
    // bits.
    w.BmpColors = 3;
    // In-between depths go up to the next one offered: 3 bits select index 1, which is applied as
    // 4 bits. PCX below matches exact depths instead.
    if (samples == 1) {
        if (bits == 1)
            w.BmpColors = 0;
        else if (bits >= 2 && bits <= 4)
            w.BmpColors = 1;
        else if (bits >= 5 && bits <= 8)
            w.BmpColors = 2;
    }
    w.PcxCompression = p.PCX_COMPRESSION;
    if (samples == 1) {
        // Other depths leave the index as it was.
        if (bits == 1)
            w.PcxColors = 0;
        else if (bits == 4)
            w.PcxColors = 1;
        else if (bits == 8)
            w.PcxColors = 2;
    } else {
        w.PcxColors = 3;
    }
    w.PngColors = TrueOrGrayIndex(samples, bits);
    w.PngBackground = p.PNG_BACKGROUND;
    w.PngInterlaced = p.PNG_INTERLACED;
    w.PngFilter = p.PNG_FILTER;
    w.PngCompression = p.PNG_COMPRESSION;
    w.TgaColors = TrueOrGrayIndex(samples, bits);
    w.TgaBackground = p.TGA_BACKGROUND;
    w.TgaCompressed = p.TGA_COMPRESSED;
    w.TgaImageName = p.TGA_IMAGENAME;
    w.TgaDescriptor = p.TGA_DESCRIPTOR;
}

// Index 3 and any unknown index end in the default, 8 bits by 3 samples. The out parameters come
// bits first, while TiffColorsToSamples takes samples first; all are int32_t references, so a
// swapped call still compiles.
void PaletteColorsToSamples(int32_t colors, int32_t& bits, int32_t& samples)
{
    switch (colors) {
    case 0: bits = 1; samples = 1; break;
    case 1: bits = 4; samples = 1; break;
    case 2: bits = 8; samples = 1; break;
    case 4: bits = 8; samples = 4; break;
    default: bits = 8; samples = 3; break;
    }
}

void PngColorsToSamples(int32_t colors, int32_t& bits, int32_t& samples)
{
    switch (colors) {
    case 0: bits = 1; samples = 1; break;
    case 1: bits = 8; samples = 1; break;
    default: bits = 8; samples = 3; break;
    }
}

// Writes only the chosen page's fields and leaves the other formats' options alone. Bits and
// samples are shared by the formats, though, so applying a BMP page with index 0 leaves the whole
// record at 1 bit and 1 sample.
void ApplyWorkingOptions(TSaveOptionsPage page, const TSaveOptionsWorkingCopy& w, TIOParamsVals& p,
                         bool withFileType)
{
    int32_t bits = 8, samples = 3;
    switch (page) {
    case TSaveOptionsPage::JPEG:
        p.JPEG_QUALITY = w.JpegQuality;
        p.JPEG_COLORSPACE = w.JpegColorSpace;
        p.JPEG_DCTMETHOD = w.JpegDctMethod;
        p.JPEG_CROMASUBSAMPLING = w.JpegSubsampling;
        p.JPEG_OPTIMALHUFFMAN = w.JpegOptimalHuffman;
        p.JPEG_PROGRESSIVE = w.JpegProgressive;
        break;
    case TSaveOptionsPage::TIFF:
        p.TIFF_COMPRESSION = w.TiffCompression;
        p.SetImageIndex(w.TiffImageIndex);
        p.TIFF_PHOTOMETINTEPRET = w.TiffPhotometric;
        p.TIFF_XPOS = w.TiffXPos;
        p.TIFF_YPOS = w.TiffYPos;
        p.TIFF_DOCUMENTNAME = w.TiffDocumentName;
        p.TIFF_IMAGEDESCRIPTION = w.TiffImageDescription;
        p.TIFF_PAGENAME = w.TiffPageName;
        p.TIFF_PAGENUMBER = w.TiffPageNumber;
        p.TIFF_PAGECOUNT = w.TiffPageCount;
        // TIFF carries the samples and bits themselves, not an index, so a 16-bit depth survives
        // loading and applying unchanged.
        p.SAMPLESPERPIXEL = w.TiffSamples;
        p.BITSPERSAMPLE = w.TiffBits;
        break;
    case TSaveOptionsPage::GIF:
        p.GIF_IMAGEINDEX = w.GifImageIndex;
        p.GIF_XPOS = w.GifXPos;
        p.GIF_YPOS = w.GifYPos;
        p.GIF_DELAYTIME = w.GifDelayTime;
        p.GIF_TRANSPARENT = w.GifTransparent;
        p.GIF_TRANSPCOLOR = w.GifTranspColor;
        p.GIF_INTERLACED = w.GifInterlaced;
        p.GIF_BACKGROUND = w.GifBackground;
        p.BITSPERSAMPLE = w.GifBits;
        break;
    case TSaveOptionsPage::BMP:
        p.BMP_COMPRESSION = w.BmpCompression;
        PaletteColorsToSamples(w.BmpColors, bits, samples);
        p.BITSPERSAMPLE = bits;
        p.SAMPLESPERPIXEL = samples;
        break;
    case TSaveOptionsPage::PCX:
        p.PCX_COMPRESSION = w.PcxCompression;
        PaletteColorsToSamples(w.PcxColors, bits, samples);
        p.BITSPERSAMPLE = bits;
        p.SAMPLESPERPIXEL = samples;
        break;
    case TSaveOptionsPage::PNG:
        PngColorsToSamples(w.PngColors, bits, samples);
        p.BITSPERSAMPLE = bits;
        p.SAMPLESPERPIXEL = samples;
        p.PNG_BACKGROUND = w.PngBackground;
        p.PNG_INTERLACED = w.PngInterlaced;
        p.PNG_FILTER = w.PngFilter;
        p.PNG_COMPRESSION = w.PngCompression;
        break;
    case TSaveOptionsPage::TGA:
        PngColorsToSamples(w.TgaColors, bits, samples);
        p.BITSPERSAMPLE = bits;
        p.SAMPLESPERPIXEL = samples;
        p.TGA_BACKGROUND = w.TgaBackground;
        p.TGA_COMPRESSED = w.TgaCompressed;
        p.TGA_IMAGENAME = w.TgaImageName;
        p.TGA_DESCRIPTOR = w.TgaDescriptor;
        break;
    case TSaveOptionsPage::J2000:
        p.BITSPERSAMPLE = 8;
        // Colour space 0 is stored as one sample and every other value as three; the next line
        // replaces values above 2 with 1.
        p.SAMPLESPERPIXEL = w.J2000ColorSpace == 0 ? 1 : 3;
        p.J2000_COLORSPACE = w.J2000ColorSpace <= 2 ? w.J2000ColorSpace : 1;
        p.J2000_RATE = w.J2000Rate;
        break;
    }
    // Without the flag the record keeps its file type, so options can be applied for an encode
    // without choosing the format.
    if (withFileType)
        p.FILETYPE = SaveOptionsPageFileType(page);
}

// Entries after the fax methods move up one place when LZW is missing: value 7 is index 6 with LZW
// and 5 without. Values 9 and 10 share an entry, so 10 comes back from TiffIndexToCompression as
// 9.
int32_t TiffCompressionToIndex(int32_t value, bool lzw)
{
    switch (value) {
    case 1: case 2: case 3: case 4: return value;
    case 5: return lzw ? 5 : 0;
    case 7: return lzw ? 6 : 5;
    case 8: return lzw ? 7 : 6;
    case 9: case 10: return lzw ? 8 : 7;
    default: return 0;
    }
}

int32_t TiffIndexToCompression(int32_t index, bool lzw)
{
    if (index >= 0 && index <= 4)
        return index;
    static const int32_t withLzw[] = {5, 7, 8, 9};
    // The list without LZW is one entry shorter; the closing 0 keeps index 8 inside the table and
    // reads as uncompressed.
    static const int32_t withoutLzw[] = {7, 8, 9, 0};
    if (index >= 5 && index <= 8)
        return (lzw ? withLzw : withoutLzw)[index - 5];
    return 0;
}

// Works in a fixed order: colours from the sample layout, then corrected by the photometric, then
// the photometric corrected by those colours. One sample of 8 bits with photometric 2 gives
// colours 2, and the last step turns the photometric into 3.
TTiffPageState TiffPageState(int32_t samples, int32_t bits, int32_t photometric, int32_t compressionIndex)
{
    TTiffPageState s;
    s.Colors = 3;
    if (samples == 1) {
        if (bits == 1)
            s.Colors = 0;
        else if (bits >= 2 && bits <= 4)
            s.Colors = 1;
        else if ((bits >= 5 && bits <= 8) || bits == 16)
            s.Colors = 2;
    }
    s.Photometric = photometric;
    // Photometrics 5 to 7 force 24-bit whatever the sample layout says.
    if (s.Photometric >= 5 && s.Photometric <= 7)
        s.Colors = 3;
    else if (s.Photometric < 0 || s.Photometric > 1) {
        // Black and white cannot go with a photometric outside 0 and 1, so it is raised to 24-bit;
        // 16 and 256 colours stay.
        if (s.Colors == 0)
            s.Colors = 3;
    } else {
        // Photometrics 0 and 1 offer only B/W or 256 here, so a 4-bit image moves from index 1 to
        // 2.
        s.Colors = bits == 1 ? 0 : 2;
    }
    if ((s.Colors == 1 || s.Colors == 2) && s.Photometric == 2)
        s.Photometric = 3;
    s.ColorsEnabled = compressionIndex == 0 || compressionIndex > 4;
    return s;
}

void TiffColorsToSamples(int32_t colors, int32_t photometric, int32_t& samples, int32_t& bits)
{
    switch (colors) {
    case 0: samples = 1; bits = 1; break;
    case 1: samples = 1; bits = 4; break;
    case 2: samples = 1; bits = 8; break;
    default: samples = 3; bits = 8; break;
    }
    // Comes after the switch because it overrides the index: colours 0 with photometric 5 still
    // gives 4 samples of 8 bits.
    if (photometric == 5) {
        samples = 4;
        bits = 8;
    }
}
