// A private session bus for the tests, and stand-ins for the desktop's services on it: a
// service object answers from a thread of its own, since a call blocks the thread that makes it.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QThread>

#include "support/wait_limit.h"

namespace plindertest {

// Starts a bus daemon of the test's own; its address, empty when none could be started.
inline QString StartPrivateSessionBus(QProcess& daemon)
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(kWaitLimitMs) || !daemon.waitForReadyRead(kWaitLimitMs))
        return {};
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

// Service (a QObject whose slots are the methods) registered under a name and an object path on
// the bus at an address. Whatever fails first, the thread stops before the object it serves goes
// and the connection is dropped, so that a later run in this process starts afresh.
template <class Service>
class TBusStandIn {
public:
    TBusStandIn(const QString& address, const QString& connectionName, const QString& serviceName,
                const QString& objectPath)
        : name_(connectionName), service_(serviceName), path_(objectPath),
          bus_(QDBusConnection::connectToBus(address, connectionName))
    {
        thread_.start();
        object_.moveToThread(&thread_);
    }
    ~TBusStandIn()
    {
        bus_.unregisterService(service_);
        bus_.unregisterObject(path_);
        QDBusConnection::disconnectFromBus(name_);
        thread_.quit();
        thread_.wait();
    }
    TBusStandIn(const TBusStandIn&) = delete;
    TBusStandIn& operator=(const TBusStandIn&) = delete;

    bool Register()
    {
        return bus_.isConnected() && bus_.registerObject(path_, &object_, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(service_);
    }
    const Service& Object() const { return object_; }

private:
    QString name_, service_, path_;
    QDBusConnection bus_;
    QThread thread_;
    Service object_;  // destroyed before its thread
};

}  // namespace plindertest
