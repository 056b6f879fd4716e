#pragma once
// What the marks-and-loops engine needs of the playback controller: the
// parameter set chosen for each parameter, whether a loop is set up between
// marks by itself, and the parameter ranges. The controller proper lives above
// this layer and derives from this class; on its own it is the least
// controller: every set empty, no automatic loop, the player's ranges.
#include "CVLPlaybackParamsRangeProcotol.h"
#include "Object.h"

#include <QString>
#include <atomic>
#include <memory>

class CVLPlaybackParams;

class CVLEnginePlaybackController : public pf::Object, public CVLPlaybackParamsRangeProcotol {
    PF_KEY_TABLE
public:
    using Params = std::shared_ptr<CVLPlaybackParams>;

    static inline const QString kTempoPlaybackParamsKey = QStringLiteral("tempoPlaybackParams");
    static inline const QString kPitchPlaybackParamsKey = QStringLiteral("pitchPlaybackParams");
    static inline const QString kInputGainPlaybackParamsKey = QStringLiteral("inputGainPlaybackParams");
    static inline const QString kInputPanPlaybackParamsKey = QStringLiteral("inputPanPlaybackParams");
    static inline const QString kMediaGainPlaybackParamsKey = QStringLiteral("mediaGainPlaybackParams");
    static inline const QString kMediaPanPlaybackParamsKey = QStringLiteral("mediaPanPlaybackParams");
    static inline const QString kAutoSetupLoopBetweenMarksKey = QStringLiteral("autoSetupLoopBetweenMarks");
    static inline const QString kLoopTrainerEnabledKey = QStringLiteral("loopTrainerEnabled");

    // The six parameter-set keys, in parameter-type order of the engine's use.
    [[nodiscard]] static QStringList playbackParamsKeys();

    [[nodiscard]] Params tempoPlaybackParams() const { return m_tempo; }
    void setTempoPlaybackParams(Params params) { changeValue(kTempoPlaybackParamsKey, m_tempo, std::move(params)); }
    [[nodiscard]] Params pitchPlaybackParams() const { return m_pitch; }
    void setPitchPlaybackParams(Params params) { changeValue(kPitchPlaybackParamsKey, m_pitch, std::move(params)); }
    [[nodiscard]] Params inputGainPlaybackParams() const { return m_inputGain; }
    void setInputGainPlaybackParams(Params params)
    {
        changeValue(kInputGainPlaybackParamsKey, m_inputGain, std::move(params));
    }
    [[nodiscard]] Params inputPanPlaybackParams() const { return m_inputPan; }
    void setInputPanPlaybackParams(Params params)
    {
        changeValue(kInputPanPlaybackParamsKey, m_inputPan, std::move(params));
    }
    [[nodiscard]] Params mediaGainPlaybackParams() const { return m_mediaGain; }
    void setMediaGainPlaybackParams(Params params)
    {
        changeValue(kMediaGainPlaybackParamsKey, m_mediaGain, std::move(params));
    }
    [[nodiscard]] Params mediaPanPlaybackParams() const { return m_mediaPan; }
    void setMediaPanPlaybackParams(Params params)
    {
        changeValue(kMediaPanPlaybackParamsKey, m_mediaPan, std::move(params));
    }
    [[nodiscard]] bool autoSetupLoopBetweenMarks() const { return m_autoSetupLoopBetweenMarks; }
    void setAutoSetupLoopBetweenMarks(bool on)
    {
        changeValue(kAutoSetupLoopBetweenMarksKey, m_autoSetupLoopBetweenMarks, on);
    }

    // The loop trainer is about to write a new tempo or pitch: the next change
    // of that parameter is applied without waiting. Called from any thread.
    virtual void setNextTempoChangeAsync(bool async) { m_nextTempoChangeAsync = async; }
    [[nodiscard]] bool nextTempoChangeAsync() const { return m_nextTempoChangeAsync.load(); }
    virtual void setNextPitchChangeAsync(bool async) { m_nextPitchChangeAsync = async; }
    [[nodiscard]] bool nextPitchChangeAsync() const { return m_nextPitchChangeAsync.load(); }
    // The controller's loop-trainer switch; the engine turns it off when the
    // trainer's last step has been heard (main thread).
    [[nodiscard]] bool loopTrainerEnabled() const { return m_loopTrainerEnabled; }
    virtual void setLoopTrainerEnabled(bool on) { changeValue(kLoopTrainerEnabledKey, m_loopTrainerEnabled, on); }

    CVLPlaybackParamsRange tempoRange() const override;
    CVLPlaybackParamsRange pitchRange() const override;
    CVLPlaybackParamsRange panRange() const override;
    CVLPlaybackParamsRange gainRange() const override;
    CVLPlaybackParamsRange gainRangeDb() const override;

private:
    Params m_tempo, m_pitch, m_inputGain, m_inputPan, m_mediaGain, m_mediaPan;
    bool m_autoSetupLoopBetweenMarks = false;
    bool m_loopTrainerEnabled = false;
    std::atomic<bool> m_nextTempoChangeAsync{false};
    std::atomic<bool> m_nextPitchChangeAsync{false};
};
