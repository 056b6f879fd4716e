#pragma once
// A local copy of one remote file (a list, an image) in the caches folder:
// readers get the cached bytes at once, and each refresh downloads the file
// again through the download queue. A new copy replaces the cached one only
// when its bytes differ and the owner accepts it.
#include "CVLURLDownload.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {
class DispatchQueue;
struct Error;
} // namespace pf
class CVLURLDownloadManager;

class CVLURLCachedDownload : public pf::Object {
public:
    using ShouldReplace = std::function<bool(CVLURLCachedDownload &, const QUrl &cacheFile, const QUrl &newFile,
                                             const QByteArray &newData)>;
    using DidUpdate =
        std::function<void(CVLURLCachedDownload &, const QUrl &cacheFile, const std::optional<QByteArray> &contents)>;
    using DownloadCompletion = std::function<void(const std::shared_ptr<CVLURLDownload> &, bool didDownloadSuccessfully,
                                                  bool didUpdateCacheFile)>;
    using ContentsCallback = std::function<void(const std::optional<QByteArray> &contents, const pf::Error *error)>;

    // None for an empty URL; otherwise an object whose first download has been requested.
    static std::shared_ptr<CVLURLCachedDownload> cachedDownloadForRemoteURL(const QUrl &url,
                                                                            ShouldReplace shouldReplace,
                                                                            DidUpdate didUpdate,
                                                                            CVLURLDownloadManager *manager = nullptr);
    CVLURLCachedDownload(QUrl url, ShouldReplace shouldReplace, DidUpdate didUpdate, CVLURLDownloadManager *manager);
    ~CVLURLCachedDownload() override;

    void refresh();
    // The most bytes a download of this file takes (the song cap until set).
    void setMaxBytes(qint64 maxBytes) { m_maxBytes = maxBytes; }
    // Forgets the cached copy, so that the next refresh stores whatever comes.
    void deleteCacheFile();
    void downloadRemoteFileWithCompletionBlock(DownloadCompletion completion);
    // The cached bytes now (when there are any), and again after the next download.
    void getFileContentsWithCompletionBlock(ContentsCallback callback);

    [[nodiscard]] QUrl remoteURL() const { return m_remoteURL; }
    [[nodiscard]] QUrl localCacheFileURL() const;
    [[nodiscard]] std::optional<QByteArray> contents();

    // Where a URL's copy lives under `cachesDirectory`: a folder of the first
    // two hex digits of the SHA-256 of the normalised URL, the whole hash as
    // name, the URL's extension kept when it is 1 to 8 letters or digits. No
    // part of a remote path becomes a folder.
    [[nodiscard]] static QString cacheFilePath(const QUrl &url, const QString &cachesDirectory);
    // The error domain of a failed download.
    static const QString &errorDomain();

private:
    void didDownload(const std::shared_ptr<CVLURLDownload> &download);
    void finish(const std::shared_ptr<CVLURLDownload> &download, bool success, bool updated);
    [[nodiscard]] std::shared_ptr<CVLURLCachedDownload> self();

    QUrl m_remoteURL;
    ShouldReplace m_shouldReplace;
    DidUpdate m_didUpdate;
    CVLURLDownloadManager *m_manager;
    std::shared_ptr<pf::DispatchQueue> m_queue;
    std::recursive_mutex m_lock; // the cache file and the contents
    std::optional<QByteArray> m_contents;
    std::atomic<qint64> m_maxBytes{0};
    // On the serial queue only.
    bool m_downloadInProgress = false;
    std::vector<DownloadCompletion> m_waiting;
};
