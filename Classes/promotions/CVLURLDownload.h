#pragma once
// One download of a remote file into a local file, with the status, texts
// and byte counts the queue and the interface show while it runs. A download
// serves one transfer at a time and lives on the main thread: every report,
// status change and its completion happen there.
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "Object.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace pf::network {
class Transfer;
}

// Keys of `extraInfo` this class reads; all others pass through untouched.
inline const QString kCVLURLDownloadExtraInfoHTTPHeadersKey = QStringLiteral("com.corvellasoft.extraInfo.HTTPHeaders");
inline const QString kCVLURLDownloadExtraInfoFileNameKey = QStringLiteral("com.corvellasoft.extraInfo.fileName");
inline const QString kCVLURLDownloadExtraInfoPlaylistKey = QStringLiteral("com.corvellasoft.extraInfo.playlist");
// The most bytes a transfer of this download takes (a number; never past
// the song cap), for the lists and images the program reads itself.
inline const QString kCVLURLDownloadExtraInfoMaxBytesKey = QStringLiteral("com.corvellasoft.extraInfo.maxBytes");
// The file a transfer of this download wrote last, so that a restart can
// take its place (only ever a file directly in the destination).
inline const QString kCVLURLDownloadExtraInfoPartialFileKey = QStringLiteral("com.corvellasoft.extraInfo.partialFile");

class CVLURLDownload : public pf::Object {
public:
    enum Status : qint32 {
        None = 0,
        Queued = 1,
        Downloading = 2,
        Cancelling = 3,
        Cancelled = 4,
        Failed = 5,
        Complete = 6
    };
    using Completion = std::function<void(const std::shared_ptr<CVLURLDownload> &)>;
    using StatusObserver = std::function<void(const std::shared_ptr<CVLURLDownload> &)>;

    // A new download (status 0, lengths 0, nothing started).
    static std::shared_ptr<CVLURLDownload> downloadWithURL(const QUrl &url, const QUrl &localDirectory,
                                                           const QVariantMap &extraInfo, Completion completion);
    CVLURLDownload(QUrl url, QUrl localDirectory, QVariantMap extraInfo, Completion completion);
    ~CVLURLDownload() override;

    // Starts the transfer from its first byte. Every end, a refused or
    // unreachable address included, calls the completion once.
    void startDownload();
    // True cancels a download that has not ended (0, 1 or 2); false only clears the flag.
    void setCancelRequested(bool cancel);
    [[nodiscard]] bool cancelRequested() const { return m_cancelRequested; }
    void forceDownloadStatusTo(qint32 status) { setDownloadStatus(status); }

    [[nodiscard]] QUrl downloadURL() const { return m_downloadURL; }
    [[nodiscard]] QUrl destinationDirectory() const { return m_destinationDirectory; }
    [[nodiscard]] QVariantMap extraInfo() const { return m_extraInfo; }
    void setExtraInfo(const QVariantMap &extraInfo) { m_extraInfo = extraInfo; }
    [[nodiscard]] const Completion &completionBlock() const { return m_completionBlock; }
    void setCompletionBlock(Completion completion) { m_completionBlock = std::move(completion); }
    [[nodiscard]] qint32 downloadStatus() const { return m_downloadStatus; }
    [[nodiscard]] QString statusString() const { return m_statusString; }
    [[nodiscard]] float downloadPercent() const { return m_downloadPercent; }
    [[nodiscard]] qint64 expectedLength() const { return m_expectedLength; }
    [[nodiscard]] qint64 currentLength() const { return m_currentLength; }
    void setExpectedLength(qint64 length);
    void setCurrentLength(qint64 length);
    [[nodiscard]] QUrl localFileURL() const { return m_localFileURL; }
    // The name to show: the caller's, else the local file's, else the URL's.
    [[nodiscard]] QString suggestedFilename();
    // While the completion runs: where the answer came from, and its type.
    [[nodiscard]] QUrl responseURL() const { return m_responseURL; }
    [[nodiscard]] QString responseMimeType() const { return m_responseMimeType; }
    [[nodiscard]] bool hasResponse() const { return m_hasResponse; }
    [[nodiscard]] bool isTransferring() const { return m_transfer != nullptr; }

    [[nodiscard]] QVariant playlistPersistentID() const
    {
        return m_extraInfo.value(kCVLURLDownloadExtraInfoPlaylistKey);
    }
    void setPlaylistPersistentID(const QVariant &persistentID);

    // Told of every change of the status (the queue watches it). A token to remove it.
    int addStatusObserver(StatusObserver observer);
    void removeStatusObserver(int token);

    // A new download with the same fields, callbacks and counts; no transfer.
    [[nodiscard]] std::shared_ptr<CVLURLDownload> copy() const;

    // The record kept in the download list, and a download read back from one
    // (none when a field has the wrong kind).
    [[nodiscard]] CVLKeyedInstance archiveRecord();
    [[nodiscard]] static std::shared_ptr<CVLURLDownload> fromArchiveRecord(const CVLKeyedInstance &record);
    static const QStringList &archiveKeys();

    // A file name that stays a name: percent-decoded, cut to its last
    // component, without control characters, at most 242 bytes with its
    // extension kept; empty when nothing usable is left.
    [[nodiscard]] static QString safeFileName(const QString &name);
    // The name cut to `maxBytes` of UTF-8 on a character boundary, extension kept.
    [[nodiscard]] static QString truncatedFileName(const QString &name, int maxBytes);
    // The name percent-encoded in at most `maxBytes`, cut (before encoding) on
    // a character boundary, extension kept.
    [[nodiscard]] static QString encodedFileName(const QString &name, int maxBytes);
    static constexpr int kMaxFileNameBytes = 242; // leaves room for ".waveformdata"

    // How long a transfer may go without progress; tests shorten it.
    static void setStallTimeoutForTesting(int milliseconds);
    // How long a transfer may take in all; tests shorten it.
    static void setTotalTimeoutForTesting(int milliseconds);

private:
    void setDownloadStatus(qint32 status);
    void setStatus(qint32 status, const QString &text);
    void didReceiveResponse(const QUrl &url, int statusCode, qint64 expectedLength, const QString &suggested,
                            const QString &mimeType);
    void didReceiveData(const QByteArray &bytes);
    void didFinishLoading();
    void didFail(const QString &error);
    void openLocalFile(const QString &name, bool encode);
    void closeLocalFile();
    void handleConnectionCompletion();
    void recomputeProgress();
    [[nodiscard]] std::shared_ptr<CVLURLDownload> self();

    QUrl m_downloadURL;
    QUrl m_destinationDirectory;
    QVariantMap m_extraInfo;
    Completion m_completionBlock;
    qint32 m_downloadStatus = None;
    QString m_statusString;
    float m_downloadPercent = 0;
    qint64 m_expectedLength = 0;
    qint64 m_currentLength = 0;
    QUrl m_localFileURL;
    QString m_suggestedFilename;
    QUrl m_responseURL;
    QString m_responseMimeType;
    bool m_hasResponse = false;
    bool m_cancelRequested = false;
    int m_fd = -1;
    std::unique_ptr<pf::network::Transfer> m_transfer;
    std::vector<std::pair<int, StatusObserver>> m_observers;
    int m_nextObserver = 1;
};
