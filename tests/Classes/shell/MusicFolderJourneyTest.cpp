// The built program with a music folder under a scratch home: it reads the
// folder at start into its cache, a run cut short leaves a cache the next run
// goes on from, a start after a complete reading reads no file, and a hostile
// folder neither hangs nor fails the program.
#include "ProgramRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace musicfolderjourneytest {

// The number of files the program's readings of the folder read, in order.
QList<int> filesRead(const QString &output)
{
    // Counts stay in the order the lines were logged, so index 0 is the first reading of a run.
    // Output without such a line gives an empty list, which callers must rule out before they
    // index it.
    QList<int> counts;
    static const QRegularExpression line(QStringLiteral("MusicFolderLibrary Read (\\d+) files"));
    for (auto it = line.globalMatch(output); it.hasNext();)
        counts.append(it.next().captured(1).toInt());
    return counts;
}

// Whether every cache file under the home passes SQLite's own check.
bool cachesValid(const QString &home)
{
    // A home whose cache folder does not exist yet lists no names and so counts as valid, as after
    // a run ended before it wrote anything.
    const QDir caches(home + QStringLiteral("/.cache/Practyx/MusicLibrary"));
    for (const QString &name : caches.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        QProcess check;
        // The sqlite3 command line tool prints the single word ok for a sound database. A tool
        // that cannot be started makes waitForFinished() fail, so it counts as an invalid cache
        // and not as a pass.
        check.start(QStringLiteral("sqlite3"), {caches.filePath(name), QStringLiteral("PRAGMA quick_check;")});
        if (!check.waitForFinished(30000) || check.readAllStandardOutput().trimmed() != "ok")
            return false;
    }
    return true;
}

// Runs the program until it has written every one of `marks` (or a minute has
// passed), then ends it with SIGTERM to its process id.
ProgramRunner::Run runUntilAll(const QString &home, const QList<QByteArray> &marks)
{
    QProcess program;
    program.setProcessEnvironment(ProgramRunner::environmentUnder(home));
    // Merged, because Qt's log goes to standard error by default while readAll() reads the
    // standard output channel; unmerged, the marks could be missed.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PRACTYX_PROGRAM), {});
    ProgramRunner::Run run;
    if (!program.waitForStarted(60000))
        return run;
    QByteArray output;
    // Searches the whole output gathered so far and not just the newest piece, since a mark may
    // arrive split over two reads. The order in which the marks come does not matter.
    const auto allSeen = [&] {
        for (const QByteArray &mark : marks) {
            if (!output.contains(mark))
                return false;
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    // Waits in slices of 200 ms, so that the time limit and the end of the program are noticed
    // even while it writes nothing.
    while (!allSeen() && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    // A program that does not leave within a minute of the signal is killed. The run then keeps
    // the exit code it was constructed with, and only its output is filled in.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        run.output = QString::fromLocal8Bit(output + program.readAll());
        return run;
    }
    // Death by a signal is a crash exit and becomes -1, so an exit code of 0 means that the
    // program took SIGTERM and left by itself. The readAll() on the next line adds what it wrote
    // while ending.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromLocal8Bit(output + program.readAll());
    return run;
}

// Both marks are awaited because either may come first. The first one stops short of the number;
// the rest of that line is still gathered by the last readAll() after the program ends.
const QList<QByteArray> kReadAndReady{"MusicFolderLibrary Read ", "Library ready"};

// Returns void because the fatal ASSERT macros of GoogleTest leave a function with a plain return.
void writeSongs(const QString &music, int count)
{
    const QString source = music + QStringLiteral("/.source.mp3");
    QDir().mkpath(music);
    // One second of sound is encoded once and then copied, which is much quicker than encoding
    // each song. With -nostdin ffmpeg leaves the terminal of the test alone.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"),
                                 QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), source}),
              0);
    QByteArray list = "#EXTM3U\n";
    for (int i = 0; i < count; ++i) {
        // Integer division puts twenty songs into each artist's folder: song 19 goes to Artist 0,
        // song 20 to Artist 1, and 200 songs fill Artist 0 to Artist 9.
        const QString relative = QStringLiteral("Artist %1/Song %2.mp3").arg(i / 20).arg(i);
        QDir().mkpath(QFileInfo(music + QLatin1Char('/') + relative).absolutePath());
        ASSERT_TRUE(QFile::copy(source, music + QLatin1Char('/') + relative));
        list += relative.toUtf8() + '\n';
    }
    // Removed so that the folder holds exactly `count` songs besides the playlist written next.
    QFile::remove(source);
    QFile m3u(music + QStringLiteral("/All.m3u"));
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    m3u.write(list);
}

TEST(MusicFolderJourney, ACutRunLeavesACacheTheNextGoesOnFromAndThenNoFileIsRead)
{
    QTemporaryDir home;
    writeSongs(home.filePath(QStringLiteral("Music")), 200);

    // Ended as soon as the program is under way, wherever its reading is
    // (so early that the signal may end it before it can leave by itself).
    const ProgramRunner::Run cut = runUntilAll(home.path(), {"Ran early item setup"});
    EXPECT_TRUE(filesRead(cut.output).isEmpty() || cut.exitCode == 0) << cut.output.toStdString();
    // The cache must be sound even if the signal came in the middle of writing it.
    EXPECT_TRUE(cachesValid(home.path()));

    const ProgramRunner::Run complete = runUntilAll(home.path(), kReadAndReady);
    ASSERT_EQ(complete.exitCode, 0) << complete.output.toStdString();
    const QList<int> read = filesRead(complete.output);
    ASSERT_FALSE(read.isEmpty());
    // The 201 are the 200 songs and All.m3u. The number is lower when the cut run had already
    // stored part of them.
    EXPECT_LE(read[0], 201) << "200 songs and a playlist at most";
    EXPECT_TRUE(cachesValid(home.path()));

    const ProgramRunner::Run again = runUntilAll(home.path(), kReadAndReady);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    ASSERT_FALSE(filesRead(again.output).isEmpty()) << again.output.toStdString();
    // Nothing changed on disk since the complete run, so the first reading opens no file, yet the
    // items below still show 200 songs from the cache.
    EXPECT_EQ(filesRead(again.output)[0], 0);
    EXPECT_TRUE(again.output.contains(QStringLiteral("(200 items, 1 playlists)"))) << again.output.toStdString();
}

TEST(MusicFolderJourney, AHostileFolderStartsAndEndsCleanly)
{
    QTemporaryDir home;
    const QString music = home.filePath(QStringLiteral("Music"));
    writeSongs(music, 3);
    const QByteArray root = QFile::encodeName(music);
    // Opening a FIFO for reading blocks until somebody writes to it, and nobody does here. The
    // .mp3 suffix makes it look like a song.
    ASSERT_EQ(::mkfifo((root + "/fifo.mp3").constData(), 0644), 0);
    // The link leads back to the music folder itself, so a walk that followed it would come round
    // to Artist 0 again and again. The next one would lead into the whole file system.
    ASSERT_EQ(::symlink("..", (root + "/Artist 0/loop").constData()), 0);
    ASSERT_EQ(::symlink("/", (root + "/everything").constData()), 0);
    QFile hostile(music + QStringLiteral("/hostile.m3u"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    // The entries climb out of the folder, name an endless device, process memory, the FIFO and
    // the playlist itself, and end with one line of 100 KiB.
    hostile.write("../../../../etc/passwd\n/dev/zero\n/proc/self/mem\nfifo.mp3\nhostile.m3u\n" +
                  QByteArray(100 * 1024, 'x') + "\n");
    hostile.close();
    QFile laughs(music + QStringLiteral("/laughs.xspf"));
    ASSERT_TRUE(laughs.open(QIODevice::WriteOnly));
    // Entity b stands for six times a, so expanding the title would give 60 characters.
    laughs.write("<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                 "<playlist><title>&b;</title></playlist>");
    laughs.close();
    // A cache of garbage where the program's would be.
    const QString caches = home.filePath(QStringLiteral(".cache/Practyx/MusicLibrary"));
    QDir().mkpath(caches);
    // Must match the name the program gives its cache for this folder: the first 32 hex digits of
    // the SHA-256 of the encoded path. Otherwise the garbage would lie unnoticed and no rebuilding
    // would be logged.
    const QByteArray name =
        QCryptographicHash::hash(QFile::encodeName(music), QCryptographicHash::Sha256).toHex().left(32) + ".sqlite";
    QFile garbage(caches + QLatin1Char('/') + QString::fromLatin1(name));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'Z'));
    garbage.close();

    const ProgramRunner::Run run = runUntilAll(home.path(), kReadAndReady);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Just the three copied songs count as items; neither the FIFO nor anything behind the links
    // adds to them.
    EXPECT_TRUE(run.output.contains(QStringLiteral("(3 items, 2 playlists)"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Rebuilding the music library cache")));
    EXPECT_TRUE(cachesValid(home.path()));
    const ProgramRunner::Run again = runUntilAll(home.path(), kReadAndReady);
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    ASSERT_FALSE(filesRead(again.output).isEmpty());
    // Also holds for the files that gave no item: they are not read again at the second start.
    EXPECT_EQ(filesRead(again.output)[0], 0);
}

TEST(MusicFolderJourney, TheStartLogsTheFolderAndItsAccessStatus)
{
    QTemporaryDir home;
    const QString music = home.filePath(QStringLiteral("Music"));
    // The status line is awaited along with the ready line, so the run is not ended before both
    // are in the output.
    const QList<QByteArray> logged{"access status", "Library ready"};
    const ProgramRunner::Run missing = runUntilAll(home.path(), logged);
    ASSERT_EQ(missing.exitCode, 0) << missing.output.toStdString();
    EXPECT_TRUE(missing.output.contains(QStringLiteral("Music folder: %1, access status 1").arg(music)))
        << missing.output.toStdString();

    // Same home as before, so the logged path stays the same and only the status changes, from 1
    // for the missing folder to 0 for the one now there.
    ASSERT_TRUE(QDir().mkpath(music));
    const ProgramRunner::Run present = runUntilAll(home.path(), logged);
    ASSERT_EQ(present.exitCode, 0) << present.output.toStdString();
    EXPECT_TRUE(present.output.contains(QStringLiteral("Music folder: %1, access status 0").arg(music)))
        << present.output.toStdString();
}

} // namespace musicfolderjourneytest
