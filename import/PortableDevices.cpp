/*
 * Lists attached cameras and added folders as devices, walks one for its pictures and hands the
 * files on to the import. RefreshDevices fills devices_ and infos_ in step, so an index into one
 * fits the other. NavigateToFolder then opens the chosen device and has Collect fill objects_, for
 * GatherDeviceFiles to filter, and places_, which turns an ObjectID back into the folder and name
 * the camera is asked for. Reading, copying and deleting need an ObjectID from the latest walk and
 * an open device; a refresh or a new walk drops the earlier IDs.
 */
#include "import/PortableDevices.h"
#include "platform/qt/FileNameBytes.h"

#include "import/ImportLog.h"
#include "import/ImportNaming.h"
#include "shell/FileHelpers.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sys/stat.h>

namespace {

// Dates before 1985 are a camera's unset clock.
constexpr int64_t kFirstValidDate = 473385600;  // 1985-01-01 UTC

// Only a is folded to upper case, so b must be given in upper case: "dcim" and "Dcim" both match
// "DCIM".
bool SameName(const std::string& a, const char* b)
{
    return QString::fromStdString(a).toUpper() == QLatin1String(b);
}

}  // namespace

bool IEDetectCameras(std::vector<TCameraInfo>& cameras)
{
    return IECameraList(cameras, {});
}

TIEPortableDevices::TIEPortableDevices(TCameraDetection detect) : detect_(std::move(detect)) {}
TIEPortableDevices::~TIEPortableDevices() = default;

void TIEPortableDevices::AddFolderDevice(const QString& folder, const QString& name)
{
    folders_.emplace_back(folder, name);
    // The next DeviceCount rebuilds the list to take the folder in, which also closes an open
    // device and drops the objects of the last walk.
    loaded_ = false;
}

bool TIEPortableDevices::RefreshDevices()
{
    LastError.clear();
    CloseDevice();
    devices_.clear();
    infos_.clear();
    objects_.clear();
    places_.clear();
    // Set before detection runs, so a failed detection is not repeated by each DeviceCount; only
    // an explicit refresh or an added folder asks again.
    loaded_ = true;
    std::vector<TCameraInfo> cameras;
    if (detect_ && !detect_(cameras))
        LastError = QStringLiteral("Failed to refresh device list (%1)").arg(-1);
    // Added folders follow the detected cameras, so entry i from here on belongs to folders_[i -
    // detected]. Their ports also start with "disk:", and this boundary keeps them from being
    // skipped as mounted volumes.
    const size_t detected = cameras.size();
    for (const auto& f : folders_)
        cameras.push_back(TCameraInfo{"Directory Browse", "disk:" + f.first.toStdString()});
    for (size_t i = 0; i < cameras.size(); ++i) {
        const TCameraInfo& c = cameras[i];
        const bool folder = i >= detected;
        // A mass-storage volume is a drive the desktop already mounts: it is listed as a card.
        if (!folder && c.Port.rfind("disk:", 0) == 0)
            continue;
        // A device that cannot be opened, or shows nothing at its top, is no use here.
        TCameraDevice probe;
        std::vector<std::string> subfolders, files;
        if (!probe.Open(c) || !probe.ListFolder("/", subfolders, files) || (subfolders.empty() && files.empty()))
            continue;
        TIEPortableDevice d;
        d.DeviceID = QString::fromStdString(c.Port).trimmed();
        d.Description = QString::fromStdString(c.Model).trimmed();
        d.FriendlyName = folder ? folders_[i - detected].second : d.Description;
        if (d.FriendlyName.trimmed().isEmpty())
            d.FriendlyName = d.Description.isEmpty() ? d.DeviceID : d.Description;
        d.IsDrive = d.FriendlyName.contains(QLatin1String(":/"));
        // FindDeviceID looks devices up by FriendlyName and returns the first match, so equal
        // names must be told apart: a second "X" becomes "X (2)", a third "X (3)".
        auto taken = [&](const QString& name) {
            return std::any_of(devices_.begin(), devices_.end(), [&](const auto& o) { return o.FriendlyName == name; });
        };
        if (taken(d.FriendlyName)) {
            for (int n = 2; n <= 100; ++n) {
                const QString candidate = QStringLiteral("%1 (%2)").arg(d.FriendlyName).arg(n);
                if (!taken(candidate)) {
                    d.FriendlyName = candidate;
                    break;
                }
            }
        }
        devices_.push_back(d);
        infos_.push_back(c);
    }
    return LastError.isEmpty();
}

int32_t TIEPortableDevices::DeviceCount()
{
    if (!loaded_)
        RefreshDevices();
    return static_cast<int32_t>(devices_.size());
}

TIEPortableDevice TIEPortableDevices::GetDevice(int32_t index)
{
    if (index < 0 || index >= DeviceCount())
        return {};
    return devices_[static_cast<size_t>(index)];
}

QString TIEPortableDevices::FindDeviceID(const QString& friendlyName)
{
    for (int32_t i = 0; i < DeviceCount(); ++i)
        if (devices_[static_cast<size_t>(i)].FriendlyName == friendlyName)
            return devices_[static_cast<size_t>(i)].DeviceID;
    return {};
}

// A device that is already open is kept without comparing it to current_, so whoever changes
// current_ must call CloseDevice first, as NavigateToFolder does. It doesn't load the list either:
// before a refresh no device is found and LastError is set.
bool TIEPortableDevices::OpenCurrent()
{
    if (camera_.IsOpen())
        return true;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].DeviceID == current_) {
            if (camera_.Open(infos_[i]))
                return true;
            LastError = QStringLiteral("Unable to open device (%1)").arg(-1);
            return false;
        }
    LastError = QStringLiteral("Failed to get device (%1)").arg(-1);
    return false;
}

// False means only that goOn stopped the walk. A device that cannot be opened gives true with no
// objects, and LastError holds the reason.
bool TIEPortableDevices::NavigateToFolder(const QString& deviceID, const std::function<bool()>& goOn)
{
    LastError.clear();
    objects_.clear();
    places_.clear();
    if (!loaded_)
        RefreshDevices();
    if (!deviceID.isEmpty()) {
        CloseDevice();
        current_ = deviceID;
    }
    // With a deviceID the device has just been closed, so it is closed again after the walk. With
    // an empty one the walk uses current_ and leaves a device open that it found open.
    const bool wasOpen = camera_.IsOpen();
    if (!OpenCurrent())
        return true;
    const bool whole = Collect("/", false, false, 0, QString(), goOn);
    if (!wasOpen)
        CloseDevice();
    if (whole)
        return true;
    // Half a walk is no list to import from.
    objects_.clear();
    places_.clear();
    return false;
}

// Gathers files only below a DCIM or PICTURES folder, at whatever depth. Above those it enters
// ordinary folders from the root alone, so "/store/DCIM" is found but "/a/b/DCIM" is not. False
// comes only from goOn and unwinds the whole recursion.
bool TIEPortableDevices::Collect(const std::string& folder, bool inPictures, bool inDCIM, int depth,
                                 const QString& path, const std::function<bool()>& goOn)
{
    if (goOn && !goOn())
        return false;
    std::vector<std::string> folders, files;
    // A folder that cannot be listed is passed over and the rest of the walk goes on.
    if (!camera_.ListFolder(folder, folders, files))
        return true;
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    if (inPictures || inDCIM) {
        for (const std::string& name : files) {
            if (goOn && !goOn())
                return false;
            TIEWPDObject o;
            o.Name = o.OriginalFileName = QString::fromStdString(name);
            if (o.OriginalFileName.trimmed().isEmpty())
                continue;
            o.ObjectID = QString::fromStdString(prefix + name);
            o.Path = path.isEmpty() ? o.Name : path + '/' + o.Name;
            o.InDCIM = inDCIM;
            TCameraFileDetails details;
            if (camera_.Details(folder, name, details)) {
                // Size is signed, so an unsigned size beyond its range is capped instead of
                // turning negative.
                o.Size = static_cast<int64_t>(std::min<uint64_t>(details.Size, INT64_MAX));
                o.Date = details.Modified >= kFirstValidDate ? FileTimeToLocalDateTime(details.Modified)
                                                             : NowLocalDateTime();
            } else {
                o.Date = NowLocalDateTime();
            }
            // The folder and name are kept as the camera gave them, since a name that is not valid
            // UTF-8 would not survive the way through QString and back.
            places_.insert(o.ObjectID, {folder, name});
            objects_.push_back(o);
        }
    }
    bool metDCIM = false, metPictures = false;
    for (const std::string& name : folders) {
        if (name == "." || name == ".." || name.empty())
            continue;
        const QString sub = path.isEmpty() ? QString::fromStdString(name) : path + '/' + QString::fromStdString(name);
        bool whole = true;
        if (inDCIM || inPictures) {
            whole = Collect(prefix + name, inPictures, inDCIM, depth + 1, sub, goOn);
        } else if (SameName(name, "DCIM")) {
            metDCIM = true;
            whole = Collect(prefix + name, false, true, depth + 1, sub, goOn);
        } else if (SameName(name, "PICTURES")) {
            metPictures = true;
            whole = Collect(prefix + name, true, false, depth + 1, sub, goOn);
        } else if (depth == 0) {
            whole = Collect(prefix + name, false, false, depth + 1, sub, goOn);
        }
        if (!whole)
            return false;
        // Both flags concern this level only. Once both folders are found here, the remaining
        // siblings are not visited; inside either of them the flags stay false and every subfolder
        // is walked.
        if (metDCIM && metPictures)
            break;
    }
    return true;
}

TIEWPDObject TIEPortableDevices::GetObject(int32_t index) const
{
    if (index < 0 || index >= ObjectCount())
        return {};
    return objects_[static_cast<size_t>(index)];
}

bool TIEPortableDevices::OpenDevice()
{
    return OpenCurrent();
}

void TIEPortableDevices::CloseDevice()
{
    camera_.Close();
}

// The device must already be open; it is not opened here. data is emptied first, so a failed read
// never leaves the bytes of an earlier one.
bool TIEPortableDevices::ReadObjectToStream(const QString& objectID, QByteArray& data, bool thumbnail,
                                            uint64_t maxBytes)
{
    data.clear();
    const auto it = places_.constFind(objectID);
    if (it == places_.constEnd() || !camera_.IsOpen())
        return false;
    std::string bytes;
    if (!camera_.Read(it->first, it->second, thumbnail, bytes, maxBytes))
        return false;
    data = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return true;
}

bool TIEPortableDevices::CopyObjectToFile(const QString& objectID, int fd, const TImportProgress& progress)
{
    const auto it = places_.constFind(objectID);
    if (it == places_.constEnd() || !camera_.IsOpen())
        return false;
    return camera_.ReadToFile(it->first, it->second, fd, progress);
}

bool TIEPortableDevices::DeleteObject(const QString& objectID)
{
    const auto it = places_.constFind(objectID);
    return it != places_.constEnd() && camera_.IsOpen() && camera_.Delete(it->first, it->second);
}

void GatherDeviceFiles(const TIEPortableDevices& devices, const TImportExtensionLists& lists,
                       const TImportDateRange& range, TImportFileList& files)
{
    for (int32_t i = 0; i < devices.ObjectCount(); ++i) {
        const TIEWPDObject o = devices.GetObject(i);
        const QString ext = UpperExtension(o.OriginalFileName);
        bool taken = ExtensionTaken(lists, ext);
        // In Open mode a file outside DCIM, such as one from PICTURES, is judged by the Import
        // list alone, replacing the answer of ExtensionTaken.
        if (!o.InDCIM && lists.Mode == TImportFilterMode::Open)
            taken = lists.Import.contains(ext) && PlausibleExtension(ext);
        if (!taken || !InImportDateRange(range, o.Date))
            continue;
        auto f = std::make_unique<TMCOject>();
        // The name comes from the device, so it is reduced to a single usable name component
        // before the import builds on it. ObjectID keeps the untouched path for reading the file.
        f->SourcePath = SafeNameComponent(o.OriginalFileName);
        if (f->SourcePath.isEmpty())
            f->SourcePath = QStringLiteral("unnamed");
        f->BaseKey = ImportFileBody(f->SourcePath);
        f->Date = o.Date;
        f->DateText = ImportDateText(o.Date);
        f->ObjectID = o.ObjectID;
        f->Size = std::max<int64_t>(0, o.Size);
        files.push_back(std::move(f));
    }
}

bool TDeviceImportSource::CopyTo(const TMCOject& entry, int fd, const TImportWriter&, uint64_t& written,
                                 const TImportProgress& progress, QString& error)
{
    written = 0;
    const bool ok = devices_.CopyObjectToFile(entry.ObjectID, fd, progress);
    struct stat st {};
    // Taken from the file itself and even after a failed copy, so it counts what did arrive. It
    // equals the bytes sent only when fd started as an empty file.
    if (::fstat(fd, &st) == 0)
        written = static_cast<uint64_t>(st.st_size);
    if (!ok)
        error = QStringLiteral("the device did not send the file");
    return ok;
}

bool TDeviceImportSource::SameContent(const TMCOject& entry, const QString& path)
{
    // Read again from the device (opened for it when it is not): the copy must match it before
    // the original goes, or before it answers for this file rather than another.
    QByteArray data;
    QFile f(path);
    constexpr uint64_t kMaxCompare = 1ull << 30;
    // The order matters: the size is checked before the device is opened, as the whole file is
    // read into memory. Above 1 GiB the answer is false, meaning not proven equal. A device opened
    // here stays open.
    if (entry.Size < 0 || static_cast<uint64_t>(entry.Size) > kMaxCompare || !(devices_.IsOpen() || devices_.OpenDevice()) ||
        !devices_.ReadObjectToStream(entry.ObjectID, data, false, kMaxCompare) || !f.open(QIODevice::ReadOnly))
        return false;
    return f.size() == data.size() && f.readAll() == data;
}

// Judges by size and date without touching the device, so it is a cheap guess where SameContent
// compares the bytes. An entry of size 0 never matches.
bool TDeviceImportSource::IsEarlierCopy(const TMCOject& entry, const QString& path) const
{
    struct stat st {};
    if (entry.Size <= 0 || entry.Date <= 0 || ::stat(EncodeFileNameBytes(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size != entry.Size)
        return false;
    // Within the second the file's date was kept to.
    return std::fabs(FileTimeToLocalDateTime(st.st_mtim.tv_sec) - entry.Date) * 86400.0 < 1.5;
}

bool TDeviceImportSource::DeleteOriginal(const TMCOject& entry)
{
    return devices_.DeleteObject(entry.ObjectID);
}
