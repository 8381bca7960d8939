// The IPTC holder: datasets written by exiftool and by hand, lookup and editing by name, long
// datasets, and truncated blocks that must end cleanly.
#include "codecs/IptcData.h"
#include "codecs/JpegMetadata.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace iptc_data_test {

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using plindertest::Quote;

const fs::path kExiftool = "/usr/bin/exiftool";

// One dataset: the 0x1C mark, record, number and a two-byte big-endian size. Dataset(2, 90,
// "Rome") gives 1C 02 5A 00 04 and the text. Values must stay below 32,768 bytes, since the top
// bit of the size marks an extended length.
std::string Dataset(int record, int dataset, const std::string& value)
{
    return "\x1C"s + char(record) + char(dataset) + char(value.size() >> 8) + char(value.size() & 0xFF) + value;
}

// APP13 segment data (length bytes first) holding the datasets in one resource.
std::string Block(const std::string& datasets)
{
    // Resource 0x0404 has an empty name (two zero bytes) and a four-byte size. An odd size is
    // followed by one zero that the size itself does not count.
    const std::string payload = "Photoshop 3.0\0" "8BIM\x04\x04\0\0"s + char(datasets.size() >> 24) +
                                char(datasets.size() >> 16) + char(datasets.size() >> 8) + char(datasets.size()) +
                                datasets + (datasets.size() % 2 ? "\0"s : ""s);
    const size_t n = payload.size() + 2;
    // The braces build a string of two characters; in parentheses the same values would mean a
    // count and a fill character.
    return std::string{char(n >> 8), char(n)} + payload;
}

TEST(IptcData, ReadsWhatExiftoolWrote)
{
    if (!fs::exists(kExiftool) || !plindertest::HaveConvert())
        GTEST_SKIP() << "needs exiftool and ImageMagick";
    plindertest::TTempDir dir("iptc");
    const fs::path base = dir / "base.jpg", file = dir / "k.jpg", caption = dir / "cap.jpg";
    plindertest::Run(Quote(plindertest::kConvert) + " -size 8x8 xc:gray " + Quote(base));
    plindertest::Run(Quote(kExiftool) + " -q -o " + Quote(file) +
                     " -Keywords+=sea -Keywords+=sky -City=Oslo -ObjectName=Harbour " + Quote(base));

    // A holder of its own, and the one the container made for the segment (reading resets the
    // container, which must not free the holder doing the reading).
    TimgData owner(255);
    TIPTCdata own(&owner);
    // Reading through a separate holder also fills the owner, which is where owner.Iptc comes
    // from.
    ASSERT_TRUE(own.ReadFromFile(file));
    ASSERT_NE(owner.Iptc, nullptr);
    TIPTCdata* made = owner.Iptc.get();
    ASSERT_TRUE(made->ReadFromFile(file));
    EXPECT_EQ(owner.Iptc.get(), made);
    for (TIPTCdata* h : {&own, made}) {
        // Repeated keywords are joined with commas, and the lookup ignores case. The second
        // argument is what comes back when the name is absent.
        EXPECT_EQ(h->TextByName("keywords", "-"), "sea,sky");
        EXPECT_EQ(h->TextByName("City", "-"), "Oslo");
        EXPECT_EQ(h->TextByName("ObjectName", "-"), "Harbour");
        EXPECT_EQ(h->TextByName("SKIP", "none"), "none");  // exiftool's record version 2:0
        EXPECT_EQ(h->RecordAt(h->IndexByName("City")).Description, "City");
    }
    EXPECT_FALSE(own.ReadFromFile(base));
    // A failed read leaves no records from the file read before.
    EXPECT_EQ(own.RecordCount(), 0);

    // Longer than 32,767 bytes: exiftool gives it an extended length.
    const std::string text = std::string(39999, 'c') + "Z";
    const fs::path textFile = dir.Write("cap.txt", text);
    // -m lets exiftool go beyond its length limit for the caption. The argument is quoted because
    // the shell would take its < as a redirection.
    plindertest::Run(Quote(kExiftool) + " -q -m -o " + Quote(caption) + " \"-Caption-Abstract<=" +
                     textFile.string() + "\" -Keywords=last " + Quote(base));
    // Makes sure the case is really tested: 0x8004 has the top bit set, and the rest says that
    // four length bytes follow.
    ASSERT_NE(plindertest::ReadText(caption).find("\x1C\x02\x78\x80\x04"s), std::string::npos);
    TIPTCdata big(&owner);
    ASSERT_TRUE(big.ReadFromFile(caption));
    EXPECT_EQ(big.TextByName("ImageCaption", ""), text);
    EXPECT_EQ(big.TextByName("Keywords", ""), "last");
}

TEST(IptcData, CorpusAgreesWithExiftool)
{
    const fs::path file = plindertest::CorpusDir() / "pillow" / "iptc.jpg";
    if (!fs::exists(file) || !fs::exists(kExiftool))
        GTEST_SKIP() << "needs the corpus and exiftool";
    // The comma separator makes exiftool join the keywords the way the holder does.
    std::string keywords = plindertest::Run(Quote(kExiftool) + " -s3 -sep , -Keywords " + Quote(file));
    keywords.erase(keywords.find_last_not_of("\r\n") + 1);
    TimgData owner(255);
    TIPTCdata h(&owner);
    ASSERT_TRUE(h.ReadFromFile(file));
    EXPECT_EQ(h.TextByName("Keywords", ""), keywords);
    EXPECT_EQ(h.TextByName("City", ""), "Budapest");
    EXPECT_EQ(h.TextByName("LocationName", ""), "Hungary");
}

TEST(IptcData, ParseBlockCases)
{
    struct TCase {
        const char* what;
        std::string block;
        std::vector<std::pair<std::string, std::string>> records;  // name, text, in order
    };
    // A repeated dataset joins the record made at its first appearance, so "sky" lands in record 0
    // although others lie between. In the truncated case the block is 38 bytes long; cutting it to
    // 36 takes two letters from "Paris" and leaves "Par". A plain length past the end is clipped
    // to what is there, but an extended one announcing nine length bytes yields no record.
    const std::vector<TCase> cases = {
        {"joined and custom",
         Block(Dataset(2, 0, "\0\4"s) + Dataset(2, 25, "sea") + Dataset(2, 200, "odd") + Dataset(2, 25, "sky") +
               Dataset(2, 20, "a") + Dataset(8, 10, "x")),
         {{"Keywords", "sea,sky"}, {"Custom_200", "odd"}, {"SuppCategory", "a"}, {"Subfile", "x"}}},
        {"other records dropped", Block(Dataset(1, 90, "\x1B%G"s) + Dataset(2, 90, "Rome") + Dataset(3, 5, "z")),
         {{"City", "Rome"}}},
        {"empty keyword then one", Block(Dataset(2, 25, " ") + Dataset(2, 25, "k")), {{"Keywords", "k"}}},
        // Without the signature the scan starts at position 13: the first dataset is passed over.
        {"no signature", "\0\x20"s + Dataset(2, 5, "early") + "......" + Dataset(2, 90, "late"), {{"City", "late"}}},
        {"truncated value", Block(Dataset(2, 90, "Paris")).substr(0, 36), {{"City", "Par"}}},
        {"length past the block", "\0\x20Photoshop 3.0\0\x1C\x02\x5A\x7F\xFF" "ab"s, {{"City", "ab"}}},
        {"bad extended length", "\0\x20Photoshop 3.0\0\x1C\x02\x5A\x80\x09" "abcdefghijkl"s, {}},
        {"no datasets", Block(""), {}},
        {"empty", "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsing a block needs no container, so the owner may be null.
        TIPTCdata h(nullptr);
        h.ParseBlock(c.block);
        ASSERT_EQ(h.RecordCount(), static_cast<int32_t>(c.records.size()));
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(h.RecordAt(static_cast<int32_t>(i)).TagName, c.records[i].first);
            EXPECT_EQ(h.RecordAt(static_cast<int32_t>(i)).ValueText, c.records[i].second);
        }
    }
    TIPTCdata h(nullptr);
    h.ParseBlock(cases[0].block);
    const TTagEntry& custom = h.RecordAt(1);
    EXPECT_EQ(custom.Description, "Custom_200");
    EXPECT_EQ(custom.RecordNumber, 2);
    EXPECT_EQ(custom.TagNumber, 200u);
    // The record's maximum, not the length of "odd", which is 3.
    EXPECT_EQ(custom.ByteLength, 64);
    EXPECT_EQ(h.RecordAt(0).ByteLength, 64);  // the table's maximum for Keywords
    // An index out of range gives an empty entry, recognisable by tag number 0.
    EXPECT_EQ(h.RecordAt(99).TagNumber, 0u);

    // Every prefix of a block ends cleanly with prefixes of the full texts.
    const std::string full = Block(Dataset(2, 25, "alpha") + Dataset(2, 90, "Berlin") + Dataset(2, 120, "long caption"));
    // Parsing again replaces the earlier records, so the reference custom must not be used from
    // here on.
    h.ParseBlock(full);
    for (size_t n = 0; n <= full.size(); ++n) {
        TIPTCdata p(nullptr);
        p.ParseBlock(full.substr(0, n));
        for (const TTagEntry& r : p.Records) {
            // rfind with position 0 is a starts-with test. A cut may shorten a text but must not
            // add to it or change it.
            EXPECT_EQ(h.TextByName(r.TagName, "").rfind(r.ValueText, 0), 0u) << n << " " << r.TagName;
        }
    }
}

TEST(IptcData, EditingByName)
{
    TIPTCdata h(nullptr);
    // Setting an absent name adds the record and returns its index; the stored name takes the
    // table's spelling, not the caller's.
    EXPECT_EQ(h.SetByName("city", "Oslo"), 0);
    EXPECT_EQ(h.RecordAt(0).TagName, "City");
    EXPECT_EQ(h.RecordAt(0).ValueText, "Oslo");
    // An empty value changes nothing but still returns the index. Only names missing from the
    // table give -1.
    EXPECT_EQ(h.SetByName("CITY", ""), 0);
    EXPECT_EQ(h.TextByName("City", ""), "Oslo");
    EXPECT_EQ(h.SetByName("Nonsense", "x"), -1);
    EXPECT_EQ(h.AddOrAppendByName("Nonsense", "x"), -1);

    EXPECT_EQ(h.AddOrAppendByName("Keywords", "a"), 1);
    EXPECT_EQ(h.AddOrAppendByName("keywords", "b"), 1);
    EXPECT_EQ(h.AddOrAppendByName("City", "Bergen"), 0);  // not repeatable: replaced
    EXPECT_EQ(h.TextByName("Keywords", ""), "a,b");
    EXPECT_EQ(h.TextByName("City", ""), "Bergen");
    // Unlike AddOrAppendByName, this joins the text even for a dataset that is not repeatable, and
    // adds the record if the name is absent.
    EXPECT_EQ(h.AppendByName("City", "Tromso"), 0);
    EXPECT_EQ(h.TextByName("City", ""), "Bergen,Tromso");
    EXPECT_EQ(h.AppendByName("Source", "wire"), 2);

    h.RemoveByName("city");
    h.RemoveByName("absent");
    EXPECT_EQ(h.RecordCount(), 2);
    // Removal closes the gap, so Source moves from 2 to 1; indexes held from before are no longer
    // valid.
    EXPECT_EQ(h.IndexByName("Source"), 1);
    EXPECT_EQ(h.TextByName("City", "gone"), "gone");

    TTagEntry empty;
    // An entry without a tag is not stored. The 1 returned is the index of the last record, and
    // the count stays at 2.
    EXPECT_EQ(h.AddRecord(empty), 1);
    EXPECT_EQ(h.RecordCount(), 2);
    // Shrinking drops records from the end: Keywords stays, Source goes.
    h.SetRecordCount(1);
    EXPECT_EQ(h.IndexByName("Source"), -1);
    h.Clear();
    EXPECT_FALSE(h.HasData());
}

}  // namespace

}  // namespace iptc_data_test
