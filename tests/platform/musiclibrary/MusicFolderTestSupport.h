/*
 * Generates sound, video and raw files for a test folder, and helps inspect what a scan made of
 * them. Media is written first and tagged afterwards, since tagging opens an existing file. An
 * observer object records opened paths for as long as it lives, and the lookups return pointers
 * into the caller's lists.
 */
#pragma once
// Folders of generated media files for the music-folder library's tests.
#include "MusicFileAccess.h"
#include "MusicFolderLibrary.h"
#include "MusicFolderScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fileref.h>
#include <tag.h>
#include <tpropertymap.h>

#include <gtest/gtest.h>

#include <mutex>

namespace musicfoldertest {

// Runs ffmpeg quietly; answers whether it succeeded.
inline bool ffmpeg(const QStringList &arguments)
{
    // With no standard input and overwriting allowed, ffmpeg cannot stop to ask a question.
    QStringList all{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all += arguments;
    // Waits for the process. A failed start or a crash gives a negative code, so a missing ffmpeg
    // also answers false.
    return QProcess::execute(QStringLiteral("ffmpeg"), all) == 0;
}

// 1.5 s of sine in the format the extension names (a video for .mp4).
inline bool writeMedia(const QString &path, const QString &codec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QStringList sine{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1.5")};
    // "video" is a marker of this helper, not a codec name; any other value goes to ffmpeg as the
    // audio codec.
    if (codec == QLatin1String("video"))
        return ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc=duration=1.5:size=64x48:rate=10")} +
                      sine +
                      QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                                  QStringLiteral("aac"), QStringLiteral("-shortest"), path});
    return ffmpeg(sine + QStringList{QStringLiteral("-c:a"), codec, path});
}

struct Tags {
    QString title, artist, album, albumArtist;
    unsigned track = 0;
};

inline bool writeTags(const QString &path, const Tags &tags)
{
    TagLib::FileRef file(QFile::encodeName(path).constData());
    // The reference is null when TagLib cannot open the file or tell its type.
    if (file.isNull() || !file.tag())
        return false;
    // Names the encoding because TagLib assumes Latin-1 by default, which would turn é into two
    // characters.
    const auto text = [](const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); };
    file.tag()->setTitle(text(tags.title));
    file.tag()->setArtist(text(tags.artist));
    file.tag()->setAlbum(text(tags.album));
    file.tag()->setTrack(tags.track);
    if (!tags.albumArtist.isEmpty()) {
        // The basic tag interface has no album artist. The whole map is read, changed in one key
        // and set back, so other properties are kept.
        TagLib::PropertyMap properties = file.file()->properties();
        properties.replace("ALBUMARTIST", TagLib::StringList(text(tags.albumArtist)));
        file.file()->setProperties(properties);
    }
    return file.save();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure this leaves only the helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Records every path the library's open function is asked for while it lives.
class OpenedPaths {
public:
    OpenedPaths()
    {
        pf::setMusicFileOpenObserver([this](const QByteArray &path) {
            std::lock_guard lock(m_mutex);
            m_paths.append(path);
        });
    }
    // Detaches the callback, which holds this object's address, before the members go.
    ~OpenedPaths() { pf::setMusicFileOpenObserver({}); }
    QList<QByteArray> paths() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so callers can loop over it without holding the lock.
        return m_paths;
    }
    bool anyContains(const QByteArray &part) const
    {
        for (const QByteArray &path : paths()) {
            if (path.contains(part))
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_paths;
};

// The first match wins and folders are ignored. The pointer is valid only while the list lives
// unchanged.
inline const pf::MusicLibraryItem *itemNamed(const QList<pf::MusicLibraryItem> &items, const QString &fileName)
{
    for (const pf::MusicLibraryItem &item : items) {
        if (QFileInfo(item.filePath).fileName() == fileName)
            return &item;
    }
    return nullptr;
}

inline const pf::MusicLibraryPlaylist *playlistNamed(const QList<pf::MusicLibraryPlaylist> &playlists,
                                                     const QString &name)
{
    for (const pf::MusicLibraryPlaylist &playlist : playlists) {
        if (playlist.name == name)
            return &playlist;
    }
    return nullptr;
}

} // namespace musicfoldertest
