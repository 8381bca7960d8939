// The lossless JPEG transform plug-in. One call transforms a JPEG held by the caller and keeps
// the result here until the caller has copied it out and released it:
//   JPEGMEMTransform(data, size, op, p4, p5, p6, p7) -> size of the result, 0 or less on failure
//   TransferMemData(dest, count)                      copies the result out
//   FreeMemData()                                     releases the result
// Operations: 0 none (rewritten as it is), 1 90 degrees clockwise, 2 180 degrees, 3 270 degrees,
// 4 mirror left to right, 5 mirror top to bottom, 7 crop (p4 width, p5 height, p6 left, p7 top),
// 8 transpose (mirror about the top-left diagonal), 9 transverse (about the other diagonal).
// The compressed blocks are rearranged, never decoded; every marker segment is copied.
// Partial blocks can only lie at the right and bottom edges: a turn or mirror that would move
// them to the left or top edge fails, unless p4 is 1, which cuts them off instead. Either
// way the result is the turned picture, never one shifted or with foreign pixels at an edge.
#include <turbojpeg.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

#include <sys/mman.h>

namespace {

unsigned char* gResult = nullptr;
unsigned long gResultSize = 0;
// Length of our own mapping when gResult is one, else 0 (the library's allocation).
size_t gResultMapping = 0;

// An output buffer with its pages already present, so that writing many megabytes into it
// does not fault once per page.
unsigned char* MapBuffer(size_t length)
{
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

void FreeBuffer(unsigned char* buffer, size_t mapping)
{
    if (buffer == nullptr)
        return;
    if (mapping != 0)
        ::munmap(buffer, mapping);
    else
        tjFree(buffer);
}

void Release()
{
    FreeBuffer(gResult, gResultMapping);
    gResult = nullptr;
    gResultSize = 0;
    gResultMapping = 0;
}

bool ChooseOperation(int32_t op, int& tjOp)
{
    switch (op) {
    case 0: tjOp = TJXOP_NONE; return true;
    case 1: tjOp = TJXOP_ROT90; return true;
    case 2: tjOp = TJXOP_ROT180; return true;
    case 3: tjOp = TJXOP_ROT270; return true;
    case 4: tjOp = TJXOP_HFLIP; return true;
    case 5: tjOp = TJXOP_VFLIP; return true;
    case 7: tjOp = TJXOP_NONE; return true;
    case 8: tjOp = TJXOP_TRANSPOSE; return true;
    case 9: tjOp = TJXOP_TRANSVERSE; return true;
    default: return false;
    }
}

// The crop's origin moves back onto the block grid; the region grows by as much, so it still
// holds the asked rectangle, and is cut at the picture's edges.
bool CropRegion(tjhandle handle, const unsigned char* data, unsigned long size, int32_t w, int32_t h,
                int32_t x, int32_t y, tjregion& region)
{
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsamp, &colorspace) != 0)
        return false;
    if (w < 1 || h < 1 || x < 0 || y < 0 || x >= width || y >= height || subsamp < 0 || subsamp >= TJ_NUMSAMP)
        return false;
    const int mcuW = tjMCUWidth[subsamp], mcuH = tjMCUHeight[subsamp];
    const int left = x / mcuW * mcuW, top = y / mcuH * mcuH;
    const int64_t right = std::min<int64_t>(int64_t(x) + w, width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + h, height);
    region.x = left;
    region.y = top;
    region.w = static_cast<int>(right - left);
    region.h = static_cast<int>(bottom - top);
    return region.w > 0 && region.h > 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t JPEGMEMTransform(const unsigned char* data, int32_t size, int32_t op,
                                                                int32_t p4, int32_t p5, int32_t p6, int32_t p7)
{
    Release();
    int tjOp = 0;
    if (data == nullptr || size < 4 || !ChooseOperation(op, tjOp))
        return 0;
    tjhandle handle = tjInitTransform();
    if (handle == nullptr)
        return 0;
    tjtransform xform;
    std::memset(&xform, 0, sizeof xform);
    xform.op = tjOp;
    bool ok = true;
    if (op == 7) {
        ok = CropRegion(handle, data, static_cast<unsigned long>(size), p4, p5, p6, p7, xform.r);
        xform.options |= TJXOPT_CROP;
    } else {
        xform.options |= p4 == 1 ? TJXOPT_TRIM : TJXOPT_PERFECT;
    }
    // A rearranged JPEG is about as long as its source: a buffer of that size up front spares
    // the library growing its own from a few kilobytes by doubling and copying. It still grows
    // it when the guess falls short, and then the first buffer is ours to free.
    const unsigned long guess =
        std::min<unsigned long>(static_cast<unsigned long>(size) + static_cast<unsigned long>(size) / 16 + 65536,
                                0x7fffffffUL);
    unsigned char* first = ok ? MapBuffer(guess) : nullptr;
    unsigned char* out = first;
    unsigned long outSize = first != nullptr ? guess : 0;
    if (ok)
        ok = tjTransform(handle, data, static_cast<unsigned long>(size), 1, &out, &outSize, &xform, 0) == 0;
    tjDestroy(handle);
    size_t mapping = 0;
    if (first != nullptr) {
        if (out == first)
            mapping = guess;
        else
            FreeBuffer(first, guess);
    }
    if (!ok || out == nullptr || outSize == 0 || outSize > 0x7fffffffUL) {
        FreeBuffer(out, mapping);
        return 0;
    }
    gResultMapping = mapping;
    gResult = out;
    gResultSize = outSize;
    return static_cast<int32_t>(outSize);
}

__attribute__((visibility("default"))) void TransferMemData(void* dest, int32_t count)
{
    if (dest == nullptr || gResult == nullptr || count <= 0)
        return;
    const unsigned long n = std::min<unsigned long>(static_cast<unsigned long>(count), gResultSize);
    std::memcpy(dest, gResult, n);
}

__attribute__((visibility("default"))) void FreeMemData()
{
    Release();
}

}  // extern "C"
