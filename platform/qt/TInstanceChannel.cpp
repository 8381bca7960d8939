#include "platform/qt/ErrorGuards.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/PlatformQtLog.h"
#include "platform/qt/TInstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    if (::lstat(EncodeFileNameBytes(path).constData(), &st) != 0)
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

bool PeerIsSameUser(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

// False when the path does not fit a socket address.
bool SocketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = EncodeFileNameBytes(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

// A socket of the sender's end: blocking, each wait bounded by the socket's own time-outs.
class TClientSocket {
public:
    TClientSocket() = default;
    ~TClientSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    bool Connect(const QString& name)
    {
        sockaddr_un address;
        const QString path = InstanceChannelPath(name);
        if (path.isEmpty() || !SocketAddress(path, address))
            return false;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        // A listener whose queue is full makes the connect wait, up to the send time-out.
        SetTimeouts(kConnectTimeoutMs);
        for (;;) {
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    // Sends one message and waits for its result; false when it could not be delivered.
    bool Send(uint32_t message, const QByteArray& payload, int replyTimeoutMs)
    {
        SetTimeouts(replyTimeoutMs);
        const QByteArray bytes = Header(message, uint32_t(payload.size())) + payload;
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EINTR)
                return false;
        }
        char reply[4];
        for (size_t got = 0; got < sizeof reply;) {
            const ssize_t n = ::recv(fd_, reply + got, sizeof reply - got, 0);
            if (n > 0)
                got += size_t(n);
            else if (n == 0 || errno != EINTR)
                return false;
        }
        return true;
    }

private:
    void SetTimeouts(int ms)
    {
        const timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    int fd_ = -1;
};

}  // namespace

QString InstanceChannelFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return runtime;
    // The temp folder is shared by every user: take a folder of our own in it, and only when
    // it really is ours and closed to others (someone else may have made it first).
    const QString own = QDir::tempPath() + QStringLiteral("/plinder-") + QString::number(::getuid());
    const QByteArray native = EncodeFileNameBytes(own);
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
    // The connections use the handler, which goes before QObject deletes its children.
    for (TInstanceConnection* connection : findChildren<TInstanceConnection*>(Qt::FindDirectChildrenOnly))
        delete connection;
    if (listenFd_ >= 0) {
        delete notifier_;
        ::close(listenFd_);
        QFile::remove(path_);
    }
}

bool TInstanceServer::Listen(const QString& name)
{
    sockaddr_un address;
    const QString path = InstanceChannelPath(name);
    if (listenFd_ >= 0 || path.isEmpty() || !SocketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto bindTo = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bindTo();
    if (!bound && errno == EADDRINUSE && !RunningInstanceAnswers(name)) {
        // Left by an instance that ended.
        ::unlink(address.sun_path);
        bound = bindTo();
    }
    // The folder is private already; the socket is closed to others as well.
    if (!bound || ::chmod(address.sun_path, S_IRWXU) != 0 || ::listen(fd, 16) != 0) {
        if (bound)
            ::unlink(address.sun_path);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TInstanceServer::OnNewConnection);
    return true;
}

QString TInstanceServer::SocketPath() const
{
    return listenFd_ >= 0 ? path_ : QString();
}

void TInstanceServer::OnNewConnection()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                qCWarning(lcPlatformQt, "hand-off channel: accept failed: %s", std::strerror(errno));
            return;
        }
        if (!PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        new TInstanceConnection(fd, handler_, this);
    }
}

TInstanceConnection::TInstanceConnection(int fd, const TInstanceServer::THandler& handler, QObject* parent)
    : QObject(parent), fd_(fd), handler_(handler), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &TInstanceConnection::OnReadable);
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &TInstanceConnection::Close);
    idle_.start(kIdleTimeoutMs);
}

TInstanceConnection::~TInstanceConnection()
{
    // The notifier goes before the descriptor it watches.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void TInstanceConnection::Close()
{
    if (closed_)
        return;
    closed_ = true;
    idle_.stop();
    notifier_->setEnabled(false);
    ::shutdown(fd_, SHUT_RDWR);
    emit Disconnected();
    if (!busy_)
        deleteLater();
}

void TInstanceConnection::OnReadable()
{
    if (closed_)
        return;
    if (busy_) {
        // Under the handler's nested loop only a departure is seen; the next message waits.
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            Close();
        else if (n > 0)
            notifier_->setEnabled(false);
        return;
    }
    QPointer<TInstanceConnection> guard(this);
    for (;;) {
        // Read only as much as the message announced: never more than the header, then never
        // more than the payload count it gave.
        THandOffFrame frame = ParseHandOffFrame(buffer_);
        while (frame.State == THandOffFrame::NeedMore) {
            char chunk[4096];
            const size_t want = size_t(std::min<qsizetype>(frame.Want - buffer_.size(), qsizetype(sizeof chunk)));
            const ssize_t n = ::recv(fd_, chunk, want, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, n);
                frame = ParseHandOffFrame(buffer_);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    Close();
                return;
            }
        }
        if (frame.State == THandOffFrame::Malformed)
            return Close();
        buffer_.clear();
        busy_ = true;
        // The sender waits for the answer with its own time-out; a long handler is no idle peer.
        idle_.stop();
        int32_t result = 0;
        if (!GuardHandler(lcPlatformQt(), "OnReadable", [&] {
            result = handler_ ? handler_(frame.Message, frame.Path) : 0;
        })) {
            result = 0;
        }
        if (!guard)
            return;
        busy_ = false;
        if (closed_) {
            // The sender left while its message was handled.
            deleteLater();
            return;
        }
        notifier_->setEnabled(true);
        idle_.start(kIdleTimeoutMs);
        char reply[4];
        qToLittleEndian<qint32>(result, reply);
        // Four bytes fit an empty send buffer; a sender that never reads its answers is dropped.
        if (::send(fd_, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof reply))
            return Close();
    }
}

bool SendActivateInstance(const QString& name)
{
    TClientSocket socket;
    return socket.Connect(name) && socket.Send(WM_ACTIVATEINSTANCE, {}, kActivateReplyTimeoutMs);
}

bool SendPathToRunningInstance(const QString& path, const QString& name)
{
    const QByteArray payload = EncodeHandOffPath(path);
    if (payload.size() > qsizetype(kMaxHandOffPayload))
        return false;
    TClientSocket socket;
    return socket.Connect(name) && socket.Send(WM_ACTIVATEINSTANCE, {}, kActivateReplyTimeoutMs) &&
           socket.Send(WM_COPYDATA, payload, kPathReplyTimeoutMs);
}

bool RunningInstanceAnswers(const QString& name)
{
    TClientSocket socket;
    return socket.Connect(name);
}
