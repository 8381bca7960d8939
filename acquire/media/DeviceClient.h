// The scanner and camera client: the devices of this machine (scanners through the SANE
// layer, cameras through libgphoto2), the item tree of the connected one, item and device
// properties under their image-acquisition property ids, transfers into pages or into files,
// item thumbnails and deleting items.
//
// A scanner's pages come through the scanner session, off the calling thread (see
// ScannerAcquisition.h); a camera's files are read in the calling thread.
#pragma once

#include "acquire/media/CameraDevice.h"
#include "io/IEAcquireHooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDeviceWatcher;
class TIEBitmap;
class TIOParamsVals;
class TVaruzIrIO;
struct TIEPlatformServices;

// Device properties
constexpr uint32_t WIA_DIP_DEV_ID = 2;
constexpr uint32_t WIA_DIP_VEND_DESC = 3;
constexpr uint32_t WIA_DIP_DEV_TYPE = 5;
constexpr uint32_t WIA_DIP_PORT_NAME = 6;
constexpr uint32_t WIA_DIP_DEV_NAME = 7;
constexpr uint32_t WIA_DIP_SERVER_NAME = 8;
constexpr uint32_t WIA_DIP_DRIVER_VERSION = 15;
constexpr int32_t WIA_FLATBED = 2;
// Item properties
constexpr uint32_t WIA_IPA_ITEM_NAME = 4098;
constexpr uint32_t WIA_IPA_FULL_ITEM_NAME = 4099;
constexpr uint32_t WIA_IPA_ITEM_TIME = 4100;
constexpr uint32_t WIA_IPA_FORMAT = 4106;
constexpr uint32_t WIA_IPA_TYMED = 4108;
constexpr uint32_t WIA_IPA_ITEM_SIZE = 4116;
constexpr uint32_t WIA_IPA_FILENAME_EXTENSION = 4123;
constexpr uint32_t WIA_IPC_THUMBNAIL = 5122;
constexpr uint32_t WIA_IPC_THUMB_WIDTH = 5123;
constexpr uint32_t WIA_IPC_THUMB_HEIGHT = 5124;
// Item type flags
constexpr uint32_t WiaItemTypeImage = 0x1;
constexpr uint32_t WiaItemTypeFile = 0x2;
constexpr uint32_t WiaItemTypeFolder = 0x4;
constexpr uint32_t WiaItemTypeRoot = 0x8;
constexpr uint32_t WiaItemTypeDeleted = 0x80;
// Formats, as the GUID texts the properties carry
extern const char* const WiaImgFmt_MEMORYBMP;
extern const char* const WiaImgFmt_BMP;
extern const char* const WiaImgFmt_JPEG;
extern const char* const WiaImgFmt_PNG;
extern const char* const WiaImgFmt_TIFF;
extern const char* const WiaImgFmt_GIF;

struct TIEWiaDeviceInfo {
    std::string ID;
    std::string Name;
    int32_t Type = 0;  // 0 scanner, 1 camera, 2 video
    std::string DriverVersion;
    std::string PortName;
    std::string ServerName;
    std::string VendorDesc;
};

// A node of the connected device's tree; owns its children.
class TIEWiaItem {
public:
    uint32_t ItemType = 0;  // WiaItemType flags
    std::string Folder;     // on a camera: the folder and the file's name
    std::string Name;
    TIEWiaItem* Parent = nullptr;
    std::vector<std::unique_ptr<TIEWiaItem>> Children;
    bool Is(uint32_t flag) const { return (ItemType & flag) != 0; }
    // The thumbnail property, made once: rows of blue-green-red, bottom-up, each padded to 4 bytes.
    bool ThumbnailMade = false;
    std::vector<uint8_t> Thumbnail;
    int32_t ThumbWidth = 0, ThumbHeight = 0;
};

class TIEWiaClient : public TIEWia {
public:
    explicit TIEWiaClient(TVaruzIrIO* ioOwner = nullptr);
    ~TIEWiaClient() override;

    // Folders read as cameras besides the connected ones (a card's folder, say). Empties the list.
    void AddFolderCamera(const std::string& folder);

    int32_t GetDevicesInfoCount();
    const TIEWiaDeviceInfo* GetDevicesInfo(int32_t index);
    void ClearDevices();
    bool ConnectTo(int32_t index);
    int32_t ConnectedIndex() const { return connected_; }
    TIEWiaItem* Root() const { return root_.get(); }
    // No device here has a dialog of its own: false.
    bool ShowDeviceDialog(void* parentWindow, bool commonUI);

    bool GetDeviceProperty(uint32_t propId, TIEWiaValue& value) override;
    bool SetDeviceProperty(uint32_t propId, const TIEWiaValue& value);
    bool SetDevicePropertyInt(uint32_t propId, int32_t value) override;
    // item nullptr: the first image item.
    bool GetItemProperty(uint32_t propId, TIEWiaItem* item, TIEWiaValue& value);
    bool SetItemProperty(uint32_t propId, const TIEWiaValue& value, TIEWiaItem* item);
    bool SetItemPropertyInt(uint32_t propId, int32_t value, TIEWiaItem* item);

    // Every file item not deleted, depth first, a parent before its children.
    void FillItemList(std::vector<TIEWiaItem*>& list);
    // The item's thumbnail into bitmap (24-bit); the bitmap stays as it was when there is none.
    void GetItemThumbnail(TIEWiaItem* item, TIEBitmap* bitmap);
    bool DeleteItem(TIEWiaItem* item);
    bool Transfer(TIEWiaItem* item, bool multiPage) override;
    // The item's bytes into fileName; an existing file is replaced only once the transfer is
    // complete. progress(percent) returning false stops it.
    bool TransferToFile(TIEWiaItem* item, const std::string& fileName, const std::function<bool(int32_t)>& progress);

    TIEWiaItem* FirstImageItem() const;
    TIEWiaItem* LastImageItem() const;
    // Kind of the last device event: 0 none, 1 tree updated (a camera came or went), 2 item
    // created, 3 item deleted (a picture came or went on the connected folder camera, or the
    // client deleted one). OnEvent hears each once the kind is recorded, on the thread that
    // made the client.
    int32_t LastEvent = 0;
    std::function<void(TIEWiaClient* sender)> OnEvent;
    // Sets OnEvent and, while it is set, watches the devices from a thread of their own every
    // two seconds (a client nobody listens to watches nothing).
    void SetEventHandler(std::function<void(TIEWiaClient* sender)> handler);
    // Looks for device events at once.
    void PollDevicesNow();

private:
    void Event(int32_t kind);
    void WatchItems(const TCameraInfo& camera);
    bool ConnectFirst();
    bool IsScanner() const;
    bool TransferCamera(TIEWiaItem* item);
    bool TransferScanner(bool multiPage);
    // One page's bytes of the given format into the receiving bitmap and the callback; false
    // when it does not decode.
    bool HandlePage(const std::string& format, const std::string& data);

    TVaruzIrIO* ioOwner_;
    std::vector<std::string> folders_;
    std::vector<TIEWiaDeviceInfo> devices_;
    std::vector<TCameraInfo> cameras_;  // one per camera device, in device order after the scanners
    std::vector<std::string> scanners_; // SANE names of the scanner devices
    bool listed_ = false;
    int32_t connected_ = -1;
    std::unique_ptr<TIEWiaItem> root_;
    TCameraDevice camera_;
    std::unique_ptr<TIEBitmap> ownBitmap_;
    int32_t documentHandling_ = WIA_FLATBED;
    int32_t pages_ = 1;
    // Last: they stop before the rest goes.
    std::unique_ptr<TDeviceWatcher> deviceWatch_;
    std::unique_ptr<TDeviceWatcher> itemWatch_;
};

// Makes the client the one that the image I/O and multi-image components given services create.
void IEAddDeviceClient(TIEPlatformServices& services);
