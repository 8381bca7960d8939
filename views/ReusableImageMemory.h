// Memory for a picture that is made again at another size now and then, like a view's back
// buffer: a picture that is not larger than the memory already held is laid on that memory
// instead of fresh pages (the view narrowed when a panel appears beside it, say).
#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

class TReusableImageMemory {
public:
    // A picture of the given size and format, with undefined pixels, that replaces current.
    // The held memory is used when current lies on it and nobody else shares it; otherwise the
    // picture gets memory of its own, which is held from then on. Falls back to a plain QImage
    // (null on failure) when memory cannot be had.
    QImage Make(const QImage& current, int width, int height, QImage::Format format);
    // Lets the held memory go once no picture lies on it any more.
    void Release() { block_.reset(); }

private:
    struct Block;
    std::shared_ptr<Block> block_;
};
