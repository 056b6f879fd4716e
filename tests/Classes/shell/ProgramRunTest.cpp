// The built program under a scratch home: it opens the library to ready,
// leaves with status 0 when asked to terminate, and leaves a configuration
// with its nine playlist nodes, which a second run finds again.
#include "CVLDataModel.h"
#include "CVLMediaPlaylist.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include "ProgramRunner.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString storeUnder(const QString &home)
{
    QDirIterator it(home, {QStringLiteral("Sonoverse.sqlite")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The playlist nodes of the store: persistent ID → (type, name).
std::map<qint64, std::pair<qint64, QString>> nodesIn(const QString &store, qint64 &configurations)
{
    std::map<qint64, std::pair<qint64, QString>> nodes;
    auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    EXPECT_TRUE(coordinator->addStore(store).ok());
    auto context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    context->performAndWait([&] {
        pf::FetchRequest request;
        request.entityName = CVLMediaPlaylist::kEntityName;
        for (const auto &node : context->executeFetchRequest(request).valueOr({}))
            nodes[node->valueForKey(QStringLiteral("persistentID")).valueOr({}).toLongLong()] = {
                node->valueForKey(QStringLiteral("playlistType")).valueOr({}).toLongLong(),
                node->valueForKey(QStringLiteral("name")).valueOr({}).toString()};
        request.entityName = QStringLiteral("CVLConfigData");
        configurations = context->countForFetchRequest(request).valueOr(-1);
    });
    return nodes;
}

} // namespace

TEST(Program, OpensTheLibraryUnderAFreshHomeAndFindsItAgain)
{
    QTemporaryDir home;
    const ProgramRunner::Run first = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("Library ready: 0 songs"))) << first.output.toStdString();
    const QString store = storeUnder(home.path());
    ASSERT_FALSE(store.isEmpty()) << "the store lies under the home";
    qint64 configurations = 0;
    const auto nodes = nodesIn(store, configurations);
    EXPECT_EQ(configurations, 1);
    ASSERT_EQ(nodes.size(), 9u);
    std::multiset<qint64> types;
    for (const auto &[id, node] : nodes)
        types.insert(node.first);
    EXPECT_EQ(types, (std::multiset<qint64>{2, 2, 2, 3, 4, 5, 6, 7, 8}));

    const ProgramRunner::Run second = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    qint64 again = 0;
    EXPECT_EQ(nodesIn(store, again), nodes) << "the same nodes, with the same IDs and names";
    EXPECT_EQ(again, 1);
}

// What a command line can hand the program, neither hanging on it nor
// crashing: a pipe (opening one to read waits for a writer forever), which is
// refused, a name that is not UTF-8, which is opened by its bytes, and ten
// thousand names at once. Each refused one is said to be not opened, and the
// program still quits cleanly.
TEST(Program, RefusesWhatTheCommandLineCannotOpenAndSaysSo)
{
    QTemporaryDir home, files;
    const QString pipe = files.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A file whose name holds the byte 0xEF alone, handed over by a shell:
    // Qt's own arguments and files cannot carry such a name, the program's
    // file URLs keep its bytes.
    const QString latin1Name = files.filePath(QStringLiteral("na\\357ve.wav"));
    ASSERT_EQ(pftest::runCommand(QStringLiteral("touch \"$(printf '%1')\"").arg(latin1Name)), 0);
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many.append(files.filePath(QStringLiteral("missing-%1.wav").arg(i)));

    const QString program = QStringLiteral(PRACTYX_PROGRAM);
    const QString shell = QStringLiteral("/bin/sh");
    struct Row {
        const char *name;
        QString via;
        QStringList arguments;
        int notOpened;
    };
    const Row rows[] = {
        {"a pipe", program, {pipe}, 1},
        {"a name that is not UTF-8 (opened by its bytes), then a pipe",
         shell,
         {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%1')\" \"$1\"").arg(latin1Name), program, pipe},
         1},
        {"ten thousand missing files, then a pipe", program, many + QStringList{pipe}, 10001},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The pipe comes last: once it is refused, everything before it has been looked at.
        const ProgramRunner::Run run =
            ProgramRunner::runUntil(home.path(), row.arguments, "Not opened: " + QFile::encodeName(pipe), row.via);
        EXPECT_EQ(run.exitCode, 0) << run.output.right(2000).toStdString();
        EXPECT_EQ(run.output.count(QStringLiteral("Not opened: ")), row.notOpened)
            << run.output.right(2000).toStdString();
    }
    // Qt cannot name the file to remove it with its folder.
    EXPECT_EQ(pftest::runCommand(QStringLiteral("rm \"$(printf '%1')\"").arg(latin1Name)), 0);
}
