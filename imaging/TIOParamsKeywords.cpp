// Keyword access to the parameter record: the text forms of every keyword field, used by the
// plug-in formats, which cannot see the record's layout. Never throws: bad numbers fall back to
// per-keyword defaults, unknown keywords read "INVALID PROPERTY". Numbers and dates use the C
// locale (dates as yyyy-mm-dd) so that a plug-in sees the same text on every system.
#include "imaging/TIOParamsVals.h"

#include "imaging/TextRoutines.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

namespace {

using P = TIOParamsVals;

// Works on the view alone: nothing is copied, so the result points into the caller's text and
// lives only as long as that text. Text made up of blanks ends as an empty view.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A whole decimal 32-bit integer, leading blanks and a sign allowed; nothing else.
std::optional<int32_t> ParseInt(std::string_view text)
{
    // std::from_chars skips no white space, so leading spaces go first. Only spaces are taken
    // here; a leading tab makes the number unreadable unless the caller has trimmed it.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    // std::from_chars takes a minus sign but refuses a plus, so the plus is removed by hand: "+12"
    // is parsed as "12".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Blank text and a lone "+" end here as "no number", which lets each caller choose its own
    // fallback.
    if (text.empty())
        return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed. "2147483648" sets ec because it does not fit 32 bits, while "12px"
    // parses 12 without an error and is caught only because end stops at the "p". A trailing
    // blank, as in "12 ", is refused in the same way.
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Day 0 of the TDateTime count. 1 January 1900 is therefore day 2. DateToText adds to this day and
// TextToDate subtracts it, so the two must go on sharing it.
const std::chrono::sys_days kDateEpoch{std::chrono::year{1899} / std::chrono::December / 30};

// Turns a day count into calendar text by adding whole days to kDateEpoch and letting the chrono
// calendar work out year, month and day. A count that cannot be shown gives empty text rather than
// an error.
std::string DateToText(TDateTime date)
{
    // Must come before the cast below: converting NaN, infinity or a huge double to an integer is
    // undefined. Three million days is about 8,200 years either way, which keeps the year inside
    // the range of std::chrono::year.
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6)
        return {};
    // The fraction of a TDateTime is the time of day and is dropped: 2.75 becomes 2, which prints
    // as 1900-01-01.
    const auto days = std::chrono::days{static_cast<int64_t>(std::floor(date))};
    const std::chrono::year_month_day ymd{kDateEpoch + days};
    char buffer[32];
    // Zero padding gives month and day two digits and the year at least four. The casts are needed
    // because the chrono types cannot be passed to a printf-style function.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

// yyyy-mm-dd, with 1- or 2-digit month and day; nullopt for anything else or an invalid date.
std::optional<TDateTime> TextToDate(std::string_view text)
{
    // Parses from the front, with each step cutting off what it has read, so text always holds the
    // part still to be examined. "2024-3-7" gives y 2024, m 3 and d 7 and leaves text empty.
    text = TrimBlanks(text);
    int y = 0;
    unsigned m = 0, d = 0;
    // Reads one run of digits into out and removes it from text. A run that is too short or too
    // long fails and leaves both untouched.
    auto next = [&text](auto& out, size_t minDigits, size_t maxDigits) {
        size_t n = 0;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9')
            ++n;
        // The lower bound keeps an empty run away from from_chars, and the upper bound of at most
        // four digits rules out overflow, which is why the result of from_chars needs no check.
        if (n < minDigits || n > maxDigits)
            return false;
        std::from_chars(text.data(), text.data() + n, out);
        text.remove_prefix(n);
        return true;
    };
    // Consumes exactly one "-"; another separator, or the end of the text, makes the whole date
    // fail.
    auto dash = [&text]() {
        if (text.empty() || text.front() != '-')
            return false;
        text.remove_prefix(1);
        return true;
    };
    // The order of the calls is the grammar, and || stops at the first part that fails. The final
    // empty test refuses trailing text, so "2024-03-07 10:00" is no date.
    if (!next(y, 4, 4) || !dash() || !next(m, 1, 2) || !dash() || !next(d, 1, 2) || !text.empty())
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    // The digit counts alone would let through month 13 or 2023-02-29; ok() checks the month and
    // the length of that month, leap years included.
    if (!ymd.ok())
        return std::nullopt;
    // The difference of two sys_days is a whole number of days, so the result has no time of day:
    // "1900-01-01" gives 2.0.
    return static_cast<TDateTime>((std::chrono::sys_days{ymd} - kDateEpoch).count());
}

// Compares byte by byte without regard to case, for keywords and the words of a Boolean. Lengths
// must match, so "FILETYPE" never equals "FILETYPESTR".
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // toupper is defined only for unsigned char values and EOF; without the casts a byte above 127
    // could arrive as a negative number.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// How a keyword's field is read and written.
enum class Kind : uint8_t {
    Int,          // i32: decimal; bad text gives the default
    // The cut to 8 bits wraps and does not clamp: 300 is stored as 44.
    Byte,         // byte: as Int, low 8 bits kept
    Bool,         // "1"/"0"; written through IEReadBoolParam
    // Differs from Bool in what it accepts: "TRUE" is no integer, so it clears an IntFlag field,
    // while the same text sets a Bool field.
    IntFlag,      // bool written as an integer: 0 or no integer False, 1 True, others ignored
    Colour,       // "r,g,b"
    Float,        // IEFloatToStrDot / IEStrToFloatDef with default 0
    String,       // as is
    Date,         // yyyy-mm-dd; bad text leaves the field
    ReadOnlyInt,  // i32, writing ignored
    ReadOnlyStr,  // string, writing ignored
    FileTypeStr,  // the text dump, read-only
    ColorMapItem, // prefix keyword with an index into the stored palette
};

using Field = std::variant<std::monostate, int32_t P::*, uint8_t P::*, bool P::*, double P::*, std::string P::*,
                           TRGB P::*>;
using Setter = std::variant<std::monostate, void (P::*)(int32_t), void (P::*)(double), void (P::*)(bool)>;

// One row of the keyword table. Kind and field must agree, because reading and writing fetch the
// member pointer with std::get for the type that the kind implies, and std::get throws when the
// variant holds another type.
struct Keyword {
    const char* name;
    // Chooses the case in GetParamByKeyword and SetParamByKeyword, and with it the text form and
    // the handling of bad input.
    Kind kind;
    // Points to the member in the record, not to a value, so one constant table serves every
    // record. It is left empty for the two kinds that compute their text, FileTypeStr and
    // ColorMapItem.
    Field field;
    int32_t def = 0;  // written when the text is no integer
    // Given for fields that have copies elsewhere in the record. Int, Byte, Bool and Float writes
    // then go through it instead of storing directly; the other kinds do not look at it. Its
    // parameter type has to fit the kind: int32_t for Int and Byte, bool for Bool, double for
    // Float.
    Setter setter = {};
};

// In the order in which keywords are compared: the first equal one is taken.
const std::array kKeywords = {
    Keyword{"FILENAME", Kind::ReadOnlyStr, &P::FILENAME},
    Keyword{"FILETYPESTR", Kind::FileTypeStr, {}},
    Keyword{"FILETYPE", Kind::ReadOnlyInt, &P::FILETYPE},
    Keyword{"BITSPERSAMPLE", Kind::Int, &P::BITSPERSAMPLE, 8},
    Keyword{"SAMPLESPERPIXEL", Kind::Int, &P::SAMPLESPERPIXEL, 8},
    Keyword{"WIDTH", Kind::Int, &P::WIDTH, 1},
    Keyword{"HEIGHT", Kind::Int, &P::HEIGHT, 1},
    Keyword{"DPIX", Kind::Int, &P::DPIX, 1, &P::SetDpiX},
    Keyword{"DPIY", Kind::Int, &P::DPIY, 1, &P::SetDpiY},
    Keyword{"COLORMAPITEM", Kind::ColorMapItem, {}},
    Keyword{"COLORMAPCOUNT", Kind::ReadOnlyInt, &P::COLORMAPCOUNT},
    Keyword{"TIFF_COMPRESSION", Kind::Byte, &P::TIFF_COMPRESSION},
    Keyword{"TIFF_IMAGEINDEX", Kind::Int, &P::TIFF_IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"TIFF_IMAGECOUNT", Kind::ReadOnlyInt, &P::TIFF_IMAGECOUNT},
    Keyword{"TIFF_JPEGQUALITY", Kind::Int, &P::TIFF_JPEGQUALITY},
    Keyword{"TIFF_ZIPCOMPRESSION", Kind::Int, &P::TIFF_ZIPCOMPRESSION},
    Keyword{"TIFF_PHOTOMETINTEPRET", Kind::Byte, &P::TIFF_PHOTOMETINTEPRET},
    Keyword{"TIFF_PLANARCONF", Kind::Int, &P::TIFF_PLANARCONF},
    Keyword{"TIFF_XPOS", Kind::Int, &P::TIFF_XPOS},
    Keyword{"TIFF_YPOS", Kind::Int, &P::TIFF_YPOS},
    Keyword{"TIFF_DOCUMENTNAME", Kind::String, &P::TIFF_DOCUMENTNAME},
    Keyword{"TIFF_IMAGEDESCRIPTION", Kind::String, &P::TIFF_IMAGEDESCRIPTION},
    Keyword{"TIFF_PAGENAME", Kind::String, &P::TIFF_PAGENAME},
    Keyword{"TIFF_PAGENUMBER", Kind::Int, &P::TIFF_PAGENUMBER},
    Keyword{"TIFF_PAGECOUNT", Kind::Int, &P::TIFF_PAGECOUNT},
    Keyword{"TIFF_JPEGCOLORSPACE", Kind::Byte, &P::TIFF_JPEGCOLORSPACE},
    Keyword{"TIFF_FILLORDER", Kind::Int, &P::TIFF_FILLORDER, 1},
    Keyword{"DCX_IMAGEINDEX", Kind::Int, &P::DCX_IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"GIF_VERSION", Kind::String, &P::GIF_VERSION},
    Keyword{"GIF_IMAGEINDEX", Kind::Int, &P::GIF_IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"GIF_IMAGECOUNT", Kind::ReadOnlyInt, &P::GIF_IMAGECOUNT},
    Keyword{"GIF_XPOS", Kind::Int, &P::GIF_XPOS},
    Keyword{"GIF_YPOS", Kind::Int, &P::GIF_YPOS},
    Keyword{"GIF_DELAYTIME", Kind::Int, &P::GIF_DELAYTIME},
    Keyword{"GIF_TRANSPARENT", Kind::IntFlag, &P::GIF_TRANSPARENT},
    Keyword{"GIF_TRANSPCOLOR", Kind::Colour, &P::GIF_TRANSPCOLOR},
    Keyword{"GIF_INTERLACED", Kind::IntFlag, &P::GIF_INTERLACED},
    Keyword{"GIF_WINWIDTH", Kind::Int, &P::GIF_WINWIDTH},
    Keyword{"GIF_WINHEIGHT", Kind::Int, &P::GIF_WINHEIGHT},
    Keyword{"GIF_BACKGROUND", Kind::Colour, &P::GIF_BACKGROUND},
    Keyword{"GIF_RATIO", Kind::Int, &P::GIF_RATIO},
    Keyword{"JPEG_COLORSPACE", Kind::Byte, &P::JPEG_COLORSPACE},
    Keyword{"JPEG_QUALITY", Kind::Int, &P::JPEG_QUALITY},
    Keyword{"JPEG_DCTMETHOD", Kind::Byte, &P::JPEG_DCTMETHOD},
    Keyword{"JPEG_CROMASUBSAMPLING", Kind::Byte, &P::JPEG_CROMASUBSAMPLING, 1},
    Keyword{"JPEG_SamplingH", Kind::Int, &P::JPEG_SamplingH},
    Keyword{"JPEG_SamplingV", Kind::Int, &P::JPEG_SamplingV},
    Keyword{"JPEG_OPTIMALHUFFMAN", Kind::IntFlag, &P::JPEG_OPTIMALHUFFMAN},
    Keyword{"JPEG_SMOOTH", Kind::Int, &P::JPEG_SMOOTH},
    Keyword{"JPEG_PROGRESSIVE", Kind::IntFlag, &P::JPEG_PROGRESSIVE},
    Keyword{"JPEG_SCALE", Kind::Byte, &P::JPEG_SCALE},
    Keyword{"JPEG_ENABLEADJUSTORIENTATION", Kind::Bool, &P::JPEG_ENABLEADJUSTORIENTATION},
    Keyword{"JPEG_GETEXIFTHUMBNAIL", Kind::Bool, &P::JPEG_GETEXIFTHUMBNAIL, 0, &P::SetGetThumbnail},
    Keyword{"PCX_VERSION", Kind::Int, &P::PCX_VERSION},
    Keyword{"PCX_COMPRESSION", Kind::Byte, &P::PCX_COMPRESSION},
    Keyword{"BMP_VERSION", Kind::Byte, &P::BMP_VERSION},
    Keyword{"BMP_COMPRESSION", Kind::Byte, &P::BMP_COMPRESSION},
    Keyword{"ICO_IMAGEINDEX", Kind::Int, &P::ICO_IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"ICO_BACKGROUND", Kind::Colour, &P::ICO_BACKGROUND},
    Keyword{"CUR_IMAGEINDEX", Kind::Int, &P::CUR_IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"CUR_XHOTSPOT", Kind::Int, &P::CUR_XHOTSPOT},
    Keyword{"CUR_YHOTSPOT", Kind::Int, &P::CUR_YHOTSPOT},
    Keyword{"CUR_BACKGROUND", Kind::Colour, &P::CUR_BACKGROUND},
    Keyword{"PNG_INTERLACED", Kind::IntFlag, &P::PNG_INTERLACED},
    Keyword{"PNG_BACKGROUND", Kind::Colour, &P::PNG_BACKGROUND},
    Keyword{"PNG_FILTER", Kind::Byte, &P::PNG_FILTER},
    Keyword{"PNG_COMPRESSION", Kind::Int, &P::PNG_COMPRESSION, 1},
    Keyword{"TGA_XPOS", Kind::Int, &P::TGA_XPOS},
    Keyword{"TGA_YPOS", Kind::Int, &P::TGA_YPOS},
    Keyword{"TGA_COMPRESSED", Kind::IntFlag, &P::TGA_COMPRESSED},
    Keyword{"TGA_DESCRIPTOR", Kind::String, &P::TGA_DESCRIPTOR},
    Keyword{"TGA_AUTHOR", Kind::String, &P::TGA_AUTHOR},
    Keyword{"TGA_DATE", Kind::Date, &P::TGA_DATE},
    Keyword{"TGA_IMAGENAME", Kind::String, &P::TGA_IMAGENAME},
    Keyword{"TGA_BACKGROUND", Kind::Colour, &P::TGA_BACKGROUND},
    Keyword{"TGA_ASPECTRATIO", Kind::Float, &P::TGA_ASPECTRATIO},
    Keyword{"TGA_GAMMA", Kind::Float, &P::TGA_GAMMA},
    Keyword{"TGA_GRAYLEVEL", Kind::IntFlag, &P::TGA_GRAYLEVEL},
    Keyword{"J2000_COLORSPACE", Kind::Byte, &P::J2000_COLORSPACE},
    Keyword{"J2000_RATE", Kind::Float, &P::J2000_RATE},
    Keyword{"J2000_SCALABLEBY", Kind::Byte, &P::J2000_SCALABLEBY},
    Keyword{"PS_PAPERWIDTH", Kind::Int, &P::PS_PAPERWIDTH, 595},
    Keyword{"PS_PAPERHEIGHT", Kind::Int, &P::PS_PAPERHEIGHT, 842},
    Keyword{"PS_COMPRESSION", Kind::Byte, &P::PS_COMPRESSION},
    Keyword{"PS_TITLE", Kind::String, &P::PS_TITLE},
    Keyword{"PDF_PAPERWIDTH", Kind::Int, &P::PDF_PAPERWIDTH, 595},
    Keyword{"PDF_PAPERHEIGHT", Kind::Int, &P::PDF_PAPERHEIGHT, 842},
    Keyword{"PDF_COMPRESSION", Kind::Byte, &P::PDF_COMPRESSION},
    Keyword{"PDF_TITLE", Kind::String, &P::PDF_TITLE},
    Keyword{"PDF_AUTHOR", Kind::String, &P::PDF_AUTHOR},
    Keyword{"PDF_SUBJECT", Kind::String, &P::PDF_SUBJECT},
    Keyword{"PDF_KEYWORDS", Kind::String, &P::PDF_KEYWORDS},
    Keyword{"PDF_CREATOR", Kind::String, &P::PDF_CREATOR},
    Keyword{"PDF_PRODUCER", Kind::String, &P::PDF_PRODUCER},
    Keyword{"PDF_TOBREL_ADVANCEDOPTIONS", Kind::Bool, &P::PDF_TOBREL_ADVANCEDOPTIONS},
    Keyword{"PDF_TOBREL_QUALITY", Kind::Int, &P::PDF_TOBREL_QUALITY},
    Keyword{"PDF_TOBREL_GRAY", Kind::Bool, &P::PDF_TOBREL_GRAY},
    Keyword{"PDF_TOBREL_PAGESIZE", Kind::Int, &P::PDF_TOBREL_PAGESIZE, 2},
    Keyword{"PDF_TOBREL_PAGECENTERED", Kind::Bool, &P::PDF_TOBREL_PAGECENTERED},
    Keyword{"PDF_TOBREL_TOP", Kind::Int, &P::PDF_TOBREL_TOP, 300},
    Keyword{"PDF_TOBREL_BOTTOM", Kind::Int, &P::PDF_TOBREL_BOTTOM, 300},
    Keyword{"PDF_TOBREL_LEFT", Kind::Int, &P::PDF_TOBREL_LEFT, 300},
    Keyword{"PDF_TOBREL_RIGHT", Kind::Int, &P::PDF_TOBREL_RIGHT, 300},
    Keyword{"PDF_Tobrel_Landscape", Kind::Bool, &P::PDF_Tobrel_Landscape},
    Keyword{"PDF_TOBREL_SHOWPAGEN", Kind::Bool, &P::PDF_TOBREL_SHOWPAGEN},
    Keyword{"PDF_TOBREL_SHOWDATE", Kind::Bool, &P::PDF_TOBREL_SHOWDATE},
    Keyword{"PDF_TOBREL_SHOWTIME", Kind::Bool, &P::PDF_TOBREL_SHOWTIME},
    Keyword{"EXIF_HASEXIF", Kind::Bool, &P::EXIF_HASEXIF},
    Keyword{"EXIF_IMAGEDESCRIPTION", Kind::String, &P::EXIF_IMAGEDESCRIPTION},
    Keyword{"EXIF_GPSLatitudeRef", Kind::String, &P::EXIF_GPSLatitudeRef},
    Keyword{"EXIF_GPSLatitudeDegrees", Kind::Float, &P::EXIF_GPSLatitudeDegrees},
    Keyword{"EXIF_GPSLatitudeMinutes", Kind::Float, &P::EXIF_GPSLatitudeMinutes},
    Keyword{"EXIF_GPSLatitudeSeconds", Kind::Float, &P::EXIF_GPSLatitudeSeconds},
    Keyword{"EXIF_GPSLongitudeRef", Kind::String, &P::EXIF_GPSLongitudeRef},
    Keyword{"EXIF_GPSLongitudeDegrees", Kind::Float, &P::EXIF_GPSLongitudeDegrees},
    Keyword{"EXIF_GPSLongitudeMinutes", Kind::Float, &P::EXIF_GPSLongitudeMinutes},
    Keyword{"EXIF_GPSLongitudeSeconds", Kind::Float, &P::EXIF_GPSLongitudeSeconds},
    Keyword{"EXIF_FocalLengthIn35mmFilm", Kind::Int, &P::EXIF_FocalLengthIn35mmFilm, -1},
    Keyword{"EXIF_MAKE", Kind::String, &P::EXIF_MAKE},
    Keyword{"EXIF_MODEL", Kind::String, &P::EXIF_MODEL},
    Keyword{"EXIF_ORIENTATION", Kind::Int, &P::EXIF_ORIENTATION, 0, &P::SetEXIF_Orientation},
    Keyword{"EXIF_XRESOLUTION", Kind::Float, &P::EXIF_XRESOLUTION, 0, &P::SetEXIF_XResolution},
    Keyword{"EXIF_YRESOLUTION", Kind::Float, &P::EXIF_YRESOLUTION, 0, &P::SetEXIF_YResolution},
    Keyword{"EXIF_RESOLUTIONUNIT", Kind::Int, &P::EXIF_RESOLUTIONUNIT},
    Keyword{"EXIF_SOFTWARE", Kind::String, &P::EXIF_SOFTWARE},
    Keyword{"EXIF_DATETIME", Kind::String, &P::EXIF_DATETIME},
    Keyword{"EXIF_COPYRIGHT", Kind::String, &P::EXIF_COPYRIGHT},
    Keyword{"EXIF_EXPOSURETIME", Kind::Float, &P::EXIF_EXPOSURETIME},
    Keyword{"EXIF_FNUMBER", Kind::Float, &P::EXIF_FNUMBER},
    Keyword{"EXIF_EXPOSUREPROGRAM", Kind::Int, &P::EXIF_EXPOSUREPROGRAM},
    Keyword{"EXIF_EXIFVERSION", Kind::String, &P::EXIF_EXIFVERSION},
    Keyword{"EXIF_DATETIMEORIGINAL", Kind::String, &P::EXIF_DATETIMEORIGINAL},
    Keyword{"EXIF_DATETIMEDIGITIZED", Kind::String, &P::EXIF_DATETIMEDIGITIZED},
    Keyword{"EXIF_COMPRESSEDBITSPERPIXEL", Kind::Float, &P::EXIF_COMPRESSEDBITSPERPIXEL},
    Keyword{"EXIF_SHUTTERSPEEDVALUE", Kind::Float, &P::EXIF_SHUTTERSPEEDVALUE},
    Keyword{"EXIF_APERTUREVALUE", Kind::Float, &P::EXIF_APERTUREVALUE},
    Keyword{"EXIF_BRIGHTNESSVALUE", Kind::Float, &P::EXIF_BRIGHTNESSVALUE},
    Keyword{"EXIF_EXPOSUREBIASVALUE", Kind::Float, &P::EXIF_EXPOSUREBIASVALUE},
    Keyword{"EXIF_MAXAPERTUREVALUE", Kind::Float, &P::EXIF_MAXAPERTUREVALUE},
    Keyword{"EXIF_SUBJECTDISTANCE", Kind::Float, &P::EXIF_SUBJECTDISTANCE},
    Keyword{"EXIF_METERINGMODE", Kind::Int, &P::EXIF_METERINGMODE},
    Keyword{"EXIF_LIGHTSOURCE", Kind::Int, &P::EXIF_LIGHTSOURCE},
    Keyword{"EXIF_FLASH", Kind::Int, &P::EXIF_FLASH},
    Keyword{"EXIF_FOCALLENGTH", Kind::Float, &P::EXIF_FOCALLENGTH},
    Keyword{"EXIF_SUBSECTIME", Kind::String, &P::EXIF_SUBSECTIME},
    Keyword{"EXIF_SUBSECTIMEORIGINAL", Kind::String, &P::EXIF_SUBSECTIMEORIGINAL},
    Keyword{"EXIF_SUBSECTIMEDIGITIZED", Kind::String, &P::EXIF_SUBSECTIMEDIGITIZED},
    Keyword{"EXIF_FLASHPIXVERSION", Kind::String, &P::EXIF_FLASHPIXVERSION},
    Keyword{"EXIF_COLORSPACE", Kind::Int, &P::EXIF_COLORSPACE},
    Keyword{"EXIF_EXIFIMAGEWIDTH", Kind::Int, &P::EXIF_EXIFIMAGEWIDTH},
    Keyword{"EXIF_EXIFIMAGEHEIGHT", Kind::Int, &P::EXIF_EXIFIMAGEHEIGHT},
    Keyword{"EXIF_RELATEDSOUNDFILE", Kind::String, &P::EXIF_RELATEDSOUNDFILE},
    Keyword{"EXIF_FOCALPLANEXRESOLUTION", Kind::Float, &P::EXIF_FOCALPLANEXRESOLUTION},
    Keyword{"EXIF_FOCALPLANEYRESOLUTION", Kind::Float, &P::EXIF_FOCALPLANEYRESOLUTION},
    Keyword{"EXIF_FOCALPLANERESOLUTIONUNIT", Kind::Int, &P::EXIF_FOCALPLANERESOLUTIONUNIT},
    Keyword{"EXIF_EXPOSUREINDEX", Kind::Float, &P::EXIF_EXPOSUREINDEX},
    Keyword{"EXIF_SENSINGMETHOD", Kind::Int, &P::EXIF_SENSINGMETHOD},
    Keyword{"EXIF_FILESOURCE", Kind::Int, &P::EXIF_FILESOURCE},
    Keyword{"EXIF_SCENETYPE", Kind::Int, &P::EXIF_SCENETYPE},
    Keyword{"EXIF_USERCOMMENT", Kind::String, &P::EXIF_USERCOMMENT},
    Keyword{"EXIF_USERCOMMENTCODE", Kind::String, &P::EXIF_USERCOMMENTCODE},
    Keyword{"RAW_HALFSIZE", Kind::Bool, &P::RAW_HALFSIZE},
    Keyword{"RAW_GAMMA", Kind::Float, &P::RAW_GAMMA},
    Keyword{"RAW_BRIGHT", Kind::Float, &P::RAW_BRIGHT},
    Keyword{"RAW_REDSCALE", Kind::Float, &P::RAW_REDSCALE},
    Keyword{"RAW_BLUESCALE", Kind::Float, &P::RAW_BLUESCALE},
    Keyword{"RAW_QUICKINTERPOLATE", Kind::Bool, &P::RAW_QUICKINTERPOLATE},
    Keyword{"RAW_USEAUTOWB", Kind::Bool, &P::RAW_USEAUTOWB},
    Keyword{"RAW_USECAMERAWB", Kind::Bool, &P::RAW_USECAMERAWB},
    Keyword{"RAW_FOURCOLORRGB", Kind::Bool, &P::RAW_FOURCOLORRGB},
    Keyword{"RAW_CAMERA", Kind::String, &P::RAW_CAMERA},
    Keyword{"RAW_GETEXIFTHUMBNAIL", Kind::Bool, &P::RAW_GETEXIFTHUMBNAIL, 0, &P::SetGetThumbnail},
    Keyword{"RAW_AUTOADJUSTCOLORS", Kind::Bool, &P::RAW_AUTOADJUSTCOLORS},
    Keyword{"MEDIAFILE_FRAMECOUNT", Kind::Int, &P::MEDIAFILE_FRAMECOUNT},
    Keyword{"MEDIAFILE_FRAMEDELAYTIME", Kind::Int, &P::MEDIAFILE_FRAMEDELAYTIME},
    Keyword{"IMAGEINDEX", Kind::Int, &P::IMAGEINDEX, 0, &P::SetImageIndex},
    Keyword{"IMAGECOUNT", Kind::Int, &P::IMAGECOUNT, 0, &P::SetImageCount},
    Keyword{"GETTHUMBNAIL", Kind::Bool, &P::GETTHUMBNAIL, 0, &P::SetGetThumbnail},
    Keyword{"XMP_INFO", Kind::String, &P::XMP_INFO},
};
// The array takes its length from the rows, so this stops the build when a row is lost or added by
// accident. Adjust the number together with the table.
static_assert(kKeywords.size() == 179);

// Has to equal the name in the COLORMAPITEM row: FindKeyword matches that row against this
// constant and not against the row's own name.
constexpr std::string_view kColorMapItem = "COLORMAPITEM";

// Walks the table in order and returns the first match, a pointer into the constant table that
// stays valid for the whole run, or nullptr for an unknown keyword.
const Keyword* FindKeyword(std::string_view keyword)
{
    for (const auto& k : kKeywords) {
        // This keyword carries its index behind the name, so only the beginning is compared:
        // "COLORMAPITEM12" and a bare "ColorMapItem" both match. Any other row needs the full
        // name.
        if (k.kind == Kind::ColorMapItem) {
            // A match promises at least as many characters as the prefix has. ColorMapIndex relies
            // on that, since substr throws when its start lies beyond the end.
            if (keyword.size() >= kColorMapItem.size() && EqualNoCase(keyword.substr(0, kColorMapItem.size()), kColorMapItem))
                return &k;
        } else if (EqualNoCase(keyword, k.name)) {
            return &k;
        }
    }
    return nullptr;
}

// The palette index named after the prefix, or -1 when it is outside the stored palette.
int32_t ColorMapIndex(const TIOParamsVals& params, std::string_view keyword)
{
    // "COLORMAPITEM12" leaves "12" after the prefix. A bare prefix, or a tail that is no integer,
    // counts as index 0.
    const int32_t index = ParseInt(keyword.substr(kColorMapItem.size())).value_or(0);
    // The count and the vector are separate members, so the smaller one is the limit. With no
    // palette held the limit is 0 and every index gives -1.
    const int32_t held = std::min<int32_t>(params.COLORMAPCOUNT, static_cast<int32_t>(params.StoredPalette.size()));
    return index >= 0 && index < held ? index : -1;
}

}  // namespace

// Drops the bytes 0 to 31 and 127, tabs and line breaks included, and keeps the rest in order.
// Keywords and written values both pass through it, so a stray line break around a keyword does
// not stop it from matching.
std::string IEStripControlChars(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 128 up would be negative and fail the test below; the
        // cast keeps them, and with them multi-byte UTF-8 characters.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127)
            result.push_back(c);
    }
    return result;
}

// Accepts "1", "TRUE" and "T", the words in either case. There is no trimming and no error: other
// text, " 1" or "yes" for example, reads as false.
bool IEReadBoolParam(const std::string& text)
{
    return text == "1" || EqualNoCase(text, "TRUE") || EqualNoCase(text, "T");
}

// Writes the short form that IEReadBoolParam accepts, so a value survives being read out and
// written back.
std::string IEWriteBoolParam(bool value) { return value ? "1" : "0"; }

// Red comes first in the text whatever the member order of TRGB. to_string widens each component
// to an integer, so 65 becomes "65" and not the letter A.
std::string IEColorToParamText(const TRGB& colour)
{
    return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
}

// Reads up to three comma-separated numbers and never fails: components that are left out or
// unreadable become 0, and text after a third comma is ignored. "255, 128" gives red 255, green
// 128 and blue 0.
TRGB IEParamTextToColor(const std::string& text)
{
    uint8_t rgb[3] = {0, 0, 0};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // ParseInt refuses trailing blanks and leading tabs, hence the trim for text such as "10 ,
        // 20". The cast keeps the low 8 bits, so 256 becomes 0 and -1 becomes 255.
        rgb[i] = static_cast<uint8_t>(ParseInt(TrimBlanks(piece)).value_or(0));
        // Ends the loop after the last piece. Going on would add 1 to npos, which wraps to 0 and
        // removes nothing, so the same piece would be read again: "7" would become 7,7,7.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // The numbers were read in the order red, green, blue and are handed over in reverse. This
    // positional list depends on the order in which TRGB declares its members.
    return TRGB{rgb[2], rgb[1], rgb[0]};
}

// Finds the keyword's row and formats the member it points to. The record is not changed, and an
// unknown keyword is answered with a text instead of an error.
std::string TIOParamsVals::GetParamByKeyword(const std::string& keyword) const
{
    const std::string name = IEStripControlChars(keyword);
    // The row points into the static table, so it does not depend on name; name is still needed
    // below for the palette index.
    const Keyword* k = FindKeyword(name);
    if (k == nullptr)
        return "INVALID PROPERTY";
    switch (k->kind) {
    case Kind::Int:
    case Kind::ReadOnlyInt:
        return std::to_string(this->*std::get<int32_t P::*>(k->field));
    case Kind::Byte:
        return std::to_string(this->*std::get<uint8_t P::*>(k->field));
    case Kind::Bool:
    case Kind::IntFlag:
        return IEWriteBoolParam(this->*std::get<bool P::*>(k->field));
    case Kind::Colour:
        return IEColorToParamText(this->*std::get<TRGB P::*>(k->field));
    case Kind::Float:
        return IEFloatToStrDot(this->*std::get<double P::*>(k->field));
    case Kind::String:
    case Kind::ReadOnlyStr:
        // Returned just as it is held. Control characters are stripped when a value is written by
        // keyword, not here, so text that a loader stored may still contain them.
        return this->*std::get<std::string P::*>(k->field);
    case Kind::Date:
        // A stored day count that DateToText cannot show reads as empty text.
        return DateToText(this->*std::get<double P::*>(k->field));
    case Kind::FileTypeStr:
        return GetParamsText();
    case Kind::ColorMapItem: {
        const int32_t index = ColorMapIndex(*this, name);
        // An index outside the palette gives empty text, which sets it apart from an unknown
        // keyword.
        return index < 0 ? std::string{} : IEColorToParamText(StoredPalette[index]);
    }
    }
    return "INVALID PROPERTY";
}

// The writing counterpart of GetParamByKeyword. Unknown keywords and read-only rows are ignored
// silently, so a caller that must know whether a value arrived has to read it back.
void TIOParamsVals::SetParamByKeyword(const std::string& keyword, const std::string& value)
{
    const std::string name = IEStripControlChars(keyword);
    // The value is cleaned as well as the keyword, so strings lose their tabs and line breaks: a
    // description of two lines is stored as one run of text.
    const std::string text = IEStripControlChars(value);
    const Keyword* k = FindKeyword(name);
    if (k == nullptr)
        return;
    switch (k->kind) {
    case Kind::Int:
    case Kind::Byte: {
        // The default comes from the row, not from the current value: unreadable text for WIDTH
        // stores 1, and for PS_PAPERWIDTH 595.
        const int32_t v = ParseInt(text).value_or(k->def);
        // get_if gives null when the row has no setter of this type. With one, a write to DPIX
        // runs SetDpiX and so changes EXIF_XRESOLUTION too; storing directly would let the two
        // drift apart.
        if (auto* set = std::get_if<void (P::*)(int32_t)>(&k->setter))
            (this->**set)(v);
        else if (k->kind == Kind::Int)
            this->*std::get<int32_t P::*>(k->field) = v;
        else
            this->*std::get<uint8_t P::*>(k->field) = static_cast<uint8_t>(v);
        break;
    }
    case Kind::Bool: {
        const bool v = IEReadBoolParam(text);
        if (auto* set = std::get_if<void (P::*)(bool)>(&k->setter))
            (this->**set)(v);
        else
            this->*std::get<bool P::*>(k->field) = v;
        break;
    }
    case Kind::IntFlag: {
        // Only 0 and 1 carry meaning: "2" leaves the flag as it was, while empty text clears it.
        const auto v = ParseInt(text);
        if (!v || *v == 0)
            this->*std::get<bool P::*>(k->field) = false;
        else if (*v == 1)
            this->*std::get<bool P::*>(k->field) = true;
        break;
    }
    case Kind::Colour:
        this->*std::get<TRGB P::*>(k->field) = IEParamTextToColor(text);
        break;
    case Kind::Float: {
        const double v = IEStrToFloatDef(text, 0);
        // The EXIF resolutions take this path: 72.5 goes to SetEXIF_XResolution, which cuts it to
        // 72 and sets DPIX as well.
        if (auto* set = std::get_if<void (P::*)(double)>(&k->setter))
            (this->**set)(v);
        else
            this->*std::get<double P::*>(k->field) = v;
        break;
    }
    case Kind::String:
        this->*std::get<std::string P::*>(k->field) = text;
        break;
    case Kind::Date:
        // The field changes only after the whole date has been checked, so a bad date keeps the
        // old one.
        if (auto d = TextToDate(text))
            this->*std::get<double P::*>(k->field) = *d;
        break;
    case Kind::ColorMapItem: {
        const int32_t index = ColorMapIndex(*this, name);
        // A write can replace a held colour but never lengthens the palette; an index outside it
        // is dropped.
        if (index >= 0)
            StoredPalette[index] = IEParamTextToColor(text);
        break;
    }
    // These kinds are named instead of being left to a default label, so a compiler that checks
    // switches over enums can point out a new Kind without a case.
    case Kind::ReadOnlyInt:
    case Kind::ReadOnlyStr:
    case Kind::FileTypeStr:
        break;
    }
}
