/*
 * Answers one read at a time and blocks the calling thread until it is done. Resource and file
 * addresses are opened with QFile, while network addresses pass isFetchable and then run on an
 * access manager, event loop and deadline timer that live for that one call. The time-out is the
 * one value shared between calls.
 */
#include "PromoboxFetch.h"

#include "NetworkAccess.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>

namespace promoboxfetch {

std::atomic<qint64> g_timeoutMs{30'000};

QString localPath(const QUrl &url)
{
    // QFile knows a resource by a leading colon, so "qrc:/a/b.json" becomes ":/a/b.json".
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

} // namespace promoboxfetch

using namespace promoboxfetch;

namespace PromoboxFetch {

void setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_timeoutMs.store(timeout.count());
}

bool isLocal(const QUrl &url)
{
    return url.scheme() == QLatin1String("qrc") || url.isLocalFile();
}

bool isFetchable(const QUrl &url)
{
    if (pf::network::isSecureURL(url))
        return true;
#ifndef NDEBUG
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty();
#else
    return false;
#endif
}

std::optional<QByteArray> readLocal(const QUrl &url, qint64 maxBytes)
{
    QFile file(localPath(url));
    if (!isLocal(url) || !file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    return file.readAll();
}

bool localExists(const QUrl &url)
{
    return isLocal(url) && QFileInfo(localPath(url)).isFile();
}

Result get(const QUrl &url, qint64 maxBytes, bool wantBody)
{
    Result result;
    // A refused address leaves status 0 and no body, the same as no answer.
    if (!isFetchable(url))
        return result;
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (const auto authorities = pf::network::extraCertificateAuthorities(); !authorities.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(authorities);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QByteArray body;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Read even when unwanted, or the bytes would pile up in the reply.
        const QByteArray chunk = reply->readAll();
        if (!wantBody)
            return;
        if (body.size() + chunk.size() > maxBytes) {
            tooLarge = true;
            // abort() makes the reply emit finished, which ends the loop; the flag then turns a
            // 200 already received into 0.
            reply->abort();
            return;
        }
        body += chunk;
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(std::chrono::milliseconds(g_timeoutMs.load()));
    // The finished signal of a reply that ended before this point has passed, and the loop would
    // wait for it in vain.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 is error 203, above UnknownNetworkError (99), and keeps its status; an abort by the
    // deadline is error 5 and gives 0.
    const bool answered = reply->error() == QNetworkReply::NoError ||
                          reply->error() > QNetworkReply::UnknownNetworkError; // HTTP errors carry a status
    result.status = status.isValid() && answered && !tooLarge ? status.toInt() : 0;
    if (wantBody && result.status >= 200 && result.status <= 299) {
        body += reply->readAll();
        if (body.size() <= maxBytes)
            result.body = body;
    }
    delete reply;
    return result;
}

} // namespace PromoboxFetch
