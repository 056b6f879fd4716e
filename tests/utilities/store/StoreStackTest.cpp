// Opening the program's store: first start, a compatible store, and the
// stores that cannot be used as they are. Nothing the user stored is ever
// deleted: an unreadable store is kept aside, a store of an unknown (newer)
// model is left alone and saving into its place reports the failure.
#include "CVLCoreDataManager.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "StoreStackFixture.h"

#include <QFileInfo>
#include <sqlite3.h>

using namespace storestacktest;

namespace {

// The helpers and the tests below insert this one entity and write just its title, which is enough
// to tell whose data a store holds.
const QString kSong = QStringLiteral("CVLMediaItemLocalData");

// The context lives for this call alone, and performAndWait returns after the block has run, so
// the song is in the file when the function returns. An ASSERT inside the block leaves the block,
// not the calling test, which goes on with the failure recorded.
void saveSong(CVLStoreStack &stack, const QString &title)
{
    auto context = stack.createPrivateManagedObjectContext();
    ASSERT_TRUE(context);
    context->performAndWait([&] {
        auto song = context->insertNewObjectForEntityForName(kSong);
        ASSERT_TRUE(song);
        ASSERT_TRUE(song->setValueForKey(QStringLiteral("title"), title).ok());
        // The status is kept in a variable because the failure message needs its error text.
        pf::Status saved = context->save();
        ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    });
}

// Reads through a new context instead of the one that saved. A failed fetch gives an empty list,
// the same as a store without songs, so a caller that expects a title fails in both cases.
QStringList songTitles(CVLStoreStack &stack)
{
    QStringList titles;
    auto context = stack.createPrivateManagedObjectContext();
    context->performAndWait([&] {
        auto songs = context->executeFetchRequest({kSong, {}, {}, 0});
        if (!songs)
            return;
        for (const auto &song : *songs)
            titles << song->primitiveValueForKey(QStringLiteral("title")).toString();
    });
    // Sorted so that comparisons do not depend on the order in which the fetch returns rows.
    titles.sort();
    return titles;
}

// Asks SQLite directly through the coordinator's own connection, hence the coordinator's lock for
// the whole query. The result is an empty string when the statement cannot be prepared or yields
// no row.
QString journalMode(pf::PersistentStoreCoordinator &coordinator)
{
    std::lock_guard guard(coordinator.lock());
    sqlite3_stmt *stmt = nullptr;
    QString mode;
    if (sqlite3_prepare_v2(coordinator.connection(), "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    // Finalizing a null statement does nothing, so the path where preparing failed needs no branch
    // of its own.
    sqlite3_finalize(stmt);
    return mode;
}

} // namespace

// Two runs of the program over one directory. The inner block ends the first run: stack and
// coordinator are both released there, so the second stack has to find the store on disk.
TEST(StoreStack, FirstStartCreatesTheStoreInTheLibraryDirectoryAndReopensIt)
{
    ScratchProgram program;
    EXPECT_TRUE(program.library().endsWith(QStringLiteral("/Practyx/Library/Application Support")));
    {
        auto stack = program.stack();
        EXPECT_EQ(stack->persistentStorePath(), program.storePath());
        auto coordinator = stack->persistentStoreCoordinator();
        ASSERT_TRUE(coordinator && coordinator->hasStore());
        EXPECT_EQ(stack->persistentStoreCoordinator(), coordinator) << "one coordinator, opened once";
        EXPECT_EQ(program.messages, QStringList{"Database does not yet exist."});
        EXPECT_EQ(program.statuses, QList<qint64>{1});
        EXPECT_TRUE(stack->databaseWasCreated());
        // A first start has no earlier data to bring back, so the import request stays off. The
        // unreadable store further down also ends with a new database, but with this flag on.
        EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
        // In this mode SQLite removes its journal when a transaction ends, so a store at rest is a
        // single file. The file listings and the byte comparisons in these tests rely on that.
        EXPECT_EQ(journalMode(*coordinator), QStringLiteral("delete"));
        EXPECT_EQ(stack->listOfPersistentStoreFiles(), QStringList{"Sonoverse.sqlite"});
        saveSong(*stack, QStringLiteral("First"));
    }
    // Messages and statuses of the first run are dropped, so the lists compared below hold those
    // of the second run alone.
    program.clearRecords();
    // Something else beside the store whose name contains it is not ours to remove.
    QFile other(program.storePath() + QStringLiteral(".notes"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep");
    other.close();

    auto stack = program.stack();
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_EQ(program.messages, QStringList{"Loading database storage with compatible object model"});
    EXPECT_EQ(program.statuses, QList<qint64>{1}) << "a compatible store is never migrated";
    EXPECT_FALSE(stack->databaseWasCreated());
    EXPECT_EQ(songTitles(*stack), QStringList{"First"});
    EXPECT_EQ(fileBytes(other.fileName()), QByteArray("keep"));
    // The listing goes by name and so includes the foreign file. Being listed does not mean being
    // removed: its bytes were compared just above.
    EXPECT_EQ(stack->listOfPersistentStoreFiles(), (QStringList{"Sonoverse.sqlite", "Sonoverse.sqlite.notes"}));
}

TEST(StoreStack, UnreadableStoreIsKeptAsideWithItsCompanionsAndANewOneMade)
{
    ScratchProgram program;
    // SQLite recognises a database by the header at the start of the file. This text has none, so
    // even the metadata cannot be read.
    const QByteArray garbage("this is not a database, but it is the user's file");
    for (const auto &[path, bytes] : {std::pair{program.storePath(), garbage},
                                      std::pair{program.storePath() + "-shm", QByteArray("shared memory")}}) {
        QFile file(path);
        // EXPECT lets the loop try both files and report each one that fails; the HasFailure check
        // after the loop then stops the test before the stack is opened.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        EXPECT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
    }
    ASSERT_FALSE(HasFailure()) << "the damaged store is not in place";

    auto stack = program.stack();
    auto coordinator = stack->persistentStoreCoordinator();
    ASSERT_TRUE(coordinator->hasStore());
    const QString aside = stack->movedAsideStorePath();
    ASSERT_FALSE(aside.isEmpty());
    // The kept name goes on with a dash where the store's own name has a dot, which is how it
    // stays out of the file listing checked below.
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("Sonoverse-")) << aside.toStdString();
    EXPECT_EQ(fileBytes(aside), garbage) << "the old store is kept byte for byte";
    // SQLite's own companions belong to the old file: none may meet the new store.
    EXPECT_EQ(fileBytes(aside + "-shm"), QByteArray("shared memory")) << "its companions go with it";
    EXPECT_FALSE(QFileInfo::exists(program.storePath() + "-shm"));
    // value() gives an empty string for a missing entry, so too few messages make a failed
    // comparison instead of an access past the end of the list.
    EXPECT_EQ(program.messages.value(0), QStringLiteral("Store metadata retrieval error"));
    EXPECT_EQ(program.messages.value(1),
              QStringLiteral("The unreadable database was kept as %1").arg(QFileInfo(aside).fileName()));
    EXPECT_TRUE(stack->databaseWasCreated());
    // databaseWasCreated is true on a first start as well. This flag is what tells a replaced
    // store from a first one.
    EXPECT_TRUE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    EXPECT_EQ(stack->listOfPersistentStoreFiles(), QStringList{"Sonoverse.sqlite"})
        << "the kept file does not count as a file of the store";
    saveSong(*stack, QStringLiteral("After"));
    EXPECT_EQ(songTitles(*stack), QStringList{"After"});

    // A second unreadable store on the same second does not take the first one's place.
    stack.reset();
    // The local pointer shares ownership of the coordinator, so resetting the stack alone would
    // keep the new store open while its file is removed.
    coordinator.reset();
    QFile::remove(program.storePath());
    {
        QFile file(program.storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("second");
    }
    auto again = program.stack();
    ASSERT_TRUE(again->persistentStoreCoordinator()->hasStore());
    // Both openings can fall within one second, so a name made from the time alone could repeat.
    // The two byte comparisons that follow show that neither kept file overwrote the other.
    EXPECT_NE(again->movedAsideStorePath(), aside);
    EXPECT_EQ(fileBytes(again->movedAsideStorePath()), QByteArray("second"));
    EXPECT_EQ(fileBytes(aside), garbage);
}

TEST(StoreStack, StoreHeldByAnotherProcessIsNeitherMovedNorReplaced)
{
    ScratchProgram program;
    {
        auto stack = program.stack();
        ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
        saveSong(*stack, QStringLiteral("Mine"));
    }
    program.clearRecords();
    // Taken once the first stack is gone and before the lock, as the state that the failed opening
    // has to leave behind.
    const QByteArray before = fileBytes(program.storePath());
    // Another copy of the program in the middle of a save.
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(program.storePath().toUtf8().constData(), &writer), SQLITE_OK);
    // With a rollback journal an exclusive transaction keeps other connections from reading too.
    // The opening therefore fails because the file is busy, which says nothing about its content.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto stack = program.stack();
    auto coordinator = stack->persistentStoreCoordinator();
    // The lock is released before the first ASSERT, which could otherwise leave the test with the
    // connection still open. The coordinator already holds the outcome of the opening made under
    // the lock.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ASSERT_TRUE(coordinator);
    // A failed opening still hands out a coordinator, so callers have to ask hasStore and cannot
    // rely on a null pointer.
    EXPECT_FALSE(coordinator->hasStore());
    EXPECT_TRUE(stack->movedAsideStorePath().isEmpty());
    EXPECT_EQ(program.messages, QStringList{"Store metadata retrieval error"});
    EXPECT_FALSE(stack->databaseWasCreated());
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    EXPECT_EQ(fileBytes(program.storePath()), before);
    // The exact listing rules out a kept copy, a second store and a leftover journal at once.
    EXPECT_EQ(QDir(program.library()).entryList(QDir::Files), QStringList{"Sonoverse.sqlite"});
}

TEST(StoreStack, StoreOfAnUnknownModelIsLeftAloneAndSavingReportsIt)
{
    ScratchProgram program;
    // A later version's model: one more entity.
    auto newer = CVLDataModel::buildModel();
    // One entity that the program's model lacks is enough to make the store's model unknown to it.
    newer->addEntity(QStringLiteral("CVLFutureThing"))
        .addAttribute({QStringLiteral("value"), pf::AttributeType::Double});
    {
        // The store is written by a bare coordinator, past the stack, which would use the
        // program's own model. The block closes it before its bytes are read.
        auto coordinator = pf::PersistentStoreCoordinator::create(newer);
        ASSERT_TRUE(coordinator->addStore(program.storePath()).ok());
    }
    const QByteArray before = fileBytes(program.storePath());
    // Set beforehand so that finding it false after the opening proves it was cleared; a flag that
    // was unset from the start would prove nothing.
    program.defaults->setBool(true, CVLStoreStack::kMigrationInProgressKey);

    auto stack = program.stack();
    auto coordinator = stack->persistentStoreCoordinator();
    ASSERT_TRUE(coordinator);
    EXPECT_FALSE(coordinator->hasStore());
    EXPECT_EQ(program.messages.last(), QStringLiteral("This version of Practyx doesn't know how to read stored data"));
    EXPECT_FALSE(stack->databaseWasCreated());
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationInProgressKey));
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));

    // Saving into a coordinator without a store goes the save-error way.
    QVariantMap reported;
    auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLCoreDataManagerContextSaveError, nullptr, {}, [&](const pf::Notification &n) { reported = n.userInfo; });
    auto context = stack->createPrivateManagedObjectContext();
    context->performAndWait([&] {
        context->insertNewObjectForEntityForName(kSong);
        // No result is looked at here: the failure has to arrive through the notification, which
        // fills reported.
        NSManagedObjectContext_Enhancements::cvlSaveContext(context);
        EXPECT_TRUE(context->hasChanges()) << "the changes stay in the context";
    });
    // The notification center is shared by the process and the handler writes to a local variable,
    // so the handler must be gone before the test returns.
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    EXPECT_TRUE(reported.value(kCVLCoreDataManagerErrorMessageKey)
                    .toString()
                    .contains(QStringLiteral("The persistent store coordinator does not have any stores.")))
        << qPrintable(reported.value(kCVLCoreDataManagerErrorMessageKey).toString());
    EXPECT_EQ(fileBytes(program.storePath()), before) << "the newer store is never written";
    EXPECT_EQ(QDir(program.library()).entryList(QDir::Files), QStringList{"Sonoverse.sqlite"});
}

// The store is made with the program's own model, so the raised format number is the one thing
// that can make the opening refuse it.
TEST(StoreStack, StoreOfALaterFileFormatIsLeftAlone)
{
    ScratchProgram program;
    {
        auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        ASSERT_TRUE(coordinator->addStore(program.storePath()).ok());
        // Declared after the coordinator, the guard is destroyed first and releases the lock while
        // the coordinator still exists.
        std::lock_guard guard(coordinator->lock());
        ASSERT_EQ(sqlite3_exec(coordinator->connection(),
                               "UPDATE Z_METADATA SET Z_VALUE = 99 WHERE Z_KEY = 'formatVersion'", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }
    const QByteArray before = fileBytes(program.storePath());
    auto stack = program.stack();
    EXPECT_FALSE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_EQ(program.messages, QStringList{"This version of Practyx doesn't know how to read stored data"});
    // A store that is too new can still be read, so unlike a damaged one it must stay in its
    // place.
    EXPECT_TRUE(stack->movedAsideStorePath().isEmpty());
    EXPECT_EQ(fileBytes(program.storePath()), before);
}

TEST(StoreStack, LibraryFolderThatIsAFileOpensNoStoreAndSaysSo)
{
    ScratchProgram program;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program.library()).absolutePath()));
    // The folder has to go before a file can take its name; its parent was made just above so that
    // the file can be created.
    ASSERT_TRUE(QDir(program.library()).removeRecursively());
    {
        QFile blocker(program.library());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("a file where the library folder belongs");
    }
    auto stack = program.stack();
    // Nothing can be created beneath a regular file, whatever rights the user running the tests
    // has, so this opening fails for certain.
    auto coordinator = stack->persistentStoreCoordinator();
    ASSERT_TRUE(coordinator);
    EXPECT_FALSE(coordinator->hasStore());
    EXPECT_EQ(program.messages, QStringList{"Store metadata retrieval error"});
    EXPECT_FALSE(stack->databaseWasCreated());
    EXPECT_EQ(fileBytes(program.library()), QByteArray("a file where the library folder belongs"));
}

// Builds one damaged store and opens it under four conditions. Damage is found when every page is
// read, so a store moved aside is the visible sign that the check ran.
TEST(StoreStack, PagesAreReadThroughWhenTheLastRunOrOpeningWentWrong)
{
    // A store whose last page is damaged: its metadata still reads, so only
    // reading every page finds the damage (and the store is then kept aside).
    QByteArray damaged;
    {
        ScratchProgram program;
        auto stack = program.stack();
        auto context = stack->createPrivateManagedObjectContext();
        context->performAndWait([&] {
            for (int i = 0; i < 200; ++i) {
                auto song = context->insertNewObjectForEntityForName(kSong);
                ASSERT_TRUE(song->setValueForKey(QStringLiteral("title"), QStringLiteral("Song %1").arg(i)).ok());
            }
            ASSERT_TRUE(context->save().ok());
        });
        // Context and stack are released first, so the store is closed when its bytes are copied.
        context.reset();
        stack.reset();
        damaged = fileBytes(program.storePath());
    }
    // Keeps the damage away from the start of the file, where the header lies. With 40960 bytes,
    // for example, offsets 36864 to 40959 are overwritten; a file of 4096 bytes would lose its
    // header as well.
    ASSERT_GT(damaged.size(), 8192);
    damaged.replace(damaged.size() - 4096, 4096, QByteArray(4096, '\xa5'));

    struct Case {
        const char *name;
        bool exitedCleanly;
        bool openingFailedBefore;
        bool journal;
        // The expected outcome; the three flags before it are the conditions. Each of the last
        // three cases turns on a single reason for the check, so a failure points to that reason.
        bool checked;
    };
    for (const Case c : {Case{"a clean exit: left out", true, false, false, false},
                         Case{"the last run ended abruptly", false, false, false, true},
                         Case{"an opening failed since the last check", true, true, false, true},
                         Case{"a journal lies beside the store", true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        ScratchProgram program;
        ASSERT_TRUE(QDir().mkpath(program.library()));
        {
            QFile file(program.storePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(damaged), damaged.size());
        }
        if (c.journal) {
            // The file stays empty and gives SQLite nothing to roll back. Its presence under the
            // journal's name is what has to start the check.
            QFile journal(program.storePath() + "-journal");
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        }
        if (c.openingFailedBefore)
            program.defaults->setBool(true, CVLStoreStack::kStorePagesCheckPendingKey);
        // Must be set before the stack is used, since the opening depends on it. The reference to
        // c stays valid because the stack ends with the same pass of the loop.
        program.previousRunExitedCleanly = [&c] { return c.exitedCleanly; };
        auto stack = program.stack();
        // Holds in all four cases: without the check the damaged store is opened as it is, and
        // with it a new store takes its place. Only the path kept aside tells the two apart.
        ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
        EXPECT_EQ(!stack->movedAsideStorePath().isEmpty(), c.checked);
        EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kStorePagesCheckPendingKey))
            << "an opening that succeeded clears the request";
    }
}

TEST(StoreStack, AFailedOpeningMakesTheNextOneReadEveryPage)
{
    ScratchProgram program;
    // Rules out an abrupt end as the reason for reading the pages, leaving the request set by the
    // failed opening.
    program.previousRunExitedCleanly = [] { return true; };
    // The temporary stack is gone at the end of this statement, so the store is closed before the
    // other connection locks it.
    saveSong(*program.stack(), QStringLiteral("First"));
    // Another process holds the store: this opening fails without a verdict.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(program.storePath().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(program.stack()->persistentStoreCoordinator()->hasStore());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(program.defaults->boolForKey(CVLStoreStack::kStorePagesCheckPendingKey));
    auto stack = program.stack();
    ASSERT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    // The store itself is intact, so reading all its pages must keep it, song included, and then
    // clear the request.
    EXPECT_EQ(songTitles(*stack), QStringList{"First"});
    EXPECT_FALSE(program.defaults->boolForKey(CVLStoreStack::kStorePagesCheckPendingKey));
}
