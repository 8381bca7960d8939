/*
 * Exercises the byte array, the item lists, the hash, the marker list and the IPTC list through
 * their public calls, mostly with literal expected values. Small builders assemble IPTC datasets
 * and Photoshop resources byte by byte, so reading and writing are each checked against bytes the
 * code under test did not produce. The IPTC tests flatten a list into plain records and compare
 * those, for round trips, malformed input and truncated input. The last tests compare with
 * exiftool, going through the APP13 segment of a JPEG, and skip themselves when the tools or
 * sample files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "imaging/IELists.h"
#include "platform/core/Streams.h"
#include "support/files.h"

namespace lists_test {

using Bytes = std::vector<uint8_t>;

namespace {

// Joins byte runs in the order given. An inner brace list such as {0, 0, 0, 8} becomes a Bytes of
// its own, so literal header bytes and built pieces can be mixed in one call.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A plain literal ends at its first zero byte on the way into std::string. Data with embedded
// zeros needs an explicit length, as the Exif marker below does.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// One dataset with a short length field.
Bytes Dataset(uint8_t record, uint8_t dataset, const Bytes& data)
{
    // The length is big-endian, so "sea" gives 1C, record, dataset, 00 03 and the text: 8 bytes in
    // all. Keep data at 32767 bytes or less, because a set top bit in the length field marks the
    // extended form.
    return Cat({{0x1C, record, dataset, uint8_t(data.size() >> 8), uint8_t(data.size())}, data});
}

// The APP13 payload of one resource of the given id around data.
Bytes Resource(uint16_t id, const Bytes& data, const Bytes& pascalName = {0, 0})
{
    // The size field holds the unpadded data length. The default name is a zero length byte plus
    // one pad byte; a caller passing its own name must supply it already even in length, such as 3
    // followed by three letters.
    const uint32_t n = static_cast<uint32_t>(data.size());
    Bytes out = Cat({Text("8BIM"), {uint8_t(id >> 8), uint8_t(id)}, pascalName,
                     {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, data});
    // Odd data gets a pad byte that the size field does not count, so a reader has to round the
    // size up to find the next resource.
    if (n % 2)
        out.push_back(0);
    return out;
}

// The text is 13 characters and the terminating zero is added by hand, since Text drops it. The
// signature of the first resource therefore starts at offset 14.
const Bytes kPhotoshopHeader = Cat({Text("Photoshop 3.0"), {0}});

struct Item {
    int32_t record, dataset;
    Bytes data;
    // Member-wise equality lets whole vectors of items be compared in one EXPECT_EQ, covering
    // record, dataset and every data byte.
    bool operator==(const Item&) const = default;
};

// Copies the bytes out instead of keeping the pointers from ItemData, so the result outlives the
// list. Parse depends on this, as its list is destroyed on return.
std::vector<Item> Items(const TIEIPTCInfoList& list)
{
    std::vector<Item> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back({list.RecordNumber(i), list.DataSet(i), Bytes(list.ItemData(i), list.ItemData(i) + list.ItemLength(i))});
    return out;
}

// Starts from a fresh list each time, so nothing from an earlier block can show up in the result.
std::vector<Item> Parse(const Bytes& block)
{
    TIEIPTCInfoList list;
    list.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
    return Items(list);
}

}  // namespace

// ---------------------------------------------------------------- byte array

TEST(ByteArray, GrowsAndShrinksByGrowthKeepingBytes)
{
    TIEByteArray a;
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 8192);
    for (int i = 0; i < 10; ++i)
        a.AddByte(static_cast<uint8_t>(i + 1));
    EXPECT_EQ(a.Size(), 10);
    EXPECT_EQ(a.Capacity(), 8192);

    // 9000 exceeds the initial 8192, so the new capacity is 9000 + 8192 = 17192. The steps below
    // all start from that figure.
    a.SetSize(9000);  // past the capacity: n + Growth
    EXPECT_EQ(a.Capacity(), 9000 + 8192);
    a.SetSize(9001);  // within: only the size
    EXPECT_EQ(a.Capacity(), 9000 + 8192);
    // The request is 9000 and the shrink threshold is 17192 - 8192 = 9000, so this sits exactly on
    // the boundary and pins the comparison as strict.
    a.SetSize(9000 + 8192 - 8192);  // not below Capacity - Growth: kept
    EXPECT_EQ(a.Capacity(), 9000 + 8192);
    a.SetSize(5);  // below Capacity - Growth: n + Growth
    EXPECT_EQ(a.Capacity(), 5 + 8192);
    // The first five bytes were written before both the growth and the shrink, so they show that
    // each reallocation carried the contents over.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.Data()[i], i + 1);
}

TEST(ByteArray, AppendFromStreamTakesWhatTheStreamHas)
{
    const Bytes src = Text("abcdefgh");
    TCustomMemoryStream stream(src.data(), static_cast<int64_t>(src.size()));
    // Starting at offset 2 shows that reading begins at the stream's current position, and the 'X'
    // already in the array shows that bytes are appended after existing ones.
    stream.SetPosition(2);
    TIEByteArray a;
    a.AddByte('X');
    EXPECT_EQ(a.AppendFromStream(stream, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.Data()), a.Size()), "Xcde");
    // Fewer bytes than asked: grows by what was read only, even for an absurd request.
    EXPECT_EQ(a.AppendFromStream(stream, 0x7FFFFFF0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.Data()), a.Size()), "Xcdefgh");
    // Four mebibytes is a loose bound. It fails if the array reserves room for the requested count
    // of nearly 2 GiB instead of the three bytes that were left.
    EXPECT_LT(a.Capacity(), 4 << 20);
    // At the end of the stream, and for a negative count, the call returns 0 and the size stays at
    // 7.
    EXPECT_EQ(a.AppendFromStream(stream, 10), 0);
    EXPECT_EQ(a.AppendFromStream(stream, -5), 0);
    EXPECT_EQ(a.Size(), 7);
}

// ---------------------------------------------------------------- item lists

TEST(IEList, IntegerListItemsAndFlags)
{
    TIEIntegerList list;
    EXPECT_EQ(list.ItemSize(), 4);
    EXPECT_EQ(list.Changed, 0);
    // The value 20 is added twice so that IndexOf has to return the first match, index 1, and not
    // the last one.
    for (int32_t v : {10, 20, 30, 20})
        list.Add(v);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Changed, ieListItemsChanged);
    EXPECT_EQ(list.IndexOf(20), 1);
    EXPECT_EQ(list.IndexOf(99), -1);

    // With four items these are the nearest indexes outside the range on either side; both
    // deletions must leave the list alone.
    for (int32_t bad : {-1, 4})
        list.Delete(bad);
    EXPECT_EQ(list.Count(), 4);
    list.Delete(1);
    EXPECT_EQ((std::vector{list.GetItem(0), list.GetItem(1), list.GetItem(2)}), (std::vector{10, 30, 20}));

    list.SetItem(2, 7);
    list.SetItem(-1, 99);  // ignored: would write before the block
    list.SetItem(3, 99);
    EXPECT_EQ(list.GetItem(2), 7);
    EXPECT_EQ(list.Count(), 3);

    // Growing and then cutting the count must both preserve the leading items. The values of the
    // newly added slots are not checked, so callers should not infer them from this test.
    list.SetCount(5);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.GetItem(0), 10);
    list.SetCount(1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), 10);

    // The flags accumulate until the caller resets them, so the item flag set by Add has to be
    // cleared before the range flags can be tested alone.
    list.Changed = 0;
    list.SetMinValue(1);
    EXPECT_EQ(list.Changed, ieListRangeChanged);
    list.SetMaxValue(9);
    list.SetStepValue(2);
    list.SetCurrent(5);
    EXPECT_EQ(list.Changed, ieListRangeChanged | ieListCurrentChanged);

    // Clear also resets the range, the current value and the flags, so Changed is 0 afterwards
    // instead of reporting that the items changed. The item size survives.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Changed, 0);
    EXPECT_EQ(list.ItemSize(), 4);
    EXPECT_EQ(list.MinValue(), 0);
    EXPECT_EQ(list.Current(), 0);
}

TEST(IEList, DoubleListMatchesExactBitsAndAssignsRange)
{
    TIEDoubleList list;
    EXPECT_EQ(list.ItemSize(), 8);
    // Under == the search for -0.0 would stop at index 0, and the search for NaN would find
    // nothing because NaN is unequal to itself. Comparing bits gives 2 and 1.
    list.Add(0.0);
    list.Add(std::nan(""));
    list.Add(-0.0);
    EXPECT_EQ(list.IndexOf(-0.0), 2);  // bit equality, not ==
    EXPECT_EQ(list.IndexOf(std::nan("")), 1);
    EXPECT_EQ(list.IndexOf(1.5), -1);
    list.SetMinValue(50);
    list.SetMaxValue(600);
    list.SetStepValue(1);
    list.SetCurrent(300);

    TIEDoubleList copy;
    copy.Assign(&list);
    EXPECT_EQ(copy.Count(), 3);
    // signbit is needed here because -0.0 == 0.0 is true, so an ordinary comparison would not
    // notice a lost sign.
    EXPECT_TRUE(std::signbit(copy.GetItem(2)));
    EXPECT_EQ(copy.Changed, list.Changed);
    EXPECT_EQ((std::vector{copy.MinValue(), copy.MaxValue(), copy.StepValue(), copy.Current()}),
              (std::vector{50.0, 600.0, 1.0, 300.0}));
    // Assigning null leaves the list as it was instead of emptying it. The same rule is tested for
    // the marker and IPTC lists.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 3);
    copy.Add(2.0);
    EXPECT_EQ(list.Count(), 3);  // a deep copy
}

TEST(IEList, RecordListKeepsItsItemSize)
{
    struct Segment {
        int32_t row, left, right, direction;
    };
    // The item size is chosen at run time and items are passed by untyped pointer, so the caller
    // must use the same struct for adding and reading.
    TIERecordList list(sizeof(Segment));
    for (int32_t i = 0; i < 100; ++i) {
        const Segment s{i, -i, i * 2, i % 2};
        EXPECT_EQ(list.Add(&s), i);
    }
    const auto* s = static_cast<const Segment*>(list.GetItem(77));
    EXPECT_EQ(s->row, 77);
    EXPECT_EQ(s->left, -77);
    EXPECT_EQ(s->right, 154);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ItemSize(), static_cast<int32_t>(sizeof(Segment)));
}

// ---------------------------------------------------------------- hash

TEST(Hash1, InsertsEachKeyOnce)
{
    // The argument is a number of bits: 13 gives 2^13 = 8192 buckets.
    THash1 hash(13);
    EXPECT_EQ(hash.BucketCount(), 8192);
    EXPECT_TRUE(hash.Insert(uintptr_t{0x123456}));
    EXPECT_FALSE(hash.Insert(uintptr_t{0x123456}));
    // Same bucket: a chain is made and every key stays found.
    const uintptr_t base = 0x42;
    for (uintptr_t k = 0; k < 5; ++k)
        EXPECT_TRUE(hash.Insert(base + k * 8192)) << k;
    for (uintptr_t k = 0; k < 5; ++k)
        EXPECT_FALSE(hash.Insert(base + k * 8192)) << k;
    // One key from the first insertion plus five chained ones; the refused duplicates must not be
    // counted.
    EXPECT_EQ(hash.Count(), 6);

    int a = 0, b = 0;
    EXPECT_TRUE(hash.Insert(&a));
    EXPECT_TRUE(hash.Insert(&b));
    EXPECT_FALSE(hash.Insert(&a));
    EXPECT_EQ(hash.Count(), 8);
}

TEST(Hash1, CountsDistinctColours)
{
    THash1 one(0);  // a single bucket: everything chains
    THash1 wide(13);
    int distinct = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 1000, so any 1000 consecutive values of i produce each
        // remainder exactly once, and 3000 rounds produce each three times.
        const uint32_t colour = (i * 7919u) % 1000u;  // 1000 distinct values, each thrice
        distinct += one.Insert(uintptr_t{colour}) ? 1 : 0;
        // Shifting leaves the low 16 bits zero, so these keys differ only in their upper bits. The
        // count must still come out exact.
        wide.Insert(uintptr_t{colour << 16});
    }
    EXPECT_EQ(distinct, 1000);
    EXPECT_EQ(one.Count(), 1000);
    EXPECT_EQ(wide.Count(), 1000);
}

// ---------------------------------------------------------------- markers

TEST(MarkerList, KeepsTypedCopies)
{
    TIEMarkerList list;
    EXPECT_EQ(list.IndexOf(0xE1), -1);
    // The length 8 is given explicitly because the two zero bytes after "Exif" would otherwise end
    // the string at four characters.
    Bytes exif = Text(std::string("Exif\0\0MM", 8)), comment = Text("hello");
    list.AddMarker(0xE1, exif.data(), static_cast<int32_t>(exif.size()));
    list.AddMarker(0xFE, comment.data(), static_cast<int32_t>(comment.size()));
    // A second marker of the same type is kept as its own entry. IndexOf still reports the first
    // one, and the length of 2 takes just a part of the buffer.
    list.AddMarker(0xE1, comment.data(), 2);
    exif[0] = 'X';  // the list holds its own copy
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(0xE1), 0);
    EXPECT_EQ(list.IndexOf(0xFE), 1);
    EXPECT_EQ(list.MarkerType(2), 0xE1);
    EXPECT_EQ(list.MarkerLength(0), 8);
    EXPECT_EQ(list.MarkerData(0)[0], 'E');

    // Replaces type and data in place, so the later entries keep their indexes.
    list.SetMarker(0, 0xED, comment.data(), 5);
    EXPECT_EQ(list.MarkerType(0), 0xED);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.MarkerData(0)), list.MarkerLength(0)), "hello");
    list.DeleteMarker(1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(0xFE), -1);

    TIEMarkerList copy;
    // Gives the target an entry of its own first, so a count of 2 after Assign proves the old
    // contents were replaced and not added to.
    copy.AddMarker(0x01, comment.data(), 1);
    copy.Assign(&list);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.MarkerType(0), 0xED);
    // MarkerData gives writable access to the stored bytes. Changing the copy while the source
    // still reads 'h' proves the two share no buffer.
    copy.MarkerData(0)[0] = 'J';
    EXPECT_EQ(list.MarkerData(0)[0], 'h');
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 2);
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

TEST(MarkerList, LongDataIsNotCutModulo65536)
{
    // A length kept in 16 bits would come back as 70000 - 65536 = 4464.
    const Bytes big(70000, 0x5A);
    TIEMarkerList list;
    list.AddMarker(0xED, big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(list.MarkerLength(0), 70000);
    // An empty marker is stored as an entry with length 0, unlike an empty IPTC item, which
    // AddItem drops.
    list.AddMarker(0xFE, big.data(), 0);
    EXPECT_EQ(list.MarkerLength(1), 0);
}

// ---------------------------------------------------------------- IPTC list and IIM blocks

TEST(IptcList, AddClearAssignAndTheChangedFlag)
{
    TIEIPTCInfoList list;
    EXPECT_FALSE(list.UserChanged);
    const Bytes abc = Text("abc");
    // The return value 0 is ambiguous: it is given for a rejected empty item and also for the
    // first item stored. Count tells the two apart.
    EXPECT_EQ(list.AddItem(2, 120, abc.data(), 0), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.AddItem(2, 120, abc.data(), 3), 0);
    EXPECT_EQ(list.AddItem(2, 25, abc.data(), 1), 1);
    EXPECT_TRUE(list.UserChanged);

    TIEIPTCInfoList copy;
    copy.Assign(&list);
    EXPECT_EQ(Items(copy), Items(list));
    // Assign carries the changed flag along with the items, whereas assigning null below touches
    // neither.
    EXPECT_TRUE(copy.UserChanged);
    copy.UserChanged = false;
    copy.Assign(nullptr);
    EXPECT_FALSE(copy.UserChanged);
    EXPECT_EQ(copy.Count(), 2);

    copy.LoadFromBuffer(nullptr, 0);  // cleared; a length below 1 reads nothing more
    EXPECT_EQ(copy.Count(), 0);
    // Loading nothing still counts as a change, because it empties the list. The flag was false
    // just before, so the call itself must have set it.
    EXPECT_TRUE(copy.UserChanged);

    const Bytes block = list.SaveToBuffer(false);
    copy.LoadFromBuffer(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_FALSE(copy.UserChanged);  // a freshly read list is unchanged
}

TEST(IptcList, WritesBlocks)
{
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool resource;
        Bytes expected;
    };
    const Bytes abc = Text("abc");
    const Bytes resourceHeader = Cat({kPhotoshopHeader, Text("8BIM"), {0x04, 0x04, 0x00, 0x00}});
    // This is dataset 2:0 with a two-byte value of 2, seven bytes in all. The writer puts it at
    // the front of a plain block but leaves it out of a resource block.
    const Bytes versionHeader = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    // An item 2:0 held by the list is not written in either form, so its value 4 appears nowhere
    // in the expected bytes. In the plain case 7 + 8 = 15 bytes are padded to 16. In the mixed
    // case the datasets take 8 + 8 + 9 = 25 bytes; the size field says 25 and the pad byte follows
    // uncounted.
    const Case cases[] = {
        {"empty list", {}, true, {}},
        {"empty list plain", {}, false, {}},
        // Just the header, padded to an even length like every block.
        {"version only", {{2, 0, {0x00, 0x04}}}, false, Cat({versionHeader, {0}})},
        {"version only resource", {{2, 0, {0x00, 0x04}}}, true, Cat({resourceHeader, {0, 0, 0, 0}})},
        {"abc plain", {{2, 120, abc}}, false, Cat({versionHeader, Dataset(2, 120, abc), {0}})},
        {"abc resource", {{2, 120, abc}}, true, Cat({resourceHeader, {0, 0, 0, 8}, Dataset(2, 120, abc)})},
        {"order kept, version skipped",
         {{2, 25, Text("sea")}, {2, 0, {0, 2}}, {1, 90, Text("\x1B%G")}, {2, 25, Text("sky!")}},
         true,
         Cat({resourceHeader, {0, 0, 0, 25}, Dataset(2, 25, Text("sea")), Dataset(1, 90, Text("\x1B%G")),
              Dataset(2, 25, Text("sky!")), {0}})},
    };
    for (const Case& c : cases) {
        TIEIPTCInfoList list;
        for (const Item& item : c.items)
            list.AddItem(item.record, item.dataset, item.data.data(), static_cast<int32_t>(item.data.size()));
        EXPECT_EQ(list.SaveToBuffer(c.resource), c.expected) << c.name;
    }
}

TEST(IptcList, LongDatasetsUseTheExtendedLength)
{
    struct Case {
        size_t length;
        Bytes lengthField;
    };
    // 32767 is 0x7FFF, the largest length that leaves the top bit clear. From 32768 on, the field
    // becomes 80 04, meaning four length bytes follow, and then the length itself; 40000 is 00 00
    // 9C 40.
    const Case cases[] = {
        {32767, {0x7F, 0xFF}},
        {32768, {0x80, 0x04, 0x00, 0x00, 0x80, 0x00}},
        {40000, {0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}},
    };
    for (const Case& c : cases) {
        Bytes data(c.length);
        // The pattern repeats only after 256 bytes, so data read back from a slightly wrong offset
        // would not compare equal.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 31);
        TIEIPTCInfoList list;
        list.AddItem(2, 202, data.data(), static_cast<int32_t>(data.size()));
        const Bytes block = list.SaveToBuffer(false);
        // Stops here on a short block, since the iterators below would otherwise run past its end.
        ASSERT_GT(block.size(), 10u);
        // The length field starts at offset 10: seven bytes of version dataset, then the tag byte,
        // record and dataset number.
        EXPECT_EQ(Bytes(block.begin() + 10, block.begin() + 10 + c.lengthField.size()), c.lengthField) << c.length;
        EXPECT_EQ(block.size() % 2, 0u);
        EXPECT_EQ(Parse(block), (std::vector<Item>{{2, 0, {0x00, 0x02}}, {2, 202, data}})) << c.length;
    }
}

TEST(IptcList, RoundTripsWhateverTheResourceSizeBytesHold)
{
    // Dataset totals whose size field holds 0x1C (28, 0x1C00, 0x1C1C), among others.
    for (size_t dataLength : {23u, 22u, 7163u, 7192u, 1u, 300u}) {
        TIEIPTCInfoList list;
        // Filling the data with the tag byte itself forces the reader to advance by the stated
        // lengths. Searching for the next 0x1C would find false datasets inside the data.
        const Bytes data(dataLength, 0x1C);
        list.AddItem(2, 120, data.data(), static_cast<int32_t>(data.size()));
        list.AddItem(2, 5, "t", 1);
        for (bool resource : {true, false}) {
            const Bytes block = list.SaveToBuffer(resource);
            // A plain block brings its version dataset back as an item, so the list read from it
            // is one entry longer than the list written.
            std::vector<Item> expected = Items(list);
            if (!resource)
                expected.insert(expected.begin(), Item{2, 0, {0x00, 0x02}});
            EXPECT_EQ(Parse(block), expected) << dataLength << (resource ? " resource" : " plain");
        }
    }
}

TEST(IptcList, ReadsHandMadeAndMalformedBlocks)
{
    const Bytes sea = Text("sea"), sky = Text("sky");
    const Bytes twoSets = Cat({Dataset(2, 25, sea), Dataset(2, 25, sky)});
    const std::vector<Item> both = {{2, 25, sea}, {2, 25, sky}};
    const std::vector<Item> first = {{2, 25, sea}};
    struct Case {
        const char* name;
        Bytes block;
        std::vector<Item> expected;
    };
    // The rule behind these cases is that a bad or incomplete dataset ends the parse and the ones
    // before it are kept. Once the Photoshop header is present, only resource 0x0404 counts: a
    // valid dataset inside 0x03ED yields nothing. The five tag bytes in one case also have odd
    // length, so the reader must step over both the data and its pad byte to reach the right
    // resource.
    const Case cases[] = {
        {"plain", twoSets, both},
        {"junk before the first tag", Cat({{0x00, 0x7F, 0x1B}, twoSets}), both},
        {"no tag", Text("no datasets here"), {}},
        {"trailing padding ends the parse", Cat({twoSets, {0x00, 0x1C}}), both},
        {"truncated inside the data", Bytes(twoSets.begin(), twoSets.end() - 1), first},
        {"last claims more than remains", Cat({Dataset(2, 25, sea), {0x1C, 2, 25, 0x00, 0x09}, sky}), first},
        {"fewer than six bytes from the tag", Cat({Dataset(2, 25, sea), {0x1C, 2, 25, 0x00, 0x00}}), first},
        {"zero-length dataset is skipped", Cat({{0x1C, 2, 5, 0, 0}, Dataset(2, 25, sea)}), first},
        {"extended length", Cat({{0x1C, 2, 120, 0x80, 0x04, 0, 0, 0, 3}, sea}), {{2, 120, sea}}},
        {"extended header cut short", Cat({Dataset(2, 25, sea), {0x1C, 2, 120, 0x80, 0x04, 0, 0}}), first},
        {"extended length past the end", Cat({Dataset(2, 25, sea), {0x1C, 2, 120, 0x80, 0x04, 0, 0, 1, 0}, sky}), first},
        // A length with the top bit set must not wrap to a negative count.
        {"extended length of 2^31", Cat({Dataset(2, 25, sea), {0x1C, 2, 120, 0x80, 0x04, 0x80, 0, 0, 0}, sky}), first},
        {"extended length of 2^32 - 1", Cat({Dataset(2, 25, sea), {0x1C, 2, 120, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, sky}), first},
        {"resource header", Cat({kPhotoshopHeader, Resource(0x0404, twoSets)}), both},
        {"resource after others holding the tag byte",
         Cat({kPhotoshopHeader, Resource(0x03ED, {0x1C, 0x1C, 0x1C, 0x1C, 0x1C}), Resource(0x0404, twoSets, {3, 'a', 'b', 'c'}),
              Resource(0x0425, {0x1C, 2, 25, 0, 1, 'x'})}),
         both},
        {"resource size past the end keeps what fits",
         Cat({kPhotoshopHeader, Text("8BIM"), {0x04, 0x04, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, Dataset(2, 25, sea), Bytes(sky.begin(), sky.begin() + 2)}),
         first},
        {"resources without IPTC", Cat({kPhotoshopHeader, Resource(0x03ED, Dataset(2, 25, sea))}), {}},
        {"resource chain cut in a size field", Cat({kPhotoshopHeader, Text("8BIM"), {0x03, 0xED, 0, 0, 0x1C}}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.block), c.expected) << c.name;
}

TEST(IptcList, EveryTruncationReadsAPrefix)
{
    TIEIPTCInfoList list;
    const Bytes big(40000, 'q');
    list.AddItem(2, 5, "Title", 5);
    list.AddItem(2, 202, big.data(), static_cast<int32_t>(big.size()));
    list.AddItem(2, 25, "sea", 3);
    for (bool resource : {true, false}) {
        const Bytes block = list.SaveToBuffer(resource);
        const std::vector<Item> whole = Parse(block);
        // The first 64 cuts go byte by byte, which covers the headers, the short title and the
        // extended length field. Steps of 997 then keep the run through the 40000-byte item short.
        for (size_t cut = 0; cut <= block.size(); cut += (cut < 64 || block.size() - cut < 64) ? 1 : 997) {
            const std::vector<Item> got = Parse(Bytes(block.begin(), block.begin() + cut));
            // Must come before the comparison and must abort on failure: std::equal is given no
            // end for the second range and would read past it if more items came back than were
            // written.
            ASSERT_LE(got.size(), whole.size()) << cut;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << cut;
        }
    }
}

// ---------------------------------------------------------------- against exiftool

namespace {

namespace fs = std::filesystem;

const char* const kExiftool = "/usr/bin/exiftool";
const std::string kConvert = plindertest::kConvert.string();  // ImageMagick

using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::WriteFile;

std::string RunCommand(const std::string& command) { return plindertest::Run(command); }

// A private folder with a small JPEG written by ImageMagick.
class IptcInterop : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // base_ existing.
    void SetUp() override
    {
        if (!fs::exists(kExiftool) || !fs::exists(kConvert))
            GTEST_SKIP() << "needs exiftool and ImageMagick";
        // mkdtemp replaces the six X characters in the buffer it is given, so it needs a writable
        // string, and the final folder name is read back from that same string.
        std::string pattern = (fs::temp_directory_path() / "plinder-iptc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        base_ = dir_ / "base.jpg";
        RunCommand(std::string(kConvert) + " -size 8x8 xc:red " + Quote(base_));
        ASSERT_TRUE(fs::exists(base_));
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. dir_ is set only once the folder has been
        // created, so an empty path means there is nothing to delete.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    fs::path dir_, base_;
};

// The payload of the first APP13 segment of a JPEG file.
Bytes FirstApp13(const Bytes& jpeg)
{
    // Starts past the two-byte start marker and hops from segment to segment. It stops at 0xDA,
    // because the compressed image data after that header is not divided into segments.
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const size_t length = (size_t{jpeg[p + 2]} << 8) | jpeg[p + 3];
        // The stored length includes its own two bytes, so a length of 10 means 8 payload bytes. A
        // value below 2 would put the end of the payload before its start.
        if (length < 2 || p + 2 + length > jpeg.size())
            break;
        if (jpeg[p + 1] == 0xED)
            return Bytes(jpeg.begin() + p + 4, jpeg.begin() + p + 2 + length);
        p += 2 + length;
    }
    return {};
}

}  // namespace

TEST_F(IptcInterop, ExiftoolReadsOurResourceBlock)
{
    // 40000 bytes force the extended length form, and the different last byte reveals a value that
    // was cut short or shifted.
    Bytes caption(40000, 'c');
    caption.back() = 'Z';
    TIEIPTCInfoList list;
    list.AddItem(2, 0, "\x00\x04", 2);
    list.AddItem(2, 5, "Harbour", 7);
    list.AddItem(2, 25, "sea", 3);
    list.AddItem(2, 25, "sky", 3);
    list.AddItem(2, 120, caption.data(), static_cast<int32_t>(caption.size()));
    const Bytes payload = list.SaveToBuffer(true);
    // A JPEG segment length is 16 bits wide and counts itself, so the payload can be at most 65533
    // bytes.
    ASSERT_LT(payload.size() + 2, 65536u);

    const Bytes jpeg = ReadFile(base_);
    const size_t segment = payload.size() + 2;
    // The new segment goes directly after the two-byte start marker, ahead of everything else in
    // the file, and the rest of the original follows unchanged.
    const Bytes spliced = Cat({Bytes(jpeg.begin(), jpeg.begin() + 2), {0xFF, 0xED, uint8_t(segment >> 8), uint8_t(segment)}, payload,
                               Bytes(jpeg.begin() + 2, jpeg.end())});
    const fs::path file = dir_ / "ours.jpg";
    WriteFile(file, spliced);

    const std::string text = RunCommand(std::string(kExiftool) + " -m -S -IPTC:ObjectName -IPTC:Keywords " + Quote(file));
    EXPECT_EQ(text, "ObjectName: Harbour\nKeywords: sea, sky\n");
    // With -b exiftool prints the raw value with no tag name or line end, so the output can be
    // compared byte for byte.
    const std::string value = RunCommand(std::string(kExiftool) + " -m -b -IPTC:Caption-Abstract " + Quote(file));
    EXPECT_EQ(Bytes(value.begin(), value.end()), caption);
}

TEST_F(IptcInterop, WeReadExiftoolsBlock)
{
    const std::string caption(1500, 'x');
    const fs::path file = dir_ / "theirs.jpg";
    // -o writes to a new file and leaves the base image alone. Each += adds one more keyword,
    // giving two separate 2:25 datasets.
    RunCommand(std::string(kExiftool) + " -m -q -o " + Quote(file) + " -ObjectName=Harbour -Keywords+=sea -Keywords+=sky -Caption-Abstract=" +
        caption + " -By-line=Someone " + Quote(base_));
    const Bytes app13 = FirstApp13(ReadFile(file));
    ASSERT_FALSE(app13.empty()) << "exiftool wrote no APP13 segment";

    TIEIPTCInfoList list;
    list.LoadFromBuffer(app13.data(), static_cast<int32_t>(app13.size()));
    std::vector<Item> got = Items(list);
    // The version dataset is dropped because its presence and value are exiftool's choice and not
    // part of the comparison.
    std::erase_if(got, [](const Item& i) { return i.record == 2 && i.dataset == 0; });
    // The order between different datasets is also left to exiftool, so items are sorted by
    // number. The sort has to be stable to keep "sea" before "sky", which share number 25.
    std::stable_sort(got.begin(), got.end(), [](const Item& a, const Item& b) { return a.dataset < b.dataset; });
    const std::vector<Item> expected = {
        {2, 5, Text("Harbour")}, {2, 25, Text("sea")}, {2, 25, Text("sky")}, {2, 80, Text("Someone")}, {2, 120, Text(caption)},
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(list.UserChanged);
}

// Photo files from the corpus, one APP13 segment each: our datasets, in file order, are the
// ones exiftool lists (record, dataset number, byte length).
TEST(IptcCorpus, DatasetsMatchExiftool)
{
    if (!fs::exists(kExiftool))
        GTEST_SKIP() << "needs exiftool";
    const fs::path corpus = PLINDER_CORPUS_DIR;
    const char* const files[] = {
        "pillow/iptc.jpg",
        "pillow/iptc_roundUp.jpg",
        "pillow/invalid-exif-without-x-resolution.jpg",
        "exif-samples/jpg/xmp/BlueSquare.jpg",
        "exif-samples/jpg/orientation/landscape_1.jpg",
    };
    const std::map<std::string, int32_t> records = {
        {"Envelope", 1}, {"Application", 2}, {"NewsPhoto", 3}, {"PreObjectData", 7}, {"ObjectData", 8}, {"PostObjectData", 9},
    };
    for (const char* name : files) {
        const fs::path file = corpus / name;
        if (!fs::exists(file))
            GTEST_SKIP() << "corpus file missing: " << file;
        // Lines such as "- Tag 0x0019, IPTCApplication record (3 bytes, string[0,64])".
        const std::string verbose = RunCommand(std::string(kExiftool) + " -v2 " + Quote(file));
        std::vector<std::array<int32_t, 3>> theirs;
        const std::string tag = "- Tag 0x", kind = ", IPTC", recordWord = " record (";
        for (size_t at = verbose.find(tag); at != std::string::npos; at = verbose.find(tag, at + 1)) {
            // Four hexadecimal digits follow the tag text, so k points at what should be ", IPTC".
            // Lines for other kinds of tags fail that comparison and are passed over.
            const size_t k = at + tag.size() + 4;
            const size_t r = verbose.find(recordWord, k);
            if (verbose.compare(k, kind.size(), kind) != 0 || r == std::string::npos)
                continue;
            // The name between ", IPTC" and " record (" selects the record number, so
            // "Application" gives 2. An unlisted name becomes -1, which shows up as a mismatch
            // instead of being dropped.
            const auto record = records.find(verbose.substr(k + kind.size(), r - k - kind.size()));
            // The sample line above yields {2, 25, 3}: 0x0019 is read in base 16, and the second
            // stoi stops at the space after the byte count.
            theirs.push_back({record == records.end() ? -1 : record->second, std::stoi(verbose.substr(at + tag.size(), 4), nullptr, 16),
                              std::stoi(verbose.substr(r + recordWord.size()))});
        }
        // Without this, output in an unexpected format would give an empty list, which would match
        // a reader that also found nothing.
        ASSERT_FALSE(theirs.empty()) << name;

        const Bytes app13 = FirstApp13(ReadFile(file));
        TIEIPTCInfoList list;
        list.LoadFromBuffer(app13.data(), static_cast<int32_t>(app13.size()));
        // Nothing is sorted or removed here, so the order in the file and any version dataset have
        // to agree as well.
        std::vector<std::array<int32_t, 3>> ours;
        for (int32_t i = 0; i < list.Count(); ++i)
            ours.push_back({list.RecordNumber(i), list.DataSet(i), list.ItemLength(i)});
        EXPECT_EQ(ours, theirs) << name;
    }
}

}  // namespace lists_test
