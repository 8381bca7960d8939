// The text export of images: the encoded file as a constant declaration, a hexadecimal list and
// Base64 (each read back to the very bytes of the encoder, Base64 by coreutils), and the picture
// drawn in characters compared with a fixture.
#include "io/ImageIO.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/TextRoutines.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace text_export_test {

namespace {

namespace fs = std::filesystem;

fs::path Fixture(const char* name) { return fs::path(PLINDER_SOURCE_DIR) / "tests" / "imaging" / "fixtures" / name; }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The bytes that prefix + two hexadecimal digits spell, in order.
std::vector<uint8_t> ParseItems(const std::vector<std::string>& lines, size_t from, const std::string& prefix)
{
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < lines.size(); ++i)
        for (size_t at = lines[i].find(prefix); at != std::string::npos; at = lines[i].find(prefix, at + 1))
            bytes.push_back(static_cast<uint8_t>(std::stoi(lines[i].substr(at + prefix.size(), 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> Encoded(TVaruzIrIO& io, int32_t fileType)
{
    TMemoryStream s;
    io.SaveToStreamFormat(s, fileType);
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

}  // namespace

// Format 0 with a JPEG: constants named after the file with "_" for its dot, the bytes from FF D8
// in lines of 18 items, the last line closed by ");".
TEST(TextExport, ConstantDeclaration)
{
    plindertest::TTempDir dir("textexport");
    TVaruzIrIO io;
    io.LoadFromFileBMP(Fixture("text_picture.bmp"));
    ASSERT_FALSE(io.Aborting);
    const std::vector<uint8_t> jpeg = Encoded(io, ioJPEG);
    ASSERT_GT(jpeg.size(), 100u);

    io.SaveToText(dir / "a.jpg", ioJPEG, 0);
    ASSERT_FALSE(io.Aborting);
    const std::vector<std::string> lines = Lines(plindertest::ReadText(dir / "a.jpg"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "const");
    EXPECT_EQ(lines[1], "  a_jpg_Size = " + std::to_string(jpeg.size()) + ";");
    EXPECT_EQ(lines[2], "  a_jpg : array [0..a_jpg_Size-1] of byte = (");
    EXPECT_EQ(lines[3].substr(0, 12), "    $FF,$D8,");
    for (size_t i = 3; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 4u + 18 * 4) << i;
    EXPECT_EQ(lines.back().substr(lines.back().size() - 2), ");");
    EXPECT_EQ(ParseItems(lines, 3, "$"), jpeg);
}

// Format 1: the size line after two backslashes, then "0x" items 15 to a line.
TEST(TextExport, HexadecimalList)
{
    plindertest::TTempDir dir("textexport");
    TVaruzIrIO io;
    io.LoadFromFileBMP(Fixture("text_picture.bmp"));
    const std::vector<uint8_t> bmp = Encoded(io, ioBMP);
    io.SaveToText(dir / "p.txt", ioBMP, 1);
    ASSERT_FALSE(io.Aborting);
    const std::vector<std::string> lines = Lines(plindertest::ReadText(dir / "p.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\\\\ Size=" + std::to_string(bmp.size()));
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 15u * 5) << i;
    EXPECT_NE(lines.back().back(), ',');
    EXPECT_EQ(ParseItems(lines, 1, "0x"), bmp);
}

// Format 2 is what coreutils makes of the encoded file, 76 characters to a line.
TEST(TextExport, Base64)
{
    if (!fs::exists("/usr/bin/base64"))
        GTEST_SKIP() << "needs base64";
    plindertest::TTempDir dir("textexport");
    TVaruzIrIO io;
    io.LoadFromFileBMP(Fixture("text_picture.bmp"));
    plindertest::WriteFile(dir / "encoded.png", Encoded(io, ioPNG));
    io.SaveToText(dir / "b.txt", ioPNG, 2);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(plindertest::ReadText(dir / "b.txt"),
              plindertest::Run("/usr/bin/base64 -w 76 " + plindertest::Quote(dir / "encoded.png")));

    // The helper's own edge: "abc" and "ab".
    std::string text;
    TCustomMemoryStream abc("abc", 3);
    IEWriteBase64Lines(abc, text, 76);
    TCustomMemoryStream ab("ab", 2);
    IEWriteBase64Lines(ab, text, 76);
    EXPECT_EQ(text, "YWJj\nYWI=\n");
}

// Format 3 draws the 24-bit picture in characters, white as a blank; another depth gives an
// empty file, and an image that cannot be encoded leaves the file as it was.
TEST(TextExport, TextPictureAndFailures)
{
    plindertest::TTempDir dir("textexport");
    TVaruzIrIO io;
    io.LoadFromFileBMP(Fixture("text_picture.bmp"));
    ASSERT_EQ(io.IEBitmap()->PixelFormat(), ie24BGR);
    io.SaveToText(dir / "pic.txt", 0, 3);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(plindertest::ReadText(dir / "pic.txt"), plindertest::ReadText(Fixture("text_picture.txt")));

    io.IEBitmap()->SetPixelFormat(ie8gray);
    io.SaveToText(dir / "pic.txt", 0, 3);
    EXPECT_EQ(plindertest::ReadText(dir / "pic.txt"), "");

    const fs::path kept = dir.Write("kept.txt", "before");
    io.SaveToText(kept, 9999, 0);  // no format has that id
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(plindertest::ReadText(kept), "before");
}

// Queued as one job on a borrowed bitmap: the encoding runs in that job, so the text is the one a
// synchronous export writes.
TEST(TextExport, QueuedExportEncodesInItsJob)
{
    plindertest::TTempDir dir("textexport");
    TVaruzIrIO source;
    source.LoadFromFileBMP(Fixture("text_picture.bmp"));
    source.SaveToText(dir / "sync.txt", ioBMP, 1);
    ASSERT_FALSE(source.Aborting);

    TIEBitmap borrowed;
    borrowed.Assign(source.IEBitmap());
    TVaruzIrIO io(&borrowed);
    io.AssignParams(source);
    io.AsyncMode = true;
    io.SaveToText(dir / "queued.txt", ioBMP, 1);
    io.WaitThreads(false);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(plindertest::ReadText(dir / "queued.txt"), plindertest::ReadText(dir / "sync.txt"));
}

}  // namespace text_export_test
