// Two costs of the lessons and promotions: rebuilding the Lessons menu for
// 50 partners of 20 lessons each (partner items with their views and
// submenus, whose lesson items are made as a submenu opens), against a bare
// QMenu given the whole tree of plain actions and submenus, and the same
// rebuild with every submenu opened, for reading; and reading a
// 1 MB promotion feed from a file into its model, against reading the same
// file and parsing it with QJsonDocument alone. Each side's fastest and
// median round and their ratios are printed beside the goals (3× and two
// 60 Hz frames for the menu, 1.5× for the feed).
#include "MacLessonPartnerMenuViewController.h"
#include "PartnersDataController.h"
#include "PromoboxFactory.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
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

constexpr int kPartners = 50;
constexpr int kLessons = 20;

std::map<std::string, std::vector<double>> &samples()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

void timed(benchmark::State &state, const char *name, const std::function<void()> &body)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (auto _ : state)
        body();
    samples()[name].push_back(std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations()));
}

void report(const char *what, const char *ours, const char *bare, const char *goal)
{
    const auto &t = samples();
    if (!t.count(ours) || !t.count(bare))
        return;
    auto a = t.at(ours), b = t.at(bare);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double aMin = a.front(), aMed = a[a.size() / 2], bMin = b.front(), bMed = b[b.size() / 2];
    std::printf("%s over %zu rounds: ours min %.3f ms, median %.3f ms; bare min %.3f ms, median %.3f ms; "
                "ratio of mins %.2f, of medians %.2f (goal %s)\n",
                what, a.size(), aMin * 1e3, aMed * 1e3, bMin * 1e3, bMed * 1e3, aMin / bMin, aMed / bMed, goal);
}

// Empties a menu as the shell's rebuild does and frees what it held, which
// the program leaves to its event loop (no event of theirs is in flight here).
void clear(QMenu &menu)
{
    for (QAction *item : menu.actions()) {
        menu.removeAction(item);
        if (QMenu *sub = item->menu(); sub && sub->parent() == &menu)
            delete sub;
        else if (item->parent() == &menu)
            delete item;
    }
}

const QList<std::shared_ptr<PartnerData>> &partners()
{
    static const QList<std::shared_ptr<PartnerData>> list = [] {
        QList<std::shared_ptr<PartnerData>> made;
        for (int p = 0; p < kPartners; ++p) {
            const auto partner = PartnerData::partnerDataFromJSONDictionary(
                QJsonObject{{"name", QStringLiteral("Partner %1").arg(p)},
                            {"about", QStringLiteral("Lessons for every level, week by week")},
                            {"webPageURL", QStringLiteral("https://partner%1.example.org/").arg(p)}});
            PartnerData::Lessons lessons;
            for (int l = 0; l < kLessons; ++l)
                lessons << PartnerLessonData::partnerLessonDataFromJSONDictionary(
                    QJsonObject{{"song", QStringLiteral("Song %1").arg(l)},
                                {"artistName", QStringLiteral("Artist")},
                                {"instrument", QStringLiteral("Guitar")},
                                {"lessonDescription", QStringLiteral("A lesson of the week")},
                                {"songURL", QStringLiteral("https://partner.example.org/%1.m4a").arg(l)},
                                {"lessonURL", QStringLiteral("https://partner.example.org/%1").arg(l)}});
            partner->setLessonDataArray(lessons);
            made << partner;
        }
        return made;
    }();
    return list;
}

void BM_LessonsMenu(benchmark::State &state)
{
    QMenu menu;
    timed(state, "menu ours", [&] {
        clear(menu);
        bool first = true;
        for (const auto &partner : partners()) {
            menu.addAction(
                MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(partner, first, &menu));
            first = false;
        }
    });
    clear(menu);
}

// The rebuild and then every partner's submenu opened, its lesson items made:
// the whole tree, as the bare side builds it.
void BM_LessonsMenuAllOpened(benchmark::State &state)
{
    QMenu menu;
    timed(state, "tree ours", [&] {
        clear(menu);
        bool first = true;
        for (const auto &partner : partners()) {
            QAction *item =
                MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(partner, first, &menu);
            menu.addAction(item);
            QMetaObject::invokeMethod(item->menu(), "aboutToShow");
            first = false;
        }
    });
    clear(menu);
}

// The same tree of items, plain: a partner item with its submenu holding the
// site item and the lesson items, each lesson item with its submenu of two.
void BM_BareMenu(benchmark::State &state)
{
    QMenu menu;
    timed(state, "menu bare", [&] {
        clear(menu);
        for (const auto &partner : partners()) {
            auto *sub = new QMenu(partner->name(), &menu);
            menu.addAction(sub->menuAction());
            sub->addAction(QStringLiteral("Goto site"));
            for (const auto &lesson : partner->lessonDataArray()) {
                auto *lessonMenu = new QMenu(lesson->song(), sub);
                sub->addAction(lessonMenu->menuAction());
                lessonMenu->addAction(QStringLiteral("Download"));
                lessonMenu->addAction(QStringLiteral("Goto Lessons"));
            }
        }
    });
    clear(menu);
}

// A feed of about 1 MB: campaigns with banners in a few languages,
// slidesets with slides, and brands.
QString feedFolder()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        QJsonArray campaigns, brands, slidesets;
        const auto names = [](const QString &stem, int count) {
            QJsonArray list;
            for (int i = 0; i < count; ++i)
                list.append(QStringLiteral("%1-%2").arg(stem).arg(i));
            return list;
        };
        for (int c = 0; c < 300; ++c) {
            QJsonObject campaign{{"name", QStringLiteral("campaign-%1").arg(c)}, {"share", c}};
            for (const char *language : {"", "-de", "-fr", "-es", "-pt", "-ja"})
                campaign.insert(QStringLiteral("banners") + QLatin1String(language),
                                names(QStringLiteral("spring-banner%1").arg(language), 12));
            campaigns.append(campaign);
        }
        for (int b = 0; b < 40; ++b)
            brands.append(QJsonObject{{"name", QStringLiteral("brand-%1").arg(b)},
                                      {"banners", names(QStringLiteral("brand-banner"), 8)}});
        for (int s = 0; s < 40; ++s)
            slidesets.append(QJsonObject{{"name", QStringLiteral("slideset-%1").arg(s)},
                                         {"type", s == 0 ? "onboarding" : "tip"},
                                         {"slides", names(QStringLiteral("slide"), 10)},
                                         {"slides-de", names(QStringLiteral("folie"), 10)}});
        const QJsonObject feed{{"version", "1"},
                               {"banner-duration", 20},
                               {"brands", brands},
                               {"campaigns", campaigns},
                               {"slidesets", slidesets}};
        QFile file(dir.filePath(QStringLiteral("practyx-pro-promobox.json")));
        const QByteArray bytes = QJsonDocument(feed).toJson();
        std::printf("feed of %lld bytes\n", static_cast<long long>(bytes.size()));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }();
    if (!written)
        std::abort();
    return dir.path();
}

void BM_FeedIntoModel(benchmark::State &state)
{
    const QUrl base = QUrl::fromLocalFile(feedFolder());
    timed(state, "feed ours", [&] {
        PromoboxFactory factory(base, QStringLiteral("practyx-pro-promobox"));
        factory.setLanguageCode(QStringLiteral("en"));
        benchmark::DoNotOptimize(factory.createForBrandName(std::nullopt));
    });
}

void BM_FeedBareParse(benchmark::State &state)
{
    const QString path = feedFolder() + QStringLiteral("/practyx-pro-promobox.json");
    timed(state, "feed bare", [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()));
    });
}

BENCHMARK(BM_LessonsMenu)->Iterations(20);
BENCHMARK(BM_LessonsMenuAllOpened)->Iterations(5);
BENCHMARK(BM_BareMenu)->Iterations(20);
BENCHMARK(BM_FeedIntoModel)->Iterations(50);
BENCHMARK(BM_FeedBareParse)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7", interleave = "--benchmark_enable_random_interleaving=true";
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
    report("Lessons menu rebuild, 50 partners of 20 lessons", "menu ours", "menu bare", "<= 3 and <= 33 ms");
    report("Lessons menu, every partner's submenu opened too", "tree ours", "menu bare", "none: for reading");
    report("1 MB feed into its model", "feed ours", "feed bare", "<= 1.5");
    benchmark::Shutdown();
    return 0;
}
