/*
 * Puts the equalizer choice view into the main area and gives the equalizer views their way to the
 * rest of the program. The mode child creates one choice controller and passes the view request
 * and both halves of state restoration on to it. Separately, installProvider() wraps three
 * callables in a provider and registers it; the views then ask that provider for the equalizers,
 * for a state save or to record a usage event.
 */
#include "MacEqualizerChoiceModeChild.h"

#include "AudioPlaybackController.h"
#include "CVLEqualizerViewsProvider.h"
#include "MacEqualizerChoiceViewController.h"

namespace {

class PlaybackEqualizerViewsProvider : public CVLEqualizerViewsProvider {
public:
    PlaybackEqualizerViewsProvider(MacEqualizerChoiceModeChild::PlaybackSource playback,
                                   std::function<void()> invalidate,
                                   std::function<void(const QString &, const QVariant &)> usageEvent)
        : m_playback(std::move(playback)), m_invalidate(std::move(invalidate)), m_usageEvent(std::move(usageEvent))
    {
    }
    std::shared_ptr<EqualizerController> mediaEqController() const override
    {
        // The source is asked again on each call and the answer is not stored, so a playback
        // controller that appears or changes later is picked up. With no source or no controller
        // the result is null.
        const auto playback = m_playback ? m_playback() : nullptr;
        return playback ? playback->mediaEqController() : nullptr;
    }
    std::shared_ptr<EqualizerController> inputEqController() const override
    {
        const auto playback = m_playback ? m_playback() : nullptr;
        return playback ? playback->inputEqController() : nullptr;
    }
    void invalidateRestorableState() override
    {
        // Calling an empty std::function throws, so without a callback the request is simply
        // dropped.
        if (m_invalidate)
            m_invalidate();
    }
    void addUsageEvent(const QString &name, const QVariant &value) override
    {
        if (m_usageEvent)
            m_usageEvent(name, value);
    }

private:
    MacEqualizerChoiceModeChild::PlaybackSource m_playback;
    std::function<void()> m_invalidate;
    std::function<void(const QString &, const QVariant &)> m_usageEvent;
};

} // namespace

MacEqualizerChoiceModeChild::MacEqualizerChoiceModeChild()
    : m_choice(std::make_shared<MacEqualizerChoiceViewController>())
{
}

MacEqualizerChoiceModeChild::~MacEqualizerChoiceModeChild() = default;

QWidget *MacEqualizerChoiceModeChild::modeView()
{
    return m_choice->view();
}

void MacEqualizerChoiceModeChild::encodeRestorableState(QVariantMap &state)
{
    m_choice->encodeRestorableState(state);
}

void MacEqualizerChoiceModeChild::restoreState(const QVariantMap &state)
{
    m_choice->restoreState(state);
}

void MacEqualizerChoiceModeChild::installProvider(
    PlaybackSource playback, std::function<void()> invalidate,
    std::function<void(const QString &name, const QVariant &value)> usageEvent)
{
    // The program installs one for its run: the one it replaces is not needed.
    (void)CVLEqualizerViewsProvider::install(std::make_shared<PlaybackEqualizerViewsProvider>(
        std::move(playback), std::move(invalidate), std::move(usageEvent)));
}
