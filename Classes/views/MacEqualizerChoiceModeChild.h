#pragma once
// The equalizer mode of the main area: the music/input choice view of the
// equalizer views placed by the mode view, with its restorable state, and
// the provider through which those views reach the playback controller's
// equalizers, the window's restorable state and the usage events. Main thread only.
#include "MacPractyxModeViewController.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class AudioPlaybackController;
class MacEqualizerChoiceViewController;

class MacEqualizerChoiceModeChild : public MacModeChild {
public:
    MacEqualizerChoiceModeChild();
    ~MacEqualizerChoiceModeChild() override;

    MacEqualizerChoiceViewController &choice() const { return *m_choice; }
    QWidget *modeView() override;
    void encodeRestorableState(QVariantMap &state) override;
    void restoreState(const QVariantMap &state) override;

    // Installs the provider over the playback controller `playback` answers:
    // `invalidate` asks for the window's state to be saved again,
    // `usageEvent` records one.
    using PlaybackSource = std::function<std::shared_ptr<AudioPlaybackController>()>;
    static void installProvider(PlaybackSource playback, std::function<void()> invalidate,
                                std::function<void(const QString &name, const QVariant &value)> usageEvent);

private:
    std::shared_ptr<MacEqualizerChoiceViewController> m_choice;
};
