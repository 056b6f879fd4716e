#pragma once
// Where the program keeps its files and which files it takes for songs.
//
// Five directories, each found and created on first use and then kept: library (the
// store), caches, offline data (imported copies), critical data (recordings and other
// files worth keeping), temporary. The application-group container is the program's
// data directory ($XDG_DATA_HOME/Practyx); once the shell sets a group identifier and
// asks for the container as home, the library, offline-data and critical-data
// directories live inside it under "Library/Application Support", "Library/Private
// Documents" and "Documents". Without it they live in the same data directory (the
// program never puts files into the user's own folders). Caches live in
// $XDG_CACHE_HOME/Practyx, temporary files in a private folder of the temporary
// directory.
//
// File types are named by MIME type names (what QMimeDatabase answers), with our own
// entries for the types the database does not know.
//
// Bookmarks: no sandbox guards files here, so a bookmark is the absolute path it was
// made for; it resolves while something exists there.
//
// All fields are guarded by one recursive mutex: the shared instance is used from the
// main thread, the start-up maintenance and import queues and the analyzer.
#include "Error.h"
#include "Object.h"
#include "UserDefaults.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <mutex>

class CVLFileManager : public pf::Object {
public:
    // `defaults` holds the bookmark map; none means the standard user defaults.
    explicit CVLFileManager(std::shared_ptr<pf::UserDefaults> defaults = {});
    ~CVLFileManager() override;

    static std::shared_ptr<CVLFileManager> sharedCVLFileManager();
    static const QString &fileToBookmarkDefaultsKey(); // "kCVLFileManagerFileToBookmarkDefaultsKey"

    // ---- configuration ----
    bool useApplicationGroupContainerAsHome() const;
    void setUseApplicationGroupContainerAsHome(bool value);
    QString applicationGroupContainerID() const;
    void setApplicationGroupContainerID(const QString &value);
    // Forgets the group container and the three directories that may live in it.
    void clearCachedDirectoryEntries();

    // ---- directories (path and directory URL; empty when there is none) ----
    QUrl applicationGroupContainerURL() const;
    QString applicationGroupContainerDirectory() const;
    QString applicationLibraryDirectory() const;
    QUrl applicationLibraryURL() const;
    QString cachedDataDirectory() const;
    QUrl cachedDataURL() const;
    QString offlineDataDirectory() const;
    QUrl offlineDataURL() const;
    QString criticalDataDirectory() const;
    QUrl criticalDataURL() const;
    QString tmpDataDirectory() const;
    QUrl tmpDataURL() const;

    // Setting a directory or URL keeps that value instead of computing one; an empty
    // value lets the next request compute it again.
    void setApplicationGroupContainerURL(const QUrl &value);
    void setApplicationGroupContainerDirectory(const QString &value);
    void setApplicationLibraryDirectory(const QString &value);
    void setApplicationLibraryURL(const QUrl &value);
    void setCachedDataDirectory(const QString &value);
    void setCachedDataURL(const QUrl &value);
    void setOfflineDataDirectory(const QString &value);
    void setOfflineDataURL(const QUrl &value);
    void setCriticalDataDirectory(const QString &value);
    void setCriticalDataURL(const QUrl &value);
    void setTmpDataDirectory(const QString &value);
    void setTmpDataURL(const QUrl &value);

    // ---- paths inside the directories ----
    // The last component of `baseFilename`, its extension replaced by `extension` when
    // one is given, inside `directory`/`subdirectory` (created). Never checks existence.
    static QString filenameForBaseFilename(const QString &baseFilename, const QString &directory,
                                           const QString &extension, const QString &subdirectory);
    QString cachedDataFilenameFor(const QString &baseFilename, const QString &extension, const QString &subdirectory);
    QString tmpDataFilenameFor(const QString &baseFilename, const QString &extension, const QString &subdirectory);
    QString criticalDataFilenameFor(const QString &baseFilename, const QString &extension, const QString &subdirectory);
    QString offlineDataFilenameFor(const QString &baseFilename, const QString &extension, const QString &subdirectory);
    // The cache file of a source: its name with `extension`, directly in the caches directory.
    QUrl cachedDataURLFor(const QUrl &sourceURL, const QString &extension);

    static QString changeFileExtension(const QString &path, const QString &extension);
    static QUrl changeURLExtension(const QUrl &url, const QString &extension);

    // Nothing here backs files up behind the user's back: always true.
    static bool addSkipBackupAttributeToItemAtFilePath(const char *fileSystemPath);
    static bool addSkipBackupAttributeToItemAtPath(const QString &path);
    static bool addSkipBackupAttributeToItemAtURL(const QUrl &url);

    // ---- bookmarks ----
    QVariantMap fileToBookmarkDictionary() const;
    void removeBookmarkForPath(const QString &path);
    // The nearest folder at or above the file (or the file itself) that has a bookmark.
    QUrl bookmarkURLFromFileURL(const QUrl &fileURL);
    void createBookmarkFromFileURL(const QUrl &fileURL);

    // ---- supported types ----
    static QStringList extensionsForSupportedAudioFileTypes();
    static QStringList extensionsForSupportedVideoFileTypes();
    static QStringList extensionsForSupportedMediaFileTypes();
    static QStringList extensionsForKnownMetadataFileTypes();
    static QStringList avFileTypesForSupportedMediaFileTypes();
    static QStringList mimeTypesForSupportedMediaFileTypes();
    static QStringList mediaFileUTIs();

    static bool validPathExtension(const QString &extension);
    static bool validAudioPathExtension(const QString &extension);
    static bool validVideoPathExtension(const QString &extension);
    static bool validIpodLibraryURL(const QUrl &url);
    static bool isVideoAsset(const QUrl &url);
    // Whether the file's type (by content and name) is or derives from one of `utis`.
    static bool doesfileURL(const QUrl &fileURL, const QStringList &utis);
    // Adds the URL to exactly one of the three lists.
    static void addURL(const QUrl &url, const QStringList &utis, QList<QUrl> &array, const QStringList &alternateUTIs,
                       QList<QUrl> &alternateArray, QList<QUrl> &nonConformingArray);

    // The extension of the file an import writes for this source: "m4a" for video,
    // else the source's own (case kept). An empty URL is an invalid-argument error.
    static pf::Result<QString> extensionForAssetURL(const QUrl &assetURL);
    // Where an import copies the source; empty when no name can be formed.
    QUrl outputURLFromAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName);
    bool doesFileExistForAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName);

    // The folder to ask the user about: the first two levels below "/".
    static QUrl rootURL(const QUrl &fileURL);
    // Whether the file's folder is the offline-data directory or contains it.
    bool isFileInApplicationContainer(const QUrl &fileURL);

    // The first free name "<stem>-<n>.<ext>" after the input's own number.
    static QString duplicateFilePathFromPath(const QString &path);
    static QUrl duplicateFileURLFromURL(const QUrl &url);

    // The program's data directory, home of the group container.
    static QString programDataDirectory();

    const pf::KeyTable &keyTable() const override { return classKeyTable(); }
    static const pf::KeyTable &classKeyTable();

private:
    QString directoryOnce(QString &cache, const std::function<QString()> &compute) const;
    QUrl urlOnce(QUrl &cache, const QString &directory) const;
    void writeBookmarksLocked() const;
    QVariantMap &bookmarksLocked() const;

    std::shared_ptr<pf::UserDefaults> m_defaults;
    mutable std::recursive_mutex m_mutex;
    bool m_useApplicationGroupContainerAsHome = false;
    mutable QString m_applicationGroupContainerID;
    mutable QUrl m_applicationGroupContainerURL;
    mutable QString m_applicationGroupContainerDirectory;
    mutable QString m_applicationLibraryDirectory;
    mutable QUrl m_applicationLibraryURL;
    mutable QString m_cachedDataDirectory;
    mutable QUrl m_cachedDataURL;
    mutable QString m_offlineDataDirectory;
    mutable QUrl m_offlineDataURL;
    mutable QString m_criticalDataDirectory;
    mutable QUrl m_criticalDataURL;
    mutable QString m_tmpDataDirectory;
    mutable QUrl m_tmpDataURL;
    mutable std::optional<QVariantMap> m_fileToBookmarkDictionary;
};
