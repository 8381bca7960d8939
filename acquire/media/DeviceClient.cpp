/*
 * Puts scanners and cameras behind one device list and shows the connected device as a tree of
 * items with properties, thumbnails and transfers. An index into the list also tells the kind:
 * those below scanners_.size() are scanners, and the rest, less that size, index cameras_.
 * Connecting builds the tree, and calls that need a device connect the first one by themselves.
 * Camera files are read through camera_ and decoded in HandlePage, while scanner pages come from
 * an acquisition session; both hand the bitmap to OnAcquire or, without it, to the owner's hook.
 * While an event handler is set, watchers compare the devices and a folder camera's files at
 * intervals and report changes through Event.
 */
#include "acquire/media/DeviceClient.h"

#include "acquire/media/DeviceWatcher.h"
#include "platform/core/AsciiText.h"

#include "acquire/scanner/AcquireLog.h"
#include "acquire/scanner/SaneDevice.h"
#include "acquire/scanner/ScannerAcquisition.h"
#include "codecs/BMPCodec.h"
#include "codecs/JpegCodec.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "io/PlatformServices.h"
#include "io/TIETWainParams.h"
#include "platform/core/Errors.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// These are compared as plain text, in HandlePage for instance, so the braces and the lower case
// are part of the value.
const char* const WiaImgFmt_MEMORYBMP = "{b96b3caa-0728-11d3-9d7b-0000f81ef32e}";
const char* const WiaImgFmt_BMP = "{b96b3cab-0728-11d3-9d7b-0000f81ef32e}";
const char* const WiaImgFmt_JPEG = "{b96b3cae-0728-11d3-9d7b-0000f81ef32e}";
const char* const WiaImgFmt_PNG = "{b96b3caf-0728-11d3-9d7b-0000f81ef32e}";
const char* const WiaImgFmt_GIF = "{b96b3cb0-0728-11d3-9d7b-0000f81ef32e}";
const char* const WiaImgFmt_TIFF = "{b96b3cb1-0728-11d3-9d7b-0000f81ef32e}";

namespace {

// 256 MiB; TransferCamera fails on a larger file, while TransferToFile streams to disk and is not
// bound by this limit.
constexpr uint64_t kMaxCameraFileBytes = uint64_t(256) << 20;  // a camera file taken into memory
// 64 MiB, applied to the camera's preview as well as to the picture read in its place.
constexpr uint64_t kMaxThumbSource = uint64_t(64) << 20;  // a file decoded for its thumbnail
constexpr int32_t kThumbWidth = 160, kThumbHeight = 120;
constexpr int32_t TYMED_CALLBACK = 128;

// Takes what follows the last dot, in its own case: "a.tar.gz" gives "gz". A name without a dot
// and one ending in a dot both give an empty string.
std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Either the MIME type or the extension is enough, and the tests run in order, so when they
// disagree the earlier test wins: "image/png" with the name "a.jpg" gives JPEG. An empty result
// means an unknown format, which callers treat as a failure.
std::string FormatOf(const std::string& mime, const std::string& name)
{
    const std::string m = AsciiLower(mime), e = AsciiLower(Extension(name));
    if (m == "image/jpeg" || e == "jpg" || e == "jpeg")
        return WiaImgFmt_JPEG;
    if (m == "image/bmp" || m == "image/x-ms-bmp" || e == "bmp")
        return WiaImgFmt_BMP;
    if (m == "image/png" || e == "png")
        return WiaImgFmt_PNG;
    if (m == "image/tiff" || e == "tif" || e == "tiff")
        return WiaImgFmt_TIFF;
    if (m == "image/gif" || e == "gif")
        return WiaImgFmt_GIF;
    return {};
}

// The values a bitmap page gives its record.
void CopyBitmapValues(const TIOParamsVals& from, TIOParamsVals& to)
{
    // Only resolution, sample layout and size are carried over; the record's other fields keep
    // what they had.
    to.SetDpiX(from.DPIX);
    to.SetDpiY(from.DPIY);
    to.BITSPERSAMPLE = from.BITSPERSAMPLE;
    to.SAMPLESPERPIXEL = from.SAMPLESPERPIXEL;
    to.WIDTH = from.WIDTH;
    to.HEIGHT = from.HEIGHT;
}

// Walks the camera depth first, adding a folder's files before its subfolders; FindImage's order
// rests on this. A folder that cannot be listed stays in the tree without children.
void BuildFolder(TCameraDevice& camera, TIEWiaItem& node, const std::string& folder, int depth)
{
    std::vector<std::string> folders, files;
    // A camera's tree is shallow; a folder camera over a deep tree stops somewhere.
    if (depth > 16 || !camera.ListFolder(folder, folders, files))
        return;
    // The top is itself a slash, so it is emptied before joining: "/" and "DCIM" give "/DCIM" and
    // not "//DCIM".
    const std::string base = folder == "/" ? "" : folder;
    for (const std::string& name : files) {
        auto item = std::make_unique<TIEWiaItem>();
        item->ItemType = WiaItemTypeImage | WiaItemTypeFile;
        item->Folder = folder;
        item->Name = name;
        item->Parent = &node;
        node.Children.push_back(std::move(item));
    }
    for (const std::string& name : folders) {
        auto item = std::make_unique<TIEWiaItem>();
        item->ItemType = WiaItemTypeFolder;
        // A folder item holds its own full path here, whereas a file item holds the path of the
        // folder it lies in.
        item->Folder = base + "/" + name;
        item->Name = name;
        item->Parent = &node;
        // The children keep a raw pointer to this item. It stays good after the move below,
        // because only the owning pointer moves and the item keeps its place on the heap.
        BuildFolder(camera, *item, item->Folder, depth + 1);
        node.Children.push_back(std::move(item));
    }
}

// Searches depth first for an image not marked deleted. With last set, the children are tried from
// the end at each level: of three, 2, then 1, then 0. As files stand before subfolders, the
// forward search prefers a folder's own files and the backward one looks into its last subfolder
// first.
TIEWiaItem* FindImage(TIEWiaItem* item, bool last)
{
    if (item == nullptr)
        return nullptr;
    if (item->Is(WiaItemTypeImage) && !item->Is(WiaItemTypeDeleted))
        return item;
    if (!item->Is(WiaItemTypeFolder))
        return nullptr;
    const size_t n = item->Children.size();
    for (size_t i = 0; i < n; ++i)
        if (TIEWiaItem* found = FindImage(item->Children[last ? n - 1 - i : i].get(), last))
            return found;
    return nullptr;
}

// Appends to list without clearing it. The pointers belong to the tree and end with it, at the
// next ConnectTo.
void ListFiles(TIEWiaItem* item, std::vector<TIEWiaItem*>& list)
{
    if (item->Is(WiaItemTypeFile) && !item->Is(WiaItemTypeDeleted))
        list.push_back(item);
    for (const auto& child : item->Children)
        ListFiles(child.get(), list);
}

// The name a watcher knows a camera's file by.
std::string FileKey(const std::string& folder, const std::string& name)
{
    // Files at the top become "/a.jpg" and others "/DCIM/a.jpg". ListKeys also uses this to form
    // the path of a subfolder.
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Uses the same walk and depth limit as BuildFolder, so that its keys match those WatchItems takes
// from the tree; a difference between the two would look like files added or removed.
void ListKeys(TCameraDevice& camera, const std::string& folder, int depth, std::set<std::string>& keys)
{
    std::vector<std::string> folders, files;
    if (depth > 16 || !camera.ListFolder(folder, folders, files))
        return;
    for (const std::string& name : files)
        keys.insert(FileKey(folder, name));
    for (const std::string& name : folders)
        ListKeys(camera, FileKey(folder, name), depth + 1, keys);
}

constexpr std::chrono::seconds kWatchInterval{2};

// The cameras on their ports. The ports are cheap to list; the cameras are detected again
// only when they changed.
TDeviceWatcher::TLister CameraLister()
{
    struct TState {
        bool known = false;
        std::vector<std::string> ports;
        std::set<std::string> cameras;
    };
    // Copying a std::function copies its target, so the state sits behind a shared pointer and the
    // copies of the lister share one memory of the ports.
    auto state = std::make_shared<TState>();
    return [state](std::set<std::string>& names) {
        std::vector<std::string> ports;
        if (!IECameraPorts(ports))
            return false;
        // The first call detects the cameras whatever the ports are, since nothing is known yet.
        if (!state->known || ports != state->ports) {
            std::vector<TCameraInfo> list;
            // On failure the old ports stay recorded, so the next call still sees a difference and
            // detects again.
            if (!IECameraList(list, {}))
                return false;
            state->cameras.clear();
            // The port is part of the name, so two cameras of one model stay apart, and a camera
            // moved to another port counts as a change.
            for (const TCameraInfo& c : list)
                state->cameras.insert(c.Model + " on " + c.Port);
            state->ports = std::move(ports);
            state->known = true;
        }
        names = state->cameras;
        return true;
    };
}

}  // namespace

TIEWiaClient::TIEWiaClient(TVaruzIrIO* ioOwner) : ioOwner_(ioOwner), ownBitmap_(std::make_unique<TIEBitmap>()) {}

// An empty handler stops both watchers. Replacing one handler by another leaves them running,
// since they report through Event, which looks up OnEvent at that moment. The device watcher has
// to be made first, because WatchItems does nothing without it.
void TIEWiaClient::SetEventHandler(std::function<void(TIEWiaClient* sender)> handler)
{
    OnEvent = std::move(handler);
    if (!OnEvent) {
        itemWatch_.reset();
        deviceWatch_.reset();
        return;
    }
    if (!deviceWatch_)
        deviceWatch_ = std::make_unique<TDeviceWatcher>(
            CameraLister(), [this](const std::vector<std::string>&, const std::vector<std::string>&) { Event(1); },
            kWatchInterval);
    // The device list may have been cleared since the camera was connected.
    const size_t camera = static_cast<size_t>(connected_) - scanners_.size();
    // The subtraction above wraps round for a scanner or when nothing is connected, so the other
    // tests must hold before camera is used as an index. After ClearDevices the list is empty and
    // no watch starts.
    if (!itemWatch_ && root_ && connected_ >= 0 && !IsScanner() && camera < cameras_.size())
        WatchItems(cameras_[camera]);
}

TIEWiaClient::~TIEWiaClient() = default;

// The kinds sent here are 1 for a change in the devices, 2 for a file added and 3 for a file gone.
// The handler receives only the sender, so LastEvent has to be set before the call.
void TIEWiaClient::Event(int32_t kind)
{
    LastEvent = kind;
    if (OnEvent)
        OnEvent(this);
}

// Ends the previous watch in each case, then starts a new one only when an event handler has set
// up deviceWatch_ and the port begins with "disk:". Needs root_ already built.
void TIEWiaClient::WatchItems(const TCameraInfo& camera)
{
    itemWatch_.reset();
    // A camera on a port answers one user at a time: only a folder's pictures are watched.
    if (!deviceWatch_ || camera.Port.rfind("disk:", 0) != 0)
        return;
    // Each listing opens a device of its own instead of using camera_, which may serve only one
    // thread at a time.
    auto lister = [camera](std::set<std::string>& keys) {
        TCameraDevice device;
        if (!device.Open(camera))
            return false;
        ListKeys(device, "/", 0, keys);
        return true;
    };
    // One event goes out for each file, removals first: two files gone and three new ones give
    // kind 3 twice, then kind 2 three times.
    auto changed = [this](const std::vector<std::string>& added, const std::vector<std::string>& removed) {
        for (size_t i = 0; i < removed.size(); ++i)
            Event(3);
        for (size_t i = 0; i < added.size(); ++i)
            Event(2);
    };
    // The tree just built is where the watch starts.
    std::vector<TIEWiaItem*> items;
    ListFiles(root_.get(), items);
    std::set<std::string> start;
    for (const TIEWiaItem* item : items)
        start.insert(FileKey(item->Folder, item->Name));
    itemWatch_ = std::make_unique<TDeviceWatcher>(lister, changed, kWatchInterval, &start);
}

// Does nothing while no event handler is set, as neither watcher exists then.
void TIEWiaClient::PollDevicesNow()
{
    if (deviceWatch_)
        deviceWatch_->PollNow();
    if (itemWatch_)
        itemWatch_->PollNow();
}

// Forgetting the list makes the next GetDevicesInfo detect again and so include the new folder.
void TIEWiaClient::AddFolderCamera(const std::string& folder)
{
    folders_.push_back(folder);
    ClearDevices();
}

// The lists are emptied together because an index into devices_ is split by the size of scanners_.
// GetDevicesInfo also appends to scanners_ without clearing it, so names left here would shift the
// cameras.
void TIEWiaClient::ClearDevices()
{
    devices_.clear();
    cameras_.clear();
    scanners_.clear();
    listed_ = false;
}

// Asking for the count also tries to connect the first device. The second call matters when a
// device is connected but its list was cleared: it is made only to fill the list.
int32_t TIEWiaClient::GetDevicesInfoCount()
{
    if (connected_ < 0)
        ConnectFirst();
    if (!listed_)
        GetDevicesInfo(0);
    return static_cast<int32_t>(devices_.size());
}

// Detects the devices on the first call and answers from memory until ClearDevices. Scanners must
// be added before cameras, as the index alone tells them apart. A negative or too large index
// gives null, and a returned pointer lasts only until the list is cleared.
const TIEWiaDeviceInfo* TIEWiaClient::GetDevicesInfo(int32_t index)
{
    if (!listed_) {
        // Set before the detection, so that finding no device is remembered too and later calls do
        // not search again.
        listed_ = true;
        devices_.clear();
        std::vector<TSaneDeviceInfo> sane;
        IESaneListDevices(sane);
        for (const TSaneDeviceInfo& s : sane) {
            scanners_.push_back(s.Name);
            devices_.push_back(TIEWiaDeviceInfo{"sane:" + s.Name, s.Vendor + " " + s.Model, 0, "", s.Name, "local",
                                                s.Vendor});
        }
        IECameraList(cameras_, folders_);
        for (const TCameraInfo& c : cameras_)
            devices_.push_back(TIEWiaDeviceInfo{"gphoto2:" + c.Model + "@" + c.Port, c.Model, 1, "", c.Port, "local", ""});
    }
    return index >= 0 && static_cast<size_t>(index) < devices_.size() ? &devices_[static_cast<size_t>(index)] : nullptr;
}

// Keeps a device already connected, whichever it is; otherwise tries only the first in the list. A
// failure is not remembered, so the next call tries again.
bool TIEWiaClient::ConnectFirst()
{
    if (connected_ >= 0)
        return true;
    return GetDevicesInfo(0) != nullptr && ConnectTo(0);
}

bool TIEWiaClient::IsScanner() const
{
    return connected_ >= 0 && static_cast<size_t>(connected_) < scanners_.size();
}

// Lets go of the old device before looking at the new one, so a failure leaves nothing connected.
// Item pointers handed out earlier end with the old tree.
bool TIEWiaClient::ConnectTo(int32_t index)
{
    itemWatch_.reset();
    root_.reset();
    camera_.Close();
    connected_ = -1;
    // This call also fills scanners_ and cameras_ if needed, so it must come before their sizes
    // are used below.
    if (GetDevicesInfo(index) == nullptr)
        return false;
    root_ = std::make_unique<TIEWiaItem>();
    root_->ItemType = WiaItemTypeRoot | WiaItemTypeFolder;
    root_->Folder = "/";
    if (static_cast<size_t>(index) < scanners_.size()) {
        // One item: the page the scanner makes. Its document handling is the device's source.
        TSaneDevice device;
        std::string source;
        documentHandling_ = WIA_FLATBED;
        // A scanner that does not open here, or does not tell its source, is still connected and
        // counts as a flatbed.
        if (device.Open(scanners_[static_cast<size_t>(index)]) == 0 && device.GetString(SANE_NAME_SCAN_SOURCE, source)) {
            const std::string s = AsciiLower(source);
            // The text was put in lower case first: "ADF Duplex" matches "adf" and makes a feeder,
            // while "Flatbed" matches none of the three.
            if (s.find("adf") != std::string::npos || s.find("feeder") != std::string::npos ||
                s.find("document") != std::string::npos)
                documentHandling_ = WIA_FEEDER;
        }
        auto item = std::make_unique<TIEWiaItem>();
        item->ItemType = WiaItemTypeImage | WiaItemTypeFile;
        item->Name = "Scan";
        item->Parent = root_.get();
        root_->Children.push_back(std::move(item));
    } else {
        if (!camera_.Open(cameras_[static_cast<size_t>(index) - scanners_.size()])) {
            root_.reset();
            return false;
        }
        BuildFolder(camera_, *root_, "/", 0);
        // Comes after BuildFolder because the watch takes the files in root_ as its starting
        // point.
        WatchItems(cameras_[static_cast<size_t>(index) - scanners_.size()]);
    }
    // Set last, once the tree is complete, since connected_ is what other methods test for a
    // device.
    connected_ = index;
    return true;
}

bool TIEWiaClient::ShowDeviceDialog(void*, bool)
{
    ConnectFirst();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Properties

bool TIEWiaClient::GetDeviceProperty(uint32_t propId, TIEWiaValue& value)
{
    if (!ConnectFirst())
        return false;
    const TIEWiaDeviceInfo& d = devices_[static_cast<size_t>(connected_)];
    switch (propId) {
    case WIA_DIP_DEV_ID: value = d.ID; return true;
    case WIA_DIP_DEV_NAME: value = d.Name; return true;
    // The kind goes into the upper 16 bits, counted from one: a scanner, 0 in the list, gives
    // 65536 and a camera, 1, gives 131072.
    case WIA_DIP_DEV_TYPE: value = int32_t(d.Type + 1) << 16; return true;
    case WIA_DIP_DRIVER_VERSION: value = d.DriverVersion; return true;
    case WIA_DIP_PORT_NAME: value = d.PortName; return true;
    case WIA_DIP_SERVER_NAME: value = d.ServerName; return true;
    case WIA_DIP_VEND_DESC: value = d.VendorDesc; return true;
    case WIA_DPS_DOCUMENT_HANDLING_SELECT:
        if (!IsScanner())
            return false;
        value = documentHandling_;
        return true;
    case WIA_DPS_PAGES:
        if (!IsScanner())
            return false;
        value = pages_;
        return true;
    default: return false;
    }
}

bool TIEWiaClient::SetDeviceProperty(uint32_t propId, const TIEWiaValue& value)
{
    // Reduces the value to a whole number: 2.9 becomes 2 and the text "12 pages" becomes 12. Text
    // without a leading number, or another type of value, leaves 0.
    int32_t number = 0;
    if (const auto* i = std::get_if<int32_t>(&value))
        number = *i;
    else if (const auto* f = std::get_if<double>(&value))
        number = static_cast<int32_t>(*f);
    else if (const auto* s = std::get_if<std::string>(&value))
        number = std::atoi(s->c_str());
    return SetDevicePropertyInt(propId, number);
}

// Holds for scanners only. The values are kept in the client and take effect at the next
// TransferScanner.
bool TIEWiaClient::SetDevicePropertyInt(uint32_t propId, int32_t value)
{
    if (!ConnectFirst() || !IsScanner())
        return false;
    // At least one of the two bits must be present; a value with neither is refused and the
    // earlier choice stays.
    if (propId == WIA_DPS_DOCUMENT_HANDLING_SELECT && (value & (WIA_FEEDER | WIA_FLATBED)) != 0) {
        documentHandling_ = value;
        return true;
    }
    // Zero lifts the limit, since TransferScanner compares its count only when pages_ is above
    // zero.
    if (propId == WIA_DPS_PAGES && value >= 0) {
        pages_ = value;
        return true;
    }
    return false;
}

// Answers in stages, the cheapest first: fixed values for a scanner, then names taken from the
// tree, and only then what the camera must be asked for. A null item stands for the first image.
// When the result is false, value is left as it was.
bool TIEWiaClient::GetItemProperty(uint32_t propId, TIEWiaItem* item, TIEWiaValue& value)
{
    if (item == nullptr) {
        if (!ConnectFirst())
            return false;
        item = FirstImageItem();
    }
    if (item == nullptr)
        return false;
    if (IsScanner()) {
        if (propId == WIA_IPA_FORMAT)
            value = std::string(WiaImgFmt_MEMORYBMP);
        else if (propId == WIA_IPA_TYMED)
            value = TYMED_CALLBACK;
        else if (propId == WIA_IPA_ITEM_NAME)
            value = item->Name;
        else
            return false;
        return true;
    }
    if (!item->Is(WiaItemTypeFile)) {
        if (propId != WIA_IPA_ITEM_NAME && propId != WIA_IPA_FULL_ITEM_NAME)
            return false;
        value = propId == WIA_IPA_ITEM_NAME ? item->Name : item->Folder;
        return true;
    }
    const std::string ext = Extension(item->Name);
    switch (propId) {
    case WIA_IPA_ITEM_NAME:
        // Takes off the extension and its dot: "IMG_01.JPG" has 10 characters, less 3 and 1 leaves
        // "IMG_01".
        value = ext.empty() ? item->Name : item->Name.substr(0, item->Name.size() - ext.size() - 1);
        return true;
    case WIA_IPA_FILENAME_EXTENSION: value = ext; return true;
    case WIA_IPA_FULL_ITEM_NAME: value = (item->Folder == "/" ? "" : item->Folder) + "/" + item->Name; return true;
    case WIA_IPA_TYMED: value = TYMED_CALLBACK; return true;
    default: break;
    }
    TCameraFileDetails details;
    // Properties from here on need the camera to answer, even a thumbnail that was made before.
    if (!camera_.Details(item->Folder, item->Name, details))
        return false;
    switch (propId) {
    // The property is a 32-bit number, so a larger file reports 2147483647 instead of wrapping to
    // a negative size.
    case WIA_IPA_ITEM_SIZE: value = static_cast<int32_t>(std::min<uint64_t>(details.Size, INT32_MAX)); return true;
    case WIA_IPA_FORMAT: {
        const std::string format = FormatOf(details.MimeType, item->Name);
        if (format.empty())
            return false;
        value = format;
        return true;
    }
    case WIA_IPA_ITEM_TIME: {
        // Zero stands for an unknown time, so no time is given rather than the start of 1970.
        if (details.Modified == 0)
            return false;
        const auto when = static_cast<std::time_t>(details.Modified);
        // struct tm counts years from 1900 and months from 0, hence the additions below: a tm_mon
        // of 2 is written as 3 for March. The weekday goes out as it is, with 0 for Sunday, and
        // the time is local.
        std::tm t{};
        if (localtime_r(&when, &t) == nullptr)
            return false;
        // Year, month, day of the week, day, hour, minute, second, milliseconds: each with a comma.
        value = std::to_string(t.tm_year + 1900) + "," + std::to_string(t.tm_mon + 1) + "," + std::to_string(t.tm_wday) +
                "," + std::to_string(t.tm_mday) + "," + std::to_string(t.tm_hour) + "," + std::to_string(t.tm_min) + "," +
                std::to_string(t.tm_sec) + ",0,";
        return true;
    }
    case WIA_IPC_THUMBNAIL:
    case WIA_IPC_THUMB_WIDTH:
    case WIA_IPC_THUMB_HEIGHT: {
        if (!item->ThumbnailMade) {
            // Set before the work, so a failed attempt is not repeated: later requests find
            // Thumbnail empty and return false without reading the picture again.
            item->ThumbnailMade = true;
            if (FormatOf(details.MimeType, item->Name).empty())
                return false;
            std::string data;
            // The camera's own preview, else the picture itself when it is not too big.
            if (!camera_.Read(item->Folder, item->Name, true, data, kMaxThumbSource) &&
                !camera_.Read(item->Folder, item->Name, false, data, kMaxThumbSource))
                return false;
            TIEBitmap picture;
            TVaruzIrIO io(&picture);
            TCustomMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
            io.LoadFromStream(stream);
            if (io.Aborting || picture.Width() < 1 || picture.Height() < 1)
                return false;
            // The thumbnail is made in 24 bits and its rows are copied at three bytes a pixel, so
            // the source is brought to that format first.
            if (picture.PixelFormat() != ie24BGR)
                picture.SetPixelFormat(ie24BGR);
            // The smallest ratio keeps the shape within 160 by 120, and 1.0 keeps small pictures
            // from growing. For 1280 by 720 the ratios are 0.125 and about 0.167, so 0.125 gives
            // 160 by 90.
            const double scale = std::min({1.0, double(kThumbWidth) / picture.Width(), double(kThumbHeight) / picture.Height()});
            const int32_t w = std::max(1, static_cast<int32_t>(picture.Width() * scale));
            // A long strip would round down to nothing: 4000 by 10 scales by 0.04 to a height of
            // 0.4, which is raised to 1.
            const int32_t h = std::max(1, static_cast<int32_t>(picture.Height() * scale));
            TIEBitmap thumb;
            if (!thumb.Allocate(w, h, ie24BGR))
                return false;
            ResampleTwoPass(&picture, &thumb, rfTriangle);
            // Rows are padded to a multiple of four bytes: a width of 50 needs 150 bytes and takes
            // 152.
            const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
            item->Thumbnail.assign(stride * h, 0);
            // Rows are stored bottom up, so the top row goes to the end of the data;
            // GetItemThumbnail turns them back.
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(item->Thumbnail.data() + size_t(h - 1 - y) * stride, thumb.Scanline(y), size_t(w) * 3);
            item->ThumbWidth = w;
            item->ThumbHeight = h;
        }
        // Catches an earlier attempt that failed, as ThumbnailMade is set in that case too.
        if (item->Thumbnail.empty())
            return false;
        if (propId == WIA_IPC_THUMBNAIL)
            value = item->Thumbnail;
        else
            value = propId == WIA_IPC_THUMB_WIDTH ? item->ThumbWidth : item->ThumbHeight;
        return true;
    }
    default: return false;
    }
}

bool TIEWiaClient::SetItemProperty(uint32_t propId, const TIEWiaValue& value, TIEWiaItem* item)
{
    // The text is not looked at and nothing is stored; the result only says whether there is an
    // item. Unlike SetItemPropertyInt, this does not connect a device, so a null item gives false
    // while none is connected.
    if (propId == WIA_IPA_FORMAT && std::holds_alternative<std::string>(value))
        return (item != nullptr || FirstImageItem() != nullptr);  // the devices keep their own format
    if (const auto* i = std::get_if<int32_t>(&value))
        return SetItemPropertyInt(propId, *i, item);
    return false;
}

bool TIEWiaClient::SetItemPropertyInt(uint32_t propId, int32_t value, TIEWiaItem* item)
{
    // The order matters: the tree that FirstImageItem searches exists only after ConnectFirst has
    // succeeded.
    if (item == nullptr && (!ConnectFirst() || (item = FirstImageItem()) == nullptr))
        return false;
    // One page a callback or several: both are how these devices deliver.
    return propId == WIA_IPA_TYMED && (value == TYMED_CALLBACK || value == 512);
}

// ---------------------------------------------------------------------------------------------
// Items

TIEWiaItem* TIEWiaClient::FirstImageItem() const
{
    return FindImage(root_.get(), false);
}

TIEWiaItem* TIEWiaClient::LastImageItem() const
{
    return FindImage(root_.get(), true);
}

// Adds to what list already holds. A connected scanner gives its single "Scan" item.
void TIEWiaClient::FillItemList(std::vector<TIEWiaItem*>& list)
{
    if (!ConnectFirst() || !root_)
        return;
    ListFiles(root_.get(), list);
}

// Fetches the data and both sizes through GetItemProperty; the first request makes the thumbnail
// and the other two reuse it. There is no result to test: on a failure to get them the bitmap is
// left as it was.
void TIEWiaClient::GetItemThumbnail(TIEWiaItem* item, TIEBitmap* bitmap)
{
    if (item == nullptr || bitmap == nullptr)
        return;
    TIEWiaValue data, width, height;
    if (!GetItemProperty(WIA_IPC_THUMBNAIL, item, data) || !GetItemProperty(WIA_IPC_THUMB_WIDTH, item, width) ||
        !GetItemProperty(WIA_IPC_THUMB_HEIGHT, item, height))
        return;
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&data);
    const auto* w = std::get_if<int32_t>(&width);
    const auto* h = std::get_if<int32_t>(&height);
    if (bytes == nullptr || w == nullptr || h == nullptr || *w <= 0 || *h <= 0)
        return;
    // Must follow the same padding as the code that made the thumbnail, or the rows would be read
    // askew.
    const size_t stride = (size_t(*w) * 3 + 3) & ~size_t(3);
    // Data shorter than the sizes say leaves the bitmap alone rather than reading past it.
    if (bytes->size() < stride * size_t(*h) || !bitmap->Allocate(*w, *h, ie24BGR))
        return;
    // The data is bottom up: with a height of 120 its row 0 becomes scanline 119.
    for (int32_t y = 0; y < *h; ++y)
        std::memcpy(bitmap->Scanline(*h - 1 - y), bytes->data() + size_t(y) * stride, size_t(*w) * 3);
}

// The item is marked and not taken out of the tree, so pointers held by callers stay good; the
// searches and lists skip it by the mark.
bool TIEWiaClient::DeleteItem(TIEWiaItem* item)
{
    if (item == nullptr || IsScanner() || !item->Is(WiaItemTypeFile) || !camera_.Delete(item->Folder, item->Name))
        return false;
    item->ItemType |= WiaItemTypeDeleted;
    // The deletion is announced just below, so the watcher is told to drop the file, under the
    // same key its own listing uses.
    if (itemWatch_)
        itemWatch_->Forget(FileKey(item->Folder, item->Name));
    Event(3);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Transfers

bool TIEWiaClient::HandlePage(const std::string& format, const std::string& data)
{
    // The caller's bitmap is filled when one is set, otherwise the client's own, which the next
    // page overwrites.
    TIEBitmap* target = ReceivingBitmap != nullptr ? ReceivingBitmap : ownBitmap_.get();
    TCustomMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
    TIOParamsVals params;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    const bool jpeg = format == WiaImgFmt_JPEG;
    // A page of another format decodes to nothing: it is a failed page, not an empty one.
    if (!jpeg && format != WiaImgFmt_BMP && format != WiaImgFmt_MEMORYBMP)
        return false;
    // Clears out the previous page before decoding. It comes after the format test, so a refused
    // format leaves the bitmap untouched.
    target->Allocate(1, 1, ie24BGR);
    if (jpeg) {
        DecodeJpegFromStream(&stream, nullptr, target, params, progress, false, false, true, false, false, false);
    } else {
        std::unique_ptr<TIEMask> alpha;
        ReadBmpStream(stream, target, static_cast<int32_t>(data.size()), params, progress, false,
                      format == WiaImgFmt_MEMORYBMP, alpha, true);
    }
    // The flag is raised through progress during decoding; such a page is not handed on, and DpiX
    // and DpiY keep their earlier values.
    if (aborted)
        return false;
    DpiX = params.DPIX;
    DpiY = params.DPIY;
    // The handler may point this at the record it wants filled, which is why the values are copied
    // only after it returns. OnAcquire, when set, takes the place of the owner's hook.
    TIOParamsVals* record = nullptr;
    if (OnAcquire)
        OnAcquire(target, record);
    else if (ioOwner_ != nullptr)
        ioOwner_->AcquireBitmapHook(target, record);
    if (record != nullptr) {
        if (jpeg)
            record->Assign(params);
        else
            CopyBitmapValues(params, *record);
    }
    return true;
}

bool TIEWiaClient::TransferCamera(TIEWiaItem* item)
{
    if (item == nullptr)
        item = FirstImageItem();
    if (item == nullptr || !item->Is(WiaItemTypeFile))
        return false;
    TCameraFileDetails details;
    // The result is not needed: without a MIME type, FormatOf can still go by the extension in the
    // name.
    camera_.Details(item->Folder, item->Name, details);
    std::string data;
    const bool read = camera_.Read(item->Folder, item->Name, false, data, kMaxCameraFileBytes, [this](uint64_t done, uint64_t total) {
        // Without a handler or a known total the transfer simply goes on; the total is tested
        // before the division. 50 bytes of 200 report 25, and a false answer stops the reading.
        return !OnProgress || total == 0 || OnProgress(static_cast<int32_t>(done * 100 / total));
    });
    if (!read)
        return false;
    const bool ok = HandlePage(FormatOf(details.MimeType, item->Name), data);
    // Sent whether or not the page decoded; the answer is ignored, as nothing is left to stop.
    if (OnProgress)
        OnProgress(100);
    return ok;
}

// Runs a session of its own for each transfer and passes its pages on as they come. The callbacks
// refer to this method's locals, so the session must be over when it returns.
bool TIEWiaClient::TransferScanner(bool multiPage)
{
    // The scanner session over the same device: pages come to this thread as they are scanned.
    const size_t index = static_cast<size_t>(connected_);
    auto scanner = std::make_shared<TIEPlatformServices>();
    IEAddScannerLayer(*scanner);
    TIETWainParams tw(nullptr, true, scanner);
    tw.FillSourceList();
    // The position in the client's list is used directly in the session's, so both must hold the
    // scanners in the same order.
    if (index >= tw.SourceList.size())
        return false;
    tw.SetSelectedSource(static_cast<int32_t>(index));
    // A transfer shows no window: the device's own dialog is ShowDeviceDialog's.
    tw.ShowSourceUI = false;
    tw.FillCapabilities();
    tw.SetFileTransfer(false);
    tw.SetBufferedTransfer(true);
    // The feeder is used only when several pages are asked for and the device is set to it; a
    // single page is taken without it.
    tw.Capabilities.FeederEnabled = multiPage && (documentHandling_ & WIA_FEEDER) != 0;
    std::atomic<bool> aborting{false};
    bool failed = false;
    int32_t count = 0;
    TIETWainAcquireRequest request;
    request.Params = &tw;
    request.Aborting = &aborting;
    request.OnProgress = [this, &aborting](int32_t percent) {
        if (OnProgress && !OnProgress(percent))
            aborting = true;
    };
    request.Page = [&](TIEBitmap* page, const TIOParamsVals& values, TIOParamsVals*& params) {
        // A feeder set for a number of pages stops at that number.
        if (failed || (pages_ > 0 && count >= pages_))
            return;
        ++count;
        DpiX = values.DPIX;
        DpiY = values.DPIY;
        TIEBitmap* target = ReceivingBitmap != nullptr ? ReceivingBitmap : page;
        // Without a receiving bitmap the target is the page itself and needs no copy.
        if (target != page)
            target->Assign(page);
        if (OnAcquire)
            OnAcquire(target, params);
        else if (ioOwner_ != nullptr)
            ioOwner_->AcquireBitmapHook(target, params);
        // With pages_ at 2, the second page is delivered and then the session is asked to stop; a
        // third that still arrives is dropped by the test at the top.
        if (pages_ > 0 && count >= pages_)
            aborting = true;
        if (OnProgress && !OnProgress(100))
            aborting = true;
    };
    const bool ok = IERunScannerAcquisition(request);
    // A session that ends well but brought no page counts as a failed transfer.
    return ok && count > 0;
}

// For a scanner item is not used, and for a camera multiPage is not. The result is set only when
// the transfer runs to its end, so one that is cut short by an exception cannot report success.
bool TIEWiaClient::Transfer(TIEWiaItem* item, bool multiPage)
{
    if (!ConnectFirst())
        return false;
    bool ok = false;
    GuardHandler(lcAcquire(), "device transfer", [&] { ok = IsScanner() ? TransferScanner(multiPage) : TransferCamera(item); });
    return ok;
}

bool TIEWiaClient::TransferToFile(TIEWiaItem* item, const std::string& fileName,
                                  const std::function<bool(int32_t)>& progress)
{
    if (!ConnectFirst() || IsScanner() || item == nullptr || !item->Is(WiaItemTypeFile) || fileName.empty())
        return false;
    // A file that may not be replaced ends the transfer before it starts.
    struct stat st {};
    // lstat looks at the link and not at what it points to, so a symbolic link is refused like a
    // folder. A name that does not exist yet passes.
    if (lstat(fileName.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || access(fileName.c_str(), W_OK) != 0))
        return false;
    // Into a new file beside the target, which replaces it only when complete: a failed
    // transfer leaves the file that was there.
    std::filesystem::path temp;
    const int fd = TSafeFileStream::CreateTemp(std::filesystem::path(fileName).parent_path(), temp);
    if (fd < 0)
        return false;
    bool ok = camera_.ReadToFile(item->Folder, item->Name, fd, [&](uint64_t done, uint64_t total) {
        return !progress || total == 0 || progress(static_cast<int32_t>(done * 100 / total));
    });
    // The data is flushed before the rename, so the new name does not appear ahead of its
    // contents. The calls stand before "&& ok" so that they run after a failed read too; the other
    // way round, the descriptor would stay open.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), fileName.c_str()) == 0;
    // After a successful rename the temporary name is gone, so it is removed only on failure.
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// Installs the factory through which the services make a client; each call gives the caller a new
// one of its own, tied to the owner passed in.
void IEAddDeviceClient(TIEPlatformServices& services)
{
    services.CreateWia = [](TVaruzIrIO* owner) -> std::unique_ptr<TIEWia> { return std::make_unique<TIEWiaClient>(owner); };
}
