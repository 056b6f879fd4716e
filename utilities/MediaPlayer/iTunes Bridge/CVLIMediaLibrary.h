#pragma once
// The bridge's access point to the system music library: which library it
// reads, whether that library can be read, the user's grants of folders, the
// watch that announces the library's changes, and the replacements it
// recommends for a song that lost its item.
//
// On this system the library is the user's music folder: the library is the
// folder's library (made again while none could be made), its location is the
// folder, and a grant is a remembered folder the user picked in a panel.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"
#include "MusicLibrary.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Posted on the main queue, the library as sender, whenever the library changed.
inline const QString CVLIMediaLibraryDidChangeNotification = QStringLiteral("MPMediaLibraryDidChangeNotification");
// The user default that keeps the granted folders: path → the path as data.
inline const QString CVLIMediaLibraryITunesLibrarySecurityBookmarkKey =
    QStringLiteral("CVLIMediaLibraryITunesLibrarySecurityBookmarkKey");

class CVLIMEDIAPLAYER_EXPORT CVLIMediaLibrary : public pf::Object {
public:
    // Access status.
    static constexpr int kAccessStatusOK = 0;
    static constexpr int kAccessStatusNotFound = 1;
    static constexpr int kAccessStatusPermissionDenied = 2;

    using AccessBlock = std::function<void(int status, const QUrl &libraryLocation)>;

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

    // The synced items that may be the song described, closest duration
    // first: those that are an exact match when there is one, else the
    // similar ones. Empty while the library manager is not connected.
    [[nodiscard]] QList<std::shared_ptr<CVLIMediaItem>> findRecommendedMediaItemsWith(const QString &title,
                                                                                      const QString &artist,
                                                                                      const QString &album,
                                                                                      double duration) const;
    // Within 5 s, and the item's title, artist and album each covered
    // exactly (word by word, in any order, ignoring case) by the given ones.
    // Texts are compared with blank runs made one and the ends trimmed; a
    // text then empty, given or the item's, matches nothing.
    [[nodiscard]] bool compareIsExactTAAMatchMediaItem(const std::shared_ptr<CVLIMediaItem> &item, const QString &title,
                                                       const QString &artist, const QString &album,
                                                       double duration) const;
    // Within 5 s, and the item's title, artist or album covered by the given
    // one with less than one edit per word on average (texts as above).
    [[nodiscard]] bool compareIsSimilarMediaItem(const std::shared_ptr<CVLIMediaItem> &item, const QString &title,
                                                 const QString &artist, const QString &album, double duration) const;

    static constexpr double kRecommendationDurationTolerance = 5.0;

    // ---- the library and its access ----

    // The library installed, else the music folder's, made now; none while
    // none can be made (no folder configured, or a refused one). A changed
    // folder default makes the folder's library again and restarts the watch.
    std::shared_ptr<pf::MusicLibrary> sharedLibrary();
    // 0 when the library can be read; 1 while there is none or its folder is
    // missing, unreadable or unmounted. Never 2 on this system.
    int iTunesLibraryAccessStatus();
    // Reports the status through `block`, after the alert and panels the
    // status calls for (on the main queue; never waits for them).
    void promptUserToGainAccessToITunesLibrary(AccessBlock block);
    // The not-found alert; its second button lets the user choose the music
    // folder. `done` hears the status after it (1 unless a folder was chosen
    // that opens).
    void promptUserITunesLibraryNotFound(std::function<void(int status)> done = {});
    // The panel that asks for the library's parent folder: a pick restarts
    // the watch and reports 0, a cancel reports 2.
    void promptUserITunesLibraryPermissionDenied(AccessBlock block);

    // The library's location (its folder), asked of the library on every call.
    QUrl iTunesLibraryFileURL();
    void setITunesLibraryFileURL(const QUrl &url) { setITunesLibraryFileURL(url, false); }
    // Stores the location; a changed one, or `force`, restarts the watch.
    void setITunesLibraryFileURL(const QUrl &url, bool forceSetupITunesLibraryDispatchSource);
    // Watches the stored location: one post now, one per change run of the
    // library, nothing while the folder is gone and two when it returns.
    void setupITunesLibraryFileDispatchSource();
    void postLibraryDidChangeNotification();

    // The folder of the library as it was at first use, "/" with none.
    QString iTunesCommonRootMusicDirectory();
    // The music folder when it can be read (or a grant covers it); else asks
    // the user and answers none: the pick serves the next call.
    QUrl iTunesMusicDirectoryFileURL();

    // ---- granted folders ----
    QVariantMap fileToBookmarkDictionary();
    void createBookmarkFromFileURL(const QUrl &url);
    // The grant for the URL's path or the nearest folder above it ("/"
    // included); none when no grant covers it.
    QUrl bookmarkURLFromFileURL(const QUrl &url);
    void removeBookmarkForPath(const QString &path);

    // The MIME types of the documents the program opens.
    QStringList supportedUTIs();

    // ---- direct look-ups in the library ----
    std::optional<pf::MusicLibraryItem> mediaItemWithPersistentID(const QVariant &persistentID);
    // The item's picture; null when the item or its picture is missing.
    QImage artworkForPersistentId(const QVariant &persistentID);
    std::optional<pf::MusicLibraryPlaylist> playlist(const QVariant &persistentID);

    // The watch does not depend on these.
    void beginGeneratingLibraryChangeNotifications() {}
    void endGeneratingLibraryChangeNotifications() {}

    // ---- fixed answers: the synced library lives in the library manager ----
    QList<std::shared_ptr<CVLIMediaItem>> allMediaItemsArray() const { return {}; }
    QList<QVariant> allMediaPlaylistsArray() const { return {}; }
    QList<std::shared_ptr<CVLIMediaItem>> playlistItemsForPlaylistPersistentID(const QVariant &) const { return {}; }
    QVariantMap iTunesTracksDictionary() const { return {}; }
    std::shared_ptr<CVLIMediaItem> cachedMediaItemForPersistentID(const QVariant &) const { return nullptr; }
    std::shared_ptr<CVLIMediaItem> cachedMediaItemWithPersistentID(const QVariant &) const { return nullptr; }
    QVariant playlistWithID(const QVariant &) const { return {}; }
    QVariant parentPlaylist(const QVariant &) const { return {}; }
    QVariantMap trackIndexToMediaItemDictionary() const { return {}; }
    QVariant itemsForSpecialPlaylistDistinguishedKind(quint64) const { return {}; }
    QVariant allMusicItemsArray() const { return {}; }
    QVariant allMoviesItemsArray() const { return {}; }
    QVariant allTVShowsItemsArray() const { return {}; }
    QVariant alliTunesUItemsArray() const { return {}; }
    QVariant allPodcastsItemsArray() const { return {}; }
    QVariant allBooksItemsArray() const { return {}; }
    QVariant lastModifiedDate() const { return {}; }
    QVariant noArtworkPlaceholderArtwork() const { return {}; }

    // The access panel: a folder to allow, its name for the title (empty:
    // none) and a message put before the explanation. `completion` hears the
    // picked folder, or an empty URL when the user cancelled.
    static void cvliMediaShowOpenPanelForRightsAccessTo(const QUrl &url, const QString &name,
                                                        const QString &panelMessage,
                                                        std::function<void(const QUrl &picked)> completion);

    CVLIMediaLibrary();
    ~CVLIMediaLibrary() override;

private:
    struct Watch;
    void startWatchLocked();
    void loadBookmarksLocked();
    void writeBookmarksLocked();
    void askForMusicDirectory(const QUrl &root);

    std::recursive_mutex m_mutex;
    QUrl m_libraryFileURL;
    bool m_fileWasDeleted = false;
    std::shared_ptr<Watch> m_watch;
    std::optional<QVariantMap> m_bookmarks;
    QUrl m_musicDirectoryFileURL;
    bool m_askingForMusicDirectory = false;
    std::optional<QString> m_commonRootMusicDirectory;
    std::optional<QStringList> m_supportedUTIs;
    // The folder default the library was last made for, to see it change.
    std::optional<QString> m_folderDefaultSeen;
    pf::ObjectRef m_defaultsObservation;
};
