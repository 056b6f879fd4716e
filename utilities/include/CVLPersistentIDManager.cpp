/*
 * Keeps a registry of 64-bit IDs per named domain, with an owner string beside each ID, so that
 * one ID does not go to two owners in the same domain. Integers and floating-point values are
 * first reduced to one signed 64-bit pattern, and lookups go by that. A request tries the
 * suggested ID and then draws candidates, while releasing an ID or changing its owner is checked
 * against the recorded owner. The bulk add registers IDs that objects already carry and reports
 * objects whose ID is missing or taken. One non-recursive mutex guards the domains, the default
 * domain and the candidate source; the helpers whose names start with "do" expect it to be held.
 */
#include "CVLPersistentIDManager.h"

#include "CVLUUID.h"
#include "Log.h"
#include "ManagedObject.h"

#include <cmath>
#include <limits>

namespace {

const QString kFallbackDefaultDomain = QStringLiteral("pids");

// Signed and unsigned spellings of the same 64 bits must meet at one key, otherwise an ID stored
// in one form would look free in the other. Strings, booleans and other types give no reading,
// which callers treat as no ID.
std::optional<qint64> signedReading(const QVariant &value)
{
    if (!value.isValid() || pf::isNilOrNull(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Keeps the bits and not the value: 18446744073709551615 becomes -1.
        return static_cast<qint64>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and infinities have no integer form, and casting them would be undefined behaviour.
        // The range tests below guard the casts for the same reason; a fraction is cut toward
        // zero, so 7.9 reads as 7.
        if (!std::isfinite(d))
            return std::nullopt;
        // 2^63 and 2^64 are exact in double precision.
        constexpr double twoTo63 = 9223372036854775808.0;
        constexpr double twoTo64 = 18446744073709551616.0;
        if (d >= -twoTo63 && d < twoTo63)
            return static_cast<qint64>(d);
        // The upper half of the unsigned range goes through quint64 to wrap as integers do: 2^63
        // becomes the smallest qint64.
        if (d >= twoTo63 && d < twoTo64)
            return static_cast<qint64>(static_cast<quint64>(d));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

quint64 uuidCandidate()
{
    CVLUUID uuid;
    return uuid.asNumber().value_or(0);
}

} // namespace

CVLPersistentIDManager::CVLPersistentIDManager() : m_candidateSource(uuidCandidate) {}

CVLPersistentIDManager::~CVLPersistentIDManager() = default;

std::shared_ptr<CVLPersistentIDManager> CVLPersistentIDManager::sharedPersistentIDManager()
{
    // Never destroyed: stored objects may give their IDs back while the process exits.
    static const auto shared = new std::shared_ptr<CVLPersistentIDManager>(std::make_shared<CVLPersistentIDManager>());
    return *shared;
}

QVariant CVLPersistentIDManager::signedPersistentID(const QVariant &persistentID)
{
    const auto value = signedReading(persistentID);
    return value ? QVariant::fromValue<qint64>(*value) : QVariant();
}

// The reverse view of the same bits: a stored -1 comes out as 18446744073709551615. Input without
// a reading gives an invalid QVariant.
QVariant CVLPersistentIDManager::unsignedPersistentID(const QVariant &persistentID)
{
    const auto value = signedReading(persistentID);
    return value ? QVariant::fromValue<quint64>(static_cast<quint64>(*value)) : QVariant();
}

// Reads optional white space, one sign and then digits up to the first other character, so "12ab"
// gives 12 and text without digits gives 0. Values beyond 64 bits are clamped to the end of the
// signed range on their side.
qint64 CVLPersistentIDManager::persisentIDFromString(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    quint64 magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // Tests before multiplying, as the product itself could wrap. With 1844674407370955161
        // read so far, a further 5 still fits (the quint64 maximum) but a 6 sets the flag. Once it
        // is set the magnitude no longer matters.
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    constexpr quint64 signedLimit = quint64(std::numeric_limits<qint64>::max()) + 1; // 2^63
    if (negative) {
        if (overflow || magnitude > signedLimit)
            return std::numeric_limits<qint64>::min();
        // 2^63 has no positive qint64 counterpart to negate, so the minimum is returned directly.
        return magnitude == signedLimit ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (overflow)
        return std::numeric_limits<qint64>::max();
    // Unsigned IDs are written in their unsigned form (file names): read them back as
    // the same 64 bits.
    return static_cast<qint64>(magnitude);
}

// The owner is the object's ID in URI form, so two instances standing for the same stored object
// count as one owner. Objects of other kinds, or without a valid ID, have the empty owner, which
// does not match as the same owner when an ID is claimed again.
QString CVLPersistentIDManager::ownerOfObject(const pf::Object *object)
{
    if (const auto *stored = dynamic_cast<const pf::ManagedObject *>(object)) {
        const pf::ManagedObjectID id = stored->objectID();
        if (id.isValid())
            return id.uriRepresentation();
    }
    return {};
}

QString CVLPersistentIDManager::defaultDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultDomain;
}

void CVLPersistentIDManager::setDefaultDomain(const QString &domain)
{
    std::lock_guard lock(m_mutex);
    // Only a null string restores the fallback. An empty but non-null one is kept, and calls that
    // then use the default domain find no domain to work on.
    m_defaultDomain = domain.isNull() ? kFallbackDefaultDomain : domain;
}

// Call with the mutex held. The pointer leads into the hash, so it must not be used after a domain
// is added or removed, or once the mutex has been released.
CVLPersistentIDManager::Domain *CVLPersistentIDManager::getPidDomain(const QString &domain, bool createIfNeeded)
{
    if (domain.isEmpty())
        return nullptr;
    auto it = m_pidDomains.find(domain);
    if (it == m_pidDomains.end()) {
        if (!createIfNeeded)
            return nullptr;
        it = m_pidDomains.insert(domain, Domain());
    }
    return &it.value();
}

bool CVLPersistentIDManager::doPersistentIDInUse(qint64 persistentID, const QString &domain) const
{
    const auto it = m_pidDomains.constFind(domain);
    return it != m_pidDomains.constEnd() && it->contains(persistentID);
}

bool CVLPersistentIDManager::persistentIDInUse(const QVariant &persistentID, const QString &domain) const
{
    const auto id = signedReading(persistentID);
    if (!id || domain.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    return doPersistentIDInUse(*id, domain);
}

bool CVLPersistentIDManager::persistentIDInUse(const QVariant &persistentID) const
{
    // The default domain is fetched, and the mutex freed again, before the call takes it; locking
    // around both would deadlock. The other overloads without a domain rely on the same order.
    return persistentIDInUse(persistentID, defaultDomain());
}

std::optional<qint64>
CVLPersistentIDManager::doGetUniquePersistentIDForSuggestedPersistentID(std::optional<qint64> suggested,
                                                                        const QString &domain, const QString &owner)
{
    Domain *ids = getPidDomain(domain, true);
    if (!ids)
        return std::nullopt;
    if (suggested) {
        const auto held = ids->constFind(*suggested);
        if (held == ids->constEnd()) {
            ids->insert(*suggested, owner);
            return suggested;
        }
        // Asking again for one's own ID is harmless and returns it. Without an owner this cannot
        // be told from a clash: the first anonymous request for 5 gets 5, the second gets a drawn
        // ID.
        if (!owner.isEmpty() && held.value() == owner)
            return suggested;
    }
    // The number of draws is bounded so that a source repeating taken values ends in failure and
    // not in an endless loop under the mutex.
    for (int draw = 0; draw < kMaximumDraws; ++draw) {
        const qint64 candidate = static_cast<qint64>(m_candidateSource());
        if (!ids->contains(candidate)) {
            ids->insert(candidate, owner);
            return candidate;
        }
    }
    // Drops a domain created above for a request that failed; ids dangles from here on.
    if (ids->isEmpty())
        m_pidDomains.remove(domain);
    return std::nullopt;
}

QVariant CVLPersistentIDManager::getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested,
                                                                              const QString &domain,
                                                                              const QString &owner)
{
    if (domain.isEmpty())
        return {};
    const auto suggestion = signedReading(suggested);
    std::optional<qint64> result;
    {
        // The scope ends before the failure is logged, so logging runs without the mutex.
        std::lock_guard lock(m_mutex);
        result = doGetUniquePersistentIDForSuggestedPersistentID(suggestion, domain, owner);
    }
    if (!result) {
        PF_LOG(QStringLiteral("Could not generate a persistentID!"));
        return {};
    }
    return QVariant::fromValue<qint64>(*result);
}

QVariant CVLPersistentIDManager::getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested)
{
    return getUniquePersitentIDForSuggestedPersistentID(suggested, defaultDomain());
}

QVariant CVLPersistentIDManager::getUniquePersitentIDInDomain(const QString &domain, const QString &owner)
{
    return getUniquePersitentIDForSuggestedPersistentID(QVariant(), domain, owner);
}

QVariant CVLPersistentIDManager::getUniquePersitentID()
{
    return getUniquePersitentIDInDomain(defaultDomain());
}

// A release is refused only when both owners are known and differ: an ID held by A survives a
// release by B, but a release without an owner frees it. Unknown IDs and domains are ignored.
void CVLPersistentIDManager::doPutPersistentID(qint64 persistentID, const QString &domain, const QString &owner)
{
    Domain *ids = getPidDomain(domain, false);
    if (!ids)
        return;
    const auto held = ids->find(persistentID);
    if (held == ids->end())
        return;
    if (!owner.isEmpty() && !held.value().isEmpty() && held.value() != owner)
        return;
    ids->erase(held);
    if (ids->isEmpty())
        m_pidDomains.remove(domain);
}

void CVLPersistentIDManager::putPersistentID(const QVariant &persistentID, const QString &domain, const QString &owner)
{
    const auto id = signedReading(persistentID);
    if (!id || domain.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    doPutPersistentID(*id, domain, owner);
}

void CVLPersistentIDManager::putPersistentID(const QVariant &persistentID)
{
    putPersistentID(persistentID, defaultDomain());
}

// The old owner must match exactly, and an empty one matches an unowned ID, so this can also give
// such an ID its first owner. On a mismatch nothing changes and the result is false.
bool CVLPersistentIDManager::changeOwnerOfPersistentID(const QVariant &persistentID, const QString &domain,
                                                       const QString &oldOwner, const QString &newOwner)
{
    const auto id = signedReading(persistentID);
    if (!id || domain.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    Domain *ids = getPidDomain(domain, false);
    if (!ids)
        return false;
    const auto held = ids->find(*id);
    if (held == ids->end() || held.value() != oldOwner)
        return false;
    held.value() = newOwner;
    return true;
}

void CVLPersistentIDManager::removeAllPersistentIDsInDomain(const QString &domain)
{
    if (domain.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_pidDomains.remove(domain);
}

void CVLPersistentIDManager::removeAllPersistentIDs()
{
    removeAllPersistentIDsInDomain(defaultDomain());
}

// Enters and returns with the lock held, but lets go of it around outside code. Other threads may
// change the registry in those gaps, so nothing looked up before a gap is used after it.
void CVLPersistentIDManager::doAddPersistentIDsFromObjects(std::unique_lock<std::mutex> &lock,
                                                           const QList<pf::ObjectRef> &objects, const QString &key,
                                                           const QString &domain,
                                                           const AlreadyUsedBlock &alreadyUsedBlock)
{
    if (domain.isEmpty())
        return;
    getPidDomain(domain, true);
    for (const pf::ObjectRef &object : objects) {
        std::optional<qint64> id;
        QString owner;
        if (object) {
            // Reading a key may run the object's own code (a fault loading its row):
            // not under the registry's mutex.
            lock.unlock();
            const auto value = object->valueForKey(key);
            owner = ownerOfObject(object.get());
            lock.lock();
            if (value.ok())
                id = signedReading(*value);
        }
        // A null object, a failed read or a value that is no number counts as already used, so the
        // closure hears of these too and must accept a null object.
        bool alreadyUsed = !id.has_value();
        if (id) {
            // The domain may have been dropped while the mutex was released.
            Domain *ids = getPidDomain(domain, true);
            // The first holder keeps the ID: if two stored objects carry 7, the second is reported
            // and the entry stays with the first. Meeting the same stored object twice is no
            // clash, but an object without an owner is reported whenever its ID is present.
            const auto held = ids->constFind(*id);
            if (held == ids->constEnd())
                ids->insert(*id, owner);
            else
                alreadyUsed = owner.isEmpty() || held.value() != owner;
        }
        if (alreadyUsed && alreadyUsedBlock) {
            // The closure runs unlocked so that it can call back into this manager, for instance
            // to draw a replacement ID.
            lock.unlock();
            alreadyUsedBlock(object);
            lock.lock();
        }
    }
}

void CVLPersistentIDManager::addPersistentIDsFromObjects(const QList<pf::ObjectRef> &objects, const QString &key,
                                                         const QString &domain,
                                                         const AlreadyUsedBlock &alreadyUsedBlock)
{
    // The walk goes over its own copy: the closure may change the caller's collection.
    const QList<pf::ObjectRef> copy = objects;
    std::unique_lock lock(m_mutex);
    doAddPersistentIDsFromObjects(lock, copy, key, domain, alreadyUsedBlock);
}

void CVLPersistentIDManager::addPersistentIDsFromObjects(const QList<pf::ObjectRef> &objects, const QString &key,
                                                         const AlreadyUsedBlock &alreadyUsedBlock)
{
    addPersistentIDsFromObjects(objects, key, defaultDomain(), alreadyUsedBlock);
}

// Returns a snapshot; later changes to the registry do not show in it.
QHash<QString, CVLPersistentIDManager::Domain> CVLPersistentIDManager::pidDomains() const
{
    std::lock_guard lock(m_mutex);
    return m_pidDomains;
}

// The source is called with the mutex held, so it must not call back into this manager. An empty
// source restores the UUID-based one.
void CVLPersistentIDManager::setCandidateSource(CandidateSource source)
{
    std::lock_guard lock(m_mutex);
    m_candidateSource = source ? std::move(source) : CandidateSource(uuidCandidate);
}
