/*
 * Checks how image types are recognised from content alone and how that result is combined with a
 * file's extension. Small hand-built byte arrays go through one helper that puts them in a memory
 * stream, calls DetectStreamFileType and requires the stream position to come back unchanged. The
 * table test pins the order and the size limits of the built-in tests, and a plug-in format shows
 * when registered tests are asked. A sweep over a corpus then compares detection with the
 * registry's extensions, and a last table covers IEFindFileFormat with and without verification.
 * Temporary directories carry the process id, so that parallel runs do not share files.
 */
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace detect_test {

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const fs::path& p) { return plindertest::ReadFile(p); }

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can give for bytes above 127.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Runs detection with the stream at position at, as a caller would that has already consumed some
// data. The position check sits here, so that each stream test repeats it without extra code.
int32_t Detect(const std::vector<uint8_t>& bytes, int64_t at = 0)
{
    TMemoryStream s;
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(at);
    const int32_t id = DetectStreamFileType(s);
    EXPECT_EQ(s.Position(), at) << "detection must restore the position";
    return id;
}

// Makes a byte array from the list and fills it with pad up to padTo bytes. It never shortens: a
// list longer than padTo keeps its full length. Tests use padTo to land exactly on either side of
// a size limit.
std::vector<uint8_t> Bytes(std::initializer_list<int> list, size_t padTo = 0, uint8_t pad = 0)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    while (v.size() < padTo)
        v.push_back(pad);
    return v;
}

// Takes the characters without a terminating zero, so the size of the array is the length of the
// text unless padTo is larger. Text with zeros inside must come as a std::string built with an
// explicit length, as the RIFF cases do.
std::vector<uint8_t> Text(const std::string& s, size_t padTo = 0)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    while (v.size() < padTo)
        v.push_back(0);
    return v;
}

// A minimal little-endian TIFF: header and one directory holding the given tags (type, count 4
// for the DNG version).
std::vector<uint8_t> Tiff(bool dng)
{
    // Byte order II, magic 42 and the directory offset 8, which is the byte right after this
    // header.
    std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Tag 50706 is DNGVersion, 256 is ImageWidth. The two variants differ in this one entry, so
    // the tag decides whether the result is TIFF. Little-endian, 50706 (0xC612) becomes the bytes
    // 0x12, 0xC6.
    const uint16_t tag = dng ? 50706 : 256;
    const uint16_t type = dng ? 1 : 3;
    const uint32_t count = dng ? 4 : 1;
    // The directory's entry count, 1, as a 16-bit value.
    v.push_back(1);
    v.push_back(0);
    v.push_back(static_cast<uint8_t>(tag));
    v.push_back(static_cast<uint8_t>(tag >> 8));
    v.push_back(static_cast<uint8_t>(type));
    v.push_back(0);
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(count >> (8 * i)));
    // The value field holds 1, 0, 0, 0. Read as a SHORT this is a width of 1, read as four BYTEs
    // it is DNG version 1.0.0.0.
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(i == 0 ? 1 : 0));
    // The first four zeros are the offset of the next directory, meaning there is none. The other
    // four only lengthen the file to 30 bytes.
    for (int i = 0; i < 8; ++i)
        v.push_back(0);
    return v;
}

// Malformed files of the suites: they must not crash detection, but what they are is open.
bool MarkedMalformed(const fs::path& p)
{
    // The whole path is searched, so a directory with such a word in its name excludes everything
    // below it.
    const std::string s = Lower(p.string());
    for (const char* word : {"bad", "crash", "fuzz", "broken", "invalid", "oom", "timeout", "overflow", "corrupt",
                             "truncat", "malformed"})
        if (s.find(word) != std::string::npos)
            return true;
    // PngSuite gives its deliberately corrupt files names that start with x. The name is taken
    // from the original path, so only a lower-case x counts.
    const std::string name = p.filename().string();
    return s.find("pngsuite") != std::string::npos && name.size() > 0 && name[0] == 'x';
}

}  // namespace

// Each ordered step of the table, with the conditions at its edges.
TEST(Detect, OrderedStepsAndTheirEdges)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    // The same JPEG marker starts at offset 99 in one array and at offset 100 in the other, which
    // pins the last offset at which the search still accepts it.
    std::vector<uint8_t> jpegAfter99(99, 0x20), jpegAfter100(100, 0x20);
    for (auto* v : {&jpegAfter99, &jpegAfter100})
        for (int b : {0xFF, 0xD8, 0xFF, 0xE0, 0, 16})
            v->push_back(static_cast<uint8_t>(b));
    std::vector<uint8_t> pcx129 = Bytes({0x0A, 5}, 129), pcx128 = Bytes({0x0A, 5}, 128);
    // After the four magic bytes comes the first page offset, 12 here, which lies inside the 20
    // bytes. In dcxOut it is 20, equal to the stream size and so one past the last byte.
    std::vector<uint8_t> dcx = Bytes({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0}, 20);
    std::vector<uint8_t> dcxOut = Bytes({0xB1, 0x68, 0xDE, 0x3A, 20, 0, 0, 0, 0, 0, 0, 0}, 20);
    // One directory entry of 16 x 16 pixels with 40 bytes of data at offset 22, the first byte
    // after the 6-byte header and the 16-byte entry. Byte 2 is the type, 1 for an icon and 2 for a
    // cursor; byte 18 is the low byte of the data offset.
    std::vector<uint8_t> ico = Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0}, 64);
    std::vector<uint8_t> cur = ico;
    cur[2] = 2;
    std::vector<uint8_t> icoBadOffset = ico;
    icoBadOffset[18] = 21;  // data before the end of its own entry
    // Type 2 is uncompressed true colour, 4 x 4 pixels at 24 bits, so 18 header bytes are followed
    // by 4 * 4 * 3 = 48 bytes of pixels. Byte 16 is the depth.
    std::vector<uint8_t> tga = Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0}, 18 + 48);
    std::vector<uint8_t> tgaBadDepth = tga;
    tgaBadDepth[16] = 7;
    std::vector<uint8_t> emf = Bytes({1, 0, 0, 0}, 100);
    emf[40] = ' ';
    emf[41] = 'E';
    emf[42] = 'M';
    emf[43] = 'F';
    // The extra space moves the signature to offset 41, while the record type at the start stays
    // valid.
    std::vector<uint8_t> emfShifted = Bytes({1, 0, 0, 0}, 100);
    std::copy_n("  EMF", 5, emfShifted.begin() + 40);
    std::vector<uint8_t> wmfPlain = Bytes({1, 0, 9, 0, 0, 3}, 40);
    // A placeable file puts a 22-byte header before the plain WMF header, so the bytes of wmfPlain
    // follow at offset 22.
    std::vector<uint8_t> wmfPlaceable = Bytes({0xD7, 0xCD, 0xC6, 0x9A}, 22);
    for (int b : {1, 0, 9, 0, 0, 3})
        wmfPlaceable.push_back(static_cast<uint8_t>(b));
    wmfPlaceable.resize(60, 0);
    // Limits come in pairs where possible: one case just inside the limit and one just outside,
    // such as 14 and 13 bytes for GIF. A case must not match another format by accident, or it
    // would no longer test its own step.
    const Case cases[] = {
        {"JPEG stream header", Text("JFIF", 13), ioJPEG},
        {"JPEG stream header needs more than 12 bytes", Text("JFIF", 12), ioUnknown},
        {"GIF", Text("GIF89a", 14), ioGIF},
        {"GIF needs more than 13 bytes", Text("GIF89a", 13), ioUnknown},
        {"PCX stream header", Text("PCX2", 13), ioPCX},
        {"older PCX stream header", Text("PCX", 5), ioPCX},
        {"BM wins whatever follows", Bytes({'B', 'M', 0x89, 'P', 'N', 'G'}, 15), ioBMP},
        {"PCX by its first bytes, stream above 128 bytes", pcx129, ioPCX},
        {"the same bytes in exactly 128 bytes", pcx128, ioUnknown},
        {"PCX version above 5", Bytes({0x0A, 6}, 129), ioUnknown},
        {"TIFF stream header", Text("TIFF", 13), ioTIFF},
        {"TIFF", Tiff(false), ioTIFF},
        {"DNG is not TIFF", Tiff(true), ioUnknown},
        {"TIFF offset past the end", Bytes({'I', 'I', 42, 0, 0xFF, 0, 0, 0}, 20), ioUnknown},
        {"big-endian TIFF", Bytes({'M', 'M', 0, 42, 0, 0, 0, 8}, 20), ioTIFF},
        {"big-endian, byte 8 is BA", Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA}, 20), ioUnknown},
        {"PNG signature start only", Bytes({0x89, 'P', 'N', 'G', 1, 2, 3, 4}, 9), ioPNG},
        {"PNG needs more than 8 bytes", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), ioUnknown},
        {"icon", ico, ioICO},
        {"cursor", cur, ioCUR},
        {"icon data inside its directory", icoBadOffset, ioUnknown},
        {"TGA", tga, ioTGA},
        {"TGA depth 7", tgaBadDepth, ioUnknown},
        {"PNM with comment", Text("P6\n# made by hand\n3 2\n255\n", 40), ioPXM},
        {"PNM zero height", Text("P4 3 0 ", 10), ioUnknown},
        {"PNM height after a zero for P5", Text("P5 3 0 2 255 ", 20), ioPXM},
        {"P7 is not PNM", Text("P7 3 2 255 ", 20), ioUnknown},
        {"JPEG after 99 bytes", jpegAfter99, ioJPEG},
        {"JPEG after 100 bytes", jpegAfter100, ioUnknown},
        {"JP2", Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 30), ioJP2},
        {"J2K", Bytes({0xFF, 0x4F, 0xFF, 0x51}, 30), ioJ2K},
        {"J2K without SIZ", Bytes({0xFF, 0x4F, 0xFF, 0x52}, 30), ioUnknown},
        {"AVI", Text(std::string("RIFF\x10\0\0\0AVI LIST", 16), 30), ioAVI},
        {"RIFF sound is not AVI", Text(std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 30), ioUnknown},
        {"DCX", dcx, ioDCX},
        {"DCX offset at the stream's end", dcxOut, ioUnknown},
        {"plain WMF", wmfPlain, ioWMF},
        {"placeable WMF", wmfPlaceable, ioWMF},
        {"EMF", emf, ioEMF},
        {"EMF signature not at 40", emfShifted, ioUnknown},
        {"empty", {}, ioUnknown},
        {"text", Text("hello, world: nothing to see here", 0), ioUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detect(c.bytes), c.expected) << c.what;
}

TEST(Detect, PositionAboveZeroIsKeptAndSizeIsTheWholeStream)
{
    // 20 bytes of other data, then a GIF signature with too little after it: the size test sees
    // the whole stream, the read falls short and the next tests run.
    std::vector<uint8_t> v(20, 0x20);
    for (char c : std::string("GIF8"))
        v.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(Detect(v, 20), ioUnknown);
    // The bitmap signature stands at offset 7 of a 30-byte stream, so it is found only if the
    // tests read from the current position and not from the start.
    std::vector<uint8_t> b(7, 0x20);
    for (int x : {int('B'), int('M'), 0, 0})
        b.push_back(static_cast<uint8_t>(x));
    b.resize(30, 0);
    EXPECT_EQ(Detect(b, 7), ioBMP);
}

// Registers a format under the unused number 4200 and removes it again. The registry outlives the
// test, so without the removal later tests would still see the format. The GIF text is 14 bytes
// long, just enough for the built-in GIF test.
TEST(Detect, PluginTestsAnswerAfterTheBuiltInSteps)
{
    TIEFileFormatInfo r;
    r.FileType = 4200;
    r.FormatDescription = "Test format";
    r.Extensions = "TFX";
    // Reading moves the stream by up to three bytes and the function does not put it back, so the
    // position check in Detect also covers the restoring after a plug-in test.
    r.TestFunction = [](TStream& s, int32_t) {
        char m[3] = {};
        return s.Read(m, 3) == 3 && std::string(m, 3) == "TFX";
    };
    IERegisterFileFormat(r);
    EXPECT_EQ(Detect(Text("TFX and more", 0)), 4200);
    EXPECT_EQ(Detect(Text("GIF89a-TFX....", 0)), ioGIF);
    IEUnregisterFileFormat(4200);
    EXPECT_EQ(Detect(Text("TFX and more", 0)), ioUnknown);
}

// Every image of the corpus whose extension the registry knows is recognised by its content,
// also when copied under a wrong or missing extension.
TEST(Detect, CorpusByContent)
{
    const fs::path root = PLINDER_CORPUS_DIR;
    if (!fs::exists(root))
        GTEST_SKIP() << "needs the corpus at " << root;
    // Files whose content is not what their extension says, by name, with what they hold.
    const std::map<std::string, int32_t> mislabelled = {
        {"jpg-size-6x6.jpg", ioPNG},
        {"courB08.pbm", ioPNG},
        {"pointer.cur", ioICO},  // an icon directory (type 1) under a cursor name
        {"no_cursors.cur", ioUnknown},  // a directory without entries
        {"negative_size.ppm", ioUnknown},
        {"ba-bm.bmp", ioUnknown},  // "BA" bitmap array, not a bitmap
        // BigTIFF: 64-bit offsets, not a TIFF this program reads.
        {"BigTIFFMotorola.tif", ioUnknown},
        {"BigTIFFMotorolaLongStrips.tif", ioUnknown},
        {"big_rgb_bigendian.tiff", ioUnknown},
        // Damaged: a first byte of 0 instead of "G"; a 10-byte header alone.
        {"d5a0175c07418852152ef33a886a5029.gif", ioUnknown},
        {"e34116d68f49c7852b362ec72a636df5.gif", ioUnknown},
        // Zero sizes and an impossible header.
        {"sixteen-bit-gray-colormap.tga", ioUnknown},
        {"orientation-zero-width.tga", ioUnknown},
        {"flip-zero-height.tga", ioUnknown},
        {"flip-zero-height2.tga", ioUnknown},
    };
    const fs::path tmp = fs::temp_directory_path() / ("plinder-detect-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Differences are gathered in a list instead of failing at once, so that a broad regression
    // gives one total and a bounded list of files.
    size_t checked = 0;
    std::vector<std::string> wrong;
    for (const fs::path& p : plindertest::SweepSample(files)) {
        const TIEFileFormatInfo* r = IEFindFormatByExtension(p.extension().string());
        const std::vector<uint8_t> bytes = Slurp(p);
        const int32_t found = Detect(bytes);  // every file, malformed ones included: no crash
        // No content test exists for WBMP, and camera RAW files are TIFF-shaped or previews.
        if (r == nullptr || r->FileType == ioWBMP || r->FileType == ioRAW || MarkedMalformed(p))
            continue;
        // The lookup uses the bare file name with its exact case; the directory plays no part.
        auto m = mislabelled.find(p.filename().string());
        const int32_t expected = m != mislabelled.end() ? m->second : r->FileType;
        ++checked;
        if (found != expected) {
            wrong.push_back(p.lexically_relative(root).string() + ": " + std::to_string(found) + " instead of " +
                            std::to_string(expected));
            continue;
        }
        if (expected == ioUnknown)
            continue;
        // The same bytes under a wrong extension and under none, through the file path.
        for (const char* name : {"copy.txt", "copy"}) {
            // The same two names are used again for each picture, hence the overwriting copy.
            const fs::path copy = tmp / name;
            fs::copy_file(p, copy, fs::copy_options::overwrite_existing);
            const int32_t byFile = IEFindFileFormat(copy, false);
            if (byFile != expected)
                wrong.push_back(p.lexically_relative(root).string() + " as " + name + ": " + std::to_string(byFile));
        }
    }
    fs::remove_all(tmp);
    // Guards against an empty pass: a sweep that skipped nearly everything would otherwise succeed
    // with no differences.
    EXPECT_GT(checked, plindertest::SweepCount(1000));
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " files, first: " << (wrong.empty() ? "" : wrong.front());
    for (size_t i = 0; i < std::min<size_t>(wrong.size(), 40); ++i)
        ADD_FAILURE() << wrong[i];
}

// Tests how extension and content are weighed, with the second argument of IEFindFileFormat off
// and on. A PNG named .gif is reported as PNG without verification and as unknown with it. A
// missing file and an empty path give unknown.
TEST(FindFileFormat, ExtensionRules)
{
    const fs::path tmp = fs::temp_directory_path() / ("plinder-ffmt-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    // Returns the path so that the table below can create its files while it is initialised. The
    // stream is a temporary, so it is closed and its data written before any detection runs.
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(tmp / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return tmp / name;
    };
    const auto ico = Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0}, 64);
    const auto png = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}, 40);
    struct Case {
        fs::path file;
        bool verify;
        int32_t expected;
    } cases[] = {
        {write("a.nef", Tiff(false)), false, ioRAW},  // TIFF content, camera RAW extension
        {write("b.tif", Tiff(false)), true, ioTIFF},
        {write("c.cur", ico), true, ioCUR},           // icon content takes the cursor extension
        {write("d.gif", png), true, ioUnknown},       // content the extension does not claim
        {write("e.gif", png), false, ioPNG},
        {write("f.xyz", png), true, ioUnknown},
        {tmp / "missing.png", false, ioUnknown},
        {fs::path(), false, ioUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEFindFileFormat(c.file, c.verify), c.expected) << c.file;
    fs::remove_all(tmp);
}

}  // namespace detect_test
