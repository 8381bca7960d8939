// The hand-off channel in one process: what reaches the running instance's handler, and what
// is dropped without being read past its announced length.
#include "platform/qt/TInstanceChannel.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <memory>

#include <sys/stat.h>

namespace instance_channel_test {

using plindertest::EnsureApp;

namespace {

// Builds one message as the channel carries it: eight header bytes, the message number and then
// the announced payload size, both little-endian, followed by the payload. The announced size is a
// separate argument so that a test can let it disagree with the bytes really sent.
QByteArray Frame(uint32_t message, uint32_t announced, const QByteArray& payload)
{
    QByteArray f(8, '\0');
    qToLittleEndian<quint32>(message, f.data());
    qToLittleEndian<quint32>(announced, f.data() + 4);
    return f + payload;
}

QByteArray Utf16(const QString& s, bool terminate = true)
{
    // Cutting two bytes removes one UTF-16 unit, the terminating zero: "/a" takes 6 bytes with it
    // and 4 without.
    QByteArray b = EncodeHandOffPath(s);
    if (!terminate)
        b.chop(2);
    return b;
}

// A private runtime folder for the test's socket.
class InstanceChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        env_.Set("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    }

    // Members are destroyed in reverse order, so the folder outlives env_. Keep it declared first.
    QTemporaryDir runtime_;
    plindertest::TEnvScope env_;
};

struct Received {
    QList<QPair<uint32_t, QString>> Calls;
};

}  // namespace

TEST_F(InstanceChannel, DecodesOnlyWellFormedPathPayloads)
{
    struct Case {
        const char* Name;
        QByteArray Payload;
        bool Ok;
        QString Path;
    };
    // The last character lies outside the 16-bit range and takes two UTF-16 units, so the case
    // also covers a surrogate pair.
    const QString unicode = QStringLiteral("/tmp/\u00fcber/\U0001F600.jpg");
    // An empty path is a success as long as its zero is there; a payload of no bytes is refused.
    // The payload over the limit is all zeros, so a missing terminator cannot be the reason for
    // its refusal.
    const Case cases[] = {
        {"path with zero", Utf16(unicode), true, unicode},
        {"only the zero", Utf16({}), true, {}},
        {"text ends at first zero", Utf16("/a") + Utf16("/b"), true, "/a"},
        {"no terminating zero", Utf16("/a", false), false, {}},
        {"odd byte count", Utf16("/a") + QByteArray(1, '\0'), false, {}},
        {"empty", QByteArray(), false, {}},
        {"over the limit", QByteArray(int(kMaxHandOffPayload) + 2, '\0'), false, {}},
    };
    for (const Case& c : cases) {
        // The start value shows that success overwrites the path: the case with only the zero
        // expects an empty text and would fail if the argument were left as it was.
        QString path = "unchanged";
        EXPECT_EQ(DecodeHandOffPath(c.Payload, path), c.Ok) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(path, c.Path) << c.Name;
        }
    }
}

TEST_F(InstanceChannel, DeliversBothMessagesInOrderAndAnswersEach)
{
    Received got;
    // The answer depends on the message, 0 for the activation and 1 for the path, so answers in
    // the wrong order would show.
    TInstanceServer server([&](uint32_t m, const QString& p) {
        got.Calls.append({m, p});
        return m == WM_COPYDATA ? 1 : 0;
    });
    ASSERT_TRUE(server.Listen());
    const QFileInfo socketInfo(server.SocketPath());
    EXPECT_EQ(socketInfo.absolutePath(), runtime_.path());
    struct stat st {};
    // The mask 077 keeps the permission bits of the group and of others; all six must be off.
    ASSERT_EQ(::stat(QFile::encodeName(server.SocketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket must be closed to other users";

    const QString path = QStringLiteral("/data/f\u00f6to \"1\".jpg");
    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(plindertest::kWaitLimitMs));
    // Both frames go out in one write, so the server must find where the first ends, after its 8
    // header bytes, to read the second.
    client.write(Frame(WM_ACTIVATEINSTANCE, 0, {}) + Frame(WM_COPYDATA, uint32_t(Utf16(path).size()), Utf16(path)));
    QSignalSpy replies(&client, &QLocalSocket::readyRead);
    // The two answers take 4 bytes each and may arrive in pieces, hence the loop until all 8 are
    // there. Each wait turns the event loop of the test's thread.
    while (client.bytesAvailable() < 8)
        ASSERT_TRUE(replies.wait(plindertest::kWaitLimitMs));
    const QByteArray r = client.readAll();
    EXPECT_EQ(qFromLittleEndian<qint32>(r.constData()), 0);
    EXPECT_EQ(qFromLittleEndian<qint32>(r.constData() + 4), 1);
    ASSERT_EQ(got.Calls.size(), 2);
    EXPECT_EQ(got.Calls[0], qMakePair(WM_ACTIVATEINSTANCE, QString()));
    EXPECT_EQ(got.Calls[1], qMakePair(WM_COPYDATA, path));
}

TEST_F(InstanceChannel, DropsMalformedMessagesWithoutCallingTheHandler)
{
    Received got;
    TInstanceServer server([&](uint32_t m, const QString& p) {
        got.Calls.append({m, p});
        return 1;
    });
    ASSERT_TRUE(server.Listen());
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    // The first case announces 1 GiB and sends 6 bytes. It has to be dropped on its header: a
    // server waiting for the rest would keep the connection open, and the wait for the
    // disconnection below would time out.
    const Case cases[] = {
        {"oversized count", Frame(WM_COPYDATA, 0x40000000u, Utf16("/a"))},
        {"count just over the limit", Frame(WM_COPYDATA, kMaxHandOffPayload + 2, Utf16("/a"))},
        {"odd count", Frame(WM_COPYDATA, 5, Utf16("/a") + "x")},
        {"no terminating zero", Frame(WM_COPYDATA, 4, Utf16("/a", false))},
        {"unknown message", Frame(0x111, 0, {})},
        {"activation with a payload", Frame(WM_ACTIVATEINSTANCE, 2, QByteArray(2, '\0'))},
    };
    for (const Case& c : cases) {
        QLocalSocket client;
        client.connectToServer(server.SocketPath());
        ASSERT_TRUE(client.waitForConnected(plindertest::kWaitLimitMs)) << c.Name;
        // The spy exists before the bytes leave, so the disconnection cannot slip past it.
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.write(c.Bytes);
        client.flush();
        EXPECT_TRUE(closed.wait(plindertest::kWaitLimitMs)) << c.Name << ": the connection must be dropped";
        // A dropped message gets no answer at all, not even a zero.
        EXPECT_EQ(client.bytesAvailable(), 0) << c.Name;
    }
    EXPECT_TRUE(got.Calls.isEmpty());

    // The server still serves after all that.
    QLocalSocket client;
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(plindertest::kWaitLimitMs));
    client.write(Frame(WM_ACTIVATEINSTANCE, 0, {}));
    QSignalSpy reply(&client, &QLocalSocket::readyRead);
    ASSERT_TRUE(reply.wait(plindertest::kWaitLimitMs));
    // The count is over the whole test, so it also confirms that the malformed messages added no
    // call.
    EXPECT_EQ(got.Calls.size(), 1);
}

// A handler that shows a modal window runs a nested loop; a sender that gives up meanwhile
// must not have its socket deleted under the socket's own signal, which is still on the stack.
TEST_F(InstanceChannel, SenderLeavingDuringANestedLoopKeepsItsSocketUntilTheHandlerReturns)
{
    // Declared before the server, so it is still alive for as long as the server and its handler,
    // which uses it, exist.
    QLocalSocket client;
    // The handler is created before the server it has to search, so it goes through this pointer,
    // which is filled in before Listen.
    TInstanceServer* serverPtr = nullptr;
    QPointer<TInstanceConnection> served;
    bool aliveAfterNestedLoop = false;
    std::unique_ptr<QSignalSpy> destroyed;
    TInstanceServer server([&](uint32_t, const QString&) {
        served = serverPtr->findChild<TInstanceConnection*>();
        if (!served)
            return 0;
        QSignalSpy gone(served.data(), &TInstanceConnection::Disconnected);
        client.abort();
        gone.wait(plindertest::kWaitLimitMs);
        // One more turn of the nested loop, as a modal window gives it: deferred deletions run.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        // A QPointer becomes null when its object is destroyed, which makes it a test of life
        // here.
        aliveAfterNestedLoop = !served.isNull();
        // The spy has to be attached while the connection lives: once the handler has returned,
        // the deletion may run before the test gets control again.
        if (served)
            destroyed = std::make_unique<QSignalSpy>(served.data(), &QObject::destroyed);
        return 0;
    });
    serverPtr = &server;
    ASSERT_TRUE(server.Listen());
    client.connectToServer(server.SocketPath());
    ASSERT_TRUE(client.waitForConnected(plindertest::kWaitLimitMs));
    QSignalSpy left(&client, &QLocalSocket::disconnected);
    client.write(Frame(WM_ACTIVATEINSTANCE, 0, {}));
    client.flush();
    // The handler and its nested loops run inside this wait. Although the client's signal comes in
    // the middle of the handler, the wait returns after the handler has, so the variables it sets
    // are ready to read.
    ASSERT_TRUE(left.wait(plindertest::kWaitLimitMs));
    EXPECT_TRUE(aliveAfterNestedLoop);
    // Once its handler has returned, the socket of the departed sender goes.
    ASSERT_TRUE(destroyed);
    // The deletion may already have happened, and wait counts only new signals, so the count is
    // looked at first.
    EXPECT_TRUE(destroyed->count() > 0 || destroyed->wait(plindertest::kWaitLimitMs));
}

TEST_F(InstanceChannel, UsesTheRuntimeFolderOnlyWhenItIsPrivate)
{
    EXPECT_EQ(InstanceChannelFolder(), runtime_.path());
    // Mode 0705: others may now read and enter the folder, which is enough for it to be refused.
    QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The fallback is made in the temp folder: one of the test's own, which goes with it.
    QTemporaryDir temp;
    const plindertest::TEnvScope tempScope{{"TMPDIR", QFile::encodeName(temp.path())}};
    const QString fallback = InstanceChannelFolder();
    // The added slash keeps a sibling folder whose name merely starts the same from matching.
    EXPECT_TRUE(fallback.startsWith(temp.path() + QLatin1Char('/'))) << fallback.toStdString();
    EXPECT_NE(fallback, runtime_.path());
    ASSERT_FALSE(fallback.isEmpty());
    struct stat st {};
    // lstat does not follow a link, so a symbolic link to a folder would fail the check for a
    // directory.
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(InstanceChannel, SenderWithoutARunningInstanceDeliversNothing)
{
    // No server listens in this test's fresh runtime folder, so the probe and both senders must
    // come back with false.
    EXPECT_FALSE(RunningInstanceAnswers());
    EXPECT_FALSE(SendActivateInstance());
    EXPECT_FALSE(SendPathToRunningInstance("/tmp/x.jpg"));
}

}  // namespace instance_channel_test
