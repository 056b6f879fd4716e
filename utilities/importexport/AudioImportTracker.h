#pragma once
// The working record of one song's import or analysis: where its source is,
// where its library copy goes, where its waveform file lies, and a mirror of
// its import status and progress that follows the song through observation.
//
// Two trackers are the same entry when they stand for the same song (by its
// object identifier), so a tracker made only from a song's identifier finds
// the full tracker of the same song.
#include "CVLAudioFileAnalyzer.h"
#include "Object.h"
#include "TSLibraryImport.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CVLKeyValueObserver;
class CVLMediaController;
class CVLMediaItemLocalData;

class AudioImportTracker : public pf::Object, public CVLAudioFileAnalyzer::Tracker {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using Ref = std::shared_ptr<AudioImportTracker>;

    // The user defaults that ask for songs of a source type to be played
    // where they lie rather than copied.
    static inline const QString kLinkToAddToPractyxSongsKey = QStringLiteral("linkToAddToPractyxSongs");
    static inline const QString kLinkToITunesSongsKey = QStringLiteral("linkToITunesSongs");
    static inline const QString kLinkToDragAndDropSongsKey = QStringLiteral("linkToDragAndDropSongs");

    // A tracker bound to the song; the library controller is the shared one
    // unless one is given.
    static Ref importTrackerForMild(const Song &song, const QString &fileName = QString(),
                                    const std::shared_ptr<CVLMediaController> &controller = nullptr);
    // A lookup key: holds only the song's identifier.
    static Ref importTrackerSearchingForMild(const Song &song);
    // Runs `work` inside the song's context, waiting, while the song is still
    // in its store; answers whether it ran.
    static bool performInSongContext(const Song &song, const std::function<void()> &work);

    ~AudioImportTracker() override;

    friend bool operator==(const AudioImportTracker &a, const AudioImportTracker &b)
    {
        return a.m_objectID == b.m_objectID;
    }
    size_t hash() const { return qHash(m_objectID); }

    Song mild() const { return m_mild; }
    QUrl assetURL() const;
    QUrl outputURL() const;
    QUrl analysisURL() const;
    QVariant persistentID() const;
    float importProgress() const { return m_importProgress.load(); }
    std::shared_ptr<CVLMediaController> cvlMediaController() const;

    // Created on first use, running its blocks on the "import" queue.
    std::shared_ptr<TSLibraryImport> importer();
    // Removes the library copy, never the source: nothing happens when the
    // output is the source itself (a linked song).
    void deleteOutputFile();
    // This tracker is copying the source in this run; a copy that does not
    // complete is removed when the tracker ends with a failure.
    void setCopyStarted();
    void setCopyCompleted();

    QString description() const override;

    // ---- the analyzer's view ----
    QString objectID() const override { return m_objectID; }
    unsigned importStatus() const override { return m_importStatus.load(); }
    void setImportStatus(unsigned status, unsigned failedReason = 0) override;
    void setImportProgress(float progress) override;
    bool overwriteBpmValue() const override { return m_overwriteBpmValue.load(); }
    void setOverwriteBpmValue(bool overwrite) override { m_overwriteBpmValue = overwrite; }
    QString outputPath() const override;
    QString analysisPath() const override;
    QString markerPath() const override;
    unsigned missingFileFailedReason() const override;
    unsigned readFailedReason() const override;
    QString persistentIDText() const override;
    void withSongValues(const std::function<bool(CVLAudioFileAnalyzer::SongValues &values)> &block) override;
    void setImportStatusObserver(std::function<void()> observer) override;
    void appendSupportText(const QString &line) override;

private:
    AudioImportTracker() = default;
    void setMild(const Song &song, const QString &fileName);
    void removeObservations();
    void doSetImportStatus(unsigned status);
    void doSetImportProgress(float progress) { m_importProgress = progress; }

    std::atomic<bool> m_overwriteBpmValue = false;
    std::atomic<unsigned> m_importStatus = 4;
    std::atomic<float> m_importProgress = -1.0f;
    Song m_mild;
    QString m_objectID;
    std::weak_ptr<CVLMediaController> m_cvlMediaController;
    std::shared_ptr<CVLKeyValueObserver> m_mildImportStatusKVO, m_mildImportProgressKVO, m_mildPersistentIDKVO;

    mutable std::mutex m_mutex; // the fields below
    QVariant m_persistentID;
    QUrl m_assetURL, m_outputURL, m_analysisURL, m_markerURL;
    bool m_cloudItem = false;
    std::shared_ptr<TSLibraryImport> m_importer;
    bool m_copyStarted = false, m_copyCompleted = false;
    std::function<void()> m_statusObserver;
};

// Song-level entry points of the analyzer: a song is looked up (or queued)
// through a tracker of its own.
namespace CVLAudioFileAnalyzer_Songs {
// Nothing for no song, a deleted song or one without a context.
void analyze(CVLAudioFileAnalyzer &analyzer, const AudioImportTracker::Song &song, bool overwriteBPM,
             const std::shared_ptr<CVLMediaController> &controller = nullptr);
[[nodiscard]] bool isItemQueuedForAnalysis(const CVLAudioFileAnalyzer &analyzer, const AudioImportTracker::Song &song);
} // namespace CVLAudioFileAnalyzer_Songs
