// The array controller arranging 20,000 objects: a filter predicate and a
// sort by a key path, set on the controller (which arranges, keeps its
// selection and announces), against pf::Predicate and pf::SortDescriptor on
// the same list bare. Both sides sort and filter the same objects; the ratio
// of the controller to the bare work is printed beside its goal.
#include "CVLControllers.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

namespace {

constexpr int kObjects = 20000;

class Item : public pf::Object {
    PF_KEY_TABLE
public:
    Item(QString title, qint64 plays) : m_title(std::move(title)), m_plays(plays) {}
    QString title() const { return m_title; }
    qint64 plays() const { return m_plays; }

private:
    QString m_title;
    qint64 m_plays;
};

const pf::KeyTable &Item::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add("title", &Item::title).add("plays", &Item::plays);
    return table;
}

const QVariantList &content()
{
    static const QVariantList list = [] {
        QVariantList l;
        std::mt19937 random(7);
        for (int i = 0; i < kObjects; ++i)
            l.append(pf::toVariant(
                std::make_shared<Item>(QStringLiteral("Song %1").arg(random() % 100000), qint64(random() % 1000))));
        return l;
    }();
    return list;
}

const pf::Predicate &filter()
{
    static const pf::Predicate p = *pf::Predicate::predicateWithFormat(QStringLiteral("plays >= 250"));
    return p;
}

// Alternating the direction makes every run sort for real.
QList<pf::SortDescriptor> sortFor(int64_t iteration)
{
    return {pf::SortDescriptor(QStringLiteral("title"), iteration % 2 == 0)};
}

std::map<std::string, double> &perRun()
{
    static std::map<std::string, double> m;
    return m;
}

void record(benchmark::State &state, const char *name, double seconds)
{
    perRun()[name] = seconds / double(state.iterations());
}

void BM_Bare(benchmark::State &state)
{
    const QVariantList &objects = content();
    double total = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QVariantList filtered;
        filtered.reserve(objects.size());
        for (const QVariant &o : objects)
            if (filter().evaluateWithObject(o))
                filtered.append(o);
        QVariantList sorted = pf::sortedArrayUsingDescriptors(filtered, sortFor(i++));
        benchmark::DoNotOptimize(sorted);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "bare", total);
}
BENCHMARK(BM_Bare)->Unit(benchmark::kMillisecond);

void BM_Controller(benchmark::State &state)
{
    auto controller = std::make_shared<ArrayController>();
    controller->setContent(content());
    controller->setFilterPredicate(filter());
    double total = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        controller->setSortDescriptors(sortFor(i++));
        benchmark::DoNotOptimize(controller->arrangedObjects().size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "controller", total);
}
BENCHMARK(BM_Controller)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (perRun().count("bare") && perRun().count("controller")) {
        const double ratio = perRun()["controller"] / perRun()["bare"];
        std::printf(
            "\narranging %d objects (filter + sort): controller %.2f ms, bare %.2f ms, ratio %.2f (goal <= 1.3)\n",
            kObjects, perRun()["controller"] * 1e3, perRun()["bare"] * 1e3, ratio);
    }
    return 0;
}
