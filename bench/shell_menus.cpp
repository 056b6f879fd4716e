// The Mix menu's opening as the program does it: each submenu rebuilt by
// menuNeedsUpdate and each item validated along the responder chain from the
// focused window, against the same rebuilds and validateMenuItem called
// directly; and one key press's validation of the music gain's "+" both ways.
// Both sides rebuild and validate the same items; the ratio is printed
// beside its goal (1.5×, and 2 ms an opening).
#include "AppController.h"
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "MenuItems.h"
#include "PersistentStoreCoordinator.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

class BenchController : public AudioPlaybackController {
public:
    static std::shared_ptr<BenchController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<BenchController>();
        c->construct(config);
        return c;
    }
};

struct World {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<BenchController> playback;
    std::shared_ptr<AppController> app = std::make_shared<AppController>();

    World()
    {
        if (!coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        auto config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        (void)config->setDefaultPlaybackParams(CVLPlaybackParams::createInContext(context));
        playback = BenchController::make(config);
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

std::map<std::string, double> &perOpening()
{
    static std::map<std::string, double> times;
    return times;
}

void timed(benchmark::State &state, const char *name, const std::function<void()> &body)
{
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    perOpening()[name] = seconds / double(state.iterations());
}

void BM_MixMenuThroughTheChain(benchmark::State &state)
{
    World &w = world();
    const QList<QMenu *> menus = w.mixMenus();
    timed(state, "chain", [&] {
        for (QMenu *menu : menus)
            QMetaObject::invokeMethod(menu, "aboutToShow");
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
    timed(state, "key chain", [&] { benchmark::DoNotOptimize(pf::ui::validate(action, MenuItems::itemVariant(item))); });
}

void BM_KeyPressDirect(benchmark::State &state)
{
    QAction *item = plusItem();
    timed(state, "key direct", [&] { benchmark::DoNotOptimize(world().app->validateMenuItem(MenuItems::itemVariant(item))); });
}

BENCHMARK(BM_MixMenuThroughTheChain);
BENCHMARK(BM_MixMenuDirect);
BENCHMARK(BM_KeyPressThroughTheChain);
BENCHMARK(BM_KeyPressDirect);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto &t = perOpening();
    if (t.count("chain") && t.count("direct") && t.at("direct") > 0)
        std::printf("Mix menu opening: %.3f ms through the chain, %.3f ms direct, ratio %.2f (goal <= 2 ms and <= 1.5)\n",
                    t.at("chain") * 1e3, t.at("direct") * 1e3, t.at("chain") / t.at("direct"));
    if (t.count("key chain") && t.count("key direct") && t.at("key direct") > 0)
        std::printf("Key press validation: %.2f us through the chain, %.2f us direct, ratio %.2f (goal <= 1.5)\n",
                    t.at("key chain") * 1e6, t.at("key direct") * 1e6, t.at("key chain") / t.at("key direct"));
    worldHolder().reset(); // the window goes before the application
    benchmark::Shutdown();
    return 0;
}
