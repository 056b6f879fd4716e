// Lesson partners read from fixture lists served over loopback HTTPS: what a
// list yields, what the cache keeps, what is announced, and what a lesson's
// song, store page and marks do.
#include "PartnersDataController.h"
#include "CVLURLCachedDownload.h"
#include "CVLURLDownloadManager.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace partnersdatacontrollertest {

// Encodes a square of one colour in memory. PNG loses nothing, so a test can tell by one pixel
// which image it got back.
QByteArray pngBytes(int side, QColor colour = Qt::red)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: start with all ones, use the reflected
// polynomial, invert at the end. `0u - (crc & 1u)` is all ones when the lowest bit is set and zero
// otherwise, so the polynomial is applied just when it is due. The cast to quint8 keeps a negative
// char from spreading its sign into the upper bits.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header declares 30,000 × 30,000 pixels.
QByteArray hugeDeclaredPng()
{
    // Starting from a real 2 × 2 image leaves the signature and the remaining chunks well formed.
    QByteArray bytes = pngBytes(2);
    // The IHDR chunk: its type at 12, width and height at 16 to 23, its CRC at 29.
    const uchar side[4] = {0x00, 0x00, 0x75, 0x30};
    // 0x7530 is 30,000, written with the highest byte first as PNG wants it. Four bytes replace
    // four, so the later offsets stay right.
    bytes.replace(16, 4, reinterpret_cast<const char *>(side), 4);
    bytes.replace(20, 4, reinterpret_cast<const char *>(side), 4);
    // The checksum covers the chunk's type and data but not its length field: 4 + 13 = 17 bytes,
    // from 12 to 28.
    const quint32 crc = crc32(bytes.mid(12, 17));
    const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    // Without a matching checksum a reader could refuse the image as damaged, and the test would
    // say nothing about its size.
    bytes.replace(29, 4, sum, 4);
    return bytes;
}

// The manager's paths come from `folder`, so the folder must stay declared before it. A test that
// needs a second controller on the same cache uses the same Server for both.
struct Server {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    CVLURLDownloadManager manager{folder.path() + QStringLiteral("/list.archive"),
                                  QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"))};
    QList<QUrl> opened;

    Server()
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        // Pages are written down instead of being opened, and true is reported so that the caller
        // sees a success.
        PartnerLists::setPageOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~Server()
    {
        // Cleared first because the opener captures `this`, and events still run in the wait
        // below.
        PartnerLists::setPageOpener({});
        // Transfers still running end before their queue goes.
        pftest::spinUntil([this] { return idle(); }, std::chrono::seconds(5));
    }
    QString url(const QString &path) const { return server.url(path); }
    // Text with "@/" standing for the server's address.
    QByteArray at(QByteArray text) const { return text.replace("@/", server.url("/").toUtf8()); }
    // The body goes through at(), so lists can name the server's own addresses. A status such as
    // "404 Not Found" with an empty body makes a download fail.
    void serve(const QString &path, const QByteArray &body, const QByteArray &status = "200 OK")
    {
        server.setReply(path, {status, {}, at(body)});
    }
    // Counts repeated requests too, so a test can note the number before a refresh and wait for
    // one more.
    int asked(const QString &path) const { return server.requests().count(path.toUtf8()); }
    bool idle() { return manager.downloads().empty(); }
};

// Counts the partner notices by sender while it lives.
struct Notices {
    // Bare pointers, used just to compare identities. They do not keep a sender alive and are not
    // followed.
    QList<const pf::Object *> senders;
    // Serves as the key under which the notice is registered and later removed.
    std::shared_ptr<pf::Object> observer = std::make_shared<pf::Object>();
    Notices()
    {
        pf::NotificationCenter::defaultCenter().addObserver(
            observer.get(), [this](const pf::Notification &n) { senders << n.sender; },
            kPartnerDataDidChangeNotification);
    }
    // The registered function captures `this`, so it must be gone before the list of senders is.
    ~Notices() { pf::NotificationCenter::defaultCenter().removeObserver(observer.get()); }
};

// Gives null past the end of the list and for an object of another class.
std::shared_ptr<PartnerData> partnerAt(const QList<pf::ObjectRef> &list, qsizetype i)
{
    return i < list.size() ? std::dynamic_pointer_cast<PartnerData>(list.at(i)) : nullptr;
}

TEST(PartnerLists, WhatAListYields)
{
    Server s;
    struct Row {
        const char *what;
        QByteArray list;
        // Tells whether the list yields an array at all, which is not the same as yielding
        // partners: four elements of other kinds are usable and give no names, while an empty
        // array is not usable.
        bool usable;
        QStringList names;
    };
    const Row rows[] = {
        {"no object", "[1,2]", false, {}},
        {"not JSON", "{\"partners\": [", false, {}},
        {"no partners key", "{}", false, {}},
        {"partners not an array", R"({"partners": {"name": "A"}})", false, {}},
        {"empty partners", R"({"partners": []})", false, {}},
        {"only elements of other kinds", R"({"partners": [1, "x", null, []]})", true, {}},
        {"an element without a name", R"({"partners": [{"about": "no name"}, {"name": "B"}]})", true, {"B"}},
        {"a name that is no text", R"({"partners": [{"name": 7}, {"name": "C"}]})", true, {"C"}},
        {"in list order", R"({"partners": [{"name": "A"}, 3, {"name": "B"}]})", true, {"A", "B"}},
    };
    // Made without a list address, since the lists are handed to it directly.
    const auto controller = PartnersDataController::create({}, &s.manager);
    for (const Row &row : rows) {
        EXPECT_EQ(PartnersDataController::partnerJSONArrayFromData(row.list).has_value(), row.usable) << row.what;
        QStringList names;
        // The cast is followed without a check: the array is expected to hold PartnerData objects
        // only, with unsuitable elements already left out.
        for (const pf::ObjectRef &p : controller->partnerDataArrayFromJSONData(row.list))
            names << std::dynamic_pointer_cast<PartnerData>(p)->name();
        EXPECT_EQ(names, row.names) << row.what;
    }
    EXPECT_TRUE(s.server.requests().isEmpty()) << "partners with a name only start no download";
}

TEST(PartnerLists, OnlyHttpsAddressesAreTaken)
{
    Server s;
    s.serve("/lessons.json", R"({"lessons": [{"song": "x"}]})");
    s.serve("/p.png", pngBytes(4));
    // A has good addresses throughout, B has one refused scheme per key, and C has an https
    // address that is malformed. All three remain as partners, because a refused address costs the
    // address and not the element.
    const QByteArray list = s.at(R"({"partners": [{"name": "A", "about": "about A",
        "imageURL": "@/p.png", "lessonDataURL": "@/lessons.json", "webPageURL": "https://partner.example.org/a"},
        {"name": "B", "imageURL": "file:///etc/passwd", "lessonDataURL": "http://plain.example.org/l.json",
         "webPageURL": "javascript:void 0"},
        {"name": "C", "webPageURL": "https://exa mple.org/%zz"}]})");
    const auto controller = PartnersDataController::create({}, &s.manager);
    const auto partners = controller->partnerDataArrayFromJSONData(list);
    ASSERT_EQ(partners.size(), 3);
    const auto a = partnerAt(partners, 0);
    EXPECT_EQ(a->about(), "about A");
    EXPECT_EQ(a->webPageURL(), QUrl("https://partner.example.org/a"));
    // Both downloads exist as soon as the list has been read, without anyone asking for the image
    // or the lessons.
    EXPECT_TRUE(a->partnerImageDownload() && a->lessonDownload());
    for (qsizetype i : {1, 2}) {
        const auto other = partnerAt(partners, i);
        EXPECT_TRUE(other->imageURL().isEmpty() && other->lessonDataURL().isEmpty() && other->webPageURL().isEmpty())
            << other->name().toStdString();
        EXPECT_FALSE(other->partnerImageDownload() || other->lessonDownload());
    }
    // Waits for both files and for an empty queue, so the count of 2 below is taken when no
    // transfer is left.
    ASSERT_TRUE(pftest::spinUntil([&] { return s.asked("/lessons.json") == 1 && s.asked("/p.png") == 1 && s.idle(); }));
    EXPECT_EQ(s.server.requests().size(), 2) << "nothing else was fetched";
}

TEST(PartnerLists, LessonKeys)
{
    Server s;
    // Five elements, of which the text and the number drop out. The full lesson, the empty object
    // and the one with a numeric song and refused addresses remain, which makes 3.
    const QByteArray list = s.at(R"({"lessons": [
        {"song": "Song", "artistName": "Artist", "album": "Album", "instrument": "Bass",
         "lessonDescription": "Slap", "downloadAction": "Get it", "songURL": "@/s.mp3",
         "iTunesURL": "https://store.example.org/s", "lessonURL": "https://lessons.example.org/1",
         "marksURL": "@/m.pxcfg"},
        "not a lesson", 12,
        {},
        {"song": 5, "songURL": "http://plain.example.org/s.mp3", "marksURL": "file:///etc/passwd",
         "lessonURL": "javascript:void 0", "iTunesURL": "ftp://store.example.org/x"}]})");
    const auto lessons = PartnerData::lessonDataArrayFromJSONData(list, &s.manager);
    ASSERT_EQ(lessons.size(), 3) << "elements of other kinds skipped, an empty object kept";
    const auto &full = lessons.at(0);
    EXPECT_EQ(QStringList({full->song(), full->artistName(), full->album(), full->instrument(),
                           full->lessonDescription(), full->downloadAction()}),
              QStringList({"Song", "Artist", "Album", "Bass", "Slap", "Get it"}));
    EXPECT_EQ(full->songURL(), QUrl(s.url("/s.mp3")));
    EXPECT_EQ(full->iTunesURL(), QUrl("https://store.example.org/s"));
    EXPECT_EQ(full->lessonURL(), QUrl("https://lessons.example.org/1"));
    EXPECT_EQ(full->marksURL(), QUrl(s.url("/m.pxcfg")));
    // The empty object and the one full of unsuitable values must read alike: a wrong type or a
    // refused address counts as missing.
    for (qsizetype i : {1, 2}) {
        const auto &bare = lessons.at(i);
        EXPECT_TRUE(bare->song().isEmpty());
        EXPECT_TRUE(bare->songURL().isEmpty() && bare->iTunesURL().isEmpty() && bare->lessonURL().isEmpty() &&
                    bare->marksURL().isEmpty());
    }
    // As with partners, an empty array counts as no list.
    EXPECT_FALSE(PartnerData::lessonJSONArrayFromData(R"({"lessons": []})").has_value());
}

TEST(PartnerLists, OversizedListsReadOnlyTheirFirstThousandElements)
{
    QByteArray list = "{\"partners\": [";
    for (int i = 0; i < 1'000'000; ++i)
        list += "{\"name\":\"p\"},";
    // Takes off the comma after the last element, which would make the text invalid JSON.
    list.chop(1);
    list += "]}";
    // Built directly, with neither an address nor a manager, since nothing but the reading of the
    // data is tested.
    const auto controller = std::make_shared<PartnersDataController>();
    EXPECT_EQ(controller->partnerDataArrayFromJSONData(list).size(), PartnerLists::kMaxElements);

    // JSON allows spaces after the object, so this remains a valid list with one partner, and its
    // size is the one reason to refuse it.
    QByteArray huge(100 * 1024 * 1024, ' ');
    huge.prepend("{\"partners\": [{\"name\": \"A\"}]}");
    EXPECT_FALSE(PartnersDataController::partnerJSONArrayFromData(huge).has_value()) << "past the list cap";
}

TEST(PartnerLists, ImagesWithinLimits)
{
    EXPECT_FALSE(PartnerLists::decodeImage(pngBytes(16)).isNull());
    EXPECT_TRUE(PartnerLists::decodeImage("<html>not an image</html>").isNull());
    // The header's checksum is right, so the refusal has to come from the declared size or the
    // pixels that do not match it.
    EXPECT_TRUE(PartnerLists::decodeImage(hugeDeclaredPng()).isNull());
    EXPECT_TRUE(PartnerLists::decodeImage({}).isNull());
}

TEST(PartnerLists, PagesOpenOnlyWhenHttps)
{
    // Needed for its page opener: the accepted address is recorded and no browser starts.
    Server s;
    for (const char *refused : {"http://example.org/", "javascript:void 0", "file:///etc/passwd", ""})
        EXPECT_FALSE(PartnerLists::openPage(QUrl(QString::fromLatin1(refused)))) << refused;
    // The refused addresses must not even reach the opener, besides answering false.
    EXPECT_TRUE(s.opened.isEmpty());
    EXPECT_TRUE(PartnerLists::openPage(QUrl("https://example.org/lesson")));
    EXPECT_EQ(s.opened, QList<QUrl>{QUrl("https://example.org/lesson")});
}

TEST(PartnersController, FirstDownloadStoredUntestedThenOnlyUsableListsReplaceIt)
{
    Server s;
    Notices notices;
    // A first list yielding no partner is kept unasked...
    s.serve("/partners.json", R"({"partners": []})");
    const QUrl listURL(s.url("/partners.json"));
    {
        // The block ends this controller before the next one is made for the same address.
        const auto first = PartnersDataController::create(listURL, &s.manager);
        ASSERT_TRUE(pftest::spinUntil([&] { return s.asked("/partners.json") == 1 && s.idle(); }));
        // Has to be checked before partnerDataArray() is called, as that reading deletes the file.
        ASSERT_TRUE(first->urlCachedDownload()->contents().has_value());
        // ... and deleted when it is read and yields none.
        EXPECT_TRUE(first->partnerDataArray().isEmpty());
        EXPECT_FALSE(QFile::exists(first->urlCachedDownload()->localCacheFileURL().toLocalFile()));
    }
    // A list without partners changes nothing, so it is not announced.
    EXPECT_TRUE(notices.senders.isEmpty());

    s.serve("/partners.json", R"({"partners": [{"name": "A"}, {"name": "B"}]})");
    const auto controller = PartnersDataController::create(listURL, &s.manager);
    ASSERT_TRUE(pftest::spinUntil([&] { return controller->partnerDataArray().size() == 2; }));
    EXPECT_EQ(notices.senders, QList<const pf::Object *>{controller.get()});
    // Kept to compare the objects themselves: partners rebuilt with the same names would not be
    // equal to these.
    const auto before = controller->partnerDataArray();

    // Lists that are not usable leave the cached one and the partners.
    for (const QByteArray &bad : {QByteArray(R"({"partners": []})"), QByteArray("{"), QByteArray("[]")}) {
        s.serve("/partners.json", bad);
        // Noted before the refresh, so the wait ends with exactly one more request and an empty
        // queue.
        const int asked = s.asked("/partners.json");
        controller->refresh();
        ASSERT_TRUE(pftest::spinUntil([&] { return s.asked("/partners.json") == asked + 1 && s.idle(); }));
        // A wrong replacement might come shortly after the transfer ends, so it gets 30 ms to
        // show.
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(controller->partnerDataArray(), before) << bad.constData();
    }
    // Three refused lists have added no notice to the first one.
    EXPECT_EQ(notices.senders.size(), 1);

    // A usable list replaces them with new partners.
    s.serve("/partners.json", R"({"partners": [{"name": "C"}]})");
    controller->refresh();
    ASSERT_TRUE(pftest::spinUntil([&] { return controller->partnerDataArray().size() == 1; }));
    EXPECT_EQ(partnerAt(controller->partnerDataArray(), 0)->name(), "C");
    // The same controller twice: once for A and B, once for C.
    EXPECT_EQ(notices.senders, (QList<const pf::Object *>{controller.get(), controller.get()}));

    // A new controller finds the cached list at once, before any download.
    s.serve("/partners.json", "", "404 Not Found");
    // The server has only a 404 to give now, so "C" can come from nowhere but the cache. It is
    // read with no wait in between.
    const auto again = PartnersDataController::create(listURL, &s.manager);
    EXPECT_EQ(partnerAt(again->partnerDataArray(), 0)->name(), "C");
}

TEST(PartnersController, PartnersAndLessonsAnnounceTheirImagesAndLessons)
{
    Server s;
    Notices notices;
    s.serve("/partners.json", R"({"partners": [{"name": "A", "imageURL": "@/a.png", "lessonDataURL": "@/a.json"}]})");
    s.serve("/a.png", pngBytes(8));
    // "Two" has no image address, so one lesson image is to be announced.
    s.serve("/a.json", R"({"lessons": [{"song": "One", "imageURL": "@/one.png"}, {"song": "Two"}]})");
    s.serve("/one.png", pngBytes(6, Qt::blue));
    const auto controller = PartnersDataController::create(QUrl(s.url("/partners.json")), &s.manager);
    ASSERT_TRUE(pftest::spinUntil([&] { return controller->partnerDataArray().size() == 1; }));
    const auto partner = partnerAt(controller->partnerDataArray(), 0);
    // The size is tested first, which keeps at(0) from being reached while the list is still
    // empty.
    ASSERT_TRUE(pftest::spinUntil([&] {
        return partner->lessonDataArray().size() == 2 && !partner->image().isNull() &&
               !partner->lessonDataArray().at(0)->image().isNull();
    }));
    const auto lesson = partner->lessonDataArray().at(0);
    // Waited for separately, since the image can be readable before its notice has gone out.
    ASSERT_TRUE(pftest::spinUntil([&] { return notices.senders.contains(lesson.get()); }));
    // Four notices in all: one from the controller for its list, two from the partner, one from
    // the lesson.
    EXPECT_EQ(notices.senders.count(controller.get()), 1);
    EXPECT_EQ(notices.senders.count(partner.get()), 2) << "its image and its lessons";
    EXPECT_EQ(notices.senders.count(lesson.get()), 1);
    // Red and blue show that the partner's image and the lesson's were not mixed up.
    EXPECT_EQ(partner->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(lesson->image().pixelColor(0, 0), QColor(Qt::blue));

    // An image that is no image does not replace the cached one.
    const int asked = s.asked("/a.png");
    s.serve("/a.png", "not an image");
    partner->refresh();
    ASSERT_TRUE(pftest::spinUntil([&] { return s.asked("/a.png") == asked + 1 && s.idle(); }));
    // Decodes what the download holds instead of asking the partner, whose image could still be
    // the one in memory. Red there means that the bad bytes were not stored.
    EXPECT_EQ(PartnerLists::decodeImage(*partner->partnerImageDownload()->contents()).pixelColor(0, 0),
              QColor(Qt::red));
}

TEST(PartnersController, SecondDeliveryAfterAFailedDownloadCarriesTheCachedLessons)
{
    Server s;
    s.serve("/l.json", R"({"lessons": [{"song": "Kept"}]})");
    const QByteArray element = s.at(R"({"name": "A", "lessonDataURL": "@/l.json"})");
    // Fills the cache for this address before the server starts to fail.
    const auto first =
        PartnerData::partnerDataFromJSONDictionary(QJsonDocument::fromJson(element).object(), &s.manager);
    ASSERT_TRUE(pftest::spinUntil([&] { return first->lessonDataArray().size() == 1; }));

    s.serve("/l.json", "", "500 Internal Server Error");
    const auto partner =
        PartnerData::partnerDataFromJSONDictionary(QJsonDocument::fromJson(element).object(), &s.manager);
    struct Delivery {
        QStringList songs;
        bool error;
    };
    QList<Delivery> deliveries;
    // The block runs twice: at first with the cached lessons, then when the download has ended. Of
    // the error just its presence is noted, so nothing depends on how long the pointer is valid.
    partner->partnerLessonDataArrayWithCompletionBlock([&](const PartnerData::Lessons &lessons, const pf::Error *e) {
        QStringList songs;
        for (const auto &l : lessons)
            songs << l->song();
        deliveries << Delivery{songs, e != nullptr};
    });
    ASSERT_TRUE(pftest::spinUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries.at(0).songs, QStringList{"Kept"});
    EXPECT_FALSE(deliveries.at(0).error);
    // The failure is reported together with the cached lessons, so a receiver that shows the
    // latest delivery does not lose them.
    EXPECT_EQ(deliveries.at(1).songs, QStringList{"Kept"});
    EXPECT_TRUE(deliveries.at(1).error);
}

TEST(PartnersController, SongStorePageOrNeither)
{
    Server s;
    s.serve("/song.mp3", "ID3 not really a song");
    s.serve("/marks.pxcfg", "{}");
    s.serve("/gone.mp3", "", "404 Not Found");
    QStringList defaults; // what the default completion saw, in order with the callbacks
    // Writes into the same list as the callback below, which makes the order visible: "default
    // /song.mp3 6" must stand before "YES". The status appears as a number, 6 in the rows that
    // succeed and 5 for the 404.
    s.manager.setDefaultCompletionBlock([&](const std::shared_ptr<CVLURLDownload> &d) {
        defaults << QStringLiteral("default %1 %2").arg(d->downloadURL().path()).arg(d->downloadStatus());
    });
    const auto controller = PartnersDataController::create({}, &s.manager);
    const auto lesson = [&](const char *json) {
        return PartnerLessonData::partnerLessonDataFromJSONDictionary(QJsonDocument::fromJson(s.at(json)).object(),
                                                                      &s.manager);
    };
    struct Row {
        const char *what;
        const char *lesson;
        // Chooses the method to call: marks when true, the song or store page when false.
        bool marks;
        QStringList heard;
        QList<QUrl> opened;
    };
    // With both addresses the song is downloaded and no page opens. The store page opens when
    // there is no song, answers "YES" and has no default entry, because nothing was downloaded. A
    // lesson that has a song but no marks answers "NO" to the request for marks.
    const Row rows[] = {
        {"song before store",
         R"({"songURL": "@/song.mp3", "iTunesURL": "https://store.example.org/s"})",
         false,
         {"default /song.mp3 6", "YES"},
         {}},
        {"a failed song", R"({"songURL": "@/gone.mp3"})", false, {"default /gone.mp3 5", "NO"}, {}},
        {"store only",
         R"({"iTunesURL": "https://store.example.org/s"})",
         false,
         {"YES"},
         {QUrl("https://store.example.org/s")}},
        {"neither", R"({"lessonURL": "https://lessons.example.org/"})", false, {"NO"}, {}},
        {"marks", R"({"marksURL": "@/marks.pxcfg"})", true, {"default /marks.pxcfg 6", "YES"}, {}},
        {"no marks", R"({"songURL": "@/song.mp3"})", true, {"NO"}, {}},
    };
    for (const Row &row : rows) {
        // Both lists are shared by the rows, so what an earlier row left must go first.
        defaults.clear();
        s.opened.clear();
        bool done = false;
        const auto answer = [&](bool ok) {
            defaults << QString::fromLatin1(ok ? "YES" : "NO");
            done = true;
        };
        if (row.marks)
            controller->downloadMarksFromPartnerLessonData(lesson(row.lesson), answer);
        else
            controller->downloadSongFromPartnerLessonData(lesson(row.lesson), answer);
        // `answer` refers to variables of this turn of the loop, so the turn may not end before it
        // has run.
        ASSERT_TRUE(pftest::spinUntil([&] { return done; })) << row.what;
        EXPECT_EQ(defaults, row.heard) << row.what;
        EXPECT_EQ(s.opened, row.opened) << row.what;
    }
    // Without a callback the default completion still runs.
    defaults.clear();
    // An empty callback must be accepted, and the one entry then comes from the default
    // completion.
    controller->downloadSongFromPartnerLessonData(lesson(R"({"songURL": "@/song.mp3"})"), {});
    ASSERT_TRUE(pftest::spinUntil([&] { return defaults.size() == 1; }));
    controller->openLessonURLFromPartnerLessonData(lesson(R"({"lessonURL": "https://lessons.example.org/2"})"));
    // The last row cleared the list and opened nothing, so this page stands alone. It is recorded
    // during the call, with no wait.
    EXPECT_EQ(s.opened, QList<QUrl>{QUrl("https://lessons.example.org/2")});
}

TEST(PartnersController, NoListAddressFetchesNothing)
{
    Server s;
    // An address that is not https is treated like none at all: the controller exists but has no
    // cached download.
    const auto controller = PartnersDataController::create(QUrl("http://plain.example.org/partners.json"), &s.manager);
    // Has to be harmless without a download to refresh, and must leave the queue empty.
    controller->refresh();
    EXPECT_TRUE(controller->partnerDataArray().isEmpty());
    EXPECT_FALSE(controller->urlCachedDownload());
    EXPECT_TRUE(s.manager.downloads().empty());
}

} // namespace partnersdatacontrollertest
