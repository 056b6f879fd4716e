// The uploader's event file: what a run leaves behind and the next one reads
// back, and the files it must not trust.
#include "OrbUploaderFixture.h"

#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace orbeventfiletest {

using namespace orbuploadtest;

// Looks only at the first entry of each payload array. An event whose payload is an object or an
// empty array yields an empty string instead of being skipped, so the result has one entry per
// event and list comparisons also check the count.
QStringList names(const QList<QJsonObject> &events)
{
    QStringList found;
    for (const QJsonObject &e : events)
        found.append(e["payload"].toArray().at(0).toObject()["name"].toString());
    return found;
}

// The ASSERT macros return from this helper alone, so a caller carries on after a failed write.
// The file is closed, and so flushed, when `file` goes out of scope, which lets callers read the
// path straight afterwards.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(ORBEventFile, SavedEventsComeBackBeforeTheNewOnesAndTheFileGoes)
{
    UploaderFixture f;
    auto first = f.make();
    for (int i = 1; i <= 3; ++i)
        first->addUserEvents(UploaderFixture::payload(i));
    // Deactivating moves the queue to disk: the events are written and then dropped from memory,
    // so for the moment the file holds the only copy.
    first->deactivate();
    EXPECT_TRUE(first->queuedEvents().isEmpty());
    ASSERT_TRUE(QFileInfo::exists(f.eventFile()));

    // Plays the next run: a new uploader from the same fixture looks at the same event file.
    auto second = f.make();
    second->addUserEvents(UploaderFixture::payload(4));
    second->addUserEvents(UploaderFixture::payload(5));
    // Activation puts the saved e1 to e3 ahead of e4 and e5, which were queued before the file was
    // read. The file has to go as well, or the following run would queue the same events again.
    second->activate();
    EXPECT_EQ(names(second->queuedEvents()), QStringList({"e1", "e2", "e3", "e4", "e5"}));
    EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
}

TEST(ORBEventFile, NullMembersSurviveTheFile)
{
    UploaderFixture f;
    auto first = f.make();
    // queueEvent() takes a finished event, so the payload can be an object here, where
    // addUserEvents() is given an array.
    first->queueEvent(QJsonObject{{"payload", QJsonObject{{"artist", QJsonValue::Null}, {"n", 2.5}}}});
    first->writeEvents();
    auto second = f.make();
    second->readEvents();
    ASSERT_EQ(second->queuedEvents().size(), 1);
    const QJsonObject payload = second->queuedEvents().first()["payload"].toObject();
    // A member lost on the way would read as undefined, which isNull() does not accept, so this
    // tells a kept null from a dropped key.
    EXPECT_TRUE(payload.contains("artist") && payload["artist"].isNull());
    EXPECT_EQ(payload["n"].toDouble(), 2.5);
}

TEST(ORBEventFile, AnEmptyQueueWritesNothingAndLeavesAnEarlierFile)
{
    UploaderFixture f;
    auto m = f.make();
    m->deactivate();
    EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
    // The first deactivate() had nothing to write, so the folder may not exist yet and must be
    // made before a file can be put there by hand.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f.eventFile()).absolutePath()));
    QFile earlier(f.eventFile());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    // The queue is still empty, so this call must neither truncate nor remove what is there. The
    // plain text shows that the old bytes stay exactly as they were.
    m->deactivate();
    QFile check(f.eventFile());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "earlier");
}

TEST(ORBEventFile, AnUnwritableCachesFolderKeepsTheQueue)
{
    // A file where the folder should be: no folder can be made, whoever runs the test.
    UploaderFixture f;
    const QString folder = QFileInfo(f.eventFile()).absolutePath();
    writeBytes(folder, "in the way");
    auto m = f.make();
    m->addUserEvents(UploaderFixture::payload(1));
    // The save fails, and the event has to stay in memory because no copy of it reached the disk.
    m->deactivate();
    EXPECT_EQ(m->queuedEvents().size(), 1);
    // With the obstacle gone the test makes no folder itself: writeEvents() has to create it
    // before it can write.
    ASSERT_TRUE(QFile::remove(folder));
    m->writeEvents();
    EXPECT_TRUE(m->queuedEvents().isEmpty()) << "written once the folder takes it";
    EXPECT_TRUE(QFileInfo::exists(f.eventFile()));
}

TEST(ORBEventFile, ReadingBackKeepsTheNewestHundred)
{
    UploaderFixture f;
    auto first = f.make();
    for (int i = 0; i < 100; ++i)
        first->addUserEvents(UploaderFixture::payload(i));
    first->writeEvents();
    auto second = f.make();
    // The file holds e0 to e99 and the queue e100 to e109, 110 in all. Saved events go in front
    // and the limit cuts from the front, so e0 to e9 are lost and e10 becomes the first.
    for (int i = 100; i < 110; ++i)
        second->addUserEvents(UploaderFixture::payload(i));
    second->readEvents();
    ASSERT_EQ(second->queuedEvents().size(), 100);
    EXPECT_EQ(names(second->queuedEvents()).first(), "e10");
    EXPECT_EQ(names(second->queuedEvents()).last(), "e109");
}

// One way to spoil the event file. `write` gets the full path, in a folder that already exists,
// and `kept` names the records that should still be read from the result.
struct BadFile {
    const char *name;
    std::function<void(const QString &path)> write;
    QStringList kept; // the events read from it
};

TEST(ORBEventFile, DamagedOrHostileFilesAreDeletedAndCostNothing)
{
    const QVariantMap good{{"payload", QVariantList{QVariantMap{{"name", "ok"}}}}};
    const std::vector<BadFile> cases = {
        {"damaged", [](const QString &p) { writeBytes(p, "bplist00\x01\x02garbage"); }, {}},
        {"truncated",
         [good](const QString &p) {
             // The first 40 bytes are those of a real archive, so the start looks right and only
             // the missing remainder gives the file away.
             writeBytes(p, NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariantList{good}).left(40));
         },
         {}},
        {"100 MB",
         [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // resize() sets the length without any data being written by the test, which keeps
             // the case cheap while the file still reports its full size.
             ASSERT_TRUE(file.resize(100LL * 1024 * 1024));
         },
         {}},
        {"a dictionary at the root",
         [good](const QString &p) { writeBytes(p, NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(good)); },
         {}},
        {"records of the wrong kinds",
         [good](const QString &p) {
             // Records are judged one by one: the number, the string and the list are passed over,
             // and the good record after them is still read.
             writeBytes(p, NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(
                               QVariantList{42, QStringLiteral("text"), QVariantList{1, 2}, good}));
         },
         {"ok"}},
    };
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        UploaderFixture f;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f.eventFile()).absolutePath()));
        c.write(f.eventFile());
        auto m = f.make();
        m->addUserEvents(UploaderFixture::payload(7));
        m->readEvents();
        // e7 was queued before the read, so it follows whatever the file gave: "ok", "e7" in the
        // last case and "e7" alone in the others.
        QStringList expected = c.kept;
        expected.append("e7");
        EXPECT_EQ(names(m->queuedEvents()), expected);
        // The file is removed even when nothing in it was usable, so the next launch does not meet
        // it again.
        EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
    }
}

TEST(ORBEventFile, AMillionRecordsAreNotRead)
{
    UploaderFixture f;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f.eventFile()).absolutePath()));
    QVariantList many;
    many.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        many.append(i);
    // The raised limits are handed to the archiver alone, so that it can produce so large a file.
    // readEvents() gets none of them and works under its own.
    NSKeyedUnarchiver_CVLEnhancements::Limits roomy;
    roomy.archiveObjects = 4'000'000;
    roomy.decodedValues = 4'000'000;
    roomy.archiveBytes = 256 * 1024 * 1024;
    const QByteArray bytes = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(many, roomy);
    ASSERT_FALSE(bytes.isEmpty());
    writeBytes(f.eventFile(), bytes);
    auto m = f.make();
    m->readEvents();
    EXPECT_TRUE(m->queuedEvents().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.eventFile()));
}

} // namespace orbeventfiletest
