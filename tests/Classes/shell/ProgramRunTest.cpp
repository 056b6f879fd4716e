// The built program under a scratch home: it opens the library to ready,
// leaves with status 0 when asked to terminate, and leaves a configuration
// with its nine playlist nodes, which a second run finds again.
#include "CVLDataModel.h"
#include "CVLMediaPlaylist.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include <set>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString &home)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PRACTYX_PROGRAM), {});
    ProgramRun run;
    // Runs until the library is ready, then is asked to quit as a session would.
    if (!program.waitForStarted(60000))
        return run;
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("Library ready") && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    program.terminate();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromLocal8Bit(output + program.readAll());
    return run;
}

QString storeUnder(const QString &home)
{
    QDirIterator it(home, {QStringLiteral("Sonoverse.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The playlist nodes of the store: persistent ID → (type, name).
std::map<qint64, std::pair<qint64, QString>> nodesIn(const QString &store, qint64 &configurations)
{
    std::map<qint64, std::pair<qint64, QString>> nodes;
    auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    EXPECT_TRUE(coordinator->addStore(store).ok());
    auto context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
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
    const ProgramRun first = runProgram(home.path());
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

    const ProgramRun second = runProgram(home.path());
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    qint64 again = 0;
    EXPECT_EQ(nodesIn(store, again), nodes) << "the same nodes, with the same IDs and names";
    EXPECT_EQ(again, 1);
}
