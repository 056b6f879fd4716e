/*
 * Answers the song record's questions about files and persistent IDs by passing each on to a file
 * manager or an ID registry. Both are chosen once in the constructor and kept for the object's
 * life through shared ownership. Installing hands one such object to the song record's file code,
 * which from then on reaches the library through the interface it implements. Beyond those two
 * pointers the only state is a lock that callers share.
 */
#include "CVLSongLibraryServices.h"

#include "CVLFileManager.h"
#include "CVLPersistentIDManager.h"

// A null argument, which is also the default, falls back to the shared instance; the two are
// decided independently, so one can be replaced alone. The methods use both pointers without a
// null check.
CVLSongLibraryServices::CVLSongLibraryServices(std::shared_ptr<CVLFileManager> fileManager,
                                               std::shared_ptr<CVLPersistentIDManager> registry)
    : m_fileManager(fileManager ? std::move(fileManager) : CVLFileManager::sharedCVLFileManager()),
      m_registry(registry ? std::move(registry) : CVLPersistentIDManager::sharedPersistentIDManager())
{
}

void CVLSongLibraryServices::install()
{
    // Built with default arguments, so it works on the shared manager and registry. Each call
    // creates a new object with its own lock.
    CVLMediaItemLocalData_Files::setLibraryServices(std::make_shared<CVLSongLibraryServices>());
}

QUrl CVLSongLibraryServices::offlineDataURL()
{
    return m_fileManager->offlineDataURL();
}

QStringList CVLSongLibraryServices::programDirectories()
{
    return {m_fileManager->applicationLibraryDirectory(), m_fileManager->cachedDataDirectory(),
            m_fileManager->offlineDataDirectory(), m_fileManager->criticalDataDirectory(),
            m_fileManager->tmpDataDirectory()};
}

QString CVLSongLibraryServices::cachedDataFilenameFor(const QString &baseFilename, const QString &extension,
                                                      const QString &subdirectory)
{
    return m_fileManager->cachedDataFilenameFor(baseFilename, extension, subdirectory);
}

QStringList CVLSongLibraryServices::extensionsForKnownMetadataFileTypes()
{
    // A static call: a file manager passed to the constructor has no influence on this list, nor
    // on duplicateFilePathFromPath.
    return CVLFileManager::extensionsForKnownMetadataFileTypes();
}

QUrl CVLSongLibraryServices::outputURLFromAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName)
{
    return m_fileManager->outputURLFromAssetURL(assetURL, shouldBackup, newFileName);
}

bool CVLSongLibraryServices::doesFileExistForAssetURL(const QUrl &assetURL, bool shouldBackup,
                                                      const QString &newFileName)
{
    return m_fileManager->doesFileExistForAssetURL(assetURL, shouldBackup, newFileName);
}

QString CVLSongLibraryServices::duplicateFilePathFromPath(const QString &path)
{
    return CVLFileManager::duplicateFilePathFromPath(path);
}

bool CVLSongLibraryServices::persistentIDInUse(const QVariant &persistentID, const QString &domain)
{
    return m_registry->persistentIDInUse(persistentID, domain);
}

QVariant CVLSongLibraryServices::getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested,
                                                                              const QString &domain)
{
    return m_registry->getUniquePersitentIDForSuggestedPersistentID(suggested, domain);
}

void CVLSongLibraryServices::putPersistentID(const QVariant &persistentID, const QString &domain)
{
    m_registry->putPersistentID(persistentID, domain);
}

pf::ManagedObjectRef CVLSongLibraryServices::mediaItemLocalDataCachedForPersistentID(const QVariant &)
{
    return nullptr;
}

std::shared_ptr<CVLIMediaItem> CVLSongLibraryServices::matchMpMediaItemForMild(pf::ManagedObject &)
{
    return nullptr;
}

std::recursive_mutex &CVLSongLibraryServices::mpMediaLibraryLock()
{
    // Hands out the member itself, so the reference is valid only while this object lives. The
    // mutex is recursive: a thread that holds it may lock it again, and must unlock it as many
    // times.
    return m_mediaLibraryLock;
}
