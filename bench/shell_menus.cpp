// The Mix menu's opening as the program does it: each submenu rebuilt by
// menuNeedsUpdate and each item validated along the responder chain from the
// focused window, against the same rebuilds and validateMenuItem called
// directly; and one key press's validation of the music gain's "+" both ways.
// Both sides rebuild and validate the same items; each side's fastest and
// median round and their ratios are printed beside the goal (1.5×, and 2 ms
// an opening).
#include "AppController.h"
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLConfigData.h"
#include "MenuItems.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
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

struct World {
    benchworld::Store store;
    std::shared_ptr<benchworld::Controller> playback = store.makeController();
    std::shared_ptr<AppController> app = std::make_shared<AppController>();

    World()
    {
        app->setAudioPlaybackController(playback);
        pf::ui::setApplicationController(app.get());
        app->awakeFromNib();
        app->mainWindow()->show();
        QApplication::setActiveWindow(app->mainWindow());
        QApplication::processEvents();
    }
    ~World()
    {
        pf::ui::setApplicationController(nullptr);
        delete app->mainWindow();
        app.reset();
        playback->teardown();
    }
    QList<QMenu *> mixMenus() const
    {
        QList<QMenu *> menus{app->mixMenu()};
        for (QAction *item : app->mixMenu()->actions())
            if (item->menu())
                menus << item->menu();
        return menus;
    }
};

std::unique_ptr<World> &worldHolder()
{
    static std::unique_ptr<World> w;
    return w;
}

World &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<World>();
    return *worldHolder();
}

// Seconds per opening or press, one sample per repetition, by side.
std::map<std::string, std::vector<double>> &samples()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// The loop is timed as a whole: a clock read around each pass would cost
// about as much as one key press's validation.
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

Summary summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2]};
}

// Both sides' fastest and median repetition, and the ratios of each.
void report(const char *what, const char *chain, const char *direct, double scale, const char *unit, const char *goal)
{
    const auto &t = samples();
    if (!t.count(chain) || !t.count(direct))
        return;
    const Summary c = summary(t.at(chain)), d = summary(t.at(direct));
    std::printf(
        "%s over %zu rounds: through the chain min %.3f %s, median %.3f %s; direct min %.3f %s, median %.3f %s; "
        "ratio of mins %.2f, of medians %.2f (goal %s)\n",
        what, t.at(chain).size(), c.min * scale, unit, c.median * scale, unit, d.min * scale, unit, d.median * scale,
        unit, c.min / d.min, c.median / d.median, goal);
}

// The items a rebuild replaced go once the event that opened the menu is
// done, as between two openings in the program; left to pile up, they would
// slow every later opening.
void freeReplacedItems()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_MixMenuThroughTheChain(benchmark::State &state)
{
    World &w = world();
    const QList<QMenu *> menus = w.mixMenus();
    timed(state, "chain", [&] {
        for (QMenu *menu : menus)
            QMetaObject::invokeMethod(menu, "aboutToShow");
        freeReplacedItems();
    });
}

void BM_MixMenuDirect(benchmark::State &state)
{
    World &w = world();
    const QList<QMenu *> menus = w.mixMenus();
    timed(state, "direct", [&] {
        for (QMenu *menu : menus) {
            w.app->menuNeedsUpdate(menu);
            for (QAction *item : menu->actions())
                if (!MenuItems::actionOf(item).isEmpty())
                    item->setEnabled(w.app->validateMenuItem(MenuItems::itemVariant(item)));
        }
        freeReplacedItems();
    });
}

QAction *plusItem()
{
    for (QAction *item : world().app->musicGainMenu()->actions())
        if (MenuItems::actionOf(item) == QLatin1String("musicGainIncrementMenuItemSelected:"))
            return item;
    std::abort();
}

void BM_KeyPressThroughTheChain(benchmark::State &state)
{
    QAction *item = plusItem();
    const QString action = MenuItems::actionOf(item);
    timed(state, "key chain",
          [&] { benchmark::DoNotOptimize(pf::ui::validate(action, MenuItems::itemVariant(item))); });
}

void BM_KeyPressDirect(benchmark::State &state)
{
    QAction *item = plusItem();
    timed(state, "key direct",
          [&] { benchmark::DoNotOptimize(world().app->validateMenuItem(MenuItems::itemVariant(item))); });
}

// Fixed counts, so that each round is one timed run and both sides do the
// same number of openings and presses.
BENCHMARK(BM_MixMenuThroughTheChain)->Iterations(300);
BENCHMARK(BM_MixMenuDirect)->Iterations(300);
BENCHMARK(BM_KeyPressThroughTheChain)->Iterations(2'000'000);
BENCHMARK(BM_KeyPressDirect)->Iterations(2'000'000);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // Several rounds, the two sides taking turns, unless asked otherwise: on
    // a shared machine one round of each side says little.
    std::vector<char *> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true";
    const auto given = [&](const char *flag) {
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
    report("Mix menu opening", "chain", "direct", 1e3, "ms", "<= 2 ms and <= 1.5");
    report("Key press validation", "key chain", "key direct", 1e6, "us", "<= 1.5");
    worldHolder().reset(); // the window goes before the application
    benchmark::Shutdown();
    return 0;
}
