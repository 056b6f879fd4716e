/*
 * Checks how media files are named, placed, classified and bookmarked, using scratch folders and
 * small generated audio files. ScratchHome redirects the environment variables behind the data,
 * cache and temporary folders; tests that ask a manager for its folders create it first, so the
 * user's real folders stay out of play. LogCapture collects log lines, because some failures show
 * only as an empty result and a message. Many tests are tables run in a loop, with a trace that
 * names the failing row. Naming and type rules are static calls, while folders and bookmarks
 * belong to an instance that remembers them between calls.
 */
#include "CVLFileManager.h"

#include "Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates missing parent folders too, so a test can name a deep path straight away. An existing
// file is emptied first, since WriteOnly truncates.
void touch(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Points the XDG folders and the temporary directory of this process at a scratch
// folder for one test, and back afterwards.
class ScratchHome {
public:
    // The old values are saved before the first variable is changed. The environment belongs to
    // the whole process, so the redirection is also seen by code that knows nothing of this
    // object.
    ScratchHome()
    {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
            m_saved.append({name, qgetenv(name)});
        set("XDG_DATA_HOME", QStringLiteral("data"));
        set("XDG_CACHE_HOME", QStringLiteral("cache"));
        set("TMPDIR", QStringLiteral("tmp"));
    }
    // Runs before the members are destroyed, so the variables no longer point into the scratch
    // folder when QTemporaryDir deletes it.
    ~ScratchHome()
    {
        for (const auto &[name, value] : m_saved) {
            // qgetenv gives a null array for a variable that was not set and an empty one for a
            // variable set to nothing. Testing for null keeps the two apart, so an unset variable
            // does not come back as an empty one.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Also called in the middle of a test to move a folder. The folder is made before the variable
    // names it. A variable outside the three saved ones would not be restored afterwards.
    void set(const char *name, const QString &folder)
    {
        QDir().mkpath(path(folder));
        qputenv(name, QFile::encodeName(path(folder)));
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    // The names are kept as bare pointers, which works because they come from string literals and
    // those live as long as the program.
    QList<std::pair<const char *, QByteArray>> m_saved;
};

// Holds the log lines written during its lifetime. The sink keeps a pointer to this object, so the
// destructor has to take it out again or a later log line would be appended to a dead list. Lines
// are added without a lock, so the code under test has to log from the test's own thread.
class LogCapture {
public:
    LogCapture()
    {
        pf::setLogSink([this](const QString &line) { m_lines.append(line); });
    }
    ~LogCapture() { pf::setLogSink({}); }
    QStringList m_lines;
};

} // namespace

TEST(CVLFileManager, DuplicateNamesCountOnFromTheNameOwnNumber)
{
    // A hyphen and digits at the end of the name are a counter that goes on: Song-7 gives Song-8.
    // Without one, -1 is added. A bare hyphen at the end is used again, so Song- gives Song-1 and
    // not Song--1. The twenty nines exceed the largest 64-bit number, 18446744073709551615, so
    // they count as part of the name. The input itself is never created, which shows that a new
    // name is given even when the old one is free.
    struct Case {
        QString input;
        QStringList existing;
        QString expected;
    } cases[] = {
        {"Song.mp3", {}, "Song-1.mp3"},
        {"Song.mp3", {"Song-1.mp3"}, "Song-2.mp3"},
        {"Song.mp3", {"Song-1.mp3", "Song-2.mp3", "Song-3.mp3"}, "Song-4.mp3"},
        {"Song-7.mp3", {}, "Song-8.mp3"},
        {"My-Song.mp3", {}, "My-Song-1.mp3"},
        {"Song-.mp3", {}, "Song-1.mp3"},
        {"a-b-3.wav", {"a-b-4.wav"}, "a-b-5.wav"},
        {"Take 2", {}, "Take 2-1"},
        {"Song-1x.mp3", {}, "Song-1x-1.mp3"},
        {"Song-99999999999999999999.mp3", {}, "Song-99999999999999999999-1.mp3"},
        {"Song.mp3", {"Song-1.mp3/"}, "Song-2.mp3"}, // a folder in the way counts too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // A new folder for each case, so that files made for one row can't block names in the
        // next.
        QTemporaryDir dir;
        for (const QString &name : c.existing) {
            // A trailing slash in the table asks for a folder instead of a file.
            if (name.endsWith(u'/'))
                QDir(dir.path()).mkpath(name);
            else
                touch(dir.filePath(name));
        }
        EXPECT_EQ(CVLFileManager::duplicateFilePathFromPath(dir.filePath(c.input)), dir.filePath(c.expected));
    }

    QTemporaryDir dir;
    // A dangling link is something at that path: never overwrite it.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir.filePath("Song-1.mp3")).constData()), 0);
    // QFileInfo::exists follows links and would call Song-1.mp3 free, because its target is
    // missing. The expected Song-2.mp3 shows that the link itself is noticed.
    EXPECT_EQ(CVLFileManager::duplicateFileURLFromURL(QUrl::fromLocalFile(dir.filePath("Song.mp3"))),
              QUrl::fromLocalFile(dir.filePath("Song-2.mp3")));
    EXPECT_TRUE(CVLFileManager::duplicateFileURLFromURL(QUrl("https://example.org/Song.mp3")).isEmpty());

    // Installed only now, so that the single line counted below belongs to the next call.
    LogCapture log;
    EXPECT_TRUE(CVLFileManager::duplicateFilePathFromPath(QString()).isEmpty());
    ASSERT_EQ(log.m_lines.size(), 1);
    EXPECT_TRUE(log.m_lines.first().contains("Out of memory while attempting to create a duplicate file path for ''"));
}

TEST(CVLFileManager, OutputNamesOfImports)
{
    ScratchHome home;
    CVLFileManager files;
    const QString offline = files.offlineDataDirectory();
    const QString critical = files.criticalDataDirectory();
    // A music-library item is named after its id, which must be a number and the first key of the
    // query; it is printed unsigned, so -1 becomes 18446744073709551615. A new name is treated in
    // two ways. For a music-library item it stays whole and the extension is added, giving
    // Mine.mp3.mp3. For a file it loses its folders and its own extension, and the source's is
    // used: ../../etc/evil.wav becomes evil.mp3. A movie turns into .m4a, as its output is audio.
    struct Case {
        const char *what;
        QString url;
        bool shouldBackup;
        QString newName;
        QString expected; // empty: no output file
        bool inCritical = false;
    } cases[] = {
        {"music-library id", "ipod-library://item/item.mp3?id=42", false, {}, "42.mp3"},
        {"id not the first key", "ipod-library://item/item.mp3?x=1&id=42", false, {}, {}},
        {"id without number", "ipod-library://item/item.mp3?id=abc", false, {}, {}},
        {"no query", "ipod-library://item/item.mp3", false, {}, {}},
        {"unsigned id above signed range",
         "ipod-library://item/item.m4a?id=18446744073709551615",
         false,
         {},
         "18446744073709551615.m4a"},
        {"negative id prints unsigned", "ipod-library://item/item.m4a?id=-1", false, {}, "18446744073709551615.m4a"},
        {"music-library new name kept whole", "ipod-library://item/item.mp3?id=42", false, "Mine.mp3", "Mine.mp3.mp3"},
        {"backed-up video", "file:///music/Clip.mov", true, {}, "Clip.m4a", true},
        {"extension case kept", "file:///music/Song.MP3", false, {}, "Song.MP3"},
        {"new name loses its extension", "file:///music/Song.mp3", false, "Other.wav", "Other.mp3"},
        {"new name cannot leave the folder", "file:///music/Song.mp3", false, "../../etc/evil.wav", "evil.mp3"},
        {"source without extension", "file:///music/Song", false, {}, "Song"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QUrl output = files.outputURLFromAssetURL(QUrl(c.url), c.shouldBackup, c.newName);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(output.isEmpty()) << output.toString().toStdString();
            continue;
        }
        // A backed-up output belongs in the critical folder, others in the offline one.
        EXPECT_EQ(output, QUrl::fromLocalFile(QDir(c.inCritical ? critical : offline).filePath(c.expected)));
    }
    EXPECT_TRUE(files.outputURLFromAssetURL(QUrl(), false, {}).isEmpty());

    const QUrl music("ipod-library://item/item.mp3?id=42");
    EXPECT_FALSE(files.doesFileExistForAssetURL(music, false, {}));
    // Puts a file exactly where the first row of the table says the output goes. The lookup then
    // finds it, but not with the backup flag, because that asks the critical folder.
    touch(QDir(offline).filePath("42.mp3"));
    EXPECT_TRUE(files.doesFileExistForAssetURL(music, false, {}));
    EXPECT_FALSE(files.doesFileExistForAssetURL(music, true, {}));
    EXPECT_FALSE(files.doesFileExistForAssetURL(QUrl(), false, {}));

    const auto noURL = CVLFileManager::extensionForAssetURL(QUrl());
    ASSERT_FALSE(noURL.ok());
    EXPECT_EQ(noURL.error().localizedDescription(), QStringLiteral("nil assetURL"));
    // The video extension is recognised whatever its case, and the answer is that of the audio
    // made from the movie.
    EXPECT_EQ(*CVLFileManager::extensionForAssetURL(QUrl("file:///a/Clip.MP4")), QStringLiteral("m4a"));
}

TEST(CVLFileManager, ExtensionListsAndTests)
{
    // What the decoders read, not a list of another platform's type names.
    const QStringList audio = CVLFileManager::extensionsForSupportedAudioFileTypes();
    // Tests for membership and not for an equal list, so the audio types may contain more than
    // these. The video and metadata lists below are compared whole, order included.
    for (const char *extension : {"wav", "flac", "ogg", "oga", "opus", "mp3", "m4a", "aac", "aiff", "aif", "aifc"})
        EXPECT_TRUE(audio.contains(QString::fromLatin1(extension))) << extension;
    EXPECT_EQ(CVLFileManager::extensionsForSupportedVideoFileTypes(), (QStringList{"mp4", "m4v", "mov"}));
    EXPECT_EQ(CVLFileManager::extensionsForSupportedMediaFileTypes(),
              CVLFileManager::extensionsForSupportedAudioFileTypes() +
                  CVLFileManager::extensionsForSupportedVideoFileTypes());
    EXPECT_EQ(CVLFileManager::extensionsForKnownMetadataFileTypes(),
              (QStringList{"meta", "png", "waveformdata", "waveformwriting"}));
    const QStringList types = CVLFileManager::mediaFileUTIs();
    for (const char *type : {"audio/x-wav", "audio/flac", "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/mpeg",
                             "audio/mp4", "audio/x-aiff", "video/mp4"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(type))) << type;
    EXPECT_EQ(CVLFileManager::mimeTypesForSupportedMediaFileTypes(), types);
    // Every type the panels offer is one the type database knows, so its files are listed.
    const QMimeDatabase database;
    for (const QString &type : types) {
        // CAF is left out because the type database of the system need not know it by this name.
        if (type != QStringLiteral("audio/x-caf")) {
            EXPECT_TRUE(database.mimeTypeForName(type).isValid()) << type.toStdString();
        }
    }

    // Case does not matter. Each media row is either audio or video, not both. meta is a known
    // metadata extension but no media, so it fails all three tests.
    struct Extension {
        const char *extension;
        bool media, audio, video;
    } extensions[] = {
        {"mp3", true, true, false},   {"MP3", true, true, false},  {"Aifc", true, true, false},
        {"FLAC", true, true, false},  {"mov", true, false, true},  {"M4V", true, false, true},
        {"ogg", true, true, false},   {"opus", true, true, false}, {"cdda", false, false, false},
        {"txt", false, false, false}, {"", false, false, false},   {"meta", false, false, false},
    };
    for (const Extension &e : extensions) {
        SCOPED_TRACE(e.extension);
        EXPECT_EQ(CVLFileManager::validPathExtension(e.extension), e.media);
        EXPECT_EQ(CVLFileManager::validAudioPathExtension(e.extension), e.audio);
        EXPECT_EQ(CVLFileManager::validVideoPathExtension(e.extension), e.video);
    }

    // Despite the function's name, file URLs pass as well as ipod-library ones. Both the scheme
    // and the extension must fit: https fails with a good extension, notes.txt with a good scheme,
    // and a bare Song.mp3 has no scheme at all.
    struct Url {
        const char *url;
        bool valid, video;
    } urls[] = {
        {"ipod-library://item/item.mp3?id=1", true, false},
        {"IPOD-LIBRARY://item/item.MP3?id=1", true, false},
        {"File:///home/ann/Song.WAV", true, false},
        {"file:///home/ann/Song.ogg", true, false},
        {"file:///home/ann/Song.flac", true, false},
        {"file:///home/ann/Clip.Mov", true, true},
        {"https://example.org/Song.mp3", false, false},
        {"file:///home/ann/notes.txt", false, false},
        {"file:///home/ann/Song", false, false},
        {"Song.mp3", false, false},
        {"", false, false},
    };
    for (const Url &u : urls) {
        SCOPED_TRACE(u.url);
        EXPECT_EQ(CVLFileManager::validIpodLibraryURL(QUrl(u.url)), u.valid);
        EXPECT_EQ(CVLFileManager::isVideoAsset(QUrl(u.url)), u.video);
    }
}

TEST(CVLFileManager, FilesAreSortedByWhatTheyHold)
{
    QTemporaryDir dir;
    // Makes half a second of a 440 Hz tone with ffmpeg. The command goes through as one string
    // with the path in single quotes, so a name must not contain that character. Both arguments
    // are filled in by a single arg call, so a percent sign in the path would not be replaced in
    // turn.
    const auto make = [&](const char *name, const char *encoding) {
        const QString command =
            QStringLiteral("ffmpeg -nostdin -v error -f lavfi -i 'sine=frequency=440:duration=0.5' %1 '%2'")
                .arg(QString::fromLatin1(encoding), dir.filePath(QString::fromLatin1(name)));
        EXPECT_EQ(pftest::runCommand(command), 0) << command.toStdString();
    };
    make("a.wav", "-c:a pcm_s16le");
    make("b.caf", "-c:a pcm_s16le -f caf");
    make("d.m4a", "-c:a aac");
    // The extension says nothing about audio, so this file can be recognised only by its content.
    make("ogg-named.bin", "-c:a libvorbis -f ogg");
    touch(dir.filePath("c.txt"), "hello");
    // A header and nothing to play; bytes that claim a name.
    QByteArray wave("RIFF\x24\0\0\0WAVEfmt ", 16);
    // 16 bytes and 28 zeros make 44, the length of a plain WAV header. The size field holds 0x24,
    // or 36, which is 44 less the first 8 bytes, so the outer chunk is consistent though there is
    // nothing to play.
    wave.append(QByteArray(28, '\0'));
    touch(dir.filePath("header.wav"), wave);
    // The bytes are the letter Z 4096 times: no audio behind the .mp3 name, although they could
    // pass for text.
    touch(dir.filePath("noise.mp3"), QByteArray(4096, '\x5a'));

    // A URL goes to the first list if its type is among the first types, to the second if it is
    // among the second, and otherwise to the last. Files keep the order in which they were added.
    // A missing file is not an error but lands in the last list, as do the two whose names promise
    // audio they don't hold.
    QList<QUrl> waves, others, rest;
    for (const char *name : {"a.wav", "b.caf", "c.txt", "d.m4a", "missing.wav", "header.wav", "noise.mp3"})
        CVLFileManager::addURL(QUrl::fromLocalFile(dir.filePath(name)), {"audio/x-wav"}, waves,
                               {"audio/x-caf", "audio/mp4"}, others, rest);
    auto names = [](const QList<QUrl> &urls) {
        QStringList out;
        for (const QUrl &url : urls)
            out.append(url.fileName());
        return out;
    };
    EXPECT_EQ(names(waves), QStringList{"a.wav"});
    EXPECT_EQ(names(others), (QStringList{"b.caf", "d.m4a"}));
    EXPECT_EQ(names(rest), (QStringList{"c.txt", "missing.wav", "header.wav", "noise.mp3"}));

    struct Row {
        const char *name;
        bool media;
    } rows[] = {{"a.wav", true},  {"b.caf", true},       {"d.m4a", true},     {"ogg-named.bin", true},
                {"c.txt", false}, {"header.wav", false}, {"noise.mp3", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            CVLFileManager::doesfileURL(QUrl::fromLocalFile(dir.filePath(row.name)), CVLFileManager::mediaFileUTIs()),
            row.media);
    }
    EXPECT_TRUE(CVLFileManager::doesfileURL(QUrl::fromLocalFile(dir.filePath("c.txt")), {"text/plain"}));
    // Content that is no audio does not become text either: the file is all printable letters, yet
    // its .mp3 name keeps it from counting as plain text.
    EXPECT_FALSE(CVLFileManager::doesfileURL(QUrl::fromLocalFile(dir.filePath("noise.mp3")), {"text/plain"}));
}

TEST(CVLFileManager, PathsForBaseNames)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Only the last part of the base name is used, and only its last extension is replaced:
    // Song.live.mp3 with png gives Song.live.png. An empty extension leaves the name as it is.
    struct Case {
        const char *what;
        QString base, extension, subdirectory, expected;
    } cases[] = {
        {"empty extension keeps the name's own", "Song.mp3", "", "", "Song.mp3"},
        {"folders in the base name are dropped", "a/b/c.wav", "", "", "c.wav"},
        {"extension replaced", "/music/Song.mp3", "waveformdata", "", "Song.waveformdata"},
        {"extension added", "Song", "meta", "", "Song.meta"},
        {"only the last extension goes", "Song.live.mp3", "png", "", "Song.live.png"},
        {"subdirectory of several levels", "Song.mp3", "", "x/y", "x/y/Song.mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = CVLFileManager::filenameForBaseFilename(c.base, root, c.extension, c.subdirectory);
        EXPECT_EQ(path, QDir(root).filePath(c.expected));
        // The function has a side effect on disk: it creates the folder, with all levels of the
        // subdirectory, so that the caller can write the file at once.
        EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir()) << "the folder is made";
        EXPECT_FALSE(QFileInfo::exists(path)) << "the file is not";
    }
    EXPECT_EQ(CVLFileManager::changeFileExtension("/m/Song.mp3", "m4a"), QStringLiteral("/m/Song.m4a"));
    EXPECT_EQ(CVLFileManager::changeFileExtension("Song", "m4a"), QStringLiteral("Song.m4a"));
    EXPECT_EQ(CVLFileManager::changeURLExtension(QUrl("file:///m/a.b.wav"), "meta"), QUrl("file:///m/a.b.meta"));

    ScratchHome home;
    CVLFileManager files;
    // The cached file takes the song's base name with the new extension; the song's own folder
    // plays no part in the path.
    EXPECT_EQ(files.cachedDataURLFor(QUrl("file:///music/Song.mp3"), "waveformdata"),
              QUrl::fromLocalFile(home.path("cache/Practyx/Song.waveformdata")));
}

TEST(CVLFileManager, DirectoriesLiveInTheProgramsOwnFolders)
{
    ScratchHome home;
    const QString data = home.path("data/Practyx");
    // The container becomes the home only when an identifier is given and the flag is set. With
    // just one of the two, the folders are the same as with neither. The critical folder comes out
    // the same in all four rows.
    struct Case {
        const char *what;
        QString groupID;
        bool containerAsHome;
        QString library, offline, critical;
    } cases[] = {
        {"without the container", {}, false, data, data + "/Private Documents", data + "/Documents"},
        {"identifier but not as home", "TEAMID.com.corvellasoft.Practyx", false, data, data + "/Private Documents",
         data + "/Documents"},
        {"as home without identifier", {}, true, data, data + "/Private Documents", data + "/Documents"},
        {"container as home", "TEAMID.com.corvellasoft.Practyx", true, data + "/Library/Application Support",
         data + "/Library/Private Documents", data + "/Documents"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, since a manager remembers the folders it has worked out.
        CVLFileManager files;
        files.setApplicationGroupContainerID(c.groupID);
        files.setUseApplicationGroupContainerAsHome(c.containerAsHome);
        EXPECT_EQ(files.applicationLibraryDirectory(), c.library);
        EXPECT_EQ(files.offlineDataDirectory(), c.offline);
        EXPECT_EQ(files.criticalDataDirectory(), c.critical);
        EXPECT_EQ(files.cachedDataDirectory(), home.path("cache/Practyx"));
        // Asking for a folder also creates it, so callers need not do so before they write.
        for (const QString &path : {files.applicationLibraryDirectory(), files.offlineDataDirectory(),
                                    files.criticalDataDirectory(), files.cachedDataDirectory()})
            EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
        // The trailing slash marks the URL as a folder. Without it, resolving a relative name
        // against the URL would replace the last part of the path.
        EXPECT_EQ(files.applicationLibraryURL(), QUrl::fromLocalFile(c.library + "/"));
        // The container folder depends on the identifier alone: the second row has one even though
        // it is not used as home.
        EXPECT_EQ(files.applicationGroupContainerDirectory().isEmpty(), c.groupID.isEmpty());
    }
    EXPECT_EQ(QDir(home.path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"cache", "data", "tmp"}))
        << "nothing outside the XDG folders";

    // The temporary folder is private to this user.
    CVLFileManager files;
    const QString tmp = files.tmpDataDirectory();
    EXPECT_TRUE(tmp.startsWith(home.path("tmp/Practyx-"))) << tmp.toStdString();
    // lstat describes the path itself and does not follow a link, so a link to a well-protected
    // folder would not pass. The mask of 0777 keeps the permission bits and drops the file type.
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(tmp).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(files.tmpDataURL(), QUrl::fromLocalFile(tmp + "/"));
}

TEST(CVLFileManager, ForeignTemporaryFolderIsNotUsed)
{
    ScratchHome home;
    // Someone else's name in a shared temporary directory: a link pointing elsewhere.
    const QString planted = home.path(QStringLiteral("tmp/Practyx-%1").arg(::getuid()));
    QTemporaryDir elsewhere;
    // The target is a real folder owned by the same user, so a check that followed the link would
    // find nothing wrong. That the path is a link is what must rule it out.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(planted).constData()), 0);
    CVLFileManager files;
    const QString tmp = files.tmpDataDirectory();
    EXPECT_NE(tmp, planted);
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    EXPECT_FALSE(QFileInfo(tmp).isSymLink());
}

TEST(CVLFileManager, ChangingTheHomeRecomputesOnlyTheGroupDirectories)
{
    ScratchHome home;
    CVLFileManager files;
    files.setApplicationGroupContainerID("TEAMID.com.corvellasoft.Practyx");
    // Asked for while the container is not the home, so this is the path under the plain data
    // folder. It is needed again at the end, when the flag goes back to false.
    const QString library = files.applicationLibraryDirectory();
    const QString caches = files.cachedDataDirectory();
    files.setCachedDataDirectory(home.path("chosen-cache"));
    // From here on a cache folder worked out anew would be moved-cache. The check for chosen-cache
    // below would thus notice if changing the home had made the manager forget the value set by
    // hand.
    home.set("XDG_CACHE_HOME", "moved-cache");

    files.setUseApplicationGroupContainerAsHome(false); // no change: nothing forgotten
    EXPECT_EQ(files.applicationLibraryDirectory(), library);
    files.setUseApplicationGroupContainerAsHome(true);
    EXPECT_NE(files.applicationLibraryDirectory(), library);
    EXPECT_TRUE(files.applicationLibraryDirectory().endsWith("/Library/Application Support"));
    EXPECT_EQ(files.cachedDataDirectory(), home.path("chosen-cache")) << "a set value is kept";
    EXPECT_NE(caches, files.cachedDataDirectory());

    // Through key-value coding as well.
    EXPECT_EQ(files.valueForKey("applicationLibraryDirectory")->toString(), files.applicationLibraryDirectory());
    // Setting the value by key has to have the same effect as the setter: the remembered library
    // folder is dropped and the first path comes back.
    ASSERT_TRUE(files.setValueForKey("useApplicationGroupContainerAsHome", false).ok());
    EXPECT_EQ(files.applicationLibraryDirectory(), library);
}

TEST(CVLFileManager, RootFoldersAndTheContainerTest)
{
    // The root is made of the first two parts of the path, which takes in a home folder or a
    // mounted disk. A path with fewer parts is returned unchanged, even when it names a file.
    struct Root {
        const char *path, *expected;
    } roots[] = {
        {"/home/ann/Music/a.mp3", "/home/ann"},
        {"/media/Disk/a.mp3", "/media/Disk"},
        {"/home/ann", "/home/ann"},
        {"/a.mp3", "/a.mp3"},
    };
    for (const Root &r : roots)
        EXPECT_EQ(CVLFileManager::rootURL(QUrl::fromLocalFile(r.path)), QUrl::fromLocalFile(r.expected)) << r.path;

    ScratchHome home;
    CVLFileManager files;
    const QString offline = files.offlineDataDirectory();
    const QString parent = QFileInfo(offline).path();
    // The comparison goes upwards: it holds when the file's own folder is the offline folder or
    // one of the folders above it, up to the root. A file in a subfolder of the offline folder is
    // therefore not inside.
    struct Inside {
        QString path;
        bool inside;
    } files_[] = {
        {offline + "/Song.mp3", true},
        {parent + "/Song.mp3", true},
        {"/Song.mp3", true},
        {offline + "/sub/Song.mp3", false},
        {offline.left(offline.size() - 3) + "/Song.mp3", false}, // a name that only starts alike
        {"/elsewhere/Song.mp3", false},
        {"Song.mp3", false},
    };
    for (const Inside &f : files_)
        EXPECT_EQ(files.isFileInApplicationContainer(QUrl::fromLocalFile(f.path)), f.inside) << f.path.toStdString();
}

TEST(CVLFileManager, BookmarksResolveToTheNearestCoveredFolder)
{
    QTemporaryDir dir;
    // The defaults live in a file of the test's own folder and are shared by both managers below,
    // which is how the second one finds what the first stored.
    auto defaults = pf::UserDefaults::create(dir.filePath("defaults.plist"));
    const QString disk = dir.filePath("Disk");
    const QString song = disk + "/Music/a.mp3";
    touch(song);

    CVLFileManager files(defaults);
    EXPECT_TRUE(files.bookmarkURLFromFileURL(QUrl::fromLocalFile(song)).isEmpty()) << "nothing stored yet";

    LogCapture log;
    files.createBookmarkFromFileURL(QUrl::fromLocalFile(disk));
    // The lookup climbs from the file to a folder that has a bookmark and returns that folder, not
    // the file asked for.
    EXPECT_EQ(files.bookmarkURLFromFileURL(QUrl::fromLocalFile(song)), QUrl::fromLocalFile(disk));
    files.createBookmarkFromFileURL(QUrl::fromLocalFile(song)); // covered by the folder already
    // The map in memory and the stored one are both checked, as they must stay in step: a second
    // process would see only the stored one.
    EXPECT_EQ(files.fileToBookmarkDictionary().keys(), QStringList{disk});
    EXPECT_EQ(defaults->objectForKey(CVLFileManager::fileToBookmarkDefaultsKey()).toMap().keys(), QStringList{disk});

    files.createBookmarkFromFileURL(QUrl::fromLocalFile(dir.filePath("missing.mp3")));
    // A file that does not exist can't be bookmarked. The failure leaves the map alone and shows
    // just in the log, since the call returns nothing that is checked here.
    EXPECT_EQ(files.fileToBookmarkDictionary().size(), 1);
    EXPECT_TRUE(
        log.m_lines.last().startsWith("createBookmarkFromFileURL Could not create security bookmark for fileURL:"));

    // Another process start reads the stored map.
    CVLFileManager later(defaults);
    EXPECT_EQ(later.bookmarkURLFromFileURL(QUrl::fromLocalFile(song)), QUrl::fromLocalFile(disk));

    // A folder that went away: the bookmark is dropped and the caller gets none.
    ASSERT_TRUE(QDir(disk).removeRecursively());
    // The lookup changes state when it fails: it removes the dead entry from memory and from the
    // defaults, as the checks below show.
    EXPECT_TRUE(later.bookmarkURLFromFileURL(QUrl::fromLocalFile(song)).isEmpty());
    EXPECT_TRUE(log.m_lines.last().startsWith(
        QStringLiteral("bookmarkURLFromFileURL Could not obtain security bookmark for path:%1 error:").arg(disk)));
    EXPECT_TRUE(later.fileToBookmarkDictionary().isEmpty());
    EXPECT_TRUE(defaults->objectForKey(CVLFileManager::fileToBookmarkDefaultsKey()).toMap().isEmpty());

    // Brings back the deleted folders along with the file. No folder is bookmarked any more, so
    // this time the song gets an entry under its own path, and that same path removes it.
    touch(song);
    later.createBookmarkFromFileURL(QUrl::fromLocalFile(song));
    later.removeBookmarkForPath(song);
    EXPECT_TRUE(defaults->objectForKey(CVLFileManager::fileToBookmarkDefaultsKey()).toMap().isEmpty());
}

TEST(CVLFileManager, SkipBackupAnswersSuccess)
{
    // The answer is true even for a path that does not exist, so callers can't use it to learn
    // whether the file is there.
    EXPECT_TRUE(CVLFileManager::addSkipBackupAttributeToItemAtFilePath("/nonexistent"));
    EXPECT_TRUE(CVLFileManager::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile("/nonexistent")));
}
