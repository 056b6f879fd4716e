/*
 * Tests for CVLConfigData, run against real records in a Store rather than mocks. Tests of
 * rounding, typed reads and lists write a property through one accessor and read it back through
 * another, which shows that both share one stored value and how bad input is handled. The export
 * tests build a small library with playlists and presets, call addConfigExportToDictionary and
 * inspect the resulting map. The last test rebuilds the song ID domain and checks which songs keep
 * their IDs. Cases in tables get a fresh Store wherever leftover records could affect the next
 * case.
 */
#include "CVLConfigData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "QtPrinters.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

using namespace recordtest;

namespace {

// Builds one library song. The ID and type are written before the song joins the configuration,
// and library order is simply the order of these calls. An ID of 0 is stored as the number 0, not
// as a missing value; a test that needs a missing ID must clear it afterwards.
std::shared_ptr<CVLMediaItemLocalData> song(Store &store, const std::shared_ptr<CVLConfigData> &config, qint64 id,
                                            int type = 1)
{
    auto s = store.insert<CVLMediaItemLocalData>();
    EXPECT_OK(s->setPrimitiveValueForKey("persistentID", id));
    EXPECT_OK(s->setPrimitiveValueForKey("mildType", type));
    EXPECT_OK(config->addMediaItemsObject(s));
    return s;
}

// Songs' settings as the export sees them: their persistent IDs.
struct SongDictionaries {
    // The provider is static on CVLConfigData, so it outlives any one Store. Tying it to this
    // object's lifetime means a test must keep the object alive until after its export call, and
    // that a failed ASSERT, which returns early, still removes the provider.
    SongDictionaries()
    {
        CVLConfigData::setSongDictionaryProvider([](const CVLMediaItemLocalData &s) -> QVariant {
            const qint64 id = s.primitiveValueForKey("persistentID").toLongLong();
            if (id == 0)
                return {}; // a song without settings is skipped
            return QVariantMap{{"persistentID", id}};
        });
    }
    ~SongDictionaries() { CVLConfigData::setSongDictionaryProvider({}); }
};

// A map without "trackData" gives an empty list here, just like a map holding an empty one.
// Callers that care about the difference must check contains() themselves.
QList<qint64> exportedIDs(const QVariantMap &d)
{
    QList<qint64> ids;
    for (const QVariant &track : d.value("trackData").toList())
        ids.append(track.toMap().value("persistentID").toLongLong());
    return ids;
}

} // namespace

TEST(ConfigData, SecondsSettingsRoundToTenthsAndAlwaysAnnounce)
{
    // The stored value is a whole number of tenths times 0.1, in double precision.
    struct Case {
        QVariant value;
        int tenths;
    };
    // Halves round away from zero: 2.25 is 22.5 tenths and becomes 23. 0.15 gives 1 rather than 2
    // because the nearest double lies just below 0.15, so multiplying by 10 first, which yields
    // exactly 1.5, would break this case. -1.26 shows that negative values are rounded, not
    // clamped.
    const Case cases[] = {{4.96, 50}, {2.25, 23}, {0.15, 1}, {QVariant(), 0}, {-1.26, -13}, {7.0, 70}};
    const char *keys[] = {"delayedPlaybackTime", "jumpBackwardSeconds",         "jumpForwardSeconds",
                          "loopDelaySeconds",    "displayAudioMarkDisplayTime", "displayAudioMarkLeadInTime"};
    for (const char *key : keys)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(key) + " " + c.value.toString().toStdString());
            Store store;
            auto config = store.insert<CVLConfigData>();
            // Watching has to start before the first write, or the count would miss it.
            auto seen = Announcements::watch(config, {key});
            EXPECT_OK(config->setValueForKey(key, c.value));
            // The second write stores the same value again and must still be announced, hence the
            // count of 2 below. A setter that returned early on an unchanged value would fail.
            EXPECT_OK(config->setValueForKey(key, c.value));
            // Exact comparison of doubles works because the expected side does the same
            // multiplication, tenths times 0.1. A literal such as 0.3 would differ in the last bit
            // from 3 * 0.1.
            EXPECT_EQ(config->primitiveValueForKey(key).toDouble(), c.tenths * 0.1);
            EXPECT_EQ(seen->count(key), 2);
        }
    // The typed and plain setters take the same road.
    Store store;
    auto config = store.insert<CVLConfigData>();
    config->setJumpBackwardSeconds(4.96);
    EXPECT_EQ(config->jumpBackwardSeconds().toDouble(), 5.0);
    // 0.25 is 2.5 tenths, which rounds to 3, and 3 * 0.1 in double precision is
    // 0.30000000000000004.
    config->setDelayedPlaybackTimeAsInterval(0.25);
    EXPECT_EQ(config->delayedPlaybackTimeAsInterval(), 0.30000000000000004);
}

TEST(ConfigData, TypedReadsOfMissingAndOutOfRangeValues)
{
    Store store;
    auto config = store.insert<CVLConfigData>();
    // Nothing has been set yet, so these four reads show the fallbacks for missing values. They
    // must stay ahead of the setters below, which change the same record.
    EXPECT_EQ(config->delayedPlaybackTimeAsInterval(), 5.0);
    EXPECT_EQ(config->mixerOutputGainAsFloat(), 1.0f);
    EXPECT_TRUE(config->saveLastPlayedPositionAsBool());
    EXPECT_FALSE(config->stopAtEndOfSongAsBool());

    struct Quality {
        QString key;
        int value;
    };
    // Only "Best" reads as 1; every other text here, including an unknown one and a null string,
    // falls back to 0.
    for (const Quality &q :
         {Quality{"Normal", 0}, Quality{"Better", 0}, Quality{"Best", 1}, Quality{"Other", 0}, Quality{QString(), 0}}) {
        config->setAudioQuality(q.key);
        EXPECT_EQ(config->audioQualityAsEnum(), q.value) << q.key.toStdString();
    }
    config->setAudioQualityAsEnum(1);
    EXPECT_EQ(config->audioQuality(), "Best");
    // Reading and writing are not mirror images: "Normal" reads as 0, but writing 0 stores
    // "Better".
    config->setAudioQualityAsEnum(0);
    EXPECT_EQ(config->audioQuality(), "Better");

    // The typed setter accepts 7 and ignores 11 and -1, leaving the 7 in place. The valid range
    // matches the eleven sort names, 0 to 10.
    config->setTunesSortOrderAsEnum(7);
    for (int outOfRange : {11, -1})
        config->setTunesSortOrderAsEnum(outOfRange);
    EXPECT_EQ(config->tunesSortOrder().toInt(), 7);
    // The plain setter does not check the range, so a bad number can be stored. The typed read
    // then answers 1 instead of passing it on.
    for (int stored : {12, -1}) {
        config->setTunesSortOrder(stored);
        EXPECT_EQ(config->tunesSortOrderAsEnum(), 1) << stored;
    }

    // Higher bits of the stored number are dropped on reading: 0x1203 comes back as 3.
    config->setPlaybackSelectedModalView(0x1203);
    EXPECT_EQ(config->playbackSelectedModalViewAsEnum(), 3);

    struct Mode {
        int set;
        bool stop, restart;
        int read;
    };
    // The mode is held as two flags, with 2 meaning stop and 1 meaning restart. One record runs
    // through all the cases in order, so going from 2 to 1 also proves that the stop flag is
    // cleared. An unknown mode, 7, sets neither flag and reads as 0.
    for (const Mode m :
         {Mode{2, true, false, 2}, Mode{1, false, true, 1}, Mode{0, false, false, 0}, Mode{7, false, false, 0}}) {
        SCOPED_TRACE(m.set);
        config->setPlaybackMode(m.set);
        EXPECT_EQ(config->stopAtEndOfSongAsBool(), m.stop);
        EXPECT_EQ(config->restartPlaylistWhenReachEndAsBool(), m.restart);
        EXPECT_EQ(config->playbackMode(), m.read);
    }
    config->setStopAtEndOfSongAsBool(true);
    config->setRestartPlaylistWhenReachEndAsBool(true);
    EXPECT_EQ(config->playbackMode(), 2); // stopping wins

    // This value and the next are each written under one accessor name and read under another, so
    // the pairs must stay bound to the same stored property.
    config->setGlobalLineGainPanAsBool(true);
    EXPECT_TRUE(config->globalGainPan().toBool());
    config->setRepeatPlaybackStartPoint(true);
    EXPECT_TRUE(config->repeatPlaybackStartPointAsNumber().toBool());
}

TEST(ConfigData, Texts)
{
    const char *sorts[] = {"Manual", "Title", "Date Added", "Beats Per Minute", "Date Played", "Number of Audiomarks",
                           "Artist", "Album", "Note Text",  "Duration",         "Status"};
    const QStringList all = CVLConfigData::localizedMediaFetchSortStrings();
    // Has to be an ASSERT, since the loop below indexes the list up to 10.
    ASSERT_EQ(all.size(), 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(sorts[i]);
        EXPECT_EQ(CVLConfigData::localizedStringFromMediaFetchSort(i), sorts[i]);
        EXPECT_EQ(all[i], sorts[i]);
    }
    EXPECT_EQ(CVLConfigData::localizedStringFromMediaFetchSort(11), "Unknown Sort Order");
    EXPECT_EQ(CVLConfigData::localizedStringFromMediaFetchSort(-1), "Unknown Sort Order");

    struct View {
        int type;
        QString name;
    };
    // Types 1 and 2 share a name. 0 and 9 lie just outside the known range and expect an empty
    // string, unlike the sort and quality lookups, which return an "Unknown" text.
    for (const View &v : {View{1, "Tunes"}, View{2, "Tunes"}, View{3, "Marks"}, View{4, "Songs"}, View{5, "Playlists"},
                          View{6, "Artists"}, View{7, "Albums"}, View{8, "Videos"}, View{0, {}}, View{9, {}}})
        EXPECT_EQ(CVLConfigData::tabBarNameForMediaItemViewType(v.type), v.name) << v.type;

    // The key is the text that is stored, the localized string the one that is shown, and they
    // differ: quality 0 has the key "Better" but displays as "Pro".
    EXPECT_EQ(CVLConfigData::keyForAudioPlayerQuality(0), "Better");
    EXPECT_EQ(CVLConfigData::keyForAudioPlayerQuality(1), "Best");
    EXPECT_EQ(CVLConfigData::keyForAudioPlayerQuality(2), "Unknown");
    EXPECT_EQ(CVLConfigData::localizedStringForAudioPlayerQuality(0), "Pro");
    EXPECT_EQ(CVLConfigData::localizedStringForAudioPlayerQuality(1), "HQ");
    EXPECT_EQ(CVLConfigData::localizedStringForAudioPlayerQuality(5), "Unknown");

    EXPECT_EQ(CVLConfigData::localizedStringForMarkSelectionMode(2), "Play Next");
    EXPECT_EQ(CVLConfigData::localizedStringForMarkSelectionMode(3), "Play Next");
    EXPECT_EQ(CVLConfigData::localizedStringForMarkSelectionMode(1), "Go To");

    // The images are told apart by width alone, so their pixels need not be filled. Quality 1
    // picks the second image, and the out-of-range 4 falls back to the first.
    QImage red(1, 1, QImage::Format_ARGB32), blue(2, 2, QImage::Format_ARGB32);
    EXPECT_EQ(CVLConfigData::imageForAudioQuality(1, {red, blue}).width(), 2);
    EXPECT_EQ(CVLConfigData::imageForAudioQuality(4, {red, blue}).width(), 1);
}

TEST(ConfigData, ExportOfSongsConfigurationAndPlaylists)
{
    SongDictionaries dictionaries;
    struct Case {
        const char *what;
        bool allTunes;
        QList<qint64> library;    // songs of the configuration, in library order
        QList<int> allTunesOrder; // positions in `library`, in the All Tunes order
        QList<qint64> exported;
    };
    // When an All Tunes playlist exists, it decides both order and content: positions {2, 0} of
    // 11, 12, 13 export as 13, 11, and song 12 is left out although it is in the library. Without
    // one, the library order is used.
    const Case cases[] = {
        {"All Tunes order", true, {11, 12, 13}, {2, 0}, {13, 11}},
        {"no All Tunes: library order", false, {11, 12, 13}, {}, {11, 12, 13}},
        {"songs without settings are skipped", false, {11, 0, 13}, {}, {11, 13}},
        {"an empty library has no trackData", false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto config = store.insert<CVLConfigData>();
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        for (qint64 id : c.library)
            songs.append(song(store, config, id));
        // The Tunes group is set in every case, so the cases without All Tunes cover a group that
        // lacks that child, not a missing group.
        auto tunes = CVLMediaPlaylist::createPlaylistOfType(2, "Tunes", nullptr, {}, store.context);
        EXPECT_OK(config->setTunes(tunes));
        if (c.allTunes) {
            auto all = CVLMediaPlaylist::createPlaylistOfType(3, "All Tunes", tunes, {}, store.context);
            all->setMediaSortOrder(4);
            for (int i : c.allTunesOrder)
                EXPECT_OK(all->addMediaItemsObject(songs[i]));
        }
        auto group = CVLMediaPlaylist::createPlaylistOfType(2, "Playlists", nullptr, {}, store.context);
        EXPECT_OK(config->setPlaylists(group));

        // The map starts with an entry of its own to show that the export adds to the caller's map
        // instead of replacing it.
        QVariantMap d{{"keep", "me"}};
        config->addConfigExportToDictionary(d);
        EXPECT_EQ(d.value("keep"), "me");
        EXPECT_EQ(exportedIDs(d), c.exported);
        EXPECT_EQ(d.contains("trackData"), !c.exported.isEmpty());
        EXPECT_EQ(d.value("allTunesMediaSortOrder").toInt(), c.allTunes ? 4 : 0);
        // A missing key also reads as 0 through toInt(), so only contains() proves that the sort
        // order was left out.
        EXPECT_EQ(d.contains("allTunesMediaSortOrder"), c.allTunes);
        EXPECT_FALSE(d.contains("allTunesMediaSortAscending")); // only when set
        EXPECT_EQ(d.value("configData").toMap(), (QVariantMap{{"equalizerPresets", QVariantList()}}));
        // Unlike "trackData", which is omitted when there are no songs, "playlists" is present
        // even when the group is empty.
        EXPECT_TRUE(d.contains("playlists"));
        EXPECT_TRUE(d.value("playlists").toList().isEmpty());
    }
}

TEST(ConfigData, ExportCarriesTheUsersPlaylistTreesAndPresets)
{
    SongDictionaries dictionaries;
    Store store;
    auto config = store.insert<CVLConfigData>();
    auto s = song(store, config, 42);
    // Explicit IDs are given here so that the exported parent links can be compared with known
    // numbers.
    auto group = CVLMediaPlaylist::createPlaylistOfType(2, "Playlists", nullptr, 1000, store.context);
    EXPECT_OK(config->setPlaylists(group));
    auto folder = CVLMediaPlaylist::createPlaylistOfType(1, "Folder", group, 1001, store.context);
    auto list = CVLMediaPlaylist::createPlaylistOfType(0, "List", folder, 1002, store.context);
    EXPECT_OK(list->addMediaItemsObject(s));
    auto user = store.insert<CVLEqualizerPreset>();
    user->setName("Mine");
    user->setModifiable(true);
    auto builtIn = store.insert<CVLEqualizerPreset>();
    builtIn->setName("Flat");
    builtIn->setModifiable(false);
    EXPECT_OK(config->addEqualizerPresetsObject(builtIn));
    EXPECT_OK(config->addEqualizerPresetsObject(user));

    QVariantMap d;
    config->addConfigExportToDictionary(d);
    const QVariantList playlists = d.value("playlists").toList();
    // The group itself is not exported, only what lies below it: the folder is the top entry and
    // still names 1000 as its parent. IDs, including those in "mediaItems", are written as
    // strings.
    ASSERT_EQ(playlists.size(), 1);
    const QVariantMap f = playlists.first().toMap();
    EXPECT_EQ(f.value("persistentIDAsString"), "1001");
    EXPECT_EQ(f.value("parentPersistentIDAsString"), "1000");
    const QVariantList children = f.value("children").toList();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().toMap().value("mediaItems").toList(), QVariantList{"42"});
    const QVariantList presets = d.value("configData").toMap().value("equalizerPresets").toList();
    // Of the two presets only the modifiable one is exported, even though the built-in one was
    // added first.
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets.first().toMap().value("name"), "Mine");
    EXPECT_TRUE(presets.first().toMap().contains("equalizerFilters"));
}

TEST(ConfigData, ListsAndLookups)
{
    Store store;
    auto config = store.insert<CVLConfigData>();
    for (const char *label : {"Intro", "", "Verse"}) {
        auto preset = store.context->insertNewObjectForEntityForName("CVLAudioMarkLabel");
        EXPECT_OK(preset->setValueForKey("label", QString::fromLatin1(label)));
        EXPECT_OK(config->addObjectForKey("audioMarkLabels", preset));
    }
    EXPECT_EQ(config->sortedAudioMarkLabelStringsArray(), (QStringList{"Intro", "Verse"}));
    // The indexes count the label records, not the filtered strings. The empty label is hidden
    // from the string list but still holds position 1, so "Verse" is at 2 here, although it is
    // second in the list above.
    EXPECT_OK(config->moveAudioMarkLabelsObjectsAtIndexes(pf::IndexSet{2}, 0));
    EXPECT_EQ(config->sortedAudioMarkLabelStringsArray(), (QStringList{"Verse", "Intro"}));

    auto tunes = CVLMediaPlaylist::createPlaylistOfType(2, "Tunes", nullptr, {}, store.context);
    auto music = CVLMediaPlaylist::createPlaylistOfType(2, "Music", nullptr, {}, store.context);
    EXPECT_OK(config->setTunes(tunes));
    EXPECT_OK(config->setITunesLists(music));
    auto withMarks = CVLMediaPlaylist::createPlaylistOfType(4, "With Marks", tunes, {}, store.context);
    auto artists = CVLMediaPlaylist::createPlaylistOfType(7, "Artists", music, {}, store.context);
    // Each lookup searches its own group by type and returns null when there is no match. Type 4
    // is found under Tunes but not under Music.
    EXPECT_EQ(config->mediaPlaylistAllTunesOfType(4), withMarks);
    EXPECT_EQ(config->mediaPlaylistAllTunesOfType(3), nullptr);
    EXPECT_EQ(config->mediaPlaylistITunesOfType(7), artists);
    EXPECT_EQ(config->mediaPlaylistITunesOfType(4), nullptr);
}

TEST(ConfigData, SongIDDomainRebuildKeepsMusicLibraryIDsFirst)
{
    struct Case {
        const char *what;
        QList<std::pair<qint64, int>> songs; // ID and song type, in library order
        QList<bool> keeps;
    };
    // Type 2 marks the music-library song. With a shared ID it keeps the number even when it comes
    // second; between two songs of other types, the earlier one keeps it. Each case has its own
    // IDs because the ID manager is shared between them.
    const Case cases[] = {
        {"the first of two other songs keeps a shared ID", {{555001, 1}, {555001, 4}}, {true, false}},
        {"a music-library song wins over an earlier other song", {{555002, 1}, {555002, 2}}, {false, true}},
        {"a song without ID gets one", {{0, 1}, {555003, 2}}, {false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto config = store.insert<CVLConfigData>();
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        for (const auto &[id, type] : c.songs) {
            auto s = song(store, config, id, type);
            if (id == 0) {
                // Replaces the 0 written by song() with a null value, which is what a song without
                // an ID holds.
                EXPECT_OK(s->setPrimitiveValueForKey("persistentID", QVariant()));
            }
            songs.append(s);
        }
        config->createPidCacheForMediaItemLocalData();
        QSet<qint64> ids;
        for (int i = 0; i < songs.size(); ++i) {
            const QVariant id = songs[i]->primitiveValueForKey("persistentID");
            EXPECT_TRUE(id.isValid());
            // For the song without an ID the table holds 0, so a false in keeps means that it
            // received a new, non-zero ID.
            EXPECT_EQ(id.toLongLong() == c.songs[i].first, c.keeps[i]) << i;
            ids.insert(id.toLongLong());
            EXPECT_TRUE(
                CVLPersistentIDManager::sharedPersistentIDManager()->persistentIDInUse(id, "CVLMediaItemLocalData"));
        }
        // A set drops duplicates, so equal sizes prove that no two songs share an ID after the
        // rebuild.
        EXPECT_EQ(ids.size(), songs.size());
    }
}
