// Cost of an observed setter: a plain field store as the baseline, then the
// same store through the announcing setter with 0, 1 and 10 observers, and
// through key-value coding.
#include "Object.h"

#include <benchmark/benchmark.h>

namespace {

class Model : public pf::Object {
    PF_KEY_TABLE
public:
    double gain() const { return m_gain; }
    void setGain(double g) { changeValue("gain", m_gain, g); }
    void setGainPlain(double g) { m_gain = g; }

private:
    double m_gain = 0;
};

const pf::KeyTable &Model::classKeyTable()
{
    // Built on the first call and kept for the life of the program, so later calls return the same
    // table.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add("gain", &Model::gain, &Model::setGain);
    return table;
}

class Sink : public pf::Object {
public:
    long calls = 0;
    // The body only counts, so the time measured is the announcing itself and not an observer's
    // work.
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override { ++calls; }
};

void BM_PlainStore(benchmark::State &state)
{
    auto m = std::make_shared<Model>();
    double v = 0;
    for (auto _ : state) {
        // v rises by one each pass (1, 2, 3), so no pass stores the value already there.
        m->setGainPlain(v += 1);
        // The pointer escapes here and the clobber below forces the store out to memory; without
        // the pair the compiler could merge or drop the stores.
        benchmark::DoNotOptimize(m.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainStore);

void BM_Setter(benchmark::State &state)
{
    auto m = std::make_shared<Model>();
    // Observers are registered by raw pointer, so this vector keeps them alive through the timed
    // loop.
    std::vector<std::shared_ptr<Sink>> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.push_back(std::make_shared<Sink>());
        if (!m->addObserver(sinks.back().get(), "gain", pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld)
                 .ok())
            return state.SkipWithError("cannot observe");
    }
    double v = 0;
    for (auto _ : state) {
        m->setGain(v += 1);
        benchmark::DoNotOptimize(m.get());
        benchmark::ClobberMemory();
    }
    state.counters["observers"] = double(state.range(0));
}
// Zero observers shows the setter's own cost; (time at 10 - time at 1) / 9 estimates each further
// observer.
BENCHMARK(BM_Setter)->Arg(0)->Arg(1)->Arg(10);

void BM_SetValueForKey(benchmark::State &state)
{
    auto m = std::make_shared<Model>();
    std::vector<std::shared_ptr<Sink>> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.push_back(std::make_shared<Sink>());
        // Asks for the new value only, unlike BM_Setter, so the one-observer figures differ by
        // more than the key lookup.
        if (!m->addObserver(sinks.back().get(), "gain", pf::KeyValueObservingOptionNew).ok())
            return state.SkipWithError("cannot observe");
    }
    // Made once, outside the loop, so building the string is not timed.
    const QString key = QStringLiteral("gain");
    double v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(m->setValueForKey(key, v += 1));
}
BENCHMARK(BM_SetValueForKey)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
