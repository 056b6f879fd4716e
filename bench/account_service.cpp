// Two measures of the account client, each beside the bare Qt work it adds
// to, in the same run:
// - composing and signing a log-in request (CVLOrbKit::composeRequest: the
//   URL, the headers and the signed JSON body) against QJsonDocument's
//   compact text plus QMessageAuthenticationCode over the same parameters
//   and key (the goal is at most 1.5 times the bare work);
// - a log-in round trip over loopback HTTPS (CVLOrbUser, with the in-memory
//   keyring) against a bare QNetworkAccessManager POST of the same body to
//   the same server, both trusting the same authority.
#include "CVLOrbKit.h"
#include "CVLOrbUser.h"
#include "HttpsTestServer.h"
#include "Keychain.h"
#include "MemoryKeychain.h"
#include "NetworkAccess.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

double seconds(const std::function<void()> &work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The best of a few rounds of `count` repetitions, in microseconds each.
double bestMicroseconds(int count, const std::function<void()> &once)
{
    double best = 1e9;
    for (int round = 0; round < 5; ++round)
        best = std::min(best, seconds([&] {
                            for (int i = 0; i < count; ++i)
                                once();
                        }));
    return best / count * 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    pftest::HttpsTestServer server;
    pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
    const QByteArray user = R"({"objectId":"u1","sessionToken":"t1","email":"ann@example.com","is_valid":true})";
    server.setReply(QStringLiteral("/orb/api/1/login"), {"200 OK", "Content-Type: application/json\r\n", user});
    CVLOrbKit::setServiceOrigin(QUrl(server.url(QString())));
    CVLOrbKit::setHMacSHA1SignatureKey(kKey);
    CVLOrbKit::setApplicationId(QStringLiteral("APP"), QStringLiteral("KEY"));
    const auto previous = pf::keychain::installKeychain(std::make_shared<pf::keychain::MemoryKeychain>());

    QVariantMap parameters = CVLOrbUser::parametersForUserKeyAndDeviceInfo();
    parameters.insert(QStringLiteral("email"), QStringLiteral("ann@example.com"));
    parameters.insert(QStringLiteral("password"), QStringLiteral("correct horse battery staple"));

    // ---- composing and signing ----
    constexpr int kCount = 20000;
    std::size_t sink = 0;
    const double ours = bestMicroseconds(kCount, [&] {
        const auto request = CVLOrbKit::composeRequest("POST", QStringLiteral("login"), parameters);
        sink += request ? std::size_t(request->body.size()) : 0;
    });
    const double bare = bestMicroseconds(kCount, [&] {
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact);
        sink +=
            std::size_t(QMessageAuthenticationCode::hash(body, kKey.toUtf8(), QCryptographicHash::Sha1).toHex().size());
    });
    std::printf("compose and sign: %.2f us, bare JSON + HMAC: %.2f us, ratio %.2f (goal <= 1.5) [%zu]\n", ours, bare,
                ours / bare, sink % 10);

    // ---- a log-in round trip ----
    constexpr int kTrips = 30;
    double oursTrip = 1e9;
    double bareTrip = 1e9;
    const QByteArray body = CVLOrbKit::jsonBody(parameters);
    QNetworkAccessManager manager;
    for (int trip = 0; trip < kTrips; ++trip) {
        CVLOrbUser::forgetCurrentUser();
        QEventLoop loop;
        bool signedIn = false;
        oursTrip = std::min(oursTrip, seconds([&] {
                                CVLOrbUser::logInWithUsernameInBackground(
                                    QStringLiteral("ann@example.com"), QStringLiteral("pw"),
                                    [&](std::shared_ptr<CVLOrbUser> u, const std::optional<pf::Error> &) {
                                        signedIn = u != nullptr;
                                        loop.quit();
                                    });
                                loop.exec();
                            }));
        if (!signedIn) {
            std::fprintf(stderr, "the log-in failed\n");
            return 1;
        }
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/orb/api/1/login"))));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(pftest::HttpsTestServer::certificateAuthorities());
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        bareTrip = std::min(bareTrip, seconds([&] {
                                QNetworkReply *reply = manager.post(request, body);
                                QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
                                    reply->readAll();
                                    reply->deleteLater();
                                    loop.quit();
                                });
                                loop.exec();
                            }));
    }
    std::printf("log-in round trip: %.2f ms, bare POST: %.2f ms (best of %d)\n", oursTrip * 1e3, bareTrip * 1e3,
                kTrips);
    pf::keychain::installKeychain(previous);
    return 0;
}
