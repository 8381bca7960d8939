/*
 * Finds cameras and ports through libgphoto2 and lists, reads, copies out and deletes the files of
 * one opened camera. IECameraList yields model and port pairs; Open looks such a pair up in the
 * library's driver and port lists and connects, leaving the camera and its context in Impl for the
 * file calls, which return false while no camera is open. Transfers hook a TTransferState into the
 * context, so that the caller's progress callback can stop them. Detection and opening share one
 * mutex; the file calls take no lock.
 */
#include "acquire/CameraDevice.h"

#include <gphoto2/gphoto2.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Progress and cancel of one transfer, reached from the library's callbacks.
struct TTransferState {
    // Borrowed from the caller of Read or ReadToFile, so it is valid only while that call runs.
    const TCameraProgress* progress = nullptr;
    float target = 0;
    bool cancelled = false;
};

// Keeps the target because ProgressUpdate is given only the current value. The id returned can be
// a constant: neither ProgressUpdate nor ProgressStop looks at it.
unsigned int ProgressStart(GPContext*, float target, const char*, void* data)
{
    static_cast<TTransferState*>(data)->target = target;
    return 1;
}

// With a target of 2000 and a current value of 500 the callback gets (500, 2000). Once it returns
// false it is not called again for this transfer, and Cancel passes the wish on when the library
// next asks.
void ProgressUpdate(GPContext*, unsigned int, float current, void* data)
{
    auto* s = static_cast<TTransferState*>(data);
    if (s->progress != nullptr && *s->progress && !s->cancelled &&
        !(*s->progress)(static_cast<uint64_t>(current), static_cast<uint64_t>(s->target)))
        s->cancelled = true;
}

void ProgressStop(GPContext*, unsigned int, void*) {}

GPContextFeedback Cancel(GPContext*, void* data)
{
    return static_cast<TTransferState*>(data)->cancelled ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
}

// The library's context for one transfer: its progress reported, its cancel asked.
class TContextScope {
public:
    // The context keeps a bare pointer to state, so state must be declared before the scope and
    // outlive it.
    TContextScope(GPContext* context, TTransferState& state) : context_(context)
    {
        gp_context_set_progress_funcs(context_, ProgressStart, ProgressUpdate, ProgressStop, &state);
        gp_context_set_cancel_func(context_, Cancel, &state);
    }
    ~TContextScope()
    {
        // The context lives on until the device is closed, while the state is a local of the
        // transfer; left in place, the callbacks would reach a dead object.
        gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
        gp_context_set_cancel_func(context_, nullptr, nullptr);
    }

private:
    GPContext* context_;
};


// The library loads its drivers on the way (ltdl, not made for threads): one loader at a time,
// as the device watcher lists from a thread of its own.
std::mutex& LoaderMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool IECameraPorts(std::vector<std::string>& paths)
{
    paths.clear();
    std::lock_guard<std::mutex> lock(LoaderMutex());
    GPPortInfoList* ports = nullptr;
    // The library's error codes are negative and GP_OK is 0, so >= accepts any result that is not
    // an error.
    bool ok = gp_port_info_list_new(&ports) == GP_OK && gp_port_info_list_load(ports) >= GP_OK;
    const int count = ok ? gp_port_info_list_count(ports) : 0;
    for (int i = 0; i < count; ++i) {
        GPPortInfo info;
        char* path = nullptr;
        if (gp_port_info_list_get_info(ports, i, &info) == GP_OK && gp_port_info_get_path(info, &path) == GP_OK &&
            path != nullptr)
            paths.emplace_back(path);
    }
    if (ports != nullptr)
        gp_port_info_list_free(ports);
    return ok;
}

// The folders are added even when the library part failed, so cameras can hold entries although
// the result is false. A detection that fails after the context and the list were made just adds
// no cameras.
bool IECameraList(std::vector<TCameraInfo>& cameras, const std::vector<std::string>& folders)
{
    cameras.clear();
    std::unique_lock<std::mutex> lock(LoaderMutex());
    GPContext* context = gp_context_new();
    CameraList* list = nullptr;
    bool ok = context != nullptr && gp_list_new(&list) == GP_OK;
    if (ok && gp_camera_autodetect(list, context) >= GP_OK) {
        const int count = gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            if (gp_list_get_name(list, i, &model) == GP_OK && gp_list_get_value(list, i, &port) == GP_OK &&
                model != nullptr && port != nullptr)
                cameras.push_back(TCameraInfo{model, port});
        }
    }
    if (list != nullptr)
        gp_list_free(list);
    if (context != nullptr)
        gp_context_unref(context);
    // The folder entries need nothing from the library, so other loaders need not wait for them.
    // Folder /mnt/card becomes port disk:/mnt/card, which Open looks up like a detected port.
    lock.unlock();
    for (const std::string& folder : folders)
        cameras.push_back(TCameraInfo{"Directory Browse", "disk:" + folder});
    return ok;
}

// Owns the context and the camera. Both are null while closed, and a non-null camera is what
// IsOpen goes by.
struct TCameraDevice::Impl {
    GPContext* context = nullptr;
    Camera* camera = nullptr;

    ~Impl() { Close(); }
    void Close()
    {
        // The camera goes first because leaving it still needs the context. Nulling each pointer
        // makes a second Close harmless, as when the destructor follows an explicit one.
        if (camera != nullptr) {
            gp_camera_exit(camera, context);
            gp_camera_unref(camera);
            camera = nullptr;
        }
        if (context != nullptr) {
            gp_context_unref(context);
            context = nullptr;
        }
    }
};

TCameraDevice::TCameraDevice() : d(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr has to know the type it deletes.
TCameraDevice::~TCameraDevice() = default;

// Drops any earlier camera first, so after a failure the device is closed, not still on the old
// one.
bool TCameraDevice::Open(const TCameraInfo& info)
{
    Close();
    d->context = gp_context_new();
    if (d->context == nullptr || gp_camera_new(&d->camera) != GP_OK) {
        Close();
        return false;
    }
    // Held until return, also across the Close of the failure path; that works because Close does
    // not take this mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(LoaderMutex());
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    bool ok = gp_abilities_list_new(&abilities) == GP_OK && gp_abilities_list_load(abilities, d->context) >= GP_OK &&
              gp_port_info_list_new(&ports) == GP_OK && gp_port_info_list_load(ports) >= GP_OK;
    if (ok) {
        const int model = gp_abilities_list_lookup_model(abilities, info.Model.c_str());
        CameraAbilities a;
        // A model the library does not know gives a negative index; ok then turns false and the
        // port lookup is skipped.
        ok = model >= 0 && gp_abilities_list_get_abilities(abilities, model, &a) == GP_OK &&
             gp_camera_set_abilities(d->camera, a) == GP_OK;
        const int port = ok ? gp_port_info_list_lookup_path(ports, info.Port.c_str()) : -1;
        GPPortInfo portInfo;
        // gp_camera_init comes last: it connects with the driver and the port set just before it.
        ok = ok && port >= 0 && gp_port_info_list_get_info(ports, port, &portInfo) == GP_OK &&
             gp_camera_set_port_info(d->camera, portInfo) == GP_OK && gp_camera_init(d->camera, d->context) == GP_OK;
    }
    if (ports != nullptr)
        gp_port_info_list_free(ports);
    if (abilities != nullptr)
        gp_abilities_list_free(abilities);
    if (!ok)
        Close();
    return ok;
}

void TCameraDevice::Close()
{
    d->Close();
}

bool TCameraDevice::IsOpen() const
{
    return d->camera != nullptr;
}

// When only the file listing fails, the result is false but folders keeps the names already read.
bool TCameraDevice::ListFolder(const std::string& folder, std::vector<std::string>& folders,
                               std::vector<std::string>& files)
{
    folders.clear();
    files.clear();
    if (!IsOpen())
        return false;
    CameraList* list = nullptr;
    if (gp_list_new(&list) != GP_OK)
        return false;
    auto names = [&](std::vector<std::string>& out) {
        const int count = gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (gp_list_get_name(list, i, &name) == GP_OK && name != nullptr)
                out.emplace_back(name);
        }
        // The same list is used for both queries; without the reset the subfolder names would turn
        // up again among the files.
        gp_list_reset(list);
    };
    bool ok = gp_camera_folder_list_folders(d->camera, folder.c_str(), list, d->context) >= GP_OK;
    if (ok)
        names(folders);
    ok = ok && gp_camera_folder_list_files(d->camera, folder.c_str(), list, d->context) >= GP_OK;
    if (ok)
        names(files);
    gp_list_free(list);
    return ok;
}

// The camera flags which fields it filled in; the others keep the defaults set at the start, so
// true does not mean that every detail is known.
bool TCameraDevice::Details(const std::string& folder, const std::string& name, TCameraFileDetails& details)
{
    details = TCameraFileDetails{};
    if (!IsOpen())
        return false;
    CameraFileInfo info;
    if (gp_camera_file_get_info(d->camera, folder.c_str(), name.c_str(), &info, d->context) != GP_OK)
        return false;
    const CameraFileInfoFile& f = info.file;
    if (f.fields & GP_FILE_INFO_SIZE)
        details.Size = f.size;
    // The type is a fixed-size array; the bounded length keeps the copy inside it even if no
    // terminator is there.
    if (f.fields & GP_FILE_INFO_TYPE)
        details.MimeType.assign(f.type, strnlen(f.type, sizeof f.type));
    if (f.fields & GP_FILE_INFO_MTIME)
        details.Modified = static_cast<int64_t>(f.mtime);
    if (f.fields & GP_FILE_INFO_WIDTH)
        details.Width = f.width;
    if (f.fields & GP_FILE_INFO_HEIGHT)
        details.Height = f.height;
    return true;
}

// Returns the whole file, or its preview, in memory. On failure data is empty, whether the cause
// was the camera, a cancel or the size limit.
bool TCameraDevice::Read(const std::string& folder, const std::string& name, bool preview, std::string& data,
                         uint64_t maxBytes, const TCameraProgress& progress)
{
    data.clear();
    if (!IsOpen())
        return false;
    // A camera that says how big the file is cannot make us take more.
    TCameraFileDetails details;
    // Saves a pointless transfer when the size is known beforehand. Previews, and files whose
    // details cannot be had, go on to the check after the download.
    if (!preview && Details(folder, name, details) && details.Size > maxBytes)
        return false;
    CameraFile* file = nullptr;
    if (gp_file_new(&file) != GP_OK)
        return false;
    TTransferState state;
    state.progress = &progress;
    bool ok = false;
    {
        TContextScope scope(d->context, state);
        // The flag is tested as well, so a cancel counts as a failure even if the library finished
        // the transfer before noticing it.
        ok = gp_camera_file_get(d->camera, folder.c_str(), name.c_str(), preview ? GP_FILE_TYPE_PREVIEW : GP_FILE_TYPE_NORMAL,
                                file, d->context) == GP_OK &&
             !state.cancelled;
    }
    const char* bytes = nullptr;
    unsigned long size = 0;
    // The bytes belong to file, so they are copied before it is released. A size of exactly
    // maxBytes still passes.
    if (ok && gp_file_get_data_and_size(file, &bytes, &size) == GP_OK && size <= maxBytes)
        data.assign(bytes, size);
    else
        ok = false;
    gp_file_unref(file);
    return ok;
}

// Streams the file into fd, which stays open and the caller's to close. A duplicate shares the
// file offset, so writing starts where fd stands and moves it on. After a failure or cancel, fd
// may hold part of the file.
bool TCameraDevice::ReadToFile(const std::string& folder, const std::string& name, int fd,
                               const TCameraProgress& progress)
{
    if (!IsOpen() || fd < 0)
        return false;
    // The library closes the descriptor it is given: it gets its own.
    const int own = dup(fd);
    CameraFile* file = nullptr;
    // Until a CameraFile has taken over the duplicate it has to be closed here; afterwards
    // releasing the file does that.
    if (own < 0 || gp_file_new_from_fd(&file, own) != GP_OK) {
        if (own >= 0)
            close(own);
        return false;
    }
    TTransferState state;
    state.progress = &progress;
    bool ok = false;
    {
        TContextScope scope(d->context, state);
        ok = gp_camera_file_get(d->camera, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, d->context) == GP_OK &&
             !state.cancelled;
    }
    gp_file_unref(file);
    return ok;
}

bool TCameraDevice::Delete(const std::string& folder, const std::string& name)
{
    return IsOpen() && gp_camera_file_delete(d->camera, folder.c_str(), name.c_str(), d->context) == GP_OK;
}
