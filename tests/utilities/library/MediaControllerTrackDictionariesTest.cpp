// Track dictionaries of a backup or an exported configuration: the song each
// one describes, given its settings; lists of them; equalizer presets.
#include "MusicLibraryFixture.h"

#include "CVLEqualizerPreset.h"

using namespace librarytest;
namespace ctx = NSManagedObjectContext_Enhancements;

namespace {

// Two songs of the configuration share album and artist, so that ID, title and duration are what
// tells them apart: known has ID 21 and 100 seconds, other has 22 and 200. Item 500 exists in the
// music library alone, with no song made for it.
class TrackDictionaries : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        MusicLibraryFixture::SetUp();
        known = newSong(QStringLiteral("Known"), 1, QStringLiteral("Al"), QStringLiteral("Ar"), 100);
        known->setPersistentID(qint64(21));
        other = newSong(QStringLiteral("Other"), 1, QStringLiteral("Al"), QStringLiteral("Ar"), 200);
        other->setPersistentID(qint64(22));
        library->setItems({libraryItem(500, "Item", "Al", "Ar", 150)});
        // SetUp of the base class synced a library that was still empty; the item set above
        // reaches the controller with this second sync.
        resync();
    }

    // Reads the notes inside a block of the main context and waits for it, so the song must not be
    // null.
    QString notesOf(const Song &s)
    {
        QString text;
        ctx::cvlPerformBlockAndWait(main(), [&] { text = s->notes(); });
        return text;
    }

    Song known, other;
};

TEST_F(TrackDictionaries, TheSongOfATrackReceivesItsSettings)
{
    struct Row {
        const char *what;
        QVariantMap track;
        bool autoImport;
        const char *expected; // "known", "other" or "" for no song
    } rows[] = {
        {"an ID of ours, whatever the title", {{"persistentID", 21}, {"title", "Renamed"}}, false, "known"},
        {"the ID text over the number", {{"persistentIDAsString", "22"}, {"persistentID", 21}}, false, "other"},
        {"a null ID text: the number",
         {{"persistentIDAsString", QVariant::fromValue(nullptr)}, {"persistentID", 21}},
         false,
         "known"},
        {"no ID: by title and the closest duration", {{"title", "Other"}, {"playbackDuration", 199}}, false, "other"},
        {"a music-library item without the import flag",
         {{"persistentID", 500}, {"title", "Item"}, {"artist", "Ar"}, {"albumTitle", "Al"}},
         false,
         ""},
        {"nothing fits", {{"persistentID", 77}, {"title", "Nothing"}}, true, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QVariantMap track = row.track;
        // Each row writes its own description as the notes, so notes left by an earlier row cannot
        // make a later one pass.
        track.insert("notes", QString::fromUtf8(row.what));
        const Song song = controller->mediaItemLocalDataFromTrackDictionary(track, row.autoImport);
        // The texts are wrapped in QByteArray because comparing the bare pointers would compare
        // addresses. An empty text ends at null, which is also what the method must return when no
        // song fits.
        const Song expected = QByteArray(row.expected) == "known"   ? known
                              : QByteArray(row.expected) == "other" ? other
                                                                    : nullptr;
        EXPECT_EQ(song, expected);
        if (song) {
            EXPECT_EQ(notesOf(song).toStdString(), row.what);
        }
    }
}

TEST_F(TrackDictionaries, AutoImportMakesTheMusicLibrarySong)
{
    const QVariantMap track{{"persistentID", 500}, {"title", "Item"},         {"artist", "Ar"},
                            {"albumTitle", "Al"},  {"playbackDuration", 150}, {"notes", "from the backup"}};
    // The same item 500 gave no song in the table above without the import flag; with it the song
    // is made, given the settings of the track and found in the cache by its ID.
    const Song song = controller->mediaItemLocalDataFromTrackDictionary(track, true);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->persistentID().toLongLong(), 500);
    EXPECT_EQ(notesOf(song), QStringLiteral("from the backup"));
    EXPECT_EQ(controller->songCachedForPersistentID(qint64(500)), song);
}

TEST_F(TrackDictionaries, ListsCountUpdatedAndFailedTracks)
{
    // The first track is found by ID 21 and the third, which has no ID, by its title; 99 fits
    // nothing. That makes two updated and one failed, and the failure does not stop the track
    // after it.
    const QVariantMap result = controller->updateMediaItemLocalDataWithDictionary(
        {{"trackData", QVariantList{QVariantMap{{"persistentID", 21}, {"notes", "a"}},
                                    QVariantMap{{"persistentID", 99}, {"title", "Missing"}},
                                    QVariantMap{{"title", "Other"}, {"notes", "b"}}}}},
        false);
    EXPECT_EQ(result.value("tracksUpdated").toLongLong(), 2);
    EXPECT_EQ(result.value("tracksFailed").toLongLong(), 1);
    EXPECT_EQ(notesOf(known), QStringLiteral("a"));
    EXPECT_EQ(notesOf(other), QStringLiteral("b"));
    ASSERT_TRUE(spinUntil([&] { return !main()->hasChanges(); })) << "updates are saved";

    const QVariantMap none = controller->updateMediaItemLocalDataWithDictionary({{"trackData", QVariantList{}}}, false);
    EXPECT_EQ(none.value("tracksUpdated").toLongLong(), 0);
    EXPECT_EQ(none.value("tracksFailed").toLongLong(), 0);
    // An empty list leaves nothing to save, so the context stays unchanged.
    EXPECT_FALSE(main()->hasChanges());
}

TEST_F(TrackDictionaries, EqualizerPresetsAppliedAndSaved)
{
    // Saves what SetUp has changed, so that a change seen later comes from the preset calls.
    controller->saveContextSync();
    const auto names = [&] {
        QStringList out;
        ctx::cvlPerformBlockAndWait(main(), [&] {
            for (const auto &p : config()->equalizerPresets())
                out.append(p->name());
        });
        return out;
    };
    const QStringList before = names();
    // An invalid QVariant is passed over: the preset names stay as they were and no save falls
    // due.
    controller->updateEqualizerPresetsFromDictionary(QVariant());
    EXPECT_EQ(names(), before);
    EXPECT_FALSE(main()->hasChanges());

    controller->updateEqualizerPresetsFromDictionary(
        QVariantMap{{"equalizerPresets",
                     QVariantList{QVariantMap{{"name", "Mine"},
                                              {"modifiable", true},
                                              {"equalizerFilters", QVariantList{QVariantMap{{"gain", 3.0}}}}}}}});
    EXPECT_TRUE(names().contains("Mine"));
    EXPECT_TRUE(spinUntil([&] { return !main()->hasChanges(); })) << "the presets are saved";
}

} // namespace
