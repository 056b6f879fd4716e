// The built program under a scratch home: it opens the library to ready,
// leaves with status 0 when asked to terminate, and leaves a configuration
// with its nine playlist nodes, which a second run finds again.
#include "CVLDataModel.h"
#include "CVLMediaPlaylist.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include "ProgramRunner.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

namespace {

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
