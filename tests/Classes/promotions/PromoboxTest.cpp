// The promotion service against a loopback server and the in-app copy, with
// a clock the test sets: what it loads and falls back to, when it reloads,
// and how it rotates the banners.
#include "Promobox.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace promoboxtest {

// Drives the Promobox service through loading, fallback, reloading and banner rotation. The
// Service fixture supplies a loopback server, throwaway defaults and a clock that stands still
// until a test moves it, and it records the notices the service posts. Loads finish in the
// background and report on the main thread, so a test starts one, spins the event loop until a
// condition holds and then looks at the state. Rotation tests skip the feed and hand the service a
// ready model through useBanners(). Expiry tests move the clock instead of waiting.
const QByteArray kValidFeed = R"({"version": "v1", "refresh-online-minutes": 30,
    "campaigns": [{"name": "c", "banners": ["a", "b", "c"]}],
    "slidesets": [{"name": "o", "type": "onboarding", "slides": ["s"]}]})";

// The order of the members matters: the folder must exist before the defaults are created in it,
// and members are destroyed in reverse, so the server and the folder outlast the service that uses
// them.
struct Service {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::create(folder.path() + "/defaults.plist");
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::shared_ptr<Promobox> promobox;
    QList<bool> loads; // validity of every load-completed notice, in order
    int bannerChanges = 0;
    std::shared_ptr<pf::Object> observer = std::make_shared<pf::Object>();

    // The reply and both observers are in place before create(), because with start set the
    // service loads at once and an early notice would otherwise be missed. By default nothing is
    // loaded until the test asks for it.
    explicit Service(const QByteArray &feed = kValidFeed, bool start = false)
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        serve(feed);
        auto &center = pf::NotificationCenter::defaultCenter();
        center.addObserver(
            observer.get(),
            [this](const pf::Notification &n) {
                loads << n.userInfo.value(kPromoboxLoadCompletedNotificationIsValidKey).toBool();
            },
            kPromoboxLoadCompletedNotification);
        center.addObserver(
            observer.get(), [this](const pf::Notification &) { ++bannerChanges; }, kPromoboxBannerChangedNotification);
        promobox = Promobox::create({QUrl(server.url("/")), [this] { return clock; }, defaults, start});
    }
    // The observers go first, since their lambdas write to members of this fixture. The fixture's
    // own reference must be dropped before the wait, or the weak pointer could not expire.
    ~Service()
    {
        pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
        // A load still on its way holds the service until its result reaches
        // the main thread; the clock it reads is this fixture's.
        std::weak_ptr<Promobox> going = promobox;
        promobox.reset();
        pftest::spinUntil([&] { return going.expired(); }, std::chrono::seconds(40));
    }
    void serve(const QByteArray &feed) { server.setReply("/prod/practyx-pro-promobox.json", {"200 OK", {}, feed}); }
    // Counts since the server was started, so tests compare it with a value taken earlier.
    int feedRequests() const { return server.requests().count("/prod/practyx-pro-promobox.json"); }
    bool loadAndWait()
    {
        // Taken before the load starts, so that notices from earlier loads do not end the wait.
        // The result is false when the time runs out.
        const qsizetype before = loads.size();
        promobox->loadPromoboxInBackground();
        return pftest::spinUntil([&] { return loads.size() > before && promobox->bannerList().size() > 0; });
    }
    // Replaces the service's data with a single campaign and no brands, slidesets or version,
    // without any request. The duration is in seconds.
    void useBanners(const QStringList &names, quint64 duration = 30)
    {
        auto campaign = std::make_shared<PromoboxCampaign>();
        for (const QString &name : names) {
            auto b = std::make_shared<PromoboxBanner>();
            b->setName(name);
            campaign->banners << b;
        }
        PromoboxData::Values values;
        values.bannerDuration = duration;
        promobox->setCurrentPromoboxData(std::make_shared<PromoboxData>(QUrl(server.url("/prod")), "feed", values,
                                                                        QMap<QString, PromoboxCampaignRef>(),
                                                                        QList<PromoboxCampaignRef>{campaign},
                                                                        QList<PromoboxSlidesetRef>(), std::nullopt),
                                         true);
    }
    // The word "none" stands for no current banner, so no test banner should bear that name.
    QString current() { return promobox->currentBanner() ? promobox->currentBanner()->name() : QString("none"); }
};

TEST(Promobox, AValidProductionFeedIsUsed)
{
    Service s(kValidFeed, true);
    ASSERT_TRUE(pftest::spinUntil([&] { return !s.loads.isEmpty(); }));
    EXPECT_EQ(s.loads, QList<bool>{true});
    EXPECT_TRUE(s.promobox->isProductionPromobox());
    EXPECT_FALSE(s.promobox->isInAppPromobox());
    EXPECT_TRUE(s.promobox->currentLoadValidationStatus());
    EXPECT_EQ(s.promobox->bannerList().size(), 3);
    EXPECT_EQ(s.promobox->refreshOnlineMinutes(), 30u);
    // Exact equality works because the clock does not move by itself.
    EXPECT_EQ(s.promobox->lastOnlineLoadRequestTimestamp(), s.clock);
    EXPECT_EQ(s.defaults->stringForKey(kPromoboxLastVersionKey), "v1");
    EXPECT_EQ(s.promobox->onboardingSlideset()->name, "o");
    EXPECT_EQ(s.bannerChanges, 1);
}

TEST(Promobox, AFeedWithoutTheMinimumFallsBackToTheInAppCopy)
{
    // The feed has a banner but neither a version nor onboarding slides, so the minimum check
    // refuses it.
    Service s(R"({"campaigns": [{"name": "c", "banners": ["a"]}]})");
    ASSERT_TRUE(s.loadAndWait());
    // loadAndWait() may return after the first notice, so the second needs a wait of its own.
    ASSERT_TRUE(pftest::spinUntil([&] { return s.loads.size() == 2; }));
    EXPECT_EQ(s.loads, (QList<bool>{true, false})) << "the in-app load's notice first";
    EXPECT_TRUE(s.promobox->isInAppPromobox());
    // The status belongs to the data now in use, the in-app copy, and not to the refused feed.
    EXPECT_TRUE(s.promobox->currentLoadValidationStatus());
    // The time of the request is kept even though the feed was refused.
    EXPECT_EQ(s.promobox->lastOnlineLoadRequestTimestamp(), s.clock);
    EXPECT_FALSE(s.defaults->objectForKey(kPromoboxLastVersionKey).isValid()) << "the cache is not touched";

    // Already on the in-app copy: only the production load's notice.
    s.loads.clear();
    s.server.setReply("/prod/practyx-pro-promobox.json", {"500 Internal Server Error", {}, {}});
    s.promobox->loadPromoboxInBackground();
    ASSERT_TRUE(pftest::spinUntil([&] { return !s.loads.isEmpty(); }));
    // The condition is never true, so this simply runs the event loop for 50 ms and gives an
    // unwanted second notice time to arrive.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(s.loads, QList<bool>{false});

    // Without a server, production loads go to the in-app copy.
    Service none;
    // The second fixture lends just its clock and defaults; the service under test has an empty
    // server URL. Its clock lambda refers to that fixture, which is why the test waits at the end
    // for the service to be gone.
    auto offline = Promobox::create({QUrl(), [&] { return none.clock; }, none.defaults, true});
    ASSERT_TRUE(pftest::spinUntil([&] { return offline->isInAppPromobox(); }));
    EXPECT_TRUE(offline->productionUrl().isEmpty());
    std::weak_ptr<Promobox> going = offline;
    offline.reset();
    pftest::spinUntil([&] { return going.expired(); }, std::chrono::seconds(10));
}

TEST(Promobox, RefreshIntervalsAndExpiry)
{
    Service s;
    struct Minutes {
        quint64 given;
        quint64 kept;
    };
    // Zero means the default of 120 minutes. The upper limit is 1439, one minute short of a day,
    // so 1440 is cut down to it.
    for (const Minutes row : {Minutes{0, 120}, Minutes{1, 1}, Minutes{1439, 1439}, Minutes{1440, 1439}}) {
        s.promobox->setRefreshOnlineMinutes(row.given);
        EXPECT_EQ(s.promobox->refreshOnlineMinutes(), row.kept) << row.given;
    }
    Service fresh(R"({"version": "v", "refresh-online-minutes": 1440, "check-online-minutes": 0,
        "campaigns": [{"name": "c", "banners": ["a"]}],
        "slidesets": [{"name": "o", "type": "onboarding", "slides": ["s"]}]})");
    ASSERT_TRUE(fresh.loadAndWait());
    // The same 1440 that the setter cuts to 1439 gives the default of 120 when it comes from a
    // feed. A check interval of 0 becomes 15.
    EXPECT_EQ(fresh.promobox->refreshOnlineMinutes(), 120u);
    EXPECT_EQ(fresh.promobox->checkOnlineMinutes(), 15u);

    const QDateTime loaded = s.clock;
    s.promobox->setLastOnlineLoadRequestTimestamp(std::nullopt);
    // Without an earlier request the timeout counts as expired, so a first load is due.
    EXPECT_TRUE(s.promobox->hasTimeoutExpired(120));
    struct Row {
        qint64 secondsLater;
        bool expired;
    };
    s.promobox->setLastOnlineLoadRequestTimestamp(loaded);
    // With a limit of 120 minutes, 7230 seconds are 120.5 minutes and not yet expired, while 7260
    // seconds are 121 and are. A clock that was set back by a minute also counts as expired, so a
    // wrong time cannot hold off reloading.
    for (const Row row : {Row{120 * 60 + 30, false}, Row{121 * 60, true}, Row{-60, true}}) {
        s.clock = loaded.addSecs(row.secondsLater);
        EXPECT_EQ(s.promobox->hasTimeoutExpired(120), row.expired) << row.secondsLater;
    }
}

TEST(Promobox, ResumeReloadsWhenDueAndAlwaysOnTheInAppCopy)
{
    Service s;
    ASSERT_TRUE(s.loadAndWait());
    const QDateTime loaded = s.clock;
    // Set after the load, because the load itself takes over the 30 minutes of the feed.
    s.promobox->setRefreshOnlineMinutes(120);
    s.clock = loaded.addSecs(120 * 60 + 30);
    int asked = s.feedRequests();
    s.promobox->resumePromobox();
    // Gives a request that should not happen time to reach the server before the count is
    // compared.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(s.feedRequests(), asked) << "not due yet";
    s.clock = loaded.addSecs(121 * 60);
    s.promobox->resumePromobox();
    ASSERT_TRUE(pftest::spinUntil([&] { return s.feedRequests() == asked + 1; }));

    // The reload must be finished before the switch to the in-app copy, or its late result could
    // replace that copy.
    ASSERT_TRUE(pftest::spinUntil([&] { return s.loads.size() == 2; }));
    s.promobox->loadInAppPromoboxData();
    ASSERT_TRUE(s.promobox->isInAppPromobox());
    // With a fresh timestamp nothing is due by time, so the request that follows can come only
    // from being on the in-app copy.
    s.promobox->setLastOnlineLoadRequestTimestamp(s.clock);
    asked = s.feedRequests();
    s.promobox->resumePromobox();
    ASSERT_TRUE(pftest::spinUntil([&] { return s.feedRequests() == asked + 1; }));
}

TEST(Promobox, Rotation)
{
    Service s;
    s.promobox->setAdvertisingEnabled(true);
    s.useBanners({"a", "b", "c"});
    // Index 2 is the last of three banners: the next one wraps to 0, "a", and the previous one
    // from there wraps back to 2, "c".
    s.promobox->setCurrentBannerIndex(2);
    s.promobox->showNextBanner();
    EXPECT_EQ(s.current(), "a");
    s.promobox->showPreviousBanner();
    EXPECT_EQ(s.current(), "c");
    // A smaller feed after an index past its end.
    s.promobox->setCurrentBannerIndex(7);
    // An index past the end goes to the first banner and is not wrapped: 7 modulo 3 would be 1,
    // which is "b".
    EXPECT_EQ(s.current(), "a");
    EXPECT_EQ(s.promobox->currentBannerIndex(), 0u);
    ASSERT_TRUE(s.promobox->bannerTimer());
    EXPECT_EQ(s.promobox->bannerTimer()->interval(), 30'000);
    EXPECT_EQ(s.promobox->bannerTimer()->timerType(), Qt::CoarseTimer);

    // Switched off: no banner and no timer, though the index moves and notices go out.
    s.promobox->setAdvertisingEnabled(false);
    // Counted after switching off, so the difference at the end is the one notice of
    // showNextBanner(); resetting the timer adds none.
    const int changes = s.bannerChanges;
    s.promobox->showNextBanner();
    s.promobox->resetBannerTimer();
    EXPECT_EQ(s.current(), "none");
    EXPECT_FALSE(s.promobox->bannerTimer());
    EXPECT_EQ(s.promobox->currentBannerIndex(), 1u);
    EXPECT_EQ(s.bannerChanges, changes + 1);
}

TEST(Promobox, BannerDurationsStayWithinASecondAndADay)
{
    Service s;
    s.promobox->setAdvertisingEnabled(true);
    struct Row {
        quint64 feed;
        int milliseconds;
    };
    // Seconds from the feed become milliseconds within limits: 0 is raised to 1000, 5 gives 5000,
    // and the largest 64-bit value is cut to 86,400,000, which is 24 * 60 * 60 * 1000 and still
    // fits the timer's int.
    for (const Row row : {Row{0, 1000}, Row{5, 5000}, Row{std::numeric_limits<quint64>::max(), 86'400'000}}) {
        s.useBanners({"a", "b"}, row.feed);
        s.promobox->showFirstBanner();
        ASSERT_TRUE(s.promobox->bannerTimer()) << row.feed;
        EXPECT_EQ(s.promobox->bannerTimer()->interval(), row.milliseconds) << row.feed;
    }
    // A second-long timer fires once and moves on once: no busy loop.
    s.useBanners({"a", "b"}, 0);
    s.promobox->showFirstBanner();
    // The timer fires from the event loop, so the wait has to spin it; "b" shows that the banner
    // moved on without a call from the test.
    ASSERT_TRUE(pftest::spinUntil([&] { return s.current() == "b"; }));
    EXPECT_TRUE(s.promobox->bannerTimer()) << "the next one scheduled";
}

TEST(Promobox, FailedBanners)
{
    Service s;
    s.promobox->setAdvertisingEnabled(true);
    s.useBanners({"a", "b"});
    // A copy of the list, which keeps these banners alive after the service has switched to other
    // data.
    const auto banners = s.promobox->bannerList();
    // One failure marks the banner and moves on to the next. When the second fails too, no
    // loadable banner is left and the service turns to the in-app copy.
    s.promobox->bannerFailedToLoad(banners.at(0));
    EXPECT_EQ(s.current(), "b");
    EXPECT_FALSE(banners.at(0)->didLoad());
    s.promobox->bannerFailedToLoad(banners.at(1));
    ASSERT_TRUE(pftest::spinUntil([&] { return s.promobox->isInAppPromobox(); }));
    EXPECT_FALSE(s.promobox->bannerList().isEmpty());
    // This banner is no longer in the service's list, yet its flag is still updated.
    s.promobox->bannerLoaded(banners.at(1));
    EXPECT_TRUE(banners.at(1)->didLoad());
}

TEST(Promobox, TheUrlCacheIsClearedOnlyForANewVersion)
{
    Service s;
    // An older version than the feed's "v1", so the load has a change to notice. The later call
    // finds the same version and leaves the stored value alone.
    s.defaults->setObject(QStringLiteral("v0"), kPromoboxLastVersionKey);
    ASSERT_TRUE(s.loadAndWait());
    EXPECT_EQ(s.defaults->stringForKey(kPromoboxLastVersionKey), "v1");
    s.promobox->clearUrlCacheIfNeeded();
    EXPECT_EQ(s.defaults->stringForKey(kPromoboxLastVersionKey), "v1");
}

TEST(Promobox, DebugLocations)
{
    Service s;
    const QString base = s.server.url("/");
    // With nothing stored yet, the test location is the default.
    EXPECT_EQ(s.promobox->debugLastLoadUrlPath(), s.promobox->testUrlPath());
    EXPECT_TRUE(s.promobox->testUrlPath().endsWith("/test"));
    // No URL stands for the in-app copy: its path is what gets stored, and it reads back as an
    // empty URL.
    s.promobox->setDebugLastLoadUrl(std::nullopt);
    EXPECT_EQ(s.defaults->stringForKey(kPromoboxDebugLastLoadUrlPathKey), s.promobox->inAppPath());
    EXPECT_TRUE(s.promobox->debugLastLoadUrl().isEmpty());
    s.promobox->setDebugLastLoadUrl(QUrl("https://promo.example.org/test"));
    EXPECT_EQ(s.promobox->debugLastLoadUrl(), QUrl("https://promo.example.org/test"));

    struct Row {
        std::optional<QUrl> url;
        bool accepted;
    };
    const Row rows[] = {
        {std::nullopt, true},
        {QUrl("https://promo.example.org/test"), true},
        {QUrl("https://"), false},
        {QUrl("ftp://promo.example.org/"), false},
        {QUrl("file:///etc/passwd"), false},
        {QUrl("javascript:void 0"), false},
#ifdef NDEBUG
        {QUrl("http://promo.example.org/test"), false},
#else
        {QUrl("http://promo.example.org/test"), true},
#endif
    };
    for (const Row &row : rows)
        EXPECT_EQ(Promobox::validateBaseUrl(row.url), row.accepted)
            << (row.url ? row.url->toString() : "none").toStdString();
}

TEST(Promobox, ADebugLoadRequest)
{
    Service s;
    s.server.setReply("/test/practyx-pro-promobox.json", {"200 OK", {}, kValidFeed});
    const QUrl test(s.server.url("/test"));
    s.promobox->setDebugValidatePromoboxData(true);
    s.promobox->debugLoadPromoboxDataFromUrlAsync(test);
    ASSERT_TRUE(pftest::spinUntil([&] { return !s.loads.isEmpty(); }));
    // The address is remembered in both kinds of build, whichever feed is then loaded.
    EXPECT_EQ(s.promobox->debugLastLoadUrl(), test);
#ifdef NDEBUG
    // Release builds only remember the address and load the production feed.
    EXPECT_FALSE(s.promobox->debugValidatePromoboxData());
    EXPECT_TRUE(s.promobox->isProductionPromobox());
    EXPECT_FALSE(s.server.requests().contains("/test/practyx-pro-promobox.json"));
#else
    // The full check asks for every page, which the server does not have.
    EXPECT_TRUE(s.promobox->baseUrlMatches(test));
    // A single notice: a debug feed that fails the full check stays in use, as the base URL above
    // shows, whereas a refused production feed gives way to the in-app copy.
    EXPECT_EQ(s.loads, QList<bool>{false});
    EXPECT_FALSE(s.promobox->currentLoadValidationStatus());
    EXPECT_TRUE(s.server.requests().contains("/test/campaigns/c/a/index.html"));
    EXPECT_FALSE(s.promobox->lastOnlineLoadRequestTimestamp().has_value()) << "a debug load is no online load";
#endif
}

} // namespace promoboxtest
