/*
 * Exercises a registry of signed 64-bit IDs kept per domain, each with the owner that holds it.
 * The tests obtain IDs by suggestion, by drawing candidates or by a fill from objects, then check
 * the answer against persistentIDInUse and pidDomains to see what was really registered. Each
 * registry is local to its test, so IDs taken in one cannot collide with those of another. Small
 * helpers make this observable: an object with a settable ID, a scripted source of draws and a log
 * sink. The last tests bring in a real store read through two contexts, competing threads, and a
 * closure that needs the registry unlocked.
 */
#include "CVLPersistentIDManager.h"

#include "Log.h"
#include "ManagedObjectContext.h"
#include "ManagedObjectModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace persistentidtest {

namespace {

const QString kSongs = QStringLiteral("CVLMediaItemLocalData");
// Also the entity name in the two-context test, where the domain and the entity share one string.
const QString kPlaylists = QStringLiteral("CVLMediaPlaylist");

// Fixes the variant's type to qint64, so that a plain literal such as id(77) does not become an
// int variant.
QVariant id(qint64 value)
{
    return QVariant::fromValue<qint64>(value);
}

// A plain object that holds an ID under "persistentID" (nil when unset).
class Holder : public pf::Object {
public:
    explicit Holder(QVariant value = {}) : m_value(std::move(value)) {}
    QVariant persistentID() const { return m_value; }
    void setPersistentID(const QVariant &value) { m_value = value; }
    const pf::KeyTable &keyTable() const override
    {
        // Built once and shared by all holders. Extending the base table adds the key that
        // setValueForKey looks up by name when a fill closure writes an ID back.
        static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                              .add("persistentID", &Holder::persistentID, &Holder::setPersistentID);
        return table;
    }

private:
    QVariant m_value;
};

// Collects log lines for the duration of a test.
class LogCapture {
public:
    LogCapture()
    {
        // The sink keeps a pointer to this object, so the capture must stay in place until its
        // destructor replaces the sink. The lock allows lines to arrive from any thread.
        pf::setLogSink([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // Installs an empty sink instead of putting back an earlier one, so captures must not be
    // nested.
    ~LogCapture() { pf::setLogSink({}); }
    QStringList lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// Hands out the given candidates in order, then keeps repeating the last one.
struct ScriptedCandidates {
    QList<quint64> values;
    // Shared, so that every copy of this functor counts into the same atomic and the test can
    // still read the total after handing a copy to the registry.
    std::shared_ptr<std::atomic<int>> draws = std::make_shared<std::atomic<int>>(0);
    quint64 operator()() const
    {
        const int n = draws->fetch_add(1);
        // The index stops at the last value: with 21 values, draw 25 still reads index 20. The
        // list must not be empty, or the index would be -1.
        return values.at(std::min<qsizetype>(n, values.size() - 1));
    }
};

} // namespace

TEST(CVLPersistentIDManager, SignedAndUnsignedReadingsNameTheSameBits)
{
    const quint64 allOnes = std::numeric_limits<quint64>::max();
    // Both readings keep the bit pattern and change only the type. The double 1.5 * 2^63 is
    // 13835058055282163712, which fits unsigned and reads as -2^62 when signed; 1e20 is above 2^64
    // and has no reading at all. Text is refused even when it looks like a number.
    struct Case {
        const char *what;
        QVariant input;
        QVariant expectedSigned; // nil: no reading
        QVariant expectedUnsigned;
    } cases[] = {
        {"unsigned all ones", QVariant::fromValue<quint64>(allOnes), id(-1), QVariant::fromValue<quint64>(allOnes)},
        {"signed -1", id(-1), id(-1), QVariant::fromValue<quint64>(allOnes)},
        {"small int", QVariant(5), id(5), QVariant::fromValue<quint64>(5)},
        {"unsigned 2^63", QVariant::fromValue<quint64>(quint64(1) << 63), id(std::numeric_limits<qint64>::min()),
         QVariant::fromValue<quint64>(quint64(1) << 63)},
        {"double above signed range", QVariant(9223372036854775808.0 * 1.5),
         id(static_cast<qint64>(quint64(13835058055282163712ull))),
         QVariant::fromValue<quint64>(13835058055282163712ull)},
        {"double beyond 64 bits", QVariant(1e20), QVariant(), QVariant()},
        {"nil", QVariant(), QVariant(), QVariant()},
        {"null marker", pf::nullVariant(), QVariant(), QVariant()},
        {"text", QVariant(QStringLiteral("5")), QVariant(), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant s = CVLPersistentIDManager::signedPersistentID(c.input);
        const QVariant u = CVLPersistentIDManager::unsignedPersistentID(c.input);
        EXPECT_EQ(s.isValid(), c.expectedSigned.isValid());
        EXPECT_EQ(u.isValid(), c.expectedUnsigned.isValid());
        // Values and types are compared only where a reading is expected, since an invalid variant
        // would convert to 0 and hide the difference between nil and zero.
        if (c.expectedSigned.isValid()) {
            EXPECT_EQ(s.typeId(), QMetaType::LongLong);
            EXPECT_EQ(s.toLongLong(), c.expectedSigned.toLongLong());
            EXPECT_EQ(u.typeId(), QMetaType::ULongLong);
            EXPECT_EQ(u.toULongLong(), c.expectedUnsigned.toULongLong());
        }
    }

    // The registry has to normalise its input on every entry point: an ID taken as unsigned all
    // ones is found, and given back, as -1.
    CVLPersistentIDManager registry;
    EXPECT_EQ(registry.getUniquePersitentIDForSuggestedPersistentID(QVariant::fromValue<quint64>(allOnes), kSongs),
              id(-1));
    EXPECT_TRUE(registry.persistentIDInUse(id(-1), kSongs));
    EXPECT_TRUE(registry.persistentIDInUse(QVariant::fromValue<quint64>(allOnes), kSongs));
    registry.putPersistentID(id(-1), kSongs);
    EXPECT_FALSE(registry.persistentIDInUse(QVariant::fromValue<quint64>(allOnes), kSongs));
}

TEST(CVLPersistentIDManager, IDsFromTextReadTheLeadingNumber)
{
    // Leading spaces and a sign are accepted and reading stops at the first non-digit, so "
    // -7/12" gives -7; text without a leading number gives 0. Values past the signed range but
    // within 64 unsigned bits wrap, while those beyond 64 bits stop at the nearest signed limit.
    struct Case {
        const char *text;
        qint64 expected;
    } cases[] = {
        {"42", 42},
        {"  -7/12", -7},
        {"+12", 12},
        {"abc", 0},
        {"", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        // File names carry the unsigned form: it reads back as the same 64 bits.
        {"18446744073709551615", -1},
        {"9223372036854775808", std::numeric_limits<qint64>::min()},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CVLPersistentIDManager::persisentIDFromString(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(CVLPersistentIDManager, SuggestionsAreKeptWhenFreeOrHeldBySameOwner)
{
    CVLPersistentIDManager registry;
    const QString song = QStringLiteral("x-pfstore:///CVLMediaItemLocalData/p1");
    const QString other = QStringLiteral("x-pfstore:///CVLMediaItemLocalData/p2");

    // Free: kept and in use afterwards.
    EXPECT_EQ(registry.getUniquePersitentIDForSuggestedPersistentID(id(77), kSongs, song), id(77));
    EXPECT_TRUE(registry.persistentIDInUse(id(77), kSongs));
    EXPECT_FALSE(registry.persistentIDInUse(id(77), kPlaylists)) << "domains are separate";

    // 77 already belongs to the first song here. A caller without an owner cannot prove that it is
    // the holder, so it is treated like a stranger and gets a different ID.
    struct Case {
        const char *what;
        QString owner;
        bool kept;
    } cases[] = {
        {"same owner fetching again", song, true},
        {"another owner", other, false},
        {"unknown owner", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant answer = registry.getUniquePersitentIDForSuggestedPersistentID(id(77), kSongs, c.owner);
        EXPECT_TRUE(answer.isValid());
        if (!answer.isValid())
            continue;
        // Kept means the answer is 77 itself; otherwise it must be a substitute, which the next
        // check expects to be registered as well.
        EXPECT_EQ(answer == id(77), c.kept);
        EXPECT_TRUE(registry.persistentIDInUse(answer, kSongs));
    }
    // pidDomains maps a domain to its IDs in signed form, and each ID to its owner.
    EXPECT_EQ(registry.pidDomains().value(kSongs).value(77), song) << "the holder stays the owner";

    // Another owner giving back a duplicate it never held must not free the holder's ID.
    registry.putPersistentID(id(77), kSongs, other);
    EXPECT_TRUE(registry.persistentIDInUse(id(77), kSongs));
    registry.putPersistentID(id(77), kSongs, song);
    EXPECT_FALSE(registry.persistentIDInUse(id(77), kSongs));
}

TEST(CVLPersistentIDManager, OwnerMovesFromTemporaryToPermanentObjectID)
{
    CVLPersistentIDManager registry;
    const QString temporary = QStringLiteral("x-pfstore:///CVLMediaPlaylist/t3");
    const QString permanent = QStringLiteral("x-pfstore:///CVLMediaPlaylist/p9");
    const QVariant fresh = registry.getUniquePersitentIDInDomain(kPlaylists, temporary);
    ASSERT_TRUE(fresh.isValid());
    // The arguments are the old owner, then the new one. The refused move must leave the temporary
    // owner in place, or the correct move on the next line would fail too.
    EXPECT_FALSE(registry.changeOwnerOfPersistentID(fresh, kPlaylists, permanent, temporary)) << "wrong old owner";
    EXPECT_TRUE(registry.changeOwnerOfPersistentID(fresh, kPlaylists, temporary, permanent));
    EXPECT_EQ(registry.getUniquePersitentIDForSuggestedPersistentID(fresh, kPlaylists, permanent), fresh);
    // After the move the temporary ID is just another owner, so suggesting the same value for it
    // yields a substitute.
    EXPECT_NE(registry.getUniquePersitentIDForSuggestedPersistentID(fresh, kPlaylists, temporary), fresh);
}

TEST(CVLPersistentIDManager, AtMostTwentyDrawsAndOneLogLineWhenAllAreTaken)
{
    // The candidates run from 1001 to 1021. With 19 taken, the twentieth draw finds 1020 free;
    // with 20 taken, 1021 would be free but is a twenty-first draw, so the request gives up.
    struct Case {
        int usedCandidates;
        bool expectID;
    } cases[] = {{19, true}, {20, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usedCandidates);
        CVLPersistentIDManager registry;
        ScriptedCandidates script;
        for (int i = 1; i <= 21; ++i)
            script.values.append(quint64(1000 + i));
        int refused = 0;
        for (int i = 1; i <= c.usedCandidates; ++i)
            refused += !registry.getUniquePersitentIDForSuggestedPersistentID(id(1000 + i), kSongs).isValid();
        EXPECT_EQ(refused, 0) << "free suggestions refused";
        if (refused != 0)
            continue;
        // Installed only after the suggestions are registered, so the draw counter covers nothing
        // but the request under test.
        registry.setCandidateSource(script);

        LogCapture log;
        const QVariant answer = registry.getUniquePersitentIDInDomain(kSongs);
        EXPECT_EQ(*script.draws, 20);
        if (c.expectID) {
            EXPECT_EQ(answer, id(1020));
            EXPECT_TRUE(log.lines().isEmpty());
        } else {
            EXPECT_FALSE(answer.isValid());
            EXPECT_EQ(log.lines().size(), 1);
            if (log.lines().size() == 1) {
                // Only the end of the line is compared, which leaves room for a prefix in front of
                // the message.
                EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("Could not generate a persistentID!")));
            }
            EXPECT_EQ(registry.pidDomains().value(kSongs).size(), 20) << "nothing registered";
        }
    }
}

TEST(CVLPersistentIDManager, UnsignedCandidatesAreRegisteredInTheirSignedReading)
{
    // The sole candidate is 2^64 - 1, so the expected -1 can come only from converting a drawn
    // value before it is returned.
    CVLPersistentIDManager registry;
    ScriptedCandidates script{{std::numeric_limits<quint64>::max()}};
    registry.setCandidateSource(script);
    EXPECT_EQ(registry.getUniquePersitentIDInDomain(kSongs), id(-1));
}

TEST(CVLPersistentIDManager, DomainsComeAndGo)
{
    CVLPersistentIDManager registry;
    // Requests without a usable domain and lookups of nil must fail without leaving an empty
    // domain behind, which the pidDomains check below confirms.
    EXPECT_FALSE(registry.getUniquePersitentIDForSuggestedPersistentID(id(1), QString()).isValid());
    EXPECT_FALSE(registry.getUniquePersitentID().isValid()) << "no default domain yet";
    EXPECT_FALSE(registry.persistentIDInUse(QVariant(), kSongs));
    EXPECT_TRUE(registry.pidDomains().isEmpty());

    ASSERT_EQ(registry.getUniquePersitentIDForSuggestedPersistentID(id(5), kSongs), id(5));
    registry.putPersistentID(id(5), kSongs);
    EXPECT_FALSE(registry.persistentIDInUse(id(5), kSongs));
    EXPECT_FALSE(registry.pidDomains().contains(kSongs)) << "the last ID took its domain with it";

    registry.getUniquePersitentIDForSuggestedPersistentID(id(6), kSongs);
    registry.getUniquePersitentIDForSuggestedPersistentID(id(7), kPlaylists);
    registry.removeAllPersistentIDsInDomain(kSongs);
    EXPECT_FALSE(registry.pidDomains().contains(kSongs));
    EXPECT_TRUE(registry.persistentIDInUse(id(7), kPlaylists));

    // An empty name does not clear the default domain but selects "pids". From then on the calls
    // without a domain argument work, and they share their IDs with calls that name "pids".
    registry.setDefaultDomain(QString());
    EXPECT_EQ(registry.defaultDomain(), QStringLiteral("pids"));
    const QVariant fresh = registry.getUniquePersitentID();
    ASSERT_TRUE(fresh.isValid());
    EXPECT_TRUE(registry.persistentIDInUse(fresh));
    EXPECT_TRUE(registry.persistentIDInUse(fresh, QStringLiteral("pids")));
    registry.removeAllPersistentIDs();
    EXPECT_FALSE(registry.persistentIDInUse(fresh));
}

TEST(CVLPersistentIDManager, FillHandsMissingAndDuplicateIDsToTheClosure)
{
    CVLPersistentIDManager registry;
    auto first = std::make_shared<Holder>(id(5));
    // The same 64 bits as the first holder in another variant type, so the fill must see a
    // duplicate although the types differ.
    auto second = std::make_shared<Holder>(QVariant::fromValue<quint64>(5));
    auto missing = std::make_shared<Holder>(pf::nullVariant());
    const QList<pf::ObjectRef> objects{first, second, missing};

    QList<pf::ObjectRef> handedBack;
    registry.addPersistentIDsFromObjects(
        objects, QStringLiteral("persistentID"), kSongs, [&](const pf::ObjectRef &object) {
            handedBack.append(object);
            // The closure may use the registry on this thread.
            EXPECT_OK(
                object->setValueForKey(QStringLiteral("persistentID"), registry.getUniquePersitentIDInDomain(kSongs)));
        });
    EXPECT_EQ(handedBack, (QList<pf::ObjectRef>{second, missing}));
    // The first holder's 5 plus the two IDs drawn inside the closure; the fill itself registers
    // nothing for the objects it hands back.
    EXPECT_EQ(registry.pidDomains().value(kSongs).size(), 3);
    EXPECT_NE(second->persistentID(), id(5));
    EXPECT_TRUE(missing->persistentID().isValid());

    // Without a closure the fill registers what it can and skips the rest.
    CVLPersistentIDManager quiet;
    quiet.addPersistentIDsFromObjects(
        {std::make_shared<Holder>(id(5)), std::make_shared<Holder>(id(5)), std::make_shared<Holder>()},
        QStringLiteral("persistentID"), kSongs, {});
    EXPECT_EQ(quiet.pidDomains().value(kSongs).keys(), QList<qint64>{5});
}

TEST(CVLPersistentIDManager, SameStoredObjectFetchedByTwoContextsKeepsItsID)
{
    QTemporaryDir dir;
    auto model = std::make_shared<pf::ManagedObjectModel>();
    model->addEntity(kPlaylists).addAttribute({QStringLiteral("persistentID"), pf::AttributeType::Integer64});
    auto coordinator = pf::PersistentStoreCoordinator::create(model);
    ASSERT_TRUE(coordinator->addStore(dir.filePath(QStringLiteral("ids.sqlite"))).ok());

    auto writer =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    writer->performAndWait([&] {
        // Two rows deliberately share 11, so that each round has one holder and one duplicate.
        for (qint64 value : {11, 11}) {
            auto playlist = writer->insertNewObjectForEntityForName(kPlaylists);
            EXPECT_OK(playlist->setValueForKey(QStringLiteral("persistentID"), id(value)));
        }
        ASSERT_TRUE(writer->save().ok());
    });

    CVLPersistentIDManager registry;
    // Each call makes a new context and so new objects for the same rows. The registry therefore
    // has to recognise an owner by its stored identity and not by its address. The closure only
    // records, leaving the duplicate's 11 unchanged for the second round.
    auto fetchAndFill = [&](QList<pf::ObjectRef> &handedBack) {
        auto context =
            pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        context->performAndWait([&] {
            auto fetched = context->executeFetchRequest({kPlaylists, {}, {}, 0});
            ASSERT_TRUE(fetched.ok());
            QList<pf::ObjectRef> objects(fetched->begin(), fetched->end());
            registry.addPersistentIDsFromObjects(objects, QStringLiteral("persistentID"), kPlaylists,
                                                 [&](const pf::ObjectRef &object) { handedBack.append(object); });
        });
    };
    QList<pf::ObjectRef> firstRound, secondRound;
    fetchAndFill(firstRound);
    fetchAndFill(secondRound);
    EXPECT_EQ(firstRound.size(), 1) << "the second row really duplicates the first";
    ASSERT_EQ(secondRound.size(), 1) << "the holder fetched again keeps its ID";
    // Were the holder mistaken for a stranger in the second round, both rows would come back; here
    // the same single row must be refused each time, whichever row is fetched first.
    EXPECT_EQ(CVLPersistentIDManager::ownerOfObject(secondRound.first().get()),
              CVLPersistentIDManager::ownerOfObject(firstRound.first().get()));
}

TEST(CVLPersistentIDManager, ConcurrentCallersGetDistinctIDs)
{
    CVLPersistentIDManager registry;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    // Sized before the threads start, so each thread appends only to its own list and no lock is
    // needed here.
    std::vector<QList<qint64>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const QVariant fresh = registry.getUniquePersitentIDInDomain(kSongs);
                got[t].append(fresh.toLongLong());
                // Every other ID goes back at once, so domains shrink and grow under load.
                if (i % 2)
                    registry.putPersistentID(fresh, kSongs);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Only even positions were kept. An ID given back may properly be drawn again by another
    // thread, so those are left out of the comparison. That leaves 150 per thread, 1200 in all,
    // and any duplicate would shrink the set.
    QSet<qint64> kept;
    for (const auto &list : got)
        for (qsizetype i = 0; i < list.size(); i += 2)
            kept.insert(list.at(i));
    EXPECT_EQ(kept.size(), kThreads * kPerThread / 2);
    for (qint64 value : kept)
        EXPECT_TRUE(registry.persistentIDInUse(id(value), kSongs)) << value;
}

TEST(CVLPersistentIDManager, ClosureRunsWithTheMutexReleased)
{
    CVLPersistentIDManager registry;
    const QList<pf::ObjectRef> objects{std::make_shared<Holder>(), std::make_shared<Holder>()};
    int calls = 0;
    registry.addPersistentIDsFromObjects(objects, QStringLiteral("persistentID"), kSongs, [&](const pf::ObjectRef &) {
        ++calls;
        // Another thread must get through while the closure runs.
        auto other = std::async(std::launch::async, [&] { return registry.getUniquePersitentIDInDomain(kSongs); });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(other.get().isValid());
    });
    EXPECT_EQ(calls, 2);
    // The holders never receive an ID, so the two entries are those drawn by the other threads.
    EXPECT_EQ(registry.pidDomains().value(kSongs).size(), 2);
}

} // namespace persistentidtest
} // namespace
