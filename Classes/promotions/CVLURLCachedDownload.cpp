/*
 * Keeps one remote file as a cached copy, on disk and in memory. A request goes to the serial
 * queue, where it joins the download in progress or starts one; the start hops to the main queue
 * and the manager, the result arrives in didDownload, which compares and swaps the files, and
 * finish goes back to the serial queue to answer the waiting callbacks. The cache file and
 * m_contents are guarded by m_lock, the in-progress flag and the waiting list by the serial queue.
 * Objects must be owned by a shared_ptr, since requests take a weak pointer to themselves.
 */
#include "CVLURLCachedDownload.h"

#include "CVLFileManager.h"
#include "CVLURLDownloadManager.h"
#include "DispatchQueue.h"
#include "Error.h"
#include "Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace cvlurlcacheddownload {

// An unreadable file gives nullopt and an empty one an empty array, so callers can tell the two
// apart.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace cvlurlcacheddownload

using namespace cvlurlcacheddownload;

const QString &CVLURLCachedDownload::errorDomain()
{
    static const QString domain = QStringLiteral("com.corvellasoft.CVLURLDownload");
    return domain;
}

QString CVLURLCachedDownload::cacheFilePath(const QUrl &url, const QString &cachesDirectory)
{
    // Dot segments are resolved before hashing, so the paths /a/../list.json and /list.json share
    // one cache file. The query stays in the hashed text, so another query means another file.
    const QByteArray normalised = url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(normalised, QCryptographicHash::Sha256).toHex());
    // Taken from the path alone: /list.json?v=2 gives json, and /a.tar.gz gives gz.
    const QString extension = QFileInfo(url.path()).suffix();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString name = plain.match(extension).hasMatch() ? hash + QLatin1Char('.') + extension : hash;
    return cachesDirectory + QStringLiteral("/CVLURLDownloadManager/CVLURLCachedDownload/") + hash.left(2) +
           QLatin1Char('/') + name;
}

std::shared_ptr<CVLURLCachedDownload> CVLURLCachedDownload::cachedDownloadForRemoteURL(const QUrl &url,
                                                                                       ShouldReplace shouldReplace,
                                                                                       DidUpdate didUpdate,
                                                                                       CVLURLDownloadManager *manager)
{
    if (url.isEmpty())
        return nullptr;
    auto cached = std::make_shared<CVLURLCachedDownload>(url, std::move(shouldReplace), std::move(didUpdate), manager);
    // The first refresh can't move into the constructor: it needs shared_from_this, which works
    // only once a shared_ptr owns the object.
    cached->refresh();
    return cached;
}

CVLURLCachedDownload::CVLURLCachedDownload(QUrl url, ShouldReplace shouldReplace, DidUpdate didUpdate,
                                           CVLURLDownloadManager *manager)
    : m_remoteURL(std::move(url)), m_shouldReplace(std::move(shouldReplace)), m_didUpdate(std::move(didUpdate)),
      m_manager(manager ? manager : &CVLURLDownloadManager::sharedCVLURLDownloadManager()),
      m_queue(pf::DispatchQueue::create(QStringLiteral("com.corvellasoft.CVLURLCachedDownload")))
{
}

CVLURLCachedDownload::~CVLURLCachedDownload() = default;

std::shared_ptr<CVLURLCachedDownload> CVLURLCachedDownload::self()
{
    return std::static_pointer_cast<CVLURLCachedDownload>(shared_from_this());
}

QUrl CVLURLCachedDownload::localCacheFileURL() const
{
    const QString path = cacheFilePath(m_remoteURL, CVLFileManager::sharedCVLFileManager()->cachedDataDirectory());
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QUrl::fromLocalFile(path);
}

void CVLURLCachedDownload::refresh()
{
    downloadRemoteFileWithCompletionBlock({});
}

void CVLURLCachedDownload::downloadRemoteFileWithCompletionBlock(DownloadCompletion completion)
{
    std::weak_ptr<CVLURLCachedDownload> weak = self();
    m_queue->async([weak, completion = std::move(completion)] {
        auto me = weak.lock();
        if (!me)
            return;
        if (completion)
            me->m_waiting.push_back(completion);
        // A request made during a download leaves its callback in m_waiting and shares that
        // download's result, so two transfers never write the same cache file.
        if (me->m_downloadInProgress)
            return;
        me->m_downloadInProgress = true;
        // Held weakly until the download is queued: a file dropped meanwhile starts none.
        pf::DispatchQueue::main()->async([weak] {
            // From the enqueue on, the callback holds this object strongly, so the result is still
            // stored when the last outside reference goes.
            const auto me = weak.lock();
            if (!me)
                return;
            // Neither archived nor restarted at the next launch.
            QVariantMap info{{kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey, true}};
            // Zero means no cap was set; the key is then left out and the download applies its own
            // limit.
            if (const qint64 cap = me->m_maxBytes.load(); cap > 0)
                info.insert(kCVLURLDownloadExtraInfoMaxBytesKey, cap);
            (void)me->m_manager->enqueueDownloadWithURL(me->m_remoteURL, info, // the manager keeps it
                                                        [me](const auto &download) { me->didDownload(download); });
        });
    });
}

void CVLURLCachedDownload::deleteCacheFile()
{
    // File and memory are dropped together; removing the file alone would leave contents() serving
    // the old bytes.
    std::lock_guard lock(m_lock);
    QFile::remove(localCacheFileURL().toLocalFile());
    m_contents.reset();
}

std::optional<QByteArray> CVLURLCachedDownload::contents()
{
    std::lock_guard lock(m_lock);
    if (m_contents)
        return m_contents;
    const QString path = localCacheFileURL().toLocalFile();
    if (auto bytes = readFile(path)) {
        m_contents = bytes;
    } else if (QFileInfo::exists(path)) {
        // A file that exists but can't be read is deleted and fetched again, and this call returns
        // nullopt. refresh only queues work, so it doesn't wait while the lock is held.
        QFile::remove(path);
        refresh();
    }
    return m_contents;
}

void CVLURLCachedDownload::didDownload(const std::shared_ptr<CVLURLDownload> &download)
{
    // An end other than Complete leaves the cached copy as it was.
    if (download->downloadStatus() != CVLURLDownload::Complete) {
        finish(download, false, false);
        return;
    }
    const QString newPath = download->localFileURL().toLocalFile();
    const QUrl cacheURL = localCacheFileURL();
    const QString cachePath = cacheURL.toLocalFile();
    // Held across the comparison and m_shouldReplace. The mutex is recursive, so that callback may
    // call contents() on this object.
    std::unique_lock lock(m_lock);
    const std::optional<QByteArray> newBytes = readFile(newPath);
    const std::optional<QByteArray> cachedBytes = QFileInfo::exists(cachePath) ? readFile(cachePath) : std::nullopt;
    if (cachedBytes && newBytes && *cachedBytes == *newBytes) {
        QFile::remove(newPath);
        lock.unlock();
        finish(download, true, false);
        return;
    }
    // The owner is asked only when a readable old copy exists; a first download is stored without
    // asking. A refusal still reports success, with updated false.
    if (cachedBytes && m_shouldReplace &&
        !m_shouldReplace(*this, cacheURL, download->localFileURL(), newBytes.value_or(QByteArray()))) {
        lock.unlock();
        QFile::remove(newPath);
        finish(download, true, false);
        return;
    }
    // QFile::rename doesn't overwrite an existing file, so the old copy has to go first.
    QFile::remove(cachePath);
    if (!QFile::rename(newPath, cachePath))
        QFile::remove(newPath);
    m_contents.reset();
    // Released before the owner's code runs. contents() then reads the new file from disk, because
    // the bytes in memory were just reset.
    lock.unlock();
    if (m_didUpdate)
        m_didUpdate(*this, cacheURL, contents());
    finish(download, true, true);
}

void CVLURLCachedDownload::finish(const std::shared_ptr<CVLURLDownload> &download, bool success, bool updated)
{
    m_manager->cleanupDownload(download);
    // The callbacks run later on the serial queue, so they get a snapshot that later changes to
    // the download don't reach.
    auto copy = download->copy();
    std::weak_ptr<CVLURLCachedDownload> weak = self();
    m_queue->async([weak, copy, success, updated] {
        auto me = weak.lock();
        if (!me)
            return;
        // The list is emptied before the callbacks run. A callback that asks for another download
        // is queued behind this block, finds the flag cleared and starts a new transfer.
        const auto waiting = std::move(me->m_waiting);
        me->m_waiting.clear();
        for (const auto &callback : waiting)
            callback(copy, success, updated);
        me->m_downloadInProgress = false;
    });
}

void CVLURLCachedDownload::getFileContentsWithCompletionBlock(ContentsCallback callback)
{
    if (!callback)
        return;
    // With a cached copy the callback runs twice: now on the caller's thread, and again on the
    // main queue when the download ends.
    if (const auto now = contents())
        callback(now, nullptr);
    std::weak_ptr<CVLURLCachedDownload> weak = self();
    downloadRemoteFileWithCompletionBlock([weak, callback](const auto &download, bool success, bool) {
        const QString status = download->statusString();
        pf::DispatchQueue::main()->async([weak, callback, success, status] {
            auto me = weak.lock();
            if (success) {
                // If this object is gone by now, the callback gets nullopt and no error.
                callback(me ? me->contents() : std::nullopt, nullptr);
            } else {
                pf::Error error = pf::Error::make(errorDomain(), -1, status);
                error.userInfo.insert(QStringLiteral("status"), status);
                callback(std::nullopt, &error);
            }
        });
    });
}
