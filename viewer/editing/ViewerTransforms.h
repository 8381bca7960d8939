// Turning and mirroring the shown picture: in memory as one undoable edit, or losslessly on disk
// for JPEG files through the lossless plug-in; and the lossless crop of a JPEG file. Owned by
// the frame.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QRect;
class TMainWindowHost;
class TProgramSettings;
class TVaruzIrProc;
class TVaruzIrView;
class TViewerEdits;
class TViewerPrefetch;
struct TShownFileRecord;

// What the transforms ask of the frame that owns them.
struct TViewerTransformsHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<int32_t(const QString& text, int32_t dlgType, uint16_t buttons)> askUser;
    std::function<void(bool shown)> showProcessingPanel;
    // After an edit: the view, the magnifier, the status line and the menus.
    std::function<void()> refreshAfterEdit;
    std::function<void()> resetViewToActualSize;
    std::function<void()> applyBestFit;
    std::function<void(const QString& path)> showImageFile;  // the file read again and shown
};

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
    // The frame's view, record of the shown file, undo lists (which take a turn in memory), its
    // loaders and its edits.
    TViewerTransforms(TVaruzIrView* view, const TShownFileRecord& shown, TVaruzIrProc& undo, TViewerPrefetch& prefetch,
                      TViewerEdits& edits, const TProgramSettings& settings, TViewerTransformsHooks hooks)
        : view_(view), shown_(shown), undo_(undo), prefetch_(prefetch), edits_(edits), settings_(settings),
          hooks_(std::move(hooks))
    {
    }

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
    TVaruzIrView* view_;
    const TShownFileRecord& shown_;
    TVaruzIrProc& undo_;
    TViewerPrefetch& prefetch_;
    TViewerEdits& edits_;
    const TProgramSettings& settings_;
    TViewerTransformsHooks hooks_;
};
