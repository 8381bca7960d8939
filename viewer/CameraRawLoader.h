// Camera RAW files in the viewer: the RAW plug-in library's registration, the embedded preview
// shown reduced or whole, and the external converter for the whole sensor image. Owned by the
// viewer frame; the loaders also fill the views of other windows.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class TFImageViewer;
class TMemoryStream;
class TProgramSettings;
class TVaruzIrView;

class TCameraRawLoader {
public:
    explicit TCameraRawLoader(TFImageViewer& frame) : frame_(frame) {}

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

    // The loaders of the RAW table: they load into view and leave it empty when they fail;
    // without the RAW plug-in they only clear it.
    void LoadCrwRaw(TVaruzIrView* view, const QString& fileName);
    void LoadCr2Raw(TVaruzIrView* view, const QString& fileName);
    void LoadRawThroughPlugin(TVaruzIrView* view, const QString& fileName);
    // Converts the whole sensor image through the external converter into view; a converter that
    // is missing, fails or runs too long gives way to a load of the file by content.
    void DecodeRawWithExternalDecoder(TVaruzIrView* view, const QString& fileName, bool halfSize);
    // The RAW step of the show path: the loader the settings choose, then the kind's code.
    void ShowRawFile(const QString& path, const QString& nextName, int32_t code);
    void LoadRawPreviewReduced(const QString& path, const QString& nextName);
    // The hint on the RAW settings, shown with the first RAW picture only.
    void ShowRawTips();

private:
    // The shown archive member's bytes, which the loaders read in place of a file; nullptr
    // outside archive mode.
    TMemoryStream* MemberStream() const;

    TFImageViewer& frame_;
    bool rawPluginLoaded_ = false;
    bool rawPluginNewOS_ = false;
    QString tempFolder_;
    QString converterPath_ = QStringLiteral("/usr/bin/dcraw");
    int32_t converterTimeoutMs_ = 60000;
};
