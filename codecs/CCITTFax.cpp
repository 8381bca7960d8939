/*
 * Decodes and encodes bilevel fax rows, one row per call, in the Huffman, Group 3 and Group 4
 * forms. Decoding looks codes up in trees that are built once from the tables, starts with a white
 * row in which set bits are white, and clears the black runs; each call returns a position for the
 * caller to continue from. Encoding takes rows in which set bits are black, lists the positions
 * where the colour changes and turns them into codes. Two-dimensional coding compares those
 * positions with the row before, which the decoder keeps in the caller's refRow and the encoder in
 * its state. Encoder rows must therefore come in order with the same state, and a null row closes
 * the data.
 */
#include "codecs/CCITTFax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// One code of the T.4 tables: the bits as written, most significant first.
struct TFaxCode {
    // Bits is right-aligned, so Length is what preserves leading zeros: {8, 0x35, 0} stands for
    // 00110101.
    uint16_t Length;
    uint16_t Bits;
    int32_t Run;
};

// The index equals the run length. CCITTEncodeRun relies on this when it reads term[length], so
// the order must not change.
constexpr TFaxCode kWhiteTerm[64] = {
    {8, 0x35, 0},   {6, 0x07, 1},   {4, 0x07, 2},   {4, 0x08, 3},   {4, 0x0B, 4},   {4, 0x0C, 5},
    {4, 0x0E, 6},   {4, 0x0F, 7},   {5, 0x13, 8},   {5, 0x14, 9},   {5, 0x07, 10},  {5, 0x08, 11},
    {6, 0x08, 12},  {6, 0x03, 13},  {6, 0x34, 14},  {6, 0x35, 15},  {6, 0x2A, 16},  {6, 0x2B, 17},
    {7, 0x27, 18},  {7, 0x0C, 19},  {7, 0x08, 20},  {7, 0x17, 21},  {7, 0x03, 22},  {7, 0x04, 23},
    {7, 0x28, 24},  {7, 0x2B, 25},  {7, 0x13, 26},  {7, 0x24, 27},  {7, 0x18, 28},  {8, 0x02, 29},
    {8, 0x03, 30},  {8, 0x1A, 31},  {8, 0x1B, 32},  {8, 0x12, 33},  {8, 0x13, 34},  {8, 0x14, 35},
    {8, 0x15, 36},  {8, 0x16, 37},  {8, 0x17, 38},  {8, 0x28, 39},  {8, 0x29, 40},  {8, 0x2A, 41},
    {8, 0x2B, 42},  {8, 0x2C, 43},  {8, 0x2D, 44},  {8, 0x04, 45},  {8, 0x05, 46},  {8, 0x0A, 47},
    {8, 0x0B, 48},  {8, 0x52, 49},  {8, 0x53, 50},  {8, 0x54, 51},  {8, 0x55, 52},  {8, 0x24, 53},
    {8, 0x25, 54},  {8, 0x58, 55},  {8, 0x59, 56},  {8, 0x5A, 57},  {8, 0x5B, 58},  {8, 0x4A, 59},
    {8, 0x4B, 60},  {8, 0x32, 61},  {8, 0x33, 62},  {8, 0x34, 63},
};

// Entry i holds the run (i + 1) * 64, which CCITTEncodeRun finds as chunk / 64 - 1: 192 is entry 2
// and 1728 is entry 26.
constexpr TFaxCode kWhiteMakeUp[27] = {
    {5, 0x1B, 64},    {5, 0x12, 128},   {6, 0x17, 192},   {7, 0x37, 256},   {8, 0x36, 320},
    {8, 0x37, 384},   {8, 0x64, 448},   {8, 0x65, 512},   {8, 0x68, 576},   {8, 0x67, 640},
    {9, 0xCC, 704},   {9, 0xCD, 768},   {9, 0xD2, 832},   {9, 0xD3, 896},   {9, 0xD4, 960},
    {9, 0xD5, 1024},  {9, 0xD6, 1088},  {9, 0xD7, 1152},  {9, 0xD8, 1216},  {9, 0xD9, 1280},
    {9, 0xDA, 1344},  {9, 0xDB, 1408},  {9, 0x98, 1472},  {9, 0x99, 1536},  {9, 0x9A, 1600},
    {6, 0x18, 1664},  {9, 0x9B, 1728},
};

constexpr TFaxCode kBlackTerm[64] = {
    {10, 0x37, 0},  {3, 0x02, 1},   {2, 0x03, 2},   {2, 0x02, 3},   {3, 0x03, 4},   {4, 0x03, 5},
    {4, 0x02, 6},   {5, 0x03, 7},   {6, 0x05, 8},   {6, 0x04, 9},   {7, 0x04, 10},  {7, 0x05, 11},
    {7, 0x07, 12},  {8, 0x04, 13},  {8, 0x07, 14},  {9, 0x18, 15},  {10, 0x17, 16}, {10, 0x18, 17},
    {10, 0x08, 18}, {11, 0x67, 19}, {11, 0x68, 20}, {11, 0x6C, 21}, {11, 0x37, 22}, {11, 0x28, 23},
    {11, 0x17, 24}, {11, 0x18, 25}, {12, 0xCA, 26}, {12, 0xCB, 27}, {12, 0xCC, 28}, {12, 0xCD, 29},
    {12, 0x68, 30}, {12, 0x69, 31}, {12, 0x6A, 32}, {12, 0x6B, 33}, {12, 0xD2, 34}, {12, 0xD3, 35},
    {12, 0xD4, 36}, {12, 0xD5, 37}, {12, 0xD6, 38}, {12, 0xD7, 39}, {12, 0x6C, 40}, {12, 0x6D, 41},
    {12, 0xDA, 42}, {12, 0xDB, 43}, {12, 0x54, 44}, {12, 0x55, 45}, {12, 0x56, 46}, {12, 0x57, 47},
    {12, 0x64, 48}, {12, 0x65, 49}, {12, 0x52, 50}, {12, 0x53, 51}, {12, 0x24, 52}, {12, 0x37, 53},
    {12, 0x38, 54}, {12, 0x27, 55}, {12, 0x28, 56}, {12, 0x58, 57}, {12, 0x59, 58}, {12, 0x2B, 59},
    {12, 0x2C, 60}, {12, 0x5A, 61}, {12, 0x66, 62}, {12, 0x67, 63},
};

// Laid out like the white table, so that the encoder can pick a table by colour and use the same
// index.
constexpr TFaxCode kBlackMakeUp[27] = {
    {10, 0x0F, 64},   {12, 0xC8, 128},  {12, 0xC9, 192},  {12, 0x5B, 256},  {12, 0x33, 320},
    {12, 0x34, 384},  {12, 0x35, 448},  {13, 0x6C, 512},  {13, 0x6D, 576},  {13, 0x4A, 640},
    {13, 0x4B, 704},  {13, 0x4C, 768},  {13, 0x4D, 832},  {13, 0x72, 896},  {13, 0x73, 960},
    {13, 0x74, 1024}, {13, 0x75, 1088}, {13, 0x76, 1152}, {13, 0x77, 1216}, {13, 0x52, 1280},
    {13, 0x53, 1344}, {13, 0x54, 1408}, {13, 0x55, 1472}, {13, 0x5A, 1536}, {13, 0x5B, 1600},
    {13, 0x64, 1664}, {13, 0x65, 1728},
};

// Make-up codes for 1792 to 2560, the same for both colours.
constexpr TFaxCode kExtMakeUp[13] = {
    {11, 0x08, 1792}, {11, 0x0C, 1856}, {11, 0x0D, 1920}, {12, 0x12, 1984}, {12, 0x13, 2048},
    {12, 0x14, 2112}, {12, 0x15, 2176}, {12, 0x16, 2240}, {12, 0x17, 2304}, {12, 0x1C, 2368},
    {12, 0x1D, 2432}, {12, 0x1E, 2496}, {12, 0x1F, 2560},
};

// Eleven zeros and a one.
constexpr int kEolLength = 12;
// Bounds the zero chain in each tree to 31 nodes. After longer fill ReadCode answers Unknown, and
// the row decoders step forward bit by bit until few enough zeros are left before the one.
constexpr int kMaxFillBeforeEol = 20;

// The run trees yield Terminating, MakeUp, Eol and Ignored; the mode tree yields Eol and the four
// kinds after Ignored.
enum class TCodeKind : uint8_t { Terminating, MakeUp, Eol, Ignored, Pass, Horizontal, Vertical, Extension };

struct TLeaf {
    TCodeKind Kind;
    int32_t Value;  // run length, or the vertical offset
};

// Binary decoding tree over the code bits; a node either branches or holds a leaf.
class TFaxTree {
public:
    TFaxTree() { nodes_.push_back(TNode{}); }

    // Codes must be prefix-free: a walk stops at the first leaf, so a longer code beneath one
    // would be unreachable. Nodes refer to each other by index because push_back can move the
    // vector.
    void Add(uint32_t bits, int length, TLeaf leaf)
    {
        int32_t node = 0;
        for (int i = length - 1; i >= 0; --i) {
            const int bit = (bits >> i) & 1;
            if (nodes_[node].Child[bit] < 0) {
                nodes_[node].Child[bit] = static_cast<int32_t>(nodes_.size());
                nodes_.push_back(TNode{});
            }
            node = nodes_[node].Child[bit];
        }
        nodes_[node].Leaf = static_cast<int32_t>(leaves_.size());
        leaves_.push_back(leaf);
    }

    // An EOL preceded by 0 to kMaxFillBeforeEol fill zeros.
    void AddEols()
    {
        for (int fill = 0; fill <= kMaxFillBeforeEol; ++fill)
            AddZerosThenOne(kEolLength - 1 + fill, TLeaf{TCodeKind::Eol, 0});
    }

    // Codes with different zero counts share one chain of zeros. The branch for the one is
    // overwritten without a test, so no other code may already continue with a one at that depth.
    void AddZerosThenOne(int zeros, TLeaf leaf)
    {
        int32_t node = 0;
        for (int i = 0; i < zeros; ++i) {
            if (nodes_[node].Child[0] < 0) {
                nodes_[node].Child[0] = static_cast<int32_t>(nodes_.size());
                nodes_.push_back(TNode{});
            }
            node = nodes_[node].Child[0];
        }
        nodes_[node].Child[1] = static_cast<int32_t>(nodes_.size());
        nodes_.push_back(TNode{-1, -1, static_cast<int32_t>(leaves_.size())});
        leaves_.push_back(leaf);
    }

    void AddRuns(const TFaxCode* codes, int count, TCodeKind kind)
    {
        for (int i = 0; i < count; ++i)
            Add(codes[i].Bits, codes[i].Length, TLeaf{kind, codes[i].Run});
    }

    // Child is -1 where no code continues; Leaf is an index into leaves_, or -1 for a node that
    // only branches.
    struct TNode {
        int32_t Child[2] = {-1, -1};
        int32_t Leaf = -1;
    };
    const TNode& Node(int32_t i) const { return nodes_[i]; }
    const TLeaf& LeafAt(int32_t i) const { return leaves_[i]; }

    // Where the walk over kPeekBits bits from the root ends: at a leaf after Length bits, at a
    // missing branch, or still inside the tree at node Target.
    enum class TStop : uint8_t { Leaf, Missing, Inside };
    // Target is a leaf index when Stop is Leaf and a node index when it is Inside. Length counts
    // only for a leaf.
    struct TShortcut {
        int32_t Target;
        uint8_t Length;
        TStop Stop;
    };
    // Ten bits settle every white code below 1792 and every mode code except EOL in one lookup,
    // with 1024 entries per tree. TBitSource::Peek allows at most 16.
    static constexpr int kPeekBits = 10;
    const TShortcut& Shortcut(uint32_t bits) const { return shortcuts_[bits]; }

    // Walks every kPeekBits-bit pattern once, after the last code is added.
    void BuildShortcuts()
    {
        // A short code fills every entry that begins with it: white run 2 is 0111, so patterns
        // 0x1C0 to 0x1FF all give that leaf with length 4.
        shortcuts_.resize(size_t{1} << kPeekBits);
        for (uint32_t v = 0; v < shortcuts_.size(); ++v) {
            TShortcut cut{0, kPeekBits, TStop::Inside};
            int32_t node = 0;
            for (int i = 0; i < kPeekBits; ++i) {
                node = nodes_[node].Child[(v >> (kPeekBits - 1 - i)) & 1];
                if (node < 0) {
                    cut = {0, 0, TStop::Missing};
                    break;
                }
                if (nodes_[node].Leaf >= 0) {
                    cut = {nodes_[node].Leaf, static_cast<uint8_t>(i + 1), TStop::Leaf};
                    break;
                }
                // Keeps the deepest node reached, from which ReadCode goes on with the eleventh
                // bit.
                cut.Target = node;
            }
            shortcuts_[v] = cut;
        }
    }

private:
    std::vector<TNode> nodes_;
    std::vector<TLeaf> leaves_;
    std::vector<TShortcut> shortcuts_;
};

struct TFaxTrees {
    TFaxTree Run[2];  // 0 white, 1 black
    TFaxTree Mode;

    TFaxTrees()
    {
        Run[0].AddRuns(kWhiteTerm, 64, TCodeKind::Terminating);
        Run[0].AddRuns(kWhiteMakeUp, 27, TCodeKind::MakeUp);
        Run[1].AddRuns(kBlackTerm, 64, TCodeKind::Terminating);
        Run[1].AddRuns(kBlackMakeUp, 27, TCodeKind::MakeUp);
        for (auto& tree : Run) {
            tree.AddRuns(kExtMakeUp, 13, TCodeKind::MakeUp);
            tree.AddEols();
            // Eight to ten zeros before a one are too few for an EOL. Taking them as one ignored
            // code matters, because skipping a single bit of eight zeros and a one would leave
            // seven zeros and a one, the start of the shared make-up codes.
            for (int zeros = 8; zeros <= 10; ++zeros)
                tree.AddZerosThenOne(zeros, TLeaf{TCodeKind::Ignored, 0});
        }
        Mode.Add(0x1, 4, TLeaf{TCodeKind::Pass, 0});
        Mode.Add(0x1, 3, TLeaf{TCodeKind::Horizontal, 0});
        Mode.Add(0x1, 1, TLeaf{TCodeKind::Vertical, 0});
        // A positive offset puts the change to the right of b1, a negative one to the left.
        // Encode2D writes the same codes from its own two small arrays, so both places must agree.
        Mode.Add(0x3, 3, TLeaf{TCodeKind::Vertical, 1});
        Mode.Add(0x3, 6, TLeaf{TCodeKind::Vertical, 2});
        Mode.Add(0x3, 7, TLeaf{TCodeKind::Vertical, 3});
        Mode.Add(0x2, 3, TLeaf{TCodeKind::Vertical, -1});
        Mode.Add(0x2, 6, TLeaf{TCodeKind::Vertical, -2});
        Mode.Add(0x2, 7, TLeaf{TCodeKind::Vertical, -3});
        for (uint32_t x = 0; x < 8; ++x)
            Mode.Add(0x8 | x, 10, TLeaf{TCodeKind::Extension, static_cast<int32_t>(x)});
        Mode.AddEols();
        // Must follow the last Add: a code added later would be missing from the lookup table.
        for (auto& tree : Run)
            tree.BuildShortcuts();
        Mode.BuildShortcuts();
    }
};

// Built on first use; C++ guarantees one thread builds it while others wait.
const TFaxTrees& Trees()
{
    static const TFaxTrees trees;
    return trees;
}

// Reads bits by position; positions at or past the end hold no data.
class TBitSource {
public:
    // Null data or a length of zero or less gives an end of 0, so callers that test End() never
    // touch the pointer. The length is capped so that the count of bits cannot overflow. The bytes
    // are not copied and must outlive this object.
    TBitSource(const uint8_t* data, int64_t length, int32_t fillOrder)
        : data_(data), end_(data && length > 0 ? std::min<int64_t>(length, INT64_MAX / 8) * 8 : 0),
          lsbFirst_(fillOrder == 2)
    {
    }
    int64_t End() const { return end_; }
    // No range check here; callers compare pos with End() first.
    int Bit(int64_t pos) const
    {
        const uint8_t b = data_[pos >> 3];
        return lsbFirst_ ? (b >> (pos & 7)) & 1 : (b >> (7 - (pos & 7))) & 1;
    }
    // The count (at most 16) bits from pos, first bit highest; pos + count must not pass End.
    uint32_t Peek(int64_t pos, int count) const
    {
        // Three bytes form a 24-bit window, enough for 7 skipped bits plus 16 wanted ones. For pos
        // 13 and count 10 the window starts at byte 1, 5 bits are skipped and the shift is 24 - 5
        // - 10 = 9.
        const int64_t at = pos >> 3;
        const int64_t bytes = end_ >> 3;
        uint32_t w = Byte(at) << 16;
        if (at + 1 < bytes)
            w |= Byte(at + 1) << 8;
        if (at + 2 < bytes)
            w |= Byte(at + 2);
        return (w >> (24 - (pos & 7) - count)) & ((1u << count) - 1);
    }

private:
    // Reversing whole bytes (0x01 becomes 0x80) lets Peek work highest bit first for both fill
    // orders.
    uint32_t Byte(int64_t at) const { return lsbFirst_ ? kReversed[data_[at]] : data_[at]; }

    // Each byte with its bits in the opposite order, for fill order 2.
    static constexpr auto kReversed = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                r |= ((i >> b) & 1) << (7 - b);
            t[i] = static_cast<uint8_t>(r);
        }
        return t;
    }();

    const uint8_t* data_;
    int64_t end_;
    bool lsbFirst_;
};

// Only Found moves the position; after the other two the caller decides where to go on.
enum class TWalk { Found, Unknown, EndOfData };

// Follows the tree from pos; on success pos moves past the code. The first bits go through
// the tree's shortcut table when the data holds them; the tree is walked bit by bit only for
// long codes and near the end of the data.
TWalk ReadCode(const TFaxTree& tree, const TBitSource& src, int64_t& pos, TLeaf& leaf)
{
    int32_t node = 0;
    int64_t p = pos;
    // Fewer than ten bits left means no lookup: bits past the end would read as zeros and could
    // pass for part of a code.
    if (p + TFaxTree::kPeekBits <= src.End()) {
        const TFaxTree::TShortcut& cut = tree.Shortcut(src.Peek(p, TFaxTree::kPeekBits));
        switch (cut.Stop) {
        case TFaxTree::TStop::Leaf:
            leaf = tree.LeafAt(cut.Target);
            // Ten bits were looked at, but only those of the code are consumed.
            pos = p + cut.Length;
            return TWalk::Found;
        case TFaxTree::TStop::Missing:
            return TWalk::Unknown;
        case TFaxTree::TStop::Inside:
            node = cut.Target;
            p += TFaxTree::kPeekBits;
            break;
        }
    }
    for (;;) {
        if (p >= src.End())
            return TWalk::EndOfData;
        node = tree.Node(node).Child[src.Bit(p++)];
        if (node < 0)
            return TWalk::Unknown;
        const int32_t leafIndex = tree.Node(node).Leaf;
        if (leafIndex >= 0) {
            leaf = tree.LeafAt(leafIndex);
            pos = p;
            return TWalk::Found;
        }
    }
}

// Makes pixels [from, to) black in a row where set bits are white.
void ClearBits(uint8_t* row, int32_t from, int32_t to)
{
    // An empty range must leave here: with to equal to 0, last would become -1 and index before
    // the row.
    if (from >= to)
        return;
    // For pixels 3 to 11 (from 3, to 12) first is 0, last is 1, head is 0x1F and tail is 0xF0, so
    // the two bytes keep 0xE0 and 0x0F.
    const int32_t first = from >> 3, last = (to - 1) >> 3;
    const auto head = static_cast<uint8_t>(0xFF >> (from & 7));        // pixels from `from` on
    const auto tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));  // pixels up to to - 1
    // Within one byte only the overlap of the masks may be cleared. The general path would clear
    // pixels outside the range and pass memset a length of -1 turned into a huge size.
    if (first == last) {
        row[first] &= static_cast<uint8_t>(~(head & tail));
        return;
    }
    row[first] &= static_cast<uint8_t>(~head);
    std::memset(row + first + 1, 0, static_cast<size_t>(last - first - 1));
    row[last] &= static_cast<uint8_t>(~tail);
}

// White runs need no work because the decoders set the whole row to white first.
void FillRun(uint8_t* row, int32_t from, int32_t to, int color)
{
    if (color == 1)
        ClearBits(row, from, to);
}

// Rounds up, so 9 pixels take 2 bytes. The cast comes before the addition so that a width near the
// int32_t limit does not overflow.
size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Positions where the colour changes along a row, starting from white, followed by three
// copies of the width so that b1, b2 and a2 always find an element. The row is scanned a
// 64-bit word at a time: the next change is the first bit that differs from the current
// colour, so a row costs its words and its changes, not its pixels.
void CollectChanges(const uint8_t* row, int32_t width, bool setIsBlack, std::vector<int32_t>& out)
{
    out.clear();
    // A null row counts as entirely white: no changes, only the three closing widths.
    if (row) {
        const int64_t rowBytes = static_cast<int64_t>(RowBytes(width));
        // The bits from pixel x on, first pixel highest; at least 57 of them are valid.
        auto bitsFrom = [&](int32_t x) {
            const int64_t at = x >> 3;
            uint64_t w = 0;
            // The fast load needs eight bytes inside the row; nearer the end the bytes are
            // gathered singly so that nothing beyond the row is read.
            if (at + 8 <= rowBytes) {
                std::memcpy(&w, row + at, 8);
                if constexpr (std::endian::native == std::endian::little)
                    w = __builtin_bswap64(w);
            } else {
                for (int64_t i = at; i < rowBytes; ++i)
                    w |= static_cast<uint64_t>(row[i]) << (56 - 8 * (i - at));
            }
            return w << (x & 7);
        };
        // A set bit is white in decoded rows, black in rows to encode.
        int color = 0;
        const uint64_t whiteWord = setIsBlack ? 0 : ~uint64_t{0};
        int32_t x = 0;
        while (x < width) {
            // Up to 7 bits are lost when the word is shifted to pixel x, which leaves 57 to rely
            // on. The limit width - x keeps padding bits at the end of the row from counting as
            // changes.
            const int32_t valid = std::min(57, width - x);
            const uint64_t diff = (bitsFrom(x) ^ (color ? ~whiteWord : whiteWord)) >> (64 - valid);
            if (diff == 0) {
                x += valid;
                continue;
            }
            // Advances by the number of pixels that still had the current colour. With 16 valid
            // bits and the first difference at pixel 5, diff has 11 significant bits, and 16 - 11
            // = 5.
            x += valid - (64 - __builtin_clzll(diff));
            out.push_back(x);
            // From here the pixel at x matches the colour, so the next pass finds a later change.
            // A row that begins black records its first change at 0.
            color ^= 1;
        }
    }
    out.insert(out.end(), 3, width);
}

// b1: the first change of the reference row right of a0 into the colour opposite to color;
// even indices are changes to black. idx only moves forward as a0 grows.
size_t FindB1(const std::vector<int32_t>& ref, size_t& idx, int32_t a0, int color)
{
    // Index of the first of the three closing widths. Stopping there leaves ref[j + 1] inside the
    // vector for b2.
    const size_t last = ref.size() - 3;
    // A change exactly at a0 is passed over. At the start of a row a0 is -1, so a change at pixel
    // 0 still counts.
    while (idx < last && ref[idx] <= a0)
        ++idx;
    // The parity step works on a copy, since the next call may ask for the other colour. With
    // changes 10, 20, 30 and a0 at 10, idx stops at 20: black takes 20 as b1, white moves on to
    // 30.
    size_t j = idx;
    if (static_cast<int>(j & 1) != color)
        ++j;
    return std::min(j, last);
}

enum class TRunResult { Ok, Unknown, EndOfData, Eol };

// A run made of make-up codes and one terminating code; pos moves past it when Ok.
TRunResult ReadRun(const TFaxTree& tree, const TBitSource& src, int64_t& pos, int32_t& run)
{
    run = 0;
    for (;;) {
        TLeaf leaf{};
        const int64_t start = pos;
        switch (ReadCode(tree, src, pos, leaf)) {
        case TWalk::EndOfData:
            return TRunResult::EndOfData;
        // pos may already be past some make-up codes here, so the caller has to go back by itself.
        case TWalk::Unknown:
            return TRunResult::Unknown;
        case TWalk::Found:
            break;
        }
        switch (leaf.Kind) {
        case TCodeKind::MakeUp:
            // Saturates, so that no number of make-up codes can overflow the sum; the result still
            // exceeds what fits and is clipped to the width by the caller.
            run = std::min(run + leaf.Value, INT32_MAX / 2);
            break;
        case TCodeKind::Terminating:
            run += leaf.Value;
            return TRunResult::Ok;
        case TCodeKind::Eol:
            // The EOL is handed back unread, so that the next row can begin with it.
            pos = start;
            return TRunResult::Eol;
        default:
            break;
        }
    }
}

}  // namespace

// Returns the bit position after the last code used, to be passed as bitPos for the next row. row
// must hold the width rounded up to whole bytes; a width of zero or less touches nothing.
int64_t CCITTDecode1DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int32_t fillOrder, int64_t bitPos,
                         int32_t width)
{
    if (width <= 0)
        return bitPos;
    std::memset(row, 0xFF, RowBytes(width));
    const TBitSource src(data, dataLength, fillOrder);
    const TFaxTrees& trees = Trees();
    int64_t pos = std::max<int64_t>(bitPos, 0);
    int color = 0;
    int32_t a0 = 0;
    int32_t run = 0;
    // Set by the first run code. EOLs before it merely introduce the row; one after it ends the
    // row.
    bool started = false;
    bool afterMakeUp = false;
    while (a0 < width || afterMakeUp) {
        TLeaf leaf{};
        const TWalk walk = ReadCode(trees.Run[color], src, pos, leaf);
        if (walk == TWalk::EndOfData)
            return std::max(pos, src.End());  // what is missing stays white
        if (walk == TWalk::Unknown) {
            ++pos;  // bounded: every pass moves towards the end of the data
            continue;
        }
        switch (leaf.Kind) {
        case TCodeKind::Ignored:
            break;
        case TCodeKind::Eol:
            if (!started)
                break;
            // A row cut short is completed in the colour it had reached. The returned position is
            // past the EOL, whereas CCITTDecode2DRow stops in front of one found mid-row.
            FillRun(row, a0, width, color);
            return pos;
        case TCodeKind::MakeUp:
            run = std::min(run + leaf.Value, INT32_MAX / 2);
            afterMakeUp = true;
            started = true;
            break;
        case TCodeKind::Terminating: {
            run += leaf.Value;
            // Added in 64 bits and clipped: at pixel 1700 of 1728 a run of 64 ends at 1728.
            const int32_t end = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(a0) + run, width));
            FillRun(row, a0, end, color);
            a0 = end;
            run = 0;
            // A run of length 0 also switches the colour, which is how a row starting with black
            // is expressed.
            color ^= 1;
            afterMakeUp = false;
            started = true;
            break;
        }
        default:
            break;
        }
    }
    return pos;
}

int64_t CCITTDecodeHuffmanRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int32_t fillOrder,
                              int32_t width)
{
    const int64_t end = CCITTDecode1DRow(row, data, dataLength, fillOrder, 0, width);
    // Turns bits into whole bytes, as each row starts on a byte boundary: 13 bits count as 2
    // bytes, but never more than the data holds.
    return std::min((end + 7) / 8, std::max<int64_t>(dataLength, 0));
}

namespace {

// Uncompressed mode: up to five white pixels and a black one per code, or an exit code
// carrying the colour that follows. Returns false when the data ends inside it.
bool DecodeUncompressed(uint8_t* row, const TBitSource& src, int64_t& pos, int32_t& a0, int& color, int32_t width)
{
    // a0 is still -1 when this mode opens the row.
    int32_t x = std::max(a0, 0);
    while (x < width) {
        int zeros = 0;
        // Stops at twelve zeros, enough to tell that no code matches, so long zero stretches are
        // not scanned in full.
        while (pos + zeros < src.End() && zeros <= 11 && src.Bit(pos + zeros) == 0)
            ++zeros;
        if (pos + zeros >= src.End())
            return false;
        if (zeros > 10) {  // no such code: leave uncompressed mode here
            a0 = x;
            return true;
        }
        pos += zeros + 1;
        // The zeros count white pixels, which are already set in the row. 001 gives two white and
        // a black; 000001 gives five white and no black.
        if (zeros <= 5) {
            x = std::min(x + zeros, width);
            if (zeros < 5 && x < width) {
                ClearBits(row, x, x + 1);
                ++x;
            }
            continue;
        }
        // Six to ten zeros are exit codes that still carry zero to four white pixels: seven zeros
        // and a one mean one white pixel. The bit after the code is the colour to continue with.
        x = std::min(x + zeros - 6, width);
        if (pos >= src.End())
            return false;
        color = src.Bit(pos++);
        a0 = x;
        return true;
    }
    a0 = x;
    return true;
}

}  // namespace

// refRow is both input and output: it supplies the previous row and receives the new one. Null
// stands for a white row, and nothing is then stored.
int64_t CCITTDecode2DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, bool group3, int32_t fillOrder,
                         int64_t bitPos, uint8_t* refRow, int32_t width)
{
    if (width <= 0)
        return bitPos;
    const size_t rowBytes = RowBytes(width);
    std::memset(row, 0xFF, rowBytes);
    const TBitSource src(data, dataLength, fillOrder);
    const TFaxTrees& trees = Trees();
    std::vector<int32_t> ref;
    CollectChanges(refRow, width, false, ref);

    int64_t pos = std::max<int64_t>(bitPos, 0);
    int32_t a0 = -1;  // the imaginary white pixel before the row
    int color = 0;
    size_t refIdx = 0;
    // Every exit after this point goes through here, so the next row is decoded against what was
    // really produced, even when the data broke off.
    auto finish = [&](int64_t result) {
        if (refRow)
            std::memcpy(refRow, row, rowBytes);
        return result;
    };

    while (a0 < width) {
        TLeaf leaf{};
        // Remembered so that an unreadable horizontal code can be retried one bit further on, and
        // so that an EOL can be left for the next row.
        const int64_t codeStart = pos;
        const TWalk walk = ReadCode(trees.Mode, src, pos, leaf);
        if (walk == TWalk::EndOfData)
            return finish(std::max(pos, src.End()));
        if (walk == TWalk::Unknown) {
            ++pos;
            continue;
        }
        const int32_t start = std::max(a0, 0);
        const size_t j = FindB1(ref, refIdx, a0, color);
        const int32_t b1 = ref[j];
        const int32_t b2 = ref[j + 1];
        switch (leaf.Kind) {
        // The run goes on below both reference changes, so the colour stays and a0 moves to b2.
        case TCodeKind::Pass:
            FillRun(row, start, b2, color);
            a0 = std::max(b2, start);
            break;
        case TCodeKind::Vertical: {
            // With b1 at 100 and offset -2 the run ends at 98. Clamping keeps damaged data from
            // moving backwards or out of the row.
            const int32_t a1 = std::clamp(b1 + leaf.Value, start, width);
            FillRun(row, start, a1, color);
            a0 = a1;
            color ^= 1;
            break;
        }
        case TCodeKind::Horizontal: {
            int32_t runs[2] = {0, 0};
            TRunResult result = ReadRun(trees.Run[color], src, pos, runs[0]);
            if (result == TRunResult::Ok)
                result = ReadRun(trees.Run[color ^ 1], src, pos, runs[1]);
            if (result == TRunResult::EndOfData)
                return finish(src.End());
            // Nothing has been drawn yet, so only the position moves: the search resumes one bit
            // after the start of the mode code.
            if (result == TRunResult::Unknown) {
                pos = codeStart + 1;
                break;
            }
            if (result == TRunResult::Eol) {  // the row ends; the next starts at the EOL
                FillRun(row, start, width, color);
                return finish(pos);
            }
            // Measured from start, not a0, because -1 at the beginning of a row would make the
            // first run one pixel short.
            const int32_t a1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + runs[0], width));
            const int32_t a2 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(a1) + runs[1], width));
            FillRun(row, start, a1, color);
            FillRun(row, a1, a2, color ^ 1);
            // Two runs were taken, so the colour is the same as before the code.
            a0 = a2;
            break;
        }
        case TCodeKind::Extension:
            if (!DecodeUncompressed(row, src, pos, a0, color, width))
                return finish(src.End());
            break;
        case TCodeKind::Eol:
            // In Group 3 an EOL ahead of the first pixel is followed by a tag bit: 1 means the row
            // is coded in one dimension and goes to CCITTDecode1DRow, 0 means the mode codes
            // follow here.
            if (group3 && a0 < 0) {
                if (pos >= src.End())
                    return finish(pos);
                if (src.Bit(pos++) == 1) {
                    const int64_t end = CCITTDecode1DRow(row, data, dataLength, fillOrder, pos, width);
                    return finish(end);
                }
                break;
            }
            // Mid-row (or a Group 4 end-of-block): the row ends in its current colour and
            // the next row starts at the EOL itself.
            FillRun(row, start, width, color);
            return finish(codeStart);
        default:
            break;
        }
    }
    return finish(pos);
}

// ---------------------------------------------------------------------------------------------
// Encoders

namespace {

// Swaps halves, then pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReverseBits(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Collects one row's bits; pending bits (fewer than 8) live in the caller's state between rows.
class TBitSink {
public:
    // Continues with the bits the previous row left in the state. They go back there only in
    // Commit, so a sink dropped without it changes nothing.
    TBitSink(TCCITTEncodeState& state, int32_t fillOrder, int32_t width)
        : state_(state), acc_(state.PendingByte), bits_(state.PendingBits), lsbFirst_(fillOrder == 2)
    {
        // Only a reservation; the buffer can grow beyond it.
        buf_.reserve(static_cast<size_t>(std::max(width, 0)) / 8 * 12 + 16);
    }
    void Put(uint32_t code, int length)
    {
        // At most 7 bits wait here and the longest code has 13, so 32 bits suffice. With 101
        // waiting, the code 00110101 makes 11 bits: 10100110 goes out and 101 stays.
        acc_ = (acc_ << length) | (code & ((1u << length) - 1));
        bits_ += length;
        while (bits_ >= 8) {
            bits_ -= 8;
            Emit(static_cast<uint8_t>(acc_ >> bits_));
        }
        acc_ &= (1u << bits_) - 1;
    }
    void PadToByte()
    {
        // Already on a boundary nothing is added; otherwise a whole zero byte would appear.
        if (bits_ > 0)
            Put(0, 8 - bits_);
    }
    // Writes the whole bytes and keeps the rest in the state.
    void Commit(TStream& out, std::atomic<bool>* abort)
    {
        if (!buf_.empty()) {
            // One write per row. A short one sets the flag when there is one, and the function
            // still goes on to store the pending bits.
            const int64_t written = out.Write(buf_.data(), static_cast<int64_t>(buf_.size()));
            if (written != static_cast<int64_t>(buf_.size()) && abort)
                *abort = true;
        }
        // Pending bits are kept highest first whatever the fill order; only complete bytes are
        // reversed, in Emit.
        state_.PendingBits = bits_;
        state_.PendingByte = static_cast<uint8_t>(acc_);
    }

private:
    void Emit(uint8_t b) { buf_.push_back(lsbFirst_ ? ReverseBits(b) : b); }
    TCCITTEncodeState& state_;
    uint32_t acc_;
    int bits_;
    bool lsbFirst_;
    std::vector<uint8_t> buf_;
};

void PutCode(TBitSink& sink, const TFaxCode& code) { sink.Put(code.Bits, code.Length); }

void PutEol(TBitSink& sink) { sink.Put(1, kEolLength); }

// Writes one run: make-up codes while it is above 63, then its terminating code.
void CCITTEncodeRun(TBitSink& sink, int32_t length, int color)
{
    const TFaxCode* term = color ? kBlackTerm : kWhiteTerm;
    const TFaxCode* makeUp = color ? kBlackMakeUp : kWhiteMakeUp;
    while (length > 63) {
        // 200 becomes make-up 192 and terminating 8; 2000 becomes 1984 from the shared table and
        // 16. From 2561 on 2560 is taken off repeatedly: 5200 becomes 2560, 2560, 64 and 16.
        if (length < 2561) {
            const int32_t chunk = length / 64 * 64;
            PutCode(sink, chunk <= 1728 ? makeUp[chunk / 64 - 1] : kExtMakeUp[(chunk - 1792) / 64]);
            length -= chunk;
        } else {
            PutCode(sink, kExtMakeUp[12]);
            length -= 2560;
        }
    }
    // Written even for 0, because a make-up code alone does not end a run: 64 is make-up 64
    // followed by terminating 0.
    PutCode(sink, term[length]);
}

void EncodeRuns1D(TBitSink& sink, const std::vector<int32_t>& changes, int32_t width)
{
    int32_t prev = 0;
    int color = 0;
    // Leaves out the three closing widths; the last run is written after the loop. Changes 0 and 3
    // in a row of 8 give white 0, black 3, white 5.
    for (size_t i = 0; i + 3 < changes.size(); ++i) {
        CCITTEncodeRun(sink, changes[i] - prev, color);
        prev = changes[i];
        color ^= 1;
    }
    CCITTEncodeRun(sink, width - prev, color);
}

// Mirrors the choices in CCITTDecode2DRow: a0, the colour and both change lists advance in the
// same way, so the decoder finds the same b1 and b2 for each code.
void Encode2D(TBitSink& sink, const std::vector<int32_t>& cur, const std::vector<int32_t>& ref, int32_t width)
{
    int32_t a0 = -1;
    int color = 0;
    size_t curIdx = 0;
    size_t refIdx = 0;
    const size_t curLast = cur.size() - 3;
    while (a0 < width) {
        while (curIdx < curLast && cur[curIdx] <= a0)
            ++curIdx;
        const int32_t a1 = cur[curIdx];
        const size_t j = FindB1(ref, refIdx, a0, color);
        const int32_t b1 = ref[j];
        const int32_t b2 = ref[j + 1];
        // The reference run ends before the current row changes, so it is passed over and the
        // colour kept. When b2 equals a1 this does not apply.
        if (b2 < a1) {
            sink.Put(0x1, 4);
            a0 = b2;
        } else if (const int32_t d = a1 - b1; d >= -3 && d <= 3) {
            // Indexed by the offset plus 3: a1 at 98 and b1 at 100 give index 1, the value 0x2 in
            // 6 bits.
            static constexpr uint8_t kBits[7] = {0x2, 0x2, 0x2, 0x1, 0x3, 0x3, 0x3};
            static constexpr uint8_t kLengths[7] = {7, 6, 3, 1, 3, 6, 7};
            sink.Put(kBits[d + 3], kLengths[d + 3]);
            a0 = a1;
            color ^= 1;
        } else {
            // Without a further change a2 is the width, so the second run reaches the end of the
            // row.
            const int32_t a2 = cur[std::min(curIdx + 1, curLast)];
            sink.Put(0x1, 3);
            // At the start of a row a0 is -1 but the run counts from pixel 0: with changes at 10
            // and 25 the runs are 10 and 15.
            CCITTEncodeRun(sink, a1 - std::max(a0, 0), color);
            CCITTEncodeRun(sink, a2 - a1, color ^ 1);
            a0 = a2;
        }
    }
}

void RememberRow(TCCITTEncodeState& state, const uint8_t* row, int32_t width)
{
    // Copied as given, set bits black, so it can be compared with the next row. A non-empty RefRow
    // also tells CCITTEncodeG3_2DRow that a reference exists.
    state.RefRow.assign(row, row + RowBytes(width));
}

}  // namespace

void CCITTEncodeHuffmanRow(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder,
                           std::atomic<bool>* abort, TCCITTEncodeState& state)
{
    TBitSink sink(state, fillOrder, width);
    if (row && width > 0) {
        std::vector<int32_t> changes;
        CollectChanges(row, width, true, changes);
        EncodeRuns1D(sink, changes, width);
    }
    // Each row ends on a byte boundary, as CCITTDecodeHuffmanRow expects, so no bits remain
    // pending. A null row only pads.
    sink.PadToByte();
    sink.Commit(out, abort);
}

void CCITTEncodeG3Row(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder, std::atomic<bool>* abort,
                      TCCITTEncodeState& state)
{
    TBitSink sink(state, fillOrder, width);
    // Rows follow one another bit by bit with no EOL between them; the null row at the end pushes
    // out the last partial byte.
    if (!row)
        sink.PadToByte();
    else if (width > 0) {
        std::vector<int32_t> changes;
        CollectChanges(row, width, true, changes);
        EncodeRuns1D(sink, changes, width);
    }
    sink.Commit(out, abort);
}

void CCITTEncodeG3_2DRow(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder,
                         std::atomic<bool>* abort, TCCITTEncodeState& state)
{
    TBitSink sink(state, fillOrder, width);
    // Closes the data with one EOL and forgets the reference, so the same state can begin anew.
    if (!row) {
        PutEol(sink);
        sink.PadToByte();
        sink.Commit(out, abort);
        state.RefRow.clear();
        return;
    }
    if (width <= 0)
        return;
    std::vector<int32_t> cur;
    CollectChanges(row, width, true, cur);
    PutEol(sink);
    // Without a reference the row is coded in one dimension under tag 1; later rows use tag 0 and
    // the row before. These are the tags CCITTDecode2DRow reads after an EOL.
    if (state.RefRow.empty()) {
        sink.Put(1, 1);
        EncodeRuns1D(sink, cur, width);
    } else {
        sink.Put(0, 1);
        std::vector<int32_t> ref;
        // RefRow holds the bytes of the previous row's width, so the width must stay the same
        // until the null row.
        CollectChanges(state.RefRow.data(), width, true, ref);
        Encode2D(sink, cur, ref, width);
    }
    sink.Commit(out, abort);
    RememberRow(state, row, width);
}

void CCITTEncodeG4Row(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder, std::atomic<bool>* abort,
                      TCCITTEncodeState& state)
{
    TBitSink sink(state, fillOrder, width);
    if (!row) {
        // Two EOLs in a row end the block, and padding brings out the last bits.
        PutEol(sink);
        PutEol(sink);
        sink.PadToByte();
        sink.Commit(out, abort);
        state.RefRow.clear();
        return;
    }
    if (width <= 0)
        return;
    std::vector<int32_t> cur;
    std::vector<int32_t> ref;
    CollectChanges(row, width, true, cur);
    // The first row is compared with an imaginary white one, so Group 4 needs neither a tag bit
    // nor a one-dimensional row.
    CollectChanges(state.RefRow.empty() ? nullptr : state.RefRow.data(), width, true, ref);
    Encode2D(sink, cur, ref, width);
    sink.Commit(out, abort);
    // Stored last, since the encoding above still needed the previous row.
    RememberRow(state, row, width);
}
