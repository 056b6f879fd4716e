// The usage-event uploader against the loopback HTTPS server with a
// hand-driven timer: what each reply does to the queue, the period and the
// server list, the back-off, connectivity, and one request at a time.
#include "OrbUploaderFixture.h"

#include <gtest/gtest.h>

namespace orbmanagertest {

using namespace orbuploadtest;

// Payloads 0 to 100 make 101 events for a queue of 100. The oldest, payload 0, is dropped, which
// leaves 1 at the front and 100 at the back.
TEST(ORBManager, QueueKeepsTheNewestHundred)
{
    UploaderFixture f;
    auto m = f.make();
    for (int i = 0; i < 101; ++i)
        m->addUserEvents(UploaderFixture::payload(i));
    ASSERT_EQ(m->queuedEvents().size(), 100);
    EXPECT_EQ(m->queuedEvents().first()["payload"].toArray(), UploaderFixture::payload(1));
    EXPECT_EQ(m->queuedEvents().last()["payload"].toArray(), UploaderFixture::payload(100));
}

// One row is one uploader with one queued event that gets one reply. The last three fields say
// what must be true once that reply has been handled.
struct ReplyCase {
    const char *name;
    QByteArray status;
    QByteArray headers; // with %d standing for the server's port
    // Seconds between ticks before the reply. Rows that should fall back to 10 start higher, so
    // that the change can be seen.
    qint64 startPeriod;
    // False where the server has settled the event, by accepting it or by refusing it with a 400.
    // In the other rows it stays queued for a later tick.
    bool eventKept;
    qint64 period;
    bool serverSwitched; // the Location's URL is now first
};

TEST(ORBManager, EachReplySteersQueuePeriodAndServers)
{
    // Scheme, host and port of this Location are acceptable, so its length of more than 10 KiB is
    // the only reason to turn it down. The 200 nines overflow any built-in integer but are still a
    // valid number, so they count as a very long wait and not as unreadable text.
    const QByteArray longLocation = "Location: https://localhost:%d/" + QByteArray(10 * 1024, 'a') + "\r\n";
    const QByteArray hugeRetry = "Retry-After: " + QByteArray(200, '9') + "\r\n";
    // A 200 or 400 brings the period back to 10, and a 500 doubles it up to 86400. A redirect
    // leaves the period alone and is accepted only for https on the exact host. Retry-After sets
    // the period within 5 to 86400: 120 stays 120, 2 becomes 5 and the 200 digits become 86400.
    // Zero, negative or unreadable values give 10, and with no header the 40 stays.
    const std::vector<ReplyCase> cases = {
        {"success", "200 OK", "", 80, false, 10, false},
        {"refused event", "400 Bad Request", "", 40, false, 10, false},
        {"server error backs off", "500 Internal Server Error", "", 10, true, 20, false},
        {"server error at a day", "500 Internal Server Error", "", 86400, true, 86400, false},
        {"301 to the service", "301 Moved Permanently", "Location: https://localhost:%d/api/v2\r\n", 10, true, 10,
         true},
        {"307 to the service", "307 Temporary Redirect", "Location: https://localhost:%d/api/v3\r\n", 10, true, 10,
         true},
        {"301 to plain http", "301 Moved Permanently", "Location: http://localhost:%d/api/v2\r\n", 10, true, 10, false},
        {"301 to a look-alike", "301 Moved Permanently", "Location: https://evil-localhost:%d/\r\n", 10, true, 10,
         false},
        {"301 to a suffix", "301 Moved Permanently", "Location: https://localhost.evil:%d/\r\n", 10, true, 10, false},
        {"301 too long", "301 Moved Permanently", longLocation, 10, true, 10, false},
        {"301 without Location", "301 Moved Permanently", "", 10, true, 10, false},
        {"503 retry 120", "503 Service Unavailable", "Retry-After: 120\r\n", 10, true, 120, false},
        {"429 retry 120", "429 Too Many Requests", "Retry-After: 120\r\n", 10, true, 120, false},
        {"503 retry 0", "503 Service Unavailable", "Retry-After: 0\r\n", 40, true, 10, false},
        {"503 retry 2", "503 Service Unavailable", "Retry-After: 2\r\n", 40, true, 5, false},
        {"503 retry abc", "503 Service Unavailable", "Retry-After: abc\r\n", 40, true, 10, false},
        {"503 retry -5", "503 Service Unavailable", "Retry-After: -5\r\n", 40, true, 10, false},
        {"503 retry 1e99", "503 Service Unavailable", "Retry-After: 1e99\r\n", 40, true, 10, false},
        {"503 retry 200 digits", "503 Service Unavailable", hugeRetry, 40, true, 86400, false},
        {"503 without Retry-After", "503 Service Unavailable", "", 40, true, 40, false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        UploaderFixture f;
        QByteArray headers = c.headers;
        // The server's port is known only at run time, so it is filled in here; headers without
        // the mark pass through unchanged.
        headers.replace("%d", QByteArray::number(f.server.port()));
        f.server.setReply(f.apiPath(), Reply{c.status, headers, {}});
        auto m = f.make();
        m->resetTimerInterval(c.startPeriod);
        m->addUserEvents(UploaderFixture::payload(1));
        m->activate();
        f.tickAndWait();
        // A reply that keeps the event does not send it again by itself. The event waits for the
        // next tick, so one tick means one POST, for redirects too.
        ASSERT_EQ(f.posts().size(), 1);
        EXPECT_EQ(m->queuedEvents().size(), c.eventKept ? 1 : 0);
        EXPECT_EQ(m->timerInterval(), c.period);
        // The uploader's stored period and the one the timer was started with are separate values,
        // so a change that reached only the first would show here.
        EXPECT_EQ(f.ticker->period, c.period) << "the timer runs at the period";
        QStringList servers{f.serverText()};
        if (c.serverSwitched) {
            // Cuts the URL out of the header line: "Location: " is 10 characters and the closing
            // CR LF another 2, hence the size less 12.
            const QByteArray location = headers.mid(10, headers.size() - 12);
            // An accepted redirect goes in front and the earlier server stays behind it, so there
            // is still something to rotate to if the new one fails.
            servers.prepend(QString::fromLatin1(location));
        }
        EXPECT_EQ(m->apiURLStrings(), servers);
    }
}

TEST(ORBManager, BackOffDoublesToADayAndStaysThere)
{
    UploaderFixture f;
    auto m = f.make();
    m->startTimer();
    QList<qint64> periods;
    for (int i = 0; i < 16; ++i) {
        m->backOffTimer();
        periods.append(m->timerInterval());
    }
    // From 10 s, thirteen doublings reach 81920. The fourteenth would give 163840 and is held at
    // 86400, where the remaining two stay as well.
    const QList<qint64> expected{20,   40,    80,    160,   320,   640,   1280,  2560,
                                 5120, 10240, 20480, 40960, 81920, 86400, 86400, 86400};
    EXPECT_EQ(periods, expected);
    const int starts = f.ticker->starts;
    // The period cannot grow here, so the timer must not be started again: a restart would put the
    // next tick off by another full day from each failure.
    m->backOffTimer();
    EXPECT_EQ(f.ticker->starts, starts) << "at a day the timer keeps its phase";
}

TEST(ORBManager, SuccessRestartsTheTimerOnlyWhenThePeriodChanges)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    auto m = f.make();
    m->activate();
    // At 80 the first success has a period to change, while the second finds it at 10 already. The
    // two ticks below cover both cases.
    m->resetTimerInterval(80);
    m->addUserEvents(UploaderFixture::payload(1));
    m->addUserEvents(UploaderFixture::payload(2));
    // Counted after the reset above, so that only starts caused by the reply are measured.
    int starts = f.ticker->starts;
    f.tickAndWait();
    EXPECT_EQ(m->timerInterval(), 10);
    EXPECT_EQ(f.ticker->starts, starts + 1);
    EXPECT_TRUE(f.ticker->running);
    starts = f.ticker->starts;
    f.tickAndWait();
    EXPECT_EQ(f.ticker->starts, starts) << "a success at 10 s leaves the timer alone";
    EXPECT_TRUE(m->queuedEvents().isEmpty());
    ASSERT_EQ(f.posts().size(), 2);
    // Each tick sends one event, oldest first, so the two bodies arrive in the order in which they
    // were queued.
    EXPECT_EQ(QJsonDocument::fromJson(f.posts().at(0).body)["payload"].toArray(), UploaderFixture::payload(1));
    EXPECT_EQ(QJsonDocument::fromJson(f.posts().at(1).body)["payload"].toArray(), UploaderFixture::payload(2));
}

TEST(ORBManager, NoResponseRotatesTwoServersAndBacksOff)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    quint16 deadPort = 0;
    {
        // Borrows a port from a server that is gone at the closing brace. The number must be read
        // inside the block, and afterwards a connection to it should find nobody listening.
        pftest::HttpsTestServer gone;
        deadPort = gone.port();
    }
    const QString dead = QStringLiteral("https://localhost:%1/api/v1").arg(deadPort);
    auto m = f.make({dead, f.serverText()});
    m->addUserEvents(UploaderFixture::payload(1));
    m->activate();
    f.tickAndWait();
    // With no response at all the failed server moves to the back of the list, the period doubles
    // from 10 to 20 and the event stays queued.
    EXPECT_EQ(m->apiURLStrings(), QStringList({f.serverText(), dead}));
    EXPECT_EQ(m->timerInterval(), 20);
    EXPECT_EQ(m->queuedEvents().size(), 1);
    // The live server is now first, so this tick delivers the event, and the success takes the
    // period from 20 back to 10.
    f.tickAndWait();
    EXPECT_EQ(f.posts().size(), 1) << "the next tick reaches the other server";
    EXPECT_TRUE(m->queuedEvents().isEmpty());
    EXPECT_EQ(m->timerInterval(), 10);
}

TEST(ORBManager, TickWithoutConnectivityStopsTheTimerUntilReachable)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    auto m = f.make();
    m->activate();
    m->resetTimerInterval(40);
    m->addUserEvents(UploaderFixture::payload(1));
    m->setHasNetworkConnectivity(false);
    // The tick is fired directly instead of through tickAndWait(), because no request is expected
    // and there would be nothing to wait for.
    f.ticker->action();
    EXPECT_FALSE(f.ticker->running);
    EXPECT_FALSE(m->isRequestInFlight());
    m->setHasNetworkConnectivity(true);
    // Regaining the network is enough to start the timer again, and the period set before the
    // loss, 40, is used and not the usual 10.
    EXPECT_TRUE(f.ticker->running);
    EXPECT_EQ(f.ticker->period, 40) << "restarted with the current period";
    f.tickAndWait();
    EXPECT_EQ(f.posts().size(), 1);
}

TEST(ORBManager, OneRequestInFlightAndAReplyNeverEndingFails)
{
    UploaderFixture f;
    // The status says 200 although the reply never completes, so success may be decided only when
    // the whole reply is in, not when its status arrives.
    f.server.setReply(f.apiPath(), Reply{"200 OK", {}, QByteArray(1000, 'x'), false, -1, true});
    auto m = f.make();
    m->addUserEvents(UploaderFixture::payload(1));
    m->activate();
    f.ticker->action();
    // Waits until the server has the first request, so the two ticks that follow are certain to
    // fall while it is in flight.
    ASSERT_TRUE(spinUntil([&] { return f.posts().size() == 1; }));
    f.ticker->action(); // while the first waits
    f.ticker->action();
    // The uploader has to give the request up by itself; nothing in the test ends it.
    ASSERT_TRUE(spinUntil([&] { return !m->isRequestInFlight(); }));
    EXPECT_EQ(f.posts().size(), 1);
    EXPECT_EQ(m->queuedEvents().size(), 1) << "a reply cut off keeps the event";
    // The broken reply counts as a failure, so the period doubles from 10 to 20 despite the 200.
    EXPECT_EQ(m->timerInterval(), 20);
}

TEST(ORBManager, EveryBodyIsCompactSortedJsonSignedWithTheKey)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    auto m = f.make();
    m->addUserEvents(QJsonArray{QJsonObject{{"name", "segue.enabled"}, {"value", QJsonObject{}}}});
    m->activate();
    f.tickAndWait();
    ASSERT_EQ(f.posts().size(), 1);
    const Received post = f.posts().first();
    EXPECT_EQ(post.method, "POST");
    // The expected value is computed from the bytes the server received, so the uploader must sign
    // exactly what it sends; serializing the event a second time in another form would break the
    // match.
    EXPECT_EQ(post.header("Content-HMAC"), independentSignature(post.body));
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_FALSE(post.header("User-Agent").isEmpty());
    EXPECT_FALSE(post.header("Accept-Language").isEmpty());
    // Requests for events go out without these headers. The header's name is added to the message,
    // since the loop would otherwise not show which one turned up.
    for (const char *h : {"X-ORB-Application-Id", "X-ORB-API-Key", "X-ORB-Session-Token", "X-ORB-Instance-Key"})
        EXPECT_TRUE(post.header(h).isEmpty()) << h;
    // QJsonObject keeps its keys in sorted order, so parsing and writing the body again gives the
    // sorted, compact form. Equal bytes prove the order and the lack of spacing together.
    const QByteArray sorted = QJsonDocument(QJsonDocument::fromJson(post.body).object()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(post.body, sorted);
    const QJsonObject event = QJsonDocument::fromJson(post.body).object();
    EXPECT_EQ(event["target"].toString(), "user");
    EXPECT_EQ(event["action"].toString(), "actions");
    EXPECT_EQ(event["version"].toInt(), 1);
    EXPECT_EQ(event["ts"].toString(), "2024-03-05T07:08:09Z");
    EXPECT_EQ(event["user_key"].toString().size(), 36);
    EXPECT_FALSE(event.contains("device")) << "a user event carries no device";
}

} // namespace orbmanagertest
