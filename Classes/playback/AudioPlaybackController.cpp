#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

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

const QStringList &AudioPlaybackController::ownAnnouncedKeys()
{
    static const QStringList keys = {
        "isPlaying", "playButtonState", "playheadAction", "playbackItemsProvider", "currentItemLocalData",
        "sortedAudioMarkArray", "sortedAudioMarkProxyArray", "tempoPlaybackParams", "pitchPlaybackParams",
        "inputGainPlaybackParams", "inputPanPlaybackParams", "inputPanModePlaybackParams", "mediaGainPlaybackParams",
        "mediaPanPlaybackParams", "mediaPanModePlaybackParams", "defaultPlaybackParams", "audioMarkCurrent",
        "audioMarkForCurrentTime", "audioMarkSelectedByUser", "audioMarkUpNext", "audioMarkSecondarySelect",
        "audioMarkSecondarySelectHide", "audioMarkForLoopA", "audioMarkForLoopB", "loopStatusLabelText",
        "playbackDelayTimeRemaining", "delayedPlaybackCurrentDelayTime", "delayedPlaybackEnabled",
        "delayPlayButtonState", "repeatPlaybackStartPoint", "mixerAudioFileInputGain", "mixerAudioFileInputPan",
        "mixerLineInputGain", "mixerLineInputPan", "mixerOutputGain", "fadeInOutState", "mode", "fuseboxEnabled",
        "segue", "audioPlayerQuality", "currentItemIndex", "shuffle", "playbackItemsPersistentIDArray",
        "playbackItemSummaryArray", "outputTempoChange", "outputPitchSemiTones", "outputFileGain",
        "outputFileGainDb", "outputFilePan", "mediaPanMode", "inputPanMode", "playbackStartTime", "playbackEndTime",
        "loopPositionA", "loopPositionB", "loopDelayType", "loopDelaySeconds", "loopEnabled", "loopType",
        "autoSelectOnSecondaryMarkNavigation", "markSelectionMode", "autoSetupLoopBetweenMarks",
        "mediaItemCurrentPosition", "mediaItemPrevStartPosition", "restartPlaylistWhenReachEnd", "stopAtEndOfSong",
        "nextTrackAfterStopAtEndOfSong", "loopTrainerEnabled", "showingLoopControls", "fadeInEnabled", "fadeInTime",
        "fadeOutEnabled", "fadeOutTime",
    };
    return keys;
}

bool AudioPlaybackController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return !ownAnnouncedKeys().contains(key) && CVLEnginePlaybackController::automaticallyNotifiesObserversForKey(key);
}

pf::Status AudioPlaybackController::setNilValueForKey(const QString &key)
{
    if (key == u"outputTempoChange")
        setOutputTempoChange(0);
    else if (key == u"outputPitchSemiTones")
        setOutputPitchSemiTones(0);
    else if (key == u"outputFileGain")
        setOutputFileGain(1.0f);
    else if (key == u"outputFilePan")
        setOutputFilePan(0);
    else
        return CVLEnginePlaybackController::setNilValueForKey(key);
    return {};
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
    Q_ASSERT(pf::DispatchQueue::isMainThread());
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
    CVLPlaybackParamsProvider::setShared(self, self, QStringLiteral("defaultPlaybackParams"));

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
    changeValue(u"settingsSummary", m_settingsSummary, summary);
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
    (void)setOwn(u"showingLoopControls", m_showingLoopControls, on);
}

// ---- observations of the player and the engine ----

void AudioPlaybackController::observePlayer()
{
    if (!m_audioPlayer)
        return;
    using Block = CVLKVOManager::Block;
    const auto self = [](const pf::ObjectRef &observer) { return std::dynamic_pointer_cast<APC>(observer); };
    const auto player = m_audioPlayer;
    const auto initialNew = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    const auto add = [&](const QString &key, pf::KeyValueObservingOptions options, qint32 method, Block block) {
        m_kvoManager->addKvoWithObject(player, this, key, options, method, nullptr, std::move(block));
    };
    // The ranges follow the player's quality: they change with it and only with it.
    add(QStringLiteral("audioQuality"), initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                c->updateRangesFromPlayer();
                c->checkTempoPitchRanges();
            }
        });
    add(QStringLiteral("fadeStatus"), initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o))
                c->setupPlayButtonState();
        });
    add(QStringLiteral("playbackDelayTimeRemaining"), initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o))
                c->setPlaybackDelayTimeRemaining(c->m_audioPlayer->playbackDelayTimeRemaining());
        });
    add(QStringLiteral("mode"), initialNew, CVLKVOBlockMethodInPlace,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                const int mode = c->m_audioPlayer->mode();
                c->onMain([mode](APC &self) { self.doSetMode(mode); });
            }
        });
    add(QStringLiteral("outputPlayheadAction"), initialNew, CVLKVOBlockMethodInPlace,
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
    struct Mixer {
        const char *key;
        float APC::*field;
    };
    for (const Mixer &m : {Mixer{"mixerAudioFileInputGain", &APC::m_mixerAudioFileInputGain},
                           Mixer{"mixerAudioFileInputPan", &APC::m_mixerAudioFileInputPan},
                           Mixer{"mixerLineInputGain", &APC::m_mixerLineInputGain},
                           Mixer{"mixerLineInputPan", &APC::m_mixerLineInputPan},
                           Mixer{"mixerOutputGain", &APC::m_mixerOutputGain}}) {
        const QString key = QString::fromLatin1(m.key);
        const auto field = m.field;
        add(key, initialNew, CVLKVOBlockMethodInPlace,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto c = self(o))
                    c->mirrorOnMain(key, field, newValue(change).toFloat());
            });
    }
    struct Output {
        const char *key;
        float APC::*field;
    };
    for (const Output &m : {Output{"outputTempoChange", &APC::m_outputTempoChange},
                            Output{"outputPitchSemiTones", &APC::m_outputPitchSemiTones},
                            Output{"outputFileGain", &APC::m_outputFileGain},
                            Output{"outputFilePan", &APC::m_outputFilePan}}) {
        const QString key = QString::fromLatin1(m.key);
        const auto field = m.field;
        add(key, initialNew, CVLKVOBlockMethodMainAsync,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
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
    c.willChangeValueForKey(u"outputFileGain");
    c.willChangeValueForKey(u"outputFileGainDb");
}

void AudioPlaybackController::didChangeValueForKeyPair(AudioPlaybackController &c)
{
    c.didChangeValueForKey(u"outputFileGainDb");
    c.didChangeValueForKey(u"outputFileGain");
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
    if (setOwn(u"playbackDelayTimeRemaining", m_playbackDelayTimeRemaining, seconds))
        setupLoopStatusText();
}

void AudioPlaybackController::changeMediaItemPrevStartPosition(double seconds)
{
    (void)setOwn(u"mediaItemPrevStartPosition", m_mediaItemPrevStartPosition, seconds);
}

void AudioPlaybackController::setMixerOutputGain(float gain)
{
    if (m_audioPlayer)
        m_audioPlayer->setMixerOutputGain(gain);
}

void AudioPlaybackController::setMediaPanMode(int mode)
{
    if (!setOwn(u"mediaPanMode", m_mediaPanMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setMediaPanMode(mode);
}

void AudioPlaybackController::setInputPanMode(int mode)
{
    if (!setOwn(u"inputPanMode", m_inputPanMode, mode))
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

// One declaration per key, in one list: the table stays whole because splitting
// it would only scatter the keys a reader looks up, not simplify any step.
const pf::KeyTable &AudioPlaybackController::classKeyTable()
{
    using C = AudioPlaybackController;
    using B = CVLEnginePlaybackController;
    static const pf::KeyTable table = [] {
    auto table = pf::KeyTable::extending(B::classKeyTable());
    table
        .add(kTempoPlaybackParamsKey, &B::tempoPlaybackParams, &C::setTempoPlaybackParams)
        .add(kPitchPlaybackParamsKey, &B::pitchPlaybackParams, &C::setPitchPlaybackParams)
        .add(kInputGainPlaybackParamsKey, &B::inputGainPlaybackParams, &C::setInputGainPlaybackParams)
        .add(kInputPanPlaybackParamsKey, &B::inputPanPlaybackParams, &C::setInputPanPlaybackParams)
        .add(kMediaGainPlaybackParamsKey, &B::mediaGainPlaybackParams, &C::setMediaGainPlaybackParams)
        .add(kMediaPanPlaybackParamsKey, &B::mediaPanPlaybackParams, &C::setMediaPanPlaybackParams)
        .add(kAutoSetupLoopBetweenMarksKey, &B::autoSetupLoopBetweenMarks, &C::doSetAutoSetupLoopBetweenMarks)
        .add("mediaPanModePlaybackParams", &C::mediaPanModePlaybackParams, &C::setMediaPanModePlaybackParams)
        .add("inputPanModePlaybackParams", &C::inputPanModePlaybackParams, &C::setInputPanModePlaybackParams)
        .add("defaultPlaybackParams", &C::defaultPlaybackParams, &C::setDefaultPlaybackParams)
        .add("seguePlaybackParams", &C::seguePlaybackParams, &C::setSeguePlaybackParams)
        .add("stereoSeparationPlaybackParams", &C::stereoSeparationPlaybackParams,
             &C::setStereoSeparationPlaybackParams)
        .add("settingsSummary", &C::settingsSummary, &C::setSettingsSummary)
        .add("configData", &C::configData, &C::setConfigData)
        .add("presetController", &C::presetController, &C::setPresetController)
        .add("uiIsVisible", &C::uiIsVisible)
        .add("canAnimate", &C::canAnimate)
        .add("oldDevice", &C::oldDevice)
        .add("tempoRange", &C::tempoRange, &C::setTempoRange)
        .add("pitchRange", &C::pitchRange, &C::setPitchRange)
        .add("panRange", &C::panRange)
        .add("gainRange", &C::gainRange)
        .add("gainRangeDb", &C::gainRangeDb)
        .add("tempoChange", &C::tempoChange, &C::setTempoChange)
        .add("pitchSemiTones", &C::pitchSemiTones, &C::setPitchSemiTones)
        .add("nextTempoChangeAsync", &C::nextTempoChangeAsync, &C::setNextTempoChangeAsync)
        .add("nextPitchChangeAsync", &C::nextPitchChangeAsync, &C::setNextPitchChangeAsync)
        .add("audioQualityDesired", &C::audioQualityDesired, &C::setAudioQualityDesired)
        .add("audioPlayerQuality", &C::audioPlayerQuality, static_cast<void (C::*)(int)>(&C::setAudioPlayerQuality))
        .add("outputTempoChange", &C::outputTempoChange, &C::setOutputTempoChange)
        .add("outputPitchSemiTones", &C::outputPitchSemiTones, &C::setOutputPitchSemiTones)
        .add("outputFileGain", &C::outputFileGain, &C::setOutputFileGain)
        .add("outputFileGainDb", &C::outputFileGainDb)
        .add("outputFilePan", &C::outputFilePan, &C::setOutputFilePan)
        .add("outputBPM", &C::outputBPM, &C::setOutputBPM)
        .add("outputBPMText", &C::outputBPMText, &C::setOutputBPMText)
        .add("outputBPMValue", &C::outputBPMValue, &C::setOutputBPMValue)
        .add("mixerAudioFileInputGain", &C::mixerAudioFileInputGain)
        .add("mixerAudioFileInputPan", &C::mixerAudioFileInputPan)
        .add("mixerLineInputGain", &C::mixerLineInputGain)
        .add("mixerLineInputPan", &C::mixerLineInputPan)
        .add("mixerOutputGain", &C::mixerOutputGain, &C::setMixerOutputGain)
        .add("mode", &C::mode)
        .add("fuseboxEnabled", &C::fuseboxEnabled)
        .add("playbackDelayTimeRemaining", &C::playbackDelayTimeRemaining, &C::setPlaybackDelayTimeRemaining)
        .add("mediaItemPrevStartPosition", &C::mediaItemPrevStartPosition, &C::changeMediaItemPrevStartPosition)
        .add("mediaPanMode", &C::mediaPanMode, &C::setMediaPanMode)
        .add("inputPanMode", &C::inputPanMode, &C::setInputPanMode)
        .add("panModes", &C::panModes, &C::setPanModes)
        .add("isPlaying", &C::isPlaying, &C::setIsPlaying)
        .add("playheadAction", &C::playheadAction)
        .add("playheadActionTime", &C::playheadActionTime, &C::setPlayheadActionTime)
        .add("mediaItemCurrentPosition", &C::mediaItemCurrentPosition)
        .add("mediaItemPositionUpdatedByPlayer", &C::mediaItemPositionUpdatedByPlayer,
             &C::setMediaItemPositionUpdatedByPlayer)
        .add("mediaItemLastSavedPosition", &C::mediaItemLastSavedPosition, &C::setMediaItemLastSavedPosition)
        .add("stopAtEndOfSong", &C::stopAtEndOfSong, &C::setStopAtEndOfSong)
        .add("nextTrackAfterStopAtEndOfSong", &C::nextTrackAfterStopAtEndOfSong, &C::setNextTrackAfterStopAtEndOfSong)
        .add("restartPlaylistWhenReachEnd", &C::restartPlaylistWhenReachEnd, &C::setRestartPlaylistWhenReachEnd)
        .add("repeatStopStatusShowsStop", &C::repeatStopStatusShowsStop, &C::setRepeatStopStatusShowsStop)
        .add("loopDelaySeconds", &C::loopDelaySeconds)
        .add("jumpForwardSeconds", &C::jumpForwardSeconds, &C::setJumpForwardSeconds)
        .add("jumpBackwardSeconds", &C::jumpBackwardSeconds, &C::setJumpBackwardSeconds)
        .add("delayedPlaybackEnabled", &C::delayedPlaybackEnabled)
        .add("delayedPlaybackTime", &C::delayedPlaybackTime, &C::setDelayedPlaybackTime)
        .add("repeatPlaybackStartPoint", &C::repeatPlaybackStartPoint)
        .add("markSelectionMode", &C::markSelectionMode)
        .add("fadeInEnabled", &C::fadeInEnabled)
        .add("fadeInTime", &C::fadeInTime)
        .add("fadeOutEnabled", &C::fadeOutEnabled)
        .add("fadeOutTime", &C::fadeOutTime)
        .add("displayAudioMarksDuringPlayback", &C::displayAudioMarksDuringPlayback,
             &C::setDisplayAudioMarksDuringPlayback)
        .add("displayAudioMarkDisplayTime", &C::displayAudioMarkDisplayTime, &C::setDisplayAudioMarkDisplayTime)
        .add("displayAudioMarkLeadInTime", &C::displayAudioMarkLeadInTime, &C::setDisplayAudioMarkLeadInTime)
        .add("currentItemLocalData", &C::currentItemLocalData)
        .add("currentItemIndex", &C::currentItemIndex)
        .add("currentItemLocalDataChanging", &C::currentItemLocalDataChanging)
        .add("currentItemPid", &C::currentItemPid, &C::setCurrentItemPid)
        .add("mediaItemDuration", &C::mediaItemDuration, &C::setMediaItemDuration)
        .add("mildTitleAndNotes", &C::mildTitleAndNotes)
        .add("didCheckAllMildIsCurrentItem", &C::didCheckAllMildIsCurrentItem)
        .add("loopTrainerEnabled", &C::loopTrainerEnabled, &C::setLoopTrainerEnabled)
        .add("loopTrainerUserTempo", &C::loopTrainerUserTempo)
        .add("loopTrainerUserPitch", &C::loopTrainerUserPitch)
        .add("segue", &C::segue)
        .add("sortedAudioMarkArray", &C::sortedAudioMarkArray, &C::setSortedAudioMarkArray)
        .add("sortedAudioMarkProxyArray", &C::sortedAudioMarkProxyArray, &C::setSortedAudioMarkProxyArray)
        .add("autoLoopEnabledAndThereAreMarks", &C::autoLoopEnabledAndThereAreMarks)
        .add("audioMarkCurrent", &C::audioMarkCurrent, &C::setAudioMarkCurrent)
        .add("audioMarkForCurrentTime", &C::audioMarkForCurrentTime, &C::setAudioMarkForCurrentTime)
        .add("audioMarkForSegueControls", &C::audioMarkForSegueControls, &C::setAudioMarkForSegueControls)
        .add("audioMarkCurrentNonLoop", &C::audioMarkCurrentNonLoop, &C::setAudioMarkCurrentNonLoop)
        .add("audioMarkCurrentLoop", &C::audioMarkCurrentLoop, &C::setAudioMarkCurrentLoop)
        .add("audioMarkUpNext", &C::audioMarkUpNext)
        .add("audioMarkForLoopA", &C::audioMarkForLoopA, &C::setAudioMarkForLoopA)
        .add("audioMarkForLoopB", &C::audioMarkForLoopB, &C::setAudioMarkForLoopB)
        .add("audioMarkSecondarySelect", &C::audioMarkSecondarySelect,
             static_cast<void (C::*)(const Mark &)>(&C::setAudioMarkSecondarySelect))
        .add("audioMarkSelectedByUser", &C::audioMarkSelectedByUser)
        .add("audioMarkSelectedByUserSetByUser", &C::audioMarkSelectedByUserSetByUser,
             &C::setAudioMarkSelectedByUserSetByUser)
        .add("shuffle", &C::shuffle)
        .add("shuffleIndex", &C::shuffleIndex)
        .add("autoSelectOnSecondaryMarkNavigation", &C::autoSelectOnSecondaryMarkNavigation)
        .add("outputClipEnabled", &C::outputClipEnabled, &C::setOutputClipEnabled)
        .add("showingLoopControls", &C::showingLoopControls, &C::setShowingLoopControls)
        .add("playbackPlaylistName", &C::playbackPlaylistName, &C::setPlaybackPlaylistName)
        .add("inputLatencyChoices", &C::inputLatencyChoices)
        .add("inputLatencyToolTip", &C::inputLatencyToolTip)
        .add("offsetForMarkPlacementDuringPlayback", &C::offsetForMarkPlacementDuringPlayback)
        .add("inputGainAvailable", &C::inputGainAvailable)
        .add("inputGain", &C::inputGain, &C::setInputGain)
        .add("audioDeviceManager", &C::audioDeviceManager, &C::doSetAudioDeviceManager)
        .add("inputLatency", &C::inputLatency, &C::setInputLatency)
        .add("cvlMediaController", &C::cvlMediaController)
        .add("audioPlayer", &C::audioPlayer)
        .add("engine", &C::engine)
        .add("mediaEqController", &C::mediaEqController)
        .add("inputEqController", &C::inputEqController)
        .add("kvoManager", &C::kvoManager)
        .add("canDeleteMark", &C::canDeleteMark, &C::setCanDeleteMark)
        .add("canDeleteLoopMark", &C::canDeleteLoopMark, &C::setCanDeleteLoopMark)
        .add("canSkipToNextMark", &C::canSkipToNextMark, &C::setCanSkipToNextMark)
        .add("canSkipToPrevMark", &C::canSkipToPrevMark, &C::setCanSkipToPrevMark)
        .add("loopEnabled", &C::loopEnabled, &C::setLoopEnabled)
        .add("loopType", &C::loopType, &C::setLoopType)
        .add("loopDelayType", &C::loopDelayType)
        .add("loopPositionA", &C::loopPositionA)
        .add("loopPositionB", &C::loopPositionB)
        .add("playbackStartTime", &C::playbackStartTime)
        .add("playbackEndTime", &C::playbackEndTime)
        .add("playButtonState", &C::playButtonState)
        .add("playPauseLabel", &C::playPauseLabel, &C::setPlayPauseLabel)
        .add("silenceMode", &C::silenceMode, &C::setSilenceMode)
        .add("skippingToMark", &C::skippingToMark, &C::setSkippingToMark)
        .add("navigatingMarks", &C::navigatingMarks, &C::setNavigatingMarks)
        .add("currentItemFailureRetries", &C::currentItemFailureRetries, &C::setCurrentItemFailureRetries)
        .add("currentItemNowPlayingInfo", &C::currentItemNowPlayingInfo, &C::setCurrentItemNowPlayingInfo)
        .add("currentItemWaveFormData", &C::currentItemWaveFormData, &C::setCurrentItemWaveFormData)
        .add("waveFormDataLoadingForMild", &C::waveFormDataLoadingForMild, &C::setWaveFormDataLoadingForMild)
        .add("waveFormDataLoadedForMild", &C::waveFormDataLoadedForMild, &C::setWaveFormDataLoadedForMild)
        .add("lastPromptedFailedImportPath", &C::lastPromptedFailedImportPath, &C::setLastPromptedFailedImportPath)
        .add("playbackItemsPersistentIDArray", &C::playbackItemsPersistentIDArray)
        .add("playbackItemSummaryArray", &C::playbackItemSummaryArray)
        .add("playbackItemsPersistentIDs", &C::playbackItemsPersistentIDs, &C::setPlaybackItemsPersistentIDs)
        .add("playbackItemsProvider", &C::playbackItemsProvider)
        .add("playbackPlaylist", &C::playbackPlaylist)
        .add("playbackItemsTrackingPlaylist", &C::playbackItemsTrackingPlaylist, &C::setPlaybackItemsTrackingPlaylist)
        .add("playbackItemsTrackingAllTunes", &C::playbackItemsTrackingAllTunes, &C::setPlaybackItemsTrackingAllTunes)
        .add("persistentIDsRemoved", &C::persistentIDsRemoved)
        .add("numMediaItems", &C::numMediaItems, &C::setNumMediaItems)
        .add("nextItemExists", &C::nextItemExists, &C::setNextItemExists)
        .add("previousItemExists", &C::previousItemExists, &C::setPreviousItemExists)
        .add("previousItemIsStartOfTrack", &C::previousItemIsStartOfTrack, &C::setPreviousItemIsStartOfTrack)
        .add("shuffleOrder", &C::shuffleOrder)
        .add("loopPositionAMinimum", &C::loopPositionAMinimum, &C::setLoopPositionAMinimum)
        .add("loopPositionBMaximum", &C::loopPositionBMaximum, &C::setLoopPositionBMaximum)
        .add("loopAButtonEnabled", &C::loopAButtonEnabled, &C::setLoopAButtonEnabled)
        .add("loopBButtonEnabled", &C::loopBButtonEnabled, &C::setLoopBButtonEnabled)
        .add("showingAutoLoopAlert", &C::showingAutoLoopAlert, &C::setShowingAutoLoopAlert)
        .add("loopStatusLabelText", &C::loopStatusLabelText)
        .add("loopTypeStrings", &C::loopTypeStrings, &C::setLoopTypeStrings)
        .add("loopTypeToolTips", &C::loopTypeToolTips, &C::setLoopTypeToolTips)
        .add("loopTypeImages", &C::loopTypeImages, &C::setLoopTypeImages)
        .add("loopTypePressedImages", &C::loopTypePressedImages)
        .add("currentItemSortedAudioMarkArray", &C::currentItemSortedAudioMarkArray)
        .add("audioMarkSecondarySelectHide", &C::audioMarkSecondarySelectHide)
        .add("delayedPlaybackCurrentDelayTime", &C::delayedPlaybackCurrentDelayTime)
        .add("delayedPlaybackSilence", &C::delayedPlaybackSilence, &C::setDelayedPlaybackSilence)
        .add("delayPlayButtonState", &C::delayPlayButtonState)
        .add("delayPlayLabel", &C::delayPlayLabel, &C::setDelayPlayLabel)
        .add("fadeInOutState", &C::fadeInOutState)
        .add("fadeInOutLabel", &C::fadeInOutLabel, &C::setFadeInOutLabel)
        .add("canFadeInOrOut", &C::canFadeInOrOut, &C::setCanFadeInOrOut);
    for (const QString &key : loopAdjustKeys())
        table.addEntry(key, [key](const pf::Object &o) { return QVariant(static_cast<const C &>(o).loopAdjustFlag(key)); },
                       [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                           static_cast<C &>(o).setLoopAdjustFlag(key, v.toBool());
                           return {};
                       });
    return table;
    }();
    return table;
}
