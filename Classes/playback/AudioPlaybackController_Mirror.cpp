// The configuration mirror and the parameter sets in force.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "CVLAudioMarkProxy.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;

} // namespace

// Takes over a configuration in a fixed order: drop the old one's registrations, swap and announce
// the field, then observe the new one and fetch its default set. Passing null stops after the
// announcement, so the mirrored values and the default set keep what the last configuration gave
// them.
void AudioPlaybackController::setConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    if (config == m_configData)
        return;
    // Has to come before the swap: afterwards m_configData names the new object and the old
    // registrations could no longer be found through it.
    if (m_configData)
        m_kvoManager->removeAllKvosForObject(m_configData);
    changeValue(Keys::configData, m_configData, config);
    if (!config)
        return;
    // observeConfig() takes the object from m_configData, so the field must already hold the new
    // configuration.
    observeConfig();
    // The set is read inside the configuration's block, and the local may be captured by reference
    // because the call waits. The setter runs after the block, which keeps its announcements out
    // of it.
    Params defaults;
    config->cvlPerformBlockAndWait([&] { defaults = config->defaultPlaybackParams(); });
    setDefaultPlaybackParams(defaults);
}

// Ties each configuration key to one setter of the controller. Values travel one way here: a
// public setter such as setStopAtEndOfSong() writes the configuration, and the change comes back
// through these rows to the doSet method that updates the field.
void AudioPlaybackController::observeConfig()
{
    using ConfigKeys = CVLConfigData::Keys;
    // The initial option asks for the present value as well as later changes, so the fields are
    // filled without a separate first read.
    const auto config = m_configData;
    const auto initialNew = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    using Reaction = std::function<void(APC &, const QVariant &)>;
    // The reaction is copied into the handler because it outlives this function. The handler finds
    // the controller through the observer it is handed and does nothing when there is none. A
    // value that is missing converts to 0 or false in the rows below, unless a row tests isValid()
    // itself.
    const auto mirror = [&](const QString &key, Reaction reaction) {
        m_kvoManager->addKvoWithObject(
            config, this, key, initialNew,
            [reaction](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto c = controllerOf(o))
                    reaction(*c, newValue(change));
            });
    };
    // The global switches carry no values: the selection reads them itself.
    m_kvoManager->addKvoWithObject(
        config, this,
        QStringList{ConfigKeys::globalTempoPitch, ConfigKeys::globalGainPan, ConfigKeys::globalPlaybackGainPan,
                    ConfigKeys::globalPlaybackEQ, ConfigKeys::globalLineEQ},
        0, [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = controllerOf(o))
                c->checkSetPlaybackParams();
        });
    // The configuration stores the quality as a text key, which is translated to its number before
    // the cast.
    mirror(ConfigKeys::audioQuality, [](APC &c, const QVariant &v) {
        c.setAudioQualityDesired(CVLAudioQuality(CVLConfigData::audioPlayerQualityForKey(v.toString())));
    });
    mirror(ConfigKeys::loopDelaySeconds, [](APC &c, const QVariant &v) { c.doSetLoopDelaySeconds(v.toDouble()); });
    mirror(ConfigKeys::restartPlaylistWhenReachEnd,
           [](APC &c, const QVariant &v) { c.doSetRestartPlaylistWhenReachEnd(v.toBool()); });
    mirror(ConfigKeys::jumpForwardSeconds, [](APC &c, const QVariant &v) { c.setJumpForwardSeconds(v.toDouble()); });
    mirror(ConfigKeys::jumpBackwardSeconds, [](APC &c, const QVariant &v) { c.setJumpBackwardSeconds(v.toDouble()); });
    mirror(ConfigKeys::stopAtEndOfSong, [](APC &c, const QVariant &v) { c.doSetStopAtEndOfSong(v.toBool()); });
    mirror(ConfigKeys::nextTrackAfterStopAtEndOfSong,
           [](APC &c, const QVariant &v) { c.doSetNextTrackAfterStopAtEndOfSong(v.toBool()); });
    mirror(ConfigKeys::delayedPlaybackEnabled,
           [](APC &c, const QVariant &v) { c.doSetDelayedPlaybackEnabled(v.toBool()); });
    mirror(ConfigKeys::delayedPlaybackTime, [](APC &c, const QVariant &v) { c.setDelayedPlaybackTime(v.toDouble()); });
    // A library that never set its master gain plays at full level.
    mirror(ConfigKeys::mixerOutputGain,
           [](APC &c, const QVariant &v) { c.setMixerOutputGain(v.isValid() ? v.toFloat() : 1.0f); });
    mirror(ConfigKeys::repeatPlaybackStartPointAsNumber,
           [](APC &c, const QVariant &v) { c.doSetRepeatPlaybackStartPoint(v.toBool()); });
    mirror(ConfigKeys::markSelectionMode, [](APC &c, const QVariant &v) { c.doSetMarkSelectionMode(v.toULongLong()); });
    mirror(ConfigKeys::fadeInEnabled, [](APC &c, const QVariant &v) { c.doSetFadeInEnabled(v.toBool()); });
    mirror(ConfigKeys::fadeInTime, [](APC &c, const QVariant &v) { c.doSetFadeInTime(v.toDouble()); });
    mirror(ConfigKeys::fadeOutEnabled, [](APC &c, const QVariant &v) { c.doSetFadeOutEnabled(v.toBool()); });
    mirror(ConfigKeys::fadeOutTime, [](APC &c, const QVariant &v) { c.doSetFadeOutTime(v.toDouble()); });
    mirror(ConfigKeys::displayAudioMarksDuringPlayback,
           [](APC &c, const QVariant &v) { c.setDisplayAudioMarksDuringPlayback(v.toBool()); });
    mirror(ConfigKeys::displayAudioMarkDisplayTime,
           [](APC &c, const QVariant &v) { c.setDisplayAudioMarkDisplayTime(v.toDouble()); });
    mirror(ConfigKeys::displayAudioMarkLeadInTime,
           [](APC &c, const QVariant &v) { c.setDisplayAudioMarkLeadInTime(v.toDouble()); });
}

// Runs a change on the configuration's own queue. The block holds the configuration weakly, so a
// waiting write does not keep it alive and is dropped once it is gone; without a configuration
// nothing is queued. No field of the controller is touched here: the new value arrives through the
// mirror.
void AudioPlaybackController::writeConfig(std::function<void(CVLConfigData &)> write)
{
    std::weak_ptr<CVLConfigData> weak = m_configData;
    if (!m_configData)
        return;
    m_configData->cvlPerformBlock([weak, write = std::move(write)] {
        if (auto config = weak.lock())
            write(*config);
    });
}

// ---- mirror setters ----

void AudioPlaybackController::doSetLoopDelaySeconds(double seconds)
{
    (void)setOwn(Keys::loopDelaySeconds, m_loopDelaySeconds, seconds); // announced if changed
}

void AudioPlaybackController::doSetDelayedPlaybackEnabled(bool on)
{
    // setOwn() tells whether the value changed, so an echo of the same value leaves the play
    // button alone.
    if (setOwn(Keys::delayedPlaybackEnabled, m_delayedPlaybackEnabled, on))
        setupPlayButtonState();
}

void AudioPlaybackController::doSetRepeatPlaybackStartPoint(bool on)
{
    if (on == m_repeatPlaybackStartPoint)
        return;
    willChangeValueForKey(Keys::repeatPlaybackStartPoint);
    m_repeatPlaybackStartPoint = on;
    // While playing, the point to return to is where playback last started, not where it is now:
    // started at 30 s and now at 42 s, it becomes 30 s. When not playing, the current time is
    // taken. This happens before the closing announcement, so observers of the option find the
    // position already set. Switching off leaves the position as it is.
    if (on)
        changeMediaItemPrevStartPosition(playerIsPlaying() ? playerPreviousStartTime() : playerCurrentTime());
    didChangeValueForKey(Keys::repeatPlaybackStartPoint);
    setupPlayButtonState();
}

void AudioPlaybackController::doSetMarkSelectionMode(uint64_t mode)
{
    if (!setOwn(Keys::markSelectionMode, m_markSelectionMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setMarkSelectionMode(mode);
    // A mark waiting to play next makes no sense in a mode without this bit, so it is cleared. The
    // test looks at the new mode alone, whatever the previous one was.
    if (!(mode & CVLConfigData::kMarkSelectionModePlayNextBit))
        setAudioMarkUpNext(nullptr);
}

// The fade options announce every echo: the fade controls redraw from them.
void AudioPlaybackController::doSetFadeInEnabled(bool on)
{
    // Unlike the delayed playback switch, an equal value is not filtered out, so the play button
    // state is worked out again on every echo too.
    announceEverySet(Keys::fadeInEnabled, m_fadeInEnabled, on);
    setupPlayButtonState();
}

void AudioPlaybackController::doSetFadeInTime(double seconds)
{
    announceEverySet(Keys::fadeInTime, m_fadeInTime, seconds);
}

void AudioPlaybackController::doSetFadeOutEnabled(bool on)
{
    announceEverySet(Keys::fadeOutEnabled, m_fadeOutEnabled, on);
    setupPlayButtonState();
}

void AudioPlaybackController::doSetFadeOutTime(double seconds)
{
    announceEverySet(Keys::fadeOutTime, m_fadeOutTime, seconds);
}

// ---- end-of-song options ----

void AudioPlaybackController::setStopAtEndOfSong(bool on)
{
    // Only the configuration is written. m_stopAtEndOfSong follows when the mirror calls
    // doSetStopAtEndOfSong(), so reading it straight after this call may still give the old value.
    writeConfig([on](CVLConfigData &config) { config.setStopAtEndOfSongAsBool(on); });
}

void AudioPlaybackController::setNextTrackAfterStopAtEndOfSong(bool on)
{
    writeConfig([on](CVLConfigData &config) { config.setNextTrackAfterStopAtEndOfSong(on); });
}

void AudioPlaybackController::setRestartPlaylistWhenReachEnd(bool on)
{
    writeConfig([on](CVLConfigData &config) { config.setRestartPlaylistWhenReachEndAsBool(on); });
}

// Observers of an option see the derived indicator already updated.
void AudioPlaybackController::setEndOfSongOption(QStringView key, bool &field, bool on)
{
    // The field is one of the three members updateRepeatStopStatus() reads, so it must be stored
    // before that call. Any announcement of the indicator falls between the two announcements of
    // the option.
    if (on == field)
        return;
    willChangeValueForKey(key);
    field = on;
    updateRepeatStopStatus();
    didChangeValueForKey(key);
}

void AudioPlaybackController::doSetStopAtEndOfSong(bool on)
{
    setEndOfSongOption(Keys::stopAtEndOfSong, m_stopAtEndOfSong, on);
}

void AudioPlaybackController::doSetNextTrackAfterStopAtEndOfSong(bool on)
{
    setEndOfSongOption(Keys::nextTrackAfterStopAtEndOfSong, m_nextTrackAfterStop, on);
}

void AudioPlaybackController::doSetRestartPlaylistWhenReachEnd(bool on)
{
    setEndOfSongOption(Keys::restartPlaylistWhenReachEnd, m_restartPlaylist, on);
}

void AudioPlaybackController::updateRepeatStopStatus()
{
    // Stop is shown unless restarting and moving to the next track are both on. With stop and
    // restart on but next track off it is true; with all three on it is false; with stop off it is
    // false whatever the others say.
    const bool showsStop = m_stopAtEndOfSong && !(m_restartPlaylist && m_nextTrackAfterStop);
    if (showsStop != m_repeatStopStatusShowsStop)
        setRepeatStopStatusShowsStop(showsStop);
}

// ---- parameter sets ----

// The sets in force are followed through one watch rather than a
// registration per set and attribute: a song switch replaces most of them.
void AudioPlaybackController::observeParamsAttribute(
    const Params &old, const Params &params, const QString &attribute,
    std::function<void(AudioPlaybackController &, const QVariant &)> forward)
{
    // Decided under the lock but acted on after it, because paramsValueChanged() takes the same
    // lock.
    bool oldUnused = false;
    {
        std::lock_guard lock(m_paramsFollowersLock);
        // There is one row per attribute, made on first use and then pointed at each new set, so
        // the list does not grow with song switches.
        auto follower = std::find_if(m_paramsFollowers.begin(), m_paramsFollowers.end(),
                                     [&](const ParamsFollower &f) { return f.attribute == attribute; });
        if (follower == m_paramsFollowers.end())
            follower = m_paramsFollowers.insert(follower, {attribute, nullptr, nullptr});
        // The row is changed before the old set is looked for, so only other attributes can still
        // claim it. If one set serves tempo and pitch, replacing it for tempo keeps it watched
        // through the pitch row; replacing it for pitch as well detaches it.
        follower->params = params;
        follower->forward = forward;
        // A set may be in force for several attributes: it leaves the watch with the last.
        oldUnused = old && std::none_of(m_paramsFollowers.begin(), m_paramsFollowers.end(),
                                        [&](const ParamsFollower &f) { return f.params == old; });
    }
    if (oldUnused)
        paramsWatch().detach(*old, *this);
    // Without a set there is no value to pass on: the row stays with a null set, and what was last
    // forwarded remains in effect.
    if (!params)
        return;
    // Attached before the value is read, so a change in between is reported rather than lost, at
    // the cost of perhaps forwarding the same value twice.
    paramsWatch().attach(*params, *this);
    // The value as it stands, taken on the set's queue; a deleted set has none.
    NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*params, [&] {
        const QVariant value = params->valueForKey(attribute).valueOr(QVariant());
        forward(*this, valueOrNothing(value));
    });
}

pf::KeyWatch &AudioPlaybackController::paramsWatch()
{
    // One watch, created on first use, serves all controllers. Its key list has to contain every
    // attribute handed to observeParamsAttribute(): for one left out, the value would be forwarded
    // when the set is installed, but later changes would not.
    static const auto watch = pf::KeyWatch::create(
        {CVLPlaybackParams::Keys::tempo, CVLPlaybackParams::Keys::pitch, CVLPlaybackParams::Keys::fileGain,
         CVLPlaybackParams::Keys::filePan, CVLPlaybackParams::Keys::lineGain, CVLPlaybackParams::Keys::linePan,
         CVLPlaybackParams::Keys::filePanModeCombined, CVLPlaybackParams::Keys::linePanModeCombined},
        [](pf::Object &changed, const QString &key, pf::Object &observer) {
            // Only controllers join it.
            static_cast<APC &>(observer).paramsValueChanged(changed, key, changed.valueForKey(key).valueOr(QVariant()));
        });
    return *watch;
}

// The watch reports all its keys for an attached set, while the set may be in force for only some.
// Both the object and the attribute must match a row: a pitch change in a set used just for tempo
// finds none and is dropped.
void AudioPlaybackController::paramsValueChanged(const pf::Object &changed, const QString &key, const QVariant &value)
{
    // Taken out first: what a value does may put other sets in force.
    std::function<void(APC &, const QVariant &)> forward;
    {
        std::lock_guard lock(m_paramsFollowersLock);
        for (const ParamsFollower &f : m_paramsFollowers)
            if (f.params.get() == &changed && f.attribute == key)
                forward = f.forward;
    }
    // Called with the lock released, since forwarding can lead back to observeParamsAttribute(),
    // which takes it. An empty function means no row matched.
    if (forward)
        forward(*this, valueOrNothing(value));
}

// The rows are emptied under the lock first, so a change reported from then on finds nothing to
// forward, even before its set is detached. The detaching works on the local copy, which keeps the
// sets alive meanwhile.
void AudioPlaybackController::stopFollowingParams()
{
    std::vector<ParamsFollower> followers;
    {
        std::lock_guard lock(m_paramsFollowersLock);
        followers = std::exchange(m_paramsFollowers, {});
    }
    for (const ParamsFollower &f : followers)
        if (f.params)
            paramsWatch().detach(*f.params, *this);
}

void AudioPlaybackController::setParamsSet(const QString &key, Params &field, Params params, const QString &attribute,
                                           std::function<void(AudioPlaybackController &, const QVariant &)> forward)
{
    if (params == field)
        return;
    willChangeValueForKey(key);
    // The old set is kept past the swap because the followers need it to decide whether to detach
    // it. Forwarding starts after the announcement, so observers learn of the new set before its
    // value is applied.
    Params old = std::exchange(field, params);
    didChangeValueForKey(key);
    if (forward)
        observeParamsAttribute(old, params, attribute, std::move(forward));
}

// The six sets the engine uses live in the engine's interface; the setters
// there do not announce own keys, so these announce around them.
#define APC_ENGINE_PARAMS_SETTER(Name, Getter, Attribute, Forward)                                                     \
    void AudioPlaybackController::set##Name##PlaybackParams(Params params)                                             \
    {                                                                                                                  \
        const Params old = Getter##PlaybackParams();                                                                   \
        if (params == old)                                                                                             \
            return;                                                                                                    \
        willChangeValueForKey(k##Name##PlaybackParamsKey);                                                             \
        CVLEnginePlaybackController::set##Name##PlaybackParams(params);                                                \
        didChangeValueForKey(k##Name##PlaybackParamsKey);                                                              \
        observeParamsAttribute(old, params, CVLPlaybackParams::Keys::Attribute, Forward);                              \
    }

// Each expansion reads the old set before storing the new one, and names the base class explicitly
// because a plain call would enter the same setter again. The function given last runs once with
// the set's present value and again on each later change. A missing tempo or pitch converts to 0.
APC_ENGINE_PARAMS_SETTER(Tempo, tempo, tempo, [](APC &c, const QVariant &v) { c.setTempoChange(v.toFloat()); })
APC_ENGINE_PARAMS_SETTER(Pitch, pitch, pitch, [](APC &c, const QVariant &v) { c.setPitchSemiTones(v.toFloat()); })
// A set without a gain or pan (a new song's) plays at unity gain and centred,
// never at what the previous song left in the mixer.
APC_ENGINE_PARAMS_SETTER(MediaGain, mediaGain, fileGain, [](APC &c, const QVariant &v) {
    // A missing gain becomes 1.0, while a stored 0 stays 0 and silences the file. Without a player
    // the value is dropped here, not kept for a later one.
    if (c.audioPlayer())
        c.audioPlayer()->setMixerAudioFileInputGain(v.isValid() ? v.toFloat() : 1.0f);
})
APC_ENGINE_PARAMS_SETTER(MediaPan, mediaPan, filePan, [](APC &c, const QVariant &v) {
    // No validity test is needed for a pan: a missing value converts to 0, which is the centre.
    if (c.audioPlayer())
        c.audioPlayer()->setMixerAudioFileInputPan(v.toFloat());
})
APC_ENGINE_PARAMS_SETTER(InputGain, inputGain, lineGain, [](APC &c, const QVariant &v) {
    if (c.audioPlayer())
        c.audioPlayer()->setMixerLineInputGain(v.isValid() ? v.toFloat() : 1.0f);
})
APC_ENGINE_PARAMS_SETTER(InputPan, inputPan, linePan, [](APC &c, const QVariant &v) {
    if (c.audioPlayer())
        c.audioPlayer()->setMixerLineInputPan(v.toFloat());
})
#undef APC_ENGINE_PARAMS_SETTER

void AudioPlaybackController::setMediaPanModePlaybackParams(Params params)
{
    setParamsSet(Keys::mediaPanModePlaybackParams, m_mediaPanModeParams, std::move(params),
                 CVLPlaybackParams::Keys::filePanModeCombined, [](APC &c, const QVariant &v) {
                     // The controller takes the mode even when there is no player, since the mark
                     // rows are shown with the controller's mode. A missing value gives mode 0.
                     c.setMediaPanMode(int(v.toUInt()));
                     if (c.audioPlayer())
                         c.audioPlayer()->setAudioFilePanMode(int(v.toUInt()));
                 });
}

void AudioPlaybackController::setInputPanModePlaybackParams(Params params)
{
    setParamsSet(Keys::inputPanModePlaybackParams, m_inputPanModeParams, std::move(params),
                 CVLPlaybackParams::Keys::linePanModeCombined, [](APC &c, const QVariant &v) {
                     c.setInputPanMode(int(v.toUInt()));
                     if (c.audioPlayer())
                         c.audioPlayer()->setLineInputPanMode(int(v.toUInt()));
                 });
}

void AudioPlaybackController::setDefaultPlaybackParams(Params params)
{
    // With no attribute and no function the set is stored and announced but gets no row in the
    // watch, so a change to a value inside it is not forwarded.
    setParamsSet(Keys::defaultPlaybackParams, m_defaultParams, std::move(params), {}, {});
}

// Replacing the set is announced, but like the default set it has no follower: edits within it do
// not pass through the watch.
void AudioPlaybackController::setStereoSeparationPlaybackParams(Params params)
{
    if (params == m_stereoParams)
        return;
    changeValue(Keys::stereoSeparationPlaybackParams, m_stereoParams, std::move(params));
}
