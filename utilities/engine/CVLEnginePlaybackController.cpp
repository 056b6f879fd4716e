/*
 * Gives the base controller its table of keyed values and its parameter ranges. The table binds
 * each key to a getter and a setter, so that a parameter set or the automatic-loop switch can be
 * reached by key as well as by method. Tempo and pitch limits are asked of the time-stretch
 * player, while pan and gain limits are fixed here.
 */
#include "CVLEnginePlaybackController.h"

#include "CVLPlaybackParams.h"
#include "CVLTimeStretchAudioPlayer.h"

#include <cmath>

const pf::KeyTable &CVLEnginePlaybackController::classKeyTable()
{
    using C = CVLEnginePlaybackController;
    // Built once, on the first call, and shared by every instance after that.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(kTempoPlaybackParamsKey, &C::tempoPlaybackParams, &C::setTempoPlaybackParams)
            .add(kPitchPlaybackParamsKey, &C::pitchPlaybackParams, &C::setPitchPlaybackParams)
            .add(kInputGainPlaybackParamsKey, &C::inputGainPlaybackParams, &C::setInputGainPlaybackParams)
            .add(kInputPanPlaybackParamsKey, &C::inputPanPlaybackParams, &C::setInputPanPlaybackParams)
            .add(kMediaGainPlaybackParamsKey, &C::mediaGainPlaybackParams, &C::setMediaGainPlaybackParams)
            .add(kMediaPanPlaybackParamsKey, &C::mediaPanPlaybackParams, &C::setMediaPanPlaybackParams)
            .add(kAutoSetupLoopBetweenMarksKey, &C::autoSetupLoopBetweenMarks, &C::setAutoSetupLoopBetweenMarks);
    return table;
}

QStringList CVLEnginePlaybackController::playbackParamsKeys()
{
    return {kTempoPlaybackParamsKey,    kPitchPlaybackParamsKey,     kInputGainPlaybackParamsKey,
            kInputPanPlaybackParamsKey, kMediaGainPlaybackParamsKey, kMediaPanPlaybackParamsKey};
}

CVLPlaybackParamsRange CVLEnginePlaybackController::tempoRange() const
{
    const auto range = CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality::Better);
    return {range.min, range.max};
}

CVLPlaybackParamsRange CVLEnginePlaybackController::pitchRange() const
{
    const auto range = CVLTimeStretchAudioPlayer::pitchSemiTonesRangeForQuality(CVLAudioQuality::Better);
    return {range.min, range.max};
}

CVLPlaybackParamsRange CVLEnginePlaybackController::panRange() const
{
    return {-1.0, 1.0};
}

CVLPlaybackParamsRange CVLEnginePlaybackController::gainRange() const
{
    // The linear range follows from the decibel one by 10^(dB/20): -96 dB gives about 0.000016 and
    // 24 dB about 15.85, so a change in gainRangeDb() moves both.
    const auto db = gainRangeDb();
    return {std::pow(10.0, db.minimum / 20.0), std::pow(10.0, db.maximum / 20.0)};
}

CVLPlaybackParamsRange CVLEnginePlaybackController::gainRangeDb() const
{
    return {-96.0, 24.0};
}
