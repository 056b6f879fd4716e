// The work a full queue costs the uploader: 100 user events recorded
// (ORBManager::addUserEvents builds each record with its time and the
// installation's identifier), then each one's compact sorted JSON body and
// its HMAC-SHA1 signature, as a tick sends them. Beside it, the same 100
// records built by hand as QJsonObjects, QJsonDocument's compact text and
// QMessageAuthenticationCode with the same key (the goal is at most 1.5
// times the bare work).
#include "CVLOrbKit.h"
#include "CVLUUID.h"
#include "ORBManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr int kEvents = 100;

// Drops the callback it is given, so no tick runs through this ticker and the timed rounds hold
// only the work the loop calls itself.
struct IdleTicker : ORBManager::Ticker {
    void start(qint64, std::function<void()>) override {}
    void stop() override {}
};

// Keeps the fastest round, because interruptions by other work can only lengthen one. The callable
// runs again on whatever state it left, so it must undo its own effects; with zero rounds the
// result stays at 1e12.
double bestMicroseconds(int rounds, const std::function<void()> &once)
{
    double best = 1e12;
    for (int round = 0; round < rounds; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        once();
        best =
            std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
}

// Wraps one event in an array. The remainder keeps the seconds valid and padded to two digits: n =
// 75 gives 12:00:15Z, the same time as n = 15.
QJsonArray payload(int n)
{
    return QJsonArray{QJsonObject{
        {QStringLiteral("name"), QStringLiteral("segue.enabled")},
        {QStringLiteral("time"), QStringLiteral("2024-01-01T12:00:%1Z").arg(n % 60, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("value"), QJsonObject()}}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CVLOrbKit::setHMacSHA1SignatureKey(kKey);
    ORBManager::Options options;
    options.servers = {QStringLiteral("https://localhost:4443/api/v1")};
    options.eventFilename = dir.filePath(QStringLiteral("ORBEvents.txt"));
    options.makeTicker = [] { return std::make_unique<IdleTicker>(); };
    options.watchReachability = false;
    auto manager = std::make_shared<ORBManager>(options);
    manager->setEnabled(true);
    // Looked up once, outside the timing, so the bare side pays only for putting the identifier
    // into each record.
    const QString userKey = CVLUUID::sharedAppUUID()->asString().value_or(QString());
    // Built ahead so that neither side's time includes making the payloads.
    std::vector<QJsonArray> payloads;
    for (int i = 0; i < kEvents; ++i)
        payloads.push_back(payload(i));

    // Both sides add their signature lengths here and the total reaches the final printf, so the
    // compiler cannot drop the work as unused.
    std::size_t sink = 0;
    const double ours = bestMicroseconds(200, [&] {
        for (const QJsonArray &p : payloads)
            manager->addUserEvents(p);
        for (const QJsonObject &event : manager->queuedEvents())
            sink += std::size_t(ORBManager::signatureOfBody(ORBManager::bodyOfEvent(event)).size());
        // This pair runs inside the timed lambda, so its cost counts towards the manager's side.
        manager->setEnabled(false); // empties the queue for the next round
        manager->setEnabled(true);
    });
    const QByteArray key = kKey.toUtf8();
    const double bare = bestMicroseconds(200, [&] {
        std::vector<QJsonObject> events;
        events.reserve(kEvents);
        // Made once per round, not per event; naming the locale keeps the text independent of the
        // machine's settings.
        const QLocale locale(QStringLiteral("en_US"));
        for (const QJsonArray &p : payloads) {
            const QString ts =
                locale.toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
            events.push_back(QJsonObject{{QStringLiteral("target"), QStringLiteral("user")},
                                         {QStringLiteral("action"), QStringLiteral("actions")},
                                         {QStringLiteral("user_key"), userKey},
                                         {QStringLiteral("version"), 1},
                                         {QStringLiteral("ts"), ts},
                                         {QStringLiteral("payload"), p}});
        }
        for (const QJsonObject &event : events) {
            // QJsonObject holds its keys in sorted order, so the compact text comes out sorted
            // without a further step.
            const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
            // Each signature is 45 bytes: 5 for the prefix and 40 hex digits for the 20-byte
            // digest.
            sink += std::size_t((QByteArrayLiteral("sha1 ") +
                                 QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha1).toHex())
                                    .size());
        }
    });
    // The goal is only printed; a higher ratio still exits with 0.
    std::printf("100 events recorded, encoded and signed: %.1f us, bare QJsonDocument + HMAC: %.1f us, ratio %.2f "
                "(goal <= 1.5) [%zu]\n",
                ours, bare, ours / bare, sink % 10);
    return 0;
}
