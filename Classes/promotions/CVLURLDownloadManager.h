#pragma once
// The single queue of downloads: songs and settings files from links,
// lesson files, cached remote files. Downloads of the same file name wait
// for each other; all others run at once. The list is kept in an archive so
// that downloads cut short by quitting start again at the next launch.
// Main thread only; the archive is written on a queue of its own.
#include "CVLURLDownload.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace pf {
class DispatchQueue;
}

// A download whose `extraInfo` maps this key to true is never archived nor restarted.
inline const QString kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey =
    QStringLiteral("kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey");

class CVLURLDownloadManager {
public:
    using Completion = CVLURLDownload::Completion;
    using DownloadList = std::vector<std::shared_ptr<CVLURLDownload>>;

    // The queue of the run: created, and its archive read, on first use.
    static CVLURLDownloadManager &sharedCVLURLDownloadManager();
    // A queue reading and writing the archive at `archivePath` into `directory`.
    CVLURLDownloadManager(QString archivePath, QUrl directory);
    ~CVLURLDownloadManager();
    CVLURLDownloadManager(const CVLURLDownloadManager &) = delete;
    CVLURLDownloadManager &operator=(const CVLURLDownloadManager &) = delete;

    // Given to downloads queued without a completion, and to those restarted.
    void setDefaultCompletionBlock(Completion completion) { m_defaultCompletion = std::move(completion); }
    [[nodiscard]] const Completion &defaultCompletionBlock() const { return m_defaultCompletion; }

    // A new download into the default folder, queued.
    std::shared_ptr<CVLURLDownload> enqueueDownloadWithURL(const QUrl &url, const QVariantMap &extraInfo,
                                                           Completion completion = {});
    void enqueueDownload(const std::shared_ptr<CVLURLDownload> &download);
    // Cancels a download that has not ended (status 0, 1 or 2).
    void cancelDownload(const std::shared_ptr<CVLURLDownload> &download);
    // Cancels it, drops its completion and takes it off the list.
    void cleanupDownload(const std::shared_ptr<CVLURLDownload> &download);
    // Takes every ended download (4, 5, 6) off the list.
    void clearAllDownloads();

    [[nodiscard]] DownloadList downloads() const { return m_downloads; }
    [[nodiscard]] qint32 numActiveDownloads() const { return m_numActiveDownloads; }
    [[nodiscard]] QUrl defaultDownloadDirectory() const { return m_defaultDirectory; }
    void setDefaultDownloadDirectory(const QUrl &directory) { m_defaultDirectory = directory; }
    [[nodiscard]] QString keyedArchivePath() const { return m_archivePath; }
    // No download waits or runs.
    [[nodiscard]] bool isIdle() const;
    // Blocks until every archive write asked for so far is on disk.
    void waitForSaves();

    // The steps of the queue, public for the tests that drive them.
    void updateNumActiveDownloads(const DownloadList &snapshot);
    [[nodiscard]] static bool isDownloadInArrayOrAlreadyDownloadingInArray(const CVLURLDownload &download,
                                                                           const DownloadList &startList,
                                                                           const DownloadList &snapshot);
    void saveDownloads(const DownloadList &snapshot);

    // The archive's bytes for a list, and the list read back from them.
    [[nodiscard]] static QByteArray archiveData(const DownloadList &list);
    [[nodiscard]] static DownloadList downloadsFromArchiveFile(const QString &path);

private:
    void restoreArchive();
    void observe(const std::shared_ptr<CVLURLDownload> &download, bool initial);
    void statusChanged();
    void setDownloads(DownloadList list, bool save);

    QString m_archivePath;
    QUrl m_defaultDirectory;
    DownloadList m_downloads;
    std::vector<std::pair<std::weak_ptr<CVLURLDownload>, int>> m_observed;
    qint32 m_numActiveDownloads = 0;
    Completion m_defaultCompletion;
    std::shared_ptr<pf::DispatchQueue> m_saveQueue;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
