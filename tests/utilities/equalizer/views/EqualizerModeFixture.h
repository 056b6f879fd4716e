/*
 * Building a Mode gives both controllers their ranges and bands before the provider and the
 * presenter are installed, so code that asks the installed provider meets controllers that are
 * already filled. Alerts raised after that pile up in the recorder with their completions, and the
 * asking code gets its answer only when the test presses a button through answer(). The destructor
 * puts the earlier presenter and provider back, so Modes that overlap have to end in the reverse
 * order of their start.
 */
#pragma once
// The equalizer mode over a fixture store: a music and an input controller,
// a provider that hands them out and records usage events and restoration
// requests, and an alert presenter that keeps every alert for the test to
// read and answer. Installs both for its lifetime.
#include "AlertPresenter.h"
#include "CVLEqualizerViewsProvider.h"
#include "EqualizerControllerFixture.h"
#include "MacEqualizerPresetsWindowController.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace eqmode {

// The completion is kept beside the request so that the answer can come long after present() has
// returned.
struct Alert {
    pf::AlertRequest request;
    pf::AlertCompletion completion;
};

class AlertRecorder : public pf::AlertPresenter {
public:
    // Stores the alert and returns without running the completion.
    void present(const pf::AlertRequest &request, pf::AlertCompletion completion) override
    {
        alerts.push_back({request, std::move(completion)});
    }
    // Panels and sheets are swallowed: their completions are dropped, so code that waits for one
    // does not go on under this recorder.
    void presentOpenPanel(const pf::OpenPanelRequest &, pf::OpenPanelCompletion) override {}
    void presentSavePanel(const std::shared_ptr<pf::SavePanel> &, pf::SavePanelCompletion) override {}
    void beginSheet(QWidget *, QWidget *, pf::SheetCompletion) override {}
    void endSheet(QWidget *, int) override {}

    QStringList titles() const
    {
        QStringList out;
        for (const Alert &a : alerts)
            out << a.request.title;
        return out;
    }
    // Presses the button of that title on the latest alert.
    bool answer(const QString &button)
    {
        if (alerts.empty())
            return false;
        // A copy, not a reference: the completion may raise another alert, and the push_back in
        // present() could then move the vector's elements while one of them is running.
        Alert alert = alerts.back();
        const qsizetype i = alert.request.buttons.indexOf(button);
        if (i < 0)
            return false;
        // The code is the first button's code plus the title's index, so the second button gives
        // kFirstButtonCode + 1. The alert stays in the list, and a second answer() would run its
        // completion again.
        alert.completion(int(pf::AlertRequest::kFirstButtonCode + i), false, {});
        return true;
    }

    std::vector<Alert> alerts;
};

class RecordingProvider : public CVLEqualizerViewsProvider {
public:
    std::shared_ptr<EqualizerController> mediaEqController() const override { return music; }
    std::shared_ptr<EqualizerController> inputEqController() const override { return input; }
    void invalidateRestorableState() override { ++invalidations; }
    void addUsageEvent(const QString &name, const QVariant &value) override
    {
        // One lock covers both appends, so a name and its value share an index even when events
        // come from several threads.
        const std::lock_guard lock(mutex);
        events << name;
        eventValues << value;
    }
    QStringList recordedEvents() const
    {
        const std::lock_guard lock(mutex);
        return events;
    }

    // Null until Mode fills them in.
    std::shared_ptr<EqualizerController> music, input;
    int invalidations = 0;
    mutable std::mutex mutex;
    QStringList events;
    QVariantList eventValues;
};

class Mode {
public:
    explicit Mode(std::initializer_list<eqtest::Band> musicBands = {},
                  std::initializer_list<eqtest::Band> inputBands = {})
    {
        for (auto *c : {&music, &input}) {
            (*c)->setFrequencyRange({20, 22040});
            (*c)->setGainRange({-96, 24});
        }
        music->setEqualizerData(fixture.equalizer(musicBands));
        input->setEqualizerData(fixture.equalizer(inputBands));
        provider->music = music;
        provider->input = input;
        previousPresenter = pf::AlertPresenter::install(alerts);
        previousProvider = CVLEqualizerViewsProvider::install(provider);
        // Lets the work queued by the new data run before the test body looks at anything.
        eqtest::settle();
    }
    ~Mode()
    {
        // The presets window lives for the run: it lets go of this store.
        if (const auto window = MacEqualizerPresetsWindowController::existingSharedEqPresetsWindowController())
            window->presetsChooserVC().setEqualizerController(nullptr);
        pf::AlertPresenter::install(previousPresenter);
        CVLEqualizerViewsProvider::install(previousProvider);
    }

    // Declared before the controllers because their initializers call it; it is also destroyed
    // after them.
    eqtest::Fixture fixture;
    std::shared_ptr<EqualizerController> music = fixture.controller(QStringLiteral("Music"));
    std::shared_ptr<EqualizerController> input = fixture.controller(QStringLiteral("Input"));
    std::shared_ptr<AlertRecorder> alerts = std::make_shared<AlertRecorder>();
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();

private:
    std::shared_ptr<pf::AlertPresenter> previousPresenter;
    std::shared_ptr<CVLEqualizerViewsProvider> previousProvider;
};

} // namespace eqmode
