#include "views/ReusableImageMemory.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// A window-sized picture is fresh memory that its first paint writes whole: on huge pages that
// first write takes a few page faults instead of thousands.
uchar* AllocateBlock(size_t size)
{
    if (size < 2 * kHugePage)
        return static_cast<uchar*>(std::malloc(size));
    void* data = std::aligned_alloc(kHugePage, (size + kHugePage - 1) & ~(kHugePage - 1));
    if (data != nullptr)
        ::madvise(data, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return static_cast<uchar*>(data);
}

}  // namespace

struct TReusableImageMemory::Block {
    explicit Block(size_t size) : bytes(size), data(AllocateBlock(size)) {}
    ~Block() { std::free(data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    size_t bytes;
    uchar* data;
};

namespace {

// Each picture on a block holds it through a shared pointer of its own, released with it.
void ReleaseBlock(void* holder)
{
    delete static_cast<std::shared_ptr<void>*>(holder);
}

}  // namespace

QImage TReusableImageMemory::Make(const QImage& current, int width, int height, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0)
        return QImage(width, height, format);
    // Rows aligned to 4 bytes, as QImage lays out its own.
    const size_t rowBytes = ((size_t(width) * size_t(depth) + 31) / 32) * 4;
    const size_t need = rowBytes * size_t(height);
    // The held block's users: this object and the picture on it, nobody else.
    const bool reuse = block_ && block_.use_count() == 2 && !current.isNull() && current.isDetached() &&
                       current.constBits() == block_->data && block_->bytes >= need;
    std::shared_ptr<Block> block = reuse ? block_ : nullptr;
    if (!block) {
        try {
            block = std::make_shared<Block>(need);
        } catch (const std::bad_alloc&) {
            return QImage(width, height, format);
        }
        if (!block->data)
            return QImage(width, height, format);
    }
    auto* holder = new std::shared_ptr<void>(block);
    QImage image(block->data, width, height, qsizetype(rowBytes), format, ReleaseBlock, holder);
    if (image.isNull()) {
        delete holder;
        return QImage(width, height, format);
    }
    block_ = std::move(block);
    return image;
}
