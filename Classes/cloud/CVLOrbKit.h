#pragma once
// The client of the account service: JSON over https with a keyed SHA-1
// signature of every body. It has no instances; its state is the two
// identifiers the shell sets at start and the service configuration's
// origin. Requests go through the program's one network access manager
// (certificates checked, extra authorities of the configuration trusted),
// redirects may only stay on the service's own origin, a reply is capped
// at kMaxReplyBytes and one that makes no progress for the stall time
// fails. Callbacks run on the main thread. No reply body, password or
// session token is ever logged.
#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class CVLOrbKit {
public:
    using Parameters = QVariantMap;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Response {
        int statusCode = 0; // 0: no answer from the server
        QUrl url;
    };
    using SuccessBlock = std::function<void(const QByteArray &body, const Response &response)>;
    using FailureBlock =
        std::function<void(const QByteArray &body, const Response &response, const std::optional<pf::Error> &error)>;

    // A request ready to send: what composing and signing produce.
    struct ComposedRequest {
        QByteArray method;
        QUrl url;
        Headers headers;
        QByteArray body;
        [[nodiscard]] QByteArray header(const QByteArray &name) const;
    };

    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};
    // The error domain of failures found before a request, and of this
    // client's own transport failures.
    static const QString kErrorDomain;

    CVLOrbKit() = delete;

    static void setApplicationId(const QString &applicationId, const QString &clientKey);
    [[nodiscard]] static QString getApplicationId();
    [[nodiscard]] static QString getClientKey();

    // The service's origin: the configuration's "accountService" unless set
    // here (tests). Empty: no account service, and no request is ever made.
    static void setServiceOrigin(const QUrl &origin);
    [[nodiscard]] static QUrl serviceOrigin();
    [[nodiscard]] static bool isServiceConfigured();
    // The key that signs the bodies (the configuration's, unless set here).
    // It ships inside the program, so a signature proves nothing about who
    // sent it; it is kept because the service asks for it.
    static void setHMacSHA1SignatureKey(const QString &key);
    [[nodiscard]] static QString getHMacSHA1SignatureKey();
    // How long a request may go without progress (tests shorten it).
    static void setStallTimeout(std::chrono::milliseconds timeout);

    // The origin with the path "/orb/api/1/"; empty without a service.
    [[nodiscard]] static QUrl getBaseURL();
    // The user's preferred languages with falling weights: at most six.
    [[nodiscard]] static QString getAcceptedLanguage();
    [[nodiscard]] static QString acceptedLanguage(const QStringList &preferredLanguages);
    // "Practyx/<version> (Linux; <the system's pretty name>)".
    [[nodiscard]] static QString getUserAgent();
    // Base URL + service path + the object as one percent-encoded path
    // segment; empty when the service path or the base URL is.
    [[nodiscard]] static QUrl urlForService(const QString &service, const QString &object = {});

    // The identifying headers and the body's signature, in the service's
    // order; `body` absent for a request without one.
    static void addORBHeaderFieldsToRequest(Headers &headers, const std::optional<QByteArray> &body,
                                            const QString &sessionToken, const QString &instanceKey);
    // The compact JSON text of the parameters with the keys sorted.
    [[nodiscard]] static QByteArray jsonBody(const Parameters &parameters);
    // A request for `path` under the base URL. GET and DELETE carry the
    // parameters as fully percent-encoded query items, POST and PUT as a
    // JSON body; "sessionToken" only ever travels in its header. None
    // without a service or with a path that leaves the base URL.
    [[nodiscard]] static std::optional<ComposedRequest> composeRequest(const QByteArray &method, const QString &path,
                                                                       const Parameters &parameters);

    // Composes, signs and sends; exactly one of the callbacks runs later
    // (failure may be none).
    static void requestWithMethod(const QByteArray &method, const QString &path, const Parameters &parameters,
                                  SuccessBlock success, FailureBlock failure);
    static void GET(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure);
    static void POST(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure);
    static void DELETE(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure);
    static void PATCH(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure);
    static void PUT(const QString &path, const Parameters &parameters, SuccessBlock success, FailureBlock failure);

    // The error a failed reply reports: the service's "err" text under the
    // program's identifier with the status as code; none when the body
    // carries no usable "err".
    [[nodiscard]] static std::optional<pf::Error> serviceError(const QByteArray &body, int statusCode);

    // A "practyx-orb" link: "validate" with a code (1 to 64 printable
    // characters) and a valid e-mail address confirms the address and
    // answers true; anything else answers false and does nothing.
    [[nodiscard]] static bool handlePractyxORBURL(const QUrl &url);

    // The identifier of the program, the domain of the service's errors.
    [[nodiscard]] static QString bundleIdentifier();
    // The text shown when the build has no account service.
    [[nodiscard]] static QString noServiceText();
};
