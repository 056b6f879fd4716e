// The song library on 20,000 songs with 5 marks each (built once, untimed):
// opening a controller until it is ready, one contains[cd] filter through the
// song query, one edit saved through the controller's main context. Each has
// a bare side on the same file in the same run: SQLite through its C API
// running what a plain program would for the same result (every song's row,
// its marks' rows and the rows of the relationships a song shows; the filter
// with the same folding function, the configuration test and the sort; one
// row updated in one transaction in the same journal mode). The min and
// median of the rounds are printed beside the goals, with the load average.
//
// `bench_library songs N` opens a library of N songs instead (the opening
// alone), its time per song printed on both sides: an opening linear in the
// songs shows the same time per song at every size.
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "HeapPages.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "PredicateSql.h"
#include "Rounds.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

namespace {

// 20,000 unless the command line names another size.
int g_songs = 20000;
constexpr int kMarksPerSong = 5;
const QString kFilterWord = QStringLiteral("nocturne");

// Every round's seconds per measured work.
std::map<std::string, std::vector<double>> &seconds()
{
    static std::map<std::string, std::vector<double>> m;
    return m;
}

// One scratch program folder for the whole run.
struct Program {
    QTemporaryDir dir;
    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<pf::UserDefaults> defaults;

    Program()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        files = std::make_shared<CVLFileManager>(pf::UserDefaults::create(dir.filePath(QStringLiteral("files.plist"))));
        files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
        files->setUseApplicationGroupContainerAsHome(true);
        defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        if (!queues.queueForKey(QStringLiteral("ipodcache")))
            queues.newQueueForKey(QStringLiteral("ipodcache"));
    }
    QString storePath() const
    {
        return QDir(files->applicationLibraryDirectory()).filePath(QStringLiteral("Sonoverse.sqlite"));
    }
};

Program &program()
{
    static Program p;
    return p;
}

std::shared_ptr<CVLMediaController> openController()
{
    CVLMediaController::Setup setup;
    setup.fileManager = program().files;
    setup.defaults = program().defaults;
    setup.previousRunExitedCleanly = [] { return true; };
    setup.exitAfterSaveFailure = [](const QString &reason, const QVariantMap &) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
    };
    auto controller = CVLMediaController::create(std::move(setup));
    while (controller->status() != CVLMediaController::StatusReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return controller;
}

void closeController(std::shared_ptr<CVLMediaController> &controller)
{
    controller->saveContextSync();
    std::weak_ptr<CVLMediaController> gone = controller;
    controller.reset();
    while (!gone.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Builds the library once: 20,000 songs in the configuration with 5 marks each.
bool buildLibrary()
{
    static const bool built = [] {
        auto controller = openController();
        const auto m = controller->managedObjectContext();
        const auto config = controller->configData();
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(m, [&] {
            for (int i = 0; i < g_songs; ++i) {
                auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                    m->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
                song->setTitle(i % 97 == 0 ? QStringLiteral("Nocturne in E %1").arg(i)
                                           : QStringLiteral("Étude %1").arg(i));
                song->setArtist(QStringLiteral("Artist %1").arg(i % 500));
                song->setAlbumTitle(QStringLiteral("Album %1").arg(i % 2000));
                song->setPlaybackDuration(180.0 + i % 120);
                songs.append(song);
                for (int k = 0; k < kMarksPerSong; ++k) {
                    auto mark = CVLAudioMark::createInContext(m);
                    mark->setTime(10.0 * (k + 1));
                    // set-up in a fresh store: nothing to refuse
                    (void)mark->setMediaItemLocalData(song);
                }
            }
            // set-up in a fresh store: nothing to refuse
            (void)config->addMediaItems(songs);
            (void)config->mediaPlaylistAllTunesOfType(3)->addMediaItems(songs);
            NSManagedObjectContext_Enhancements::cvlSaveContext(m);
        });
        closeController(controller);
        // The first opening completes what a library gets once (the marked
        // songs' list, the songs' effect lists, the analysis pass): the timed
        // openings see a library as the program leaves it.
        controller = openController();
        closeController(controller);
        return true;
    }();
    return built;
}

// The calling thread's processor time: a save's wall time is mostly the
// disk's syncs, which this leaves out.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <class F> void timed(benchmark::State &state, const std::string &key, F &&body)
{
    auto &rounds = seconds()[key];
    auto &cpuRounds = seconds()[key + " cpu"];
    rounds.clear();
    cpuRounds.clear();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        if (!body()) {
            state.SkipWithError("failed");
            return;
        }
        cpuRounds.push_back(threadSeconds() - cpuStart);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        rounds.push_back(elapsed);
    }
}

// The store's names for the bare side's SQL.
QByteArray quotedName(const QString &name)
{
    return pf::storesql::quoted(name).toUtf8();
}

const pf::EntityDescription &songEntity()
{
    return *CVLDataModel::model()->entity(CVLMediaItemLocalData::kEntityName);
}

// "t.<column>, ..." of an entity's stored attributes.
QByteArray storedColumns(const pf::EntityDescription &entity)
{
    QByteArrayList columns;
    for (const auto &a : entity.attributes())
        if (!a.transient)
            columns.append("t." + quotedName(pf::PersistentStoreCoordinator::columnName(a.name)));
    return columns.join(", ");
}

// The relationship table of a song relationship and the song's column in it.
std::pair<QByteArray, QByteArray> songRelationTable(const QString &name)
{
    const auto &model = *CVLDataModel::model();
    const pf::RelationshipDescription *r = songEntity().relationship(name);
    if (pf::PersistentStoreCoordinator::storesRelationship(songEntity(), *r, model))
        return {quotedName(pf::PersistentStoreCoordinator::joinTableName(songEntity().name(), r->name)), "Z_OWNER"};
    return {quotedName(pf::PersistentStoreCoordinator::joinTableName(r->destinationEntity, r->inverseName)),
            "Z_TARGET"};
}

sqlite3 *openBare()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(program().storePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

// Steps a statement through, keeping each row's values as a plain program would.
qsizetype readAll(sqlite3 *db, const QByteArray &sql, const QString &bound = {})
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    if (!bound.isNull()) {
        const QByteArray text = bound.toUtf8();
        sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    std::vector<QVariantList> rows;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row.append(qint64(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                             sqlite3_column_bytes(stmt, c)));
                break;
            case SQLITE_BLOB:
                row.append(
                    QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c)));
                break;
            default:
                row.append(QVariant());
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return qsizetype(rows.size());
}

std::shared_ptr<CVLMediaController> &openLibrary()
{
    static std::shared_ptr<CVLMediaController> controller;
    if (!controller && buildLibrary())
        controller = openController();
    return controller;
}

// What a plain program reads to show the library: every song's row, every
// mark's row and the rows of the relationships a song shows.
QList<QByteArray> bareOpenStatements()
{
    const auto &model = *CVLDataModel::model();
    const pf::EntityDescription &mark = *model.entity(CVLAudioMark::kEntityName);
    QList<QByteArray> statements = {"SELECT t.Z_PK, " + storedColumns(songEntity()) + " FROM " +
                                        quotedName(pf::PersistentStoreCoordinator::tableName(songEntity().name())) +
                                        " AS t",
                                    "SELECT t.Z_PK, " + storedColumns(mark) + " FROM " +
                                        quotedName(pf::PersistentStoreCoordinator::tableName(mark.name())) + " AS t"};
    for (const QString &name :
         {QStringLiteral("configData"), QStringLiteral("audioMark"), QStringLiteral("playlists"),
          QStringLiteral("playbackParams"), QStringLiteral("inputEffects"), QStringLiteral("mediaEffects")}) {
        if (!songEntity().relationship(name))
            continue;
        const auto [table, songColumn] = songRelationTable(name);
        statements.append("SELECT Z_OWNER, Z_TARGET FROM " + table + " ORDER BY " + songColumn);
    }
    return statements;
}

// Opening a controller until it is ready, against the bare reads of the same
// file, in alternating rounds: this machine's speed has been seen to swing by
// a third within minutes, which a run of one side after the other takes for
// a difference between them. The opening's work runs on the main thread and
// the maintenance queue's: the whole process's processor time counts.
void BM_OpenToReady(benchmark::State &state)
{
    if (!buildLibrary()) {
        state.SkipWithError("no library");
        return;
    }
    constexpr int kRounds = 5;
    const QList<QByteArray> statements = bareOpenStatements();
    for (const char *key : {"open to ready", "open to ready cpu", "bare open", "bare open cpu"})
        seconds()[key].clear();
    bool ok = true;
    const auto round = [&](const char *key, const std::function<bool()> &body) {
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        ok = body() && ok;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds()[std::string(key) + " cpu"].push_back(processSeconds() - cpuStart);
        seconds()[key].push_back(elapsed);
        return elapsed;
    };
    const auto ours = [&] {
        std::shared_ptr<CVLMediaController> controller;
        const double elapsed = round("open to ready", [&] {
            controller = openController();
            return bool(controller);
        });
        if (controller)
            closeController(controller);
        return elapsed;
    };
    const auto bare = [&] {
        return round("bare open", [&] {
            sqlite3 *db = openBare();
            if (!db)
                return false;
            bool read = true;
            for (const QByteArray &sql : statements)
                read = readAll(db, sql) >= 0 && read;
            sqlite3_close(db);
            return read;
        });
    };
    for (auto _ : state) {
        const benchrounds::Sides sides = benchrounds::alternate(kRounds, ours, bare);
        double total = 0;
        for (double t : sides.ours)
            total += t;
        state.SetIterationTime(total);
    }
    if (!ok)
        state.SkipWithError("an opening failed");
}

qsizetype g_found = 0;

void BM_FilterLibrary(benchmark::State &state)
{
    auto &controller = openLibrary();
    timed(state, "library filter", [&] {
        // A fresh context reads every song from its row, as the bare side does.
        const auto context = controller->createPrivateManagedObjectContext();
        bool ok = false;
        context->performAndWait([&] {
            const auto fetched =
                context->executeFetchRequest(CVLMediaController::fetchRequestForMediaItemLocalDataWithSortOrder(
                    1, true, controller->predicateForMediaItemLocalDataFilter(kFilterWord)));
            ok = fetched.ok();
            g_found = fetched.valueOr({}).size();
        });
        return ok;
    });
}

// The same songs in the same order: the configuration test, the four texts
// folded as the store folds them, sorted by title, artist and album.
void BM_FilterBare(benchmark::State &state)
{
    buildLibrary();
    sqlite3 *db = openBare();
    if (!db || !pf::registerPredicateSqlFunctions(db)) {
        state.SkipWithError("no store");
        return;
    }
    const auto folding = pf::ComparisonOptions(pf::CaseInsensitive | pf::DiacriticInsensitive);
    const auto col = [](const char *key) {
        return "t." + quotedName(pf::PersistentStoreCoordinator::columnName(QString::fromLatin1(key)));
    };
    QByteArrayList tests;
    for (const char *key : {"title", "artist", "albumTitle", "notes"})
        tests.append("instr(pf_fold(" + col(key) + ", " + QByteArray::number(int(folding)) + "), ?1) > 0");
    const auto [configTable, songColumn] = songRelationTable(QStringLiteral("configData"));
    const QByteArray sql = "SELECT t.Z_PK, " + storedColumns(songEntity()) + " FROM " +
                           quotedName(pf::PersistentStoreCoordinator::tableName(songEntity().name())) +
                           " AS t WHERE EXISTS (SELECT 1 FROM " + configTable + " WHERE " + songColumn +
                           " = t.Z_PK) AND (" + tests.join(" OR ") + ") ORDER BY " + col("title") + ", " +
                           col("artist") + ", " + col("albumTitle");
    const QString word = pf::predicate_values::folded(kFilterWord, folding);
    timed(state, "bare filter", [&] { return readAll(db, sql, word) >= 0; });
    sqlite3_close(db);
}

int g_edit = 0;

void BM_SaveEditLibrary(benchmark::State &state)
{
    auto &controller = openLibrary();
    const auto m = controller->managedObjectContext();
    const auto song = controller->configData()->mediaItems().value(g_songs / 2);
    timed(state, "library save", [&] {
        song->setNotes(QStringLiteral("edit %1").arg(++g_edit));
        controller->saveContextSync();
        return !m->hasChanges();
    });
}

// One row's text updated in one transaction, in the same journal mode.
void BM_SaveEditBare(benchmark::State &state)
{
    buildLibrary();
    sqlite3 *db = openBare();
    sqlite3_stmt *update = nullptr;
    const QByteArray songs = quotedName(pf::PersistentStoreCoordinator::tableName(songEntity().name()));
    const QByteArray sql = "UPDATE " + songs + " SET " +
                           quotedName(pf::PersistentStoreCoordinator::columnName(QStringLiteral("notes"))) +
                           " = ? WHERE Z_PK = (SELECT max(Z_PK) FROM " + songs + ")";
    if (!db || sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &update, nullptr) != SQLITE_OK) {
        state.SkipWithError("no store");
        return;
    }
    timed(state, "bare save", [&] {
        bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        const QByteArray text = QStringLiteral("edit %1").arg(++g_edit).toUtf8();
        sqlite3_reset(update);
        sqlite3_bind_text(update, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(update) == SQLITE_DONE && ok;
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    });
    sqlite3_finalize(update);
    sqlite3_close(db);
}

BENCHMARK(BM_OpenToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FilterLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveEditLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveEditBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool sized = argc > 2 && std::strcmp(argv[1], "songs") == 0;
    std::vector<char *> args(argv, argv + argc);
    static char openingOnly[] = "--benchmark_filter=BM_OpenToReady";
    if (sized) {
        g_songs = std::max(1, std::atoi(argv[2]));
        args.erase(args.begin() + 1, args.begin() + 3);
        args.insert(args.begin() + 1, openingOnly);
    }
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (auto &controller = openLibrary())
        closeController(controller);
    const auto figure = [](const std::string &key) {
        const auto found = seconds().find(key);
        if (found == seconds().end() || found->second.empty())
            return std::pair{-1.0, -1.0};
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        return std::pair{v.front() * 1000, v[v.size() / 2] * 1000};
    };
    double load[3] = {-1, -1, -1};
    (void)getloadavg(load, 3); // unreadable: -1 is printed
    std::printf("songs %d, marks %d each; the filter finds %lld songs; load average %.2f %.2f %.2f\n", g_songs,
                kMarksPerSong, static_cast<long long>(g_found), load[0], load[1], load[2]);
    std::printf("min / median of the rounds in ms; ratios of the medians\n");
    const auto line = [&](const char *what, const std::string &mine, const std::string &bareKey, const char *goal) {
        const auto [mineMin, mineMedian] = figure(mine);
        const auto [bareMin, bareMedian] = figure(bareKey);
        std::printf("%-16s %9.2f / %9.2f, bare SQLite %9.2f / %9.2f, ratio %.2f (goal %s)\n", what, mineMin, mineMedian,
                    bareMin, bareMedian, mineMedian / bareMedian, goal);
    };
    line("open to ready", "open to ready", "bare open", "<= 600 ms and <= 1.3");
    if (sized) {
        const double ours = figure("open to ready").second, bare = figure("bare open").second;
        std::printf("per song, medians: %.2f us, bare SQLite %.2f us\n", ours * 1000 / g_songs, bare * 1000 / g_songs);
        return 0;
    }
    line("  processor time", "open to ready cpu", "bare open cpu", "none, less swayed by the load");
    line("filter", "library filter", "bare filter", "<= 30 ms");
    line("one edit saved", "library save", "bare save", "wall printed beside bare");
    line("  processor time", "library save cpu", "bare save cpu", "<= 5 ms");
    return 0;
}
