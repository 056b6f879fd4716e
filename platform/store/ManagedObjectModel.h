#pragma once
// The shape of the stored data: entities with typed attributes and
// relationships, built in code. The version identifier is a hash of
// everything that affects the file layout, so two models that would store
// differently never share one.
#include "Error.h"
#include "NameHash.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace pf {

class KeyTable;
class ManagedObject;

enum class AttributeType {
    Integer16,
    Integer32,
    Integer64,
    Decimal,
    Double,
    Float,
    Boolean,
    String,
    Date,
    Binary,
};

struct AttributeDescription {
    AttributeDescription() = default;
    AttributeDescription(QString name_, AttributeType type_, bool optional_ = true, bool transient_ = false,
                         QVariant defaultValue_ = {})
        : name(std::move(name_)), type(type_), optional(optional_), transient(transient_),
          defaultValue(std::move(defaultValue_))
    {
    }

    QString name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    bool transient = false; // kept in memory only, never written
    QVariant defaultValue;  // invalid = nil

    // The value converted to the attribute's kind (nil stays nil); false when it cannot be.
    bool coerce(QVariant &value) const;
};

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

struct RelationshipDescription {
    RelationshipDescription() = default;
    RelationshipDescription(QString name_, QString destination, QString inverse, bool toMany_, bool ordered_ = false,
                            bool optional_ = true, DeleteRule rule = DeleteRule::Nullify)
        : name(std::move(name_)), destinationEntity(std::move(destination)), inverseName(std::move(inverse)),
          toMany(toMany_), ordered(ordered_), optional(optional_), deleteRule(rule)
    {
    }

    QString name;
    QString destinationEntity;
    QString inverseName; // empty: no inverse
    bool toMany = false;
    bool ordered = false;
    bool optional = true;
    DeleteRule deleteRule = DeleteRule::Nullify;
};

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    explicit EntityDescription(QString name);
    ~EntityDescription();

    [[nodiscard]] const QString &name() const { return m_name; }
    EntityDescription &addAttribute(AttributeDescription attribute);
    EntityDescription &addRelationship(RelationshipDescription relationship);
    // Makes the object for each row; by default a plain ManagedObject.
    EntityDescription &setFactory(Factory factory);

    [[nodiscard]] const QList<AttributeDescription> &attributes() const { return m_attributes; }
    [[nodiscard]] const QList<RelationshipDescription> &relationships() const { return m_relationships; }
    [[nodiscard]] const AttributeDescription *attribute(const QString &name) const;
    [[nodiscard]] const RelationshipDescription *relationship(const QString &name) const;
    [[nodiscard]] int attributeIndex(const QString &name) const;
    [[nodiscard]] int relationshipIndex(const QString &name) const;
    [[nodiscard]] const Factory &factory() const { return m_factory; }

    // What every object of the entity starts from, made once and shared by
    // all of them until one writes its own copy: the default values (of
    // their attributes' types), empty relationships, none of them loaded or
    // all of them (an object never saved has nothing to load) and empty
    // baselines. A store of thousands of objects then holds no per-object
    // copy of what they have not changed.
    struct Initial {
        QList<QVariant> values;
        QList<QList<std::shared_ptr<ManagedObject>>> relations;
        QList<bool> noneLoaded;
        QList<bool> allLoaded;
        QList<QList<qint64>> baselines;
    };
    [[nodiscard]] const Initial &initial() const { return m_initial; }

    // The key table that objects of class `forClass` use for this entity, made
    // by `build` on first request. Tables live exactly as long as the
    // description: their entries address attributes by position, so a table
    // must never outlive its entity or be handed to another one.
    [[nodiscard]] const KeyTable &keyTable(std::type_index forClass,
                                           const std::function<std::unique_ptr<KeyTable>()> &build) const;

    // Counts, in every context, each time an object of this entity may have
    // come to read differently (a value or relationship set, an object
    // refaulted, detached or deleted). Whoever derived something from many
    // objects of the entity can tell that it still holds when the count has
    // not moved since.
    [[nodiscard]] quint64 changeCount() const { return m_changes.load(std::memory_order_acquire); }
    void noteChange() const { m_changes.fetch_add(1, std::memory_order_acq_rel); }

private:
    QString m_name;
    QList<AttributeDescription> m_attributes;
    QList<RelationshipDescription> m_relationships;
    // Positions by name (the first of a name counts): every key-value read
    // and write of a stored value looks its key up here.
    NameTable<int> m_attributeIndexes;
    NameTable<int> m_relationshipIndexes;
    Factory m_factory;
    Initial m_initial;
    mutable std::mutex m_keyTablesLock;
    mutable std::map<std::type_index, std::unique_ptr<KeyTable>> m_keyTables;
    // The first tables made, found without the lock: every key-value read or
    // write of an object asks for its table, one or two lookups each. A slot
    // once filled never changes until the description goes.
    struct KeyTableSlot {
        std::type_index forClass;
        const KeyTable *table;
    };
    static constexpr int kFastKeyTables = 4;
    mutable std::atomic<const KeyTableSlot *> m_fastKeyTables[kFastKeyTables] = {};
    mutable std::vector<std::unique_ptr<KeyTableSlot>> m_keyTableSlots;
    mutable std::atomic<quint64> m_changes{0};
};

inline const QString kStoreErrorDomain = QStringLiteral("PFStoreErrorDomain");
enum StoreError : qint64 {
    StoreErrorInvalidModel = 1,
    StoreErrorNoSuchFile = 260,     // no store file at the path
    StoreErrorNotAStore = 259,      // the file is not a store of this layer (or is damaged)
    StoreErrorNewerFormat = 134000, // written by a later version of this layer
    StoreErrorIncompatibleModel = 134100,
    StoreErrorSQLite = 134030, // SQLite refused; the SQLite code is in the user info
    StoreErrorValidation = 1550,
    StoreErrorDeleteDenied = 1600,
    StoreErrorMultipleErrors = 1560, // details under kDetailedErrorsKey
    StoreErrorNoStore = 134070,
    StoreErrorObjectNotFound = 133000, // no row for the object's ID (never saved, or deleted)
    // Migration
    StoreErrorMigration = 134110,      // a step of the copy failed; the cause is under kUnderlyingErrorKey
    StoreErrorDestinationExists = 516, // the file the copy should go to is already there
    StoreErrorReplace = 512,           // the new file could not take the store's place
};
inline const QString kSQLiteErrorKey = QStringLiteral("NSSQLiteErrorDomain");
inline const QString kDetailedErrorsKey = QStringLiteral("NSDetailedErrors");
inline const QString kStoreFilePathKey = QStringLiteral("NSFilePath");

class ManagedObjectModel {
public:
    ManagedObjectModel() = default;

    EntityDescription &addEntity(const QString &name);
    [[nodiscard]] const EntityDescription *entity(const QString &name) const;
    [[nodiscard]] QList<const EntityDescription *> entities() const;

    // Checks that every relationship names a known destination and a matching
    // inverse; run before a coordinator uses the model.
    [[nodiscard]] Status validate() const;
    // Hex text of a hash over entity, attribute and relationship definitions.
    [[nodiscard]] QString versionHash() const;

private:
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
};

} // namespace pf
