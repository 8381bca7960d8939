// The decode of a camera RAW file into a bitmap: the embedded preview (reduced or whole) through
// the RAW plug-in, or the sensor image through the external converter. Everything it needs comes
// as plain values, so it runs on any thread; the RAW loader of the frame fills them on the
// interface thread and applies what comes back there.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class TIEBitmap;
class TMemoryStream;
class TVaruzIrIO;

// What the decode takes from the settings and from the loader's own state.
struct TRawDecodeOptions {
    int32_t viewSize = 0;  // 0 the preview, 1 half the sensor image, 2 all of it
    int32_t gamma = 0, brightness = 1000, red = 1000, blue = 1000;  // thousandths
    bool quick = false, autoWhite = false, cameraWhite = false;
    bool autoOrientation = true;
    // The converter's picture has its profile converted on load.
    bool colourManaged = false;
    bool pluginLoaded = false, pluginNewOS = false;
    QString converterPath;
    int32_t converterTimeoutMs = 60000;
    QString tempFolder;  // with a slash
};

// The reduced preview's sizes, measured on the interface thread.
struct TRawPreviewPlan {
    int32_t width = 0, height = 0;              // what the preview is read reduced to
    int32_t storedWidth = 0, storedHeight = 0;  // the largest size it may be shown at
    bool reduce = false;                        // read reduced, its bytes kept for the full decode
};

// A RAW file as the frame's worker decodes it.
struct TRawLoadRequest {
    QString path;
    int32_t code = 0;  // the kind's file type code
    TRawDecodeOptions options;
    TRawPreviewPlan preview;
    // A copy of the archive member's bytes, read in place of the file; null outside archive mode.
    std::shared_ptr<TMemoryStream> member;
};

// What the interface thread applies beside the picture.
struct TRawDecodeOutcome {
    int32_t code = 0;
    bool fullSize = false;  // the whole sensor image was asked for
    // The embedded preview's bytes when it was read reduced: the full-size reload decodes them.
    std::shared_ptr<TMemoryStream> preview;
    int32_t originalWidth = 0, originalHeight = 0;
};

// Where a decode goes: io reads into bitmap; member stands for the file when not null; abort,
// when set, stops the external converter.
struct TRawDecodeTarget {
    TIEBitmap* bitmap = nullptr;
    TVaruzIrIO* io = nullptr;
    TMemoryStream* member = nullptr;
    const std::atomic<bool>* abort = nullptr;
};

namespace rawdecode {

// The RAW kind's file type code by the file's extension (20 to 37; 33 is not used), 0 for any
// other file.
int32_t FileTypeCode(const QString& path);
// The external converter's options, without the input file.
QStringList ConverterOptions(const TRawDecodeOptions& o, bool halfSize);

// The loaders of the RAW table; the bitmap holds no picture when they fail (at most 1 x 1).
void LoadCrw(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName);
void LoadCr2(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName);
void LoadThroughPlugin(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName);
// The whole sensor image through the external converter; a converter that is missing, fails,
// runs too long or is stopped gives way to a load of the file by content.
void DecodeWithExternalDecoder(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName,
                               bool halfSize);
// The route the settings choose, then the kind's code on the parameters.
TRawDecodeOutcome DecodeRawFile(TRawDecodeTarget& t, const TRawLoadRequest& request);
// True when the bitmap holds a picture.
bool HasPicture(TIEBitmap* bitmap);

}  // namespace rawdecode
