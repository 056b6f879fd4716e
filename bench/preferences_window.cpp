// The preferences window as the menu opens it (window, tool bar, the
// Playback pane made and shown, painted once) against a bare QWidget with a
// QToolBar of the same items and a QStackedWidget holding the same pane,
// built in the same run; and one switch between two made panes, painted, the
// window's way against the bare stack's. Each side's fastest and median round
// and their ratios are printed beside the goals (an opening at most twice the
// bare one, a switch within one 60 Hz frame).
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLConfigData.h"
#include "PreferencePanes.h"
#include "PreferencesWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The controller is made from the store, so `store` must stay declared first: members are built in
// order and destroyed in reverse. The destructor's body runs before either member goes, so
// teardown still finds both in place.
struct PrefsWorld {
    benchworld::Store store;
    std::shared_ptr<benchworld::Controller> playback = store.makeController();

    ~PrefsWorld() { playback->teardown(); }
};

// Holds the world shared by the benchmarks; `world()` fills it on first use, and main can empty it
// at a moment of its own choosing, which a plain static object would not allow.
std::unique_ptr<PrefsWorld> &worldHolder()
{
    static std::unique_ptr<PrefsWorld> w;
    return w;
}

PrefsWorld &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<PrefsWorld>();
    return *worldHolder();
}

std::map<std::string, std::vector<double>> &samples()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// Takes one sample per call: the wall time of the whole loop divided by its iterations, so a run
// of 40 openings adds their mean, not 40 values. The samples outlive the run, for main to report
// from after all the benchmarks are done.
void timed(benchmark::State &state, const char *name, const std::function<void()> &body)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : state)
        body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    samples()[name].push_back(seconds / double(state.iterations()));
}

struct Summary {
    double min = 0, median = 0;
};

// Takes a copy because it sorts. `values` must not be empty; `timed` creates an entry only to
// append to it at once, so a name found in `samples()` has a value. Nine rounds give index 4, the
// middle one; an even count gives the upper of the two middle values.
Summary summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2]};
}

// Prints nothing unless both sides have run, as when a benchmark filter leaves one out. The goal
// is only printed beside the figures, not checked.
void report(const char *what, const char *window, const char *bare, const char *goal)
{
    const auto &t = samples();
    if (!t.count(window) || !t.count(bare))
        return;
    const Summary w = summary(t.at(window)), b = summary(t.at(bare));
    std::printf("%s over %zu rounds: window min %.3f ms, median %.3f ms; bare min %.3f ms, median %.3f ms; "
                "ratio of mins %.2f, of medians %.2f (goal %s)\n",
                what, t.at(window).size(), w.min * 1e3, w.median * 1e3, b.min * 1e3, b.median * 1e3, w.min / b.min,
                w.median / b.median, goal);
}

// The order matters: `BM_SwitchBare` picks tool bar items by position, 0 for playback and 2 for
// durations.
const QStringList &benchPanes()
{
    static const QStringList panes = {QStringLiteral("playback"),     QStringLiteral("audiomarks"),
                                      QStringLiteral("durations"),    QStringLiteral("defaults"),
                                      QStringLiteral("audioDevices"), QStringLiteral("advanced")};
    return panes;
}

// The same pane controller the window makes first.
std::shared_ptr<MacPreferencesBaseViewController> playbackPane()
{
    auto pane = std::make_shared<MacPlaybackSettingsViewController>();
    pane->setAudioPlaybackController(world().playback);
    return pane;
}

// A bare window: the same tool bar items, a stack, and the panes' widgets.
struct BareWindow {
    // The window is the parent of the tool bar and the stack, so it must be declared before them,
    // and deleting it deletes both.
    QWidget *window = new QWidget(nullptr, Qt::Window);
    QToolBar *toolbar = new QToolBar(window);
    QStackedWidget *stack = new QStackedWidget(window);
    std::vector<std::shared_ptr<MacPreferencesBaseViewController>> panes;

    BareWindow()
    {
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        auto *group = new QActionGroup(toolbar);
        for (const QString &pane : benchPanes()) {
            QAction *item = toolbar->addAction(PreferencesWindowController::titleOfPane(pane));
            item->setCheckable(true);
            group->addAction(item);
        }
        layout->addWidget(toolbar);
        layout->addWidget(stack, 1);
    }
    ~BareWindow() { delete window; }
    // The stack takes the view as its child, while `panes` keeps the controller behind it alive
    // until after the window is deleted. Stack indexes follow the order of the calls, and the
    // first pane added becomes the current one.
    void add(std::shared_ptr<MacPreferencesBaseViewController> pane)
    {
        stack->addWidget(pane->view());
        panes.push_back(std::move(pane));
    }
};

void BM_FirstOpeningWindow(benchmark::State &state)
{
    (void)world(); // built before timing
    timed(state, "open window", [] {
        auto prefs = std::make_shared<PreferencesWindowController>();
        prefs->setAudioPlaybackController(world().playback);
        prefs->showWindow();
        prefs->window()->repaint();
        prefs->window()->close();
        prefs.reset();
        // No event loop runs between iterations, so deferred deletions are carried out here;
        // otherwise their cost would fall outside the opening that caused them and the objects
        // could pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

void BM_FirstOpeningBare(benchmark::State &state)
{
    (void)world(); // built before timing
    timed(state, "open bare", [] {
        auto bare = std::make_unique<BareWindow>();
        bare->add(playbackPane());
        bare->toolbar->actions().first()->setChecked(true);
        bare->window->setWindowTitle(PreferencesWindowController::titleOfPane(QStringLiteral("playback")));
        bare->window->show();
        bare->window->repaint();
        bare->window->close();
        bare.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

void BM_SwitchWindow(benchmark::State &state)
{
    auto prefs = std::make_shared<PreferencesWindowController>();
    prefs->setAudioPlaybackController(world().playback);
    prefs->showWindow();
    // Selecting every pane once keeps the cost of a first selection out of the samples. The last
    // one selected is "advanced", so the first timed switch, to durations, is a real change.
    for (const QString &pane : benchPanes())
        prefs->setSelectedTabIdentifier(pane);
    bool toDurations = true;
    timed(state, "switch window", [&] {
        prefs->setSelectedTabIdentifier(toDurations ? QStringLiteral("durations") : QStringLiteral("playback"));
        prefs->window()->repaint();
        toDurations = !toDurations;
    });
    prefs->window()->close();
}

void BM_SwitchBare(benchmark::State &state)
{
    BareWindow bare;
    bare.add(playbackPane());
    auto durations = std::make_shared<MacDurationsViewController>();
    durations->setAudioPlaybackController(world().playback);
    bare.add(durations);
    bare.window->show();
    int index = 1;
    timed(state, "switch bare", [&] {
        bare.stack->setCurrentIndex(index);
        // The stack holds two panes but the tool bar six items, so the indexes differ: stack index
        // 1 (durations) is item 2, and 0 (playback) is item 0. The stack starts at 0, so starting
        // with index 1 makes every pass a real switch.
        bare.toolbar->actions().at(index == 1 ? 2 : 0)->setChecked(true);
        bare.window->repaint();
        index = 1 - index;
    });
    bare.window->close();
}

// With fixed counts the library does no trial runs to find one, so each repetition adds exactly
// one sample to its name.
BENCHMARK(BM_FirstOpeningWindow)->Iterations(40);
BENCHMARK(BM_FirstOpeningBare)->Iterations(40);
BENCHMARK(BM_SwitchWindow)->Iterations(400);
BENCHMARK(BM_SwitchBare)->Iterations(400);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the application object, which chooses its platform when constructed; a platform
    // already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // Copied after the application object has removed the options Qt recognises from `argv`.
    std::vector<char *> args(argv, argv + argc);
    // `args` holds pointers into these strings, so they must outlive its use. Interleaving mixes
    // the repetitions of the benchmarks, so a slow spell of the machine does not fall on one side
    // alone.
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
    const auto given = [&](const char *flag) {
        // Compares only the flag's beginning, so `--benchmark_repetitions=3` counts as given and
        // the default of 9 is not added.
        return std::any_of(args.begin(), args.end(),
                           [flag](const char *a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions.data());
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    report("First opening", "open window", "open bare", "<= 2");
    report("Pane switch", "switch window", "switch bare", "window <= 16.7 ms");
    // Tears the playback controller down while the application object still exists; left to static
    // destruction, this would happen after main had returned.
    worldHolder().reset();
    benchmark::Shutdown();
    return 0;
}
