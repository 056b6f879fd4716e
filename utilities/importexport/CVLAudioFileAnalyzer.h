#pragma once
// Reads each song's audio file once, on a thread of its own, for the song's
// waveform file, its duration and (where it has none) its tempo, and leaves
// the song ready to play.
//
// Waveform file ("waveformdata"): no header, little-endian unsigned 16-bit
// values, one per block of 396 frames of the file read as 44.1 kHz stereo
// float: the block's largest absolute sample of both channels × 65535,
// limited to 65535 and truncated; a last partial block counts whole, its
// missing frames as silence. While analysing, the file is rewritten whole at
// every 5 points of progress at its reserved length (zeros behind the values
// so far); the final file holds exactly the values computed. A marker file
// ("waveformwriting") exists from the start of the writing until a successful
// end, so that an interrupted waveform is never taken for a finished one.
//
// Progress and lengths are counted in 44.1 kHz frames throughout, whatever
// the file's own rate. The tempo is measured from the same decoded audio on
// this thread; the song's context only receives the result.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Condition.h"
#include "Thread.h"

class CVLAudioFileAnalyzer {
public:
    static constexpr int kBlockFrames = 396;
    static constexpr int kReadFrames = 23760;
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kQueueCapacity = 6;
    // The reservation taken from a header's length covers at most a day of
    // audio; a longer file grows the buffer as its data arrives.
    static constexpr double kMaximumReservedSeconds = 24.0 * 3600.0;
    // Songs this short (or shorter) are given no tempo.
    static constexpr double kMinimumTempoSeconds = 5.0;

    // What the analysis reads and writes of a song's stored values, inside
    // the song's context. A missing value reads as absent.
    struct SongValues {
        double playbackDuration = 0;
        bool hasBpm = false;
        float bpm = 0;
        bool hasBeatStart = false;
        float beatStart = 0;
        bool hasKeyIndex = false;
        int keyIndex = -1;
    };

    // One song under analysis (the import tracker is one). Status and
    // progress changes are written to the song before the call returns.
    class Tracker {
    public:
        virtual ~Tracker() = default;
        // The song's identity: trackers of the same song are the same entry.
        virtual QString objectID() const = 0;
        virtual unsigned importStatus() const = 0;
        virtual void setImportStatus(unsigned status, unsigned failedReason = 0) = 0;
        virtual void setImportProgress(float progress) = 0;
        virtual bool overwriteBpmValue() const = 0;
        virtual void setOverwriteBpmValue(bool overwrite) = 0;
        virtual QString outputPath() const = 0;   // the audio file
        virtual QString analysisPath() const = 0; // the waveform file
        virtual QString markerPath() const = 0;   // the "being written" marker
        // Failure reasons for a missing file and for a read failure (a cloud
        // item not downloaded, a protected asset, else missing / none).
        virtual unsigned missingFileFailedReason() const = 0;
        virtual unsigned readFailedReason() const = 0;
        virtual QString persistentIDText() const = 0;
        // Runs the block inside the song's context, waiting; values the block
        // changes are stored (and the context saved) when it returns true.
        virtual void withSongValues(const std::function<bool(SongValues &values)> &block) = 0;
        // Called after every status change, from whichever thread made it.
        virtual void setImportStatusObserver(std::function<void()> observer) = 0;
        virtual void appendSupportText(const QString &line) = 0;
    };
    using TrackerRef = std::shared_ptr<Tracker>;

    static CVLAudioFileAnalyzer &sharedFileAnalyzer();

    // Tests make their own; the thread starts here and ends with the object.
    CVLAudioFileAnalyzer();
    ~CVLAudioFileAnalyzer();
    CVLAudioFileAnalyzer(const CVLAudioFileAnalyzer &) = delete;
    CVLAudioFileAnalyzer &operator=(const CVLAudioFileAnalyzer &) = delete;

    bool enabled() const;
    void setEnabled(bool enabled);

    // Queues a song's tracker (the queued one when the song is there
    // already); with `overwriteBpm` the stored tempo is measured again.
    void analyze(const TrackerRef &tracker, bool overwriteBpm);
    void analyzeWithTracker(const TrackerRef &tracker);
    bool isItemQueuedForAnalysis(const QString &objectID) const;
    // The queue, front first (index 0 is the song being analysed while one is).
    std::vector<TrackerRef> analysisLifoQueue() const;
    TrackerRef currentTracker() const;
    bool analysisInProgress() const;

    // Appends the peak values of interleaved float frames to `waveform`,
    // starting at value `written`, never past the buffer's length; answers
    // the new count of values.
    static std::size_t buildWaveForm(QByteArray &waveform, std::size_t written, const float *samples, qint64 numFrames,
                                     int numChannels);
    // The most bytes of a waveform file a song of `seconds` has use for: its
    // values with a little to spare for a length the header told wrongly, or
    // a day's worth when the length is not known. A reader reads no more.
    static qint64 maximumWaveformBytesForDuration(double seconds);

    // Lines that belong to the crash reporter's log rather than the support text.
    void setCrashLog(std::function<void(const QString &)> log);

private:
    void run();
    void doAnalyzeWithTracker(std::unique_lock<pf::PIMutex> &lock, const TrackerRef &tracker, long index);
    long indexOfLocked(const QString &objectID) const;
    // One song from opening its file to its final status.
    class Analysis;
    void openFileAndAnalyze(const TrackerRef &tracker);

    mutable pf::PIMutex m_mutex; // with m_analysisCond: the queue, the flags and the current tracker
    pf::Condition m_analysisCond;
    std::deque<TrackerRef> m_queue;
    TrackerRef m_currentTracker;
    std::atomic<bool> m_enabled = false; // changed under the mutex, read without it before each read
    std::atomic<bool> m_analysisThreadStopped = false;
    bool m_analysisInProgress = false;
    std::function<void(const QString &)> m_crashLog;
    pf::Thread m_thread;
};
