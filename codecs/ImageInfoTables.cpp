// The EXIF and GPS tag tables with their value lists, format patterns and text callbacks, and
// the helpers that turn value texts into numbers.
#include "codecs/ImageInfo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Builds the read-only EXIF and GPS tag tables and turns the text of stored values into display
// text or numbers. A table is made by merging a plain list of tag numbers and names with a sparse
// list of extras, so a row without extras still gets a readable description from its name. The
// callbacks attached to some rows take a value's text and return its display form; they share the
// splitting, trimming and number helpers below. Parsing does not throw on malformed numbers: they
// become a fallback, usually 0, and the display text is built from that.
bool ExifDecodeValues = true;
const char* const ExifListSeparator = ", ";
const char* const ExifItemSeparator = ",";
const char* const ExifTextSeparator = " = ";
const char ExifHeaderText[5] = {'E', 'x', 'i', 'f', 0};

namespace {

// Plain pair that BuildTable expands into a full TTagEntry; kept as an aggregate so the lists
// below can be constant data.
struct TTagName {
    uint32_t tag;
    const char* name;
};

// Numbers are unique, but names are not: FlashEnergy stands at both 37387 and 41483, so a name
// does not identify one row. A name serves as lookup key and as the source of the description, so
// changing its spelling alters both.
const TTagName kExifRows[] = {
    {1, "InteroperabilityIndex"}, {2, "InteroperabilityVersion"}, {11, "ACDComment"},
    {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"},
    {266, "FillOrder"}, {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"},
    {272, "Model"}, {273, "StripOffsets"}, {274, "Orientation"}, {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"}, {279, "StripByteCounts"}, {280, "MinSampleValue"},
    {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"},
    {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
    {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GrayReponseUnit"},
    {291, "GrayReponseCurve"}, {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"},
    {297, "PageNumber"}, {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"},
    {315, "Artist"}, {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"},
    {319, "PrimaryChromaticities"}, {320, "ColorMap"}, {321, "HalfToneHints"}, {322, "TileWidth"},
    {323, "TileLength"}, {324, "TileOffsets"}, {325, "TileByteCounts"}, {330, "SubIFDs"},
    {332, "InkSet"}, {333, "InkNames"}, {334, "NumberOfInks"}, {336, "DotRange"},
    {337, "TargetPrinter"}, {338, "ExtraSample"}, {339, "SampleFormat"}, {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"}, {342, "TransferRange"}, {343, "ClipPath"}, {344, "XClipPathUnits"},
    {345, "YClipPathUnits"}, {346, "Indexed"}, {347, "JPEGTables"}, {351, "OPIProxy"},
    {512, "JPEGProc"}, {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"}, {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"},
    {700, "ExtensibleMetadataPlatform"}, {769, "Gamma"}, {770, "ICCProfileDescriptor"},
    {771, "SRGBRenderingIntent"}, {772, "ImageTitle"}, {4096, "RelatedImageFileFormat"},
    {4097, "RelatedImageWidth"}, {4098, "RelatedImageHeight"}, {20481, "ResolutionXUnit"},
    {20482, "ResolutionYUnit"}, {20483, "ResolutionXLengthUnit"}, {20484, "ResolutionYLengthUnit"},
    {20485, "PrintFlags"}, {20486, "PrintFlagsVersion"}, {20487, "PrintFlagsCrop"},
    {20488, "PrintFlagsBleedWidth"}, {20489, "PrintFlagsBleedWidthScale"}, {20490, "HalftoneLPI"},
    {20491, "HalftoneLPIUnit"}, {20492, "HalftoneDegree"}, {20493, "HalftoneShape"},
    {20494, "HalftoneMisc"}, {20495, "HalftoneScreen"}, {20496, "JPEGQuality"},
    {20497, "GridSize"}, {20498, "ThumbnailFormat"}, {20499, "ThumbnailWidth"},
    {20500, "ThumbnailHeight"}, {20501, "ThumbnailColorDepth"}, {20502, "ThumbnailPlanes"},
    {20503, "ThumbnailRawBytes"}, {20504, "ThumbnailSize"}, {20505, "ThumbnailCompressedSize"},
    {20506, "ColorTransferFunction"}, {20507, "ThumbnailData"}, {20512, "ThumbnailImageWidth"},
    {20513, "ThumbnailImageHeight"}, {20514, "ThumbnailBitsPerSample"},
    {20515, "ThumbnailCompression"}, {20516, "ThumbnailPhotometricInterp"},
    {20517, "ThumbnailImageDescription"}, {20518, "ThumbnailEquipMake"},
    {20519, "ThumbnailEquipModel"}, {20520, "ThumbnailStripOffsets"},
    {20521, "ThumbnailOrientation"}, {20522, "ThumbnailSamplesPerPixel"},
    {20523, "ThumbnailRowsPerStrip"}, {20524, "ThumbnailStripBytesCount"},
    {20525, "ThumbnailResolutionX"}, {20526, "ThumbnailResolutionY"},
    {20527, "ThumbnailPlanarConfig"}, {20528, "ThumbnailResolutionUnit"},
    {20529, "ThumbnailTransferFunction"}, {20530, "ThumbnailSoftwareUsed"},
    {20531, "ThumbnailDateTime"}, {20532, "ThumbnailArtist"}, {20533, "ThumbnailWhitePoint"},
    {20534, "ThumbnailPrimaryChromaticities"}, {20535, "ThumbnailYCbCrCoefficients"},
    {20536, "ThumbnailYCbCrSubsampling"}, {20537, "ThumbnailYCbCrPositioning"},
    {20538, "ThumbnailRefBlackWhite"}, {20539, "ThumbnailCopyRight"}, {20624, "LuminanceTable"},
    {20625, "ChrominanceTable"}, {20736, "FrameDelay"}, {20737, "LoopCount"}, {20752, "PixelUnit"},
    {20753, "PixelPerUnitX"}, {20754, "PixelPerUnitY"}, {20755, "PaletteHistogram"},
    {32781, "ImageID"}, {32995, "Matteing"}, {32996, "DataType"}, {32997, "ImageDepth"},
    {32998, "TileDepth"}, {33421, "CFARepeatPatternDim"}, {33422, "CFAPattern"},
    {33423, "BatteryLevel"}, {33432, "Copyright"}, {33434, "ExposureTime"}, {33437, "FNumber"},
    {33723, "IPTC/NAA"}, {34019, "IT8RasterPadding"}, {34021, "IT8ColorTable"},
    {34377, "ImageResourceInformation"}, {34665, "ExifOffset"}, {34675, "InterColorProfile"},
    {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"}, {34853, "GPSInfo"},
    {34855, "ISOSpeedRatings"}, {34856, "OECF"}, {34857, "Interlace"}, {34858, "TimeZoneOffset"},
    {34859, "SelfTimerMode"}, {36864, "ExifVersion"}, {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"}, {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"}, {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"},
    {37379, "BrightnessValue"}, {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"}, {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"},
    {37386, "FocalLength"}, {37387, "FlashEnergy"}, {37388, "SpatialFrequencyResponse"},
    {37389, "Noise"}, {37390, "FocalPlaneXResolution"}, {37391, "FocalPlaneYResolution"},
    {37392, "FocalPlaneResolutionUnit"}, {37393, "ImageNumber"}, {37394, "SecurityClassification"},
    {37395, "ImageHistory"}, {37396, "SubjectLocation"}, {37397, "ExposureIndex"},
    {37398, "TIFF/EPStandardID"}, {37399, "SensingMethod"}, {37439, "StoNits"},
    {37500, "MakerNote"}, {37510, "UserComment"}, {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"}, {38204, "ImageSourceData"},
    {40091, "Title"}, {40092, "Comments"}, {40093, "Author"}, {40094, "Keywords"},
    {40095, "Subject"}, {40960, "FlashPixVersion"}, {40961, "ColorSpace"},
    {40962, "ExifImageWidth"}, {40963, "ExifImageLength"}, {40964, "RelatedSoundFile"},
    {40965, "InteroperabilityOffset"}, {41483, "FlashEnergy"}, {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"}, {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"}, {41489, "ImageNumber"}, {41490, "SecurityClassification"},
    {41491, "ImageHistory"}, {41492, "SubjectLocation"}, {41493, "ExposureIndex"},
    {41494, "TIFF/EPStandardID"}, {41495, "SensingMethod"}, {41728, "FileSource"},
    {41729, "SceneType"}, {41730, "CFAPattern"}, {41985, "CustomRendered"},
    {41986, "ExposureMode"}, {41987, "WhiteBalance"}, {41988, "DigitalZoomRatio"},
    {41989, "FocalLengthin35mmFilm"}, {41990, "SceneCaptureType"}, {41991, "GainControl"},
    {41992, "Contrast"}, {41993, "Saturation"}, {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"}, {41996, "SubjectDistanceRange"}, {42016, "ImageUniqueID"},
};
// The header states 250 rows for this table; adding or removing a row means changing this count
// and that comment together.
static_assert(sizeof(kExifRows) / sizeof(kExifRows[0]) == 250);

// GPS tags have their own number space: 1 is GPSLatitudeRef here but InteroperabilityIndex in the
// EXIF list, so the two lists cannot be merged. Row 0 must stay first, because GpsTagTable changes
// it by index.
const TTagName kGpsRows[] = {
    {0, "GPSVersionID"}, {1, "GPSLatitudeRef"}, {2, "GPSLatitude"}, {3, "GPSLongitudeRef"},
    {4, "GPSLongitude"}, {5, "GPSAltitudeRef"}, {6, "GPSAltitude"}, {7, "GPSTimeStamp"},
    {8, "GPSSatellites"}, {9, "GPSStatus"}, {10, "GPSMeasureMode"}, {11, "GPSDOP"},
    {12, "GPSSpeedRef"}, {13, "GPSSpeed"}, {14, "GPSTrackRef"}, {15, "GPSTrack"},
    {16, "GPSImageDirectionRef"}, {17, "GPSImageDirection"}, {18, "GPSMapDatum"},
    {19, "GPSDestLatitudeRef"}, {20, "GPSDestLatitude"}, {21, "GPSDestLongitudeRef"},
    {22, "GPSDestLongitude"}, {23, "GPSDestBearingkRef"}, {24, "GPSDestBearing"},
    {25, "GPSDestDistanceRef"}, {26, "GPSDestDistance"}, {27, "GPSProcessingMode"},
    {28, "GPSAreaInformation"}, {29, "GPSDateStamp"}, {30, "GPSDifferential"},
};
static_assert(sizeof(kGpsRows) / sizeof(kGpsRows[0]) == 31);

std::string TrimText(std::string_view s)
{
    // Empty text and text of nothing but blanks both end in the npos branch, so the search from
    // the end below is sure to find a character.
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    // The last kept index minus the first, plus one, is the length: for " 12 " that is 2 - 1 + 1 =
    // 2.
    return std::string(s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1));
}

// The parts of text between the separators.
std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    // The result holds at least one part, even for empty text, which callers rely on when they
    // read parts[0]. Neighbouring separators give empty parts: "a,,b" splits into "a", "" and "b".
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        // The separator must not be empty, since the position would then stop advancing and the
        // loop would not end.
        from = at + separator.size();
    }
}

std::string Format(const char* pattern, double value)
{
    // The pattern must take exactly one floating-point argument. Output longer than 63 characters
    // is cut by snprintf rather than written past the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// A whole decimal number, or fallback.
long long IntegerOr(const std::string& text, long long fallback)
{
    // Blanks at either end are accepted, which lets callers split on a bare comma and still read
    // "1, 2".
    const std::string t = TrimText(text);
    if (t.empty())
        return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The whole text has to be consumed, so "12x" gives the fallback and not 12. Values out of
    // range are clamped by strtoll to the smallest or largest long long.
    return *end == 0 ? v : fallback;
}

// The first four raw bytes (between the quotes) as channel letters.
std::string ComponentsText(const std::string& text)
{
    // Indexed directly by component code; code 0 means no component and adds nothing.
    static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string out;
    // Starts at 1 to step over the opening quote. Bytes 1, 2, 3, 0 after it give "YCbCr"; the size
    // check covers values with fewer than four bytes.
    for (size_t i = 1; i <= 4 && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 1 && c <= 6)
            out += names[c];
    }
    return out;
}

// An APEX shutter speed as an exposure time.
std::string ShutterSpeedText(const std::string& text)
{
    // The APEX value is the base-2 logarithm of the inverse exposure time: "7/1" gives 1/128,
    // shown as "0.0078 sec (1/128)". Unreadable text counts as 0 and so shows as one second.
    const double t = 1.0 / std::pow(2.0, ExifRationalTextToNumber(text));
    std::string out = Format("%4.4f sec", t);
    // Times of half a second or less also get the 1/n form, as four decimals say little for short
    // exposures. Exactly 0.5 is included and adds "(1/2)".
    if (!(t > 0.5))
        out += Format(" (1/%.0f)", std::nearbyint(1.0 / t));
    return out;
}

// The value is a bit field: bit 0 fired, bits 1-2 strobe return, bits 3-4 mode, bit 5 no flash
// function, bit 6 red-eye reduction. 93 is 64 + 16 + 8 + 4 + 1 and reads "On, no strobe return,
// auto mode, red-eye reduction". Unreadable text counts as 0, which gives "Off".
std::string FlashText(const std::string& text)
{
    const long long v = IntegerOr(text, 0);
    std::string out = (v & 1) ? "On" : "Off";
    // The two bits are compared in place, without shifting, so the cases are 2, 4 and 6; zero adds
    // no text. The mode bits below work the same way with 8, 16 and 24.
    switch (v & 6) {
    case 2: out += ", UNKNOWN"; break;
    case 4: out += ", no strobe return"; break;
    case 6: out += ", strobe return"; break;
    }
    switch (v & 24) {
    case 8: out += ", forced"; break;
    case 16: out += ", surpressed"; break;
    case 24: out += ", auto mode"; break;
    }
    if (v & 32)
        out += ", no flash function";
    if (v & 64)
        out += ", red-eye reduction";
    return out;
}

// Eight characters is the length of the character-code field that EXIF puts at the head of a user
// comment. Text of eight characters or fewer gives an empty string, which also keeps substr within
// range.
std::string UserCommentText(const std::string& text) { return text.size() > 8 ? text.substr(8) : std::string(); }

// UTF-16 stored as BYTE values: the low byte of each code unit, zeros left out.
std::string XpText(const std::string& text)
{
    // The input is a list of decimal byte values: "72,0,105,0" gives "Hi".
    const std::vector<std::string> numbers = Split(text, ",");
    std::string out;
    // Steps by two to take the low byte of each pair; a last number without a partner is dropped.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
        // The mask keeps the number within one byte before the cast. An unreadable number becomes
        // 0 and is left out like a terminating zero.
        const long long v = IntegerOr(numbers[i], 0) & 0xFF;
        if (v != 0)
            out += static_cast<char>(v);
    }
    return out;
}

// Degrees, minutes and seconds, fractions carried down.
std::string GpsCoordinateText(const std::string& text)
{
    // Expects up to three fractions joined by the list separator. "105/2" alone gives 52.5
    // degrees, which becomes 52 degrees, 30 minutes and 0 seconds; missing parts count as 0. The
    // hemisphere is not part of this value, since it has its own Ref tag.
    const std::vector<std::string> parts = Split(text, ExifListSeparator);
    double d = ExifRationalTextToNumber(parts[0]);
    double m = parts.size() > 1 ? ExifRationalTextToNumber(parts[1]) : 0.0;
    double s = parts.size() > 2 ? ExifRationalTextToNumber(parts[2]) : 0.0;
    // The order matters: the fraction of the degrees must reach the minutes before the minutes are
    // cut to a whole number, or it would not carry on into the seconds. Each value is truncated
    // only after its fraction has been passed down.
    m += (d - std::trunc(d)) * 60.0;
    d = std::trunc(d);
    s += (m - std::trunc(m)) * 60.0;
    m = std::trunc(m);
    // Degrees and minutes are whole by now, so the zero-decimal formats do not round them up.
    // Minutes are padded to two digits.
    return Format("%.0f", d) + " " + Format("%02.0f", m) + "' " + Format("%.11f", s) + "\"";
}

std::string GpsTimeText(const std::string& text)
{
    const std::vector<std::string> parts = Split(text, ExifListSeparator);
    // Missing parts stay 0, and parts after the third are ignored.
    double v[3] = {0, 0, 0};
    for (size_t i = 0; i < 3 && i < parts.size(); ++i)
        v[i] = ExifRationalTextToNumber(parts[i]);
    // Each value comes from long long fractions, so it has at most about 20 digits and a sign;
    // three of them with the colons fit well within this buffer.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%0.0f:%0.0f:%0.0f", v[0], v[1], v[2]);
    return buf;
}

// "ExposureTime" gives "Exposure Time": a space before a capital that follows a non-capital.
std::string SplitAtCapitals(const std::string& name)
{
    // The first two characters are copied unchanged, so a capital in second place gets no space
    // before it.
    std::string out = name.substr(0, 2);
    for (size_t i = 2; i < name.size(); ++i) {
        const char c = name[i];
        const bool capital = c >= 'A' && c <= 'Z';
        const char before = name[i - 1];
        // A run of capitals stays together: "GPSLatitude" is unchanged, while "YCbCr" becomes "YCb
        // Cr". Digits and punctuation count as non-capitals, so "T4Options" gives "T4 Options" and
        // a slash would be followed by a space.
        if (capital && !(before >= 'A' && before <= 'Z'))
            out += ' ';
        out += c;
    }
    return out;
}

// Shared by ResolutionUnit and both FocalPlaneResolutionUnit rows, so an edit here changes all
// three.
const char* const kResolutionUnits = "1:None Specified,2:Inch,3:Centimeter";
const char* const kContrastLevels = "0:Normal,1:Soft,2:Hard";

// What a tag has beyond its number and name; a null pointer means the row has none of that kind.
struct TRowExtra {
    uint32_t tag;
    // Entries are "code:text" joined by commas. A text must not contain a comma, because
    // ExifValueListText ends it at the next one.
    const char* valueList;
    // Patterns here are of two kinds, "%s" and floating-point ones, so whoever applies a pattern
    // must pass the argument type it names.
    const char* formatPattern;
    TTagTextCallback callback;
    // Needed where splitting the name at capitals reads badly: "IPTC/NAA" would become "IPTC/
    // NAA", and "FocalLengthin35mmFilm" would keep "Lengthin35mm" as one word.
    const char* description;
};

// Matched to rows by tag number, so the order here is free. An entry whose number is not in
// kExifRows has no effect, and nothing reports it.
const TRowExtra kExifExtras[] = {
    {259, "6:Jpeg,3:Uncompressed,1:TIFF", nullptr, nullptr, nullptr},
    {262, "1:Monochrome, 2:RGB, 6:YCbCr", nullptr, nullptr, nullptr},
    {274, "1:Normal,3:Rotated 180\u00B0,6:CounterClockwise 90\u00B0,8:Clockwise 90\u00B0", nullptr, nullptr, nullptr},
    {282, nullptr, "%5.2f", nullptr, nullptr},
    {283, nullptr, "%5.2f", nullptr, nullptr},
    {296, kResolutionUnits, nullptr, nullptr, nullptr},
    {531, "1:Centered,2:Co-sited", nullptr, nullptr, nullptr},
    {33434, nullptr, "%s sec", nullptr, nullptr},
    {33437, nullptr, "F%0.1f", nullptr, nullptr},
    {33723, nullptr, nullptr, nullptr, "IPTC/NAA"},
    {34850, "0:Unidentified,1:Manual,2:Normal,3:Aperture priority,4:Shutter priority,5:Creative(slow),"
            "6:Action(high-speed),7:Portrait mode,8:Landscape mode", nullptr, nullptr, nullptr},
    {37121, nullptr, nullptr, ComponentsText, nullptr},
    {37377, nullptr, nullptr, ShutterSpeedText, nullptr},
    {37378, nullptr, "F%0.1f", nullptr, nullptr},
    {37381, nullptr, "F%0.1f", nullptr, nullptr},
    {37383, "0:Unknown,1:Average,2:Center,3:Spot,4:MultiSpot,5:MultiSegment,6:Partial", nullptr, nullptr, nullptr},
    {37384, "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C", nullptr,
     nullptr, nullptr},
    {37385, nullptr, nullptr, FlashText, nullptr},
    {37386, nullptr, "%5.2f mm", nullptr, nullptr},
    {37392, kResolutionUnits, nullptr, nullptr, nullptr},
    {37398, nullptr, nullptr, nullptr, "TIFF/EPStandardID"},
    {37510, nullptr, nullptr, UserCommentText, nullptr},
    {40091, nullptr, nullptr, XpText, nullptr},
    {40092, nullptr, nullptr, XpText, nullptr},
    {40093, nullptr, nullptr, XpText, nullptr},
    {40094, nullptr, nullptr, XpText, nullptr},
    {40095, nullptr, nullptr, XpText, nullptr},
    {40961, "0:sBW,1:sRGB", nullptr, nullptr, nullptr},
    {41488, kResolutionUnits, nullptr, nullptr, nullptr},
    {41494, nullptr, nullptr, nullptr, "TIFF/EPStandardID"},
    {41495, "0:Unknown,1:MonochromeArea,2:OneChipColorArea,3:TwoChipColorArea,4:ThreeChipColorArea,"
            "5:ColorSequentialArea,6:MonochromeLinear,7:TriLinear,8:ColorSequentialLinear", nullptr, nullptr, nullptr},
    {41728, "1:Unknown,3:Digital Still Camera", nullptr, nullptr, nullptr},
    {41729, "0:Unknown,1:Directly Photographed", nullptr, nullptr, nullptr},
    {41985, "0:Normal process,1:Custom process", nullptr, nullptr, nullptr},
    {41986, "0:Auto,1:Manual,2:Auto bracket", nullptr, nullptr, nullptr},
    {41987, "0:Auto,1:Manual", nullptr, nullptr, nullptr},
    {41989, nullptr, "%5.2f", nullptr, "Focal Length in 35mm Film"},
    {41990, "0:Standard,1:Landscape,2:Portrait,3:Night scene", nullptr, nullptr, nullptr},
    {41991, "0:None,1:Low gain up,2:High gain up,3:Low gain down,4:High gain down", nullptr, nullptr, nullptr},
    {41992, kContrastLevels, nullptr, nullptr, nullptr},
    {41993, "0:Normal,1:Low,2:High", nullptr, nullptr, nullptr},
    {41994, kContrastLevels, nullptr, nullptr, nullptr},
    {41996, "0:Unknown,1:Macro,2:Close view,3:Distant view", nullptr, nullptr, nullptr},
    {42016, "0:Close view,1:Distant view", nullptr, nullptr, nullptr},
};

// Kept apart from the EXIF extras because the numbers overlap. The destination coordinates, 20 and
// 22, use the same callback as the position itself.
const TRowExtra kGpsExtras[] = {
    {2, nullptr, nullptr, GpsCoordinateText, nullptr},
    {4, nullptr, nullptr, GpsCoordinateText, nullptr},
    {5, "0:Sealevel", nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, GpsTimeText, nullptr},
    {20, nullptr, nullptr, GpsCoordinateText, nullptr},
    {22, nullptr, nullptr, GpsCoordinateText, nullptr},
};

// The array sizes are deduced, so rows can be added to either list without passing a count. The
// table keeps the order of the rows.
template <size_t N, size_t M>
std::vector<TTagEntry> BuildTable(const TTagName (&rows)[N], const TRowExtra (&extras)[M])
{
    std::vector<TTagEntry> table;
    table.reserve(N);
    for (const TTagName& r : rows) {
        TTagEntry e;
        e.TagNumber = r.tag;
        e.TagName = r.name;
        // The scan does not stop at a match: if two extras had the same number, the later one
        // would replace all four fields, including with empty ones.
        for (const TRowExtra& x : extras) {
            if (x.tag != r.tag)
                continue;
            // Null is turned into an empty string here, because constructing a std::string from a
            // null pointer is undefined.
            e.ValueList = x.valueList != nullptr ? x.valueList : "";
            e.FormatPattern = x.formatPattern != nullptr ? x.formatPattern : "";
            e.TextCallback = x.callback;
            e.Description = x.description != nullptr ? x.description : "";
        }
        // Runs after the extras so that a description given there wins over the one made from the
        // name.
        if (e.Description.empty())
            e.Description = SplitAtCapitals(e.TagName);
        table.push_back(std::move(e));
    }
    return table;
}

}  // namespace

int32_t ExifTypeWidth(int32_t type)
{
    // Indexed by the field type itself, with slot 0 as filler. The rational types 5 and 10 take 8
    // bytes because they hold two 4-byte numbers.
    static const int32_t widths[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // The range check comes before the array access, so a type read from damaged data can be
    // passed in directly; 0 marks it as unknown.
    return type >= 1 && type <= 12 ? widths[type] : 0;
}

// Built once, on first use, thread-safely.
const std::vector<TTagEntry>& ExifTagTable()
{
    static const std::vector<TTagEntry> table = BuildTable(kExifRows, kExifExtras);
    return table;
}

const std::vector<TTagEntry>& GpsTagTable()
{
    // The lambda changes the row inside the static's initialiser, so no caller can see the table
    // before the change, and the table itself can stay const.
    static const std::vector<TTagEntry> table = [] {
        // BuildTable keeps row order, so index 0 below is the row of tag 0.
        std::vector<TTagEntry> t = BuildTable(kGpsRows, kGpsExtras);
        // GPSVersionID carries no tag number, so it is looked up but never stored.
        t[0].TagNumber = 0;
        return t;
    }();
    return table;
}

// TagNumber keeps its default 0, the value that AddTag is declared not to store, so a record meant
// to be kept needs its number set on a copy.
const TTagEntry& ExifUnknownEntry()
{
    static const TTagEntry entry = [] {
        TTagEntry e;
        e.TagName = "Unknown";
        e.Description = "Unknown";
        return e;
    }();
    return entry;
}

std::string ExifValueListText(const std::string& valueList, const std::string& code)
{
    // The added commas let the first and last entries match the same way as those in between.
    const std::string list = "," + valueList + ",";
    // The leading comma ties the key to the start of an entry; without it, code 0 would also match
    // inside "10:Flash".
    const std::string key = "," + TrimText(code) + ":";
    const size_t at = list.find(key);
    // A code that is not in the list gives an empty string, leaving it to the caller to fall back
    // on the number.
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    // The closing comma added above guarantees that this find succeeds. With "1:None
    // Specified,2:Inch,3:Centimeter" and code "2" the result is "Inch".
    return list.substr(from, list.find(',', from) - from);
}

// "[whole ]numerator/denominator"; 0.0 on any error.
double ExifRationalTextToNumber(const std::string& text)
{
    // "72/1" gives 72 and "1 1/2" gives 1.5. A number without a slash, such as "5", counts as an
    // error, and a result of 0.0 does not tell an error from a true zero.
    std::string t = TrimText(text);
    long long whole = 0;
    const size_t space = t.find(' ');
    if (space != std::string::npos) {
        char* end = nullptr;
        whole = std::strtoll(t.c_str(), &end, 10);
        // The whole part must end exactly at the space, so text such as "1x 1/2" is refused.
        if (end != t.c_str() + space)
            return 0.0;
        t = TrimText(t.substr(space + 1));
    }
    const size_t slash = t.find('/');
    if (slash == std::string::npos)
        return 0.0;
    // LLONG_MIN serves as the failure mark, as 0 is a valid numerator. A number clamped to that
    // value by strtoll is refused as well.
    const long long num = IntegerOr(t.substr(0, slash), LLONG_MIN);
    const long long den = IntegerOr(t.substr(slash + 1), LLONG_MIN);
    // Testing the denominator for 0 here keeps the division below from giving infinity or NaN.
    if (num == LLONG_MIN || den == LLONG_MIN || den == 0)
        return 0.0;
    // The operands are converted to double before the arithmetic, so large values cannot overflow
    // a long long. For "1 1/2" this is (1 * 2 + 1) / 2.
    return (static_cast<double>(whole) * static_cast<double>(den) + static_cast<double>(num)) / static_cast<double>(den);
}
