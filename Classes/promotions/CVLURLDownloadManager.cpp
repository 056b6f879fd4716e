/*
 * Keeps a list of file downloads, picks which of them may start, and writes the list to an archive
 * from which unfinished ones start again. Adding, restarting or changing the status of a listed
 * download leads to statusChanged, which posts a pass to the main queue with a copy of the list.
 * The pass first starts waiting downloads whose file name is free, then hands the copy to the save
 * queue. Callbacks that may outlive the manager hold a weak pointer to m_alive and do nothing once
 * it has expired.
 */
#include "CVLURLDownloadManager.h"

#include "AtomicFile.h"
#include "CVLFileManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QFileInfo>

namespace cvldownloadmanager {

// A missing key reads as false, so downloads are archived and restarted unless extraInfo says
// otherwise.
bool doNotRestart(const CVLURLDownload &download)
{
    return download.extraInfo().value(kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey).toBool();
}

QString fileNameOf(const CVLURLDownload &download)
{
    const QString path = download.downloadURL().path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// None is left out: such a download still waits for a pass to start it, and
// updateNumActiveDownloads handles it apart.
bool isRunning(qint32 status)
{
    return status == CVLURLDownload::Queued || status == CVLURLDownload::Downloading ||
           status == CVLURLDownload::Cancelling;
}

// The list is small, but a damaged or hostile file may not be: the reader's
// limits stand, with room for a long list of downloads.
NSKeyedUnarchiver_CVLEnhancements::Limits archiveLimits()
{
    NSKeyedUnarchiver_CVLEnhancements::Limits limits;
    // 16 MiB. Reading and writing share these limits, so that a list too large to be read back is
    // not written either.
    limits.archiveBytes = 16 * 1024 * 1024;
    return limits;
}

} // namespace cvldownloadmanager

using namespace cvldownloadmanager;

CVLURLDownloadManager &CVLURLDownloadManager::sharedCVLURLDownloadManager()
{
    // Created with new and never deleted, so the destructor does not run for the shared manager;
    // waitForSaves has to be called to be sure its last writes are done.
    static CVLURLDownloadManager *manager = [] {
        auto files = CVLFileManager::sharedCVLFileManager();
        return new CVLURLDownloadManager(files->criticalDataFilenameFor(QStringLiteral("urlDownloadList"),
                                                                        QStringLiteral("archive"),
                                                                        QStringLiteral("CVLURLDownloadManager")),
                                         files->tmpDataURL());
    }();
    return *manager;
}

CVLURLDownloadManager::CVLURLDownloadManager(QString archivePath, QUrl directory)
    : m_archivePath(std::move(archivePath)), m_defaultDirectory(std::move(directory))
{
    restoreArchive();
}

CVLURLDownloadManager::~CVLURLDownloadManager()
{
    *m_alive = false;
    // Downloads can outlive the manager through other owners, so its observers are taken off those
    // still alive.
    waitForSaves();
    for (const auto &[weak, token] : m_observed)
        if (auto download = weak.lock())
            download->removeStatusObserver(token);
}

// Reads the statuses themselves, because m_numActiveDownloads is only brought up to date by the
// next pass. Downloads waiting for another of the same name count as not idle.
bool CVLURLDownloadManager::isIdle() const
{
    return std::none_of(m_downloads.cbegin(), m_downloads.cend(),
                        [](const auto &d) { return d->downloadStatus() <= CVLURLDownload::Cancelling; });
}

void CVLURLDownloadManager::waitForSaves()
{
    // An empty block run with sync returns once the writes queued before it are done. There is no
    // queue until the first save, and a pass still pending on the main queue has not asked for its
    // write yet.
    if (m_saveQueue)
        m_saveQueue->sync([] {});
}

void CVLURLDownloadManager::restoreArchive()
{
    DownloadList restored = downloadsFromArchiveFile(m_archivePath);
    if (restored.empty())
        return;
    m_downloads = restored;
    std::weak_ptr<bool> alive = m_alive;
    for (const auto &download : restored) {
        // Set before the observer is added, so this change starts no pass; as Failed, the entry
        // stays listed but is not restarted.
        if (doNotRestart(*download))
            download->forceDownloadStatusTo(CVLURLDownload::Failed);
        observe(download, false);
        if (download->downloadStatus() <= CVLURLDownload::Downloading) {
            std::weak_ptr<CVLURLDownload> weak = download;
            // Runs after the constructor has returned, so a default completion set right after
            // construction still reaches the restarted downloads through enqueueDownload.
            pf::DispatchQueue::main()->async([this, alive, weak] {
                auto d = weak.lock();
                if (!alive.lock() || !d)
                    return;
                // An archived Queued or Downloading has no transfer behind it. Left as it was, it
                // would count as running, and a pass starts only status None.
                d->forceDownloadStatusTo(CVLURLDownload::None);
                enqueueDownload(d);
            });
        }
    }
}

CVLURLDownloadManager::DownloadList CVLURLDownloadManager::downloadsFromArchiveFile(const QString &path)
{
    DownloadList list;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return list;
    NSKeyedUnarchiver_CVLEnhancements::AllowedClasses classes;
    classes.insert(QStringLiteral("NSURL"), {});
    classes.insert(QStringLiteral("CVLURLDownload"), CVLURLDownload::archiveKeys());
    const QVariant root =
        NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithFile(path, archiveLimits(), classes);
    // A missing file gives an empty list silently; an unreadable one is logged. Single bad entries
    // are skipped below, so the others survive.
    if (root.typeId() != QMetaType::QVariantList) {
        pf::log(__func__, QStringLiteral("The download list could not be read; starting empty"));
        return list;
    }
    for (const QVariant &item : root.toList()) {
        if (item.metaType() != QMetaType::fromType<CVLKeyedInstance>()) {
            pf::log(__func__, QStringLiteral("Left out an entry of the download list that is not a download"));
            continue;
        }
        if (auto download = CVLURLDownload::fromArchiveRecord(item.value<CVLKeyedInstance>()))
            list.push_back(download);
    }
    return list;
}

QByteArray CVLURLDownloadManager::archiveData(const DownloadList &list)
{
    QVariantList records;
    for (const auto &download : list)
        records.append(QVariant::fromValue(download->archiveRecord()));
    return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(records, archiveLimits());
}

void CVLURLDownloadManager::observe(const std::shared_ptr<CVLURLDownload> &download, bool initial)
{
    std::weak_ptr<bool> alive = m_alive;
    const int token = download->addStatusObserver([this, alive](const std::shared_ptr<CVLURLDownload> &) {
        if (alive.lock())
            statusChanged();
    });
    // Held weakly, so that this record does not keep a removed download alive; the token is what
    // removes the observer later.
    m_observed.emplace_back(download, token);
    if (initial)
        statusChanged();
}

void CVLURLDownloadManager::statusChanged()
{
    // The copy shares ownership, so the downloads stay alive until the pass has run.
    DownloadList snapshot = m_downloads;
    std::weak_ptr<bool> alive = m_alive;
    // After the code that changed the status has returned.
    pf::DispatchQueue::main()->async([this, alive, snapshot = std::move(snapshot)] {
        if (!alive.lock())
            return;
        updateNumActiveDownloads(snapshot);
        saveDownloads(snapshot);
    });
}

void CVLURLDownloadManager::setDownloads(DownloadList list, bool save)
{
    m_downloads = std::move(list);
    if (save)
        saveDownloads(m_downloads);
}

std::shared_ptr<CVLURLDownload>
CVLURLDownloadManager::enqueueDownloadWithURL(const QUrl &url, const QVariantMap &extraInfo, Completion completion)
{
    auto download = CVLURLDownload::downloadWithURL(url, m_defaultDirectory, extraInfo, std::move(completion));
    enqueueDownload(download);
    return download;
}

void CVLURLDownloadManager::enqueueDownload(const std::shared_ptr<CVLURLDownload> &download)
{
    if (!download)
        return;
    if (!download->completionBlock() && m_defaultCompletion)
        download->setCompletionBlock(m_defaultCompletion);
    download->setCancelRequested(false);
    // A pass starts only status None, so whoever restarts an ended download must reset its status
    // first, as restoreArchive does. Returning here also avoids a second observer.
    if (std::find(m_downloads.cbegin(), m_downloads.cend(), download) != m_downloads.cend()) {
        // Already listed (a restart): its status change starts the pass.
        statusChanged();
        return;
    }
    DownloadList list = m_downloads;
    list.push_back(download);
    // The list must be set before observe, whose statusChanged copies m_downloads; the other way
    // round, the pass would miss the new download.
    setDownloads(std::move(list), true);
    observe(download, true);
}

void CVLURLDownloadManager::cancelDownload(const std::shared_ptr<CVLURLDownload> &download)
{
    if (download && download->downloadStatus() <= CVLURLDownload::Downloading)
        download->setCancelRequested(true);
}

void CVLURLDownloadManager::cleanupDownload(const std::shared_ptr<CVLURLDownload> &download)
{
    if (!download)
        return;
    cancelDownload(download);
    download->setCompletionBlock({});
    const auto it = std::find(m_downloads.cbegin(), m_downloads.cend(), download);
    if (it == m_downloads.cend())
        return;
    // Entries whose download is already gone are dropped on the way.
    for (auto o = m_observed.begin(); o != m_observed.end();) {
        auto observed = o->first.lock();
        if (!observed || observed == download) {
            if (observed)
                observed->removeStatusObserver(o->second);
            o = m_observed.erase(o);
        } else {
            ++o;
        }
    }
    DownloadList list = m_downloads;
    // The iterator belongs to m_downloads, so its offset is applied to the copy: index 2 there is
    // index 2 here.
    list.erase(list.begin() + (it - m_downloads.cbegin()));
    setDownloads(std::move(list), true);
}

void CVLURLDownloadManager::clearAllDownloads()
{
    // Iterates over a copy, because cleanupDownload replaces m_downloads.
    const DownloadList list = m_downloads;
    for (const auto &download : list)
        if (download->downloadStatus() >= CVLURLDownload::Cancelled)
            cleanupDownload(download);
}

// Only the name counts: /a/song.mp3 and /b/song.mp3 wait for each other, even on different hosts.
// startList covers downloads chosen earlier in the same pass, whose status is still None; of two
// new ones with one name, the first in the list goes first.
bool CVLURLDownloadManager::isDownloadInArrayOrAlreadyDownloadingInArray(const CVLURLDownload &download,
                                                                         const DownloadList &startList,
                                                                         const DownloadList &snapshot)
{
    const QString name = fileNameOf(download);
    for (const auto &other : startList)
        if (fileNameOf(*other) == name)
            return true;
    for (const auto &other : snapshot)
        if (other.get() != &download && isRunning(other->downloadStatus()) && fileNameOf(*other) == name)
            return true;
    return false;
}

// Chooses first and starts afterwards, so that status changes caused by startDownload cannot
// affect the choice. Waiting downloads count as active even when held back: statuses 2, 0, 0 and 5
// give 3.
void CVLURLDownloadManager::updateNumActiveDownloads(const DownloadList &snapshot)
{
    qint32 active = 0;
    DownloadList startList;
    for (const auto &download : snapshot) {
        const qint32 status = download->downloadStatus();
        if (isRunning(status)) {
            ++active;
        } else if (status == CVLURLDownload::None) {
            ++active;
            if (!isDownloadInArrayOrAlreadyDownloadingInArray(*download, startList, snapshot))
                startList.push_back(download);
        }
    }
    for (const auto &download : startList)
        // Taken off the list meanwhile, or started by an earlier pass: left alone.
        if (download->downloadStatus() == CVLURLDownload::None &&
            std::find(m_downloads.cbegin(), m_downloads.cend(), download) != m_downloads.cend())
            download->startDownload();
    m_numActiveDownloads = active;
}

void CVLURLDownloadManager::saveDownloads(const DownloadList &snapshot)
{
    if (m_archivePath.isEmpty())
        return;
    DownloadList kept;
    for (const auto &download : snapshot)
        if (!doNotRestart(*download))
            kept.push_back(download);
    // Encoded here, on the main thread that owns the downloads; only the
    // bytes go to the save queue.
    const QByteArray bytes = archiveData(kept);
    if (!m_saveQueue)
        m_saveQueue =
            pf::DispatchQueue::create(QStringLiteral("com.corvellasoft.practyx.downloadmanager.save.serialqueue"));
    // The block gets copies of the path and bytes and never touches the manager or its downloads
    // from the other thread.
    const QString path = m_archivePath;
    m_saveQueue->async([path, bytes] {
        // Returning here leaves the previous archive in place.
        if (bytes.isEmpty()) {
            pf::log("saveDownloads", QStringLiteral("The download list is too large to keep"));
            return;
        }
        const pf::Status written = pf::writeFileAtomically(path, bytes, pf::Durability::Visible);
        if (!written)
            pf::log("saveDownloads", written.error().localizedDescription());
    });
}
