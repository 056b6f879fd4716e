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
// when one is set (else at once, on the thread that ended the copy). While a
// movie converts, a repeating timer on the main thread runs the progress
// block every half second, on the same queue; the conversion itself runs on
// a queue of its own (one conversion at a time), so that the block execution
// queue stays free for those blocks.
#include "DispatchQueue.h"
#include "Error.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

inline const QString kTSLibraryImportErrorDomain = QStringLiteral("TSLibraryImportErrorDomain");
inline const QString kDoImportAssetErrorDomain = QStringLiteral("doImportAsset");
inline const QString kNSURLErrorDomain = QStringLiteral("NSURLErrorDomain");
constexpr qint64 kNSURLErrorFileDoesNotExist = -1100;
constexpr qint64 kNSURLErrorNoPermissionsToReadFile = -1102;

class QTimer;

// Always held through std::shared_ptr: a conversion holds its importer.
class TSLibraryImport : public std::enable_shared_from_this<TSLibraryImport> {
public:
    using Block = std::function<void(TSLibraryImport &importer)>;

    enum Status : qint64 {
        StatusUnknown = 0,
        StatusWaiting = 1,
        StatusExporting = 2,
        StatusCompleted = 3,
        StatusFailed = 4,
        StatusCancelled = 5
    };

    static constexpr std::chrono::milliseconds kProgressInterval{500};
    // Tests make a conversion report more often than a person needs.
    static void setProgressIntervalForTesting(std::chrono::milliseconds interval);

    TSLibraryImport() = default;
    ~TSLibraryImport();
    TSLibraryImport(const TSLibraryImport &) = delete;
    TSLibraryImport &operator=(const TSLibraryImport &) = delete;

    void setBlockExecutionQueue(std::shared_ptr<pf::DispatchQueue> queue) { m_queue = std::move(queue); }

    // Starts a copy. A plain file copy and the immediate endings are done
    // before this returns; a movie's conversion ends later.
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
    void exportProgressTimerStart(const Block &progress);
    void exportProgressTimerStop();
    void exportProgressTimerFired(const Block &progress);
    void dropExportProgressTimer();

    QUrl m_outputURL;
    std::optional<pf::Error> m_importError;
    std::shared_ptr<pf::DispatchQueue> m_queue;
    std::atomic<qint64> m_status{StatusUnknown};
    std::atomic<float> m_progress{0.0f};
    QTimer *m_exportProgressTimer = nullptr; // touched on the main thread only
};
