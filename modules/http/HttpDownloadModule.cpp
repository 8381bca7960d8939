// Downloads one web address with Qt Network: certificates are checked, proxies come from the
// system's settings (never for the machine itself), and the body size and the time are limited.
#include "platform/qt/HttpModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

}  // namespace

// Returns only when the transfer is over, running a local event loop meanwhile. On failure Error
// says why and Body is empty, so a partial body is not handed out. progress may be empty; when it
// is set, returning false stops the transfer, and its second argument is -1 while the full size is
// unknown.
extern "C" __attribute__((visibility("default"))) TIEHttpResult PlinderHttpDownload(
    const std::string& url, const TIEHttpProgress& progress, int64_t maxBytes, int32_t idleMs, int32_t totalMs)
{
    TIEHttpResult result;
    // Qt's networking and event loop depend on the application object, so without one the call
    // ends here.
    if (QCoreApplication::instance() == nullptr) {
        result.Error = "no application object";
        return result;
    }
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // QNetworkAccessManager also opens other schemes, such as file, so a valid QUrl is not enough.
    if (!address.isValid() || address.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        result.Error = "not a web address";
        return result;
    }
    QNetworkAccessManager manager;
    if (IsLoopbackHost(address.host())) {
        manager.setProxy(QNetworkProxy::NoProxy);
    } else {
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(address));
        manager.setProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first());
    }
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/4.*"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects never go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // This limits silence, not duration: with idleMs 10000 and totalMs 60000, a server sending one
    // byte a second never trips it and is ended by the watch timer after a minute.
    request.setTransferTimeout(idleMs);

    QNetworkReply* reply = manager.get(request);
    // Bounds what the transfer holds before it is read here and counted against the limit.
    reply->setReadBufferSize(1024 * 1024);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    int64_t total = -1;
    bool stopped = false;
    // The first reason wins. abort() can emit signals before it returns, finished among them, so
    // the flag and the reason are set before it is called.
    auto stop = [&](const char* why) {
        if (stopped)
            return;
        stopped = true;
        result.Error = why;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit ends the transfer early. Without one total is -1 and
        // passes, which is why the arriving bytes are counted as well.
        total = length.isValid() ? length.toLongLong() : -1;
        if (total > maxBytes)
            stop("the body is larger than the limit");
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (stopped)
            return;
        const qint64 available = reply->bytesAvailable();
        // Checked before reading, so Body never grows past the limit: with 900 bytes held, 200
        // waiting and a limit of 1000 the transfer stops, while 100 waiting would just fit.
        if (static_cast<int64_t>(result.Body.size()) + available > maxBytes)
            return stop("the body is larger than the limit");
        const QByteArray chunk = reply->read(available);
        result.Body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
        if (progress && !progress(static_cast<int64_t>(result.Body.size()), total))
            stop("stopped");
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Wakes the loop regularly so that a stop request or the overall limit is seen while
    // nothing arrives.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (progress && !progress(static_cast<int64_t>(result.Body.size()), total))
            stop("stopped");
        else if (clock.elapsed() > totalMs)
            stop("the transfer took too long");
    });
    watch.start();
    // The caller waits for the picture: what the user does meanwhile waits too.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watch.stop();

    result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A stopped transfer already says why.
    if (!stopped) {
        // The status is looked at before Qt's error, because Qt also reports an answer such as 404
        // as an error. Status 0 means no HTTP answer came and leaves the wording to Qt.
        if (result.Status != 0 && (result.Status < 200 || result.Status >= 300)) {
            result.Error = "the server answered " + std::to_string(result.Status);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.Error = reply->errorString().toStdString();
        } else {
            // Bytes may still be buffered when the reply finishes; they fall under the same limit.
            const QByteArray rest = reply->readAll();
            if (static_cast<int64_t>(result.Body.size()) + rest.size() > maxBytes)
                result.Error = "the body is larger than the limit";
            else
                result.Body.append(rest.constData(), static_cast<size_t>(rest.size()));
        }
    }
    result.Ok = result.Error.empty() && result.Status >= 200 && result.Status < 300;
    if (!result.Ok) {
        if (result.Error.empty())
            result.Error = "no answer";
        result.Body.clear();
    }
    // Deleted while the loop and the locals that the connected lambdas refer to still exist.
    delete reply;
    return result;
}
