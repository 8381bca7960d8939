// One camera reached through libgphoto2: its folders and files, a file's details, its bytes or
// its preview, and deleting it. Cameras are the ones connected (detected on their ports) and
// the folders named as cameras (a memory card's or any picture folder, read as a camera would
// show it).
//
// A camera is used from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TCameraInfo {
    std::string Model;  // such as "Directory Browse" for a folder
    std::string Port;   // such as "usb:001,004" or "disk:/media/card"
};

// The paths of the ports the library sees now (such as "usb:001,004"): they change as devices
// are plugged in or out. Cheaper than detecting the cameras on them.
bool IECameraPorts(std::vector<std::string>& paths);
// The cameras detected, then the folders given, each as the folder camera.
bool IECameraList(std::vector<TCameraInfo>& cameras, const std::vector<std::string>& folders);

struct TCameraFileDetails {
    uint64_t Size = 0;       // 0 when the camera does not say
    std::string MimeType;    // such as "image/jpeg", empty when unknown
    int64_t Modified = 0;    // seconds since 1970, 0 when unknown
    uint32_t Width = 0, Height = 0;
};

// Called with the bytes done and the whole (0 when unknown); false stops the transfer.
using TCameraProgress = std::function<bool(uint64_t done, uint64_t total)>;

class TCameraDevice {
public:
    TCameraDevice();
    ~TCameraDevice();
    TCameraDevice(const TCameraDevice&) = delete;
    TCameraDevice& operator=(const TCameraDevice&) = delete;

    bool Open(const TCameraInfo& info);
    void Close();
    bool IsOpen() const;

    // The folders and files directly in folder ("/" the top), in the camera's order.
    bool ListFolder(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files);
    bool Details(const std::string& folder, const std::string& name, TCameraFileDetails& details);
    // The file's bytes (or its preview), at most maxBytes of them; false beyond.
    bool Read(const std::string& folder, const std::string& name, bool preview, std::string& data, uint64_t maxBytes,
              const TCameraProgress& progress = {});
    // The file's bytes into an open file.
    bool ReadToFile(const std::string& folder, const std::string& name, int fd, const TCameraProgress& progress = {});
    bool Delete(const std::string& folder, const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
