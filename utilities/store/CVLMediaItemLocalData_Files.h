#pragma once
// Where a song comes from (`assetURL`), the audio file the program plays
// (`cachedAudioDataURL`), the side files next to it in the caches directory, and
// the names under which a song is exported.
//
// The file layout, the persistent-ID registry and the music-library matching
// belong to the song library, which sits above the store; the library hands them
// to these operations through `LibraryServices` when it starts. Without them the
// operations that need them touch no file and change nothing.
#include "CVLIMediaItem.h"
#include "ManagedObject.h"
#include "Predicate.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace CVLMediaItemLocalData_Files {

using Song = pf::ManagedObject;

class LibraryServices {
public:
    virtual ~LibraryServices() = default;

    // ---- file layout ----
    virtual QUrl offlineDataURL() = 0;
    // The folders the program owns (library, caches, offline data, critical data,
    // temporary); only files inside them are ever removed or moved.
    virtual QStringList programDirectories() = 0;
    virtual QString cachedDataFilenameFor(const QString &baseFilename, const QString &extension,
                                          const QString &subdirectory) = 0;
    virtual QStringList extensionsForKnownMetadataFileTypes() = 0;
    virtual QUrl outputURLFromAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName) = 0;
    virtual bool doesFileExistForAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName) = 0;
    virtual QString duplicateFilePathFromPath(const QString &path) = 0;

    // ---- persistent-ID registry ----
    virtual bool persistentIDInUse(const QVariant &persistentID, const QString &domain) = 0;
    virtual QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested, const QString &domain) = 0;
    // Gives an ID back to the registry (a deleted song, a replaced ID).
    virtual void putPersistentID(const QVariant & /*persistentID*/, const QString & /*domain*/) {}

    // ---- library controller ----
    virtual pf::ManagedObjectRef mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) = 0;
    virtual std::shared_ptr<CVLIMediaItem> matchMpMediaItemForMild(Song &song) = 0;
    virtual std::recursive_mutex &mpMediaLibraryLock() = 0;
    // The lyrics the music library holds for a music-library song (null: none).
    virtual QString lyricsFromFileForMild(Song & /*song*/) { return {}; }
    // The song's mark at that place (by UUID, else by time and loop end) when
    // `findExisting`, else a new mark there; null when a mark exists there and
    // `findExisting` is false. Without a library the store's own search runs.
    virtual pf::ManagedObjectRef addAudioMarkToMediaItemLocalData(Song &song, double time, const QVariant &loopTime,
                                                                  const QString &uuid, bool findExisting);
};

void setLibraryServices(std::shared_ptr<LibraryServices> services);
std::shared_ptr<LibraryServices> libraryServices();

// Routes the getter of `assetURL` to `assetURL()` below (a music-library song
// answers its item's URL); the setter stays the plain store.
void addKeyRules(pf::KeyTable &table);

// ---- locations ----
QUrl cachedAudioDataURLAsURL(const Song &song);
void setCachedAudioDataURLAsURL(Song &song, const QUrl &url);
QString cachedAudioDataURLAsPath(const Song &song);
void setCachedAudioDataURLAsPath(Song &song, const QString &path);
// For a music-library song the URL of its library item, never the stored text.
QString assetURL(Song &song);
QUrl assetURLasURL(Song &song);
void setAssetURLasURL(Song &song, const QUrl &url);
std::shared_ptr<CVLIMediaItem> mpMediaItem(Song &song);

// ---- tests ----
bool cachedAudioDataURLisValid(const Song &song);
bool isValidiPodLibraryImport(const Song &song);
pf::Predicate noMediaItemOrFilePredicate();
bool shouldBackupAssetForMildType(unsigned mildType);

// ---- files ----
// Removes the song's side files and, when it is the program's own copy, its audio
// file. The stored URLs stay; callers clear or replace them.
void removeCacheFiles(const Song &song);
// Moves a song's file that lies in the program's folders to its import location's
// next free duplicate name when that location is taken by another file.
bool fixFileLocationForMildType(Song &song);
bool updatePersistentIDFromMpMediaItem(Song &song, const std::shared_ptr<CVLIMediaItem> &item);
float fileSizeInMegabytes(const Song &song);
QUrl customerVisibleURL(const Song &song);
bool allowShowInFinder(const Song &song);

// ---- waveform side files ----
QUrl waveformDataURLForAudioDataURL(const QUrl &audioDataURL);
QUrl waveformDataURL(const Song &song);
QUrl waveformIsBeingWrittenURLForAudioDataURL(const QUrl &audioDataURL);
QUrl waveformWritingURL(const Song &song);
bool analysisDidCompleteForAudioDataURL(const QUrl &audioDataURL);
bool analysisDidComplete(const Song &song);
void waveformDeleteFiles(const Song &song);

// ---- export names (no extension; the exporter adds it) ----
QString fileNameForExportBypassProcessing(const Song &song, bool bypassProcessing, bool loopEnabled, bool forAudioFile,
                                          unsigned audioQuality, bool includeDate);
QString fileNameForExportBypassProcessingIncludeDate(const Song &song, bool includeDate);
QString fileNameForExportLoopEnabled(const Song &song, bool loopEnabled, bool forAudioFile, unsigned audioQuality,
                                     bool includeDate);
// The tempo change and pitch the export applies, where they are not the song's own set's
// (a tempo given to the player, or the shared set of the global tempo and pitch switch).
struct ExportTempoPitch {
    float tempo = 0, pitch = 0;
};
QString fileNameForExportLoopEnabled(const Song &song, bool loopEnabled, bool forAudioFile, unsigned audioQuality,
                                     bool includeDate, const ExportTempoPitch &applied);

} // namespace CVLMediaItemLocalData_Files
