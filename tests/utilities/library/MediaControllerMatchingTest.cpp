// Music-library matching: items by ID, a song's item found again by its
// description, an item's song, songs turned into an item's or a file's song;
// tempo and lyrics from the song's item or file.
#include "MusicLibraryFixture.h"

#include "CVLEAFRead.h"
#include "CVLIMediaQuery.h"
#include "CVLMediaController_Helpers.h"

#include <QFileInfo>

using namespace librarytest;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace songx = CVLMediaItemLocalData_Enhancements;

namespace {

// Adds one helper to the library fixture for tests that need a song with a copy of its own on
// disk. The tests set the library's items, resync so that the controller sees them, and then match
// in both directions: from song to item and from item to song.
class Matching : public MusicLibraryFixture {
protected:
    // A music-library song whose own copy lies at its import location inside
    // the program's folders, so that removing its cached files removes it.
    QString giveCachedCopy(const Song &song, const QString &name)
    {
        const QUrl source = QUrl::fromLocalFile(QDir(files->offlineDataDirectory()).filePath(name));
        QDir().mkpath(files->offlineDataDirectory());
        // Asks the file manager where an import of this source would go instead of building the
        // path here, so the file lies where the program itself looks for the copy it may remove.
        const QString path = files->outputURLFromAssetURL(source, false, QString()).toLocalFile();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
        // Closes the file before the path is given to the song, so the bytes are on disk by then.
        f.close();
        files::setCachedAudioDataURLAsPath(*song, path);
        return path;
    }
};

TEST_F(Matching, ItemsByPersistentIDInEitherReading)
{
    // 2^63 + 12 reads as -9223372036854775796 when signed. Songs store that form while items
    // report the unsigned one, so a lookup must accept both.
    const quint64 high = (quint64(1) << 63) + 12;
    library->setItems({libraryItem(5, "A", "B", "C", 100), libraryItem(high, "H", "B", "C", 100)});
    resync();
    struct Row {
        const char *what;
        QVariant id;
        quint64 expected; // 0: none
    } rows[] = {
        {"a small ID", qint64(5), 5},
        {"an ID above 2^63 in its unsigned reading", QVariant(quint64(high)), high},
        {"the same ID in its signed reading", QVariant(qint64(high)), high},
        {"an ID no item has", qint64(6), 0},
        {"no ID", QVariant(), 0},
    };
    // Starts empty and is passed along through the rows, so later lookups work with a query
    // already used for another ID. An ID left over in it would give the wrong item.
    std::shared_ptr<CVLIMediaQuery> reused;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto item = controller->mpMediaItemFromPersistentID(row.id);
        // A missing item is written as 0, which no item in this test has as its ID.
        EXPECT_EQ(item ? item->persistentID() : 0, row.expected);
        const auto again = controller->mpMediaItemFromPersistentID(row.id, reused);
        EXPECT_EQ(again ? again->persistentID() : 0, row.expected) << "through a reused query";
    }
}

TEST_F(Matching, ItemsFitADescriptionWithinOneAndAHalfSecondsInclusive)
{
    // Builds items straight from records, since the matching below takes its candidates as a list
    // and needs no library content.
    const auto item = [](quint64 id, const char *title, double duration) {
        return CVLMediaItem::itemWithRecord(libraryItem(id, title, "Al", "Ar", duration));
    };
    // Items answer their length in whole seconds.
    struct Row {
        const char *what;
        QList<CVLMediaController::MediaItem> items;
        double duration;
        quint64 expected;
        bool duplicates;
    } rows[] = {
        {"exactly 1.5 s longer fits", {item(1, "T", 102)}, 100.5, 1, false},
        {"exactly 1.5 s shorter fits", {item(1, "T", 99)}, 100.5, 1, false},
        {"1.51 s away does not", {item(1, "T", 102)}, 100.49, 0, false},
        {"the item's fraction of a second is dropped", {item(1, "T", 101.9)}, 99.5, 1, false},
        {"blanks around the item's title do not matter", {item(1, "  T ", 100)}, 100, 1, false},
        {"another title does not fit", {item(1, "U", 100)}, 100, 0, false},
        {"two fitting items give none", {item(1, "T", 100), item(2, "T", 100.2)}, 100, 0, true},
        {"one fitting among others", {item(1, "U", 100), item(2, "T", 99)}, 100, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Declared inside the loop so that the flag set by the row with two fitting items does not
        // reach the next row.
        bool duplicates = false;
        const auto chosen = controller->matchMpMediaItemFrom(row.items, QStringLiteral("T"), QStringLiteral("Al"),
                                                             QStringLiteral("Ar"), row.duration, &duplicates);
        EXPECT_EQ(chosen ? chosen->persistentID() : 0, row.expected);
        EXPECT_EQ(duplicates, row.duplicates);
    }
}

TEST_F(Matching, SongsForAnItemWithinOneAndAHalfSecondsExclusive)
{
    // Makes songs that differ only in duration, file extension and, where given, ID. An id of 0
    // leaves the song without one set here.
    const auto song = [this](double duration, const char *extension, qint64 id = 0) {
        Song s = newSong(QStringLiteral("T"), 2, QStringLiteral("Al"), QStringLiteral("Ar"), duration);
        EXPECT_TRUE(s->setValueForKey(Keys::assetURL, QStringLiteral("file:///m/x.%1").arg(extension)).ok());
        if (id) {
            EXPECT_TRUE(s->setValueForKey(Keys::persistentID, id).ok());
        }
        return s;
    };
    // All durations are measured against the 100 s passed below. This one is exactly 1.5 off and
    // is refused, whereas an item exactly 1.5 off its song is accepted in the test before.
    const Song exactlyOff = song(101.5, "m4a");
    // 0.2 s off but an mp3. The next song is 1.0 s off and an m4a, so asking for m4a picks the
    // farther one, and asking for no extension picks this one.
    const Song near = song(100.2, "mp3");
    const Song farther = song(101.0, "m4a");
    // 300 s too long and a wav, so nothing but its ID can make it the choice.
    const Song expected = song(400, "wav", 77);
    struct Row {
        const char *what;
        QList<Song> songs;
        QVariant expectedID;
        QString extension;
        Song chosen;
    } rows[] = {
        {"a song exactly 1.5 s away is not chosen", {exactlyOff}, QVariant(), "m4a", nullptr},
        {"the same extension wins over a closer song", {near, farther}, QVariant(), "m4a", farther},
        {"without an extension the closest wins", {farther, near}, QVariant(), QString(), near},
        {"the expected ID wins whatever its duration and extension",
         {near, expected, farther},
         qint64(77),
         "m4a",
         expected},
        {"the expected ID in its unsigned reading", {expected}, QVariant(quint64(77)), "m4a", expected},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(
            CVLMediaController::matchMildFromByExpectedPersistentID(row.songs, row.expectedID, 100, row.extension),
            row.chosen);
    }
}

TEST_F(Matching, ASongFindsItsItemAgainByDescription)
{
    library->setItems({libraryItem(900, "Song", "Album", "Artist", 180)});
    resync();
    // Title and album differ from the item's in case only, and the length is 0.4 s off, well
    // inside the limit. Case is the one thing that can prevent the match.
    const Song song = newSong(QStringLiteral("song"), 2, QStringLiteral("ALBUM"), QStringLiteral("Artist"), 180.4);
    // No item has ID 12, which forces the search by description.
    ASSERT_TRUE(song->setValueForKey(Keys::persistentID, qint64(12)).ok());
    // The query ignores case; the choice compares the texts exactly.
    EXPECT_EQ(controller->matchMpMediaItemForMild(song), nullptr);

    song->setTitle(QStringLiteral("Song"));
    song->setAlbumTitle(QStringLiteral("Album"));
    NotificationCount changed(songx::kMildChangedNotification);
    // Both flags start with the opposite of what is expected, so a call that leaves them unset
    // fails the checks.
    bool updated = false, duplicates = true;
    const auto item = controller->matchMpMediaItemForMild(song, &updated, &duplicates);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->persistentID(), 900u);
    EXPECT_TRUE(updated);
    EXPECT_FALSE(duplicates);
    // The match is written back: the song gives up 12 for the item's ID 900 and announces it once,
    // so the next search can go by ID.
    EXPECT_EQ(song->persistentID().toLongLong(), 900);
    EXPECT_EQ(changed.count, 1);

    // Now found by its ID: nothing changes.
    EXPECT_FALSE(controller->checkMildPersistentID(song));
    EXPECT_EQ(changed.count, 1);

    // A song of the user's own files has no item.
    ASSERT_TRUE(song->setValueForKey(Keys::mildType, qint64(1)).ok());
    EXPECT_EQ(controller->matchMpMediaItemForMild(song), nullptr);
}

TEST_F(Matching, DuplicatesRemoveTheCopyOnlyWhileTheLibraryAnswers)
{
    // Both items answer 100 s and carry the same texts, so both fit the song. Its ID, 3, belongs
    // to neither, so the search cannot be settled by ID.
    library->setItems({libraryItem(1, "T", "Al", "Ar", 100), libraryItem(2, "T", "Al", "Ar", 100.5)});
    resync();
    const Song song = newSong(QStringLiteral("T"), 2, QStringLiteral("Al"), QStringLiteral("Ar"), 100);
    ASSERT_TRUE(song->setValueForKey(Keys::persistentID, qint64(3)).ok());
    // The file whose presence shows whether the controller has removed the song's copy.
    const QString copy = giveCachedCopy(song, QStringLiteral("t.m4a"));

    // The music folder is not there (an unmounted disk): the copy is what lets the user play on.
    library->setAvailable(false);
    resync(); // the program syncs what the library then holds
    resync(); // the program syncs what the library then holds
    // The songs of the last good reading are kept, duplicates among them, but
    // while the library does not answer the copy is not removed for them.
    bool duplicates = false;
    // No item can be chosen, but with the library unavailable that must not cost the user the only
    // playable file.
    EXPECT_EQ(controller->matchMpMediaItemForMild(song, nullptr, &duplicates), nullptr);
    EXPECT_TRUE(QFileInfo::exists(copy));

    library->setAvailable(true);
    resync(); // the program syncs what the library then holds

    resync(); // the program syncs what the library then holds
    // The library answers again and both items still fit. Now the copy is removed, but the song
    // keeps ID 3, as nothing decides between 1 and 2.
    EXPECT_TRUE(controller->hasDuplicateMpMediaItemsForMild(song));
    EXPECT_FALSE(QFileInfo::exists(copy)) << "two fitting items: the copy goes";
    EXPECT_EQ(song->persistentID().toLongLong(), 3) << "the ID stays";
}

TEST_F(Matching, AnItemFindsItsSong)
{
    const quint64 high = (quint64(1) << 63) + 7;
    library->setItems({libraryItem(high, "T", "Al", "Ar", 100)});
    resync();
    const auto item = controller->mpMediaItemFromPersistentID(QVariant(quint64(high)));
    ASSERT_NE(item, nullptr);
    // Fits in title, album and exact length but has no artist. The next song is 1 s off with all
    // three texts equal, and it must be the one chosen.
    const Song other = newSong(QStringLiteral("T"), 2, QStringLiteral("Al"), QString(), 100);
    const Song song = newSong(QStringLiteral("T"), 2, QStringLiteral("Al"), QStringLiteral("Ar"), 101);
    EXPECT_EQ(controller->matchMildByTitleAlbumArtistForMPMediaItem(item, main()), song);
    // Stored as -9223372036854775801, the signed reading of 2^63 + 7. The other song must not have
    // received the ID as well.
    EXPECT_EQ(song->persistentID().toLongLong(), signedID(high)) << "the song keeps the signed reading";
    EXPECT_NE(other->persistentID().toLongLong(), signedID(high));

    // Found again, now by its ID.
    EXPECT_EQ(controller->matchOrCreateMildForMPMediaItem(item, false), song);
}

TEST_F(Matching, TurningASongIntoAnItemsSong)
{
    pf::MusicLibraryItem record = libraryItem(50, "New", "NAl", "NAr", 120);
    // Lyrics and tempo are put in the record on purpose: the checks below show that neither of
    // them reaches the song.
    record.lyrics = QStringLiteral("item words");
    record.beatsPerMinute = 96;
    library->setItems({record});
    resync();
    const auto item = controller->mpMediaItemFromPersistentID(qint64(50));
    ASSERT_NE(item, nullptr);

    struct Row {
        const char *what;
        // Left invalid, the song gets no loop end before the update.
        QVariant loopEnd;
        bool userEdited;
        double expectedLoopEnd;
        QString expectedLyrics;
    } rows[] = {
        // A synced item has no lyrics of its own: the song's are cleared.
        {"no loop end: the new duration", QVariant(), false, 120, QString()},
        {"a loop end past the new duration: the new duration", 150.0, false, 120, QString()},
        {"a loop end before it stays", 60.0, false, 60, QString()},
        {"lyrics the user edited stay", 60.0, true, 60, "mine"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as a file's song of 200 s, so a loop end of 150 is valid before the update and
        // lies past the end once the length is 120.
        const Song song = newSong(QStringLiteral("Old"), 1, QString(), QString(), 200);
        if (row.loopEnd.isValid()) {
            ASSERT_TRUE(song->setValueForKey(Keys::loopPositionB, row.loopEnd).ok());
        }
        ASSERT_TRUE(song->setValueForKey(Keys::lyrics, QStringLiteral("mine")).ok());
        // This flag decides about the lyrics: text the user edited is kept, other text is replaced
        // by the item's, which here means cleared.
        songx::setLyricsUserEditedAsBool(*song, row.userEdited);
        import::setImportStatus(*song, 7);

        // The counters are made after the song is prepared, so only notices sent by updateMild are
        // counted.
        NotificationCount changed(songx::kMildChangedNotification);
        NotificationCount libraryChanged(kCVLiPodLibraryChangedNotification);
        controller->updateMild(song, item, main(), true);
        EXPECT_EQ(song->title(), QStringLiteral("New"));
        EXPECT_EQ(song->albumTitle(), QStringLiteral("NAl"));
        EXPECT_EQ(song->artist(), QStringLiteral("NAr"));
        EXPECT_EQ(songx::mildTypeAsEnum(*song), 2u);
        EXPECT_DOUBLE_EQ(import::playbackDurationAsInterval(*song), 120);
        // The loop end is held to the new length: 150 becomes 120, 60 stays 60, and a missing one
        // becomes 120.
        EXPECT_DOUBLE_EQ(song->loopPositionB().toDouble(), row.expectedLoopEnd);
        EXPECT_EQ(song->lyrics(), row.expectedLyrics);
        EXPECT_NE(song->bpm().toFloat(), 96.0f) << "nor a tempo: the record's is not taken over";
        // Was set to 7 before the call. The song now stands for other audio, so it has to be
        // imported anew.
        EXPECT_EQ(import::importStatus(*song), 1u);
        EXPECT_EQ(song->persistentID().toLongLong(), 50);
        EXPECT_TRUE(config()->mediaItems().contains(song));
        EXPECT_GE(changed.count, 1);
        EXPECT_EQ(libraryChanged.count, 1);
    }

    // Created for the item: the same filling, without the library notice.
    NotificationCount libraryChanged(kCVLiPodLibraryChangedNotification);
    const Song created = controller->createMildForMPMediaItem(item, main());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->title(), QStringLiteral("New"));
    EXPECT_EQ(libraryChanged.count, 0);
}

TEST_F(Matching, TurningASongIntoAFilesSong)
{
    // The length goes through the playback engine's reader when one is installed.
    CVLMediaController::setFileLengthReader([](const QUrl &url, double rate, int channels) -> std::optional<qint64> {
        CVLEAFRead reader;
        // Any result other than 0 means the file could not be opened. An empty optional reports
        // that there is no length, which is different from a length of 0 frames.
        if (reader.openFileForRead(url, rate, channels) != 0)
            return std::nullopt;
        // Read while the file is still open, because the reader is closed before the value is
        // returned.
        const qint64 frames = reader.fileNumFrames();
        (void)reader.closeFile(); // the frames were read: a failed close does not change them
        return frames;
    });
    // The percent sign is part of the name on disk. Decoding the URL once gives back
    // Dropped%20Tune; decoding twice would turn it into a space.
    const QString path = writeM4A(QStringLiteral("Dropped%20Tune.m4a"));
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "linkToDragAndDropSongs on" : "linkToDragAndDropSongs off");
        // The setting decides what becomes of the dropped file. When on, the song uses the file
        // itself as its library file and only needs analysis (5). When off, the file is just the
        // source and the song waits for import (1).
        defaults->setBool(link, QStringLiteral("linkToDragAndDropSongs"));
        const Song song = newSong(QStringLiteral("Old"), 2, QStringLiteral("Al"), QStringLiteral("Ar"), 300);
        NotificationCount libraryChanged(kCVLiPodLibraryChangedNotification);
        controller->updateMild(song, QUrl::fromLocalFile(path), true);
        EXPECT_EQ(songx::mildTypeAsEnum(*song), 1u);
        EXPECT_EQ(files::assetURLasURL(*song), QUrl::fromLocalFile(path));
        // The file written by the fixture lasts about one second, and the old 300 s must not
        // survive. The margin allows for padding added by the encoder.
        EXPECT_NEAR(import::playbackDurationAsInterval(*song), 1.0, 0.05);
        if (link) {
            EXPECT_EQ(files::cachedAudioDataURLAsPath(*song), path);
            EXPECT_EQ(import::importStatus(*song), 5u);
        } else {
            EXPECT_TRUE(song->cachedAudioDataURL().isEmpty());
            EXPECT_EQ(import::importStatus(*song), 1u);
        }
        EXPECT_EQ(song->title(), QStringLiteral("Dropped%20Tune")) << "the file's name, decoded once";
        EXPECT_EQ(libraryChanged.count, 1);
    }
    // The reader is a static setting shared by all controllers, so it is removed before the test
    // ends. The next check then measures the same file without it.
    CVLMediaController::setFileLengthReader({});
    EXPECT_NEAR(controller->getFilePlaybackDurationAsInterval(QUrl::fromLocalFile(path)), 1.0, 0.05)
        << "the platform's decoder answers without the engine's reader";
    // A file that does not exist has length 0 rather than an error.
    EXPECT_EQ(controller->getFilePlaybackDurationAsInterval(QUrl::fromLocalFile(dir.filePath("none.m4a"))), 0.0);
}

// ---- tempo and lyrics ----

TEST_F(Matching, TempoFromTheFilesTags)
{
    const QString mp4 = writeM4A(QStringLiteral("t.m4a"));
    // The files with a tempo of 0 are separate from the one without a tempo tag: both must leave
    // the song alone, but they get there by different ways.
    const QString mp4Zero = writeM4A(QStringLiteral("z.m4a"));
    const QString mp4None = writeM4A(QStringLiteral("n.m4a"));
    const QString mp3 = writeMP3(QStringLiteral("t.mp3"));
    const QString mp3Zero = writeMP3(QStringLiteral("z.mp3"));
    tagMP4Tempo(mp4, 128);
    tagMP4Tempo(mp4Zero, 0);
    // The ID3 tempo is written as text and the MP4 tempo as a number, so the two formats need
    // separate reading.
    tagID3Tempo(mp3, "97");
    tagID3Tempo(mp3Zero, "0");
    struct Row {
        const char *what;
        QString path;
        bool loaded;
        float bpm;
    } rows[] = {
        {"the MP4 tempo atom", mp4, true, 128},
        {"the ID3 tempo frame", mp3, true, 97},
        {"an MP4 tempo of 0 leaves the song", mp4Zero, false, 55},
        {"an ID3 tempo of 0 leaves the song", mp3Zero, false, 55},
        {"no tempo tag", mp4None, false, 55},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song song = newSong(QStringLiteral("S"), 1);
        // Starts at 55, so an untouched song can be told from one that was set to 0.
        ASSERT_TRUE(song->setValueForKey(Keys::bpm, 55.0).ok());
        files::setAssetURLasURL(*song, QUrl::fromLocalFile(row.path));
        // The result says whether a tempo was stored, so it must agree with the value read on the
        // next line.
        EXPECT_EQ(controller->loadBPMFromFileForMild(song), row.loaded);
        EXPECT_FLOAT_EQ(song->bpm().toFloat(), row.bpm);
    }

    const auto tags = pf::readAudioFileTags(mp4);
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->mp4Tempo, 128.0);
    EXPECT_FALSE(tags->id3Tempo.has_value()) << "the reader keeps the two formats apart";
}

TEST_F(Matching, TempoFromTheItemDoesNotFallBackToTheFile)
{
    // The file behind the item holds 128. If that number turned up in the song, the controller
    // would have gone on to the file after the item gave no tempo.
    const QString mp4 = writeM4A(QStringLiteral("t.m4a"));
    tagMP4Tempo(mp4, 128);
    pf::MusicLibraryItem record = libraryItem(8, "S", "A", "B", 1, mp4);
    library->setItems({record});
    resync();
    const Song song = newSong(QStringLiteral("S"), 2, QStringLiteral("A"), QStringLiteral("B"), 1);
    ASSERT_TRUE(song->setValueForKey(Keys::persistentID, qint64(8)).ok());
    EXPECT_FALSE(controller->loadBPMFromFileForMild(song)) << "the item's tempo is 0";
    EXPECT_FALSE(song->bpm().isValid());

    // A tempo in the library's record changes nothing either, as the item made by the sync does
    // not carry it. The song's tempo stays unset, not 0.
    record.beatsPerMinute = 140;
    library->setItems({record});
    resync();
    EXPECT_FALSE(controller->loadBPMFromFileForMild(song)) << "a synced item's tempo stays empty";
    EXPECT_FALSE(song->bpm().isValid());
}

TEST_F(Matching, LyricsFromTheItemElseTheFile)
{
    const QString withLyrics = writeM4A(QStringLiteral("l.m4a"));
    const QString mp3 = writeMP3(QStringLiteral("l.mp3"));
    const QString bare = writeM4A(QStringLiteral("b.m4a"));
    pf::AudioFileTags tags;
    // The line break at the end is there to show that lyrics from a file are passed on untrimmed.
    tags.lyrics = QStringLiteral("file words\n");
    tagText(withLyrics, tags);
    tags.lyrics = QStringLiteral("mp3 words");
    tagText(mp3, tags);

    struct Row {
        const char *what;
        // Goes into the library's record. Whatever it holds, the expected text is the file's, or
        // nothing when the file has none.
        QString itemLyrics;
        QString file;
        QString expected;
    } rows[] = {
        {"lyrics in the library's record are not the item's: the file's", QStringLiteral("  sung \n"), withLyrics,
         QStringLiteral("file words\n")},
        {"blank item lyrics: the file's", QStringLiteral(" \n\t"), withLyrics, QStringLiteral("file words\n")},
        {"no item lyrics: an MP3's", QString(), mp3, QStringLiteral("mp3 words")},
        {"none anywhere", QStringLiteral(" "), bare, QString()},
    };
    // Raised for each row, so each song is tied to an item of its own and cannot meet one from the
    // row before.
    quint64 id = 20;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::MusicLibraryItem record = libraryItem(++id, "S", "A", "B", 1);
        record.lyrics = row.itemLyrics;
        library->setItems({record});
        resync();
        const Song song = newSong(QStringLiteral("S"), 2, QStringLiteral("A"), QStringLiteral("B"), 1);
        ASSERT_TRUE(song->setValueForKey(Keys::persistentID, qint64(id)).ok());
        // The song gets its file as library file only, so the lyrics have to be read from there.
        files::setCachedAudioDataURLAsPath(*song, row.file);
        EXPECT_EQ(controller->lyricsFromFileForMild(song), row.expected);
        EXPECT_EQ(song->lyrics(), QString()) << "reading changes nothing";

        // Gives the song old text marked as edited by the user. A reload is an explicit request,
        // so it replaces even that text and takes the mark away.
        ASSERT_TRUE(song->setValueForKey(Keys::lyrics, QStringLiteral("old")).ok());
        songx::setLyricsUserEditedAsBool(*song, true);
        controller->reloadLyricsFromFileForMild(song);
        // In the last row neither item nor file has lyrics, and the old text must go instead of
        // staying behind.
        EXPECT_EQ(song->lyrics(), row.expected) << "a reload stores them, clearing them when there are none";
        EXPECT_FALSE(songx::lyricsUserEditedAsBool(*song));
        // The next row creates a song with the same title, album and artist, so this one is
        // removed first.
        main()->deleteObject(song);
    }
}

} // namespace
