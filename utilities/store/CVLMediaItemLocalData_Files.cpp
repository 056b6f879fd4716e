/*
 * Ties a song record to its files on disk and to its music-library item, and builds the names its
 * exports get. The cached audio URL stored in the record is the hub: cleanup, relocation, the
 * waveform side files and the completion test all derive their paths from it, so work that needs
 * the old location has to run before that URL is changed. Folder rules, side-file names, ID
 * handling and library matching come from one shared services object, installed through
 * setLibraryServices; while none is installed, the functions that need it give an empty or false
 * result or do nothing.
 */
#include "CVLMediaItemLocalData_Files.h"

#include "CVLMediaItemLocalData.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Values.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "Format.h"
#include "Log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using Keys = CVLMediaItemLocalData::Keys;

namespace CVLMediaItemLocalData_Files {

using namespace CVLMediaItemLocalData_Values;

namespace {

const QString kSongDomain = QStringLiteral("CVLMediaItemLocalData");
// Must stay equal to MildTypeITunes in the enhancements header, because it decides whether the
// asset URL comes from the library item or from the record.
constexpr unsigned kMildTypeMusicLibrary = 2;

// Guards the pointer below and nothing more; calls made on the services object run outside this
// lock.
std::mutex g_servicesLock;
std::shared_ptr<LibraryServices> g_services;

// Keeps the low 32 bits of the stored integer, so a negative value turns into a large one that
// matches no known type: -1 reads as 4294967295.
unsigned mildType(const Song &song)
{
    return unsigned(quint32(integerValue(song, Keys::mildType)));
}

// The empty test matters because a URL that is no local file gives an empty path here. A link
// whose target is gone counts as absent.
bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link; recursing through it would empty the folder it
    // points to.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

QString cleanPath(const QString &path)
{
    // Makes the path absolute and folds "." and ".." by text alone, so two spellings of one place
    // compare equal. Symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether `path` lies inside one of the program's own folders.
bool isInProgramDirectories(LibraryServices &services, const QString &path)
{
    const QString clean = cleanPath(path);
    for (const QString &directory : services.programDirectories()) {
        if (directory.isEmpty())
            continue;
        const QString root = cleanPath(directory);
        // The added slash keeps a sibling folder with the same beginning out: with root "/a/Data",
        // "/a/Data/x.m4a" matches but "/a/DataOld/x.m4a" does not, and neither does the root
        // itself.
        if (clean.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The folder of a URL's file, as a comparable path.
QString folderOf(const QUrl &url)
{
    return cleanPath(QFileInfo(url.toLocalFile()).absolutePath());
}

// Compares the file's parent folder with the offline folder, so a file in a subfolder of it does
// not count.
bool liesDirectlyInOfflineData(const Song &song)
{
    const QUrl cached = cachedAudioDataURLAsURL(song);
    const auto services = libraryServices();
    if (!cached.isValid() || !cached.isLocalFile() || !services)
        return false;
    const QUrl offline = services->offlineDataURL();
    return offline.isValid() && folderOf(cached) == cleanPath(offline.toLocalFile());
}

// Hands on just the path part of the URL. The result is a name and says nothing about whether such
// a file exists.
QUrl sideFileURL(const QUrl &audioDataURL, const QString &extension)
{
    const auto services = libraryServices();
    if (!audioDataURL.isValid() || audioDataURL.isEmpty() || !services)
        return {};
    return QUrl::fromLocalFile(services->cachedDataFilenameFor(audioDataURL.path(), extension, QString()));
}

} // namespace

void setLibraryServices(std::shared_ptr<LibraryServices> services)
{
    std::lock_guard lock(g_servicesLock);
    // A caller that already fetched the previous object holds its own reference, so replacing it
    // here does not destroy it in the middle of that work.
    g_services = std::move(services);
}

std::shared_ptr<LibraryServices> libraryServices()
{
    std::lock_guard lock(g_servicesLock);
    return g_services;
}

void addKeyRules(pf::KeyTable &table)
{
    // Changes reading only: the setter already in the table is copied out first and passed back in
    // with the new entry. The plain entry therefore has to be there before this runs, or the key
    // ends up with an empty setter.
    const pf::KeyTable::Entry *plain = table.find(Keys::assetURL);
    pf::KeyTable::Setter set = plain ? plain->set : pf::KeyTable::Setter();
    table.addEntry(
        Keys::assetURL,
        [](const pf::Object &o) {
            // The cast is needed because the table hands over a const object while assetURL()
            // takes a mutable song for the library match. A null text becomes nil for key-value
            // readers.
            const QString text = assetURL(const_cast<Song &>(static_cast<const Song &>(o)));
            return text.isNull() ? QVariant() : QVariant(text);
        },
        std::move(set));
}

// ---- locations ----

QUrl cachedAudioDataURLAsURL(const Song &song)
{
    const QString text = song.primitiveValueForKey(Keys::cachedAudioDataURL).toString();
    if (text.isNull())
        return {};
    return QUrl(text);
}

void setCachedAudioDataURLAsURL(Song &song, const QUrl &url)
{
    // The fully encoded form survives the trip through text, a space being stored as %20. An empty
    // URL is stored as nil, not as "".
    CVLStoredValues::setValue(song, Keys::cachedAudioDataURL,
                              url.isEmpty() ? QVariant() : QVariant(url.toString(QUrl::FullyEncoded)));
}

QString cachedAudioDataURLAsPath(const Song &song)
{
    const QUrl url = cachedAudioDataURLAsURL(song);
    // For a URL with another scheme this is the bare path component, so a non-empty result alone
    // does not prove that the audio is a local file.
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

void setCachedAudioDataURLAsPath(Song &song, const QString &path)
{
    // An empty path clears the value just as a null one does, since fromLocalFile makes an empty
    // URL of it.
    setCachedAudioDataURLAsURL(song, path.isNull() ? QUrl() : QUrl::fromLocalFile(path));
}

QString assetURL(Song &song)
{
    if (mildType(song) != kMildTypeMusicLibrary)
        return song.primitiveValueForKey(Keys::assetURL).toString();
    const std::shared_ptr<CVLIMediaItem> item = mpMediaItem(song);
    if (!item)
        return {};
    const auto services = libraryServices();
    // Declared outside the condition so that the lock is still held while the item's URL is read
    // below, up to the return.
    std::unique_lock<std::recursive_mutex> lock;
    if (services)
        lock = std::unique_lock(services->mpMediaLibraryLock());
    const QUrl url = item->assetURL();
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

QUrl assetURLasURL(Song &song)
{
    const QString text = assetURL(song);
    if (text.isEmpty())
        return {};
    return QUrl(text);
}

// For a music-library song, assetURL() goes on answering from the matched library item, whatever
// is written here.
void setAssetURLasURL(Song &song, const QUrl &url)
{
    CVLStoredValues::setValue(song, Keys::assetURL,
                              url.isEmpty() ? QVariant() : QVariant(url.toString(QUrl::FullyEncoded)));
}

std::shared_ptr<CVLIMediaItem> mpMediaItem(Song &song)
{
    // Songs of other types are turned away before the library is asked to match them.
    if (mildType(song) != kMildTypeMusicLibrary)
        return nullptr;
    const auto services = libraryServices();
    return services ? services->matchMpMediaItemForMild(song) : nullptr;
}

// ---- tests ----

bool cachedAudioDataURLisValid(const Song &song)
{
    // Looks at the disk on each call and tests existence only, not whether the file can be played.
    const QUrl url = cachedAudioDataURLAsURL(song);
    return url.isLocalFile() && exists(url.toLocalFile());
}

bool isValidiPodLibraryImport(const Song &song)
{
    return cachedAudioDataURLisValid(song) && mildType(song) == kMildTypeMusicLibrary;
}

pf::Predicate noMediaItemOrFilePredicate()
{
    // Matches records with no stored location. It does not look at the disk, so a record whose
    // file has vanished is not found by it.
    return pf::Predicate::predicateWithFormat(QStringLiteral("(cachedAudioDataURL == nil)")).value();
}

// Removal and relocation both pass this answer to the services, so the two must keep using the
// same one to arrive at the same import location.
bool shouldBackupAssetForMildType(unsigned)
{
    return false;
}

// ---- files ----

void removeCacheFiles(const Song &song)
{
    // The paths come from the record, so this has to run while the cached URL is still set; the
    // URL itself is left as it is.
    const QUrl cached = cachedAudioDataURLAsURL(song);
    const QString path = cachedAudioDataURLAsPath(song);
    const auto services = libraryServices();
    if (path.isEmpty() || !services)
        return;
    // Only the program's own copy goes: the file must be the one at its import
    // location, not a file of the user's that merely shares its name.
    const bool backup = shouldBackupAssetForMildType(mildType(song));
    if (services->doesFileExistForAssetURL(cached, backup, QString())) {
        const QUrl importLocation = services->outputURLFromAssetURL(cached, backup, QString());
        if (importLocation.isLocalFile() && cleanPath(importLocation.toLocalFile()) == cleanPath(path) &&
            isInProgramDirectories(*services, path))
            (void)removeItem(path); // a file that cannot go stays
    }
    // Side files are handled separately from the audio: they go even when the checks above left
    // the audio file in place.
    for (const QString &extension : services->extensionsForKnownMetadataFileTypes()) {
        const QString side = services->cachedDataFilenameFor(path, extension, QString());
        // The second test protects the audio file itself in case the side name for some extension
        // comes out as the very same path.
        if (exists(side) && cleanPath(side) != cleanPath(path))
            (void)removeItem(side); // a file that cannot go stays
    }
}

// Returns true only when the file was moved and the record updated; false covers "already in
// place" as well as a failed move.
bool fixFileLocationForMildType(Song &song)
{
    const auto services = libraryServices();
    const QUrl cached = cachedAudioDataURLAsURL(song);
    const QString path = cachedAudioDataURLAsPath(song);
    if (!services || path.isEmpty())
        return false;
    const bool backup = shouldBackupAssetForMildType(mildType(song));
    const QUrl target = services->outputURLFromAssetURL(cached, backup, QString());
    if (!target.isLocalFile() || cleanPath(target.toLocalFile()) == cleanPath(path))
        return false;
    if (!services->doesFileExistForAssetURL(cached, backup, QString()))
        return false;
    // A file of the user's stays where the user keeps it.
    if (!isInProgramDirectories(*services, path))
        return false;
    QString destination = target.toLocalFile();
    // QFile::rename does not overwrite, so a taken name has to be replaced by a free one before
    // the move.
    if (exists(destination))
        destination = services->duplicateFilePathFromPath(destination);
    QFile file(path);
    if (!file.rename(destination)) {
        PF_LOG(pf::format("Could not move '%@' to '%@': %@", path, destination, file.errorString()));
        return false;
    }
    // Written only after the move succeeded; after a failure the record still names the file where
    // it lies.
    setCachedAudioDataURLAsURL(song, QUrl::fromLocalFile(destination));
    return true;
}

bool updatePersistentIDFromMpMediaItem(Song &song, const std::shared_ptr<CVLIMediaItem> &item)
{
    const auto services = libraryServices();
    if (!services || !item)
        return false;
    QVariant itemID;
    QUrl itemURL;
    {
        // The library lock covers just the two reads from the item and is released before any
        // record is changed.
        std::lock_guard lock(services->mpMediaLibraryLock());
        const QVariant number = item->cvlPersistentIDAsNumber();
        if (number.isValid() && !pf::isNilOrNull(number))
            itemID = qint64(number.toULongLong()); // the signed reading of the same 64 bits
        itemURL = item->cvlAssetURLAsURL();
    }
    const QVariant songID = song.primitiveValueForKey(Keys::persistentID);
    // A song that has an ID is left alone when the item has none or the same one. A song without
    // an ID goes on even if the item has none, and then receives one made without a suggestion.
    if (songID.isValid() && !songID.isNull()) {
        if (!itemID.isValid())
            return false;
        if (songID.toLongLong() == itemID.toLongLong())
            return false;
    }
    // Another record may already hold the item's ID. It is given a fresh one first, before this
    // song asks for that ID, so that the two do not end up sharing it.
    if (itemID.isValid() && services->persistentIDInUse(itemID, kSongDomain)) {
        const pf::ManagedObjectRef holder = services->mediaItemLocalDataCachedForPersistentID(itemID);
        if (holder && holder.get() != &song) {
            const QVariant fresh = services->getUniquePersitentIDForSuggestedPersistentID(QVariant(), kSongDomain);
            if (fresh.isValid())
                CVLStoredValues::setValue(*holder, Keys::persistentID, fresh);
        }
    }
    // What gets stored is the ID the services hand back, not the suggestion; an invalid answer
    // leaves the song's ID unchanged.
    const QVariant newID = services->getUniquePersitentIDForSuggestedPersistentID(itemID, kSongDomain);
    if (newID.isValid())
        CVLStoredValues::setValue(song, Keys::persistentID, newID);
    // The order matters: the files are found through the cached URL, so they are removed before it
    // is cleared. With the old copy gone, the song then takes the item's asset URL and counts as
    // not imported.
    removeCacheFiles(song);
    setCachedAudioDataURLAsURL(song, QUrl());
    setAssetURLasURL(song, itemURL);
    CVLMediaItemLocalData_Import::setImportStatus(song, CVLMediaItemLocalData_Import::ImportStatusNotImported);
    return true;
}

float fileSizeInMegabytes(const Song &song)
{
    // Decimal megabytes: 4500000 bytes give 4.5. The division runs in double and is narrowed
    // afterwards.
    return float(double(integerValue(song, Keys::cachedAudioDataFileSize)) / 1000000.0);
}

// The file where it lies, the program's own copies too: a made-up place
// inside an application bundle names no file here, and the user who looks
// for a song's file must find it.
QUrl customerVisibleURL(const Song &song)
{
    return cachedAudioDataURLAsURL(song);
}

bool allowShowInFinder(const Song &song)
{
    // Also true for a song without a local cached file, because the inner test is false then.
    return !liesDirectlyInOfflineData(song);
}

// ---- waveform side files ----

QUrl waveformDataURLForAudioDataURL(const QUrl &audioDataURL)
{
    return sideFileURL(audioDataURL, QStringLiteral("waveformdata"));
}

QUrl waveformDataURL(const Song &song)
{
    return waveformDataURLForAudioDataURL(cachedAudioDataURLAsURL(song));
}

QUrl waveformIsBeingWrittenURLForAudioDataURL(const QUrl &audioDataURL)
{
    return sideFileURL(audioDataURL, QStringLiteral("waveformwriting"));
}

QUrl waveformWritingURL(const Song &song)
{
    return waveformIsBeingWrittenURLForAudioDataURL(cachedAudioDataURLAsURL(song));
}

bool analysisDidCompleteForAudioDataURL(const QUrl &audioDataURL)
{
    // With no audio there is nothing to analyse, so callers are not left waiting.
    if (audioDataURL.isEmpty())
        return true;
    // The writing marker outranks the data file: while it exists, waveform data already on disk
    // may be incomplete and is not reported as done.
    if (exists(waveformIsBeingWrittenURLForAudioDataURL(audioDataURL).toLocalFile()))
        return false;
    return exists(waveformDataURLForAudioDataURL(audioDataURL).toLocalFile());
}

bool analysisDidComplete(const Song &song)
{
    return analysisDidCompleteForAudioDataURL(cachedAudioDataURLAsURL(song));
}

void waveformDeleteFiles(const Song &song)
{
    // Removing the marker together with the data makes the completion test answer false afterwards
    // for a song that has a cached URL, instead of seeing a stale state.
    for (const QUrl &url : {waveformDataURL(song), waveformWritingURL(song)})
        if (url.isLocalFile())
            (void)QFile::remove(url.toLocalFile()); // gone either way
}

// ---- export names ----

namespace {

// A key path that fails reads as nil, which the export name turns into 0, the same as unchanged
// pitch or tempo.
QVariant pathValue(const Song &song, const QString &keyPath)
{
    const pf::Result<QVariant> r = song.valueForKeyPath(keyPath);
    return r.ok() ? r.value() : QVariant();
}

// "/" would split the name into folders; control characters have no place in it.
QString validFileNameFromString(const QString &text)
{
    QString name = text;
    // Each replacement is one character for one, so the length stays: "Intro/Outro" becomes
    // "Intro:Outro", and a tab or line break becomes a space.
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return name;
}

bool equalizerActive(const Song &song)
{
    const pf::ManagedObjectRef eq = relatedObject(song, Keys::playbackEQ);
    if (!eq)
        return false;
    const QVariant bypass = eq->primitiveValueForKey(QStringLiteral("bypass"));
    // An unset bypass counts as bypassed; the equalizer is active only when bypass is explicitly
    // off and at least one filter exists.
    if (!bypass.isValid() || bypass.isNull() || bypass.toBool())
        return false;
    return eq->entity().relationship(QStringLiteral("equalizerFilters")) &&
           !eq->objectsForKey(QStringLiteral("equalizerFilters")).isEmpty();
}

} // namespace

namespace {

QString exportName(const Song &song, bool bypassProcessing, bool loopEnabled, bool forAudioFile, unsigned audioQuality,
                   bool includeDate, const ExportTempoPitch *applied)
{
    const QString title = song.primitiveValueForKey(Keys::title).toString();
    // An absent and an empty title both become a null name, which skips every suffix, the date
    // included, and is returned as a null text.
    QString name = title.isEmpty() ? QString() : title;
    if (!name.isNull()) {
        // Values passed in replace the stored ones both in the tests and in the texts below, so
        // the name states what was applied to the export.
        const float pitch =
            applied ? applied->pitch : pathValue(song, QStringLiteral("playbackParams.pitch")).toFloat();
        const float tempo =
            applied ? applied->tempo : pathValue(song, QStringLiteral("playbackParams.tempo")).toFloat();
        const bool segue = boolValue(song, Keys::segueEnabled);
        const bool eq = equalizerActive(song);
        // The parameter set's own reading also counts the effect as bypassed
        // where the platform does not offer it.
        const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams);
        // Stays false when the song has no parameter set; in the untyped reading below, an unset
        // bypass also means no separation.
        bool separation = false;
        if (const auto typed = std::dynamic_pointer_cast<CVLPlaybackParams>(params))
            separation = !typed->stereoSeparationBypassAsBool();
        else if (params)
            separation = !pf::isNilOrNull(params->primitiveValueForKey(QStringLiteral("stereoSeparationBypass"))) &&
                         !params->primitiveValueForKey(QStringLiteral("stereoSeparationBypass")).toBool();
        // One active effect is enough for the suffix. A song titled "Blue" with only the equalizer
        // on becomes "Blue - Practyxd EQ".
        if (!bypassProcessing && (pitch != 0 || tempo != 0 || segue || loopEnabled || eq || separation)) {
            name += QStringLiteral(" - Practyxd");
            // Segue takes the place of the pitch and tempo texts, even when those values are not
            // 0.
            if (segue) {
                name += QStringLiteral(" Segue");
            } else {
                // No control name (style 0), full units.
                if (pitch != 0)
                    name += QStringLiteral(" ") +
                            CVLPlaybackParamsTexts::stringFromPitch(pitch, false, 0, CVLUnitsStyleFull);
                if (tempo != 0)
                    name += QStringLiteral(" ") +
                            CVLPlaybackParamsTexts::stringFromTempo(tempo, false, 0, CVLUnitsStyleFull);
            }
            if (eq)
                name += QStringLiteral(" EQ");
            if (separation)
                name += QStringLiteral(" SEP");
            // The quality is named only for an audio file with Segue, pitch or tempo in play;
            // equalizer, separation or loop alone do not add it.
            if (forAudioFile && (segue || pitch != 0 || tempo != 0))
                name += QStringLiteral(" ") + CVLConfigData::localizedStringForAudioPlayerQuality(int(audioQuality));
            if (loopEnabled)
                name += QStringLiteral(" ") + CVLBundleStrings::localizedString(QStringLiteral("Loop no article"),
                                                                                QStringLiteral("Loop"),
                                                                                QStringLiteral("Localizable"));
        }
        // Outside the processing test, so a bypassed export can carry the date too. It is the
        // local date and comes last.
        if (includeDate)
            name += QStringLiteral(" ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    return name.isNull() ? QString() : validFileNameFromString(name);
}

} // namespace

QString fileNameForExportBypassProcessing(const Song &song, bool bypassProcessing, bool loopEnabled, bool forAudioFile,
                                          unsigned audioQuality, bool includeDate)
{
    return exportName(song, bypassProcessing, loopEnabled, forAudioFile, audioQuality, includeDate, nullptr);
}

QString fileNameForExportBypassProcessingIncludeDate(const Song &song, bool includeDate)
{
    // With processing bypassed, the loop, file and quality arguments have no effect; the name is
    // the title plus the optional date.
    return fileNameForExportBypassProcessing(song, true, false, false, 0, includeDate);
}

QString fileNameForExportLoopEnabled(const Song &song, bool loopEnabled, bool forAudioFile, unsigned audioQuality,
                                     bool includeDate)
{
    return fileNameForExportBypassProcessing(song, false, loopEnabled, forAudioFile, audioQuality, includeDate);
}

// Takes pitch and tempo from the caller, while Segue, equalizer and separation are still read from
// the song.
QString fileNameForExportLoopEnabled(const Song &song, bool loopEnabled, bool forAudioFile, unsigned audioQuality,
                                     bool includeDate, const ExportTempoPitch &applied)
{
    return exportName(song, false, loopEnabled, forAudioFile, audioQuality, includeDate, &applied);
}

} // namespace CVLMediaItemLocalData_Files
