#include "CVLPlaybackParams.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"

QVariant CVLPlaybackParams::tempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tempo"));
}

pf::Status CVLPlaybackParams::setTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tempo"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::tempoNoRounding() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tempoNoRounding"));
}

pf::Status CVLPlaybackParams::setTempoNoRounding(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tempoNoRounding"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::tempoTemporary() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tempoTemporary"));
}

pf::Status CVLPlaybackParams::setTempoTemporary(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tempoTemporary"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::pitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("pitch"));
}

pf::Status CVLPlaybackParams::setPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("pitch"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::pitchNoRounding() const
{
    return CVLStoredValues::number(*this, QStringLiteral("pitchNoRounding"));
}

pf::Status CVLPlaybackParams::setPitchNoRounding(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("pitchNoRounding"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::pitchTemporary() const
{
    return CVLStoredValues::number(*this, QStringLiteral("pitchTemporary"));
}

pf::Status CVLPlaybackParams::setPitchTemporary(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("pitchTemporary"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileGain"));
}

pf::Status CVLPlaybackParams::setFileGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileGain"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileGainDb() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileGainDb"));
}

pf::Status CVLPlaybackParams::setFileGainDb(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileGainDb"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::filePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("filePan"));
}

pf::Status CVLPlaybackParams::setFilePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("filePan"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::filePanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("filePanMode"));
}

pf::Status CVLPlaybackParams::setFilePanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("filePanMode"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileMono() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileMono"));
}

pf::Status CVLPlaybackParams::setFileMono(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileMono"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::filePanModeCombined() const
{
    return CVLStoredValues::number(*this, QStringLiteral("filePanModeCombined"));
}

pf::Status CVLPlaybackParams::setFilePanModeCombined(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("filePanModeCombined"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::lineGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lineGain"));
}

pf::Status CVLPlaybackParams::setLineGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lineGain"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::lineGainDb() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lineGainDb"));
}

pf::Status CVLPlaybackParams::setLineGainDb(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lineGainDb"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::linePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("linePan"));
}

pf::Status CVLPlaybackParams::setLinePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("linePan"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::linePanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("linePanMode"));
}

pf::Status CVLPlaybackParams::setLinePanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("linePanMode"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::lineMono() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lineMono"));
}

pf::Status CVLPlaybackParams::setLineMono(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lineMono"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::linePanModeCombined() const
{
    return CVLStoredValues::number(*this, QStringLiteral("linePanModeCombined"));
}

pf::Status CVLPlaybackParams::setLinePanModeCombined(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("linePanModeCombined"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileCCCState() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileCCCState"));
}

pf::Status CVLPlaybackParams::setFileCCCState(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileCCCState"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileCCCFreq() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileCCCFreq"));
}

pf::Status CVLPlaybackParams::setFileCCCFreq(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileCCCFreq"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::fileCCCOctaves() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fileCCCOctaves"));
}

pf::Status CVLPlaybackParams::setFileCCCOctaves(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fileCCCOctaves"), CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationAttenuation() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationAttenuation"));
}

pf::Status CVLPlaybackParams::setStereoSeparationAttenuation(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationAttenuation"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationPanCenter() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationPanCenter"));
}

pf::Status CVLPlaybackParams::setStereoSeparationPanCenter(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationPanCenter"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationPanWidth() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationPanWidth"));
}

pf::Status CVLPlaybackParams::setStereoSeparationPanWidth(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationPanWidth"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationLowFreq() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationLowFreq"));
}

pf::Status CVLPlaybackParams::setStereoSeparationLowFreq(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationLowFreq"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationHighFreq() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationHighFreq"));
}

pf::Status CVLPlaybackParams::setStereoSeparationHighFreq(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationHighFreq"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationMute() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationMute"));
}

pf::Status CVLPlaybackParams::setStereoSeparationMute(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationMute"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::stereoSeparationBypass() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stereoSeparationBypass"));
}

pf::Status CVLPlaybackParams::setStereoSeparationBypass(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stereoSeparationBypass"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLPlaybackParams::uiKVOs() const
{
    return CVLStoredValues::number(*this, QStringLiteral("uiKVOs"));
}

pf::Status CVLPlaybackParams::setUiKVOs(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uiKVOs"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLPlaybackParams::configDataAsDefaults() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configDataAsDefaults"));
}

pf::Status CVLPlaybackParams::setConfigDataAsDefaults(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configDataAsDefaults"), value);
}

std::shared_ptr<CVLConfigData> CVLPlaybackParams::configDataAsGlobals() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configDataAsGlobals"));
}

pf::Status CVLPlaybackParams::setConfigDataAsGlobals(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configDataAsGlobals"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLPlaybackParams::mediaItemLocalData() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mediaItemLocalData"));
}

pf::Status CVLPlaybackParams::setMediaItemLocalData(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mediaItemLocalData"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLPlaybackParams::segueMILD() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("segueMILD"));
}

pf::Status CVLPlaybackParams::setSegueMILD(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("segueMILD"), value);
}

std::shared_ptr<CVLAudioMark> CVLPlaybackParams::audioMark() const
{
    return CVLStoredValues::related<CVLAudioMark>(*this, QStringLiteral("audioMark"));
}

pf::Status CVLPlaybackParams::setAudioMark(const std::shared_ptr<CVLAudioMark> &value)
{
    return setObjectForKey(QStringLiteral("audioMark"), value);
}

std::shared_ptr<CVLModelPractyxPreset> CVLPlaybackParams::preset() const
{
    return CVLStoredValues::related<CVLModelPractyxPreset>(*this, QStringLiteral("preset"));
}

pf::Status CVLPlaybackParams::setPreset(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return setObjectForKey(QStringLiteral("preset"), value);
}
