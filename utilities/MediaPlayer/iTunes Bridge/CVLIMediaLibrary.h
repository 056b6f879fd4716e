#pragma once
// The bridge's access point to the system music library: which library it
// reads, whether that library can be read, and the replacements it recommends
// for a song that lost its item.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"
#include "MusicLibrary.h"

#include <QList>

#include <memory>

class CVLIMEDIAPLAYER_EXPORT CVLIMediaLibrary : public pf::Object {
public:
    static std::shared_ptr<CVLIMediaLibrary> defaultMediaLibrary();

    // The library every query reads. Until one is set it is an empty library
    // that can be read; setting none puts such a library back.
    static void setMusicLibrary(std::shared_ptr<pf::MusicLibrary> library);
    static std::shared_ptr<pf::MusicLibrary> musicLibrary();
    // Makes the library of the user's music folder the one every query reads
    // (the program does so at start); its first reading runs in the background.
    static void openMusicFolderLibrary();

    // Whether the library can be read: an unmounted music folder cannot.
    bool isAvailable() const;
    // Every item, in the library's order; empty while the library cannot be read.
    QList<std::shared_ptr<CVLIMediaItem>> allMediaItems() const;

    // Items that may be the song described: those whose title, artist and
    // album all equal the given ones, else those with any one of them equal
    // (equal ignoring case, diacritics and surrounding blanks; an empty text
    // equals nothing), in both cases only within 5 s of the duration; closest
    // duration first, ties in library order. Empty while the library cannot be read.
    QList<std::shared_ptr<CVLIMediaItem>> findRecommendedMediaItemsWith(const QString &title, const QString &artist,
                                                                        const QString &album, double duration) const;

    static constexpr double kRecommendationDurationTolerance = 5.0;
};
