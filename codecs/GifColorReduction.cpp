/*
 * Turns a picture into 8-bit palette indices plus a palette of RGB triples, or into a 24-bit
 * picture when no reduction is wanted. ReduceToPalette drives it: it picks a fixed, supplied or
 * octree-built palette, pairs it with a colour lookup and sends the pixels through a ditherer that
 * asks the lookup for each index. The lookup also hands back the colour it chose, from which the
 * ditherer gets the error it spreads. Palette order and lookup arithmetic must agree, since
 * indices are computed separately from the table. A ditherer expects one MapDithered call per
 * pixel of a row, then NextRow.
 */
#include "codecs/GifColorReduction.h"

#include "codecs/AnimatedGifImage.h"
#include "imaging/TIEBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

void Put(std::vector<uint8_t>& p, uint8_t r, uint8_t g, uint8_t b)
{
    p.push_back(r);
    p.push_back(g);
    p.push_back(b);
}

// Order matters: BuildQuantizedPalette puts the first ten rows at the bottom of its palette and
// the last ten at the top.
constexpr uint8_t kSystemColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

uint8_t ClampToByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

std::array<uint8_t, 3> WebPaletteColor(int32_t index)
{
    index = std::clamp(index, 0, 215);
    // Red is the slowest digit of a base-6 number: index 123 gives digits 3, 2, 3 and so the
    // colour 153, 102, 153.
    return {uint8_t(index / 36 * 51), uint8_t(index / 6 % 6 * 51), uint8_t(index % 6 * 51)};
}

std::vector<uint8_t> WebPaletteEntries()
{
    std::vector<uint8_t> p;
    for (int32_t i = 0; i < 216; ++i) {
        const auto c = WebPaletteColor(i);
        Put(p, c[0], c[1], c[2]);
    }
    return p;
}

std::vector<uint8_t> GrayPaletteEntries()
{
    std::vector<uint8_t> p;
    for (int32_t i = 0; i < 256; ++i)
        Put(p, uint8_t(i), uint8_t(i), uint8_t(i));
    return p;
}

std::vector<uint8_t> MonochromePaletteEntries() { return {0, 0, 0, 255, 255, 255}; }

std::vector<uint8_t> WindowsGrayPaletteEntries()
{
    std::vector<uint8_t> p;
    for (uint8_t v : {0, 128, 192, 255})
        Put(p, v, v, v);
    return p;
}

std::vector<uint8_t> SystemPaletteEntries()
{
    std::vector<uint8_t> p;
    for (const auto& c : kSystemColours)
        Put(p, c[0], c[1], c[2]);
    return p;
}

std::vector<uint8_t> HalftonePaletteEntries()
{
    // 236 entries, web colour i at index 20 + i. Some colours, such as black and white, occur
    // twice; the nearest-colour search then returns the lower, system index.
    std::vector<uint8_t> p = SystemPaletteEntries();
    const std::vector<uint8_t> web = WebPaletteEntries();
    p.insert(p.end(), web.begin(), web.end());
    return p;
}

// --- Lookups -------------------------------------------------------------------------------

int32_t TNetscapeColorLookup::Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    // A level begins three below its multiple of 51: 47 gives 0, 48 gives 1, and 255 gives 258 /
    // 51 = 5, so the result stays within 0..5. Exact web colours map to themselves.
    const int32_t ri = (r + 3) / 51, gi = (g + 3) / 51, bi = (b + 3) / 51;
    r = uint8_t(ri * 51);
    g = uint8_t(gi * 51);
    b = uint8_t(bi * 51);
    return ri * 36 + gi * 6 + bi;
}

int32_t TGrayScaleLookup::Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    // The weights add up to 256, so the shift by 8 keeps white at 255; pure green gives 38250 >> 8
    // = 149.
    const uint8_t gray = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
    r = g = b = gray;
    return gray;
}

int32_t TMonochromeLookup::Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    // 32513 is 127 * 256 + 1, so gray 127 (sum 32512) still turns black and gray 128 (sum 32768)
    // turns white.
    const bool white = 77 * r + 150 * g + 29 * b >= 32513;
    r = g = b = white ? 255 : 0;
    return white ? 1 : 0;
}

int32_t TSlowColorLookup::Lookup(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    // Scans the whole palette for each pixel; a trailing incomplete triple is ignored.
    for (size_t i = 0; i + 2 < palette_.size(); i += 3) {
        const int32_t dr = palette_[i] - r, dg = palette_[i + 1] - g, db = palette_[i + 2] - b;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i / 3);
        }
    }
    // With an empty palette the colour stays as it came and the index is 0, which names no entry;
    // ReduceToPalette stops on a zero ColorCount before getting here.
    if (!palette_.empty()) {
        r = palette_[size_t(best) * 3];
        g = palette_[size_t(best) * 3 + 1];
        b = palette_[size_t(best) * 3 + 2];
    }
    return best;
}

// --- Ditherers -----------------------------------------------------------------------------

TDitherEngine::TDitherEngine(const TColorLookup* lookup, int32_t width) : lookup_(lookup), width_(std::max(width, 1)) {}

// Sizes the error buffer from the kernel: one row per distinct reach downwards and padding for the
// widest sideways step. The Stucki weights, for example, need 3 rows and a padding of 2. Without
// this call weights_ and errors_ stay empty and nothing is diffused.
void TDitherEngine::SetKernel(std::vector<TWeight> weights, int32_t divisor)
{
    weights_ = std::move(weights);
    divisor_ = divisor;
    int32_t rows = 1;
    pad_ = 0;
    for (const TWeight& w : weights_) {
        rows = std::max(rows, w.dy + 1);
        pad_ = std::max(pad_, std::abs(w.dx));
    }
    errors_.assign(size_t(rows), std::vector<int32_t>(size_t(width_ + 2 * pad_) * 3, 0));
}

int32_t TDitherEngine::MapDithered(uint8_t r, uint8_t g, uint8_t b)
{
    // Calls beyond the row's end keep addressing its last pixel instead of leaving the buffer.
    const int32_t x = std::clamp(column_, 0, width_ - 1);
    int32_t want[3] = {r, g, b};
    if (!weights_.empty()) {
        // Row 0 of errors_ belongs to the current row. Its sums are still multiplied by the
        // weights, so the division happens once, here, with half the divisor added for rounding:
        // an error of 10 with weight 7 of 16 is stored as 70 and adds 78 / 16 = 4.
        const int32_t* e = &errors_[0][size_t(x + pad_) * 3];
        for (int c = 0; c < 3; ++c)
            want[c] = ClampToByte(want[c] + (e[c] + divisor_ / 2) / divisor_);
    }
    uint8_t gr = uint8_t(want[0]), gg = uint8_t(want[1]), gb = uint8_t(want[2]);
    // Lookup overwrites gr, gg and gb with the palette's colour, so want minus these is the error
    // still to be spread.
    const int32_t index = lookup_->Lookup(gr, gg, gb);
    if (!weights_.empty()) {
        const int32_t error[3] = {want[0] - gr, want[1] - gg, want[2] - gb};
        for (const TWeight& w : weights_) {
            // The kernel is written for travel to the right; multiplying by direction_ mirrors it
            // on the way back, so errors still go to pixels not yet visited. Shares falling
            // outside the picture are dropped.
            const int32_t tx = x + w.dx * direction_;
            if (tx < 0 || tx >= width_)
                continue;
            int32_t* e = &errors_[size_t(w.dy)][size_t(tx + pad_) * 3];
            for (int c = 0; c < 3; ++c)
                e[c] += error[c] * w.weight;
        }
    }
    // The column moves on here, so a caller that needs this pixel's position must read Column()
    // before the call.
    column_ += direction_;
    return index;
}

void TDitherEngine::NextRow()
{
    // The next row starts at the edge where this one ended, running the other way.
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
    // The plain base class keeps no error rows, and begin() + 1 would be invalid on an empty
    // vector.
    if (errors_.size() > 0) {
        // Moves each pending row one place nearer, so what was stored for dy 1 becomes the current
        // row. The finished row goes to the back and must be cleared, or its old errors would be
        // applied again.
        std::rotate(errors_.begin(), errors_.begin() + 1, errors_.end());
        std::fill(errors_.back().begin(), errors_.back().end(), 0);
    }
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    // As in the kernels below, the weights add up to the divisor, so away from the edges the whole
    // error is passed on.
    SetKernel({{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16);
}

TStuckiDitherer::TStuckiDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    SetKernel({{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
               {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}},
              42);
}

TSierraDitherer::TSierraDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    SetKernel({{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
               {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}},
              32);
}

TJaJuNiDitherer::TJaJuNiDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    SetKernel({{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
               {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}},
              48);
}

TSteveArcheDitherer::TSteveArcheDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    // Reaches three rows down and three columns sideways, so it keeps four error rows. The pixel
    // directly ahead gets no share; the nearest one in this row is two away.
    SetKernel({{2, 0, 32}, {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16}, {-2, 2, 12}, {0, 2, 26},
               {2, 2, 12}, {-3, 3, 5}, {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}},
              200);
}

TBurkesDitherer::TBurkesDitherer(const TColorLookup* lookup, int32_t width) : TDitherEngine(lookup, width)
{
    SetKernel({{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}, 32);
}

// The ditherer keeps the bare lookup pointer, so the lookup must outlive it. Negative kinds give
// nullptr too.
std::unique_ptr<TDitherEngine> CreateDitherer(int32_t kind, const TColorLookup* lookup, int32_t width)
{
    switch (kind) {
    case 0:
        return std::make_unique<TDitherEngine>(lookup, width);
    case 1:
        return std::make_unique<TFloydSteinbergDitherer>(lookup, width);
    case 2:
        return std::make_unique<TStuckiDitherer>(lookup, width);
    case 3:
        return std::make_unique<TSierraDitherer>(lookup, width);
    case 4:
        return std::make_unique<TJaJuNiDitherer>(lookup, width);
    case 5:
        return std::make_unique<TSteveArcheDitherer>(lookup, width);
    case 6:
        return std::make_unique<TBurkesDitherer>(lookup, width);
    default:
        return nullptr;
    }
}

// --- Palettes from pictures ----------------------------------------------------------------

TColorQuantizer::TColorQuantizer(int32_t maxColors, int32_t colorBits)
    : maxColors_(std::max(maxColors, 1)), colorBits_(std::max(colorBits, 0))
{
    // AddColor takes one bit of each component per level, from bit 7 down, so there is nothing to
    // branch on below level 8.
    if (colorBits > 8)
        throw GIFException("ColorBits must be 8 or less");
    // With colorBits 0 the root is itself a leaf and all pixels average into one colour.
    root_ = NewNode(0);
}

TColorQuantizer::~TColorQuantizer() = default;

// An inner node is pushed at the head of its level's list, where Reduce finds it. The lists hold
// bare pointers; the parent's Child entry, or root_, owns the node.
std::unique_ptr<TOctreeNode> TColorQuantizer::NewNode(int32_t level)
{
    auto node = std::make_unique<TOctreeNode>();
    node->IsLeaf = level == colorBits_;
    if (node->IsLeaf) {
        ++leafCount_;
    } else {
        node->Next = reducible_[size_t(level)];
        reducible_[size_t(level)] = node.get();
    }
    return node;
}

void TColorQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b)
{
    TOctreeNode* node = root_.get();
    // Stops at the first leaf, which may lie above full depth once Reduce has folded a branch;
    // such a branch never grows again. For the colour 200, 100, 50 the top bits 1, 0, 0 choose
    // child 4, the next bits 1, 1, 0 child 6.
    for (int32_t level = 0; !node->IsLeaf; ++level) {
        const int32_t shift = 7 - level;
        const size_t index = size_t(((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1));
        if (!node->Child[index])
            node->Child[index] = NewNode(level + 1);
        node = node->Child[index].get();
    }
    ++node->PixelCount;
    node->RedSum += r;
    node->GreenSum += g;
    node->BlueSum += b;
    // One pixel adds at most one leaf, but folding a node with a single child removes none, hence
    // a loop.
    while (leafCount_ > maxColors_)
        Reduce();
}

void TColorQuantizer::Reduce()
{
    // Searching from the deepest level up ensures that the children of the node found are all
    // leaves. Folding a node with inner children would free nodes still linked in reducible_ and
    // lose the pixels below them.
    int32_t level = std::max(colorBits_ - 1, 0);
    while (level > 0 && reducible_[size_t(level)] == nullptr)
        --level;
    TOctreeNode* node = reducible_[size_t(level)];
    if (node == nullptr)
        return;
    reducible_[size_t(level)] = node->Next;
    int32_t children = 0;
    for (auto& child : node->Child) {
        if (!child)
            continue;
        node->PixelCount += child->PixelCount;
        node->RedSum += child->RedSum;
        node->GreenSum += child->GreenSum;
        node->BlueSum += child->BlueSum;
        child.reset();
        ++children;
    }
    node->IsLeaf = true;
    // The children go and the node itself becomes a leaf: three children lower the count by two, a
    // single child leaves it unchanged.
    leafCount_ -= children - 1;
}

void TColorQuantizer::AddImagePixels(TIEBitmap& bitmap)
{
    if (bitmap.PixelFormat() != ie24BGR)
        return;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const TRGB* row = static_cast<const TRGB*>(bitmap.Scanline(y));
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            AddColor(row[x].r, row[x].g, row[x].b);
    }
}

std::vector<uint8_t> TColorQuantizer::ReadColorTable() const
{
    std::vector<uint8_t> table;
    auto walk = [&](auto&& self, const TOctreeNode& node) -> void {
        if (node.IsLeaf) {
            // The count is zero only for a root that was a leaf from the start and received no
            // pixel; the test avoids dividing by zero.
            const int64_t n = node.PixelCount;
            Put(table, n ? uint8_t(node.RedSum / n) : 0, n ? uint8_t(node.GreenSum / n) : 0,
                n ? uint8_t(node.BlueSum / n) : 0);
            return;
        }
        for (const auto& child : node.Child)
            if (child)
                self(self, *child);
    };
    walk(walk, *root_);
    return table;
}

std::vector<uint8_t> BuildQuantizedPalette(TIEBitmap& bitmap, int32_t colours, int32_t colourBits, bool keepSystemColours)
{
    // 236 is 256 less the 20 system colours; colours is not used in that case.
    TColorQuantizer quantizer(keepSystemColours ? 236 : std::clamp(colours, 1, 256), colourBits);
    quantizer.AddImagePixels(bitmap);
    std::vector<uint8_t> found = quantizer.ReadColorTable();
    if (!keepSystemColours)
        return found;
    // The 20 system colours at both ends, the picture's between them; entries it leaves unused
    // stay black.
    found.resize(236 * 3, 0);
    const std::vector<uint8_t> system = SystemPaletteEntries();
    // 30 bytes are ten triples, so the picture's colour k ends up at index 10 + k and the total is
    // 256.
    std::vector<uint8_t> palette(system.begin(), system.begin() + 30);
    palette.insert(palette.end(), found.begin(), found.end());
    palette.insert(palette.end(), system.begin() + 30, system.end());
    return palette;
}

TGIFReduction ReduceToPalette(TIEBitmap& source, int32_t method, int32_t ditherKind, int32_t colourBits,
                              const std::vector<uint8_t>* customPalette)
{
    TGIFReduction result;
    result.bitmap = std::make_unique<TIEBitmap>();
    if (method == 0) {
        result.bitmap->Assign(&source);
        if (result.bitmap->PixelFormat() != ie24BGR)
            result.bitmap->SetPixelFormat(ie24BGR);
        return result;
    }
    // The conversion to 24 bits is done on this bitmap, so source keeps its pixel format.
    TIEBitmap rgb;
    rgb.Assign(&source);
    if (rgb.PixelFormat() != ie24BGR)
        rgb.SetPixelFormat(ie24BGR);
    // Stays null for palettes without an index formula; these get the nearest-colour search below.
    std::unique_ptr<TColorLookup> lookup;
    switch (method) {
    case 1:
        result.palette = SystemPaletteEntries();
        break;
    case 2:
        result.palette = HalftonePaletteEntries();
        break;
    case 3:
        result.palette = WindowsGrayPaletteEntries();
        break;
    case 4:
        result.palette = MonochromePaletteEntries();
        lookup = std::make_unique<TMonochromeLookup>();
        break;
    case 5:
        result.palette = GrayPaletteEntries();
        lookup = std::make_unique<TGrayScaleLookup>();
        break;
    case 6:
        result.palette = WebPaletteEntries();
        lookup = std::make_unique<TNetscapeColorLookup>();
        break;
    case 7:
        // colourBits sets both the palette size and the tree depth: 4 gives at most 16 colours. It
        // is passed on unclamped, so a value above 8 raises GIFException.
        result.palette = BuildQuantizedPalette(rgb, 1 << std::clamp(colourBits, 0, 8), colourBits, false);
        break;
    case 8:
        result.palette = BuildQuantizedPalette(rgb, 236, colourBits, true);
        break;
    case 9:
        // Takes whole triples only, at most 256: 100 bytes give 33 colours. Without a custom
        // palette the table stays empty and the check on ColorCount ends the reduction.
        if (customPalette)
            result.palette.assign(customPalette->begin(),
                                  customPalette->begin() + std::min<size_t>(customPalette->size() / 3, 256) * 3);
        break;
    default:
        return result;
    }
    if (!lookup)
        lookup = std::make_unique<TSlowColorLookup>(result.palette);
    const int32_t w = rgb.Width(), h = rgb.Height();
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(ditherKind, lookup.get(), w);
    // Failures from here on are reported by an empty palette, which is why it is cleared although
    // already chosen.
    if (lookup->ColorCount() == 0 || !ditherer || w <= 0 || h <= 0) {
        result.palette.clear();
        return result;
    }
    if (!result.bitmap->Allocate(w, h, ie8pal)) {
        result.palette.clear();
        return result;
    }
    // The table holds red, green, blue, while TRGB is filled blue first, hence the reversed
    // offsets.
    for (int32_t i = 0; i < int32_t(result.palette.size() / 3); ++i)
        result.bitmap->SetPalette(i, TRGB{result.palette[size_t(i) * 3 + 2], result.palette[size_t(i) * 3 + 1],
                                          result.palette[size_t(i) * 3]});
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* in = static_cast<const TRGB*>(rgb.Scanline(y));
        uint8_t* out = static_cast<uint8_t*>(result.bitmap->Scanline(y));
        for (int32_t n = 0; n < w; ++n) {
            // n only counts pixels; the position comes from the ditherer, since every second row
            // runs from right to left. Input and output must use the same x.
            const int32_t x = ditherer->Column();
            out[x] = uint8_t(ditherer->MapDithered(in[x].r, in[x].g, in[x].b));
        }
        ditherer->NextRow();
    }
    return result;
}
