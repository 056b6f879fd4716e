#pragma once
// An uploader against the loopback HTTPS server: a hand-driven timer and
// clock, an event file in a scratch folder, the network taken as reachable.
#include "ORBManager.h"
#include "OrbFixture.h"
#include "UserDefaults.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTimeZone>

namespace orbuploadtest {

using namespace orbtest;

// The timer as the test sees it: whether it runs, its period, how often it
// was started; fire() is one tick.
struct FakeTicker : ORBManager::Ticker {
    struct State {
        bool running = false;
        qint64 period = 0;
        int starts = 0;
        std::function<void()> action;
    };
    std::shared_ptr<State> state;
    explicit FakeTicker(std::shared_ptr<State> s) : state(std::move(s)) {}
    void start(qint64 seconds, std::function<void()> action) override
    {
        state->running = true;
        state->period = seconds;
        ++state->starts;
        state->action = std::move(action);
    }
    void stop() override { state->running = false; }
};

inline const QByteArray kKey = "0123456789abcdef0123456789abcdef";

inline QByteArray independentSignature(const QByteArray &body)
{
    return "sha1 " + QMessageAuthenticationCode::hash(body, kKey, QCryptographicHash::Sha1).toHex();
}

struct UploaderFixture : OrbFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeTicker::State> ticker = std::make_shared<FakeTicker::State>();
    QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
    std::shared_ptr<ORBManager> manager;

    [[nodiscard]] QString apiPath() const { return QStringLiteral("/api/v1"); }
    [[nodiscard]] QString serverText() const
    {
        return QStringLiteral("https://localhost:%1/api/v1").arg(server.port());
    }
    [[nodiscard]] QString eventFile() const { return dir.filePath(QStringLiteral("caches/ORBEvents.txt")); }

    ORBManager::Options options(QStringList servers = {})
    {
        ORBManager::Options o;
        o.servers = servers.isEmpty() ? QStringList{serverText()} : servers;
        o.serviceDomains = {QStringLiteral("localhost")};
        o.eventFilename = eventFile();
        o.shortVersion = QStringLiteral("2.5.1");
        o.buildVersion = QStringLiteral("77");
        o.clock = [this] { return now; };
        o.makeTicker = [this] { return std::make_unique<FakeTicker>(ticker); };
        o.watchReachability = false;
        // Long enough that a loaded machine never stalls a reply for it (half
        // a second aborted a plain post while other tests shared two cores),
        // short enough for the reply that never ends.
        o.stallTimeoutMs = 2000;
        return o;
    }
    std::shared_ptr<ORBManager> make(QStringList servers = {}, bool enabled = true)
    {
        manager = std::make_shared<ORBManager>(options(std::move(servers)));
        manager->setEnabled(enabled);
        return manager;
    }
    ~UploaderFixture()
    {
        if (manager)
            manager->setEnabled(false); // aborts a request still out
    }
    // One user event whose payload names it.
    static QJsonArray payload(int n) { return QJsonArray{QJsonObject{{"name", QStringLiteral("e%1").arg(n)}}}; }
    // One tick, and its request answered.
    void tickAndWait()
    {
        ASSERT_TRUE(ticker->action);
        ticker->action();
        ASSERT_TRUE(spinUntil([&] { return !manager->isRequestInFlight(); }));
    }
    [[nodiscard]] QList<Received> posts() const
    {
        QList<Received> found;
        for (const Received &r : server.received())
            if (r.target.startsWith("/api/"))
                found.append(r);
        return found;
    }
};

} // namespace orbuploadtest
