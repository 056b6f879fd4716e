#pragma once
// The process-wide record of the persistent IDs in use, per domain ("CVLMediaItemLocalData"
// for songs, "CVLMediaPlaylist" for playlists).
//
// An ID is kept as a signed 64-bit integer; an unsigned number with the same 64 bits
// (what the music library hands out) names the same entry. Next to each ID the registry
// keeps its owner: the object ID (as text) of the stored object that holds it. The same
// stored object is met once per store context, so a second context that fetches it asks
// again for the ID the first one registered; knowing the owner, the registry lets it keep
// that ID instead of handing out a fresh one. An empty owner means "unknown" and never
// matches, so callers without an object ID get the plain first-come rule.
//
// One mutex guards all state. No caller's closure runs while it is held: the fill
// releases it around each closure call, so the closure may ask the registry for a fresh
// ID on the same thread.
#include "Object.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CVLPersistentIDManager : public pf::Object {
public:
    // Called for an object whose ID is missing or already held by another owner.
    using AlreadyUsedBlock = std::function<void(const pf::ObjectRef &object)>;
    // ID → owner, one per domain.
    using Domain = QHash<qint64, QString>;

    CVLPersistentIDManager();
    ~CVLPersistentIDManager() override;
    CVLPersistentIDManager(const CVLPersistentIDManager &) = delete;
    CVLPersistentIDManager &operator=(const CVLPersistentIDManager &) = delete;

    static std::shared_ptr<CVLPersistentIDManager> sharedPersistentIDManager();

    // The same 64 bits as a signed (unsigned) integer; nil for nil, the null marker and
    // anything that is not a number.
    static QVariant signedPersistentID(const QVariant &persistentID);
    static QVariant unsignedPersistentID(const QVariant &persistentID);
    // The text's leading decimal integer (after blanks, with an optional sign); 0 when
    // there is none. Numbers above the signed range but within the unsigned one are read
    // as the unsigned form of the same 64 bits; beyond that the value saturates.
    static qint64 persisentIDFromString(const QString &text);
    // The owner text of an object: its object ID when it is a stored object, else empty.
    static QString ownerOfObject(const pf::Object *object);

    QString defaultDomain() const;
    // Nil (a null text) stores "pids".
    void setDefaultDomain(const QString &domain);

    bool persistentIDInUse(const QVariant &persistentID, const QString &domain) const;
    bool persistentIDInUse(const QVariant &persistentID) const;

    // Registers and returns the suggestion when it is free or already held by `owner`;
    // else a new random free ID registered for `owner`; nil without a domain or when no
    // free ID turned up.
    QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested, const QString &domain,
                                                          const QString &owner = {});
    QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested);
    QVariant getUniquePersitentIDInDomain(const QString &domain, const QString &owner = {});
    QVariant getUniquePersitentID();

    // Frees the ID. With an owner, an ID recorded for a different owner stays in use (a
    // copy that gives up a duplicate must not free the holder's ID).
    void putPersistentID(const QVariant &persistentID, const QString &domain, const QString &owner = {});
    void putPersistentID(const QVariant &persistentID);

    // Records `newOwner` for an ID held by `oldOwner` (a stored object's object ID changes
    // when its first save makes it permanent). False when the ID is not held by `oldOwner`.
    bool changeOwnerOfPersistentID(const QVariant &persistentID, const QString &domain, const QString &oldOwner,
                                   const QString &newOwner);

    void removeAllPersistentIDsInDomain(const QString &domain);
    void removeAllPersistentIDs();

    // Registers the ID each object holds under `key`, owned by the object's object ID.
    // Objects whose value is missing or whose ID another owner holds go to the closure,
    // which runs with the mutex released.
    void addPersistentIDsFromObjects(const QList<pf::ObjectRef> &objects, const QString &key, const QString &domain,
                                     const AlreadyUsedBlock &alreadyUsedBlock);
    void addPersistentIDsFromObjects(const QList<pf::ObjectRef> &objects, const QString &key,
                                     const AlreadyUsedBlock &alreadyUsedBlock);

    // A copy of the domains and their IDs with owners.
    QHash<QString, Domain> pidDomains() const;

    // Where fresh candidates come from: by default the number form of a new random UUID.
    // Tests replace it to force collisions.
    using CandidateSource = std::function<quint64()>;
    void setCandidateSource(CandidateSource source);

    static constexpr int kMaximumDraws = 20;

private:
    Domain *getPidDomain(const QString &domain, bool createIfNeeded);
    bool doPersistentIDInUse(qint64 persistentID, const QString &domain) const;
    std::optional<qint64> doGetUniquePersistentIDForSuggestedPersistentID(std::optional<qint64> suggested,
                                                                          const QString &domain, const QString &owner);
    void doPutPersistentID(qint64 persistentID, const QString &domain, const QString &owner);
    void doAddPersistentIDsFromObjects(std::unique_lock<std::mutex> &lock, const QList<pf::ObjectRef> &objects,
                                       const QString &key, const QString &domain,
                                       const AlreadyUsedBlock &alreadyUsedBlock);

    mutable std::mutex m_mutex;
    QString m_defaultDomain;
    QHash<QString, Domain> m_pidDomains;
    CandidateSource m_candidateSource;
};
