// The song record: titles and section letters, the persistent ID and its
// notification, Segue bit sets, marks and the "All Tunes with Marks" list, the
// repairs made on loading, creation, source type and last access.
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "SongRecordFixture.h"
#include "TestSupport.h"

#include <QTimeZone>

using namespace songrecord;
namespace E = CVLMediaItemLocalData_Enhancements;

namespace {

// Title and identifier are UTF-8. A null title becomes a null QString, which is tested apart from
// an empty one.
struct SectionCase {
    const char *title;
    const char *locale;
    const char *identifier;
};

class SectionIdentifier : public testing::TestWithParam<SectionCase> {};

TEST_P(SectionIdentifier, FirstLetterUpperCasedAndFolded)
{
    const SectionCase &c = GetParam();
    const QString title = c.title ? QString::fromUtf8(c.title) : QString();
    EXPECT_EQ(E::sectionIdentifierFromTitle(title, QLocale(QString::fromLatin1(c.locale))),
              QString::fromUtf8(c.identifier));
}

// A missing or empty title gives "?", while a title that begins with a digit, punctuation or white
// space gives "#". Letters are upper-cased and lose their accents: "öl" gives O even in Swedish,
// and "ß" becomes "SS", hence S. Turkish "i" upper-cases to a dotted İ and folds to I. Letters of
// other scripts, such as Ω and 日, stay as they are. The cases with combining marks check that a
// decomposed accent folds like a composed one.
INSTANTIATE_TEST_SUITE_P(
    Titles, SectionIdentifier,
    testing::Values(SectionCase{nullptr, "en", "?"}, SectionCase{"", "en", "?"}, SectionCase{"Öl", "de", "O"},
                    SectionCase{"öl", "sv", "O"}, SectionCase{"élan", "fr", "E"}, SectionCase{"apple", "en", "A"},
                    SectionCase{"ßtraße", "de", "S"}, SectionCase{"istanbul", "tr", "I"},
                    SectionCase{"Ωmega", "el", "Ω"}, SectionCase{"日本", "ja", "日"}, SectionCase{"9 Lives", "en", "#"},
                    SectionCase{"(Intro)", "en", "#"}, SectionCase{" Space", "en", "#"}, SectionCase{"...", "en", "#"},
                    SectionCase{"i", "tr", "I"}, SectionCase{"iz", "tr", "I"}, SectionCase{"i\u0307x", "lt", "I"},
                    SectionCase{"e\u0301clair", "fr", "E"}, SectionCase{"z", "en", "Z"}, SectionCase{"\t", "en", "#"}));

struct AlbumArtistCase {
    const char *album;
    const char *artist;
    const char *result; // null: no value
};

// SongStore is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AlbumArtistTitle : public SongStore, public testing::WithParamInterface<AlbumArtistCase> {};

TEST_P(AlbumArtistTitle, JoinsTrimmedTexts)
{
    const AlbumArtistCase &c = GetParam();
    auto song = newSong();
    run([&] {
        song->setAlbumTitle(c.album ? QString::fromUtf8(c.album) : QString());
        song->setArtist(c.artist ? QString::fromUtf8(c.artist) : QString());
        // The raw variant is kept because validity matters: with no text on either side the
        // attribute must have no value, not an empty string.
        const QVariant stored = value(song, "albumArtistTitle");
        if (c.result)
            EXPECT_EQ(stored.toString(), QString::fromUtf8(c.result));
        else
            EXPECT_FALSE(stored.isValid());
    });
}

// Blank texts count as missing after trimming, so " " with "Band" gives "Band" without a
// separator, and a tab with a space gives no value.
INSTANTIATE_TEST_SUITE_P(
    Texts, AlbumArtistTitle,
    testing::Values(AlbumArtistCase{" ", "Band", "Band"}, AlbumArtistCase{"Live", "Band", "Live - Band"},
                    AlbumArtistCase{" Live\n", " Band ", "Live - Band"}, AlbumArtistCase{"Live", nullptr, "Live"},
                    AlbumArtistCase{nullptr, nullptr, nullptr}, AlbumArtistCase{"\t", " ", nullptr}));

} // namespace

TEST_F(SongStore, TitlesKeepTheirSectionLetters)
{
    auto song = newSong();
    run([&] {
        // A null title is stored as a valid empty string, but itemTitle still reports it as null,
        // and its section is "?".
        song->setTitle(QString());
        EXPECT_EQ(value(song, "title").toString(), QString(""));
        EXPECT_TRUE(value(song, "title").isValid());
        EXPECT_EQ(value(song, "sectionIdentifier").toString(), "?");
        EXPECT_TRUE(E::itemTitle(*song).isNull());
        song->setTitle(QStringLiteral("Öl auf Leinwand"));
        EXPECT_EQ(value(song, "sectionIdentifier").toString(), "O");
        // Album and artist titles keep section letters under their own keys, by the same rule as
        // the title: "élan" gives E and "3 Doors" gives "#".
        song->setAlbumTitle(QStringLiteral("élan"));
        song->setArtist(QStringLiteral("3 Doors"));
        EXPECT_EQ(value(song, "albumTitleSectionId").toString(), "E");
        EXPECT_EQ(value(song, "artistSectionId").toString(), "#");
    });
}

TEST_F(SongStore, PersistentIDChangeIsPostedBeforeAndAfter)
{
    NotificationLog log(E::kPersistentIDChangeNotification);
    auto song = newSong();
    run([&] {
        // The song has no ID yet, so there is no old value to report and nothing is posted.
        song->setPersistentID(5);
        EXPECT_TRUE(log.posts().isEmpty()) << "a first ID is no change";
        // Going from 5 to 7 posts twice, first with the prior flag set and then without it. Both
        // posts carry the old and the new ID, so an observer can prepare for the change and then
        // follow it.
        song->setPersistentID(7);
        const QList<QVariantMap> posts = log.posts();
        ASSERT_EQ(posts.size(), 2);
        EXPECT_TRUE(posts[0].value(pf::kKeyValueChangeNotificationIsPriorKey).toBool());
        EXPECT_FALSE(posts[1].value(pf::kKeyValueChangeNotificationIsPriorKey).toBool());
        for (const QVariantMap &post : posts) {
            EXPECT_EQ(post.value(pf::kKeyValueChangeOldKey).toLongLong(), 5);
            EXPECT_EQ(post.value(pf::kKeyValueChangeNewKey).toLongLong(), 7);
        }
        // The replaced ID goes back to the registry exactly once.
        EXPECT_EQ(registry->given, QList<qint64>{5});
    });

    struct Case {
        QVariant id;
        qint64 stored;
    };
    // None of these changes the stored 7: the same ID, zero and no value at all.
    for (const Case &c : {Case{7, 7}, Case{0, 7}, Case{QVariant(), 7}}) {
        run([&] {
            SCOPED_TRACE(c.id.isValid() ? c.id.toString().toStdString() : "no ID"); // on the context's thread
            int announced = 0;
            // Counts key-value announcements, which are separate from the posted notifications
            // that the log collects.
            struct Counter : pf::Object {
                int *count;
                void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
                {
                    ++*count;
                }
            };
            // The song is given a raw pointer, so the counter must live until removeObserver; both
            // calls stay inside this block.
            auto counter = std::make_shared<Counter>();
            counter->count = &announced;
            EXPECT_OK(song->addObserver(counter.get(), QStringLiteral("persistentID")));
            song->setPersistentID(c.id);
            song->removeObserver(counter.get(), QStringLiteral("persistentID"));
            EXPECT_EQ(value(song, "persistentID").toLongLong(), c.stored);
            // An invalid variant converts to 0, so both zero and no ID fall on the side that
            // expects one announcement, while setting 7 again expects none.
            EXPECT_EQ(announced, c.id.toLongLong() == 7 ? 0 : 1) << "removing the ID is announced and refused";
        });
    }
    // The refused removals and the repeated ID add no posts to the two from the change from 5 to
    // 7.
    EXPECT_EQ(log.posts().size(), 2);
}

TEST_F(SongStore, DeletedSongGivesItsIDBack)
{
    auto song = newSong();
    run([&] {
        // The ID comes from the registry here, unlike in the tests that set one directly.
        E::getUniquePersistentID(*song);
        // The ID is read before the song is deleted, since it is needed for the check after the
        // save.
        const qint64 id = value(song, "persistentID").toLongLong();
        EXPECT_NE(id, 0);
        context->deleteObject(song);
        ASSERT_TRUE(context->save().ok());
        EXPECT_TRUE(registry->given.contains(id));
    });
}

TEST_F(SongStore, SegueBitSetsWriteOnlyTheirChangedMirrors)
{
    auto song = newSong();
    run([&] {
        // Bit 1 mirrors to tempo, bit 2 to pitch and bit 4 to file pan, so 3 turns on tempo and
        // pitch.
        E::setSegueUserParamFlagsAsBits(*song, 3);
        set(song, "segueUserParamPitch", QVariant()); // a mirror left alone keeps what it holds
        // Going from 3 to 6 changes bits 3 ^ 6 = 5, that is tempo and file pan. Pitch is set in
        // both values, so its mirror is not written and keeps the missing value planted above;
        // rewriting every mirror would make it valid again.
        E::setSegueUserParamFlagsAsBits(*song, 6);
        EXPECT_FALSE(value(song, "segueUserParamTempo").toBool());
        EXPECT_TRUE(value(song, "segueUserParamFilePan").toBool());
        EXPECT_FALSE(value(song, "segueUserParamPitch").isValid());

        // One mirror's setter changes its bit and so the bit set.
        EXPECT_OK(song->setValueForKey(QStringLiteral("segueChangedParamLineGain"), true));
        // Line gain is the sixth bit, 1 << 5 = 32, and no other bit is set.
        EXPECT_EQ(E::segueChangedParamFlagsAsBits(*song), 32u);
        EXPECT_OK(song->setValueForKey(QStringLiteral("segueChangedParamLineGain"), false));
        EXPECT_EQ(E::segueChangedParamFlagsAsBits(*song), 0u);
        EXPECT_FALSE(value(song, "segueChangedParamLineGain").toBool());
    });
}

TEST_F(SongStore, MarksFormAChainAndKeepTheSongInTheMarksList)
{
    std::shared_ptr<CVLMediaItemLocalData> song = newSong();
    pf::ManagedObjectRef config, list;
    QList<pf::ManagedObjectRef> marks;
    run([&] {
        // The configuration points to the tunes playlist, and the marks list is a child of that
        // playlist. The song joins the configuration before it has marks, so the list must still
        // be empty.
        config = context->insertNewObjectForEntityForName(CVLConfigData::kEntityName);
        auto tunes = context->insertNewObjectForEntityForName(CVLMediaPlaylist::kEntityName);
        list = context->insertNewObjectForEntityForName(CVLMediaPlaylist::kEntityName);
        set(tunes, "playlistType", 2);
        set(list, "playlistType", 4);
        EXPECT_OK(list->setObjectForKey(QStringLiteral("parent"), tunes));
        EXPECT_OK(config->setObjectForKey(QStringLiteral("tunes"), tunes));
        EXPECT_OK(song->setConfigData(std::static_pointer_cast<CVLConfigData>(config)));
        EXPECT_TRUE(list->objectsForKey(QStringLiteral("mediaItems")).isEmpty());

        // Times are added out of order so that insertion order cannot pass for time order:
        // marks[1] is at 10, marks[2] at 20 and marks[0] at 30.
        for (double time : {30.0, 10.0, 20.0}) {
            auto mark = std::dynamic_pointer_cast<CVLAudioMark>(
                context->insertNewObjectForEntityForName(CVLAudioMark::kEntityName));
            set(mark, "time", time);
            set(mark, "audioMarkType", 2);
            EXPECT_TRUE(song->addAudioMarkObject(mark).ok());
            marks.append(mark);
        }
        EXPECT_EQ(E::audioMarkCount(*song), 3u);
        // Three marks still put the song in the list just once.
        EXPECT_EQ(list->objectsForKey(QStringLiteral("mediaItems")).size(), 1);

        for (bool ascending : {true, false}) {
            SCOPED_TRACE(ascending ? "ascending" : "descending");
            // The direction affects the returned array alone. The stored index, counted from 1,
            // and the links to the previous and next mark follow ascending time in both passes.
            const QList<pf::ManagedObjectRef> sorted = E::sortedAudioMarkArrayAscending(*song, ascending);
            const QList<pf::ManagedObjectRef> byTime{marks[1], marks[2], marks[0]};
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(testing::Message() << "mark " << i + 1 << " by time");
                const pf::ManagedObjectRef &m = byTime[i];
                EXPECT_EQ(value(m, "sortedIndex").toLongLong(), i + 1);
                // The ends of the chain are null: the mark at 10 has no previous mark and the mark
                // at 30 has no next one.
                EXPECT_EQ(m->objectForKey(QStringLiteral("previousAudioMark")), i > 0 ? byTime[i - 1] : nullptr);
                EXPECT_EQ(m->objectForKey(QStringLiteral("nextAudioMark")), i < 2 ? byTime[i + 1] : nullptr);
            }
            EXPECT_EQ(sorted.first(), ascending ? byTime.first() : byTime.last());
        }

        // Being the current item is a second reason to be in the list, so removing the last mark
        // does not take the song out until the flag is cleared.
        E::setIsCurrentItem(*song, true);
        for (const pf::ManagedObjectRef &mark : marks)
            EXPECT_TRUE(song->removeAudioMarkObject(std::static_pointer_cast<CVLAudioMark>(mark)).ok());
        EXPECT_EQ(E::audioMarkCount(*song), 0u);
        EXPECT_EQ(list->objectsForKey(QStringLiteral("mediaItems")).size(), 1) << "the current song stays";
        E::setIsCurrentItem(*song, false);
        EXPECT_TRUE(list->objectsForKey(QStringLiteral("mediaItems")).isEmpty());

        // Leaving the configuration leaves the list and clears the import state.
        E::setIsCurrentItem(*song, true);
        EXPECT_EQ(list->objectsForKey(QStringLiteral("mediaItems")).size(), 1);
        // Leaving the configuration outweighs the current-item flag, which is still set here.
        EXPECT_OK(song->setConfigData(nullptr));
        EXPECT_TRUE(list->objectsForKey(QStringLiteral("mediaItems")).isEmpty());
        EXPECT_EQ(CVLMediaItemLocalData_Import::importStatus(*song), 0u);
    });
}

TEST_F(SongStore, CreationMakesEqualizersAndParametersAndLoadingMakesEffectChains)
{
    auto song = newSong();
    run([&] {
        for (const char *key : {"playbackEQ", "lineEQ"}) {
            SCOPED_TRACE(key);
            const pf::ManagedObjectRef eq = song->objectForKey(QString::fromLatin1(key));
            // EXPECT does not stop the test, so the check below guards against a null equalizer
            // before reading it.
            EXPECT_TRUE(eq);
            if (eq) {
                EXPECT_TRUE(value(eq, "bypass").toBool());
            }
        }
        EXPECT_TRUE(song->playbackParams());
        EXPECT_TRUE(song->segueParams());
        EXPECT_TRUE(song->dateAdded().isValid());
        EXPECT_FALSE(song->lastAccessedDate().isValid()) << "not played yet";
        // Effect chains are not made at creation; they appear when the song is loaded from the
        // store, as the second half shows.
        EXPECT_FALSE(song->mediaEffects());
        EXPECT_FALSE(value(song, "persistentID").isValid());
        // A new song has no ID, and reload finds songs by ID, so one is set before saving.
        song->setPersistentID(42);
    });
    save(context);
    auto fresh = open();
    auto loaded = reload(fresh, 42);
    loaded->managedObjectContext()->performAndWait([&] {
        EXPECT_TRUE(loaded->mediaEffects());
        EXPECT_TRUE(loaded->inputEffects());
    });
}

TEST_F(SongStore, LoadingRepairsRangeLoopAndDerivedValues)
{
    struct Case {
        // An invalid QVariant stands for an attribute without a value.
        QVariant duration, start, end;
        double wantStart;
        QVariant wantEnd;
    };
    // The end is settled before the start. In the second case the end drops from 400 to 300; the
    // start of 350 then lies beyond it and goes to 0, not to the end.
    const QList<Case> cases{
        {300.0, 0.0, 400.0, 0.0, 300.0},            // end beyond the duration
        {300.0, 350.0, 400.0, 0.0, 300.0},          // and the start beyond the new end
        {300.0, 100.0, 200.0, 100.0, 200.0},        // a sound range stays
        {300.0, -5.0, QVariant(), 0.0, 300.0},      // no end, negative start
        {QVariant(), 10.0, 100.0, 0.0, QVariant()}, // no duration: no end either
    };
    qint64 id = 1;
    for (const Case &c : cases) {
        auto song = newSong();
        // The values are written directly, so they reach the file unrepaired. IDs 1 to 5 tie each
        // saved song to its case.
        run([&] {
            song->setPersistentID(id);
            set(song, "playbackDuration", c.duration);
            set(song, "playbackStartTime", c.start);
            set(song, "playbackEndTime", c.end);
        });
        ++id;
    }
    // Loop, delay, Segue and derived values on one more song.
    auto other = newSong();
    // Loop type 7 is out of range, and the bit set 63 has all six bits on while Segue is not
    // enabled. The titles are written past their setters, so their derived values are missing
    // until the song is loaded.
    run([&] {
        other->setPersistentID(100);
        set(other, "loopDelayEnabled", true);
        set(other, "loopType", 7);
        set(other, "segueUserParamFlags", 63);
        set(other, "segueUserParamTempo", true);
        set(other, "segueChangedParamPitch", true);
        set(other, "loopTrainerStartTempo", -50.0f);
        set(other, "loopTrainerNumLoops", 11);
        set(other, "loopTrainerRepeatStepAsNumber", 3);
        set(other, "title", QStringLiteral("élan"));
        set(other, "albumTitle", QStringLiteral("Live"));
        set(other, "artist", QStringLiteral("Band"));
    });
    save(context);

    // The repairs are looked for in a new context, because the first one still holds the songs as
    // they were planted.
    auto fresh = open();
    id = 1;
    for (const Case &c : cases) {
        auto song = reload(fresh, id++);
        fresh->performAndWait([&] {
            EXPECT_DOUBLE_EQ(value(song, "playbackStartTime").toDouble(), c.wantStart) << id;
            // Validity is compared first, since a missing value would convert to 0.0 and could
            // pass for a real time.
            EXPECT_EQ(value(song, "playbackEndTime").isValid(), c.wantEnd.isValid()) << id;
            if (c.wantEnd.isValid()) {
                EXPECT_DOUBLE_EQ(value(song, "playbackEndTime").toDouble(), c.wantEnd.toDouble()) << id;
            }
        });
    }
    auto song = reload(fresh, 100);
    fresh->performAndWait([&] {
        // A delay that was enabled without a type becomes type 2, and the out-of-range loop type
        // becomes 1.
        EXPECT_EQ(value(song, "loopDelayType").toLongLong(), 2);
        EXPECT_EQ(value(song, "loopType").toLongLong(), 1);
        // The mirrors written as true are cleared although the bit set 63 was stored: the bits
        // count only while Segue is on.
        for (const char *key : {"segueUserParamTempo", "segueUserParamPitch", "segueChangedParamPitch"})
            EXPECT_FALSE(value(song, key).toBool()) << key << ": Segue is off";
        // The end tempo is not set here and counts as 0, so eleven loops from -50 give 50 / 10 =
        // 5, and 11 * 3 = 33 repetitions.
        EXPECT_FLOAT_EQ(value(song, "loopTrainerTempoIncrementAsNumber").toFloat(), 5.0f);
        EXPECT_EQ(value(song, "loopTrainerRepetitionsAsNumber").toLongLong(), 33);
        EXPECT_EQ(value(song, "sectionIdentifier").toString(), "E");
        EXPECT_EQ(value(song, "albumArtistTitle").toString(), "Live - Band");
    });
}

TEST_F(SongStore, SegueMirrorsFollowTheBitSetsOnLoadingWhileSegueIsOn)
{
    auto song = newSong();
    run([&] {
        // Bits and mirrors are left disagreeing on purpose. On loading, 5 = 1 + 4 must turn on
        // tempo and file pan but not pitch, and 2 must turn on the changed pitch alone.
        song->setPersistentID(9);
        set(song, "segueEnabled", true);
        set(song, "segueUserParamFlags", 5);
        set(song, "segueChangedParamFlags", 2);
    });
    save(context);
    auto fresh = open();
    auto loaded = reload(fresh, 9);
    loaded->managedObjectContext()->performAndWait([&] {
        EXPECT_TRUE(value(loaded, "segueUserParamTempo").toBool());
        EXPECT_FALSE(value(loaded, "segueUserParamPitch").toBool());
        EXPECT_TRUE(value(loaded, "segueUserParamFilePan").toBool());
        EXPECT_TRUE(value(loaded, "segueChangedParamPitch").toBool());
        EXPECT_FALSE(value(loaded, "segueChangedParamTempo").toBool());
    });
}

TEST_F(SongStore, SourceTypeFromUndefined)
{
    struct Case {
        const char *asset;
        const char *album;
        const char *artist;
        unsigned type;
    };
    // The album and artist pair decides first: with another artist, or with nothing set, the type
    // is 1. With the matching pair, the URL scheme separates a file, type 3, from an ipod-library
    // item, type 2.
    for (const Case &c : {Case{"file:///tmp/a.mp3", "Recordings", "Practyx", 3},
                          Case{"ipod-library://item/item.mp3?id=1", "Recordings", "Practyx", 2},
                          Case{"file:///tmp/a.mp3", "Recordings", "Band", 1}, Case{nullptr, nullptr, nullptr, 1}}) {
        auto song = newSong();
        run([&] {
            SCOPED_TRACE(testing::Message()
                         << (c.asset ? c.asset : "no asset") << ", " << (c.album ? c.album : "no album") << ", "
                         << (c.artist ? c.artist : "no artist"));
            if (c.asset)
                set(song, "assetURL", QString::fromLatin1(c.asset));
            if (c.album) {
                song->setAlbumTitle(QString::fromLatin1(c.album));
            }
            if (c.artist) {
                song->setArtist(QString::fromLatin1(c.artist));
            }
            E::setupMildTypeFromUndefined(*song);
            EXPECT_EQ(E::mildTypeAsEnum(*song), c.type) << (c.asset ? c.asset : "none");
            // Type 6 differs from the result of each case, so a second derivation that ignored the
            // existing type would show.
            E::setMildTypeAsEnum(*song, 6);
            E::setupMildTypeFromUndefined(*song);
            EXPECT_EQ(E::mildTypeAsString(*song), "DragAndDrop") << "only an undefined type is derived";
        });
    }
    // Type 7 has an icon; the number after it gets an empty name rather than a failure.
    EXPECT_EQ(E::iconNameForMILDType(7), "icn-clipboard");
    EXPECT_TRUE(E::iconNameForMILDType(8).isEmpty());
}

TEST_F(SongStore, LastAccessedDayCountsWholeHours)
{
    auto song = newSong();
    run([&] {
        // Hours are counted from the start of 2001 in UTC, so midnight on 2 January is 24. Despite
        // the key's name, the stored number is not a count of days.
        song->setLastAccessedDate(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
        E::setLastAccessedDayFromLastAccessedDate(*song);
        EXPECT_EQ(value(song, "lastAccessedDay").toLongLong(), 24);
        set(song, "lastAccessedDay", QVariant());
        // The missing number is derived again from the date that is still there.
        E::addMissingLastAccessedDates(*song);
        EXPECT_EQ(value(song, "lastAccessedDay").toLongLong(), 24);
        // A song that never played stays without a date.
        song->setLastAccessedDate(QDateTime());
        set(song, "lastAccessedDay", QVariant());
        // With neither a date nor a number there is nothing to derive from, and no current time is
        // filled in.
        E::addMissingLastAccessedDates(*song);
        EXPECT_FALSE(song->lastAccessedDate().isValid());
        EXPECT_FALSE(value(song, "lastAccessedDay").isValid());
    });
}

TEST_F(SongStore, LyricsOfMusicLibrarySongsFollowTheLibrary)
{
    auto song = newSong();
    registry->libraryLyrics = QStringLiteral("la la");
    run([&] {
        // The added white space must not count as an edit: trimmed, the text equals the library's
        // "la la".
        song->setLyrics(QStringLiteral(" la la\n"));
        E::updateLyricsFromPXConfig(*song);
        EXPECT_FALSE(value(song, "lyricsUserEdited").isValid()) << "not a music-library song";
        E::setMildTypeAsEnum(*song, E::MildTypeITunes);
        E::updateLyricsFromPXConfig(*song);
        // An unedited text stores an explicit 0, unlike the missing value a song from elsewhere
        // keeps.
        EXPECT_EQ(value(song, "lyricsUserEdited").toLongLong(), 0);
        song->setLyrics(QStringLiteral("mine"));
        E::updateLyricsFromPXConfig(*song);
        EXPECT_TRUE(E::lyricsUserEditedAsBool(*song));
        // Syncing respects the edited flag, so "mine" survives here; once the flag is cleared
        // below, the same call takes the library text.
        E::syncLyricsWithiTunes(*song);
        EXPECT_EQ(song->lyrics(), "mine") << "edited lyrics stay";
        E::setLyricsUserEditedAsBool(*song, false);
        E::syncLyricsWithiTunes(*song);
        EXPECT_EQ(song->lyrics(), "la la");
    });
}

TEST_F(SongStore, SwitchingSegueOnRecordsAUsageEvent)
{
    QStringList events;
    // The recorder holds a reference to the local list, so it must be removed before the list goes
    // out of scope.
    E::setUsageEventRecorder([&](const QString &name, const QVariantMap &value) {
        EXPECT_TRUE(value.isEmpty());
        events.append(name);
    });
    auto song = newSong();
    run([&] {
        // An event is recorded when Segue goes from off to on. The repeated true and the switch to
        // off add none, so the four calls yield two events.
        E::setSegue(*song, true);
        E::setSegue(*song, true);
        E::setSegue(*song, false);
        EXPECT_FALSE(E::segue(*song));
        E::setSegue(*song, true);
    });
    E::setUsageEventRecorder(nullptr);
    EXPECT_EQ(events, QStringList({QStringLiteral("segue.enabled"), QStringLiteral("segue.enabled")}));
}

TEST_F(SongStore, InterfaceKeyFollowsTheShownAttributes)
{
    // Collects the announced keys, so several changes to one observed key remain countable.
    struct Counter : pf::Object {
        QStringList seen;
        void observeValueForKeyPath(const QString &key, pf::Object *, const QVariantMap &, void *) override
        {
            seen.append(key);
        }
    };
    auto counter = std::make_shared<Counter>();
    auto song = newSong();
    run([&] {
        EXPECT_OK(song->addObserver(counter.get(), QStringLiteral("uiKVOs")));
        song->setTitle(QStringLiteral("A"));
        song->setNotes(QStringLiteral("n"));
        song->setPersistentID(4);
        song->setBpm(100.0f); // not shown in the lists
        // This is the fourth shown change after title, notes and ID; the bpm set before it must
        // not announce the interface key, which leaves four in total.
        E::updateAudioMarkCount(*song, 2);
        song->removeObserver(counter.get(), QStringLiteral("uiKVOs"));
    });
    EXPECT_EQ(counter->seen.size(), 4);
}

TEST_F(SongStore, UserPlaylistsAndTheBridgesView)
{
    auto song = newSong();
    NotificationLog changed(E::kMildChangedNotification);
    run([&] {
        EXPECT_TRUE(E::practyxPlaylistsForItem(*song).isEmpty());
        // Two playlists of type 0 and one of type 4 hold the song; the type 4 playlist is not
        // counted as a user playlist.
        for (int type : {0, 4, 0}) {
            auto playlist = context->insertNewObjectForEntityForName(CVLMediaPlaylist::kEntityName);
            set(playlist, "playlistType", type);
            EXPECT_OK(playlist->addObjectForKey(QStringLiteral("mediaItems"), song));
        }
        EXPECT_EQ(E::practyxPlaylistsForItem(*song).size(), 2);

        auto config = context->insertNewObjectForEntityForName(CVLConfigData::kEntityName);
        // The configuration is set by key, with the record wrapped as an object reference, instead
        // of through the typed setter.
        EXPECT_OK(song->setValueForKey(QStringLiteral("configData"), QVariant::fromValue<pf::ObjectRef>(config)));
        CVLMediaItemLocalData_Import::setImportStatus(*song, 7);
        // A reference to the same song through its CVLIMILD base, so it sees later writes without
        // being fetched again.
        const CVLIMILD &bridgeView = *song;
        EXPECT_EQ(bridgeView.importStatus().toInt(), 7);
        set(song, "importStatusNumber", 12);
        // The planted 12 is not a status the bridge passes on, so it reads as 0, while 7 came
        // through unchanged.
        EXPECT_EQ(bridgeView.importStatus().toInt(), 0);

        E::postMildChangedNotification(*song);
    });
    ASSERT_EQ(changed.posts().size(), 1);
    // The notification carries the song itself as the new value, so an observer needs no lookup by
    // ID.
    EXPECT_EQ(changed.posts().first().value(pf::kKeyValueChangeNewKey).value<pf::ObjectRef>(), song);
}

// Loading writes repairs and derived values into the record. For a song that needs none, those
// writes must not mark it as changed, or merely opening a store would leave something to save.
TEST_F(SongStore, LoadingASoundSongLeavesNothingToSave)
{
    auto song = newSong();
    run([&] {
        song->setPersistentID(61);
        song->setTitle(QStringLiteral("Sound"));
        song->setAlbumTitle(QStringLiteral("Live"));
        song->setArtist(QStringLiteral("Band"));
        // The range is sound from the start, with the end equal to the duration, so loading has
        // nothing to cut back.
        CVLMediaItemLocalData_Loop::setPlaybackDuration(*song, 300.0);
        CVLMediaItemLocalData_Loop::setPlaybackEndTime(*song, 300.0);
        CVLMediaItemLocalData_Loop::setPlaybackStartTime(*song, 0.0);
        CVLMediaItemLocalData_Loop::setLoopTrainerNumLoopsAsInt(*song, 10);
        CVLMediaItemLocalData_Loop::setLoopDelayType(*song, 0);
        CVLMediaItemLocalData_Loop::setLoopTypeAsEnum(*song, 1);
        E::setSegueUserParamFlagsAsBits(*song, 0);
        E::setSegueChangedParamFlagsAsBits(*song, 0);
        // Loading would otherwise create these two chains and so change the song.
        for (const char *key : {"inputEffects", "mediaEffects"})
            EXPECT_OK(song->setObjectForKey(QString::fromLatin1(key), context->insertNewObjectForEntityForName(
                                                                          QStringLiteral("CVLModelEffectList"))));
    });
    save(context);
    auto fresh = open();
    auto loaded = reload(fresh, 61); // the first load may add the mirrors of a Segue that is off
    // Saving the first load puts whatever it added into the file, so the second load starts from a
    // settled record.
    save(fresh);
    auto again = open();
    auto reloaded = reload(again, 61);
    // On failure the message lists the changed keys, which names the derivation that wrote
    // needlessly.
    again->performAndWait(
        [&] { EXPECT_FALSE(reloaded->hasChanges()) << reloaded->changedKeys().values().join(u',').toStdString(); });
}

TEST_F(SongStore, ExportNameCountsSeparationOnlyWhereThePlatformOffersIt)
{
    auto song = newSong();
    run([&] {
        song->setTitle(QStringLiteral("Intro"));
        // Bypass off means separation is on, and it is the one processing step that shows in the
        // name.
        EXPECT_OK(song->playbackParams()->setValueForKey(QStringLiteral("stereoSeparationBypass"), false));
        // The name for unprocessed audio is the bare title even though separation is on.
        EXPECT_EQ(CVLMediaItemLocalData_Files::fileNameForExportBypassProcessingIncludeDate(*song, false), "Intro");
        EXPECT_EQ(CVLMediaItemLocalData_Files::fileNameForExportLoopEnabled(*song, false, false, 0, false),
                  "Intro - Practyxd SEP");
        // With separation unavailable, no processing is left to name, so the suffix disappears as
        // a whole and not just its SEP part.
        CVLPlaybackParams::setStereoSeparationAvailability([] { return false; });
        EXPECT_EQ(CVLMediaItemLocalData_Files::fileNameForExportLoopEnabled(*song, false, false, 0, false), "Intro");
        // The override is not tied to this song, so it is cleared before other tests build names.
        CVLPlaybackParams::setStereoSeparationAvailability(nullptr);
    });
}
