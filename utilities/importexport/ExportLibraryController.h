#pragma once
// Writes what the program knows of the synced music library into a folder of
// comma-separated text files: a general summary, all media items, the items
// the library filter keeps, the playlists, and one file per playlist.
//
// The data comes from the media-library bridge through a provider the shell
// installs (tests install a fixture); it is read once, when the export runs.
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// One media item as the export reads it. A null text is a missing value.
struct ExportLibraryItem {
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString composer;
    QString lyrics;
    bool isCloud = false;
    qint64 playbackDuration = 0;
    QUrl assetURL; // empty: none
};

struct ExportLibraryPlaylist {
    QString name;
    quint64 kind = 0;
    QList<ExportLibraryItem> mediaItems; // the entries' media items, in order
};

// The bridge's arrays at one moment.
struct ExportLibraryContents {
    QList<ExportLibraryItem> mediaItems;
    QList<ExportLibraryItem> filteredMediaItems;
    QList<ExportLibraryPlaylist> playlists;
    quint64 artistCount = 0;
    quint64 albumCount = 0;
};

class ExportLibraryController {
public:
    using ContentsProvider = std::function<ExportLibraryContents()>;
    using RevealHook = std::function<void(const QUrl &folder)>;

    // Where the library's contents come from; none exports an empty library.
    static void setContentsProvider(ContentsProvider provider);
    // Shows the finished folder; by default the desktop opens it.
    static void setRevealHook(RevealHook hook);

    // Asks for the folder's name and place, then exports into it.
    static void exportLibrary(QWidget *window);
    static void launchFilePicker(QWidget *window, const std::function<void(const QUrl &url)> &callback);
    // Runs the export into the folder at `url` as a task with a progress sheet.
    static void createFiles(const QUrl &url);

    [[nodiscard]] static bool createDirectory(const QString &path);
    [[nodiscard]] static bool createFile(const QString &path, const QString &contents);
    static bool fileExists(const QString &path);

    static QString buildCSVGeneralInfoContents(const ExportLibraryContents &library);
    static QString buildCSVLibraryContents(const ExportLibraryContents &library);
    static QString buildCSVFilteredOutContents(const ExportLibraryContents &library);
    static QString buildCSVPlaylistsContents(const ExportLibraryContents &library);
    static QString buildCSVPlaylistContents(const ExportLibraryPlaylist &playlist);
    static void createPlaylistFiles(const QString &folder, const ExportLibraryContents &library);

    static QString getMediaItemCSV(const QList<ExportLibraryItem> &items);
    static QString getMediaItemCSVHeader();
    static QString getMediaItemCSVValues(const ExportLibraryItem &item);

    // A field made safe for one cell: commas become semicolons (so that plain
    // readers that split on commas still see the columns), and a text with a
    // quote or a line break is quoted with its quotes doubled, so that no
    // title or lyric can split a row or forge a cell. A missing text is
    // "(null)".
    static QString getSafeCSV(const QString &text);
    static QString getSafeFileName(const QString &name);
    static QString getNameWithDate(const QString &name);

    static void alertError(const QString &message);
    static void launchDirectoryWithFinder(const QUrl &folder);
};
