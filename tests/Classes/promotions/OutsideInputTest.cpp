// Lists, feeds, addresses and pictures from outside that try to make the
// program fetch, open or keep what it must not, or to exhaust it.
#include "CVLURLCachedDownload.h"
#include "CVLURLDownload.h"
#include "CVLURLDownloadManager.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "PartnersDataController.h"
#include "PromoboxFactory.h"
#include "PromoboxFetch.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace outsideinputtest {

struct World {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    CVLURLDownloadManager manager{folder.path() + QStringLiteral("/list.archive"),
                                  QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"))};
    QList<QUrl> opened;
    World()
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        PartnerLists::setPageOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~World()
    {
        PartnerLists::setPageOpener({});
        pftest::spinUntil([this] { return manager.downloads().empty(); }, std::chrono::seconds(5));
    }
};

QByteArray manyPartners(int count)
{
    QByteArray list = "{\"partners\": [";
    list.reserve(count * 14 + 20);
    for (int i = 0; i < count; ++i)
        list += "{\"name\":\"p\"},";
    list.chop(1);
    return list + "]}";
}

TEST(OutsideInput, PartnerListsThatAreTooLargeSlowOrEndless)
{
    World w;
    // Only the server that never finishes needs a short stall allowance: the
    // others are refused by their size, and under load a 14 MB list can pause
    // longer than that between two chunks without being stalled.
    struct ShortStall {
        ~ShortStall() { CVLURLDownload::setStallTimeoutForTesting(0); }
    } restore;
    struct Row {
        const char *what;
        pftest::HttpsTestServer::Reply reply;
        qsizetype partners;
        bool stallsOnPurpose = false;
    };
    // The server answers one request at a time: the one it spends longest
    // on (17 MiB it keeps writing after the program gave up) comes last.
    const Row rows[] = {
        {"a server that never finishes", {"200 OK", {}, manyPartners(10), false, -1, true}, 0, true},
        {"a million elements", {"200 OK", {}, manyPartners(1'000'000)}, PartnerLists::kMaxElements},
        {"100 MB announced", {"200 OK", {}, "{}", false, 100 * 1024 * 1024}, 0},
        {"17 MiB sent in chunks", {"200 OK", {}, QByteArray(17 * 1024 * 1024, ' ') + "{}", true}, 0},
    };
    int n = 0;
    for (const Row &row : rows) {
        const QString path = QStringLiteral("/list%1.json").arg(++n);
        w.server.setReply(path, row.reply);
        // Long enough, stretched with the load, for the request to reach the
        // server first: a stall before it would leave the server unasked.
        CVLURLDownload::setStallTimeoutForTesting(row.stallsOnPurpose ? 1000 * pftest::patience() : 0);
        const auto controller = PartnersDataController::create(QUrl(w.server.url(path)), &w.manager);
        // The hang's bound, stretched with the load: under load the largest
        // lists take many times their quiet time to arrive.
        ASSERT_TRUE(pftest::spinUntil([&] {
            return w.server.requests().contains(path.toUtf8()) && w.manager.downloads().empty();
        })) << row.what;
        if (row.partners > 0) {
            // The list kept is read after its download has ended: waited for.
            EXPECT_TRUE(pftest::spinUntil([&] { return controller->partnerDataArray().size() == row.partners; }))
                << row.what;
        } else {
            // A refused list must not show up a moment later either.
            pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
        }
        EXPECT_EQ(controller->partnerDataArray().size(), row.partners) << row.what;
        EXPECT_EQ(QFile::exists(controller->urlCachedDownload()->localCacheFileURL().toLocalFile()), row.partners > 0)
            << row.what << ": only a list within the cap is kept";
    }
}

TEST(OutsideInput, RefusedAddressesAreNeitherFetchedNorOpened)
{
    World w;
    const QByteArray list = R"({"lessons": [
        {"song": "a", "songURL": "http://127.0.0.1:1/a.mp3", "marksURL": "file:///etc/passwd",
         "lessonURL": "javascript:void 0", "iTunesURL": "file:///etc/shadow", "imageURL": "http://127.0.0.1:1/a.png"}]})";
    const auto lessons = PartnerData::lessonDataArrayFromJSONData(list, &w.manager);
    ASSERT_EQ(lessons.size(), 1);
    const auto controller = PartnersDataController::create({}, &w.manager);
    QList<bool> answers;
    controller->downloadSongFromPartnerLessonData(lessons.at(0), [&](bool ok) { answers << ok; });
    controller->downloadMarksFromPartnerLessonData(lessons.at(0), [&](bool ok) { answers << ok; });
    controller->openLessonURLFromPartnerLessonData(lessons.at(0));
    EXPECT_EQ(answers, (QList<bool>{false, false}));
    EXPECT_TRUE(w.opened.isEmpty());
    EXPECT_TRUE(w.manager.downloads().empty());
    EXPECT_FALSE(lessons.at(0)->partnerImageDownload());
    EXPECT_TRUE(w.server.requests().isEmpty());
}

TEST(OutsideInput, PicturesThatAreNoPicturesOrTooLarge)
{
    World w;
    // A well-formed header declaring 30,000 × 30,000 pixels, and no pixels.
    QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d");
    const QByteArray header = QByteArray::fromHex("49484452000075300000753008060000 00");
    quint32 crc = 0xffffffffu;
    for (const char c : header) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    huge += header + QByteArray(sum, 4);
    w.server.setReply("/huge.png", {"200 OK", {}, huge});
    w.server.setReply("/page.png", {"200 OK", {}, "<html><script>alert()</script></html>"});
    for (const char *path : {"/huge.png", "/page.png"}) {
        const QByteArray element = "{\"name\": \"P\", \"imageURL\": \"" + w.server.url(path).toUtf8() + "\"}";
        const auto partner =
            PartnerData::partnerDataFromJSONDictionary(QJsonDocument::fromJson(element).object(), &w.manager);
        ASSERT_TRUE(pftest::spinUntil(
            [&] { return w.server.requests().contains(QByteArray(path)) && w.manager.downloads().empty(); }));
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_TRUE(partner->image().isNull()) << path;
    }
}

std::shared_ptr<PromoboxData> loadFeed(pftest::HttpsTestServer &server, const QByteArray &feed)
{
    server.setReply("/prod/practyx-pro-promobox.json", {"200 OK", {}, feed});
    PromoboxFactory factory(QUrl(server.url("/prod")), QStringLiteral("practyx-pro-promobox"));
    std::shared_ptr<PromoboxData> data;
    QThread *thread = QThread::create([&] { data = factory.createForBrandName(std::nullopt, true); });
    thread->start();
    thread->wait();
    delete thread;
    return data;
}

TEST(OutsideInput, FeedsOfAMillionEntriesAndHostileNames)
{
    pftest::HttpsTestServer server;
    pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
    QByteArray names;
    names.reserve(4'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        names += "\"a\",";
    names.chop(1);
    const auto big = loadFeed(server, "{\"campaigns\": [{\"name\": \"c\", \"banners\": [" + names + "]}]}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->bannerList().size(), PromoboxFactory::kMaxEntries);

    const auto hostile = loadFeed(server, R"({"campaigns": [{"name": "..", "banners": ["x"]},
        {"name": "c", "banners": ["../../../etc/passwd", "..\\..\\x", "ok", "%2e%2e"]}],
        "brands": [{"name": "../brands", "banners": ["x"]}],
        "slidesets": [{"name": "s/../..", "slides": ["x"]}]})");
    ASSERT_TRUE(hostile);
    ASSERT_EQ(hostile->campaigns().size(), 1);
    QStringList urls;
    for (const auto &banner : hostile->bannerList())
        urls << banner->url().path();
    EXPECT_EQ(urls, QStringList({"/prod/campaigns/c/ok/index.html", "/prod/campaigns/c/%2e%2e/index.html"}));
    EXPECT_TRUE(hostile->brands().isEmpty());
    EXPECT_TRUE(hostile->slidesets().isEmpty());
    for (const auto &banner : hostile->bannerList())
        EXPECT_TRUE(banner->url().path().startsWith("/prod/")) << banner->url().toString().toStdString();
}

} // namespace outsideinputtest
