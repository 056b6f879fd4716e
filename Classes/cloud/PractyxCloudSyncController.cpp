/*
 * Keeps a catalogue of settings backups, one file each, in the program's own folder or in a sync
 * folder the user chose, and creates, thins out, restores and imports them. Folder changes are
 * gathered by a timer on the main thread and start a scan on a background queue, which reads new
 * files and drops vanished ones. The catalogue is a map by file URL plus a newest-first list
 * derived from it; one lock guards both, and a change to the map resets the list. A second lock
 * guards the folder URLs and the identity. A new backup enters the catalogue before its file is
 * written.
 */
#include "PractyxCloudSyncController.h"

#include "PractyxSettingsFile.h"

#include "Assert.h"
#include "AtomicFile.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLDevice.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLUUID.h"
#include "Log.h"
#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSuffix = QLatin1Char('.') + PractyxCloudBackupDocument::kFileExtension;

// Seconds since the start of 2001 in UTC, with milliseconds as the fraction: midnight UTC one day
// later gives 86400.0. Times before the reference come out negative.
double referenceSeconds(const QDateTime &time)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(time)) / 1000.0;
}

// The name must be longer than the suffix, so a file called just by the suffix is refused; the
// case of the extension does not matter.
bool isBackupFileName(const QString &name)
{
    return name.size() > kSuffix.size() && name.endsWith(kSuffix, Qt::CaseInsensitive);
}

// The names in a folder that may be backups; nothing is opened.
QStringList backupNamesIn(const QString &folder)
{
    QStringList names;
    // A folder that cannot be opened gives the same empty list as an empty one, so callers cannot
    // tell the two apart. The names come in no particular order and may belong to folders or
    // links, which is why callers test them with isPlainFile.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (isBackupFileName(name))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// The file's status without following a link; none when it cannot be had.
std::optional<struct stat> linkStatus(const QString &path)
{
    // Because lstat looks at the link itself, a link whose target is gone still has a status and
    // counts as an occupied name.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// False for a link even when it leads to a regular file, and false when the status cannot be read.
bool isPlainFile(const QString &path)
{
    const auto st = linkStatus(path);
    return st && S_ISREG(st->st_mode);
}

// The bytes of a plain file, opened so that a link, a FIFO or a device
// never blocks or leads elsewhere; none for anything else or above the limit.
std::optional<QByteArray> readPlainFile(const QString &path, qint64 limit)
{
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer,
    // O_NOFOLLOW makes it fail when the last part of the path is a link, and O_CLOEXEC keeps the
    // descriptor out of started programs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Type and size are asked of the open descriptor, not of the path, so they belong to the file
    // that is then read even if the name has been given to another one meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The file can grow after fstat, so the limit is tested again before each append. A file
        // of exactly the limit passes; one byte more gives none, and the part already read is
        // dropped.
        if (bytes.size() + n > limit) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return bytes;
}

// A sync client still writing a file keeps a partial copy beside it.
bool hasPartialSibling(const QString &folder, const QString &name)
{
    // For a backup "a.x" the names looked for are ".syncthing.a.x.tmp", "a.x.part" and ".~a.x" in
    // the same folder. Whatever kind of entry bears one of them counts, since only its status is
    // asked.
    for (const QString &sibling :
         {QStringLiteral(".syncthing.%1.tmp").arg(name), name + QStringLiteral(".part"), QStringLiteral(".~") + name})
        if (linkStatus(folder + QLatin1Char('/') + sibling))
            return true;
    return false;
}

// Moves a file within or across file systems; the source goes only once the
// destination holds all of it.
bool moveFile(const QString &from, const QString &to)
{
    // A rename is one step within a file system and replaces a file already bearing the target
    // name. Only EXDEV, source and destination on different file systems, leads on to the copy;
    // other errors leave the source where it is.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // The copy goes through memory, so a file above the size limit, or one that is no plain file,
    // is not moved across file systems. If removing the source fails after the write, the result
    // is false and both copies exist.
    const auto bytes = readPlainFile(from, PractyxCloudBackupDocument::kMaximumInflatedSize);
    if (!bytes || !pf::writeFileAtomically(to, *bytes).ok())
        return false;
    return QFile::remove(from);
}

// A value of another type counts as absent, while an empty list is present. The comparisons below
// depend on that difference: absent and empty are not equal there.
std::optional<QVariantList> listValue(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.cend() || it->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return it->toList();
}

// A song's dictionary as far as the equivalence of two backups goes: what
// playing changes by itself, and the order marks happen to be stored in, do
// not count.
QVariantMap comparableSong(QVariantMap song)
{
    song.remove(QStringLiteral("playbackDuration"));
    song.remove(QStringLiteral("lastAccessedDate"));
    // The library fills in a song's empty effect lists and its start time
    // the first time it loads the song after an import: a value that was
    // missing and is now empty, or the start at 0, is no change of settings.
    for (auto it = song.begin(); it != song.end();) {
        const int type = it->typeId();
        if ((type == QMetaType::QVariantMap && it->toMap().isEmpty()) ||
            (type == QMetaType::QVariantList && it->toList().isEmpty()))
            it = song.erase(it);
        else
            ++it;
    }
    if (const auto start = song.constFind(QStringLiteral("playbackStartTime"));
        start != song.cend() && start->toDouble() == 0.0)
        song.remove(QStringLiteral("playbackStartTime"));
    // Both positions are always written back, as 0 when missing, so a song without a loop equals
    // one with its loop at 0. Rounding hides small drift: 12.4 and 12.0 both become 12, whereas
    // 12.4 and 12.6 become 12 and 13 and still differ.
    for (const QString &key : {QStringLiteral("loopPositionA"), QStringLiteral("loopPositionB")}) {
        const QVariant value = song.value(key);
        song.insert(key, std::round(value.isValid() ? value.toDouble() : 0.0));
    }
    const auto marks = song.constFind(QStringLiteral("audioMarks"));
    if (marks != song.cend() && marks->typeId() == QMetaType::QVariantList) {
        QVariantList sorted = marks->toList();
        // Marks with the same time keep their stored order because the sort is stable; two songs
        // that hold such marks the other way round therefore still compare as different.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QVariant &a, const QVariant &b) {
            return a.toMap().value(QStringLiteral("time")).toDouble() <
                   b.toMap().value(QStringLiteral("time")).toDouble();
        });
        song.insert(QStringLiteral("audioMarks"), sorted);
    }
    return song;
}

// Only the POSIX domain counts, together with either the decompression code or a zlib entry in the
// error's details. A plain EAGAIN or a failed open is thus no damage, and removeBadBackupDocument
// leaves the file alone.
bool isDamagedFileError(const pf::Error &error)
{
    return error.domain == pf::kPOSIXErrorDomain &&
           (error.code == PractyxCloudBackupDocument::kCouldNotDecompressErrorCode ||
            error.userInfo.contains(NSData_HMAC::kZlibErrorKey));
}

} // namespace

// ---- creation ----

const pf::KeyTable &PractyxCloudSyncController::classKeyTable()
{
    // Built once, on first use, on top of the base class's table. It gives the four options a
    // getter and a setter by key; the setters announce their changes themselves, see
    // automaticallyNotifiesObserversForKey.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(kAutoImportIfNecessaryKey, &PractyxCloudSyncController::autoImportIfNecessary,
                 &PractyxCloudSyncController::setAutoImportIfNecessary)
            .add(kRemoveExtraSongsFromPlaylistsKey, &PractyxCloudSyncController::removeExtraSongsFromPlaylists,
                 &PractyxCloudSyncController::setRemoveExtraSongsFromPlaylists)
            .add(kBackupItemsSortOrderKey, &PractyxCloudSyncController::backupItemsSortOrder,
                 &PractyxCloudSyncController::setBackupItemsSortOrder)
            .add(kBackupItemsSortAscendingKey, &PractyxCloudSyncController::backupItemsSortAscending,
                 &PractyxCloudSyncController::setBackupItemsSortAscending);
    return table;
}

std::shared_ptr<PractyxCloudSyncController> PractyxCloudSyncController::sharedPractyxCloudSyncController()
{
    // The pointer lives on the heap and is not deleted, so the controller is not destroyed during
    // exit, when queues and other statics may be gone already.
    static const auto *shared = new std::shared_ptr<PractyxCloudSyncController>(create(Setup{}));
    return *shared;
}

// The start is a step of its own because it calls shared_from_this(), which works only once a
// shared_ptr owns the object; in the constructor it would throw.
std::shared_ptr<PractyxCloudSyncController> PractyxCloudSyncController::create(Setup setup)
{
    std::shared_ptr<PractyxCloudSyncController> controller(new PractyxCloudSyncController(std::move(setup)));
    controller->start();
    return controller;
}

// Empty fields of the setup fall back to the program's own defaults, host name and installation
// identifier. These are read once here, so a host name changed while the program runs does not
// show in the backups until the next start.
PractyxCloudSyncController::PractyxCloudSyncController(Setup setup) : m_setup(std::move(setup))
{
    m_defaults = m_setup.defaults ? m_setup.defaults : pf::UserDefaults::standardUserDefaults();
    m_deviceName = CVLDevice::deviceName();
    m_deviceModel = CVLDevice::deviceModel();
    m_hostName = m_setup.hostName.isEmpty() ? CVLDevice::sharedDevice()->hostNameLessLocal() : m_setup.hostName;
    m_shortUUID =
        m_setup.shortUUID.isEmpty() ? CVLUUID::sharedAppUUID()->asShortString().value_or(QString()) : m_setup.shortUUID;
}

PractyxCloudSyncController::~PractyxCloudSyncController()
{
    // The watch and its timer belong to the main thread's event loop.
    if (!pf::DispatchQueue::isMainThread()) {
        // release() gives up ownership without deleting, and deleteLater lets the event loop of
        // the objects' own thread destroy them. On the main thread this is not needed: the unique
        // pointers delete them there.
        if (m_batchTimer)
            m_batchTimer.release()->deleteLater();
        if (m_watcher)
            m_watcher.release()->deleteLater();
    }
    PractyxSettingsFile::setImporter({});
    PractyxCloudBackupData::setBadDocumentHandler({});
}

void PractyxCloudSyncController::start()
{
    setupBackupItemsSortDefaults();
    // An option that is absent or null counts as on; only a stored false turns it off.
    const auto flag = [this](const QString &key) {
        const QVariant value = m_defaults->objectForKey(key);
        return pf::isNilOrNull(value) ? true : value.toBool();
    };
    m_autoImportIfNecessary = flag(kAutoImportIfNecessaryDefaultsKey);
    m_removeExtraSongsFromPlaylists = flag(kRemoveExtraSongsFromPlaylistsDefaultsKey);

    // The handlers and signal connections below can outlive the controller, so they hold it
    // weakly. Once it is gone the importer returns an empty reference and the others do nothing.
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    PractyxSettingsFile::setImporter([weak](const QUrl &url, const QString &name, pf::Error *error) {
        if (auto self = weak.lock())
            return self->importUserConfig(url, name, error);
        return PractyxCloudBackupDataRef();
    });
    PractyxCloudBackupData::setBadDocumentHandler(
        [weak](const PractyxCloudBackupDocumentRef &document, const pf::Error &error) {
            if (auto self = weak.lock())
                self->removeBadBackupDocument(document, error);
        });

    // The watch lives on the main thread, whose event loop delivers its changes.
    pf::DispatchQueue::main()->sync([this, weak] {
        // The watcher starts without a path; applyIdentity adds the folders through watchFolders,
        // which returns at once while there is no watcher. It is therefore made before
        // setupiCloudToken is called.
        m_watcher = std::make_unique<QFileSystemWatcher>();
        m_batchTimer = std::make_unique<QTimer>();
        m_batchTimer->setSingleShot(true);
        QObject::connect(m_batchTimer.get(), &QTimer::timeout, [weak] {
            if (auto self = weak.lock())
                self->metaDataQueryDidUpdate();
        });
        // The changed path is ignored: whichever folder reports, the whole backup folder is listed
        // again.
        const auto changed = [weak](const QString &) {
            if (auto self = weak.lock())
                self->folderChanged();
        };
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, changed);
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, changed);
    });
    setupiCloudToken();
    (void)defaultStore()->synchronize(); // written again at the next change
}

double PractyxCloudSyncController::now() const
{
    return m_setup.clock ? m_setup.clock() : referenceSeconds(QDateTime::currentDateTimeUtc());
}

// The result may be null when no library exists, and callers have to test it: a backup then holds
// no songs, and a restore changes nothing.
std::shared_ptr<CVLMediaController> PractyxCloudSyncController::library() const
{
    return m_setup.library ? m_setup.library() : CVLMediaController::sharedIfMade();
}

std::shared_ptr<CVLFileManager> PractyxCloudSyncController::fileManager() const
{
    return m_setup.fileManager ? m_setup.fileManager : CVLFileManager::sharedCVLFileManager();
}

// ---- queues ----

std::shared_ptr<pf::DispatchQueue> PractyxCloudSyncController::availableBackupsBackgroundQueue()
{
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("availableBackupsBackgroundQueue"),
                                                        pf::DispatchQueue::Priority::Background);
    return queue;
}

std::shared_ptr<pf::DispatchQueue> PractyxCloudSyncController::updateStatusBackgroundQueue()
{
    return PractyxCloudBackupData::updateStatusBackgroundQueue();
}

std::shared_ptr<pf::DispatchQueue> PractyxCloudSyncController::updateiCloudTokenBackgroundQueue()
{
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("updateiCloudTokenBackgroundQueue"));
    return queue;
}

// ---- folders ----

QUrl PractyxCloudSyncController::localURLForDocuments()
{
    // The folder is created and its URL kept on the first call. If it is deleted later, this does
    // not make it again; createBackupWithPrefix does so before it writes.
    std::lock_guard lock(m_folderLock);
    if (m_localURLForDocuments.isEmpty()) {
        const QString folder = fileManager()->offlineDataDirectory() + QLatin1Char('/') + kBackupsFolderName;
        QDir().mkpath(folder);
        m_localURLForDocuments = QUrl::fromLocalFile(folder);
    }
    return m_localURLForDocuments;
}

QUrl PractyxCloudSyncController::ubiquityURLForDocuments()
{
    std::lock_guard lock(m_folderLock);
    // Empty as long as no sync folder is in use. The kept URL belongs to one container, so
    // setUbiquityContainerURL clears it when the container changes and the next call derives it
    // anew.
    if (m_ubiquityURLForDocuments.isEmpty() && !m_ubiquityContainerURL.isEmpty()) {
        const QString folder = m_ubiquityContainerURL.toLocalFile() + QLatin1Char('/') + kBackupsFolderName;
        QDir().mkpath(folder);
        m_ubiquityURLForDocuments = QUrl::fromLocalFile(folder);
    }
    return m_ubiquityURLForDocuments;
}

// The sync folder wins whenever there is one. The answer can change between two calls, which is
// why scan() takes it once at the start and compares at the end. Both helpers take the folder lock
// themselves, so the caller must not hold it.
QUrl PractyxCloudSyncController::urlForDocuments()
{
    const QUrl cloud = ubiquityURLForDocuments();
    return cloud.isEmpty() ? localURLForDocuments() : cloud;
}

QUrl PractyxCloudSyncController::urlForConfigFileWithKey(const QString &key)
{
    // A key is a bare file name. One with a slash could point into another folder, so it gives an
    // empty URL, which removeBackups leaves out.
    if (key.isEmpty() || key.contains(QLatin1Char('/')))
        return {};
    return QUrl::fromLocalFile(urlForDocuments().toLocalFile() + QLatin1Char('/') + key);
}

QUrl PractyxCloudSyncController::ubiquityContainerURL() const
{
    std::lock_guard lock(m_folderLock);
    return m_ubiquityContainerURL;
}

QString PractyxCloudSyncController::currentiCloudToken() const
{
    std::lock_guard lock(m_folderLock);
    return m_currentiCloudToken;
}

// Turns the folder path from the user defaults into a container URL and an identifier, kept in a
// small file inside that folder so that computers sharing it see the same one. It reads and may
// write the disk, hence its background queue. Both fields are empty when no folder is set or the
// folder cannot be used.
PractyxCloudSyncController::Identity PractyxCloudSyncController::readIdentity()
{
    const QString path = m_defaults->stringForKey(kSyncFolderPathDefaultsKey);
    if (path.isEmpty())
        return {};
    const auto unusable = [&](const QString &why) {
        // Logged once per outage: the flag stays set while the folder is unusable, though each
        // folder change asks again, and is cleared below once the folder works. The lambda takes
        // the folder lock, so it must be called without it.
        std::lock_guard lock(m_folderLock);
        if (!m_loggedMissingFolder)
            PF_LOG(QStringLiteral("The sync folder %1 %2: backups stay in the local folder").arg(path, why));
        m_loggedMissingFolder = true;
        return Identity{};
    };
    const QFileInfo folder(path);
    if (!folder.isAbsolute() || !folder.isDir())
        return unusable(QStringLiteral("is not there"));
    const QString folderPath = folder.absoluteFilePath();
    const QString identityPath = folderPath + QLatin1Char('/') + kIdentityFileName;
    QUuid token;
    // The file holds the identifier as text with a line feed at its end, which trimmed() removes
    // before parsing. More than 256 bytes, or text that is no UUID, leaves the token null and
    // leads to a new one.
    if (const auto bytes = readPlainFile(identityPath, 256))
        token = QUuid::fromString(QString::fromLatin1(bytes->trimmed()));
    if (token.isNull()) {
        // Missing or unreadable: a new identity for the folder.
        token = QUuid::createUuid();
        // A new identity is written only where the name is free or held by a plain file. A link or
        // folder of that name is not replaced; the sync folder then counts as unusable.
        if (!linkStatus(identityPath) || isPlainFile(identityPath)) {
            if (!pf::writeFileAtomically(identityPath, token.toString(QUuid::WithoutBraces).toLatin1() + '\n').ok())
                return unusable(QStringLiteral("cannot be written"));
        } else {
            return unusable(QStringLiteral("holds something else under its identity file"));
        }
    }
    {
        std::lock_guard lock(m_folderLock);
        m_loggedMissingFolder = false;
    }
    return {QUrl::fromLocalFile(folderPath), token.toString(QUuid::WithoutBraces)};
}

// Two hops: the disk is read on the token queue, since a network folder may answer slowly, and the
// result is applied on the main thread, where the folder is set and watched. The second hop holds
// the controller weakly again, so a pending answer does not keep it alive.
void PractyxCloudSyncController::setupiCloudToken()
{
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    updateiCloudTokenBackgroundQueue()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const Identity identity = self->readIdentity();
        pf::DispatchQueue::main()->async([weak, identity] {
            if (auto self = weak.lock())
                self->applyIdentity(identity);
        });
    });
}

void PractyxCloudSyncController::applyIdentity(const Identity &identity)
{
    {
        std::lock_guard lock(m_folderLock);
        // Compared by value: asking again is no change.
        if (m_identityKnown && identity.container == m_ubiquityContainerURL && identity.token == m_currentiCloudToken)
            return;
        // The flag makes the first answer count even when nothing is different: without a sync
        // folder both fields are empty, as the members are from the start, and the early return
        // would otherwise keep watchFolders from ever running.
        m_identityKnown = true;
        m_currentiCloudToken = identity.token;
    }
    if (identity.token.isEmpty())
        m_defaults->removeObjectForKey(kUbiquityIdentityTokenDefaultsKey);
    else
        m_defaults->setObject(identity.token, kUbiquityIdentityTokenDefaultsKey);
    // This comes before watchFolders, which asks urlForDocuments and pf::cloudFolderPath for the
    // paths to watch; the other way round it would watch the folders of the previous identity.
    setUbiquityContainerURL(identity.container);
    watchFolders();
}

void PractyxCloudSyncController::setUbiquityContainerURL(const QUrl &url)
{
    PF_ASSERT(pf::DispatchQueue::isMainThread(), "the cloud folder is set on the main thread");
    {
        std::lock_guard lock(m_folderLock);
        if (url == m_ubiquityContainerURL)
            return;
        // Both members change under one lock, so a reader on another thread cannot pair the new
        // container with the old documents folder.
        m_ubiquityContainerURL = url;
        m_ubiquityURLForDocuments.clear();
    }
    pf::setCloudFolderPath(url.isEmpty() ? QString() : url.toLocalFile());
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    if (url.isEmpty()) {
        // Leaving a sync folder moves nothing out of it: its backups stay
        // there for the user's other computers.
        updateAvailableConfigBackups();
        return;
    }
    // Only the local folder is emptied into the new one; when the user changes from one sync
    // folder to another, the backups in the former stay there. The scan waits for the end of the
    // moves so that it lists the moved files, and entries from the old key-value store are taken
    // over after that.
    migrateToCloud(true, localURLForDocuments(), ubiquityURLForDocuments(), [weak] {
        if (auto self = weak.lock()) {
            self->updateAvailableConfigBackups();
            self->migrateOldKVSUserBackups();
        }
    });
}

// Files are listed on the caller's thread and moved on a global queue. With nothing to move, or
// with source and destination the same folder, the handler runs at once within this call;
// otherwise it runs later on the main queue. It runs even if some moves failed: those are logged
// and their files stay at the source.
void PractyxCloudSyncController::migrateToCloud(bool toCloud, const QUrl &from, const QUrl &to,
                                                std::function<void()> completionHandler)
{
    Q_UNUSED(toCloud);
    const QString source = from.toLocalFile();
    const QString destination = to.toLocalFile();
    QStringList names;
    if (!source.isEmpty() && !destination.isEmpty() && QDir(source) != QDir(destination))
        for (const QString &name : backupNamesIn(source))
            if (isPlainFile(source + QLatin1Char('/') + name))
                names.append(name);
    if (names.isEmpty()) {
        if (completionHandler)
            completionHandler();
        return;
    }
    pf::DispatchQueue::global()->async([source, destination, names, completionHandler] {
        QDir().mkpath(destination);
        for (const QString &name : names) {
            const QString target = destination + QLatin1Char('/') + name;
            if (!moveFile(source + QLatin1Char('/') + name, target))
                PF_LOG(QStringLiteral("Cannot move the backup %1 to %2").arg(name, destination));
        }
        pf::DispatchQueue::main()->async([completionHandler] {
            if (completionHandler)
                completionHandler();
        });
    });
}

void PractyxCloudSyncController::watchFolders()
{
    if (!m_watcher)
        return;
    // Two folders may be watched: the one that holds the backups and the sync folder above it,
    // where the removal or return of the backup folder itself shows.
    QStringList wanted{urlForDocuments().toLocalFile()};
    const QString cloudFolder = pf::cloudFolderPath();
    if (QFileInfo(cloudFolder).isDir())
        wanted.append(cloudFolder);
    // Only the difference is applied: paths no longer wanted are removed, new ones added, and a
    // folder that stays keeps its watch without a gap in which a change could go unnoticed.
    const QStringList watched = m_watcher->directories();
    for (const QString &path : watched)
        if (!wanted.contains(path))
            m_watcher->removePath(path);
    for (const QString &path : wanted)
        if (!watched.contains(path))
            m_watcher->addPath(path);
}

void PractyxCloudSyncController::folderChanged()
{
    // A running timer is not started again, so a steady stream of changes cannot put the scan off
    // for ever. With an interval of 2 s, changes at 0, 0.5 and 1.9 s lead to one update at 2 s.
    if (m_batchTimer && !m_batchTimer->isActive())
        m_batchTimer->start(m_setup.batchingInterval);
}

bool PractyxCloudSyncController::hasPendingFolderChange() const
{
    return m_batchTimer && m_batchTimer->isActive();
}

bool PractyxCloudSyncController::identityChecked() const
{
    std::lock_guard lock(m_folderLock);
    return m_identityKnown;
}

void PractyxCloudSyncController::metaDataQueryDidUpdate()
{
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    const auto run = [weak] {
        if (auto self = weak.lock()) {
            // A folder chosen, removed or mounted again shows here first.
            self->setupiCloudToken();
            // The identity asked for above arrives later, so this scan still uses the folder known
            // now. If the container proves to be another one, setUbiquityContainerURL starts a
            // further scan.
            self->updateAvailableConfigBackups();
            self->migrateOldKVSUserBackups();
        }
    };
    if (pf::DispatchQueue::isMainThread())
        run();
    else
        pf::DispatchQueue::main()->async(run);
}

// ---- catalogue ----

void PractyxCloudSyncController::synchronize()
{
    (void)defaultStore()->synchronize(); // written again at the next change
    updateAvailableConfigBackups();
}

// One scan runs at a time: m_loading is set here and cleared by the scan, and a request that comes
// in between is dropped, not queued. The flag also stays set while a scan waits for its retry.
void PractyxCloudSyncController::updateAvailableConfigBackups()
{
    if (urlForDocuments().isEmpty())
        return;
    {
        // The lock makes test and set one step; without it two threads could both find the flag
        // clear and queue two scans.
        std::lock_guard lock(m_updateConfigBackupsLock);
        if (m_loading.load())
            return;
        m_loading = true;
    }
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    availableBackupsBackgroundQueue()->async([weak] {
        if (auto self = weak.lock())
            self->scan();
    });
}

// Loads one listed file that the catalogue lacks. Read means it has been added, NotYet asks scan()
// to come back because the file may still be arriving, and Skipped leaves it out of this scan
// without asking for a retry.
PractyxCloudSyncController::ReadOutcome PractyxCloudSyncController::readFoundFile(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const auto st = linkStatus(path);
    // Links, folders, FIFOs and devices are never opened.
    if (!st || !S_ISREG(st->st_mode))
        return ReadOutcome::Skipped;
    auto document = std::make_shared<PractyxCloudBackupDocument>(url);
    pf::Error error;
    bool ok = false;
    // The caller waits until the block is done, which is why it may use the local variables by
    // reference.
    PractyxCloudBackupDocument::readFileBackgroundQueue()->sync([&] {
        // A document with a current cache is taken at once, without the age test below.
        if (document->loadCurrentCache()) {
            ok = true;
            return;
        }
        // Not cached: a file still arriving is left for a retry.
        const qint64 modified = qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
        const qint64 age = QDateTime::currentMSecsSinceEpoch() - modified;
        if (hasPartialSibling(info.absolutePath(), info.fileName()) || age < qint64(m_setup.settleTime.count())) {
            // EAGAIN is the signal for NotYet, tested after the block. A file that cannot be
            // opened or is too large leaves the error unset and ends as Skipped.
            error = pf::Error::make(pf::kPOSIXErrorDomain, EAGAIN);
            return;
        }
        const auto bytes = readPlainFile(path, PractyxCloudBackupDocument::kMaximumInflatedSize);
        if (!bytes)
            return;
        ok = document->loadFromContents(*bytes, PractyxCloudBackupDocument::kCompressedType, &error);
    });
    if (!ok)
        return error.code == EAGAIN && error.domain == pf::kPOSIXErrorDomain ? ReadOutcome::NotYet
                                                                             : ReadOutcome::Skipped;
    const auto data = document->backupData();
    if (!data)
        return ReadOutcome::Skipped;
    // The option is set before the backup enters the catalogue, so no reader of the catalogue
    // meets it without.
    data->setAutoImportIfNecessary(m_autoImportIfNecessary);
    std::lock_guard lock(m_availableConfigBackupsLock);
    // Each file is added as soon as it is read, not at the end of the scan, so a large folder
    // fills the catalogue step by step.
    m_mutableConfigBackups.insert(url, data);
    m_availableConfigBackups.reset();
    announceCatalogueChange();
    return ReadOutcome::Read;
}

// One pass runs on the backup queue: list the folder, read what the catalogue lacks, drop what is
// gone, then retry, or thin out and clean up. The lock is taken in short stretches and is free
// while files are read, so the catalogue can change during the pass; the steps below allow for
// that.
void PractyxCloudSyncController::scan()
{
    const QUrl folderURL = urlForDocuments();
    const QString folder = folderURL.toLocalFile();
    QSet<QUrl> found;
    // Only plain files count: an entry that turned into anything else since
    // it was read leaves the catalogue.
    for (const QString &name : backupNamesIn(folder))
        if (const QString path = folder + QLatin1Char('/') + name; isPlainFile(path))
            found.insert(QUrl::fromLocalFile(path));
    bool changed = false;
    bool retry = false;
    for (const QUrl &url : std::as_const(found)) {
        {
            std::lock_guard lock(m_availableConfigBackupsLock);
            // A URL already in the catalogue is not read again, so a repeated scan costs only its
            // new files. This also passes over backups whose own save is still under way.
            if (m_mutableConfigBackups.contains(url))
                continue;
        }
        switch (readFoundFile(url)) {
        case ReadOutcome::Read:
            changed = true;
            break;
        case ReadOutcome::NotYet:
            retry = true;
            break;
        case ReadOutcome::Skipped:
            break;
        }
    }
    {
        std::lock_guard lock(m_availableConfigBackupsLock);
        for (auto it = m_mutableConfigBackups.begin(); it != m_mutableConfigBackups.end();) {
            // A backup written since the folder was listed, or still being
            // saved, stays.
            const auto writtenSince = [&] {
                const QString path = it.key().toLocalFile();
                return QFileInfo(path).absolutePath() == folder && isPlainFile(path);
            };
            // An entry goes only if all three tests fail it: it was not listed, no save is
            // pending, and it is not on disk in this folder now. A backup whose save ended after
            // the listing passes by the third test; entries of a previous folder fail it by their
            // path, so a change of folder clears them out.
            if (!found.contains(it.key()) && !m_savesUnderWay.contains(it.key()) && !writtenSince()) {
                it = m_mutableConfigBackups.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        if (changed)
            m_availableConfigBackups.reset();
        // The notice goes out on every pass, even if nothing has changed.
        announceCatalogueChange();
    }
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    // m_loading stays set during the wait, so no second scan starts meanwhile. The delayed block
    // clears it only just before asking for the next scan. The number of retries is limited: after
    // the last one the pass ends normally, and a file still arriving is left to a later scan.
    if (retry && m_retryCount < kMaximumScanRetries) {
        ++m_retryCount;
        pf::DispatchQueue::main()->after(m_setup.retryInterval, [weak] {
            if (auto self = weak.lock()) {
                self->m_loading = false;
                self->updateAvailableConfigBackups();
            }
        });
        return;
    }
    m_retryCount = 0;
    // Thinning out and cache removal happen only on a pass without a pending retry, so they work
    // on a catalogue that is as complete as it will get. The number passed has no effect; the time
    // windows in purgeAutomaticBackups decide.
    purgeOldAutomaticBackups(3);
    removeStaleCaches();
    // Cleared before the folder is compared, because updateAvailableConfigBackups returns at once
    // while it is set.
    m_loading = false;
    // The folder changed while this scan ran: the catalogue shows the new one.
    if (urlForDocuments() != folderURL)
        updateAvailableConfigBackups();
}

void PractyxCloudSyncController::removeStaleCaches()
{
    // Caches are matched by file name alone, as they lie in a folder of their own. That folder is
    // found by asking for the cache path of a made-up backup and taking its parent.
    QSet<QString> listed;
    {
        std::lock_guard lock(m_availableConfigBackupsLock);
        // An empty catalogue removes nothing: it may just mean that the folder could not be
        // listed, and every cache would have to be built again.
        if (m_mutableConfigBackups.isEmpty())
            return;
        for (auto it = m_mutableConfigBackups.cbegin(); it != m_mutableConfigBackups.cend(); ++it)
            listed.insert(QFileInfo(it.key().toLocalFile()).fileName());
    }
    // Where the documents keep their caches.
    const QString caches = QFileInfo(PractyxCloudBackupDocument::cloudURLToCachedFileURL(
                                         QUrl::fromLocalFile(QStringLiteral("/c") + kSuffix))
                                         .toLocalFile())
                               .absolutePath();
    for (const QString &name : backupNamesIn(caches))
        if (!listed.contains(name) && isPlainFile(caches + QLatin1Char('/') + name))
            QFile::remove(caches + QLatin1Char('/') + name);
}

// The sorted list is built on demand and kept until a change to the catalogue resets it. Backups
// created at 200, 300 and 100 come out as 300, 200, 100 with sort indexes 0, 1, 2; one without a
// date counts as 0 and comes last. The lock is taken here, so the caller must not hold it.
QList<PractyxCloudBackupDataRef> PractyxCloudSyncController::availableConfigBackups()
{
    std::lock_guard lock(m_availableConfigBackupsLock);
    if (!m_availableConfigBackups) {
        QList<PractyxCloudBackupDataRef> sorted = m_mutableConfigBackups.values();
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
            const double da = a->backupDictionary().value(PractyxCloudBackupData::kDateCreatedKey).toDouble();
            const double db = b->backupDictionary().value(PractyxCloudBackupData::kDateCreatedKey).toDouble();
            // Equal dates are decided by the key, the greater first. The map has no fixed order,
            // so without this such backups could change places from one rebuild to the next.
            return da != db ? da > db : a->key() > b->key();
        });
        for (qsizetype i = 0; i < sorted.size(); ++i)
            sorted[i]->setSortIndex(quint64(i));
        m_availableConfigBackups = std::move(sorted);
    }
    return *m_availableConfigBackups;
}

// Takes nothing but nullptr: the call drops the sorted list, to be rebuilt at the next request,
// and leaves the map as it is.
void PractyxCloudSyncController::setAvailableConfigBackups(std::nullptr_t)
{
    std::lock_guard lock(m_availableConfigBackupsLock);
    m_availableConfigBackups.reset();
    announceCatalogueChange();
}

QHash<QUrl, PractyxCloudBackupDataRef> PractyxCloudSyncController::mutableConfigBackups() const
{
    std::lock_guard lock(m_availableConfigBackupsLock);
    return m_mutableConfigBackups;
}

void PractyxCloudSyncController::removeBackupForKey(const QString &key)
{
    removeBackups({key});
}

void PractyxCloudSyncController::removeBackups(const QStringList &keys)
{
    // Keys are resolved against the folder in use now; if none gives a URL, nothing is removed or
    // announced.
    QList<QUrl> urls;
    for (const QString &key : keys)
        if (const QUrl url = urlForConfigFileWithKey(key); !url.isEmpty())
            urls.append(url);
    if (urls.isEmpty())
        return;
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    // The entries leave the catalogue on the main thread, at once when called there and posted
    // otherwise. A call from the scan's queue therefore returns with the entries possibly still
    // listed.
    const auto drop = [weak, urls] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_availableConfigBackupsLock);
        for (const QUrl &url : urls)
            self->m_mutableConfigBackups.remove(url);
        self->m_availableConfigBackups.reset();
        self->announceCatalogueChange();
    };
    if (pf::DispatchQueue::isMainThread())
        drop();
    else
        pf::DispatchQueue::main()->async(drop);
    for (const QUrl &url : urls)
        coordinatedRemovalOfURL(url);
}

// File and cache are deleted later on a global queue, and a failure is not reported. Both paths
// are worked out beforehand, so the block needs neither the controller nor the document. A link at
// the path is removed itself; its target stays.
void PractyxCloudSyncController::coordinatedRemovalOfURL(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QString cache = PractyxCloudBackupDocument::cloudURLToCachedFileURL(url).toLocalFile();
    pf::DispatchQueue::global()->async([path, cache] {
        // Only a file goes: a folder of that name is left as it is.
        if (const auto st = linkStatus(path); st && !S_ISDIR(st->st_mode))
            QFile::remove(path);
        if (isPlainFile(cache))
            QFile::remove(cache);
    });
}

QString PractyxCloudSyncController::badFilePath() const
{
    return fileManager()->offlineDataDirectory() + QLatin1Char('/') + kQuarantineFolderName;
}

// Sets a damaged file aside: read it, write a copy into the quarantine folder, and only then
// remove it from the catalogue and the disk. If reading or copying fails, the method returns with
// the original in place, so the user's only copy is not lost.
void PractyxCloudSyncController::removeBadBackupDocument(const PractyxCloudBackupDocumentRef &document,
                                                         const pf::Error &error)
{
    if (!document || !document->fileURL().isLocalFile())
        return;
    // A file another process is reading, or one that cannot be read right
    // now, is not damaged: it stays.
    if (!isDamagedFileError(error))
        return;
    const QString path = document->fileURL().toLocalFile();
    const auto bytes = readPlainFile(path, PractyxCloudBackupDocument::kMaximumInflatedSize);
    if (!bytes)
        return;
    const QString quarantine = badFilePath();
    QDir().mkpath(quarantine);
    // The time is padded to 14 digits so that sorting by name is sorting by age: 1234 ms becomes
    // 00000000001234. The backup's key follows, so the copy can still be told from others of the
    // same moment.
    const QString copy =
        quarantine + QLatin1Char('/') +
        QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch(), 14, 10, QLatin1Char('0')).arg(document->key());
    if (!pf::writeFileAtomically(copy, *bytes).ok() || !isPlainFile(copy)) {
        PF_LOG(QStringLiteral("Cannot set the damaged backup %1 aside; it stays").arg(document->key()));
        return;
    }
    // The oldest copies go first; the names begin with their time.
    QStringList kept = QDir(quarantine).entryList(QDir::Files, QDir::Name);
    // The new copy is in the list already, so the folder holds at most kQuarantineCapacity files
    // afterwards if the removals succeed.
    while (kept.size() > kQuarantineCapacity)
        QFile::remove(quarantine + QLatin1Char('/') + kept.takeFirst());
    PF_LOG(QStringLiteral("Set the damaged backup %1 aside: %2").arg(document->key(), error.description()));
    {
        std::lock_guard lock(m_availableConfigBackupsLock);
        m_mutableConfigBackups.remove(document->fileURL());
        m_availableConfigBackups.reset();
        announceCatalogueChange();
    }
    coordinatedRemovalOfURL(document->fileURL());
    QFile::remove(document->zipLockFile());
    // Posted through the main queue because this method may run on whichever queue found the
    // damage.
    pf::DispatchQueue::main()->async(
        [] { pf::NotificationCenter::defaultCenter().post(kBadFileExistsNotificationName); });
}

void PractyxCloudSyncController::flushBackupItems()
{
    if (m_loading.load())
        return;
    // Each backup is flushed under its own lock, outside the catalogue's: a
    // backup that finds its file damaged takes the catalogue's lock while it
    // holds its own.
    QList<PractyxCloudBackupDataRef> backups;
    {
        std::lock_guard lock(m_availableConfigBackupsLock);
        // The copied pointers keep each backup alive through its flush, even if a scan drops it
        // from the catalogue meanwhile.
        backups = m_mutableConfigBackups.values();
    }
    for (const auto &backup : std::as_const(backups))
        backup->flushBackupItems();
}

// The flag makes repeated calls count once, so one resume is enough after several suspends. A scan
// asked for while suspended has set m_loading and waits in the queue; until the resume, further
// scans, flushes and automatic backups return without doing anything.
void PractyxCloudSyncController::suspendProcessingQueue()
{
    if (m_backgroundQueueSuspended)
        return;
    availableBackupsBackgroundQueue()->suspend();
    m_backgroundQueueSuspended = true;
}

void PractyxCloudSyncController::resumeProcessingQueue()
{
    if (!m_backgroundQueueSuspended)
        return;
    availableBackupsBackgroundQueue()->resume();
    m_backgroundQueueSuspended = false;
}

// ---- creating backups ----

QString PractyxCloudSyncController::shortHostname() const
{
    // Keeps the end of a long name: 20 characters lose their first 4, while 16 or fewer stay
    // whole.
    return m_hostName.size() > 16 ? m_hostName.right(16) : m_hostName;
}

QString PractyxCloudSyncController::backupKeyForKeyPrefix(const QString &prefix)
{
    return PractyxCloudBackupDocument::backupKeyForKeyPrefix(prefix);
}

// With a song the dictionary holds that song's track data alone, without settings or playlists;
// otherwise the library exports everything. Both run inside the perform-and-wait block of the data
// they read. With neither a song nor a library only the descriptive fields remain, and
// createBackupWithPrefix takes that as nothing to back up.
QVariantMap
PractyxCloudSyncController::currentConfigDictionaryWithName(const QString &name,
                                                            const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    QVariantMap dictionary;
    if (song) {
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] {
            dictionary.insert(PractyxCloudBackupData::kTrackDataKey,
                              QVariantList{CVLMediaItemLocalData_Dictionary::asDictionary(*song)});
        });
    } else if (const auto library = this->library()) {
        if (const auto config = library->configData())
            NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
                config->managedObjectContext(), [&] { config->addConfigExportToDictionary(dictionary); });
    }
    // These fields are set after the export, so they replace values it may have stored under the
    // same keys.
    dictionary.insert(kVersionKey, qint64(1));
    dictionary.insert(PractyxCloudBackupData::kDateCreatedKey, now());
    dictionary.insert(kDeviceNameKey, m_deviceName);
    dictionary.insert(kDeviceModelKey, m_deviceModel);
    dictionary.insert(kShortUUIDKey, m_shortUUID);
    dictionary.insert(PractyxCloudBackupData::kHostNameKey, m_hostName);
    dictionary.insert(PractyxCloudBackupData::kBackupNameKey, name);
    return dictionary;
}

// Shared by automatic, user, song, imported and taken-over backups. It returns null when there are
// no tracks, and for automatic backups also when the newest backup is equivalent. Otherwise the
// backup is in the catalogue on return, while its file is saved later and may still fail.
PractyxCloudBackupDataRef PractyxCloudSyncController::createBackupWithPrefix(const QString &prefix, const QString &name,
                                                                             const QVariantMap &dictionary,
                                                                             quint32 maxBackupsPerDevice)
{
    Q_UNUSED(name);
    const QString stem = backupKeyForKeyPrefix(prefix);
    bool empty = false;
    const auto equivalent = doesEquivalentBackupExist(dictionary, stem, &empty);
    if (empty)
        return nullptr;
    // maxBackupsPerDevice serves here only as a switch: with 0, as for user backups, an equal one
    // is no obstacle; any other number refuses it. How many automatic backups stay is decided by
    // purgeAutomaticBackups.
    if (maxBackupsPerDevice != 0 && equivalent)
        return nullptr;
    QVariantMap content = dictionary;
    content.remove(PractyxCloudBackupData::kCompressedFileURLKey);
    double dateCreated = content.value(PractyxCloudBackupData::kDateCreatedKey).toDouble();
    QString fileName;
    QUrl url;
    // Two backups within a hundredth of a second would share a name, and the
    // second would replace the first: the later one moves on by a hundredth.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The name is made from the date, so both move together: if 500.00 is taken, 500.01 is
        // tried and also stored in the content, and name and stored date keep agreeing.
        fileName = PractyxCloudBackupDocument::backupFileName(stem, dateCreated, m_hostName);
        url = urlForConfigFileWithKey(fileName);
        // The disk alone does not tell: a backup still being saved may have no file yet, but its
        // URL is in the catalogue.
        bool taken = linkStatus(url.toLocalFile()).has_value();
        if (!taken) {
            std::lock_guard lock(m_availableConfigBackupsLock);
            taken = m_mutableConfigBackups.contains(url);
        }
        if (!taken)
            break;
        dateCreated += 0.01;
        content.insert(PractyxCloudBackupData::kDateCreatedKey, dateCreated);
    }
    QDir().mkpath(QFileInfo(url.toLocalFile()).absolutePath());
    auto document = std::make_shared<PractyxCloudBackupDocument>(url);
    auto data = PractyxCloudBackupData::practyxCloudBackupDataWithKey(fileName, content);
    data->setAutoImportIfNecessary(m_autoImportIfNecessary);
    document->setBackupData(data);
    {
        std::lock_guard lock(m_availableConfigBackupsLock);
        m_mutableConfigBackups.insert(url, data);
        // Marked in the same locked stretch as the insertion, since a scan would otherwise find an
        // entry without a file and drop it.
        m_savesUnderWay.insert(url);
        m_availableConfigBackups.reset();
        announceCatalogueChange();
    }
    std::weak_ptr<PractyxCloudSyncController> weak =
        std::static_pointer_cast<PractyxCloudSyncController>(shared_from_this());
    // The block holds the document, which keeps it alive until the save is over. After a failed
    // save the entry is no longer marked, so the next scan drops it, there being no file; after a
    // successful one the document is closed and a scan follows.
    document->saveToURL(url, [weak, document, url](bool succeeded) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_availableConfigBackupsLock);
            self->m_savesUnderWay.remove(url);
            self->m_availableConfigBackups.reset();
            self->announceCatalogueChange();
        }
        if (succeeded) {
            document->closeWithCompletionHandler({});
            self->updateAvailableConfigBackups();
        }
    });
    // Comes after the insertion, so a new automatic backup counts as the most recent one when the
    // older ones are sorted into their windows.
    purgeOldAutomaticBackups(maxBackupsPerDevice);
    return data;
}

// Compares settings, then playlists, then tracks, and stops at the first difference, so the long
// track list is reached only when the rest agrees. empty reports a missing or empty track list,
// which createBackupWithPrefix must tell from "no equivalent"; both return null.
PractyxCloudBackupDataRef PractyxCloudSyncController::doesEquivalentBackupExist(const QVariantMap &dictionary,
                                                                                const QString &stem, bool *empty)
{
    Q_UNUSED(stem);
    if (empty)
        *empty = false;
    const auto trackData = listValue(dictionary, PractyxCloudBackupData::kTrackDataKey);
    if (!trackData || trackData->isEmpty()) {
        if (empty)
            *empty = true;
        return nullptr;
    }
    const QList<PractyxCloudBackupDataRef> catalogue = availableConfigBackups();
    if (catalogue.isEmpty())
        return nullptr;
    // The newest backup only, whoever made it: one comparison per quit.
    const auto &newest = catalogue.first();
    const QVariantMap &theirs = newest->backupDictionary();
    const auto ourConfig = dictionary.constFind(PractyxCloudBackupData::kConfigDataKey);
    const auto theirConfig = theirs.constFind(PractyxCloudBackupData::kConfigDataKey);
    // Both sides must have settings, and as maps. A single-song backup has none, so it is not
    // found equivalent to anything.
    if (ourConfig == dictionary.cend() || theirConfig == theirs.cend() ||
        ourConfig->typeId() != QMetaType::QVariantMap || theirConfig->typeId() != QMetaType::QVariantMap ||
        ourConfig->toMap() != theirConfig->toMap())
        return nullptr;
    if (!doesPlaylistArrayEqualPlaylistArray(listValue(dictionary, kPlaylistsKey), listValue(theirs, kPlaylistsKey)))
        return nullptr;
    // Put into the same list type as our tracks so that the two can be compared entry by entry.
    QVariantList theirTracks;
    for (const QVariantMap &track : newest->trackDataArray())
        theirTracks.append(track);
    if (!isTrackArrayEqualToTrackArray(trackData, theirTracks))
        return nullptr;
    return newest;
}

// Two absent lists are equal, an absent and an empty one are not. Songs are compared position by
// position, so the same songs in another order count as a change.
bool PractyxCloudSyncController::isTrackArrayEqualToTrackArray(const std::optional<QVariantList> &a,
                                                               const std::optional<QVariantList> &b)
{
    if (!a && !b)
        return true;
    if (!a || !b || a->size() != b->size())
        return false;
    for (qsizetype i = 0; i < a->size(); ++i) {
        // Songs equal as they are are equal after the leaving out too: the
        // copies are made only for songs that differ somewhere.
        if (a->at(i) == b->at(i))
            continue;
        if (comparableSong(a->at(i).toMap()) != comparableSong(b->at(i).toMap()))
            return false;
    }
    return true;
}

// Playlists get no tolerance as songs do: each value and the order must match.
bool PractyxCloudSyncController::doesPlaylistArrayEqualPlaylistArray(const std::optional<QVariantList> &a,
                                                                     const std::optional<QVariantList> &b)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

void PractyxCloudSyncController::createAutomatedConfigBackup()
{
    // During a scan the catalogue may lack the newest backup, and the comparison would be made
    // with an older one. The backup is then left out, not postponed.
    if (m_loading.load())
        return;
    const QString name = CVLBundleStrings::formatWithTexts(
        CVLBundleStrings::localizedString(kAutomaticBackupNameKey, kAutomaticBackupNameKey,
                                          QStringLiteral("Localizable")),
        {backupNamePrefix(), m_hostName});
    // None when there is nothing to back up or an equal backup exists.
    (void)createBackupWithPrefix(PractyxCloudBackupDocument::kAutomaticBackupPrefix, name,
                                 currentConfigDictionaryWithName(name), 3);
}

void PractyxCloudSyncController::createUserConfigBackupWithName(const QString &name)
{
    // Raised before anything is known: it only names the next backup.
    defaultStore()->setObject(numUserConfigBackups() + 1, kNumUserBackupsKey);
    // None when there is nothing to back up or an equal backup exists.
    (void)createBackupWithPrefix(PractyxCloudBackupDocument::kUserBackupPrefix, name,
                                 currentConfigDictionaryWithName(name), 0);
}

void PractyxCloudSyncController::createCurrentSongConfigBackupWithName(
    const QString &name, const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    if (!song)
        return;
    // None when there is nothing to back up or an equal backup exists.
    (void)createBackupWithPrefix(PractyxCloudBackupDocument::kUserBackupPrefix, name,
                                 currentConfigDictionaryWithName(name, song), 0);
}

// A missing value or one that is no number counts as 0. Text is refused even if it reads as a
// number: "5" gives 0, the integer 5 gives 5.
qint64 PractyxCloudSyncController::numUserConfigBackups()
{
    const QVariant value = defaultStore()->objectForKey(kNumUserBackupsKey);
    bool ok = false;
    const qint64 count = value.toLongLong(&ok);
    return ok && value.typeId() != QMetaType::QString ? count : 0;
}

// Decides which backups may be thinned out here. Both host name and identifier must match, so
// after a change of host name the earlier backups no longer count as this computer's and are left
// alone.
bool PractyxCloudSyncController::isThisComputers(const PractyxCloudBackupData &backup) const
{
    if (backup.hostName() != m_hostName)
        return false;
    // Backups of an older scheme carry no installation identifier: the host
    // name alone tells them.
    const QVariant uuid = backup.backupDictionary().value(kShortUUIDKey);
    if (!uuid.isValid())
        return true;
    return uuid.toString() == m_shortUUID;
}

// Filters availableConfigBackups and so keeps its order, newest first, on which
// purgeAutomaticBackups relies. Backups the user made carry another prefix and are not included,
// so thinning out does not touch them.
QList<PractyxCloudBackupDataRef> PractyxCloudSyncController::autoBackupsForDevice()
{
    const QString automatic = backupKeyForKeyPrefix(PractyxCloudBackupDocument::kAutomaticBackupPrefix);
    QList<PractyxCloudBackupDataRef> ours;
    for (const auto &backup : availableConfigBackups())
        if (isThisComputers(*backup) &&
            (backup->key().startsWith(automatic) ||
             backup->key().startsWith(PractyxCloudBackupDocument::kOldAutomaticBackupPrefix)))
            ours.append(backup);
    return ours;
}

void PractyxCloudSyncController::purgeOldAutomaticBackups(quint32 unused)
{
    Q_UNUSED(unused);
    purgeAutomaticBackups();
}

// Keeps at most five automatic backups of this computer: the newest and one each for the hour,
// day, week and month windows. Running from new to old, a later candidate inside a window replaces
// the earlier one, so each slot ends with the oldest backup of its window. This way a kept backup
// can grow old enough to fill the next slot.
void PractyxCloudSyncController::purgeAutomaticBackups()
{
    const auto seconds = [](const PractyxCloudBackupDataRef &b) {
        return b->backupDictionary().value(PractyxCloudBackupData::kDateCreatedKey).toDouble();
    };
    PractyxCloudBackupDataRef recent, hour, day, week, month;
    QStringList doomed;
    const auto take = [&](PractyxCloudBackupDataRef &slot, const PractyxCloudBackupDataRef &c) {
        if (slot)
            doomed.append(slot->key());
        slot = c;
    };
    for (const auto &c : autoBackupsForDevice()) {
        if (!recent) {
            recent = c;
            continue;
        }
        // x is the age relative to the newest backup, not to now. With windows of 3600 and 86400
        // s, say, and ages of 600, 3000 and 7200: 600 takes the hour slot, 3000 replaces it and
        // dooms it, and 7200 goes to the day slot. An empty slot takes its candidate whatever the
        // age.
        const double x = seconds(recent) - seconds(c);
        if (!hour || x < kHourWindow)
            take(hour, c);
        else if (!day || x < kDayWindow)
            take(day, c);
        else if (!week || x < kWeekWindow)
            take(week, c);
        else if (!month || x < kMonthWindow)
            take(month, c);
        else
            doomed.append(c->key());
    }
    // The doomed keys were gathered from newest to oldest; reversed, the oldest are removed first.
    std::reverse(doomed.begin(), doomed.end());
    if (!doomed.isEmpty())
        removeBackups(doomed);
}

// ---- restores and imports ----

void PractyxCloudSyncController::restoreFromCloudBackupData(const PractyxCloudBackupDataRef &backup,
                                                            const QList<PractyxCloudBackupPlaylistRef> &playlists,
                                                            const QList<PractyxCloudBackupItemRef> &items,
                                                            PractyxCloudRestoreStats::ProgressBlock progress)
{
    // Library and options are read now and captured by value, so an option changed during the
    // restore does not affect it, and the work does not need the controller any more.
    const auto library = this->library();
    const bool autoImport = m_autoImportIfNecessary;
    const bool removeExtra = m_removeExtraSongsFromPlaylists;
    pf::DispatchQueue::global()->async([library, backup, playlists, items, progress, autoImport, removeExtra] {
        const auto stats = PractyxCloudRestoreStats::restoreStatsWithProgressBlock(progress);
        QList<PractyxCloudBackupItemRef> selected;
        // Null entries and repeats are left out: insert reports false for an item already in the
        // index. The first of several equal items stays, and the order of the selection is kept.
        PractyxCloudBackupPlaylist::ItemIndex seen;
        for (const auto &item : items)
            if (item && seen.insert(item).second)
                selected.append(item);
        if (library)
            library->updateMediaPlaylistsFromCloud(playlists, selected, autoImport, removeExtra, *stats);
        // Completing reports once more, even when the work had reported 1
        // already: the window learns of the end from that report.
        const bool reportedWhole = stats->percentDone() == 1.0f;
        stats->setComplete(true);
        if (reportedWhole && progress)
            progress(*stats);
        if (backup)
            backup->updateIsRestorableStatusOnBackupItems();
    });
}

QVariantMap
PractyxCloudSyncController::restoreEqualizerPresetsFromCloudBackupData(const PractyxCloudBackupDataRef &backup)
{
    if (!backup)
        return {};
    if (const auto library = this->library())
        library->updateEqualizerPresetsFromDictionary(backup->configDataDictionary());
    // The number reported is that of the presets the backup holds, not a count of those that
    // differed from the library's.
    const quint64 count = backup->numberOfEqualizerPresets();
    const QString label = CVLBundleStrings::localizedString(
        QStringLiteral("Equalizer Presets"), QStringLiteral("Equalizer Presets"), QStringLiteral("Localizable"));
    return {{QStringLiteral("presetsUpdated"), count},
            {QStringLiteral("presetsStatusString"), QStringLiteral("%1: %2").arg(label).arg(count)}};
}

// A weight for a playlist tree: each node counts 1, and a playlist adds its items. A folder with
// playlists of 3 and 5 items weighs 1 + 4 + 6 = 11. An empty playlist still weighs 1, a null one
// 0.
quint64 PractyxCloudSyncController::backupPlaylistNumberOfItemsRecusive(const PractyxCloudBackupPlaylistRef &playlist)
{
    if (!playlist)
        return 0;
    switch (playlist->playlistType()) {
    case PractyxCloudBackupPlaylist::TypePlaylist:
    case PractyxCloudBackupPlaylist::TypeAllTunes:
    case PractyxCloudBackupPlaylist::TypeAllTunesWithMarks:
        return quint64(playlist->backupItems().size()) + 1;
    case PractyxCloudBackupPlaylist::TypeFolder:
    case PractyxCloudBackupPlaylist::TypeGroup: {
        quint64 weight = 1;
        for (const auto &child : playlist->children())
            weight += backupPlaylistNumberOfItemsRecusive(child);
        return weight;
    }
    default:
        return 1;
    }
}

// Null either when the file cannot be read, with the reason left to the reader's error, or when
// the dictionary gives no backup, in which case nothing is added to the error here.
PractyxCloudBackupDataRef PractyxCloudSyncController::importUserConfig(const QUrl &fileURL, const QString &name,
                                                                       pf::Error *error)
{
    const auto dictionary = PractyxSettingsFile::readDictionary(fileURL, error);
    if (!dictionary)
        return nullptr;
    return addUserBackupFromImportedConfigDictionary(*dictionary, name);
}

PractyxCloudBackupDataRef
PractyxCloudSyncController::addUserBackupFromImportedConfigDictionary(const QVariant &dictionary, const QString &name)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return nullptr;
    // The imported content is stamped anew with this moment, this computer and the given name,
    // replacing what the file says about its origin. It therefore sorts as the newest backup, and
    // its file is named by the time of the import.
    QVariantMap content = dictionary.toMap();
    content.insert(kVersionKey, qint64(1));
    content.insert(PractyxCloudBackupData::kDateCreatedKey, now());
    content.insert(kDeviceNameKey, m_deviceName);
    content.insert(kDeviceModelKey, m_deviceModel);
    content.insert(kShortUUIDKey, m_shortUUID);
    content.insert(PractyxCloudBackupData::kHostNameKey, m_hostName);
    content.insert(PractyxCloudBackupData::kBackupNameKey, name);
    return createBackupWithPrefix(PractyxCloudBackupDocument::kUserBackupPrefix, name, content, 0);
}

std::shared_ptr<pf::CloudKeyValueStore> PractyxCloudSyncController::defaultStore() const
{
    return pf::CloudKeyValueStore::defaultStore();
}

// Turns entries of the old key-value store into backup files. Automatic ones are just deleted;
// user ones are inflated, unarchived and passed to createBackupWithPrefix, which keeps the
// creation date they carry. As handled entries are removed, running it again after each folder
// change costs little.
void PractyxCloudSyncController::migrateOldKVSUserBackups()
{
    const auto store = defaultStore();
    // The loop runs over a copy, because entries are removed from the store on the way.
    const QVariantMap snapshot = store->dictionaryRepresentation();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const QString &key = it.key();
        if (key.startsWith(kKVSAutomaticBackupPrefix)) {
            store->removeObjectForKey(key);
            continue;
        }
        if (!key.startsWith(kKVSUserBackupPrefix))
            continue;
        if (it->typeId() == QMetaType::QByteArray) {
            pf::Error error;
            // The size limit bounds what a small compressed entry can expand to in memory, and
            // kArchiveLimits is passed on to the unarchiving that follows.
            const auto inflated = NSData_HMAC::gzipInflateWithError(it->toByteArray(), &error,
                                                                    PractyxCloudBackupDocument::kMaximumInflatedSize);
            if (!inflated) {
                PF_LOG(QStringLiteral("Could not inflate %1: %2").arg(key, error.description()));
            } else {
                const QVariant root = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(
                    *inflated, PractyxCloudBackupDocument::kArchiveLimits);
                if (root.typeId() == QMetaType::QVariantMap) {
                    const QVariantMap backup = root.toMap();
                    // None when there is nothing to back up or an equal backup exists.
                    (void)createBackupWithPrefix(PractyxCloudBackupDocument::kUserBackupPrefix,
                                                 backup.value(PractyxCloudBackupData::kBackupNameKey).toString(),
                                                 backup, 0);
                }
            }
        }
        // Taken over or not, the entry goes: it is never written again.
        store->removeObjectForKey(key);
    }
}

// ---- options ----

void PractyxCloudSyncController::setAutoImportIfNecessary(bool value)
{
    if (value == m_autoImportIfNecessary)
        return;
    // The two calls must enclose the assignment: observers may read the old value at the first and
    // the new one at the second. An unchanged value has returned before, so it causes neither a
    // notice nor a write.
    willChangeValueForKey(kAutoImportIfNecessaryKey);
    m_autoImportIfNecessary = value;
    m_defaults->setBool(value, kAutoImportIfNecessaryDefaultsKey);
    didChangeValueForKey(kAutoImportIfNecessaryKey);
    QList<PractyxCloudBackupDataRef> backups;
    {
        // The backups are copied under the lock and told after its release, for the reason given
        // in flushBackupItems.
        std::lock_guard lock(m_availableConfigBackupsLock);
        if (m_availableConfigBackups)
            backups = *m_availableConfigBackups;
    }
    for (const auto &backup : std::as_const(backups))
        backup->setAutoImportIfNecessary(value);
}

void PractyxCloudSyncController::setRemoveExtraSongsFromPlaylists(bool value)
{
    if (value == m_removeExtraSongsFromPlaylists)
        return;
    willChangeValueForKey(kRemoveExtraSongsFromPlaylistsKey);
    m_removeExtraSongsFromPlaylists = value;
    m_defaults->setBool(value, kRemoveExtraSongsFromPlaylistsDefaultsKey);
    didChangeValueForKey(kRemoveExtraSongsFromPlaylistsKey);
}

void PractyxCloudSyncController::setBackupItemsSortOrder(qint32 value)
{
    if (value == m_backupItemsSortOrder)
        return;
    willChangeValueForKey(kBackupItemsSortOrderKey);
    m_backupItemsSortOrder = value;
    // Stored as an unsigned 32-bit number: -1 is written as 4294967295, and
    // setupBackupItemsSortDefaults turns that back into -1 through the same casts.
    m_defaults->setInteger(qint64(quint32(value)), kBackupItemsSortOrderDefaultsKey);
    didChangeValueForKey(kBackupItemsSortOrderKey);
}

void PractyxCloudSyncController::setBackupItemsSortAscending(bool value)
{
    if (value == m_backupItemsSortAscending)
        return;
    willChangeValueForKey(kBackupItemsSortAscendingKey);
    m_backupItemsSortAscending = value;
    m_defaults->setBool(value, kBackupItemsSortAscendingDefaultsKey);
    didChangeValueForKey(kBackupItemsSortAscendingKey);
}

void PractyxCloudSyncController::setupBackupItemsSortDefaults()
{
    // Only real number types count. Text or an absent value gives the defaults, order 4 and
    // descending. The members are set directly, so reading the defaults at the start neither
    // writes them back nor notifies anyone.
    const auto isNumber = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
        }
    };
    const QVariant order = m_defaults->objectForKey(kBackupItemsSortOrderDefaultsKey);
    m_backupItemsSortOrder = isNumber(order) ? qint32(quint32(order.toULongLong())) : 4;
    const QVariant ascending = m_defaults->objectForKey(kBackupItemsSortAscendingDefaultsKey);
    m_backupItemsSortAscending = isNumber(ascending) ? ascending.toBool() : false;
}

// Empty text gives no predicate at all. The template is parsed once, and the text goes in as a
// variable, not pasted into the format, so quotes or operators the user types stay plain text.
std::optional<pf::Predicate> PractyxCloudSyncController::backupDataFilterPredicateForString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const pf::Result<pf::Predicate> parsed = pf::Predicate::predicateWithFormat(kFilterTemplate);
    if (!PF_ASSERT(parsed.ok(), "the filter template does not parse: %@", parsed.error().description()))
        return std::nullopt;
    return parsed->predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), text}});
}

void PractyxCloudSyncController::announceCatalogueChange()
{
    // Observers (the restore window) work on the main thread; a change found
    // by a scan on its queue reaches them there.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Callers hold the catalogue's lock at this point. Posting lets them release it first; an
    // observer that runs directly and asks for availableConfigBackups would need the same lock.
    pf::DispatchQueue::main()->async([weak] {
        if (const auto self = weak.lock()) {
            // Nothing happens between the two calls, as the change is already made; the pair only
            // tells observers to read the list again.
            self->willChangeValueForKey(kAvailableConfigBackupsKey);
            self->didChangeValueForKey(kAvailableConfigBackupsKey);
        }
    });
}

bool PractyxCloudSyncController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // These keys are announced by hand with the will and did calls above; automatic notices as
    // well would report a change made through the key twice.
    if (key == kAvailableConfigBackupsKey || key == kAutoImportIfNecessaryKey ||
        key == kRemoveExtraSongsFromPlaylistsKey || key == kBackupItemsSortOrderKey ||
        key == kBackupItemsSortAscendingKey)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}
