// The song-table filter over 20,000 songs in memory, against a bare loop of
// QString::contains on the same texts (which ignores case but not diacritics).
// Then the cost of long predicates by length: key paths and '&' chains of
// 100, 1,000 and 10,000 steps, parsed and evaluated, printed per step at the
// end with the ratio of the longest to the shortest (1.0 is linear).
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Two object kinds feed the benches: this song, whose four texts are read by key in the filter and
// sort benches and as plain fields in the hand-written loop, and the self-linked ring further down
// for key paths of chosen length. The benches that take a length run through timed(), which files
// seconds per step in the table that main prints once the runs are over.
class BenchSong : public pf::Object {
    PF_KEY_TABLE
public:
    QString title, artist, albumTitle, notes;
};

const pf::KeyTable &BenchSong::classKeyTable()
{
    // Built once, on first use. The key strings must match the names spelled in kTemplate and in
    // the sort descriptors, since predicates and descriptors find the fields through this table.
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add<BenchSong>("title", [](const BenchSong &s) { return s.title; })
                                          .add<BenchSong>("artist", [](const BenchSong &s) { return s.artist; })
                                          .add<BenchSong>("albumTitle", [](const BenchSong &s) { return s.albumTitle; })
                                          .add<BenchSong>("notes", [](const BenchSong &s) { return s.notes; });
    return table;
}

constexpr int kSongs = 20000;
const char *const kTemplate = "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || "
                              "(albumTitle contains[cd] $FILTER) || (notes contains[cd] $FILTER)";

QString word(QRandomGenerator &rng)
{
    static const char *const words[] = {"Nocturne", "Étude", "Prélude", "Ballade", "Walzer", "Sonata", "Fuge",
                                        "Crème",    "Blue",  "Train",   "Señor",   "Café",   "Suite",  "Allegro",
                                        "Größe",    "Intro", "Verse",   "Chorus",  "Bridge", "Outro"};
    return QString::fromUtf8(words[rng.bounded(int(std::size(words)))]);
}

// The given number of words, then a number from 0 to 999, joined by spaces: phrase(rng, 2) may
// give "Blue Café 417".
QString phrase(QRandomGenerator &rng, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts.append(word(rng));
    parts.append(QString::number(rng.bounded(1000)));
    return parts.join(QLatin1Char(' '));
}

const QVariantList &songs()
{
    // Built on the first call and shared by the filter and sort benches. The fixed seed gives each
    // run the same texts, provided the order of the draws below stays as it is. Callers fetch the
    // list before their timed loop so that building it is not measured.
    static const QVariantList list = [] {
        QRandomGenerator rng(7);
        QVariantList out;
        for (int i = 0; i < kSongs; ++i) {
            auto s = std::make_shared<BenchSong>();
            s->title = phrase(rng, 3);
            s->artist = phrase(rng, 2);
            s->albumTitle = phrase(rng, 2);
            // Every fourth song has notes, 5,000 of the 20,000; for the others the null string
            // leaves the notes test with nothing to find.
            s->notes = i % 4 == 0 ? phrase(rng, 8) : QString();
            out.append(pf::toVariant(s));
        }
        return out;
    }();
    return list;
}

void BM_FilterTemplate(benchmark::State &state)
{
    const pf::Predicate templ = *pf::Predicate::predicateWithFormat(QString::fromLatin1(kTemplate));
    const QVariantList &all = songs();
    qsizetype matched = 0;
    for (auto _ : state) {
        // Substitution is part of the measured work, while the parse above is not;
        // BM_ParseTemplate times that separately. The unaccented "cafe" finds "Café" because [cd]
        // ignores case and diacritics.
        const pf::Predicate p =
            templ.predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), QStringLiteral("cafe")}});
        matched = pf::filteredArrayUsingPredicate(all, p).size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = double(matched);
    state.counters["songs"] = kSongs;
}
BENCHMARK(BM_FilterTemplate)->Unit(benchmark::kMillisecond);

// The same four reads and case-insensitive tests, written by hand.
void BM_BareContains(benchmark::State &state)
{
    const QVariantList &all = songs();
    // Spelled with its accent because QString::contains does not fold diacritics: "cafe" would
    // match nothing here, and the matched counter could not be compared with the one from
    // BM_FilterTemplate.
    const QString needle = QStringLiteral("café");
    qsizetype matched = 0;
    for (auto _ : state) {
        // Collecting the matches makes this side pay for a result list as well, as the filter
        // returns one.
        QVariantList out;
        for (const QVariant &v : all) {
            const auto s = pf::objectFromVariant<BenchSong>(v);
            if (s->title.contains(needle, Qt::CaseInsensitive) || s->artist.contains(needle, Qt::CaseInsensitive) ||
                s->albumTitle.contains(needle, Qt::CaseInsensitive) || s->notes.contains(needle, Qt::CaseInsensitive))
                out.append(v);
        }
        matched = out.size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = double(matched);
}
BENCHMARK(BM_BareContains)->Unit(benchmark::kMillisecond);

void BM_ParseTemplate(benchmark::State &state)
{
    const QString text = QString::fromLatin1(kTemplate);
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::Predicate::predicateWithFormat(text));
}
BENCHMARK(BM_ParseTemplate)->Unit(benchmark::kMicrosecond);

void BM_SortByTitleLocalizedStandard(benchmark::State &state)
{
    const QVariantList &all = songs();
    // The artist decides only between equal titles. The shared list is const, so each iteration
    // sorts from the same unsorted order.
    const QList<pf::SortDescriptor> order{
        pf::SortDescriptor(QStringLiteral("title"), true, pf::SortDescriptor::kLocalizedStandardCompare),
        pf::SortDescriptor(QStringLiteral("artist"), true, pf::SortDescriptor::kLocalizedStandardCompare)};
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::sortedArrayUsingDescriptors(all, order));
}
BENCHMARK(BM_SortByTitleLocalizedStandard)->Unit(benchmark::kMillisecond);

// An object whose "next" is itself, so that a key path walks as far as asked.
class BenchRing : public pf::Object {
    PF_KEY_TABLE
public:
    qint64 n = 7;
};

const pf::KeyTable &BenchRing::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add<BenchRing>("n", [](const BenchRing &r) { return r.n; })
                                          .add<BenchRing>("next", [](const BenchRing &r) {
                                              // shared_from_this needs an owning shared_ptr, so a
                                              // ring has to be made with make_shared, as the
                                              // benches do. On a const object it yields a pointer
                                              // to const, hence the const cast.
                                              return std::const_pointer_cast<BenchRing>(
                                                  std::static_pointer_cast<const BenchRing>(r.shared_from_this()));
                                          });
    return table;
}

// Seconds per step, by case and length, for the table printed at the end.
std::map<std::string, std::map<int, double>> &perStep()
{
    // The inner map keeps lengths in ascending order, which printPerStep relies on to take the
    // first entry as the shortest and the last as the longest.
    static std::map<std::string, std::map<int, double>> table;
    return table;
}

QString keyPathText(int steps)
{
    // Two steps give "next.next.n == 7", which holds for a ring because its n stays 7 however
    // often next is followed.
    return QStringLiteral("next.").repeated(steps) + QStringLiteral("n == 7");
}

QString chainText(int steps)
{
    // Two steps give "n == 0 & m & m".
    return QStringLiteral("n == 0") + QStringLiteral(" & m").repeated(steps);
}

template <typename Body> void timed(benchmark::State &state, const char *name, Body body)
{
    const int steps = int(state.range(0));
    // A clock of its own, because the closing table needs the time as a number and the state only
    // reports it through counters.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The library may call a bench several times while it settles on an iteration count; each call
    // overwrites the entry, so the last one stays. For example, 0.01 s over 1,000 iterations of
    // 100 steps is 1e-7 s, or 100 ns per step.
    perStep()[name][steps] = seconds / double(state.iterations()) / steps;
    // The rate flag multiplies the steps by the iterations and divides by the time; inverting that
    // turns steps per second into seconds per step.
    state.counters["per_step"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseKeyPath(benchmark::State &state)
{
    const QString text = keyPathText(int(state.range(0)));
    timed(state, "parse key path", [&] { benchmark::DoNotOptimize(pf::Predicate::predicateWithFormat(text)); });
}

void BM_EvaluateKeyPath(benchmark::State &state)
{
    // Parsed before timing starts, so that only the walk and the final comparison are measured.
    const pf::Predicate p = *pf::Predicate::predicateWithFormat(keyPathText(int(state.range(0))));
    const QVariant ring = pf::toVariant(std::make_shared<BenchRing>());
    timed(state, "evaluate key path", [&] { benchmark::DoNotOptimize(p.evaluateWithObject(ring)); });
}

// The same walk by hand, one valueForKey a step: what the key path costs at least.
void BM_BareKeyPathWalk(benchmark::State &state)
{
    const int steps = int(state.range(0));
    const auto ring = std::make_shared<BenchRing>();
    const QString next = QStringLiteral("next");
    timed(state, "bare walk", [&] {
        QVariant current = pf::toVariant(ring);
        // Each step unwraps the variant and looks the key up again, leaving out only the
        // predicate's own work.
        for (int i = 0; i < steps; ++i)
            current = *pf::objectFromVariant(current)->valueForKey(next);
        benchmark::DoNotOptimize(current);
    });
}

void BM_ParseBitwiseChain(benchmark::State &state)
{
    const QString text = chainText(int(state.range(0)));
    timed(state, "parse & chain", [&] { benchmark::DoNotOptimize(pf::Predicate::predicateWithFormat(text)); });
}

void BM_EvaluateBitwiseChain(benchmark::State &state)
{
    const pf::Predicate p = *pf::Predicate::predicateWithFormat(chainText(int(state.range(0))));
    // A plain map stands in for an object here, with its entries serving as the keys n and m.
    const QVariantMap object{{QStringLiteral("n"), 0}, {QStringLiteral("m"), 1}};
    const QVariant v(object);
    timed(state, "evaluate & chain", [&] { benchmark::DoNotOptimize(p.evaluateWithObject(v)); });
}

// All five benches use the same three lengths, so that the ratios span the same range and the walk
// has an entry for each length of the key path.
BENCHMARK(BM_ParseKeyPath)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateKeyPath)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareKeyPathWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseBitwiseChain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateBitwiseChain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void printPerStep()
{
    std::printf("\nCost per step by length (ratio: longest / shortest per step; 1.0 is linear)\n");
    for (const auto &[name, byLength] : perStep()) {
        // A command-line filter can leave a case with a single length, for which a ratio would say
        // nothing.
        if (byLength.size() < 2)
            continue;
        std::printf("%-20s", name.c_str());
        for (const auto &[steps, seconds] : byLength)
            std::printf("  %6d: %8.1f ns", steps, seconds * 1e9);
        std::printf("  ratio %.2f\n", byLength.rbegin()->second / byLength.begin()->second);
    }
    // Indexing adds an empty entry when a bench did not run, so this comes after the loop over the
    // table. Adding the second entry leaves the first reference valid, as std::map does not move
    // its elements.
    const auto &walk = perStep()["bare walk"];
    const auto &path = perStep()["evaluate key path"];
    for (const auto &[steps, seconds] : path) {
        // at() throws for a missing length, so lengths without a bare walk are skipped.
        if (walk.count(steps))
            std::printf("evaluate key path / bare walk at %d steps: %.2f\n", steps, seconds / walk.at(steps));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Initialize takes the flags it knows out of argv; whatever remains is reported as
    // unrecognized and ends the program with 1 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the runs, since they fill the table.
    printPerStep();
    return 0;
}
