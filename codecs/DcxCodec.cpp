/*
 * Reads and writes a container that packs several PCX images behind a magic number and a table of
 * 32-bit little-endian offsets. Testing and reading share one header parser, which validates the
 * table; page data itself goes to the PCX codec, limited to the bytes of the chosen page.
 * Inserting rebuilds the entire container in memory and then replaces the stream's contents.
 * Offsets count from the start of the stream, while the header is parsed at its current position,
 * so callers must place it on the magic first.
 */
#include "codecs/DcxCodec.h"

#include "codecs/PcxCodec.h"
#include "imaging/CoreServices.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <vector>

namespace {

using byteorder::Le32;

constexpr uint32_t kDcxMagic = 987654321;
constexpr int kMaxDcxPages = 1024;

void AppendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The offsets of the table at the stream's position: up to 1024 entries, ended by a zero entry
// (not counted) or by the end of the stream.
std::vector<uint32_t> ReadPageTable(TStream& stream)
{
    uint8_t b[4 * kMaxDcxPages];
    // A short read is normal for small files; a negative result counts as nothing read, and a
    // trailing fragment under four bytes is ignored by the loop.
    const int64_t got = std::max<int64_t>(0, stream.Read(b, sizeof b));
    std::vector<uint32_t> table;
    for (int64_t i = 0; i + 4 <= got; i += 4) {
        const uint32_t offset = Le32(b + i);
        if (offset == 0)
            break;
        table.push_back(offset);
    }
    return table;
}

// Each page runs from its offset to the next larger offset of the table, or to the end.
int64_t PageLength(const std::vector<uint32_t>& table, size_t page, int64_t streamSize)
{
    int64_t next = streamSize;
    for (uint32_t o : table)
        if (o > table[page] && o < next)
            next = o;
    return std::max<int64_t>(0, next - table[page]);
}

// Reads the magic and the table at the stream's position; false when the test fails. The
// position is kept.
bool ReadDcx(TStream& stream, std::vector<uint32_t>& table)
{
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    uint8_t m[4];
    bool ok = stream.Read(m, 4) == 4 && Le32(m) == kDcxMagic;
    if (ok) {
        table = ReadPageTable(stream);
        // An empty table passes here, so callers that need a page must check for that themselves.
        ok = std::all_of(table.begin(), table.end(), [&](uint32_t o) { return int64_t(o) < size; });
    }
    stream.SetPosition(start);
    return ok;
}

}  // namespace

bool TestDcxStream(TStream& stream)
{
    std::vector<uint32_t> table;
    return ReadDcx(stream, table);
}

int32_t GetDcxPageCount(TStream& stream)
{
    const int64_t start = stream.Position();
    // Steps over the magic without checking it; offsets are not compared with the stream size
    // either.
    stream.Seek(4, TSeekOrigin::soCurrent);
    const auto count = static_cast<int32_t>(ReadPageTable(stream).size());
    stream.SetPosition(start);
    return count;
}

void ReadDcxStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                   bool paramsOnly)
{
    std::vector<uint32_t> table;
    if (!ReadDcx(stream, table) || table.empty()) {
        progress.Abort();
        return;
    }
    const int32_t page = std::clamp<int32_t>(params.DCX_IMAGEINDEX, 0, static_cast<int32_t>(table.size()) - 1);
    // Stores the clamped index back, so the caller learns which page was really read.
    params.SetImageIndex(page);
    const size_t p = static_cast<size_t>(page);
    stream.SetPosition(table[p]);
    DecodePcxFromStream(stream, bitmap, params, PageLength(table, p, stream.Size()), progress, paramsOnly);
}

void InsertDcxPage(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    std::vector<uint32_t> table;
    const int64_t size = stream.Size();
    stream.SetPosition(0);
    if (size > 0 && !ReadDcx(stream, table)) {
        progress.Abort();
        return;
    }
    const auto pages = static_cast<int32_t>(table.size());
    const int32_t insertAt = params.DCX_IMAGEINDEX;
    // An index equal to the page count appends; one outside 0 to that count adds nothing and the
    // existing pages are just rewritten.
    const bool inserting = insertAt >= 0 && insertAt <= pages;
    if (inserting && pages >= kMaxDcxPages) {
        progress.Abort();
        return;
    }

    TMemoryStream file;
    std::vector<uint8_t> head;
    AppendLe32(head, kDcxMagic);
    // Reserves zeroed room for one extra page and the ending zero entry: with 3 pages, 4 + 4 * 5 =
    // 24 bytes, so the first page starts at 24.
    head.resize(head.size() + 4 * static_cast<size_t>(pages + 2), 0);
    file.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    std::vector<uint32_t> positions;
    auto addNewPage = [&] {
        positions.push_back(static_cast<uint32_t>(file.Position()));
        EncodePcxToStream(file, bitmap, params, progress);
    };
    for (int32_t i = 0; i < pages; ++i) {
        if (inserting && i == insertAt)
            addNewPage();
        const auto p = static_cast<size_t>(i);
        positions.push_back(static_cast<uint32_t>(file.Position()));
        stream.SetPosition(table[p]);
        const int64_t length = PageLength(table, p, size);
        if (length > 0 && file.CopyFrom(stream, length) != length) {
            progress.Abort();
            return;
        }
    }
    if (inserting && insertAt == pages)
        addNewPage();
    // A page that could not be made leaves the caller's file as it was.
    if (progress.IsAborted() || file.Size() > int64_t(UINT32_MAX)) {
        progress.Abort();
        return;
    }

    std::vector<uint8_t> offsets;
    for (uint32_t o : positions)
        AppendLe32(offsets, o);
    // Offsets are known only now; the slots left after them stay zero and end the table.
    file.SetPosition(4);
    file.WriteBuffer(offsets.data(), static_cast<int64_t>(offsets.size()));

    bool failed = false;
    // The old pages were copied from this stream, so it is emptied only once the new file is
    // complete in memory.
    stream.SetSize(0);
    stream.SetPosition(0);
    IEStreamWrite(stream, failed, file.Memory(), file.Size());
    if (failed)
        progress.Abort();
}
