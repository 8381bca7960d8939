/*
 * Caches what the scanner binding reports, so the source list and the capabilities are fetched on
 * first use and then answered from memory. SourceListFilled and CapabilitiesRead guard the two
 * caches: SetDefaults clears both, while choosing another source clears only the second. Each flag
 * is set even when the hook is empty or reports failure, so the getters do not repeat a failed
 * query until the flag is cleared. The binding calls share one Session, which the destructor hands
 * over for release.
 */
#include "io/TIETWainParams.h"

#include "io/PlatformServices.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

void TIETWainCapabilities::Reset(bool multiImage)
{
    for (TIEDoubleList* list : {&XResolution, &YResolution, &XScaling, &YScaling, &Contrast, &Brightness, &Threshold,
                                &Rotation})
        list->Clear();
    for (TIEIntegerList* list : {&PixelType, &BitDepth, &Orientation, &StandardSize})
        list->Clear();
    Gamma = 2.2;
    PhysicalWidth = PhysicalHeight = 0;
    FeederEnabled = multiImage;
    Indicators = true;
    std::fill(std::begin(AcquireFrame), std::end(AcquireFrame), 0.0);
    FileTransfer = true;
    UseMemoryHandle = true;
    BufferedTransfer = false;
    DuplexEnabled = multiImage;
    AcquireFrameEnabled = false;
    DuplexSupported = false;
    UndefinedImageSize = false;
    AutoFeed = multiImage;
    FeederLoaded = PaperDetectable = false;
    AutoDeskew = AutoBorderDetection = AutoBright = AutoRotate = false;
    AutoDiscardBlankPages = -2;
    Filter = 0;
    Highlight = Shadow = -1.0;
}

TIETWainParams::TIETWainParams(void* owner, bool multiImageOwner, std::shared_ptr<const TIEPlatformServices> services)
    : Owner(owner), fMultiImageOwner(multiImageOwner), fServices(std::move(services))
{
    SetDefaults();
}

TIETWainParams::~TIETWainParams()
{
    // Runs while Session still holds the handles.
    if (const TIETWainHooks& binding = IEServicesOrNone(fServices).TWain; binding.FreeResources)
        binding.FreeResources(&Session, OwnerWindow);
    SetDefaults();
}

// Leaves Session, OwnerWindow and the services untouched, so a reset does not lose the binding's
// handles.
void TIETWainParams::SetDefaults()
{
    SourceList.clear();
    ShowSourceUI = true;
    SourceSettingsOnly = false;
    fSelectedSource = 0;
    SourceListFilled = false;
    CapabilitiesRead = false;
    Capabilities.Reset(fMultiImageOwner);
    AppVersionInfo.clear();
    AppManufacturer.clear();
    AppProductFamily.clear();
    AppProductName.clear();
    MinimalNegotiation = false;
    AppLanguage = -1;
    AppCountry = 1;
    SourceCustomData.Clear();
    LastError = 0;
    LastErrorText.clear();
}

void TIETWainParams::FillSourceList()
{
    if (SourceListFilled)
        return;
    SourceList.clear();
    if (const TIETWainHooks& binding = IEServicesOrNone(fServices).TWain; binding.GetSourceList)
        binding.GetSourceList(SourceList, &Session, OwnerWindow);
    SourceListFilled = true;
}

bool TIETWainParams::ReadCapabilities()
{
    const TIETWainHooks& binding = IEServicesOrNone(fServices).TWain;
    // An empty hook ends the expression with false, and Capabilities then keeps its earlier
    // values.
    const bool result = binding.GetCapabilities && binding.GetCapabilities(*this, &Capabilities, OwnerWindow, &Session);
    CapabilitiesRead = true;
    return result;
}

void TIETWainParams::FillCapabilities()
{
    if (!CapabilitiesRead)
        ReadCapabilities();
}

int32_t TIETWainParams::GetSourceCount()
{
    FillSourceList();
    return static_cast<int32_t>(SourceList.size());
}

std::string TIETWainParams::SourceField(int32_t index, size_t offset)
{
    FillSourceList();
    if (index < 0 || static_cast<size_t>(index) >= SourceList.size())
        return {};
    const std::vector<uint8_t>& identity = SourceList[static_cast<size_t>(index)];
    // The whole field must lie inside the record: the product name needs 122 + 34 = 156 bytes, so
    // a record of 155 gives an empty name.
    if (identity.size() < offset + IETWainNameFieldSize)
        return {};
    const char* field = reinterpret_cast<const char*>(identity.data() + offset);
    // The field is zero-terminated when the name is shorter than it; a full field has no zero.
    return std::string(field, strnlen(field, IETWainNameFieldSize));
}

std::string TIETWainParams::GetSourceName(int32_t index)
{
    return SourceField(index, IETWainProductNameOffset);
}

std::string TIETWainParams::GetSourceManufacturer(int32_t index)
{
    return SourceField(index, IETWainManufacturerOffset);
}

std::string TIETWainParams::GetSourceProductFamily(int32_t index)
{
    return SourceField(index, IETWainProductFamilyOffset);
}

void TIETWainParams::SetSelectedSource(int32_t index)
{
    if (index == fSelectedSource)
        return;
    // Stored before the read because the binding receives this object and can ask it for the
    // selection.
    fSelectedSource = index;
    CapabilitiesRead = false;
    FillCapabilities();
}

void TIETWainParams::SetAppIdentityName(const std::string& name)
{
    AppProductName = name.substr(0, std::min<size_t>(name.size(), 32));
}

double TIETWainParams::GetAcquireFrame(int32_t side)
{
    FillCapabilities();
    // Side 4 gives 0.0 instead of reading past the array.
    return side >= 0 && side < 4 ? Capabilities.AcquireFrame[side] : 0.0;
}

int32_t TIETWainParams::TransferMode() const
{
    // Buffered transfer wins without FileTransfer being cleared: the defaults give 1, and turning
    // on BufferedTransfer or MinimalNegotiation gives 2. The flags are taken as they stand, with
    // no capability read.
    if (Capabilities.BufferedTransfer || MinimalNegotiation)
        return 2;
    return Capabilities.FileTransfer ? 1 : 0;
}
