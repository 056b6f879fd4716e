// The playlist outline over 2,000 playlists in 200 folders of one group.
// Both sides of the first pair read every row's name and make an index for
// it: the tree controller arranges the store's objects and its item model
// answers the rows, while a QStandardItemModel is built from the same names.
// The second measures one move between folders with the renumbering of both.
#include "CVLDataModel.h"
#include "CVLMediaPlaylist.h"
#include "CVLTreeController.h"
#include "CVLTreeModel.h"
#include "PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr int kFolders = 200;
constexpr int kPerFolder = 10;

// The order of the members matters: they are destroyed in reverse, so the group, context and
// coordinator references are dropped before `dir` deletes the temporary folder that holds the
// store file.
struct OutlineStore {
    OutlineStore()
    {
        coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        // a fresh folder: nothing to refuse
        (void)coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite")));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        group = CVLMediaPlaylist::createPlaylistOfType(2, QStringLiteral("Playlists"), nullptr, {}, 0, context);
        // With the group this makes three levels and 1 + 200 + 200 * 10 = 2201 objects.
        for (int f = 0; f < kFolders; ++f) {
            auto folder =
                CVLMediaPlaylist::createPlaylistOfType(1, QStringLiteral("Folder %1").arg(f), group, {}, f, context);
            for (int p = 0; p < kPerFolder; ++p)
                CVLMediaPlaylist::createPlaylistOfType(0, QStringLiteral("Playlist %1.%2").arg(f).arg(p), folder, {}, p,
                                                       context);
        }
        context->processPendingChanges();
    }
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    CVLMediaPlaylistRef group;
};

// Built on the first call and then shared by all benchmarks here, so moves made by one stay in
// place for whatever runs after it. The move benchmark is registered last for that reason to hold:
// the two outline builds run before it.
OutlineStore &store()
{
    static OutlineStore s;
    return s;
}

std::shared_ptr<CVLTreeController> newTree()
{
    auto tree = std::make_shared<CVLTreeController>();
    tree->setEntityName(CVLMediaPlaylist::kEntityName);
    tree->setLeafKeyPath(QStringLiteral("isLeaf"));
    tree->setShouldSetSortIndex(true);
    // Only objects without a parent are fetched as roots, here the single group; folders and
    // playlists are reached below it.
    tree->setFetchPredicate(*pf::Predicate::predicateWithFormat(QStringLiteral("parent == nil")));
    tree->setSortDescriptors({pf::SortDescriptor(QStringLiteral("sortIndex"), true)});
    return tree;
}

// Goes depth first and returns the number of rows below `parent`; a row without children ends the
// recursion with 0. The full outline gives 2201.
qsizetype walk(const QAbstractItemModel &model, const QModelIndex &parent)
{
    qsizetype rows = 0;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        benchmark::DoNotOptimize(model.data(index, Qt::DisplayRole));
        rows += 1 + walk(model, index);
    }
    return rows;
}

// Mean seconds per iteration, keyed by benchmark. The benchmark library may call a function
// several times while it settles the iteration count; each call overwrites its entry, so the last
// one is printed.
std::map<std::string, double> &perRun()
{
    static std::map<std::string, double> m;
    return m;
}

void BM_TreeAndOutlineModel(benchmark::State &state)
{
    (void)store(); // built before timing
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto tree = newTree();
        tree->setManagedObjectContext(store().context);
        CVLTreeModel model(tree);
        // The cast is unchecked and relies on the tree's entity being CVLMediaPlaylist. Roles
        // other than the display role get an empty variant.
        model.setDataFunction([](const CVLTreeNode *node, int role) -> QVariant {
            if (role != Qt::DisplayRole)
                return {};
            return std::static_pointer_cast<CVLMediaPlaylist>(node->representedObject())->name();
        });
        benchmark::DoNotOptimize(walk(model, {}));
        // The clock is read before `model` and `tree` leave scope, so tearing them down is not in
        // `total`, though the benchmark library's own time includes it.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    perRun()["tree"] = total / double(state.iterations());
}
BENCHMARK(BM_TreeAndOutlineModel)->Unit(benchmark::kMillisecond);

void BM_StandardItemModel(benchmark::State &state)
{
    (void)store(); // built before timing
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The same rows in the same order, read from the same objects.
        auto fetched = store().context->executeFetchRequest(
            {CVLMediaPlaylist::kEntityName, *pf::Predicate::predicateWithFormat(QStringLiteral("parent == nil"))});
        QStandardItemModel model;
        const QList<pf::SortDescriptor> order{pf::SortDescriptor(QStringLiteral("sortIndex"), true)};
        // A std::function rather than `auto`, because the lambda has to call itself by name for
        // the children.
        std::function<void(QStandardItem *, const QList<pf::ManagedObjectRef> &)> add =
            [&](QStandardItem *parent, const QList<pf::ManagedObjectRef> &objects) {
                QVariantList list;
                for (const auto &o : objects)
                    list << pf::toVariant(o);
                for (const QVariant &v : pf::sortedArrayUsingDescriptors(list, order)) {
                    auto playlist = pf::objectFromVariant<CVLMediaPlaylist>(v);
                    auto *item = new QStandardItem(playlist->name());
                    // The parent item takes ownership, so the whole tree is freed with the model.
                    parent->appendRow(item);
                    add(item, playlist->objectsForKey(QStringLiteral("children")));
                }
            };
        // A failed fetch counts as an empty list, which leaves the model without rows.
        add(model.invisibleRootItem(), fetched.ok() ? *fetched : QList<pf::ManagedObjectRef>());
        benchmark::DoNotOptimize(walk(model, {}));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    perRun()["standard"] = total / double(state.iterations());
}
BENCHMARK(BM_StandardItemModel)->Unit(benchmark::kMillisecond);

void BM_MoveWithRenumbering(benchmark::State &state)
{
    auto tree = newTree();
    tree->setManagedObjectContext(store().context);
    CVLTreeModel model(tree);
    double total = 0;
    int64_t i = 0;
    for (auto _ : state) {
        // Back and forth between two folders: the first playlist of one goes
        // into the middle of the other.
        const int from = int(i % 2), to = 1 - from;
        ++i;
        // Looked up again each time, since the previous move changed what stands at the path, and
        // before the clock starts, so that only the move is timed.
        const auto node = tree->arrangedObjects()->descendantNodeAtIndexPath({0, from, 0})->sharedNode();
        const auto start = std::chrono::steady_clock::now();
        tree->moveNode(node, {0, to, 5});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    perRun()["move"] = total / double(state.iterations());
}
BENCHMARK(BM_MoveWithRenumbering)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A command-line filter can leave a benchmark out. The keys are tested first because
    // operator[] would insert a 0 for a missing one, and the ratio would divide by it.
    if (perRun().count("tree") && perRun().count("standard"))
        std::printf("\noutline of %d playlists in %d folders: tree and model %.2f ms, standard item model %.2f ms, "
                    "ratio %.2f (goal <= 2)\n",
                    kFolders * kPerFolder, kFolders, perRun()["tree"] * 1e3, perRun()["standard"] * 1e3,
                    perRun()["tree"] / perRun()["standard"]);
    if (perRun().count("move"))
        std::printf("one move with renumbering: %.3f ms (goal <= 16 ms)\n", perRun()["move"] * 1e3);
    return 0;
}
