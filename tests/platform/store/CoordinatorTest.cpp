/*
 * Exercises the object model and the store coordinator against real SQLite files in temporary
 * directories. The model tests start from a valid makeModel, change it and look at validate or
 * versionHash. The coordinator tests create a store, then inspect the file from outside, through a
 * separate SQLite connection or as raw bytes. Where a file must be refused, the error code is
 * checked, and several tests compare bytes before and after to show that the refusal wrote
 * nothing.
 */
#include "PersistentStoreCoordinator.h"
#include "StoreFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pf;
using namespace storetest;

namespace {

// Uses its own read-only connection, so the answer comes from the file and not from a
// coordinator's state. A failed prepare or a query without rows yields a null string, which then
// fails the caller's comparison.
QString sqliteScalar(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    // The column text belongs to the statement, so it is copied into out before this call.
    // Finalizing comes before closing because sqlite3_close refuses while a statement is still
    // open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace

TEST(StoreModel, RejectsInconsistentModels)
{
    struct Case {
        const char *name;
        std::function<void(ManagedObjectModel &)> spoil;
    };
    const std::vector<Case> cases = {
        {"unknown destination",
         [](ManagedObjectModel &m) {
             m.addEntity("Folder").addRelationship({"items", "Nothing", {}, true, false, true, DeleteRule::Nullify});
         }},
        {"inverse that does not point back",
         [](ManagedObjectModel &m) {
             m.addEntity("Folder").addRelationship({"song", "Song", "marks", false, false, true, DeleteRule::Nullify});
         }},
        {"property twice",
         [](ManagedObjectModel &m) {
             m.addEntity("Folder")
                 .addAttribute({"name", AttributeType::String})
                 .addAttribute({"name", AttributeType::Date});
         }},
        {"default of another type",
         [](ManagedObjectModel &m) {
             m.addEntity("Folder").addAttribute({"count", AttributeType::Integer64, false, false, QStringLiteral("x")});
         }},
        {"entity twice", [](ManagedObjectModel &m) { m.addEntity("Song"); }},
    };
    // The unspoiled model has to pass first; otherwise the cases below could fail for a reason
    // that has nothing to do with their defect.
    EXPECT_TRUE(makeModel()->validate().ok());
    for (const auto &c : cases) {
        // A fresh model for each case keeps one defect from hiding behind the previous one.
        auto model = makeModel();
        c.spoil(*model);
        const Status s = model->validate();
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_EQ(s.error().code, StoreErrorInvalidModel) << c.name;
    }
}

TEST(StoreModel, VersionHashFollowsStoredShapeOnly)
{
    const QString base = makeModel()->versionHash();
    // Two separately built but equal models must hash alike, or a store could not be reopened by a
    // later run.
    EXPECT_EQ(base, makeModel()->versionHash());

    auto transientAdded = makeModel();
    transientAdded->addEntity("Scratch"); // a new entity changes the file layout
    EXPECT_NE(base, transientAdded->versionHash());

    auto withTransient = makeModel();
    const_cast<EntityDescription *>(withTransient->entity("Mark"))
        ->addAttribute({"selected", AttributeType::Boolean, true, true, false});
    EXPECT_EQ(base, withTransient->versionHash()) << "transient attributes are not stored";

    // The counterpart of the transient case: an attribute is again added to Mark, but a stored
    // one, so the hash must change.
    auto otherType = makeModel();
    const_cast<EntityDescription *>(otherType->entity("Mark"))->addAttribute({"colour", AttributeType::Integer32});
    EXPECT_NE(base, otherType->versionHash());
}

TEST(StoreCoordinator, CreatesReopensAndReadsMetadataFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Library.sqlite");
    auto model = makeModel();

    auto missing = PersistentStoreCoordinator::metadataForStore(path);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, StoreErrorNoSuchFile);

    {
        // The enclosing block destroys the coordinator before the directory is listed, so a
        // journal still present afterwards really was left behind.
        auto coordinator = PersistentStoreCoordinator::create(model);
        ASSERT_TRUE(coordinator->addStore(path).ok());
        EXPECT_FALSE(coordinator->storeUUID().isEmpty());
    }
    EXPECT_EQ(directoryEntries(dir.path()), QStringList{"Library.sqlite"}) << "journal left behind";
    // WAL mode is recorded in the database file, so a new connection would report it. The answer
    // "delete" shows that default options did not leave the file in that mode.
    EXPECT_EQ(sqliteScalar(path, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(sqliteScalar(path, "PRAGMA integrity_check"), "ok");

    auto metadata = PersistentStoreCoordinator::metadataForStore(path);
    ASSERT_TRUE(metadata.ok()) << metadata.error().description().toStdString();
    EXPECT_EQ(metadata->value(kStoreModelVersionKey).toString(), model->versionHash());
    auto coordinator = PersistentStoreCoordinator::create(model);
    EXPECT_TRUE(coordinator->isCompatibleWithStoreMetadata(*metadata));
    ASSERT_TRUE(coordinator->addStore(path).ok());
    // The UUID has to come from the file: a coordinator that made a new one on reopening would
    // differ from the metadata read before.
    EXPECT_EQ(coordinator->storeUUID(), metadata->value(kStoreUUIDKey).toString());

    auto otherModel = makeModel();
    otherModel->addEntity("Scratch");
    auto other = PersistentStoreCoordinator::create(otherModel);
    EXPECT_FALSE(other->isCompatibleWithStoreMetadata(*metadata));
    // The store is removed before the bytes are taken, so the comparison below covers only what
    // the refused addStore did.
    coordinator->removeStore();
    const QByteArray before = fileBytes(path);
    const Status refused = other->addStore(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, StoreErrorIncompatibleModel);
    EXPECT_EQ(fileBytes(path), before);
}

TEST(StoreCoordinator, JournalModeIsTheCallersChoice)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Wal.sqlite");
    auto coordinator = PersistentStoreCoordinator::create(makeModel());
    StoreOptions options;
    options.journalMode = "WAL";
    ASSERT_TRUE(coordinator->addStore(path, options).ok());
    EXPECT_EQ(sqliteScalar(path, "PRAGMA journal_mode"), "wal");
}

// Prepares the bytes of several unusable files, then offers each to metadataForStore and to
// addStore. Both must report the same code, so a caller gets one verdict whichever it asks first.
TEST(StoreCoordinator, BadFilesAreRefusedAndLeftUntouched)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("Good.sqlite");
    {
        auto coordinator = PersistentStoreCoordinator::create(makeModel());
        ASSERT_TRUE(coordinator->addStore(good).ok());
    }
    const QByteArray goodBytes = fileBytes(good);
    // Half of more than 4096 bytes still contains SQLite's 100-byte header, so the truncated case
    // begins like a database and only its later part is missing.
    ASSERT_GT(goodBytes.size(), 4096);

    QByteArray random(8192, '\0');
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    QRandomGenerator gen(7);
    for (char &c : random)
        c = char(gen.generate());

    QByteArray newer;
    {
        const QString path = dir.filePath("Newer.sqlite");
        QFile::copy(good, path);
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // Only the format version differs from the good store, so the refusal has to come from
        // that value.
        sqlite3_exec(db, "UPDATE Z_METADATA SET Z_VALUE = 99 WHERE Z_KEY = 'formatVersion'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        newer = fileBytes(path);
        QFile::remove(path);
    }

    QByteArray foreign;
    {
        const QString path = dir.filePath("Foreign.sqlite");
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // The table makes SQLite write a real database. Without a write the file would stay at
        // zero length and merely repeat the empty case.
        sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        foreign = fileBytes(path);
        QFile::remove(path);
    }

    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 code;
    };
    // SQLite itself accepts a zero-length file as a new database, so the empty case needs a
    // refusal from the coordinator's own checks.
    const std::vector<Case> cases = {
        {"truncated", goodBytes.left(goodBytes.size() / 2), StoreErrorNotAStore},
        {"random bytes", random, StoreErrorNotAStore},
        {"empty", QByteArray(), StoreErrorNotAStore},
        {"another database", foreign, StoreErrorNotAStore},
        {"newer format", newer, StoreErrorNewerFormat},
    };
    for (const auto &c : cases) {
        // A directory per case lets the last check demand exactly one entry, which exposes any
        // journal left by a refused open.
        QTemporaryDir caseDir;
        const QString path = caseDir.filePath("Store.sqlite");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();

        auto metadata = PersistentStoreCoordinator::metadataForStore(path);
        ASSERT_FALSE(metadata.ok()) << c.name;
        EXPECT_EQ(metadata.error().code, c.code) << c.name;
        EXPECT_FALSE(metadata.error().localizedDescription().isEmpty());

        auto coordinator = PersistentStoreCoordinator::create(makeModel());
        const Status s = coordinator->addStore(path);
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_EQ(s.error().code, c.code) << c.name << ": " << s.error().description().toStdString();
        EXPECT_FALSE(coordinator->hasStore());
        EXPECT_EQ(fileBytes(path), c.bytes) << c.name;
        EXPECT_EQ(directoryEntries(caseDir.path()), QStringList{"Store.sqlite"}) << c.name;
    }
}

TEST(StoreCoordinator, IntegrityCheckFindsDanglingRelationshipRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Library.sqlite");
    auto coordinator = PersistentStoreCoordinator::create(makeModel());
    EXPECT_FALSE(coordinator->checkIntegrity().ok()) << "no store yet";
    ASSERT_TRUE(coordinator->addStore(path).ok());
    EXPECT_TRUE(coordinator->checkIntegrity().ok());

    // A relationship row whose song is gone, written behind the store's back.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char *message = nullptr;
    // Foreign key enforcement is a per-connection setting, so turning it off here lets the bad row
    // in. Owner 1 is inserted just before, while no song 99 exists, so only the target end
    // dangles.
    const int rc = sqlite3_exec(db,
                                "PRAGMA foreign_keys = OFF;"
                                "INSERT INTO Z_Playlist (Z_PK) VALUES (1);"
                                "INSERT INTO Z_Playlist_mediaItems (Z_OWNER, Z_TARGET, Z_ORDER) VALUES (1, 99, 0);",
                                nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << error;
    const Status damaged = coordinator->checkIntegrity();
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().code, StoreErrorNotAStore);
    // The code is the same one used for files that are no store at all, so the text is what shows
    // that the dangling row was found.
    EXPECT_TRUE(damaged.error().description().contains("missing row")) << damaged.error().description().toStdString();
}

TEST(StoreCoordinator, AStoreLockedByAnotherProcessIsNotCalledDamaged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Locked.sqlite");
    {
        auto coordinator = PersistentStoreCoordinator::create(makeModel());
        ASSERT_TRUE(coordinator->addStore(path).ok());
    }
    const QByteArray before = fileBytes(path);
    // Another writer in the middle of its transaction holds the file.
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    // EXCLUSIVE takes the lock at once and, in rollback journal mode, shuts out readers too. A
    // plain BEGIN would lock nothing until the first statement.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto metadata = PersistentStoreCoordinator::metadataForStore(path);
    ASSERT_FALSE(metadata.ok());
    EXPECT_EQ(metadata.error().code, StoreErrorSQLite) << "no verdict on a file that could not be read";
    // The low byte of an extended SQLite code is its primary code: SQLITE_BUSY_RECOVERY is 261,
    // and 261 & 0xff gives 5, which is SQLITE_BUSY.
    EXPECT_EQ(metadata.error().userInfo.value(kSQLiteErrorKey).toInt() & 0xff, SQLITE_BUSY);
    EXPECT_EQ(metadata.error().userInfo.value(kStoreFilePathKey).toString(), path);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(fileBytes(path), before);
    // With the lock gone the same call succeeds, so the earlier error described the moment and not
    // the file.
    EXPECT_TRUE(PersistentStoreCoordinator::metadataForStore(path).ok());
}

// A caller that has just read the metadata spares the second read through
// every page; what the file is and which model wrote it is still checked.
TEST(StoreCoordinator, PagesCheckedByTheCallerStillRefusesForeignFiles)
{
    QTemporaryDir dir;
    StoreOptions options;
    options.pagesCheckedByCaller = true;
    const QString good = dir.filePath("Good.sqlite");
    {
        auto first = PersistentStoreCoordinator::create(makeModel());
        ASSERT_TRUE(first->addStore(good).ok());
    }
    // This read is what the option promises has happened, so it comes before the first addStore
    // that relies on it.
    ASSERT_TRUE(PersistentStoreCoordinator::metadataForStore(good).ok());
    EXPECT_TRUE(PersistentStoreCoordinator::create(makeModel())->addStore(good, options).ok());

    auto other = std::make_shared<ManagedObjectModel>();
    other->addEntity(QStringLiteral("Other"))
        .addAttribute({QStringLiteral("name"), AttributeType::String, true, false, {}});
    // The pages are sound and the option is set, yet the model comparison must still run, because
    // this model shares no fixture entities.
    const Status incompatible = PersistentStoreCoordinator::create(other)->addStore(good, options);
    ASSERT_FALSE(incompatible.ok());
    EXPECT_EQ(incompatible.error().code, StoreErrorIncompatibleModel);

    const QString text = dir.filePath("Text.sqlite");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a store at all, only some text that is long enough to look like a header");
    file.close();
    // No metadata read precedes this call although the option claims one, so addStore alone has to
    // recognise that the text is not a database.
    const Status foreign = PersistentStoreCoordinator::create(makeModel())->addStore(text, options);
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().code, StoreErrorNotAStore);
}
