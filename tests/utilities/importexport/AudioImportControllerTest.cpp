/*
 * Takes songs through the import queue into a test library and checks their status numbers,
 * copies, links, lyrics, support lines and progress. The shared fixture installs the copy handler
 * for its controller, waits for each song's import to end and then puts the earlier handler back.
 * A second fixture imports files the process may not read, in a child process where needed. A
 * third is run only in child processes: one imports a batch and is killed at a random moment, the
 * next opens the same library and checks it. Statuses are read inside the main context.
 */
#include "MusicLibraryFixture.h"

#include "AudioImportController.h"
#include "AudioImportController_Copy.h"
#include "AudioImportTracker.h"
#include "CVLAudioFileAnalyzer.h"
#include "CVLDispatchManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLTask.h"
#include "NSUserDefaults_CVLEnhancements.h"

#include "AudioFileWriter.h"
#include "ChildRuns.h"
#include "TSLibraryImport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace librarytest {
namespace {

using Song = CVLMediaController::Song;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
namespace ctx = NSManagedObjectContext_Enhancements;

// The import controller's work runs on the queue with this key. Suspending it holds an accepted
// import back, which several tests use to act before the copy starts.
const QString kImportQueue = QStringLiteral("import");

// Records the import statuses a song goes through, and its import progress
// with the status it had then.
class StatusTrail : public pf::Object {
public:
    // The status is stored with each progress value, because copying (2) and analysing (6) report
    // through the same key and could not be told apart later.
    struct Progress {
        unsigned status;
        float progress;
    };
    void watch(const Song &song)
    {
        // Call this after the song has its starting status. Only changes are recorded, so a song
        // set to 1 beforehand yields a trail that begins with 2.
        m_statusKvo = observe(song, CVLMediaItemLocalData::Keys::importStatusNumber);
        m_progressKvo = observe(song, CVLMediaItemLocalData::Keys::importProgress);
    }
    ~StatusTrail() override
    {
        // Both observations are null when watch was never called. Otherwise they are removed here,
        // before the lists they fill are destroyed.
        for (const auto &kvo : {m_statusKvo, m_progressKvo})
            if (kvo)
                kvo->removeObservation();
    }
    // Returns a copy made under the lock, so the caller can go through it while further changes
    // are still being recorded.
    std::vector<unsigned> trail()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::vector<Progress> progressTrail()
    {
        std::lock_guard lock(mutex);
        return progress;
    }

private:
    std::shared_ptr<CVLKeyValueObserver> observe(const Song &song, const QString &key)
    {
        // One callback serves both keys. The lambda captures just the key and gets the trail back
        // through its observer argument.
        return CVLKeyValueObserver::addKvoWithObject(
            song, this, key, pf::KeyValueObservingOptionNew,
            [key](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                auto *self = static_cast<StatusTrail *>(observer.get());
                const auto &song = *std::static_pointer_cast<pf::ManagedObject>(object);
                // The mutex stays held while status and progress are read, so the entries go into
                // the lists one at a time and in the order of their callbacks.
                std::lock_guard lock(self->mutex);
                if (key == CVLMediaItemLocalData::Keys::importStatusNumber)
                    self->statuses.push_back(import::importStatus(song));
                else
                    self->progress.push_back({import::importStatus(song), import::importProgressAsFloat(song)});
            });
    }

    std::mutex mutex;
    std::vector<unsigned> statuses;
    std::vector<Progress> progress;
    std::shared_ptr<CVLKeyValueObserver> m_statusKvo, m_progressKvo;
};

class AudioImport : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        // The base class comes first, as it provides the controller that the copy handler is
        // installed for at the end.
        MusicLibraryFixture::SetUp();
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        // The dispatch manager is shared by the whole process, so the queue may exist already from
        // an earlier test.
        if (!queues.queueForKey(kImportQueue))
            queues.newQueueForKey(kImportQueue);
        // Setting an empty handler returns the one in place. It is fetched before the install
        // below, so that TearDown restores the earlier handler and not this test's.
        m_previousHandler = AudioImportController::sharedAudioImportController().setImportHandler({});
        AudioImportController_Copy::install(controller);
    }
    void TearDown() override
    {
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        // A test that returns early on a failed assertion can leave the queue suspended. Without
        // this resume, the wait below would run into its time limit.
        queues.resumeQueueForKey(kImportQueue);
        // Imports have to end while the handler and the library are still there, since they work
        // on both. The songs are released after that, ahead of the base class's teardown.
        for (const Song &song : songs)
            EXPECT_TRUE(spinUntil([&] { return !importing(song); })) << "an import did not end";
        songs.clear();
        AudioImportController::sharedAudioImportController().setImportHandler(m_previousHandler);
        MusicLibraryFixture::TearDown();
    }

    static bool importing(const Song &song)
    {
        return AudioImportController::sharedAudioImportController().isTrackingImportForSong(song);
    }

    // A second of sine as AAC, in an MP4 container whatever the name.
    QString writeAudio(const QString &name)
    {
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        return writeM4A(name);
    }

    // Does not create the folder, unlike writeAudio. A side file therefore has to be written after
    // the audio file it belongs to.
    QString writeText(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing any data, so a file of several gigabytes is
        // made at once.
        EXPECT_TRUE(f.resize(size));
        return path;
    }

    // A song waiting for its import (status 1) from the file at `path`.
    Song newSong(const QString &path, unsigned mildType = CVLMediaItemLocalData_Enhancements::MildTypeImport)
    {
        Song s;
        // Title, source and status are set in one block of the main context, with the status last,
        // so a song in status 1 has its source URL already.
        ctx::cvlPerformBlockAndWait(main(), [&] {
            s = MusicLibraryFixture::newSong(QFileInfo(path).completeBaseName(), mildType);
            files::setAssetURLasURL(*s, QUrl::fromLocalFile(path));
            import::setImportStatus(*s, import::ImportStatusNotImported);
        });
        // Registers the song for the wait in TearDown.
        songs.push_back(s);
        return s;
    }

    static QUrl libraryItemURL(quint64 id)
    {
        return QUrl(QStringLiteral("ipod-library://item/item.m4a?id=%1").arg(id));
    }
    // A song of the music library waiting for its import, whose item points at `file`
    // (the library has the item only when `inLibrary`).
    Song librarySong(quint64 id, const QString &title, const QString &file, bool inLibrary = true)
    {
        // The item is added before the resync, so the library knows it by the time the song is
        // made. With inLibrary false, the song carries an id that no item answers to. The song is
        // not added to the list TearDown waits for; callers do that.
        if (inLibrary)
            library->addItem(libraryItem(id, title, QStringLiteral("Album"), QStringLiteral("Artist"), 1.0, file));
        resync();
        Song song;
        ctx::cvlPerformBlockAndWait(main(), [&] {
            song = MusicLibraryFixture::newSong(title, CVLMediaItemLocalData_Enhancements::MildTypeITunes,
                                                QStringLiteral("Album"), QStringLiteral("Artist"), 1.0);
            song->setPersistentID(qint64(id));
            files::setAssetURLasURL(*song, libraryItemURL(id));
            import::setImportStatus(*song, import::ImportStatusNotImported);
        });
        return song;
    }
    bool importAndWait(const Song &song, const QString &fileName = QString())
    {
        // Passes on whether the request was accepted. A refused request does not fail here: with
        // no other import pending for the song, the wait ends at once and the caller judges the
        // result.
        const bool queued = AudioImportController::sharedAudioImportController().import(song, fileName);
        // Generous: a loaded machine may take long over a conversion, and a
        // passing test never waits it out.
        EXPECT_TRUE(spinUntil([&] { return !importing(song); }, 60000));
        // The lyrics reload and the save queued for the main thread.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return queued;
    }

    // Reads inside the main context.
    template <class F> auto read(F &&f)
    {
        // The block fills a local variable by reference, which works because the call returns
        // after the block has run. The result type needs a default constructor and assignment.
        decltype(f()) value{};
        ctx::cvlPerformBlockAndWait(main(), [&] { value = f(); });
        return value;
    }
    unsigned status(const Song &song)
    {
        return read([&] { return import::importStatus(*song); });
    }
    QString cachedPath(const Song &song)
    {
        return read([&] { return files::cachedAudioDataURLAsPath(*song); });
    }
    QString lyrics(const Song &song)
    {
        // Goes through the main context like the other readers, as the lyrics may be filled in
        // later by work on the main queue.
        return read([&] { return song->lyrics(); });
    }
    QString lastSupportLine()
    {
        const QStringList lines = NSUserDefaults_CVLEnhancements::practyxSupportTextArray(*defaults);
        // Calling last() on an empty list is not allowed, so having no line at all gives a null
        // string.
        return lines.isEmpty() ? QString() : lines.last();
    }
    QString libraryCopyOf(const QString &source, unsigned mildType = 1)
    {
        // Asks the controller for the place a copy would get. Nothing has to exist there, so tests
        // also use it to check that a failed import left no file.
        return controller->importOutputURL(QUrl::fromLocalFile(source), mildType, QString()).toLocalFile();
    }

    std::vector<Song> songs;

private:
    AudioImportController::ImportHandler m_previousHandler;
};

// A file that cannot be opened gives an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(AudioImport, aCopiedSongGoesFromOneThroughTwoToEightWithItsFileSizeLocationAndDuration)
{
    const QString source = writeAudio(QStringLiteral("music/song.m4a"));
    const Song song = newSong(source);
    const auto trail = std::make_shared<StatusTrail>();
    // Watching starts once the song is in status 1, so the expected trail holds what the import
    // does: 2 while it copies, 8 when the copy is complete.
    trail->watch(song);
    EXPECT_TRUE(importAndWait(song));
    EXPECT_EQ(trail->trail(), (std::vector<unsigned>{2, 8}));
    const QString copy = libraryCopyOf(source);
    EXPECT_EQ(cachedPath(song), copy);
    // The bytes are equal but the path is another one, so the file was really copied and not just
    // linked.
    EXPECT_NE(copy, source);
    EXPECT_TRUE(bytesOf(copy) == bytesOf(source));
    EXPECT_EQ(read([&] { return song->cachedAudioDataFileSize().toLongLong(); }), QFileInfo(source).size());
    // The length comes from the file reader: a second of audio.
    EXPECT_NEAR(read([&] { return import::playbackDurationAsInterval(*song); }), 1.0, 0.05);
}

TEST_F(AudioImport, failedCopiesEndInTheirStatusWithTheirSupportLine)
{
    // The sources are written while the table is built, before any import runs. Support lines are
    // compared by their start, as the error code after it depends on the reader.
    struct Row {
        const char *name;
        QString source;
        unsigned status;
        QString supportLine; // how the last line starts
    };
    const std::vector<Row> rows = {
        {"a source that does not exist", dir.filePath(QStringLiteral("gone.m4a")), 4,
         QStringLiteral("ImportTracker-CVLMediaItemImportStatusFailed(CVLMediaItemImportStatusUserDeniedPermissions)")},
        {"a movie that is no media", writeText(QStringLiteral("clip.mp4"), QByteArray(4096, 'x')), 3,
         QStringLiteral("ImportTracker-CVLMediaItemImportStatusInvalidFileType(importError.code = ")},
        // Sparse: 3 GB of zeros that cost no disk, and must not become a dense copy.
        {"a huge file of zeros", sparseFile(QStringLiteral("zeros.wav"), qint64(3) << 30), 3,
         QStringLiteral("ImportTracker-CVLMediaItemImportStatusInvalidFileType(importError.code = ")},
        {"text named as a song", writeText(QStringLiteral("notes.mp3"), QByteArray(4096, 'x')), 3,
         QStringLiteral("ImportTracker-CVLMediaItemImportStatusInvalidFileType(importError.code = ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Song song = newSong(row.source);
        const auto trail = std::make_shared<StatusTrail>();
        trail->watch(song);
        EXPECT_TRUE(importAndWait(song));
        // A failing import still passes through 2, so the failure is found while copying and not
        // when the request is made.
        EXPECT_EQ(trail->trail(), (std::vector<unsigned>{2, row.status}));
        EXPECT_TRUE(lastSupportLine().startsWith(row.supportLine)) << lastSupportLine().toStdString();
        EXPECT_FALSE(QFileInfo::exists(libraryCopyOf(row.source))) << "a failed copy leaves no file";
    }
}

TEST_F(AudioImport, importErrorsMapToTheirStatus)
{
    struct Row {
        const char *name;
        std::optional<pf::Error> error;
        unsigned status;
        bool hasLine;
    };
    const std::vector<Row> rows = {
        {"no error object", std::nullopt, 4, false},
        {"file does not exist", pf::Error::make(kNSURLErrorDomain, kNSURLErrorFileDoesNotExist), 4, true},
        {"no permission", pf::Error::make(kNSURLErrorDomain, kNSURLErrorNoPermissionsToReadFile), 9, true},
        {"cannot open", pf::audioFileError(pf::AudioFileErrorCode::CannotOpen, {}), 3, true},
        {"invalid format", pf::audioFileError(pf::AudioFileErrorCode::InvalidFormat, {}), 3, true},
        {"read failed part-way", pf::audioFileError(pf::AudioFileErrorCode::ReadFailed, {}), 4, false},
        {"a file-system error", pf::Error::make(pf::kPOSIXErrorDomain, ENOSPC), 4, false},
        {"another URL error", pf::Error::make(kNSURLErrorDomain, -1), 4, false},
    };
    // Permission errors alone give 9, and the two format errors give 3. A read that breaks off is
    // an audio error too but gives 4, like a full disk (ENOSPC) or an unknown URL error, since
    // those say nothing about the file's type.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto mapped = AudioImportController_Copy::failureStatusForImportError(row.error);
        EXPECT_EQ(mapped.status, row.status);
        // No line is expressed by a null string; an empty but non-null one would count as a line
        // here.
        EXPECT_EQ(!mapped.supportLine.isNull(), row.hasLine);
    }
}

TEST_F(AudioImport, onlyASongWaitingForItsImportIsQueuedAndOnlyOnce)
{
    const Song song = newSong(writeAudio(QStringLiteral("music/once.m4a")));
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    // With the queue suspended, the first import cannot finish between the two requests, so the
    // second is sure to meet a pending one.
    queues.suspendQueueForKey(kImportQueue);
    auto &importer = AudioImportController::sharedAudioImportController();
    EXPECT_TRUE(importer.import(song, QString()));
    EXPECT_FALSE(importer.import(song, QString())) << "a second request while the first is pending";
    // A null song is refused and not queued.
    EXPECT_FALSE(importer.import(nullptr, QString()));
    queues.resumeQueueForKey(kImportQueue);
    EXPECT_TRUE(spinUntil([&] { return !importing(song); }));
    EXPECT_EQ(status(song), 8u);
    // With no import pending any more, it is the status alone that refuses this request: 8 is not
    // the waiting status 1.
    EXPECT_FALSE(importer.import(song, QString())) << "a song in status 8 is not imported again";
}

TEST_F(AudioImport, linkingFollowsTheSourceTypeAndItsDefaultButNeverForAMovie)
{
    using E = CVLMediaItemLocalData_Enhancements::MildType;
    struct Row {
        const char *name;
        unsigned mildType;
        QString linkKey; // set to YES (null: none)
        const char *file;
        bool linked;
    };
    const std::vector<Row> rows = {
        {"import, linking on", E::MildTypeImport, AudioImportTracker::kLinkToAddToPractyxSongsKey, "a/s1.m4a", true},
        {"import, linking off", E::MildTypeImport, QString(), "a/s2.m4a", false},
        {"drag and drop, linking on", E::MildTypeDragAndDrop, AudioImportTracker::kLinkToDragAndDropSongsKey,
         "a/s3.m4a", true},
        {"drag and drop, other default on", E::MildTypeDragAndDrop, AudioImportTracker::kLinkToAddToPractyxSongsKey,
         "a/s4.m4a", false},
        {"a movie, linking on", E::MildTypeImport, AudioImportTracker::kLinkToAddToPractyxSongsKey, "a/s5.mp4", false},
        {"a recording never links", E::MildTypeRecord, AudioImportTracker::kLinkToAddToPractyxSongsKey, "a/s6.m4a",
         false},
    };
    const QStringList keys = {AudioImportTracker::kLinkToAddToPractyxSongsKey,
                              AudioImportTracker::kLinkToITunesSongsKey,
                              AudioImportTracker::kLinkToDragAndDropSongsKey};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All three defaults are written for each row, so none carries over from the row before. A
        // null link key equals none of them and turns all of them off.
        for (const QString &key : keys)
            defaults->setBool(key == row.linkKey, key);
        const QString source = writeAudio(QString::fromLatin1(row.file));
        const QByteArray original = bytesOf(source);
        const Song song = newSong(source, row.mildType);
        EXPECT_TRUE(importAndWait(song));
        EXPECT_EQ(status(song), 8u);
        const QString cached = cachedPath(song);
        // Linked means that the song's audio path is the source itself. Otherwise it must be the
        // place the controller chooses for this source type, which is why the type is passed on
        // below.
        EXPECT_EQ(cached == source, row.linked) << cached.toStdString();
        if (!row.linked) {
            EXPECT_EQ(cached, libraryCopyOf(source, row.mildType));
            EXPECT_TRUE(QFileInfo::exists(cached));
        }
        if (QString::fromLatin1(row.file).endsWith(QStringLiteral(".mp4"))) {
            EXPECT_TRUE(cached.endsWith(QStringLiteral(".m4a"))) << "a movie's audio becomes an M4A";
        }
        EXPECT_TRUE(bytesOf(source) == original) << "the source is never touched";
    }
}

TEST_F(AudioImport, aSongDeletedDuringItsCopyLeavesNoCopyBehind)
{
    const QString source = writeAudio(QStringLiteral("music/deleted.m4a"));
    const Song song = newSong(source);
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    // The import is accepted but held back, so the deletion is certain to come before the copy
    // starts. Once the queue resumes, the import meets a song that is gone.
    queues.suspendQueueForKey(kImportQueue);
    EXPECT_TRUE(AudioImportController::sharedAudioImportController().import(song, QString()));
    ctx::cvlPerformBlockAndWait(main(), [&] { main()->deleteObject(song); });
    queues.resumeQueueForKey(kImportQueue);
    // The import must stop being tracked even though its song no longer exists; otherwise TearDown
    // would wait for it in vain.
    EXPECT_TRUE(spinUntil([&] { return !importing(song); }));
    EXPECT_FALSE(QFileInfo::exists(libraryCopyOf(source)));
    EXPECT_TRUE(QFileInfo::exists(source));
    // The stored value is read directly. An invalid QVariant shows that no path was ever set.
    EXPECT_EQ(song->primitiveValueForKey(CVLMediaItemLocalData::Keys::cachedAudioDataURL), QVariant())
        << "the deleted song is not written";
}

TEST_F(AudioImport, lyricsComeFromATextFileBesideTheSourceOrFromTheLibrary)
{
    struct Row {
        const char *name;
        QString existing; // the song's lyrics before the import (null: none)
        const char *side; // the side file's name (null: none)
        QByteArray content;
        QString expected;
        QString tagged = QString(); // the source's own lyrics tag (null: none)
    };
    const std::vector<Row> rows = {
        {"no lyrics, a side file", QString(), "l1/song.txt", "La la la\n", QStringLiteral("La la la\n")},
        {"a side file in other case", QString(), "l2/SONG.TXT", "Upper", QStringLiteral("Upper")},
        {"lyrics kept without a side file", QStringLiteral("mine"), nullptr, {}, QStringLiteral("mine")},
        {"a side file replaces lyrics", QStringLiteral("mine"), "l4/song.txt", "theirs", QStringLiteral("theirs")},
        {"a side file of another name", QStringLiteral("mine"), "l5/other.txt", "other", QStringLiteral("mine")},
        {"binary data is no side file", QStringLiteral("mine"), "l6/song.txt", QByteArray("\0\1\2\3", 4),
         QStringLiteral("mine")},
        // The library's reload, later on the main queue, fills a song left without any.
        {"no lyrics, the file's own",
         QString(),
         nullptr,
         {},
         QStringLiteral("Tagged words"),
         QStringLiteral("Tagged words")},
        {"a side file before the file's own", QString(), "l8/song.txt", "Side", QStringLiteral("Side"),
         QStringLiteral("Tagged words")},
    };
    // Row n works in folder "ln", and the side files in the table spell that folder out. A row
    // inserted in the middle shifts the numbers, and the paths after it have to follow.
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = QStringLiteral("l%1/").arg(++n);
        const QString source = writeAudio(folder + QStringLiteral("song.m4a"));
        // The tag goes into the source before the song exists, so the import and the later reload
        // both see the tagged file.
        if (!row.tagged.isNull()) {
            pf::AudioFileTags tags;
            tags.lyrics = row.tagged;
            tagText(source, tags);
        }
        if (row.side)
            writeText(QString::fromLatin1(row.side), row.content);
        const Song song = newSong(source);
        if (!row.existing.isNull())
            ctx::cvlPerformBlockAndWait(main(), [&] { song->setLyrics(row.existing); });
        EXPECT_TRUE(importAndWait(song));
        EXPECT_EQ(status(song), 8u);
        // Polled for up to two seconds, as lyrics from the file's own tag arrive after the import
        // has ended. Rows whose text is already right pass at the first look.
        EXPECT_TRUE(spinUntil([&] { return lyrics(song) == row.expected; }, 2000)) << lyrics(song).toStdString();
    }
}

TEST_F(AudioImport, trackersOfTheSameSongAreEqual)
{
    const Song a = newSong(writeAudio(QStringLiteral("e/a.m4a")));
    const Song b = newSong(writeAudio(QStringLiteral("e/b.m4a")));
    songs.clear(); // never imported
    // One tracker is made for a full import and the other just to search with. They must be equal
    // for the same song, or a pending import could not be found by its song.
    const auto full = AudioImportTracker::importTrackerForMild(a, QString(), controller);
    const auto key = AudioImportTracker::importTrackerSearchingForMild(a);
    EXPECT_TRUE(*full == *key);
    // Equal trackers need equal hashes, or a lookup in a hashed container would miss a tracker
    // that compares equal.
    EXPECT_EQ(full->hash(), key->hash());
    EXPECT_FALSE(*full == *AudioImportTracker::importTrackerSearchingForMild(b));
    EXPECT_EQ(full->importStatus(), 1u);
    EXPECT_FALSE(full->outputURL().isEmpty());
    EXPECT_FALSE(full->analysisURL().isEmpty());
    EXPECT_TRUE(full->analysisURL().toLocalFile().endsWith(QStringLiteral(".waveformdata")));
    // The mirror follows the song.
    full->setImportStatus(5);
    EXPECT_EQ(full->importStatus(), 5u);
}

TEST_F(AudioImport, aFailedAnalysisOfACopiedSongLeavesItsFileInPlace)
{
    const QString source = writeAudio(QStringLiteral("r/song.m4a"));
    const Song song = newSong(source);
    EXPECT_TRUE(importAndWait(song));
    const QString copy = cachedPath(song);
    ASSERT_TRUE(QFileInfo::exists(copy));
    // The file becomes unreadable as audio; the analysis fails on it.
    writeText(QDir(dir.path()).relativeFilePath(copy), QByteArray(8192, 'z'));
    CVLAudioFileAnalyzer analyzer;
    // The analyzer is not enabled yet, so the request stays in the queue and the two checks below
    // do not race the analysis.
    CVLAudioFileAnalyzer_Songs::analyze(analyzer, song, false, controller);
    EXPECT_TRUE(CVLAudioFileAnalyzer_Songs::isItemQueuedForAnalysis(analyzer, song));
    EXPECT_FALSE(CVLAudioFileAnalyzer_Songs::isItemQueuedForAnalysis(analyzer, nullptr));
    analyzer.setEnabled(true);
    // The status alone would be too early a sign. The song must also be out of the queue and no
    // longer the current one, so that whatever happens when its tracker is let go has happened
    // before the file is checked.
    EXPECT_TRUE(spinUntil([&] {
        const unsigned s = status(song);
        return (s == 3 || s == 4) && !analyzer.isItemQueuedForAnalysis(song->objectID().uriRepresentation()) &&
               !analyzer.currentTracker();
    }));
    EXPECT_TRUE(QFileInfo::exists(copy)) << "the song's only copy was removed";

    // Nor does a tracker that only looked at the song, whatever its status.
    auto tracker = AudioImportTracker::importTrackerForMild(song, QString(), controller);
    tracker->setImportStatus(4);
    // Letting go of a tracker in a failed status is the moment at which a clean-up of its output
    // would take place, and the copy has to survive it.
    tracker.reset();
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(AudioImport, musicLibrarySongsCopyTheirItemsFileOrAreLinkedInPlace)
{
    struct Row {
        const char *name;
        bool link;      // "linkToITunesSongs"
        bool inLibrary; // the library still has the song's item
        unsigned status;
    };
    const std::vector<Row> rows = {
        {"copied from the item's file", false, true, 8},
        {"linked in place when asked", true, true, 8},
        {"an item the library no longer has", false, false, 4},
    };
    quint64 id = 700;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new number for each row, 701 to 703, keeps the persistent ids, titles and folders
        // apart, so no row finds an item or a copy of another.
        ++id;
        defaults->setBool(row.link, AudioImportTracker::kLinkToITunesSongsKey);
        const QString title = QStringLiteral("Track %1").arg(id);
        // The file is written in the last row too, where no item points at it. That import has to
        // fail although the audio lies on the disk.
        const QString file = writeAudio(QStringLiteral("library%1/track.m4a").arg(id));
        const QByteArray original = bytesOf(file);
        const Song song = librarySong(id, title, file, row.inLibrary);
        // librarySong leaves this to its caller; without it TearDown would not wait for the song.
        songs.push_back(song);
        EXPECT_TRUE(importAndWait(song));
        EXPECT_EQ(status(song), row.status);
        const QString cached = cachedPath(song);
        if (row.status == 8 && row.link) {
            EXPECT_EQ(cached, file);
        } else if (row.status == 8) {
            // The copy's place is worked out from the item's library URL, not from the path of the
            // file behind it.
            EXPECT_EQ(cached, controller
                                  ->importOutputURL(libraryItemURL(id),
                                                    CVLMediaItemLocalData_Enhancements::MildTypeITunes, QString())
                                  .toLocalFile());
            EXPECT_NE(cached, file);
            EXPECT_TRUE(bytesOf(cached) == original);
        } else {
            // No file behind the item, so nothing to copy: a plain failure.
            EXPECT_TRUE(
                lastSupportLine().startsWith(QStringLiteral("ImportTracker-CVLMediaItemImportStatusFailed(PID")))
                << lastSupportLine().toStdString();
            EXPECT_TRUE(cached.isEmpty());
        }
        EXPECT_TRUE(bytesOf(file) == original) << "the music folder's file is never touched";
    }
}

TEST_F(AudioImport, progressReadsImportingThenAnalyzingUntilTheSongIsReady)
{
    // The interval applies to the whole process. Restoring it in the destructor covers the early
    // returns of the assertions below as well.
    struct FastProgress {
        FastProgress() { TSLibraryImport::setProgressIntervalForTesting(std::chrono::milliseconds(1)); }
        ~FastProgress() { TSLibraryImport::setProgressIntervalForTesting(TSLibraryImport::kProgressInterval); }
    } fast;
    // PCM in a movie: its audio is encoded, which takes long enough to be seen.
    const QString source = dir.filePath(QStringLiteral("p/clip.mov"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    {
        auto writer = pf::AudioFileWriter::create(source, pf::AudioFileType::WAV);
        ASSERT_TRUE(writer.ok());
        std::vector<float> samples(44100 * 8);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.03));
        // Both channels point at the same buffer, which gives a stereo file from one set of
        // samples. The loop above fills eight seconds of it.
        const float *channels[2] = {samples.data(), samples.data()};
        ASSERT_TRUE((*writer)->write(channels, qint64(samples.size())).ok());
        ASSERT_TRUE((*writer)->finish().ok());
    }
    const Song song = newSong(source);
    const auto trail = std::make_shared<StatusTrail>();
    trail->watch(song);
    EXPECT_TRUE(importAndWait(song));
    ASSERT_EQ(status(song), 8u);
    CVLAudioFileAnalyzer analyzer;
    // The same trail goes on watching, so the copy and the analysis end up in one sequence: 2 and
    // 8 from the import, 6 and 7 from the analyzer.
    CVLAudioFileAnalyzer_Songs::analyze(analyzer, song, false, controller);
    analyzer.setEnabled(true);
    EXPECT_TRUE(spinUntil([&] { return status(song) == 7; }, 60000));
    EXPECT_EQ(trail->trail(), (std::vector<unsigned>{2, 8, 6, 7}));

    // The copy's progress is stored as a percentage, so the status text reads
    // it as it stands; the analysis then counts again from 0.
    std::vector<float> copying, analysing;
    for (const auto &step : trail->progressTrail()) {
        if (step.status == 2)
            copying.push_back(step.progress);
        if (step.status == 6)
            analysing.push_back(step.progress);
        const QString text = import::userMessageForImportStatus(step.status, step.progress);
        SCOPED_TRACE(text.toStdString());
        // Values under 0.001 are left out of the text check. Above that, the percentage is printed
        // without decimals, so 42.4 has to read "Importing 42%".
        if (step.status == 2 && step.progress >= 0.001f) {
            EXPECT_EQ(text, QString::asprintf("Importing %.0f%%", double(step.progress)));
        }
        if (step.status == 6 && step.progress >= 0.001f) {
            EXPECT_EQ(text, QString::asprintf("Analyzing %.0f%%", double(step.progress)));
        }
    }
    // This has to stop the test, because max_element below is dereferenced and an empty list would
    // have no element to point at.
    ASSERT_FALSE(copying.empty()) << "no progress reached the song while copying";
    for (std::size_t i = 0; i < copying.size(); ++i) {
        EXPECT_GE(copying[i], 0.0f);
        EXPECT_LE(copying[i], 100.0f);
        if (i > 0) {
            EXPECT_GE(copying[i], copying[i - 1]);
        }
    }
    // A fraction never exceeds 1.0, so one value above it is enough to show that percentages are
    // stored.
    EXPECT_GT(*std::max_element(copying.begin(), copying.end()), 1.0f)
        << "a fraction was stored where a percentage belongs";
    ASSERT_FALSE(analysing.empty());
    EXPECT_EQ(analysing.back(), 99.0f);
}

TEST_F(AudioImport, aLinkedFileIsNeverDeleted)
{
    defaults->setBool(true, AudioImportTracker::kLinkToAddToPractyxSongsKey);
    const QString source = writeAudio(QStringLiteral("k/song.m4a"));
    const Song song = newSong(source);
    EXPECT_TRUE(importAndWait(song));
    auto tracker = AudioImportTracker::importTrackerForMild(song, QString(), controller);
    // The linked song's output is the user's own file, so anything that deletes the output would
    // hit the source.
    EXPECT_EQ(tracker->outputURL(), QUrl::fromLocalFile(source));
    // Tries three ways to lose the file in turn: an explicit request to delete it, a failed
    // status, and the end of the tracker in that status.
    tracker->deleteOutputFile();
    tracker->setImportStatus(3);
    tracker.reset();
    EXPECT_TRUE(QFileInfo::exists(source));
}

// Sources this process may not read. Root reads any file whatever its mode, so
// under root the imports run in a child without any rights (see ChildRuns.h).
class UnreadableImport : public AudioImport {
protected:
    // Whether a file with mode 000 can still be opened here.
    bool readsEveryFile()
    {
        const QString probe = writeText(QStringLiteral("probe"), QByteArrayLiteral("x"));
        // An empty permission set clears all the mode bits. If the file still opens afterwards,
        // file modes do not restrain this process, as is the case for root.
        EXPECT_TRUE(QFile::setPermissions(probe, QFileDevice::Permissions()));
        QFile f(probe);
        return f.open(QIODevice::ReadOnly);
    }

    QString unreadableAudio(const QString &name)
    {
        // The audio has to be written first, since a file without any rights could not be opened
        // again to fill it.
        const QString path = writeAudio(name);
        EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        return path;
    }

    // Both sources end in 9 with the line that names the refused read, and
    // leave no copy. A music-library song keeps the place its copy will
    // have, as a later import from the library's own copy may fill it.
    void importUnreadableSources()
    {
        // The child process runs this too. If it could still read such files, the imports would
        // succeed and the failures below would mislead, so the check comes first and stops the
        // test.
        ASSERT_FALSE(readsEveryFile()) << "this process reads files of mode 000";
        const QString deniedLine = QStringLiteral(
            "ImportTracker-CVLMediaItemImportStatusUserDeniedPermissions(NSURLErrorNoPermissionsToReadFile)");
        {
            SCOPED_TRACE("a plain file");
            const QString source = unreadableAudio(QStringLiteral("locked/song.m4a"));
            const Song song = newSong(source);
            const auto trail = std::make_shared<StatusTrail>();
            trail->watch(song);
            EXPECT_TRUE(importAndWait(song));
            // Again 2 comes first: the refusal is met when the copy tries to read, not when the
            // import is requested.
            EXPECT_EQ(trail->trail(), (std::vector<unsigned>{2, 9}));
            EXPECT_EQ(lastSupportLine(), deniedLine);
            EXPECT_FALSE(QFileInfo::exists(libraryCopyOf(source)));
            EXPECT_TRUE(cachedPath(song).isEmpty());
        }
        {
            SCOPED_TRACE("a music-library item's file");
            const quint64 id = 901;
            const QString title = QStringLiteral("Locked Track");
            const QString file = unreadableAudio(QStringLiteral("lockedlibrary/track.m4a"));
            const Song song = librarySong(id, title, file);
            songs.push_back(song);
            EXPECT_TRUE(importAndWait(song));
            EXPECT_EQ(status(song), 9u);
            EXPECT_EQ(lastSupportLine(), deniedLine);
            const QString copy =
                controller
                    ->importOutputURL(libraryItemURL(id), CVLMediaItemLocalData_Enhancements::MildTypeITunes, QString())
                    .toLocalFile();
            // The library song already names its future copy although no file is there, whereas
            // the plain song above has no path at all. Code that sees a path can't conclude that a
            // file exists.
            EXPECT_EQ(cachedPath(song), copy);
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
    }
};

TEST_F(UnreadableImport, aSourceThatCannotBeReadEndsInNineWithItsSupportLine)
{
    // Without root's privileges, file modes hold in this process and the imports run right here.
    // The child is needed just where each file can be read.
    if (!readsEveryFile()) {
        importUnreadableSources();
        return;
    }
    const pftest::ChildRun child =
        pftest::runTestWithoutRights(QStringLiteral("UnreadableImport.DISABLED_ImportsSourcesItCannotRead"),
                                     QProcessEnvironment::systemEnvironment());
    // A child that could not be started says nothing about the import, so the test is skipped and
    // not failed.
    if (!child.started)
        GTEST_SKIP() << "running as root without user namespaces: every file is readable";
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// Run only as the child of the test above.
TEST_F(UnreadableImport, DISABLED_ImportsSourcesItCannotRead)
{
    importUnreadableSources();
}

// ---- kills during an import batch ----

constexpr char kSourcesVariable[] = "PRACTYX_TEST_IMPORT_SOURCES";

// A library whose copies run from before it opens, as in the program, so
// that its start-up hands on the imports a kill interrupted.
class ImportBatchKill : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        // The order is the reverse of the other fixture's: queue and handler come before the base
        // class opens the library. Otherwise opening would hand interrupted imports on with no
        // handler to take them.
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        if (!queues.queueForKey(kImportQueue))
            queues.newQueueForKey(kImportQueue);
        m_previousHandler = AudioImportController::sharedAudioImportController().setImportHandler({});
        beforeOpening = [](CVLMediaController &c) {
            AudioImportController_Copy::install(std::static_pointer_cast<CVLMediaController>(c.shared_from_this()));
        };
        MusicLibraryFixture::SetUp();
    }
    void TearDown() override
    {
        // There is no list of songs here, so the wait looks at the whole store. That includes
        // imports which the opening library started again by itself.
        EXPECT_TRUE(spinUntil([&] { return !anyImportRunning(); }, 60000));
        AudioImportController::sharedAudioImportController().setImportHandler(m_previousHandler);
        MusicLibraryFixture::TearDown();
    }

    // Every song in the store, whether or not the library lists it.
    QList<Song> allSongs()
    {
        QList<Song> out;
        ctx::cvlPerformBlockAndWait(main(), [&] {
            const auto fetched = ctx::fetchObjectsForEntityName(main(), CVLMediaItemLocalData::kEntityName);
            // A failed fetch is reported here and then treated as an empty list, so the loop has
            // something valid to go through.
            EXPECT_TRUE(fetched.has_value());
            for (const auto &object : fetched.value_or(QList<pf::ManagedObjectRef>()))
                if (auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
                    out.append(song);
        });
        return out;
    }
    bool anyImportRunning()
    {
        for (const Song &s : allSongs()) {
            // Tracking alone does not settle it: a song can be waiting or marked as copying before
            // any tracker exists for it. Both signs have to be gone before the library counts as
            // quiet.
            if (AudioImportController::sharedAudioImportController().isTrackingImportForSong(s))
                return true;
            unsigned status = 0;
            ctx::cvlPerformBlockAndWait(main(), [&] { status = import::importStatus(*s); });
            if (status == import::ImportStatusNotImported || status == import::ImportStatusCopyingFile)
                return true;
        }
        return false;
    }

    // The folder comes from the environment, because the parent process that wrote the sources has
    // no other link to this one.
    static QDir sources() { return QDir(qEnvironmentVariable(kSourcesVariable)); }

private:
    AudioImportController::ImportHandler m_previousHandler;
};

// A few seconds of a tone of its own for each source, so that no copy can
// pass for another's.
void writeSources(const QDir &folder, int count)
{
    for (int n = 0; n < count; ++n) {
        auto writer =
            pf::AudioFileWriter::create(folder.filePath(QStringLiteral("song %1.m4a").arg(n)), pf::AudioFileType::M4A);
        ASSERT_TRUE(writer.ok());
        std::vector<float> samples(3 * 44100);
        // The phase step grows with n, so song 0 is a tone of about 70 Hz and song 4 one of about
        // 351 Hz. Equal tones would make mixed-up copies compare equal.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.2f * float(std::sin(double(i) * 0.01 * (n + 1)));
        const float *channels[2] = {samples.data(), samples.data()};
        ASSERT_TRUE((*writer)->write(channels, qint64(samples.size())).ok());
        ASSERT_TRUE((*writer)->finish().ok());
    }
}

// Reads a line of the child's output that starts with `word`; false when the
// child ends or stays silent first.
bool heard(QProcess &child, const QByteArray &word, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        // Waiting lines are read before the child's state is looked at, so a word printed just
        // before it ended is still heard. Lines passed over on the way are lost, so callers must
        // ask for the words in the order they are printed.
        while (child.canReadLine())
            if (child.readLine().startsWith(word))
                return true;
        if (child.state() == QProcess::NotRunning)
            return false;
        // Waits at most 50 ms at a time, which also lets QProcess take in output and notice the
        // child's end without an event loop.
        child.waitForReadyRead(50);
    }
    return false;
}

// An import batch is killed at a random moment, again and again, each time
// in a fresh library; each time the next start opens the library, keeps
// each song once, finishes or fails every import it finds interrupted, and
// every copy is its source's bytes.
TEST(ImportBatchKills, EachSongOnceNoneLeftCopyingAndCopiesWhole)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir sources(root.filePath(QStringLiteral("sources")));
    ASSERT_TRUE(QDir().mkpath(sources.path()));
    writeSources(sources, 5);
    const QString temporary = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const int kills = pftest::killCount();
    // The fixed seed repeats the same draws in each run. The delays still vary, as their range
    // depends on the measured batch time.
    QRandomGenerator rng(20261213);
    qint64 batchMs = 0;
    // Runs once more than the number of kills, because round 0 serves to measure the batch.
    for (int kill = 0; kill <= kills; ++kill) {
        SCOPED_TRACE(kill);
        const QString library = root.filePath(QStringLiteral("library"));
        // Succeeds in the first round too, when there is no such folder yet. Each round thus
        // starts from an empty library while the sources are kept.
        ASSERT_TRUE(QDir(library).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(library));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kLibraryFolderVariable), library);
        env.insert(QString::fromLatin1(kSourcesVariable), sources.path());
        // A killed child never removes its temporary folders: they go with the root.
        env.insert(QStringLiteral("TMPDIR"), temporary);

        QProcess importer;
        importer.setProcessEnvironment(env);
        // The child is this same test program, told to run a single test that is otherwise
        // disabled.
        importer.start(QCoreApplication::applicationFilePath(),
                       pftest::childTestArguments(QStringLiteral("ImportBatchKill.DISABLED_ImportsABatch")));
        ASSERT_TRUE(importer.waitForStarted(10000));
        // The delay counts from this word, so the time the child needs to start and open its
        // library does not use up the kill's range.
        ASSERT_TRUE(heard(importer, "importing", 60000)) << importer.readAllStandardError().toStdString();
        QElapsedTimer batch;
        batch.start();
        if (kill == 0) {
            // The first batch runs to its end: how long one takes sets the kills' range.
            ASSERT_TRUE(heard(importer, "imported", 120000)) << importer.readAllStandardError().toStdString();
            // At least 50 ms, so that the range for the random delay stays useful even when the
            // batch is very quick.
            batchMs = std::max<qint64>(batch.elapsed(), 50);
        } else {
            // The delay reaches a quarter past the measured time. A batch of 1000 ms gives 0 to
            // 1249 ms, so some kills can also fall just after the last copy.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng.bounded(int(batchMs + batchMs / 4))));
        }
        importer.kill();
        ASSERT_TRUE(importer.waitForFinished(10000));

        QProcess checker;
        checker.setProcessEnvironment(env);
        checker.setProcessChannelMode(QProcess::MergedChannels);
        checker.start(
            QCoreApplication::applicationFilePath(),
            pftest::childTestArguments(QStringLiteral("ImportBatchKill.DISABLED_ChecksTheLibraryAfterAKill")));
        ASSERT_TRUE(checker.waitForStarted(10000));
        // Longer than the 120 seconds the checker itself waits for its imports, so a stuck import
        // is reported by the checker's own message before this limit is reached.
        ASSERT_TRUE(checker.waitForFinished(180000));
        const QByteArray output = checker.readAll();
        // An exit code of 0 is not enough, as a filter that matches no test ends with it too. The
        // text proves that exactly one test ran and passed.
        ASSERT_TRUE(checker.exitCode() == 0 && output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
    RecordProperty("batchMs", int(batchMs));
}

// Run only by the test above: imports the sources as one batch.
TEST_F(ImportBatchKill, DISABLED_ImportsABatch)
{
    QList<QUrl> urls;
    for (const QString &name : sources().entryList(QDir::Files, QDir::Name))
        urls.append(QUrl::fromLocalFile(sources().filePath(name)));
    std::printf("importing\n");
    // Output to a pipe is buffered. Without the flush, the parent would not hear the word until
    // much later and would start its clock too late.
    std::fflush(stdout);
    // The callback answers a task that is being cancelled by confirming the cancellation to the
    // controller; in other states it does nothing.
    const auto task = controller->importFileURLs(urls, nullptr, 1, 0, [this](const CVLMediaController::TaskRef &t) {
        if (t->state() == CVLTask::Cancelling)
            controller->cancelTask(t);
    });
    // Two waits, as the task may be complete while the songs it made are still being copied.
    // "imported" may be printed only after both.
    ASSERT_TRUE(spinUntil([&] { return task->state() == CVLTask::Completed; }, 120000));
    ASSERT_TRUE(spinUntil([&] { return !anyImportRunning(); }, 120000));
    std::printf("imported\n");
    std::fflush(stdout);
}

// Run only by the test above: opens the library a kill left, as the next
// start does, and checks it once its imports had time to end.
TEST_F(ImportBatchKill, DISABLED_ChecksTheLibraryAfterAKill)
{
    ASSERT_EQ(controller->status(), CVLMediaController::StatusReady) << "the library opens";
    // Opening the library starts the interrupted imports again, so they get time to end before the
    // songs are judged. None of them may stay in the waiting or copying status.
    ASSERT_TRUE(spinUntil([&] { return !anyImportRunning(); }, 120000)) << "an import stays waiting or copying";
    QHash<QString, int> perSource;
    QSet<QString> copies;
    for (const Song &song : allSongs()) {
        QString asset, copy, title;
        unsigned status = 0;
        // Path, copy, status and title are read in one block, so they describe the song at the
        // same moment.
        ctx::cvlPerformBlockAndWait(main(), [&] {
            asset = files::assetURLasURL(*song).toLocalFile();
            copy = files::cachedAudioDataURLAsPath(*song);
            status = import::importStatus(*song);
            title = song->title();
        });
        SCOPED_TRACE(title.toStdString() + " from " + asset.toStdString());
        EXPECT_EQ(QFileInfo(asset).absolutePath(), sources().absolutePath()) << "a song made from a copy";
        ++perSource[asset];
        // After a kill both outcomes are accepted, as long as the import has ended. Statuses 1 and
        // 2 belong to neither group, so a song left waiting or half copied fails here.
        const bool imported = status == 5 || status == 6 || status == 7 || status == 8 || status == 10;
        const bool failed = status == 3 || status == 4 || status == 9;
        EXPECT_TRUE(imported || failed) << "status " << status;
        if (imported) {
            EXPECT_EQ(bytesOf(copy), bytesOf(asset)) << "the copy differs from its source";
            // Just the songs that were imported count as owners of a copy. A file left behind by a
            // failed song therefore shows up in the folder check at the end.
            copies.insert(QFileInfo(copy).absoluteFilePath());
        }
    }
    // A source without any song is not an error, since the kill may have come before its song was
    // saved. Two songs for one source would mean that the restart imported it again.
    for (auto it = perSource.cbegin(); it != perSource.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key()) << " has more than one song";
    // No copy is left that no song owns.
    const QDir copyFolder =
        QFileInfo(
            controller->importOutputURL(QUrl::fromLocalFile(sources().filePath(QStringLiteral("x.m4a"))), 1, QString())
                .toLocalFile())
            .absoluteDir();
    // The sources are all M4A, so this pattern covers their copies. The name used to find the
    // folder need not exist; just its directory is taken.
    for (const QFileInfo &file : copyFolder.entryInfoList({QStringLiteral("*.m4a")}, QDir::Files))
        EXPECT_TRUE(copies.contains(file.absoluteFilePath())) << qPrintable(file.fileName()) << " belongs to no song";
}

} // namespace
} // namespace librarytest
