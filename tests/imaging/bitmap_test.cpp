// The pixel container: storage in the three locations, rows, allocation limits, copies, moves
// and size changes. The key cases run over every location; a temporary-file image is forced by
// a zero size threshold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"
#include "imaging/SystemQueries.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEFileBuffer.h"
#include "platform/core/TBitmap.h"
#include "support/bitmap_helpers.h"
#include "support/temp_dir.h"

namespace bitmap_test {

namespace fs = std::filesystem;

namespace {

using TempFolderScope = plindertest::TIETempFolderScope;

// An image in the asked location: a zero threshold sends every image to a temporary file, an
// unreachable one keeps it in memory.
std::unique_ptr<TIEBitmap> MakeIn(TIELocation location, int32_t w, int32_t h, TIEPixelFormat f)
{
    // The threshold is set before the pixels are allocated because the size then decides between
    // memory and file. The expectations inside make a test fail at the setup if the image did not
    // land where it was asked to.
    auto bmp = std::make_unique<TIEBitmap>();
    bmp->SetSizeThreshold(location == ieTempFile ? 0 : INT64_MAX);
    bmp->SetLocation(location);
    EXPECT_TRUE(bmp->Allocate(w, h, f));
    EXPECT_EQ(bmp->Location(), location);
    return bmp;
}

// A byte that depends on its place. Rows are 31 apart, so a swapped or shifted row shows: byte 0
// is 1 in row 0 and 32 in row 1. The first byte is not zero, so it also differs from a fresh
// pixel. Values wrap at 256.
uint8_t Pattern(int32_t row, int32_t byte)
{
    return static_cast<uint8_t>(row * 31 + byte * 7 + 1);
}

// Writes a pattern into the first bytes of every row, one row at a time.
void WritePattern(TIEBitmap& bmp, int32_t bytes)
{
    for (int32_t r = 0; r < bmp.Height(); ++r) {
        // The row is fetched anew on each pass, because with a file store asking for one row may
        // release the one before.
        auto* p = static_cast<uint8_t*>(bmp.Scanline(r));
        for (int32_t i = 0; i < bytes; ++i)
            p[i] = Pattern(r, i);
    }
}

// Rows that do not match the pattern (bytes of each of rows rows), -1 when all do.
int32_t FirstWrongRow(TIEBitmap& bmp, int32_t rows, int32_t bytes)
{
    // Compares only the bytes asked for, so a caller can check the old part of an image that has
    // since been widened or cut.
    for (int32_t r = 0; r < rows; ++r) {
        const auto* p = static_cast<const uint8_t*>(bmp.Scanline(r));
        for (int32_t i = 0; i < bytes; ++i)
            if (p[i] != Pattern(r, i))
                return r;
    }
    return -1;
}

class BitmapInLocation : public ::testing::TestWithParam<TIELocation> {
protected:
    // Temporary files go to a folder of the test's own for as long as the test runs, which lets
    // Files() count what was left there.
    TempFolderScope temp_;
};

// Gives the suffix of each test name. GoogleTest accepts only letters, digits and underscores
// there.
const char* LocationName(const ::testing::TestParamInfo<TIELocation>& info)
{
    switch (info.param) {
    case ieHeap: return "Heap";
    case ieTempFile: return "TempFile";
    default: return "TBitmap";
    }
}

}  // namespace

TEST_P(BitmapInLocation, RowsKeepWhatIsWrittenInEveryFormat)
{
    for (TIEPixelFormat f : {ie1bit, ie8pal, ie8gray, ie16gray, ie24BGR, ie32f, ieCMYK, ieRGB48}) {
        if (GetParam() == ieTBitmap && (f == ie16gray || f == ie32f || f == ieCMYK || f == ieRGB48))
            continue;  // covered below: a platform bitmap holds 1-, 8- and 24-bit pixels only
        SCOPED_TRACE(int(f));
        auto bmp = MakeIn(GetParam(), 13, 7, f);
        EXPECT_EQ(bmp->Width(), 13);
        EXPECT_EQ(bmp->Height(), 7);
        EXPECT_EQ(bmp->PixelFormat(), f);
        EXPECT_EQ(bmp->BitCount(), IEPixelFormatBits[f]);
        // Rows are padded to 32 bits: 13 pixels take 39 bytes at 24 bits and so 40 in the row, and
        // 2 bytes at 1 bit and so 4.
        EXPECT_EQ(bmp->RowLen(), IEBitmapRowLen(13, IEPixelFormatBits[f], 32));
        EXPECT_EQ(bmp->PaletteLength(), f == ie8pal ? 256 : 0);
        // New pixels are zero.
        for (int32_t r = 0; r < 7; ++r) {
            const auto* p = static_cast<const uint8_t*>(bmp->Scanline(r));
            // The loop runs over the whole row length, so the padding must be zero as well.
            for (int32_t i = 0; i < bmp->RowLen(); ++i)
                ASSERT_EQ(p[i], 0) << "row " << r;
        }
        WritePattern(*bmp, bmp->RowLen());
        EXPECT_EQ(FirstWrongRow(*bmp, 7, bmp->RowLen()), -1);
    }
}

TEST_P(BitmapInLocation, TemporaryFileLivesOnlyWhileTheImageHoldsIt)
{
    {
        auto bmp = MakeIn(GetParam(), 40, 30, ie24BGR);
        // A file store has no name in the folder, so nothing is left behind when the process dies.
        EXPECT_EQ(temp_.Files(), 0);
        if (GetParam() == ieTempFile) {
            const std::string name = bmp->FileBuffer()->FileName();
            const std::string base = fs::path(name).filename().string();
            // IMG-XXXXXXXX.tmp, eight upper-case hexadecimal digits.
            ASSERT_EQ(base.size(), 16u) << base;
            EXPECT_EQ(base.substr(0, 4), "IMG-");
            EXPECT_EQ(base.substr(12), ".tmp");
            EXPECT_EQ(base.substr(4, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos);
            // The file is examined through its open handle, since no name in the folder leads to
            // it any more.
            const auto* store = dynamic_cast<const TIETemporaryFileStream*>(bmp->FileBuffer()->Store());
            ASSERT_NE(store, nullptr);
            struct stat st {};
            ASSERT_EQ(::fstat(store->Handle(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            // A link count of zero means the file is already unlinked. The system keeps its data
            // only while the handle stays open.
            EXPECT_EQ(st.st_nlink, 0u);
            bmp->FreeImage(true);
            EXPECT_EQ(bmp->FileBuffer()->Store(), nullptr) << "FreeImage must drop the file";
            // After the file was dropped, the same image object must be able to make itself a new
            // one.
            ASSERT_TRUE(bmp->Allocate(40, 30, ie24BGR));
            EXPECT_NE(bmp->FileBuffer()->Store(), nullptr);
            EXPECT_EQ(temp_.Files(), 0);
        }
    }
    EXPECT_EQ(temp_.Files(), 0);
}

TEST_P(BitmapInLocation, SizeChangesKeepPixelsPaletteAndAlpha)
{
    // One byte per pixel, so the 10 pattern bytes cover exactly the original width.
    auto bmp = MakeIn(GetParam(), 10, 6, ie8pal);
    bmp->SetPalette(7, TRGB{1, 2, 3});
    WritePattern(*bmp, 10);
    TIEBitmap* alpha = bmp->GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    // Row 2, column 3 is the last corner that survives the final size of 4 x 3, so a cut one row
    // or column too far would lose it.
    static_cast<uint8_t*>(alpha->Scanline(2))[3] = 9;

    bmp->SetWidth(17);
    EXPECT_EQ(bmp->Width(), 17);
    EXPECT_EQ(FirstWrongRow(*bmp, 6, 10), -1);
    for (int32_t r = 0; r < 6; ++r) {
        const auto* p = static_cast<const uint8_t*>(bmp->Scanline(r));
        // The columns gained by growing from 10 to 17 must be cleared and not show old memory.
        for (int32_t x = 10; x < 17; ++x)
            ASSERT_EQ(p[x], 0) << "new pixels are zero, row " << r;
    }
    bmp->SetHeight(3);
    EXPECT_EQ(bmp->Height(), 3);
    EXPECT_EQ(FirstWrongRow(*bmp, 3, 10), -1);
    bmp->SetWidth(4);
    EXPECT_EQ(FirstWrongRow(*bmp, 3, 4), -1);

    TRGB c;
    bmp->GetPalette(7, c);
    EXPECT_EQ(c, (TRGB{1, 2, 3}));
    // Asked for again after the size changes instead of trusting the earlier pointer. The channel
    // must have followed the image to 4 x 3.
    alpha = bmp->GetAlphaChannel();
    EXPECT_EQ(alpha->Width(), 4);
    EXPECT_EQ(alpha->Height(), 3);
    EXPECT_EQ(static_cast<uint8_t*>(alpha->Scanline(2))[3], 9);
    // An alpha byte that was not written keeps the opaque 255.
    EXPECT_EQ(static_cast<uint8_t*>(alpha->Scanline(0))[0], 255);
}

TEST_P(BitmapInLocation, AssignCopiesPixelsPaletteAlphaAndMode)
{
    // Together with the test parameter this covers all nine pairs of source and target location.
    for (TIELocation sourceLocation : {ieHeap, ieTempFile, ieTBitmap}) {
        SCOPED_TRACE(int(sourceLocation));
        auto src = MakeIn(sourceLocation, 9, 5, ie8pal);
        WritePattern(*src, 9);
        src->SetPalette(200, TRGB{10, 20, 30});
        src->BWConversionMode = 0;
        // The last pixel of the last row, so a copy that stops short is noticed.
        static_cast<uint8_t*>(src->GetAlphaChannel()->Scanline(4))[8] = 17;

        // Starts with another size and format, so Assign has to replace the storage and not merely
        // fill it.
        auto dst = MakeIn(GetParam(), 2, 2, ie24BGR);
        dst->Assign(src.get());
        EXPECT_EQ(dst->Width(), 9);
        EXPECT_EQ(dst->Height(), 5);
        EXPECT_EQ(dst->PixelFormat(), ie8pal);
        EXPECT_EQ(FirstWrongRow(*dst, 5, 9), -1);
        TRGB c;
        dst->GetPalette(200, c);
        EXPECT_EQ(c, (TRGB{10, 20, 30}));
        EXPECT_EQ(dst->BWConversionMode, 0);
        ASSERT_TRUE(dst->HasAlphaChannel());
        EXPECT_EQ(static_cast<uint8_t*>(dst->GetAlphaChannel()->Scanline(4))[8], 17);
        // The source is left as it was.
        EXPECT_EQ(FirstWrongRow(*src, 5, 9), -1);

        src->RemoveAlphaChannel();
        // A second Assign into the same target must also remove what the source no longer has,
        // here the alpha channel.
        dst->Assign(src.get());
        EXPECT_FALSE(dst->HasAlphaChannel());
    }
}

TEST_P(BitmapInLocation, CopyWithoutAlphaKeepsTheOwnAlphaChannel)
{
    auto src = MakeIn(ieHeap, 6, 4, ie24BGR);
    // 18 bytes are the 6 pixels of three bytes each, without the padding.
    WritePattern(*src, 18);
    src->Full = true;
    auto dst = MakeIn(GetParam(), 6, 4, ie24BGR);
    static_cast<uint8_t*>(dst->GetAlphaChannel()->Scanline(1))[1] = 5;
    dst->CopyWithoutAlpha(src.get());
    EXPECT_EQ(FirstWrongRow(*dst, 4, 18), -1);
    // The source's Full is true but must not be carried over, because the target keeps its own
    // alpha, which holds a 5.
    EXPECT_FALSE(dst->Full);
    ASSERT_TRUE(dst->HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(dst->GetAlphaChannel()->Scanline(1))[1], 5);

    TIEBitmap empty;
    dst->CopyWithoutAlpha(&empty);
    EXPECT_EQ(dst->Width(), 6) << "an empty source changes nothing";
}

TEST_P(BitmapInLocation, SetLocationMovesTheContent)
{
    // Includes the location the image is already in, where the move must change nothing.
    for (TIELocation to : {ieHeap, ieTempFile, ieTBitmap}) {
        SCOPED_TRACE(int(to));
        auto bmp = MakeIn(GetParam(), 11, 5, ie24BGR);
        WritePattern(*bmp, 33);
        // The call creates the channel, so there is one to be carried along.
        bmp->GetAlphaChannel();
        // Has to suit the target before the move. Otherwise the size rule could send the image to
        // the other of memory and file.
        bmp->SetSizeThreshold(to == ieTempFile ? 0 : INT64_MAX);
        bmp->SetLocation(to);
        EXPECT_EQ(bmp->Location(), to);
        EXPECT_EQ(bmp->Width(), 11);
        EXPECT_EQ(FirstWrongRow(*bmp, 5, 33), -1);
        EXPECT_TRUE(bmp->HasAlphaChannel());
    }
}

TEST_P(BitmapInLocation, GetRowHoldsSeveralRowsAtOnce)
{
    auto bmp = MakeIn(GetParam(), 8, 4, ie8gray);
    WritePattern(*bmp, 8);
    // Unlike rows fetched by Scanline, rows from GetRow stay valid side by side until each is
    // given back with FreeRow.
    auto* a = static_cast<uint8_t*>(bmp->GetRow(1));
    auto* b = static_cast<uint8_t*>(bmp->GetRow(3));
    EXPECT_EQ(a[0], Pattern(1, 0));
    EXPECT_EQ(b[0], Pattern(3, 0));
    a[0] = 99;
    bmp->FreeRow(1);
    bmp->FreeRow(3);
    bmp->FreeRow(2);  // not mapped: ignored
    // The write through the first pointer must be in the image after its row was released, also
    // when the row lives in a file.
    EXPECT_EQ(static_cast<uint8_t*>(bmp->Scanline(1))[0], 99);
}

INSTANTIATE_TEST_SUITE_P(Locations, BitmapInLocation, ::testing::Values(ieHeap, ieTempFile, ieTBitmap), LocationName);

TEST(Bitmap, RowOrderOfEachStorage)
{
    TempFolderScope temp;
    auto heap = MakeIn(ieHeap, 5, 3, ie8gray);
    // A single memory block is stored bottom-up. Five gray pixels make rows of 8 bytes, so row 0
    // lies 16 bytes after row 2.
    EXPECT_EQ(static_cast<uint8_t*>(heap->Scanline(0)) - static_cast<uint8_t*>(heap->Scanline(2)), 2 * heap->RowLen())
        << "row 0 is the last row in memory";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap->Scanline(2)) % 64, 0u) << "pixel start on a 64-byte boundary";

    auto file = MakeIn(ieTempFile, 5, 3, ie8gray);
    WritePattern(*file, 5);
    file->Scanline(0);  // hands row 2 back to the file
    TStream* store = file->FileBuffer()->Store();
    // Reads the store directly, bypassing the image. In a file row 0 comes first, the reverse of
    // the memory block, so row 2 starts at offset 16.
    for (int32_t r = 0; r < 3; ++r) {
        uint8_t first = 0;
        store->Seek(static_cast<int64_t>(r) * file->RowLen(), TSeekOrigin::soBeginning);
        ASSERT_EQ(store->Read(&first, 1), 1);
        EXPECT_EQ(first, Pattern(r, 0)) << "row " << r << " at offset row * row length";
    }
}

// The image takes 10 rows of 30 bytes padded to 32. Over the threshold it goes to a file and below
// it to memory, whichever of the two was asked for; the request counts only when size and
// threshold are equal. Thus 320 bytes go to a file at 319 and to memory at 321.
TEST(Bitmap, LocationFollowsTheSizeThreshold)
{
    TempFolderScope temp;
    const int64_t size = IEBitmapRowLen(10, 24, 32) * 10;  // 320 bytes
    struct Case {
        TIELocation asked;
        int64_t threshold;
        TIELocation expected;
    };
    const Case cases[] = {
        {ieHeap, size, ieHeap},          // equal keeps
        {ieTempFile, size, ieTempFile},  // equal keeps
        {ieHeap, size - 1, ieTempFile},  // one byte more goes to a file
        {ieTempFile, size + 1, ieHeap},  // smaller comes back to memory
        {ieTBitmap, 0, ieTBitmap},       // a platform bitmap stays as asked
    };
    for (const Case& c : cases) {
        TIEBitmap bmp;
        bmp.SetSizeThreshold(c.threshold);
        bmp.SetLocation(c.asked);
        ASSERT_TRUE(bmp.Allocate(10, 10, ie24BGR));
        EXPECT_EQ(bmp.Location(), c.expected) << int(c.asked) << " at threshold " << c.threshold;
    }
}

TEST(Bitmap, ThresholdFromProcessSettingAndMemory)
{
    // With a memory size of 0 the threshold is 32 MiB. For 2 GiB it is 2147483648 / 1.3 with the
    // fraction dropped.
    EXPECT_EQ(IEThresholdFromMemory(0), 33554432);
    EXPECT_EQ(IEThresholdFromMemory(int64_t(2) << 30), 1651910498);
    // A process-wide setting that other tests rely on, so it is put back at the end.
    const int64_t saved = IEMemoryThreshold;
    IEMemoryThreshold = 12345;
    EXPECT_EQ(TIEBitmap().SizeThreshold(), 12345);
    // A negative setting makes a new bitmap derive its threshold from the memory size.
    IEMemoryThreshold = -1;
    EXPECT_EQ(TIEBitmap().SizeThreshold(), IEThresholdFromMemory(IEGetMemorySize(false)));
    IEMemoryThreshold = saved;
}

// A refused allocation returns false and leaves an empty 0 x 0 image in each location, so a caller
// can test either. The sizes come as they might from an image header, including ones whose byte
// count does not fit in 32 bits.
TEST(Bitmap, AllocationRefusals)
{
    struct Case {
        int32_t w, h;
        TIEPixelFormat f;
    };
    const Case refused[] = {
        {0, 10, ie24BGR},
        {10, 0, ie24BGR},
        {-5, 10, ie24BGR},
        {10, 10, ieNone},
        {100000, 100000, ie24BGR},    // 30 GB from a header: over the process-wide limit
        {INT32_MAX, 1, ieRGB48},      // a row longer than 32 bits can count
        {INT32_MAX, INT32_MAX, ie1bit},
    };
    for (const Case& c : refused) {
        for (TIELocation loc : {ieHeap, ieTempFile, ieTBitmap}) {
            TIEBitmap bmp;
            bmp.SetLocation(loc);
            EXPECT_FALSE(bmp.Allocate(c.w, c.h, c.f)) << c.w << "x" << c.h << " format " << int(c.f);
            EXPECT_TRUE(bmp.IsEmpty());
            EXPECT_EQ(bmp.Width(), 0);
            EXPECT_EQ(bmp.Height(), 0);
        }
    }
}

TEST(Bitmap, ProcessWideLimitIsInclusive)
{
    const int64_t saved = IEMaxPixelBytes;
    // 100 rows of 300 bytes, 30000 in all. Exactly that much is allowed, and one more row, 30300
    // bytes, is refused.
    IEMaxPixelBytes = IEBitmapRowLen(100, 24, 32) * 100;
    TIEBitmap bmp;
    EXPECT_TRUE(bmp.Allocate(100, 100, ie24BGR));
    EXPECT_FALSE(bmp.Allocate(100, 101, ie24BGR));
    // An image already there keeps its pixels when a size change would pass the limit.
    ASSERT_TRUE(bmp.Allocate(100, 100, ie24BGR));
    // Marks the last row, to show that the refused growth to 200 rows, 60000 bytes, left the
    // pixels in place.
    static_cast<uint8_t*>(bmp.Scanline(99))[0] = 42;
    bmp.SetHeight(200);
    EXPECT_EQ(bmp.Height(), 100);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.Scanline(99))[0], 42);
    // The limit applies to the whole process, so the tests that follow need the saved value.
    IEMaxPixelBytes = saved;
}

// When the single block cannot be had the rows go into 4 chunks, then 8, 16 ...: 4 chunks are
// tried whatever their size, a later attempt only with chunks of 10 MiB or more. Blocks above a
// lowered limit are refused as if memory were short.
TEST(Bitmap, ChunksWhenTheBlockCannotBeHad)
{
    TempFolderScope temp;
    const bool savedFallback = IEAllowTempFileFallback;
    constexpr int64_t MiB = 1 << 20;
    // limit is the largest single block that can be had, in bytes, and chunks is 0 when the rows
    // are not in chunks. In the first case the 3,000,000-byte block is refused, but its quarters
    // of 750,000 bytes fit under 1,000,000.
    struct Case {
        const char* what;
        int32_t w, h;  // 24-bit
        int64_t limit;
        bool fallback;
        bool allocated;
        TIELocation location;
        int32_t chunks;
    };
    const Case cases[] = {
        // 3,000,000 bytes: chunks of 250 rows, 750,000 bytes, far below 10 MiB.
        {"four small chunks", 1000, 1000, 1000000, false, true, ieHeap, 4},
        // Eight chunks of 375,000 bytes are not tried.
        {"no eight small chunks", 1000, 1000, 500000, false, false, ieHeap, 0},
        {"then a file", 1000, 1000, 500000, true, true, ieTempFile, 0},
        // 4096 x 7000: 4 chunks of 21,504,000 bytes fail, 8 of 10,752,000 are large enough.
        {"eight chunks of 10 MiB", 4096, 7000, 15 * MiB, false, true, ieHeap, 8},
        // 16 chunks of 5,382,144 bytes are not tried.
        {"no sixteen small chunks", 4096, 7000, 10 * MiB, false, false, ieHeap, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const plindertest::TBlockLimitScope limit(c.limit);
        IEAllowTempFileFallback = c.fallback;
        TIEBitmap bmp;
        // With the size rule out of play, only the fallback switch can bring an image into a file
        // here.
        bmp.SetSizeThreshold(INT64_MAX);
        EXPECT_EQ(bmp.Allocate(c.w, c.h, ie24BGR), c.allocated);
        EXPECT_EQ(bmp.ChunkCount(), c.chunks);
        if (!c.allocated) {
            EXPECT_TRUE(bmp.IsEmpty());
            continue;
        }
        EXPECT_EQ(bmp.Location(), c.location);
        if (c.chunks > 0) {
            // The row order depends on the storage: chunks run top-down, while a single block runs
            // bottom-up. Code must therefore not assume one direction.
            EXPECT_EQ(static_cast<uint8_t*>(bmp.Scanline(1)) - static_cast<uint8_t*>(bmp.Scanline(0)), bmp.RowLen())
                << "in chunks row 0 comes first";
            // Sixteen bytes in each row are enough to reach all chunks and to reveal rows that
            // overlap.
            WritePattern(bmp, 16);
            EXPECT_EQ(FirstWrongRow(bmp, c.h, 16), -1);
        }
    }
    IEAllowTempFileFallback = savedFallback;
}

TEST(Bitmap, AllocateTwiceWithTheSameArgumentsAllocatesOnce)
{
    TIEBitmap bmp;
    ASSERT_TRUE(bmp.Allocate(20, 20, ie24BGR));
    static_cast<uint8_t*>(bmp.Scanline(5))[0] = 7;
    // The address is kept as well as the value, since a new block would show up as another address
    // or as cleared pixels.
    void* row = bmp.Scanline(5);
    // An image that already has its pixels must report that nothing is to be done, which is what
    // lets the repeated call keep them.
    EXPECT_FALSE(bmp.NeedsAllocation());
    ASSERT_TRUE(bmp.Allocate(20, 20, ie24BGR));
    EXPECT_EQ(bmp.Scanline(5), row);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.Scanline(5))[0], 7);
}

TEST(Bitmap, PlatformBitmapFormats)
{
    TIEBitmap gray16;
    gray16.SetLocation(ieTBitmap);
    ASSERT_TRUE(gray16.Allocate(4, 4, ie16gray));
    // The request for 16-bit gray succeeds but is lowered to 8 bits. Callers must read the format
    // back instead of assuming the one they asked for.
    EXPECT_EQ(gray16.PixelFormat(), ie8gray);
    EXPECT_EQ(gray16.RowLen(), 4);
    EXPECT_EQ(gray16.GetVclBitmap()->PaletteCount(), 256);
    // The platform bitmap draws gray through a table in which entry i holds i in all three
    // components.
    EXPECT_EQ(gray16.GetVclBitmap()->Palette()[128], (TPaletteEntry{128, 128, 128, 0}));

    // These formats have no substitute when allocated directly, so the call fails and no image is
    // made.
    for (TIEPixelFormat f : {ie32f, ieCMYK, ieRGB48}) {
        TIEBitmap bmp;
        bmp.SetLocation(ieTBitmap);
        EXPECT_FALSE(bmp.Allocate(4, 4, f)) << int(f);
        EXPECT_TRUE(bmp.IsEmpty());
    }

    // Moving an image whose format a platform bitmap cannot hold keeps it where it was.
    TIEBitmap cmyk(3, 3, ieCMYK);
    static_cast<uint8_t*>(cmyk.Scanline(1))[2] = 77;
    // The move must be declined without loss: location, format and pixels are all checked
    // afterwards.
    cmyk.SetLocation(ieTBitmap);
    EXPECT_EQ(cmyk.Location(), ieHeap);
    EXPECT_EQ(cmyk.PixelFormat(), ieCMYK);
    EXPECT_EQ(static_cast<uint8_t*>(cmyk.Scanline(1))[2], 77);
}

// A picture in a format a platform bitmap cannot lay out comes into one as 8-bit gray or 24-bit
// rows, the rows the image then claims.
TEST(Bitmap, PlatformBitmapTakesOtherFormatsConverted)
{
    struct Case {
        TIEPixelFormat format;
        std::vector<uint8_t> pixel;  // the first pixel as stored
        TIEPixelFormat taken;
        TRGB colour;
    };
    const float one = 1.0f;
    // The bytes of the float 1.0, full intensity, in the form in which the pixel is stored.
    std::vector<uint8_t> oneBytes(4);
    std::memcpy(oneBytes.data(), &one, 4);
    // Samples of 16 bits are stored low byte first, so {0x00, 0x80} is 0x8000. The CMYK bytes are
    // inverted, 255 meaning no ink. Colours are blue first, so full red is {0, 0, 255}.
    const Case cases[] = {
        {ie16gray, {0x00, 0x80}, ie8gray, {128, 128, 128}},                 // 0x8000 of 65535
        {ieCMYK, {255, 0, 255, 255}, ie24BGR, {255, 0, 255}},                // full magenta ink
        {ieRGB48, {0xFF, 0xFF, 0, 0, 0, 0}, ie24BGR, {0, 0, 255}},           // full red
        {ie32f, oneBytes, ie24BGR, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        TIEBitmap src(5, 3, c.format);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                std::memcpy(static_cast<uint8_t*>(src.Scanline(y)) + x * c.pixel.size(), c.pixel.data(), c.pixel.size());
        TIEBitmap dst;
        dst.SetLocation(ieTBitmap);
        // Begins as a small 24-bit image, so the 8-bit result for gray shows that the format comes
        // from the source.
        ASSERT_TRUE(dst.Allocate(2, 2, ie24BGR));
        dst.Assign(&src);
        ASSERT_EQ(dst.Width(), 5);
        EXPECT_EQ(dst.PixelFormat(), c.taken);
        // The image must not claim longer rows than the platform bitmap really has.
        EXPECT_LE(dst.RowLen(), dst.GetVclBitmap()->RowLen());
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                TRGB got;
                IEGetPixelAsRGB(&dst, x, y, got);
                EXPECT_EQ(got, c.colour) << x << "," << y;
            }
    }
}

TEST(Bitmap, PlatformBitmapSharesItsRows)
{
    TIEBitmap bmp;
    bmp.SetLocation(ieTBitmap);
    ASSERT_TRUE(bmp.Allocate(5, 4, ie24BGR));
    bmp.SetPalette(0, TRGB{1, 1, 1});  // no palette: ignored
    TBitmap* vcl = bmp.GetVclBitmap();
    ASSERT_NE(vcl, nullptr);
    EXPECT_EQ(vcl->PixelFormat(), pf24bit);
    static_cast<uint8_t*>(bmp.Scanline(3))[0] = 11;
    // Both sides must see the same byte, since they share the memory and no copying back takes
    // place.
    EXPECT_EQ(static_cast<uint8_t*>(vcl->ScanLine(3))[0], 11);

    // Someone resizes the platform bitmap behind the image: the image follows.
    vcl->SetSize(8, 2);
    EXPECT_EQ(bmp.Width(), 8);
    EXPECT_EQ(bmp.Height(), 2);
    static_cast<uint8_t*>(bmp.Scanline(1))[0] = 12;
    EXPECT_EQ(static_cast<uint8_t*>(vcl->ScanLine(1))[0], 12);
}

TEST(Bitmap, PalettePushedIntoThePlatformBitmap)
{
    TIEBitmap bmp;
    bmp.SetLocation(ieTBitmap);
    ASSERT_TRUE(bmp.Allocate(2, 2, ie8pal));
    bmp.SetPalette(3, TRGB{10, 20, 30});
    // The two types order their fields differently: TRGB starts with blue and TPaletteEntry with
    // red, so {10, 20, 30} becomes {30, 20, 10, 0}.
    EXPECT_EQ(bmp.GetVclBitmap()->Palette()[3], (TPaletteEntry{30, 20, 10, 0}));
    EXPECT_EQ(bmp.PixelFormat(), ie8pal);
}

TEST(Bitmap, PaletteAccessAndCopy)
{
    TIEBitmap pal(4, 4, ie8pal);
    pal.SetPalette(255, TRGB{1, 2, 3});
    pal.SetPalette(256, TRGB{9, 9, 9});  // out of range: ignored
    pal.SetPalette(-1, TRGB{9, 9, 9});
    // A value no entry holds, so an ignored read can be told from a successful one.
    TRGB c{7, 7, 7};
    pal.GetPalette(256, c);
    EXPECT_EQ(c, (TRGB{7, 7, 7})) << "out of range leaves the output";
    pal.GetPalette(255, c);
    EXPECT_EQ(c, (TRGB{1, 2, 3}));

    pal.PaletteCapacity = 16;
    TIEBitmap dst(4, 4, ie24BGR);
    // The table is handed over although the target is 24-bit, and the capacity goes with it.
    pal.CopyPaletteTo(&dst);
    EXPECT_EQ(dst.PaletteLength(), 256);
    EXPECT_EQ(dst.PaletteCapacity, 16);
    dst.GetPalette(255, c);
    EXPECT_EQ(c, (TRGB{1, 2, 3}));

    TIEBitmap none(4, 4, ie24BGR);
    // Copying from an image without a palette clears the target's table and sets its capacity back
    // to 256, so old colours do not linger.
    none.CopyPaletteTo(&dst);
    EXPECT_EQ(dst.PaletteLength(), 0);
    EXPECT_EQ(dst.PaletteCapacity, 256);
}

TEST(Bitmap, AlphaChannel)
{
    for (TIELocation loc : {ieHeap, ieTempFile, ieTBitmap}) {
        TempFolderScope temp;
        // Asking for a platform bitmap is allowed but not followed; the channel is then stored
        // elsewhere.
        auto alpha = TIEBitmap::CreateAlphaChannel(7, 3, loc);
        EXPECT_NE(alpha->Location(), ieTBitmap) << "an alpha channel is never a platform bitmap";
        EXPECT_EQ(alpha->PixelFormat(), ie8gray);
        EXPECT_TRUE(alpha->Full);
        EXPECT_TRUE(alpha->IsAlphaChannel());
        // This ends the chain: code that descends from an image to its alpha channel goes one
        // level deep.
        EXPECT_EQ(alpha->GetAlphaChannel(), nullptr) << "an alpha channel has none of its own";
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t x = 0; x < 7; ++x)
                ASSERT_EQ(static_cast<uint8_t*>(alpha->Scanline(r))[x], 255);
    }
    TIEBitmap bmp(5, 5, ie24BGR);
    EXPECT_FALSE(bmp.HasAlphaChannel());
    // The first call creates the channel and later calls return the same object, so merely asking
    // for it changes what HasAlphaChannel() reports.
    EXPECT_EQ(bmp.GetAlphaChannel(), bmp.GetAlphaChannel());
    EXPECT_TRUE(bmp.HasAlphaChannel());
    bmp.RemoveAlphaChannel();
    EXPECT_FALSE(bmp.HasAlphaChannel());
}

TEST(Bitmap, MoveContentToHandsOverWithoutCopying)
{
    TempFolderScope temp;
    for (TIELocation loc : {ieHeap, ieTempFile, ieTBitmap}) {
        auto src = MakeIn(loc, 6, 6, ie8pal);
        WritePattern(*src, 6);
        src->GetAlphaChannel();
        // Row addresses are compared only for the two locations in memory. A file's rows are
        // mapped on demand, so their address proves nothing.
        void* row = loc == ieTempFile ? nullptr : src->Scanline(2);
        TIEBitmap dst;
        src->MoveContentTo(&dst);
        EXPECT_EQ(dst.Location(), loc);
        EXPECT_EQ(FirstWrongRow(dst, 6, 6), -1);
        EXPECT_TRUE(dst.HasAlphaChannel());
        EXPECT_EQ(dst.PaletteLength(), 256);
        if (row) {
            EXPECT_EQ(dst.Scanline(2), row);
        }
        // The source loses its pixels and alpha but remembers its location, and reports that it
        // must be allocated before use.
        EXPECT_TRUE(src->IsEmpty());
        EXPECT_FALSE(src->HasAlphaChannel());
        EXPECT_EQ(src->Location(), loc);
        EXPECT_TRUE(src->NeedsAllocation());
    }
    EXPECT_EQ(temp.Files(), 0);
}

// Everything a reader of the bitmap can see, as text, for comparing two bitmaps.
std::string Visible(TIEBitmap& b)
{
    std::string s = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " format " +
        std::to_string(int(b.PixelFormat())) + " at " + std::to_string(int(b.Location())) + " row " +
        std::to_string(b.RowLen()) + " full " + std::to_string(b.Full) + " mode " + std::to_string(b.BWConversionMode) +
        " needs " + std::to_string(b.NeedsAllocation()) + " palette " + std::to_string(b.PaletteLength()) + ":";
    for (int32_t i = 0; i < b.PaletteLength(); ++i) {
        TRGB c;
        b.GetPalette(i, c);
        // Weighted so that exchanged components show: blue 1, green 2, red 3 gives 3 + 14 + 13 =
        // 30, and with red and blue swapped 54.
        s += std::to_string(c.r + c.g * 7 + c.b * 13) + ",";
    }
    for (int32_t r = 0; r < b.Height(); ++r) {
        const auto* p = static_cast<const uint8_t*>(b.Scanline(r));
        // Takes the full row length, so two images count as equal only if their padding agrees
        // too.
        s += "|" + std::string(reinterpret_cast<const char*>(p), size_t(b.RowLen()));
    }
    if (b.HasAlphaChannel())
        s += " alpha " + Visible(*b.GetAlphaChannel());
    return s;
}

TEST(Bitmap, AssignTakingEndsAsAssignDoes)
{
    TempFolderScope temp;
    constexpr int64_t kNone = INT64_MAX;
    // threshold is an offset from the source image's size. A 7 x 5 image at 24 bits has 120 bytes,
    // so offsets 0, 1 and -1 give thresholds of 120, 121 and 119.
    struct Target {
        const char* name;
        TIELocation location;
        int64_t threshold;  // beside the image's size in bytes, or kNone
        bool holdsAnImage;
        bool taken;  // the source's memory is taken over
    };
    // Memory can be taken over only when the target would end up in memory. A new target asks for
    // a file, which is kept at the exact threshold, so nothing is taken there. A heap target at
    // the same threshold stays in memory and takes it.
    const Target targets[] = {
        {"new", ieTempFile, kNone, false, true},
        {"new, the image at the threshold", ieTempFile, 0, false, false},
        {"new, the image under the threshold", ieTempFile, 1, false, true},
        {"heap", ieHeap, kNone, true, true},
        {"heap, the image at the threshold", ieHeap, 0, true, true},
        {"heap, the image over the threshold", ieHeap, -1, true, false},
        {"platform bitmap", ieTBitmap, kNone, true, false},
    };
    struct Source {
        const char* name;
        TIEPixelFormat format;
        TIELocation location;
        bool alpha, full;
    };
    const Source sources[] = {
        {"24-bit", ie24BGR, ieHeap, false, true},
        {"paletted with alpha", ie8pal, ieHeap, true, false},
        {"in a file", ie24BGR, ieTempFile, false, false},
    };
    for (const Target& t : targets)
        for (const Source& so : sources) {
            SCOPED_TRACE(std::string(t.name) + " from " + so.name);
            const int64_t size = IEBitmapRowLen(7, IEPixelFormatBits[so.format], 32) * 5;
            // Two identical pairs: index 0 goes through Assign and serves as the reference, index
            // 1 through AssignTaking.
            std::unique_ptr<TIEBitmap> dst[2], src[2];
            for (int k = 0; k < 2; ++k) {
                dst[k] = std::make_unique<TIEBitmap>();
                // The unlimited value is passed on as it is, since adding the size to INT64_MAX
                // would overflow.
                dst[k]->SetSizeThreshold(t.threshold == kNone ? kNone : size + t.threshold);
                dst[k]->SetLocation(t.location);
                if (t.holdsAnImage) {
                    dst[k]->Allocate(3, 2, ie8pal);
                    // Gives the old image an alpha channel, so a leftover would be seen when the
                    // source has none.
                    dst[k]->GetAlphaChannel();
                }
                src[k] = MakeIn(so.location, 7, 5, so.format);
                WritePattern(*src[k], src[k]->RowLen());
                src[k]->SetPalette(3, TRGB{1, 2, 3});
                src[k]->BWConversionMode = 0;
                src[k]->Full = so.full;
                if (so.alpha)
                    static_cast<uint8_t*>(src[k]->GetAlphaChannel()->Scanline(1))[2] = 77;
            }
            // Noted before the hand-over, because afterwards the source may be empty.
            void* row = src[1]->Scanline(3);
            dst[0]->Assign(src[0].get());
            dst[1]->AssignTaking(src[1].get());
            // Whichever way the pixels travelled, the targets must look the same, including
            // location, padding, palette and alpha.
            EXPECT_EQ(Visible(*dst[1]), Visible(*dst[0]));
            // A source in a file has no memory block to give, so it is copied for each target.
            const bool taken = t.taken && so.location == ieHeap;
            EXPECT_EQ(dst[1]->Scanline(3) == row, taken);
            EXPECT_EQ(src[1]->IsEmpty(), taken);
            if (!taken) {
                // Where nothing was taken, the source must be as intact as the one Assign read
                // from.
                EXPECT_EQ(Visible(*src[1]), Visible(*src[0]));
            }
        }
}

TEST(Bitmap, EncapsulatedMemoryIsUsedInPlaceAndNeverFreed)
{
    // Two 24-bit pixels take 6 bytes, padded to 8, for three rows. The array belongs to the test
    // and the image only borrows it.
    alignas(64) uint8_t pixels[8 * 3] = {};
    pixels[0] = 5;  // first byte in memory: the bottom row
    {
        TIEBitmap bmp;
        bmp.EncapsulateMemory(pixels, 2, 3, ie24BGR, true);
        EXPECT_EQ(bmp.Location(), ieHeap);
        EXPECT_EQ(bmp.RowLen(), 8);
        EXPECT_EQ(static_cast<uint8_t*>(bmp.Scanline(2))[0], 5);
        static_cast<uint8_t*>(bmp.Scanline(0))[1] = 6;
    }
    // Row 0 is the last in memory, so it starts at offset 16. The byte is read after the image is
    // gone, which shows that the write went into the caller's array.
    EXPECT_EQ(pixels[16 + 1], 6);
}

TEST(Bitmap, EncapsulatedPlatformBitmapIsShownAndNeverFreed)
{
    TBitmap vcl;
    vcl.SetPixelFormat(pf1bit);
    vcl.SetSize(20, 2);
    {
        TIEBitmap bmp;
        bmp.EncapsulateTBitmap(&vcl, true);
        EXPECT_EQ(bmp.Location(), ieTBitmap);
        EXPECT_EQ(bmp.PixelFormat(), ie1bit);
        EXPECT_EQ(bmp.Width(), 20);
        // The highest bit of a 1-bit row is its leftmost pixel.
        static_cast<uint8_t*>(bmp.Scanline(1))[0] = 0x80;
        bmp.SetWidth(30);  // resizes the shown bitmap in place, keeping its pixels
        EXPECT_EQ(vcl.Width(), 30);
    }
    // Read from the platform bitmap itself once the image is destroyed: it still exists and kept
    // the pixel through the widening to 30.
    EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(1))[0], 0x80);
}

}  // namespace bitmap_test
