// The per-image parameter record: everything a file format says about one image beyond its
// pixels (file name and type, size, depth, resolution, per-format reading and writing options,
// EXIF/GPS/IPTC/XMP metadata, JPEG markers, colour profiles, PostScript and PDF page settings).
// Readers fill it, writers read their options from it; plug-in formats reach it by keyword.
// A plain object: no events, no locking. A record belongs to one I/O component; a background
// job of that component uses it while it runs and callers leave it alone until the job ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEParamsOwner.h"

class TIEView;
class TStream;
class TIEMarkerList;
class TIEIPTCInfoList;
class TIETagsHandler;
class TIEImagingAnnot;
class TIEICC;

// LZW coder signatures shared by the format registry's process-wide hooks and the record's copies.
// TIFF strip decoder: returns the next decoded row, nil on error; a call with a state and no data
// frees the state.
using TTiffLzwDecompressFunc = uint8_t* (*)(uint8_t* data, int32_t length, void** state);
// TIFF strip encoder fed one row per call; a call with a state and no data flushes and frees it.
using TTiffLzwCompressFunc = void (*)(uint8_t* data, int32_t count, TStream* stream, void** state);
// GIF decoder: fills width x height index bytes; leaves the stream position unchanged on failure.
using TGifLzwDecompressFunc = void (*)(TStream* stream, int32_t height, int32_t width, uint8_t* pixels,
                                       bool interlaced);
// GIF encoder: writes the code-size byte, the data sub-blocks and the block terminator.
using TGifLzwCompressFunc = void (*)(TStream* stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                                     uint8_t* pixels, bool interlaced);

// The format registry's "description (EXT)" of a file type, for GetParamsText. The registry
// sets it when the program starts; without it the description is empty.
using TIEFormatNameFunc = std::string (*)(int32_t fileType);
extern TIEFormatNameFunc IEFormatNameHook;

// Process-wide LZW hooks; the I/O unit installs the coders at start-up, new records copy them.
extern TGifLzwDecompressFunc IEGifLzwDecompressHook;
extern TGifLzwCompressFunc IEGifLzwCompressHook;
extern TTiffLzwDecompressFunc IETiffLzwDecompressHook;
extern TTiffLzwCompressFunc IETiffLzwCompressHook;

// Frees a TIFF imaging annotation list (kept out of line so this header needs no definition).
struct TIEImagingAnnotDeleter {
    void operator()(TIEImagingAnnot* annot) const;
};

// Day count from 30 December 1899, the time of day as fraction.
using TDateTime = double;

// Width and height of one icon image the ICO writer produces.
struct TIEIcoSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const TIEIcoSize&) const = default;
};

// Text forms of keyword access.
// Removes every character below code 32 and the character 127.
std::string IEStripControlChars(const std::string& text);
// "1", "TRUE" or "T" in any case give true, anything else false.
bool IEReadBoolParam(const std::string& text);
std::string IEWriteBoolParam(bool value);
// Red, green and blue in decimal joined by ",".
std::string IEColorToParamText(const TRGB& colour);
// Pieces split at ",", trimmed, read as integers (0 when not), low 8 bits: red, green, blue.
TRGB IEParamTextToColor(const std::string& text);

// The parts of the EXIF fields that IECopyExifFields takes besides the camera and exposure
// fields, which it always copies (make, model, times, exposure, flash, focal plane, comments).
enum : uint32_t {
    iecFull = 1,         // GPS, colour description, EXIF image size, related sound file, 35 mm focal
                         // length, Windows XP strings and the maker note
    iecHasExif = 2,      // EXIF_HASEXIF
    iecDescription = 4,  // EXIF_IMAGEDESCRIPTION
    iecOrientation = 8,  // through SetEXIF_Orientation
    iecResolution = 16,  // through the EXIF resolution setters
};
class TIOParamsVals;
// Copies the EXIF fields of source into dest: the one list of them that every copy uses.
void IECopyExifFields(const TIOParamsVals& source, TIOParamsVals& dest, uint32_t parts);

class TIOParamsVals {
public:
    // Owner: the owning I/O component, or nil. Runs SetDefaultParams.
    explicit TIOParamsVals(TIEParamsOwner* owner = nullptr);
    ~TIOParamsVals();
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    // Every field back to its default (see the .cpp for the order of effects that matters).
    void SetDefaultParams();
    // Clears the EXIF and GPS fields, the EXIF thumbnail, the maker note and the XP strings.
    void ResetEXIF();
    // Clears what a load fills (metadata, markers, comments, texts, profiles); options survive.
    void ResetInfo();
    // Copies every field of Source except the owner and the per-component switches.
    void Assign(const TIOParamsVals& source);
    // Copies only what the writers use.
    void AssignCompression(const TIOParamsVals& source);

    // Coupled setters: each keeps one value in several fields.
    void SetDpiX(int32_t value);
    void SetDpiY(int32_t value);
    void SetDpi(int32_t value);
    void SetEXIF_XResolution(double value);
    void SetEXIF_YResolution(double value);
    void SetImageIndex(int32_t value);
    void SetImageCount(int32_t value);
    void SetGetThumbnail(bool value);
    void SetTIFF_Orientation(int32_t value);
    void SetEXIF_Orientation(int32_t value);

    // Indexed EXIF accessors; the caller keeps the index in range (ISO 0..1, white point 0..1,
    // primaries 0..5, YCbCr coefficients 0..2, reference black/white 0..5).
    int32_t GetEXIF_ISOSpeedRatings(int32_t index) const { return EXIF_ISOSpeedRatings[index]; }
    void SetEXIF_ISOSpeedRatings(int32_t index, int32_t value) { EXIF_ISOSpeedRatings[index] = value; }
    double GetEXIF_WhitePoint(int32_t index) const { return EXIF_WhitePoint[index]; }
    void SetEXIF_WhitePoint(int32_t index, double value) { EXIF_WhitePoint[index] = value; }
    double GetEXIF_PrimaryChromaticities(int32_t index) const { return EXIF_PrimaryChromaticities[index]; }
    void SetEXIF_PrimaryChromaticities(int32_t index, double value) { EXIF_PrimaryChromaticities[index] = value; }
    double GetEXIF_YCbCrCoefficients(int32_t index) const { return EXIF_YCbCrCoefficients[index]; }
    void SetEXIF_YCbCrCoefficients(int32_t index, double value) { EXIF_YCbCrCoefficients[index] = value; }
    double GetEXIF_ReferenceBlackWhite(int32_t index) const { return EXIF_ReferenceBlackWhite[index]; }
    void SetEXIF_ReferenceBlackWhite(int32_t index, double value) { EXIF_ReferenceBlackWhite[index] = value; }

    // Objects created on first use; readers and writers always go through these.
    TIEICC* GetInputICC();
    TIEICC* GetOutputICC();
    TIEImagingAnnot* GetImagingAnnot();

    // One-line description of the image's format, e.g. "TIFF Bitmap (TIF) LZW"; empty when the
    // format registry does not know FILETYPE.
    void GetParamsText(std::string& text) const;
    std::string GetParamsText() const;

    // Fields as text for plug-in formats. Unknown keywords read "INVALID PROPERTY"; writing an
    // unknown or read-only keyword is ignored. Neither throws.
    std::string GetParamByKeyword(const std::string& keyword) const;
    void SetParamByKeyword(const std::string& keyword, const std::string& value);

    // Replaces the stored palette with a copy of count colours (nil or count <= 0 frees it).
    void SetStoredPalette(const TRGB* colours, int32_t count);
    void FreeStoredPalette();

    // --- Owner and common image description ---
    TIEParamsOwner* Owner = nullptr;
    int32_t BITSPERSAMPLE = 8;
    std::string FILENAME;  // UTF-8
    int32_t SAMPLESPERPIXEL = 3;
    int32_t WIDTH = 0;
    int32_t HEIGHT = 0;
    int32_t DPIX = 0;
    int32_t DPIY = 0;
    int32_t FILETYPE = 0;
    int32_t IMAGEINDEX = 0;
    int32_t IMAGECOUNT = 0;
    bool GETTHUMBNAIL = false;

    // --- TIFF ---
    uint8_t TIFF_COMPRESSION = 5;
    int32_t TIFF_IMAGEINDEX = 0;
    uint8_t TIFF_PHOTOMETINTEPRET = 2;
    int32_t TIFF_PLANARCONF = 1;
    int32_t TIFF_XPOS = 0;
    int32_t TIFF_YPOS = 0;
    std::string TIFF_DOCUMENTNAME;
    std::string TIFF_IMAGEDESCRIPTION;
    std::string TIFF_PAGENAME;
    int32_t TIFF_PAGENUMBER = 0;
    int32_t TIFF_PAGECOUNT = 0;
    int32_t TiffOrientationCode = 1;
    TTiffLzwDecompressFunc TiffLzwDecodeHook = nullptr;
    TTiffLzwCompressFunc TiffLzwEncodeHook = nullptr;
    bool TiffAutoUpright = false;
    int32_t TIFF_JPEGQUALITY = 80;
    uint8_t TIFF_JPEGCOLORSPACE = 2;
    int32_t TIFF_ZIPCOMPRESSION = 1;
    int32_t TIFF_IMAGECOUNT = 0;
    int32_t TIFF_FILLORDER = 1;
    int32_t DCX_IMAGEINDEX = 0;

    // --- GIF ---
    std::string GIF_VERSION = "GIF89a";
    int32_t GIF_IMAGEINDEX = 0;
    int32_t GIF_XPOS = 0;
    int32_t GIF_YPOS = 0;
    int32_t GIF_DELAYTIME = 0;
    bool GIF_TRANSPARENT = false;
    TRGB GIF_TRANSPCOLOR{0, 0, 0};
    bool GIF_INTERLACED = false;
    int32_t GIF_WINWIDTH = 0;
    int32_t GIF_WINHEIGHT = 0;
    TRGB GIF_BACKGROUND{0, 0, 0};
    int32_t GIF_RATIO = 0;
    std::vector<std::string> GifCommentList;
    uint8_t GifDisposal = 0;
    TGifLzwDecompressFunc GifLzwDecodeHook = nullptr;
    TGifLzwCompressFunc GifLzwEncodeHook = nullptr;
    int32_t GIF_IMAGECOUNT = 0;

    // --- JPEG ---
    uint8_t JPEG_COLORSPACE = 2;
    int32_t JPEG_QUALITY = 80;
    uint8_t JPEG_DCTMETHOD = 0;
    uint8_t JPEG_CROMASUBSAMPLING = 2;
    int32_t JPEG_SamplingH = 0;
    int32_t JPEG_SamplingV = 0;
    bool JPEG_OPTIMALHUFFMAN = true;
    int32_t JPEG_SMOOTH = 0;
    bool JPEG_PROGRESSIVE = false;
    uint8_t JPEG_SCALE = 1;
    std::unique_ptr<TIEMarkerList> JpegMarkers;
    int32_t JpegAppliedScale = 1;
    int32_t JpegWarningCount = 0;
    int32_t JpegLastWarning = 0;
    int32_t JpegStoredWidth = 0;
    int32_t JpegStoredHeight = 0;
    // Picks JPEG_SCALE for a decode of a whole JPEG once the reader knows the stored size, before
    // any row is decoded, so that the caller needs no header read of its own first. It belongs to
    // the load that set it: Assign does not copy it and the caller clears it after.
    std::function<uint8_t(int32_t storedWidth, int32_t storedHeight)> JpegScaleChooser;
    bool JPEG_ENABLEADJUSTORIENTATION = false;
    bool JPEG_GETEXIFTHUMBNAIL = false;

    // --- JPEG 2000, PCX, BMP, ICO, CUR, PNG ---
    uint8_t J2000_COLORSPACE = 1;
    double J2000_RATE = 1.0;
    uint8_t J2000_SCALABLEBY = 0;
    int32_t PCX_VERSION = 5;
    uint8_t PCX_COMPRESSION = 1;
    uint8_t BMP_VERSION = 1;
    uint8_t BMP_COMPRESSION = 0;
    int32_t ICO_IMAGEINDEX = 0;
    TRGB ICO_BACKGROUND{255, 255, 255};
    int32_t CUR_IMAGEINDEX = 0;
    int32_t CUR_XHOTSPOT = 0;
    int32_t CUR_YHOTSPOT = 0;
    TRGB CUR_BACKGROUND{255, 255, 255};
    bool PNG_INTERLACED = false;
    TRGB PNG_BACKGROUND{0, 0, 0};
    uint8_t PNG_FILTER = 0;
    int32_t PNG_COMPRESSION = 9;
    std::vector<std::string> PngTextKeyList;
    std::vector<std::string> PngTextValueList;

    // --- TGA, metadata containers and the EXIF thumbnail ---
    int32_t TGA_XPOS = 0;
    int32_t TGA_YPOS = 0;
    bool TGA_COMPRESSED = true;
    std::string TGA_DESCRIPTOR;
    std::string TGA_AUTHOR;
    TDateTime TGA_DATE = 0;
    std::string TGA_IMAGENAME;
    TRGB TGA_BACKGROUND{0, 0, 0};
    double TGA_ASPECTRATIO = 1.0;
    double TGA_GAMMA = 2.2;
    bool TGA_GRAYLEVEL = false;
    std::unique_ptr<TIEIPTCInfoList> IptcDatasets;
    std::unique_ptr<TIEImagingAnnot, TIEImagingAnnotDeleter> TiffAnnotations;
    std::vector<std::string> PnmCommentList;
    bool EXIF_HASEXIF = false;
    std::unique_ptr<TIEBitmap> ExifThumbnailImage;

    // --- EXIF and GPS (all cleared by ResetEXIF) ---
    std::string EXIF_IMAGEDESCRIPTION;
    std::string EXIF_GPSLatitudeRef;
    double EXIF_GPSLatitudeDegrees = 0;
    double EXIF_GPSLatitudeMinutes = 0;
    double EXIF_GPSLatitudeSeconds = 0;
    std::string EXIF_GPSLongitudeRef;
    double EXIF_GPSLongitudeDegrees = 0;
    double EXIF_GPSLongitudeMinutes = 0;
    double EXIF_GPSLongitudeSeconds = 0;
    int32_t EXIF_FocalLengthIn35mmFilm = -1;
    std::string EXIF_MAKE;
    std::string EXIF_MODEL;
    int32_t EXIF_ORIENTATION = 0;
    double EXIF_XRESOLUTION = 0;
    double EXIF_YRESOLUTION = 0;
    int32_t EXIF_RESOLUTIONUNIT = 0;
    std::string EXIF_SOFTWARE;
    std::string EXIF_Artist;
    std::string EXIF_DATETIME;
    double EXIF_WhitePoint[2] = {};
    double EXIF_PrimaryChromaticities[6] = {};
    double EXIF_YCbCrCoefficients[3] = {};
    int32_t EXIF_YCbCrPositioning = 0;
    double EXIF_ReferenceBlackWhite[6] = {};
    std::string EXIF_COPYRIGHT;
    double EXIF_EXPOSURETIME = 0;
    double EXIF_FNUMBER = 0;
    int32_t EXIF_EXPOSUREPROGRAM = 0;
    int32_t EXIF_ISOSpeedRatings[2] = {};
    std::string EXIF_EXIFVERSION;
    std::string EXIF_DATETIMEORIGINAL;
    std::string EXIF_DATETIMEDIGITIZED;
    double EXIF_COMPRESSEDBITSPERPIXEL = 0;
    double EXIF_SHUTTERSPEEDVALUE = 0;
    double EXIF_APERTUREVALUE = 0;
    double EXIF_BRIGHTNESSVALUE = 0;
    double EXIF_EXPOSUREBIASVALUE = 0;
    double EXIF_MAXAPERTUREVALUE = 0;
    double EXIF_SUBJECTDISTANCE = 0;
    int32_t EXIF_METERINGMODE = 0;
    int32_t EXIF_LIGHTSOURCE = 0;
    int32_t EXIF_FLASH = 0;
    double EXIF_FOCALLENGTH = 0;
    std::string EXIF_SUBSECTIME;
    std::string EXIF_SUBSECTIMEORIGINAL;
    std::string EXIF_SUBSECTIMEDIGITIZED;
    std::string EXIF_FLASHPIXVERSION;
    int32_t EXIF_COLORSPACE = 0;
    int32_t EXIF_EXIFIMAGEWIDTH = 0;
    int32_t EXIF_EXIFIMAGEHEIGHT = 0;
    std::string EXIF_RELATEDSOUNDFILE;
    double EXIF_FOCALPLANEXRESOLUTION = 0;
    double EXIF_FOCALPLANEYRESOLUTION = 0;
    int32_t EXIF_FOCALPLANERESOLUTIONUNIT = 0;
    double EXIF_EXPOSUREINDEX = 0;
    int32_t EXIF_SENSINGMETHOD = 0;
    int32_t EXIF_FILESOURCE = 0;
    int32_t EXIF_SCENETYPE = 0;
    std::string EXIF_USERCOMMENT;
    std::string EXIF_USERCOMMENTCODE;
    std::unique_ptr<TIETagsHandler> ExifMakerNoteTags;
    // The XP tags are UTF-16 in the file.
    std::u16string EXIF_XPTitle;
    std::u16string EXIF_XPComment;
    std::u16string EXIF_XPAuthor;
    std::u16string EXIF_XPKeywords;
    std::u16string EXIF_XPSubject;
    // The file's GPS directory as read: entry count, little-endian entries, then the values that
    // do not fit in an entry, offsets counted from the block's start. It carries what the GPS
    // fields above cannot hold (altitude, time, datum ...) so that a save keeps them.
    std::vector<uint8_t> ExifGpsDirectory;

    // --- Frames of video files, PostScript and PDF output ---
    int32_t AviFrameTotal = 0;
    int32_t AviFramePeriod = 0;
    int32_t MEDIAFILE_FRAMECOUNT = 0;
    int32_t MEDIAFILE_FRAMEDELAYTIME = 0;
    int32_t PS_PAPERWIDTH = 595;
    int32_t PS_PAPERHEIGHT = 842;
    uint8_t PS_COMPRESSION = 1;
    std::string PS_TITLE = "No Title";
    int32_t PDF_PAPERWIDTH = 595;
    int32_t PDF_PAPERHEIGHT = 842;
    uint8_t PDF_COMPRESSION = 2;
    std::string PDF_TITLE;
    std::string PDF_AUTHOR;
    std::string PDF_SUBJECT;
    std::string PDF_KEYWORDS;
    std::string PDF_CREATOR;
    std::string PDF_PRODUCER;
    bool PDF_TOBREL_ADVANCEDOPTIONS = false;
    int32_t PDF_TOBREL_QUALITY = 0;
    bool PDF_TOBREL_GRAY = false;
    int32_t PDF_TOBREL_PAGESIZE = 2;
    bool PDF_TOBREL_PAGECENTERED = true;
    int32_t PDF_TOBREL_TOP = 300;
    int32_t PDF_TOBREL_BOTTOM = 300;
    int32_t PDF_TOBREL_LEFT = 300;
    int32_t PDF_TOBREL_RIGHT = 300;
    bool PDF_Tobrel_Landscape = true;
    bool PDF_TOBREL_SHOWPAGEN = false;
    bool PDF_TOBREL_SHOWDATE = false;
    bool PDF_TOBREL_SHOWTIME = false;

    // --- Camera RAW, XMP and the colour-profile fields ---
    bool RAW_HALFSIZE = false;
    double RAW_GAMMA = 0.6;
    double RAW_BRIGHT = 1.0;
    double RAW_REDSCALE = 1.0;
    double RAW_BLUESCALE = 1.0;
    bool RAW_QUICKINTERPOLATE = true;
    bool RAW_USEAUTOWB = false;
    bool RAW_USECAMERAWB = false;
    bool RAW_FOURCOLORRGB = false;
    std::string RAW_CAMERA;
    bool RAW_GETEXIFTHUMBNAIL = false;
    bool RAW_AUTOADJUSTCOLORS = false;
    std::string XMP_INFO;
    bool SkipMetadata = false;
    bool ReadICCProfile = true;
    bool ConvertICCOnLoadJPEG = true;
    bool ConvertICCOnLoadTIFF = true;
    bool ICCPending = false;
    // Set by a reader that failed on broken data, as against a picture too large or a kind of
    // file it does not read: the file is damaged. Cleared as each read begins.
    bool DataDamaged = false;
    TStream* PluginOutputStream = nullptr;  // not owned
    bool NativePixelFormat = false;
    // Palette of the image as stored, COLORMAPCOUNT entries (blue, green, red); empty when none.
    std::vector<TRGB> StoredPalette;
    int32_t COLORMAPCOUNT = 0;
    TIEIcoSize IcoWriteSizes[16] = {{64, 64}};
    int32_t IcoWriteDepths[16] = {8};
    std::unique_ptr<TIEICC> EmbeddedProfile;
    std::unique_ptr<TIEICC> OutputProfile;

private:
    // The EXIF, GPS and maker-note fields of Assign, except the coupled orientation and resolution.
    void AssignEXIF(const TIOParamsVals& source);
};
