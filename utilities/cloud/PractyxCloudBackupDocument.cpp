#include "PractyxCloudBackupDocument.h"

#include "AtomicFile.h"
#include "CVLFileManager.h"
#include "Log.h"
#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

pf::Error posixError(qint64 code, const QString &description)
{
    return pf::Error::make(pf::kPOSIXErrorDomain, code, description);
}

bool fail(pf::Error *error, pf::Error made)
{
    if (error)
        *error = std::move(made);
    return false;
}

// One mutex per backup key: two inflations of one backup in this process
// take turns instead of finding each other's lock file.
std::shared_ptr<std::mutex> inflationMutexForKey(const QString &key)
{
    static std::mutex registryLock;
    static std::map<QString, std::shared_ptr<std::mutex>> mutexes;
    std::lock_guard lock(registryLock);
    auto &slot = mutexes[key];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

const QByteArray &currentBootID()
{
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }();
    return id;
}

QByteArray lockFileContents()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + currentBootID() + '\n';
}

// Whether a lock file was left by a process that still runs, other than this
// one (this process holds the key's mutex, so a lock of its own is left over).
// A lock without a readable process id, from another boot, or of a process
// that is gone, is stale.
bool lockIsHeldByLiveProcess(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.read(256).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (lines.value(1).trimmed() != currentBootID())
        return false;
    if (pid == qint64(::getpid()))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The cache begins with the identity of the file it was inflated from: a
// mark, the file's size and modification time, and a hash of its head.
constexpr char kCacheMark[] = "pxcache1";
constexpr qint64 kIdentityHeadSize = 64 * 1024;

// The identity of the plain file at `path` as it is now; empty when it is no
// plain file or cannot be read. Opened as the backup itself is read: never
// following a link, never blocking on a FIFO.
QByteArray fileIdentity(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray head;
    bool read = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(qsizetype(std::min<qint64>(kIdentityHeadSize, qint64(st.st_size))));
        read = head.isEmpty() || ::pread(fd, head.data(), std::size_t(head.size()), 0) == ssize_t(head.size());
    }
    ::close(fd);
    if (!read)
        return {};
    QByteArray identity(kCacheMark, qsizetype(sizeof kCacheMark - 1));
    char number[8];
    qToBigEndian(qint64(st.st_size), number);
    identity.append(number, 8);
    qToBigEndian(qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, number);
    identity.append(number, 8);
    return identity + QCryptographicHash::hash(head, QCryptographicHash::Sha256);
}

} // namespace

PractyxCloudBackupDocument::PractyxCloudBackupDocument(const QUrl &fileURL) : m_fileURL(fileURL) {}

std::shared_ptr<pf::DispatchQueue> PractyxCloudBackupDocument::readFileBackgroundQueue()
{
    static const auto queue =
        pf::DispatchQueue::create(QStringLiteral("readFileBackgroundQueue"), pf::DispatchQueue::Priority::Background);
    return queue;
}

QString PractyxCloudBackupDocument::backupKeyForKeyPrefix(const QString &prefix)
{
    return prefix + QStringLiteral("DavEzor_");
}

QString PractyxCloudBackupDocument::backupFileName(const QString &stem, double dateCreated, const QString &hostName)
{
    constexpr qsizetype kLongestHostPart = 16;
    QString host = hostName;
    if (host.endsWith(QLatin1String(".local")))
        host.chop(6);
    if (host.size() > kLongestHostPart)
        host = host.right(kLongestHostPart);
    return stem + QString::asprintf("%015.2f", dateCreated) + QLatin1Char('_') + host + QLatin1Char('.') +
           kFileExtension;
}

QUrl PractyxCloudBackupDocument::cloudURLToCachedFileURL(const QUrl &fileURL)
{
    return CVLFileManager::sharedCVLFileManager()->cachedDataURLFor(fileURL, QString());
}

QString PractyxCloudBackupDocument::key() const
{
    return QFileInfo(m_fileURL.path()).fileName();
}

QString PractyxCloudBackupDocument::localizedName()
{
    const auto data = backupData();
    return data ? data->backupName() : QString();
}

PractyxCloudBackupDataRef PractyxCloudBackupDocument::backupData()
{
    if (!m_backupData && m_backupDictionary)
        m_backupData = PractyxCloudBackupData::practyxCloudBackupDataWithKey(key(), *m_backupDictionary);
    return m_backupData;
}

QUrl PractyxCloudBackupDocument::decompressedCachedFileURL()
{
    if (m_decompressedCachedFileURL.isEmpty())
        m_decompressedCachedFileURL = cloudURLToCachedFileURL(m_fileURL);
    return m_decompressedCachedFileURL;
}

QString PractyxCloudBackupDocument::zipLockFile()
{
    if (m_zipLockFile.isEmpty())
        m_zipLockFile =
            CVLFileManager::sharedCVLFileManager()->criticalDataFilenameFor(key(), kLockFileExtension, kLockFileFolder);
    return m_zipLockFile;
}

bool PractyxCloudBackupDocument::readFromURL(const QUrl &url, pf::Error *error)
{
    return readFromURL(url, error, readFileBackgroundQueue());
}

bool PractyxCloudBackupDocument::readFromURL(const QUrl &url, pf::Error *error,
                                             const std::shared_ptr<pf::DispatchQueue> &queue)
{
    if (url.isEmpty())
        return fail(error, posixError(ENOENT, QStringLiteral("Could not read from nil URL")));
    m_fileURL = url;
    bool ok = false;
    pf::Error readError;
    const auto read = [&] {
        if (loadCurrentCache()) {
            ok = true;
            return;
        }
        // Opened so that a FIFO, a device or a link put in the backup's place
        // never blocks the reader nor leads elsewhere: only a plain file is read.
        const int fd = url.isLocalFile() ? ::open(QFile::encodeName(url.toLocalFile()).constData(),
                                                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                                         : -1;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int code = fd < 0 && errno == ENOENT ? ENOENT : EACCES;
            if (fd >= 0)
                ::close(fd);
            readError = posixError(code, QStringLiteral("Could not read %1: %2")
                                             .arg(key(), code == ENOENT ? QStringLiteral("No such file")
                                                                        : QStringLiteral("Not a plain file")));
            return;
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            readError = posixError(EACCES, QStringLiteral("Could not read %1: %2").arg(key(), file.errorString()));
            return;
        }
        // Mapped when the file system lets us, else read.
        const qint64 size = file.size();
        if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
            const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
            ok = loadFromContents(bytes, kCompressedType, &readError);
            file.unmap(mapped);
        } else {
            ok = loadFromContents(file.readAll(), kCompressedType, &readError);
        }
    };
    if (queue)
        queue->sync(read);
    else
        read();
    if (!ok && error)
        *error = readError;
    return ok;
}

bool PractyxCloudBackupDocument::loadCurrentCache()
{
    m_sourceIdentity = m_fileURL.isLocalFile() ? fileIdentity(m_fileURL.toLocalFile()) : QByteArray();
    const QString cachePath = decompressedCachedFileURL().toLocalFile();
    QFile cache(cachePath);
    if (!cache.exists())
        return false;
    const QFileInfo info(cachePath);
    QByteArray bytes;
    if (info.isFile() && !info.isSymLink() && info.size() <= kMaximumInflatedSize + kIdentityHeadSize &&
        cache.open(QIODevice::ReadOnly))
        bytes = cache.read(kMaximumInflatedSize + kIdentityHeadSize);
    if (!m_sourceIdentity.isEmpty() && bytes.startsWith(m_sourceIdentity)) {
        const QVariant cached = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(
            bytes.mid(m_sourceIdentity.size()), kArchiveLimits);
        if (cached.typeId() == QMetaType::QVariantMap) {
            m_backupDictionary = withFileURL(cached.toMap());
            return true;
        }
    }
    // Made from another file, or from this one before it changed: it goes.
    if (info.isFile() || info.isSymLink())
        QFile::remove(cachePath);
    return false;
}

QVariantMap PractyxCloudBackupDocument::withFileURL(QVariantMap dictionary) const
{
    dictionary.insert(PractyxCloudBackupData::kCompressedFileURLKey, m_fileURL);
    return dictionary;
}

bool PractyxCloudBackupDocument::loadFromContents(const QVariant &contents, const QString &typeName, pf::Error *error)
{
    if (typeName == kUncompressedType) {
        if (contents.typeId() != QMetaType::QVariantMap)
            return fail(error, posixError(EINVAL, QStringLiteral("Expected NSDictionary type.")));
        m_backupDictionary = withFileURL(contents.toMap());
        return true;
    }
    if (typeName == kCompressedType) {
        if (contents.typeId() != QMetaType::QByteArray)
            return fail(error, posixError(EINVAL, QStringLiteral("Expected NSData type.")));
        return loadCompressed(contents.toByteArray(), error);
    }
    return fail(error, posixError(EINVAL, QStringLiteral("Unexpected input typeName")));
}

bool PractyxCloudBackupDocument::loadCompressed(const QByteArray &bytes, pf::Error *error)
{
    const QString lockPath = zipLockFile();
    std::optional<QByteArray> inflated;
    pf::Error inflateError;
    {
        const auto keyMutex = inflationMutexForKey(key());
        std::lock_guard inflating(*keyMutex);
        if (QFileInfo::exists(lockPath)) {
            if (lockIsHeldByLiveProcess(lockPath)) {
                pf::Error locked = pf::Error::make(kErrorDomain, kLockedErrorCode);
                locked.userInfo.insert(kFilePathErrorKey, m_fileURL.toLocalFile());
                return fail(error, locked);
            }
            PF_LOG(QStringLiteral("Removing the stale inflation lock of %1").arg(key()));
            QFile::remove(lockPath);
        }
        // The lock appears whole or not at all, so another process never reads half of it.
        if (const pf::Status s = pf::writeFileAtomically(lockPath, lockFileContents(), pf::Durability::Visible); !s)
            PF_LOG(QStringLiteral("Cannot write the inflation lock of %1: %2").arg(key(), s.error().description()));
        inflated = NSData_HMAC::gzipInflateWithError(bytes, &inflateError, kMaximumInflatedSize);
        QFile::remove(lockPath);
    }
    if (!inflated)
        return fail(error, inflateError);
    const QVariant root = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(*inflated, kArchiveLimits);
    if (root.typeId() != QMetaType::QVariantMap) {
        m_backupDictionary.reset();
        return fail(error, posixError(kCouldNotDecompressErrorCode, QStringLiteral("Could not decompress data.")));
    }
    // The cache is the inflated archive itself: it decoded just now under the
    // same limits, so it reads back, and it is not archived a second time.
    // Its location key, if a file carried one, is replaced on every read.
    // It is made only under the identity the file had before its bytes were
    // read: a file changed since then no longer matches it, and is read again.
    m_backupDictionary = withFileURL(root.toMap());
    const QByteArray identity = std::exchange(m_sourceIdentity, QByteArray());
    if (identity.isEmpty())
        return true;
    if (const pf::Status s = pf::writeFileAtomically(decompressedCachedFileURL().toLocalFile(), identity + *inflated,
                                                     pf::Durability::Visible);
        !s)
        PF_LOG(QStringLiteral("Cannot write the cache of %1: %2").arg(key(), s.error().description()));
    return true;
}

std::optional<QByteArray> PractyxCloudBackupDocument::contentsForType(const QString &typeName, pf::Error *error)
{
    Q_UNUSED(typeName);
    if (!m_backupData)
        return std::nullopt;
    QVariantMap dictionary = m_backupData->backupDictionary();
    dictionary.remove(PractyxCloudBackupData::kCompressedFileURLKey);
    const QByteArray archive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(dictionary, kArchiveLimits);
    if (archive.isEmpty()) {
        fail(error, posixError(ENOMEM, QStringLiteral("Could not compress data.")));
        return std::nullopt;
    }
    return NSData_HMAC::gzipDeflateWithError(archive, error);
}

bool PractyxCloudBackupDocument::writeToURL(const QUrl &url, pf::Error *error)
{
    if (!url.isLocalFile())
        return fail(error, posixError(EINVAL, QStringLiteral("Not a file: %1").arg(url.toString())));
    if (!m_backupData)
        return fail(error, posixError(EINVAL, QStringLiteral("No backup to write.")));
    const auto bytes = contentsForType(kCompressedType, error);
    if (!bytes)
        return false;
    if (const pf::Status s = pf::writeFileAtomically(url.toLocalFile(), *bytes); !s)
        return fail(error, s.error());
    m_fileURL = url;
    return true;
}

void PractyxCloudBackupDocument::saveToURL(const QUrl &url, const std::function<void(bool)> &completionHandler)
{
    pf::Error error;
    const bool ok = writeToURL(url, &error);
    if (!ok)
        PF_LOG(QStringLiteral("Cannot save the backup %1: %2").arg(url.toString(), error.description()));
    if (completionHandler)
        completionHandler(ok);
}

void PractyxCloudBackupDocument::openWithCompletionHandler(const std::function<void(bool)> &completionHandler)
{
    if (completionHandler)
        completionHandler(true);
}

void PractyxCloudBackupDocument::closeWithCompletionHandler(const std::function<void(bool)> &completionHandler)
{
    if (completionHandler)
        completionHandler(true);
}
