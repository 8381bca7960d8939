#include "import/DeviceWalk.h"

#include "import/ImportLog.h"
#include "import/PortableDevices.h"
#include "platform/qt/ErrorGuards.h"

#include <QEventLoop>
#include <QThread>

TDeviceWalk::~TDeviceWalk()
{
    cancel_ = true;
    if (thread_ != nullptr)
        thread_->wait();
}

bool TDeviceWalk::Run(TIEPortableDevices& devices, const QString& deviceID)
{
    if (thread_ != nullptr)
        return false;
    cancel_ = false;
    bool walked = false;
    QEventLoop wait;
    thread_ = QThread::create([&] {
        GuardThread(lcImport(), "device walk", [&] {
            walked = devices.NavigateToFolder(deviceID, [this] { return !cancel_.load(); });
        });
    });
    QObject::connect(thread_, &QThread::finished, &wait, &QEventLoop::quit);
    thread_->start();
    wait.exec();
    // The loop may end before the walk does (the program quitting): the walk is not waited out.
    if (!thread_->isFinished())
        cancel_ = true;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // A cancel that came after the last file still counts: the user asked for no import.
    return walked && !cancel_;
}
