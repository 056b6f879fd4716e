/*
 * Gives the stereo-separation panel access to the current song's parameter set, the player's
 * effect and its status, and tells it when these may have changed. Each getter asks the stored
 * function for the controller afresh and falls back to null or 0 when a link in the chain is
 * absent. Change reports carry only a kind, Song or Player, so the receiver calls the getters
 * again for the values. They arrive asynchronously on the main queue, and stop once the handle
 * from observe() is released.
 */
#include "AudioPlaybackControllerStereoSeparation.h"

#include "AudioPlaybackController.h"
#include "CVLKeyValueObserver.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "PXStereoSeparation.h"

namespace {

// One panel's observations; dropping it ends them.
class StereoSeparationObservation : public pf::Object {
public:
    explicit StereoSeparationObservation(MacStereoSeparationProvider::Observer observer)
        : m_observer(std::make_shared<MacStereoSeparationProvider::Observer>(std::move(observer)))
    {
    }
    ~StereoSeparationObservation() override
    {
        // Both observers stay null when start() was given no controller, while the notification is
        // registered either way and so is removed without a test.
        if (m_songKvo)
            m_songKvo->removeObservationNow();
        if (m_playerKvo)
            m_playerKvo->removeObservationNow();
        pf::NotificationCenter::defaultCenter().removeObserver(this, kCVLAudioPlayerStatusChangeNotification);
    }

    void start(const std::shared_ptr<AudioPlaybackController> &controller)
    {
        using Change = MacStereoSeparationProvider::Change;
        // The callbacks hold the observer weakly because one may already be queued when the
        // observation is destroyed. lock() then yields null and the late call does nothing; when
        // it succeeds, it keeps the observer alive for the length of the call.
        std::weak_ptr<MacStereoSeparationProvider::Observer> weak = m_observer;
        auto tell = [weak](Change change) {
            if (const auto observer = weak.lock())
                (*observer)(change);
        };
        if (controller) {
            using Keys = AudioPlaybackController::Keys;
            using ParamsKeys = CVLPlaybackParams::Keys;
            // Prefix for key paths that reach into the set, in the form "set.bypass". Watching the
            // set's own key as well covers its replacement by another object, not just edits to
            // its two flags.
            const QString set = Keys::stereoSeparationPlaybackParams + QLatin1Char('.');
            m_songKvo = CVLKeyValueObserver::addKvoWithObject(
                controller, this,
                QStringList{Keys::currentItemLocalData, Keys::stereoSeparationPlaybackParams,
                            set + ParamsKeys::stereoSeparationBypass, set + ParamsKeys::stereoSeparationMute},
                0, CVLKVOBlockMethodMainAsync, nullptr,
                [tell](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    tell(Change::Song);
                });
            // Registered apart from the song keys so that a swapped player is reported as Player,
            // the same kind a status change gives.
            m_playerKvo = CVLKeyValueObserver::addKvoWithObject(
                controller, this, QStringList{AudioPlaybackController::Keys::audioPlayer}, 0,
                CVLKVOBlockMethodMainAsync, nullptr,
                [tell](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    tell(Change::Player);
                });
        }
        // Posted from the player's threads: handed to the main queue.
        pf::NotificationCenter::defaultCenter().addObserver(
            this,
            [tell](const pf::Notification &) { pf::DispatchQueue::main()->async([tell] { tell(Change::Player); }); },
            kCVLAudioPlayerStatusChangeNotification);
    }

private:
    std::shared_ptr<MacStereoSeparationProvider::Observer> m_observer;
    std::shared_ptr<CVLKeyValueObserver> m_songKvo, m_playerKvo;
};

} // namespace

AudioPlaybackControllerStereoSeparation::AudioPlaybackControllerStereoSeparation(
    std::function<std::shared_ptr<AudioPlaybackController>()> controller)
    : m_controller(std::move(controller))
{
}

std::shared_ptr<CVLPlaybackParams> AudioPlaybackControllerStereoSeparation::stereoSeparationPlaybackParams()
{
    // Calling an empty std::function throws, hence the test before the call.
    const auto controller = m_controller ? m_controller() : nullptr;
    // The set of the current song only: without one there is nothing to edit.
    return controller && controller->currentItemLocalData() ? controller->stereoSeparationPlaybackParams() : nullptr;
}

std::shared_ptr<PXStereoSeparation> AudioPlaybackControllerStereoSeparation::stereoSeparationEffect()
{
    const auto controller = m_controller ? m_controller() : nullptr;
    const auto player = controller ? controller->audioPlayer() : nullptr;
    return player ? player->stereoSeparationEffect() : nullptr;
}

int AudioPlaybackControllerStereoSeparation::playerStatus()
{
    const auto controller = m_controller ? m_controller() : nullptr;
    const auto player = controller ? controller->audioPlayer() : nullptr;
    // 0 also stands for no controller or no player.
    return player ? player->status() : 0;
}

std::shared_ptr<void> AudioPlaybackControllerStereoSeparation::observe(Observer observer)
{
    auto observation = std::make_shared<StereoSeparationObservation>(std::move(observer));
    // The controller is looked up once here; without one, only status notifications are reported
    // for this observation's lifetime.
    observation->start(m_controller ? m_controller() : nullptr);
    // The shared_ptr<void> still runs the concrete destructor, so the caller ends the observation
    // by dropping its last copy.
    return observation;
}
