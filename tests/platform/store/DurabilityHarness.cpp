// The checking side of the durability scenario (see DurabilityScenario.h).
#include "DurabilityScenario.h"
#include "ManagedObjectContext.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace pf;

namespace durability {

namespace {

QStringList sqliteRows(sqlite3 *db, const char *sql)
{
    QStringList rows;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("cannot prepare: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    return rows;
}

// The state the worker wrote; -1 with a failure recorded when the store is
// not exactly some state n.
qint64 readState(const Schema &schema, const QString &path)
{
    auto coordinator = schema.open(path);
    if (!coordinator) {
        ADD_FAILURE() << "reopen: " << qPrintable(coordinator.error().description());
        return -1;
    }
    {
        std::lock_guard guard((*coordinator)->lock());
        EXPECT_EQ(sqliteRows((*coordinator)->connection(), "PRAGMA integrity_check"), QStringList{"ok"});
        EXPECT_EQ(sqliteRows((*coordinator)->connection(), "PRAGMA foreign_key_check"), QStringList{});
    }
    auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, *coordinator);
    auto counters = context->executeFetchRequest({schema.counterEntity, {}, {}, 0});
    auto songs = context->executeFetchRequest({schema.songEntity, {}, {}, 0});
    auto marks = context->countForFetchRequest({schema.markEntity, {}, {}, 0});
    if (!counters || !songs || !marks || counters->size() != 1) {
        ADD_FAILURE() << "the store does not hold one counter";
        return -1;
    }
    const ManagedObjectRef counter = counters->first();
    const qint64 n = counter->primitiveValueForKey(schema.counterNumberKey).toLongLong();
    QList<qint64> expected, listed;
    for (qint64 k = std::max<qint64>(1, n - 9); k <= n; ++k)
        expected.append(k);
    for (const ManagedObjectRef &song : counter->objectsForKey(schema.counterSongsKey)) {
        const qint64 k = song->primitiveValueForKey(schema.songNumberKey).toLongLong();
        listed.append(k);
        EXPECT_EQ(song->primitiveValueForKey(schema.songTitleKey).toString(), QStringLiteral("song %1").arg(k));
        EXPECT_EQ(song->primitiveValueForKey(schema.songBytesKey).toByteArray(), QByteArray(6000, char(k % 251)));
        const auto songMarks = song->objectsForKey(schema.songMarksKey);
        EXPECT_EQ(songMarks.size(), 1) << "song " << k;
        if (!songMarks.isEmpty()) {
            EXPECT_EQ(songMarks.first()->primitiveValueForKey(schema.markNumberKey).toDouble(), double(k));
        }
    }
    EXPECT_EQ(listed, expected) << "state " << n;
    EXPECT_EQ(songs->size(), expected.size()) << "state " << n;
    EXPECT_EQ(*marks, expected.size()) << "state " << n;
    return n;
}

} // namespace

namespace {

// One line from the process; empty when it ended or stayed silent too long.
// A sanitized worker on a machine busy with other tests' syncs can stall for
// many seconds in one save, so silence is only taken for an end after two
// minutes.
QByteArray nextLine(QProcess &process)
{
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || !process.waitForReadyRead(120000))
            return {};
    }
    return process.readLine().trimmed();
}

} // namespace

void runKills(const Schema &schema, const QString &childProgram, const QString &path, int kills)
{
    QProcess child;
    child.setProgram(childProgram);
    child.setArguments({path});
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));

    QRandomGenerator rng(QRandomGenerator::global()->generate());
    qint64 reported = -1; // the last state a worker said it saved
    int journalsLeft = 0;
    for (int kill = 0; kill < kills; ++kill) {
        child.write("go\n");
        // Wait until the worker has opened the store and reported its state.
        const QByteArray hello = nextLine(child);
        ASSERT_TRUE(hello.startsWith("pid ")) << hello.toStdString() << child.readAllStandardError().toStdString();
        const pid_t worker = pid_t(hello.mid(4).toLongLong());
        QByteArray line = nextLine(child);
        ASSERT_FALSE(line.isEmpty() || line == "gone") << child.readAllStandardError().toStdString();
        reported = line.toLongLong();
        // Every other worker is let finish one save first: on a slow
        // (sanitized, loaded) machine a save can take longer than the random
        // wait below, and the store would never get past its first state.
        if (kill % 2 == 1) {
            line = nextLine(child);
            ASSERT_FALSE(line.isEmpty() || line == "gone") << child.readAllStandardError().toStdString();
            reported = line.toLongLong();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(30000)));
        // A worker that already ended failed on its own: its reason is on
        // the child's standard error.
        ASSERT_EQ(::kill(worker, SIGKILL), 0)
            << "kill " << kill
            << ": the worker ended before it was killed: " << child.readAllStandardError().toStdString();
        while ((line = nextLine(child)) != "gone") {
            ASSERT_FALSE(line.isEmpty()) << "the worker did not end" << child.readAllStandardError().toStdString();
            reported = line.toLongLong();
        }
        if (QFileInfo::exists(path + QStringLiteral("-journal")))
            ++journalsLeft;

        const qint64 state = readState(schema, path);
        ASSERT_TRUE(state == reported || state == reported + 1)
            << "kill " << kill << ": the store holds state " << state << ", the last reported save was " << reported;
        reported = state;
    }
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(10000));
    ::testing::Test::RecordProperty("journalsLeft", journalsLeft);
    EXPECT_GT(reported, 0);
}

} // namespace durability
