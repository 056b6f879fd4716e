#pragma once
// What the song record asks of the song library, answered by the library's file
// layout (`CVLFileManager`) and persistent-ID registry (`CVLPersistentIDManager`).
// The library installs it when it starts; the parts that need the library
// controller (songs by ID, music-library matching, lyrics) answer nothing until
// the controller takes them over.
#include "CVLMediaItemLocalData_Files.h"

class CVLFileManager;
class CVLPersistentIDManager;

class CVLSongLibraryServices : public CVLMediaItemLocalData_Files::LibraryServices {
public:
    explicit CVLSongLibraryServices(std::shared_ptr<CVLFileManager> fileManager = {},
                                    std::shared_ptr<CVLPersistentIDManager> registry = {});

    // Installs services over the shared file manager and registry for every song.
    static void install();

    QUrl offlineDataURL() override;
    QStringList programDirectories() override;
    QString cachedDataFilenameFor(const QString &baseFilename, const QString &extension,
                                  const QString &subdirectory) override;
    QStringList extensionsForKnownMetadataFileTypes() override;
    QUrl outputURLFromAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName) override;
    bool doesFileExistForAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName) override;
    QString duplicateFilePathFromPath(const QString &path) override;

    bool persistentIDInUse(const QVariant &persistentID, const QString &domain) override;
    QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested, const QString &domain) override;
    void putPersistentID(const QVariant &persistentID, const QString &domain) override;

    pf::ManagedObjectRef mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) override;
    std::shared_ptr<CVLIMediaItem> matchMpMediaItemForMild(pf::ManagedObject &song) override;
    std::recursive_mutex &mpMediaLibraryLock() override;

private:
    std::shared_ptr<CVLFileManager> m_fileManager;
    std::shared_ptr<CVLPersistentIDManager> m_registry;
    std::recursive_mutex m_mediaLibraryLock;
};
