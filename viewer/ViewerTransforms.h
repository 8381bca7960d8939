// Turning and mirroring the shown picture: in memory as one undoable edit, or losslessly on disk
// for JPEG files through the lossless plug-in; and the lossless crop of a JPEG file. Owned by
// the frame.
#pragma once

#include <QString>

#include <cstdint>

class QRect;
class TFImageViewer;

// What became of a turn or mirror the user asked for. Skipped: nothing to turn (no picture, no
// such file, not a JPEG file); Declined: the user said no; Failed: it could not be done, Message
// says why and the user has been shown it. Only Done changed anything.
struct TTransformResult {
    enum class TKind { Done, Skipped, Declined, Failed };
    TKind Kind = TKind::Done;
    QString Message;
    bool Done() const { return Kind == TKind::Done; }
};

class TViewerTransforms {
public:
    explicit TViewerTransforms(TFImageViewer& frame) : frame_(frame) {}

    // code "L", "R", "H" or "V": a quarter turn left or right, a mirror left to right or top to
    // bottom of the shown picture, as one undoable edit. A failure leaves the picture and the
    // undo list as they were.
    TTransformResult RotateFlipImage(const QString& code);
    // The same on the JPEG file on disk without re-encoding; Done when the file was rewritten.
    TTransformResult ApplyLosslessJpegTransform(const QString& fileName, const QString& code);
    // Lossless crop of a JPEG file; cropRect is in shown pixels of a shown size of imageWidth x
    // imageHeight. True when target was written; the caller tells the user otherwise.
    bool SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect,
                             int32_t imageWidth, int32_t imageHeight, int32_t orientation, double printWidth,
                             double printHeight, bool keepDate, bool showWait, int32_t turns);

private:
    TFImageViewer& frame_;
};
