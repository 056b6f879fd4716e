/*
 * Wires the playback controller to the audio player, engine, configuration and equalizers, and
 * declares the keys under which its values are read, written and observed. create() makes the
 * object and construct() joins the parts. From then on player reports and notifications flow in,
 * are brought to the main thread where needed, stored in mirror fields and announced under the
 * controller's keys. teardown() undoes the wiring once, whether the shared instance is replaced or
 * the controller destroyed. AudioPlaybackControllerKeyList holds the key table, built on first
 * use, which access by key and the announcement rules both consult.
 */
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

// Guards the shared slot below. As a local static it is made on first use, so it exists even when
// another static's constructor asks for the controller.
std::mutex &sharedLock()
{
    static std::mutex lock;
    return lock;
}

// Touch the returned reference only while sharedLock() is held, as both accessors of the shared
// controller do.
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

    // What access by key goes through, the base class's keys included.
    pf::KeyTable table;
    // Keys whose changes are announced by the controller's code; ownAnnouncedKeys() hands this
    // list out.
    QStringList announced;
    // Values for nil writes, filled by nilSets(). A key found here is also in the table, which
    // setNilValueForKey() relies on.
    QHash<QString, QVariant> nilValues;

private:
    using C = AudioPlaybackController;
    using B = CVLEnginePlaybackController;

    AudioPlaybackControllerKeyList();

    // Passes whatever accessors it is given to the table, so a key may have a getter alone. It
    // also remembers the key and returns the list, so that nilSets() can be chained to it.
    template <class... Accessors> AudioPlaybackControllerKeyList &add(const QString &key, Accessors... accessors)
    {
        table.add(key, accessors...);
        m_last = key;
        return *this;
    }
    // Use this instead of add() when the controller's code sends the will and did calls. Listing
    // the key turns automatic announcement off, so a setter that stays silent would leave
    // observers without a report, while one that announces but is declared with add() could be
    // heard twice.
    template <class... Accessors> AudioPlaybackControllerKeyList &own(const QString &key, Accessors... accessors)
    {
        announced.append(key);
        return add(key, accessors...);
    }
    // Has to follow the add() or own() of its key directly, since the value goes to the key in
    // m_last.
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

// Own keys answer false whatever the base class says, and the rest are left to it. Otherwise a
// write by key could be reported once around the setter and once more by setOwn() inside it.
bool AudioPlaybackController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return !ownAnnouncedKeys().contains(key) && CVLEnginePlaybackController::automaticallyNotifiesObserversForKey(key);
}

// A nil write to a key with a nil value becomes an ordinary write through that key's setter: nil
// for outputFileGain sets 1.0, nil for outputFilePan sets 0. Other keys get the base class's
// answer. The result of find() is used unchecked because nilSets() takes its key from add(), which
// has already put it in the table.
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
    // The lock is held while create() runs, which keeps two first callers from making two
    // controllers. It is not recursive, so nothing reached from construct() on this thread may ask
    // for the shared controller again.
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
    // The old controller is moved out under the lock and torn down after its release, so code that
    // teardown() reaches can itself ask for the shared controller without blocking. Setting the
    // same controller again tears nothing down.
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

// Construction has two steps because construct() hands out shared and weak pointers to the
// controller, and these work only once a shared_ptr owns it; the constructor could not do that. A
// controller from make_shared alone has no player, engine or observations.
AudioPlaybackController::Ref AudioPlaybackController::create(const std::shared_ptr<CVLConfigData> &config)
{
    // The controller's timers and announcements belong to the main thread; made elsewhere it works on
    // regardless.
    (void)PF_ASSERT(pf::DispatchQueue::isMainThread(), "the playback controller is made on the main thread");
    auto controller = std::make_shared<AudioPlaybackController>();
    controller->construct(config);
    return controller;
}

// The order matters. The observation manager comes before observePlayer() uses it, the
// configuration before the engine, equalizers and summary are given it, and the player before the
// engine and equalizers are joined to it. The player may be missing, so the steps that call it
// check first; the engine and equalizers are taken as made.
void AudioPlaybackController::construct(const std::shared_ptr<CVLConfigData> &config)
{
    // Enters the controller itself as a visible observer, keyed by its own address.
    setUiIsVisible(true, this);
    m_kvoManager = std::make_shared<CVLKVOManager>();
    auto device = CVLDevice::sharedDevice();
    // Without a device the answer is false.
    m_oldDevice = device && device->deviceClass() < 4;

    // The number formatters clamp by its ranges and default to its defaults.
    const auto self = std::static_pointer_cast<APC>(shared_from_this());
    CVLPlaybackParamsProvider::setShared(self, self, Keys::defaultPlaybackParams);

    auto &center = pf::NotificationCenter::defaultCenter();
    // The center's closures hold the controller weakly, or the registrations would keep it alive
    // and its destructor would not run. The raw this passed beside them is the key by which
    // teardown() removes them.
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
    // Each pair joins a notification to the member that handles it. The handler is copied into the
    // closure, since the list of pairs ends with the loop while the closure stays registered.
    for (const auto &[name, handler] :
         {std::pair<QString, Handler>{CVLAudioPlaybackMark::kIndexChangeNotification,
                                      &APC::audioMarkIndexChangedNotification},
          {CVLAudioPlaybackMark::kValueChangedNotification, &APC::audioMarkTimeChangeNotification},
          {CVLAudioPlaybackMark::kUserTouchingChangeNotification, &APC::audioMarkTouchChanged},
          {CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification, &APC::mildPersistentIDChanged}}) {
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

    // Given before the engine, equalizers and summary are made, as each of them is handed
    // m_configData further down.
    setConfigData(config);
    setupPlayButtonState();

    auto defaults = pf::UserDefaults::standardUserDefaults();
    m_shuffle = defaults->boolForKey(kShuffleDefaultsKey);
    m_shuffleIndex = kNotFound;
    // Registered before it is read, so that a user who has stored no choice gets true; a key with
    // neither a stored nor a registered value would read as false.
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

    // The position in the list is the mode's number: entry 0 describes mode 0, and the last entry
    // mode 2. Keep that order, or a row's position no longer stands for its mode.
    QVariantList modes;
    for (int mode = 0; mode < 3; ++mode)
        modes.append(QVariantMap{{QStringLiteral("name"), CVLPlaybackParams::stringForPanMode(mode)},
                                 {QStringLiteral("description"), CVLPlaybackParams::descriptionForPanMode(mode)}});
    setPanModes(modes);

    setPlaybackPlaylistName(QString(""));
    setupTransportLoopsAndNavigation();

    auto summary = std::make_shared<CVLMediaItemSettingsSummary>();
    setSettingsSummary(summary);
    // The summary is joined last, when the player, engine and equalizers it could reach through
    // the controller are in place. teardown() takes both links away again.
    summary->setPlaybackController(std::static_pointer_cast<APC>(shared_from_this()));
    summary->setConfigData(m_configData);
}

// Later, on the configuration's queue: every preset of both equalizers ends
// with a picture that decodes, drawn afresh where it had none or a broken one.
void AudioPlaybackController::checkEqualizerPresetImages()
{
    if (!m_configData)
        return;
    // Weak pointers, so the queued work neither keeps the equalizers alive nor needs the
    // controller; an equalizer that is gone by then is passed over.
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
                    (void)preset->uiImage(); // decoded only so unreadable data is replaced
                // A second test, not an else, because the decode above can change what image()
                // returns. A preset without data at this point gets its picture drawn, whether it
                // had none before or lost it just now.
                if (preset->image().isEmpty())
                    preset->updateImage();
            }
        }
    });
}

AudioPlaybackController::~AudioPlaybackController()
{
    // Weak pointers to the controller no longer lock at this point, so reports still on their way
    // find nothing to call. What is left is to cut the links other objects hold; after an earlier
    // teardown() this does nothing.
    teardown();
}

// Notifications and observations are stopped first, so that taking the engine and player apart
// does not report back into a half-dismantled controller. After that the objects that were given
// the controller, or something it supplied, have those links cleared. The flag is set before the
// work, so a nested call returns at once just as a later one does.
void AudioPlaybackController::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    nowPlayingInfoTimerClear();
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
    // The song is a shared object that can outlive the controller, so its watch has to let go of
    // the controller explicitly.
    if (m_currentItemLocalData)
        songWatch().detach(*m_currentItemLocalData, *this);
    stopFollowingParams();
    doSetAudioDeviceManager(nullptr);
    if (m_engine) {
        m_engine->setMild(nullptr);
        m_engine->setPlaybackController(nullptr);
        m_engine->setAudioPlayer(nullptr);
    }
    if (m_audioPlayer) {
        m_audioPlayer->setDelegate({});
        m_audioPlayer->setEngine(nullptr);
        // Clears the song tempo source of both effect chains; either chain can be missing.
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

// The instance is a key and is not dereferenced, so hiding must pass the same pointer that showing
// did. Several callers can be visible at once: when one leaves, the entries of the others stay.
// States are refreshed after the set has changed, so they are worked out from the new entries.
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
    (void)setOwn(Keys::showingLoopControls, m_showingLoopControls, on); // announced if changed
}

// ---- observations of the player and the engine ----

void AudioPlaybackController::observePlayer()
{
    if (!m_audioPlayer)
        return;
    using Block = CVLKVOManager::Block;
    // The manager hands the observer back as a plain object reference. Casting it here saves each
    // closure from capturing the controller; a cast that fails gives null, and the report is
    // dropped.
    const auto self = [](const pf::ObjectRef &observer) { return std::dynamic_pointer_cast<APC>(observer); };
    const auto player = m_audioPlayer;
    const auto initialNew = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    // The registrations below share the player as source and this controller as observer; they
    // differ in key, method and reaction. MainAsync reactions run on the main thread, while
    // InPlace ones may run on whatever thread reports and have to carry their values over
    // themselves.
    const auto add = [&](const QString &key, pf::KeyValueObservingOptions options, qint32 method, Block block) {
        m_kvoManager->addKvoWithObject(player, this, key, options, method, nullptr, std::move(block));
    };
    // The ranges follow the player's quality: they change with it and only with it.
    add(PlayerKeys::audioQuality, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                // The new ranges are stored before the check, which would otherwise judge by the
                // old ones.
                c->updateRangesFromPlayer();
                c->checkTempoPitchRanges();
            }
        });
    add(PlayerKeys::fadeStatus, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o))
                c->setupPlayButtonState();
        });
    add(Keys::playbackDelayTimeRemaining, initialNew, CVLKVOBlockMethodMainAsync,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            // Reads the player now rather than the reported change, so when several reports have
            // queued up the first takes the latest value and setOwn() drops the repeats.
            if (auto c = self(o))
                c->setPlaybackDelayTimeRemaining(c->m_audioPlayer->playbackDelayTimeRemaining());
        });
    add(Keys::mode, initialNew, CVLKVOBlockMethodInPlace,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto c = self(o)) {
                // Read during the report and carried along by value, so the main thread gets the
                // mode as it was then, not as it is when the posted work runs.
                const CVLPlayerMode mode = c->m_audioPlayer->mode();
                c->onMain([mode](APC &self) { self.doSetMode(mode); });
            }
        });
    add(PlayerKeys::outputPlayheadAction, initialNew, CVLKVOBlockMethodInPlace,
        [self](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            auto c = self(o);
            if (!c)
                return;
            // The action and its time belong together, so both are copied here and travel as one
            // pair. On the main thread they are applied at once. From another thread they are
            // posted with a weak pointer, so that a controller gone in the meantime is skipped.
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
    // The player's mixer levels, announced by the controller under the player's keys.
    struct Mixer {
        const QString &key;
        // A pointer to member, so that one closure body can serve the field of each level.
        float APC::*field;
    };
    for (const Mixer &m : {Mixer{Keys::mixerAudioFileInputGain, &APC::m_mixerAudioFileInputGain},
                           Mixer{Keys::mixerAudioFileInputPan, &APC::m_mixerAudioFileInputPan},
                           Mixer{Keys::mixerLineInputGain, &APC::m_mixerLineInputGain},
                           Mixer{Keys::mixerLineInputPan, &APC::m_mixerLineInputPan},
                           Mixer{Keys::mixerOutputGain, &APC::m_mixerOutputGain}}) {
        // Copied by value: the entry and the list it sits in are gone when later reports arrive,
        // and the closure outlives them.
        const QString key = m.key;
        const auto field = m.field;
        add(key, initialNew, CVLKVOBlockMethodInPlace,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &,
                               const QVariantMap &change) {
                // The value is taken from the change itself, not read back from the player, and
                // goes to the main thread with its key and field.
                if (auto c = self(o))
                    c->mirrorOnMain(key, field, newValue(change).toFloat());
            });
    }
    // What the player last made heard, announced by the controller under the player's keys.
    struct Output {
        const QString &key;
        float APC::*field;
    };
    for (const Output &m :
         {Output{Keys::outputTempoChange, &APC::m_outputTempoChange},
          Output{Keys::outputPitchSemiTones, &APC::m_outputPitchSemiTones},
          Output{Keys::outputFileGain, &APC::m_outputFileGain}, Output{Keys::outputFilePan, &APC::m_outputFilePan}}) {
        const QString key = m.key;
        const auto field = m.field;
        add(key, initialNew, CVLKVOBlockMethodMainAsync,
            [self, key, field](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &,
                               const QVariantMap &change) {
                auto c = self(o);
                if (!c)
                    return;
                const float value = newValue(change).toFloat();
                // The gain is kept both linear and in decibels, so it leaves the common path. 20
                // times log10 turns 1.0 into 0 dB, 0.5 into about -6 dB and 0.1 into -20 dB; zero
                // or less has no finite logarithm and gets -96. Both fields are written between
                // the will and did calls, so an observer of either key finds the two in agreement.
                if (field == &APC::m_outputFileGain) {
                    willChangeValueForKeyPair(*c);
                    c->m_outputFileGain = value;
                    c->m_outputFileGainDb = value > 0 ? float(20.0 * std::log10(double(value))) : -96.0f;
                    didChangeValueForKeyPair(*c);
                    return;
                }
                // setOwn() answers whether the value really changed, so a repeated tempo does no
                // further work. Pitch and pan stop after being stored; the tempo also moves the
                // BPM shown.
                if (c->setOwn(key, (*c).*field, value) && field == &APC::m_outputTempoChange) {
                    c->updateOutputBPM();
                    // The desktop's rate follows the tempo heard, however it came to change.
                    if (c->m_isPlaying)
                        c->updateCurrentItemNowPlayingInfoForTempoChange();
                }
            });
    }
    // What playback last started from is read once: the player announces it nowhere.
    m_mediaItemPrevStartPosition = m_audioPlayer->previousStartTime();
}

// Opens both keys before either field changes. didChangeValueForKeyPair() closes them in reverse
// order, so the two changes nest; a call to one without the other would leave both keys
// unbalanced.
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

// Needs a player in place, as m_audioPlayer is used without a check; the quality observation that
// calls it exists only when there is one.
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
    // The loop status text is rebuilt on a real change alone, so repeated reports of the same
    // remaining time cost nothing more.
    if (setOwn(Keys::playbackDelayTimeRemaining, m_playbackDelayTimeRemaining, seconds))
        setupLoopStatusText();
}

void AudioPlaybackController::changeMediaItemPrevStartPosition(double seconds)
{
    (void)setOwn(Keys::mediaItemPrevStartPosition, m_mediaItemPrevStartPosition, seconds); // announced if changed
}

void AudioPlaybackController::setMixerOutputGain(float gain)
{
    // Writes to the player and leaves m_mixerOutputGain alone; the field follows when the player's
    // report comes back through observePlayer(). A read straight after this call can therefore
    // still give the old gain, and without a player nothing changes.
    if (m_audioPlayer)
        m_audioPlayer->setMixerOutputGain(gain);
}

void AudioPlaybackController::setMediaPanMode(int mode)
{
    // A real change is passed on to each mark proxy in the sorted list, since the proxies are told
    // the mode and do not ask for it here. Setting the present mode again returns before the loop.
    if (!setOwn(Keys::mediaPanMode, m_mediaPanMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setMediaPanMode(mode);
}

void AudioPlaybackController::setInputPanMode(int mode)
{
    // The same path as in setMediaPanMode(), for the line input's mode.
    if (!setOwn(Keys::inputPanMode, m_inputPanMode, mode))
        return;
    for (const Proxy &proxy : m_sortedAudioMarkProxyArray)
        proxy->setInputPanMode(mode);
}

// ---- current song ----

void AudioPlaybackController::postCurrentItemLocalDataChangedNotification(const Song &)
{
    // Posts the song held now, whatever song was passed in. Without a current song the entry is
    // left out, so a receiver must read a missing new value as no song.
    QVariantMap info;
    if (m_currentItemLocalData)
        info.insert(pf::kKeyValueChangeNewKey, pf::toVariant(m_currentItemLocalData));
    pf::NotificationCenter::defaultCenter().post(kAPCCurrentItemLocalDataChangedNotification, this, info);
}

void AudioPlaybackController::mildChangedNotificationHandler(const pf::Notification &notification)
{
    const auto song = pf::objectFromVariant(notification.userInfo.value(pf::kKeyValueChangeNewKey));
    // Passes the report on for the current song alone, compared by identity. The first test
    // matters: without it, a notification that carries no song would match a controller that has
    // none, null against null.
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
    // Built once, on first use, even when several threads ask together. It is constant from then
    // on, so reading the lists and the table needs no lock.
    static const AudioPlaybackControllerKeyList keys;
    return keys;
}

// Extends the base class's table, so inherited keys are found here too. A new key belongs in one
// of the functions called below, with own() or add() chosen by whether the controller's code
// announces it.
AudioPlaybackControllerKeyList::AudioPlaybackControllerKeyList() : table(pf::KeyTable::extending(B::classKeyTable()))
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
    // The getters are the base class's and the setters this class's, so a write by key passes
    // through the controller's own handling and does not go straight to the base.
    own(B::kTempoPlaybackParamsKey, &B::tempoPlaybackParams, &C::setTempoPlaybackParams);
    own(B::kPitchPlaybackParamsKey, &B::pitchPlaybackParams, &C::setPitchPlaybackParams);
    own(B::kInputGainPlaybackParamsKey, &B::inputGainPlaybackParams, &C::setInputGainPlaybackParams);
    own(B::kInputPanPlaybackParamsKey, &B::inputPanPlaybackParams, &C::setInputPanPlaybackParams);
    own(B::kMediaGainPlaybackParamsKey, &B::mediaGainPlaybackParams, &C::setMediaGainPlaybackParams);
    own(B::kMediaPanPlaybackParamsKey, &B::mediaPanPlaybackParams, &C::setMediaPanPlaybackParams);
    own(B::kAutoSetupLoopBetweenMarksKey, &B::autoSetupLoopBetweenMarks, &C::doSetAutoSetupLoopBetweenMarks);
    own(C::Keys::mediaPanModePlaybackParams, &C::mediaPanModePlaybackParams, &C::setMediaPanModePlaybackParams);
    own(C::Keys::inputPanModePlaybackParams, &C::inputPanModePlaybackParams, &C::setInputPanModePlaybackParams);
    own(C::Keys::defaultPlaybackParams, &C::defaultPlaybackParams, &C::setDefaultPlaybackParams);
    add(C::Keys::seguePlaybackParams, &C::seguePlaybackParams, &C::setSeguePlaybackParams);
    add(C::Keys::stereoSeparationPlaybackParams, &C::stereoSeparationPlaybackParams,
        &C::setStereoSeparationPlaybackParams);
}

// The objects the controller owns or is given.
void AudioPlaybackControllerKeyList::addOwnedObjects()
{
    add(C::Keys::settingsSummary, &C::settingsSummary, &C::setSettingsSummary);
    add(C::Keys::configData, &C::configData, &C::setConfigData);
    add(C::Keys::presetController, &C::presetController, &C::setPresetController);
    add(C::Keys::audioDeviceManager, &C::audioDeviceManager, &C::doSetAudioDeviceManager);
    // From here to the end of this group the keys have getters alone, so these objects can be read
    // by key but the table offers no way to replace them.
    add(C::Keys::cvlMediaController, &C::cvlMediaController);
    add(C::Keys::audioPlayer, &C::audioPlayer);
    add(C::Keys::engine, &C::engine);
    add(C::Keys::mediaEqController, &C::mediaEqController);
    add(C::Keys::inputEqController, &C::inputEqController);
    add(C::Keys::kvoManager, &C::kvoManager);
}

// Visibility and the ranges the controls clamp to.
void AudioPlaybackControllerKeyList::addVisibilityAndRanges()
{
    // No setter, because visibility is kept per observer: setUiIsVisible() needs to know who is
    // asking, which a plain value written by key cannot say.
    add(C::Keys::uiIsVisible, &C::uiIsVisible);
    add(C::Keys::canAnimate, &C::canAnimate);
    add(C::Keys::oldDevice, &C::oldDevice);
    // The tempo and pitch ranges have setters because updateRangesFromPlayer() replaces them when
    // the player's quality changes. The pan and gain ranges below can just be read.
    add(C::Keys::tempoRange, &C::tempoRange, &C::setTempoRange);
    add(C::Keys::pitchRange, &C::pitchRange, &C::setPitchRange);
    add(C::Keys::panRange, &C::panRange);
    add(C::Keys::gainRange, &C::gainRange);
    add(C::Keys::gainRangeDb, &C::gainRangeDb);
}

// Tempo, pitch and quality, and what the player last made heard.
void AudioPlaybackControllerKeyList::addTempoPitchAndOutput()
{
    add(C::Keys::tempoChange, &C::tempoChange, &C::setTempoChange);
    add(C::Keys::pitchSemiTones, &C::pitchSemiTones, &C::setPitchSemiTones);
    add(C::Keys::nextTempoChangeAsync, &C::nextTempoChangeAsync, &C::setNextTempoChangeAsync);
    add(C::Keys::nextPitchChangeAsync, &C::nextPitchChangeAsync, &C::setNextPitchChangeAsync);
    add(C::Keys::audioQualityDesired, &C::audioQualityDesired, &C::setAudioQualityDesired);
    // The setter is overloaded, and a template cannot deduce which version a bare name means; the
    // cast picks the one that takes a quality alone. Without it this line does not compile.
    own(C::Keys::audioPlayerQuality, &C::audioPlayerQuality,
        static_cast<void (C::*)(CVLAudioQuality)>(&C::setAudioPlayerQuality));
    own(C::Keys::outputTempoChange, &C::outputTempoChange, &C::setOutputTempoChange).nilSets(0.0f);
    own(C::Keys::outputPitchSemiTones, &C::outputPitchSemiTones, &C::setOutputPitchSemiTones).nilSets(0.0f);
    // Nil gives 1.0 here and not 0 as for its neighbours, since a linear gain of 0 would be
    // silence; 1.0 is 0 dB.
    own(C::Keys::outputFileGain, &C::outputFileGain, &C::setOutputFileGain).nilSets(1.0f);
    // Worked out from the linear gain in observePlayer(), so it has no setter of its own that
    // could make the two disagree.
    own(C::Keys::outputFileGainDb, &C::outputFileGainDb);
    own(C::Keys::outputFilePan, &C::outputFilePan, &C::setOutputFilePan).nilSets(0.0f);
    add(C::Keys::outputBPM, &C::outputBPM, &C::setOutputBPM);
    add(C::Keys::outputBPMText, &C::outputBPMText, &C::setOutputBPMText);
    add(C::Keys::outputBPMValue, &C::outputBPMValue, &C::setOutputBPMValue);
}

// What the player reports: mixer, mode, delay and playhead.
void AudioPlaybackControllerKeyList::addPlayerMirror()
{
    // The player decides these levels, so they have getters alone. mixerOutputGain is the
    // exception: its setter forwards the value to the player.
    own(C::Keys::mixerAudioFileInputGain, &C::mixerAudioFileInputGain);
    own(C::Keys::mixerAudioFileInputPan, &C::mixerAudioFileInputPan);
    own(C::Keys::mixerLineInputGain, &C::mixerLineInputGain);
    own(C::Keys::mixerLineInputPan, &C::mixerLineInputPan);
    own(C::Keys::mixerOutputGain, &C::mixerOutputGain, &C::setMixerOutputGain);
    own(C::Keys::mode, &C::mode);
    own(C::Keys::fuseboxEnabled, &C::fuseboxEnabled);
    own(C::Keys::playbackDelayTimeRemaining, &C::playbackDelayTimeRemaining, &C::setPlaybackDelayTimeRemaining);
    own(C::Keys::mediaItemPrevStartPosition, &C::mediaItemPrevStartPosition, &C::changeMediaItemPrevStartPosition);
    own(C::Keys::mediaPanMode, &C::mediaPanMode, &C::setMediaPanMode);
    own(C::Keys::inputPanMode, &C::inputPanMode, &C::setInputPanMode);
    add(C::Keys::panModes, &C::panModes, &C::setPanModes);
    own(C::Keys::isPlaying, &C::isPlaying, &C::setIsPlaying);
    // The action has no setter by key while its time has one; observePlayer() brings the two in
    // together through setPlayheadAction().
    own(C::Keys::playheadAction, &C::playheadAction);
    add(C::Keys::playheadActionTime, &C::playheadActionTime, &C::setPlayheadActionTime);
}

// The options mirrored from the configuration.
void AudioPlaybackControllerKeyList::addConfigurationMirror()
{
    own(C::Keys::stopAtEndOfSong, &C::stopAtEndOfSong, &C::setStopAtEndOfSong);
    own(C::Keys::nextTrackAfterStopAtEndOfSong, &C::nextTrackAfterStopAtEndOfSong,
        &C::setNextTrackAfterStopAtEndOfSong);
    own(C::Keys::restartPlaylistWhenReachEnd, &C::restartPlaylistWhenReachEnd, &C::setRestartPlaylistWhenReachEnd);
    add(C::Keys::repeatStopStatusShowsStop, &C::repeatStopStatusShowsStop, &C::setRepeatStopStatusShowsStop);
    // Entries in this group with a getter alone, such as this one and the fade times, can be
    // observed by key but not written through it. A control bound to one of them needs another way
    // to send its value back.
    own(C::Keys::loopDelaySeconds, &C::loopDelaySeconds);
    add(C::Keys::jumpForwardSeconds, &C::jumpForwardSeconds, &C::setJumpForwardSeconds);
    add(C::Keys::jumpBackwardSeconds, &C::jumpBackwardSeconds, &C::setJumpBackwardSeconds);
    own(C::Keys::delayedPlaybackEnabled, &C::delayedPlaybackEnabled);
    add(C::Keys::delayedPlaybackTime, &C::delayedPlaybackTime, &C::setDelayedPlaybackTime);
    own(C::Keys::repeatPlaybackStartPoint, &C::repeatPlaybackStartPoint);
    own(C::Keys::markSelectionMode, &C::markSelectionMode);
    own(C::Keys::fadeInEnabled, &C::fadeInEnabled);
    own(C::Keys::fadeInTime, &C::fadeInTime);
    own(C::Keys::fadeOutEnabled, &C::fadeOutEnabled);
    own(C::Keys::fadeOutTime, &C::fadeOutTime);
    add(C::Keys::displayAudioMarksDuringPlayback, &C::displayAudioMarksDuringPlayback,
        &C::setDisplayAudioMarksDuringPlayback);
    add(C::Keys::displayAudioMarkDisplayTime, &C::displayAudioMarkDisplayTime, &C::setDisplayAudioMarkDisplayTime);
    add(C::Keys::displayAudioMarkLeadInTime, &C::displayAudioMarkLeadInTime, &C::setDisplayAudioMarkLeadInTime);
}

// The current song.
void AudioPlaybackControllerKeyList::addCurrentSong()
{
    // Written by the waveforms' playhead handles through their bindings.
    own(C::Keys::mediaItemCurrentPosition, &C::mediaItemCurrentPosition, &C::setMediaItemCurrentPosition);
    add(C::Keys::mediaItemPositionUpdatedByPlayer, &C::mediaItemPositionUpdatedByPlayer,
        &C::setMediaItemPositionUpdatedByPlayer);
    add(C::Keys::mediaItemLastSavedPosition, &C::mediaItemLastSavedPosition, &C::setMediaItemLastSavedPosition);
    // The song and its index have no setter here, so a binding can follow the current song but
    // cannot switch to another by writing the key.
    own(C::Keys::currentItemLocalData, &C::currentItemLocalData);
    own(C::Keys::currentItemIndex, &C::currentItemIndex);
    add(C::Keys::currentItemLocalDataChanging, &C::currentItemLocalDataChanging);
    add(C::Keys::currentItemPid, &C::currentItemPid, &C::setCurrentItemPid);
    add(C::Keys::mediaItemDuration, &C::mediaItemDuration, &C::setMediaItemDuration);
    add(C::Keys::mildTitleAndNotes, &C::mildTitleAndNotes);
    add(C::Keys::didCheckAllMildIsCurrentItem, &C::didCheckAllMildIsCurrentItem);
    own(C::Keys::loopTrainerEnabled, &C::loopTrainerEnabled, &C::setLoopTrainerEnabled);
    add(C::Keys::loopTrainerUserTempo, &C::loopTrainerUserTempo);
    add(C::Keys::loopTrainerUserPitch, &C::loopTrainerUserPitch);
    own(C::Keys::segue, &C::segue);
    add(C::Keys::currentItemFailureRetries, &C::currentItemFailureRetries, &C::setCurrentItemFailureRetries);
    add(C::Keys::currentItemNowPlayingInfo, &C::currentItemNowPlayingInfo, &C::setCurrentItemNowPlayingInfo);
    add(C::Keys::currentItemWaveFormData, &C::currentItemWaveFormData, &C::setCurrentItemWaveFormData);
    add(C::Keys::waveFormDataLoadingForMild, &C::waveFormDataLoadingForMild, &C::setWaveFormDataLoadingForMild);
    add(C::Keys::waveFormDataLoadedForMild, &C::waveFormDataLoadedForMild, &C::setWaveFormDataLoadedForMild);
    add(C::Keys::lastPromptedFailedImportPath, &C::lastPromptedFailedImportPath, &C::setLastPromptedFailedImportPath);
}

// Marks and their selection.
void AudioPlaybackControllerKeyList::addMarks()
{
    // Marks and their proxies are two separate lists under two keys; the pan mode setters walk the
    // proxies.
    own(C::Keys::sortedAudioMarkArray, &C::sortedAudioMarkArray, &C::setSortedAudioMarkArray);
    own(C::Keys::sortedAudioMarkProxyArray, &C::sortedAudioMarkProxyArray, &C::setSortedAudioMarkProxyArray);
    add(C::Keys::autoLoopEnabledAndThereAreMarks, &C::autoLoopEnabledAndThereAreMarks);
    own(C::Keys::audioMarkCurrent, &C::audioMarkCurrent, &C::setAudioMarkCurrent);
    own(C::Keys::audioMarkForCurrentTime, &C::audioMarkForCurrentTime, &C::setAudioMarkForCurrentTime);
    add(C::Keys::audioMarkForSegueControls, &C::audioMarkForSegueControls, &C::setAudioMarkForSegueControls);
    add(C::Keys::audioMarkCurrentNonLoop, &C::audioMarkCurrentNonLoop, &C::setAudioMarkCurrentNonLoop);
    add(C::Keys::audioMarkCurrentLoop, &C::audioMarkCurrentLoop, &C::setAudioMarkCurrentLoop);
    own(C::Keys::audioMarkUpNext, &C::audioMarkUpNext);
    own(C::Keys::audioMarkForLoopA, &C::audioMarkForLoopA, &C::setAudioMarkForLoopA);
    own(C::Keys::audioMarkForLoopB, &C::audioMarkForLoopB, &C::setAudioMarkForLoopB);
    // Cast for the same reason as the player quality: the setter is overloaded, and writing by key
    // needs the form that takes the mark alone.
    own(C::Keys::audioMarkSecondarySelect, &C::audioMarkSecondarySelect,
        static_cast<void (C::*)(const C::Mark &)>(&C::setAudioMarkSecondarySelect));
    own(C::Keys::audioMarkSelectedByUser, &C::audioMarkSelectedByUser);
    add(C::Keys::audioMarkSelectedByUserSetByUser, &C::audioMarkSelectedByUserSetByUser,
        &C::setAudioMarkSelectedByUserSetByUser);
    own(C::Keys::shuffle, &C::shuffle);
    add(C::Keys::shuffleIndex, &C::shuffleIndex);
    own(C::Keys::autoSelectOnSecondaryMarkNavigation, &C::autoSelectOnSecondaryMarkNavigation);
}

// Line input, latency and clipping.
void AudioPlaybackControllerKeyList::addInput()
{
    add(C::Keys::outputClipEnabled, &C::outputClipEnabled, &C::setOutputClipEnabled);
    // Declared with own() because setShowingLoopControls() announces through setOwn(); its
    // neighbours here leave announcing to the base class's rule.
    own(C::Keys::showingLoopControls, &C::showingLoopControls, &C::setShowingLoopControls);
    add(C::Keys::playbackPlaylistName, &C::playbackPlaylistName, &C::setPlaybackPlaylistName);
    add(C::Keys::inputLatencyChoices, &C::inputLatencyChoices);
    add(C::Keys::inputLatencyToolTip, &C::inputLatencyToolTip);
    add(C::Keys::offsetForMarkPlacementDuringPlayback, &C::offsetForMarkPlacementDuringPlayback);
    add(C::Keys::inputGainAvailable, &C::inputGainAvailable);
    add(C::Keys::inputGain, &C::inputGain, &C::setInputGain);
    add(C::Keys::inputLatency, &C::inputLatency, &C::setInputLatency);
}

// Loops and mark navigation.
void AudioPlaybackControllerKeyList::addLoops()
{
    add(C::Keys::canDeleteMark, &C::canDeleteMark, &C::setCanDeleteMark);
    add(C::Keys::canDeleteLoopMark, &C::canDeleteLoopMark, &C::setCanDeleteLoopMark);
    add(C::Keys::canSkipToNextMark, &C::canSkipToNextMark, &C::setCanSkipToNextMark);
    add(C::Keys::canSkipToPrevMark, &C::canSkipToPrevMark, &C::setCanSkipToPrevMark);
    own(C::Keys::loopEnabled, &C::loopEnabled, &C::setLoopEnabled);
    own(C::Keys::loopType, &C::loopType, &C::setLoopType);
    own(C::Keys::loopDelayType, &C::loopDelayType);
    // Written by the waveforms' loop handles through their bindings.
    own(C::Keys::loopPositionA, &C::loopPositionA, &C::setLoopPositionA);
    own(C::Keys::loopPositionB, &C::loopPositionB, &C::setLoopPositionB);
    // Start and end can be observed but not written by key, unlike the two loop positions above.
    own(C::Keys::playbackStartTime, &C::playbackStartTime);
    own(C::Keys::playbackEndTime, &C::playbackEndTime);
    add(C::Keys::loopPositionAMinimum, &C::loopPositionAMinimum, &C::setLoopPositionAMinimum);
    add(C::Keys::loopPositionBMaximum, &C::loopPositionBMaximum, &C::setLoopPositionBMaximum);
    add(C::Keys::loopAButtonEnabled, &C::loopAButtonEnabled, &C::setLoopAButtonEnabled);
    add(C::Keys::loopBButtonEnabled, &C::loopBButtonEnabled, &C::setLoopBButtonEnabled);
    add(C::Keys::showingAutoLoopAlert, &C::showingAutoLoopAlert, &C::setShowingAutoLoopAlert);
    own(C::Keys::loopStatusLabelText, &C::loopStatusLabelText);
    add(C::Keys::loopTypeStrings, &C::loopTypeStrings, &C::setLoopTypeStrings);
    add(C::Keys::loopTypeToolTips, &C::loopTypeToolTips, &C::setLoopTypeToolTips);
    add(C::Keys::loopTypeImages, &C::loopTypeImages, &C::setLoopTypeImages);
    add(C::Keys::loopTypePressedImages, &C::loopTypePressedImages);
    add(C::Keys::currentItemSortedAudioMarkArray, &C::currentItemSortedAudioMarkArray);
    own(C::Keys::audioMarkSecondarySelectHide, &C::audioMarkSecondarySelectHide);
}

// The transport buttons and their labels.
void AudioPlaybackControllerKeyList::addTransportStatus()
{
    // The button states are announced by the controller and have no setter here, while the label
    // texts beside them have setters and leave announcing to the base class's rule.
    own(C::Keys::playButtonState, &C::playButtonState);
    add(C::Keys::playPauseLabel, &C::playPauseLabel, &C::setPlayPauseLabel);
    add(C::Keys::silenceMode, &C::silenceMode, &C::setSilenceMode);
    add(C::Keys::skippingToMark, &C::skippingToMark, &C::setSkippingToMark);
    add(C::Keys::navigatingMarks, &C::navigatingMarks, &C::setNavigatingMarks);
    own(C::Keys::delayedPlaybackCurrentDelayTime, &C::delayedPlaybackCurrentDelayTime);
    add(C::Keys::delayedPlaybackSilence, &C::delayedPlaybackSilence, &C::setDelayedPlaybackSilence);
    own(C::Keys::delayPlayButtonState, &C::delayPlayButtonState);
    add(C::Keys::delayPlayLabel, &C::delayPlayLabel, &C::setDelayPlayLabel);
    own(C::Keys::fadeInOutState, &C::fadeInOutState);
    add(C::Keys::fadeInOutLabel, &C::fadeInOutLabel, &C::setFadeInOutLabel);
    add(C::Keys::canFadeInOrOut, &C::canFadeInOrOut, &C::setCanFadeInOrOut);
}

// The queue of songs to play.
void AudioPlaybackControllerKeyList::addQueue()
{
    // This array and the summaries below are there to be read and observed. The key that takes a
    // write is playbackItemsPersistentIDs.
    own(C::Keys::playbackItemsPersistentIDArray, &C::playbackItemsPersistentIDArray);
    own(C::Keys::playbackItemSummaryArray, &C::playbackItemSummaryArray);
    add(C::Keys::playbackItemsPersistentIDs, &C::playbackItemsPersistentIDs, &C::setPlaybackItemsPersistentIDs);
    own(C::Keys::playbackItemsProvider, &C::playbackItemsProvider);
    add(C::Keys::playbackPlaylist, &C::playbackPlaylist);
    add(C::Keys::playbackItemsTrackingPlaylist, &C::playbackItemsTrackingPlaylist,
        &C::setPlaybackItemsTrackingPlaylist);
    add(C::Keys::playbackItemsTrackingAllTunes, &C::playbackItemsTrackingAllTunes,
        &C::setPlaybackItemsTrackingAllTunes);
    add(C::Keys::persistentIDsRemoved, &C::persistentIDsRemoved);
    add(C::Keys::numMediaItems, &C::numMediaItems, &C::setNumMediaItems);
    add(C::Keys::nextItemExists, &C::nextItemExists, &C::setNextItemExists);
    add(C::Keys::previousItemExists, &C::previousItemExists, &C::setPreviousItemExists);
    add(C::Keys::previousItemIsStartOfTrack, &C::previousItemIsStartOfTrack, &C::setPreviousItemIsStartOfTrack);
    add(C::Keys::shuffleOrder, &C::shuffleOrder);
}

// One flag per loop adjustment, all kept in one set.
void AudioPlaybackControllerKeyList::addLoopAdjustFlags()
{
    // These flags are looked up by name and have no member function each, so add() has nothing to
    // point at and the entry is given as two closures. Each keeps its own copy of the key, because
    // the loop's reference does not outlast the loop. The casts rely on the table being used with
    // objects of this class. An invalid value reads as false and clears the flag, and the write
    // reports success either way.
    for (const QString &key : C::loopAdjustKeys())
        table.addEntry(
            key, [key](const pf::Object &o) { return QVariant(static_cast<const C &>(o).loopAdjustFlag(key)); },
            [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                static_cast<C &>(o).setLoopAdjustFlag(key, v.toBool());
                return {};
            });
}
