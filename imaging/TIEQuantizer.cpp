/*
 * Builds the palette in the constructor and then answers colour lookups from the tables that
 * construction left behind. Gray images and formats other than 24-bit return early; a true-colour
 * image is first scanned for its distinct colours, and only when there are too many is the
 * variance split built. The split counts pixels in a 32 x 32 x 32 cube, keeps cutting the box of
 * largest variance, and leaves a table from cube cell to palette index. MapColor and MapRow both
 * test exact_, gray_ and split_ in that order, so a change to one lookup has to be made in the
 * other.
 */
#include "imaging/TIEQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmapPixels.h"

namespace {

// Larger than any real result: levels run 0..31, so one channel's variance is at most 15.5 squared
// and three channels sum to at most 720.75.
constexpr double kFailedSplit = 17523.6;

inline uint32_t Key(const TRGB& c) { return TExactColourIndex::Key(c); }

// The pixels within a range of cube cells. hist holds separate counts per channel, so each of its
// three rows sums to count. variance is divided by the pixels of the whole image, not of the box,
// so of two boxes with the same spread the fuller one is cut first.
struct Box {
    double variance = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue, in 5-bit levels
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int32_t low[3] = {0, 0, 0};     // inclusive
    int32_t high[3] = {32, 32, 32}; // exclusive
};

}  // namespace

struct TIEQuantizer::VarianceSplit {
    std::vector<int64_t> cube = std::vector<int64_t>(32768, 0);
    Box boxes[256];
    uint8_t map[32768] = {};
    int64_t total = 0;
    int32_t maxColours = 0;
    int32_t found = 0;

    // Five bits per channel with red highest: (31, 0, 1) gives 31 * 1024 + 1 = 31745. Arguments
    // must be 0..31 to stay within the 32768 cells.
    static int32_t Cell(int32_t r, int32_t g, int32_t b) { return (r << 10) | (g << 5) | b; }

    // Needs only the per-channel counts: sum of squares minus squared mean times count. Two pixels
    // at level 0 and two at level 4, in an image of 8 pixels, give mean 2, then 32 - 4 * 4 = 16,
    // and 16 / 8 = 2 for that channel.
    void Statistics(Box& box) const
    {
        box.variance = 0;
        for (double& m : box.mean)
            m = 0;
        if (box.count <= 0 || total <= 0)
            return;
        double var = 0;
        for (int c = 0; c < 3; ++c) {
            double sum = 0, squares = 0;
            for (int32_t l = box.low[c]; l < box.high[c]; ++l) {
                sum += double(l) * double(box.hist[c][l]);
                squares += double(l) * l * double(box.hist[c][l]);
            }
            box.mean[c] = sum / double(box.count);
            var += squares - box.mean[c] * box.mean[c] * double(box.count);
        }
        box.variance = var / double(total);
    }

    // Narrows each channel's range to the levels that hold pixels.
    static void Shrink(Box& box)
    {
        for (int c = 0; c < 3; ++c) {
            int32_t lo = box.low[c], hi = box.high[c];
            while (lo < hi && box.hist[c][lo] == 0)
                ++lo;
            while (hi > lo && box.hist[c][hi - 1] == 0)
                --hi;
            // A channel without pixels would end with an empty range, so it keeps the one it had.
            if (lo < hi) {
                box.low[c] = lo;
                box.high[c] = hi;
            }
        }
    }

    // Splits box along channel c into lower and upper; returns the summed variance of the
    // parts, or kFailedSplit.
    double TrySplit(const Box& box, int c, Box& lower, Box& upper) const
    {
        const int32_t L = box.low[c], H = box.high[c];
        if (L + 1 >= H || box.count <= 0)
            return kFailedSplit;
        const double m = box.mean[c];
        // The cut is sought only from halfway between the low end and the mean to halfway between
        // the mean and the high end. With L = 0, H = 32 and m = 10 that is levels 5 to 21; the cap
        // at H - 1 keeps e inside the box.
        const int32_t s = IERoundEven((L + m) / 2);
        const int32_t t = std::min(IERoundEven((m + H) / 2), H - 1);
        const int64_t count = box.count;
        int64_t acc = 0;
        for (int32_t l = L; l < s; ++l)
            acc += box.hist[c][l];
        double part = 0, best = -1;
        int32_t cut = s;
        int64_t lowerCount = count;
        for (int32_t e = s; e <= t; ++e) {
            acc += box.hist[c][e];
            // With every pixel at or below e the upper part would be empty and the score would
            // divide by zero.
            if (acc == count)
                break;
            part += double(box.hist[c][e]) * e / double(count);
            const double score = double(acc) / double(count - acc) * (m - part) * (m - part);
            // The first of equally good cuts wins. For two pixels at level 0 and two at level 4 (L
            // = 0, H = 5, m = 2), levels 1, 2 and 3 all score 4, so the cut is 1 and Shrink then
            // narrows the parts to levels 0 and 4.
            if (score > best) {
                best = score;
                cut = e;
                lowerCount = acc;
            }
        }
        // lowerCount still equals count when the loop stopped before scoring a cut, and is 0 when
        // the best cut had no pixels below it. Either way one part would be empty.
        if (lowerCount <= 0 || lowerCount >= count)
            return kFailedSplit;

        lower = Box{};
        upper = Box{};
        for (int k = 0; k < 3; ++k) {
            lower.low[k] = upper.low[k] = box.low[k];
            lower.high[k] = upper.high[k] = box.high[k];
        }
        lower.high[c] = cut + 1;
        upper.low[c] = cut + 1;
        lower.count = lowerCount;
        upper.count = count - lowerCount;
        // Only the lower part is read from the cube. The upper counts are the parent's minus
        // these, which relies on box.hist counting exactly the pixels within the box's ranges.
        for (int32_t r = lower.low[0]; r < lower.high[0]; ++r)
            for (int32_t g = lower.low[1]; g < lower.high[1]; ++g)
                for (int32_t b = lower.low[2]; b < lower.high[2]; ++b) {
                    const int64_t n = cube[size_t(Cell(r, g, b))];
                    if (n) {
                        lower.hist[0][r] += n;
                        lower.hist[1][g] += n;
                        lower.hist[2][b] += n;
                    }
                }
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 32; ++l)
                upper.hist[k][l] = box.hist[k][l] - lower.hist[k][l];
        Shrink(lower);
        Shrink(upper);
        Statistics(lower);
        Statistics(upper);
        return lower.variance + upper.variance;
    }

    // Cuts box index along the channel whose parts have the least summed variance, ties going to
    // red, then green. The lower part replaces box index and the upper one goes to slot n, which
    // must be free and below 256. A failed split changes nothing.
    bool Split(int32_t index, int32_t n)
    {
        Box parts[3][2];
        double score[3];
        for (int c = 0; c < 3; ++c)
            score[c] = TrySplit(boxes[index], c, parts[c][0], parts[c][1]);
        int chosen = -1;
        if (score[0] < kFailedSplit && score[0] <= score[1] && score[0] <= score[2])
            chosen = 0;
        else if (score[1] < kFailedSplit && score[1] <= score[0] && score[1] <= score[2])
            chosen = 1;
        else if (score[2] < kFailedSplit)
            chosen = 2;
        if (chosen < 0)
            return false;
        boxes[index] = parts[chosen][0];
        boxes[n] = parts[chosen][1];
        return true;
    }

    // Expects 24-bit rows, blue first, and runs once per object, because the cube is counted up
    // from its initial zeros.
    void Run(TIEBitmap* image, TRGB* palette)
    {
        const int32_t w = image->Width(), h = image->Height();
        total = int64_t(w) * h;
        Box& first = boxes[0];
        for (int32_t y = 0; y < h; ++y) {
            const auto* p = static_cast<const uint8_t*>(image->Scanline(y));
            for (int32_t x = 0; x < w; ++x, p += 3)
                ++cube[size_t(Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3))];
        }
        for (int32_t r = 0; r < 32; ++r)
            for (int32_t g = 0; g < 32; ++g)
                for (int32_t b = 0; b < 32; ++b) {
                    const int64_t n = cube[size_t(Cell(r, g, b))];
                    first.hist[0][r] += n;
                    first.hist[1][g] += n;
                    first.hist[2][b] += n;
                }
        first.count = total;
        Statistics(first);

        int32_t n = 1;
        while (n < maxColours) {
            int32_t pick = -1;
            double best = 0;
            for (int32_t i = 0; i < n; ++i)
                if (boxes[i].variance > best) {
                    best = boxes[i].variance;
                    pick = i;
                }
            // No box has any spread left to cut, so the palette ends up with fewer than maxColours
            // entries.
            if (pick < 0)
                break;
            // A box that cannot be cut gets variance 0 so that it is not picked again; otherwise
            // the loop would choose it forever. It still becomes a palette entry.
            if (Split(pick, n))
                ++n;
            else
                boxes[pick].variance = 0;
        }
        found = n;

        for (int32_t i = 0; i < n; ++i) {
            const Box& b = boxes[i];
            // TRGB is filled blue first while mean is red first, hence the reversed indices. A
            // mean level of 10.6 rounds to 11 and becomes 88.
            palette[i] = TRGB{uint8_t(IERoundEven(b.mean[2]) << 3), uint8_t(IERoundEven(b.mean[1]) << 3),
                              uint8_t(IERoundEven(b.mean[0]) << 3)};
            // Boxes never overlap and every cell that holds a pixel lies in one of them. Cells
            // outside all boxes keep index 0.
            for (int32_t r = b.low[0]; r < b.high[0]; ++r)
                for (int32_t g = b.low[1]; g < b.high[1]; ++g)
                    for (int32_t bl = b.low[2]; bl < b.high[2]; ++bl)
                        map[Cell(r, g, bl)] = uint8_t(i);
        }

        if (w > 1 && h > 1)
            Refine(image, palette);
    }

    // Moves each entry to the true mean colour of the pixels that map to it.
    void Refine(TIEBitmap* image, TRGB* palette)
    {
        // Sums of the full 8-bit values per entry, with the pixel count last; they bring back the
        // low three bits that the cube dropped. map is not touched, so each cell keeps its index.
        int64_t sums[256][4] = {};
        const int32_t w = image->Width(), h = image->Height();
        for (int32_t y = 0; y < h; ++y) {
            const auto* p = static_cast<const uint8_t*>(image->Scanline(y));
            for (int32_t x = 0; x < w; ++x, p += 3) {
                int64_t* s = sums[map[Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3)]];
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
                ++s[3];
            }
        }
        for (int32_t i = 0; i < 256; ++i) {
            // An entry no pixel maps to keeps its colour, and those from found upwards stay
            // unwritten.
            const int64_t cnt = sums[i][3];
            if (cnt > 0)
                palette[i] = TRGB{uint8_t(IERoundEven(double(sums[i][0]) / double(cnt))),
                                  uint8_t(IERoundEven(double(sums[i][1]) / double(cnt))),
                                  uint8_t(IERoundEven(double(sums[i][2]) / double(cnt)))};
        }
    }
};

TIEQuantizer::TIEQuantizer(TIEBitmap* image, int32_t, int32_t, int32_t colourCount, int32_t, TRGB* palette)
    : colourCount_(std::clamp(colourCount, 1, 256)), image_(image)
{
    gray_ = IEIsGrayScale(image);
    const TIEPixelFormat format = image->PixelFormat();
    if (gray_ || format != ie24BGR) {
        if (format == ie8pal) {
            const int32_t n = std::min(colourCount_, image->PaletteLength());
            for (int32_t i = 0; i < n; ++i)
                image->GetPalette(i, palette[i]);
        } else if (gray_) {
            // With 4 colours the ramp is 0, 64, 128, 192. MapColor is its counterpart: a gray of
            // 130 gives 130 * 4 / 256 = 2, the entry 128.
            for (int32_t i = 0; i < colourCount_; ++i) {
                const auto t = uint8_t(std::min(255, int32_t(256.0 / colourCount_ * i)));
                palette[i] = TRGB{t, t, t};
            }
        }
        return;
    }

    // Distinct colours in order of first appearance, abandoned once there are too many.
    const int32_t w = image->Width(), h = image->Height();
    bool fits = true;
    uint32_t lastKey = 0xFFFFFFFF;
    for (int32_t y = 0; y < h && fits; ++y) {
        const auto* p = static_cast<const TRGB*>(image->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t k = Key(p[x]);
            if (k == lastKey)
                continue;
            lastKey = k;
            if (exactIndex_.Find(k) >= 0)
                continue;
            // Exactly colourCount_ distinct colours still fit; the next new one ends both loops.
            if (int32_t(exactTable_.size()) == colourCount_) {
                fits = false;
                break;
            }
            exactIndex_.Add(k, int32_t(exactTable_.size()));
            exactTable_.push_back(p[x]);
        }
    }
    if (fits) {
        exact_ = true;
        std::copy(exactTable_.begin(), exactTable_.end(), palette);
        return;
    }
    exactTable_.clear();
    exactIndex_.Clear();

    // Allocated on the heap because the 256 boxes alone take over 200 KB.
    split_ = std::make_unique<VarianceSplit>();
    split_->maxColours = colourCount_;
    split_->Run(image, palette);
}

// Defined here, where VarianceSplit is a complete type, as unique_ptr needs that to delete it.
TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::FoundColours() const { return split_ ? split_->found : 0; }

int32_t TIEQuantizer::MapColor(const TRGB& colour) const
{
    if (exact_)
        return exactIndex_.Find(Key(colour));
    if (gray_)
        return colour.r * colourCount_ / 256;
    if (split_)
        return split_->map[VarianceSplit::Cell(colour.r >> 3, colour.g >> 3, colour.b >> 3)];
    // Reads the palette from the image at each call, so the image must outlive the quantizer. A
    // colour not found gives n, one past the last entry, rather than -1.
    if (image_->PixelFormat() == ie8pal) {
        const int32_t n = image_->PaletteLength();
        for (int32_t i = 0; i < n; ++i) {
            TRGB e;
            image_->GetPalette(i, e);
            if (e == colour)
                return i;
        }
        return n;
    }
    return 0;
}

bool TIEQuantizer::MapRow(const TRGB* colours, uint8_t* indices, int32_t count, int32_t limit) const
{
    // Every index the tables hold is below the number of entries they were built with.
    if (exact_) {
        // Neighbouring pixels often share a colour.
        bool all = int32_t(exactTable_.size()) <= limit;
        uint32_t lastKey = 0xFFFFFFFFu;
        int32_t last = -1;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t k = Key(colours[i]);
            if (k != lastKey) {
                lastKey = k;
                last = exactIndex_.Find(k);
                // Checked only when the colour changes, since a repeat has the same index. A
                // missing colour's -1 is stored as byte 255.
                all = all && last >= 0;
            }
            indices[i] = uint8_t(last);
        }
        return all;
    }
    if (gray_) {
        for (int32_t i = 0; i < count; ++i)
            indices[i] = uint8_t(colours[i].r * colourCount_ / 256);
        // The largest index is 255 * colourCount_ / 256, which is always below colourCount_, so no
        // pixel needs checking.
        return colourCount_ <= limit;
    }
    if (split_) {
        const uint8_t* map = split_->map;
        for (int32_t i = 0; i < count; ++i)
            indices[i] = map[VarianceSplit::Cell(colours[i].r >> 3, colours[i].g >> 3, colours[i].b >> 3)];
        return split_->found <= limit;
    }
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t q = MapColor(colours[i]);
        indices[i] = uint8_t(q);
        all = all && q >= 0 && q < limit;
    }
    return all;
}
