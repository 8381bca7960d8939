// The IPTC datasets of a JPEG's APP13 ("Photoshop 3.0") segment as a list of tag records, with
// lookup, editing and reading by dataset name. The JPEG metadata container creates one, empty,
// for the first APP13 segment it keeps; ParseBlock or ReadFromFile fill it.
//
// Dataset bytes are kept as they are (ValueText holds them as 8-bit text); decoding them for
// display is the caller's business.
#pragma once

#include "codecs/ImageInfo.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TimgData;

// The 49 known datasets: record:dataset, name, description and maximum length (not enforced).
const std::vector<TTagEntry>& IptcTagTable();

// Datasets whose repeated occurrences are joined into one record, "a,b".
bool IptcRepeatableDataset(uint32_t dataset);

class TIPTCdata {
public:
    explicit TIPTCdata(TimgData* owner);
    virtual ~TIPTCdata() = default;
    TIPTCdata(const TIPTCdata&) = delete;
    TIPTCdata& operator=(const TIPTCdata&) = delete;

    // Index of the first record whose TagName equals name ignoring case; -1 when none.
    virtual int32_t IndexByName(const std::string& name) const;
    virtual void RemoveByName(const std::string& name);
    // An existing record takes value unless value is empty; otherwise the table row of that name
    // is appended with value. The record's index, or -1 when the table has no such name.
    virtual int32_t SetByName(const std::string& name, const std::string& value);
    // Like SetByName, but an existing record gets ",value" added to its text.
    virtual int32_t AppendByName(const std::string& name, const std::string& value);
    // AppendByName for a repeatable dataset, SetByName for any other; -1 for an unknown name.
    virtual int32_t AddOrAppendByName(const std::string& name, const std::string& value);
    virtual std::string TextByName(const std::string& name, const std::string& defaultText) const;
    // Makes the owner read the file and parses its IPTC segment; true when a record was found.
    virtual bool ReadFromFile(const std::filesystem::path& fileName);

    // Fills the list from the data of an APP13 segment (its two length bytes first). Bad or
    // truncated datasets end the parse; nothing is read outside the block.
    void ParseBlock(const std::string& block);
    void Clear() { Records.clear(); }
    bool HasData() const { return !Records.empty(); }
    // The record at index, or an empty one (TagNumber 0) outside the list.
    const TTagEntry& RecordAt(int32_t index) const;
    // Appends a copy unless its TagNumber is 0; the index of the last record.
    int32_t AddRecord(const TTagEntry& record);
    int32_t RecordCount() const { return static_cast<int32_t>(Records.size()); }
    // Shrinks the list, or grows it with empty records.
    void SetRecordCount(int32_t count);

    std::vector<TTagEntry> Records;
    TimgData* Owner = nullptr;
};
