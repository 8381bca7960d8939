// Animated GIF reading and playing against the public suites: every frame composed by the
// painter equals the suite's expected picture, delays and loop counts equal what gifsicle
// reports, and our written files read back in ImageMagick with the same frames.
#include "animated_gif_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace animated_gif_suite_test {

using namespace gifanim;
using plindertest::CorpusDir;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::ReadText;


namespace {

std::filesystem::path Pygif() { return CorpusDir() / "gif-pygif-suite"; }
// The pictures of this suite lie in a frames directory beneath the one returned here, next to the
// GIF files themselves.
std::filesystem::path Peterdn() { return CorpusDir() / "gif-peterdn-suite" / "gifs"; }

// One section of a suite's .conf file.
using TSection = std::map<std::string, std::string>;

// Parses the file line by line into sections of key and value. Lines without an equals sign are
// dropped, keys ahead of the first header land under the empty section name, and a repeated key
// keeps its last value. A section gets an entry only once it has a key, so callers using at() get
// an exception for an absent or empty one.
std::map<std::string, TSection> ReadConf(const std::filesystem::path& p)
{
    std::map<std::string, TSection> conf;
    std::istringstream in(ReadText(p));
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The second argument is a length, not an end position: in "[config]" the bracket
            // closes at 7, so 6 characters from position 1 give "config". Anything after the
            // bracket, such as a carriage return, falls away.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // Only the first equals sign splits the line, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            // The carriage return is stripped here so that files with CRLF line ends compare
            // equal. For an all-blank string the search returns npos, npos + 1 wraps to 0, and the
            // erase leaves an empty string.
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        conf[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return conf;
}

// Splits at commas and drops empty items: "a,,b" gives a and b, and an empty string gives an empty
// list. Blanks around an item are kept, so names must be written without them.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Takes the first loop extension in file order. The flag is needed because a count of 0 is itself
// a valid answer, meaning endless, and so cannot also stand for a missing extension.
int32_t LoopCountOf(const TGIFImage& image, bool* present)
{
    *present = false;
    for (const auto& frame : image.Images)
        for (const auto& extension : frame->Extensions)
            if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extension.get())) {
                *present = true;
                return loop->LoopCount;
            }
    return 0;
}

// Where the suite's expectations and this reader part, and why (a player of this kind shows
// every image of the file as one step, and refuses what its format rules refuse).
const std::map<std::string, std::string> kPygifDifferences = {
    {"no-data", "a file without any image has no frame to show"},
    {"plain-text", "the suite lists no frame; the image after the plain-text block is shown"},
    {"unknown-extension", "an extension label the format does not define ends the whole load"},
    {"gif87a-animation", "no loop extension, so no loop count; the suite's player loops it"},
    {"image-zero-width", "a frame of width 0 takes the logical screen's size and shows its fill"},
    {"image-zero-height", "as image-zero-width"},
    {"image-zero-size", "as image-zero-width"},
    {"invalid-colors", "indices past the colour table are drawn black, the suite expects a failure"},
    {"invalid-code", "a code past the table repeats the previous string; the suite stops decoding"},
    {"overflow-codes", "a full table is kept until a clear code (deferred clear)"},
    {"overflow-codes-max", "as overflow-codes"},
};

}  // namespace

// Goes through the names listed in TESTS and keeps in "why" the first mismatch of each file. A
// mismatch fails the test only when the name is not in the table of differences, and a table entry
// without a mismatch fails it too.
TEST(AnimatedGifSuites, PygifFramesDelaysAndLoops)
{
    if (!std::filesystem::exists(Pygif() / "TESTS") || !plindertest::HaveConvert())
        GTEST_SKIP() << "needs the gif-pygif-suite corpus and /usr/bin/convert";
    std::istringstream tests(ReadText(Pygif() / "TESTS"));
    std::string name;
    std::set<std::string> failed;
    int checked = 0;
    while (std::getline(tests, name)) {
        if (name.empty())
            continue;
        const auto conf = ReadConf(Pygif() / (name + ".conf"));
        const TSection& config = conf.at("config");
        std::string why;
        std::unique_ptr<TGIFImage> image;
        try {
            // A refused file leaves the image null, which skips every comparison below; the name
            // must then be in the table for the test to pass.
            image = Load(ReadFile(Pygif() / config.at("input")));
        } catch (const GIFException&) {
            why = "load failed";
        }
        // A missing "frames" key counts as an empty list here, whereas at() alone would throw.
        const std::vector<std::string> expected = Split(config.count("frames") ? config.at("frames") : "");
        if (image) {
            if (std::to_string(image->Width()) != config.at("width") || std::to_string(image->Height()) != config.at("height"))
                why = "screen size";
            bool present = false;
            const int32_t loop = LoopCountOf(*image, &present);
            // The suite writes the loop count as text: no extension becomes "0", a stored 0
            // becomes "infinite", and a stored 5 becomes "5".
            const std::string loopText = !present ? "0" : loop == 0 ? "infinite" : std::to_string(loop);
            if (why.empty() && loopText != config.at("loop-count"))
                why = "loop count " + loopText;
            // The default options do not repeat, so this is a single pass. The code below uses one
            // index for both the composed picture and the image's frame, which relies on each
            // frame being painted once and in order.
            const TComposed composed = Compose(*image);
            // The suite merges images shown without delay into one frame; the picture after the
            // last of them is compared.
            std::vector<size_t> shown;
            // When the counts already agree, or the suite asks for it, every frame is compared.
            // Otherwise frames without delay are left out, except the last. Delays of 0, 0, 10
            // against one expected frame leave only index 2.
            const bool each = config.at("force-animation") == "yes" || composed.frames.size() == expected.size();
            for (size_t i = 0; i < composed.frames.size(); ++i)
                if (each || i + 1 == composed.frames.size() || image->Frame(int32_t(i))->Delay() > 0)
                    shown.push_back(i);
            if (why.empty() && shown.size() != expected.size())
                why = "frame count " + std::to_string(shown.size());
            // The empty "why" also guards the indexing: after a frame count mismatch the loop
            // never starts, so shown[k] stays in range.
            for (size_t k = 0; why.empty() && k < expected.size(); ++k) {
                const TSection& frame = conf.at(expected[k]);
                std::vector<uint8_t> rgba;
                // An expected frame is either a raw RGBA file, read as it is, or a picture that
                // ImageMagick decodes to the same layout.
                if (frame.count("pixels"))
                    rgba = ReadFile(Pygif() / frame.at("pixels"));
                else
                    rgba = ImRgba(Quote(Pygif() / frame.at("image")));
                const size_t count = size_t(image->Width()) * image->Height();
                // The size must be tested first, because Differences reads count * 4 bytes without
                // knowing how many there are. A failed conversion returns no bytes and is reported
                // here as a pixel mismatch.
                if (rgba.size() != count * 4 || Differences(composed.frames[shown[k]], rgba.data(), count) != 0)
                    why = "pixels of " + expected[k];
                const int32_t delay = image->Frame(int32_t(shown[k]))->Delay();
                if (why.empty() && frame.count("delay") && std::to_string(delay) != frame.at("delay"))
                    why = "delay of " + expected[k];
            }
        }
        ++checked;
        if (!why.empty()) {
            failed.insert(name);
            EXPECT_TRUE(kPygifDifferences.count(name)) << name << ": " << why;
        }
    }
    // Keeps a shortened or empty list from passing with little or nothing compared.
    EXPECT_GT(checked, 80);
    // A documented difference that no longer happens is taken off the table.
    for (const auto& [documented, reason] : kPygifDifferences)
        EXPECT_TRUE(failed.count(documented)) << documented << " now matches the suite";
}

TEST(AnimatedGifSuites, PeterdnFramesEqualTheSuitePictures)
{
    if (!std::filesystem::exists(Peterdn()) || !plindertest::HaveConvert())
        GTEST_SKIP() << "needs the gif-peterdn-suite corpus and /usr/bin/convert";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Peterdn())) {
        if (entry.path().extension() != ".gif")
            continue;
        const std::string stem = entry.path().stem().string();
        SCOPED_TRACE(stem);
        // Nothing catches an exception here, so a file of this suite that the reader refuses fails
        // the test.
        auto image = Load(ReadFile(entry.path()));
        const TComposed composed = Compose(*image);
        const size_t count = size_t(image->Width()) * image->Height();
        // All expected frames of one file in one ImageMagick run.
        std::string pngs;
        for (size_t i = 0; i < composed.frames.size(); ++i) {
            std::filesystem::path png = Peterdn() / "frames" / (stem + "-" + std::to_string(i) + ".png");
            // A file with a single frame may have its picture under the plain stem, without the
            // "-0" suffix.
            if (composed.frames.size() == 1 && !std::filesystem::exists(png))
                png = Peterdn() / "frames" / (stem + ".png");
            ASSERT_TRUE(std::filesystem::exists(png)) << png;
            pngs += " " + Quote(png);
        }
        const std::vector<uint8_t> rgba = ImRgba(pngs);
        // ImageMagick writes the pictures one after another in argument order. This one check
        // covers all the offsets below: two frames of 2 x 2 need 32 bytes, and the second starts
        // at byte 16.
        ASSERT_EQ(rgba.size(), count * 4 * composed.frames.size());
        for (size_t i = 0; i < composed.frames.size(); ++i) {
            EXPECT_EQ(Differences(composed.frames[i], rgba.data() + i * count * 4, count), 0) << "frame " << i;
            ++checked;
        }
    }
    EXPECT_GE(checked, 46);
}

// Delays and loop counts as gifsicle reports them, for every animated file of both suites.
TEST(AnimatedGifSuites, DelaysAndLoopsEqualGifsicle)
{
    if (!std::filesystem::exists("/usr/bin/gifsicle") || !std::filesystem::exists(Pygif()) || !std::filesystem::exists(Peterdn()))
        GTEST_SKIP() << "needs gifsicle and both GIF suites";
    std::vector<std::filesystem::path> files;
    for (const auto& dir : {Pygif(), Peterdn()})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".gif" && entry.path().filename().string().find("anim") != std::string::npos)
                files.push_back(entry.path());
    for (const char* name : {"loop-infinite.gif", "loop-once.gif", "loop-max.gif", "loop-buffer.gif", "loop-animexts.gif",
                             "dispose-restore-previous.gif"})
        files.push_back(Pygif() / name);
    ASSERT_GE(files.size(), 20u);
    const std::regex delayRe("delay ([0-9.]+)s");
    const std::regex loopRe("loop (forever|count ([0-9]+))");
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        int status = 0;
        const std::string info = plindertest::Run("/usr/bin/gifsicle --info " + Quote(path) + " 2>/dev/null", &status);
        if (status != 0)
            continue;  // gifsicle refuses it; nothing to compare
        auto image = Load(ReadFile(path));
        // Both lists hold hundredths of a second. The reported seconds are rounded by adding 0.5
        // before the cast, since a product such as 0.29 * 100 can fall just below 29 and would be
        // cut to 28.
        std::vector<int32_t> theirs;
        std::vector<int32_t> ours;
        // gifsicle names one delay per image that has a graphic control extension with one.
        for (auto it = std::sregex_iterator(info.begin(), info.end(), delayRe); it != std::sregex_iterator(); ++it)
            theirs.push_back(int32_t(std::stod((*it)[1]) * 100 + 0.5));
        // Empty frames and zero delays are left out to match what gifsicle prints, so the lists
        // can be compared whole.
        for (const auto& frame : image->Images)
            if (!frame->Empty() && frame->Delay() != 0)
                ours.push_back(frame->Delay());
        EXPECT_EQ(ours, theirs);
        bool present = false;
        const int32_t loop = LoopCountOf(*image, &present);
        std::smatch m;
        if (std::regex_search(info, m, loopRe)) {
            EXPECT_TRUE(present);
            // The second group holds digits only in the "count" form. For "forever" it is empty
            // and stoi would throw, so the first group is tested before it.
            EXPECT_EQ(loop, m[1] == "forever" ? 0 : std::stoi(m[2]));
        } else {
            EXPECT_FALSE(present);
        }
    }
}

// A multi-frame model written by us and read back by ImageMagick: frame count, delays, loop
// count and the pixels of every coalesced frame.
TEST(AnimatedGifSuites, WrittenAnimationReadsBackInImageMagick)
{
    if (!plindertest::HaveConvert() || !std::filesystem::exists(Peterdn()))
        GTEST_SKIP() << "needs the gif-peterdn-suite corpus and /usr/bin/convert";
    plindertest::TTempDir dir("gifwrite");
    for (const char* name : {"animated_transparent_frame_restoreprev_loop.gif", "animated_loop_interlaced.gif",
                             "animated_loop_variable_delay.gif", "animated_noloop.gif"}) {
        SCOPED_TRACE(name);
        auto loaded = Load(ReadFile(Peterdn() / name));
        TGIFImage copy;
        // Saving a copy instead of the loaded image puts both Assign and the writer under test,
        // while the loaded image stays as the reference for all comparisons below.
        copy.Assign(loaded.get());
        TMemoryStream out;
        copy.SaveToStream(out);
        const std::filesystem::path file = dir.path / name;
        out.SaveToFile(file);
        const std::string info = plindertest::Run("/usr/bin/identify -verbose " + Quote(file) + " 2>/dev/null");
        const std::regex delayRe("Delay: ([0-9]+)x100");
        const std::regex loopRe("Iterations: ([0-9]+)");
        int32_t index = 0;
        for (auto it = std::sregex_iterator(info.begin(), info.end(), delayRe); it != std::sregex_iterator(); ++it) {
            // Stops before Frame is asked for an index past the end if more delays are reported
            // than there are frames; the equality check after the loop finds too few.
            ASSERT_LT(index, loaded->Count());
            EXPECT_EQ((*it)[1], std::to_string(loaded->Frame(index)->Delay()));
            ++index;
        }
        bool present = false;
        const int32_t loop = LoopCountOf(*loaded, &present);
        std::smatch m;
        if (present) {
            ASSERT_TRUE(std::regex_search(info, m, loopRe));
            EXPECT_EQ(m[1], std::to_string(loop));
        } else {
            EXPECT_FALSE(std::regex_search(info, m, loopRe));
        }
        EXPECT_EQ(index, loaded->Count());
        const TComposed composed = Compose(*loaded);
        // Coalescing turns partial frames into full-screen pictures with disposal applied, which
        // is what the painter yields. Without it, frames smaller than the screen would break the
        // size check and the offsets.
        const std::vector<uint8_t> theirs = ImRgba(Quote(file) + " -coalesce");
        const size_t count = size_t(loaded->Width()) * loaded->Height();
        ASSERT_EQ(theirs.size(), count * 4 * composed.frames.size());
        for (size_t i = 0; i < composed.frames.size(); ++i)
            EXPECT_EQ(Differences(composed.frames[i], theirs.data() + i * count * 4, count), 0) << "frame " << i;
    }
}

}  // namespace animated_gif_suite_test
