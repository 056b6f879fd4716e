#pragma once
// Downloads of songs and settings files that links ask for: one at a time,
// over https only, at most 2 GiB each, into a folder only the user can enter.
// The queue lives as long as the run. Main thread only.
#include "Object.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class CVLURLDownload : public pf::Object {
public:
    enum Status { None = 0, Queued = 1, Downloading = 2, Cancelling = 3, Cancelled = 4, Failed = 5, Complete = 6 };
    using Completion = std::function<void(const std::shared_ptr<CVLURLDownload> &)>;

    CVLURLDownload(QUrl url, QVariantMap extraInfo, Completion completion);

    [[nodiscard]] int downloadStatus() const { return m_status; }
    // The status as the user reads it (a failure says why).
    [[nodiscard]] QString statusString() const;
    [[nodiscard]] QUrl originalURL() const { return m_url; }
    [[nodiscard]] QVariantMap extraInfo() const { return m_extraInfo; }
    [[nodiscard]] QUrl localFileURL() const { return m_localFileURL; }
    // What the server answered: where the body came from at last, and its type.
    [[nodiscard]] QUrl responseURL() const { return m_responseURL; }
    [[nodiscard]] QString responseMimeType() const { return m_responseMimeType; }

private:
    friend class CVLURLDownloadManager;
    QUrl m_url;
    QVariantMap m_extraInfo;
    Completion m_completion;
    int m_status = None;
    QString m_failure;
    QUrl m_localFileURL;
    QUrl m_responseURL;
    QString m_responseMimeType;
};

class CVLURLDownloadManager {
public:
    using Completion = CVLURLDownload::Completion;
    using URLPolicy = std::function<bool(const QUrl &)>;
    static constexpr qint64 kMaxDownloadBytes = qint64(2) * 1024 * 1024 * 1024;

    static CVLURLDownloadManager &sharedCVLURLDownloadManager();
    CVLURLDownloadManager();
    ~CVLURLDownloadManager();
    CVLURLDownloadManager(const CVLURLDownloadManager &) = delete;
    CVLURLDownloadManager &operator=(const CVLURLDownloadManager &) = delete;

    // Given to every download queued without a completion of its own.
    void setDefaultCompletionBlock(Completion completion) { m_defaultCompletion = std::move(completion); }

    // Queues a download of the URL; none (nothing queued) for a URL the
    // policy refuses. The completion runs when it ends, whatever the end.
    std::shared_ptr<CVLURLDownload> enqueueDownloadWithURL(const QUrl &url, const QVariantMap &extraInfo,
                                                           Completion completion = {});

    // Whether a URL may be fetched: https with a host. Tests allow their loopback server.
    [[nodiscard]] static bool isAllowedByDefault(const QUrl &url);
    [[nodiscard]] bool isAllowed(const QUrl &url) const { return m_policy ? m_policy(url) : isAllowedByDefault(url); }
    void setURLPolicy(URLPolicy policy) { m_policy = std::move(policy); }

    // Where downloads are written: a folder of the user's alone.
    [[nodiscard]] QString downloadFolder() const;
    void setDownloadFolder(const QString &folder) { m_folder = folder; }
    [[nodiscard]] bool isIdle() const { return !m_current && m_queue.empty(); }

private:
    void startNext();
    void finish(int status, const QString &failure);

    QNetworkAccessManager *network();
    QNetworkAccessManager *m_network = nullptr;
    std::deque<std::shared_ptr<CVLURLDownload>> m_queue;
    std::shared_ptr<CVLURLDownload> m_current;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    Completion m_defaultCompletion;
    URLPolicy m_policy;
    QString m_folder;
};
