#pragma once
// Copies one song source into the library's output file.
//
// A plain audio file is copied under a temporary name beside the output and
// renamed when complete, so a failed or killed copy leaves no partial file.
// A movie (mp4, m4v, mov) becomes an audio-only M4A: its first audio track
// copied as it is when AAC, otherwise encoded. Music-library items are files
// of the music folder, resolved to their path before they get here; an
// "ipod-library" URL that reaches the importer has no asset behind it.
//
// Every ending runs the completion block once, on the block execution queue
// when one is set (else at once, on the calling thread).
#include "DispatchQueue.h"
#include "Error.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

inline const QString kTSLibraryImportErrorDomain = QStringLiteral("TSLibraryImportErrorDomain");
inline const QString kDoImportAssetErrorDomain = QStringLiteral("doImportAsset");
inline const QString kNSURLErrorDomain = QStringLiteral("NSURLErrorDomain");
constexpr qint64 kNSURLErrorFileDoesNotExist = -1100;
constexpr qint64 kNSURLErrorNoPermissionsToReadFile = -1102;

class TSLibraryImport : public std::enable_shared_from_this<TSLibraryImport> {
public:
    using Block = std::function<void(TSLibraryImport &importer)>;

    enum Status : qint64 { StatusUnknown = 0, StatusWaiting = 1, StatusExporting = 2, StatusCompleted = 3,
                           StatusFailed = 4, StatusCancelled = 5 };

    void setBlockExecutionQueue(std::shared_ptr<pf::DispatchQueue> queue) { m_queue = std::move(queue); }

    // Starts a copy; the file copy and the conversion of a movie run before
    // this returns (the caller is on its import queue).
    void importAsset(const QUrl &assetURL, const QUrl &outputURL, Block completion, Block progress);

    qint64 status() const;
    std::optional<pf::Error> importError() const { return m_importError; }
    QUrl outputURL() const { return m_outputURL; }
    float progress() const { return m_progress; }

    // Cuts the payload of the first top-level "mdat" atom of a QuickTime
    // movie into `output`. Errors carry the domain TSLibraryImportErrorDomain.
    [[nodiscard]] static pf::Status extractQuicktimeMovie(const QString &movie, const QString &output);

private:
    void doImportAsset(const QUrl &assetURL, const QUrl &outputURL, const Block &completion, const Block &progress);
    void importCompleted(const Block &completion);
    void importFailed(const pf::Error &error, const Block &completion);
    void executeBlock(const Block &block);

    QUrl m_outputURL;
    std::optional<pf::Error> m_importError;
    std::shared_ptr<pf::DispatchQueue> m_queue;
    std::atomic<qint64> m_status{StatusUnknown};
    std::atomic<float> m_progress{0.0f};
};
