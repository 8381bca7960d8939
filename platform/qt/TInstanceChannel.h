// The single-instance hand-off between two processes of the same user: the running instance
// listens on a local socket named after its main window's class, in a folder only the user
// can enter; a second instance connects and sends the two messages of the hand-off, waiting
// for each to be handled, as a synchronous window message would.
//
// Wire format of one message, little-endian: message number (uint32), payload byte count
// (uint32), payload. The receiver answers each message with its result (int32). The path
// message carries the path as UTF-16 with its terminating zero (2 x (length + 1) bytes).
// A receiver never reads past the count it was given, refuses counts above
// kMaxHandOffPayload, and drops a connection that sends anything malformed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class QSocketNotifier;

constexpr uint32_t WM_ACTIVATEINSTANCE = 0x464;
constexpr uint32_t WM_COPYDATA = 0x4A;
// Window class under which the running instance is found.
extern const QString kMainWindowClassName;  // "KorvahlenPlinderMainForm.UnicodeClass"
// Largest path payload accepted: far above any real path, far below anything harmful.
constexpr uint32_t kMaxHandOffPayload = 64 * 1024;

// The folder that holds the socket: the user's runtime folder when it is private to the user,
// else a folder of our own under the temp folder, created owner-only and checked to be ours.
// Empty when no such folder can be had.
QString InstanceChannelFolder();
QString InstanceChannelPath(const QString& name = kMainWindowClassName);

// Decodes a path payload: an even byte count of at least 2 whose last code unit is zero. The
// text ends at the first zero code unit. False when the payload is malformed.
bool DecodeHandOffPath(const QByteArray& payload, QString& path);
QByteArray EncodeHandOffPath(const QString& path);

// One message of a connection, from the bytes received for it so far (never more than Want).
struct THandOffFrame {
    enum TState { NeedMore, Whole, Malformed };
    TState State = NeedMore;
    qsizetype Want = 0;    // bytes the message needs in all, once its header is known
    uint32_t Message = 0;  // WM_ACTIVATEINSTANCE or WM_COPYDATA when Whole
    QString Path;          // the decoded path of WM_COPYDATA
};
THandOffFrame ParseHandOffFrame(const QByteArray& buf);

// The running instance's end. Handler receives (message number, path) on the UI thread and
// returns the message result; the path is empty for WM_ACTIVATEINSTANCE.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<int32_t(uint32_t message, const QString& path)>;

    explicit TInstanceServer(THandler handler, QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Starts listening. A socket left by an instance that ended is replaced; one that still
    // answers is left alone (another full instance serves it) and false is returned.
    bool Listen(const QString& name = kMainWindowClassName);
    QString SocketPath() const;

private:
    void OnNewConnection();

    THandler handler_;
    int listenFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QString path_;
};

// One sender's connection to the server, a child of it. It goes when the sender leaves, sends
// something malformed or stays silent too long, but never while its handler runs: a handler
// that shows a modal window keeps this connection on the stack under its nested loop.
class TInstanceConnection : public QObject {
    Q_OBJECT
public:
    TInstanceConnection(int fd, const TInstanceServer::THandler& handler, QObject* parent);
    ~TInstanceConnection() override;

signals:
    void Disconnected();

private:
    void OnReadable();
    void Close();

    int fd_;
    const TInstanceServer::THandler& handler_;
    QSocketNotifier* notifier_;
    QTimer idle_;
    QByteArray buffer_;
    bool busy_ = false;
    bool closed_ = false;
};

// The second instance's end. Each call connects, sends and waits for the answer; a missing or
// silent receiver means nothing is delivered (false), never a hang beyond the time-outs.
bool SendActivateInstance(const QString& name = kMainWindowClassName);
// Sends WM_ACTIVATEINSTANCE, then the path message; false when no running instance answered.
bool SendPathToRunningInstance(const QString& path, const QString& name = kMainWindowClassName);
// True when a running instance listens under the name.
bool RunningInstanceAnswers(const QString& name = kMainWindowClassName);
