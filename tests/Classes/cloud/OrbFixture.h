/*
 * Swaps process-wide settings of the account and network code for the life of one object and
 * resets them when it goes, so two fixtures must not be alive at once. A test sets replies by
 * path, runs account code, and then reads the requests that arrived and the secrets that were
 * stored. Change notifications are collected separately, over the scope of a watch object, and a
 * small helper takes the query out of a recorded request.
 */
#pragma once
// What the account tests share: the loopback HTTPS server as the account
// service, an in-memory keyring in place of the system's, and a run of the
// program that starts without a current user.
#include "CVLOrbKit.h"
#include "CVLOrbUser.h"
#include "HttpsTestServer.h"
#include "Keychain.h"
#include "MemoryKeychain.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace orbtest {

using pftest::spinUntil;

using Reply = pftest::HttpsTestServer::Reply;
using Received = pftest::HttpsTestServer::Received;

inline Reply json(const QByteArray &body, const QByteArray &status = "200 OK")
{
    return Reply{status, "Content-Type: application/json\r\n", body};
}

struct OrbFixture {
    pftest::HttpsTestServer server;
    std::shared_ptr<pf::keychain::MemoryKeychain> keychain = std::make_shared<pf::keychain::MemoryKeychain>();
    // Held from construction on, so that the destructor can put the same keyring back.
    std::shared_ptr<pf::keychain::Keychain> previousKeychain;

    OrbFixture()
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        CVLOrbKit::setServiceOrigin(QUrl(server.url(QString())));
        CVLOrbKit::setHMacSHA1SignatureKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
        CVLOrbKit::setApplicationId({}, {});
        CVLOrbKit::setStallTimeout(CVLOrbKit::kDefaultStallTimeout);
        previousKeychain = pf::keychain::installKeychain(keychain);
        // Comes after the keyring has been replaced, so anything this does to stored items
        // concerns the one in memory.
        CVLOrbUser::forgetCurrentUser();
    }
    ~OrbFixture()
    {
        // Must run before the earlier keyring returns, for the same reason as in the constructor.
        CVLOrbUser::forgetCurrentUser();
        pf::keychain::installKeychain(previousKeychain);
        // Reset here as well as at the start, so a test may shorten the timeout without passing it
        // on to the next.
        CVLOrbKit::setStallTimeout(CVLOrbKit::kDefaultStallTimeout);
        CVLOrbKit::setServiceOrigin(QUrl());
        pf::network::setExtraCertificateAuthorities({});
    }

    // The requests that reached a path under the API, without the query.
    [[nodiscard]] QList<Received> at(const QString &path) const
    {
        QList<Received> found;
        const QByteArray wanted = QByteArrayLiteral("/orb/api/1/") + path.toUtf8();
        // The target is cut at the question mark and then compared whole, so "user?x=1" matches
        // "user" but "user/2" does not.
        for (const Received &r : server.received())
            if (r.target.split('?').value(0) == wanted)
                found.append(r);
        return found;
    }
    // Adds the same prefix as at(), so one path string serves both to set a reply and to find its
    // requests.
    void reply(const QString &path, const Reply &reply)
    {
        server.setReply(QStringLiteral("/orb/api/1/") + path, reply);
    }
    // The service's items in the keyring, account to secret.
    [[nodiscard]] QMap<QString, QString> items() const
    {
        QMap<QString, QString> found;
        const auto held = keychain->itemsOfService(CVLOrbUser::kKeychainService);
        for (auto it = held.constBegin(); it != held.constEnd(); ++it)
            found.insert(it.key().second, it.value());
        return found;
    }
};

// The did-change notifications seen while it lives.
struct ChangeWatch {
    pf::ObjectRef token;
    // A notification without an object, or with one of another class, adds a null entry, so the
    // size still counts every notification.
    std::vector<std::shared_ptr<CVLOrbUser>> seen;
    explicit ChangeWatch(const QString &name = CVLOrbUser::kCVLOrbUserDidChangeNotificationKey)
    {
        // The callback holds `this`, so a watch must not be copied or moved while it is
        // registered.
        token = pf::NotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, {},
            [this](const pf::Notification &n) { seen.push_back(std::dynamic_pointer_cast<CVLOrbUser>(n.object)); });
    }
    // Without the removal a later notification would append to a list that no longer exists.
    ~ChangeWatch() { pf::NotificationCenter::defaultCenter().removeObserver(token.get()); }
};

inline QUrlQuery queryOf(const Received &r)
{
    // For "/a?x=1" the mark is at 2 and the query is "x=1". Without a question mark indexOf()
    // gives -1 and the result is an empty query.
    const qsizetype mark = r.target.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromUtf8(r.target.mid(mark + 1)));
}

} // namespace orbtest
