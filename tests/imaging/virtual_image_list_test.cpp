// The packed thumbnail store: exact pixels back, space reuse, the bound on mapped images, shown
// bitmaps with write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/VirtualImageList.h"

namespace virtual_image_list_test {

namespace {

// A bitmap whose every byte comes from the seed, alpha channel included when asked.
std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, TIEPixelFormat format, uint32_t seed, bool alpha = false)
{
    // The same arguments give the same bytes, since the generator is seeded here and drawn from in
    // a fixed order.
    auto b = TIEBitmap::CreateSized(w, h, format);
    std::mt19937 rng(seed);
    // Bits per row rounded up to whole bytes: 37 pixels at 1 bit take (37 + 7) / 8 = 5. The spare
    // bits of the last byte are random too, and Diff compares them.
    const int32_t bytes = static_cast<int32_t>((static_cast<int64_t>(w) * b->BitCount() + 7) / 8);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < bytes; ++x)
            row[x] = static_cast<uint8_t>(rng());
    }
    // The index as third component keeps all 256 entries distinct, so a swapped or shifted palette
    // shows up in Diff.
    if (format == ie8pal)
        for (int32_t i = 0; i < 256; ++i)
            b->SetPalette(i, TRGB{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(i)});
    if (alpha) {
        TIEBitmap* a = b->GetAlphaChannel();
        // The store drops an alpha channel flagged Full, so the flag must be off for these random
        // values to come back.
        a->Full = false;
        for (int32_t y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(a->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                row[x] = static_cast<uint8_t>(rng());
        }
    }
    return b;
}

// Empty string when equal, else where they differ.
std::string Diff(TIEBitmap& a, TIEBitmap& b)
{
    // Checked first because the loops below use a's size to walk both bitmaps.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return "shape";
    const size_t bytes = static_cast<size_t>((static_cast<int64_t>(a.Width()) * a.BitCount() + 7) / 8);
    // Bytes are compared, not values, so random ie32f pixels that happen to be NaN still count as
    // equal to themselves.
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), bytes) != 0)
            return "row " + std::to_string(y);
    // Presence is settled before GetAlphaChannel is called, since that call gives a bitmap a
    // channel when it has none, as Pattern relies on.
    if (a.HasAlphaChannel() != b.HasAlphaChannel())
        return "alpha presence";
    if (a.HasAlphaChannel()) {
        const std::string d = Diff(*a.GetAlphaChannel(), *b.GetAlphaChannel());
        if (!d.empty())
            return "alpha " + d;
    }
    if (a.PixelFormat() == ie8pal)
        for (int32_t i = 0; i < 256; ++i) {
            TRGB ca, cb;
            a.GetPalette(i, ca);
            b.GetPalette(i, cb);
            if (!(ca == cb))
                return "palette " + std::to_string(i);
        }
    return {};
}

// The parameter is the list's second constructor argument: true keeps the store in a temporary
// file, false in memory.
class VirtualImageListStores : public ::testing::TestWithParam<bool> {};

}  // namespace

// Thousands of thumbnails of assorted shapes, some deleted and replaced, all come back exact while
// never more than limit + 1 are mapped.
TEST_P(VirtualImageListStores, TwoThousandThumbnailsRoundTripWithReuse)
{
    TIEVirtualImageList list("ILIST", GetParam());
    EXPECT_EQ(list.ToFile(), GetParam());
    const TIEPixelFormat formats[] = {ie24BGR, ie8gray, ie1bit, ie8pal, ie16gray, ieCMYK, ieRGB48, ie32f};
    struct Kept {
        TIEVirtualImageInfo* handle;
        std::unique_ptr<TIEBitmap> original;
    };
    std::vector<Kept> kept;
    int32_t maxMapped = 0;
    // Widths run from 8 to 48 and heights from 8 to 44. For i = 10 the image is 37 x 27 in ie1bit
    // with alpha. The cycles of 41, 37 and 8 share no factor, so no two of the 2000 have the same
    // width, height and format.
    for (uint32_t i = 0; i < 2000; ++i) {
        const int32_t w = 8 + static_cast<int32_t>(i * 7 % 41);
        const int32_t h = 8 + static_cast<int32_t>(i * 13 % 37);
        auto b = Pattern(w, h, formats[i % 8], i, i % 5 == 0);
        TIEVirtualImageInfo* handle = list.AddBitmap(b.get());
        ASSERT_NE(handle, nullptr) << i;
        kept.push_back({handle, std::move(b)});
        maxMapped = std::max(maxMapped, list.MappedCount());
    }
    // Free every third one, then add as many again: freed space is taken first.
    const int64_t endBefore = list.EndPosition();
    for (size_t i = 0; i < kept.size(); i += 3) {
        list.Delete(kept[i].handle);
        // The handle is dead after Delete; clearing it keeps a later step from using it by
        // accident.
        kept[i].handle = nullptr;
    }
    for (size_t i = 0; i < kept.size(); i += 3) {
        // Same shape as the deleted image but without alpha, so none needs more room than was
        // freed. The seed offset keeps the new content apart from the first batch, whose seeds
        // stay below 2000.
        auto b = Pattern(kept[i].original->Width(), kept[i].original->Height(), kept[i].original->PixelFormat(),
                         static_cast<uint32_t>(i) + 100000);
        kept[i].handle = list.AddBitmap(b.get());
        ASSERT_NE(kept[i].handle, nullptr);
        kept[i].original = std::move(b);
    }
    EXPECT_EQ(list.EndPosition(), endBefore) << "replacements of the same size must reuse freed blocks";
    EXPECT_EQ(list.ImageCount(), 2000);
    for (size_t i = 0; i < kept.size(); ++i) {
        // A new bitmap for each image, so nothing left from the previous load can hide a missing
        // part.
        TIEBitmap out;
        ASSERT_TRUE(list.LoadBitmap(kept[i].handle, &out));
        ASSERT_EQ(Diff(*kept[i].original, out), "") << "image " << i;
        EXPECT_EQ(list.ImageWidth(kept[i].handle), kept[i].original->Width());
        EXPECT_EQ(list.ImagePixelFormat(kept[i].handle), kept[i].original->PixelFormat());
        maxMapped = std::max(maxMapped, list.MappedCount());
    }
    EXPECT_LE(maxMapped, list.MappedLimit() + 1);
    // The bound must also be reached: a list that mapped fewer images would pass the check above
    // without exercising the unmapping.
    EXPECT_EQ(maxMapped, 11);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, VirtualImageListStores, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TemporaryFile" : "Memory"; });

TEST(VirtualImageList, SizeOfAnImageWithAlphaAndTheAllOpaqueFlag)
{
    TIEVirtualImageList list("ILIST", true);
    auto b = Pattern(8, 8, ie24BGR, 1, true);
    TIEVirtualImageInfo* h = list.AddBitmap(b.get());
    ASSERT_NE(h, nullptr);
    // Eight rows of 8 * 3 = 24 bytes, one byte more, and 8 * 8 bytes of alpha: 192 + 1 + 64 = 257.
    EXPECT_EQ(h->Size, 8 * 24 + 1 + 8 * 8);
    EXPECT_NE(list.ImageAlphaBits(h), nullptr);

    // An alpha channel flagged all opaque comes back as no alpha channel.
    auto opaque = Pattern(8, 8, ie24BGR, 2, true);
    opaque->GetAlphaChannel()->Fill(255);
    opaque->GetAlphaChannel()->Full = true;
    TIEVirtualImageInfo* h2 = list.AddBitmap(opaque.get());
    EXPECT_EQ(list.ImageAlphaBits(h2), nullptr);
    TIEBitmap out;
    // Gives the target an alpha channel beforehand, so the load has to remove it and not merely
    // refrain from adding one.
    out.GetAlphaChannel();
    ASSERT_TRUE(list.LoadBitmap(h2, &out));
    EXPECT_FALSE(out.HasAlphaChannel());
    // The stored rows are bottom-up: the first stored row is the image's last.
    EXPECT_EQ(std::memcmp(list.ImageBits(h2), opaque->Scanline(7), 24), 0);
}

// One image beyond the limit may stay mapped, and the earliest mapped goes first. Its Data turns
// null, so a Data pointer must not be kept across the mapping of other images.
TEST(VirtualImageList, TwelveMappedLeaveElevenTheFirstUnmapped)
{
    TIEVirtualImageList list("ILIST", true);
    std::vector<TIEVirtualImageInfo*> handles;
    for (uint32_t i = 0; i < 12; ++i) {
        auto b = Pattern(16, 16, ie24BGR, i);
        handles.push_back(list.AddBitmap(b.get()));
        EXPECT_TRUE(list.MapImage(handles.back(), ieFileBufferRead));
    }
    EXPECT_EQ(list.MappedCount(), 11);
    EXPECT_EQ(handles[0]->Data, nullptr);
    EXPECT_NE(handles[11]->Data, nullptr);
    list.SetMappedLimit(2);
    // Image 0 was unmapped above, so this is a real mapping; it brings the count from 11 down to
    // the new limit plus one, 2 + 1 = 3.
    list.MapImage(handles[0], ieFileBufferRead);
    EXPECT_EQ(list.MappedCount(), 3);
}

TEST(VirtualImageList, FreedSpaceFirstFitAndLastDeleteResets)
{
    TIEVirtualImageList list("ILIST", true);
    auto a = Pattern(20, 20, ie24BGR, 1);
    auto b = Pattern(20, 20, ie24BGR, 2);
    TIEVirtualImageInfo* ha = list.AddBitmap(a.get());
    TIEVirtualImageInfo* hb = list.AddBitmap(b.get());
    const int64_t offsetA = ha->Offset;
    list.Delete(ha);
    auto smaller = Pattern(10, 10, ie24BGR, 3);
    TIEVirtualImageInfo* hs = list.AddBitmap(smaller.get());
    // The smaller image takes the start of the freed block instead of going to the end.
    EXPECT_EQ(hs->Offset, offsetA);
    const int64_t end = list.EndPosition();
    auto larger = Pattern(40, 40, ie24BGR, 4);
    TIEVirtualImageInfo* hl = list.AddBitmap(larger.get());
    // 40 x 40 at 3 bytes needs 4800 bytes, more than the 1200 or so that the 20 x 20 image gave
    // back, so it is appended.
    EXPECT_EQ(hl->Offset, end);

    // Larger than a growth step: the store grows to hold it, earlier images untouched.
    auto big = Pattern(400, 300, ie24BGR, 5);
    TIEVirtualImageInfo* hbig = list.AddBitmap(big.get());
    ASSERT_NE(hbig, nullptr);
    EXPECT_GE(list.StoreSize(), list.EndPosition());
    TIEBitmap out;
    // hb was stored before the growth, so this shows that its offset and bytes survived it.
    ASSERT_TRUE(list.LoadBitmap(hb, &out));
    EXPECT_EQ(Diff(*b, out), "");
    ASSERT_TRUE(list.LoadBitmap(hbig, &out));
    EXPECT_EQ(Diff(*big, out), "");

    // ha is left out because it was deleted above. Removing the last image empties the free list
    // and shrinks the store to one growth step, so the next add starts at offset 0.
    for (auto* h : {hb, hs, hl, hbig})
        list.Delete(h);
    EXPECT_EQ(list.ImageCount(), 0);
    EXPECT_EQ(list.EndPosition(), 0);
    EXPECT_EQ(list.FreeBlockCount(), 0);
    EXPECT_EQ(list.StoreSize(), list.GrowthStep());
    EXPECT_EQ(list.AddBitmap(a.get())->Offset, 0);
}

// Every GetBitmap on a handle returns the same bitmap and needs its own ReleaseBitmap; the image
// stops being shown at the last one.
TEST(VirtualImageList, ShownBitmapIsSharedCountedAndWrittenBack)
{
    TIEVirtualImageList list("ILIST", true);
    auto a = Pattern(30, 20, ie24BGR, 7);
    TIEVirtualImageInfo* h = list.AddBitmap(a.get());
    TIEBitmap* first = list.GetBitmap(h);
    TIEBitmap* second = list.GetBitmap(h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(h->Shown);
    EXPECT_EQ(list.IndexOfShown(h), 0);

    // Changed in place and released with write-back: the store holds the change.
    static_cast<uint8_t*>(first->Scanline(0))[0] = 0x5A;
    // The other holder keeps the image shown after this release. The later release without
    // write-back does not undo the change.
    list.ReleaseBitmap(first, true);
    EXPECT_EQ(list.IndexOfShown(h), 0);
    list.ReleaseBitmap(second, false);
    EXPECT_EQ(list.IndexOfShown(h), -1);
    EXPECT_FALSE(h->Shown);
    TIEBitmap out;
    ASSERT_TRUE(list.LoadBitmap(h, &out));
    EXPECT_EQ(static_cast<uint8_t*>(out.Scanline(0))[0], 0x5A);

    // A write-back of another shape moves the image; its old space is reused.
    TIEBitmap* shown = list.GetBitmap(h);
    // Read before the release, which updates the handle in place: h stays valid while its Offset
    // and Width change.
    const int64_t oldOffset = h->Offset;
    auto wider = Pattern(60, 20, ie24BGR, 8, true);
    shown->Assign(wider.get());
    EXPECT_EQ(list.ImageWidth(h), 60);  // answered from the shown bitmap
    list.ReleaseBitmap(shown, true);
    // The 60 pixel rows are twice as long and bring alpha, so the old block cannot hold them.
    EXPECT_NE(h->Offset, oldOffset);
    EXPECT_EQ(h->Width, 60);
    ASSERT_TRUE(list.LoadBitmap(h, &out));
    EXPECT_EQ(Diff(*wider, out), "");
    auto reuse = Pattern(30, 20, ie24BGR, 9);
    // The same shape as the image first stored, so it fits the block that the move left behind.
    EXPECT_EQ(list.AddBitmap(reuse.get())->Offset, oldOffset);

    // Null is accepted as well; reaching the end of the test is the check.
    list.ReleaseBitmap(nullptr, true);
    TIEBitmap stranger;
    list.ReleaseBitmap(&stranger, true);  // not handed out by the list: ignored
}

}  // namespace virtual_image_list_test
