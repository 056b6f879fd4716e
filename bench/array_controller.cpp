// The array controller arranging 20,000 objects: a filter predicate and a
// sort by a key path, set on the controller (which arranges, keeps its
// selection and announces), against plain C++ doing the same filter and sort
// on the same objects in a vector. The sides take turns for fifteen rounds on
// the thread's CPU clock; min, median, the ratio of the medians beside its
// goal and the load average are printed.
#include "CVLControllers.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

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

// The bare side: the same objects in a plain vector, filtered by reading the
// count directly and sorted by the title with the same comparison compare:
// makes (QString's ordinal compare), stable as the controller's sort is.
double bareRound(int64_t iteration)
{
    static const std::vector<std::shared_ptr<Item>> items = [] {
        std::vector<std::shared_ptr<Item>> v;
        v.reserve(size_t(kObjects));
        for (const QVariant &o : content())
            v.push_back(pf::objectFromVariant<Item>(o));
        return v;
    }();
    const bool ascending = iteration % 2 == 0;
    const double start = benchrounds::threadCpuSeconds();
    std::vector<const Item *> arranged;
    arranged.reserve(items.size());
    for (const auto &item : items)
        if (item->plays() >= 250)
            arranged.push_back(item.get());
    std::stable_sort(arranged.begin(), arranged.end(), [ascending](const Item *a, const Item *b) {
        const int c = QString::compare(a->title(), b->title());
        return ascending ? c < 0 : c > 0;
    });
    benchmark::DoNotOptimize(arranged.data());
    return benchrounds::threadCpuSeconds() - start;
}

double controllerRound(ArrayController &controller, int64_t iteration)
{
    const double start = benchrounds::threadCpuSeconds();
    controller.setSortDescriptors(sortFor(iteration));
    benchmark::DoNotOptimize(controller.arrangedObjects().size());
    return benchrounds::threadCpuSeconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto controller = std::make_shared<ArrayController>();
    controller->setContent(content());
    controller->setFilterPredicate(filter());
    // Every round flips the direction on both sides, so each sorts for real.
    int64_t ours = 0, bare = 0;
    const benchrounds::Sides sides = benchrounds::alternate(
        15, [&] { return controllerRound(*controller, ours++); }, [&] { return bareRound(bare++); });
    char what[96];
    std::snprintf(what, sizeof what, "arranging %d objects (filter + sort), CPU", kObjects);
    benchrounds::print(what, sides, 1.3);
    return 0;
}
