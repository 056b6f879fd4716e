// A change run walks again only what its events name, and ends where a walk
// of the whole folder would: the same files, folders, pictures and snapshot.
#include "MusicFolderTestSupport.h"
#include "MusicFolderWatch.h"
#include "TestSupport.h"

#include <QSet>

#include <unistd.h>

#include <algorithm>

using namespace musicfoldertest;

namespace musicfolderchangeruntest {

// Turns a walk into lines that can be compared. Media, playlists and filtered files keep the
// walk's order, so a difference in order fails too; covers, skipped names and folders are sorted
// first, so the order their containers give them in does not count.
QStringList describeWalk(const pf::MusicFolderWalk &walk)
{
    QStringList lines;
    // Size, time and inode are part of the line, so a rewalk that kept an old stamp for a
    // rewritten file would differ from the whole walk.
    const auto files = [&](const char *what, const std::vector<pf::MusicFolderWalk::File> &list) {
        for (const auto &file : list)
            lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(QLatin1String(what), QString::fromUtf8(file.relativePath))
                             .arg(file.stamp.size)
                             .arg(file.stamp.mtimeNs)
                             .arg(file.stamp.inode));
    };
    files("media", walk.media);
    files("playlist", walk.playlists);
    for (const QString &path : walk.filtered)
        lines.append(QStringLiteral("filtered ") + path);
    QStringList sorted;
    for (auto it = walk.covers.cbegin(); it != walk.covers.cend(); ++it)
        sorted.append(QStringLiteral("cover %1 %2").arg(QString::fromUtf8(it.key()), QString::fromUtf8(*it)));
    // These names may not be valid UTF-8, and decoding them could turn different bytes into the
    // same replacement character; the hex form keeps them apart.
    for (auto it = walk.skipped.cbegin(); it != walk.skipped.cend(); ++it) {
        for (const QByteArray &name : *it)
            sorted.append(QStringLiteral("skipped %1 %2").arg(QString::fromUtf8(it.key()), pf::hexEscapedName(name)));
    }
    for (const QByteArray &folder : walk.folders)
        sorted.append(QStringLiteral("folder ") + QString::fromUtf8(folder));
    sorted.sort();
    return lines + sorted;
}

// Item stamps are not part of this text, so a test that cares about them has to compare them
// separately.
QStringList describeSnapshot(const pf::MusicFolderSnapshot &snapshot)
{
    QStringList lines;
    for (const auto &item : snapshot.items)
        lines.append(QStringLiteral("item %1 %2 %3 %4 %5")
                         .arg(item.persistentID)
                         .arg(item.filePath, item.title)
                         .arg(item.artworkCount)
                         .arg(item.artworkFilePath));
    for (const auto &playlist : snapshot.playlists) {
        QStringList ids;
        for (const quint64 id : playlist.itemIDs)
            ids.append(QString::number(id));
        // Name, path and IDs go in with a single arg call, so a percent sign and digit inside a
        // name is not taken for the next placeholder.
        lines.append(QStringLiteral("playlist %1 %2 %3 %4 %5 [%6]")
                         .arg(playlist.persistentID)
                         .arg(playlist.parentID)
                         .arg(playlist.kind)
                         .arg(playlist.name, playlist.filePath, ids.join(QLatin1Char(' '))));
    }
    lines.append(QStringLiteral("filtered ") + snapshot.filteredFiles.join(QLatin1Char(' ')));
    lines.append(QStringLiteral("skipped %1").arg(snapshot.skippedNames));
    return lines;
}

// The steps run in order on one folder tree, and the walk and snapshot carry over from step to
// step. Each step is checked against a fresh walk of the whole folder, so a rewalk that drifts
// shows up under the name of the step that caused it.
TEST(MusicFolderChangeRuns, WalkingOnlyWhatChangedEndsAsAWholeWalk)
{
    QTemporaryDir dir;
    // Both folders are siblings in one temporary directory, so renames can move things in and out
    // of the watched folder while Outside stays beyond its reach.
    const QString folder = dir.filePath(QStringLiteral("Music"));
    const QString outside = dir.filePath(QStringLiteral("Outside"));
    const auto put = [&](const char *path, const QByteArray &bytes = QByteArray()) {
        writeBytes(folder + QLatin1Char('/') + QString::fromUtf8(path), bytes);
    };
    const auto at = [&](const char *path) { return folder + QLatin1Char('/') + QString::fromUtf8(path); };
    for (const char *path : {"A/a1.mp3", "A/a2.mp3", "A/cover.jpg", "A/Sub/s1.mp3", "B/b1.mp3", "Lists/x.m3u"})
        put(path);
    // C/c1.mp3 does not exist yet. A later step adds it, so a playlist that nobody wrote to has a
    // new file to find.
    put("list.m3u", "A/a1.mp3\nB/b1.mp3\nC/c1.mp3\n");
    writeBytes(outside + QStringLiteral("/o.mp3"), QByteArray());

    const QByteArray root = QFile::encodeName(folder);
    pf::MusicFolderWalk walk = pf::walkMusicFolder(root);
    ASSERT_TRUE(walk.complete);
    // The watch starts once the first files are there, so they are not among the changes of the
    // first step. Its callback does nothing because the loop below fetches each run itself.
    pf::MusicFolderWatch watch(folder, [](const pf::MusicFolderChangeRun &) {});
    // The steps need runs that name paths, and those names come from events.
    ASSERT_TRUE(watch.followsEvents());

    pf::MusicFolderSnapshot snapshot = pf::buildMusicFolderSnapshot(folder, walk);
    struct Step {
        const char *what;
        std::function<void()> change;
        bool inPlace = false; // only files written in place: the last snapshot is patched
    };
    // Later rows depend on earlier ones: A becomes Z, so the following rows write to Z, and B is
    // deleted together with the a1.mp3 that was moved into it.
    const Step steps[] = {
        {"a file added", [&] { put("A/a3.mp3"); }},
        {"files written in place",
         [&] {
             // Both files grow from 0 to 7 bytes, so their stamps differ even if the clock has not
             // moved on.
             put("B/b1.mp3", "changed");
             put("A/Sub/s1.mp3", "changed");
         },
         true},
        {"a file deleted", [&] { QFile::remove(at("A/a2.mp3")); }},
        {"a file moved to another folder", [&] { QFile::rename(at("A/a1.mp3"), at("B/a1.mp3")); }},
        {"a new folder with a folder inside",
         [&] {
             put("C/c1.mp3");
             put("C/Deep/d.mp3");
         }},
        {"a folder renamed", [&] { QDir().rename(at("A"), at("Z")); }},
        {"a file in the renamed folder", [&] { put("Z/Sub/s2.mp3"); }},
        {"a folder deleted", [&] { QDir(at("B")).removeRecursively(); }},
        {"pictures added and removed",
         [&] {
             // No media file is touched here, yet the step is not marked inPlace: a changed
             // picture also rules out patching the last snapshot.
             put("Z/Sub/folder.png");
             QFile::remove(at("Z/cover.jpg"));
         }},
        {"playlists edited and added",
         [&] {
             // One entry now points outside the folder. In the new playlist, ../../C/c1.mp3 climbs
             // from Lists2/Deeper to the music folder and so means C/c1.mp3.
             put("list.m3u", "Z/a3.mp3\n../Outside/o.mp3\n");
             put("Lists2/Deeper/y.m3u", "../../C/c1.mp3\n");
         }},
        {"a name that is not UTF-8 and a ringtone",
         [&] {
             writeBytes(folder + QStringLiteral("/Z/") + QFile::decodeName("\xff.mp3"), QByteArray());
             put("Z/r.m4r");
         }},
        {"a folder made a link to outside",
         [&] {
             // The real folder has to go first, because symlink fails when the name is taken. The
             // link leads to a folder holding o.mp3, which must not be listed under C.
             QDir(at("C")).removeRecursively();
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(at("C")).constData()), 0);
         }},
        {"a folder deleted and made again",
         [&] {
             // Both changes come before the watch is asked, so a single run covers a path that was
             // deleted and exists again. Of the old contents nothing is left; s3.mp3 is the one
             // file there now.
             QDir(at("Z/Sub")).removeRecursively();
             put("Z/Sub/s3.mp3");
         }},
        {"a folder moved out of the folder", [&] { QDir().rename(at("Z/Sub"), dir.filePath(QStringLiteral("Away"))); }},
        {"a file turned into a folder of its name",
         [&] {
             // The same path changes from a media file to a folder, and list.m3u still names it
             // from an earlier step.
             QFile::remove(at("Z/a3.mp3"));
             put("Z/a3.mp3/inner.mp3");
         }},
        {"a folder moved in from outside", [&] { QDir().rename(dir.filePath(QStringLiteral("Away")), at("Back")); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Fetches what has gathered since the last step, without waiting for the callback.
        const pf::MusicFolderChangeRun run = watch.takePending();
        EXPECT_FALSE(run.walkAll);
        EXPECT_FALSE(run.paths.isEmpty());
        // The rewalk below updates walk in place, so the earlier state is copied for the second
        // rewalk and for the patch.
        const pf::MusicFolderWalk before = walk;
        // Stops the test on failure, since every later step starts from this walk.
        ASSERT_TRUE(pf::rewalkMusicFolder(root, walk, run.paths));
        const pf::MusicFolderWalk whole = pf::walkMusicFolder(root);
        EXPECT_EQ(describeWalk(walk), describeWalk(whole));
        // Events the watch may also have seen, had it run between the changes
        // (a new folder's files, say): more paths, the same result.
        QSet<QByteArray> more = run.paths;
        // For a new folder C this adds C/c1.mp3, C/Deep and C/Deep/d.mp3. The added slash keeps a
        // path such as Z from matching a sibling whose name merely begins with Z.
        for (const QByteArray &path : run.paths) {
            for (const auto &file : whole.media) {
                if (file.relativePath.startsWith(path + '/'))
                    more.insert(file.relativePath);
            }
            for (const QByteArray &folder : whole.folders) {
                if (folder.startsWith(path + '/'))
                    more.insert(folder);
            }
        }
        // Starts from the copy, because walk is already up to date and would hide a rewalk that
        // did nothing.
        pf::MusicFolderWalk fromMore = before;
        ASSERT_TRUE(pf::rewalkMusicFolder(root, fromMore, more));
        EXPECT_EQ(describeWalk(fromMore), describeWalk(whole));
        const pf::MusicFolderSnapshot built = pf::buildMusicFolderSnapshot(folder, whole);
        EXPECT_EQ(describeSnapshot(pf::buildMusicFolderSnapshot(folder, walk)), describeSnapshot(built));
        const std::optional<pf::MusicFolderSnapshot> patched =
            pf::patchMusicFolderSnapshot(folder, snapshot, before, walk);
        // Checks both directions: a step that only wrote files in place must yield a patch, and
        // every other step must be refused one.
        EXPECT_EQ(patched.has_value(), step.inPlace);
        if (patched) {
            EXPECT_EQ(describeSnapshot(*patched), describeSnapshot(built));
            EXPECT_EQ(patched->stamps, built.stamps);
        }
        // The next patch starts from the snapshot built from the whole walk, so an error in one
        // patch is not carried into the next step.
        snapshot = built;
    }
    // Nothing listed outside, and every step's files are there.
    for (const auto &file : walk.media)
        EXPECT_FALSE(file.relativePath.startsWith("C/")) << file.relativePath.constData();
    // s3.mp3 was made in Z/Sub, left the folder as Away and came back as Back, so finding it here
    // shows that the last three moves were followed.
    EXPECT_TRUE(std::any_of(walk.media.begin(), walk.media.end(),
                            [](const auto &file) { return file.relativePath == "Back/s3.mp3"; }));
}

// Checks two things after each change: which files the library opened, and that its contents equal
// those of a separate scan of the whole folder.
TEST(MusicFolderChangeRuns, TheLibraryReadsOnlyTheChangedFileAndHoldsWhatAWholeScanFinds)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(writeMedia(folder + QStringLiteral("/One/a.mp3"), QStringLiteral("libmp3lame")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Two")));
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/One/a.mp3"), folder + QStringLiteral("/Two/b.mp3")));
    writeBytes(folder + QStringLiteral("/list.m3u"), "One/a.mp3\nTwo/b.mp3\n");
    pf::MusicFolderLibrary::Options options;
    // The cache lies in the test's own directory, so nothing stored by an earlier run can stand in
    // for reading a file.
    options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
    const auto library = pf::MusicFolderLibrary::create(folder, options);
    // This first load comes before any OpenedPaths exists, so its reads are not counted in the
    // steps.
    ASSERT_TRUE(library->reloadData());

    const QByteArray root = QFile::encodeName(folder);
    struct Step {
        const char *what;
        std::function<void()> change;
        // Given in sorted order, because the paths found are sorted before they are compared.
        QList<QByteArray> read;
        const char *title; // of Two/b.mp3 then
    };
    const Step steps[] = {
        {"tags written in place",
         [&] {
             ASSERT_TRUE(writeTags(folder + QStringLiteral("/Two/b.mp3"), {QStringLiteral("Edited"), {}, {}, {}, 0}));
         },
         {root + "/Two/b.mp3"},
         "Edited"},
        {"tags written and a file added",
         [&] {
             ASSERT_TRUE(writeTags(folder + QStringLiteral("/Two/b.mp3"), {QStringLiteral("Again"), {}, {}, {}, 0}));
             writeBytes(folder + QStringLiteral("/Three/c.mp3"), QByteArray());
         },
         {root + "/Three/c.mp3", root + "/Two/b.mp3"},
         "Again"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        OpenedPaths opened;
        step.change();
        ASSERT_TRUE(library->reloadData()); // the run in hand, without waiting for the quiet time
        QList<QByteArray> read = opened.paths();
        // The order in which files are read is not part of the check.
        std::sort(read.begin(), read.end());
        // One/a.mp3 must be absent: it has not changed, so its fields have to come from what the
        // library already holds.
        EXPECT_EQ(read, step.read);

        pf::MusicFolderSnapshot fromLibrary;
        fromLibrary.items = library->items();
        fromLibrary.playlists = library->allPlaylists();
        fromLibrary.filteredFiles = library->filteredFiles();
        // This scan comes after the opened paths were taken, so its own reads cannot end up among
        // them.
        pf::MusicFolderSnapshot whole = pf::scanMusicFolder(folder);
        // The count of skipped names is not copied from the library above, so it is levelled here
        // and does not decide the comparison.
        whole.skippedNames = 0;
        EXPECT_EQ(describeSnapshot(fromLibrary), describeSnapshot(whole));
        // Stops the test before the next line would use a null pointer.
        ASSERT_NE(itemNamed(library->items(), QStringLiteral("b.mp3")), nullptr);
        EXPECT_EQ(itemNamed(library->items(), QStringLiteral("b.mp3"))->title, QString::fromLatin1(step.title));
    }
}

} // namespace musicfolderchangeruntest
