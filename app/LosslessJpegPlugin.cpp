/*
 * Loads a shared library on first use, has it transform a JPEG held in memory and writes the
 * result to a file. LosslessJpegTransform is the path for all of it: it reads the source whole,
 * gets the new bytes from the library, corrects the Exif or JFIF fields in memory and writes the
 * target last, so that a failure before then leaves the target as it was. LosslessRotateByExif
 * comes in front of it and first adds the turn that the picture's Exif orientation already asks
 * for. Failures come back as false.
 */
#include "app/LosslessJpegPlugin.h"

#include "codecs/ImgData.h"
#include "imaging/varuzirio.h"
#include "platform/core/Classes.h"
#include "platform/core/TSafeFileStream.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <filesystem>

namespace {

constexpr const char* kPluginName = "daruroru02.so";

std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString ProgramFolderOfProcess()
{
    // The link is read with an error code: if it cannot be read the folder is empty, and
    // PluginPath then gives an empty path.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QFile::decodeName(QByteArray::fromStdString(exe.parent_path().string()));
}

// The JFIF density fields: units at byte 7 counted from the "J", then X and Y big-endian.
void PatchJfifDensity(QByteArray& jpeg, int32_t xDpi, int32_t yDpi)
{
    // Only the first 50 bytes are searched, as the JFIF header stands at the start; the same
    // letters further in could be other data.
    const int limit = std::min<int>(50, int(jpeg.size()));
    for (int i = 0; i + 5 <= limit; ++i) {
        if (std::memcmp(jpeg.constData() + i, "JFIF\0", 5) != 0)
            continue;
        if (i + 12 >= jpeg.size())
            return;
        char* j = jpeg.data() + i;
        // Unit 1 is dots per inch. Each density takes two bytes, the high one first: 300 is 0x012C
        // and goes in as 0x01, 0x2C.
        j[7] = 1;
        j[8] = char((xDpi >> 8) & 0xFF);
        j[9] = char(xDpi & 0xFF);
        j[10] = char((yDpi >> 8) & 0xFF);
        j[11] = char(yDpi & 0xFF);
        return;
    }
}

// The picture's size from its frame header, without decoding anything.
bool FrameSize(const QByteArray& jpeg, int32_t& width, int32_t& height)
{
    const auto* p = reinterpret_cast<const uint8_t*>(jpeg.constData());
    const int64_t n = jpeg.size();
    int64_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t m = p[i + 1];
        // 0xFF may be repeated as fill before a marker. One step at a time, the last of them is
        // paired with the marker's code.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone with no length after them; taking the next two bytes for one
        // would jump to a wrong place.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        const int64_t length = (int64_t(p[i + 2]) << 8) | p[i + 3];
        // C4, C8 and CC lie among the frame header codes but are none: C4, for one, brings Huffman
        // tables.
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // The size ends at byte i + 8, and a length of 7 covers itself (2), the precision (1),
            // the height (2) and the width (2).
            if (i + 9 > n || length < 7)
                return false;
            height = (int32_t(p[i + 5]) << 8) | p[i + 6];
            width = (int32_t(p[i + 7]) << 8) | p[i + 8];
            return width > 0 && height > 0;
        }
        // Compressed data follows 0xDA, so the frame header must have come by now. A length under
        // 2 would not cover its own two bytes.
        if (m == 0xDA || length < 2)
            return false;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next one at 20.
        i += 2 + length;
    }
    return false;
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    try {
        TSafeFileStream out(ToPath(path));
        // Commit is reached only once all bytes are written; a short write returns without it.
        if (out.Write(bytes.constData(), bytes.size()) != bytes.size())
            return false;
        return out.Commit();
    } catch (...) {
        return false;
    }
}

}  // namespace

TLosslessJpegPlugin::TLosslessJpegPlugin(const QString& folder) : folder_(folder) {}

TLosslessJpegPlugin::~TLosslessJpegPlugin()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

QString TLosslessJpegPlugin::PluginPath() const
{
    const QString folder = folder_.isEmpty() ? ProgramFolderOfProcess() : folder_;
    if (folder.isEmpty())
        return {};
    return QFileInfo(folder + QLatin1Char('/') + QLatin1String(kPluginName)).absoluteFilePath();
}

bool TLosslessJpegPlugin::LoadJpegPlugin()
{
    // A library once opened is not opened again, even if a function was missing from it. One that
    // was absent or failed to open is tried again at the next call.
    if (handle_ != nullptr)
        return usable_;
    try {
        const QString path = PluginPath();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return false;
        handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            return false;
        transform_ = reinterpret_cast<TransformFn>(dlsym(handle_, "JPEGMEMTransform"));
        transfer_ = reinterpret_cast<TransferFn>(dlsym(handle_, "TransferMemData"));
        free_ = reinterpret_cast<FreeFn>(dlsym(handle_, "FreeMemData"));
        usable_ = transform_ != nullptr && transfer_ != nullptr && free_ != nullptr;
    } catch (...) {
        usable_ = false;
    }
    return usable_;
}

bool TLosslessJpegPlugin::LosslessJpegTransform(const QString& src, const QString& dst, int32_t op, int32_t p4,
                                                int32_t p5, int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi)
{
    try {
        const QFileInfo srcInfo(src);
        if (!srcInfo.isFile() || !LoadJpegPlugin())
            return false;
        // The user's read-only mark is kept: a rename would replace the file regardless.
        const QFileInfo dstInfo(dst);
        constexpr auto kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (dstInfo.exists() && (!dstInfo.isFile() || !dstInfo.isWritable() || !(dstInfo.permissions() & kAnyWrite)))
            return false;
        // The library takes the size as a 32-bit number.
        if (srcInfo.size() > INT_MAX)
            return false;
        QByteArray buffer;
        {
            QFile in(src);
            if (!in.open(QIODevice::ReadOnly))
                return false;
            buffer = in.readAll();
            // A file that changed its size since it was looked at, or was read only in part, is
            // not transformed.
            if (buffer.size() != srcInfo.size())
                return false;
        }
        const int32_t n = transform_(reinterpret_cast<const unsigned char*>(buffer.constData()),
                                     int32_t(buffer.size()), op, p4, p5, p6, p7);
        // Calls the library's free function on each way out from here, also when n is not positive
        // or something throws. It runs after transfer_ has fetched the result.
        struct Release {
            FreeFn fn;
            ~Release() { fn(); }
        } release{free_};
        if (n <= 0)
            return false;
        buffer.resize(n);
        transfer_(buffer.data(), n);

        // WriteWhole writes buffer, so what is patched through the stream must land in buffer's
        // own bytes: buffer must not be resized while the stream is in use.
        TCustomMemoryStream stream(buffer.data(), buffer.size());
        const bool turned = (op >= ljNone && op <= ljFlipV) || op == ljTranspose || op == ljTransverse;
        // The orientation becomes 1, upright, once the pixels are turned; an old 6 would have
        // viewers turn them again. If the patch throws, the picture is still written.
        if (turned) {
            try {
                TimgData data(255);
                stream.SetPosition(0);
                if (data.ReadJpegSections(stream) && data.HasExifBlock())
                    data.PatchOrientationInStream(stream, 1);
            } catch (...) {
            }
        }
        const bool withDpi = op == ljCrop && xDpi > 0 && yDpi > 0;
        if (op != 6) {
            try {
                int32_t width = 0, height = 0;
                TimgData data(255);
                stream.SetPosition(0);
                // Without a readable size nothing is patched here. The sections are read anew, as
                // the orientation patch may have changed the bytes.
                if (!FrameSize(buffer, width, height)) {
                } else if (data.ReadJpegSections(stream) && data.HasExifBlock() && data.Info) {
                    // The size patch comes with a resolution; without a new one the block's
                    // own (in inches) is written back unchanged.
                    int32_t x = xDpi, y = yDpi;
                    if (!withDpi) {
                        const bool inches = data.Info->GetTagIntegerByName("ResolutionUnit") == 2;
                        x = inches ? data.Info->GetTagIntegerByName("XResolution") : 0;
                        y = inches ? data.Info->GetTagIntegerByName("YResolution") : 0;
                    }
                    data.PatchResolutionAndSizeInStream(stream, x, y, width, height);
                } else if (withDpi) {
                    // The JFIF density is written only when no Exif block was there to take the
                    // new resolution.
                    PatchJfifDensity(buffer, xDpi, yDpi);
                }
            } catch (...) {
            }
        }
        return WriteWhole(dst, buffer);
    } catch (...) {
        return false;
    }
}

// Adds the turn the orientation asks for to the one wanted, modulo 4: 6 counts as one quarter
// turn, 3 as two, 8 as three. Orientation 6 with three more turns gives (3 + 1) % 4 = 0, nothing
// left to turn. Mirrored orientations (2, 4, 5, 7) and turns outside 1 to 3 give -1.
int32_t TLosslessJpegPlugin::RotateByExifOperation(int32_t orientation, int32_t quarterTurns)
{
    if (quarterTurns < 1 || quarterTurns > 3)
        return -1;
    switch (orientation) {
    case 0:
    case 1: return quarterTurns;
    case 3: return (quarterTurns + 2) % 4;
    case 6: return (quarterTurns + 1) % 4;
    case 8: return (quarterTurns + 3) % 4;
    default: return -1;
    }
}

bool TLosslessJpegPlugin::LosslessRotateByExif(const QString& path, int32_t quarterTurns)
{
    try {
        if (IEFindFileFormat(ToPath(path), false) != 3)
            return false;
        // Stays 0 without an Exif block, which counts as upright, like 1.
        int32_t orientation = 0;
        TimgData data(255);
        if (data.ReadFileMetadata(ToPath(path)) && data.HasExifBlock() && data.Info)
            orientation = data.Info->GetTagIntegerByName("Orientation");
        const int32_t op = RotateByExifOperation(orientation, quarterTurns);
        if (op < 0)
            return false;
        // Source and target can be one file because the source is read whole and closed before the
        // target is written.
        return LosslessJpegTransform(path, path, op, 0, 0, 0, 0, 0, 0);
    } catch (...) {
        return false;
    }
}

TLosslessJpegPlugin& LosslessJpegPlugin()
{
    static TLosslessJpegPlugin plugin;
    return plugin;
}
