#include "platform/qt/ErrorGuards.h"
#include "platform/qt/PlatformQtLog.h"
#include "platform/qt/TInstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kMainWindowClassName = QStringLiteral("KorvahlenPlinderMainForm.UnicodeClass");

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kActivateReplyTimeoutMs = 10000;
// Opening a large folder or archive happens before the answer comes.
constexpr int kPathReplyTimeoutMs = 60000;
// A connection that stops in the middle of a message is dropped after this long.
constexpr int kIdleTimeoutMs = 30000;
constexpr int kHeaderBytes = 8;

// A folder is private when it is a real folder (no link), owned by us, closed to others.
bool IsPrivateFolder(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QByteArray Header(uint32_t message, uint32_t size)
{
    QByteArray h(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(message, h.data());
    qToLittleEndian<quint32>(size, h.data() + 4);
    return h;
}

bool PeerIsSameUser(QLocalSocket* socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

// Sends one message and waits for its result; false when it could not be delivered.
bool SendMessageTo(QLocalSocket& socket, uint32_t message, const QByteArray& payload, int replyTimeoutMs)
{
    socket.write(Header(message, uint32_t(payload.size())));
    if (!payload.isEmpty())
        socket.write(payload);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(replyTimeoutMs))
            return false;
    while (socket.bytesAvailable() < 4)
        if (!socket.waitForReadyRead(replyTimeoutMs))
            return false;
    socket.read(4);
    return true;
}

bool Connect(QLocalSocket& socket, const QString& name)
{
    const QString path = InstanceChannelPath(name);
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    return socket.waitForConnected(kConnectTimeoutMs);
}

}  // namespace

QString InstanceChannelFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return runtime;
    // The temp folder is shared by every user: take a folder of our own in it, and only when
    // it really is ours and closed to others (someone else may have made it first).
    const QString own = QDir::tempPath() + QStringLiteral("/plinder-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(own);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(own) ? own : QString();
}

QString InstanceChannelPath(const QString& name)
{
    const QString folder = InstanceChannelFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

bool DecodeHandOffPath(const QByteArray& payload, QString& path)
{
    const qsizetype n = payload.size();
    if (n < 2 || n % 2 != 0 || n > qsizetype(kMaxHandOffPayload))
        return false;
    const qsizetype units = n / 2;
    const auto* data = reinterpret_cast<const uchar*>(payload.constData());
    if (qFromLittleEndian<quint16>(data + n - 2) != 0)
        return false;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const quint16 u = qFromLittleEndian<quint16>(data + 2 * i);
        if (u == 0)
            break;
        text.append(QChar(u));
    }
    path = text;
    return true;
}

QByteArray EncodeHandOffPath(const QString& path)
{
    QByteArray out(2 * (path.size() + 1), '\0');
    for (qsizetype i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(path.at(i).unicode(), out.data() + 2 * i);
    return out;
}

THandOffFrame ParseHandOffFrame(const QByteArray& buf)
{
    THandOffFrame frame;
    if (buf.size() < kHeaderBytes) {
        frame.Want = kHeaderBytes;
        return frame;
    }
    frame.Message = qFromLittleEndian<quint32>(buf.constData());
    const uint32_t size = qFromLittleEndian<quint32>(buf.constData() + 4);
    const bool valid = (frame.Message == WM_ACTIVATEINSTANCE && size == 0)
        || (frame.Message == WM_COPYDATA && size >= 2 && size <= kMaxHandOffPayload && size % 2 == 0);
    frame.Want = kHeaderBytes + qsizetype(size);
    if (!valid || buf.size() > frame.Want) {
        frame.State = THandOffFrame::Malformed;
        return frame;
    }
    if (buf.size() < frame.Want)
        return frame;
    if (frame.Message == WM_COPYDATA && !DecodeHandOffPath(buf.mid(kHeaderBytes), frame.Path)) {
        frame.State = THandOffFrame::Malformed;
        return frame;
    }
    frame.State = THandOffFrame::Whole;
    return frame;
}

TInstanceServer::TInstanceServer(THandler handler, QObject* parent) : QObject(parent), handler_(std::move(handler))
{
}

TInstanceServer::~TInstanceServer()
{
    if (server_)
        server_->close();
}

bool TInstanceServer::Listen(const QString& name)
{
    const QString path = InstanceChannelPath(name);
    if (path.isEmpty())
        return false;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->setMaxPendingConnections(8);
        connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
    }
    if (server_->listen(path))
        return true;
    if (RunningInstanceAnswers(name))
        return false;
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

QString TInstanceServer::SocketPath() const
{
    return server_ && server_->isListening() ? server_->fullServerName() : QString();
}

void TInstanceServer::OnNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pending_.insert(socket, TPending{});
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setObjectName(QStringLiteral("idle"));
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(kIdleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            // A handler that runs a modal window keeps this socket's own signal on the stack
            // while its nested loop would delete the socket: it goes when its handler returns.
            if (!socket->property("busy").toBool())
                socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TInstanceServer::OnReadyRead(QLocalSocket* socket)
{
    QPointer<QLocalSocket> guard(socket);
    auto it = pending_.find(socket);
    if (it == pending_.end() || socket->property("busy").toBool())
        return;
    for (;;) {
        QByteArray& buf = pending_[socket].Buffer;
        // Read only as much as the message announced: never more than the header, then never
        // more than the payload count it gave.
        THandOffFrame frame = ParseHandOffFrame(buf);
        while (frame.State == THandOffFrame::NeedMore) {
            const QByteArray more = socket->read(frame.Want - buf.size());
            if (more.isEmpty())
                return;
            buf += more;
            frame = ParseHandOffFrame(buf);
        }
        if (frame.State == THandOffFrame::Malformed) {
            pending_.remove(socket);
            socket->abort();
            return;
        }
        const uint32_t message = frame.Message;
        const QString path = frame.Path;
        buf.clear();
        socket->setProperty("busy", true);
        // The sender waits for the answer with its own time-out; a long handler is no idle peer.
        auto* idle = socket->findChild<QTimer*>(QStringLiteral("idle"));
        if (idle)
            idle->stop();
        int32_t result = 0;
        if (!GuardHandler(lcPlatformQt(), "OnReadyRead", [&] {
            result = handler_ ? handler_(message, path) : 0;
        })) {
            result = 0;
        }
        if (!guard)
            return;
        socket->setProperty("busy", false);
        if (!pending_.contains(socket)) {
            // The sender left while its message was handled.
            socket->deleteLater();
            return;
        }
        if (idle)
            idle->start(kIdleTimeoutMs);
        QByteArray reply(4, '\0');
        qToLittleEndian<qint32>(result, reply.data());
        socket->write(reply);
        socket->flush();
        if (!pending_.contains(socket) || socket->bytesAvailable() == 0)
            return;
    }
}

bool SendActivateInstance(const QString& name)
{
    QLocalSocket socket;
    if (!Connect(socket, name))
        return false;
    const bool ok = SendMessageTo(socket, WM_ACTIVATEINSTANCE, {}, kActivateReplyTimeoutMs);
    socket.disconnectFromServer();
    return ok;
}

bool SendPathToRunningInstance(const QString& path, const QString& name)
{
    const QByteArray payload = EncodeHandOffPath(path);
    if (payload.size() > qsizetype(kMaxHandOffPayload))
        return false;
    QLocalSocket socket;
    if (!Connect(socket, name))
        return false;
    bool ok = SendMessageTo(socket, WM_ACTIVATEINSTANCE, {}, kActivateReplyTimeoutMs);
    if (ok)
        ok = SendMessageTo(socket, WM_COPYDATA, payload, kPathReplyTimeoutMs);
    socket.disconnectFromServer();
    return ok;
}

bool RunningInstanceAnswers(const QString& name)
{
    QLocalSocket socket;
    const bool ok = Connect(socket, name);
    socket.abort();
    return ok;
}
