#pragma once
// Every record class lists its stored keys once, as rows of a key table (an
// X-macro in its <Class>_Keys.h). From those rows come the entity's model
// description, the key-name constants `Class::Keys::<key>`, and the plain
// typed accessors. Accessors that carry rules (clamped readers, derived texts,
// writes in a fixed announcement order) are written by hand in the class and
// name their key through `Keys`.
//
// Attribute row:     X(key, Key, Type, Storage, Accessors)
//   Type       a pf::AttributeType: String, Integer64, Double, Float, Boolean, Date, Binary
//   Storage    Stored, or Transient (held in memory only, never written)
//   Accessors  Plain (reader `key()` and writer `setKey(value)` made here),
//              Reader or Writer (only that one made here), Custom (both by hand)
//   Every attribute also gets `setPrimitiveKey(value)`, the write without
//   announcement (setPrimitiveValueForKey) for setters that announce by hand.
// The writers made here answer nothing: the key is the class's own and the
// value of the attribute's type, so the store has nothing to refuse. A
// refusal (a number handed a text) is a fault in the caller: the debug
// assertion stops at it.
// Relationship row:  X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
//   Destination  the record class at the other end; `inverse` is its key back
//   Shape        ToOne, ToMany or OrderedToMany
//   DeleteRule   a pf::DeleteRule: Nullify, Cascade, Deny, NoAction
//   Accessors    Plain (to-one: `key()`, `setKey`; to-many: `key()`,
//                `addKeyObject`, `removeKeyObject`, and for an ordered one
//                `insertObjectInKeyAtIndex`), Reader (only `key()` made here), or Custom
//
// The class body says CVL_STORED_KEYS(ATTRIBUTES, RELATIONSHIPS); its source
// file defines CVL_STORED_CLASS as the class and then says
// CVL_DEFINE_STORED_KEYS(ATTRIBUTES, RELATIONSHIPS).
#include "CVLStoredValues.h"
#include "ManagedObjectModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace CVLStoredKeys {

// The value type a plain accessor of an attribute trades in: numbers are boxed
// (an invalid QVariant is nil), a null text, date or data is nil.
template <class V, V (*Read)(const pf::ManagedObject &, const QString &)> struct Reading {
    using Value = V;
    static Value read(const pf::ManagedObject &object, const QString &key) { return Read(object, key); }
};
template <pf::AttributeType Type> struct Stored : Reading<QVariant, CVLStoredValues::number> {
};
template <> struct Stored<pf::AttributeType::String> : Reading<QString, CVLStoredValues::string> {
};
template <> struct Stored<pf::AttributeType::Date> : Reading<QDateTime, CVLStoredValues::date> {
};
template <> struct Stored<pf::AttributeType::Binary> : Reading<QByteArray, CVLStoredValues::data> {
};
template <pf::AttributeType Type> using ValueOf = typename Stored<Type>::Value;

enum class Storage { Stored, Transient };

// Every stored value is optional and starts as nil: the classes' typed readers
// give the value an absent attribute stands for. Transient ones are values
// derived from stored ones, held only while the program runs, or kept only to
// be observed: never written, so they also stay out of the dictionary forms.
inline pf::AttributeDescription attribute(const QString &key, pf::AttributeType type, Storage storage)
{
    return pf::AttributeDescription(key, type, /*optional=*/true, storage == Storage::Transient);
}

struct Shape {
    bool toMany = false;
    bool ordered = false;
    bool optional = true;
};
inline constexpr Shape ToOne{};
inline constexpr Shape ToMany{.toMany = true};
inline constexpr Shape OrderedToMany{.toMany = true, .ordered = true};

inline pf::RelationshipDescription relationship(const QString &key, const QString &destination, const QString &inverse,
                                                Shape shape, pf::DeleteRule rule)
{
    return pf::RelationshipDescription(key, destination, inverse, shape.toMany, shape.ordered, shape.optional, rule);
}

} // namespace CVLStoredKeys

// ---- in the class body ----

#define CVL_STORED_KEY_CONSTANT(key, ...) static inline const QString key = QStringLiteral(#key);

#define CVL_ATTRIBUTE_DECLARE_Reader(key, Key, Type)                                                                   \
    [[nodiscard]] CVLStoredKeys::ValueOf<pf::AttributeType::Type> key() const;
#define CVL_ATTRIBUTE_DECLARE_Writer(key, Key, Type)                                                                   \
    void set##Key(const CVLStoredKeys::ValueOf<pf::AttributeType::Type> &value);
#define CVL_ATTRIBUTE_DECLARE_Plain(key, Key, Type)                                                                    \
    CVL_ATTRIBUTE_DECLARE_Reader(key, Key, Type) CVL_ATTRIBUTE_DECLARE_Writer(key, Key, Type)
#define CVL_ATTRIBUTE_DECLARE_Custom(key, Key, Type)
#define CVL_ATTRIBUTE_DECLARE_PRIMITIVE(key, Key, Type)                                                                \
    void setPrimitive##Key(const CVLStoredKeys::ValueOf<pf::AttributeType::Type> &value);
#define CVL_ATTRIBUTE_DECLARATIONS(key, Key, Type, Storage, Accessors)                                                 \
    CVL_ATTRIBUTE_DECLARE_##Accessors(key, Key, Type) CVL_ATTRIBUTE_DECLARE_PRIMITIVE(key, Key, Type)

#define CVL_RELATIONSHIP_DECLARE_Plain_ToOne(key, Key, Destination)                                                    \
    [[nodiscard]] std::shared_ptr<Destination> key() const;                                                            \
    pf::Status set##Key(const std::shared_ptr<Destination> &value);
#define CVL_RELATIONSHIP_DECLARE_Plain_ToMany(key, Key, Destination)                                                   \
    [[nodiscard]] QList<std::shared_ptr<Destination>> key() const;                                                     \
    pf::Status add##Key##Object(const std::shared_ptr<Destination> &value);                                            \
    pf::Status remove##Key##Object(const std::shared_ptr<Destination> &value);
#define CVL_RELATIONSHIP_DECLARE_Plain_OrderedToMany(key, Key, Destination)                                            \
    CVL_RELATIONSHIP_DECLARE_Plain_ToMany(key, Key, Destination)                                                       \
        pf::Status insertObjectIn##Key##AtIndex(const std::shared_ptr<Destination> &value, qsizetype index);
#define CVL_RELATIONSHIP_DECLARE_Reader_ToOne(key, Key, Destination)                                                   \
    [[nodiscard]] std::shared_ptr<Destination> key() const;
#define CVL_RELATIONSHIP_DECLARE_Reader_ToMany(key, Key, Destination)                                                  \
    [[nodiscard]] QList<std::shared_ptr<Destination>> key() const;
#define CVL_RELATIONSHIP_DECLARE_Reader_OrderedToMany CVL_RELATIONSHIP_DECLARE_Reader_ToMany
#define CVL_RELATIONSHIP_DECLARE_Custom_ToOne(key, Key, Destination)
#define CVL_RELATIONSHIP_DECLARE_Custom_ToMany(key, Key, Destination)
#define CVL_RELATIONSHIP_DECLARE_Custom_OrderedToMany(key, Key, Destination)
#define CVL_RELATIONSHIP_DECLARATIONS(key, Key, Destination, inverse, Shape, Rule, Accessors)                          \
    CVL_RELATIONSHIP_DECLARE_##Accessors##_##Shape(key, Key, Destination)

#define CVL_STORED_KEYS(ATTRIBUTES, RELATIONSHIPS)                                                                     \
public:                                                                                                                \
    struct Keys {                                                                                                      \
        ATTRIBUTES(CVL_STORED_KEY_CONSTANT)                                                                            \
        RELATIONSHIPS(CVL_STORED_KEY_CONSTANT)                                                                         \
    };                                                                                                                 \
    /* Adds the entity, as its key table describes it, to the model. */                                                \
    static void describeEntity(pf::ManagedObjectModel &model);                                                         \
    ATTRIBUTES(CVL_ATTRIBUTE_DECLARATIONS)                                                                             \
    RELATIONSHIPS(CVL_RELATIONSHIP_DECLARATIONS)

// ---- in the class's source file, with CVL_STORED_CLASS defined as the class ----

#define CVL_ATTRIBUTE_DEFINE_Reader(key, Key, Type)                                                                    \
    CVLStoredKeys::ValueOf<pf::AttributeType::Type> CVL_STORED_CLASS::key() const                                      \
    {                                                                                                                  \
        return CVLStoredKeys::Stored<pf::AttributeType::Type>::read(*this, Keys::key);                                 \
    }
#define CVL_ATTRIBUTE_DEFINE_Writer(key, Key, Type)                                                                    \
    void CVL_STORED_CLASS::set##Key(const CVLStoredKeys::ValueOf<pf::AttributeType::Type> &value)                      \
    {                                                                                                                  \
        CVLStoredValues::setValue(*this, Keys::key, CVLStoredValues::boxed(value));                                    \
    }
#define CVL_ATTRIBUTE_DEFINE_Plain(key, Key, Type)                                                                     \
    CVL_ATTRIBUTE_DEFINE_Reader(key, Key, Type) CVL_ATTRIBUTE_DEFINE_Writer(key, Key, Type)
#define CVL_ATTRIBUTE_DEFINE_Custom(key, Key, Type)
#define CVL_ATTRIBUTE_DEFINE_PRIMITIVE(key, Key, Type)                                                                 \
    void CVL_STORED_CLASS::setPrimitive##Key(const CVLStoredKeys::ValueOf<pf::AttributeType::Type> &value)             \
    {                                                                                                                  \
        CVLStoredValues::setPrimitive(*this, Keys::key, CVLStoredValues::boxed(value));                                \
    }
#define CVL_ATTRIBUTE_DEFINITIONS(key, Key, Type, Storage, Accessors)                                                  \
    CVL_ATTRIBUTE_DEFINE_##Accessors(key, Key, Type) CVL_ATTRIBUTE_DEFINE_PRIMITIVE(key, Key, Type)

#define CVL_RELATIONSHIP_DEFINE_Plain_ToOne(key, Key, Destination)                                                     \
    CVL_RELATIONSHIP_DEFINE_Reader_ToOne(key, Key, Destination)                                                        \
        pf::Status CVL_STORED_CLASS::set##Key(const std::shared_ptr<Destination> &value)                               \
    {                                                                                                                  \
        return setObjectForKey(Keys::key, value);                                                                      \
    }
#define CVL_RELATIONSHIP_DEFINE_Plain_ToMany(key, Key, Destination)                                                    \
    CVL_RELATIONSHIP_DEFINE_Reader_ToMany(key, Key, Destination)                                                       \
        pf::Status CVL_STORED_CLASS::add##Key##Object(const std::shared_ptr<Destination> &value)                       \
    {                                                                                                                  \
        return addObjectForKey(Keys::key, value);                                                                      \
    }                                                                                                                  \
    pf::Status CVL_STORED_CLASS::remove##Key##Object(const std::shared_ptr<Destination> &value)                        \
    {                                                                                                                  \
        return removeObjectForKey(Keys::key, value);                                                                   \
    }
#define CVL_RELATIONSHIP_DEFINE_Plain_OrderedToMany(key, Key, Destination)                                             \
    CVL_RELATIONSHIP_DEFINE_Plain_ToMany(key, Key, Destination)                                                        \
        pf::Status CVL_STORED_CLASS::insertObjectIn##Key##AtIndex(const std::shared_ptr<Destination> &value,           \
                                                                  qsizetype index)                                     \
    {                                                                                                                  \
        return insertObjectForKey(Keys::key, value, index);                                                            \
    }
#define CVL_RELATIONSHIP_DEFINE_Reader_ToOne(key, Key, Destination)                                                    \
    std::shared_ptr<Destination> CVL_STORED_CLASS::key() const                                                         \
    {                                                                                                                  \
        return CVLStoredValues::related<Destination>(*this, Keys::key);                                                \
    }
#define CVL_RELATIONSHIP_DEFINE_Reader_ToMany(key, Key, Destination)                                                   \
    QList<std::shared_ptr<Destination>> CVL_STORED_CLASS::key() const                                                  \
    {                                                                                                                  \
        return CVLStoredValues::relatedList<Destination>(*this, Keys::key);                                            \
    }
#define CVL_RELATIONSHIP_DEFINE_Reader_OrderedToMany CVL_RELATIONSHIP_DEFINE_Reader_ToMany
#define CVL_RELATIONSHIP_DEFINE_Custom_ToOne(key, Key, Destination)
#define CVL_RELATIONSHIP_DEFINE_Custom_ToMany(key, Key, Destination)
#define CVL_RELATIONSHIP_DEFINE_Custom_OrderedToMany(key, Key, Destination)
#define CVL_RELATIONSHIP_DEFINITIONS(key, Key, Destination, inverse, Shape, Rule, Accessors)                           \
    CVL_RELATIONSHIP_DEFINE_##Accessors##_##Shape(key, Key, Destination)

#define CVL_ATTRIBUTE_DESCRIPTION(key, Key, Type, Storage_, Accessors)                                                 \
    entity.addAttribute(CVLStoredKeys::attribute(Keys::key, pf::AttributeType::Type, CVLStoredKeys::Storage::Storage_));
// The model's validation checks that each inverse names the relationship back.
#define CVL_RELATIONSHIP_DESCRIPTION(key, Key, Destination, inverse, Shape_, Rule, Accessors)                          \
    entity.addRelationship(CVLStoredKeys::relationship(Keys::key, Destination::kEntityName, QStringLiteral(#inverse),  \
                                                       CVLStoredKeys::Shape_, pf::DeleteRule::Rule));

#define CVL_DEFINE_STORED_KEYS(ATTRIBUTES, RELATIONSHIPS)                                                              \
    void CVL_STORED_CLASS::describeEntity(pf::ManagedObjectModel &model)                                               \
    {                                                                                                                  \
        auto &entity = model.addEntity(kEntityName);                                                                   \
        entity.setFactory([] { return std::make_shared<CVL_STORED_CLASS>(); });                                        \
        ATTRIBUTES(CVL_ATTRIBUTE_DESCRIPTION)                                                                          \
        RELATIONSHIPS(CVL_RELATIONSHIP_DESCRIPTION)                                                                    \
    }                                                                                                                  \
    ATTRIBUTES(CVL_ATTRIBUTE_DEFINITIONS)                                                                              \
    RELATIONSHIPS(CVL_RELATIONSHIP_DEFINITIONS)
