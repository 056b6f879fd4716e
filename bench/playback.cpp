// Switching the playback controller's current song back and forth between two
// songs of 1,000 marks each (built once, untimed), the marks read after each
// switch as the mark list does, and the main queue run after it, so that
// what a switch queues is paid within it; against a plain program reading
// the same songs from the same store file through SQLite's C API: the song's
// row, its parameter set's row and its marks' rows in one statement each.
// A rotation among three songs binds a song afresh every time; its ratio is
// printed beside. The sides take turns for five rounds of 200 switches; min,
// median per switch, the ratio beside its goal and the load average are
// printed. Then the same two ways of switching among songs of 1,000, 5,000,
// 10,000 and 50,000 marks, per mark on both sides: a switch that is linear
// in the marks shows the same time per mark at every size.
//
// `bench_playback afresh [marks]` runs only the fresh binds of songs of 1,000
// marks (or as many as given), long enough to profile.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "HeapPages.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "Rounds.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSongs = 3;

struct Fixture {
    const int marks;
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<CVLMediaItemLocalData> songs[kSongs];
    AudioPlaybackController::Ref controller;

    explicit Fixture(int marksPerSong) : marks(marksPerSong)
    {
        coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        if (!coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        for (auto &song : songs) {
            song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            // set-up in a fresh store: nothing to refuse
            (void)song->setPlaybackParams(CVLPlaybackParams::createInContext(context));
            for (int i = 0; i < marks; ++i) {
                auto mark = CVLAudioMark::createInContext(context);
                mark->setTimeAsInterval(0.5 * i);
                // set-up in a fresh store: nothing to refuse
                (void)mark->setMediaItemLocalData(song);
            }
        }
        if (!context->save().ok())
            std::abort();
        controller = AudioPlaybackController::create(config);
    }
    ~Fixture() { controller->teardown(); }
};

// The fixture of the sizes being measured; one at a time, each gone before
// the next is made.
Fixture *g_fixture = nullptr;

Fixture &fixture()
{
    return *g_fixture;
}

double readSong(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    double sum = song->playbackParams() ? song->playbackParams()->tempoAsFloat() : 0.0;
    for (const auto &mark : song->audioMark())
        sum += mark->timeAsInterval();
    return sum;
}

// What a switch leaves queued for the main queue runs as it would in the
// program's event loop, within the switch's time; the bare side turns the
// loop the same way.
void runTheMainQueue()
{
    // The queue runs in batches, one per turn of the loop: turn it until a
    // block queued now has run.
    bool done = false;
    pf::DispatchQueue::main()->async([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The controller's side: `count` switches, each followed by the main queue.
double controllerSwitches(int songs, int count)
{
    auto &f = fixture();
    static int which = 0;
    const double start = benchrounds::wallSeconds();
    for (int i = 0; i < count; ++i) {
        which = (which + 1) % songs;
        f.controller->setCurrentItemLocalData(f.songs[which], false);
        benchmark::DoNotOptimize(readSong(f.controller->currentItemLocalData()));
        runTheMainQueue();
    }
    return (benchrounds::wallSeconds() - start) / count;
}

// A mark as a plain program keeps it after reading its row.
struct Mark {
    sqlite3_int64 key;
    double time;
    double loopTime;
    QString label;
};

// The bare side: the same store file through SQLite's C API, one connection
// and three prepared statements kept for the run, as a plain program would
// keep them: the song's row, its parameter set's row, and its marks in order
// through the relationship's join table, each row read into a plain struct.
class BareStore {
public:
    explicit BareStore(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail("open");
        prepare(&m_song, "SELECT * FROM Z_CVLMediaItemLocalData WHERE Z_PK = ?");
        prepare(&m_params, "SELECT p.A_tempo, p.A_pitch FROM Z_CVLMediaItemLocalData_playbackParams j "
                           "JOIN Z_CVLPlaybackParams p ON p.Z_PK = j.Z_TARGET WHERE j.Z_OWNER = ?");
        prepare(&m_marks, "SELECT m.Z_PK, m.A_time, m.A_loopTime, m.A_label FROM Z_CVLMediaItemLocalData_audioMark j "
                          "JOIN Z_CVLAudioMark m ON m.Z_PK = j.Z_TARGET WHERE j.Z_OWNER = ? ORDER BY j.Z_ORDER");
    }
    ~BareStore()
    {
        for (sqlite3_stmt *s : {m_song, m_params, m_marks})
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    BareStore(const BareStore &) = delete;
    BareStore &operator=(const BareStore &) = delete;

    // The sum readSong makes, from the rows of the song with this key.
    double read(sqlite3_int64 song)
    {
        double sum = 0;
        sqlite3_bind_int64(m_song, 1, song);
        int columns = 0;
        while (sqlite3_step(m_song) == SQLITE_ROW)
            columns += sqlite3_column_count(m_song);
        sqlite3_reset(m_song);
        sqlite3_bind_int64(m_params, 1, song);
        if (sqlite3_step(m_params) == SQLITE_ROW)
            sum += sqlite3_column_double(m_params, 0);
        sqlite3_reset(m_params);
        m_rows.clear();
        sqlite3_bind_int64(m_marks, 1, song);
        while (sqlite3_step(m_marks) == SQLITE_ROW) {
            const auto *label = reinterpret_cast<const char *>(sqlite3_column_text(m_marks, 3));
            m_rows.push_back({sqlite3_column_int64(m_marks, 0), sqlite3_column_double(m_marks, 1),
                              sqlite3_column_double(m_marks, 2), label ? QString::fromUtf8(label) : QString()});
        }
        sqlite3_reset(m_marks);
        for (const Mark &m : m_rows)
            sum += m.time;
        benchmark::DoNotOptimize(columns);
        return sum;
    }

private:
    [[noreturn]] void fail(const char *what)
    {
        std::fprintf(stderr, "bare SQLite: %s failed: %s\n", what, m_db ? sqlite3_errmsg(m_db) : "");
        std::abort();
    }
    void prepare(sqlite3_stmt **statement, const char *sql)
    {
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
            fail(sql);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_song = nullptr, *m_params = nullptr, *m_marks = nullptr;
    std::vector<Mark> m_rows;
};

double bareSwitches(BareStore &bare, int songs, int count)
{
    auto &f = fixture();
    static int which = 0;
    const double start = benchrounds::wallSeconds();
    for (int i = 0; i < count; ++i) {
        which = (which + 1) % songs;
        benchmark::DoNotOptimize(bare.read(f.songs[which]->objectID().key()));
    }
    return (benchrounds::wallSeconds() - start) / count;
}

} // namespace

namespace {

struct Measured {
    benchrounds::Sides back, fresh;
};

// Both ways of switching among songs of `marks` marks, `switches` switches a
// round; the fixture is made first and gone after.
Measured measure(int marks, int switches, bool backAndForth = true)
{
    g_fixture = new Fixture(marks);
    Measured m;
    {
        BareStore bare(g_fixture->dir.filePath(QStringLiteral("Bench.sqlite")));
        // The sides must read the same: the store's sum of the song against the rows'.
        if (std::abs(readSong(g_fixture->songs[0]) - bare.read(g_fixture->songs[0]->objectID().key())) > 1e-6) {
            std::fprintf(stderr, "the bare rows do not hold the song's marks\n");
            std::exit(1);
        }
        if (backAndForth)
            m.back = benchrounds::alternate(
                5, [=] { return controllerSwitches(2, switches); }, [&] { return bareSwitches(bare, 2, switches); });
        m.fresh = benchrounds::alternate(
            5, [=] { return controllerSwitches(kSongs, switches); },
            [&] { return bareSwitches(bare, kSongs, switches); });
    }
    // Gone before the application object: the player's threads end with it.
    delete g_fixture;
    g_fixture = nullptr;
    return m;
}

// One line of the per-mark table: min / median of both sides in nanoseconds
// per mark, and their ratio.
void printPerMark(int marks, const char *way, const benchrounds::Sides &s)
{
    const benchrounds::Summary o = benchrounds::summarize(s.ours), b = benchrounds::summarize(s.bare);
    const double scale = 1e9 / marks;
    std::printf("  %6d marks, %-14s ours min %7.1f / median %7.1f ns a mark, bare min %6.1f / median %6.1f ns a "
                "mark, ratio %.2f\n",
                marks, way, o.min * scale, o.median * scale, b.min * scale, b.median * scale,
                b.median > 0 ? o.median / b.median : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kSwitches = 200;
    if (argc > 1 && std::strcmp(argv[1], "afresh") == 0) {
        const int marks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
        const Measured m = measure(marks, std::max(4, 5 * kSwitches * 1000 / marks), false);
        std::printf("%d marks a song: ", marks);
        benchrounds::print("rotating among three songs (bound afresh), per switch, wall", m.fresh, 3.0, 1e6, "us");
        return 0;
    }
    const Measured thousand = measure(1000, kSwitches);
    benchrounds::print("switching between two songs of 1,000 marks (the song left last), per switch, wall",
                       thousand.back, 3.0, 1e6, "us");
    benchrounds::print("rotating among three songs of 1,000 marks (bound afresh), per switch, wall", thousand.fresh,
                       3.0, 1e6, "us");
    std::printf("per mark, wall, 5 rounds each:\n");
    printPerMark(1000, "back and forth", thousand.back);
    printPerMark(1000, "afresh", thousand.fresh);
    // About the same number of marks a round at every size.
    for (const int marks : {5000, 10000, 50000}) {
        const Measured m = measure(marks, std::max(4, kSwitches * 1000 / marks));
        printPerMark(marks, "back and forth", m.back);
        printPerMark(marks, "afresh", m.fresh);
    }
    double load[3] = {-1, -1, -1};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
