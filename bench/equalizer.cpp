// The equalizer controller's real-time entry with nine active bands over a
// minute of 44.1 kHz stereo noise in 512-frame blocks, against plain biquad
// loops running the same sections (the same design maths, as many sections)
// on the same blocks. The sides take turns over five rounds on the thread's
// CPU clock; min, median, the ratio beside its goal and the load average are
// printed. Then one update of the N-band unit after a gain change of all
// nine bands, and the comparison once more with the changed gains.
#include "BenchSupport.h"
#include "CVLDataModel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "EqualizerController.h"
#include "EqualizerUnit.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "PlainBiquad.h"
#include "Rounds.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kFrames = uint32_t(60 * kRate) / kBlock * kBlock;

double threadSeconds()
{
    return benchrounds::threadCpuSeconds();
}

std::map<std::string, double> &figures()
{
    static std::map<std::string, double> f;
    return f;
}

// A store of the program's model with one equalizer of nine bands of every
// kind that has an in-process filter, and a controller bound to it.
struct Setup {
    Setup()
    {
        coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        if (!coordinator->addStore(dir.filePath(QStringLiteral("bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        data = CVLEqualizerData::createInContext(context);
        const int types[9] = {0, 7, 8, 6, 0, 9, 10, 3, 0};
        for (int i = 0; i < 9; ++i) {
            auto band = CVLEqualizerFilterData::createInContext(context);
            band->setTypeAsEnum(quint64(types[i])); // a new band in a live context takes any value
            band->setFrequencyAsDouble(60.0 * (i + 1) * (i + 1));
            band->setGainAsDouble(i % 2 ? -6.0 : 4.0);
            band->setBandwidthOctavesAsDouble(1.0);
            band->setResonanceAsDouble(1.5);
            // set-up in a fresh store: nothing to refuse
            (void)data->addEqualizerFiltersObject(band);
        }
        // A new equalizer is stored bypassed. Measured bypassed, the in-process
        // side would filter nothing while the plain loops filter everything.
        (void)data->setBypass(false);
        controller = EqualizerController::create(QStringLiteral("Music"));
        controller->setEqualizerData(data);
        if (controller->equalizerFilters().size() != 9 || controller->equalizerBypassed())
            std::abort();
    }
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLEqualizerData> data;
    std::shared_ptr<EqualizerController> controller;
};

Setup &setup()
{
    static Setup s;
    return s;
}

const std::vector<float> &minuteOfNoise()
{
    static const std::vector<float> noise = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> v(size_t(kFrames) * 2);
        for (float &x : v)
            x = d(rng);
        return v;
    }();
    return noise;
}

// Left channel in the first half, right in the second.
template <class Run> double runMinute(std::vector<float> &buffer, Run &&run)
{
    const double t0 = threadSeconds();
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
        pf::AudioBufferList list;
        list.count = 2;
        list.buffers[0] = {1, kBlock * 4, buffer.data() + done};
        list.buffers[1] = {1, kBlock * 4, buffer.data() + kFrames + done};
        run(list);
        benchmark::ClobberMemory();
    }
    return threadSeconds() - t0;
}

// The bands' sections as plain loops, from the same design maths for the
// same parameters.
std::vector<plainbiquad::Section> plainSections(const EqualizerController &controller)
{
    std::vector<plainbiquad::Section> sections;
    for (const auto &band : controller.equalizerFilters()) {
        const pf::dsp::Filter *filter = band->dspFilter()->design();
        double parameters[pf::dsp::kMaxParameters];
        for (int i = 0; i < pf::dsp::kMaxParameters; ++i)
            parameters[i] = filter->parameter(i);
        plainbiquad::appendDesign(sections, filter->design(), parameters);
    }
    return sections;
}

// The in-process entry against the plain loops, each round on a fresh copy
// of the same minute. The outputs must agree, or the bare side did other work.
void compareWithPlainLoops()
{
    Setup &s = setup();
    std::vector<float> ours, bare;
    const benchrounds::Sides sides = benchrounds::alternate(
        5,
        [&] {
            ours = minuteOfNoise();
            return runMinute(ours, [&](pf::AudioBufferList &list) {
                equalizerProcessFilterEntries(s.controller.get(), &list, kBlock);
            });
        },
        [&] {
            bare = minuteOfNoise();
            std::vector<plainbiquad::Section> sections = plainSections(*s.controller);
            return runMinute(bare, [&](pf::AudioBufferList &list) {
                float *channels[2] = {list.channel(0), list.channel(1)};
                plainbiquad::run(sections, channels, kBlock);
            });
        });
    // The program's filters keep their delay lines across rounds; the plain
    // ones start afresh, so only the tail of the minute is compared.
    for (size_t i = ours.size() / 4; i < ours.size() / 2; ++i)
        if (std::abs(ours[i] - bare[i]) > 1e-3f) {
            std::fprintf(stderr, "the two sides disagree at sample %zu: %g against %g\n", i, ours[i], bare[i]);
            std::abort();
        }
    char what[128];
    std::snprintf(what, sizeof what, "in-process, 9 bands, 60 s stereo in %u-frame blocks, CPU", kBlock);
    benchrounds::print(what, sides, 1.05);
}

void BM_UnitUpdateOfNineChangedBands(benchmark::State &state)
{
    Setup &s = setup();
    pf::EqualizerUnit unit;
    const uint32_t bands = 9;
    benchsupport::require(unit.setProperty(pf::UnitProperty::NumberOfBands, pf::Scope::Global, 0, &bands, sizeof bands),
                          "unit band count");
    benchsupport::require(s.controller->audioUnitFiltersApplyChanges(&unit, 0, 0), "first update");
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (const auto &band : s.controller->equalizerFilters())
            band->setGain(round % 2 ? -3.0 : 2.0);
        const double t0 = threadSeconds();
        benchsupport::require(s.controller->audioUnitFiltersApplyChanges(&unit, 0, 0), "update");
        const double spent = threadSeconds() - t0;
        seconds += spent;
        state.SetIterationTime(spent);
        // The band writes queued for the store run between the timed updates.
        QCoreApplication::processEvents();
    }
    figures()["unit update"] = seconds / double(state.iterations());
}

BENCHMARK(BM_UnitUpdateOfNineChangedBands)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The unit bench changes every band's gain: the plain loops read the
    // bands' designs as they are, so the comparison holds before and after.
    compareWithPlainLoops();
    benchmark::RunSpecifiedBenchmarks();
    compareWithPlainLoops();
    benchmark::Shutdown();
    const auto &f = figures();
    if (f.count("unit update"))
        std::printf("one unit update of nine changed bands: %.2f us\n", f.at("unit update") * 1e6);
    return 0;
}
