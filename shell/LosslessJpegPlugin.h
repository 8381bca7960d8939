// The binding of the optional lossless JPEG plug-in ("daruroru02.so" in the program folder):
// rotations, flips and crops of JPEG files that rearrange the compressed data without
// re-encoding it, followed by the EXIF fix-ups the changed geometry needs. The plug-in is
// loaded on first use; without it every operation answers false.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

// Operation codes of the plug-in.
enum TLosslessJpegOp : int32_t {
    ljNone = 0,        // rewritten as it is
    ljRotate90 = 1,    // clockwise
    ljRotate180 = 2,
    ljRotate270 = 3,   // clockwise (a quarter turn counter-clockwise)
    ljFlipH = 4,
    ljFlipV = 5,
    ljCrop = 7,        // P4 width, P5 height, P6 left, P7 top
    ljTranspose = 8,   // mirror about the top-left to bottom-right diagonal
    ljTransverse = 9,  // mirror about the other diagonal
};

// P4 of a turn or flip: cut off the partial blocks that would have to move to the left or top
// edge. Without it such a transform fails and nothing is written.
constexpr int32_t ljTrimEdges = 1;

// The size of a JPEG's picture and of its blocks (the unit a lossless transform moves).
struct TJpegBlockGrid {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BlockWidth = 8;
    int32_t BlockHeight = 8;
};

// Pixels that a lossless transform must cut off the stored picture's right and bottom edges.
struct TLosslessTrim {
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool Any() const { return Right > 0 || Bottom > 0; }
};

// Why the last transform answered false.
enum class TLosslessFailure {
    None,
    PluginMissing,     // no plug-in file in its folder
    PluginUnusable,    // the file is there but does not load or lacks an entry point
    SourceUnreadable,  // the source is no regular file, too large, or cannot be read whole
    ReadOnlyTarget,    // the target is marked read-only, or this user may not write it
    InUse,             // another program still writes the source or holds the target locked
    TransformFailed,   // the plug-in refused the JPEG data
    NoMemory,
    WriteFailed,       // the result could not be written; LastSystemError says why
};

// What became of one transform.
struct TLosslessOutcome {
    bool Done = false;
    TLosslessFailure Failure = TLosslessFailure::None;
    int SystemError = 0;  // for WriteFailed: the system's error number, 0 when it gave none
};

class TLosslessJpegPlugin {
public:
    // folder: where the plug-in is looked for; empty means the program's own folder.
    explicit TLosslessJpegPlugin(const QString& folder = QString());
    ~TLosslessJpegPlugin();
    TLosslessJpegPlugin(const TLosslessJpegPlugin&) = delete;
    TLosslessJpegPlugin& operator=(const TLosslessJpegPlugin&) = delete;

    // Loads the library once and reports whether all its entry points exist. While the file is
    // missing or cannot be loaded, every call tries again.
    bool LoadJpegPlugin();
    // Transforms Src into Dst (which may be Src). Dst is replaced only by a complete result,
    // through a temporary file renamed over it; a read-only Dst is refused. A turn or flip that
    // cannot keep every pixel fails unless P4 is ljTrimEdges (see TrimOf). A source that another
    // program still writes, or a target it holds locked, is waited for (about 8 seconds each,
    // by the file waits' tick); one that stays so is left alone. True when written.
    bool LosslessJpegTransform(const QString& src, const QString& dst, int32_t op, int32_t p4, int32_t p5,
                               int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi);
    // The same for any thread: one transform runs at a time (the plug-in keeps its result in
    // itself), and the outcome comes back rather than through LastFailure. stop ends the waits.
    TLosslessOutcome Transform(const QString& src, const QString& dst, int32_t op, int32_t p4, int32_t p5, int32_t p6,
                               int32_t p7, int32_t xDpi, int32_t yDpi, const std::atomic<bool>* stop = nullptr);
    // Why the last LosslessJpegTransform failed (None after a success), and for WriteFailed the
    // system's error number (0 when it gave none).
    TLosslessFailure LastFailure() const { return lastFailure_; }
    int LastSystemError() const { return lastSystemError_; }
    // Turns the JPEG at path by quarterTurns (1..3) clockwise as the user sees it, taking its
    // EXIF orientation into account; mirrored orientations are left alone. True when written.
    bool LosslessRotateByExif(const QString& path, int32_t quarterTurns);

    // The size and block size from the file's frame header; false when it has none.
    static bool ReadBlockGrid(const QString& path, TJpegBlockGrid& grid);
    // What op (a turn or flip) loses on a picture of that grid unless nothing is cut off.
    static TLosslessTrim TrimOf(int32_t op, const TJpegBlockGrid& grid);

    // The operation for quarterTurns clockwise of a file with the given EXIF orientation; -1
    // when nothing is to be done.
    static int32_t RotateByExifOperation(int32_t orientation, int32_t quarterTurns);

    QString PluginPath() const;

private:
    using TransformFn = int32_t (*)(const unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    using TransferFn = void (*)(void*, int32_t);
    using FreeFn = void (*)();

    bool LoadLocked();
    TLosslessOutcome TransformLocked(const QString& src, const QString& dst, int32_t op, int32_t p4, int32_t p5,
                                     int32_t p6, int32_t p7, int32_t xDpi, int32_t yDpi,
                                     const std::atomic<bool>* stop);

    std::mutex mutex_;  // around the library and every call into it
    QString folder_;
    void* handle_ = nullptr;
    TransformFn transform_ = nullptr;
    TransferFn transfer_ = nullptr;
    FreeFn free_ = nullptr;
    bool usable_ = false;
    TLosslessFailure lastFailure_ = TLosslessFailure::None;
    int lastSystemError_ = 0;
};

// The process-wide binding, looking in the program folder.
TLosslessJpegPlugin& LosslessJpegPlugin();
