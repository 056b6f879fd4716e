// What the uploader records and when: a track event of a real song, the
// upgrade event of a first launch, and nothing at all until the user opts in.
#include "MusicLibraryFixture.h"
#include "OrbUploaderFixture.h"

#include "CVLMediaItemLocalData_Import.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orbrecordstest {

using namespace orbuploadtest;

// Supplies the music library that a real song object needs. The upgrade and opt-in tests below do
// without it and use plain TEST.
class ORBRecords : public librarytest::MusicLibraryFixture {};

TEST_F(ORBRecords, ATrackEventOfASongWithoutArtistGoesOutSigned)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    // The insert returns a general object. The cast gives null if the entity produced another
    // class, and the assertion then stops the test before the song is used.
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    ASSERT_TRUE(song);
    // The accented letter takes more than one byte in UTF-8, so signature and body must be built
    // from the same encoded bytes. The artist is left unset on purpose.
    song->setTitle(QStringLiteral("Étude"));
    song->setAlbumTitle(QStringLiteral("Scales"));
    ASSERT_TRUE(song->setValueForKey(librarytest::Keys::mildType, qint64(3)).ok());
    CVLMediaItemLocalData_Import::setPlaybackDurationAsInterval(*song, 12.5);
    auto m = f.make();
    m->addTrackEvent(nullptr);
    m->addTrackEvent(song);
    ASSERT_EQ(m->queuedEvents().size(), 1) << "no song, no event";
    m->activate();
    f.tickAndWait();
    ASSERT_EQ(f.posts().size(), 1);
    const Received post = f.posts().first();
    EXPECT_EQ(post.header("Content-HMAC"), independentSignature(post.body));
    // Searches the raw text because parsing would hide two things: the order of the keys, and that
    // a missing artist is written as null and not left out.
    EXPECT_TRUE(post.body.contains(R"("payload":{"mediaItem":{"albumTitle":"Scales","artist":null,)"))
        << post.body.constData();
    const QJsonObject event = QJsonDocument::fromJson(post.body).object();
    EXPECT_EQ(event["target"].toString(), "media_item");
    EXPECT_EQ(event["action"].toString(), "select");
    EXPECT_EQ(event["device"].toString(), m->deviceInfo());
    // Two bars mean that the device text has three parts.
    EXPECT_EQ(event["device"].toString().count(QLatin1Char('|')), 2);
    static const QRegularExpression utc(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"));
    EXPECT_TRUE(utc.match(event["ts"].toString()).hasMatch()) << event["ts"].toString().toStdString();
    const QJsonObject item = event["payload"]["mediaItem"].toObject();
    EXPECT_EQ(item["title"].toString(), "Étude");
    EXPECT_EQ(item["playbackDuration"].toDouble(), 12.5);
    EXPECT_EQ(item["mildType"].toInt(), 3);
}

// The stored versions outlive a single uploader. Tests call this first to look like a first
// launch, and again at the end so that a later test does not find the versions they left.
void forgetVersions()
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(ORBManager::kLastMajorVersionKey);
    defaults->removeObjectForKey(ORBManager::kLastBuildVersionKey);
}

TEST(ORBUpgrade, TheFirstLaunchRecordsAnUpgradeAndTheSecondNone)
{
    forgetVersions();
    UploaderFixture f;
    auto first = f.make();
    first->checkForUpgrade();
    ASSERT_EQ(first->queuedEvents().size(), 1);
    const QJsonObject event = first->queuedEvents().first();
    EXPECT_EQ(event["target"].toString(), "app");
    EXPECT_EQ(event["action"].toString(), "version");
    EXPECT_FALSE(event["device"].toString().isEmpty());
    // The payload of this event is an object, unlike the array that user events carry, so names()
    // style access through an array would find nothing.
    const QJsonObject payload = event["payload"].toObject();
    EXPECT_EQ(payload["version"].toString(), "2.5.1");
    EXPECT_EQ(payload["buildId"].toString(), "77");
    EXPECT_EQ(payload["appName"].toString(), "Linux");
    EXPECT_FALSE(payload["locale"].toString().isEmpty());

    // A new uploader starts with an empty queue of its own, so only the versions stored by the
    // first can keep it from recording the upgrade again.
    auto second = f.make();
    second->checkForUpgrade();
    EXPECT_TRUE(second->queuedEvents().isEmpty());
    forgetVersions();
}

TEST(ORBOptIn, WhileOffARunReachesNoServerAndWritesNoFile)
{
    forgetVersions();
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    // The second argument creates the uploader switched off, as it is before the user has agreed.
    auto m = f.make({}, false);
    // Nothing may be queued here, yet the versions are still stored, as the check near the end
    // confirms.
    m->checkForUpgrade();
    m->activate();
    m->addUserEvents(UploaderFixture::payload(1));
    m->setHasNetworkConnectivity(true);
    // The action may be unset because the timer never started, so it is tested before the call. If
    // there is one, even a forced tick must not send.
    if (f.ticker->action)
        f.ticker->action();
    EXPECT_FALSE(f.ticker->running);
    EXPECT_TRUE(m->queuedEvents().isEmpty());
    m->deactivate();
    EXPECT_TRUE(f.server.received().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->stringForKey(ORBManager::kLastMajorVersionKey), "2.5.1")
        << "the versions are stored all the same";
    forgetVersions();
}

TEST(ORBOptIn, OptingInSendsAndOptingOutForgets)
{
    UploaderFixture f;
    f.server.setReply(f.apiPath(), Reply{});
    auto m = f.make({}, false);
    m->activate();
    m->setEnabled(true);
    EXPECT_TRUE(f.ticker->running) << "consent given while active starts sending";
    m->addUserEvents(UploaderFixture::payload(1));
    f.tickAndWait();
    EXPECT_EQ(f.posts().size(), 1);

    // From here the test builds up events in both places. Event 2 goes to the file, comes back on
    // activation and is joined by 3; writeEvents() then saves both and empties the queue, and 4 is
    // queued after that.
    m->addUserEvents(UploaderFixture::payload(2));
    m->deactivate();
    ASSERT_TRUE(QFileInfo::exists(f.eventFile()));
    m->activate();
    m->addUserEvents(UploaderFixture::payload(3));
    ASSERT_FALSE(m->queuedEvents().isEmpty());
    m->writeEvents();
    m->addUserEvents(UploaderFixture::payload(4));
    // Opting out has to clear the file with 2 and 3, the queue with 4 and the running timer, all
    // in one call.
    m->setEnabled(false);
    EXPECT_TRUE(m->queuedEvents().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
    EXPECT_FALSE(f.ticker->running);
}

} // namespace orbrecordstest
