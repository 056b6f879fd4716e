// The song-table filter over 20,000 songs in memory, against a bare loop of
// QString::contains on the same texts (which ignores case but not diacritics).
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

class BenchSong : public pf::Object {
    PF_KEY_TABLE
public:
    QString title, artist, albumTitle, notes;
};

const pf::KeyTable &BenchSong::classKeyTable()
{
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
                                        "Crème", "Blue",  "Train",   "Señor",   "Café",   "Suite", "Allegro",
                                        "Größe", "Intro", "Verse",   "Chorus",  "Bridge", "Outro"};
    return QString::fromUtf8(words[rng.bounded(int(std::size(words)))]);
}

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
    static const QVariantList list = [] {
        QRandomGenerator rng(7);
        QVariantList out;
        for (int i = 0; i < kSongs; ++i) {
            auto s = std::make_shared<BenchSong>();
            s->title = phrase(rng, 3);
            s->artist = phrase(rng, 2);
            s->albumTitle = phrase(rng, 2);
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
        const pf::Predicate p = templ.predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), QStringLiteral("cafe")}});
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
    const QString needle = QStringLiteral("café");
    qsizetype matched = 0;
    for (auto _ : state) {
        QVariantList out;
        for (const QVariant &v : all) {
            const auto s = pf::objectFromVariant<BenchSong>(v);
            if (s->title.contains(needle, Qt::CaseInsensitive) || s->artist.contains(needle, Qt::CaseInsensitive)
                || s->albumTitle.contains(needle, Qt::CaseInsensitive) || s->notes.contains(needle, Qt::CaseInsensitive))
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
    const QList<pf::SortDescriptor> order{
        pf::SortDescriptor(QStringLiteral("title"), true, pf::SortDescriptor::kLocalizedStandardCompare),
        pf::SortDescriptor(QStringLiteral("artist"), true, pf::SortDescriptor::kLocalizedStandardCompare)};
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::sortedArrayUsingDescriptors(all, order));
}
BENCHMARK(BM_SortByTitleLocalizedStandard)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
