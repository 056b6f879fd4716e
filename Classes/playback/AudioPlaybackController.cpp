#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "Assert.h"
#include "AudioImportController.h"
#include "CVLAudioDeviceManager.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLDevice.h"
#include "CVLEqualizerPreset.h"
#include "CVLFXList.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParamsProvider.h"
#include "CVLPlaybackParams_Texts.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;

std::mutex &sharedLock()
{
    static std::mutex lock;
    return lock;
}

APC::Ref &sharedSlot()
{
    static APC::Ref controller;
    return controller;
}

} // namespace

// The controller's keys, each declared once with its accessors. `own` marks a
// key the controller's code announces itself, and only on a real change;
// `nilSets` gives what a nil value written to the key just declared sets.
class AudioPlaybackControllerKeyList {
public:
    [[nodiscard]] static const AudioPlaybackControllerKeyList &shared();

    pf::KeyTable table;
    QStringList announced;
    QHash<QString, QVariant> nilValues;

private:
    using C = AudioPlaybackController;
    using B = CVLEnginePlaybackController;

    AudioPlaybackControllerKeyList();

    template <class... Accessors>
    AudioPlaybackControllerKeyList &add(const QString &key, Accessors... accessors)
    {
        table.add(key, accessors...);
        m_last = key;
        return *this;
    }
    template <class... Accessors>
    AudioPlaybackControllerKeyList &own(const QString &key, Accessors... accessors)
    {
        announced.append(key);
        return add(key, accessors...);
    }
    void nilSets(const QVariant &value) { nilValues.insert(m_last, value); }

    void addParameterSets();
    void addOwnedObjects();
    void addVisibilityAndRanges();
    void addTempoPitchAndOutput();
    void addPlayerMirror();
    void addConfigurationMirror();
    void addCurrentSong();
    void addMarks();
    void addInput();
    void addLoops();
    void addTransportStatus();
    void addQueue();
    void addLoopAdjustFlags();

    QString m_last;
};

const QStringList &AudioPlaybackController::ownAnnouncedKeys()
{
    return AudioPlaybackControllerKeyList::shared().announced;
}

bool AudioPlaybackController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return !ownAnnouncedKeys().contains(key) && CVLEnginePlaybackController::automaticallyNotifiesObserversForKey(key);
}

pf::Status AudioPlaybackController::setNilValueForKey(const QString &key)
{
    const auto &keys = AudioPlaybackControllerKeyList::shared();
    const auto nil = keys.nilValues.constFind(key);
    if (nil == keys.nilValues.cend())
        return CVLEnginePlaybackController::setNilValueForKey(key);
    return keys.table.find(key)->set(*this, key, *nil);
}

// ---- shared instance ----

AudioPlaybackController::Ref AudioPlaybackController::sharedAudioPlaybackController()
{
    std::lock_guard lock(sharedLock());
    auto &slot = sharedSlot();
    if (!slot) {
        auto library = CVLMediaController::sharedCVLMediaController();
        slot = create(library ? library->configData() : nullptr);
    }
    return slot;
}

void AudioPlaybackController::setSharedAudioPlaybackController(const Ref &controller)
{
    Ref old;
    {
        std::lock_guard lock(sharedLock());
        old = std::exchange(sharedSlot(), controller);
    }
    if (old && old != controller)
        old->teardown();
}

// ---- construction ----

AudioPlaybackController::AudioPlaybackController() = default;

AudioPlaybackController::Ref AudioPlaybackController::create(const std::shared_ptr<CVLConfigData> &config)
{
    // The controller's timers and announcements belong to the main thread; made elsewhere it works on
    // regardless.
    (void)PF_ASSERT(pf::DispatchQueue::isMainThread(), "the playback controller is made on the main thread");
    auto controller = std::make_shared<AudioPlaybackController>();
    controller->construct(config);
    return controller;
}

void AudioPlaybackController::construct(const std::shared_ptr<CVLConfigData> &config)
{
    setUiIsVisible(true, this);
    m_kvoManager = std::make_shared<CVLKVOManager>();
    auto device = CVLDevice::sharedDevice();
    m_oldDevice = device && device->deviceClass() < 4;

    // The number formatters clamp by its ranges and default to its defaults.
    const auto self = std::static_pointer_cast<APC>(shared_from_this());
    CVLPlaybackParamsProvider::setShared(self, self, Keys::defaultPlaybackParams);

    auto &center = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<APC> weak = self;
    center.addObserver(
        this,
        [weak](const pf::Notification &n) {
            if (auto self = weak.lock())
                self->handleAudioPlayerStatusChanged(n);
        },
        kCVLAudioPlayerStatusChangeNotification);
    center.addObserver(
        this,
        [weak](const pf::Notification &n) {
            if (auto self = weak.lock())
                self->handleAudioPlayerCurrentTimeChanged(n);
        },
        kCVLAudioPlayerCurrentTimeChangeNotification);
    using Handler = void (APC::*)(const pf::Notification &);
    for (const auto &[name, handler] : {std::pair<QString, Handler>{CVLAudioPlaybackMark::kIndexChangeNotification,
                                                                     &APC::audioMarkIndexChangedNotification},
                                        {CVLAudioPlaybackMark::kValueChangedNotification,
                                         &APC::audioMarkTimeChangeNotification},
                                        {CVLAudioPlaybackMark::kUserTouchingChangeNotification,
                                         &APC::audioMarkTouchChanged},
                                        {CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification,
                                         &APC::mildPersistentIDChanged}}) {
        center.addObserver(
            this,
            [weak, handler = handler](const pf::Notification &n) {
                if (auto self = weak.lock())
                    ((*self).*handler)(n);
            },
            name);
    }

    m_audioPlayer = CVLTimeStretchAudioPlayer::init();
    if (m_audioPlayer)
        m_audioPlayer->setDelegate(std::static_pointer_cast<CVLTimeStretchAudioPlayerDelegate>(
            std::static_pointer_cast<APC>(shared_from_this())));
    center.addObserver(
        this,
        [weak](const pf::Notification &n) {
            if (auto self = weak.lock())
                self->mildChangedNotificationHandler(n);
        },
        kAPCMildChangedNotification);
    observePlayer();
    setupSilenceMode();

    setConfigData(config);
    setupPlayButtonState();

    auto defaults = pf::UserDefaults::standardUserDefaults();
    m_shuffle = defaults->boolForKey(kShuffleDefaultsKey);
    m_shuffleIndex = kNotFound;
    defaults->registerDefaults({{kAutoSelectDefaultsKey, true}});
    m_autoSelectOnSecondary = defaults->boolForKey(kAutoSelectDefaultsKey);
    doSetAudioDeviceManager(CVLAudioDeviceManager::init());

    setupInputLatencyChoices();
    m_currentItemIndex = -1;
    m_importController = &AudioImportController::sharedAudioImportController();

    m_engine = CVLAudioPlaybackEngine::create();
    m_engine->setPlaybackController(std::static_pointer_cast<CVLEnginePlaybackController>(shared_from_this()));
    m_engine->setAudioPlayer(m_audioPlayer);
    m_engine->setConfigData(m_configData);
    // Without it the player plays straight through: no marks, loops, skips or range end.
    if (m_audioPlayer)
        m_audioPlayer->setEngine(m_engine);
    observeEngine();

    m_mediaEqController = EqualizerController::create(tr("Music"));
    m_mediaEqController->setConfigData(m_configData);
    m_inputEqController = EqualizerController::create(tr("Input"));
    m_inputEqController->setConfigData(m_configData);
    checkEqualizerPresetImages();
    if (m_audioPlayer) {
        m_audioPlayer->setEqualizerControllerForMediaEQ(m_mediaEqController);
        m_audioPlayer->setEqualizerControllerForInputEQ(m_inputEqController);
    }

    QVariantList modes;
    for (int mode = 0; mode < 3; ++mode)
        modes.append(QVariantMap{{QStringLiteral("name"), CVLPlaybackParams::stringForPanMode(mode)},
                                 {QStringLiteral("description"), CVLPlaybackParams::descriptionForPanMode(mode)}});
    setPanModes(modes);

    setPlaybackPlaylistName(QString(""));
    setupTransportLoopsAndNavigation();

    auto summary = std::make_shared<CVLMediaItemSettingsSummary>();
    setSettingsSummary(summary);
    summary->setPlaybackController(std::static_pointer_cast<APC>(shared_from_this()));
    summary->setConfigData(m_configData);
}

// Later, on the configuration's queue: every preset of both equalizers ends
// with a picture that decodes, drawn afresh where it had none or a broken one.
void AudioPlaybackController::checkEqualizerPresetImages()
{
    if (!m_configData)
        return;
    std::weak_ptr<EqualizerController> media = m_mediaEqController, input = m_inputEqController;
    m_configData->cvlPerformBlock([media, input] {
        for (const auto &weak : {media, input}) {
            const auto eq = weak.lock();
            if (!eq)
                continue;
            for (const auto &preset : eq->equalizerPresets()) {
                if (!preset)
                    continue;
                if (!preset->image().isEmpty())
                    (void)preset->uiImage();
                if (preset->image().isEmpty())
                    preset->updateImage();
            }
        }
    });
}

AudioPlaybackController::~AudioPlaybackController()
{
    teardown();
}

void AudioPlaybackController::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    nowPlayingInfoTimerClear();
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
    doSetAudioDeviceManager(nullptr);
    if (m_engine) {
        m_engine->setMild(nullptr);
        m_engine->setPlaybackController(nullptr);
        m_engine->setAudioPlayer(nullptr);
    }
    if (m_audioPlayer) {
        m_audioPlayer->setDelegate({});
        m_audioPlayer->setEngine(nullptr);
        for (const auto &chain : {m_audioPlayer->inputEffects(), m_audioPlayer->mediaEffects()})
            if (chain)
                chain->setSongBPMObject(nullptr, {});
    }
    if (m_settingsSummary) {
        m_settingsSummary->setPlaybackController(nullptr);
        m_settingsSummary->setConfigData(nullptr);
    }
}

void AudioPlaybackController::setSettingsSummary(const std::shared_ptr<CVLMediaItemSettingsSummary> &summary)
{
    changeValue(Keys::settingsSummary, m_settingsSummary, summary);
}

void AudioPlaybackController::setUiIsVisible(bool visible, const void *instance)
{
    if (visible)
        m_visibleObservers.insert(instance);
    else
        m_visibleObservers.remove(instance);
    refreshStatesForVisibility();
}

void AudioPlaybackController::setShowingLoopControls(bool on)
{
    (void)setOwn(Keys::showingLoopControls, m_showingLoopControls, on);
}

// ---- observations of the player and the engine ----

void AudioPlaybackController::observePlayer()
{
    if (!m_audioPlayer)
        return;
    using Block = CVLKVOManager::Block;
    const auto self = [](const pf::ObjectRef &observer) { return std::dynamic_pointer_cast<APC>(observer); };
    using PlayerKeys = CVLTimeStretchAudioPlayer::Keys;
    const auto player = m_audioPlayer;
    const auto initialNew = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    const auto add = [&](const QString &key, pf::KeyValueObservingOptions options, qint32 method, Block block) {
        m_kvoManager->addKvoWithObject(player, this, key, options, method, nullptr, std::move(block));
    };
    // The ranges follow the player's quality: they change with it and only with it.
    add(PlayerKeys::audioQuality, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                c->updateRangesFromPlayer();
                c->checkTempoPitchRanges();
            }
        });
    add(PlayerKeys::fadeStatus, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o))
                c->setupPlayButtonState();
        });
    add(PlayerKeys::playbackDelayTimeRemaining, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o))
                c->setPlaybackDelayTimeRemaining(c->m_audioPlayer->playbackDelayTimeRemaining());
        });
    add(PlayerKeys::mode, initialNew, CVLKVOBlockMethodInPlace,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                const CVLPlayerMode mode = c->m_audioPlayer->mode();
                c->onMain([mode](APC &self) { self.doSetMode(mode); });
            }
        });
    add(PlayerKeys::outputPlayheadAction, initialNew, CVLKVOBlockMethodInPlace,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            auto c = self(o);
            if (!c)
                return;
            const uint64_t action = c->m_audioPlayer->outputPlayheadAction();
            const double time = c->m_audioPlayer->outputPlayheadActionTime();
            if (pf::DispatchQueue::isMainThread()) {
                c->setPlayheadAction(action, time);
                return;
            }
            std::weak_ptr<APC> weak = c;
            pf::DispatchQueue::main()->async([weak, action, time] {
                if (auto strong = weak.lock())
                    strong->setPlayheadAction(action, time);
            });
        });
    // The player's mixer levels: observed under the player's key, announced under the controller's.
    struct Mixer {
        const QString &playerKey;
        const QString &key;
        float APC::*field;
    };
    for (const Mixer &m :
         {Mixer{PlayerKeys::mixerAudioFileInputGain, Keys::mixerAudioFileInputGain,
                &APC::m_mixerAudioFileInputGain},
          Mixer{PlayerKeys::mixerAudioFileInputPan, Keys::mixerAudioFileInputPan,
                &APC::m_mixerAudioFileInputPan},
          Mixer{PlayerKeys::mixerLineInputGain, Keys::mixerLineInputGain, &APC::m_mixerLineInputGain},
          Mixer{PlayerKeys::mixerLineInputPan, Keys::mixerLineInputPan, &APC::m_mixerLineInputPan},
          Mixer{PlayerKeys::mixerOutputGain, Keys::mixerOutputGain, &APC::m_mixerOutputGain}}) {
        const QString key = m.key;
        const auto field = m.field;
        add(m.playerKey, initialNew, CVLKVOBlockMethodInPlace,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &,
                               const QVariantMap &change) {
                if (auto c = self(o))
                    c->mirrorOnMain(key, field, newValue(change).toFloat());
            });
    }
    // What the player last made heard: observed under the player's key, announced under the controller's.
    struct Output {
        const QString &playerKey;
        const QString &key;
        float APC::*field;
    };
    for (const Output &m :
         {Output{PlayerKeys::outputTempoChange, Keys::outputTempoChange, &APC::m_outputTempoChange},
          Output{PlayerKeys::outputPitchSemiTones, Keys::outputPitchSemiTones, &APC::m_outputPitchSemiTones},
          Output{PlayerKeys::outputFileGain, Keys::outputFileGain, &APC::m_outputFileGain},
          Output{PlayerKeys::outputFilePan, Keys::outputFilePan, &APC::m_outputFilePan}}) {
        const QString key = m.key;
        const auto field = m.field;
        add(m.playerKey, initialNew, CVLKVOBlockMethodMainAsync,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &,
                               const QVariantMap &change) {
                auto c = self(o);
                if (!c)
                    return;
                const float value = newValue(change).toFloat();
                if (field == &APC::m_outputFileGain) {
                    willChangeValueForKeyPair(*c);
                    c->m_outputFileGain = value;
                    c->m_outputFileGainDb = value > 0 ? float(20.0 * std::log10(double(value))) : -96.0f;
                    didChangeValueForKeyPair(*c);
                    return;
                }
                if (c->setOwn(key, (*c).*field, value) && field == &APC::m_outputTempoChange)
                    c->updateOutputBPM();
            });
    }
    // What playback last started from is read once: the player announces it nowhere.
    m_mediaItemPrevStartPosition = m_audioPlayer->previousStartTime();
}

void AudioPlaybackController::willChangeValueForKeyPair(AudioPlaybackController &c)
{
    c.willChangeValueForKey(Keys::outputFileGain);
    c.willChangeValueForKey(Keys::outputFileGainDb);
}

void AudioPlaybackController::didChangeValueForKeyPair(AudioPlaybackController &c)
{
    c.didChangeValueForKey(Keys::outputFileGainDb);
    c.didChangeValueForKey(Keys::outputFileGain);
}

void AudioPlaybackController::updateRangesFromPlayer()
{
    const auto tempo = m_audioPlayer->tempoChangeRange();
    const auto pitch = m_audioPlayer->pitchSemiTonesRange();
    setTempoRange({tempo.min, tempo.max});
    setPitchRange({pitch.min, pitch.max});
}

// ---- simple mirrors ----

void AudioPlaybackController::setPlaybackDelayTimeRemaining(double seconds)
{
    if (setOwn(Keys::playbackDelayTimeRemaining, m_playbackDelayTimeRemaining, seconds))
        setupLoopStatusText();
}

void AudioPlaybackController::changeMediaItemPrevStartPosition(double seconds)
{
    (void)setOwn(Keys::mediaItemPrevStartPosition, m_mediaItemPrevStartPosition, seconds);
}

void AudioPlaybackController::setMixerOutputGain(float gain)
{
    if (m_audioPlayer)
        m_audioPlayer->setMixerOutputGain(gain);
}

void AudioPlaybackController::setMediaPanMode(int mode)
{
    if (!setOwn(Keys::mediaPanMode, m_mediaPanMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setMediaPanMode(mode);
}

void AudioPlaybackController::setInputPanMode(int mode)
{
    if (!setOwn(Keys::inputPanMode, m_inputPanMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setInputPanMode(mode);
}

// ---- current song ----

void AudioPlaybackController::postCurrentItemLocalDataChangedNotification(const Song &)
{
    QVariantMap info;
    if (m_currentItemLocalData)
        info.insert(pf::kKeyValueChangeNewKey, pf::toVariant(m_currentItemLocalData));
    pf::NotificationCenter::defaultCenter().post(kAPCCurrentItemLocalDataChangedNotification, this, info);
}

void AudioPlaybackController::mildChangedNotificationHandler(const pf::Notification &notification)
{
    const auto song = pf::objectFromVariant(notification.userInfo.value(pf::kKeyValueChangeNewKey));
    if (song && song == m_currentItemLocalData)
        postCurrentItemLocalDataChangedNotification(m_currentItemLocalData);
}

// ---- key table ----

const pf::KeyTable &AudioPlaybackController::classKeyTable()
{
    return AudioPlaybackControllerKeyList::shared().table;
}

const AudioPlaybackControllerKeyList &AudioPlaybackControllerKeyList::shared()
{
    static const AudioPlaybackControllerKeyList keys;
    return keys;
}

AudioPlaybackControllerKeyList::AudioPlaybackControllerKeyList()
    : table(pf::KeyTable::extending(B::classKeyTable()))
{
    addParameterSets();
    addOwnedObjects();
    addVisibilityAndRanges();
    addTempoPitchAndOutput();
    addPlayerMirror();
    addConfigurationMirror();
    addCurrentSong();
    addMarks();
    addInput();
    addLoops();
    addTransportStatus();
    addQueue();
    addLoopAdjustFlags();
}

// The parameter sets in force and the defaults.
void AudioPlaybackControllerKeyList::addParameterSets()
{
    own(B::kTempoPlaybackParamsKey, &B::tempoPlaybackParams, &C::setTempoPlaybackParams);
    own(B::kPitchPlaybackParamsKey, &B::pitchPlaybackParams, &C::setPitchPlaybackParams);
    own(B::kInputGainPlaybackParamsKey, &B::inputGainPlaybackParams, &C::setInputGainPlaybackParams);
    own(B::kInputPanPlaybackParamsKey, &B::inputPanPlaybackParams, &C::setInputPanPlaybackParams);
    own(B::kMediaGainPlaybackParamsKey, &B::mediaGainPlaybackParams, &C::setMediaGainPlaybackParams);
    own(B::kMediaPanPlaybackParamsKey, &B::mediaPanPlaybackParams, &C::setMediaPanPlaybackParams);
    own(B::kAutoSetupLoopBetweenMarksKey, &B::autoSetupLoopBetweenMarks, &C::doSetAutoSetupLoopBetweenMarks);
    own(C::Keys::mediaPanModePlaybackParams, &C::mediaPanModePlaybackParams,
        &C::setMediaPanModePlaybackParams);
    own(C::Keys::inputPanModePlaybackParams, &C::inputPanModePlaybackParams,
        &C::setInputPanModePlaybackParams);
    own(C::Keys::defaultPlaybackParams, &C::defaultPlaybackParams, &C::setDefaultPlaybackParams);
    add("seguePlaybackParams", &C::seguePlaybackParams, &C::setSeguePlaybackParams);
    add(C::Keys::stereoSeparationPlaybackParams, &C::stereoSeparationPlaybackParams,
        &C::setStereoSeparationPlaybackParams);
}

// The objects the controller owns or is given.
void AudioPlaybackControllerKeyList::addOwnedObjects()
{
    add(C::Keys::settingsSummary, &C::settingsSummary, &C::setSettingsSummary);
    add(C::Keys::configData, &C::configData, &C::setConfigData);
    add("presetController", &C::presetController, &C::setPresetController);
    add("audioDeviceManager", &C::audioDeviceManager, &C::doSetAudioDeviceManager);
    add("cvlMediaController", &C::cvlMediaController);
    add("audioPlayer", &C::audioPlayer);
    add("engine", &C::engine);
    add("mediaEqController", &C::mediaEqController);
    add("inputEqController", &C::inputEqController);
    add("kvoManager", &C::kvoManager);
}

// Visibility and the ranges the controls clamp to.
void AudioPlaybackControllerKeyList::addVisibilityAndRanges()
{
    add("uiIsVisible", &C::uiIsVisible);
    add("canAnimate", &C::canAnimate);
    add("oldDevice", &C::oldDevice);
    add("tempoRange", &C::tempoRange, &C::setTempoRange);
    add("pitchRange", &C::pitchRange, &C::setPitchRange);
    add("panRange", &C::panRange);
    add("gainRange", &C::gainRange);
    add("gainRangeDb", &C::gainRangeDb);
}

// Tempo, pitch and quality, and what the player last made heard.
void AudioPlaybackControllerKeyList::addTempoPitchAndOutput()
{
    add("tempoChange", &C::tempoChange, &C::setTempoChange);
    add("pitchSemiTones", &C::pitchSemiTones, &C::setPitchSemiTones);
    add(C::Keys::nextTempoChangeAsync, &C::nextTempoChangeAsync, &C::setNextTempoChangeAsync);
    add("nextPitchChangeAsync", &C::nextPitchChangeAsync, &C::setNextPitchChangeAsync);
    add("audioQualityDesired", &C::audioQualityDesired, &C::setAudioQualityDesired);
    own("audioPlayerQuality", &C::audioPlayerQuality,
        static_cast<void (C::*)(CVLAudioQuality)>(&C::setAudioPlayerQuality));
    own(C::Keys::outputTempoChange, &C::outputTempoChange, &C::setOutputTempoChange).nilSets(0.0f);
    own(C::Keys::outputPitchSemiTones, &C::outputPitchSemiTones, &C::setOutputPitchSemiTones).nilSets(0.0f);
    own(C::Keys::outputFileGain, &C::outputFileGain, &C::setOutputFileGain).nilSets(1.0f);
    own(C::Keys::outputFileGainDb, &C::outputFileGainDb);
    own(C::Keys::outputFilePan, &C::outputFilePan, &C::setOutputFilePan).nilSets(0.0f);
    add("outputBPM", &C::outputBPM, &C::setOutputBPM);
    add("outputBPMText", &C::outputBPMText, &C::setOutputBPMText);
    add("outputBPMValue", &C::outputBPMValue, &C::setOutputBPMValue);
}

// What the player reports: mixer, mode, delay and playhead.
void AudioPlaybackControllerKeyList::addPlayerMirror()
{
    own(C::Keys::mixerAudioFileInputGain, &C::mixerAudioFileInputGain);
    own(C::Keys::mixerAudioFileInputPan, &C::mixerAudioFileInputPan);
    own(C::Keys::mixerLineInputGain, &C::mixerLineInputGain);
    own(C::Keys::mixerLineInputPan, &C::mixerLineInputPan);
    own(C::Keys::mixerOutputGain, &C::mixerOutputGain, &C::setMixerOutputGain);
    own("mode", &C::mode);
    own("fuseboxEnabled", &C::fuseboxEnabled);
    own(C::Keys::playbackDelayTimeRemaining, &C::playbackDelayTimeRemaining,
        &C::setPlaybackDelayTimeRemaining);
    own(C::Keys::mediaItemPrevStartPosition, &C::mediaItemPrevStartPosition,
        &C::changeMediaItemPrevStartPosition);
    own(C::Keys::mediaPanMode, &C::mediaPanMode, &C::setMediaPanMode);
    own(C::Keys::inputPanMode, &C::inputPanMode, &C::setInputPanMode);
    add("panModes", &C::panModes, &C::setPanModes);
    own("isPlaying", &C::isPlaying, &C::setIsPlaying);
    own("playheadAction", &C::playheadAction);
    add("playheadActionTime", &C::playheadActionTime, &C::setPlayheadActionTime);
}

// The options mirrored from the configuration.
void AudioPlaybackControllerKeyList::addConfigurationMirror()
{
    own(C::Keys::stopAtEndOfSong, &C::stopAtEndOfSong, &C::setStopAtEndOfSong);
    own(C::Keys::nextTrackAfterStopAtEndOfSong, &C::nextTrackAfterStopAtEndOfSong,
        &C::setNextTrackAfterStopAtEndOfSong);
    own(C::Keys::restartPlaylistWhenReachEnd, &C::restartPlaylistWhenReachEnd,
        &C::setRestartPlaylistWhenReachEnd);
    add("repeatStopStatusShowsStop", &C::repeatStopStatusShowsStop, &C::setRepeatStopStatusShowsStop);
    own(C::Keys::loopDelaySeconds, &C::loopDelaySeconds);
    add("jumpForwardSeconds", &C::jumpForwardSeconds, &C::setJumpForwardSeconds);
    add("jumpBackwardSeconds", &C::jumpBackwardSeconds, &C::setJumpBackwardSeconds);
    own(C::Keys::delayedPlaybackEnabled, &C::delayedPlaybackEnabled);
    add("delayedPlaybackTime", &C::delayedPlaybackTime, &C::setDelayedPlaybackTime);
    own(C::Keys::repeatPlaybackStartPoint, &C::repeatPlaybackStartPoint);
    own(C::Keys::markSelectionMode, &C::markSelectionMode);
    own(C::Keys::fadeInEnabled, &C::fadeInEnabled);
    own(C::Keys::fadeInTime, &C::fadeInTime);
    own(C::Keys::fadeOutEnabled, &C::fadeOutEnabled);
    own(C::Keys::fadeOutTime, &C::fadeOutTime);
    add("displayAudioMarksDuringPlayback", &C::displayAudioMarksDuringPlayback,
        &C::setDisplayAudioMarksDuringPlayback);
    add("displayAudioMarkDisplayTime", &C::displayAudioMarkDisplayTime, &C::setDisplayAudioMarkDisplayTime);
    add("displayAudioMarkLeadInTime", &C::displayAudioMarkLeadInTime, &C::setDisplayAudioMarkLeadInTime);
}

// The current song.
void AudioPlaybackControllerKeyList::addCurrentSong()
{
    own("mediaItemCurrentPosition", &C::mediaItemCurrentPosition);
    add("mediaItemPositionUpdatedByPlayer", &C::mediaItemPositionUpdatedByPlayer,
        &C::setMediaItemPositionUpdatedByPlayer);
    add("mediaItemLastSavedPosition", &C::mediaItemLastSavedPosition, &C::setMediaItemLastSavedPosition);
    own("currentItemLocalData", &C::currentItemLocalData);
    own("currentItemIndex", &C::currentItemIndex);
    add("currentItemLocalDataChanging", &C::currentItemLocalDataChanging);
    add("currentItemPid", &C::currentItemPid, &C::setCurrentItemPid);
    add("mediaItemDuration", &C::mediaItemDuration, &C::setMediaItemDuration);
    add("mildTitleAndNotes", &C::mildTitleAndNotes);
    add("didCheckAllMildIsCurrentItem", &C::didCheckAllMildIsCurrentItem);
    own("loopTrainerEnabled", &C::loopTrainerEnabled, &C::setLoopTrainerEnabled);
    add("loopTrainerUserTempo", &C::loopTrainerUserTempo);
    add("loopTrainerUserPitch", &C::loopTrainerUserPitch);
    own("segue", &C::segue);
    add("currentItemFailureRetries", &C::currentItemFailureRetries, &C::setCurrentItemFailureRetries);
    add("currentItemNowPlayingInfo", &C::currentItemNowPlayingInfo, &C::setCurrentItemNowPlayingInfo);
    add("currentItemWaveFormData", &C::currentItemWaveFormData, &C::setCurrentItemWaveFormData);
    add("waveFormDataLoadingForMild", &C::waveFormDataLoadingForMild, &C::setWaveFormDataLoadingForMild);
    add("waveFormDataLoadedForMild", &C::waveFormDataLoadedForMild, &C::setWaveFormDataLoadedForMild);
    add("lastPromptedFailedImportPath", &C::lastPromptedFailedImportPath,
        &C::setLastPromptedFailedImportPath);
}

// Marks and their selection.
void AudioPlaybackControllerKeyList::addMarks()
{
    own("sortedAudioMarkArray", &C::sortedAudioMarkArray, &C::setSortedAudioMarkArray);
    own("sortedAudioMarkProxyArray", &C::sortedAudioMarkProxyArray, &C::setSortedAudioMarkProxyArray);
    add("autoLoopEnabledAndThereAreMarks", &C::autoLoopEnabledAndThereAreMarks);
    own("audioMarkCurrent", &C::audioMarkCurrent, &C::setAudioMarkCurrent);
    own("audioMarkForCurrentTime", &C::audioMarkForCurrentTime, &C::setAudioMarkForCurrentTime);
    add("audioMarkForSegueControls", &C::audioMarkForSegueControls, &C::setAudioMarkForSegueControls);
    add("audioMarkCurrentNonLoop", &C::audioMarkCurrentNonLoop, &C::setAudioMarkCurrentNonLoop);
    add("audioMarkCurrentLoop", &C::audioMarkCurrentLoop, &C::setAudioMarkCurrentLoop);
    own("audioMarkUpNext", &C::audioMarkUpNext);
    own("audioMarkForLoopA", &C::audioMarkForLoopA, &C::setAudioMarkForLoopA);
    own("audioMarkForLoopB", &C::audioMarkForLoopB, &C::setAudioMarkForLoopB);
    own("audioMarkSecondarySelect", &C::audioMarkSecondarySelect,
        static_cast<void (C::*)(const C::Mark &)>(&C::setAudioMarkSecondarySelect));
    own("audioMarkSelectedByUser", &C::audioMarkSelectedByUser);
    add("audioMarkSelectedByUserSetByUser", &C::audioMarkSelectedByUserSetByUser,
        &C::setAudioMarkSelectedByUserSetByUser);
    own("shuffle", &C::shuffle);
    add("shuffleIndex", &C::shuffleIndex);
    own("autoSelectOnSecondaryMarkNavigation", &C::autoSelectOnSecondaryMarkNavigation);
}

// Line input, latency and clipping.
void AudioPlaybackControllerKeyList::addInput()
{
    add("outputClipEnabled", &C::outputClipEnabled, &C::setOutputClipEnabled);
    own(C::Keys::showingLoopControls, &C::showingLoopControls, &C::setShowingLoopControls);
    add("playbackPlaylistName", &C::playbackPlaylistName, &C::setPlaybackPlaylistName);
    add("inputLatencyChoices", &C::inputLatencyChoices);
    add("inputLatencyToolTip", &C::inputLatencyToolTip);
    add("offsetForMarkPlacementDuringPlayback", &C::offsetForMarkPlacementDuringPlayback);
    add("inputGainAvailable", &C::inputGainAvailable);
    add("inputGain", &C::inputGain, &C::setInputGain);
    add("inputLatency", &C::inputLatency, &C::setInputLatency);
}

// Loops and mark navigation.
void AudioPlaybackControllerKeyList::addLoops()
{
    add("canDeleteMark", &C::canDeleteMark, &C::setCanDeleteMark);
    add("canDeleteLoopMark", &C::canDeleteLoopMark, &C::setCanDeleteLoopMark);
    add("canSkipToNextMark", &C::canSkipToNextMark, &C::setCanSkipToNextMark);
    add("canSkipToPrevMark", &C::canSkipToPrevMark, &C::setCanSkipToPrevMark);
    own("loopEnabled", &C::loopEnabled, &C::setLoopEnabled);
    own("loopType", &C::loopType, &C::setLoopType);
    own("loopDelayType", &C::loopDelayType);
    own("loopPositionA", &C::loopPositionA);
    own("loopPositionB", &C::loopPositionB);
    own("playbackStartTime", &C::playbackStartTime);
    own("playbackEndTime", &C::playbackEndTime);
    add("loopPositionAMinimum", &C::loopPositionAMinimum, &C::setLoopPositionAMinimum);
    add("loopPositionBMaximum", &C::loopPositionBMaximum, &C::setLoopPositionBMaximum);
    add("loopAButtonEnabled", &C::loopAButtonEnabled, &C::setLoopAButtonEnabled);
    add("loopBButtonEnabled", &C::loopBButtonEnabled, &C::setLoopBButtonEnabled);
    add("showingAutoLoopAlert", &C::showingAutoLoopAlert, &C::setShowingAutoLoopAlert);
    own("loopStatusLabelText", &C::loopStatusLabelText);
    add("loopTypeStrings", &C::loopTypeStrings, &C::setLoopTypeStrings);
    add("loopTypeToolTips", &C::loopTypeToolTips, &C::setLoopTypeToolTips);
    add("loopTypeImages", &C::loopTypeImages, &C::setLoopTypeImages);
    add("loopTypePressedImages", &C::loopTypePressedImages);
    add("currentItemSortedAudioMarkArray", &C::currentItemSortedAudioMarkArray);
    own("audioMarkSecondarySelectHide", &C::audioMarkSecondarySelectHide);
}

// The transport buttons and their labels.
void AudioPlaybackControllerKeyList::addTransportStatus()
{
    own("playButtonState", &C::playButtonState);
    add("playPauseLabel", &C::playPauseLabel, &C::setPlayPauseLabel);
    add("silenceMode", &C::silenceMode, &C::setSilenceMode);
    add("skippingToMark", &C::skippingToMark, &C::setSkippingToMark);
    add("navigatingMarks", &C::navigatingMarks, &C::setNavigatingMarks);
    own("delayedPlaybackCurrentDelayTime", &C::delayedPlaybackCurrentDelayTime);
    add("delayedPlaybackSilence", &C::delayedPlaybackSilence, &C::setDelayedPlaybackSilence);
    own("delayPlayButtonState", &C::delayPlayButtonState);
    add("delayPlayLabel", &C::delayPlayLabel, &C::setDelayPlayLabel);
    own("fadeInOutState", &C::fadeInOutState);
    add("fadeInOutLabel", &C::fadeInOutLabel, &C::setFadeInOutLabel);
    add("canFadeInOrOut", &C::canFadeInOrOut, &C::setCanFadeInOrOut);
}

// The queue of songs to play.
void AudioPlaybackControllerKeyList::addQueue()
{
    own("playbackItemsPersistentIDArray", &C::playbackItemsPersistentIDArray);
    own("playbackItemSummaryArray", &C::playbackItemSummaryArray);
    add("playbackItemsPersistentIDs", &C::playbackItemsPersistentIDs, &C::setPlaybackItemsPersistentIDs);
    own("playbackItemsProvider", &C::playbackItemsProvider);
    add("playbackPlaylist", &C::playbackPlaylist);
    add("playbackItemsTrackingPlaylist", &C::playbackItemsTrackingPlaylist,
        &C::setPlaybackItemsTrackingPlaylist);
    add("playbackItemsTrackingAllTunes", &C::playbackItemsTrackingAllTunes,
        &C::setPlaybackItemsTrackingAllTunes);
    add("persistentIDsRemoved", &C::persistentIDsRemoved);
    add("numMediaItems", &C::numMediaItems, &C::setNumMediaItems);
    add("nextItemExists", &C::nextItemExists, &C::setNextItemExists);
    add("previousItemExists", &C::previousItemExists, &C::setPreviousItemExists);
    add("previousItemIsStartOfTrack", &C::previousItemIsStartOfTrack, &C::setPreviousItemIsStartOfTrack);
    add("shuffleOrder", &C::shuffleOrder);
}

// One flag per loop adjustment, all kept in one set.
void AudioPlaybackControllerKeyList::addLoopAdjustFlags()
{
    for (const QString &key : C::loopAdjustKeys())
        table.addEntry(
            key,
            [key](const pf::Object &o) { return QVariant(static_cast<const C &>(o).loopAdjustFlag(key)); },
            [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                static_cast<C &>(o).setLoopAdjustFlag(key, v.toBool());
                return {};
            });
}
