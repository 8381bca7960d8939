// Cameras and phones for the import, reached through libgphoto2 (PTP cameras, MTP phones, and
// folders read as a camera): the devices with unique names, the photo and video files below
// their "DCIM" and "PICTURES" folders, a file's bytes or preview, copying a file with progress
// and deleting it on the device.
//
// Devices are unchecked peers: names they report are cleaned before they name a file here
// (import/ImportNaming.h), and what they send is bounded.
#pragma once

#include "acquire/media/CameraDevice.h"
#include "import/ImportCopyEngine.h"
#include "import/ImportGathering.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct TIEPortableDevice {
    QString DeviceID;      // the port ("usb:001,004", "disk:/path")
    QString FriendlyName;  // unique in the list
    QString Description;
    QString Manufacturer;
    bool IsDrive = false;
};

struct TIEWPDObject {
    QString ObjectID;          // the folder on the device, "/" and the name as the device gives it
    QString Name;
    QString OriginalFileName;
    QString Path;              // folders from the device's top down to the object, joined by "/"
    bool IsFolder = false;
    int64_t Size = 0;
    TDateTime Date = 0;
    bool InDCIM = false;       // else found below "PICTURES"
};

// The cameras and phones attached now; false when they could not be asked.
using TCameraDetection = std::function<bool(std::vector<TCameraInfo>& cameras)>;

class TIEPortableDevices {
public:
    // detect lists the attached devices (the program hands in the system's, IEDetectCameras);
    // without it only the folders added below are listed.
    explicit TIEPortableDevices(TCameraDetection detect = {});
    ~TIEPortableDevices();

    // A folder listed as a device too (a card reader the desktop does not mount as a drive, or
    // a test's camera folder).
    void AddFolderDevice(const QString& folder, const QString& name);

    bool RefreshDevices();
    int32_t DeviceCount();
    TIEPortableDevice GetDevice(int32_t index);
    QString FindDeviceID(const QString& friendlyName);

    // Makes deviceID current (empty keeps the current one) and collects its files. goOn, when
    // given, is asked before each file and folder: once it answers false the walk stops with an
    // empty list and answers false. The device is used from one thread at a time: the walk may
    // run off the interface thread while nothing else uses this object.
    bool NavigateToFolder(const QString& deviceID, const std::function<bool()>& goOn = {});
    int32_t ObjectCount() const { return static_cast<int32_t>(objects_.size()); }
    TIEWPDObject GetObject(int32_t index) const;

    bool OpenDevice();
    void CloseDevice();
    bool IsOpen() const { return camera_.IsOpen(); }
    // The object's bytes (or its preview), at most maxBytes.
    bool ReadObjectToStream(const QString& objectID, QByteArray& data, bool thumbnail,
                            uint64_t maxBytes = 64ull << 20);
    // The object's bytes into an open file; progress gets the per cent.
    bool CopyObjectToFile(const QString& objectID, int fd, const TImportProgress& progress);
    bool DeleteObject(const QString& objectID);

    QString LastError;

private:
    bool OpenCurrent();
    // False once goOn stopped the walk.
    bool Collect(const std::string& folder, bool inPictures, bool inDCIM, int depth, const QString& path,
                 const std::function<bool()>& goOn);

    TCameraDetection detect_;
    std::vector<TIEPortableDevice> devices_;
    std::vector<TCameraInfo> infos_;  // parallel to devices_
    std::vector<std::pair<QString, QString>> folders_;
    bool loaded_ = false;
    QString current_;
    std::vector<TIEWPDObject> objects_;
    // Each object's folder and name as the device gave them, by ObjectID.
    QHash<QString, std::pair<std::string, std::string>> places_;
    TCameraDevice camera_;
};

// The cameras and phones the system sees attached.
bool IEDetectCameras(std::vector<TCameraInfo>& cameras);

// The files of the current device that an import takes: the choice's rules for "DCIM" and
// "PICTURES", the date range, names cleaned to safe file names.
void GatherDeviceFiles(const TIEPortableDevices& devices, const TImportExtensionLists& lists,
                       const TImportDateRange& range, TImportFileList& files);

// Files on an open device (TIEPortableDevices::OpenDevice): ObjectID names the file.
class TDeviceImportSource : public TImportSource {
public:
    explicit TDeviceImportSource(TIEPortableDevices& devices) : devices_(devices) {}
    bool IsDisk() const override { return false; }
    bool Exists(const TMCOject&) const override { return true; }
    bool CopyTo(const TMCOject& entry, int fd, const TImportWriter& write, uint64_t& written,
                const TImportProgress& progress, QString& error) override;
    bool SameContent(const TMCOject& entry, const QString& path) override;
    // Of the entry's size and bearing its date (the copy took it): reading the device again to
    // compare would cost as much as the copy the check is meant to spare.
    bool IsEarlierCopy(const TMCOject& entry, const QString& path) const override;
    bool IsOriginal(const TMCOject&, const QString&) const override { return false; }
    bool DeleteOriginal(const TMCOject& entry) override;

private:
    TIEPortableDevices& devices_;
};
