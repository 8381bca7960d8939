/*
 * Works with digital cameras through a libgphoto2 that is loaded on demand: it detects them, opens
 * one and lists, reads, copies out or deletes its files. The entry points that can come first,
 * IECameraPorts, IECameraList and Open, call LoadGphoto and give up when it returns null; the rest
 * rely on an open camera as proof that the function table is there. Open leaves the context and
 * camera in Impl, and each transfer hangs its own progress and cancel state on that context. One
 * mutex covers detection and opening, not the file calls.
 */
#include "acquire/media/CameraDevice.h"

#include "platform/core/LazyLibrary.h"

#include "LibrarySonames.h"

#include <gphoto2/gphoto2.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// libgphoto2 is opened the first time a camera is looked for, so that the program starts without it.
#define PLINDER_GPHOTO2_FUNCTIONS(X) \
    X(gp_abilities_list_free) \
    X(gp_abilities_list_get_abilities) \
    X(gp_abilities_list_load) \
    X(gp_abilities_list_lookup_model) \
    X(gp_abilities_list_new) \
    X(gp_camera_autodetect) \
    X(gp_camera_exit) \
    X(gp_camera_file_delete) \
    X(gp_camera_file_get) \
    X(gp_camera_file_get_info) \
    X(gp_camera_folder_list_files) \
    X(gp_camera_folder_list_folders) \
    X(gp_camera_init) \
    X(gp_camera_new) \
    X(gp_camera_set_abilities) \
    X(gp_camera_set_port_info) \
    X(gp_camera_unref) \
    X(gp_context_new) \
    X(gp_context_set_cancel_func) \
    X(gp_context_set_progress_funcs) \
    X(gp_context_unref) \
    X(gp_file_get_data_and_size) \
    X(gp_file_new) \
    X(gp_file_new_from_fd) \
    X(gp_file_unref) \
    X(gp_list_count) \
    X(gp_list_free) \
    X(gp_list_get_name) \
    X(gp_list_get_value) \
    X(gp_list_new) \
    X(gp_list_reset) \
    X(gp_port_info_get_path) \
    X(gp_port_info_list_count) \
    X(gp_port_info_list_free) \
    X(gp_port_info_list_get_info) \
    X(gp_port_info_list_load) \
    X(gp_port_info_list_lookup_path) \
    X(gp_port_info_list_new)

// Library functions are called through Gp(), so a new one has to be added to the list above before
// it can be used. The gp_port_info functions belong to libgphoto2_port, a library of its own,
// hence the second soname.
PLINDER_LAZY_FUNCTION_TABLE(TGphotoLibrary, LoadGphoto, PLINDER_GPHOTO2_FUNCTIONS, "cameras", PLINDER_SONAME_GPHOTO2, PLINDER_SONAME_GPHOTO2_PORT)

// Only once LoadGphoto succeeded.
const TGphotoLibrary& Gp() { return *LoadGphoto(); }

// Progress and cancel of one transfer, reached from the library's callbacks.
struct TTransferState {
    // Points at the callback given to Read or ReadToFile and is not owned; it must not be used
    // after that call returns.
    const TCameraProgress* progress = nullptr;
    float target = 0;
    bool cancelled = false;
};

// The total arrives only here, so it is stored for the later updates. One fixed id is enough, as
// the other two callbacks ignore it.
unsigned int ProgressStart(GPContext*, float target, const char*, void* data)
{
    static_cast<TTransferState*>(data)->target = target;
    return 1;
}

// Passes on the current value and the stored target, for example 300 of 1200. A false answer sets
// cancelled, which silences the callback from then on; the transfer itself ends only when the
// library asks Cancel. An unset callback means no reports and no cancel.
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
    // Needs a loaded library, which an open device guarantees, and a state that lives longer than
    // the scope, since the context stores its address.
    TContextScope(GPContext* context, TTransferState& state) : context_(context)
    {
        Gp().gp_context_set_progress_funcs(context_, ProgressStart, ProgressUpdate, ProgressStop, &state);
        Gp().gp_context_set_cancel_func(context_, Cancel, &state);
    }
    ~TContextScope()
    {
        // Unhooks the state before it goes out of scope; the same context serves later calls on
        // this camera, which would otherwise write into a dead local.
        Gp().gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
        Gp().gp_context_set_cancel_func(context_, nullptr, nullptr);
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

// An empty result with true means that no ports were found; false means that the library could not
// be loaded or its port list not read.
bool IECameraPorts(std::vector<std::string>& paths)
{
    paths.clear();
    // Has to come before the first Gp(), which dereferences the table without a test.
    if (LoadGphoto() == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(LoaderMutex());
    GPPortInfoList* ports = nullptr;
    // Errors are negative, so >= GP_OK lets a positive result through as success. On failure ports
    // may still be allocated, which is why it is freed by its own null test below.
    bool ok = Gp().gp_port_info_list_new(&ports) == GP_OK && Gp().gp_port_info_list_load(ports) >= GP_OK;
    const int count = ok ? Gp().gp_port_info_list_count(ports) : 0;
    for (int i = 0; i < count; ++i) {
        GPPortInfo info;
        char* path = nullptr;
        if (Gp().gp_port_info_list_get_info(ports, i, &info) == GP_OK && Gp().gp_port_info_get_path(info, &path) == GP_OK &&
            path != nullptr)
            paths.emplace_back(path);
    }
    if (ports != nullptr)
        Gp().gp_port_info_list_free(ports);
    return ok;
}

// Without the library the list stays empty, the folders included, since Open could not use them
// either. Once the library is loaded, the folders are added whatever the detection found.
bool IECameraList(std::vector<TCameraInfo>& cameras, const std::vector<std::string>& folders)
{
    cameras.clear();
    if (LoadGphoto() == nullptr)
        return false;
    std::unique_lock<std::mutex> lock(LoaderMutex());
    GPContext* context = Gp().gp_context_new();
    CameraList* list = nullptr;
    bool ok = context != nullptr && Gp().gp_list_new(&list) == GP_OK;
    // A failed detection does not change ok: the result is then true with no detected cameras.
    if (ok && Gp().gp_camera_autodetect(list, context) >= GP_OK) {
        const int count = Gp().gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            if (Gp().gp_list_get_name(list, i, &model) == GP_OK && Gp().gp_list_get_value(list, i, &port) == GP_OK &&
                model != nullptr && port != nullptr)
                cameras.push_back(TCameraInfo{model, port});
        }
    }
    if (list != nullptr)
        Gp().gp_list_free(list);
    if (context != nullptr)
        Gp().gp_context_unref(context);
    // Released early because only strings are handled from here on. A folder /data/pics gets the
    // port disk:/data/pics and can be passed to Open like a camera.
    lock.unlock();
    for (const std::string& folder : folders)
        cameras.push_back(TCameraInfo{"Directory Browse", "disk:" + folder});
    return ok;
}

// Holds the session of one camera. Open is the only place that fills the pointers, and it does so
// after the library was loaded, so a non-null pointer also means that Gp() may be called.
struct TCameraDevice::Impl {
    GPContext* context = nullptr;
    Camera* camera = nullptr;

    ~Impl() { Close(); }
    void Close()
    {
        // With both pointers null nothing of the library is touched, so a device that was never
        // opened can be closed or destroyed on a machine without libgphoto2. The context is
        // released after the camera because gp_camera_exit uses it.
        if (camera != nullptr) {
            Gp().gp_camera_exit(camera, context);
            Gp().gp_camera_unref(camera);
            camera = nullptr;
        }
        if (context != nullptr) {
            Gp().gp_context_unref(context);
            context = nullptr;
        }
    }
};

TCameraDevice::TCameraDevice() : d(std::make_unique<Impl>()) {}
// Must stay in this file: deleting Impl through unique_ptr needs its full definition.
TCameraDevice::~TCameraDevice() = default;

// Matches the model to a driver and the port to a port entry, hands both to a new camera and
// connects. Any step that fails leaves the device closed, and the camera open before is gone in
// either case.
bool TCameraDevice::Open(const TCameraInfo& info)
{
    Close();
    if (LoadGphoto() == nullptr)
        return false;
    d->context = Gp().gp_context_new();
    if (d->context == nullptr || Gp().gp_camera_new(&d->camera) != GP_OK) {
        Close();
        return false;
    }
    // Taken only after Close and the creation of the camera; the driver and port lists below are
    // what it protects. The Close on failure runs with it held, so Close must never lock this
    // mutex.
    std::lock_guard<std::mutex> lock(LoaderMutex());
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    bool ok = Gp().gp_abilities_list_new(&abilities) == GP_OK && Gp().gp_abilities_list_load(abilities, d->context) >= GP_OK &&
              Gp().gp_port_info_list_new(&ports) == GP_OK && Gp().gp_port_info_list_load(ports) >= GP_OK;
    if (ok) {
        const int model = Gp().gp_abilities_list_lookup_model(abilities, info.Model.c_str());
        CameraAbilities a;
        // Each step runs only if the one before it worked; an unknown model ends with ok false and
        // a port of -1, and the camera is never initialised.
        ok = model >= 0 && Gp().gp_abilities_list_get_abilities(abilities, model, &a) == GP_OK &&
             Gp().gp_camera_set_abilities(d->camera, a) == GP_OK;
        const int port = ok ? Gp().gp_port_info_list_lookup_path(ports, info.Port.c_str()) : -1;
        GPPortInfo portInfo;
        ok = ok && port >= 0 && Gp().gp_port_info_list_get_info(ports, port, &portInfo) == GP_OK &&
             Gp().gp_camera_set_port_info(d->camera, portInfo) == GP_OK && Gp().gp_camera_init(d->camera, d->context) == GP_OK;
    }
    // The lists were needed only for the lookups and are freed on success and failure alike, each
    // by its own test, as the second may never have been made.
    if (ports != nullptr)
        Gp().gp_port_info_list_free(ports);
    if (abilities != nullptr)
        Gp().gp_abilities_list_free(abilities);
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
    // Also the guard that keeps the file calls from using Gp() before the library is loaded.
    return d->camera != nullptr;
}

// Gives the names directly inside folder, subfolders and files apart, without descending. A false
// result can still leave subfolder names in folders, when only the second query failed.
bool TCameraDevice::ListFolder(const std::string& folder, std::vector<std::string>& folders,
                               std::vector<std::string>& files)
{
    folders.clear();
    files.clear();
    if (!IsOpen())
        return false;
    CameraList* list = nullptr;
    if (Gp().gp_list_new(&list) != GP_OK)
        return false;
    auto names = [&](std::vector<std::string>& out) {
        const int count = Gp().gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (Gp().gp_list_get_name(list, i, &name) == GP_OK && name != nullptr)
                out.emplace_back(name);
        }
        // Empties the shared list for the second query, so the files do not come mixed with the
        // folders.
        Gp().gp_list_reset(list);
    };
    bool ok = Gp().gp_camera_folder_list_folders(d->camera, folder.c_str(), list, d->context) >= GP_OK;
    if (ok)
        names(folders);
    ok = ok && Gp().gp_camera_folder_list_files(d->camera, folder.c_str(), list, d->context) >= GP_OK;
    if (ok)
        names(files);
    Gp().gp_list_free(list);
    return ok;
}

// False means that the camera gave no information at all. With true, a field the camera did not
// flag still has its default, so callers cannot take a default for a reported value.
bool TCameraDevice::Details(const std::string& folder, const std::string& name, TCameraFileDetails& details)
{
    details = TCameraFileDetails{};
    if (!IsOpen())
        return false;
    CameraFileInfo info;
    if (Gp().gp_camera_file_get_info(d->camera, folder.c_str(), name.c_str(), &info, d->context) != GP_OK)
        return false;
    const CameraFileInfoFile& f = info.file;
    if (f.fields & GP_FILE_INFO_SIZE)
        details.Size = f.size;
    // strnlen stops at the array's end, so a type that fills it completely is copied without
    // running past it.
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

// Loads a file or its preview into data, with maxBytes as the largest size accepted. Data is
// filled only at the very end, so a failed or cancelled read leaves it empty.
bool TCameraDevice::Read(const std::string& folder, const std::string& name, bool preview, std::string& data,
                         uint64_t maxBytes, const TCameraProgress& progress)
{
    data.clear();
    if (!IsOpen())
        return false;
    // A camera that says how big the file is cannot make us take more.
    TCameraFileDetails details;
    // With a limit of 1000 and a reported size of 5000 nothing is transferred. If Details fails
    // the download still starts, and the real size is checked afterwards.
    if (!preview && Details(folder, name, details) && details.Size > maxBytes)
        return false;
    CameraFile* file = nullptr;
    if (Gp().gp_file_new(&file) != GP_OK)
        return false;
    TTransferState state;
    state.progress = &progress;
    bool ok = false;
    {
        TContextScope scope(d->context, state);
        // A transfer can end with GP_OK although the callback said stop near the end; testing
        // cancelled makes that a failure too.
        ok = Gp().gp_camera_file_get(d->camera, folder.c_str(), name.c_str(), preview ? GP_FILE_TYPE_PREVIEW : GP_FILE_TYPE_NORMAL,
                                file, d->context) == GP_OK &&
             !state.cancelled;
    }
    const char* bytes = nullptr;
    unsigned long size = 0;
    // This check also covers previews and cameras that reported a wrong size. The copy must
    // precede gp_file_unref, which may free the bytes.
    if (ok && Gp().gp_file_get_data_and_size(file, &bytes, &size) == GP_OK && size <= maxBytes)
        data.assign(bytes, size);
    else
        ok = false;
    Gp().gp_file_unref(file);
    return ok;
}

// For files too large to hold in memory: there is no size limit here, and the data goes to the
// descriptor. The caller keeps fd, but its offset moves with the writing, and after false it may
// hold an incomplete file.
bool TCameraDevice::ReadToFile(const std::string& folder, const std::string& name, int fd,
                               const TCameraProgress& progress)
{
    if (!IsOpen() || fd < 0)
        return false;
    // The library closes the descriptor it is given: it gets its own.
    const int own = dup(fd);
    CameraFile* file = nullptr;
    // A failed dup skips the library call. If making the file fails, the duplicate is still ours
    // and is closed; otherwise the CameraFile owns it and it must not be closed here.
    if (own < 0 || Gp().gp_file_new_from_fd(&file, own) != GP_OK) {
        if (own >= 0)
            close(own);
        return false;
    }
    TTransferState state;
    state.progress = &progress;
    bool ok = false;
    {
        TContextScope scope(d->context, state);
        ok = Gp().gp_camera_file_get(d->camera, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, d->context) == GP_OK &&
             !state.cancelled;
    }
    // Runs for failed and cancelled transfers too, and closes the duplicate along with the file.
    Gp().gp_file_unref(file);
    return ok;
}

bool TCameraDevice::Delete(const std::string& folder, const std::string& name)
{
    // The IsOpen test comes first so that neither the function table nor a null camera is touched
    // on a closed device.
    return IsOpen() && Gp().gp_camera_file_delete(d->camera, folder.c_str(), name.c_str(), d->context) == GP_OK;
}
