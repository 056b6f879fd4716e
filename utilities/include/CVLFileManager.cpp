/*
 * Works out where the program keeps its library, offline, critical, cached and temporary files,
 * and turns song sources into file names inside those folders. Folder getters compute a path on
 * first use, create the folder and cache the result; the container settings clear the caches that
 * depend on them. The same object keeps a persistent map of bookmarked paths, loaded from the user
 * defaults on first need and written back whole after a change. Instance state is guarded by one
 * mutex, which the methods take again while already holding it, so it has to be recursive. Type
 * checks combine extension lists, the MIME database and a decoder probe.
 */
#include "CVLFileManager.h"

#include "AudioFileTypes.h"
#include "Log.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bookmark map is stored in the user defaults under this string, so changing it would leave
// existing bookmarks unread.
const QString kBookmarkKey = QStringLiteral("kCVLFileManagerFileToBookmarkDefaultsKey");
// Part of the data, cache and temporary paths alike; another value would make the program look
// away from the files it already has.
const QString kProgramFolder = QStringLiteral("Practyx");

// Ours: the MIME database knows no name for it.
const QString kTypeCAF = QStringLiteral("audio/x-caf");

// Extensions the MIME database does not know, with the type we give them.
QString ownTypeForExtension(const QString &extension)
{
    if (extension.compare(QStringLiteral("caf"), Qt::CaseInsensitive) == 0)
        return kTypeCAF;
    return {};
}

// "/a/b//" becomes "/a/b". The length test keeps a lone "/" from being reduced to an empty string,
// which callers read as "no path".
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// "/a/b/" gives "b" and "/" gives itself. For a bare name lastIndexOf returns -1, so mid starts at
// 0 and the whole name comes back.
QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// The folder part; "/" for a file directly under the root, empty for a bare name.
QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // The root has no parent, so it yields an empty string as a bare name does. Loops that climb a
    // path rely on this to end.
    if (slash < 0 || trimmed == QStringLiteral("/"))
        return {};
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// A leading dot starts a hidden name, not an extension.
qsizetype extensionDot(const QString &name)
{
    // The dot must have something on both sides: "a.tar.gz" gives 5, while ".hidden" and "name."
    // give -1 and so count as having no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}

QString pathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString deletingPathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

// An empty directory leaves the component relative instead of turning it into a path under the
// root, and a directory that already ends in "/" gets no second one.
QString appendingPathComponent(const QString &directory, const QString &component)
{
    if (directory.isEmpty())
        return component;
    return directory.endsWith(u'/') ? directory + component : directory + u'/' + component;
}

// An empty extension adds nothing, so a name without one does not end in a stray dot.
QString appendingPathExtension(const QString &name, const QString &extension)
{
    return extension.isEmpty() ? name : name + u'.' + extension;
}

// Missing parents are made too, and a folder that is already there is no failure, so callers need
// not check first.
void createDirectory(const QString &path)
{
    // A directory that cannot be made shows up when it is used.
    QDir().mkpath(path);
}

// Uses lstat, so a link counts as something even when its target is gone. Any failure of the call,
// such as a parent folder that may not be searched, reads as "nothing there".
bool somethingExistsAt(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The closing slash marks the URL as a folder, so that a relative URL resolves inside it and not
// beside it. An empty path gives an empty URL, which the caches below treat as not yet known.
QUrl directoryURL(const QString &path)
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path.endsWith(u'/') ? path : path + u'/');
}

// A leading decimal number in its 64 bits: a signed reading, or an unsigned one
// above the signed range (music-library IDs are unsigned).
std::optional<quint64> scanID(QStringView text)
{
    // Leading white space and one sign are skipped, and whatever follows the digits is ignored:
    // "42&x=1" reads as 42.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    // Remembering where the digits begin lets the check after the loop tell "0" from text with no
    // digits at all, as both leave the magnitude at 0.
    const qsizetype digits = i;
    quint64 magnitude = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give nonsense;
    // the test against 128 keeps to ASCII.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit 5 fits exactly at 18446744073709551615, while a 6 lowers the limit to
        // 1844674407370955160 and the number is refused.
        if (magnitude > (~quint64(0) - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (i == digits)
        return std::nullopt;
    if (negative) {
        // A negative number may reach 2^63 in magnitude, the lowest signed 64-bit value; anything
        // beyond has no signed reading.
        if (magnitude > (quint64(1) << 63))
            return std::nullopt;
        // Unsigned subtraction gives the two's complement bits: "-1" becomes 18446744073709551615.
        return quint64(0) - magnitude;
    }
    return magnitude;
}

// For user 1000 this is "Practyx-1000" in the temporary folder, open to that user alone when made
// here. The result of mkdir is not looked at because the folder usually exists from an earlier
// run; the lstat that follows decides whether it can be used.
QString privateTemporaryDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString path = appendingPathComponent(base, QStringLiteral("%1-%2").arg(kProgramFolder).arg(::getuid()));
    const QByteArray encoded = QFile::encodeName(path);
    ::mkdir(encoded.constData(), 0700);
    struct stat info;
    // Somebody else's folder (or a link) under a shared temporary directory is not ours.
    if (::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
        return path;
    // mkdtemp rewrites the six X in place, so the pattern has to be a writable buffer and
    // afterwards holds the name of the folder it made. That name differs on each call, so the
    // caller must keep the result.
    QByteArray pattern = QFile::encodeName(path + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return path;
}

} // namespace

// The defaults may be null: the bookmark methods then use the standard user defaults, looked up
// when they are needed.
CVLFileManager::CVLFileManager(std::shared_ptr<pf::UserDefaults> defaults) : m_defaults(std::move(defaults)) {}

CVLFileManager::~CVLFileManager() = default;

std::shared_ptr<CVLFileManager> CVLFileManager::sharedCVLFileManager()
{
    // The pointer lives on the heap and is not deleted, so the shared manager is still usable by
    // code that runs while static objects are destroyed at exit.
    static const auto shared = new std::shared_ptr<CVLFileManager>(std::make_shared<CVLFileManager>());
    return *shared;
}

const QString &CVLFileManager::fileToBookmarkDefaultsKey()
{
    return kBookmarkKey;
}

// Only computes the path; whoever uses it creates the folder.
QString CVLFileManager::programDataDirectory()
{
    return appendingPathComponent(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                  kProgramFolder);
}

// ---- configuration ----

bool CVLFileManager::useApplicationGroupContainerAsHome() const
{
    std::lock_guard lock(m_mutex);
    return m_useApplicationGroupContainerAsHome;
}

void CVLFileManager::setUseApplicationGroupContainerAsHome(bool value)
{
    std::lock_guard lock(m_mutex);
    // Setting the same value again must not reach the clearing below, which would also discard
    // folders given through the setters.
    if (value == m_useApplicationGroupContainerAsHome)
        return;
    m_useApplicationGroupContainerAsHome = value;
    // Takes the mutex a second time. Holding it across both steps keeps another thread from seeing
    // the new setting with the old folders.
    clearCachedDirectoryEntries();
}

QString CVLFileManager::applicationGroupContainerID() const
{
    std::lock_guard lock(m_mutex);
    return m_applicationGroupContainerID;
}

void CVLFileManager::setApplicationGroupContainerID(const QString &value)
{
    std::lock_guard lock(m_mutex);
    // Qt holds a null and an empty string to be equal, so the null state is compared as well;
    // otherwise changing from one to the other would be lost.
    if (value == m_applicationGroupContainerID && value.isNull() == m_applicationGroupContainerID.isNull())
        return;
    m_applicationGroupContainerID = value;
    clearCachedDirectoryEntries();
}

// Drops the paths that can depend on the container, whether computed or set by hand, so the next
// getter works them out again. The cache and temporary folders do not depend on it and stay.
void CVLFileManager::clearCachedDirectoryEntries()
{
    std::lock_guard lock(m_mutex);
    m_applicationGroupContainerURL.clear();
    m_applicationGroupContainerDirectory.clear();
    m_applicationLibraryDirectory.clear();
    m_applicationLibraryURL.clear();
    m_offlineDataDirectory.clear();
    m_offlineDataURL.clear();
    m_criticalDataDirectory.clear();
    m_criticalDataURL.clear();
}

// ---- directories ----

QString CVLFileManager::directoryOnce(QString &cache, const std::function<QString()> &compute) const
{
    // An empty cache means "not known yet". A computed folder is created once, and an empty result
    // is tried again at the next call. A folder given through a setter is returned as it is,
    // without being created here. Callers hold the mutex, since the cache is one of the members.
    if (cache.isEmpty()) {
        const QString path = compute();
        if (!path.isEmpty())
            createDirectory(path);
        cache = path;
    }
    return cache;
}

// The directory argument is evaluated before the call, so asking for a URL also runs the directory
// getter and its creation step. The argument is ignored once the URL is cached.
QUrl CVLFileManager::urlOnce(QUrl &cache, const QString &directory) const
{
    if (cache.isEmpty())
        cache = directoryURL(directory);
    return cache;
}

QUrl CVLFileManager::applicationGroupContainerURL() const
{
    std::lock_guard lock(m_mutex);
    // A URL set by hand wins, even when no group identifier is set.
    if (!m_applicationGroupContainerURL.isEmpty())
        return m_applicationGroupContainerURL;
    // The container belongs to a group: without an identifier there is none.
    if (m_applicationGroupContainerID.isEmpty())
        return {};
    const QString path = programDataDirectory();
    // Here the result matters: if the folder cannot be made there is no container, callers fall
    // back to the program folder, and since nothing is cached the next call tries again.
    if (!QDir().mkpath(path))
        return {};
    m_applicationGroupContainerURL = directoryURL(path);
    return m_applicationGroupContainerURL;
}

// Holds the URL's path without the closing slash. "No container" is not cached, so an identifier
// set later takes effect.
QString CVLFileManager::applicationGroupContainerDirectory() const
{
    std::lock_guard lock(m_mutex);
    if (m_applicationGroupContainerDirectory.isEmpty()) {
        const QUrl url = applicationGroupContainerURL();
        if (!url.isEmpty())
            m_applicationGroupContainerDirectory = withoutTrailingSlashes(url.toLocalFile());
    }
    return m_applicationGroupContainerDirectory;
}

QString CVLFileManager::applicationLibraryDirectory() const
{
    std::lock_guard lock(m_mutex);
    // With the container in use this ends in "Practyx/Library/Application Support", otherwise it
    // is the "Practyx" folder itself. The container getter locks again inside the lambda.
    return directoryOnce(m_applicationLibraryDirectory, [this] {
        const QString container =
            m_useApplicationGroupContainerAsHome ? applicationGroupContainerDirectory() : QString();
        if (!container.isEmpty())
            return appendingPathComponent(container, QStringLiteral("Library/Application Support"));
        return programDataDirectory();
    });
}

QUrl CVLFileManager::applicationLibraryURL() const
{
    std::lock_guard lock(m_mutex);
    return urlOnce(m_applicationLibraryURL, applicationLibraryDirectory());
}

QString CVLFileManager::cachedDataDirectory() const
{
    std::lock_guard lock(m_mutex);
    // The container setting plays no part here, which is why a change of it leaves this entry
    // cached.
    return directoryOnce(m_cachedDataDirectory, [] {
        return appendingPathComponent(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                                      kProgramFolder);
    });
}

QUrl CVLFileManager::cachedDataURL() const
{
    std::lock_guard lock(m_mutex);
    return urlOnce(m_cachedDataURL, cachedDataDirectory());
}

QString CVLFileManager::offlineDataDirectory() const
{
    std::lock_guard lock(m_mutex);
    return directoryOnce(m_offlineDataDirectory, [this] {
        // The container counts only when the flag is on and an identifier or a container path has
        // been set. Either one missing selects the plain folder below.
        const QString container =
            m_useApplicationGroupContainerAsHome ? applicationGroupContainerDirectory() : QString();
        if (!container.isEmpty())
            return appendingPathComponent(container, QStringLiteral("Library/Private Documents"));
        const QString path = appendingPathComponent(programDataDirectory(), QStringLiteral("Private Documents"));
        // Made here because directoryOnce creates the folder only after this lambda has returned,
        // and the attribute call comes before that.
        createDirectory(path);
        addSkipBackupAttributeToItemAtPath(path);
        return path;
    });
}

QUrl CVLFileManager::offlineDataURL() const
{
    std::lock_guard lock(m_mutex);
    return urlOnce(m_offlineDataURL, offlineDataDirectory());
}

QString CVLFileManager::criticalDataDirectory() const
{
    std::lock_guard lock(m_mutex);
    // The container is by default the program folder too, so both cases give "Practyx/Documents"
    // unless a container path was set by hand.
    return directoryOnce(m_criticalDataDirectory, [this] {
        const QString container =
            m_useApplicationGroupContainerAsHome ? applicationGroupContainerDirectory() : QString();
        // Without the container the program keeps these files in its own folder, never
        // in the user's documents.
        return appendingPathComponent(container.isEmpty() ? programDataDirectory() : container,
                                      QStringLiteral("Documents"));
    });
}

QUrl CVLFileManager::criticalDataURL() const
{
    std::lock_guard lock(m_mutex);
    return urlOnce(m_criticalDataURL, criticalDataDirectory());
}

QString CVLFileManager::tmpDataDirectory() const
{
    std::lock_guard lock(m_mutex);
    // Caching is needed for more than speed: when the usual name is taken by someone else, each
    // computation would make a further random folder.
    return directoryOnce(m_tmpDataDirectory, privateTemporaryDirectory);
}

QUrl CVLFileManager::tmpDataURL() const
{
    std::lock_guard lock(m_mutex);
    return urlOnce(m_tmpDataURL, tmpDataDirectory());
}

// Generates setters that replace a cached value directly. Setting an empty value acts as a reset,
// as the getter then computes the path again.
#define CVL_FILE_MANAGER_SETTER(name, member, Type)                                                                    \
    void CVLFileManager::name(const Type &value)                                                                       \
    {                                                                                                                  \
        std::lock_guard lock(m_mutex);                                                                                 \
        member = value;                                                                                                \
    }
// A folder and its URL are cached apart, and setting one does not touch the other. A folder set
// before its URL is first read shapes that URL; after that both have to be set.
CVL_FILE_MANAGER_SETTER(setApplicationGroupContainerURL, m_applicationGroupContainerURL, QUrl)
CVL_FILE_MANAGER_SETTER(setApplicationGroupContainerDirectory, m_applicationGroupContainerDirectory, QString)
CVL_FILE_MANAGER_SETTER(setApplicationLibraryDirectory, m_applicationLibraryDirectory, QString)
CVL_FILE_MANAGER_SETTER(setApplicationLibraryURL, m_applicationLibraryURL, QUrl)
CVL_FILE_MANAGER_SETTER(setCachedDataDirectory, m_cachedDataDirectory, QString)
CVL_FILE_MANAGER_SETTER(setCachedDataURL, m_cachedDataURL, QUrl)
CVL_FILE_MANAGER_SETTER(setOfflineDataDirectory, m_offlineDataDirectory, QString)
CVL_FILE_MANAGER_SETTER(setOfflineDataURL, m_offlineDataURL, QUrl)
CVL_FILE_MANAGER_SETTER(setCriticalDataDirectory, m_criticalDataDirectory, QString)
CVL_FILE_MANAGER_SETTER(setCriticalDataURL, m_criticalDataURL, QUrl)
CVL_FILE_MANAGER_SETTER(setTmpDataDirectory, m_tmpDataDirectory, QString)
CVL_FILE_MANAGER_SETTER(setTmpDataURL, m_tmpDataURL, QUrl)
#undef CVL_FILE_MANAGER_SETTER

// ---- paths ----

QString CVLFileManager::filenameForBaseFilename(const QString &baseFilename, const QString &directory,
                                                const QString &extension, const QString &subdirectory)
{
    // Only the last component of the base name is used, so folders in it have no effect:
    // "/x/take.wav" with extension "m4a" and subdirectory "a" gives "a/take.m4a" under the
    // directory. An empty extension keeps the name's own. The folder is created, the file is not.
    QString name = lastPathComponent(baseFilename);
    if (!extension.isEmpty())
        name = appendingPathExtension(deletingPathExtension(name), extension);
    QString folder = directory;
    if (!subdirectory.isEmpty())
        folder = appendingPathComponent(folder, subdirectory);
    createDirectory(folder);
    return appendingPathComponent(folder, name);
}

QString CVLFileManager::cachedDataFilenameFor(const QString &baseFilename, const QString &extension,
                                              const QString &subdirectory)
{
    return filenameForBaseFilename(baseFilename, cachedDataDirectory(), extension, subdirectory);
}

QString CVLFileManager::tmpDataFilenameFor(const QString &baseFilename, const QString &extension,
                                           const QString &subdirectory)
{
    return filenameForBaseFilename(baseFilename, tmpDataDirectory(), extension, subdirectory);
}

QString CVLFileManager::criticalDataFilenameFor(const QString &baseFilename, const QString &extension,
                                                const QString &subdirectory)
{
    return filenameForBaseFilename(baseFilename, criticalDataDirectory(), extension, subdirectory);
}

QString CVLFileManager::offlineDataFilenameFor(const QString &baseFilename, const QString &extension,
                                               const QString &subdirectory)
{
    return filenameForBaseFilename(baseFilename, offlineDataDirectory(), extension, subdirectory);
}

// The name depends on the last path component alone, so "/a/x.mp3" and "/b/x.mp3" lead to the same
// cache file.
QUrl CVLFileManager::cachedDataURLFor(const QUrl &sourceURL, const QString &extension)
{
    return QUrl::fromLocalFile(cachedDataFilenameFor(sourceURL.path(), extension, QString()));
}

// "/m/song.mp3" with "m4a" gives "/m/song.m4a", and an empty extension strips the old one. A bare
// name stays bare, and ".hidden" gains the extension because its dot does not start one.
QString CVLFileManager::changeFileExtension(const QString &path, const QString &extension)
{
    const QString folder = deletingLastPathComponent(path);
    const QString name = appendingPathExtension(deletingPathExtension(lastPathComponent(path)), extension);
    return folder.isEmpty() ? name : appendingPathComponent(folder, name);
}

// Works on a copy and replaces the path alone, so the scheme, host and query stay as they were.
QUrl CVLFileManager::changeURLExtension(const QUrl &url, const QString &extension)
{
    QUrl changed = url;
    changed.setPath(changeFileExtension(url.path(), extension));
    return changed;
}

bool CVLFileManager::addSkipBackupAttributeToItemAtFilePath(const char *fileSystemPath)
{
    Q_UNUSED(fileSystemPath);
    return true;
}

bool CVLFileManager::addSkipBackupAttributeToItemAtPath(const QString &path)
{
    return addSkipBackupAttributeToItemAtFilePath(QFile::encodeName(path).constData());
}

bool CVLFileManager::addSkipBackupAttributeToItemAtURL(const QUrl &url)
{
    return addSkipBackupAttributeToItemAtPath(url.path());
}

// ---- bookmarks ----

QVariantMap &CVLFileManager::bookmarksLocked() const
{
    // Loads the map once and then returns a reference to the live copy, so the caller must hold
    // the mutex for as long as it uses it. A stored value of another type counts as an empty map.
    // Changes reach the defaults only through writeBookmarksLocked.
    if (!m_fileToBookmarkDictionary) {
        const auto defaults = m_defaults ? m_defaults : pf::UserDefaults::standardUserDefaults();
        const QVariant stored = defaults->objectForKey(kBookmarkKey);
        m_fileToBookmarkDictionary = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    }
    return *m_fileToBookmarkDictionary;
}

// Writes the entire map, not one entry; the caller holds the mutex.
void CVLFileManager::writeBookmarksLocked() const
{
    const auto defaults = m_defaults ? m_defaults : pf::UserDefaults::standardUserDefaults();
    defaults->setObject(bookmarksLocked(), kBookmarkKey);
}

QVariantMap CVLFileManager::fileToBookmarkDictionary() const
{
    std::lock_guard lock(m_mutex);
    return bookmarksLocked();
}

void CVLFileManager::removeBookmarkForPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    bookmarksLocked().remove(path);
    writeBookmarksLocked();
}

// Looks up the path and then each parent: for "/music/a/b.mp3" also "/music/a", "/music" and "/".
// The nearest entry decides, and the URL returned is that entry's target, so it may be a folder
// above the file. An empty URL means there is no usable bookmark.
QUrl CVLFileManager::bookmarkURLFromFileURL(const QUrl &fileURL)
{
    QString path = fileURL.isLocalFile() ? withoutTrailingSlashes(fileURL.toLocalFile()) : fileURL.path();
    if (path.isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    for (;;) {
        const QVariant data = bookmarksLocked().value(path);
        // A missing key gives an invalid value, which differs from a stored but empty one; the
        // latter is treated as stale just below.
        if (data.isValid()) {
            // A bookmark leads to the path it was made for while something is there.
            const QString target = QString::fromUtf8(data.toByteArray());
            if (target.isEmpty() || !somethingExistsAt(target)) {
                const pf::Error error =
                    pf::Error::make(pf::kPOSIXErrorDomain, ENOENT, QStringLiteral("No such file or directory"));
                pf::log("bookmarkURLFromFileURL",
                        QStringLiteral("Could not obtain security bookmark for path:%1 error:%2")
                            .arg(path, error.description()));
                // A stale entry is forgotten at once and ends the search, even if a parent has a
                // bookmark too. The call locks the mutex again, and the entry read above is a
                // copy, so removing it from the map does no harm.
                removeBookmarkForPath(path);
                return {};
            }
            return QUrl::fromLocalFile(target);
        }
        // The root has been looked up by now, and a relative path runs out as an empty string.
        // Without this test the loop would not end.
        if (path == QStringLiteral("/") || path.isEmpty())
            return {};
        path = deletingLastPathComponent(path);
    }
}

void CVLFileManager::createBookmarkFromFileURL(const QUrl &fileURL)
{
    std::lock_guard lock(m_mutex);
    // A bookmark on the file or on any parent folder is enough, so none is added. The lookup also
    // clears a stale entry it meets, after which a new one can be made below.
    if (!bookmarkURLFromFileURL(fileURL).isEmpty())
        return;
    // A URL that is not a local file gives an empty path and so ends in the logged error.
    const QString path = fileURL.isLocalFile() ? withoutTrailingSlashes(fileURL.toLocalFile()) : QString();
    if (path.isEmpty() || !somethingExistsAt(path)) {
        const pf::Error error =
            pf::Error::make(pf::kPOSIXErrorDomain, ENOENT, QStringLiteral("No such file or directory"));
        pf::log("createBookmarkFromFileURL",
                QStringLiteral("Could not create security bookmark for fileURL:%1 error:%2")
                    .arg(fileURL.toString(), error.description()));
        return;
    }
    // The key is the path without closing slashes, in the form the lookup uses, and the value is
    // the absolute path in UTF-8, which the lookup decodes again.
    bookmarksLocked().insert(path, QFileInfo(path).absoluteFilePath().toUtf8());
    writeBookmarksLocked();
}

// ---- supported types ----

// The types are what the decoders read: the lists name them for panels and for
// checks by name; a file itself is judged by probing it (doesfileURL).
QStringList CVLFileManager::extensionsForSupportedAudioFileTypes()
{
    return pf::readableAudioExtensions();
}

QStringList CVLFileManager::extensionsForSupportedVideoFileTypes()
{
    return pf::readableVideoExtensions();
}

QStringList CVLFileManager::extensionsForSupportedMediaFileTypes()
{
    return extensionsForSupportedAudioFileTypes() + extensionsForSupportedVideoFileTypes();
}

QStringList CVLFileManager::extensionsForKnownMetadataFileTypes()
{
    return {QStringLiteral("meta"), QStringLiteral("png"), QStringLiteral("waveformdata"),
            QStringLiteral("waveformwriting")};
}

// This list and the two after it are the same MIME names, so the "UTIs" passed to doesfileURL are
// MIME types as well.
QStringList CVLFileManager::avFileTypesForSupportedMediaFileTypes()
{
    return pf::readableMimeTypes();
}

QStringList CVLFileManager::mimeTypesForSupportedMediaFileTypes()
{
    return pf::readableMimeTypes();
}

QStringList CVLFileManager::mediaFileUTIs()
{
    return pf::readableMimeTypes();
}

// Takes the extension without its dot. Only the argument is lowered, so the match relies on the
// lists holding lower-case names.
bool CVLFileManager::validPathExtension(const QString &extension)
{
    return extensionsForSupportedMediaFileTypes().contains(extension.toLower());
}

bool CVLFileManager::validAudioPathExtension(const QString &extension)
{
    return extensionsForSupportedAudioFileTypes().contains(extension.toLower());
}

bool CVLFileManager::validVideoPathExtension(const QString &extension)
{
    return extensionsForSupportedVideoFileTypes().contains(extension.toLower());
}

bool CVLFileManager::validIpodLibraryURL(const QUrl &url)
{
    if (url.isEmpty() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("ipod-library") && scheme != QStringLiteral("file"))
        return false;
    return validPathExtension(pathExtension(lastPathComponent(url.path())));
}

// Goes by the name alone, with a fixed set of extensions and not the decoders' video list.
// extensionForAssetURL uses it to decide which sources end up as M4A.
bool CVLFileManager::isVideoAsset(const QUrl &url)
{
    const QString extension = pathExtension(lastPathComponent(url.path())).toLower();
    return extension == QStringLiteral("m4v") || extension == QStringLiteral("mp4") ||
           extension == QStringLiteral("mov");
}

// Answers whether an existing local file is of one of the given types. Types the decoders read
// need a successful probe first; the remaining types are left to the MIME database.
bool CVLFileManager::doesfileURL(const QUrl &fileURL, const QStringList &utis)
{
    if (!fileURL.isLocalFile())
        return false;
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QMimeDatabase database;
    // A media type is claimed by what the decoders find in the file, never by its
    // name alone: random bytes named .mp3 are no song, an Ogg named .bin is one.
    const QStringList readable = pf::readableMimeTypes();
    QStringList mediaTypes, otherTypes;
    // Splits the request so that the file is probed only when a media type was asked for.
    for (const QString &uti : utis)
        (readable.contains(uti) ? mediaTypes : otherTypes).append(uti);
    if (!mediaTypes.isEmpty() && pf::probeAudioFile(path).ok()) {
        // The first lookup weighs name and content, the second content alone, so a wrong extension
        // does not hide the real type. inherits also accepts a parent type, so asking for a
        // general type matches its special forms.
        const QMimeType byName = database.mimeTypeForFile(info);
        const QMimeType byContent = database.mimeTypeForFile(info, QMimeDatabase::MatchContent);
        const QString own = ownTypeForExtension(info.suffix());
        for (const QString &uti : mediaTypes) {
            if (byName.inherits(uti) || byContent.inherits(uti) || own == uti)
                return true;
        }
        // Read, but neither its name nor its first bytes say which type it is
        // (an MP3 without a tag under another name): it is one of the list's.
        if (mediaTypes.size() == readable.size())
            return true;
    }
    // Also reached by a readable file whose type was not among those asked for; it may still match
    // one of the other types.
    if (otherTypes.isEmpty())
        return false;
    const QString own = ownTypeForExtension(info.suffix());
    const QMimeType type = database.mimeTypeForFile(info);
    for (const QString &uti : otherTypes) {
        if (!own.isEmpty() && own == uti)
            return true;
        if (type.isValid() && type.inherits(uti))
            return true;
    }
    return false;
}

void CVLFileManager::addURL(const QUrl &url, const QStringList &utis, QList<QUrl> &array,
                            const QStringList &alternateUTIs, QList<QUrl> &alternateArray,
                            QList<QUrl> &nonConformingArray)
{
    // Each URL goes into exactly one list, and the first match wins, so a file that fits both sets
    // of types lands in the main one. The lists are appended to, not cleared.
    if (doesfileURL(url, utis))
        array.append(url);
    else if (doesfileURL(url, alternateUTIs))
        alternateArray.append(url);
    else
        nonConformingArray.append(url);
}

pf::Result<QString> CVLFileManager::extensionForAssetURL(const QUrl &assetURL)
{
    if (assetURL.isEmpty())
        return pf::Error::make(QStringLiteral("CVLFileManager"), EINVAL, QStringLiteral("nil assetURL"));
    // A movie is imported as audio only, so its copy takes the extension of the result and not of
    // the source.
    if (isVideoAsset(assetURL))
        return QStringLiteral("m4a");
    // The extension keeps its case, and a name without one gives an empty string, which is a
    // success and not an error.
    return pathExtension(lastPathComponent(assetURL.path()));
}

// "/music/Take.1.mov" gives "Take.1.m4a" in the offline folder, or in the critical one when it
// should be backed up. The folder is created on the way, but the file is neither made nor looked
// for. An empty URL means that no usable name could be formed.
QUrl CVLFileManager::outputURLFromAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName)
{
    if (assetURL.isEmpty())
        return {};
    // Only a name, never a path: the copy stays inside our own folder.
    const QString givenName = lastPathComponent(newFileName);
    QString name;
    if (assetURL.scheme() == QStringLiteral("ipod-library")) {
        if (!givenName.isEmpty()) {
            // Kept whole here, while for other URLs a given name loses its extension first:
            // "Song.v2" stays "Song.v2" in this case and becomes "Song" in the other, before the
            // source's extension is added.
            name = givenName;
        } else {
            const QString query = assetURL.query(QUrl::FullyDecoded);
            // The identifier must be the first query item: "id=42" names the file "42", while
            // "x=1&id=42" is refused.
            const qsizetype equals = query.indexOf(u'=');
            if (equals < 0 || QStringView(query).left(equals) != u"id")
                return {};
            const auto id = scanID(QStringView(query).mid(equals + 1));
            if (!id)
                return {};
            name = QString::number(*id);
        }
    } else {
        name = deletingPathExtension(givenName.isEmpty() ? lastPathComponent(assetURL.path()) : givenName);
    }
    // The root and the parent folder are what the last component can be without naming a file;
    // either would lead out of the chosen folder or to no file.
    if (name.isEmpty() || name == QStringLiteral("/") || name == QStringLiteral(".."))
        return {};
    const QString directory = shouldBackup ? criticalDataDirectory() : offlineDataDirectory();
    const auto extension = extensionForAssetURL(assetURL);
    return QUrl::fromLocalFile(
        appendingPathComponent(directory, appendingPathExtension(name, extension.valueOr(QString()))));
}

bool CVLFileManager::doesFileExistForAssetURL(const QUrl &assetURL, bool shouldBackup, const QString &newFileName)
{
    const QUrl output = outputURLFromAssetURL(assetURL, shouldBackup, newFileName);
    // A source for which no output name can be formed counts as not yet copied.
    return !output.isEmpty() && somethingExistsAt(output.toLocalFile());
}

// Keeps the first two levels: "/home/ann/music/x.mp3" gives "/home/ann". Shorter and relative
// paths come back unchanged, while a shortened result is a file URL whatever the scheme was.
QUrl CVLFileManager::rootURL(const QUrl &fileURL)
{
    const QString path = fileURL.path();
    if (!path.startsWith(u'/'))
        return fileURL;
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    // With the leading "/" counted, three components are the root and two levels.
    if (components.size() + 1 < 3)
        return fileURL;
    return QUrl::fromLocalFile(QStringLiteral("/%1/%2").arg(components.at(0), components.at(1)));
}

// Tests whether the offline folder is the file's own folder or lies below it. With the offline
// folder "/d/Practyx/Private Documents", the file "/d/Practyx/x.mp3" passes, and one in a
// subfolder of "Private Documents" does not.
bool CVLFileManager::isFileInApplicationContainer(const QUrl &fileURL)
{
    const QString folder = deletingLastPathComponent(fileURL.path());
    if (folder.isEmpty())
        return false;
    const QString offline = withoutTrailingSlashes(offlineDataDirectory());
    // Whole components only: /home/an does not contain /home/ann/…
    return offline == folder || folder == QStringLiteral("/") || offline.startsWith(folder + u'/');
}

// Finds the next free numbered name: "Song.mp3" gives "Song-1.mp3", and "Song-3.mp3" gives
// "Song-4.mp3", or a higher number if that is taken. Nothing is created, so the name is free only
// at the moment of the check.
QString CVLFileManager::duplicateFilePathFromPath(const QString &path)
{
    const QString component = lastPathComponent(path);
    if (path.isEmpty() || component.isEmpty()) {
        pf::log("duplicateFilePathFromPath",
                QStringLiteral("Out of memory while attempting to create a duplicate file path for '%1'").arg(path));
        return {};
    }
    const QString extension = pathExtension(component);
    const QString base = deletingPathExtension(component);
    QStringList parts = base.split(u'-');
    QString stem = base;
    quint64 start = 0;
    if (parts.size() >= 2) {
        const QString last = parts.last();
        // The digits are checked one by one because toULongLong also accepts white space and a
        // plus sign. In "Song - 5" the last part is " 5", so the whole name is kept and becomes
        // "Song - 5-1".
        bool allDigits = true;
        for (const QChar c : last)
            allDigits = allDigits && c >= u'0' && c <= u'9';
        bool fits = true;
        // A name ending in "-" has an empty last part, which counts as 0: "Song-" continues as
        // "Song-1".
        const quint64 value = last.isEmpty() ? 0 : last.toULongLong(&fits);
        // The limit of 2^63 leaves ample room for counting up without wrapping. A longer number
        // stays part of the stem and gets "-1" after it. Leading zeros are lost: "Take-01"
        // continues as "Take-2".
        if (allDigits && fits && value < (quint64(1) << 63)) {
            start = value;
            parts.removeLast();
            stem = parts.join(u'-');
        }
    }
    const QString folder = deletingLastPathComponent(path);
    for (quint64 n = start + 1;; ++n) {
        const QString name = appendingPathExtension(QStringLiteral("%1-%2").arg(stem).arg(n), extension);
        const QString candidate = folder.isEmpty() ? name : appendingPathComponent(folder, name);
        if (!somethingExistsAt(candidate))
            return candidate;
    }
}

QUrl CVLFileManager::duplicateFileURLFromURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = duplicateFilePathFromPath(url.toLocalFile());
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// ---- key-value coding ----

const pf::KeyTable &CVLFileManager::classKeyTable()
{
    // Built once, on first use, on top of the base class's keys. Access by key goes through the
    // same getters and setters as direct calls, so it locks, computes and creates folders in the
    // same way. The bookmark map is registered with a getter alone, as its changes have to go
    // through the bookmark methods to be saved.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("useApplicationGroupContainerAsHome", &CVLFileManager::useApplicationGroupContainerAsHome,
                 &CVLFileManager::setUseApplicationGroupContainerAsHome)
            .add("applicationGroupContainerID", &CVLFileManager::applicationGroupContainerID,
                 &CVLFileManager::setApplicationGroupContainerID)
            .add("applicationGroupContainerURL", &CVLFileManager::applicationGroupContainerURL,
                 &CVLFileManager::setApplicationGroupContainerURL)
            .add("applicationGroupContainerDirectory", &CVLFileManager::applicationGroupContainerDirectory,
                 &CVLFileManager::setApplicationGroupContainerDirectory)
            .add("applicationLibraryDirectory", &CVLFileManager::applicationLibraryDirectory,
                 &CVLFileManager::setApplicationLibraryDirectory)
            .add("applicationLibraryURL", &CVLFileManager::applicationLibraryURL,
                 &CVLFileManager::setApplicationLibraryURL)
            .add("cachedDataDirectory", &CVLFileManager::cachedDataDirectory, &CVLFileManager::setCachedDataDirectory)
            .add("cachedDataURL", &CVLFileManager::cachedDataURL, &CVLFileManager::setCachedDataURL)
            .add("offlineDataDirectory", &CVLFileManager::offlineDataDirectory,
                 &CVLFileManager::setOfflineDataDirectory)
            .add("offlineDataURL", &CVLFileManager::offlineDataURL, &CVLFileManager::setOfflineDataURL)
            .add("criticalDataDirectory", &CVLFileManager::criticalDataDirectory,
                 &CVLFileManager::setCriticalDataDirectory)
            .add("criticalDataURL", &CVLFileManager::criticalDataURL, &CVLFileManager::setCriticalDataURL)
            .add("tmpDataDirectory", &CVLFileManager::tmpDataDirectory, &CVLFileManager::setTmpDataDirectory)
            .add("tmpDataURL", &CVLFileManager::tmpDataURL, &CVLFileManager::setTmpDataURL)
            .add("fileToBookmarkDictionary", &CVLFileManager::fileToBookmarkDictionary);
    return table;
}
