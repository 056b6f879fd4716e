#pragma once
// What the equalizer mode needs of the program above the utilities: the
// playback controller's music and input equalizers, the request to save the
// window's restorable state again, and the recording of a usage event. The
// program installs one at its start; without one the views have no
// equalizers to show and record nothing.
#include <QString>
#include <QVariant>

#include <memory>

class EqualizerController;

class CVLEqualizerViewsProvider {
public:
    virtual ~CVLEqualizerViewsProvider() = default;
    virtual std::shared_ptr<EqualizerController> mediaEqController() const = 0;
    virtual std::shared_ptr<EqualizerController> inputEqController() const = 0;
    virtual void invalidateRestorableState() {}
    // Callable from any thread.
    virtual void addUsageEvent(const QString & /*name*/, const QVariant & /*value*/) {}

    // Answers the previous one, so that a test can put it back.
    static std::shared_ptr<CVLEqualizerViewsProvider> install(std::shared_ptr<CVLEqualizerViewsProvider> provider);
    static std::shared_ptr<CVLEqualizerViewsProvider> current();
};
