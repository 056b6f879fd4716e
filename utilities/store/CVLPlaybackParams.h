#pragma once
// One complete set of playback parameters (tempo, pitch, gains, pans, channel
// cancellation, stereo separation).
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLAudioMark;
class CVLConfigData;
class CVLMediaItemLocalData;
class CVLModelPractyxPreset;

class CVLPlaybackParams : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLPlaybackParams");

    QVariant tempo() const;
    pf::Status setTempo(const QVariant &value);
    QVariant tempoNoRounding() const; // kept in memory only
    pf::Status setTempoNoRounding(const QVariant &value);
    QVariant tempoTemporary() const; // kept in memory only
    pf::Status setTempoTemporary(const QVariant &value);
    QVariant pitch() const;
    pf::Status setPitch(const QVariant &value);
    QVariant pitchNoRounding() const; // kept in memory only
    pf::Status setPitchNoRounding(const QVariant &value);
    QVariant pitchTemporary() const; // kept in memory only
    pf::Status setPitchTemporary(const QVariant &value);
    QVariant fileGain() const;
    pf::Status setFileGain(const QVariant &value);
    QVariant fileGainDb() const; // kept in memory only
    pf::Status setFileGainDb(const QVariant &value);
    QVariant filePan() const;
    pf::Status setFilePan(const QVariant &value);
    QVariant filePanMode() const;
    pf::Status setFilePanMode(const QVariant &value);
    QVariant fileMono() const;
    pf::Status setFileMono(const QVariant &value);
    QVariant filePanModeCombined() const; // kept in memory only
    pf::Status setFilePanModeCombined(const QVariant &value);
    QVariant lineGain() const;
    pf::Status setLineGain(const QVariant &value);
    QVariant lineGainDb() const; // kept in memory only
    pf::Status setLineGainDb(const QVariant &value);
    QVariant linePan() const;
    pf::Status setLinePan(const QVariant &value);
    QVariant linePanMode() const;
    pf::Status setLinePanMode(const QVariant &value);
    QVariant lineMono() const;
    pf::Status setLineMono(const QVariant &value);
    QVariant linePanModeCombined() const; // kept in memory only
    pf::Status setLinePanModeCombined(const QVariant &value);
    QVariant fileCCCState() const;
    pf::Status setFileCCCState(const QVariant &value);
    QVariant fileCCCFreq() const;
    pf::Status setFileCCCFreq(const QVariant &value);
    QVariant fileCCCOctaves() const;
    pf::Status setFileCCCOctaves(const QVariant &value);
    QVariant stereoSeparationAttenuation() const;
    pf::Status setStereoSeparationAttenuation(const QVariant &value);
    QVariant stereoSeparationPanCenter() const;
    pf::Status setStereoSeparationPanCenter(const QVariant &value);
    QVariant stereoSeparationPanWidth() const;
    pf::Status setStereoSeparationPanWidth(const QVariant &value);
    QVariant stereoSeparationLowFreq() const;
    pf::Status setStereoSeparationLowFreq(const QVariant &value);
    QVariant stereoSeparationHighFreq() const;
    pf::Status setStereoSeparationHighFreq(const QVariant &value);
    QVariant stereoSeparationMute() const;
    pf::Status setStereoSeparationMute(const QVariant &value);
    QVariant stereoSeparationBypass() const;
    pf::Status setStereoSeparationBypass(const QVariant &value);
    QVariant uiKVOs() const; // kept in memory only
    pf::Status setUiKVOs(const QVariant &value);

    std::shared_ptr<CVLConfigData> configDataAsDefaults() const;
    pf::Status setConfigDataAsDefaults(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLConfigData> configDataAsGlobals() const;
    pf::Status setConfigDataAsGlobals(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mediaItemLocalData() const;
    pf::Status setMediaItemLocalData(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLMediaItemLocalData> segueMILD() const;
    pf::Status setSegueMILD(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLAudioMark> audioMark() const;
    pf::Status setAudioMark(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLModelPractyxPreset> preset() const;
    pf::Status setPreset(const std::shared_ptr<CVLModelPractyxPreset> &value);
};

using CVLPlaybackParamsRef = std::shared_ptr<CVLPlaybackParams>;
