/*
 * Gives song tests a temporary store file and lets them plant and inspect raw attribute values.
 * SetUp installs a fresh registry as the program's library services and then opens a context;
 * TearDown removes the registry again. Tests create and change songs inside run(), save, and then
 * read them back through a second context from open(), which shares nothing with the first but the
 * file. Loading in that second context is what triggers the repairs under test. The notification
 * log works independently of the store and collects posts for as long as it exists.
 */
#pragma once
// Songs of the program's own model in a store file, a small ID registry in place
// of the song library, and a recorder of posted notifications.
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PersistentStoreCoordinator.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>

namespace songrecord {

// The registry part of the library: IDs handed out and given back.
class Registry : public CVLMediaItemLocalData_Files::LibraryServices {
public:
    // Calls that concern files and paths give neutral answers, so nothing here depends on real
    // media; a duplicate path is simply the path passed in.
    QUrl offlineDataURL() override { return {}; }
    QStringList programDirectories() override { return {}; }
    QString cachedDataFilenameFor(const QString &, const QString &, const QString &) override { return {}; }
    QStringList extensionsForKnownMetadataFileTypes() override { return {}; }
    QUrl outputURLFromAssetURL(const QUrl &, bool, const QString &) override { return {}; }
    bool doesFileExistForAssetURL(const QUrl &, bool, const QString &) override { return false; }
    QString duplicateFilePathFromPath(const QString &path) override { return path; }
    bool persistentIDInUse(const QVariant &id, const QString &) override
    {
        std::lock_guard lock(mutex);
        return used.contains(id.toLongLong());
    }
    // A suggested ID is granted if it is non-zero and free; otherwise the counter supplies one.
    // With next at 1000, a first request without a suggestion gets 1001. The ID is marked as used
    // under the same lock that tested it, so two callers cannot both be granted one suggestion.
    QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested, const QString &) override
    {
        std::lock_guard lock(mutex);
        qint64 id = suggested.isValid() ? suggested.toLongLong() : 0;
        if (id == 0 || used.contains(id))
            id = ++next;
        used.insert(id);
        return id;
    }
    // The ID is logged in given even when it was never in used, so a test also sees the return of
    // an ID that a song was assigned directly.
    void putPersistentID(const QVariant &id, const QString &) override
    {
        std::lock_guard lock(mutex);
        used.remove(id.toLongLong());
        given.append(id.toLongLong());
    }
    pf::ManagedObjectRef mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<CVLIMediaItem> matchMpMediaItemForMild(pf::ManagedObject &) override { return nullptr; }
    std::recursive_mutex &mpMediaLibraryLock() override { return libraryLock; }
    QString lyricsFromFileForMild(pf::ManagedObject &) override { return libraryLyrics; }

    // Guards used, given and next inside the registry's methods. It is separate from libraryLock,
    // so a caller that already holds the library lock can still ask for an ID.
    std::mutex mutex;
    QSet<qint64> used;
    QList<qint64> given;
    qint64 next = 1000;
    std::recursive_mutex libraryLock;
    QString libraryLyrics;
};

// Notifications of one name, with their user info, in order.
class NotificationLog {
public:
    // The observer captures this. The mutex member makes the class neither copyable nor movable,
    // so the captured pointer stays right for the log's lifetime.
    explicit NotificationLog(const QString &name)
    {
        m_token = pf::NotificationCenter::defaultCenter().addObserverForName(name, nullptr, nullptr,
                                                                             [this](const pf::Notification &n) {
                                                                                 std::lock_guard lock(m_mutex);
                                                                                 m_posts.append(n.userInfo);
                                                                             });
    }
    // The destructor body runs before the members are destroyed, so the observer is removed while
    // the mutex and list still exist.
    ~NotificationLog() { pf::NotificationCenter::defaultCenter().removeObserver(m_token.get()); }
    // Returns a copy taken under the lock, so a test can walk it while further posts arrive.
    QList<QVariantMap> posts()
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

private:
    std::mutex m_mutex;
    QList<QVariantMap> m_posts;
    pf::ObjectRef m_token;
};

class SongStore : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without a directory. The registry is
    // installed before any song can be created.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        registry = std::make_shared<Registry>();
        CVLMediaItemLocalData_Files::setLibraryServices(registry);
        context = open();
    }
    void TearDown() override { CVLMediaItemLocalData_Files::setLibraryServices(nullptr); }

    // A new context on the same store file.
    std::shared_ptr<pf::ManagedObjectContext> open(const QString &name = QStringLiteral("songs.sqlite"))
    {
        auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        const pf::Status opened = coordinator->addStore(dir.filePath(name));
        // EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(opened.ok());
        return pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    }
    template <class F> void run(F &&f) { context->performAndWait(std::forward<F>(f)); }
    std::shared_ptr<CVLMediaItemLocalData> newSong()
    {
        std::shared_ptr<CVLMediaItemLocalData> song;
        // Creation goes through the program's own function, which also makes the equalizers and
        // parameters that a bare insert is not relied on to make.
        run([&] { song = CVLMediaItemLocalData_Enhancements::createInContext(context); });
        return song;
    }
    void save(const std::shared_ptr<pf::ManagedObjectContext> &c)
    {
        c->performAndWait([&] { ASSERT_TRUE(c->save().ok()); });
    }
    // The song of that ID read from the file in a fresh context (so it is loaded anew).
    std::shared_ptr<CVLMediaItemLocalData> reload(const std::shared_ptr<pf::ManagedObjectContext> &fresh, qint64 id)
    {
        // A failed ASSERT leaves just the lambda, so the result is null if the fetch fails or does
        // not find exactly one song. The caller must have saved the song with its ID first.
        std::shared_ptr<CVLMediaItemLocalData> song;
        fresh->performAndWait([&] {
            pf::FetchRequest request;
            request.entityName = CVLMediaItemLocalData::kEntityName;
            request.predicate =
                pf::Predicate::predicateWithFormat(QStringLiteral("persistentID == %lld"), {QVariant(id)}).value();
            auto found = fresh->executeFetchRequest(request);
            ASSERT_TRUE(found.ok());
            ASSERT_EQ(found->size(), 1);
            song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(found->first());
        });
        return song;
    }

    // Members are destroyed in reverse order, so the directory is deleted last, after the test's
    // context is released.
    QTemporaryDir dir;
    std::shared_ptr<Registry> registry;
    std::shared_ptr<pf::ManagedObjectContext> context;
};

inline QVariant value(const pf::ManagedObjectRef &object, const char *key)
{
    return object->primitiveValueForKey(QString::fromLatin1(key));
}

// Writes the stored value without the song's setters, so a test can plant stale or out-of-range
// states that loading must then repair.
inline void set(const pf::ManagedObjectRef &object, const char *key, const QVariant &v)
{
    EXPECT_OK(object->setPrimitiveValueForKey(QString::fromLatin1(key), v));
}

} // namespace songrecord
