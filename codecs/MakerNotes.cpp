/*
 * Recognises a camera maker from the first five letters of an EXIF Make text and pairs it with a
 * list of tag names. Each table function builds its list on the first call and then hands out the
 * same object by reference. TmsInfo::Decode chooses among them by maker and, for Nikon and Casio,
 * also by how the note text begins. The walk it then calls has an empty body, so callers see only
 * the return value and MakeUpper.
 */
#include "codecs/MakerNotes.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

// Rows named as given, then "Skip" rows up to the table's length.
std::vector<TTagEntry> NamedRows(size_t rows, std::initializer_list<const char*> names)
{
    // Row order carries the meaning, since the entries get no tag number here. The row count is a
    // minimum: a longer name list would be kept whole.
    std::vector<TTagEntry> table;
    for (const char* n : names) {
        TTagEntry e;
        e.TagName = n;
        e.Description = n;
        table.push_back(std::move(e));
    }
    // Pads the end only. NikonTable2 gives 21 names for 28 rows, so seven "Skip" rows follow.
    while (table.size() < rows) {
        TTagEntry e;
        e.TagName = "Skip";
        e.Description = "Skip";
        table.push_back(std::move(e));
    }
    return table;
}

// The maker-note directory walk. It reads nothing in this system: no maker-note record is made.
void ProcessMakerNote(TImageInfo& /*parent*/, const std::string& /*note*/, const std::vector<TTagEntry>& /*table*/,
                      int32_t /*offset*/)
{
}

}  // namespace

const std::vector<TTagEntry>& NikonTable1()
{
    // The function-local static is built once, even with several threads calling, and lives until
    // the program ends, so callers may keep the reference. The "Skip" between "Focus" and
    // "DigitalZoom" holds a place; removing it would shift the rows after it.
    static const auto t = NamedRows(11, {"FamilyID", "Quality", "ColorMode", "ImageAdjustment", "ISOSpeed",
                                         "WhiteBalance", "Focus", "Skip", "DigitalZoom", "Converter", "Skip"});
    return t;
}

const std::vector<TTagEntry>& NikonTable2()
{
    static const auto t = NamedRows(
        28, {"FamilyID", "ISOSpeed", "ColorMode", "Quality", "WhiteBalance", "ImageSharpening", "FocusMode",
             "FlashSetting", "AutoFlashMode", "WhiteBiasValue", "DigitalZoom", "ImageAdjustment", "Adapter",
             "LensInformation", "ManualFocusDistance", "FocusArea", "Mode", "SceneMode", "HueAdjustment",
             "Saturation", "NoiseReduction"});
    return t;
}

const std::vector<TTagEntry>& OlympusTable()
{
    static const auto t = NamedRows(
        33, {"SpecialMode", "JpegQual", "Macro", "DigiZoom", "Firmware", "PictInfo", "CameraID", "FlashMode",
             "Bracket", "FocusMode", "FocusDistance", "Zoom", "MacroFocus", "Sharpness", "ColorMatrix",
             "BlackLevel", "WhiteBalance", "RedBias", "BlueBias", "SerialNumber", "FlashBias", "Contrast",
             "SharpnessFactor", "ColorControl", "ValidBits", "Coring", "FinalWidth", "FinalHeight",
             "CompressionRatio"});
    return t;
}

const std::vector<TTagEntry>& CasioTable1()
{
    static const auto t = NamedRows(26, {"RecordingMode", "Quality", "FocusingMode", "FlashMode", "FlashIntensity",
                                         "ObjectDistance", "WhiteBalance", "DigitalZoom", "Sharpness", "Contrast",
                                         "Saturation", "CCDSensitivity"});
    return t;
}

const std::vector<TTagEntry>& CasioTable2()
{
    static const auto t = NamedRows(
        45, {"ThumbnailDimensions", "ThumbnailSize", "ThumbnailOffset", "Quality", "ImageSize", "FocusMode",
             "IsoSensitivity", "WhiteBalance", "FocalLength", "Saturation", "Contrast", "Sharpness", "PIM",
             "WhiteBalanceBias", "ObjectDistance", "FlashDistance", "RecordMode", "SelfTimer", "BestshotMode",
             "TimeZone", "CCDSensitivity", "ColorMode", "Enhancement", "Filter"});
    return t;
}

const std::vector<TTagEntry>& FujiTable()
{
    static const auto t = NamedRows(
        18, {"Version", "Quality", "Sharpness", "WhiteBalance", "Color", "Tone", "FlashMode", "FlashStrength",
             "Macro", "Focusmode", "SlowSync", "PictureMode", "ContTake/Bracket", "BlurWarning", "FocusWarning",
             "AEWarning"});
    return t;
}

const std::vector<TTagEntry>& CanonTable()
{
    static const auto t = NamedRows(16, {"ExposureInfo1", "ExposureInfo2", "ImageType", "FirmwareVersion",
                                         "ImageNumber", "OwnerName", "CameraSerialNumber", "CustomFunctions"});
    return t;
}

const std::vector<TTagEntry>& SeikoTable()
{
    // With no names given, all 12 rows are "Skip". The table still counts as found, so Decode
    // returns true for this maker.
    static const auto t = NamedRows(12, {});
    return t;
}

const std::vector<TTagEntry>& SanyoTable()
{
    static const auto t = NamedRows(6, {});
    return t;
}

const std::vector<TTagEntry>& MinoltaTable()
{
    static const auto t = NamedRows(2, {"ModelID", "PIMdata"});
    return t;
}

// NoteOffset is worked out once, from the parent given here. A MakerNotePos of 200 gives 216 for a
// TIFF source and 200 otherwise; a null parent gives 0.
TmsInfo::TmsInfo(bool tiffSource, TImageInfo* parent)
    : TiffSource(tiffSource), ParentInfo(parent),
      NoteOffset(parent != nullptr ? parent->MakerNotePos + (tiffSource ? 16 : 0) : 0)
{
}

bool TmsInfo::Decode(TImageInfo* parent)
{
    // Cleared before any test, so a failed call does not leave the maker of an earlier one behind.
    MakeUpper.clear();
    if (parent == nullptr)
        return false;
    // Five letters are enough to tell the makers apart: "FUJIFILM" becomes "FUJIF". A shorter or
    // empty text is no error here; it simply matches no branch.
    std::string maker = parent->MakeText.substr(0, 5);
    std::transform(maker.begin(), maker.end(), maker.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string& note = parent->MakerNoteRaw;

    // Stays null until a branch matches, which is how an unknown maker is told from a known one.
    const std::vector<TTagEntry>* table = nullptr;
    bool littleEndianWalk = false;
    if (maker == "NIKON") {
        const std::string& model = parent->ModelText;
        // The series letter is looked for after the first space, or at the start when there is
        // none: "NIKON D70" is tested at index 6. A text ending in its only space puts the index
        // at its size, which the bounds test below catches.
        const size_t space = model.find(' ');
        const size_t at = space == std::string::npos ? 0 : space + 1;
        const bool dSeries = at < model.size() && model[at] == 'D';
        // This is a text comparison, which works for four-digit versions: "0220" counts as new,
        // "0210" itself does not. A missing version counts as new.
        const bool newVersion = parent->VersionText > "0210" || parent->VersionText.empty();
        if (newVersion && dSeries && TiffSource)
            table = &NikonTable2();
        else if (note.rfind("Nikon", 0) != 0)
            table = &NikonTable2();
        else
            table = &NikonTable1();
    } else if (maker == "OLYMP") {
        table = &OlympusTable();
    } else if (maker == "CASIO") {
        // The prefix must stand at the very start of the note; rfind with position 0 tests nothing
        // further on.
        table = note.rfind("QVC", 0) == 0 ? &CasioTable2() : &CasioTable1();
    } else if (maker == "FUJIF") {
        table = &FujiTable();
        littleEndianWalk = true;
    } else if (maker == "CANON") {
        table = &CanonTable();
    } else if (maker == "SEIKO") {
        table = &SeikoTable();
    } else if (maker == "SANYO") {
        table = &SanyoTable();
    } else if (maker == "MINOL") {
        table = &MinoltaTable();
    }
    if (table == nullptr)
        return false;

    // Fuji notes are little-endian whatever the block says; the block's order comes back after.
    const bool savedOrder = parent->BigEndianOrder;
    if (littleEndianWalk)
        parent->BigEndianOrder = false;
    // NoteOffset comes from the constructor's parent and the rest from the argument, so both
    // should be the same record.
    ProcessMakerNote(*parent, note, *table, NoteOffset);
    parent->BigEndianOrder = savedOrder;

    // Takes the Make text whole and in its own case, not the five-letter upper-case key used for
    // matching.
    MakeUpper = parent->MakeText;
    return true;
}
