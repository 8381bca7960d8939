#include "shell/LosslessJpegPlugin.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "shell/FileHelpers.h"
#include "shell/ShellLog.h"
#include "codecs/JpegMetadata.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr const char* kPluginName = "daruroru02.so";

QString ProgramFolderOfProcess()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : PathOfFileSystem(exe.parent_path());
}

// Memory for a whole JPEG, mapped with its pages already present: a picture of many megabytes
// would otherwise take a page fault for every 4 KB the reading or the transfer touches.
class TPrefaultedBuffer {
public:
    explicit TPrefaultedBuffer(size_t capacity) : capacity_(capacity)
    {
        void* p = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~TPrefaultedBuffer()
    {
        if (data_ != nullptr)
            ::munmap(data_, capacity_);
    }
    TPrefaultedBuffer(const TPrefaultedBuffer&) = delete;
    TPrefaultedBuffer& operator=(const TPrefaultedBuffer&) = delete;
    char* Data() const { return data_; }
    size_t Capacity() const { return data_ != nullptr ? capacity_ : 0; }

private:
    size_t capacity_;
    char* data_ = nullptr;
};

// The JFIF density fields: units at byte 7 counted from the "J", then X and Y big-endian.
void PatchJfifDensity(char* jpeg, int64_t size, int32_t xDpi, int32_t yDpi)
{
    const int limit = int(std::min<int64_t>(50, size));
    for (int i = 0; i + 5 <= limit; ++i) {
        if (std::memcmp(jpeg + i, "JFIF\0", 5) != 0)
            continue;
        if (i + 12 >= size)
            return;
        char* j = jpeg + i;
        j[7] = 1;
        j[8] = char((xDpi >> 8) & 0xFF);
        j[9] = char(xDpi & 0xFF);
        j[10] = char((yDpi >> 8) & 0xFF);
        j[11] = char(yDpi & 0xFF);
        return;
    }
}

// The picture's size from its frame header, without decoding anything.
bool FrameSize(const char* jpeg, int64_t n, int32_t& width, int32_t& height)
{
    const auto* p = reinterpret_cast<const uint8_t*>(jpeg);
    int64_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t m = p[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        const int64_t length = (int64_t(p[i + 2]) << 8) | p[i + 3];
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (i + 9 > n || length < 7)
                return false;
            height = (int32_t(p[i + 5]) << 8) | p[i + 6];
            width = (int32_t(p[i + 7]) << 8) | p[i + 8];
            return width > 0 && height > 0;
        }
        if (m == 0xDA || length < 2)
            return false;
        i += 2 + length;
    }
    return false;
}

// The EXIF fix-ups of a transformed JPEG, all from one reading of its header sections: the
// orientation back to 1 after a turn or flip, the pixel size (and for a crop the resolution),
// or the JFIF density when a cropped file has no EXIF block.
void FixUpMetadata(char* buffer, int64_t size, int32_t op, int32_t xDpi, int32_t yDpi)
{
    if (op == 6)
        return;
    GuardHandler(lcShell(), "FixUpMetadata", [&] {
        TCustomMemoryStream stream(buffer, size);
        TimgData data(255);
        const bool exif = data.ReadJpegSections(stream) && data.HasExifBlock() && data.Info;
        const bool turned = (op >= ljNone && op <= ljFlipV) || op == ljTranspose || op == ljTransverse;
        if (exif && turned) {
            GuardHandler(lcShell(), "FixUpMetadata", [&] {
                data.PatchOrientationInStream(stream, 1);
            });
        }
        const bool withDpi = op == ljCrop && xDpi > 0 && yDpi > 0;
        int32_t width = 0, height = 0;
        if (!FrameSize(buffer, size, width, height))
            return;
        if (exif) {
            // The size patch comes with a resolution; without a new one the block's own (in
            // inches) is written back unchanged.
            int32_t x = xDpi, y = yDpi;
            if (!withDpi) {
                const bool inches = data.Info->GetTagIntegerByName("ResolutionUnit") == 2;
                x = inches ? data.Info->GetTagIntegerByName("XResolution") : 0;
                y = inches ? data.Info->GetTagIntegerByName("YResolution") : 0;
            }
            data.PatchResolutionAndSizeInStream(stream, x, y, width, height);
        } else if (withDpi) {
            PatchJfifDensity(buffer, size, xDpi, yDpi);
        }
    });
}

// Writes the buffer over path; answers 0, or the system's error number (-1 when it gave none).
int WriteWhole(const QString& path, const char* bytes, int64_t size)
{
    try {
        TSafeFileStream out(FileSystemPath(path));
        // The data are flushed before the rename, so the target is always whole; the rename
        // need not be flushed as well.
        if (out.Write(bytes, size) != size || !out.Commit(false))
            return out.SystemError() != 0 ? out.SystemError() : -1;
        return 0;
    } catch (const EStreamError& e) {
        LogCaughtError(lcShell(), "WriteWhole", e);
        return e.SystemError != 0 ? e.SystemError : -1;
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
    std::lock_guard lock(mutex_);
    return LoadLocked();
}

bool TLosslessJpegPlugin::LoadLocked()
{
    if (handle_ != nullptr)
        return usable_;
    const QString path = PluginPath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    handle_ = dlopen(EncodeFileNameBytes(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        return false;
    transform_ = reinterpret_cast<TransformFn>(dlsym(handle_, "JPEGMEMTransform"));
    transfer_ = reinterpret_cast<TransferFn>(dlsym(handle_, "TransferMemData"));
    free_ = reinterpret_cast<FreeFn>(dlsym(handle_, "FreeMemData"));
    usable_ = transform_ != nullptr && transfer_ != nullptr && free_ != nullptr;
    return usable_;
}

bool TLosslessJpegPlugin::LosslessJpegTransform(const QString& src, const QString& dst, int32_t op, int32_t p4,
                                                int32_t p5, int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi)
{
    const TLosslessOutcome outcome = Transform(src, dst, op, p4, p5, p6, p7, xDpi, yDpi);
    lastFailure_ = outcome.Failure;
    lastSystemError_ = outcome.SystemError;
    return outcome.Done;
}

TLosslessOutcome TLosslessJpegPlugin::Transform(const QString& src, const QString& dst, int32_t op, int32_t p4,
                                                int32_t p5, int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi,
                                                const std::atomic<bool>* stop)
{
    TLosslessOutcome outcome;
    outcome.Done = GuardHandlerValue(lcShell(), "LosslessJpegTransform", false, [&] {
        outcome = TransformLocked(src, dst, op, p4, p5, p6, p7, xDpi, yDpi, stop);
        return outcome.Done;
    });
    // Of what the steps call, only an allocation throws.
    if (!outcome.Done && outcome.Failure == TLosslessFailure::None)
        outcome.Failure = TLosslessFailure::NoMemory;
    return outcome;
}

TLosslessOutcome TLosslessJpegPlugin::TransformLocked(const QString& src, const QString& dst, int32_t op, int32_t p4,
                                                      int32_t p5, int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi,
                                                      const std::atomic<bool>* stop)
{
    TLosslessOutcome outcome;
    const auto fail = [&outcome](TLosslessFailure why) {
        outcome.Failure = why;
        return outcome;
    };
    if (!WideFileExistsNoDir(src))
        return fail(TLosslessFailure::SourceUnreadable);
    {
        std::lock_guard lock(mutex_);
        if (!LoadLocked())
            return fail(LookAtPath(PluginPath()).Exists ? TLosslessFailure::PluginUnusable
                                                        : TLosslessFailure::PluginMissing);
    }
    // The user's read-only mark is kept: a rename would replace the file regardless.
    const TPathFacts target = LookAtPath(dst);
    if (target.Exists && (!target.IsFile || ::access(EncodeFileNameBytes(dst).constData(), W_OK) != 0 ||
                          !(target.Mode & (S_IWUSR | S_IWGRP | S_IWOTH))))
        return fail(TLosslessFailure::ReadOnlyTarget);
    // A source another program still writes would be read half: it is waited for, and one
    // that stays so is left alone rather than cut short.
    if (!WaitWhileFileInUse(src, false, stop))
        return fail(TLosslessFailure::InUse);
    const int64_t size = LookAtPath(src).Size;
    if (size > INT_MAX)
        return fail(TLosslessFailure::SourceUnreadable);
    // Room for a result somewhat longer than the source, so that it can take the source's
    // place in the same buffer.
    auto buffer = std::make_unique<TPrefaultedBuffer>(size_t(size + size / 16 + 65536));
    if (buffer->Capacity() == 0)
        return fail(TLosslessFailure::NoMemory);
    {
        QFile in;
        if (!OpenFileToRead(in, src) || in.read(buffer->Data(), size) != size || !in.atEnd())
            return fail(TLosslessFailure::SourceUnreadable);
    }
    int32_t n = 0;
    {
        // The plug-in keeps its result in itself until it is handed over and released.
        std::lock_guard lock(mutex_);
        n = transform_(reinterpret_cast<const unsigned char*>(buffer->Data()), int32_t(size), op, p4, p5, p6, p7);
        struct Release {
            FreeFn fn;
            ~Release() { fn(); }
        } release{free_};
        if (n <= 0)
            return fail(TLosslessFailure::TransformFailed);
        // The source is no longer needed: the result takes its place, or a buffer of its own
        // when it is longer than the room.
        if (size_t(n) > buffer->Capacity()) {
            buffer = std::make_unique<TPrefaultedBuffer>(size_t(n));
            if (buffer->Capacity() == 0)
                return fail(TLosslessFailure::NoMemory);
        }
        transfer_(buffer->Data(), n);
    }
    FixUpMetadata(buffer->Data(), n, op, xDpi, yDpi);
    // A target another program holds locked is waited for; the rename would step over its lock,
    // so one still locked counts as a failed write. A failed write is tried once more two
    // seconds later.
    const bool mayBeLocked = dst == src || LookAtPath(dst).Exists;
    bool locked = false;
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && !(FileWaitSecond(stop) && FileWaitSecond(stop)))
            break;
        locked = mayBeLocked && !WaitWhileFileLocked(dst, stop);
        if (locked)
            continue;
        error = WriteWhole(dst, buffer->Data(), n);
        if (error == 0) {
            outcome.Done = true;
            return outcome;
        }
    }
    if (locked)
        return fail(TLosslessFailure::InUse);
    outcome.SystemError = std::max(error, 0);
    return fail(TLosslessFailure::WriteFailed);
}

bool TLosslessJpegPlugin::ReadBlockGrid(const QString& path, TJpegBlockGrid& grid)
{
    QFile f;
    uchar head[2];
    if (!OpenFileToRead(f, path) || f.read(reinterpret_cast<char*>(head), 2) != 2 || head[0] != 0xFF ||
        head[1] != 0xD8)
        return false;
    while (true) {
        char c = 0;
        do {
            if (!f.getChar(&c))
                return false;
        } while (uchar(c) != 0xFF);
        do {
            if (!f.getChar(&c))
                return false;
        } while (uchar(c) == 0xFF);
        const uchar m = uchar(c);
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            continue;
        if (m == 0xD9 || m == 0xDA)
            return false;  // no frame before the image data
        uchar len[2];
        if (f.read(reinterpret_cast<char*>(len), 2) != 2)
            return false;
        const int length = (len[0] << 8) | len[1];
        if (length < 2)
            return false;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!sof) {
            if (!f.seek(f.pos() + length - 2))
                return false;
            continue;
        }
        const QByteArray body = f.read(length - 2);
        const auto* p = reinterpret_cast<const uchar*>(body.constData());
        if (body.size() < 6)
            return false;
        const int components = p[5];
        if (components < 1 || body.size() < 6 + 3 * components)
            return false;
        int maxH = 1, maxV = 1;
        for (int i = 0; i < components; ++i) {
            maxH = std::max(maxH, p[7 + 3 * i] >> 4);
            maxV = std::max(maxV, p[7 + 3 * i] & 15);
        }
        grid.Height = (p[1] << 8) | p[2];
        grid.Width = (p[3] << 8) | p[4];
        // A single component is coded in blocks of its own whatever its sampling factors say.
        grid.BlockWidth = components == 1 ? 8 : 8 * maxH;
        grid.BlockHeight = components == 1 ? 8 : 8 * maxV;
        return grid.Width > 0 && grid.Height > 0;
    }
}

TLosslessTrim TLosslessJpegPlugin::TrimOf(int32_t op, const TJpegBlockGrid& grid)
{
    // The partial column at the right must not become a left or top edge, nor the partial row
    // at the bottom.
    const bool right = op == ljFlipH || op == ljRotate180 || op == ljRotate270 || op == ljTransverse;
    const bool bottom = op == ljFlipV || op == ljRotate180 || op == ljRotate90 || op == ljTransverse;
    TLosslessTrim trim;
    if (right && grid.BlockWidth > 0)
        trim.Right = grid.Width % grid.BlockWidth;
    if (bottom && grid.BlockHeight > 0)
        trim.Bottom = grid.Height % grid.BlockHeight;
    return trim;
}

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
    return GuardHandlerValue(lcShell(), "LosslessRotateByExif", false, [&] {
        if (IEFindFileFormat(FileSystemPath(path), false) != 3)
            return false;
        int32_t orientation = 0;
        TimgData data(255);
        if (data.ReadFileMetadata(FileSystemPath(path)) && data.HasExifBlock() && data.Info)
            orientation = data.Info->GetTagIntegerByName("Orientation");
        const int32_t op = RotateByExifOperation(orientation, quarterTurns);
        if (op < 0)
            return false;
        return LosslessJpegTransform(path, path, op, 0, 0, 0, 0, 0, 0);
    });
}

TLosslessJpegPlugin& LosslessJpegPlugin()
{
    static TLosslessJpegPlugin plugin;
    return plugin;
}
