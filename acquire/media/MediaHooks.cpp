/*
 * Fills the service table through which the image I/O components reach video, metafiles, web
 * addresses and devices. Each entry is a small function that creates or opens its object when
 * called; the scanner and device layers then add their own entries.
 */
#include "acquire/media/MediaHooks.h"

#include "acquire/media/DeviceClient.h"
#include "acquire/media/HttpDownload.h"
#include "acquire/media/VideoFileDecoder.h"
#include "acquire/media/VideoGraphDriver.h"
#include "acquire/media/WmfMetafile.h"
#include "acquire/scanner/ScannerAcquisition.h"
#include "imaging/TIEBitmap.h"
#include "io/IEMediaHooks.h"
#include "io/PlatformServices.h"

#include <limits>

namespace {

class TFfmpegAviFile : public TIEAviFile {
public:
    bool Open(const std::filesystem::path& fileName)
    {
        // Only AVI files: other video files go through the media-file driver.
        if (!decoder_.Open(fileName, "avi"))
            return false;
        // Rate divided by Scale is the frames per second: 30000 over 1001 gives about 29.97.
        Rate = static_cast<uint32_t>(decoder_.RateNum());
        Scale = static_cast<uint32_t>(decoder_.RateDen());
        const int64_t frames = decoder_.FrameCount();
        // The count is 64-bit and is capped at 2147483647, since a plain cast of a larger one
        // could turn negative.
        Length = static_cast<int32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
        return true;
    }
    bool GetFrame(int32_t index, TIEBitmap& bitmap, int32_t& bitCount) override
    {
        // Reported as 24 even when decoding then fails, so the return value alone tells whether
        // there is a frame.
        bitCount = 24;
        return decoder_.DecodeFrame(index, bitmap);
    }

private:
    TVideoFileDecoder decoder_;
};

}  // namespace

void IEAddMediaServices(TIEPlatformServices& services)
{
    services.CreateDirectShow = [] { return std::unique_ptr<TIEDirectShow>(new TIEVideoGraphDriver); };
    services.OpenAviFile = [](const std::filesystem::path& fileName) -> std::unique_ptr<TIEAviFile> {
        auto avi = std::make_unique<TFfmpegAviFile>();
        // A file that does not open as AVI gives null, not a half-open object.
        if (!avi->Open(fileName))
            return nullptr;
        return avi;
    };
    services.OpenMetafile = [](const std::filesystem::path& fileName) { return IEOpenWmfMetafile(fileName); };
    services.HttpGet = [](const std::string& url, const TIEHttpProgress& progress) { return IEHttpDownload(url, progress); };
    IEAddScannerLayer(services);
    IEAddDeviceClient(services);
}
