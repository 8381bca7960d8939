// The walk of a camera's or phone's folders for an import, on a thread of its own: a device with
// thousands of files takes its time, and the window that waits for it stays answering, its
// Cancel (or Esc) ending the walk between two files.
#pragma once

#include <QString>

#include <atomic>

class QThread;
class TIEPortableDevices;

class TDeviceWalk {
public:
    TDeviceWalk() = default;
    // A walk still under way is cancelled and waited for.
    ~TDeviceWalk();
    TDeviceWalk(const TDeviceWalk&) = delete;
    TDeviceWalk& operator=(const TDeviceWalk&) = delete;

    // Collects the files of deviceID into devices (TIEPortableDevices::NavigateToFolder) while
    // the caller's thread runs its event loop; nothing else may use devices meanwhile. True
    // when the walk ran to its end, false when it was cancelled.
    bool Run(TIEPortableDevices& devices, const QString& deviceID);
    // Ends the walk at its next file; its Run answers false.
    void Cancel() { cancel_ = true; }
    bool Running() const { return thread_ != nullptr; }

private:
    std::atomic<bool> cancel_{false};
    QThread* thread_ = nullptr;
};
