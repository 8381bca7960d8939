// Graphic classes: platform bitmaps that read one picture format themselves, found by file
// extension through a process-wide registry. The one class registered is the PSD reader, which
// reads the merged image that follows the layer section of an "8BPS" file (bitmap, gray,
// duotone, indexed, RGB, multichannel, CMYK and L*a*b* modes; 1, 8 and 16 bits; raw or PackBits).
#pragma once

#include "codecs/IEColorConversion.h"
#include "platform/core/Streams.h"
#include "platform/core/TBitmap.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>


// TImageProperties option bits.
constexpr uint8_t ipBigEndian = 1 << 1;
constexpr uint8_t ipMinIsWhite = 1 << 2;

// Compression codes of TImageProperties.
constexpr uint8_t ipCompressionNone = 1;
constexpr uint8_t ipCompressionPackBits = 3;

// What a graphic class learnt about the image from its header.
struct TImageProperties {
    uint8_t Options = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    TColorScheme ColorScheme = schUnknown;
    uint8_t BitsPerSample = 0;
    uint8_t SamplesPerPixel = 0;
    uint8_t BitsPerPixel = 0;
    uint8_t Compression = 0;
    float FileGamma = 1.0f;
    uint16_t Channels = 0;  // as stored
};

enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };
struct TProgressRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// Stage, percent, redraw, the rows done so far, message.
using TGraphicProgressEvent =
    std::function<void(TProgressStage, uint8_t, bool, const TProgressRect&, const std::string&)>;

// Base of the graphic classes: a platform bitmap with a colour manager and the image record.
class TGraphicExGraphic : public TBitmap {
public:
    TGraphicExGraphic() = default;
    virtual ~TGraphicExGraphic() = default;

    // A graphic class's source gives its image record too; any other bitmap only its pixels.
    using TBitmap::Assign;
    void Assign(const TGraphicExGraphic& source);
    // Opens the file for reading and asks AcceptsStream; false when it cannot be opened.
    bool AcceptsFile(const std::filesystem::path& fileName);
    virtual bool AcceptsStream(TStream& stream);
    // The base resets the record (file gamma 1.0) and answers false.
    virtual bool ReadImageInfo(TStream& stream, uint32_t imageIndex);
    // Replaces the bitmap with the picture at the stream's position; raises on failure and
    // leaves the bitmap unfinished then.
    virtual void LoadFromStream(TStream& stream) = 0;
    void LoadFromFile(const std::filesystem::path& fileName);

    TImageProperties& ImageProperties() { return imageProperties_; }
    TColorManager& ColorManager() { return colorManager_; }
    TGraphicProgressEvent OnProgress;

protected:
    void Progress(TProgressStage stage, uint8_t percent, bool redraw);

    TColorManager colorManager_;
    TImageProperties imageProperties_;
    int64_t basePosition_ = 0;
    TProgressRect progressRect_;
};

class TPSDGraphic : public TGraphicExGraphic {
public:
    bool AcceptsStream(TStream& stream) override;
    bool ReadImageInfo(TStream& stream, uint32_t imageIndex) override;
    void LoadFromStream(TStream& stream) override;

private:
    void ReadColorModeData(TStream& stream);
    void ReadGrayRows(TStream& stream, const std::vector<uint16_t>& counts);
    void ReadColorRows(TStream& stream, const std::vector<uint16_t>& counts);
    // The channels the pixels are taken from.
    int StoredPlanes() const;

    TColorPalette palette_;  // from the colour mode data, set once the bitmap has its format
    bool grayAlpha_ = false;  // gray with an extra channel, read as gray and alpha
};

// A graphic class as the registry knows it: a name and how to make an instance.
struct TGraphicClass {
    const char* Name;
    std::unique_ptr<TGraphicExGraphic> (*Create)();
};
extern const TGraphicClass PSDGraphicClass;

// Which graphic class reads which file extension. Extensions compare without regard to case.
class TFileFormatList {
public:
    ~TFileFormatList() { Clear(); }

    struct TClassEntry {
        const TGraphicClass* GraphicClass;
        std::string Description;
        int32_t Count;  // extensions registered for the class
    };
    struct TExtensionEntry {
        std::string Extension;
        std::string Description;
        uint8_t FormatTypes;
        const TGraphicClass* GraphicClass;
    };

    // -1 when not registered (or empty).
    int32_t FindExtension(const char* extension) const;
    int32_t FindGraphicClass(const TGraphicClass* graphicClass) const;
    // Nothing for an empty extension. An extension registered already raises EInvalidGraphic
    // unless replace is set, which moves it to graphicClass.
    void RegisterFileType(const char* extension, const std::string& commonDescription,
                          const std::string& description, uint8_t formatTypes, bool replace,
                          const TGraphicClass* graphicClass);
    // nullptr: every extension of the class; else that extension (nothing when not registered).
    void UnregisterFileType(const char* extension, const TGraphicClass* graphicClass);
    void Clear();
    // The class that reads the extension (without the dot), or nullptr.
    const TGraphicClass* GraphicClassFor(const std::string& extension) const;

    const std::vector<TClassEntry>& ClassEntries() const { return classes_; }
    const std::vector<TExtensionEntry>& ExtensionEntries() const { return extensions_; }

private:
    void ReleaseExtension(size_t index);

    std::vector<TClassEntry> classes_;
    std::vector<TExtensionEntry> extensions_;
};

// The process-wide registry, with "psd" registered for TPSDGraphic on first use.
TFileFormatList& FileFormatList();

// Loads the file with the graphic class registered for its extension. Raises EInvalidGraphic
// for an extension no class reads, and whatever the class raises.
std::unique_ptr<TGraphicExGraphic> LoadPictureFromFile(const std::filesystem::path& fileName);

// Writes the bitmap as a BMP file image (1, 4, 8, 16, 24 or 32 bits as it stands).
void SaveBitmapToStreamBMP(TBitmap& bitmap, TStream& stream);
