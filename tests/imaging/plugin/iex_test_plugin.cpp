// A plug-in format library for the tests: three small formats over the IEX_ entry points.
//   0 "PTR1" raster: int32 width, height, pixel format, then rows in the exchange layout;
//     read, write and test. Its read also exercises the parameter callbacks.
//   1 "PTJ1" preview: int32 full width, full height, then a JPEG stream, handed back as an
//     embedded JPEG with its first two bytes blanked; read and test, thread-safe.
//   2 "PTQ1" raster like format 0, read and test only; asks the host to read the EXIF data of
//     a TIFF structure that may follow the rows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Progress = void (*)(int32_t, void*);
using Read = int32_t (*)(void*, int32_t, void*);
using Write = int32_t (*)(const void*, int32_t, void*);
using Seek = void (*)(int32_t, void*);
using GetPos = int64_t (*)(void*);
using GetSize = int64_t (*)(void*);
using GetParam = void (*)(const char*, char*, void*);
using SetParam = void (*)(const char*, const char*, void*);

const char* const kMagic[3] = {"PTR1", "PTJ1", "PTQ1"};
const char* const kDescription[3] = {"Plinder test raster", "Plinder test preview", "Plinder test read-only"};
const char* const kExtensions[3] = {"ptr;ptr2", "ptj", "ptq"};
const int32_t kFlags[3] = {1 | 16, 1 | 256, 1};
const int32_t kFormatCount = 3;
const int32_t kNeedsExif[3] = {0, 0, 1};
int32_t gLiveContexts = 0;

struct Context {
    int32_t index = 0;
    Progress progress = nullptr;
    Read read = nullptr;
    Write write = nullptr;
    Seek seek = nullptr;
    GetSize size = nullptr;
    GetParam getParam = nullptr;
    SetParam setParam = nullptr;
    void* host = nullptr;
    int32_t width = 0, height = 0, format = 0, fullWidth = 0, fullHeight = 0;
    std::vector<uint8_t> data;
    const uint8_t* outgoing = nullptr;
};

const int32_t kBits[9] = {0, 1, 8, 8, 16, 24, 32, 32, 48};

bool ReadInts(Context* c, int32_t* v, int n)
{
    return c->read(v, 4 * n, c->host) == 4 * n;
}

bool HasMagic(Context* c)
{
    char m[4] = {};
    c->seek(0, c->host);
    return c->read(m, 4, c->host) == 4 && std::memcmp(m, kMagic[c->index], 4) == 0;
}

void ReadRaster(Context* c, bool preview)
{
    int32_t h[3] = {};
    if (!HasMagic(c) || !ReadInts(c, h, 3) || h[2] < 1 || h[2] > 8 || h[0] < 1 || h[1] < 1)
        return;
    const int64_t bytes = (int64_t(h[0]) * kBits[h[2]] + 7) / 8 * h[1];
    if (bytes > c->size(c->host) - 16)
        return;
    c->width = h[0];
    c->height = h[1];
    c->format = h[2];
    // The host's text lands in a buffer of exactly the agreed size, followed by a guard.
    std::vector<char> buffer(4096 + 16, '#');
    c->getParam("FILENAME", buffer.data(), c->host);
    const bool guardIntact = std::memcmp(buffer.data() + 4096, "################", 16) == 0;
    char report[64];
    std::snprintf(report, sizeof report, "%zu %s", std::strlen(buffer.data()), guardIntact ? "intact" : "overrun");
    c->setParam("EXIF_SOFTWARE", report, c->host);
    c->setParam("EXIF_MAKE", "Plinder Cam", c->host);
    if (preview)
        return;
    c->data.resize(size_t(bytes));
    c->read(c->data.data(), int32_t(bytes), c->host);
    c->progress(100, c->host);
}

void ReadPreview(Context* c)
{
    int32_t h[2] = {};
    if (!HasMagic(c) || !ReadInts(c, h, 2))
        return;
    const int64_t length = c->size(c->host) - 12;
    if (length < 2)
        return;
    c->data.resize(size_t(length));
    c->read(c->data.data(), int32_t(length), c->host);
    c->data[0] = c->data[1] = 0;
    c->width = int32_t(length);
    c->height = -18298;
    c->fullWidth = h[0];
    c->fullHeight = h[1];
}

}  // namespace

extern "C" {

void* IEX_Initialize(int32_t formatIndex)
{
    auto* c = new Context;
    c->index = formatIndex >= 0 && formatIndex < kFormatCount ? formatIndex : 0;
    ++gLiveContexts;
    return c;
}

void IEX_Finalize(void* handle)
{
    delete static_cast<Context*>(handle);
    --gLiveContexts;
}

void* IEX_GetInfo(void* handle, int32_t code)
{
    auto* c = static_cast<Context*>(handle);
    switch (code) {
    case 0: return &c->width;
    case 1: return &c->height;
    case 2: return &c->format;
    case 4: return c->data.empty() ? nullptr : c->data.data();
    case 6: return &c->fullWidth;
    case 7: return &c->fullHeight;
    case 257: return const_cast<int32_t*>(&kFlags[c->index]);
    case 258: return const_cast<char*>(kDescription[c->index]);
    case 259: return const_cast<char*>(kExtensions[c->index]);
    case 260: return const_cast<int32_t*>(&kNeedsExif[c->index]);
    case 261: return const_cast<int32_t*>(&kFormatCount);
    default: return nullptr;
    }
}

void IEX_SetInfo(void* handle, int32_t code, void* value)
{
    auto* c = static_cast<Context*>(handle);
    switch (code) {
    case 0: c->width = *static_cast<int32_t*>(value); break;
    case 1: c->height = *static_cast<int32_t*>(value); break;
    case 2: c->format = *static_cast<int32_t*>(value); break;
    case 4: c->outgoing = static_cast<const uint8_t*>(value); break;
    default: break;
    }
}

void IEX_SetCallBacks(void* handle, Progress progress, Read read, Write write, Seek seek, GetPos, GetSize size,
                      GetParam getParam, SetParam setParam, void* context)
{
    auto* c = static_cast<Context*>(handle);
    c->progress = progress;
    c->read = read;
    c->write = write;
    c->seek = seek;
    c->size = size;
    c->getParam = getParam;
    c->setParam = setParam;
    c->host = context;
}

void IEX_ExecuteRead(void* handle, int32_t preview)
{
    auto* c = static_cast<Context*>(handle);
    if (c->index == 1)
        ReadPreview(c);
    else
        ReadRaster(c, preview != 0);
}

void IEX_ExecuteWrite(void* handle)
{
    auto* c = static_cast<Context*>(handle);
    if (c->format < 1 || c->format > 8 || c->outgoing == nullptr)
        return;
    const int32_t header[3] = {c->width, c->height, c->format};
    c->write(kMagic[c->index], 4, c->host);
    c->write(header, 12, c->host);
    c->write(c->outgoing, int32_t((int64_t(c->width) * kBits[c->format] + 7) / 8 * c->height), c->host);
}

int32_t IEX_ExecuteTry(void* handle)
{
    return HasMagic(static_cast<Context*>(handle)) ? 1 : 0;
}

void IEX_AddParameter() {}

// For the tests: contexts initialised and not yet finalised.
int32_t iextest_live_contexts() { return gLiveContexts; }
}
