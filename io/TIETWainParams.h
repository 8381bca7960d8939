// What an image I/O component needs to acquire from a scanner: the installed sources and the
// selected one, what the selected source offers with the values to request, the transfer mode,
// the application identity announced to the source manager, the source's own settings kept
// between sessions and the last error. The scanner binding of the platform services handed to it
// (io/PlatformServices.h) fills and reads it.
#pragma once

#include "imaging/IELists.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TIEPlatformServices;

// Source-manager library, its entry point and the proxy window, kept between binding calls.
struct TIETWainSession {
    void* Library = nullptr;
    void* EntryPoint = nullptr;
    void* ProxyWindow = nullptr;
};

// What the selected source reports, read as one block by the binding's capability query.
// The "not supported" values are AutoDiscardBlankPages -2, Filter 0, Highlight and Shadow -1.
struct TIETWainCapabilities {
    // Empties the lists and sets the defaults; the three feeding flags take multiImage.
    void Reset(bool multiImage);
    TIEDoubleList XResolution, YResolution, XScaling, YScaling;
    TIEIntegerList PixelType, BitDepth;
    double Gamma = 2.2;
    double PhysicalWidth = 0, PhysicalHeight = 0;
    bool FeederEnabled = false;
    TIEIntegerList Orientation;
    bool Indicators = true;
    double AcquireFrame[4] = {0, 0, 0, 0};  // left, top, right, bottom in the source's units
    bool FileTransfer = true;
    bool UseMemoryHandle = true;
    bool BufferedTransfer = false;          // wins over FileTransfer; both off: native transfer
    bool DuplexEnabled = false;
    bool AcquireFrameEnabled = false;
    bool DuplexSupported = false;
    TIEDoubleList Contrast, Brightness, Threshold, Rotation;
    bool UndefinedImageSize = false;
    TIEIntegerList StandardSize;
    bool AutoFeed = false;
    bool FeederLoaded = false, PaperDetectable = false;  // what the source's sensors tell
    bool AutoDeskew = false, AutoBorderDetection = false, AutoBright = false, AutoRotate = false;
    int32_t AutoDiscardBlankPages = -2;
    uint8_t Filter = 0;                      // the source's filter value plus 1
    double Highlight = -1.0, Shadow = -1.0;
};

// Identity records of the source list: the maker, the product family and the product name are
// 34-byte fields at these offsets.
constexpr size_t IETWainIdentitySize = 156;
constexpr size_t IETWainManufacturerOffset = 54;
constexpr size_t IETWainProductFamilyOffset = 88;
constexpr size_t IETWainProductNameOffset = 122;
constexpr size_t IETWainNameFieldSize = 34;

class TIETWainParams {
public:
    // multiImageOwner: the owner acquires many pages (feeder, duplex and automatic feeding on).
    // services: the owner's platform services, whose scanner binding it uses (none: no source).
    explicit TIETWainParams(void* owner, bool multiImageOwner = false,
                            std::shared_ptr<const TIEPlatformServices> services = nullptr);
    ~TIETWainParams();
    TIETWainParams(const TIETWainParams&) = delete;
    TIETWainParams& operator=(const TIETWainParams&) = delete;

    void SetDefaults();
    // Reads the installed sources once, until the next SetDefaults.
    void FillSourceList();
    // Asks the binding for the selected source's capabilities; the binding's answer.
    bool ReadCapabilities();
    // ReadCapabilities once, when not read yet; every capability getter calls it first.
    void FillCapabilities();

    int32_t GetSourceCount();
    std::string GetSourceName(int32_t index);  // empty past the end
    // The source's maker and product family as it reports them; empty past the end.
    std::string GetSourceManufacturer(int32_t index);
    std::string GetSourceProductFamily(int32_t index);
    int32_t SelectedSource() const { return fSelectedSource; }
    // Another index marks the capabilities unread and reads them at once.
    void SetSelectedSource(int32_t index);
    // Keeps the first 32 characters as the product name of the identity.
    void SetAppIdentityName(const std::string& name);

    TIEDoubleList& GetXResolution() { FillCapabilities(); return Capabilities.XResolution; }
    TIEDoubleList& GetYResolution() { FillCapabilities(); return Capabilities.YResolution; }
    TIEDoubleList& GetXScaling() { FillCapabilities(); return Capabilities.XScaling; }
    TIEDoubleList& GetYScaling() { FillCapabilities(); return Capabilities.YScaling; }
    TIEDoubleList& GetContrast() { FillCapabilities(); return Capabilities.Contrast; }
    TIEDoubleList& GetThreshold() { FillCapabilities(); return Capabilities.Threshold; }
    TIEDoubleList& GetRotation() { FillCapabilities(); return Capabilities.Rotation; }
    TIEDoubleList& GetBrightness() { FillCapabilities(); return Capabilities.Brightness; }
    TIEIntegerList& GetPixelType() { FillCapabilities(); return Capabilities.PixelType; }
    TIEIntegerList& GetBitDepth() { FillCapabilities(); return Capabilities.BitDepth; }
    TIEIntegerList& GetOrientation() { FillCapabilities(); return Capabilities.Orientation; }
    TIEIntegerList& GetStandardSize() { FillCapabilities(); return Capabilities.StandardSize; }
    bool GetDuplexSupported() { FillCapabilities(); return Capabilities.DuplexSupported; }
    bool GetFeederEnabled() { FillCapabilities(); return Capabilities.FeederEnabled; }
    bool GetAutoFeed() { FillCapabilities(); return Capabilities.AutoFeed; }
    bool GetAutoDeskew() { FillCapabilities(); return Capabilities.AutoDeskew; }
    bool GetAutoBorderDetection() { FillCapabilities(); return Capabilities.AutoBorderDetection; }
    bool GetAutoBright() { FillCapabilities(); return Capabilities.AutoBright; }
    bool GetAutoRotate() { FillCapabilities(); return Capabilities.AutoRotate; }
    int32_t GetAutoDiscardBlankPages() { FillCapabilities(); return Capabilities.AutoDiscardBlankPages; }
    uint8_t GetFilter() { FillCapabilities(); return Capabilities.Filter; }
    double GetHighlight() { FillCapabilities(); return Capabilities.Highlight; }
    double GetShadow() { FillCapabilities(); return Capabilities.Shadow; }
    bool GetDuplexEnabled() { FillCapabilities(); return Capabilities.DuplexEnabled; }
    bool GetAcquireFrameEnabled() { FillCapabilities(); return Capabilities.AcquireFrameEnabled; }
    bool GetIndicators() { FillCapabilities(); return Capabilities.Indicators; }
    double GetAcquireFrame(int32_t side);  // 0 left, 1 top, 2 right, 3 bottom; 0 otherwise
    bool GetUndefinedImageSize() const { return Capabilities.UndefinedImageSize; }

    void SetAutoFeed(bool value) { Capabilities.AutoFeed = value; }
    void SetAutoRotate(bool value) { Capabilities.AutoRotate = value; }
    void SetFileTransfer(bool value) { Capabilities.FileTransfer = value; }
    void SetBufferedTransfer(bool value) { Capabilities.BufferedTransfer = value; }
    bool GetFileTransfer() const { return Capabilities.FileTransfer; }
    bool GetUseMemoryHandle() const { return Capabilities.UseMemoryHandle; }
    bool GetBufferedTransfer() const { return Capabilities.BufferedTransfer; }
    // The transfer the binding uses: 2 buffered memory, 1 file, 0 native.
    int32_t TransferMode() const;

    void* Owner;
    void* OwnerWindow = nullptr;  // parents the source's dialogs; set by the window side
    bool ShowSourceUI = true;
    bool SourceSettingsOnly = false;
    std::vector<std::vector<uint8_t>> SourceList;  // identity records
    bool SourceListFilled = false;
    bool CapabilitiesRead = false;
    TIETWainCapabilities Capabilities;
    std::string AppVersionInfo, AppManufacturer, AppProductFamily, AppProductName;
    bool MinimalNegotiation = false;
    int16_t AppLanguage = -1;
    int16_t AppCountry = 1;
    TMemoryStream SourceCustomData;  // the source's own settings, fetched after a session
    TIETWainSession Session;
    int32_t LastError = 0;
    std::string LastErrorText;

private:
    std::string SourceField(int32_t index, size_t offset);

    bool fMultiImageOwner;
    std::shared_ptr<const TIEPlatformServices> fServices;
    int32_t fSelectedSource = 0;
};
