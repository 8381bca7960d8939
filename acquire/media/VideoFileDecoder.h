// Frames of the first video stream of a file, by index, as 24-bit bitmaps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class TIEBitmap;

class TVideoFileDecoder {
public:
    TVideoFileDecoder();
    ~TVideoFileDecoder();
    TVideoFileDecoder(const TVideoFileDecoder&) = delete;
    TVideoFileDecoder& operator=(const TVideoFileDecoder&) = delete;

    // The demuxers that Open takes by default: the usual video containers.
    static const char* const AnyVideoContainer;

    // False when the file cannot be opened, is none of the given containers (FFmpeg demuxer
    // names, comma-separated), has no video stream or no decoder for it.
    bool Open(const std::filesystem::path& fileName, const char* containers = AnyVideoContainer);
    void Close();
    bool IsOpen() const;

    int32_t Width() const;
    int32_t Height() const;
    std::string CodecName() const;
    std::string ContainerName() const;  // the demuxer's short name list, such as "avi"

    // Frames per second as a fraction; 0/1 when the file does not say.
    int32_t RateNum() const;
    int32_t RateDen() const;
    // Duration in 100-nanosecond units, 0 when unknown.
    int64_t Duration100ns() const;
    // The container's frame count, else the duration times the rate; 0 when unknown.
    int64_t FrameCount() const;
    // Frame index (counted from the start at the frame rate) into bitmap as 24-bit. A frame
    // past the end gives the last frame. False, with the bitmap untouched, when nothing decodes.
    bool DecodeFrame(int64_t index, TIEBitmap& bitmap);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
