/*
 * Sets up a library controller over an in-memory music library and offers the makers that the
 * library tests share. SetUp installs the library, opens the controller and syncs; after that a
 * test changes the library with items from libraryItem() and calls resync(), or puts songs
 * straight into the main context with newSong(). The file helpers write into the test's folder and
 * hand back the path or URL, and the tag helpers then work on such a path. LogLines and
 * NotificationCount observe the code under test for as long as they live.
 */
#pragma once
// A library controller over a music library the test fills, with songs made
// in the main context and small audio files the test writes and tags itself.
#include "LibraryFixture.h"

#include "AudioFileTags.h"
#include "AudioFileWriter.h"
#include "CVLIMediaLibrary.h"
#include "CVLMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "Log.h"
#include "MusicLibrary.h"
#include "MusicLibrarySync.h"
#include "NotificationCenter.h"

#include <QProcess>

#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

#include <vector>

namespace librarytest {

using Song = CVLMediaController::Song;
using Keys = CVLMediaItemLocalData::Keys;

inline pf::MusicLibraryItem libraryItem(quint64 id, const QString &title, const QString &album, const QString &artist,
                                        double duration, const QString &file = QString())
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = title;
    r.album = album;
    r.artist = artist;
    r.playbackDuration = duration;
    r.totalTime = qint64(duration * 1000);
    // A null path means not given: item 500 gets /music/500.m4a. An empty but non-null string is
    // kept, which makes an item without a file path.
    r.filePath = file.isNull() ? QStringLiteral("/music/%1.m4a").arg(id) : file;
    return r;
}

// Collects log lines while it lives.
class LogLines {
public:
    LogLines()
    {
        pf::setLogSink([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // Clears the sink, whose function holds this object's address and must not be called once the
    // object is gone.
    ~LogLines() { pf::setLogSink({}); }
    int count(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Counts notifications of a name while it lives.
class NotificationCount {
public:
    explicit NotificationCount(const QString &name)
        : m_token(pf::NotificationCenter::defaultCenter().addObserverForName(
              name, nullptr, {}, [this](const pf::Notification &) { ++count; }))
    {
    }
    ~NotificationCount() { pf::NotificationCenter::defaultCenter().removeObserver(m_token.get()); }
    int count = 0;

private:
    // Has to stay declared after count: members are initialised in this order, so count is already
    // 0 when the observer is registered.
    std::shared_ptr<pf::Object> m_token;
};

class MusicLibraryFixture : public LibraryFixture {
protected:
    // The controller reads the music library through the manager's synced
    // copy: the library the test fills is synced once it is open, and again
    // by resync() after each change.
    void SetUp() override
    {
        // Comes before open(), so the controller meets the test's library from the start; the sync
        // needs the open controller and therefore comes last.
        CVLIMediaLibrary::setMusicLibrary(library);
        open();
        ASSERT_TRUE(pftest::installSyncedMusicLibrary(library, controller));
    }
    void TearDown() override
    {
        pftest::removeSyncedMusicLibrary();
        close();
    }
    // A failed assertion leaves resync() only. The test is marked as failed, but the caller
    // carries on.
    void resync() { ASSERT_TRUE(pftest::syncMusicLibrary()); }

    // Makes a song in the main context and adds it to the configuration, with no save of its own.
    // A duration of 0 or less leaves the duration unset.
    Song newSong(const QString &title, unsigned type = 2, const QString &album = QString(),
                 const QString &artist = QString(), double duration = 0)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        s->setAlbumTitle(album);
        s->setArtist(artist);
        EXPECT_TRUE(s->setValueForKey(Keys::mildType, qint64(type)).ok());
        if (duration > 0)
            CVLMediaItemLocalData_Import::setPlaybackDurationAsInterval(*s, duration);
        EXPECT_TRUE(config()->addMediaItems({s}).ok());
        return s;
    }

    // Turns the unsigned ID into the signed number of the same bits: 1 stays 1, while
    // 18446744073709551615 becomes -1.
    static qint64 signedID(quint64 id) { return qint64(id); }

    // A second of sine at 44.1 kHz.
    QString writeM4A(const QString &name)
    {
        const QString path = dir.filePath(name);
        auto writer = pf::AudioFileWriter::create(path, pf::AudioFileType::M4A);
        EXPECT_TRUE(writer.ok());
        // The function returns a value, so it cannot use ASSERT_TRUE, which returns nothing; it
        // leaves by hand before the failed writer is used.
        if (!writer.ok())
            return path;
        // 44100 samples make one second, and a step of 0.05 radians per sample gives a tone of
        // about 351 Hz. Both channels point to the same samples.
        std::vector<float> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.2f * float(std::sin(double(i) * 0.05));
        const float *channels[2] = {samples.data(), samples.data()};
        EXPECT_TRUE((*writer)->write(channels, qint64(samples.size())).ok());
        EXPECT_TRUE((*writer)->finish().ok());
        return path;
    }

    QString writeMP3(const QString &name)
    {
        const QString path = dir.filePath(name);
        // Needs an ffmpeg with the libmp3lame encoder on the search path. Without a program to
        // start, execute() returns -2, which the expectation reports.
        const int code = QProcess::execute(QStringLiteral("ffmpeg"),
                                           {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"),
                                            QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), path});
        EXPECT_EQ(code, 0) << "ffmpeg could not write " << path.toStdString();
        return path;
    }

    static void tagMP4Tempo(const QString &path, int tempo)
    {
        TagLib::MP4::File file(QFile::encodeName(path).constData());
        ASSERT_TRUE(file.isValid());
        file.tag()->setItem("tmpo", TagLib::MP4::Item(tempo));
        ASSERT_TRUE(file.save());
    }

    static void tagID3Tempo(const QString &path, const char *tempo)
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        ASSERT_TRUE(file.isValid());
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        frame->setText(tempo);
        // Passing true makes the tag if the file has none, so the pointer is not null. The tag
        // takes ownership of the frame, which is why nothing deletes it here.
        file.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }

    static void tagText(const QString &path, pf::AudioFileTags tags)
    {
        ASSERT_TRUE(pf::writeAudioFileTags(path, tags).ok()) << path.toStdString();
    }

    // A file of the test folder holding `data`, its folders made as needed.
    QUrl writeFile(const QString &relative, const QByteArray &data)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QUrl::fromLocalFile(path);
    }

    // The titles of a node's songs in its order, joined by blanks.
    QString titlesOf(const std::shared_ptr<CVLMediaPlaylist> &node)
    {
        QStringList titles;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(main(), [&] {
            for (const auto &s : node->mediaItems())
                titles.append(s->title());
        });
        return titles.join(QLatin1Char(' '));
    }

    std::shared_ptr<pf::MusicLibrary> library = std::make_shared<pf::MusicLibrary>();
};

} // namespace librarytest
