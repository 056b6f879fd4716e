#include "MacAudioBaseViewController.h"

#include "Assert.h"
#include "AudioPlaybackController.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLNotificationManager.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"

#include <QWidget>

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex &sharedHostLock()
{
    static std::mutex lock;
    return lock;
}

std::weak_ptr<MacAudioAppHost> &sharedHost()
{
    static std::weak_ptr<MacAudioAppHost> host;
    return host;
}

} // namespace

// ---- the host ----

MacAudioAppHost::~MacAudioAppHost() = default;

void MacAudioAppHost::setShared(const std::weak_ptr<MacAudioAppHost> &host)
{
    std::lock_guard guard(sharedHostLock());
    sharedHost() = host;
}

std::shared_ptr<MacAudioAppHost> MacAudioAppHost::shared()
{
    std::lock_guard guard(sharedHostLock());
    return sharedHost().lock();
}

// ---- set-up and teardown ----

MacAudioBaseViewController::MacAudioBaseViewController() : MacAudioBaseViewController(Playback())
{
    m_takesSharedPlayback = true;
    if (auto p = audioPlaybackController()) {
        m_cd = p->configData();
        setMild(p->currentItemLocalData());
    }
}

MacAudioBaseViewController::MacAudioBaseViewController(Playback playback) : m_playback(std::move(playback))
{
    for (auto &generation : *m_generations)
        generation.store(0);
    // The store's configuration is the one the playback controller mirrors.
    if (auto p = audioPlaybackController()) {
        m_cd = p->configData();
        setMild(p->currentItemLocalData());
    }
}

MacAudioBaseViewController::~MacAudioBaseViewController()
{
    if (m_notificationManager)
        m_notificationManager->deregisterNotifications(this);
    // Each clear ends its observation and drops what is still queued.
    setMediaItemCurrentPositionChangeBlock({});
    setMediaItemLocalDataChangedBlock({});
    setMediaItemLocalDataImportStatusChangedBlock({});
    setLoopPositionAChangedBlock({});
    setLoopPositionBChangedBlock({});
    setLoopEnabledChangedBlock({});
    setAudioPlaybackControllerModeChangedBlock({});
    setSegueEnabledChangeBlock({});
    setEqEnabledChangeBlock({});
    setCurrentItemIndexChangedBlock({});
    setPlayheadActionChangedBlock({});
}

MacAudioBaseViewController::Playback MacAudioBaseViewController::audioPlaybackController()
{
    if (!m_playback && m_takesSharedPlayback)
        m_playback = AudioPlaybackController::sharedAudioPlaybackController();
    return m_playback;
}

std::shared_ptr<MacAudioAppHost> MacAudioBaseViewController::appController()
{
    auto host = m_appController.lock();
    if (!host) {
        host = MacAudioAppHost::shared();
        m_appController = host;
    }
    return host;
}

bool MacAudioBaseViewController::sendAppAction(const QString &action, const QVariant &sender)
{
    const auto host = appController();
    return host && host->performAppAction(action, sender);
}

void MacAudioBaseViewController::loadView()
{
    QWidget *widget = new QWidget;
    setView(widget);
    buildWidgets(widget);
    m_didLoadView = true;
    setupNotificationsIfReady();
}

void MacAudioBaseViewController::setView(QWidget *view)
{
    pf::ui::ViewController::setView(view);
    m_didSetView = true;
    setupNotificationsIfReady();
}

void MacAudioBaseViewController::setupNotificationsIfReady()
{
    if (m_didSetView && m_didLoadView)
        setupNotifications();
}

void MacAudioBaseViewController::setupNotifications()
{
    // The old manager deregisters (its hook runs) before the new one registers.
    if (m_notificationManager)
        m_notificationManager->deregisterNotifications(this);
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    m_notificationManager = std::make_shared<CVLNotificationManager>(
        [weak](pf::NotificationCenter &center, pf::Object *owner) {
            auto *self = static_cast<MacAudioBaseViewController *>(owner);
            center.addObserver(
                owner,
                [weak](const pf::Notification &) {
                    // The contents are not read: the controller is asked on the main thread.
                    pf::DispatchQueue::main()->async([weak] {
                        if (auto strong = std::static_pointer_cast<MacAudioBaseViewController>(weak.lock()))
                            strong->currentItemLocalDataChanged();
                    });
                },
                kAPCCurrentItemLocalDataChangedNotification);
            self->registerNotificationsForWeakSelf(center);
        },
        [](pf::NotificationCenter &center, pf::Object *owner) {
            auto *self = static_cast<MacAudioBaseViewController *>(owner);
            center.removeObserver(owner, kAPCCurrentItemLocalDataChangedNotification);
            self->deregisterNotificationsForParentSelf(center);
        });
    m_notificationManager->registerNotifications(this);
}

// ---- the song ----

void MacAudioBaseViewController::setMild(const Song &song)
{
    if (song == m_mild)
        return;
    if (m_mild)
        deregisterMediaItemLocalDataImportStatusChanged();
    m_mild = song;
    if (m_mild)
        registerMediaItemLocalDataImportStatusChanged();
}

void MacAudioBaseViewController::currentItemLocalDataChanged()
{
    const auto playback = audioPlaybackController();
    const Song song = playback ? playback->currentItemLocalData() : nullptr;
    if (song == m_mild)
        return;
    // The song-changed block runs while mild still names the previous song.
    if (auto block = m_songChangedBlock)
        (*block)(*this, song);
    setMild(song);
}

// ---- delivery ----

namespace {

// Runs `call` with the controller on the main thread, at once when already
// there and asked so, else queued; gone controllers and stale generations
// are dropped at both ends of the hop. A template, so that a delivery made
// at once (the playhead's, many times a second to every view) wraps nothing.
template <class G, class Call>
void deliver(const std::weak_ptr<pf::Object> &weak, const std::shared_ptr<G> &generations, int bridge,
             quint64 generation, bool atOnce, const Call &call)
{
    if ((*generations)[bridge].load() != generation)
        return;
    if (atOnce && pf::DispatchQueue::isMainThread()) {
        if (auto self = std::static_pointer_cast<MacAudioBaseViewController>(weak.lock()))
            call(*self);
        return;
    }
    pf::DispatchQueue::main()->async([weak, generations, bridge, generation, call] {
        if ((*generations)[bridge].load() != generation)
            return;
        if (auto self = std::static_pointer_cast<MacAudioBaseViewController>(weak.lock()))
            call(*self);
    });
}

QVariant orNil(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QVariant() : value;
}

QVariant changedValue(const QVariantMap &change)
{
    return orNil(change.value(pf::kKeyValueChangeNewKey));
}

} // namespace

// Every view of the main window follows the same few keys of the one playback
// controller, the position many times a second. One observation per
// controller and key reads the change once and hands it to each view's bridge
// in the order the bridges were installed, each with its own thread rule and
// generation: a bridge cleared or replaced while a report is under way (by a
// block called before it) is skipped, one installed meanwhile waits for the
// next report, having had its own first one. The observation ends with the
// last bridge on it.
class MacAudioBaseViewController::FanOut : public pf::Object {
public:
    struct Subscriber {
        std::weak_ptr<pf::Object> view;
        std::shared_ptr<Generations> generations; // also names the view, whose weak reference may be gone
        quint64 generation = 0;
        // The block the bridge was installed with: while the generation holds
        // it is the view's, and a report's list keeps it alive through its call.
        std::shared_ptr<const void> block;
    };
    using Subscribers = std::vector<Subscriber>;

    FanOut(Bridge bridge, const Playback &playback) : m_bridge(bridge), m_playback(playback) {}
    ~FanOut() override
    {
        if (m_kvo)
            m_kvo->removeObservation();
    }

    // The one of this controller and bridge, started on first use.
    static std::shared_ptr<FanOut> of(const Playback &playback, Bridge bridge)
    {
        std::lock_guard guard(registryLock());
        auto &all = registry();
        std::erase_if(all, [](const std::weak_ptr<FanOut> &w) { return w.expired(); });
        for (const auto &weak : all)
            if (auto fanOut = weak.lock();
                fanOut && fanOut->m_bridge == bridge && fanOut->m_playback.lock() == playback)
                return fanOut;
        auto fanOut = std::make_shared<FanOut>(bridge, playback);
        // The first report of each bridge is its own (subscribe), so the
        // observation asks for none.
        fanOut->m_kvo = CVLKeyValueObserver::addKvoWithObject(
            playback, fanOut.get(), key(bridge), pf::KeyValueObservingOptionNew, CVLKVOBlockMethodInPlace, nullptr,
            [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &object, const QVariantMap &change) {
                static_cast<const FanOut &>(*observer).report(changedValue(change),
                                                              static_cast<AudioPlaybackController &>(*object));
            });
        all.push_back(fanOut);
        return fanOut;
    }

    // Adds a bridge at the end and gives it the current value.
    void subscribe(const Subscriber &subscriber, AudioPlaybackController &playback)
    {
        PF_ASSERT(pf::DispatchQueue::isMainThread(), "bridges are installed on the main thread");
        {
            std::shared_ptr<const Subscribers> old; // let go after the lock (below)
            std::lock_guard guard(m_lock);
            auto next = std::make_shared<Subscribers>(*m_subscribers);
            next->push_back(subscriber);
            old = std::exchange(m_subscribers, std::move(next));
        }
        report(orNil(playback.valueForKey(key(m_bridge)).valueOr(QVariant())), playback, &subscriber);
    }

    void unsubscribe(const Generations *generations)
    {
        // The old list is let go after the lock: the last hold of a block may
        // end what it captured, which may report to this observation again.
        PF_ASSERT(pf::DispatchQueue::isMainThread(), "bridges are removed on the main thread");
        std::shared_ptr<const Subscribers> old;
        std::lock_guard guard(m_lock);
        auto next = std::make_shared<Subscribers>();
        next->reserve(m_subscribers->size());
        for (const Subscriber &s : *m_subscribers)
            if (s.generations.get() != generations)
                next->push_back(s);
        old = std::exchange(m_subscribers, std::move(next));
    }

    // One reported value to every bridge, or to `only`. The list is taken as
    // it stands: a change to it made by a block starts a new list.
    void report(const QVariant &value, AudioPlaybackController &playback, const Subscriber *only = nullptr) const
    {
        // The main thread is the only one to replace the list, so there it is
        // read without the lock; a report from elsewhere takes it.
        const bool onMain = pf::DispatchQueue::isMainThread();
        std::shared_ptr<const Subscribers> all;
        if (!only && onMain) {
            all = m_subscribers;
        } else if (!only) {
            std::lock_guard guard(m_lock);
            all = m_subscribers;
        }
        const auto each = [&](bool atOnce, const auto &call) {
            if (only) {
                deliver(only->view, only->generations, m_bridge, only->generation, atOnce, call);
                return;
            }
            for (const Subscriber &s : *all)
                deliver(s.view, s.generations, m_bridge, s.generation, atOnce, call);
        };
        switch (m_bridge) {
        case Position:
            // Many times a second to every view: called straight from the list
            // when on the main thread, the view held only for the call.
            if (!only && onMain) {
                const double v = value.toDouble();
                for (const Subscriber &s : *all) {
                    if ((*s.generations)[Position].load() != s.generation)
                        continue;
                    if (const auto view = std::static_pointer_cast<MacAudioBaseViewController>(s.view.lock()))
                        (*static_cast<const PositionBlock::element_type *>(s.block.get()))(*view, v);
                }
                break;
            }
            each(true, [v = value.toDouble()](MacAudioBaseViewController &c) {
                if (auto b = c.m_positionBlock)
                    (*b)(c, v);
            });
            break;
        case Playhead:
            // Both are read from the controller when the change is reported.
            each(true, [action = quint64(playback.playheadAction()),
                        time = playback.playheadActionTime()](MacAudioBaseViewController &c) {
                if (auto b = c.m_playheadBlock)
                    (*b)(c, action, time);
            });
            break;
        case LoopA:
        case LoopB:
            each(false, [v = value.toDouble(), bridge = m_bridge](MacAudioBaseViewController &c) {
                if (auto b = bridge == LoopA ? c.m_loopABlock : c.m_loopBBlock)
                    (*b)(c, v);
            });
            break;
        case LoopEnabled:
            each(false, [v = value.toBool()](MacAudioBaseViewController &c) {
                if (auto b = c.m_loopEnabledBlock)
                    (*b)(c, v);
            });
            break;
        case Mode:
            each(false, [v = value.toInt()](MacAudioBaseViewController &c) {
                if (auto b = c.m_modeBlock)
                    (*b)(c, v);
            });
            break;
        case Index:
            each(false, [v = value.toLongLong()](MacAudioBaseViewController &c) {
                if (auto b = c.m_indexBlock)
                    (*b)(c, v);
            });
            break;
        default:
            break;
        }
    }

private:
    static QString key(Bridge bridge)
    {
        static const char *const keys[] = {
            "mediaItemCurrentPosition", "playheadAction", "loopPositionA", "loopPositionB", "loopEnabled", "mode",
            "currentItemIndex"};
        return QString::fromLatin1(keys[bridge]);
    }
    static std::vector<std::weak_ptr<FanOut>> &registry()
    {
        static std::vector<std::weak_ptr<FanOut>> all;
        return all;
    }
    static std::mutex &registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    const Bridge m_bridge;
    const std::weak_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLKeyValueObserver> m_kvo;
    mutable std::mutex m_lock; // the main thread's changes against reports from other threads
    std::shared_ptr<const Subscribers> m_subscribers = std::make_shared<const Subscribers>();
};

void MacAudioBaseViewController::installPlaybackBridge(Bridge bridge, bool present)
{
    const quint64 generation = ++(*m_generations)[bridge];
    if (const auto old = std::exchange(m_fanOuts[bridge], nullptr))
        old->unsubscribe(m_generations.get());
    const auto playback = audioPlaybackController();
    if (!present || !playback)
        return;
    m_fanOuts[bridge] = FanOut::of(playback, bridge);
    std::shared_ptr<const void> block;
    if (bridge == Position)
        block = m_positionBlock;
    m_fanOuts[bridge]->subscribe({weak_from_this(), m_generations, generation, std::move(block)}, *playback);
}

#define PF_BRIDGE_SETTER(Setter, member, bridge)                                                                       \
    void MacAudioBaseViewController::Setter(decltype(member) block)                                                    \
    {                                                                                                                  \
        if (block == member)                                                                                           \
            return;                                                                                                    \
        member = std::move(block);                                                                                     \
        installPlaybackBridge(bridge, member != nullptr);                                                              \
    }

PF_BRIDGE_SETTER(setMediaItemCurrentPositionChangeBlock, m_positionBlock, Position)
PF_BRIDGE_SETTER(setPlayheadActionChangedBlock, m_playheadBlock, Playhead)
PF_BRIDGE_SETTER(setLoopPositionAChangedBlock, m_loopABlock, LoopA)
PF_BRIDGE_SETTER(setLoopPositionBChangedBlock, m_loopBBlock, LoopB)
PF_BRIDGE_SETTER(setLoopEnabledChangedBlock, m_loopEnabledBlock, LoopEnabled)
PF_BRIDGE_SETTER(setAudioPlaybackControllerModeChangedBlock, m_modeBlock, Mode)
PF_BRIDGE_SETTER(setCurrentItemIndexChangedBlock, m_indexBlock, Index)

#undef PF_BRIDGE_SETTER

// ---- song bridges ----

void MacAudioBaseViewController::setMediaItemLocalDataImportStatusChangedBlock(ImportStatusBlock block)
{
    if (block == m_importBlock)
        return;
    deregisterMediaItemLocalDataImportStatusChanged();
    m_importBlock = std::move(block);
    registerMediaItemLocalDataImportStatusChanged();
}

void MacAudioBaseViewController::setSegueEnabledChangeBlock(BoolBlock block)
{
    if (block == m_segueBlock)
        return;
    deregisterMediaItemLocalDataImportStatusChanged();
    m_segueBlock = std::move(block);
    registerMediaItemLocalDataImportStatusChanged();
}

void MacAudioBaseViewController::registerMediaItemLocalDataImportStatusChanged()
{
    const Song song = m_mild;
    if (!song)
        return;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto generations = m_generations;
    if (m_importBlock) {
        const quint64 generation = ++(*generations)[Import];
        const std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
        // Read on the song's queue, then handed to the main thread. Progress
        // counts only while the song is copied (2) or analysed (6).
        auto report = [weak, weakSong, generations, generation](bool progressOnly) {
            auto s = weakSong.lock();
            if (!s || (*generations)[Import].load() != generation)
                return;
            s->cvlPerformBlock([weak, weakSong, generations, generation, progressOnly] {
                auto s = weakSong.lock();
                if (!s)
                    return;
                const int status = int(CVLMediaItemLocalData_Import::importStatus(*s));
                const float progress = CVLMediaItemLocalData_Import::importProgressAsFloat(*s);
                if (progressOnly && status != 2 && status != 6)
                    return;
                deliver(weak, generations, Import, generation, false,
                        [weakSong, status, progress](MacAudioBaseViewController &c) {
                            auto s = weakSong.lock();
                            if (auto b = c.m_importBlock; b && s && s == c.m_mild)
                                (*b)(c, s, status, progress);
                        });
            });
        };
        m_kvos[Import] = CVLKeyValueObserver::addKvoWithObject(
            song, this, QStringLiteral("importStatusNumber"),
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodInPlace, nullptr,
            [report](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                report(false);
            });
        m_importProgressKvo = CVLKeyValueObserver::addKvoWithObject(
            song, this, QStringLiteral("importProgress"), 0, CVLKVOBlockMethodInPlace, nullptr,
            [report](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                report(true);
            });
    }
    if (m_segueBlock) {
        const quint64 generation = ++(*generations)[Segue];
        m_kvos[Segue] = CVLKeyValueObserver::addKvoWithObject(
            song, this, QStringLiteral("segueEnabled"),
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodInPlace, nullptr,
            [weak, generations, generation](const pf::ObjectRef &, const QString &, const pf::ObjectRef &,
                                            const QVariantMap &change) {
                const bool on = changedValue(change).toBool();
                deliver(weak, generations, Segue, generation, false, [on](MacAudioBaseViewController &c) {
                    if (auto b = c.m_segueBlock)
                        (*b)(c, on);
                });
            });
    }
}

void MacAudioBaseViewController::deregisterMediaItemLocalDataImportStatusChanged()
{
    for (Bridge bridge : {Import, Segue}) {
        ++(*m_generations)[bridge];
        if (m_kvos[bridge]) {
            m_kvos[bridge]->removeObservation();
            m_kvos[bridge].reset();
        }
    }
    if (m_importProgressKvo) {
        m_importProgressKvo->removeObservation();
        m_importProgressKvo.reset();
    }
}

// ---- equalizers ----

void MacAudioBaseViewController::setEqEnabledChangeBlock(BoolBlock block)
{
    if (block == m_eqBlock)
        return;
    ++(*m_generations)[Eq];
    if (m_eqObserving) {
        pf::NotificationCenter::defaultCenter().removeObserver(this, kCVLEqualizerBypassChangedNotification);
        m_eqObserving = false;
    }
    m_eqBlock = std::move(block);
    if (!m_eqBlock)
        return;
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &) {
            pf::DispatchQueue::main()->async([weak] {
                if (auto self = std::static_pointer_cast<MacAudioBaseViewController>(weak.lock()))
                    self->eqEnabledNotification();
            });
        },
        kCVLEqualizerBypassChangedNotification);
    m_eqObserving = true;
}

void MacAudioBaseViewController::eqEnabledNotification()
{
    auto block = m_eqBlock;
    if (!block)
        return;
    const auto playback = audioPlaybackController();
    const auto media = playback ? playback->mediaEqController() : nullptr;
    const auto input = playback ? playback->inputEqController() : nullptr;
    const bool bothBypassed = (!media || media->equalizerBypassed()) && (!input || input->equalizerBypassed());
    (*block)(*this, !bothBypassed);
}
