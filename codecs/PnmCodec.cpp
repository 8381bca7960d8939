#include "codecs/PnmCodec.h"

#include "codecs/BlockIO.h"
#include "codecs/WriterCopies.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaxTestTokens = 501;
// Header words longer than this are neither a magic nor a number that fits.
constexpr size_t kMaxWord = 20;
// A raster may be cut short, but a header that claims more than this many times the bytes the
// stream still holds is damaged, not a picture worth allocating.
constexpr double kTruncationAllowance = 16;

bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string TrimSpaces(const std::string& s)
{
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    const auto b = std::find_if(s.begin(), s.end(), notSpace);
    const auto e = std::find_if(s.rbegin(), s.rend(), notSpace).base();
    return b < e ? std::string(b, e) : std::string();
}

// Header tokens: a comment ("#" to the end of its line, trimmed) or a word of letters and digits.
enum class TToken { End, Comment, Word };

class TPnmTokens {
public:
    explicit TPnmTokens(TBlockReader& in, int64_t scanLimit = -1) : in_(in), limit_(scanLimit) {}

    // The next token into text. A word ends at the first other byte, which is taken with it; when
    // that byte starts a comment, the comment and the line end after it are taken too (the
    // comment is kept for the next call), so that a raster begins after it.
    TToken Next(std::string& text)
    {
        text.clear();
        if (hasPending_) {
            text.swap(pendingComment_);
            hasPending_ = false;
            return TToken::Comment;
        }
        int c;
        while ((c = Get()) >= 0) {
            if (c == '#') {
                ReadComment(text, false);
                return TToken::Comment;
            }
            if (IsAlnum(c))
                break;
        }
        if (c < 0)
            return TToken::End;
        text.assign(1, static_cast<char>(c));
        while ((c = Get()) >= 0 && IsAlnum(c))
            if (text.size() <= kMaxWord)
                text += static_cast<char>(c);
        if (c == '#') {
            ReadComment(pendingComment_, true);
            hasPending_ = true;
        }
        return TToken::Word;
    }

    // The next word as a number, comments passed to comments (when given); -1 for a word that is
    // not a decimal number or at the end.
    int64_t Number(std::vector<std::string>* comments, int* budget = nullptr)
    {
        std::string text;
        for (;;) {
            if (budget != nullptr && --*budget < 0)
                return -1;
            const TToken t = Next(text);
            if (t == TToken::End)
                return -1;
            if (t == TToken::Word)
                return ToNumber(text);
            if (comments != nullptr)
                comments->push_back(text);
        }
    }

    // A comment taken with the word before it and not handed out yet.
    bool TakePending(std::string& comment)
    {
        if (!hasPending_)
            return false;
        comment.swap(pendingComment_);
        hasPending_ = false;
        return true;
    }

    static int64_t ToNumber(const std::string& s)
    {
        if (s.empty() || s.size() > 18)
            return -1;
        int64_t v = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9')
                return -1;
            v = v * 10 + (ch - '0');
        }
        return v;
    }

private:
    int Get()
    {
        if (limit_ >= 0 && scanned_ >= limit_)
            return -1;
        ++scanned_;
        return in_.Next();
    }

    // The bytes up to a line feed or carriage return, trimmed. With takeLineEnd the line end is
    // consumed as well (it ends the token before it, as the raster's separator).
    void ReadComment(std::string& text, bool takeLineEnd)
    {
        text.clear();
        for (;;) {
            const int c = limit_ >= 0 && scanned_ >= limit_ ? -1 : in_.Peek();
            if (c < 0 || c == '\n' || c == '\r')
                break;
            Get();
            text += static_cast<char>(c);
        }
        if (takeLineEnd)
            Get();
        text = TrimSpaces(text);
    }

    TBlockReader& in_;
    int64_t limit_;
    int64_t scanned_ = 0;
    std::string pendingComment_;
    bool hasPending_ = false;
};

struct THeader {
    int kind = 0;  // 1..6 for P1..P6, 0 for anything else
    int64_t width = -1;
    int64_t height = -1;
    int64_t maxval = 1;
};

// Reads the magic, width, height and maxval. A width of 0 is passed over for the next number;
// so is a height of 0 where a maxval follows.
THeader ReadHeader(TPnmTokens& tokens, std::vector<std::string>* comments, int* budget)
{
    THeader h;
    std::string text;
    for (;;) {
        if (budget != nullptr && --*budget < 0)
            return h;
        const TToken t = tokens.Next(text);
        if (t == TToken::End)
            return h;
        if (t == TToken::Comment) {
            if (comments != nullptr)
                comments->push_back(text);
            continue;
        }
        if (text.size() == 2 && text[0] == 'P' && text[1] >= '1' && text[1] <= '6')
            h.kind = text[1] - '0';
        break;
    }
    if (h.kind == 0)
        return h;
    do
        h.width = tokens.Number(comments, budget);
    while (h.width == 0);
    h.height = tokens.Number(comments, budget);
    const bool bilevel = h.kind == 1 || h.kind == 4;
    if (h.height == 0 && !bilevel)
        h.height = tokens.Number(comments, budget);
    if (!bilevel)
        h.maxval = tokens.Number(comments, budget);
    if (tokens.TakePending(text) && comments != nullptr)
        comments->push_back(text);
    return h;
}

// The fewest raster bytes a complete file of this header holds.
double MinimumRasterBytes(const THeader& h)
{
    const double pixels = double(h.width) * double(h.height);
    const double sampleBytes = h.maxval > 255 ? 2 : 1;
    switch (h.kind) {
    case 1: return pixels;
    case 2: return pixels * 2 - 1;
    case 3: return pixels * 6 - 1;
    case 4: return double((h.width + 7) / 8) * double(h.height);
    case 5: return pixels * sampleBytes;
    default: return pixels * 3 * sampleBytes;
    }
}

// Sample to 8 bits: Trunc(v / maxval * 255) with v clamped to maxval; a 16-bit sample of maxval
// 65535 keeps its high byte.
std::vector<uint8_t> ScaleTable8(int64_t maxval)
{
    std::vector<uint8_t> t(maxval > 255 ? 65536 : 256);
    for (size_t v = 0; v < t.size(); ++v) {
        const int64_t s = std::min<int64_t>(static_cast<int64_t>(v), maxval);
        t[v] = static_cast<uint8_t>(maxval == 65535 ? s >> 8 : s * 255 / maxval);
    }
    return t;
}

class TPnmReader {
public:
    TPnmReader(TBlockReader& in, TIEBitmap* bitmap, const THeader& h, TIEIOProgress& progress)
        : in_(in), bitmap_(bitmap), h_(h), progress_(progress),
          width_(static_cast<int32_t>(h.width)), height_(static_cast<int32_t>(h.height)),
          factor_(100.0 / static_cast<double>(h.height))
    {
    }

    void PlainBilevel();
    void PlainSamples(int channels);
    void RawBilevel();
    void RawSamples(int channels, bool native48);

private:
    void RowDone()
    {
        ++rows_;
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>(rows_ * factor_));
    }
    // The next sample of a text raster (comments passed over): a word of digits gives its value
    // (a word that is not a number gives 0); -1 at the end of the stream.
    int64_t NextSample()
    {
        int c;
        for (;;) {
            c = in_.Next();
            if (c < 0)
                return -1;
            if (c == '#') {
                while ((c = in_.Peek()) >= 0 && c != '\n' && c != '\r')
                    in_.Next();
                continue;
            }
            if (IsAlnum(c))
                break;
        }
        int64_t v = 0;
        bool number = true;
        for (; c >= 0 && IsAlnum(c); c = in_.Next()) {
            if (c >= '0' && c <= '9')
                v = std::min<int64_t>(v * 10 + (c - '0'), int64_t(1) << 40);
            else
                number = false;
        }
        return number ? v : 0;
    }

    TBlockReader& in_;
    TIEBitmap* bitmap_;
    THeader h_;
    TIEIOProgress& progress_;
    int32_t width_;
    int32_t height_;
    double factor_;
    int32_t rows_ = 0;
};

void TPnmReader::PlainBilevel()
{
    int32_t x = 0, y = 0;
    auto* row = static_cast<uint8_t*>(bitmap_->Scanline(0));
    for (int c; y < height_ && (c = in_.Next()) >= 0;) {
        if (c == '#') {
            while ((c = in_.Peek()) >= 0 && c != '\n' && c != '\r')
                in_.Next();
            continue;
        }
        if (c != '0' && c != '1')
            continue;
        if (c == '0')
            row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        if (++x == width_) {
            x = 0;
            RowDone();
            if (++y < height_)
                row = static_cast<uint8_t*>(bitmap_->Scanline(y));
        }
    }
}

void TPnmReader::PlainSamples(int channels)
{
    const std::vector<uint8_t> scale = ScaleTable8(std::min<int64_t>(h_.maxval, 65535));
    const int64_t top = static_cast<int64_t>(scale.size()) - 1;
    for (int32_t y = 0; y < height_; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap_->Scanline(y));
        for (int32_t x = 0; x < width_; ++x) {
            uint8_t c[3];
            for (int i = 0; i < channels; ++i) {
                const int64_t v = NextSample();
                if (v < 0)
                    return;
                c[i] = scale[static_cast<size_t>(std::min(v, top))];
            }
            uint8_t* p = row + x * 3;
            if (channels == 1) {
                p[0] = p[1] = p[2] = c[0];
            } else {
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            }
        }
        RowDone();
    }
}

void TPnmReader::RawBilevel()
{
    const int32_t bytes = (width_ + 7) / 8;
    const int tail = width_ & 7;
    const uint8_t keep = tail ? static_cast<uint8_t>(0xFF00u >> tail) : 0xFF;
    int32_t y = 0;
    for (; y < height_; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap_->Scanline(y));
        const int64_t got = in_.Read(row, bytes);
        // 1 is black in the file and white here.
        for (int32_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
        row[bytes - 1] &= keep;
        if (got < bytes)
            break;
        RowDone();
    }
    // Rows the file does not reach are inverted zeros, as the whole image would be.
    for (++y; y < height_; ++y)
        std::fill_n(static_cast<uint8_t*>(bitmap_->Scanline(y)), bytes, uint8_t(0xFF));
}

void TPnmReader::RawSamples(int channels, bool native48)
{
    const bool wide = h_.maxval > 255;
    const int64_t rowBytes = int64_t(width_) * channels * (wide ? 2 : 1);
    // Rows are read straight into the bitmap when they fit there, else through a buffer.
    const bool inPlace = !wide || native48;
    std::vector<uint8_t> buffer(inPlace ? 0 : static_cast<size_t>(rowBytes));
    std::vector<uint8_t> scale8;
    std::vector<uint16_t> scale16;
    if (native48) {
        if (h_.maxval != 65535) {
            scale16.resize(65536);
            for (int64_t v = 0; v < 65536; ++v)
                scale16[static_cast<size_t>(v)] =
                    static_cast<uint16_t>(std::min(v, h_.maxval) * 65535 / h_.maxval);
        }
    } else if (h_.maxval != 255) {
        scale8 = ScaleTable8(h_.maxval);
    }
    const size_t n = static_cast<size_t>(width_);
    for (int32_t y = 0; y < height_; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap_->Scanline(y));
        // Gray rows are spread from the last third of the row to the front.
        uint8_t* src = !inPlace ? buffer.data() : channels == 1 ? row + 2 * n : row;
        const int64_t got = in_.Read(src, rowBytes);
        if (got < rowBytes)
            std::fill(src + got, src + rowBytes, uint8_t(0));
        if (native48) {
            auto* out = reinterpret_cast<uint16_t*>(row);
            for (size_t i = 0; i < n * 3; ++i) {
                const uint16_t v = static_cast<uint16_t>((src[2 * i] << 8) | src[2 * i + 1]);
                out[i] = scale16.empty() ? v : scale16[v];
            }
        } else if (wide) {
            for (size_t x = 0; x < n; ++x) {
                uint8_t* p = row + 3 * x;
                if (channels == 1) {
                    p[0] = p[1] = p[2] = scale8[(src[2 * x] << 8) | src[2 * x + 1]];
                } else {
                    const uint8_t* s = src + 6 * x;
                    p[2] = scale8[(s[0] << 8) | s[1]];
                    p[1] = scale8[(s[2] << 8) | s[3]];
                    p[0] = scale8[(s[4] << 8) | s[5]];
                }
            }
        } else if (channels == 1) {
            // Front to back: pixel x is written at 3x, never past the sample at 2n + x it reads.
            for (size_t x = 0; x < n; ++x) {
                const uint8_t v = scale8.empty() ? src[x] : scale8[src[x]];
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        } else if (scale8.empty()) {
            IESwapRB(row, width_);
        } else {
            for (size_t x = 0; x < n; ++x) {
                uint8_t* p = row + 3 * x;
                const uint8_t r = scale8[p[0]], g = scale8[p[1]], b = scale8[p[2]];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
        if (got < rowBytes)
            return;
        RowDone();
    }
}

// A colour-mapped picture (a GIF, a paletted TGA or PNG) is stored with 8 bits of 1 sample as
// well: it is gray only when its map is.
bool HasColourMap(const TIOParamsVals& params)
{
    const size_t n = std::min(params.StoredPalette.size(), size_t(std::max(params.COLORMAPCOUNT, 0)));
    for (size_t i = 0; i < n; ++i) {
        const TRGB& c = params.StoredPalette[i];
        if (c.r != c.g || c.g != c.b)
            return true;
    }
    return false;
}

}  // namespace

bool IsPnmStream(TStream& stream)
{
    const int64_t start = stream.Position();
    bool result = false;
    {
        // A header lies in the first bytes: a long run of comments or junk is not one.
        TBlockReader in(stream, 4096);
        TPnmTokens tokens(in, int64_t(1) << 20);
        int budget = kMaxTestTokens;
        const THeader h = ReadHeader(tokens, nullptr, &budget);
        result = h.kind != 0 && h.width >= 1 && h.height >= 1;
    }
    stream.SetPosition(start);
    return result;
}

void ReadPnmStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress)
{
    params.PnmCommentList.clear();
    TBlockReader in(stream);
    TPnmTokens tokens(in);
    const THeader h = ReadHeader(tokens, &params.PnmCommentList, nullptr);
    const bool bilevel = h.kind == 1 || h.kind == 4;
    if (h.kind == 0 || h.width < 1 || h.height < 1 || h.width > INT32_MAX || h.height > INT32_MAX ||
        (!bilevel && (h.maxval < 1 || h.maxval > 65535))) {
        progress.Abort();
        return;
    }
    params.FreeStoredPalette();
    params.WIDTH = static_cast<int32_t>(h.width);
    params.HEIGHT = static_cast<int32_t>(h.height);
    params.SetDpiX(IEDefaultDpiX);
    params.SetDpiY(IEDefaultDpiY);
    const bool colour = h.kind == 3 || h.kind == 6;
    params.BITSPERSAMPLE = bilevel ? 1 : h.kind == 6 && h.maxval > 255 ? 16 : 8;
    params.SAMPLESPERPIXEL = colour ? 3 : 1;
    if (paramsOnly)
        return;
    if (bitmap == nullptr || MinimumRasterBytes(h) > double(in.Remaining()) * kTruncationAllowance) {
        progress.Abort();
        return;
    }
    const bool native48 = h.kind == 6 && h.maxval > 255 && params.NativePixelFormat;
    const TIEPixelFormat format = bilevel ? ie1bit : native48 ? ieRGB48 : ie24BGR;
    if (!bitmap->Allocate(params.WIDTH, params.HEIGHT, format)) {
        progress.Abort();
        return;
    }
    TPnmReader reader(in, bitmap, h, progress);
    switch (h.kind) {
    case 1: reader.PlainBilevel(); break;
    case 2: reader.PlainSamples(1); break;
    case 3: reader.PlainSamples(3); break;
    case 4: reader.RawBilevel(); break;
    case 5: reader.RawSamples(1, false); break;
    default: reader.RawSamples(3, native48); break;
    }
}

void WritePnmStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    bool failed = false;
    TPublishWriteFailure publish{failed, progress};
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1) {
        failed = true;
        return;
    }
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = bitmap;
    auto useCopy = [&](TIEPixelFormat format) {
        copy = WriterCopyAs(work, format);
        work = copy.get();
    };
    const TIEPixelFormat f = bitmap->PixelFormat();
    if (f != ie1bit && f != ie24BGR && f != ieRGB48)
        useCopy(ie24BGR);

    enum { kP4, kP5, kP6Wide24, kP6Wide48, kP6 } kind;
    const int32_t bps = params.BITSPERSAMPLE, spp = params.SAMPLESPERPIXEL;
    if ((bps == 1 && spp == 1) || work->PixelFormat() == ie1bit) {
        kind = kP4;
        if (work->PixelFormat() != ie1bit)
            useCopy(ie1bit);
    } else if (bps == 8 && spp == 1 && !HasColourMap(params)) {
        kind = kP5;
        if (work->PixelFormat() != ie24BGR)
            useCopy(ie24BGR);
    } else if (bps == 16 && spp == 3 && work->PixelFormat() == ie24BGR) {
        kind = kP6Wide24;
    } else if (work->PixelFormat() == ieRGB48) {
        kind = kP6Wide48;
    } else {
        kind = kP6;
    }

    const int32_t w = work->Width(), h = work->Height();
    std::string comments;
    for (const std::string& line : params.PnmCommentList)
        comments += "\n# " + line + "\n";
    static const char* const kMagic[] = {"P4 ", "P5 ", "P6 ", "P6 ", "P6 "};
    static const char* const kMaxval[] = {"", " 255", " 65535", " 65535", " 255"};
    const std::string header =
        kMagic[kind] + comments + std::to_string(w) + " " + std::to_string(h) + kMaxval[kind] + "\n";

    TBlockWriter out(stream, failed);
    out.Add(header.data(), header.size());
    const size_t n = static_cast<size_t>(w);
    const size_t rowBytes = kind == kP4 ? (n + 7) / 8 : kind == kP5 ? n : kind == kP6 ? 3 * n : 6 * n;
    std::vector<uint8_t> line(rowBytes);
    const int32_t wr = IEGrayWeights[0], wg = IEGrayWeights[1], wb = IEGrayWeights[2];
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(work->Scanline(y));
        switch (kind) {
        case kP4: {
            for (size_t i = 0; i < rowBytes; ++i)
                line[i] = static_cast<uint8_t>(~row[i]);
            if (const int tail = w & 7)
                line[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
            break;
        }
        case kP5:
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* p = row + 3 * x;
                line[x] = static_cast<uint8_t>((p[2] * wr + p[1] * wg + p[0] * wb) / 100);
            }
            break;
        case kP6Wide24:
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* p = row + 3 * x;
                uint8_t* o = line.data() + 6 * x;
                // v * 257 is v in both bytes.
                o[0] = o[1] = p[2];
                o[2] = o[3] = p[1];
                o[4] = o[5] = p[0];
            }
            break;
        case kP6Wide48: {
            const auto* s = reinterpret_cast<const uint16_t*>(row);
            for (size_t i = 0; i < 3 * n; ++i) {
                line[2 * i] = static_cast<uint8_t>(s[i] >> 8);
                line[2 * i + 1] = static_cast<uint8_t>(s[i]);
            }
            break;
        }
        case kP6:
            IECopyAndSwapRB(line.data(), row, w);
            break;
        }
        out.Add(line.data(), rowBytes);
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(int64_t(y + 1) * 100 / h));
    }
    out.Flush();
}
