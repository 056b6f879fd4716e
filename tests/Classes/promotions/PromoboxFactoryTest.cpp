// The promotion feed read from a loopback server and from the in-app copy,
// the model built from it, and the validator's checks.
#include "PromoboxFactory.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "PromoboxFetch.h"
#include "PromoboxValidator.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

namespace promoboxfactorytest {

// Reads promotion feeds from a loopback HTTPS server and checks the PromoboxData built from them,
// then tests the model and the validator on hand-made data. Feed puts JSON at the path the factory
// asks for, runs the factory on a thread of its own and hands back the result, which is null when
// the feed could not be read. Its constructor registers the server's certificate authorities,
// which has to happen before the first fetch. Later tests assemble campaigns and slidesets with
// the small builders banner(), campaign() and slideset() instead of going through JSON.
struct Feed {
    pftest::HttpsTestServer server;
    Feed() { pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities()); }
    QUrl base() const { return QUrl(server.url("/prod")); }
    void serve(const QByteArray &json, const QByteArray &status = "200 OK")
    {
        server.setReply("/prod/practyx-pro-promobox.json", {status, {}, json});
    }
    // The factory blocks its thread on the read, as on the service's worker:
    // run it on a thread of its own so that the server's replies get through.
    std::shared_ptr<PromoboxData> load(PromoboxFactory &factory, bool all = false,
                                       const std::optional<QString> &brand = std::nullopt)
    {
        std::shared_ptr<PromoboxData> data;
        // The lambda writes to a local by reference. That works because wait() returns after the
        // lambda has ended, so data is set before it is read and outlives the thread's use of it.
        // A QThread must not be deleted while it runs, so the delete has to follow the wait.
        QThread *thread = QThread::create([&] { data = factory.createForBrandName(brand, all); });
        thread->start();
        thread->wait();
        delete thread;
        return data;
    }
    // The factory lives just for this call, so its error messages are gone afterwards. Tests that
    // look at errorMessages() build their own factory and use the other overload.
    std::shared_ptr<PromoboxData> load(const QByteArray &json, bool all = false, const QString &language = "en")
    {
        serve(json);
        PromoboxFactory factory(base(), QStringLiteral("practyx-pro-promobox"));
        factory.setLanguageCode(language);
        return load(factory, all);
    }
};

// Keeps the order of the list, so comparing the result checks the sequence of the banners as well
// as their names.
QStringList names(const PromoboxBannerList &banners)
{
    QStringList list;
    for (const auto &b : banners)
        list << b->name();
    return list;
}

QStringList names(const PromoboxSlideList &slides)
{
    QStringList list;
    for (const auto &s : slides)
        list << s->name();
    return list;
}

// An empty object is a readable feed: data comes back with defaults, here 30 for the banner
// duration and 0 for both minute values. A successful load leaves a message too, so the presence
// of messages does not mean failure.
TEST(PromoboxFactory, AnEmptyFeedAndOneMessageOnSuccess)
{
    Feed f;
    f.serve("{}");
    PromoboxFactory factory(f.base(), QStringLiteral("practyx-pro-promobox"));
    EXPECT_FALSE(factory.errorMessages().has_value());
    const auto data = f.load(factory);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->version().has_value());
    EXPECT_EQ(data->bannerDuration(), 30u);
    EXPECT_EQ(data->refreshOnlineMinutes(), 0u);
    EXPECT_EQ(data->checkOnlineMinutes(), 0u);
    EXPECT_TRUE(data->brands().isEmpty() && data->campaigns().isEmpty() && data->slidesets().isEmpty());
    EXPECT_TRUE(data->bannerList().isEmpty());
    EXPECT_EQ(factory.errorMessages(),
              QStringList{"Loaded jsonUrl: " + f.server.url("/prod/practyx-pro-promobox.json")});
    EXPECT_EQ(data->baseUrl(), f.base());
}

TEST(PromoboxFactory, NumbersAndTextsOfTheFeed)
{
    Feed f;
    // Numbers may arrive as text or as JSON numbers, and fractions are cut rather than rounded:
    // "12.9" gives 12 and 61.5 gives 61.
    const auto data = f.load(R"({"version": "7", "banner-duration": "12.9", "refresh-online-minutes": 61.5,
        "check-online-minutes": -1})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->version(), QStringLiteral("7"));
    EXPECT_EQ(data->bannerDuration(), 12u);
    EXPECT_EQ(data->refreshOnlineMinutes(), 61u);
    // A negative value wraps instead of being refused: -1 becomes 2^64 - 1, so code that uses
    // these minutes has to cope with huge values.
    EXPECT_EQ(data->checkOnlineMinutes(), std::numeric_limits<quint64>::max()) << "-1 read as unsigned";
}

TEST(PromoboxFactory, BannersForTheLanguage)
{
    Feed f;
    const QByteArray feed = R"({"campaigns": [
        {"name": "both", "banners-de": ["de1"], "banners": ["en1"], "banners-pt": ["pt1"]},
        {"name": "emptyGerman", "banners-de": [], "banners": ["en2"]},
        {"name": "plain", "banners": ["en3"]}],
        "slidesets": [{"name": "s", "slides": ["x"], "slides-pt": ["px"]}]})";
    struct Row {
        QString localization;
        QStringList banners;
        QStringList slides;
    };
    // For "de", the campaign "both" gives de1. "emptyGerman" gives nothing, because an empty
    // German list still counts as the German list and hides en2. "plain" has no German list and
    // falls back to en3. "pt-BR" picks the "-pt" lists where they exist, and "zh-Hans" finds no
    // list of its own and gets the plain ones throughout.
    const Row rows[] = {
        {"de", {"de1", "en3"}, {"x"}},
        {"pt-BR", {"pt1", "en2", "en3"}, {"px"}},
        {"zh-Hans", {"en1", "en2", "en3"}, {"x"}},
    };
    for (const Row &row : rows) {
        const auto data = f.load(feed, false, PromoboxFactory::languageCodeOf(row.localization));
        ASSERT_TRUE(data);
        EXPECT_EQ(names(data->bannerList()), row.banners) << row.localization.toStdString();
        EXPECT_EQ(names(data->slideList()), row.slides) << row.localization.toStdString();
    }
}

TEST(PromoboxFactory, BrandsDevicesAndPagePaths)
{
    Feed f;
    // Covers three rules in one feed: brands without a name share one key, device names match in
    // any letter case, and the same name "sale" in two sections must lead to two different page
    // paths.
    const QByteArray feed = R"({
        "brands": [{"banners": ["first"]}, {"banners": ["second"]}, {"name": "sale", "banners": ["spring"]}],
        "campaigns": [{"name": "sale", "banners": ["spring"], "share": 3}],
        "slidesets": [{"name": "a", "device": "MAC", "slides": ["s1"]}, {"name": "b", "device": "All"},
                      {"name": "c", "device": "ios", "slides": ["s2"]}]})";
    for (const bool all : {false, true}) {
        const auto data = f.load(feed, all);
        ASSERT_TRUE(data);
        // Both nameless brands are stored under "Unnamed Campaign", and the later one replaces the
        // earlier, hence "second" below. Map keys are sorted by character code, which puts the
        // capital U before the small s.
        ASSERT_EQ(data->brands().keys(), QStringList({"Unnamed Campaign", "sale"}));
        EXPECT_EQ(names(data->brands().value("Unnamed Campaign")->banners), QStringList{"second"});
        const QString base = f.base().toString();
        EXPECT_EQ(data->brands().value("sale")->banners.at(0)->url().toString(),
                  base + "/brands/sale/spring/index.html");
        ASSERT_EQ(data->campaigns().size(), 1);
        EXPECT_EQ(data->campaigns().at(0)->share, 3u);
        EXPECT_EQ(data->campaigns().at(0)->banners.at(0)->url().toString(), base + "/campaigns/sale/spring/index.html");
        QStringList slidesets;
        // The sign tells whether slides has a value, not whether it holds anything.
        for (const auto &s : data->slidesets())
            slidesets << s->name + (s->slides ? "+" : "-");
        // "b" lists no slides in the feed but still gets a list, an empty one. "c" is for ios: it
        // is left out normally, and with all set it is kept but without slides, although the feed
        // names s2.
        EXPECT_EQ(slidesets, all ? QStringList({"a+", "b+", "c-"}) : QStringList({"a+", "b+"}));
        EXPECT_EQ(data->slidesets().at(0)->slides->at(0)->url().toString(), base + "/slidesets/a/s1/index.html");
        // The lists kept for debugging are filled just when the factory was asked for everything,
        // so callers must test the optional before using it.
        EXPECT_EQ(data->campaigns().at(0)->debugAllDefaultBanners().has_value(), all);
    }
}

TEST(PromoboxFactory, EntriesOfTheWrongKindAreSkipped)
{
    Feed f;
    // Names become parts of page paths, so a name with a slash, a backslash or a NUL, the name
    // ".." and the empty name are dropped. In the raw string the JSON parser, not the C++
    // compiler, reads the backslash escapes. A bad banner costs just that banner, while a bad
    // campaign name costs the whole campaign.
    const auto data = f.load(R"({"version": 5, "brands": null, "campaigns": [1, "x", null,
        {"name": 7, "banners": ["lost"]},
        {"name": "../up", "banners": ["lost"]},
        {"name": "ok", "banners": ["fine", 3, null, "../../etc", "a/b", "c\\d", "..", "nul\u0000", ""]},
        {"name": "nullBanners", "banners": null}],
        "slidesets": {"name": "notAnArray"}})");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->version().has_value()) << "a version that is no text";
    // The two left are "ok" and "nullBanners". A null banner list does not remove its campaign, it
    // merely leaves it empty.
    ASSERT_EQ(data->campaigns().size(), 2);
    EXPECT_EQ(names(data->campaigns().at(0)->banners), QStringList{"fine"});
    EXPECT_TRUE(data->campaigns().at(1)->banners.isEmpty());
    EXPECT_TRUE(data->slidesets().isEmpty());
}

TEST(PromoboxFactory, UnreadableFeeds)
{
    Feed f;
    // Shortens the wait for the row whose server never answers. The setter is static, so the value
    // would stay in force for later tests if it were not set again after the loop.
    PromoboxFetch::setTimeoutForTesting(std::chrono::milliseconds(1500));
    const QString url = f.server.url("/prod/practyx-pro-promobox.json");
    struct Row {
        const char *what;
        pftest::HttpsTestServer::Reply reply;
        QString message;
    };
    // Two messages cover the failures: one when no usable reply arrived, one when the reply is not
    // a JSON object. The bodies are chosen so that a single cause can be at work: the 404 carries
    // a parseable "{}", and the oversized reply is well-formed JSON of a little over 5 MiB.
    const Row rows[] = {
        {"missing", {"404 Not Found", {}, "{}"}, "Can not find json file: " + url},
        {"not JSON", {"200 OK", {}, "{\"version\": "}, "Could not parse json: " + url},
        {"an array", {"200 OK", {}, "[{}]"}, "Could not parse json: " + url},
        {"past 4 MiB",
         {"200 OK", {}, "{\"x\": \"" + QByteArray(5 * 1024 * 1024, 'a') + "\"}"},
         "Can not find json file: " + url},
        {"a server that never answers",
         {"200 OK", {}, "{\"version\": \"1\"}", false, -1, true},
         "Can not find json file: " + url},
    };
    for (const Row &row : rows) {
        f.server.setReply("/prod/practyx-pro-promobox.json", row.reply);
        // A new factory for each row, so that the messages compared come from this load alone.
        PromoboxFactory factory(f.base(), QStringLiteral("practyx-pro-promobox"));
        EXPECT_FALSE(f.load(factory)) << row.what;
        EXPECT_EQ(factory.errorMessages(), QStringList{row.message}) << row.what;
    }
    PromoboxFetch::setTimeoutForTesting(std::chrono::seconds(30));

    PromoboxFactory plain(QUrl("http://127.0.0.1:1/prod"), QStringLiteral("practyx-pro-promobox"));
#ifdef NDEBUG
    EXPECT_FALSE(f.load(plain)) << "release builds fetch https only";
#endif
    PromoboxFactory file(QUrl("file:///etc"), QStringLiteral("passwd"));
    EXPECT_FALSE(f.load(file)) << "a base that is no server is never read";
}

TEST(PromoboxFactory, TheInAppCopy)
{
    PromoboxFactory factory = PromoboxFactory::local(QStringLiteral("practyx-pro-promobox"));
    ASSERT_FALSE(factory.jsonUrl().isEmpty());
    // Called directly on the test's thread, since the in-app copy needs no reply from the server.
    const auto data = factory.createForBrandName(std::nullopt);
    ASSERT_TRUE(data);
    // The in-app copy has an empty base URL, yet its banners still carry page URLs of their own.
    EXPECT_TRUE(data->baseUrl().isEmpty());
    ASSERT_FALSE(data->bannerList().isEmpty());
    EXPECT_FALSE(data->bannerList().at(0)->url().isEmpty());
    PromoboxValidator validator;
    // The streamed text is evaluated only when the expectation fails, so the optional is not
    // dereferenced after a passing check.
    EXPECT_TRUE(validator.validateMinimum(*data)) << validator.errorMessages()->join("; ").toStdString();
    EXPECT_TRUE(validator.validateBannersAndSlidesExist(*data));
    EXPECT_TRUE(factory.resourceUrlFromBasePath(QStringLiteral("campaigns/none/none")).isEmpty());
    // A missing copy shows first as an empty jsonUrl(). Creating data from it then returns null,
    // and the message ends after the colon because there is no address to name.
    EXPECT_TRUE(PromoboxFactory::local(QStringLiteral("absent")).jsonUrl().isEmpty());
    PromoboxFactory absent = PromoboxFactory::local(QStringLiteral("absent"));
    EXPECT_FALSE(absent.createForBrandName(std::nullopt));
    EXPECT_EQ(absent.errorMessages(), QStringList{"Can not find json file: "});
}

// ---- the model ----

std::shared_ptr<PromoboxBanner> banner(const QString &name)
{
    auto b = std::make_shared<PromoboxBanner>();
    b->setName(name);
    return b;
}

PromoboxCampaignRef campaign(const QString &name, const QStringList &bannerNames)
{
    auto c = std::make_shared<PromoboxCampaign>();
    c->name = name;
    for (const QString &b : bannerNames)
        c->banners << banner(b);
    return c;
}

// Passing nullopt leaves slides unset, while an empty list gives a set but empty one. The tests
// need both cases. The default type is one that is not onboarding.
PromoboxSlidesetRef slideset(const QString &name, const QString &device, std::optional<QStringList> slideNames,
                             const QString &type = "tip")
{
    auto s = std::make_shared<PromoboxSlideset>();
    s->name = name;
    s->device = device;
    s->type = type;
    if (slideNames) {
        // The optional must hold a list before anything can be appended to it.
        s->slides = PromoboxSlideList();
        for (const QString &n : *slideNames) {
            auto slide = std::make_shared<PromoboxSlide>();
            slide->setName(n);
            s->slides->append(slide);
        }
    }
    return s;
}

TEST(PromoboxModel, BannerListsSlidesetsAndLookups)
{
    const auto brand = campaign("brand", {"x1"});
    const auto a = campaign("A", {"a1", "a2"});
    const auto b = campaign("B", {"b1"});
    const auto ios = slideset("same", "ios", QStringList{"i"});
    const auto first = slideset("same", "all", QStringList{"s1", "s2"});
    const auto second = slideset("same", "mac", QStringList{"t"});
    // The ios set comes first among three sets of the same name, which lets the lookups below show
    // whether they look at the device.
    PromoboxData data({}, "feed", {}, {{"brand", brand}}, {a, b}, {ios, first, second}, std::nullopt);
    EXPECT_EQ(names(data.bannerList()), QStringList({"a1", "a2", "b1"}));
    data.setupBannerListForBrandName(QStringLiteral("brand"));
    EXPECT_EQ(names(data.bannerList()), QStringList{"x1"});
    EXPECT_EQ(data.bannerList().at(0), brand->banners.at(0)) << "the same banner objects, not copies";
    // An unknown brand goes back to the campaigns' banners; it does not keep the list of the brand
    // chosen before.
    data.setupBannerListForBrandName(QStringLiteral("unknown"));
    EXPECT_EQ(names(data.bannerList()), QStringList({"a1", "a2", "b1"}));

    // The lookup passes over the ios set and takes the first remaining match, although the ios set
    // stands earlier in the list.
    EXPECT_EQ(data.slidesetNamed("same"), first);
    EXPECT_EQ(data.slidesetNamed("none"), nullptr);
    EXPECT_EQ(first->indexOfSlideNamed("s2"), 1);
    EXPECT_EQ(first->indexOfSlideNamed("zz"), -1);
    EXPECT_EQ(slideset("empty", "all", std::nullopt)->indexOfSlideNamed("s1"), -1);
    // Unlike slidesetNamed(), slideList() does not look at the device: the ios slide "i" is
    // included.
    EXPECT_EQ(names(data.slideList()), QStringList({"i", "s1", "s2", "t"}));
    EXPECT_FALSE(a->debugAllDefaultBanners().has_value());
    EXPECT_EQ(data.onboardingSlideset(), nullptr);

    // Banners that nobody has tried yet count as loadable. Marking them through bannerList() is
    // enough to change the answer, because the list shares its banner objects with the model.
    EXPECT_TRUE(data.hasLoadableBanner());
    for (const auto &each : data.bannerList())
        each->setDidLoad(false);
    EXPECT_FALSE(data.hasLoadableBanner());
    PromoboxData empty({}, "feed", {}, {}, {}, {}, std::nullopt);
    EXPECT_FALSE(empty.hasLoadableBanner());
    // Data without a base URL matches nothing, not even an empty URL.
    EXPECT_FALSE(empty.baseUrlMatches(QUrl()));
}

// ---- the validator ----

TEST(PromoboxValidator, MinimumCheck)
{
    struct Row {
        const char *what;
        std::optional<QString> version;
        QList<PromoboxCampaignRef> campaigns;
        QList<PromoboxSlidesetRef> slidesets;
        bool valid;
        QStringList messages;
    };
    const auto onboarding = [](std::optional<QStringList> slides) {
        return slideset("o", "all", std::move(slides), "onboarding");
    };
    // The check goes on after the first fault, so one run can report a missing version and missing
    // banners together. An empty onboarding set does not end the search either: a later one with
    // slides is enough.
    const Row rows[] = {
        {"complete", QString("1"), {campaign("c", {"b"})}, {onboarding(QStringList{"s"})}, true, {}},
        {"no version, no banners",
         std::nullopt,
         {campaign("c", {})},
         {onboarding(QStringList{"s"})},
         false,
         {"Version not found.", "No banners found."}},
        {"second onboarding set has the slides",
         QString("1"),
         {campaign("c", {"b"})},
         {onboarding(QStringList{}), onboarding(QStringList{"s"})},
         true,
         {}},
        {"no onboarding",
         QString("1"),
         {campaign("c", {"b"})},
         {slideset("t", "all", QStringList{"s"})},
         false,
         {"Onboarding slides not found."}},
    };
    for (const Row &row : rows) {
        // Each row also gets a brand with a banner. The row without campaign banners fails all the
        // same, so a brand's banners do not stand in for them.
        PromoboxData data({}, "feed", {row.version}, {{"brand", campaign("brand", {"x"})}}, row.campaigns,
                          row.slidesets, std::nullopt);
        PromoboxValidator validator;
        EXPECT_EQ(validator.validateMinimum(data), row.valid) << row.what;
        // An optional without a value is not equal to an empty list, so the valid rows also check
        // that a passing run leaves an empty list behind.
        EXPECT_EQ(validator.errorMessages(), row.messages) << row.what;
    }
}

TEST(PromoboxValidator, FullCheckAsksForEveryPage)
{
    Feed f;
    f.server.setReply("/prod/campaigns/c/ok/index.html", {"200 OK", {}, "<p>ok</p>"});
    f.server.setReply("/prod/campaigns/c/empty/index.html", {"204 No Content", {}, {}});
    f.server.setReply("/prod/campaigns/c/gone/index.html", {"404 Not Found", {}, "gone"});
    f.server.setReply("/prod/slidesets/o/s1/index.html", {"200 OK", {}, "<p>s1</p>"});
    f.serve(R"({"version": "1", "brands": [{"name": "en-only", "banners-en": ["ok"]}],
        "campaigns": [{"name": "c", "banners": ["ok", "empty", "gone"]}],
        "slidesets": [{"name": "o", "type": "onboarding", "slides": ["s1"]}]})");
    PromoboxFactory factory(f.base(), QStringLiteral("practyx-pro-promobox"));
    // Loading with all set fills the lists by language, which the slide added below and the full
    // check rely on.
    const auto data = f.load(factory, true);
    ASSERT_TRUE(data);
    // A slide without a page, checked among the others.
    auto lost = std::make_shared<PromoboxSlide>();
    // Put in front of s1 under the feed's own key "slides", so its message is expected before that
    // of s1. It never went through the factory and so has no page URL.
    lost->setName("lost");
    (*data->slidesets().at(0)->allSlidesByLanguage)["slides"].prepend(lost);

    PromoboxValidator validator;
    bool valid = true;
    QThread *thread = QThread::create([&] { valid = validator.debugValidateFull(*data); });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_FALSE(valid);
    const QString base = f.base().toString();
    // The messages follow the order brands, campaigns, slidesets. Pages that answer are listed as
    // well, and a 204 without a body counts as an answer; the suffix marks those that failed.
    const QStringList expected{
        "No default banners defined for brand: en-only",
        "status = 200, name = ok,    url = " + base + "/brands/en-only/ok/index.html --- Failed ---",
        "status = 200, name = ok,    url = " + base + "/campaigns/c/ok/index.html",
        "status = 204, name = empty,    url = " + base + "/campaigns/c/empty/index.html",
        "status = 404, name = gone,    url = " + base + "/campaigns/c/gone/index.html --- Failed ---",
        "slide 'lost' not found",
        "status = 200, name = s1,    url = " + base + "/slidesets/o/s1/index.html",
    };
    ASSERT_TRUE(validator.errorMessages());
    EXPECT_EQ(validator.errorMessages()->mid(0, 1), expected.mid(0, 1));
    // The brand's page is not served: the test server answers unknown paths with 404.
    EXPECT_TRUE(validator.errorMessages()->at(1).endsWith(" --- Failed ---"));
    EXPECT_EQ(validator.errorMessages()->mid(2), expected.mid(2));

    // Pages of the in-app copy are judged by their files.
    EXPECT_TRUE(validator.validateUrl(QUrl("qrc:/promobox/campaigns/welcome/practice/index.html"), "in-app"));
    EXPECT_FALSE(validator.validateUrl(QUrl("qrc:/promobox/campaigns/welcome/none/index.html"), "missing"));
}

} // namespace promoboxfactorytest
