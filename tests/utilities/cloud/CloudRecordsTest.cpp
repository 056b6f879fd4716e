// The backup records the song library reads: entries read from song
// dictionaries, their equality and restore weights, a backup's songs each
// once, and the settings-file reader.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudRestoreStats.h"
#include "PractyxSettingsFile.h"

#include "Object.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The getters look a field up in the dictionary and keep the result, as the tests below show for
// the persistent ID. The order of getter and setter calls on one entry therefore matters.
PractyxCloudBackupItemRef entry(const QVariantMap &dictionary)
{
    return PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(dictionary);
}

TEST(CloudBackupItem, FieldsReadFromTheSongDictionary)
{
    // 9223372036854775809 is 2^63 + 1, too large for a signed 64-bit number. It is read unsigned
    // and its bits are kept, giving 0x8000000000000001, or -9223372036854775807. The numeric 5
    // must be ignored while the string form is there.
    const auto full = entry({{"persistentIDAsString", "9223372036854775809"},
                             {"persistentID", 5},
                             {"title", "T"},
                             {"artist", QVariant::fromValue(nullptr)},
                             {"cachedAudioDataURL", "file:///x/a.m4a"},
                             {"playbackDuration", 12.5}});
    EXPECT_EQ(full->persistentID(), std::optional<qint64>(qint64(0x8000000000000001ull)))
        << "the string form wins, above 2^63 in the signed reading";
    EXPECT_EQ(full->title(), QStringLiteral("T"));
    EXPECT_EQ(full->artist(), QStringLiteral("")) << "null reads as absent";
    // Qt treats a null and an empty QString as equal, so the comparison above cannot tell them
    // apart; this check does.
    EXPECT_FALSE(full->artist().isNull());
    EXPECT_EQ(full->cachedAudioDataURL(), QStringLiteral("file:///x/a.m4a"));
    EXPECT_EQ(full->playbackDuration(), 12.5);

    // Without the string form the number is used. A missing URL stays a null string, unlike
    // missing texts, which read as empty.
    const auto bare = entry({{"persistentID", 5}});
    EXPECT_EQ(bare->persistentID(), std::optional<qint64>(5));
    EXPECT_TRUE(bare->cachedAudioDataURL().isNull());
    EXPECT_EQ(bare->playbackDuration(), 0.0);
    EXPECT_FALSE(entry({})->persistentID());
}

TEST(CloudBackupItem, AbsentAndNullFieldsReadAsTheirDefaults)
{
    // Stored dates are seconds since the start of 2001 in UTC, and a missing date reads as that
    // moment. So 86400 is 2 January 2001, and the half second in 600000000.5 survives as 500 ms.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Each key is present with a null value. The loop then runs the same checks on an empty
    // dictionary, so absent and null must be indistinguishable.
    QVariantMap nulls;
    for (const char *key :
         {"title", "artist", "albumTitle", "notes", "persistentIDAsString", "persistentID", "cachedAudioDataURL",
          "lastAccessedDate", "dateAdded", "playbackDuration", "bpm", "audioMarks"})
        nulls.insert(QString::fromLatin1(key), pf::nullVariant());
    for (const QVariantMap &dictionary : {QVariantMap(), nulls}) {
        SCOPED_TRACE(dictionary.isEmpty() ? "absent" : "null");
        const auto e = entry(dictionary);
        EXPECT_EQ(e->title(), QStringLiteral(""));
        EXPECT_EQ(e->notes(), QStringLiteral(""));
        // The order of these three checks is essential. persistentIDIsNil() reports a finished
        // search without a result, so it turns true only after persistentID() has looked.
        EXPECT_FALSE(e->persistentIDIsNil()) << "not searched yet";
        EXPECT_FALSE(e->persistentID());
        EXPECT_TRUE(e->persistentIDIsNil());
        EXPECT_TRUE(e->cachedAudioDataURL().isNull());
        EXPECT_TRUE(e->cachedAudioDataURLisNil());
        EXPECT_EQ(e->lastAccessedDate(), reference);
        EXPECT_EQ(e->dateAdded(), reference);
        EXPECT_EQ(e->bpm(), 0.0);
        EXPECT_EQ(e->playbackDuration(), 0.0);
        EXPECT_EQ(e->audioMarkCount(), 0);
        // An empty title has no first letter and is filed under "?". A title such as "alpha" is
        // filed under its first letter in upper case.
        EXPECT_EQ(e->sectionIdentifier(), QStringLiteral("?"));
    }
    // Numbers may arrive as integers or as doubles, and both must convert. The marks are only
    // counted, so empty dictionaries are enough.
    const auto dated = entry({{"lastAccessedDate", 600000000.5},
                              {"dateAdded", 86400},
                              {"bpm", 120},
                              {"audioMarks", QVariantList{QVariantMap(), QVariantMap()}},
                              {"title", "alpha"}});
    EXPECT_EQ(dated->lastAccessedDate(), reference.addMSecs(600000000500));
    EXPECT_EQ(dated->dateAdded(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(dated->bpm(), 120.0);
    EXPECT_EQ(dated->audioMarkCount(), 2);
    EXPECT_EQ(dated->sectionIdentifier(), QStringLiteral("A"));
}

TEST(CloudBackupItem, KeptFieldsAreNotReadAgain)
{
    const auto e = entry({{"title", "T"}, {"persistentIDAsString", "5"}});
    EXPECT_EQ(e->persistentID(), std::optional<qint64>(5));
    // Setting no ID is itself a kept result. If it were stored as "not looked up", the next call
    // would find "5" in the dictionary again.
    e->setPersistentID(std::nullopt);
    EXPECT_FALSE(e->persistentID()) << "a kept none is not looked up again";
    // The set title replaces the dictionary's "T" for later readers too: the section letter comes
    // from "beta".
    e->setTitle(QStringLiteral("beta"));
    EXPECT_EQ(e->title(), QStringLiteral("beta"));
    EXPECT_EQ(e->sectionIdentifier(), QStringLiteral("B"));
    // A row without an expected ID only demands that some number comes back. Twenty nines exceed
    // the largest unsigned 64-bit value, so no particular result is fixed for them.
    // 18446744073709551615 is 2^64 - 1, whose bits read as -1 when signed, and text without digits
    // gives 0.
    struct Row {
        const char *text;
        std::optional<qint64> id;
    } ids[] = {{"abc", 0}, {"99999999999999999999", std::nullopt}, {"-3", -3}, {"18446744073709551615", -1}};
    for (const Row &row : ids) {
        SCOPED_TRACE(row.text);
        const auto parsed = entry({{"persistentIDAsString", QString::fromLatin1(row.text)}})->persistentID();
        // Stops the test on an empty result, because the comparison below dereferences it.
        ASSERT_TRUE(parsed) << "a present ID text always gives a number";
        if (row.id) {
            EXPECT_EQ(*parsed, *row.id);
        }
    }
}

TEST(CloudBackupItem, RestorationTypeGivesImageAndToolTip)
{
    struct Row {
        int type;
        const char *image;
        const char *toolTip;
    } rows[] = {
        {2, "status_available", "Song has already been imported into Practyx."},
        {1, "status_partially_available", "Song is not in Practyx but can be imported from your music folder."},
        {0, "status_unavailable", "Song has not been imported and cannot be found in your music folder."},
        {7, "status_unavailable", "Song has not been imported and cannot be found in your music folder."},
    };
    const auto e = entry({});
    // Must come before the loop, which sets a type on this same entry.
    EXPECT_EQ(e->restorationTypeImageName(), QStringLiteral("status_unavailable")) << "a new entry shows type 0";
    // An unknown type such as 7 is shown like 0, yet the raw number is kept: importStatusNumber()
    // still returns 7.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        e->setRestorationType(row.type);
        EXPECT_EQ(e->restorationTypeImageName(), QString::fromLatin1(row.image));
        EXPECT_FALSE(e->restorationTypeImage().isNull()) << "the image ships with the program";
        EXPECT_EQ(e->restorationTypeToolTip(), QString::fromUtf8(row.toolTip));
        EXPECT_EQ(e->importStatusNumber(), quint64(row.type));
    }
    // An entry made only to search by ID shows no status at all, while an ordinary new entry shows
    // type 0.
    const auto key = PractyxCloudBackupItem::practyxCloudBackupItemSearchingForPersistentID(3);
    EXPECT_TRUE(key->restorationTypeImageName().isEmpty());
    EXPECT_TRUE(key->restorationTypeToolTip().isEmpty());
}

TEST(CloudBackupItem, EqualByIDElseByTexts)
{
    // All dictionaries start from the same three texts, so each row differs from its partner in
    // just the ID or one text.
    const QVariantMap song{{"title", "T"}, {"albumTitle", "Al"}, {"artist", "Ar"}};
    QVariantMap withID = song;
    withID.insert("persistentIDAsString", "7");
    QVariantMap otherID = song;
    otherID.insert("persistentIDAsString", "8");
    QVariantMap otherTexts{{"title", "U"}, {"albumTitle", "Al"}, {"artist", "Ar"}, {"persistentIDAsString", "7"}};
    struct Row {
        const char *what;
        QVariantMap a, b;
        bool equal;
    } rows[] = {
        {"same texts, no IDs", song, song, true},
        {"same ID, other texts", withID, otherTexts, true},
        {"other IDs, same texts", withID, otherID, false},
        {"one ID only: never the same song", withID, song, false},
        {"no IDs, same title, other album", song, {{"title", "T"}, {"albumTitle", "Other"}, {"artist", "Ar"}}, false},
        {"nothing at all, twice", {}, {}, true},
        {"other title, no IDs", song, {{"title", "U"}, {"albumTitle", "Al"}, {"artist", "Ar"}}, false},
    };
    // Equality is tried in both directions because it must be symmetric, notably when just one
    // side has an ID. Hashes are compared for equal pairs only, since different entries may share
    // a hash. Two entries with ID 7 and different titles must hash alike, so the texts cannot
    // enter the hash when an ID is present.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(entry(row.a)->isEqual(*entry(row.b)), row.equal);
        EXPECT_EQ(entry(row.b)->isEqual(*entry(row.a)), row.equal);
        if (row.equal) {
            EXPECT_EQ(entry(row.a)->hash(), entry(row.b)->hash()) << "equal entries must hash equal";
        }
    }
    // A search key knows nothing but the ID. It must equal and hash like the full entry, or a
    // hashed lookup with it would miss.
    const auto key = PractyxCloudBackupItem::practyxCloudBackupItemSearchingForPersistentID(7);
    EXPECT_TRUE(key->isEqual(*entry(withID)));
    EXPECT_EQ(key->hash(), entry(withID)->hash());
}

TEST(CloudBackupItem, RestoreWeights)
{
    const auto e = entry({{"title", "T"}});
    // A song available from the music library weighs 10, and the first reading keeps that weight.
    e->setRestorationType(PractyxCloudBackupItem::RestorationFromMusicLibrary);
    EXPECT_EQ(e->restorationValue(), 10u);
    EXPECT_TRUE(e->restorationValueIsSet());
    // A playlist count above zero is answered with 1 even though a weight is already kept, and the
    // kept weight is not overwritten: it is 10 again once the count returns to 0.
    e->setRestorationPlaylistCount(1);
    EXPECT_EQ(e->restorationValue(), 1u) << "a further playlist pays 1";
    e->setRestorationPlaylistCount(0);
    e->setRestorationType(PractyxCloudBackupItem::RestorationInLibrary);
    EXPECT_EQ(e->restorationValue(), 10u) << "the kept weight until it is cleared";
    // Changing the type does not clear the kept weight. Only after this reset is it worked out
    // anew, and a song already in the library then weighs 2, the same as an entry whose type was
    // never set.
    e->setRestorationValueIsSet(false);
    EXPECT_EQ(e->restorationValue(), 2u);
    const auto nowhere = entry({});
    EXPECT_EQ(nowhere->restorationValue(), 2u);
}

TEST(CloudBackupData, SongsEachOnceInOrder)
{
    // Nine elements give five songs. "A again" repeats ID 1, the second plain B repeats the texts
    // of the first, the last C repeats title and album, and the string is skipped without spoiling
    // the rest. The B with ID 2 stays, since an entry with an ID never equals one without.
    const QVariantList tracks{QVariantMap{{"persistentIDAsString", "1"}, {"title", "A"}},
                              QVariantMap{{"title", "B"}},
                              QVariantMap{{"persistentIDAsString", "1"}, {"title", "A again"}},
                              QString("not a song"),
                              QVariantMap{{"title", "B"}},
                              QVariantMap{{"title", "C"}},
                              QVariantMap{{"title", "C"}, {"albumTitle", "Other"}},
                              QVariantMap{{"title", "B"}, {"persistentIDAsString", "2"}},
                              QVariantMap{{"title", "C"}, {"albumTitle", "Other"}}};
    const auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey("k", {{"trackData", tracks}});
    QStringList titles;
    // Title and album are joined so that the two C songs can be told apart in the result: "C" and
    // "COther".
    for (const auto &item : data->backupItems())
        titles.append(item->title() + item->albumTitle());
    EXPECT_EQ(titles, (QStringList{"A", "B", "C", "COther", "B"}))
        << "the same title in another album is another song; an ID makes another song of the same texts";
}

TEST(SettingsFile, SettingsFilesReadAsBackups)
{
    QTemporaryDir dir;
    // The file closes when f goes out of scope, so its content is flushed to disk before the
    // reader opens the returned URL.
    const auto file = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QUrl::fromLocalFile(f.fileName());
    };
    pf::Error error;
    const auto backup = PractyxSettingsFile::importUserConfig(
        file("s.pxcfg", R"({"trackData": [{"title": "A"}, {"title": "B"}], "configData": {}})"), "s", &error);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->backupItems().size(), 2);
    EXPECT_EQ(backup->backupName(), QStringLiteral("s"));

    // The last row is refused without an error code. A caller must therefore test the returned
    // backup and cannot rely on the error alone.
    struct Row {
        const char *what;
        QUrl url;
        qint64 code; // 0: none without an error
    } rows[] = {
        {"missing", QUrl::fromLocalFile(dir.filePath("missing.json")), ENOENT},
        {"a folder", QUrl::fromLocalFile(dir.path()), EISDIR},
        {"not JSON", file("bad.json", "{"), EINVAL},
        {"not an object", file("list.json", "[]"), EINVAL},
        {"no songs", file("none.json", R"({"configData": {}})"), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh error for each row, so a code left by the previous row cannot pass for this
        // one's.
        pf::Error e;
        EXPECT_FALSE(PractyxSettingsFile::importUserConfig(row.url, "x", &e));
        EXPECT_EQ(e.code, row.code);
    }
}

TEST(SettingsFile, OversizeSettingsFilesAreRefusedUnread)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("huge.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing the file by resizing gives the length without writing any content. The bytes are not
    // JSON, so reading them would end in EINVAL; EFBIG shows that the size is checked first.
    ASSERT_TRUE(f.resize(PractyxSettingsFile::kMaximumSettingsFileSize + 1));
    f.close();
    pf::Error e;
    EXPECT_FALSE(PractyxSettingsFile::importUserConfig(QUrl::fromLocalFile(f.fileName()), "huge", &e));
    EXPECT_EQ(e.code, EFBIG);
}

TEST(CloudRestoreStats, SettersMoveTheDoneCountByTheDifference)
{
    PractyxCloudRestoreStats stats;
    EXPECT_FALSE(stats.changesToSave());
    stats.setTracksToDo(40);
    // The done count moves by the difference: +5, then +3 to reach 8 considered, then -2 when set
    // to 6, which leaves 6. The 40 planned tracks enter only the total.
    stats.setTracksConsidered(5);
    stats.raiseTracksConsidered(3);
    stats.setTracksConsidered(6); // down by two
    EXPECT_EQ(stats.itemsDone(), 6) << "planned amounts are no work done";
    EXPECT_EQ(stats.itemsTotal(), 40u);
    stats.raisePlaylistsFailed();
    stats.raiseTracksFailed(2);
    EXPECT_FALSE(stats.changesToSave()) << "failures are no changes";
    // Each raising method is held as a member pointer, so one loop can check that it alone marks a
    // change worth saving.
    struct Row {
        const char *what;
        void (PractyxCloudRestoreStats::*raise)(quint64);
    } rows[] = {
        {"playlists created", &PractyxCloudRestoreStats::raisePlaylistsCreated},
        {"playlists updated", &PractyxCloudRestoreStats::raisePlaylistsUpdated},
        {"folders created", &PractyxCloudRestoreStats::raiseFoldersCreated},
        {"tracks added", &PractyxCloudRestoreStats::raiseTracksAdded},
        {"tracks updated", &PractyxCloudRestoreStats::raiseTracksUpdated},
        {"tracks removed", &PractyxCloudRestoreStats::raiseTracksRemoved},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new record per row, since one earlier change would keep changesToSave() true. Default
        // arguments are not available through a member pointer, so the amount is passed
        // explicitly.
        PractyxCloudRestoreStats one;
        (one.*row.raise)(1);
        EXPECT_TRUE(one.changesToSave());
        EXPECT_EQ(one.itemsDone(), 1);
    }
}

} // namespace
