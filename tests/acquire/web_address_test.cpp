// Loading from web addresses against a server of the test's own on 127.0.0.1: answers, errors,
// oversized and stalled bodies, a stop from the progress handler, certificates, and a load run
// as a background job.
#include "acquire/media/HttpDownload.h"
#include "acquire/media/MediaHooks.h"
#include "support/platform_services.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEMediaHooks.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace web_address_test {

namespace {

// Runs a small HTTP server in the test's own thread and loads a picture from it through the
// component or the bare download function. The test picks an answer, the server collects a request
// up to its blank line and then replies with that answer, and the test compares the picture, the
// abort state and the error text. Server and client share one thread except in the background job,
// so the server can reply only while events are being processed during the load. The transfer
// limits are global variables, which the fixture saves before each test and puts back afterwards.
enum class Answer { Image, ImageUntilClose, NotFound, Text, HugeLength, Endless, Silent, StallInBody, Trickle };

// The last pixel, at column 4 of row 3, differs from the rest and has three distinct values, so a
// flipped picture or swapped colour channels would be detected.
QByteArray PngBytes()
{
    QImage image(5, 4, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    image.setPixelColor(4, 3, QColor(250, 5, 6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every request on its connection as told; keeps the last request line.
class TestServer : public QObject {
public:
    // Takes ownership of the server by becoming its parent, so a plain or a TLS server can be
    // passed in with new. Any TLS settings must be made before, as listening starts here.
    explicit TestServer(QTcpServer* server) : server_(server)
    {
        server_->setParent(this);
        // Port 0 lets the system pick a free port, so parallel runs do not collide; Port() tells
        // which one it was.
        server_->listen(QHostAddress::LocalHost, 0);
        // This signal comes when a connection is ready to be taken, which for a TLS server is
        // after the handshake. The loop empties the queue, since several may be waiting.
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                Serve(socket);
        });
    }
    quint16 Port() const { return server_->serverPort(); }
    // Read only when a request is complete, so a test can change it between loads without a new
    // server.
    Answer answer = Answer::Image;
    QByteArray lastRequestLine;

private:
    void Serve(QTcpSocket* socket)
    {
        // Each connection has its own buffer, which the handler's capture keeps alive as long as
        // the socket's connection to it exists.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // A request may arrive in pieces; nothing is answered until the blank line that ends
            // the headers is there.
            if (!request->contains("\r\n\r\n") || request->isEmpty())
                return;
            lastRequestLine = request->left(request->indexOf("\r\n"));
            // Emptied before answering, so that a further request on the same open connection
            // starts afresh.
            request->clear();
            Respond(socket);
        });
    }

    void Respond(QTcpSocket* socket)
    {
        const QByteArray png = PngBytes();
        switch (answer) {
        case Answer::Image:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(png.size()) + "\r\n\r\n" + png);
            break;
        case Answer::ImageUntilClose:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + png);
            // Without a length only the end of the connection marks the end of the body. The
            // socket sends what is still queued before it closes.
            socket->disconnectFromHost();
            break;
        case Answer::NotFound:
            // The body is a valid picture, so only the status code can be the reason for refusing
            // it.
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" +
                          png);
            break;
        case Answer::Text:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
            break;
        case Answer::HugeLength:
            // The announced length does not even fit into 32 bits, while the bytes that follow are
            // few; the refusal must come from the header.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 50000000000\r\n\r\n" + png);
            break;
        case Answer::Endless: {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            auto more = [socket] {
                // Refills only when less than 64 KB is waiting, so the endless body does not pile
                // up in memory if the client reads slowly.
                if (socket->bytesToWrite() < 65536)
                    socket->write(QByteArray(65536, 'z'));
            };
            // Each completed write triggers the next block, and the chain ends with the socket.
            // With the limit of 200000 bytes the fourth block crosses it: three make 196608, four
            // 262144.
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            break;
        }
        case Answer::Silent:
            break;
        case Answer::StallInBody:
            // Ten of the promised 1000 bytes arrive and then nothing more, so the client is left
            // waiting in the middle of the body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + png.left(10));
            break;
        case Answer::Trickle: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // The timer is a child of the socket and goes with it, so it never writes to a deleted
            // one.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("z"); });
            // One byte every 20 ms keeps the idle limit of 150 ms from running out, so only the
            // overall limit of 450 ms can end this transfer, after some 22 bytes.
            timer->start(20);
            break;
        }
        }
    }

    QTcpServer* server_;
};

// Gives the transfer limits back whatever the test did with them.
struct LimitsGuard {
    // The initialisers read the globals when the fixture is built, before the test body; the
    // destructor restores them even when an ASSERT leaves the test early.
    int64_t maxBytes = IEHttpMaxBodyBytes;
    int32_t idle = IEHttpIdleTimeoutMs;
    int32_t total = IEHttpTotalTimeoutMs;
    ~LimitsGuard()
    {
        IEHttpMaxBodyBytes = maxBytes;
        IEHttpIdleTimeoutMs = idle;
        IEHttpTotalTimeoutMs = total;
    }
};

class WebAddress : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plindertest::EnsureApp();
    }
    std::string Url(quint16 port, const char* path = "/pics/a.png") const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    LimitsGuard limits_;
};

TEST_F(WebAddress, EachAnswerEndsCleanly)
{
    // Large enough for the small test picture, yet low enough that the endless body reaches it
    // quickly.
    IEHttpMaxBodyBytes = 200000;
    TestServer server(new QTcpServer);
    struct Case {
        Answer answer;
        bool loads;
        const char* name;
        const char* why;  // the download's own failure, empty when it succeeds
    } cases[] = {
        {Answer::Image, true, "image with a length", ""},
        {Answer::ImageUntilClose, true, "image without a length", ""},
        {Answer::NotFound, false, "404 with an image body", "answered 404"},
        {Answer::Text, false, "not an image", ""},
        {Answer::HugeLength, false, "length over the limit", "larger than the limit"},
        {Answer::Endless, false, "body without end", "larger than the limit"},
        {Answer::Silent, false, "no answer", "canceled"},
        {Answer::StallInBody, false, "stalls in the body", "canceled"},
        {Answer::Trickle, false, "slower than the overall limit", "took too long"},
    };
    for (const Case& c : cases) {
        server.answer = c.answer;
        // Short limits only where a limit is what the case shows: on a busy machine they would
        // cut the other answers short too.
        const bool timed = c.answer == Answer::Silent || c.answer == Answer::StallInBody || c.answer == Answer::Trickle;
        // The idle limit is well below the overall one, so Silent and StallInBody end on the
        // first, and Trickle on the second.
        IEHttpIdleTimeoutMs = timed ? 150 : 30000;
        IEHttpTotalTimeoutMs = timed ? 450 : 60000;
        TVaruzIrIO io(nullptr, plindertest::MediaServices());
        // A small black picture is put in place first, so that a failed load can be seen to leave
        // it alone.
        io.IEBitmap()->Allocate(2, 2, ie24BGR);
        io.IEBitmap()->Fill(0);
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        // The limits' own failure reasons (below) show that they cut the load short.
        io.LoadFromURL(Url(server.Port()));
        // The finish handler must run exactly once, whether the load succeeded or not.
        EXPECT_EQ(finished, 1) << c.name;
        EXPECT_EQ(io.Aborting.load(), !c.loads) << c.name;
        if (c.loads) {
            ASSERT_EQ(io.IEBitmap()->Width(), 5) << c.name;
            // Pixel 4 of the last row starts at byte 12. The order is blue, green, red, so the red
            // value 250 is at index 2 and the blue value 6 at index 0.
            const auto* last = static_cast<const uint8_t*>(io.IEBitmap()->Scanline(3)) + 4 * 3;
            EXPECT_EQ(last[2], 250) << c.name;
            EXPECT_EQ(last[0], 6) << c.name;
        } else {
            EXPECT_EQ(io.IEBitmap()->Width(), 2) << c.name << ": a failed load keeps the picture";
        }
        // The request names the path that follows the host, slash included.
        EXPECT_EQ(server.lastRequestLine, "GET /pics/a.png HTTP/1.1") << c.name;
        server.lastRequestLine.clear();

        // Fetches the same answer again without the component, because this result carries the
        // reason for a failure as text.
        const TIEHttpResult direct = IEHttpDownload(Url(server.Port()), nullptr);
        // A transfer can succeed where the load fails: the Text answer arrives whole, but its five
        // bytes are no picture.
        EXPECT_EQ(direct.Ok, std::string(c.why).empty()) << c.name;
        EXPECT_NE(direct.Error.find(c.why), std::string::npos) << c.name << ": " << direct.Error;
        // A failed download must hand over no partial body, even where some bytes had arrived.
        EXPECT_TRUE(direct.Ok || direct.Body.empty()) << c.name;
    }
}

TEST_F(WebAddress, ProgressReportsAndStops)
{
    TestServer server(new QTcpServer);
    TVaruzIrIO io(nullptr, plindertest::MediaServices());
    std::vector<int32_t> seen;
    io.OnProgress = [&](void*, int32_t percent) { seen.push_back(percent); };
    io.LoadFromURL(Url(server.Port()));
    ASSERT_FALSE(io.Aborting);
    // Must hold before back() is called, which is undefined on an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);

    // A handler that stops the transfer at its first report: what arrived is not loaded.
    TVaruzIrIO stopped(nullptr, plindertest::MediaServices());
    // The handler stops its own component by setting the flag from inside the report, while the
    // load is still running.
    stopped.OnProgress = [&](void*, int32_t) { stopped.Aborting = true; };
    stopped.LoadFromURL(Url(server.Port()));
    EXPECT_TRUE(stopped.Aborting);
    EXPECT_TRUE(stopped.IEBitmap()->IsEmpty());
}

TEST_F(WebAddress, RunsAsABackgroundJob)
{
    TestServer server(new QTcpServer);
    // Declared before the component that works on it, so it is destroyed after it.
    TIEBitmap bitmap;
    TVaruzIrIO io(&bitmap, plindertest::MediaServices());
    io.AsyncMode = true;
    // Atomic because the handler may run on the job's thread while this thread polls the counter.
    std::atomic<int> finished{0};
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadFromURL(Url(server.Port()));
    QElapsedTimer clock;
    // The clock bounds the wait: a job that never finishes fails the count below instead of
    // hanging the test.
    clock.start();
    // The server answers from this thread while the job downloads on its own.
    while (finished == 0 && clock.elapsed() < plindertest::kWaitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The job must be over before the bitmap is read here, since it writes to the same object.
    io.WaitThreads(false);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(bitmap.Width(), 5);
}

TEST_F(WebAddress, HttpsChecksTheCertificate)
{
    plindertest::TTempDir dir("tls");
    const QString key = QString::fromStdString((dir / "key.pem").string());
    const QString cert = QString::fromStdString((dir / "cert.pem").string());
    QProcess openssl;
    // Makes a self-signed certificate. With -nodes the key is stored without a passphrase and can
    // be read directly, and the alternative name holds the address because the client connects by
    // IP, not by host name.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(plindertest::kWaitLimitMs) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
    ASSERT_EQ(certs.size(), 1);
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslKey privateKey(&keyFile, QSsl::Ec);

    auto* tls = new QSslServer;
    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(certs.first());
    serverConfig.setPrivateKey(privateKey);
    // This concerns only the server's side: it asks the client for no certificate. The client's
    // check of the server is unaffected.
    serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Has to be set before TestServer starts listening, so that the first connection already finds
    // the key and certificate.
    tls->setSslConfiguration(serverConfig);
    TestServer server(tls);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/pics/a.png";

    // A certificate nobody vouches for is refused.
    TVaruzIrIO refused(nullptr, plindertest::MediaServices());
    refused.LoadFromURL(url);
    EXPECT_TRUE(refused.Aborting);
    EXPECT_TRUE(refused.IEBitmap()->IsEmpty());

    // Trusted, the same server delivers.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    // Being self-signed, the certificate is its own issuer, so adding it as an authority completes
    // the chain.
    trusting.addCaCertificates(certs);
    // The default applies to the whole process, so it is changed only around this one load and put
    // back before the results are checked.
    QSslConfiguration::setDefaultConfiguration(trusting);
    TVaruzIrIO accepted(nullptr, plindertest::MediaServices());
    accepted.LoadFromURL(url);
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_FALSE(accepted.Aborting);
    EXPECT_EQ(accepted.IEBitmap()->Width(), 5);
}

}  // namespace

}  // namespace web_address_test
