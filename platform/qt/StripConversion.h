// Qt's pixel format conversion a strip of rows at a time, for code that runs on a worker. Qt
// splits the conversion of a large picture (and its smooth scaling and large fills) among the
// threads of one shared pool and waits for them; the window's paints wait on that same pool, so
// a worker's conversion of a large picture there holds the window. A strip well under the size
// at which Qt splits work is converted on the calling thread: nothing reaches the pool.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

// Converts image to format and hands each converted row to take, in order, on the calling
// thread. take answers false to stop. False when stopped or when a strip cannot be converted.
bool ConvertInStrips(const QImage& image, QImage::Format format,
                     const std::function<bool(int32_t y, const uchar* row)>& take);
