/*
 * Turns the raw bytes of an APP13 segment into a flat list of tag records and lets callers look
 * up, change and extend that list by dataset name. ParseBlock walks the bytes, takes names and
 * limits from the static dataset table, and files each value through AppendByName or AddRecord.
 * The name-based setters share IndexByName for the list and TableRowByName for the table, so a
 * name unknown to both yields -1. ReadFromFile ties this to the owner: it has the owner read the
 * file, then parses the segment the owner kept.
 */
#include "codecs/IptcData.h"

#include "codecs/JpegMetadata.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// True for empty text too, since all_of holds on an empty range. The unsigned char parameter keeps
// bytes from 0x80 up from turning negative and passing as blanks.
bool BlankText(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= 32; });
}

// ValueText is left untouched, so a table row is a template whose copy gets its value later.
TTagEntry DatasetRow(uint16_t record, uint32_t dataset, const char* name, const char* description, int32_t length)
{
    TTagEntry e;
    e.RecordNumber = record;
    e.TagNumber = dataset;
    e.TagName = name;
    e.Description = description;
    e.ByteLength = length;
    return e;
}

// The pointer refers to the static table, which is not changed once built, so it stays valid after
// the call.
const TTagEntry* TableRowByName(const std::string& name)
{
    for (const TTagEntry& r : IptcTagTable())
        if (SameTagName(r.TagName, name))
            return &r;
    return nullptr;
}

// RecordAt hands this out by reference for a bad index, so it has to outlive every call; a local
// object would leave the reference dangling.
const TTagEntry kNoRecord{};

}  // namespace

const std::vector<TTagEntry>& IptcTagTable()
{
    // Built once, on the first call. ParseBlock finds rows by record and dataset number, the
    // setters by name, so both the number pair and the name have to stay unique: each search stops
    // at its first hit.
    static const std::vector<TTagEntry> table = {
        DatasetRow(2, 0, "SKIP", "Record Version", 64),
        DatasetRow(2, 3, "ObjectType", "Object Type Ref", 67),
        DatasetRow(2, 4, "ObjectAttr", "Object Attribute Ref", 67),
        DatasetRow(2, 5, "ObjectName", "Object name", 64),
        DatasetRow(2, 7, "EditStatus", "Edit Status", 64),
        DatasetRow(2, 8, "EditorialUpdate", "Editorial Update", 2),
        DatasetRow(2, 10, "Urgency", "Urgency", 1),
        DatasetRow(2, 12, "SubRef", "Subject Reference", 236),
        DatasetRow(2, 15, "Category", "Category", 3),
        DatasetRow(2, 20, "SuppCategory", "Supplemental category", 32),
        DatasetRow(2, 22, "FixtureID", "Fixture ID", 32),
        DatasetRow(2, 25, "Keywords", "Keywords", 64),
        DatasetRow(2, 26, "ContentLocCode", "Content Location Code", 3),
        DatasetRow(2, 27, "ContentLocName", "Content Location Name", 64),
        DatasetRow(2, 30, "ReleaseDate", "Release Date", 8),
        DatasetRow(2, 35, "ReleaseTime", "Release Time", 11),
        DatasetRow(2, 37, "ExpireDate", "Expiration Date", 8),
        DatasetRow(2, 38, "ExpireTime", "Expiration Time", 11),
        DatasetRow(2, 40, "SpecialInstru", "Special Instructions", 256),
        DatasetRow(2, 42, "ActionAdvised", "Action Advised", 2),
        DatasetRow(2, 45, "RefService", "Reference Service", 10),
        DatasetRow(2, 47, "RefDate", "Reference Date", 8),
        DatasetRow(2, 50, "RefNumber", "Reference Number", 8),
        DatasetRow(2, 55, "DateCreated", "Date created", 8),
        DatasetRow(2, 60, "TimeCreated", "Time created", 11),
        DatasetRow(2, 62, "DigitizeDate", "Digital Creation Date", 8),
        DatasetRow(2, 63, "DigitizeTime", "Digital Creation Time", 11),
        DatasetRow(2, 65, "OriginatingProgram", "Originating Program", 32),
        DatasetRow(2, 70, "ProgramVersion", "Program version", 10),
        DatasetRow(2, 75, "ObjectCycle", "Object Cycle", 1),
        DatasetRow(2, 80, "ByLine", "ByLine", 32),
        DatasetRow(2, 85, "ByLineTitle", "ByLine Title", 32),
        DatasetRow(2, 90, "City", "City", 32),
        DatasetRow(2, 92, "SubLocation", "Sublocation", 32),
        DatasetRow(2, 95, "State", "Province/State", 32),
        DatasetRow(2, 100, "LocationCode", "Country/Primary Location Code", 3),
        DatasetRow(2, 101, "LocationName", "Country/Primary Location Name", 64),
        DatasetRow(2, 103, "TransmissionRef", "Original Transmission Reference", 32),
        DatasetRow(2, 105, "ImageHeadline", "Image headline", 256),
        DatasetRow(2, 110, "ImageCredit", "Image credit", 32),
        DatasetRow(2, 115, "Source", "Source", 32),
        DatasetRow(2, 116, "Copyright", "Copyright Notice", 128),
        DatasetRow(2, 118, "Contact", "Contact", 128),
        DatasetRow(2, 120, "ImageCaption", "Image caption", 2000),
        DatasetRow(2, 122, "ImageCaptionWriter", "Image caption writer", 32),
        DatasetRow(2, 130, "ImageType", "Image type", 2),
        DatasetRow(2, 131, "Orientation", "Image Orientation", 1),
        DatasetRow(2, 135, "LangID", "Language ID", 3),
        DatasetRow(8, 10, "Subfile", "Subfile", 2),
    };
    return table;
}

// The two numbers are the SuppCategory and Keywords rows of the table.
bool IptcRepeatableDataset(uint32_t dataset) { return dataset == 20 || dataset == 25; }

TIPTCdata::TIPTCdata(TimgData* owner) : Owner(owner) {}

int32_t TIPTCdata::IndexByName(const std::string& name) const
{
    for (size_t i = 0; i < Records.size(); ++i)
        if (SameTagName(Records[i].TagName, name))
            return static_cast<int32_t>(i);
    return -1;
}

// Erases the first match and nothing else. Parsing can store several records of one name when the
// dataset is not repeatable; the later ones stay and move down one index.
void TIPTCdata::RemoveByName(const std::string& name)
{
    const int32_t i = IndexByName(name);
    if (i >= 0)
        Records.erase(Records.begin() + i);
}

int32_t TIPTCdata::SetByName(const std::string& name, const std::string& value)
{
    const int32_t i = IndexByName(name);
    if (i >= 0) {
        // An empty value leaves the existing text alone, so this call cannot blank a record. A
        // record that does not exist yet is still appended below, even with an empty value.
        if (!value.empty())
            Records[i].ValueText = value;
        return i;
    }
    const TTagEntry* row = TableRowByName(name);
    if (row == nullptr)
        return -1;
    // A copy, so that the value goes into the list and the shared table row stays a blank
    // template.
    TTagEntry record = *row;
    record.ValueText = value;
    Records.push_back(std::move(record));
    return RecordCount() - 1;
}

int32_t TIPTCdata::AppendByName(const std::string& name, const std::string& value)
{
    const int32_t i = IndexByName(name);
    if (i < 0)
        return SetByName(name, value);
    if (!value.empty()) {
        std::string& text = Records[i].ValueText;
        // Blank text is replaced rather than extended, which avoids a leading comma: "sea" then
        // "sun" gives "sea,sun", while "" then "sun" gives "sun".
        text = BlankText(text) ? value : text + "," + value;
    }
    return i;
}

int32_t TIPTCdata::AddOrAppendByName(const std::string& name, const std::string& value)
{
    const TTagEntry* row = TableRowByName(name);
    if (row == nullptr)
        return -1;
    return IptcRepeatableDataset(row->TagNumber) ? AppendByName(name, value) : SetByName(name, value);
}

std::string TIPTCdata::TextByName(const std::string& name, const std::string& defaultText) const
{
    const int32_t i = IndexByName(name);
    return i >= 0 ? Records[i].ValueText : defaultText;
}

bool TIPTCdata::ReadFromFile(const std::filesystem::path& fileName)
{
    // Cleared before anything can fail, so a missing owner or segment leaves an empty list and a
    // false result, not the records of an earlier file.
    Clear();
    if (Owner == nullptr)
        return false;
    // Reading resets the owner, which frees the holder it owns: when that holder is this one,
    // keep it alive across the read and give it back afterwards.
    std::unique_ptr<TIPTCdata> self;
    if (Owner->Iptc.get() == this)
        self = std::move(Owner->Iptc);
    Owner->ReadFile(fileName);
    if (Owner->IptcSection != nullptr)
        ParseBlock(Owner->IptcSection->Data);
    // This assignment also destroys whatever holder the read put into the owner, leaving this
    // object as the owner's holder again.
    if (self)
        Owner->Iptc = std::move(self);
    return HasData();
}

void TIPTCdata::ParseBlock(const std::string& block)
{
    Clear();
    // Unsigned bytes are needed for the length arithmetic below; a signed char from 0x80 up would
    // extend its sign into the size.
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    const size_t len = block.size();

    // 0-based from here on: the scan starts 13 bytes after "Photoshop 3.0", or at byte 12.
    const size_t mark = block.find("Photoshop 3.0");
    // With the two length bytes in front, the text sits at 2 to 14, so mark is 2 and the scan
    // begins at 15, the first byte after it.
    size_t pos = (mark == std::string::npos ? 0 : mark + 1) + 12;
    // Stays at len when no dataset marker turns up, and the parsing loop is then skipped.
    size_t start = len;
    for (; pos + 1 < len; ++pos)
        if (b[pos] == 0x1C && (b[pos + 1] == 2 || b[pos + 1] == 8)) {
            start = pos + 1;
            break;
        }

    pos = start;
    // From here pos stands on the record number, one past the 0x1C marker. The condition covers
    // the four header bytes and also guarantees data <= len, so len - data below cannot wrap
    // around.
    while (pos + 3 < len) {
        const uint16_t recordNumber = b[pos];
        const uint32_t dataset = b[pos + 1];
        uint64_t size = (uint32_t(b[pos + 2]) << 8) | b[pos + 3];
        size_t data = pos + 4;
        // A dataset longer than 32,767 bytes gives the width of its length instead; reading
        // that width as the length would take the length bytes as data and walk off into
        // the middle of the value.
        if (size & 0x8000) {
            // Example: length bytes 80 04 give width 4, and the next bytes 00 00 9C 40 give a size
            // of 40,000.
            const size_t width = size & 0x7FFF;
            if (width == 0 || width > 4 || data + width > len)
                break;
            size = 0;
            for (size_t k = 0; k < width; ++k)
                size = (size << 8) | b[data + k];
            data += width;
        }
        if (size > len - data)
            size = len - data;  // a truncated last dataset keeps what the block holds
        const std::string value = block.substr(data, static_cast<size_t>(size));
        // The extra 1 steps over the next dataset's 0x1C. For 1C 02 19 00 03 "sea" 1C, pos is 1,
        // data is 5, size is 3, and pos becomes 9, just past the second marker.
        pos = data + static_cast<size_t>(size) + 1;

        TTagEntry record;
        // For another record number the entry keeps TagNumber 0, so AddRecord drops it while pos
        // has already moved on to the next dataset.
        if (recordNumber == 2 || recordNumber == 8) {
            const TTagEntry* row = nullptr;
            for (const TTagEntry& r : IptcTagTable())
                if (r.RecordNumber == recordNumber && r.TagNumber == dataset) {
                    row = &r;
                    break;
                }
            // Dataset 0 matches the SKIP row but goes to the other branch, where TagNumber stays
            // 0, so it never enters the list.
            if (row != nullptr && row->TagNumber != 0) {
                record = *row;
            } else {
                record.TagName = "Custom_" + std::to_string(dataset);
                record.Description = record.TagName;
                record.RecordNumber = recordNumber;
                record.TagNumber = dataset;
                record.ByteLength = 64;
            }
            record.ValueText = value;
        }
        // Repeats of a joined dataset end up in one record, at the position of the first; other
        // datasets get one record per occurrence, even when names repeat.
        if (record.TagNumber != 0 && IptcRepeatableDataset(record.TagNumber))
            AppendByName(record.TagName, value);
        else
            AddRecord(record);
    }
}

const TTagEntry& TIPTCdata::RecordAt(int32_t index) const
{
    return index >= 0 && index < RecordCount() ? Records[static_cast<size_t>(index)] : kNoRecord;
}

// The result is the last index whether or not the record was taken, so it does not show a refusal;
// on an empty list a refused record gives -1.
int32_t TIPTCdata::AddRecord(const TTagEntry& record)
{
    if (record.TagNumber != 0)
        Records.push_back(record);
    return RecordCount() - 1;
}

void TIPTCdata::SetRecordCount(int32_t count)
{
    // The negative count is raised to 0 before the cast, which would otherwise turn it into an
    // enormous size.
    Records.resize(static_cast<size_t>(std::max(count, 0)));
}
