// Keyword access to the parameter record: every keyword reaches its own field in its text form,
// bad text falls back as documented, and colour-map indexes are checked.
#include "imaging/TIOParamsVals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace keywords_test {

namespace {

// The cast through unsigned char matters because std::tolower is undefined for negative char
// values.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Keywords grouped by text form; each group's members are plain fields with no coupling.
const std::vector<std::string> kPlainInts = {
    "BITSPERSAMPLE", "SAMPLESPERPIXEL", "WIDTH", "HEIGHT", "TIFF_JPEGQUALITY", "TIFF_ZIPCOMPRESSION",
    "TIFF_PLANARCONF", "TIFF_XPOS", "TIFF_YPOS", "TIFF_PAGENUMBER", "TIFF_PAGECOUNT", "TIFF_FILLORDER",
    "GIF_XPOS", "GIF_YPOS", "GIF_DELAYTIME", "GIF_WINWIDTH", "GIF_WINHEIGHT", "GIF_RATIO", "JPEG_QUALITY",
    "JPEG_SamplingH", "JPEG_SamplingV", "JPEG_SMOOTH", "PCX_VERSION", "CUR_XHOTSPOT", "CUR_YHOTSPOT",
    "PNG_COMPRESSION", "TGA_XPOS", "TGA_YPOS", "PS_PAPERWIDTH", "PS_PAPERHEIGHT", "PDF_PAPERWIDTH",
    "PDF_PAPERHEIGHT", "PDF_TOBREL_QUALITY", "PDF_TOBREL_PAGESIZE", "PDF_TOBREL_TOP", "PDF_TOBREL_BOTTOM",
    "PDF_TOBREL_LEFT", "PDF_TOBREL_RIGHT", "EXIF_FocalLengthIn35mmFilm", "EXIF_RESOLUTIONUNIT",
    "EXIF_EXPOSUREPROGRAM", "EXIF_METERINGMODE", "EXIF_LIGHTSOURCE", "EXIF_FLASH", "EXIF_COLORSPACE",
    "EXIF_EXIFIMAGEWIDTH", "EXIF_EXIFIMAGEHEIGHT", "EXIF_FOCALPLANERESOLUTIONUNIT", "EXIF_SENSINGMETHOD",
    "EXIF_FILESOURCE", "EXIF_SCENETYPE", "MEDIAFILE_FRAMECOUNT", "MEDIAFILE_FRAMEDELAYTIME"};
// These fields keep only 8 bits, so the round trip test gives them values from 100 to 114, which
// fit and stay distinct.
const std::vector<std::string> kBytes = {
    "TIFF_COMPRESSION", "TIFF_PHOTOMETINTEPRET", "TIFF_JPEGCOLORSPACE", "JPEG_COLORSPACE", "JPEG_DCTMETHOD",
    "JPEG_CROMASUBSAMPLING", "JPEG_SCALE", "PCX_COMPRESSION", "BMP_VERSION", "BMP_COMPRESSION", "PNG_FILTER",
    "J2000_COLORSPACE", "J2000_SCALABLEBY", "PS_COMPRESSION", "PDF_COMPRESSION"};
// These are read as boolean text, so TRUE and T switch them on as well as 1. The integer flags in
// the next group do not accept such words.
const std::vector<std::string> kPlainBools = {
    "JPEG_ENABLEADJUSTORIENTATION", "PDF_TOBREL_ADVANCEDOPTIONS", "PDF_TOBREL_GRAY", "PDF_TOBREL_PAGECENTERED",
    "PDF_Tobrel_Landscape", "PDF_TOBREL_SHOWPAGEN", "PDF_TOBREL_SHOWDATE", "PDF_TOBREL_SHOWTIME", "EXIF_HASEXIF",
    "RAW_HALFSIZE", "RAW_QUICKINTERPOLATE", "RAW_USEAUTOWB", "RAW_USECAMERAWB", "RAW_FOURCOLORRGB",
    "RAW_AUTOADJUSTCOLORS"};
// The text is parsed as an integer first, so the word TRUE counts as bad input and gives False.
const std::vector<std::string> kIntFlags = {"GIF_TRANSPARENT", "GIF_INTERLACED", "JPEG_OPTIMALHUFFMAN",
                                            "JPEG_PROGRESSIVE", "PNG_INTERLACED", "TGA_COMPRESSED", "TGA_GRAYLEVEL"};
// The text form is red, green, blue, the reverse of the field order in TRGB.
const std::vector<std::string> kColours = {"GIF_TRANSPCOLOR", "GIF_BACKGROUND", "ICO_BACKGROUND",
                                           "CUR_BACKGROUND", "PNG_BACKGROUND", "TGA_BACKGROUND"};
const std::vector<std::string> kFloats = {
    "TGA_ASPECTRATIO", "TGA_GAMMA", "J2000_RATE", "EXIF_GPSLatitudeDegrees", "EXIF_GPSLatitudeMinutes",
    "EXIF_GPSLatitudeSeconds", "EXIF_GPSLongitudeDegrees", "EXIF_GPSLongitudeMinutes", "EXIF_GPSLongitudeSeconds",
    "EXIF_EXPOSURETIME", "EXIF_FNUMBER", "EXIF_COMPRESSEDBITSPERPIXEL", "EXIF_SHUTTERSPEEDVALUE",
    "EXIF_APERTUREVALUE", "EXIF_BRIGHTNESSVALUE", "EXIF_EXPOSUREBIASVALUE", "EXIF_MAXAPERTUREVALUE",
    "EXIF_SUBJECTDISTANCE", "EXIF_FOCALLENGTH", "EXIF_FOCALPLANEXRESOLUTION", "EXIF_FOCALPLANEYRESOLUTION",
    "EXIF_EXPOSUREINDEX", "RAW_GAMMA", "RAW_BRIGHT", "RAW_REDSCALE", "RAW_BLUESCALE"};
const std::vector<std::string> kStrings = {
    "TIFF_DOCUMENTNAME", "TIFF_IMAGEDESCRIPTION", "TIFF_PAGENAME", "GIF_VERSION", "TGA_DESCRIPTOR", "TGA_AUTHOR",
    "TGA_IMAGENAME", "PS_TITLE", "PDF_TITLE", "PDF_AUTHOR", "PDF_SUBJECT", "PDF_KEYWORDS", "PDF_CREATOR",
    "PDF_PRODUCER", "EXIF_IMAGEDESCRIPTION", "EXIF_GPSLatitudeRef", "EXIF_GPSLongitudeRef", "EXIF_MAKE",
    "EXIF_MODEL", "EXIF_SOFTWARE", "EXIF_DATETIME", "EXIF_COPYRIGHT", "EXIF_EXIFVERSION", "EXIF_DATETIMEORIGINAL",
    "EXIF_DATETIMEDIGITIZED", "EXIF_SUBSECTIME", "EXIF_SUBSECTIMEORIGINAL", "EXIF_SUBSECTIMEDIGITIZED",
    "EXIF_FLASHPIXVERSION", "EXIF_RELATEDSOUNDFILE", "EXIF_USERCOMMENT", "EXIF_USERCOMMENTCODE", "RAW_CAMERA",
    "XMP_INFO"};
// Keywords that write through a coupled setter or are read-only; tested on their own below.
const std::vector<std::string> kSpecial = {
    "FILENAME", "FILETYPESTR", "FILETYPE", "DPIX", "DPIY", "COLORMAPITEM", "COLORMAPCOUNT", "TIFF_IMAGEINDEX",
    "TIFF_IMAGECOUNT", "DCX_IMAGEINDEX", "GIF_IMAGEINDEX", "GIF_IMAGECOUNT", "JPEG_GETEXIFTHUMBNAIL",
    "ICO_IMAGEINDEX", "CUR_IMAGEINDEX", "TGA_DATE", "EXIF_ORIENTATION", "EXIF_XRESOLUTION", "EXIF_YRESOLUTION",
    "RAW_GETEXIFTHUMBNAIL", "IMAGEINDEX", "IMAGECOUNT", "GETTHUMBNAIL"};

// The order of the groups matters to ChangeEveryKeyword: the special keywords come last, and
// within them the coupled IMAGECOUNT follows the read-only counts that it also changes.
std::vector<std::string> AllKeywords()
{
    std::vector<std::string> all;
    for (const auto* group : {&kPlainInts, &kBytes, &kPlainBools, &kIntFlags, &kColours, &kFloats, &kStrings, &kSpecial})
        all.insert(all.end(), group->begin(), group->end());
    return all;
}

TEST(Keywords, EveryKeywordIsKnownInAnyCase)
{
    const auto all = AllKeywords();
    // A keyword added to the record has to be put in one of the groups and this total raised, or
    // the tests that walk all keywords will not cover it.
    ASSERT_EQ(all.size(), 179u);
    TIOParamsVals p;
    for (const auto& k : all) {
        SCOPED_TRACE(k);
        const std::string upper = p.GetParamByKeyword(k);
        EXPECT_NE(upper, "INVALID PROPERTY");
        // Comparing the two reads proves only that case is ignored. Whether the value comes from
        // the right field is left to the round trip test.
        EXPECT_EQ(p.GetParamByKeyword(Lower(k)), upper);
    }
    EXPECT_EQ(p.GetParamByKeyword("NO_SUCH_KEYWORD"), "INVALID PROPERTY");
    EXPECT_EQ(p.GetParamByKeyword(""), "INVALID PROPERTY");
    // Names must match as a whole. COLORMAPITEM is the exception, since it takes an index as a
    // suffix.
    EXPECT_EQ(p.GetParamByKeyword("JPEG_QUALITYX"), "INVALID PROPERTY");
    p.SetParamByKeyword("NO_SUCH_KEYWORD", "5");  // ignored without a report
}

// Each member of a group gets a distinct value; reading all back shows every keyword has a
// field of its own of the right type.
TEST(Keywords, PlainFieldsRoundTripIndependently)
{
    // All groups are written before anything is read back. If two keywords shared a field, the
    // later write would overwrite the earlier value and the read would show it.
    TIOParamsVals p;
    // Values from -1000 downwards also prove that these fields are signed and wider than a byte.
    for (size_t i = 0; i < kPlainInts.size(); ++i)
        p.SetParamByKeyword(kPlainInts[i], std::to_string(-1000 - static_cast<int>(i)));
    for (size_t i = 0; i < kBytes.size(); ++i)
        p.SetParamByKeyword(Lower(kBytes[i]), std::to_string(100 + i));
    // A fraction of .25 is exact in binary, so the text can be compared without any rounding
    // tolerance.
    for (size_t i = 0; i < kFloats.size(); ++i)
        p.SetParamByKeyword(kFloats[i], std::to_string(i) + ".25");
    for (size_t i = 0; i < kStrings.size(); ++i)
        p.SetParamByKeyword(kStrings[i], "text " + std::to_string(i));
    // Only the red part differs between keywords; the fixed 2 and 3 show that green and blue keep
    // their places.
    for (size_t i = 0; i < kColours.size(); ++i)
        p.SetParamByKeyword(kColours[i], std::to_string(i) + ",2,3");

    for (size_t i = 0; i < kPlainInts.size(); ++i) {
        EXPECT_EQ(p.GetParamByKeyword(kPlainInts[i]), std::to_string(-1000 - static_cast<int>(i))) << kPlainInts[i];
    }
    for (size_t i = 0; i < kBytes.size(); ++i) {
        EXPECT_EQ(p.GetParamByKeyword(kBytes[i]), std::to_string(100 + i)) << kBytes[i];
    }
    for (size_t i = 0; i < kFloats.size(); ++i) {
        EXPECT_EQ(p.GetParamByKeyword(kFloats[i]), std::to_string(i) + ".25") << kFloats[i];
    }
    for (size_t i = 0; i < kStrings.size(); ++i) {
        EXPECT_EQ(p.GetParamByKeyword(kStrings[i]), "text " + std::to_string(i)) << kStrings[i];
    }
    for (size_t i = 0; i < kColours.size(); ++i) {
        EXPECT_EQ(p.GetParamByKeyword(kColours[i]), std::to_string(i) + ",2,3") << kColours[i];
    }

    // Booleans: one set at a time, all others must keep their value.
    for (const auto* group : {&kPlainBools, &kIntFlags}) {
        // Some flags may start out as true, so the whole group is cleared before the one-at-a-time
        // pass.
        for (const auto& k : *group) {
            p.SetParamByKeyword(k, "0");
            EXPECT_EQ(p.GetParamByKeyword(k), "0") << k;
        }
        // With exactly one flag on, each other flag in the group must read 0. Two keywords bound
        // to the same field would both read 1.
        for (const auto& k : *group) {
            p.SetParamByKeyword(k, "1");
            for (const auto& other : *group) {
                EXPECT_EQ(p.GetParamByKeyword(other), other == k ? "1" : "0") << k << " vs " << other;
            }
            // Cleared again so that the next round also starts with the whole group off.
            p.SetParamByKeyword(k, "0");
        }
    }
}

// Moves every writable keyword off its default; returns the keywords that moved.
std::vector<std::string> ChangeEveryKeyword(TIOParamsVals& p)
{
    // An untouched record supplies the defaults to compare with, so no table of default values is
    // needed here.
    const TIOParamsVals fresh;
    std::vector<std::string> changed;
    for (const auto& k : AllKeywords()) {
        // The first candidate that makes a difference is kept. "7" moves most numbers, "0" and "1"
        // cover flags with either default, and the date is for TGA_DATE, which ignores text that
        // is not a date.
        for (const char* candidate : {"7", "0", "1", "2001-01-01"}) {
            p.SetParamByKeyword(k, candidate);
            // The comparison is with the default and not with the value before the write, so a
            // coupled keyword already moved by another one still counts as changed.
            if (p.GetParamByKeyword(k) != fresh.GetParamByKeyword(k)) {
                changed.push_back(k);
                break;
            }
        }
    }
    return changed;
}

TEST(Keywords, AssignAndSetDefaultParamsCoverEveryKeywordField)
{
    TIOParamsVals p;
    // The seven that stay are FILENAME, FILETYPE, FILETYPESTR, COLORMAPCOUNT, TIFF_IMAGECOUNT,
    // GIF_IMAGECOUNT and COLORMAPITEM, the last because there is no palette. The two image counts
    // do change later, through IMAGECOUNT, but by then they have been tested.
    const auto changed = ChangeEveryKeyword(p);
    // Everything but the read-only keywords and the colour-map item moves.
    EXPECT_EQ(changed.size(), AllKeywords().size() - 7);

    TIOParamsVals copy;
    copy.Assign(p);
    for (const auto& k : AllKeywords()) {
        // Assign leaves out the two media values, so the copy still has their initial 0 although
        // the source holds 7.
        const bool notCarried = k == "MEDIAFILE_FRAMECOUNT" || k == "MEDIAFILE_FRAMEDELAYTIME";
        EXPECT_EQ(copy.GetParamByKeyword(k), notCarried ? "0" : p.GetParamByKeyword(k)) << k;
    }

    const TIOParamsVals fresh;
    // The reset acts on the record in which every writable keyword was moved, so a field forgotten
    // by SetDefaultParams shows up as a difference from the fresh record.
    p.SetDefaultParams();
    for (const auto& k : AllKeywords()) {
        // Without an owner the size and resolution are left; the media counts are never reset.
        const bool kept = k == "WIDTH" || k == "HEIGHT" || k == "DPIX" || k == "DPIY" ||
                          k == "MEDIAFILE_FRAMECOUNT" || k == "MEDIAFILE_FRAMEDELAYTIME";
        // The kept fields read 7 because that was the first candidate and it already differed from
        // their defaults.
        EXPECT_EQ(p.GetParamByKeyword(k), kept ? "7" : fresh.GetParamByKeyword(k)) << k;
    }
}

TEST(Keywords, MixedCaseAndControlCharactersReachTheField)
{
    TIOParamsVals p;
    p.SetParamByKeyword("jpeg_samplingh", "2");
    EXPECT_EQ(p.JPEG_SamplingH, 2);
    p.SetParamByKeyword("Jpeg_SamplingH", "3");
    EXPECT_EQ(p.JPEG_SamplingH, 3);
    p.SetParamByKeyword("exif_gpslatitudedegrees", "45.5");
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees, 45.5);
    // Control characters are removed from the keyword and the text before either is interpreted,
    // so 6, tab, 7 becomes the number 67.
    p.SetParamByKeyword("JPEG_\tQUA\nLITY\r", "6\t7");
    EXPECT_EQ(p.JPEG_QUALITY, 67);
    EXPECT_EQ(p.GetParamByKeyword("\x7f" "JPEG_QUALITY\x01"), "67");
}

// One write and the read that follows it. A case may depend on those before it, since the record
// is not renewed between them.
struct WriteCase {
    const char* keyword;
    const char* text;
    const char* expected;  // read back after writing
};

TEST(Keywords, TextFormsAndFallbacks)
{
    const WriteCase cases[] = {
        // integers: bad text gives the keyword's default
        {"SAMPLESPERPIXEL", "abc", "8"},
        {"BITSPERSAMPLE", "", "8"},
        {"WIDTH", "x", "1"},
        {"HEIGHT", "12.5", "1"},
        {"PS_PAPERWIDTH", "", "595"},
        {"PDF_PAPERWIDTH", "wide", "595"},
        {"PS_PAPERHEIGHT", "", "842"},
        {"PDF_PAPERHEIGHT", "", "842"},
        {"PDF_TOBREL_PAGESIZE", "?", "2"},
        {"PDF_TOBREL_LEFT", "?", "300"},
        {"TIFF_FILLORDER", "?", "1"},
        {"JPEG_CROMASUBSAMPLING", "?", "1"},
        {"PNG_COMPRESSION", "?", "1"},
        {"EXIF_FocalLengthIn35mmFilm", "?", "-1"},
        {"JPEG_QUALITY", "?", "0"},
        {"JPEG_QUALITY", "99999999999", "0"},  // beyond 32 bits
        {"JPEG_QUALITY", " 75", "75"},
        {"JPEG_QUALITY", "-3", "-3"},
        // byte fields keep the low 8 bits
        {"TIFF_COMPRESSION", "261", "5"},
        {"BMP_VERSION", "-1", "255"},
        // booleans through IEReadBoolParam
        {"EXIF_HASEXIF", "true", "1"},
        {"EXIF_HASEXIF", "no", "0"},
        {"EXIF_HASEXIF", "T", "1"},
        {"EXIF_HASEXIF", "yes", "0"},
        {"RAW_HALFSIZE", "1", "1"},
        {"RAW_HALFSIZE", "2", "0"},
        // integer-written flags: the text TRUE is no integer, so False
        {"JPEG_PROGRESSIVE", "1", "1"},
        {"JPEG_PROGRESSIVE", "TRUE", "0"},
        {"GIF_INTERLACED", "1", "1"},
        {"GIF_INTERLACED", "2", "1"},
        {"GIF_INTERLACED", "0", "0"},
        {"GIF_INTERLACED", "2", "0"},
        // colours: red, green, blue; pieces trimmed, extra pieces ignored, low 8 bits
        {"PNG_BACKGROUND", " 10 , 20 , 30 , 40 ", "10,20,30"},
        {"PNG_BACKGROUND", "300", "44,0,0"},
        {"PNG_BACKGROUND", "a,5", "0,5,0"},
        {"PNG_BACKGROUND", "", "0,0,0"},
        // floats: either decimal separator, 15 significant digits, no trailing zeros
        {"RAW_GAMMA", "0,45", "0.45"},
        {"RAW_GAMMA", "not a number", "0"},
        {"RAW_GAMMA", "1.0", "1"},
        {"RAW_GAMMA", "2.2", "2.2"},
        {"RAW_GAMMA", "0.333333333333333333", "0.333333333333333"},
        {"RAW_GAMMA", "1e-5", "1E-5"},
        {"RAW_GAMMA", "-2.5e20", "-2.5E20"},
        // strings as they are (control characters stripped)
        {"PDF_TITLE", "A \"title\", with, commas", "A \"title\", with, commas"},
        {"PDF_TITLE", "two\nlines", "twolines"},
        // dates yyyy-mm-dd; bad text keeps the field
        {"TGA_DATE", "2024-02-29", "2024-02-29"},
        {"TGA_DATE", "2023-02-29", "2024-02-29"},
        {"TGA_DATE", "yesterday", "2024-02-29"},
        {"TGA_DATE", "1899-12-30", "1899-12-30"},
        {"TGA_DATE", "1800-1-2", "1800-01-02"},
        // read-only keywords ignore writes
        {"FILETYPE", "3", "0"},
        {"FILENAME", "/tmp/x.jpg", ""},
        {"COLORMAPCOUNT", "4", "0"},
        {"TIFF_IMAGECOUNT", "7", "0"},
        {"GIF_IMAGECOUNT", "7", "0"},
    };
    // One record serves all cases, so their order is part of the test. GIF_INTERLACED set to "2"
    // reads 1 after a 1 but 0 after a 0, as that value leaves the flag alone. The bad dates
    // likewise read back the date stored just before them.
    TIOParamsVals p;
    for (const auto& c : cases) {
        p.SetParamByKeyword(c.keyword, c.text);
        EXPECT_EQ(p.GetParamByKeyword(c.keyword), c.expected) << c.keyword << " <- \"" << c.text << "\"";
    }
    // The last date case leaves 1800-01-02 in the field. Day 0 is 1899-12-30, so earlier dates are
    // negative: 36524 days to 1900-01-02, less 3, give 36521.
    EXPECT_DOUBLE_EQ(p.TGA_DATE, -36521.0);  // 1800-01-02 in days from 1899-12-30
}

TEST(Keywords, FloatDefaultsRead)
{
    TIOParamsVals p;
    EXPECT_EQ(p.GetParamByKeyword("TGA_GAMMA"), "2.2");
    EXPECT_EQ(p.GetParamByKeyword("J2000_RATE"), "1");
    EXPECT_EQ(p.GetParamByKeyword("RAW_GAMMA"), "0.6");
    // Setting the field directly shows that the limit of 15 digits is applied when reading, not
    // when text is stored.
    p.TGA_GAMMA = 1.0 / 3.0;
    EXPECT_EQ(p.GetParamByKeyword("TGA_GAMMA"), "0.333333333333333");
}

TEST(Keywords, CoupledSetters)
{
    TIOParamsVals p;
    // Each of the six names must move all six fields, so a loader can use its own format's index
    // whichever keyword was written.
    for (const char* k : {"TIFF_IMAGEINDEX", "DCX_IMAGEINDEX", "GIF_IMAGEINDEX", "ICO_IMAGEINDEX", "CUR_IMAGEINDEX",
                          "IMAGEINDEX"}) {
        SCOPED_TRACE(k);
        p.SetParamByKeyword(k, "3");
        for (int32_t v : {p.IMAGEINDEX, p.TIFF_IMAGEINDEX, p.DCX_IMAGEINDEX, p.GIF_IMAGEINDEX, p.ICO_IMAGEINDEX,
                          p.CUR_IMAGEINDEX})
            EXPECT_EQ(v, 3);
        // Bad text gives index 0 in the coupled fields as well. It also clears them, so the next
        // keyword has to set the 3 itself.
        p.SetParamByKeyword(k, "bad");
        EXPECT_EQ(p.CUR_IMAGEINDEX, 0);
        EXPECT_EQ(p.TIFF_IMAGEINDEX, 0);
    }

    // The count of a single format is read-only, while the general IMAGECOUNT is writable and
    // passes its value on to the format counts, AviFrameTotal and the media frame count.
    p.SetParamByKeyword("TIFF_IMAGECOUNT", "9");
    EXPECT_EQ(p.TIFF_IMAGECOUNT, 0);
    p.SetParamByKeyword("IMAGECOUNT", "4");
    for (int32_t v : {p.IMAGECOUNT, p.TIFF_IMAGECOUNT, p.AviFrameTotal, p.GIF_IMAGECOUNT, p.MEDIAFILE_FRAMECOUNT})
        EXPECT_EQ(v, 4);

    for (const char* k : {"GETTHUMBNAIL", "JPEG_GETEXIFTHUMBNAIL", "RAW_GETEXIFTHUMBNAIL"}) {
        SCOPED_TRACE(k);
        p.SetParamByKeyword(k, "true");
        // The three flags act as one switch: writing any of them sets or clears all three.
        EXPECT_TRUE(p.GETTHUMBNAIL && p.JPEG_GETEXIFTHUMBNAIL && p.RAW_GETEXIFTHUMBNAIL);
        EXPECT_EQ(p.GetParamByKeyword(k), "1");
        p.SetParamByKeyword(k, "0");
        EXPECT_FALSE(p.GETTHUMBNAIL || p.JPEG_GETEXIFTHUMBNAIL || p.RAW_GETEXIFTHUMBNAIL);
    }

    p.SetParamByKeyword("EXIF_ORIENTATION", "6");
    EXPECT_EQ(p.EXIF_ORIENTATION, 6);
    // The EXIF orientation and the TIFF orientation code are kept equal by the setter. Assigning
    // one of the fields directly would bypass that.
    EXPECT_EQ(p.TiffOrientationCode, 6);

    p.SetParamByKeyword("DPIX", "150");
    EXPECT_EQ(p.DPIX, 150);
    // The resolution is held twice, as a whole number and as an EXIF value, and the keyword setter
    // updates both.
    EXPECT_DOUBLE_EQ(p.EXIF_XRESOLUTION, 150.0);
    // Text that is no number gives the fallback 1, not 0, and the EXIF value follows it.
    p.SetParamByKeyword("DPIY", "none");
    EXPECT_EQ(p.DPIY, 1);
    EXPECT_DOUBLE_EQ(p.EXIF_YRESOLUTION, 1.0);

    // Writing the EXIF value runs the coupling the other way. 299.9 is cut to 299, and the EXIF
    // field itself then reads 299, so the fraction is lost on both sides.
    p.SetParamByKeyword("EXIF_XRESOLUTION", "299.9");
    EXPECT_EQ(p.DPIX, 299);
    EXPECT_EQ(p.GetParamByKeyword("EXIF_XRESOLUTION"), "299");
    // The comma is taken as a decimal separator: 72.5, which is cut to 72.
    p.SetParamByKeyword("EXIF_YRESOLUTION", "72,5");
    EXPECT_EQ(p.DPIY, 72);
    p.SetParamByKeyword("EXIF_YRESOLUTION", "1e300");  // saturates instead of overflowing
    EXPECT_EQ(p.DPIY, 2147483647);
}

TEST(Keywords, ColorMapItemIsIndexChecked)
{
    TIOParamsVals p;
    // Without a palette even entry 0 is out of range, and reading it gives empty text instead of a
    // colour.
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM0"), "");
    p.SetParamByKeyword("COLORMAPITEM0", "1,2,3");  // no palette: ignored
    EXPECT_EQ(p.COLORMAPCOUNT, 0);

    const TRGB palette[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};  // blue, green, red
    p.SetStoredPalette(palette, 4);
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPCOUNT"), "4");
    // Entry 2 is stored as blue 7, green 8, red 9, and the text lists red first, hence 9,8,7.
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM2"), "9,8,7");
    EXPECT_EQ(p.GetParamByKeyword("colormapitem3"), "12,11,10");
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM"), "3,2,1");     // no index: entry 0
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEMx"), "3,2,1");    // bad index: entry 0
    // Four entries make 3 the last valid index. A number that parses but lies outside the range
    // gives empty text, unlike an unreadable index, which falls back to entry 0.
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM4"), "");
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM-1"), "");
    // Too large for 32 bits, so it counts as an unreadable index and not as one out of range: the
    // result is entry 0.
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM99999999999"), "3,2,1");

    p.SetParamByKeyword("COLORMAPITEM1", "200,100,50");
    // The text 200,100,50 is red first, so 50 lands in the blue field that opens TRGB.
    EXPECT_EQ(p.StoredPalette[1], (TRGB{50, 100, 200}));
    // Writes outside the range are dropped; they neither grow the palette nor change another
    // entry.
    p.SetParamByKeyword("COLORMAPITEM4", "1,1,1");
    p.SetParamByKeyword("COLORMAPITEM-1", "1,1,1");
    EXPECT_EQ(p.StoredPalette.size(), 4u);

    // A count that claims more entries than the palette holds does not reach past it.
    p.COLORMAPCOUNT = 300;
    // Index 5 is below the claimed 300 but beyond the 4 stored entries, so the size of the palette
    // has to be the limit for reads and writes alike.
    EXPECT_EQ(p.GetParamByKeyword("COLORMAPITEM5"), "");
    p.SetParamByKeyword("COLORMAPITEM5", "1,1,1");
    EXPECT_EQ(p.StoredPalette.size(), 4u);
}

TEST(Keywords, FileNameAndTypeTextAreReadOnly)
{
    TIOParamsVals p;
    // Assigned directly because the keyword cannot write this field. The accented letters take
    // several bytes each in UTF-8, and all of them must come through the read unchanged.
    p.FILENAME = "/photos/été.jpg";
    EXPECT_EQ(p.GetParamByKeyword("FILENAME"), "/photos/été.jpg");
    p.SetParamByKeyword("FILETYPESTR", "x");
    // The text is produced by GetParamsText when asked for, so the ignored write cannot leave a
    // trace in it.
    EXPECT_EQ(p.GetParamByKeyword("FILETYPESTR"), p.GetParamsText());
}

TEST(Keywords, HelperTextForms)
{
    // The explicit length of 8 keeps the embedded zero byte in the input. The literal is split
    // because c and d are hex digits and would otherwise extend the escapes before them. Byte 0x80
    // stays, so only values below 0x20 and 0x7F are control characters here.
    EXPECT_EQ(IEStripControlChars(std::string("a\0b\x1f" "c\x7f" "d\x80", 8)), "abcd\x80");
    for (const char* t : {"1", "TRUE", "true", "True", "T", "t"})
        EXPECT_TRUE(IEReadBoolParam(t)) << t;
    // Nothing is trimmed, so a space before or after an accepted word makes it false. Unknown
    // words are false too, without an error.
    for (const char* t : {"", "0", "2", "yes", "TRUE ", " 1", "F"})
        EXPECT_FALSE(IEReadBoolParam(t)) << t;
    EXPECT_EQ(IEWriteBoolParam(true), "1");
    EXPECT_EQ(IEWriteBoolParam(false), "0");
    EXPECT_EQ(IEColorToParamText(TRGB{255, 255, 255}), "255,255,255");
    EXPECT_EQ(IEColorToParamText(TRGB{3, 2, 1}), "1,2,3");
    EXPECT_EQ(IEParamTextToColor("1,2,3"), (TRGB{3, 2, 1}));
    // Each piece keeps its low 8 bits: -1 becomes red 255, 256 becomes green 0, and the unreadable
    // x gives blue 0.
    EXPECT_EQ(IEParamTextToColor("-1,256,x"), (TRGB{0, 0, 255}));
}

}  // namespace

}  // namespace keywords_test
