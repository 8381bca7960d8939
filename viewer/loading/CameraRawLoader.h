// Camera RAW files in the viewer: the RAW plug-in library's registration, what a RAW decode
// needs of the window (measured on the interface thread, handed to the worker as plain values),
// and what only the interface thread may do with its outcome (the full-size reload of the
// preview, the hint on the RAW settings). Owned by the viewer frame; the loaders also fill the
// views of other windows.
#pragma once

#include "viewer/loading/CameraRawDecode.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class TMemoryStream;
class TProgramSettings;
class TVaruzIrView;
class TViewerPrefetch;
struct TShownFileRecord;

// What the RAW loader asks of the frame that owns it.
struct TCameraRawLoaderHooks {
    // The shown archive member's bytes, which the loaders read in place of a file; nullptr
    // outside archive mode.
    std::function<TMemoryStream*()> memberStream;
    std::function<bool()> slideShowRunning;
    std::function<bool()> cropBoardActive;  // the crop window works on the shown picture
    std::function<void()> matchOriginalOrientation;
    std::function<int32_t(const QString& text, int32_t dlgType, uint16_t buttons)> askUser;
};

class TCameraRawLoader {
public:
    // owner: the frame, whose screen sizes the reduced preview; view: the frame's view; shown:
    // its record of the shown file; prefetch: its loaders, which reload a reduced preview whole.
    TCameraRawLoader(QWidget* owner, TVaruzIrView* view, TShownFileRecord& shown, TViewerPrefetch& prefetch,
                     TProgramSettings& settings, TCameraRawLoaderHooks hooks)
        : owner_(owner), view_(view), shown_(shown), prefetch_(prefetch), settings_(settings), hooks_(std::move(hooks))
    {
    }

    // The RAW kind's file type code by the file's extension (20 to 37; 33 is not used), 0 for
    // any other file.
    static int32_t RawFileTypeCode(const QString& path);
    // The external converter's options for the settings, without the input file.
    static QStringList RawConverterOptions(const TProgramSettings& settings, bool halfSize);

    // Registers the RAW plug-in library of the program folder once; true while it is registered.
    bool ProbeRawPlugin();
    bool RawPluginLoaded() const { return rawPluginLoaded_; }
    // Where the converter's private work folders go (the system's temporary folder, with a
    // slash); set by the first probe.
    const QString& TempFolder() const { return tempFolder_; }
    void SetTempFolder(const QString& folder) { tempFolder_ = folder; }
    // The external converter and how long one conversion may run before it is stopped.
    void SetConverterPath(const QString& path) { converterPath_ = path; }
    void SetConverterTimeoutMs(int32_t ms) { converterTimeoutMs_ = ms; }

    // What a decode takes from the settings and the plug-in, probed first.
    TRawDecodeOptions DecodeOptions();

    // The loaders of the RAW table, into another window's view, on the interface thread: they
    // leave it empty when they fail; without the RAW plug-in they only clear it.
    void LoadCrwRaw(TVaruzIrView* view, const QString& fileName);
    void LoadCr2Raw(TVaruzIrView* view, const QString& fileName);
    void LoadRawThroughPlugin(TVaruzIrView* view, const QString& fileName);
    // Converts the whole sensor image through the external converter into view; a converter that
    // is missing, fails or runs too long gives way to a load of the file by content.
    void DecodeRawWithExternalDecoder(TVaruzIrView* view, const QString& fileName, bool halfSize);

    // The frame's worker decodes the file with this; the archive member's bytes (in archive
    // mode) are copied into it, so the worker never reads what this thread may change.
    std::shared_ptr<TRawLoadRequest> MakeRawRequest(const QString& path, int32_t code, const QString& nextName);
    // The decode's outcome once its picture is in the frame's view (or failed to come).
    void ApplyDecodedRaw(const TRawDecodeOutcome& outcome);
    // The hint on the RAW settings, shown with the first RAW picture only.
    void ShowRawTips();

private:
    TMemoryStream* MemberStream() const { return hooks_.memberStream(); }
    TRawPreviewPlan PreviewPlan() const;
    // Runs decode on view's bitmap and I/O object, and clears view when it leaves no picture.
    template <typename Decode>
    void DecodeIntoView(TVaruzIrView* view, Decode&& decode);

    QWidget* owner_;
    TVaruzIrView* view_;
    TShownFileRecord& shown_;
    TViewerPrefetch& prefetch_;
    TProgramSettings& settings_;
    TCameraRawLoaderHooks hooks_;
    bool rawPluginLoaded_ = false;
    bool rawPluginNewOS_ = false;
    QString tempFolder_;
    QString converterPath_ = QStringLiteral("/usr/bin/dcraw");
    int32_t converterTimeoutMs_ = 60000;
};
