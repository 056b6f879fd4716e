/*
 * Downloads https addresses under limits on size, time and redirects, and reports progress through
 * the caller's handlers. A transfer checks its address, sends a request through one shared
 * manager, and passes the reply's signals on as a response, then data, then a finish or a failure.
 * A single done flag closes it: whichever of finishing, failing or cancelling comes first sets it,
 * and later signals are ignored. Extra certificate authorities are read as a transfer begins, so
 * they have to be set before it. The remaining functions supply message texts and read file names
 * out of headers.
 */
#include "NetworkAccess.h"

#include "Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>

#include <utility>

namespace pf::network {

namespace {

// Built on first use, so it does not depend on the order in which static objects are initialised.
// There is no lock around it.
QList<QSslCertificate> &extraAuthorities()
{
    static QList<QSslCertificate> certificates;
    return certificates;
}

// The value of one parameter of a header (`name=value` or `name="value"`).
QByteArray parameter(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> parts = header.split(';');
    for (const QByteArray &raw : parts) {
        const QByteArray part = raw.trimmed();
        const qsizetype equals = part.indexOf('=');
        // The header's name is lowercased before comparing, so `name` must be passed in lower
        // case. Names are compared whole, so "filename" does not match "filename*".
        if (equals < 0 || part.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        // The size check keeps a value that is one lone quote from counting as both its opening
        // and closing quote.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
            value.replace("\\\"", "\"");
            value.replace("\\\\", "\\");
        }
        return value;
    }
    return {};
}

} // namespace

// Applied to the first address and again to each redirect target. A URL without a host fails even
// when its scheme is https.
bool isSecureURL(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString insecureAddressText()
{
    return QStringLiteral("Only secure (https) addresses can be downloaded.");
}

QString insecureRedirectText()
{
    return QStringLiteral("The download was redirected to an address that is not secure.");
}

QString tooLargeText()
{
    return QStringLiteral("The file is larger than Practyx accepts.");
}

// The stall timer's message: nothing arrived for a while. The next text belongs to the deadline,
// which can pass even while data is still flowing.
QString timedOutText()
{
    return QStringLiteral("The server did not answer in time.");
}

QString tookTooLongText()
{
    return QStringLiteral("The download took too long.");
}

QString tooManyRedirectsText()
{
    return QStringLiteral("The download was redirected too many times.");
}

QString incompleteText()
{
    return QStringLiteral("The server did not send the whole file.");
}

QString httpReasonPhrase(int statusCode)
{
    struct Row {
        int code;
        const char *phrase;
    };
    static constexpr Row rows[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a Teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
        {511, "Network Authentication Required"},
    };
    for (const Row &row : rows)
        if (row.code == statusCode)
            return QString::fromLatin1(row.phrase);
    // A code outside the table comes back as its digits, so 599 gives "599" and the result is not
    // empty.
    return QString::number(statusCode);
}

// The extended form wins when it can be read: filename*=UTF-8''na%C3%AFve.txt splits at the quotes
// into charset, empty language and bytes, giving naïve.txt. Another charset or a wrong number of
// pieces falls back to the plain filename, and a header with neither gives an empty string.
QString filenameFromContentDisposition(const QByteArray &header)
{
    // RFC 5987: charset'language'percent-encoded bytes.
    const QByteArray extended = parameter(header, "filename*");
    if (!extended.isEmpty()) {
        const QList<QByteArray> pieces = extended.split('\'');
        if (pieces.size() == 3) {
            const QByteArray charset = pieces.at(0).toLower();
            const QByteArray bytes = QByteArray::fromPercentEncoding(pieces.at(2));
            if (charset == "utf-8")
                return QString::fromUtf8(bytes);
            if (charset == "iso-8859-1")
                return QString::fromLatin1(bytes);
        }
    }
    return QString::fromUtf8(parameter(header, "filename"));
}

void setExtraCertificateAuthorities(const QList<QSslCertificate> &certificates)
{
    extraAuthorities() = certificates;
}

QList<QSslCertificate> extraCertificateAuthorities()
{
    return extraAuthorities();
}

namespace {

QNetworkAccessManager *g_accessManager = nullptr;

// Ends the manager, and with it the thread its requests run on, while the
// application is still whole: left to the end of the process, a request
// still on its way (one nobody waits for, as a sign-out is) runs on into
// the teardown of what that thread uses.
void endAccessManager()
{
    // The pointer is cleared before the delete runs, so nothing can pick up a manager that is half
    // destroyed.
    delete std::exchange(g_accessManager, nullptr);
}

} // namespace

QNetworkAccessManager &accessManager()
{
    // Made on the first call and bound to that thread; Qt requires the manager to be used from the
    // thread it lives on.
    if (!g_accessManager) {
        g_accessManager = new QNetworkAccessManager;
        // Replies never come from, nor go to, a disk cache.
        g_accessManager->setCache(nullptr);
        // A redirect now waits until redirectAllowed is emitted, which gives Transfer::begin the
        // chance to check its target.
        g_accessManager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        // Transfer deletes its replies itself, and a second owner would get in its way.
        g_accessManager->setAutoDeleteReplies(false);
        if (QCoreApplication::instance())
            qAddPostRoutine(endAccessManager);
    }
    return *g_accessManager;
}

// A refused address gives null and fills `error` without calling a handler. Once a transfer is
// returned, failures arrive through the failed handler instead.
std::unique_ptr<Transfer> Transfer::start(const QUrl &url, const Options &options, Handlers handlers, QString *error)
{
    if (!isSecureURL(url)) {
        if (error)
            *error = insecureAddressText();
        pf::log(__func__, QStringLiteral("Refused an address that is not https (%1)").arg(url.scheme()));
        return nullptr;
    }
    std::unique_ptr<Transfer> transfer(new Transfer(url, options, std::move(handlers)));
    transfer->begin();
    return transfer;
}

Transfer::Transfer(QUrl url, Options options, Handlers handlers)
    : m_url(std::move(url)), m_options(std::move(options)), m_handlers(std::move(handlers))
{
    // The two timers differ in when they restart: the stall timer at each sign of progress, the
    // deadline not at all.
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] { fail(timedOutText()); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(tookTooLongText()); });
}

Transfer::~Transfer()
{
    m_done = true;
    if (m_reply) {
        // Aborting emits finished at once, so the signals are disconnected first; otherwise they
        // would call into an object being destroyed. No handler is told of the end.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Transfer::begin()
{
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (!extraAuthorities().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Adds to the system's default authorities rather than replacing them, and for this
        // request alone.
        ssl.addCaCertificates(extraAuthorities());
        request.setSslConfiguration(ssl);
    }
    // Ours is the bound that counts; the manager's own, past it, never ends a transfer first.
    request.setMaximumRedirectsAllowed(kMaxRedirects + 1);
    for (const auto &[name, value] : m_options.headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = accessManager().get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (!m_reply)
            return;
        // The request goes no further until redirectAllowed is emitted, so an insecure target is
        // not contacted. Exactly kMaxRedirects hops pass; the next one fails.
        if (!isSecureURL(target))
            fail(insecureRedirectText());
        else if (++m_redirects > kMaxRedirects)
            fail(tooManyRedirectsText());
        else
            emit m_reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Transfer::touch);
    connect(reply, &QNetworkReply::finished, this, &Transfer::onFinished);
    // Started once, so redirects and the body share the same total time.
    m_deadline.start(m_options.totalTimeout);
    touch();
}

void Transfer::touch()
{
    // Without this check a late signal would restart the timer after the transfer had ended.
    if (!m_done)
        m_stall.start(m_options.stallTimeout);
}

void Transfer::onMetaData()
{
    if (m_done || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    // An interim status is no answer (the manager makes up a 100 of its own
    // when it gives up on a redirect loop); the answers that only lead on are
    // followed, not reported.
    if (code < 200)
        return;
    if (code >= 300 && code < 400 && m_reply->hasRawHeader("Location")) {
        // Remembered for onFinished, which uses it to tell a redirect loop the manager gave up on
        // from an answer that never came.
        m_redirecting = true;
        return;
    }
    m_redirecting = false;
    Response response;
    response.url = m_reply->url();
    response.statusCode = code;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // An unknown length is -1, which passes the size check below; onReadyRead then enforces the
    // limit on the bytes that arrive. Error answers skip the early check too, but not that later
    // one.
    response.expectedLength = length.isValid() ? length.toLongLong() : -1;
    response.suggestedFilename = filenameFromContentDisposition(m_reply->rawHeader("Content-Disposition"));
    response.mimeType = m_reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (code < 400 && response.expectedLength > m_options.maxBytes) {
        fail(tooLargeText());
        return;
    }
    m_responded = true;
    m_received = 0;
    // A body the manager inflates arrives longer than the length announced for it.
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    // With gzip, 500 announced bytes may arrive as 2000, so the final comparison is switched off
    // by -1.
    m_announced = encoding.isEmpty() || encoding == "identity" ? response.expectedLength : -1;
    if (m_handlers.response)
        m_handlers.response(response);
}

void Transfer::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    touch();
    m_received += bytes.size();
    // The chunk that crosses the limit is not delivered: with a limit of 100 and 90 received, 20
    // more fail the transfer and the handler has seen 90.
    if (m_received > m_options.maxBytes) {
        fail(tooLargeText());
        return;
    }
    if (m_handlers.data)
        m_handlers.data(bytes);
}

void Transfer::onFinished()
{
    if (m_done || !m_reply)
        return;
    // Bytes may still be waiting in the reply and must reach the data handler before finished
    // does. Delivering them can itself end the transfer, by the size limit or a cancel from the
    // handler, hence the second check of m_done.
    onReadyRead();
    if (m_done)
        return;
    QNetworkReply *reply = m_reply;
    m_done = true;
    m_stall.stop();
    m_deadline.stop();
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status is the response's to report; only errors without
    // an answer from the server fail the transfer.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = reply->errorString();
    reply->disconnect(this);
    reply->deleteLater();
    m_reply = nullptr;
    QString failure;
    if (code < 400) {
        // Anything but a final 2xx answer with every byte it announced is no
        // success, whatever the manager made of it (an interim status, a
        // redirect it stopped following).
        if (error != QNetworkReply::NoError)
            failure = text;
        else if (!m_responded && m_redirecting) // the manager ended a redirect loop on its own
            failure = tooManyRedirectsText();
        else if (!m_responded || code < 200 || code >= 300 || (m_announced >= 0 && m_received != m_announced))
            failure = incompleteText();
    }
    if (failure.isNull()) {
        if (m_handlers.finished)
            m_handlers.finished();
        return;
    }
    // Logs the host alone, leaving out the path and query.
    pf::log("Transfer", QStringLiteral("%1 (%2, status %3)").arg(failure, m_url.host()).arg(code));
    if (m_handlers.failed)
        m_handlers.failed(failure);
}

// The first failure wins, and the handler is called last, once the timers are stopped and the
// reply is let go.
void Transfer::fail(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_stall.stop();
    m_deadline.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        // Not from inside the reply's own report.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
    pf::log("Transfer", QStringLiteral("%1 (%2)").arg(error, m_url.host()));
    if (m_handlers.failed)
        m_handlers.failed(error);
}

// Ends the transfer like fail, but silently: nothing is logged and no handler is called. Calling
// it after the end does nothing.
void Transfer::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_stall.stop();
    m_deadline.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        // Queued because a handler may cancel while the reply is still emitting the signal that
        // led to it.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

} // namespace pf::network
