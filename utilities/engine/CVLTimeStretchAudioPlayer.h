#pragma once
// The song player: opens one song file at a time, plays it time-stretched or
// transposed, and reports what is heard.
//
// One lock, audioProcessLock (priority inheritance, the render path takes it
// too), guards the status, the segment queues, the positions and the thread
// states. Operations whose names begin with "do" expect the caller to hold
// it; those ending in "AndUnlock" release it before they return. The engine's
// input side is only ever called with the lock released. Status, fade-status
// and output-playhead announcements and the status and time notifications
// happen on the main thread; the other setters announce on the caller's thread.
#include "Assert.h"
#include "AudioGraph.h"
#include "AudioProcessor.h"
#include "BlockRing.h"
#include "CVLAudioPlaybackEngineInput.h"
#include "CVLAudioPlaybackEnginePlayer.h"
#include "CVLAudioPlayerModes.h"
#include "CVLAudioSegment.h"
#include "CVLEAFRead.h"
#include "CVLExportFile.h"
#include "CVLQueue.h"
#include "Condition.h"
#include "Mutex.h"
#include "Object.h"
#include "TempoChange.h"
#include "Thread.h"

#include <QString>
#include <QUrl>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class CVLFXList;
class CVLPlaybackAudioGraph;
class QTimer;
namespace pf {
class ConverterUnit;
class Dirac;
class DiracFx;
enum class DiracEngine;
struct Notification;
} // namespace pf
class CVLAudioDevice;
class CVLKVOManager;
class EqualizerController;
class PXStereoSeparation;

enum CVLAudioPlayerStatus : int {
    CVLAudioPlayerStatusNone = 0,
    CVLAudioPlayerStatusOpening = 1,
    CVLAudioPlayerStatusOpenFailed = 2,
    CVLAudioPlayerStatusReady = 3,
    CVLAudioPlayerStatusPlaying = 4,
    CVLAudioPlayerStatusPaused = 5,
    CVLAudioPlayerStatusStopPending = 6,
    CVLAudioPlayerStatusStopReached = 7,
    CVLAudioPlayerStatusEndPending = 8,
    CVLAudioPlayerStatusEndReached = 9,
    CVLAudioPlayerStatusStopped = 10,
};

enum CVLProcessAudioThreadState : int {
    CVLProcessAudioThreadStateNil = 0,
    CVLProcessAudioThreadStateStart = 1,
    CVLProcessAudioThreadStateStop = 2,
    CVLProcessAudioThreadStateGoSleep = 3,
    CVLProcessAudioThreadStateSleeping = 4,
    CVLProcessAudioThreadStateGoProcess = 5,
    CVLProcessAudioThreadStateProcessing = 6,
    CVLProcessAudioThreadStateGoReset = 7,
    CVLProcessAudioThreadStateGoSeek = 8,
    CVLProcessAudioThreadStateGoSeekPending = 9,
    CVLProcessAudioThreadStateSeekPending = 10,
};

enum CVLAudioNotificationThreadState : int {
    CVLAudioNotificationThreadStateNone = 0,
    CVLAudioNotificationThreadStateStarting = 1,
    CVLAudioNotificationThreadStateWaitingForAudio = 2,
    CVLAudioNotificationThreadStateRunning = 3,
    CVLAudioNotificationThreadStateSleeping = 4,
    CVLAudioNotificationThreadStateStopping = 5,
    CVLAudioNotificationThreadStateEnded = 6,
};

// Flag bits of a song-ring block.
inline constexpr uint32_t kCVLRingBlockInsideDelay = 1; // the block ends inside a delay
inline constexpr uint32_t kCVLRingBlockLastBeforeStop = 2;

enum CVLFadeStatus : int { CVLFadeStatusNone = 0, CVLFadeStatusFadingOut = 1, CVLFadeStatusFadingIn = 2 };

enum CVLPlayheadAction : uint64_t {
    CVLPlayheadActionStop = 0,
    CVLPlayheadActionPlay = 1,
    CVLPlayheadActionScrubbing = 2,
    CVLPlayheadActionScrolling = 3,
    CVLPlayheadActionEndScrolling = 4,
    CVLPlayheadActionJumpPending = 5,
    CVLPlayheadActionJump = 6,
    CVLPlayheadActionTempo = 7,
};

inline const QString kCVLAudioPlayerStatusChangeNotification = QStringLiteral("CVLAudioPlayerStatusChangeNotification");
inline const QString kCVLAudioPlayerCurrentTimeChangeNotification =
    QStringLiteral("CVLAudioPlayerCurrentTimeChangeNotification");

class CVLTimeStretchAudioPlayerDelegate {
public:
    virtual ~CVLTimeStretchAudioPlayerDelegate() = default;
    virtual void cvlTimeStretchAudioPlayerSetAudioSessionActive(bool active) = 0;
    virtual void playOrStop() = 0;
    virtual void jumpBackward() = 0;
};

// The player's do-forms run with its processing lock held; each checks it where it starts.
#define CVL_ASSERT_PROCESS_LOCK_HELD()                                                                                 \
    (void)PF_ASSERT(m_audioProcessLock.isHeldByCurrentThread(), "runs only with the processing lock held")

class CVLTimeStretchAudioPlayer : public pf::Object, public CVLAudioPlaybackEnginePlayer {
    PF_KEY_TABLE

public:
    static constexpr double kFramesPerSecond = 44100.0;
    static constexpr uint32_t kMaxReadFrames = 20480; // largest read request
    static constexpr uint32_t kRingBytes = 131072;
    static constexpr int kInitialSegmentNodes = 100;
    static constexpr int64_t kScrubAudioFrames = 2205; // 0.05 s played before the next scrub jump
    static constexpr int kThreadWaitMs = 3000;         // longest wait for the processing thread

    struct ValueRange {
        double min;
        double max;
    };

    // The player's keys, each spelled once: its key table, the keys it
    // announces itself and the controller's mirror read them from here.
    struct Keys {
        static inline const QString audioQuality = QStringLiteral("audioQuality");
        static inline const QString fadeStatus = QStringLiteral("fadeStatus");
        static inline const QString playbackDelayTimeRemaining = QStringLiteral("playbackDelayTimeRemaining");
        static inline const QString mode = QStringLiteral("mode");
        static inline const QString outputPlayheadAction = QStringLiteral("outputPlayheadAction");
        static inline const QString mixerAudioFileInputGain = QStringLiteral("mixerAudioFileInputGain");
        static inline const QString mixerAudioFileInputPan = QStringLiteral("mixerAudioFileInputPan");
        static inline const QString mixerLineInputGain = QStringLiteral("mixerLineInputGain");
        static inline const QString mixerLineInputPan = QStringLiteral("mixerLineInputPan");
        static inline const QString mixerOutputGain = QStringLiteral("mixerOutputGain");
        static inline const QString outputTempoChange = QStringLiteral("outputTempoChange");
        static inline const QString outputPitchSemiTones = QStringLiteral("outputPitchSemiTones");
        static inline const QString outputFileGain = QStringLiteral("outputFileGain");
        static inline const QString outputFilePan = QStringLiteral("outputFilePan");
        // Names no property: only kept out of automatic announcement.
        static inline const QString audioFileMono = QStringLiteral("audioFileMono");
        static inline const QString audioFilePanMode = QStringLiteral("audioFilePanMode");
        static inline const QString currentFrame = QStringLiteral("currentFrame");
        static inline const QString currentTime = QStringLiteral("currentTime");
        static inline const QString deviceBufferFrames = QStringLiteral("deviceBufferFrames");
        static inline const QString duration = QStringLiteral("duration");
        static inline const QString exportPercentageDone = QStringLiteral("exportPercentageDone");
        static inline const QString exportStatus = QStringLiteral("exportStatus");
        static inline const QString fileLengthInFrames = QStringLiteral("fileLengthInFrames");
        static inline const QString isPlaying = QStringLiteral("isPlaying");
        static inline const QString lineInputPanMode = QStringLiteral("lineInputPanMode");
        static inline const QString outputDeviceLatencyFrames = QStringLiteral("outputDeviceLatencyFrames");
        static inline const QString outputPlaybackRate = QStringLiteral("outputPlaybackRate");
        static inline const QString outputPlayheadActionTime = QStringLiteral("outputPlayheadActionTime");
        static inline const QString outputTempoFactor = QStringLiteral("outputTempoFactor");
        static inline const QString pitchSemiTones = QStringLiteral("pitchSemiTones");
        static inline const QString playbackDelayIsLoopDelay = QStringLiteral("playbackDelayIsLoopDelay");
        static inline const QString playbackDelayTime = QStringLiteral("playbackDelayTime");
        static inline const QString playbackRate = QStringLiteral("playbackRate");
        static inline const QString playheadAction = QStringLiteral("playheadAction");
        static inline const QString playheadActionFrame = QStringLiteral("playheadActionFrame");
        static inline const QString playingMode = QStringLiteral("playingMode");
        static inline const QString silenceMode = QStringLiteral("silenceMode");
        static inline const QString status = QStringLiteral("status");
        static inline const QString tempoChange = QStringLiteral("tempoChange");
        static inline const QString tempoFactor = QStringLiteral("tempoFactor");
        static inline const QString userIsScrubbing = QStringLiteral("userIsScrubbing");
        static inline const QString userScrubAction = QStringLiteral("userScrubAction");
    };

    // nullptr when a buffer or ring cannot be made.
    static std::shared_ptr<CVLTimeStretchAudioPlayer> init();
    static std::shared_ptr<CVLTimeStretchAudioPlayer> initWithURL(const QUrl &url);
    CVLTimeStretchAudioPlayer();
    ~CVLTimeStretchAudioPlayer() override;

    static QString stringForPlayheadAction(uint64_t action);

    // ---- status ----
    int status() const { return m_status; }
    bool isPlaying() const { return m_isPlaying; }
    int playingMode() const override { return m_playingMode; }
    bool isReadyToPlay() const;
    // Lock held. Answers the old status; one announcement and one notification per real change.
    int doSetStatus(int status);
    int doSetStatusIfCurrentStatusIs(int status, int current);
    int setStatus(int status);
    int setStatusIfCurrentStatusIs(int status, int current);

    // ---- opening ----
    // 0, or ENODATA (no URL), ENOENT, EACCES, EINVAL (the reader cannot open it), ENOMEM.
    [[nodiscard]] int replaceCurrentItemWithURL(const QUrl &url, const QUrl &metaDataCacheFile = {});
    QUrl playerURL() const { return m_playerURL; }
    QUrl metaDataCacheURL() const { return m_metaDataCacheURL; }
    // The song-length file "meta" of a song: its length in 44.1 kHz frames as decimal digits.
    static QUrl metaDataCacheURLForSong(const QUrl &url);
    void closeAudioFileRef();
    void setupFileLengthInFrames();
    void setFileLengthInFrames(int64_t frames);
    int64_t fileLengthInFrames() const { return m_fileLengthInFrames; }
    void setDuration(double seconds);
    double duration() const { return m_duration; }
    double framesPerSecond() const override { return m_framesPerSecond; }

    // ---- play, pause, stop, fades ----
    void play();
    void pause();
    void stop();
    void engineAbortLoopOnceEnd() override;
    void fadeIn(double seconds);
    void fadeOut(double seconds);
    void setFadeStatus(int fadeStatus);
    // Lock held; released on return.
    void doSetFadeStatusAndUnlock(int fadeStatus);
    int fadeStatus() const { return m_fadeStatus; }
    float fadeVolume() const { return m_fadeVolume; }
    void setFadeVolume(float volume);
    float fadeVolumeStart() const { return m_fadeVolumeStart; }
    int64_t fadeFrames() const { return m_fadeFrames; }
    int64_t fadeFramesRemaining() const { return m_fadeFramesRemaining; }
    // Lock held. Answers true when it released the lock (a running fade was cleared).
    bool doPauseToStatusAndUnlock(int status, bool waitForNotificationThread);
    void pauseStopToStatus(int status);

    // ---- quality and ranges ----
    void setAudioQuality(CVLAudioQuality quality);
    [[nodiscard]] CVLAudioQuality audioQuality() const { return m_audioQuality; }
    ValueRange tempoChangeRange() const { return m_tempoChangeRange; }
    ValueRange pitchSemiTonesRange() const { return m_pitchSemiTonesRange; }
    static ValueRange tempoChangeRangeForQuality(CVLAudioQuality quality);
    // `change` (percent) brought into `range`.
    [[nodiscard]] static pf::TempoChange tempoInRange(float change, const ValueRange &range);
    static ValueRange pitchSemiTonesRangeForQuality(CVLAudioQuality quality);

    // ---- position ----
    int64_t currentFrame() const override { return m_currentFrame; }
    double currentTime() const { return m_currentTime; }
    // The only writer of the heard position: clamped to 0..length.
    void setCurrentFrameAndNotify(int64_t frame, bool notify, bool fromPlayer);
    void postCurrentFrameNotificationFromPlayer(bool fromPlayer);
    double previousStartTime() const { return m_previousStartTime; }
    // Where playback restarts from when the repeat point is on (main thread).
    void setPreviousStartTime(double seconds) { m_previousStartTime = seconds; }

    // ---- tempo, pitch, seek and scrub requests ----
    // A tempo or pitch a client asks for, with when its output value is
    // published: at once, or once the changed audio is heard.
    struct ParamRequest {
        float value;
        bool whenHeard;
    };
    void requestTempoChange(ParamRequest request);
    void requestPitchSemiTones(ParamRequest request);
    void setTempoChange(float change);
    void setTempoChangeAsync(float change);
    void setTempoChange(float change, bool forceNoLocks, bool async);
    void setPlaybackRate(float rate);
    void setPlaybackRateAsync(float rate);
    void setPitchSemiTones(float semitones);
    void setPitchSemiTonesAsync(float semitones);
    void setPitchSemiTones(float semitones, bool forceNoLocks, bool async);
    // Lock held: the output values become the requested ones.
    void synchronizeOutputPlaybackParams();
    void doSetTempoChange(float change);
    void doSetPitchSemiTones(float semitones);
    // Announce the factor and the rate of the tempo in force (no lock needed).
    void announceTempoFactor(float factor);
    void announcePlaybackRate(float rate);
    void setCurrentTime(double seconds);
    void setCurrentFrame(int64_t frame);
    void setCurrentTimeAndStopScrubbing(double seconds);
    // Lock held on entry, released inside. Answers the engine's next input action frame.
    int64_t doSeekToFrameAndUnlock(int64_t frame, bool userInitiated, bool forcePosition, bool processorSeek);
    void doAddSeekSegmentToFrame(int64_t frame, int64_t fromFrame, bool forcePosition);
    void engineSeekToFrame(int64_t frame) override;
    void setUserScrubAction(uint64_t action);
    void setUserScrubAction(uint64_t action, bool seek);
    // Both expect the lock held (they release it around their announcements).
    void setPlayheadAction(uint64_t action);
    void setPlayheadAction(uint64_t action, int64_t frame);
    void setPlayheadActionFrame(int64_t frame);
    void setOutputPlayheadAction(uint64_t action, int64_t frame);

    float tempoChange() const { return m_tempoChange; }
    float tempoFactor() const { return m_tempoFactor; }
    float playbackRate() const { return m_playbackRate; }
    float pitchSemiTones() const { return m_pitchSemiTones; }
    float outputTempoChange() const { return m_outputTempoChange; }
    void setOutputTempoChange(float v) { changeValue(u"outputTempoChange", m_outputTempoChange, v); }
    float outputTempoFactor() const { return m_outputTempoFactor; }
    void setOutputTempoFactor(float v) { changeValue(u"outputTempoFactor", m_outputTempoFactor, v); }
    float outputPlaybackRate() const { return m_outputPlaybackRate; }
    void setOutputPlaybackRate(float v) { changeValue(u"outputPlaybackRate", m_outputPlaybackRate, v); }
    float outputPitchSemiTones() const { return m_outputPitchSemiTones; }
    void setOutputPitchSemiTones(float v) { changeValue(u"outputPitchSemiTones", m_outputPitchSemiTones, v); }
    float finalOutputTempoFactor() const { return m_finalOutputTempoFactor; }
    float diracFxTimeFactor() const { return m_diracFxTimeFactor; }
    float diracFxPitchFactor() const { return m_diracFxPitchFactor; }
    float diracTimeFactorRequired() const { return m_diracTimeFactorRequired; }
    float diracPitchFactorRequired() const { return m_diracPitchFactorRequired; }
    uint64_t segueChangedParamFlags() const { return m_segueChangedParamFlags; }
    void setSegueChangedParamFlags(uint64_t flags) { m_segueChangedParamFlags = flags; }
    uint64_t userScrubAction() const { return m_userScrubAction; }
    bool userIsScrubbing() const { return m_userIsScrubbing; }
    bool firstTimeChangeAfterScrubbing() const { return m_firstTimeChangeAfterScrubbing; }
    int64_t userDesiredScrubFrame() const { return m_userDesiredScrubFrame; }
    int64_t scrubbDesiredFrame() const { return m_scrubbDesiredFrame; }
    int64_t scrubbAudioDataThrough() const { return m_scrubbAudioDataThrough; }
    void setScrubbAudioDataThrough(int64_t frames) { m_scrubbAudioDataThrough = frames; }
    uint64_t playheadAction() const { return m_playheadAction; }
    int64_t playheadActionFrame() const { return m_playheadActionFrame; }
    uint64_t outputPlayheadAction() const { return m_outputPlayheadAction; }
    double outputPlayheadActionTime() const { return m_outputPlayheadActionTime; }
    void setOutputPlayheadActionTime(double t)
    {
        changeValue(u"outputPlayheadActionTime", m_outputPlayheadActionTime, t);
    }
    bool playbackProcessSeekForced() const { return m_playbackProcessSeekForced; }

    // ---- the segment pipeline ----
    std::shared_ptr<CVLAudioSegmentNode> getPlaybackSegmentNode();
    void putPlaybackSegmentNode(const std::shared_ptr<CVLAudioSegmentNode> &node);
    // Lock held.
    void playbackSegmentsPushNode(const std::shared_ptr<CVLAudioSegmentNode> &node);
    void engineInsertDelay(double seconds, bool forLoop) override;
    void engineInsertStop() override;
    void engineInsertLoopOnceEnd() override;
    void engineInsertEndOfFile() override;
    void engineInsertOutputAction(uint64_t action) override;
    // The read side: plans and reads `frames` (at most kMaxReadFrames) song
    // frames into the two channels; answers the frames of song audio delivered,
    // the rest is silence.
    int64_t fillAudioBufferAndHandleActionsForFrames(uint32_t frames, float *const *buffers);
    void executeProcessingAudioSegmentsToFrame(int64_t frame);
    void seekFileToFrame(int64_t frame);
    int64_t playbackProcessFileFrame() const override { return m_playbackProcessFileFrame; }
    int64_t playbackProcessMonoFrame() const { return m_playbackProcessMonoFrame; }
    int64_t bufferingProcessMonoFrame() const { return m_bufferingProcessMonoFrame; }
    bool playbackProcessContainsStop() const { return m_playbackProcessContainsStop; }
    const std::shared_ptr<CVLQueue> &playbackSegmentsFreeList() const { return m_playbackSegmentsFreeList; }
    const std::shared_ptr<CVLQueue> &playbackSegmentsToProcess() const { return m_playbackSegmentsToProcess; }
    const std::shared_ptr<CVLQueue> &playbackFileReadSegments() const { return m_playbackFileReadSegments; }
    const std::shared_ptr<CVLQueue> &playbackProcessingSegments() const { return m_playbackProcessingSegments; }
    const std::shared_ptr<CVLQueue> &playbackBufferingSegments() const { return m_playbackBufferingSegments; }
    const std::shared_ptr<CVLQueue> &playbackOutputSegments() const { return m_playbackOutputSegments; }
    const std::shared_ptr<CVLQueue> &playbackCallbackSegments() const { return m_playbackCallbackSegments; }

    // ---- the output side: "Audio Notifications" and "Equalizer Changes" ----
    // (CVLTimeStretchAudioPlayer_Notifications.cpp) The notification thread
    // follows what is heard: the frame leaving the mixer minus the output
    // latency, matched against the output segments. It publishes the position
    // on a 0.1 s grid of the monotonic clock, and delays, output parameter
    // values, engine output actions and heard stops through the main queue.
    static constexpr int64_t kNotificationTickNs = 100'000'000;
    static constexpr int kNotificationRenderWaitMs = 500; // no render for this long: the playhead stops
    static constexpr int64_t kEqualizerGatherNs = 200'000'000;
    int audioNotificationThreadState() const { return m_audioNotificationThreadState; }
    // Lock held: stores the state and wakes the waiters.
    void setAudioNotificationThreadState(int state);
    void audioNotificationThreadStop();
    // Lock held: waits (at most 3000 ms) until the thread sleeps while the player does not play.
    void doAudioNotificationThreadSleeping();
    // Lock held: what the render side reports after each buffer; wakes the thread when it moved.
    void doSetFinalOutput(int64_t monoFrame, int playerStatus);
    int64_t audioNotificationMonoFrame() const { return m_audioNotificationMonoFrame; }
    int64_t outputDeviceLatencyFrames() const { return m_outputDeviceLatencyFrames; }
    // Negative values count as 0.
    void setOutputDeviceLatencyFrames(int64_t frames);
    void postDelayTime(double delay, double remaining, bool isLoopDelay);
    double playbackDelayTime() const { return m_playbackDelayTime; }
    double playbackDelayTimeRemaining() const { return m_playbackDelayTimeRemaining; }
    bool playbackDelayIsLoopDelay() const { return m_playbackDelayIsLoopDelay; }
    // Band changes gathered for up to 0.2 s and applied to the N-band units
    // (through each controller's unit); a whole-list change holds them back
    // until its did-change. The thread runs while the graph uses those units.
    void equalizerWillChangeNotification(const pf::Notification &notification);
    void equalizerDidChangeNotification(const pf::Notification &notification);
    void equalizerChangeThreadStart();
    void equalizerChangeThreadStop();
    bool equalizerChangeThreadRunning() const;
    // How many times gathered changes were carried to the units (tests watch it).
    uint64_t equalizerChangesApplied() const { return m_equalizerChangesApplied; }
    void equalizerUpdateMediaEQ();
    void equalizerUpdateInputEQ();
    void equalizerResetMediaEQ();
    void equalizerResetInputEQ();

    // ---- devices and buffer sizes (CVLTimeStretchAudioPlayer_Devices.cpp) ----
    // The player follows each device's buffer size, and restarts its graphs
    // when a device changes its format or reports that it changed. The
    // platform applies a new buffer size at the next stream start: a running
    // graph given another size restarts, and the devices read back the size
    // in force. None: the system's default device.
    const std::shared_ptr<CVLAudioDevice> &inputDevice() const { return m_inputDevice; }
    const std::shared_ptr<CVLAudioDevice> &outputDevice() const { return m_outputDevice; }
    void setInputDevice(const std::shared_ptr<CVLAudioDevice> &device);
    void setOutputDevice(const std::shared_ptr<CVLAudioDevice> &device);
    // What is heard lags the mixer by the open stream's output delay (and its
    // buffer when that delay leaves it out); 0 for the null device.
    void updateOutputDeviceLatency();
    void deviceBufferSizeChanged(const std::shared_ptr<CVLAudioDevice> &device);
    uint32_t deviceBufferFramesClamp(uint32_t frames) const;
    void setDeviceBufferFrames(uint32_t frames);
    uint32_t deviceBufferFramesForMode(CVLPlayerMode mode) const;
    void setDeviceBufferFramesForMode(uint32_t frames, CVLPlayerMode mode);
    void setupDeviceBufferFramesForCurrentMode();

    // ---- the song's render side (CVLTimeStretchAudioPlayer_Render.cpp) ----
    // Plain functions the graph calls on the audio thread, the player as
    // reference: no allocation, no log, no wait but audioProcessLock around
    // the ring read and the segments due. Failures give silence.
    static pf::AudioStatus outputRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                pf::AudioBufferList *data);
    static pf::AudioStatus mixerRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                               const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                               pf::AudioBufferList *data);
    static pf::AudioStatus mediaConverterRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                        const pf::AudioTimeStamp *timeStamp, uint32_t bus,
                                                        uint32_t frames, pf::AudioBufferList *data);
    // The render side's steps under the process lock (its own thread only).
    std::unique_lock<pf::PIMutex> renderSideLock();
    void doApplyCallbackSegmentsTo(int64_t mono);
    void doFollowScrubSilence(int64_t desired, int64_t mono);
    static pf::AudioStatus mediaMixerRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                    const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                    pf::AudioBufferList *data);
    static pf::AudioStatus mixerInputRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                    const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                    pf::AudioBufferList *data);
    // Gives the mixer `gain` (-96 dB and below as 0) when it differs from
    // `cached`; answers the new cache, infinity when it could not be set.
    static float setMixerGainIfChanged(pf::AudioUnit *unit, pf::AudioScope scope, uint32_t element, float cached,
                                       float gain);
    bool outputClipEnabled() const { return m_outputClipEnabled; }
    void setOutputClipEnabled(bool enabled) { m_outputClipEnabled = enabled; }
    bool scrubbSilence() const { return m_scrubbSilence; }
    // Called on the audio thread with each output buffer as it leaves for the
    // device (level meters, tests, the developer's listening tool); a plain
    // function, so the same rules as for the render side apply to it.
    using OutputTap = void (*)(void *reference, const pf::AudioBufferList *data, uint32_t frames);
    void setOutputTap(OutputTap tap, void *reference);
    // Buffers the song mixer found the ring short for while playing.
    uint64_t circularBufferEmptyCount() const { return m_circularBufferEmptyCount; }
    uint64_t callbackLockWaits() const { return m_callbackLockWaits; }
    int64_t callbackLockLongestWaitNs() const { return m_callbackLockLongestWaitNs; }

    // ---- the processing thread "Process Audio" ----
    // Requests: the do-forms expect the lock held; the plain forms take it.
    static QString stringFromProcessAudioThreadState(int state);
    int processAudioThreadState() const { return m_processAudioThreadState; }
    // Lock held: stores the state and wakes every waiter when it changes.
    void setProcessAudioThreadState(int state);
    // Up to three attempts; false when the thread could not be started.
    [[nodiscard]] bool doProcessAudioThreadStart();
    [[nodiscard]] bool processAudioThreadStart();
    void doProcessAudioThreadStop();
    void processAudioThreadStop();
    void doProcessAudioThreadSleep();
    void processAudioThreadSleep();
    void doProcessAudioThreadProcess();
    void processAudioThreadProcess();
    void doProcessAudioThreadSeek();
    void processAudioThreadSeek();
    void doProcessAudioThreadSeekPending();
    // Lock held: wait at most kThreadWaitMs; a time-out forces GoReset.
    void doProcessAudioThreadWaitForStateChange();
    void doProcessAudioThreadWaitForState(int state);
    bool processAudioThreadRunning() const { return m_processThread.joinable(); }
    // Makes the quality-0 instance at the thread's start; replaceable so that a
    // failure to make one can be reproduced.
    using DiracFxFactory = std::function<std::unique_ptr<pf::DiracFx>()>;
    void setDiracFxFactory(DiracFxFactory factory);
    // The engine of the quality-1 instance "Process Audio" uses now: the full
    // window while exporting, the short one for playing.
    pf::DiracEngine processAudioPullEngine() const { return pf::DiracEngine(m_processAudioPullEngine.load()); }

    // ---- what the render side tells the thread and the thread tells it ----
    int64_t playbackCallbackBufferSize() const { return m_playbackCallbackBufferSize; }
    void setPlaybackCallbackBufferSize(int64_t frames) { m_playbackCallbackBufferSize = frames; }
    int64_t playbackCallbackBufferOffset() const { return m_playbackCallbackBufferOffset; }
    void setPlaybackCallbackBufferOffset(int64_t frames) { m_playbackCallbackBufferOffset = frames; }
    int64_t playbackCallbackMonoFrame() const { return m_playbackCallbackMonoFrame; }
    int64_t finalOutputMonoFrame() const { return m_finalOutputMonoFrame; }
    int finalOutputPlayerStatus() const { return m_finalOutputPlayerStatus; }
    int64_t audioNotificationSeekFrame() const { return m_audioNotificationSeekFrame; }
    bool circularBufferWasEmpty() const { return m_circularBufferWasEmpty; }
    float diracTimeFactor() const { return m_diracTimeFactor; }
    float diracPitchFactor() const { return m_diracPitchFactor; }
    [[nodiscard]] bool audioNotificationThreadStart();

    // ---- modes and graphs ----
    // Graph changes (opening, aligning, starting, stopping, restarting) are
    // serialised by one recursive lock, so these may call one another; the
    // render callbacks never take it. Modes: 0 playback, 3 live input mixed
    // with the song, 4 export; a request for 1 or 2 becomes 0 or 3, and 5
    // (playback with the input device's buffer size kept in step) is never
    // requested by the program.
    [[nodiscard]] CVLPlayerMode mode() const { return m_mode; }
    // Restarts the graphs where the new mode needs other graphs or buses.
    void setMode(CVLPlayerMode mode);
    // Keeps the playback graph running in modes 0 and 5 while the song is not
    // playing (the song's bus is then silent).
    bool silenceMode() const { return m_silenceMode; }
    void setSilenceMode(bool silenceMode);
    // Starts what the mode needs (playback and input graphs, or the export
    // graph), aligned; a failed start is tried once more with graphs built
    // anew. False when both attempts fail.
    [[nodiscard]] bool startAuGraph();
    void stopAuGraph();
    void stopAudioUnitGraph(pf::AudioGraph *graph, const QString &name);
    [[nodiscard]] bool startOrStopAuGraphForMode();
    [[nodiscard]] bool startAuGraphForModeWasPlaying(bool wasPlaying);
    void stopAuGraphForMode();
    // Stops the graphs, closes them (both with `close`, else the export graph
    // outside mode 4), runs the block and starts again as the mode needs; a
    // player that was playing and cannot start again is stopped.
    [[nodiscard]] bool restartAndCloseGraph(bool close, const std::function<void()> &block);
    [[nodiscard]] bool restartAudioUnitGraphWithBlock(const std::function<void()> &block);
    // Rebuilds the graphs (picking up changed audio-unit effects and equalizer units).
    void reset();
    // Stops and starts the graphs as they are.
    void restart();
    void changeAudioSessionForMode();
    // The playback graph (mode 0 layout) with the live-input graph; the export graph (mode 4 layout).
    [[nodiscard]] bool openPlaybackGraph();
    void closePlaybackGraph();
    [[nodiscard]] bool openExportAudioGraph();
    void closeExportAudioGraph();
    [[nodiscard]] bool reopenGraphForMode(CVLPlayerMode mode);
    // Puts the current graph (and in modes 2 and 3 the live input and its
    // converter) into the state the mode needs; false when the mode's graph
    // is not the current one.
    [[nodiscard]] bool alignAudioGraphWithMode();
    CVLPlaybackAudioGraph *playbackAudioGraph() const { return m_playbackAudioGraph.get(); }
    CVLPlaybackAudioGraph *exportAudioGraph() const { return m_exportAudioGraph.get(); }
    CVLPlaybackAudioGraph *currentAudioGraph() const { return m_currentAudioGraph; }
    pf::AudioGraph *inputGraph() const { return m_inputGraph.get(); }
    pf::AudioUnit *inputUnit() const { return m_inputUnit; }
    // Present while the input device runs at another rate than the player.
    pf::ConverterUnit *inputAudioConverter() const { return m_inputAudioConverter.get(); }
    const pf::StreamDescription &inputAudioBufferFormat() const { return m_inputAudioBufferFormat; }
    double inputConversionRatio() const { return m_inputConversionRatio; }
    int audioGraphStartBuffersPassed() const { return m_audioGraphStartBuffersPassed; }
    int audioGraphStartBufferSkipCount() const { return m_audioGraphStartBufferSkipCount; }
    // Makes the units of every graph opened from now on (the system's when unset).
    void setAudioUnitMaker(pf::AudioGraph::UnitMaker maker);
    // Latency choices 0..4 and the device buffer frames they stand for.
    static uint32_t framesForLatency(int choice);
    static int latencyForFrames(uint32_t frames);
    // The live input's device buffer size, which bounds the input's backlog.
    uint32_t deviceBufferFrames() const { return m_deviceBufferFrames; }

    // ---- effect-chain changes ----
    // The first change of a burst applies at once, the rest together when a
    // 0.5 s timer on the main thread fires; a change that adds or removes an
    // audio-unit effect rebuilds the graphs, any other restarts them.
    static constexpr int kEffectsChangeDebounceMs = 500;
    void effectListChanged(const std::shared_ptr<CVLFXList> &list, const QVariantMap &change);
    void effectsChangeTimerExpired(QTimer *timer);
    bool effectsChangeTimerRunning() const { return m_effectsChangeTimer != nullptr; }
    bool equalizerUseNBandEQAudioUnit() const;
    void setEqualizerUseNBandEQAudioUnit(bool use);

    // ---- song gain, pan and pan mode ----
    // Asynchronous changes while playing travel as a processing-position
    // segment and an output-position segment (the render side applies the
    // latter when its ring position is heard); all others apply at once.
    float mixerAudioFileInputGain() const { return m_mixerAudioFileInputGain; }
    void setMixerAudioFileInputGain(float gain);
    void setMixerAudioFileInputGainAsync(float gain);
    void setMixerAudioFileInputGain(float gain, bool forceNoLocks, bool async);
    float mixerAudioFileInputPan() const { return m_mixerAudioFileInputPan; }
    void setMixerAudioFileInputPan(float pan);
    void setMixerAudioFileInputPanAsync(float pan);
    void setMixerAudioFileInputPan(float pan, bool forceNoLocks, bool async);
    int audioFilePanMode() const { return m_audioFilePanMode; }
    void setAudioFilePanMode(int panMode);
    // The live input's gain, pan and pan mode and the master gain: the render
    // side reads them at its next buffer.
    float mixerLineInputGain() const { return m_mixerLineInputGain; }
    void setMixerLineInputGain(float gain);
    float mixerLineInputPan() const { return m_mixerLineInputPan; }
    void setMixerLineInputPan(float pan);
    int lineInputPanMode() const { return m_lineInputPanMode; }
    void setLineInputPanMode(int panMode);
    float mixerOutputGain() const { return m_mixerOutputGain; }
    void setMixerOutputGain(float gain);
    // What the song mixer is given now (the render side reads these).
    float mixerCurrentMediaGain() const { return m_mixerCurrentMediaGain; }
    float mixerCurrentMediaPan() const { return m_mixerCurrentMediaPan; }
    float outputFileGain() const { return m_outputFileGain; }
    void setOutputFileGain(float v) { changeValue(u"outputFileGain", m_outputFileGain, v); }
    float outputFilePan() const { return m_outputFilePan; }
    void setOutputFilePan(float v) { changeValue(u"outputFilePan", m_outputFilePan, v); }

    // ---- the live input's render side (plain functions; the reference is the player) ----
    // The input device's callback: captured audio, at the device's rate, into the input ring.
    static pf::AudioStatus inputUnitInputCallback(void *reference, pf::AudioRenderFlags *flags,
                                                  const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                  pf::AudioBufferList *data);
    // The input mixer's bus: the input ring at the player's rate (through the converter when the
    // device's rate differs), then the input effects. -2 while not enough input is there.
    static pf::AudioStatus inputMixerRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                    const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                    pf::AudioBufferList *data);
    // The converter's source: the input ring at the device's rate.
    static pf::AudioStatus inputConverterInputProc(void *reference, pf::AudioRenderFlags *flags,
                                                   const pf::AudioTimeStamp *timeStamp, uint32_t bus, uint32_t frames,
                                                   pf::AudioBufferList *data);
    // Frames of the ring up to `frames`; on every 41st call (counted down in `checkBuffers`) a
    // backlog of more than one device buffer plus a threshold is dropped down to that buffer.
    static uint32_t inputRingFramesAvailable(pf::BlockRing &ring, uint32_t frames, uint32_t deviceBufferFrames,
                                             int &checkBuffers, double ratio);

    // ---- offline export (CVLTimeStretchAudioPlayer_Export.cpp) ----
    // The song as it is heard, written into a working file instead of played:
    // rendered through the export graph (mode 4), converted from the song
    // file, or copied. Statuses and process bits are CVLExportStatus and
    // CVLExportProcess. The client sets the fields, then exportInit,
    // exportStart; at a final status it takes the file and calls
    // exportCleanup, which a new export needs first. The work runs on a
    // background queue; status and progress are announced, and the status
    // notification posted, on the thread that changed them.
    int exportStatus() const { return m_exportStatus; }
    int exportPercentageDone() const { return m_exportPercentageDone; }
    QUrl exportFileURL() const;
    double exportStartTime() const { return m_exportStartTime; }
    void setExportStartTime(double seconds) { m_exportStartTime = seconds; }
    double exportEndTime() const { return m_exportEndTime; }
    void setExportEndTime(double seconds) { m_exportEndTime = seconds; }
    // 0 M4A (AAC), 1 AIFF, 2 WAV.
    quint64 exportFileFormat() const { return m_exportFileFormat; }
    void setExportFileFormat(quint64 format) { m_exportFileFormat = format; }
    // Index of the AAC bit rate (exportBitRateForIndex).
    quint64 exportBitRate() const { return m_exportBitRate; }
    void setExportBitRate(quint64 index) { m_exportBitRate = index; }
    bool exportLoop() const { return m_exportLoop; }
    void setExportLoop(bool loop) { m_exportLoop = loop; }
    // The song's own audio, without tempo, pitch or any effect.
    bool exportBypassProcessing() const { return m_exportBypassProcessing; }
    void setExportBypassProcessing(bool bypass) { m_exportBypassProcessing = bypass; }
    // Skip marks cut the range: only a render leaves their stretches out.
    bool exportFileSkipParts() const { return m_exportFileSkipParts; }
    CVLPlayerMode exportPreviousMode() const { return m_exportPreviousMode; }
    int64_t exportPreinitFrame() const { return m_exportPreinitFrame; }
    // What the present settings ask of an export (CVLExportProcess bits).
    quint32 exportProcesses();
    void exportInit();
    void exportStart();
    void exportCancel();
    void exportCleanup();
    void exportFileSent();
    // Why the export failed (status 5), in words for the user: the error of
    // the step that failed; empty when no cause is known. Kept until
    // exportCleanup, so that whoever presents the failure can say it.
    QString exportFailureReason() const;
    // The render loop: pulls the export graph while the processing thread fills the ring.
    void doExport();
    struct ExportRender;
    enum class ExportStep { Write, RenderOnly, Wait, Done };
    // Answers whether the render goes on once the processing thread plays;
    // when it does not, `failure` says why (empty when it was cancelled).
    bool waitForExportPlaying(QString *failure);
    // The export graph's output in the writer's format and the working file's writer.
    bool openExportRender(ExportRender &render, QString *failure);
    // Finishes or drops the working file (a failure to finish goes into
    // `failure`) and lets go of the work lock.
    void finishExportRender(ExportRender &render, std::unique_lock<std::mutex> &work, QString &failure);
    // Completed when `failure` is empty, else failed with it.
    void announceExportEnd(const QString &failure);
    // What the next step does, and its size, from what the ring holds.
    ExportStep nextExportStep(ExportRender &render);
    // The ring is empty: the stereo separation's tail, then the end is heard.
    ExportStep nextExportTailStep(ExportRender &render, bool playing);
    // Renders one step and writes it unless `write` is false; false on an error, with its reason.
    bool renderExportStep(ExportRender &render, bool write, QString *failure);
    void exportConvertToM4A();
    void exportCopyOriginalFile();
    // Waits, under the processing lock, until the ring holds the first
    // buffers a device start will ask for (at most kRingPrefillWaitMs).
    void doWaitForRingPrefill();
    // Whether the processing thread copies the song through without the kit
    // (an export at the song's own tempo and pitch); under the processing lock.
    bool doExportPassesSongThrough() const;
    static constexpr int kRingPrefillWaitMs = 500;
    // What a device start takes at once while only the song plays (its safe
    // buffer), within what the ring holds.
    static constexpr int64_t kPrefillDeviceFrames = 11025;
    void exportCompleted();
    // Whether an export is copying, converting or rendering.
    bool exportIsWorking() const;
    // Logs "Export failed: <reason>" when it ends a running export; the first
    // cause is kept (see exportFailureReason).
    void exportFailed(const QString &reason = {});
    // Completed or failed: the render is stopped first; nothing outside 2, 3 and 4.
    void endExportWork(int status, const QString &reason = {});
    // Why the song file gave fewer frames than its length promised, or empty;
    // kept by the read side from the export's start.
    QString exportReadFailure() const;
    void noteExportReadFailure(int64_t frame, bool readError);
    void setExportStatus(int status);
    void setExportPercentageDone(int percentage);
    // Stores the mapped value; answers whether it changed.
    bool changeExportPercentageDone(int percentage);
    // Frames the export graph's units hold back, left out at the start of a render.
    int64_t exportGraphLatencyFrames() const;

    // ---- neighbours ----
    void setEngine(const std::shared_ptr<CVLAudioPlaybackEngineInput> &engine);
    std::shared_ptr<CVLAudioPlaybackEngineInput> engine() const;
    void setDelegate(const std::weak_ptr<CVLTimeStretchAudioPlayerDelegate> &delegate) { m_delegate = delegate; }
    // The song's and the line input's equalizers, handed over by the playback
    // controller. Each gets the graph's N-band unit for its path (none when
    // the bands run in process); a running graph is restarted around the
    // hand-over, since the render side reads the controllers without a lock.
    void setEqualizerControllerForMediaEQ(const std::shared_ptr<EqualizerController> &c);
    const std::shared_ptr<EqualizerController> &equalizerControllerForMediaEQ() const
    {
        return m_equalizerControllerForMediaEQ;
    }
    void setEqualizerControllerForInputEQ(const std::shared_ptr<EqualizerController> &c);
    const std::shared_ptr<EqualizerController> &equalizerControllerForInputEQ() const
    {
        return m_equalizerControllerForInputEQ;
    }
    const std::shared_ptr<CVLFXList> &inputEffects() const { return m_inputEffects; }
    const std::shared_ptr<CVLFXList> &mediaEffects() const { return m_mediaEffects; }
    std::shared_ptr<PXStereoSeparation> stereoSeparationEffect();
    // Another effect in its place; set while the graph is stopped.
    void setStereoSeparationEffect(const std::shared_ptr<PXStereoSeparation> &effect)
    {
        m_stereoSeparationEffect = effect;
    }
    void resetStereoSeparationEffect();
    CVLEAFRead *fileReader() const { return m_fileReader.get(); }
    AudioProcessor *musicEffectsState() const { return m_musicEffectsState; }
    AudioProcessor *inputEffectsState() const { return m_inputEffectsState; }
    pf::BlockRing *circularAudioBuffer() const { return m_circularAudioBuffer.get(); }
    pf::BlockRing *inputAudioBuffer() const { return m_inputAudioBuffer.get(); }
    const pf::StreamDescription &circularAudioBufferFormat() const { return m_circularAudioBufferFormat; }
    double audioSessionSampleRate() const { return kFramesPerSecond; }
    // Device buffer frames for modes 0 to 5 (0: deviceBufferFrames applies).
    const std::array<uint32_t, 6> &deviceBufferFramesPerMode() const { return m_deviceBufferFramesPerMode; }
    const std::shared_ptr<CVLKVOManager> &kvoManager() const { return m_kvoManager; }
    static void resetAudioBufferListSizes(pf::AudioBufferList *list, uint32_t frames);

    pf::PIMutex &audioProcessLock() { return m_audioProcessLock; }
    pf::Condition &audioProcessCond() { return m_audioProcessCond; }
    pf::Condition &audioNotificationsCond() { return m_audioNotificationsCond; }

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    bool setup(const QUrl &url);
    // The graph steps. Each expects m_graphChangesLock held.
    std::unique_ptr<CVLPlaybackAudioGraph> makeGraph(const QString &name);
    [[nodiscard]] bool openInputGraph();
    void closeInputGraph();
    // Device format, client format and converter of the live input; false on a failure.
    [[nodiscard]] bool alignLiveInput();
    // One start of what the mode wants; the status of the first start that failed.
    pf::AudioStatus startGraphsForMode(bool wantPlayback, bool wantInput, bool wantExport);
    // Closes and reopens every graph the mode needs, aligned; false when that fails.
    [[nodiscard]] bool rebuildGraphs(bool wantExport);
    void setAudioSessionActive(bool active);
    // While a running graph runs the bands in process, the audio thread walks
    // the controllers' band tables: removed bands wait for its next pass.
    void setEqualizersActive(bool active);
    bool processingGraphRuns() const;
    void handOverEqualizerController(std::shared_ptr<EqualizerController> &field,
                                     const std::shared_ptr<EqualizerController> &controller, bool media);
    // Main thread: the first change of a burst applies now and starts the timer, later ones wait for it.
    void noteEffectsChange(bool touchesGraph);
    // The song gain (param 2) or pan (param 3): both setters' shared steps.
    void setSongMixParam(int param, float value, bool forceNoLocks, bool async);
    void announceOnMainThread(std::function<void(CVLTimeStretchAudioPlayer &)> block);
    void writeMetaFile();
    void doAddFileSegment(int64_t frames);
    // Takes the lock; ignored while the user scrubs.
    void engineInsert(const std::function<void(CVLAudioSegment &)> &setup);
    // Lock taken unless forceNoLocks: a processing-position parameter segment.
    void pushProcessingParam(int param, float value, bool async, bool forceNoLocks);
    void changeFileLength(int64_t frames, double seconds);
    void doRecycleQueue(const std::shared_ptr<CVLQueue> &queue);
    // The read side's steps. Planning turns engine decisions into segments up
    // to `frames` song frames ahead; it runs with the lock held and lets it go
    // around every call into the engine and for a scrub's seek.
    void planReadSegments(std::unique_lock<pf::PIMutex> &lock,
                          const std::shared_ptr<CVLAudioPlaybackEngineInput> &engine, int64_t actionFrame,
                          int64_t frames);
    // Lock held: hands each planned segment to the queues that wait for it;
    // segments without a song position continue from `filePosition`.
    void dispatchPlannedSegments(int64_t filePosition);
    // Lock released: reads the song frames the planned file segments ask for,
    // at most `frames`, into the clip scratch; answers the frames read.
    int64_t readPlannedFileSegments(int64_t frames);
    void clipReadFramesIntoBuffers(int64_t delivered, uint32_t frames, float *const *buffers);

    struct ProcessAudioLoop;
    void processAudioThreadMainLoop();
    // Logs the line and leaves the thread's state at nil; takes the lock.
    void failProcessAudioThread(const QString &line);
    // Scratch buffers, the kit and its effects instance; false (already
    // failed) when one cannot be made.
    bool setUpProcessAudioLoop(ProcessAudioLoop &loop);
    // A kit for the loop's window that reads through the read side and, at
    // quality 1, takes parameter changes at its processing position.
    std::unique_ptr<pf::Dirac> makeProcessAudioDirac(ProcessAudioLoop &loop);
    // Lock held: puts the pull instance of the mode's window in use (an
    // export's full one, else the playing one); false when it cannot be made.
    bool doUseDiracForMode(ProcessAudioLoop &loop);
    // Lock held on entry and on return (released while it waits): one step of
    // the thread for `state`; false when the kit could not be made again.
    bool doProcessAudioThreadStateStep(ProcessAudioLoop &loop, int state);
    void doProcessAudioFullReset(ProcessAudioLoop &loop);
    // Lock held on entry and on return (released for a moment when a fade is cleared).
    void doProcessAudioSeekReset(ProcessAudioLoop &loop);
    // Lock held on entry and on return; answers whether a block is ready to fill.
    bool doPrepareBlock(ProcessAudioLoop &loop);
    void doCommitBlock(ProcessAudioLoop &loop);
    void processAudioFillStep(ProcessAudioLoop &loop);
    void processAudioKitCall(ProcessAudioLoop &loop);
    void processAudioDispatch(ProcessAudioLoop &loop);
    void resetDiracProperties(ProcessAudioLoop &loop);

    pf::PIMutex m_audioProcessLock;
    pf::Condition m_audioProcessCond;
    pf::Condition m_audioNotificationsCond;
    std::recursive_mutex m_graphChangesLock; // "com.corvellasoft.CVLTimeStretchAudioPlayer.graphChanges"
    std::chrono::steady_clock::time_point m_cclock = std::chrono::steady_clock::now();

    std::unique_ptr<pf::BlockRing> m_circularAudioBuffer;
    std::unique_ptr<pf::BlockRing> m_inputAudioBuffer;
    pf::StreamDescription m_circularAudioBufferFormat = pf::StreamDescription::floatNonInterleaved(kFramesPerSecond, 2);
    AudioProcessor *m_inputEffectsState = nullptr;
    AudioProcessor *m_musicEffectsState = nullptr;
    float **m_audioFloatClipBuffer = nullptr;

    // Written under the lock; read without it by the render and notification sides too.
    std::atomic<bool> m_isPlaying{false};
    std::atomic<int> m_status{CVLAudioPlayerStatusNone};
    std::atomic<int> m_playingMode{0};
    bool m_userIsScrubbing = false;
    bool m_firstTimeChangeAfterScrubbing = false;
    bool m_playbackProcessContainsStop = false;
    bool m_playbackProcessSeekForced = false;
    std::atomic<CVLPlayerMode> m_mode{CVLPlayerMode::Playback}; // read by the render side
    std::atomic<bool> m_silenceMode{false};
    int m_fadeStatus = CVLFadeStatusNone;
    CVLAudioQuality m_audioQuality = CVLAudioQuality::Better;
    float m_tempoChange = 0, m_tempoFactor = 1, m_playbackRate = 1, m_pitchSemiTones = 0;
    float m_outputTempoChange = 0, m_outputTempoFactor = 1, m_outputPlaybackRate = 1, m_outputPitchSemiTones = 0;
    float m_outputFileGain = 1, m_outputFilePan = 0;
    float m_mixerAudioFileInputGain = 1, m_mixerAudioFileInputPan = 0;
    // Single words the render side reads while control threads write them.
    std::atomic<float> m_mixerCurrentMediaGain{1}, m_mixerCurrentMediaPan{0};
    std::atomic<int> m_audioFilePanMode{0};
    std::atomic<float> m_mixerOutputGain{1}, m_mixerLineInputGain{1}, m_mixerLineInputPan{0};
    std::atomic<int> m_lineInputPanMode{0};
    std::atomic<int> m_exportStatus{CVLExportStatusNone};
    std::atomic<int> m_exportPercentageDone{0};
    // Status changes come from the main thread and the background work alike.
    std::recursive_mutex m_exportStatusLock;
    // Held by the background work while it uses the export graph or the
    // working file: the cleanup waits for it before it removes either.
    std::mutex m_exportWorkLock;
    mutable std::mutex m_exportFileLock;
    QString m_exportFilePath;
    QString m_exportFailureReason; // guarded by m_exportFileLock
    double m_exportStartTime = 0, m_exportEndTime = 0;
    quint64 m_exportFileFormat = 0, m_exportBitRate = 0;
    bool m_exportLoop = false, m_exportBypassProcessing = false, m_exportFileSkipParts = false;
    CVLPlayerMode m_exportPreviousMode = CVLPlayerMode::Playback;
    int64_t m_exportPreinitFrame = 0;
    // Set by the read side when the song file ends early or fails to read.
    mutable std::mutex m_exportReadFailureLock;
    QString m_exportReadFailure;
    std::atomic<bool> m_exportReadFailed{false};
    // Set while a render loop is queued or running: a graph and a working
    // file take one render at a time.
    std::atomic<bool> m_exportRenderRunning{false};
    std::atomic<int> m_processAudioThreadState{0}; // read by the thread between its turns
    DiracFxFactory m_diracFxFactory;
    std::atomic<int> m_processAudioPullEngine{0};
    std::atomic<int64_t> m_playbackCallbackBufferSize{-1}, m_playbackCallbackBufferOffset{-1};
    // The render side writes these outside the lock.
    std::atomic<int64_t> m_playbackCallbackMonoFrame{-1}, m_finalOutputMonoFrame{-1};
    std::atomic<int> m_finalOutputPlayerStatus{0};
    int64_t m_audioNotificationSeekFrame = 0, m_audioNotificationMonoFrame = -1;
    int64_t m_outputSegmentFileFrame = -1, m_outputSegmentMonoFrame = -1;
    bool m_outputFirstSeekReceived = false;
    bool m_circularBufferWasEmpty = false;
    float m_diracTimeFactor = 1, m_diracPitchFactor = 1;
    float m_finalOutputTempoFactor = 1;
    float m_fadeVolumeStart = 1;
    std::atomic<float> m_fadeVolume{1}; // the render side's last fade gain
    float m_diracFxTimeFactor = 1, m_diracFxPitchFactor = 1;
    float m_diracTimeFactorRequired = 1, m_diracPitchFactorRequired = 1;
    std::weak_ptr<CVLTimeStretchAudioPlayerDelegate> m_delegate;
    std::shared_ptr<EqualizerController> m_equalizerControllerForMediaEQ, m_equalizerControllerForInputEQ;
    QUrl m_playerURL;
    double m_framesPerSecond = kFramesPerSecond;
    double m_duration = 0;
    int64_t m_fileLengthInFrames = 0;
    double m_previousStartTime = 0;
    // Written by the notification thread as it hears the song, read anywhere.
    std::atomic<double> m_currentTime{0};
    std::atomic<int64_t> m_currentFrame{0};
    uint64_t m_userScrubAction = CVLPlayheadActionPlay;
    uint64_t m_segueChangedParamFlags = 0;
    uint64_t m_playheadAction = CVLPlayheadActionStop;
    int64_t m_playheadActionFrame = 0;
    uint64_t m_outputPlayheadAction = CVLPlayheadActionStop;
    double m_outputPlayheadActionTime = 0;
    std::shared_ptr<CVLFXList> m_inputEffects, m_mediaEffects;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::array<uint32_t, 6> m_deviceBufferFramesPerMode{1024, 0, 256, 4096, 256, 0};
    uint32_t m_deviceBufferFrames = 1024;

    // Graphs: changed under m_graphChangesLock, and only while they are stopped.
    pf::AudioGraph::UnitMaker m_unitMaker;
    std::unique_ptr<CVLPlaybackAudioGraph> m_playbackAudioGraph, m_exportAudioGraph;
    CVLPlaybackAudioGraph *m_currentAudioGraph = nullptr;
    std::unique_ptr<pf::AudioGraph> m_inputGraph;
    pf::AudioUnit *m_inputUnit = nullptr;
    std::unique_ptr<pf::ConverterUnit> m_inputAudioConverter;
    pf::StreamDescription m_inputAudioBufferFormat = pf::StreamDescription::floatNonInterleaved(kFramesPerSecond, 2);
    double m_inputConversionRatio = 1.0;
    int m_inputAudioCheckBuffers = 0; // the input render side's, reset while the graphs are stopped
    std::atomic<int> m_audioGraphStartBuffersPassed{0};
    int m_audioGraphStartBufferSkipCount = 0;
    bool m_equalizersActive = false; // under m_graphChangesLock
    // Effect-chain changes, on the main thread only.
    QTimer *m_effectsChangeTimer = nullptr;
    bool m_effectsChanged = false;
    bool m_effectsChangeAffectsAudioUnitGraph = false;
    mutable std::mutex m_engineLock;
    std::shared_ptr<CVLAudioPlaybackEngineInput> m_engine;
    int64_t m_playbackProcessFileFrame = 0;
    std::unique_ptr<CVLEAFRead> m_fileReader;
    QUrl m_metaDataCacheURL;
    int64_t m_scrubbDesiredFrame = -1, m_userDesiredScrubFrame = -1, m_scrubbAudioDataThrough = 0;
    std::shared_ptr<CVLQueue> m_playbackSegmentsFreeList, m_playbackSegmentsToProcess, m_playbackFileReadSegments,
        m_playbackProcessingSegments, m_playbackBufferingSegments, m_playbackOutputSegments, m_playbackCallbackSegments;
    std::atomic<int64_t> m_notifiedFrame{-1};
    int64_t m_playbackProcessMonoFrame = 0, m_bufferingProcessMonoFrame = 0, m_bufferingProcessFrameOffset = 0;
    int64_t m_fadeFrames = 0, m_fadeFramesRemaining = 0;
    std::shared_ptr<PXStereoSeparation> m_stereoSeparationEffect;
    ValueRange m_tempoChangeRange{}, m_pitchSemiTonesRange{};
    pf::Thread m_processThread;

    // The output side's threads.
    struct NotificationLocal;
    void audioNotificationsThread();
    // Lock held; answers whether a segment was taken.
    bool doAudioNotificationPass(NotificationLocal &local);
    void returnAppliedPlaybackSegments();
    void followRunOutFade(NotificationLocal &local, int fadeStatus, int64_t fadeRemaining, uint64_t &action);
    void publishHeardParam(NotificationLocal &local, float factor);
    bool followHeardDelay(NotificationLocal &local, int64_t heard, bool publishing, bool due, uint64_t &action);
    bool takeHeardSegment(NotificationLocal &local, int64_t heard);
    void doAudioNotificationGoToSleep(NotificationLocal &local);
    void equalizerChangesThreadFunction(uint64_t session);
    void observeEqualizerNotifications();
    std::atomic<int> m_audioNotificationThreadState{CVLAudioNotificationThreadStateNone};
    pf::Thread m_audioNotificationThread;
    std::atomic<int64_t> m_outputDeviceLatencyFrames{0};
    double m_playbackDelayTime = 0, m_playbackDelayTimeRemaining = 0;
    bool m_playbackDelayIsLoopDelay = false;
    mutable pf::PIMutex m_equalizerChangesLock;
    pf::Condition m_equalizerChangesCondition;
    uint64_t m_equalizerIgnoreChanges = 0;
    uint64_t m_equalizerChangesThreadSessionNumber = 0;
    bool m_equalizerMediaEQChanged = false, m_equalizerInputEQChanged = false;
    bool m_equalizerChangesThreadRunning = false;
    bool m_equalizerGathering = false; // the thread waits out its gathering time
    std::atomic<uint64_t> m_equalizerChangesApplied{0};
    std::shared_ptr<CVLAudioDevice> m_inputDevice, m_outputDevice;
    // The song's render side.
    std::atomic<bool> m_outputClipEnabled{true};
    bool m_scrubbSilence = false; // render side, under the lock
    int64_t m_scrubbSilenceUserFrame = -1, m_scrubbSilenceFirstMonoFrame = -1;
    std::atomic<uint64_t> m_circularBufferEmptyCount{0};
    // How often the render side found the process lock held, and its longest wait.
    std::atomic<uint64_t> m_callbackLockWaits{0};
    std::atomic<int64_t> m_callbackLockLongestWaitNs{0};
    // The notification thread's own: the underruns it last logged, and when.
    uint64_t m_underrunsLogged = 0;
    int64_t m_underrunsLoggedAt = INT64_MIN / 2;
    static constexpr int64_t kUnderrunLogIntervalNs = 1'000'000'000;
    // Song frames the stereo separation holds back (the audio thread's own).
    int64_t m_stereoSeparationLeadFrames = 0;
    struct OutputTapEntry {
        OutputTap tap = nullptr;
        void *reference = nullptr;
    };
    std::atomic<OutputTapEntry *> m_outputTap{nullptr};
    OutputTapEntry m_outputTapEntries[2];
    pf::Thread m_equalizerChangesThread;
    std::vector<std::shared_ptr<pf::Object>> m_equalizerObservers;
};
