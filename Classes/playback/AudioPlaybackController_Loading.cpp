// Making a song current: detaching the previous one, observing the new one,
// choosing the parameter sets, and the loop trainer's switch-off on the way.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLFXList.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "PXStereoSeparation.h"

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;
namespace Mild = CVLMediaItemLocalData_Enhancements;
using SongKeys = CVLMediaItemLocalData::Keys;

// The import status numbers this file reads or sets itself; what each one sets off is decided in
// reactToImportStatus.
constexpr int kImportStatusFailed = 4;
constexpr int kImportStatusNotImported = 1;
constexpr int kImportStatusRedoAnalysis = 8;
// A position this close to the range's end is not resumed: playback would end at once.
constexpr double kResumeMargin = 5.0;

// The default set's stored value of `key` into `set`.
void copyDefault(const CVLPlaybackParams &defaults, const std::shared_ptr<CVLPlaybackParams> &set, const char *key)
{
    // Best effort: the defaults hold the same keys of the same types; a value
    // the set refuses leaves its own in place.
    if (set)
        (void)set->setValueForKey(QString::fromLatin1(key),
                                  defaults.valueForKey(QString::fromLatin1(key)).valueOr(QVariant()));
}

// Effects stay in the list with their settings and are only switched off. A missing list and empty
// entries are passed over.
void disableEffects(const std::shared_ptr<CVLModelEffectList> &list)
{
    if (list)
        for (const auto &effect : list->effects())
            if (effect)
                effect->setEnabled(false);
}

// A flag that can't be read or has no value counts as off, so callers need no error path of their
// own.
bool songFlag(const CVLMediaItemLocalData &song, const char *key)
{
    const auto value = song.valueForKey(QString::fromLatin1(key));
    return value.ok() && value->toBool();
}

} // namespace

void AudioPlaybackController::setCurrentItemLocalData(const Song &song, bool resetPosition)
{
    // Choosing the current song again does nothing, even with resetPosition set: the playhead
    // stays where it is.
    if (song == m_currentItemLocalData)
        return;
    // On the main thread the song is current when this returns. From another thread the switch is
    // queued, and the comparison is made again when it runs, because the same song may have become
    // current in the meantime.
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

    // A song whose import failed gets another try each time it is chosen. This happens before the
    // song is observed, so the first status the controller reacts to is already the renewed one.
    // Without a library controller the status goes from 4 to 1, whose reaction looks for a file to
    // import.
    if (song) {
        song->cvlPerformBlockAndWait([&] {
            if (song->importStatusNumber().toInt() != kImportStatusFailed)
                return;
            if (auto library = CVLMediaController::sharedIfMade())
                library->resetFromMpMediaItemForMild(song);
            else
                song->setImportStatusNumber(kImportStatusNotImported);
        });
    }

    // Announced before anything is touched and closed only after the take-over, so observers of
    // the current song are told of the change when the new song's state is in place. The separate
    // changing flag goes back to false inside updateStateForNewCurrentItemLocalData.
    willChangeValueForKey(Keys::currentItemLocalData);
    changeValue(Keys::currentItemLocalDataChanging, m_currentItemLocalDataChanging, true);
    // Must run while the outgoing song is still the current one, since it takes song and position
    // from the members. The position is written only if the song was playing; otherwise both flags
    // are false and the call does nothing.
    saveCurrentItemStateSaveLastPosition(m_isPlaying, false, false);
    std::weak_ptr<CVLMediaItemLocalData> outgoing = m_currentItemLocalData;
    // The outgoing song is let go on both paths, its own registrations and the shared watch. Left
    // attached, its later changes would be applied as if they came from the new song.
    if (m_currentItemLocalData) {
        m_kvoManager->removeAllKvosForObject(m_currentItemLocalData);
        songWatch().detach(*m_currentItemLocalData, *this);
    }
    setAudioMarkForLoopA(nullptr);
    setAudioMarkForLoopB(nullptr);
    // Until the new song's marks are listed, a scan of the loop's limits would
    // read the outgoing song's marks; the take-over does it once at its end.
    m_loopAdjustDeferred = true;
    m_currentItemLocalData = song;
    // Observing comes before the take-over because it also feeds in the new song's start and end
    // times. The position chosen in the take-over is measured against them and would otherwise use
    // the outgoing song's range.
    if (song)
        observeSong(song);
    // The take-over reads and writes the song, so it runs in the song's block and is waited for.
    // With no song there is no queue to go through, and the same method resets the state directly.
    if (song)
        song->cvlPerformBlockAndWait([&] { updateStateForNewCurrentItemLocalData(resetPosition); });
    else
        updateStateForNewCurrentItemLocalData(resetPosition);
    setupCurrentItemNowPlayingInfo();
    updateCurrentItemNowPlayingInfoIsPlaying(false);
    didChangeValueForKey(Keys::currentItemLocalData);
    // A song's own status observation starts its reaction; none closes the player's file.
    if (!song)
        mediaItemImportStatusChangedResetLastPlayedPosition(false);

    // The flags of the songs: the outgoing one off, and once per run every
    // song's flag set from scratch (a crash may have left several on).
    if (const auto config = m_configData) {
        std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
        std::weak_ptr<CVLConfigData> weakConfig = config;
        std::weak_ptr<CVLMediaItemLocalData> incoming = song;
        // Everything is held weakly, so this block keeps no song, configuration or controller
        // alive. The outgoing flag is cleared even if the controller has gone by then.
        config->cvlPerformBlock([weak, weakConfig, outgoing, incoming] {
            if (auto old = outgoing.lock())
                Mild::setIsCurrentItem(*old, false);
            auto self = weak.lock();
            auto config = weakConfig.lock();
            if (!self || !config || self->m_didCheckAllMildIsCurrentItem)
                return;
            self->m_didCheckAllMildIsCurrentItem = true;
            // With no incoming song this is null and no listed item equals it, so every flag is
            // cleared.
            const auto current = incoming.lock();
            for (const auto &item : config->mediaItems())
                if (item)
                    Mild::setIsCurrentItem(*item, item == current);
        });
    }
}

// The song's settings come through one watch the controllers share: a
// registration of its own for each would cost more than the rest of a switch
// to a song of a few marks. The marks' list keeps a registration (it needs the
// old values and the notice before a change), and so do the names, whose
// reaction runs on the main thread.
void AudioPlaybackController::observeSong(const Song &song)
{
    // Attached before the values are read: a change in between is at worst applied twice, whereas
    // the other order could miss it.
    songWatch().attach(*song, *this);
    // The values as they stand, taken on the song's queue; a deleted song has none.
    song->cvlPerformBlockAndWait([&] {
        // Only these keys are passed on by hand. Segue, duration, persistent ID and bpm are
        // watched as well, but their first values are taken in
        // updateStateForNewCurrentItemLocalData.
        for (const QString &key : {SongKeys::importStatusNumber, SongKeys::playbackStartTime, SongKeys::playbackEndTime,
                                   SongKeys::loopPositionA, SongKeys::loopPositionB, SongKeys::loopType,
                                   SongKeys::loopEnabled, SongKeys::loopDelayType})
            songValueChanged(key, song->valueForKey(key).valueOr(QVariant()));
    });
    // A relink gives the same song another item's title, artist and album:
    // listeners of the now-playing information hear of it without a reload.
    m_kvoManager->addKvoWithObject(
        song, this, QStringList{SongKeys::title, SongKeys::artist, SongKeys::albumTitle}, 0, CVLKVOBlockMethodMainAsync,
        nullptr, [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
            // The reaction is queued to the main thread, so the song may have been replaced by
            // then; a late title change must not republish information on behalf of another song.
            if (auto c = controllerOf(o); c && c->m_currentItemLocalData && c->m_currentItemLocalData == object) {
                c->setupCurrentItemNowPlayingInfo();
                c->updateCurrentItemNowPlayingInfoIsPlaying(c->isPlaying());
            }
        });
    m_kvoManager->addKvoWithObject(
        song, this, SongKeys::audioMark,
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto c = controllerOf(o))
                c->currentSongMarksChanged(change);
        });
}

pf::KeyWatch &AudioPlaybackController::songWatch()
{
    // Created at the first call and shared by all controllers for the rest of the run; attach and
    // detach only add or remove a pair of song and controller. The callback reads the value from
    // the song as it is then, and a failed read arrives as an empty value.
    static const auto watch = pf::KeyWatch::create(
        {SongKeys::segueEnabled, SongKeys::segueChangedParamFlags, SongKeys::importStatusNumber,
         SongKeys::playbackDuration, SongKeys::persistentID, SongKeys::playbackStartTime, SongKeys::playbackEndTime,
         SongKeys::loopPositionA, SongKeys::loopPositionB, SongKeys::loopType, SongKeys::loopEnabled,
         SongKeys::loopDelayType, SongKeys::bpm},
        [](pf::Object &changed, const QString &key, pf::Object &observer) {
            // Only controllers join it.
            static_cast<APC &>(observer).songValueChanged(key, changed.valueForKey(key).valueOr(QVariant()));
        });
    return *watch;
}

void AudioPlaybackController::songValueChanged(const QString &key, const QVariant &raw)
{
    // Missing values become an empty variant, which the conversions below turn into 0 or false: a
    // cleared loop position arrives as 0.0 and a cleared loop flag as off.
    const QVariant value = valueOrNothing(raw);
    using Echo = void (APC::*)(double);
    // The five values that are plain doubles share one table of setters. A match returns at once;
    // the other keys need conversions or actions of their own and follow below. A key found in
    // neither place is ignored.
    for (const auto &[name, echo] :
         {std::pair<const QString &, Echo>{SongKeys::playbackStartTime, &APC::doSetPlaybackStartTime},
          {SongKeys::playbackEndTime, &APC::doSetPlaybackEndTime},
          {SongKeys::loopPositionA, &APC::doSetLoopPositionA},
          {SongKeys::loopPositionB, &APC::doSetLoopPositionB},
          {SongKeys::playbackDuration, &APC::setMediaItemDuration}}) {
        if (key == name) {
            (this->*echo)(value.toDouble());
            return;
        }
    }
    if (key == SongKeys::segueEnabled)
        doUpdateSegue(value.toBool());
    else if (key == SongKeys::segueChangedParamFlags)
        checkSetPlaybackParams();
    else if (key == SongKeys::importStatusNumber)
        mediaItemImportStatusChangedResetLastPlayedPosition(false);
    else if (key == SongKeys::persistentID)
        setCurrentItemPid(value);
    else if (key == SongKeys::loopType)
        doSetLoopType(int(value.toUInt()));
    else if (key == SongKeys::loopEnabled)
        doSetLoopEnabled(value.toBool());
    else if (key == SongKeys::loopDelayType)
        doSetLoopDelayType(CVLLoopDelayType(int(value.toUInt())));
    else if (key == SongKeys::bpm && m_currentItemLocalData)
        setSongTempo(m_currentItemLocalData->bpm().toFloat());
}

// Expects m_currentItemLocalData to be the new song already and, if there is one, to be called
// within its block. Without a song each step puts in the empty value, so nothing of the previous
// song remains.
void AudioPlaybackController::updateStateForNewCurrentItemLocalData(bool resetPosition)
{
    const auto song = m_currentItemLocalData;
    // The marks held here belong to the outgoing song and are dropped before anything below can
    // use them.
    setAudioMarkForCurrentTime(nullptr);
    setAudioMarkCurrent(nullptr);
    setAudioMarkSelectedByUser(nullptr, true);
    // Its "Last Played" date waits for the song to sound (handleAudioPlayerStatusChanged).
    if (song)
        Mild::setIsCurrentItem(*song, true);
    if (song) {
        // A song without equalizer data gets its own, kept at once.
        bool added = false;
        // The setter stands left of the or, so it runs whatever the flag says, and one success is
        // enough for the save. Both equalizers must exist before checkSetPlaybackParams hands them
        // to the equalizer controllers.
        if (!song->playbackEQ())
            added = song->setPlaybackEQ(CVLEqualizerData::createInContext(song->managedObjectContext())).ok() || added;
        if (!song->lineEQ())
            added = song->setLineEQ(CVLEqualizerData::createInContext(song->managedObjectContext())).ok() || added;
        if (added)
            NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*song);
    }
    setCurrentItemPid(song ? song->persistentID() : QVariant());
    // Also creates the song's own parameter set when it has none. The stereo separation update
    // near the end reads that set and would return without doing anything if it ran first.
    checkSetPlaybackParams();
    setSeguePlaybackParams(song ? song->segueParams() : nullptr);
    doUpdateSegue(song && songFlag(*song, "segueEnabled"));
    if (m_engine)
        m_engine->setMild(song);
    setMediaItemDuration(song ? song->playbackDuration().toDouble() : 0.0);
    // No position of this song counts as saved yet; -1 can't be mistaken for a real one.
    setMediaItemLastSavedPosition(-1);
    setCurrentItemFailureRetries(0);
    currentItemGetOrResetCurrentPosition(resetPosition);
    setSongTempo(song ? song->bpm().toFloat() : 0.0f);
    if (m_audioPlayer) {
        m_mediaEqController->setSampleRate(m_audioPlayer->framesPerSecond());
        m_inputEqController->setSampleRate(m_audioPlayer->framesPerSecond());
    }
    // The steps that depend on the marks come after this: the delete and skip states, the
    // automatic loop between marks, and the end of the deferral, which allows the loop's limits to
    // be scanned again.
    doResetCurrentItemSortedAudioMarkArray();
    // Switched off before the notification goes out, so its receivers find the change finished.
    changeValue(Keys::currentItemLocalDataChanging, m_currentItemLocalDataChanging, false);
    updateCanDeleteAudioMark();
    updateCanSkipToMarksBooleans();
    postCurrentItemLocalDataChangedNotification(song);
    doSetAutoSetupLoopBetweenMarks(autoSetupLoopBetweenMarks());
    endLoopAdjustDeferral();
    // Stays empty for a song without notes, even if it has a title. With title Blue and notes Capo
    // 2 the text is Blue, an empty line, then Capo 2. Both values go in with one arg call, so a
    // percent sign and digit in the title isn't filled in by the notes.
    QString titleAndNotes;
    if (song) {
        const QString notes = song->notes();
        if (!notes.isEmpty())
            titleAndNotes = QStringLiteral("%1\n\n%2").arg(song->title(), notes);
    }
    changeValue(Keys::mildTitleAndNotes, m_mildTitleAndNotes, titleAndNotes);
    // Tempo-synchronised effects follow the tempo as heard.
    if (m_audioPlayer) {
        const auto self = shared_from_this();
        // Each chain is given the song's list and is pointed at the controller's outputBPM
        // property. Without a song the list is null, which detaches the chain from the outgoing
        // song's effects.
        if (const auto &chain = m_audioPlayer->inputEffects()) {
            chain->setModelList(song ? song->inputEffects() : nullptr);
            chain->setSongBPMObject(self, Keys::outputBPM);
        }
        if (const auto &chain = m_audioPlayer->mediaEffects()) {
            chain->setModelList(song ? song->mediaEffects() : nullptr);
            chain->setSongBPMObject(self, Keys::outputBPM);
        }
    }
    updateStereoSeparationForNewCurrentItemLocalData();
    if (m_settingsSummary)
        m_settingsSummary->setMild(song);
}

// Decides for each parameter whether the song's own set or the global one is in force, and hands
// the choice to the setters. It runs when a song is taken over and again whenever the flags of the
// parameters Segue changes are altered.
void AudioPlaybackController::checkSetPlaybackParams()
{
    const auto song = m_currentItemLocalData;
    const auto config = m_configData;
    // Without a song every set is released, the global one too, so that a later change of a
    // control has nothing to write to.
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
    // The configuration is read in its own block and the song in another, with the results carried
    // out in locals. Without a configuration all the switches stay false and the song's own sets
    // are used throughout.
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
        if (!own) {
            // A song the import made has no set of its own yet; without one the
            // tempo, pitch and levels the user sets would be written nowhere.
            own = CVLPlaybackParams::createInContext(song->managedObjectContext());
            // If the song refuses the new set it is dropped; keeping it would collect changes in a
            // set that belongs to no song.
            if (own && !song->setPlaybackParams(own).ok())
                own = nullptr;
        }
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
    // The pan modes have no Segue flag among those read above, so the global switch alone decides,
    // here and for the media side.
    setInputPanModePlaybackParams(pick(lineGainPan));
    setMediaGainPlaybackParams(pick(playbackGainPan && !segueFileGain));
    setMediaPanPlaybackParams(pick(playbackGainPan && !segueFilePan));
    setMediaPanModePlaybackParams(pick(playbackGainPan));
    setTempoPlaybackParams(pick(tempoPitch && !segueTempo));
    setPitchPlaybackParams(pick(tempoPitch && !seguePitch));
    // Stereo separation has no global counterpart here and is taken from the song in every case.
    setStereoSeparationPlaybackParams(own);
    // An equalizer is switched as a whole; the Segue flags have no say in it.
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
    // With no song the trainer can't be on: doSetLoopTrainerEnabled turns a request for on into
    // off. Segue is switched off as well.
    if (!song) {
        doSetSegue(false);
        doSetLoopTrainerEnabled(on, nullptr);
        return;
    }
    // Segue is switched off before the trainer starts, so the trainer never begins its set-up with
    // Segue still running.
    if (on && m_segue)
        doSetSegue(false);
    doSetLoopTrainerEnabled(on, song);
    // Done last, so that doUpdateSegue sees the trainer's new state when it is given the song's
    // stored flag.
    doUpdateSegue(songFlag(*song, "segueEnabled"));
}

void AudioPlaybackController::doSetLoopTrainerEnabled(bool on, const Song &song)
{
    // A request for on without a song counts as off. If the trainer is off already, nothing
    // changes and no observer is told.
    const bool value = on && song;
    if (value == m_loopTrainerEnabled)
        return;
    willChangeValueForKey(Keys::loopTrainerEnabled);
    // The flag has its new value before the on or off work starts, so code called from there
    // already sees it. Observers hear of the change only after that work is done.
    m_loopTrainerEnabled = value;
    if (value)
        doSetLoopTrainerEnabledOn(song);
    else
        doSetLoopTrainerEnabledOff(song);
    didChangeValueForKey(Keys::loopTrainerEnabled);
}

void AudioPlaybackController::doSetSegue(bool on)
{
    // When setOwn answers false, the engine and the list of marks are left as they are.
    if (!setOwn(Keys::segue, m_segue, on))
        return;
    if (m_engine)
        m_engine->setMildSegue(on);
    updateSortedAudioMarkProxyArray();
}

// The song's stereo-separation settings, to the player's effect, in the
// effect's order of use.
void AudioPlaybackController::updateStereoSeparationForNewCurrentItemLocalData()
{
    const auto song = m_currentItemLocalData;
    const auto effect = m_audioPlayer ? m_audioPlayer->stereoSeparationEffect() : nullptr;
    const auto params = song ? song->playbackParams() : nullptr;
    // Without an effect or a parameter set the effect keeps the values it had.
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

// ---- position, resets and analysis of the current song ----

void AudioPlaybackController::currentItemGetOrResetCurrentPosition(bool reset)
{
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    // Kept as a variant, because 0 can be a real position and has to be told from none stored at
    // all.
    const QVariant stored = song->valueForKey(SongKeys::lastPlayedPosition).valueOr(QVariant());
    const float last = stored.toFloat();
    // With the range ending at 180 s, a stored 170 is 10 s away and is resumed; 176 is only 4 s
    // away, so playback begins at the range's start.
    bool resume = !reset && std::abs(m_playbackEndTime - double(last)) >= kResumeMargin;
    // The user's setting is asked for only if resuming is still possible; without a configuration
    // the song is resumed.
    if (resume && m_configData)
        m_configData->cvlPerformBlockAndWait([&] { resume = m_configData->saveLastPlayedPositionAsBool(); });
    const double position = resume ? double(last) : m_playbackStartTime;
    // Forgotten first, so that the player's next report counts as a change.
    m_mediaItemCurrentPosition = -1;
    changeMediaItemPrevStartPosition(position);
    if (m_audioPlayer)
        m_audioPlayer->setCurrentTimeAndStopScrubbing(position);
    // Written back when the stored value wasn't used or doesn't exist, so that song and player
    // agree. A position that is resumed is already stored and is left alone.
    if (!resume || pf::isNilOrNull(stored))
        song->setLastPlayedPosition(float(position));
    if (m_engine)
        m_engine->updateIfNotPlaying();
}

// Works on the sets in use, which checkSetPlaybackParams chose: with a global set in force, the
// global values are reset and the song's own stay. Callers run it within the default set's block.
void AudioPlaybackController::doResetToDefaultsAndDisabledEffectsResetInput(bool resetInput)
{
    const auto defaults = m_defaultParams;
    if (!defaults)
        return;
    const auto copy = [&](const Params &set, const char *key) { copyDefault(*defaults, set, key); };
    copy(tempoPlaybackParams(), "tempo");
    copy(pitchPlaybackParams(), "pitch");
    copy(mediaGainPlaybackParams(), "fileGain");
    copy(m_mediaPanModeParams, "filePanModeCombined");
    copy(mediaPanPlaybackParams(), "filePan");
    // The equalizer is only bypassed and its settings are kept, so switching it on again brings
    // them back. The effects below are treated the same way.
    if (const auto eq = m_mediaEqController->equalizerData())
        eq->setBypass(true);
    if (m_stereoParams)
        m_stereoParams->resetStereoSeparationParams();
    const auto song = m_currentItemLocalData;
    if (song)
        disableEffects(song->mediaEffects());
    if (!resetInput)
        return;
    if (const auto eq = m_inputEqController->equalizerData())
        eq->setBypass(true);
    if (song)
        disableEffects(song->inputEffects());
    copy(inputGainPlaybackParams(), "lineGain");
    copy(m_inputPanModeParams, "linePanModeCombined");
    copy(inputPanPlaybackParams(), "linePan");
}

void AudioPlaybackController::resetToDefaultsAndDisableEffectsResetInput(bool resetInput)
{
    const auto defaults = m_defaultParams;
    if (!defaults)
        return;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    // The work is put in the default set's block because that is where all values are read from.
    // The controller is held weakly, and if it has gone by then nothing is reset.
    defaults->cvlPerformBlock([weak, resetInput] {
        if (auto self = weak.lock())
            self->doResetToDefaultsAndDisabledEffectsResetInput(resetInput);
    });
}

void AudioPlaybackController::resetToDefaultsAndDisableEffectsOnMild(const Song &song, bool resetInput)
{
    const auto defaults = m_defaultParams;
    if (!defaults || !song)
        return;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song, current = m_currentItemLocalData;
    std::weak_ptr<CVLConfigData> weakConfig = m_configData;
    defaults->cvlPerformBlock([weak, weakSong, current, weakConfig, defaults, resetInput] {
        auto self = weak.lock();
        auto song = weakSong.lock();
        if (!self || !song)
            return;
        const bool isCurrent = song == current.lock();
        const auto config = weakConfig.lock();
        // Reads one switch of the configuration; without a configuration it counts as off.
        const auto flag = [&](bool (CVLConfigData::*read)() const) { return config && (config.get()->*read)(); };
        // For the current song this resets whatever is in use. Tempo and pitch are reset only
        // here, since the copies below don't include them.
        if (isCurrent)
            self->doResetToDefaultsAndDisabledEffectsResetInput(resetInput);
        const auto own = song->playbackParams();
        const auto copy = [&](const char *key) { copyDefault(*defaults, own, key); };
        // The current song's own values need this only when the global set is in use, because the
        // call above then changed the global one. Otherwise its own set has been reset already.
        // Another song isn't reached by that call and always needs it.
        if (!isCurrent || flag(&CVLConfigData::globalPlaybackGainPanAsBool)) {
            copy("fileGain");
            copy("filePanModeCombined");
            copy("filePan");
        }
        if (!isCurrent || flag(&CVLConfigData::globalPlaybackEQAsBool))
            if (const auto eq = song->playbackEQ())
                eq->setBypass(true);
        // Another song's stereo separation is only bypassed, with its values kept. The current
        // song's has been through resetStereoSeparationParams by now.
        if (!isCurrent) {
            if (own)
                own->setStereoSeparationBypassAsBool(true);
            disableEffects(song->mediaEffects());
        }
        if (!resetInput)
            return;
        if (!isCurrent || flag(&CVLConfigData::globalLineGainPanAsBool)) {
            copy("lineGain");
            copy("linePanModeCombined");
            copy("linePan");
        }
        if (!isCurrent || flag(&CVLConfigData::globalLineEQAsBool))
            if (const auto eq = song->lineEQ())
                eq->setBypass(true);
        disableEffects(song->inputEffects());
    });
}

// No analysis is started directly. Setting status 8 is observed like any other change, and its
// reaction hands the song to analyzeSong.
void AudioPlaybackController::reanalyseSong()
{
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    song->cvlPerformBlockAndWait([&] {
        if (!CVLMediaItemLocalData_Import::canPlay(*song))
            CVLMediaItemLocalData_Import::setImportStatus(*song, kImportStatusRedoAnalysis);
    });
}
