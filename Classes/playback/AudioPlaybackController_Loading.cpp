// Making a song current: detaching the previous one, observing the new one,
// choosing the parameter sets, and the loop trainer's switch-off on the way.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLPlaybackParams.h"
#include "CVLEqualizerData.h"
#include "CVLFXList.h"
#include "CVLModelEffectList.h"
#include "DispatchQueue.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "EqualizerController.h"
#include "PXStereoSeparation.h"

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;
namespace Mild = CVLMediaItemLocalData_Enhancements;

constexpr int kImportStatusFailed = 4;
constexpr int kImportStatusNotImported = 1;


bool songFlag(const CVLMediaItemLocalData &song, const char *key)
{
    const auto value = song.valueForKey(QString::fromLatin1(key));
    return value.ok() && value->toBool();
}

} // namespace

void AudioPlaybackController::setCurrentItemLocalData(const Song &song, bool resetPosition)
{
    if (song == m_currentItemLocalData)
        return;
    if (pf::DispatchQueue::isMainThread()) {
        loadMILD(song, resetPosition);
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, song, resetPosition] {
        if (auto self = weak.lock(); self && song != self->m_currentItemLocalData)
            self->loadMILD(song, resetPosition);
    });
}

void AudioPlaybackController::loadMILD(const Song &song, bool resetPosition)
{
    // The trainer is switched off to the end before anything of the new song
    // is chosen: its restore of the user's tempo and pitch belongs in the
    // sets of the song it ran on, never in the new song's.
    if (m_loopTrainerEnabled)
        doSetLoopTrainerEnabled(false, m_currentItemLocalData);

    if (song) {
        song->cvlPerformBlockAndWait([&] {
            if (song->importStatusNumber().toInt() != kImportStatusFailed)
                return;
            if (auto library = CVLMediaController::sharedIfMade())
                library->resetFromMpMediaItemForMild(song);
            else
                (void)song->setImportStatusNumber(kImportStatusNotImported);
        });
    }

    willChangeValueForKey(u"currentItemLocalData");
    changeValue(u"currentItemLocalDataChanging", m_currentItemLocalDataChanging, true);
    saveCurrentItemStateSaveLastPosition(m_isPlaying, false, false);
    std::weak_ptr<CVLMediaItemLocalData> outgoing = m_currentItemLocalData;
    if (m_currentItemLocalData)
        m_kvoManager->removeAllKvosForObject(m_currentItemLocalData);
    setAudioMarkForLoopA(nullptr);
    setAudioMarkForLoopB(nullptr);
    m_currentItemLocalData = song;
    if (song)
        observeSong(song);
    if (song)
        song->cvlPerformBlockAndWait([&] { updateStateForNewCurrentItemLocalData(resetPosition); });
    else
        updateStateForNewCurrentItemLocalData(resetPosition);
    updateCurrentItemNowPlayingInfoIsPlaying(false);
    didChangeValueForKey(u"currentItemLocalData");

    // The flags of the songs: the outgoing one off, and once per run every
    // song's flag set from scratch (a crash may have left several on).
    if (const auto config = m_configData) {
        std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
        std::weak_ptr<CVLConfigData> weakConfig = config;
        std::weak_ptr<CVLMediaItemLocalData> incoming = song;
        config->cvlPerformBlock([weak, weakConfig, outgoing, incoming] {
            if (auto old = outgoing.lock())
                Mild::setIsCurrentItem(*old, false);
            auto self = weak.lock();
            auto config = weakConfig.lock();
            if (!self || !config || self->m_didCheckAllMildIsCurrentItem)
                return;
            self->m_didCheckAllMildIsCurrentItem = true;
            const auto current = incoming.lock();
            for (const auto &item : config->mediaItems())
                if (item)
                    Mild::setIsCurrentItem(*item, item == current);
        });
    }
}

void AudioPlaybackController::observeSong(const Song &song)
{
    const auto onNew = pf::KeyValueObservingOptionNew;
    m_kvoManager->addKvoWithObject(
        song, this, QStringLiteral("segueEnabled"), onNew,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = controllerOf(o))
                c->doUpdateSegue(change.value(pf::kKeyValueChangeNewKey).toBool());
        });
    m_kvoManager->addKvoWithObject(song, this, QStringLiteral("segueChangedParamFlags"), 0,
                                   [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                       if (auto c = controllerOf(o))
                                           c->checkSetPlaybackParams();
                                   });
    m_kvoManager->addKvoWithObject(
        song, this, QStringLiteral("playbackDuration"), onNew,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = controllerOf(o))
                c->setMediaItemDuration(change.value(pf::kKeyValueChangeNewKey).toDouble());
        });
    m_kvoManager->addKvoWithObject(
        song, this, QStringLiteral("persistentID"), onNew,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = controllerOf(o)) {
                const QVariant pid = change.value(pf::kKeyValueChangeNewKey);
                c->setCurrentItemPid(pf::isNilOrNull(pid) ? QVariant() : pid);
            }
        });
    m_kvoManager->addKvoWithObject(
        song, this, QStringLiteral("audioMark"),
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = controllerOf(o))
                c->currentSongMarksChanged(change);
        });
    m_kvoManager->addKvoWithObject(song, this, QStringLiteral("bpm"), 0,
                                   [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                       if (auto c = controllerOf(o); c && c->m_currentItemLocalData)
                                           c->setSongTempo(c->m_currentItemLocalData->bpm().toFloat());
                                   });
}

void AudioPlaybackController::updateStateForNewCurrentItemLocalData(bool)
{
    const auto song = m_currentItemLocalData;
    setAudioMarkForCurrentTime(nullptr);
    setAudioMarkCurrent(nullptr);
    setAudioMarkSelectedByUser(nullptr, true);
    if (song) {
        Mild::setIsCurrentItem(*song, true);
        Mild::setLastAccessedDateToNow(*song);
    }
    if (song) {
        // A song without equalizer data gets its own, kept at once.
        bool added = false;
        if (!song->playbackEQ())
            added = song->setPlaybackEQ(CVLEqualizerData::createInContext(song->managedObjectContext())).ok() || added;
        if (!song->lineEQ())
            added = song->setLineEQ(CVLEqualizerData::createInContext(song->managedObjectContext())).ok() || added;
        if (added)
            NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*song);
    }
    setCurrentItemPid(song ? song->persistentID() : QVariant());
    checkSetPlaybackParams();
    setSeguePlaybackParams(song ? song->segueParams() : nullptr);
    doUpdateSegue(song && songFlag(*song, "segueEnabled"));
    if (m_engine)
        m_engine->setSong(song);
    setMediaItemDuration(song ? song->playbackDuration().toDouble() : 0.0);
    setMediaItemLastSavedPosition(-1);
    setSongTempo(song ? song->bpm().toFloat() : 0.0f);
    if (m_audioPlayer) {
        m_mediaEqController->setSampleRate(m_audioPlayer->framesPerSecond());
        m_inputEqController->setSampleRate(m_audioPlayer->framesPerSecond());
    }
    doResetCurrentItemSortedAudioMarkArray();
    changeValue(u"currentItemLocalDataChanging", m_currentItemLocalDataChanging, false);
    postCurrentItemLocalDataChangedNotification(song);
    doSetAutoSetupLoopBetweenMarks(autoSetupLoopBetweenMarks());
    QString titleAndNotes;
    if (song) {
        const QString notes = song->notes();
        if (!notes.isEmpty())
            titleAndNotes = QStringLiteral("%1\n\n%2").arg(song->title(), notes);
    }
    changeValue(u"mildTitleAndNotes", m_mildTitleAndNotes, titleAndNotes);
    // Tempo-synchronised effects follow the tempo as heard.
    if (m_audioPlayer) {
        const auto self = shared_from_this();
        if (const auto &chain = m_audioPlayer->inputEffects()) {
            chain->setModelList(song ? song->inputEffects() : nullptr);
            chain->setSongBPMObject(self, QStringLiteral("outputBPM"));
        }
        if (const auto &chain = m_audioPlayer->mediaEffects()) {
            chain->setModelList(song ? song->mediaEffects() : nullptr);
            chain->setSongBPMObject(self, QStringLiteral("outputBPM"));
        }
    }
    updateStereoSeparationForNewCurrentItemLocalData();
    if (m_settingsSummary)
        m_settingsSummary->setMild(song);
}

void AudioPlaybackController::checkSetPlaybackParams()
{
    const auto song = m_currentItemLocalData;
    const auto config = m_configData;
    if (!song) {
        doUpdateSegue(false);
        setInputGainPlaybackParams(nullptr);
        setInputPanPlaybackParams(nullptr);
        setInputPanModePlaybackParams(nullptr);
        setMediaGainPlaybackParams(nullptr);
        setMediaPanPlaybackParams(nullptr);
        setMediaPanModePlaybackParams(nullptr);
        setTempoPlaybackParams(nullptr);
        setPitchPlaybackParams(nullptr);
        setStereoSeparationPlaybackParams(nullptr);
        m_mediaEqController->setEqualizerData(nullptr);
        m_inputEqController->setEqualizerData(nullptr);
        if (m_audioPlayer)
            m_audioPlayer->setSegueChangedParamFlags(0);
        return;
    }
    Params own, global;
    bool tempoPitch = false, playbackGainPan = false, lineGainPan = false, playbackEQ = false, lineEQ = false;
    std::shared_ptr<CVLEqualizerData> globalPlaybackEQ, globalLineEQ;
    if (config)
        config->cvlPerformBlockAndWait([&] {
            global = config->globalPlaybackParams();
            playbackEQ = config->globalPlaybackEQAsBool();
            lineEQ = config->globalLineEQAsBool();
            globalPlaybackEQ = config->globalPlaybackEQData();
            globalLineEQ = config->globalLineEQData();
            tempoPitch = config->globalTempoPitchAsBool();
            playbackGainPan = config->globalPlaybackGainPanAsBool();
            lineGainPan = config->globalLineGainPanAsBool();
        });
    bool segueTempo = false, seguePitch = false, segueFileGain = false, segueFilePan = false, segueLineGain = false,
         segueLinePan = false;
    quint64 segueFlags = 0;
    std::shared_ptr<CVLEqualizerData> songPlaybackEQ, songLineEQ;
    song->cvlPerformBlockAndWait([&] {
        own = song->playbackParams();
        songPlaybackEQ = song->playbackEQ();
        songLineEQ = song->lineEQ();
        segueTempo = songFlag(*song, "segueChangedParamTempo");
        seguePitch = songFlag(*song, "segueChangedParamPitch");
        segueFileGain = songFlag(*song, "segueChangedParamFileGain");
        segueFilePan = songFlag(*song, "segueChangedParamFilePan");
        segueLineGain = songFlag(*song, "segueChangedParamLineGain");
        segueLinePan = songFlag(*song, "segueChangedParamLinePan");
        segueFlags = Mild::segueChangedParamFlagsAsBits(*song);
    });
    // A parameter Segue changes at marks always plays from the song's own set.
    const auto pick = [&](bool useGlobal) { return useGlobal && global ? global : own; };
    setInputGainPlaybackParams(pick(lineGainPan && !segueLineGain));
    setInputPanPlaybackParams(pick(lineGainPan && !segueLinePan));
    setInputPanModePlaybackParams(pick(lineGainPan));
    setMediaGainPlaybackParams(pick(playbackGainPan && !segueFileGain));
    setMediaPanPlaybackParams(pick(playbackGainPan && !segueFilePan));
    setMediaPanModePlaybackParams(pick(playbackGainPan));
    setTempoPlaybackParams(pick(tempoPitch && !segueTempo));
    setPitchPlaybackParams(pick(tempoPitch && !seguePitch));
    setStereoSeparationPlaybackParams(own);
    m_mediaEqController->setEqualizerData(playbackEQ ? globalPlaybackEQ : songPlaybackEQ);
    m_inputEqController->setEqualizerData(lineEQ ? globalLineEQ : songLineEQ);
    if (m_audioPlayer)
        m_audioPlayer->setSegueChangedParamFlags(segueFlags);
}

// ---- loop trainer and Segue ----

void AudioPlaybackController::setLoopTrainerEnabled(bool on)
{
    if (on == m_loopTrainerEnabled)
        return;
    const auto song = m_currentItemLocalData;
    if (!song) {
        doSetSegue(false);
        doSetLoopTrainerEnabled(on, nullptr);
        return;
    }
    if (on && m_segue)
        doSetSegue(false);
    doSetLoopTrainerEnabled(on, song);
    doUpdateSegue(songFlag(*song, "segueEnabled"));
}

void AudioPlaybackController::doSetLoopTrainerEnabled(bool on, const Song &song)
{
    const bool value = on && song;
    if (value == m_loopTrainerEnabled)
        return;
    willChangeValueForKey(u"loopTrainerEnabled");
    m_loopTrainerEnabled = value;
    const auto tempo = tempoPlaybackParams();
    const auto pitch = pitchPlaybackParams();
    if (value) {
        m_loopTrainerUserTempo = tempo ? tempo->tempoAsFloat() : 0.0f;
        m_loopTrainerUserPitch = pitch ? pitch->pitchAsFloat() : 0.0f;
    } else if (song) {
        // Into the sets in force for this song, unless Segue changes the value.
        if (tempo && !songFlag(*song, "segueChangedParamTempo"))
            tempo->setTempoAsFloat(m_loopTrainerUserTempo);
        if (pitch && !songFlag(*song, "segueChangedParamPitch"))
            pitch->setPitchAsFloat(m_loopTrainerUserPitch);
    }
    didChangeValueForKey(u"loopTrainerEnabled");
}

void AudioPlaybackController::doSetSegue(bool on)
{
    if (setOwn(u"segue", m_segue, on))
        updateSortedAudioMarkProxyArray();
}

// The song's stereo-separation settings, to the player's effect, in the
// effect's order of use.
void AudioPlaybackController::updateStereoSeparationForNewCurrentItemLocalData()
{
    const auto song = m_currentItemLocalData;
    const auto effect = m_audioPlayer ? m_audioPlayer->stereoSeparationEffect() : nullptr;
    const auto params = song ? song->playbackParams() : nullptr;
    if (!effect || !params)
        return;
    effect->setBypass(params->stereoSeparationBypassAsBool());
    effect->setAttenuation(params->stereoSeparationAttenuationAsFloat());
    effect->setHighFreq(params->stereoSeparationHighFreqAsFloat());
    effect->setLowFreq(params->stereoSeparationLowFreqAsFloat());
    effect->setPanCenter(params->stereoSeparationPanCenterAsFloat());
    effect->setPanWidth(params->stereoSeparationPanWidthAsFloat());
    effect->setMute(params->stereoSeparationMuteAsBool());
}
