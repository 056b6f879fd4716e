/*
 * Composes, signs and sends requests to the account service and hands each outcome to a success or
 * failure block. The verb methods lead into requestWithMethod, which has composeRequest build the
 * URL, body and signed headers, then gives the result to send; the reply's bytes gather in a
 * shared Call until finish picks the block. Origin, keys and timeout sit in one process-wide
 * settings object without a lock and are read as each request is made, so set them before the
 * first request. Parsing of the service's error text and the handling of validation links live
 * here too.
 */
#include "CVLOrbKit.h"

#include "Assert.h"
#include "CVLOrbUser.h"
#include "Log.h"
#include "NSData_HMAC.h"
#include "NSString_CVLDrawing.h"
#include "NSURL_Enhancements.h"
#include "NetworkAccess.h"
#include "PRPAlertView.h"
#include "ServiceConfiguration.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

const QString CVLOrbKit::kErrorDomain = QStringLiteral("CVLOrbKit");

namespace orbkit {

// An unset optional means "ask the service configuration". A value that was set wins even when it
// is empty or unfit, so setting an empty signing key does not bring back the configured one.
struct Settings {
    QString applicationId;
    QString clientKey;
    std::optional<QUrl> origin;
    std::optional<QString> signingKey;
    std::chrono::milliseconds stallTimeout = CVLOrbKit::kDefaultStallTimeout;
};

// A function-local static, so it is made on first use and needs no order among static
// initialisers. The reference is to the one shared object: a change through it is seen by the next
// request composed.
Settings &settings()
{
    static Settings s;
    return s;
}

// A parameter's value as its query text: true reads "1".
QString queryText(const QVariant &value)
{
    // Without this branch QVariant would write a bool as "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

// The host compares without regard to case, and a missing port counts as 443, so an address that
// spells out 443 equals one that leaves it off, while port 8443 differs.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(443) == b.port(443);
}

// Errors raised on this side carry code 0 in kErrorDomain. Those the service words itself carry
// the HTTP status and the bundle identifier as domain, so a caller can tell them apart.
pf::Error ownError(const QString &text)
{
    return pf::Error::make(CVLOrbKit::kErrorDomain, 0, text);
}

QString redirectRefusedText()
{
    return QStringLiteral("The account service sent the request to another address.");
}

// What is left of a request on its way: the reply's bytes and whether this
// side stopped it, and why.
struct Call {
    QByteArray method;
    QUrl url;
    QByteArray body;
    // Set before the reply is aborted; finish reads it to report this reason rather than the
    // network's cancellation error. Once set, no more bytes are gathered and the stall timer is
    // not started again.
    std::optional<QString> stopped;
    CVLOrbKit::SuccessBlock success;
    CVLOrbKit::FailureBlock failure;
};

// Runs once per request, from the finished handler, and calls at most one block. The failure cases
// are tried in order: stopped by this side, an error named in the body, a transport failure, then
// a bare HTTP status.
void finish(const std::shared_ptr<Call> &call, QNetworkReply *reply)
{
    CVLOrbKit::Response response;
    response.url = call->url;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A stopped call reports 0 even if a status had already arrived, so a reply cut off for its
    // size after a 200 cannot count as a success.
    response.statusCode = call->stopped ? 0 : status.toInt();
    // Status 0 means no HTTP answer came. With a status such as 404 Qt sets an error too, but the
    // status already tells the caller what happened.
    const bool transportFailed = reply->error() != QNetworkReply::NoError && response.statusCode == 0;
    // Method, path and status only: bodies, queries and headers carry secrets.
    const QString line =
        QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(call->method), call->url.path()).arg(response.statusCode);
    if (response.statusCode == 200 && reply->error() == QNetworkReply::NoError) {
        pf::log("CVLOrbKit", QStringLiteral("success：") + line);
        if (call->success)
            call->success(call->body, response);
        return;
    }
    pf::log("CVLOrbKit", QStringLiteral("error: ") + line);
    if (!call->failure)
        return;
    if (call->stopped) {
        call->failure({}, response, ownError(*call->stopped));
        return;
    }
    // The service's own words come before any general error. The raw body is passed along as well,
    // so the block can read more from it.
    if (const auto service = CVLOrbKit::serviceError(call->body, response.statusCode)) {
        call->failure(call->body, response, service);
        return;
    }
    // Stays empty when the service answered with a status but no error text: the failure block
    // must then go by response.statusCode and not count on an error being there.
    std::optional<pf::Error> error;
    if (transportFailed)
        error = pf::Error::make(QStringLiteral("QNetworkReply"), qint64(reply->error()), reply->errorString());
    call->failure(call->body, response, error);
}

// The call is held by the lambdas connected to the reply, so it lives until the finished handler
// has disconnected them. The timer is the reply's child and is deleted with it.
void send(const CVLOrbKit::ComposedRequest &composed, std::shared_ptr<Call> call)
{
    QNetworkRequest request(composed.url);
    // Account replies are neither taken from a cache nor written to one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Under this policy Qt waits at each redirect until redirectAllowed is emitted, which lets the
    // handler below check the target before the headers with session token and keys go there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    const QList<QSslCertificate> extra = pf::network::extraCertificateAuthorities();
    if (!extra.isEmpty()) {
        // The extra authorities are added to the default ones, which keep counting.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extra);
        request.setSslConfiguration(ssl);
    }
    for (const auto &header : composed.headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = pf::network::accessManager().sendCustomRequest(request, composed.method, composed.body);
    auto *stall = new QTimer(reply);
    stall->setSingleShot(true);
    // The order matters: abort() emits finished before it returns, so the reason must be set and
    // the partial body cleared first. The guard makes the first reason stick, and a reply that has
    // finished is left alone.
    const auto stop = [call, reply](const QString &why) {
        if (call->stopped || reply->isFinished())
            return;
        call->stopped = why;
        call->body.clear();
        reply->abort();
    };
    QObject::connect(stall, &QTimer::timeout, reply, [stop] { stop(pf::network::timedOutText()); });
    // The target is compared with the address first composed, not with the previous hop, so a
    // chain of redirects cannot drift away from the service step by step.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, stop, origin = composed.url](const QUrl &to) {
        if (pf::network::isSecureURL(to) && sameOrigin(to, origin))
            emit reply->redirectAllowed();
        else
            stop(redirectRefusedText());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [call, reply, stall, stop] {
        if (call->stopped)
            return;
        // Starting a running timer begins its interval again, so the timeout measures silence and
        // not the whole transfer: a slow reply may take far longer as long as bytes keep coming.
        stall->start();
        call->body += reply->readAll();
        // Checked after each piece, so an oversized reply ends early instead of filling memory. A
        // body of exactly kMaxReplyBytes still passes.
        if (call->body.size() > CVLOrbKit::kMaxReplyBytes)
            stop(pf::network::tooLargeText());
    });
    // Progress in either direction counts as life. Without the upload signal, a large body sent
    // over a slow line would time out before the service could answer.
    const auto touch = [stall, call] {
        if (!call->stopped)
            stall->start();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, touch);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, touch);
    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply, stall] {
        stall->stop();
        // Bytes may still be unread when the reply finishes; they are taken here under the same
        // size limit. There is nothing left to abort, so the reason is set directly.
        if (!call->stopped && reply->bytesAvailable() > 0) {
            call->body += reply->readAll();
            if (call->body.size() > CVLOrbKit::kMaxReplyBytes) {
                call->stopped = pf::network::tooLargeText();
                call->body.clear();
            }
        }
        // No later signal may reach the lambdas. Deletion is deferred because this runs inside the
        // reply's own signal and finish still reads from it.
        reply->disconnect();
        reply->deleteLater();
        finish(call, reply);
    });
    // The interval is read once for each request; later restarts reuse it.
    stall->start(settings().stallTimeout);
}

} // namespace orbkit

using namespace orbkit;

// Names match without regard to case. A missing header and one with an empty value both give an
// empty array.
QByteArray CVLOrbKit::ComposedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

void CVLOrbKit::setApplicationId(const QString &applicationId, const QString &clientKey)
{
    settings().applicationId = applicationId;
    settings().clientKey = clientKey;
}

QString CVLOrbKit::getApplicationId()
{
    return settings().applicationId;
}

QString CVLOrbKit::getClientKey()
{
    return settings().clientKey;
}

void CVLOrbKit::setServiceOrigin(const QUrl &origin)
{
    settings().origin = origin;
}

// An origin that is not secure comes back as an invalid URL, which the callers treat as no service
// at all, so no request is composed for it.
QUrl CVLOrbKit::serviceOrigin()
{
    const QUrl origin = settings().origin
                            ? *settings().origin
                            : pf::network::serviceConfiguration().origin(QStringLiteral("accountService"));
    return pf::network::isSecureURL(origin) ? origin : QUrl();
}

bool CVLOrbKit::isServiceConfigured()
{
    return serviceOrigin().isValid();
}

void CVLOrbKit::setHMacSHA1SignatureKey(const QString &key)
{
    settings().signingKey = key;
}

QString CVLOrbKit::getHMacSHA1SignatureKey()
{
    if (settings().signingKey)
        return *settings().signingKey;
    return pf::network::serviceConfiguration().value(QStringLiteral("accountSigningKey"));
}

// Applies to requests sent afterwards; those on their way keep the interval they started with.
void CVLOrbKit::setStallTimeout(std::chrono::milliseconds timeout)
{
    settings().stallTimeout = timeout;
}

// Takes only scheme, host and port from the origin; a path or query in it is dropped. The closing
// slash of the API path is needed, since callers append their relative path directly.
QUrl CVLOrbKit::getBaseURL()
{
    const QUrl origin = serviceOrigin();
    if (!origin.isValid())
        return {};
    // Made again only when the origin changes: every request starts here.
    static QUrl madeFor;
    // Kept without a lock, together with madeFor, which starts empty and so differs from the first
    // valid origin.
    static QUrl base;
    if (origin != madeFor) {
        base = QUrl();
        base.setScheme(origin.scheme());
        base.setHost(origin.host());
        base.setPort(origin.port());
        base.setPath(QStringLiteral("/orb/api/1/"));
        madeFor = origin;
    }
    return base;
}

QString CVLOrbKit::getAcceptedLanguage()
{
    return acceptedLanguage(QLocale::system().uiLanguages());
}

// Gives languages in order of preference with falling weights: en, de, fr become "en;q=1,
// de;q=0.9, fr;q=0.8". The sixth gets 0.5 and ends the loop, so later ones are left out. An empty
// list gives an empty string.
QString CVLOrbKit::acceptedLanguage(const QStringList &preferredLanguages)
{
    QStringList entries;
    for (qsizetype i = 0; i < preferredLanguages.size(); ++i) {
        // Single precision, as the service has always been sent.
        const float q = 1.0f + float(i) * -0.1f;
        // One significant digit hides the rounding of single precision: 0.9 is stored slightly off
        // but still prints as "0.9".
        entries.append(preferredLanguages.at(i) + QStringLiteral(";q=") + QString::asprintf("%0.1g", double(q)));
        if (q <= 0.5f)
            break;
    }
    return entries.join(QStringLiteral(", "));
}

QString CVLOrbKit::getUserAgent()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = bundleIdentifier();
    // The values go into one arg() call, so a percent sign and digit inside a name is not taken
    // for a placeholder.
    return QStringLiteral("%1/%2 (Linux; %3)")
        .arg(name, QCoreApplication::applicationVersion(), QSysInfo::prettyProductName());
}

// An invalid URL comes back when the service name is empty or no origin is set. The service name
// goes into the path as it stands; only the object is encoded.
QUrl CVLOrbKit::urlForService(const QString &service, const QString &object)
{
    const QUrl base = getBaseURL();
    if (service.isEmpty() || !base.isValid())
        return {};
    QString path = base.path() + service;
    // One segment whatever the object holds: "." and "/" too.
    if (!object.isEmpty())
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(object, {}, "."));
    QUrl url = base;
    // The path is already encoded. setPath's default mode would take the percent signs literally
    // and encode them a second time.
    url.setPath(path, QUrl::StrictMode);
    return url;
}

void CVLOrbKit::addORBHeaderFieldsToRequest(Headers &headers, const std::optional<QByteArray> &body,
                                            const QString &sessionToken, const QString &instanceKey)
{
    // Replaces a header of the same name in any case instead of adding a second one, so a value
    // already in the list is overwritten.
    const auto set = [&headers](const QByteArray &name, const QByteArray &value) {
        for (auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                return;
            }
        headers.append(qMakePair(name, value));
    };
    // Both stay as they are for the run; reading them from the system on
    // every request would cost more than the rest of composing it.
    static const QByteArray language = getAcceptedLanguage().toUtf8();
    // Fixed by the first request composed, so the application's name and version must be set
    // before then.
    static const QByteArray agent = getUserAgent().toUtf8();
    set("Accept-Language", language);
    set("User-Agent", agent);
    if (!getApplicationId().isEmpty())
        set("X-ORB-Application-Id", getApplicationId().toUtf8());
    if (!getClientKey().isEmpty())
        set("X-ORB-API-Key", getClientKey().toUtf8());
    if (!sessionToken.isEmpty())
        set("X-ORB-Session-Token", sessionToken.toUtf8());
    if (!instanceKey.isEmpty())
        set("X-ORB-Instance-Key", instanceKey.toUtf8());
    // A request without a body has always been signed with the word the
    // service expects for a missing digest.
    const QString digest =
        body ? NSData_HMAC::hmacSHA1SignatureWithKey(*body, getHMacSHA1SignatureKey()) : QStringLiteral("(null)");
    set("Content-HMAC", QByteArrayLiteral("sha1 ") + digest.toLatin1());
}

// Unlike the body made in composeRequest, this keeps a sessionToken found among the parameters. An
// empty map gives "{}".
QByteArray CVLOrbKit::jsonBody(const Parameters &parameters)
{
    return QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact);
}

// Returns nothing when no service is set or the path does not fit. GET and DELETE carry the
// parameters in the query, POST and PUT as a JSON body.
std::optional<CVLOrbKit::ComposedRequest> CVLOrbKit::composeRequest(const QByteArray &method, const QString &path,
                                                                    const Parameters &parameters)
{
    const QUrl base = getBaseURL();
    if (!base.isValid())
        return std::nullopt;
    // A path may not lead off the service's API: relative, without a
    // scheme, a query or a dot segment.
    static const QRegularExpression leaves(QStringLiteral("(^[/\\\\])|[:?#\\\\]|(^|/)\\.\\.?(/|$)"));
    // "users/../x", "/users" and "users?x" are refused, while "users/a..b" passes because its dots
    // are not a whole segment.
    if (path.isEmpty() || leaves.match(path).hasMatch())
        return std::nullopt;
    ComposedRequest composed;
    composed.method = method;
    composed.url = base;
    composed.url.setPath(base.path() + path, QUrl::StrictMode);
    if (!composed.url.isValid())
        return std::nullopt;
    // The token travels in its header alone and is taken out of both query and body below. The
    // instance key goes into a header and also stays among the parameters.
    const QString sessionToken = parameters.value(QStringLiteral("sessionToken")).toString();
    const QString instanceKey = parameters.value(QStringLiteral("instance_key")).toString();
    // An optional, so that signing can tell no body from an empty one. A POST without parameters
    // still has the body "{}" and is signed over those two bytes.
    std::optional<QByteArray> body;
    if (method == "GET" || method == "DELETE") {
        QByteArray query;
        for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
            if (it.key() == QLatin1String("sessionToken"))
                continue;
            if (!query.isEmpty())
                query += '&';
            // Key and value are encoded separately, so a "&" or "=" inside them cannot split the
            // pair: a = "x y" and b = true give "a=x%20y&b=1".
            query += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(queryText(it.value()));
        }
        composed.url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    } else if (method == "POST" || method == "PUT") {
        composed.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        QJsonObject object = QJsonObject::fromVariantMap(parameters);
        object.remove(QStringLiteral("sessionToken"));
        body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        // The same bytes are sent and signed; writing the JSON anew after this point could break
        // the match with the digest.
        composed.body = *body;
    }
    addORBHeaderFieldsToRequest(composed.headers, body, sessionToken, instanceKey);
    return composed;
}

void CVLOrbKit::requestWithMethod(const QByteArray &method, const QString &path, const Parameters &parameters,
                                  SuccessBlock success, FailureBlock failure)
{
    // The network access manager is the main thread's; a request from
    // elsewhere is moved there rather than lost.
    if (!PF_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "account requests are made on the main thread")) {
        // The receiver lives on the main thread, so the call is queued there and passes the check
        // the second time. The blocks then run on the main thread, not on the caller's.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [method, path, parameters, success = std::move(success),
                                                                 failure = std::move(failure)]() mutable {
            requestWithMethod(method, path, parameters, std::move(success), std::move(failure));
        });
        return;
    }
    const auto composed = composeRequest(method, path, parameters);
    if (!composed) {
        pf::log("CVLOrbKit", QStringLiteral("error: %1 %2 no request").arg(QString::fromLatin1(method), path));
        // Put off to the event loop so that the failure block does not run before this method has
        // returned, just as with a request that went out.
        if (failure)
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [failure] { failure({}, Response{}, ownError(noServiceText())); });
        return;
    }
    auto call = std::make_shared<Call>();
    call->method = method;
    call->url = composed->url;
    call->success = std::move(success);
    call->failure = std::move(failure);
    send(*composed, std::move(call));
}

void CVLOrbKit::GET(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure)
{
    requestWithMethod("GET", path, parameters, std::move(success), std::move(failure));
}

void CVLOrbKit::POST(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure)
{
    requestWithMethod("POST", path, parameters, std::move(success), std::move(failure));
}

void CVLOrbKit::DELETE(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure)
{
    requestWithMethod("DELETE", path, parameters, std::move(success), std::move(failure));
}

void CVLOrbKit::PATCH(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure)
{
    requestWithMethod("PATCH", path, parameters, std::move(success), std::move(failure));
}

void CVLOrbKit::PUT(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure)
{
    requestWithMethod("PUT", path, parameters, std::move(success), std::move(failure));
}

// Finds a non-empty string under "err" in a JSON object. Anything else, such as an empty body, an
// array or a number under that key, gives nothing, and finish goes on to its other cases.
std::optional<pf::Error> CVLOrbKit::serviceError(const QByteArray &body, int statusCode)
{
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue err = document.object().value(QStringLiteral("err"));
    if (!err.isString() || err.toString().isEmpty())
        return std::nullopt;
    // The text goes into an alert: a page of it is already more than anyone reads.
    constexpr qsizetype kLongest = 500;
    QString text = err.toString();
    if (text.size() > kLongest)
        text = NSString_CVLDrawing::unicodeSafeSubstringToIndex(text, kLongest) + QChar(0x2026);
    return pf::Error::make(bundleIdentifier(), statusCode, text);
}

// Takes links whose last path segment is "validate". True means that the link fitted and
// confirmation was started, not that it succeeded; the outcome comes later in an alert. False
// means nothing was sent or shown.
bool CVLOrbKit::handlePractyxORBURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String("practyx-orb") || url.path().section(QLatin1Char('/'), -1) != "validate")
        return false;
    const QVariantMap query = NSURL_Enhancements::parseQuery(url);
    const QString code = query.value(QStringLiteral("code")).toString().trimmed();
    const QString email = query.value(QStringLiteral("email")).toString();
    // Judged after trimming, so a code of blanks counts as empty. Spaces inside a code pass, since
    // isPrint accepts them; the email check rules them out separately.
    const bool codeFits = !code.isEmpty() && code.size() <= 64 &&
                          std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.isPrint(); });
    const bool emailFits =
        email.size() <= 254 && NSString_CVLDrawing::isValidEmailAddress(email) &&
        std::all_of(email.cbegin(), email.cend(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
    if (!codeFits || !emailFits)
        return false;
    CVLOrbUser::confirmValidationCode(code, email, [](bool succeeded, const std::optional<pf::Error> &error) {
        using namespace NSString_CVLDrawing;
        if (succeeded)
            PRPAlertView::showWithTitle(registerString(), emailSuccessfullyVerifiedString(), okString());
        else
            PRPAlertView::showWithTitle(anErrorOccurredString(), error ? error->localizedDescription() : QString(),
                                        okString());
    });
    return true;
}

// Serves as the error domain for the service's errors and as the fallback name in the user agent.
QString CVLOrbKit::bundleIdentifier()
{
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("com.corvellasoft.Practyx") : name;
}

QString CVLOrbKit::noServiceText()
{
    return QStringLiteral("No account service is configured in this build of Practyx.");
}
