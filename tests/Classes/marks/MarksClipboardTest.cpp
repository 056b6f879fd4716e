// Copying marks from one song to another through the clipboard: what a paste
// adds, updates and leaves alone, the paste item's title, and clipboard data
// of our type from another program that is refused whole, the song untouched.
#include "CVLClipboardHelper.h"

#include "CVLMediaItemLocalData_Dictionary.h"
#include "NotificationCenter.h"
#include "PlaybackControllerFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {
namespace marksclipboardtest {

using playbacktest::ControllerFixture;
namespace Clip = CVLClipboardHelper;

// The type defaults to the one the helper looks for; the title test passes text/plain instead to
// play a program with other data.
void putOnClipboard(const QByteArray &data, const QString &type = Clip::kAudiomarksMimeType)
{
    // The clipboard takes ownership of the mime object in setMimeData, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(type, data);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Two 60 s songs over one controller fixture. The members are initialised in the order they are
// declared, and the two loadSong calls use f and fill the mark lists, so those three must stay
// above the songs.
struct Copying : ::testing::Test {
    ControllerFixture f;
    QList<std::shared_ptr<CVLAudioMark>> sourceMarks, targetMarks;
    // The inner lists give time, type and loop end: {20, 1, 25} is a mark of type 1 from 20 s to
    // 25 s, while {10} leaves type and loop end to their defaults.
    std::shared_ptr<CVLMediaItemLocalData> source =
        playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, &sourceMarks,
                               [](CVLMediaItemLocalData &s) { s.setTitle(QStringLiteral("Intro")); });
    // A mark 0.00002 s from the source's first, of the same kind.
    std::shared_ptr<CVLMediaItemLocalData> target = playbacktest::loadSong(
        f, 60, {{10.00002}}, &targetMarks, [](CVLMediaItemLocalData &s) { s.setTitle(QStringLiteral("Outro")); });
    // The clipboard belongs to the whole process and outlives the fixture, so it is emptied to
    // keep one test's data out of the next.
    ~Copying() override { QGuiApplication::clipboard()->clear(); }

    // The marks of a song as (time, type, label), in time order.
    QStringList marksOf(const std::shared_ptr<CVLMediaItemLocalData> &song)
    {
        // Deleted marks are skipped and the rest sorted with the marks' own compare, so neither a
        // mark awaiting removal nor the order of audioMark() can affect a comparison.
        QStringList shown;
        song->cvlPerformBlockAndWait([&] {
            QList<std::shared_ptr<CVLAudioMark>> live;
            for (const auto &mark : song->audioMark())
                if (!mark->isDeleted())
                    live << mark;
            std::sort(live.begin(), live.end(), [](const auto &a, const auto &b) { return a->compare(*b) < 0; });
            // Three decimals print 10 and 10.00002 alike as 10.000, so two songs compare equal
            // whichever of the two times an update keeps. Loop ends and colours are not part of
            // the text.
            for (const auto &mark : live)
                shown << QStringLiteral("%1 %2 %3")
                             .arg(mark->timeAsInterval(), 0, 'f', 3)
                             .arg(mark->type())
                             .arg(mark->audioMarkLabel());
        });
        return shown;
    }
    QVariantMap settingsOf(const std::shared_ptr<CVLMediaItemLocalData> &song)
    {
        QVariantMap settings;
        song->cvlPerformBlockAndWait([&] { settings = CVLMediaItemLocalData_Dictionary::asDictionary(*song); });
        return settings;
    }
};

TEST_F(Copying, APasteAddsTheMarksUpdatesEqualOnesAndLeavesTheRest)
{
    // The label is set before the copy is made, so it travels with the clipboard data. It must
    // replace the target's own label when the mark at 10.00002 s is matched with the one at 10 s.
    ASSERT_TRUE(sourceMarks[0]->setValueForKey(QStringLiteral("label"), QStringLiteral("Verse")).ok());
    ASSERT_TRUE(targetMarks[0]->setValueForKey(QStringLiteral("colorName"), QStringLiteral("red")).ok());
    target->playbackParams()->setTempoAsFloat(-20);
    // Taken once the colour and the tempo are set, so that any difference found later comes from
    // the paste.
    QVariantMap before = settingsOf(target);
    // Copying replaces everything else the clipboard held.
    auto *other = new QMimeData;
    // This puts text/plain on the clipboard; if copying merged with the old contents, formats()
    // would list two types below.
    other->setText(QStringLiteral("some text"));
    QGuiApplication::clipboard()->setMimeData(other);
    ASSERT_TRUE(Clip::makeCopyOfMildToClipboard(source).ok());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{Clip::kAudiomarksMimeType});
    EXPECT_EQ(Clip::pasteAudiomarkMenuItemTitle(), QStringLiteral("Paste Audiomarks from 'Intro'"));

    // One paste updates one mark and adds two, yet it must announce itself once, not once per
    // mark.
    int updates = 0;
    const auto registration = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLMediaItemLocalData_Dictionary::kMediaItemLocalDataUpdatedNotification, nullptr, {},
        [&](const pf::Notification &) { ++updates; });
    ASSERT_TRUE(Clip::applyAudiomarksToMildFromClipboard(target).ok());
    // The observer writes to a local counter, so it has to go before that counter does, and before
    // the second paste further down.
    pf::NotificationCenter::defaultCenter().removeObserver(registration.get());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(marksOf(target), marksOf(source)) << "the mark within the tolerance was updated, not doubled";
    // The mark object that was there before is still live: it was changed in place, not deleted
    // and replaced by a copy.
    EXPECT_FALSE(targetMarks[0]->isDeleted());
    // Everything but the marks stays the target's.
    QVariantMap after = settingsOf(target);
    // These keys may differ after a paste; the mark count, for one, goes from 1 to 3. With them
    // taken out of both maps the rest can be compared as a whole.
    for (const QString &key :
         {QStringLiteral("audioMarks"), QStringLiteral("lastAccessedDate"), QStringLiteral("audioMarkCount")}) {
        before.remove(key);
        after.remove(key);
    }
    EXPECT_EQ(after, before);

    // Into the song it came from: nothing new.
    const QStringList own = marksOf(source);
    // The clipboard still holds this song's own three marks, so all of them match existing ones
    // and three stay three.
    ASSERT_TRUE(Clip::applyAudiomarksToMildFromClipboard(source).ok());
    EXPECT_EQ(marksOf(source), own);
}

TEST_F(Copying, ThePasteTitleNamesTheCopiedSongWhenItCan)
{
    // An empty title still counts as a name and gets its quotes; a missing title, a number or
    // unreadable data falls back to the plain wording.
    const struct {
        const char *name;
        QByteArray data;
        QString type;
        QString title;
    } cases[] = {
        {"a named copy", R"({"title":"Intro","audioMarks":[]})", Clip::kAudiomarksMimeType,
         QStringLiteral("Paste Audiomarks from 'Intro'")},
        {"an empty name", R"({"title":"","audioMarks":[]})", Clip::kAudiomarksMimeType,
         QStringLiteral("Paste Audiomarks from ''")},
        {"no name", R"({"audioMarks":[]})", Clip::kAudiomarksMimeType, QStringLiteral("Paste Audiomarks")},
        {"a name that is not a text", R"({"title":7})", Clip::kAudiomarksMimeType, QStringLiteral("Paste Audiomarks")},
        {"not JSON", "{title", Clip::kAudiomarksMimeType, QStringLiteral("Paste Audiomarks")},
        {"someone else's data", R"({"title":"Intro"})", QStringLiteral("text/plain"),
         QStringLiteral("Paste Audiomarks")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard(c.data, c.type);
        EXPECT_EQ(Clip::pasteAudiomarkMenuItemTitle(), c.title);
        // The answer depends on the type alone: the data that is not JSON counts as present here,
        // although a paste would refuse it.
        EXPECT_EQ(Clip::hasAudiomarksOnClipboard(), c.type == Clip::kAudiomarksMimeType);
    }
    EXPECT_EQ(Clip::makeCopyAudiomarksMenuItemTitle(QStringLiteral("Intro")),
              QStringLiteral("Copy Audiomarks from 'Intro'"));
    // A null name drops the quotes here, unlike the empty title read from the clipboard above.
    EXPECT_EQ(Clip::makeCopyAudiomarksMenuItemTitle(QString()), QStringLiteral("Copy Audiomarks"));
}

QByteArray marksJson(const QByteArray &entries)
{
    return R"({"title":"x","audioMarks":[)" + entries + "]}";
}

TEST_F(Copying, HostileClipboardDataIsRefusedWholeAndTheSongKept)
{
    // A valid entry put ahead of the bad one in many rows. A paste that stored entries as it read
    // them would leave this mark at 30 s behind.
    const QByteArray good = R"({"time":30,"audioMarkType":2,"label":"fine"})";
    QByteArray many;
    // One entry more than the limit. The times run through 0 to 59, all inside the 60 s song, so
    // it is the number of entries that is out of bounds.
    for (int i = 0; i < Clip::kMaximumMarks + 1; ++i)
        many += (i ? "," : "") + QByteArray(R"({"time":)") + QByteArray::number(i % 60) + "}";
    // The brackets are balanced, so this is well-formed text whose only oddity is 10,000 arrays
    // nested inside one mark.
    QByteArray deep = R"({"audioMarks":[{"time":1,"x":)";
    deep += QByteArray(10000, '[') + QByteArray(10000, ']') + "}]}";
    const QByteArray longLabel = R"({"time":1,"label":")" + QByteArray(70 * 1024, 'a') + "\"}";
    const QByteArray nineMiB = R"({"audioMarks":[],"pad":")" + QByteArray(9 * 1024 * 1024, 'x') + "\"}";
    // Rows with nullptr are checked for refusal only. The number 1e999 is beyond what a double can
    // hold, and the row leaves open at which stage that is noticed.
    const struct {
        const char *name;
        QByteArray data;
        const char *names; // what the error names, when it names an entry
    } cases[] = {
        {"not JSON", "{\"audioMarks\": [ {\"time\": 1", nullptr},
        {"9 MiB", nineMiB, nullptr},
        {"2,001 marks", marksJson(many), nullptr},
        {"marks not a list", R"({"audioMarks":{"time":1}})", nullptr},
        {"a list at the top", R"([{"audioMarks":[]}])", nullptr},
        {"a mark without a time", marksJson(good + R"(,{"label":"no time"})"), "Mark 2"},
        {"a time as text", marksJson(good + R"(,{"time":"12"})"), "Mark 2"},
        {"a time out of range", marksJson(R"({"time":1e999})"), nullptr},
        {"a loop end as text", marksJson(good + R"(,{"time":3,"loopTime":"4"})"), "Mark 2"},
        {"type 7", marksJson(good + R"(,{"time":3,"audioMarkType":7})"), "Mark 2"},
        {"type 0", marksJson(R"({"time":3,"audioMarkType":0})"), "Mark 1"},
        {"a 70 KiB label", marksJson(good + "," + longLabel), "Mark 2"},
        {"a mark that is a number", marksJson(good + ",5"), "Mark 2"},
        {"10,000 deep", deep, nullptr},
    };
    // Taken once and not renewed in the loop, so a change slipped in by one row fails that row and
    // the ones after it.
    const QStringList marks = marksOf(target);
    const QVariantMap settings = settingsOf(target);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard(c.data);
        const pf::Status pasted = Clip::applyAudiomarksToMildFromClipboard(target);
        ASSERT_FALSE(pasted.ok());
        // The error counts entries from 1: behind the good entry the bad one is "Mark 2", and
        // standing alone, as in the type 0 row, it is "Mark 1".
        if (c.names) {
            EXPECT_TRUE(pasted.error().description().contains(QLatin1String(c.names)))
                << qPrintable(pasted.error().description());
        }
        EXPECT_EQ(marksOf(target), marks);
        EXPECT_EQ(settingsOf(target), settings);
    }
    // The same entries, each well formed, are pasted: the limits are not too tight.
    putOnClipboard(marksJson(good + R"(,{"time":3,"loopTime":4.5,"audioMarkType":1,"label":")" +
                             QByteArray(60 * 1024, 'b') + "\"}"));
    // The entries at 30 s and 3 s are far from the target's mark at 10.00002 s, so both are added:
    // 1 + 2 = 3. The 60 KiB label passes where 70 KiB was refused, which places the limit between
    // them.
    ASSERT_TRUE(Clip::applyAudiomarksToMildFromClipboard(target).ok());
    EXPECT_EQ(marksOf(target).size(), marks.size() + 2);
}

} // namespace marksclipboardtest
} // namespace
