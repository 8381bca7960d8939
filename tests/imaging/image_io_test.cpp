/*
 * Exercises the image component through BMP loads and saves, attached views, safe file replacement
 * and length-carrying stream headers. The tests read the outcome of an operation from its Aborting
 * flag, its parameter record and its bitmap, while an Events object counts finish events and keeps
 * the last progress value. A file that cannot be opened or created raises an exception, whereas
 * bad image data or an empty bitmap sets Aborting and still finishes. Save tests work in a
 * temporary directory, where counting the entries shows whether a partial file was left behind.
 */
#include "io/ImageIO.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace varuzirio_test {

namespace {

// The corpus may be absent, so a test that loads one of these files has to check that it exists
// and skip otherwise.
std::filesystem::path Suite(const char* name)
{
    return plindertest::CorpusDir() / "bmpsuite" / "g" / name;
}

std::string Slurp(const std::filesystem::path& p) { return plindertest::ReadText(p); }

using TempDir = plindertest::TTempDir;

// A view with its own bitmap that records what the component asks of it.
class TPlainView : public TIEView {
public:
    // Returns the address of the member itself, which lets a test prove by identity that the
    // component works on the view's bitmap and not on a copy.
    TIEBitmap* GetIEBitmap() override { return &bitmap; }
    TBitmap* GetBitmap() override { return nullptr; }
    void Update() override { ++updates; }
    void ImageChange() override { ++changes; }
    TIEBitmap bitmap;
    int updates = 0;
    int changes = 0;
};

// The callbacks installed by Hook hold a pointer to this object, so it must not move or go away
// while the component can still raise events.
struct Events {
    int finished = 0;
    // Starts at -1 so that no progress report at all can be told from a report of 0.
    int lastPercent = -1;
    void Hook(TVaruzIrIO& io)
    {
        io.OnFinishWork = [this](void*) { ++finished; };
        io.OnProgress = [this](void*, int32_t p) { lastPercent = p; };
    }
};

}  // namespace

TEST(VaruzIrIO, LoadsBmpFileAndSetsParameters)
{
    if (!std::filesystem::exists(Suite("pal8-0.bmp")))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    TVaruzIrIO io;
    Events ev;
    ev.Hook(io);
    io.LoadFromFileBMP(Suite("pal8-0.bmp"));
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(ev.finished, 1);
    EXPECT_EQ(ev.lastPercent, 100);
    EXPECT_EQ(io.Params().FILETYPE, 5);
    EXPECT_EQ(io.Params().FILENAME, Suite("pal8-0.bmp").string());
    // The file states 0 pixels per metre: the default resolution.
    EXPECT_EQ(io.Params().DPIX, 300);
    EXPECT_EQ(io.IEBitmap()->Width(), 127);
    EXPECT_EQ(io.IEBitmap()->Height(), 64);
}

TEST(VaruzIrIO, BadStreamFailsAndStillFinishes)
{
    TVaruzIrIO io;
    Events ev;
    ev.Hook(io);
    const char junk[] = "not a bitmap at all";
    TCustomMemoryStream s(junk, sizeof junk);
    // A stream with bad content does not throw: the failure shows in Aborting, and the finish
    // event still comes once. The missing file below throws instead.
    io.LoadFromStreamBMP(s);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ev.finished, 1);
    EXPECT_THROW(io.LoadFromFileBMP("/nonexistent/file.bmp"), EFOpenError);
}

TEST(VaruzIrIO, AlphaOf32BitFileBecomesAlphaChannel)
{
    // 2 x 1, alpha 0 and 200.
    std::vector<uint8_t> f = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                              1, 0, 32, 0};
    // The bytes above end with the bit count at offset 30. Zero-filling to 54 supplies the
    // remaining header fields, including compression 0, and reaches the pixel offset stated in the
    // header.
    f.resize(54, 0);
    // Two pixels of blue, green, red and alpha. Their 8 bytes bring the file to the 62 stated in
    // its header, and a 32-bit row needs no padding.
    for (uint8_t b : {1, 2, 3, 0, 4, 5, 6, 200})
        f.push_back(b);
    TVaruzIrIO io;
    TCustomMemoryStream s(f.data(), static_cast<int64_t>(f.size()));
    io.LoadFromStreamBMP(s);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(io.IEBitmap()->GetAlpha(0, 0), 0);
    EXPECT_EQ(io.IEBitmap()->GetAlpha(1, 0), 200);
}

TEST(VaruzIrIO, AttachedViewFollowsLoadsAndGoesAway)
{
    if (!std::filesystem::exists(Suite("pal8nonsquare.bmp")))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    TVaruzIrIO io;
    {
        TPlainView view;
        io.SetAttachedVaruzIr(&view);
        EXPECT_EQ(io.IEBitmap(), &view.bitmap);
        io.LoadFromFileBMP(Suite("pal8nonsquare.bmp"));
        EXPECT_EQ(view.bitmap.Width(), io.Params().WIDTH);
        EXPECT_EQ(view.updates, 1);
        EXPECT_EQ(view.changes, 1);
        EXPECT_EQ(view.DpiX(), io.Params().DPIX);
        EXPECT_EQ(view.DpiY(), io.Params().DPIY);
        // The file has unequal resolutions on purpose: with equal ones, swapped X and Y values
        // would pass the two checks above.
        EXPECT_NE(view.DpiX(), view.DpiY());
        // A change of the view's bitmap gives the record the view's resolution.
        view.SetDpi(150, 75);
        // The opposite direction to the load: here the resolution travels from the view into the
        // record.
        view.CallBitmapChangeEvents();
        EXPECT_EQ(io.Params().DPIX, 150);
        EXPECT_EQ(io.Params().DPIY, 75);
    }
    // The view went away: the component holds a bitmap of its own again.
    EXPECT_EQ(io.AttachedVaruzIr(), nullptr);
    ASSERT_NE(io.IEBitmap(), nullptr);
    // The loaded image belonged to the view and went with it, so the replacement bitmap is empty.
    EXPECT_EQ(io.IEBitmap()->Width(), 0);
    // Detaching by hand leaves the view's list empty.
    TPlainView other;
    io.SetAttachedVaruzIr(&other);
    io.SetAttachedVaruzIr(nullptr);
    // If detaching left the component registered with the view, this colour would still reach it.
    other.SetBackground(0x123456);
    EXPECT_NE(io.Background(), 0x123456u);
}

// A save never destroys the file it replaces.
TEST(VaruzIrIO, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const auto target = dir.path / "keep.bmp";
    std::ofstream(target) << "precious";
    // A bitmap without dimensions cannot be encoded, which makes the save fail after the target
    // path has been accepted.
    TIEBitmap empty;
    TVaruzIrIO io(&empty);
    Events ev;
    ev.Hook(io);
    io.SaveToFileBMP(target);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ev.finished, 1);
    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_EQ(dir.Count(), 1u) << "no temporary file left behind";
    // A missing parent directory raises, because no file can be created there. The encoding
    // failure above was reported only through Aborting.
    EXPECT_THROW(io.SaveToFileBMP(dir.path / "missing" / "x.bmp"), EFCreateError);
    EXPECT_TRUE(io.Aborting);
}

TEST(VaruzIrIO, SaveReplacesTheFileWhole)
{
    TempDir dir;
    const auto target = dir.path / "out.bmp";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    TIEBitmap bmp(3, 2, ie24BGR);
    TVaruzIrIO io(&bmp);
    io.SaveToFileBMP(target);
    ASSERT_FALSE(io.Aborting);
    const std::string bytes = Slurp(target);
    // 54 bytes are the 14-byte file header plus the 40-byte info header, the least a BMP of this
    // kind can hold.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    struct stat st {};
    ::stat(target.c_str(), &st);
    // Replacing the file must carry over the old permissions; a newly created file would otherwise
    // take its mode from the process defaults.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Count(), 1u);
    TVaruzIrIO back;
    back.LoadFromFileBMP(target);
    EXPECT_FALSE(back.Aborting);
    EXPECT_EQ(back.IEBitmap()->Width(), 3);
}

TEST(VaruzIrIO, SafeFileStreamWithoutCommitLeavesNothing)
{
    TempDir dir;
    const auto target = dir.path / "t.bin";
    {
        // Leaving the scope without Commit discards the data. Neither the target nor a temporary
        // file may remain, which the directory count confirms.
        TSafeFileStream s(target);
        s.Write("abc", 3);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(dir.Count(), 0u);
    {
        TSafeFileStream s(target);
        s.Write("abc", 3);
        // Commit is what makes the content appear under the target name, so its result has to be
        // checked before relying on the file.
        EXPECT_TRUE(s.Commit());
    }
    EXPECT_EQ(Slurp(target), "abc");
}

TEST(VaruzIrIO, StreamHeaders)
{
    // Two headed blocks in a row, then an unheaded one.
    TMemoryStream s;
    bool failed = false;
    // The returned position has to be handed to the matching EndStreamHeader, which can fill in
    // the length only once the payload is written. Both calls share one failure flag, so a single
    // check after the last block covers them all.
    int64_t at = TVaruzIrIO::BeginStreamHeader(s, failed);
    s.Write("hello", 5);
    TVaruzIrIO::EndStreamHeader(s, at, "JFIF", failed);
    at = TVaruzIrIO::BeginStreamHeader(s, failed);
    s.Write("xy", 2);
    TVaruzIrIO::EndStreamHeader(s, at, "TIFF", failed);
    s.Write("PCX", 3);
    ASSERT_FALSE(failed);
    // Each header takes 12 bytes. The first payload therefore starts at 12, the second header at
    // 17, its payload at 29 and the unheaded bytes at 31, for a total of 34.
    EXPECT_EQ(s.Size(), 12 + 5 + 12 + 2 + 3);
    s.SetPosition(0);
    uint32_t len = 0;
    ASSERT_TRUE(TVaruzIrIO::ReadStreamHeader(s, "JFIF", len));
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(s.Position(), 12);
    s.SetPosition(12 + 5);
    EXPECT_FALSE(TVaruzIrIO::ReadStreamHeader(s, "JFIF", len));
    EXPECT_EQ(s.Position(), 17) << "a foreign header gives its bytes back";
    ASSERT_TRUE(TVaruzIrIO::ReadStreamHeader(s, "TIFF", len));
    EXPECT_EQ(len, 2u);
    // Only three bytes remain here, fewer than a header needs. The short read must also restore
    // the position.
    s.SetPosition(31);
    EXPECT_FALSE(TVaruzIrIO::ReadStreamHeader(s, "PCX2", len));
    EXPECT_EQ(s.Position(), 31);
}

}  // namespace varuzirio_test
