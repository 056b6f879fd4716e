/*
 * Runs the song file operations on real files in a throwaway directory and checks both what they
 * return and what is left on disk. A fake library, installed as the services object that those
 * operations call, supplies folders, side-file names and IDs, so it decides which folders count as
 * the program's own. The fixture installs a new library before a test, removes it afterwards and
 * builds songs with their audio and side files in place. The export-name tests at the end need no
 * library: they put playback settings on a song and compare the composed name.
 */
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "Log.h"
#include "SongLoopFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CVLMediaItemLocalData_Files;
using namespace songtest;

namespace {

// The library's side, kept to what these operations need: program folders in a
// temporary directory (with a "user" folder beside them that the program does
// not own), a registry of IDs and one music-library item.
class TestLibrary : public LibraryServices {
public:
    // QTemporaryDir replaces the XXXXXX with a unique part, so parallel runs do not share files,
    // and deletes the tree when the library is destroyed. The folders have to be made here because
    // `touch` creates files but no folders.
    TestLibrary() : m_root(QDir::homePath() + QStringLiteral("/songfiles-XXXXXX"))
    {
        for (const char *d : {"offline", "caches", "critical", "user"})
            QDir().mkpath(dir(d));
    }
    // Only builds the path, without checking that the folder exists; FixingFileLocations relies on
    // this to work out the root.
    QString dir(const char *name) const { return m_root.path() + QLatin1Char('/') + QLatin1String(name); }

    // The trailing slash marks the URL as a folder: without it, resolving a relative name would
    // replace "offline" instead of going below it.
    QUrl offlineDataURL() override { return QUrl::fromLocalFile(dir("offline") + QLatin1Char('/')); }
    // Leaving "user" out of this list is what makes that folder foreign to the program; the
    // expectations about showing, removing and moving files depend on it.
    QStringList programDirectories() override { return {dir("offline"), dir("caches"), dir("critical")}; }
    QString cachedDataFilenameFor(const QString &base, const QString &extension, const QString &) override
    {
        // Only the base name counts, not the folder: "user/Song.mp3" and "offline/Song.mp3" both
        // lead to "caches/Song.png" for the extension "png". Songs of the same name therefore
        // share their side files here.
        return dir("caches") + QLatin1Char('/') + QFileInfo(base).completeBaseName() + QLatin1Char('.') + extension;
    }
    QStringList extensionsForKnownMetadataFileTypes() override
    {
        // The same four extensions that `songWithFile` creates. The two lists must agree, or a
        // removal that goes by this one would leave files behind and the empty-caches checks would
        // fail.
        return {"meta", "png", "waveformdata", "waveformwriting"};
    }
    QUrl outputURLFromAssetURL(const QUrl &url, bool backup, const QString &) override
    {
        if (url.isEmpty())
            return {};
        const QFileInfo info(url.path());
        return QUrl::fromLocalFile(dir(backup ? "critical" : "offline") + QLatin1Char('/') + info.completeBaseName() +
                                   QLatin1Char('.') + info.suffix());
    }
    bool doesFileExistForAssetURL(const QUrl &url, bool backup, const QString &name) override
    {
        const QUrl out = outputURLFromAssetURL(url, backup, name);
        // An empty asset URL gives an invalid output URL, which counts as "no file" before the
        // disk is asked.
        return out.isValid() && QFileInfo::exists(out.toLocalFile());
    }
    QString duplicateFilePathFromPath(const QString &path) override
    {
        // Counts up from 1 until a name is free: with "Song-1.mp3" present, "Song.mp3" gives
        // "Song-2.mp3". Nothing is created, so a second call before the file is written returns
        // the same name. Whether `path` itself is free is not looked at.
        const QFileInfo info(path);
        for (int n = 1;; ++n) {
            const QString candidate = QStringLiteral("%1/%2-%3.%4")
                                          .arg(info.absolutePath(), info.completeBaseName())
                                          .arg(n)
                                          .arg(info.suffix());
            if (!QFileInfo::exists(candidate))
                return candidate;
        }
    }
    // An ID is in use while a known song holds it (a song's ID setter gives the
    // old ID back, so reading the songs stands in for that bookkeeping).
    bool persistentIDInUse(const QVariant &id, const QString &) override
    {
        return mediaItemLocalDataCachedForPersistentID(id) != nullptr;
    }
    QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested, const QString &domain) override
    {
        // A valid suggestion that no held song uses is taken as it is; otherwise the counter
        // supplies the ID, skipping values in use.
        if (suggested.isValid() && !persistentIDInUse(suggested, domain))
            return suggested;
        while (persistentIDInUse(m_next, domain))
            ++m_next;
        // Moving the counter on at once keeps the same ID from being handed out twice, even if no
        // song has stored it yet.
        return m_next++;
    }
    pf::ManagedObjectRef mediaItemLocalDataCachedForPersistentID(const QVariant &id) override
    {
        for (const auto &song : m_songs) {
            // Songs without an ID must be skipped: an invalid variant converts to 0 and would
            // match a search for ID 0. Comparing as signed 64-bit numbers lets a quint64 42 from
            // an item match a qint64 42 stored by `hold`.
            const QVariant held = song->primitiveValueForKey(QStringLiteral("persistentID"));
            if (held.isValid() && held.toLongLong() == id.toLongLong())
                return song;
        }
        return nullptr;
    }
    // Gives every song the same item, null until a test sets the field.
    std::shared_ptr<CVLIMediaItem> matchMpMediaItemForMild(Song &) override { return item; }
    std::recursive_mutex &mpMediaLibraryLock() override { return m_lock; }

    // Only songs passed through here are found by the ID lookup. The ID is written as a primitive
    // value, the form in which the lookup reads it back.
    void hold(qint64 id, const pf::ManagedObjectRef &song)
    {
        m_songs.append(song);
        EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("persistentID"), id));
    }

    std::shared_ptr<CVLIMediaItem> item;

private:
    QTemporaryDir m_root;
    QList<pf::ManagedObjectRef> m_songs;
    // Starts well above the 42 and 77 that the tests assign by hand, so a generated ID cannot be
    // mistaken for one of them.
    qint64 m_next = 1000;
    std::recursive_mutex m_lock;
};

// A music-library item reduced to an ID and two URLs, with the other properties blank. The ID
// stays a QVariant so that an item without one can be expressed: an invalid variant, which
// `persistentID` turns into 0.
class TestItem : public CVLIMediaItem {
public:
    TestItem(QVariant id, QUrl asset, QUrl file)
        : m_id(std::move(id)), m_asset(std::move(asset)), m_file(std::move(file))
    {
    }
    QVariant cvlPersistentIDAsNumber() const override { return m_id; }
    // The item's own library URL, kept apart from the file URL below so that a test can give one
    // without the other.
    QUrl assetURL() const override { return m_asset; }
    QUrl cvlAssetURLAsURL() const override { return m_file; }
    quint64 persistentID() const override { return m_id.toULongLong(); }
    QString title() const override { return {}; }
    QString cvlTitleAsString() const override { return {}; }
    QString artist() const override { return {}; }
    QString cvlArtistAsString() const override { return {}; }
    QString cvlAlbumAsString() const override { return {}; }
    double cvlPlaybackDurationAsInterval() const override { return 0; }
    int cvlBpmValueAsInt() const override { return 0; }
    bool cvlIsCloudItem() const override { return false; }
    QVariant valueForProperty(const QString &) const override { return {}; }

private:
    QVariant m_id;
    QUrl m_asset, m_file;
};

// ASSERT_TRUE leaves only this helper, not the test that called it, and needs a void return type.
// The QFile closes as it goes out of scope, so the file is complete on return.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

class SongFiles : public testing::Test {
protected:
    // May be called again within a test to start over with empty folders, since each library
    // brings its own temporary directory.
    void SetUp() override
    {
        library = std::make_shared<TestLibrary>();
        setLibraryServices(library);
    }
    // The services are shared by the whole process, so they are cleared to keep this library from
    // reaching the next test.
    void TearDown() override { setLibraryServices(nullptr); }

    // A song whose audio file is `path` (created), with all four side files.
    pf::ManagedObjectRef songWithFile(const QString &path, unsigned type = 1)
    {
        // The audio file goes wherever `path` says, but the side files always land in "caches"
        // under its base name. The folder of `path` must already exist.
        auto s = ctx.song();
        set(s, "mildType", qint64(type));
        touch(path);
        setCachedAudioDataURLAsPath(*s, path);
        for (const char *ext : {"meta", "png", "waveformdata", "waveformwriting"})
            touch(library->cachedDataFilenameFor(path, QString::fromLatin1(ext), {}));
        return s;
    }
    QStringList cacheFiles() const { return QDir(library->dir("caches")).entryList(QDir::Files, QDir::Name); }

    SongContext ctx;
    std::shared_ptr<TestLibrary> library;
};

} // namespace

// For a file in a program folder, removal takes the audio file along with its four side files, and
// the song is not offered for showing in Finder.
TEST_F(SongFiles, OwnCopyInTheOfflineFolder)
{
    const QString path = library->dir("offline") + "/Song.mp3";
    auto s = songWithFile(path);
    EXPECT_EQ(customerVisibleURL(*s), QUrl::fromLocalFile(path)) << "the real place, never a made-up one";
    EXPECT_FALSE(allowShowInFinder(*s));
    EXPECT_TRUE(cachedAudioDataURLisValid(*s));

    removeCacheFiles(*s);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(",").toStdString();
    EXPECT_EQ(cachedAudioDataURLAsPath(*s), path) << "the stored URL stays";
}

TEST_F(SongFiles, UsersFileIsNeverRemoved)
{
    // A linked file in a folder of the user's, and another file of the same name
    // at the import location: only the side files in the caches go.
    const QString users = library->dir("user") + "/Song.mp3";
    // The place an import of "Song.mp3" would use. A removal that worked from the file name
    // instead of the stored URL would delete this file.
    const QString ownNamesake = library->dir("offline") + "/Song.mp3";
    auto s = songWithFile(users);
    touch(ownNamesake);
    EXPECT_EQ(customerVisibleURL(*s), QUrl::fromLocalFile(users));
    EXPECT_TRUE(allowShowInFinder(*s));

    removeCacheFiles(*s);
    EXPECT_TRUE(QFileInfo::exists(users));
    EXPECT_TRUE(QFileInfo::exists(ownNamesake)) << "another song's file is not this song's to remove";
    EXPECT_TRUE(cacheFiles().isEmpty());

    // Without a stored URL the removal must cope with having no path at all, and showing in Finder
    // is not ruled out.
    auto none = ctx.song();
    removeCacheFiles(*none); // no file: nothing to do
    EXPECT_TRUE(allowShowInFinder(*none));
}

TEST_F(SongFiles, FixingFileLocations)
{
    // One starting layout and its expected result. `target` is null where the move is tried and
    // fails, which leaves the stored path as it was.
    struct Case {
        const char *what;
        const char *folder;
        bool create;        // the audio file exists
        bool locationTaken; // a file lies at the import location
        bool moved;
        const char *target; // where it ends up, relative to the temporary root
    };
    // A move needs both a file in a program folder other than its proper place and something
    // already lying at "offline/Song.mp3". Then "critical/Song.mp3" becomes "offline/Song-1.mp3",
    // the first free name. With the location free, or with the file in the user's folder, it stays
    // put.
    const Case cases[] = {
        {"in place", "offline", true, false, false, "offline/Song.mp3"},
        {"program folder, location taken", "critical", true, true, true, "offline/Song-1.mp3"},
        {"program folder, location free", "critical", true, false, false, "critical/Song.mp3"},
        {"user's folder, location taken", "user", true, true, false, "user/Song.mp3"},
        {"missing file, location taken", "critical", false, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs empty folders: the second one leaves "offline/Song.mp3" behind, which
        // would make the location count as taken in the third.
        SetUp();
        const QString path = library->dir(c.folder) + "/Song.mp3";
        auto s = ctx.song();
        if (c.create)
            touch(path);
        setCachedAudioDataURLAsPath(*s, path);
        if (c.locationTaken)
            touch(library->dir("offline") + "/Song.mp3");
        QStringList logged;
        // The sink holds a reference to `logged`, which lives for one pass of the loop, so it is
        // taken out again right after the call and before the `continue` further down.
        pf::setLogSink([&](const QString &line) { logged << line; });
        EXPECT_EQ(fixFileLocationForMildType(*s), c.moved);
        pf::setLogSink({});
        if (c.target) {
            // Chopping the "x" off "<root>/x" leaves "<root>/", to which the relative target is
            // added.
            const QString want = library->dir("x").chopped(1) + QString::fromLatin1(c.target);
            EXPECT_EQ(cachedAudioDataURLAsPath(*s), want);
            EXPECT_TRUE(QFileInfo::exists(want));
        } else {
            EXPECT_EQ(cachedAudioDataURLAsPath(*s), path);
            EXPECT_EQ(logged.size(), 1);
            // Leaves the case here, as reading `logged[0]` from an empty list would be out of
            // range.
            if (logged.size() != 1)
                continue;
            // Compares only the start of the message, because the reason after the colon comes
            // from the system. The target named is already the free name "Song-1.mp3".
            EXPECT_TRUE(logged[0].contains(
                QStringLiteral("Could not move '%1' to '%2': ").arg(path, library->dir("offline") + "/Song-1.mp3")))
                << logged[0].toStdString();
        }
        if (c.locationTaken) {
            // Whatever the outcome, the file that held the location must not be overwritten or
            // moved.
            EXPECT_TRUE(QFileInfo::exists(library->dir("offline") + "/Song.mp3"));
        }
    }
}

TEST_F(SongFiles, WaveformSideFiles)
{
    // An empty URL counts as analysed, although no waveform URL can be made from it.
    EXPECT_TRUE(analysisDidCompleteForAudioDataURL(QUrl()));
    EXPECT_FALSE(waveformDataURLForAudioDataURL(QUrl()).isValid());
    // This audio file is not created: the waveform names come from the stored path alone.
    const QString path = library->dir("offline") + "/Take.m4a";
    auto s = ctx.song();
    setCachedAudioDataURLAsPath(*s, path);
    EXPECT_EQ(waveformDataURL(*s), QUrl::fromLocalFile(library->dir("caches") + "/Take.waveformdata"));
    EXPECT_EQ(waveformWritingURL(*s), QUrl::fromLocalFile(library->dir("caches") + "/Take.waveformwriting"));
    EXPECT_FALSE(analysisDidComplete(*s)) << "no waveform yet";
    // Analysis is complete when the data file exists and the writing marker does not. Both are
    // present first, so that removing the marker is the one change that turns the answer to true.
    touch(waveformDataURL(*s).toLocalFile());
    touch(waveformWritingURL(*s).toLocalFile());
    EXPECT_FALSE(analysisDidComplete(*s)) << "still being written";
    QFile::remove(waveformWritingURL(*s).toLocalFile());
    EXPECT_TRUE(analysisDidComplete(*s));
    // Puts the marker back so that the deletion has both files to remove.
    touch(waveformWritingURL(*s).toLocalFile());
    waveformDeleteFiles(*s);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(SongFiles, AdoptingAMusicLibraryItemsID)
{
    auto config = ctx.config();
    const QString own = library->dir("offline") + "/77.m4a";
    auto s = songWithFile(own, 2);
    // A song without a configuration reads status 0 whatever is set, so the 7 checked below needs
    // this one attached.
    EXPECT_OK(s->setObjectForKey(QStringLiteral("configData"), config));
    CVLMediaItemLocalData_Import::setImportStatus(*s, CVLMediaItemLocalData_Import::ImportStatusReadyToPlay);
    library->hold(77, s);
    auto other = ctx.song();
    library->hold(42, other);

    // The item the song already carries: nothing changes.
    auto same = std::make_shared<TestItem>(quint64(77), QUrl("ipod-library://item/item.m4a?id=77"), QUrl());
    EXPECT_FALSE(updatePersistentIDFromMpMediaItem(*s, same));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_EQ(CVLMediaItemLocalData_Import::importStatus(*s), 7u);
    // An item without ID tells nothing.
    EXPECT_FALSE(updatePersistentIDFromMpMediaItem(*s, std::make_shared<TestItem>(QVariant(), QUrl(), QUrl())));

    // An item whose ID another song holds: that song moves aside.
    const QUrl asset("ipod-library://item/item.m4a?id=42");
    // Taking ID 42 replaces the song's identity: its old copy "77.m4a", the side files and the
    // stored URL go, and the status falls back to 1, not yet imported.
    EXPECT_TRUE(updatePersistentIDFromMpMediaItem(*s, std::make_shared<TestItem>(quint64(42), asset, QUrl())));
    EXPECT_EQ(value(s, "persistentID").toLongLong(), 42);
    EXPECT_NE(value(other, "persistentID").toLongLong(), 42);
    // The other song gets a new ID of its own; the two songs do not simply swap.
    EXPECT_NE(value(other, "persistentID").toLongLong(), 77);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_FALSE(value(s, "cachedAudioDataURL").isValid());
    // A null and an empty QString compare equal, so this holds for either kind of stored value.
    EXPECT_EQ(value(s, "assetURL").toString(), QString()) << "the item's file URL: none for this item";
    EXPECT_EQ(CVLMediaItemLocalData_Import::importStatus(*s), 1u);

    // IDs above the signed range are the same 64 bits read as signed.
    auto big = std::make_shared<TestItem>(quint64(0xFFFFFFFFFFFFFFF0ull), asset, QUrl::fromLocalFile("/m/a.m4a"));
    EXPECT_TRUE(updatePersistentIDFromMpMediaItem(*s, big));
    // 0xFFFFFFFFFFFFFFF0 is 2^64 - 16, which reads as -16 when signed.
    EXPECT_EQ(value(s, "persistentID").toLongLong(), qint64(-16));
    EXPECT_EQ(value(s, "assetURL").toString(), QUrl::fromLocalFile("/m/a.m4a").toString());
}

TEST_F(SongFiles, LocationsAndTests)
{
    auto s = ctx.song();
    setCachedAudioDataURLAsPath(*s, "/music/My Song.mp3");
    // The store keeps an encoded URL, so the space becomes %20 there and is decoded again when
    // read as a path.
    EXPECT_EQ(value(s, "cachedAudioDataURL").toString(), "file:///music/My%20Song.mp3");
    EXPECT_EQ(cachedAudioDataURLAsPath(*s), "/music/My Song.mp3");
    EXPECT_FALSE(cachedAudioDataURLisValid(*s)) << "nothing exists there";
    // An empty URL clears the stored value instead of storing empty text.
    setCachedAudioDataURLAsURL(*s, QUrl());
    EXPECT_FALSE(value(s, "cachedAudioDataURL").isValid());
    EXPECT_FALSE(cachedAudioDataURLAsURL(*s).isValid());
    EXPECT_TRUE(noMediaItemOrFilePredicate().evaluateWithObject(pf::toVariant(s)));
    setCachedAudioDataURLAsPath(*s, "/x.mp3");
    // The predicate goes by the stored URL, not the disk: "/x.mp3" is enough to stop the match
    // although the test creates no such file.
    EXPECT_FALSE(noMediaItemOrFilePredicate().evaluateWithObject(pf::toVariant(s)));

    // Where the song came from: a music-library song answers its item's URL.
    set(s, "assetURL", "file:///in/a.mp3");
    EXPECT_EQ(assetURL(*s), "file:///in/a.mp3");
    set(s, "mildType", qint64(2));
    EXPECT_TRUE(assetURL(*s).isNull()) << "no item, and never the stored text";
    library->item = std::make_shared<TestItem>(quint64(5), QUrl("ipod-library://item/item.mp3?id=5"), QUrl());
    EXPECT_EQ(assetURL(*s), "ipod-library://item/item.mp3?id=5");
    // Key-value coding has to give the same answer as `assetURL`, not the stored text.
    EXPECT_EQ(s->valueForKey(QStringLiteral("assetURL")).value().toString(), "ipod-library://item/item.mp3?id=5");
    EXPECT_EQ(assetURLasURL(*s), QUrl("ipod-library://item/item.mp3?id=5"));
    set(s, "mildType", qint64(1));
    set(s, "assetURL", "");
    EXPECT_FALSE(assetURLasURL(*s).isValid());
    setAssetURLasURL(*s, QUrl("file:///b.mp3"));
    EXPECT_EQ(value(s, "assetURL").toString(), "file:///b.mp3");

    const QString file = library->dir("offline") + "/L.m4a";
    auto imported = songWithFile(file, 2);
    // The file exists for both checks, so only the change of type from 2 to 1 makes the import
    // invalid.
    EXPECT_TRUE(isValidiPodLibraryImport(*imported));
    set(imported, "mildType", qint64(1));
    EXPECT_FALSE(isValidiPodLibraryImport(*imported));
    for (unsigned type = 0; type <= 7; ++type)
        EXPECT_FALSE(shouldBackupAssetForMildType(type)) << type;

    set(s, "cachedAudioDataFileSize", qint64(2500000));
    // A megabyte is 1,000,000 bytes here: 2500000 gives 2.5, where 1024 * 1024 would give about
    // 2.38.
    EXPECT_FLOAT_EQ(fileSizeInMegabytes(*s), 2.5f);
}

TEST(SongExportNames, PieceByPiece)
{
    // One song's settings and the name they give; a null `name` means that no name can be made.
    // `tempo` is a change in percent, so -20 gives 1 - 0.20 = "0.80x", and `pitch` is in
    // semitones.
    struct Case {
        const char *what;
        const char *title;
        float tempo, pitch;
        bool segue, eqActive, eqWithoutBands, separation;
        bool bypass, loop, audioFile;
        unsigned quality;
        const char *name;
    };
    // The parts come in a fixed order: Segue, or else pitch and tempo, then EQ, SEP, quality and
    // Loop. The quality word needs an audio file and active Segue, pitch or tempo, so EQ alone has
    // none: 0 is "Pro", 1 is "HQ" and 7 is "Unknown". Bypassing drops every part, the loop too. In
    // a title "/" becomes ":" and a tab becomes a space.
    const Case cases[] = {
        {"tempo, loop, audio file", "Intro", -20, 0, false, false, false, false, false, true, true, 0,
         "Intro - Practyxd 0.80x Pro Loop"},
        {"bypassed", "Intro", -20, 0, false, false, false, false, true, true, true, 0, "Intro"},
        {"only the equalizer", "Intro", 0, 0, false, true, false, false, false, false, true, 0, "Intro - Practyxd EQ"},
        {"pitch before tempo", "Intro", -50, 2, false, false, false, false, false, false, false, 1,
         "Intro - Practyxd 2.00 semi 0.50x"},
        {"pitch alone, HQ", "Intro", 0, -1.5f, false, false, false, false, false, false, true, 1,
         "Intro - Practyxd -1.50 semi HQ"},
        {"Segue hides pitch and tempo", "Intro", 10, 2, true, false, false, false, false, false, true, 1,
         "Intro - Practyxd Segue HQ"},
        {"Segue alone names the quality", "Intro", 0, 0, true, false, false, false, false, false, true, 0,
         "Intro - Practyxd Segue Pro"},
        {"stereo separation", "Intro", 0, 0, false, false, false, true, false, false, true, 0, "Intro - Practyxd SEP"},
        {"everything", "Intro", 25, 0, false, true, false, true, false, true, true, 7,
         "Intro - Practyxd 1.25x EQ SEP Unknown Loop"},
        {"loop alone", "Intro", 0, 0, false, false, false, false, false, true, false, 0, "Intro - Practyxd Loop"},
        {"nothing active", "Intro", 0, 0, false, false, false, false, false, false, true, 0, "Intro"},
        {"an equalizer without bands is not active", "Intro", 0, 0, false, true, true, false, false, false, false, 0,
         "Intro"},
        {"file-name characters", "AC/DC\tLive", 0, 0, false, false, false, false, false, false, false, 0, "AC:DC Live"},
        {"no title", nullptr, -20, 0, false, false, false, false, false, true, true, 0, nullptr},
        {"empty title", "", -20, 0, false, false, false, false, false, true, true, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SongContext ctx;
        auto s = ctx.song();
        if (c.title)
            set(s, "title", QString::fromUtf8(c.title));
        // The model stores bypass flags, the opposite of the table's "active" columns, hence the
        // negations here and for the equalizer.
        auto params = ctx.insert("CVLPlaybackParams");
        set(params, "tempo", c.tempo);
        set(params, "pitch", c.pitch);
        set(params, "stereoSeparationBypass", !c.separation);
        EXPECT_OK(s->setObjectForKey(QStringLiteral("playbackParams"), params));
        set(s, "segueEnabled", c.segue);
        auto eq = ctx.insert("CVLEqualizerData");
        set(eq, "bypass", !c.eqActive);
        // Without a filter the equalizer stays inactive even with its bypass off, which one case
        // checks.
        if (!c.eqWithoutBands) {
            EXPECT_OK(eq->addObjectForKey(QStringLiteral("equalizerFilters"), ctx.insert("CVLEqualizerFilterData")));
        }
        EXPECT_OK(s->setObjectForKey(QStringLiteral("playbackEQ"), eq));

        const QString name = fileNameForExportBypassProcessing(*s, c.bypass, c.loop, c.audioFile, c.quality, false);
        if (c.name)
            EXPECT_EQ(name, QString::fromUtf8(c.name));
        else
            EXPECT_TRUE(name.isNull()) << name.toStdString();
        // The date only follows a name that exists: a song without a title still gets a null
        // string, not a bare date.
        const QString dated = fileNameForExportBypassProcessing(*s, c.bypass, c.loop, c.audioFile, c.quality, true);
        if (c.name)
            EXPECT_EQ(dated, name + " " + QDate::currentDate().toString("yyyy-MM-dd"));
        else
            EXPECT_TRUE(dated.isNull());
        // The shorter calls must agree with the full one: the loop variant stands for bypass off,
        // the other for bypass on, where loop and quality have no effect.
        if (!c.bypass)
            EXPECT_EQ(fileNameForExportLoopEnabled(*s, c.loop, c.audioFile, c.quality, false), name);
        else
            EXPECT_EQ(fileNameForExportBypassProcessingIncludeDate(*s, false), name);
    }
}

TEST(SongExportNames, EqualizerWithoutABypassValueIsNotActive)
{
    SongContext ctx;
    auto s = ctx.song();
    set(s, "title", "Intro");
    auto eq = ctx.insert("CVLEqualizerData");
    // The filter is added so that the missing bypass value is the only thing left to make the
    // equalizer inactive.
    EXPECT_OK(eq->addObjectForKey(QStringLiteral("equalizerFilters"), ctx.insert("CVLEqualizerFilterData")));
    EXPECT_OK(s->setObjectForKey(QStringLiteral("playbackEQ"), eq));
    EXPECT_EQ(fileNameForExportLoopEnabled(*s, false, true, 0, false), "Intro");
}
