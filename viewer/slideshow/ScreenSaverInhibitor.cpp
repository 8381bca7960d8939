/*
 * Holds at most one request to the desktop not to blank the screen, and hands it back. The cookie
 * is the whole state: non-zero while a request is held, 0 otherwise. Inhibit fetches it through
 * the backend, Release returns it, and the destructor calls Release. The default backend makes
 * blocking D-Bus calls on the session bus and turns each failure to get a cookie into 0.
 */
#include "viewer/slideshow/ScreenSaverInhibitor.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// A desktop that does not answer must not hold up the show.
constexpr int kCallTimeoutMs = 1000;

// A connection of our own: one that failed is dropped, so a bus that comes later is found.
QDBusConnection SessionBus()
{
    // connectToBus answers the existing connection when the name is already in use, so UnInhibit
    // leaves on the same connection as the Inhibit it undoes.
    const QString name = QStringLiteral("plinder-screensaver");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected())
        QDBusConnection::disconnectFromBus(name);
    return bus;
}

bool ServiceAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    // The bus itself is asked who is registered, so a desktop without the service is recognised
    // before a call is sent to it.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

}  // namespace

TScreenSaverInhibitor::TBackend TScreenSaverInhibitor::SessionBusBackend()
{
    TBackend backend;
    backend.Inhibit = [](const QString& application, const QString& reason) -> uint32_t {
        QDBusConnection bus = SessionBus();
        if (!ServiceAvailable(bus))
            return 0;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << application << reason;
        // Blocks the calling thread for up to kCallTimeoutMs; a timeout or an error reply makes
        // the reply invalid and counts as refused.
        const QDBusReply<uint32_t> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        return reply.isValid() ? reply.value() : 0;
    };
    backend.UnInhibit = [](uint32_t cookie) {
        QDBusConnection bus = SessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
        call << cookie;
        bus.call(call, QDBus::Block, kCallTimeoutMs);
    };
    return backend;
}

TScreenSaverInhibitor::TScreenSaverInhibitor(TBackend backend) : backend_(std::move(backend)) {}

TScreenSaverInhibitor::~TScreenSaverInhibitor() { Release(); }

bool TScreenSaverInhibitor::Inhibit(const QString& reason)
{
    if (cookie_ != 0)
        return true;
    if (!backend_.Inhibit)
        return false;
    if (!GuardHandler(lcViewer(), "Inhibit", [&] {
        const QString application =
            QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Plinder") : QCoreApplication::applicationName();
        cookie_ = backend_.Inhibit(application, reason);
    })) {
        // A failure inside the guard is treated like a refusal, so a later Inhibit may ask again.
        cookie_ = 0;
    }
    return cookie_ != 0;
}

void TScreenSaverInhibitor::Release()
{
    if (cookie_ == 0)
        return;
    const uint32_t cookie = cookie_;
    // Cleared before the call: if UnInhibit fails, nothing counts as held any more, and a second
    // Release, such as the destructor's after an explicit one, does nothing.
    cookie_ = 0;
    GuardHandler(lcViewer(), "Release", [&] {
        if (backend_.UnInhibit)
            backend_.UnInhibit(cookie);
    });
}
