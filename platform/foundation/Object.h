#pragma once
// The base of the program's reference-counted classes: shared ownership,
// a description for logs, and key-value coding through a per-class key table.
#include "Error.h"
#include "IndexSet.h"
#include "NameHash.h"

#include <QAnyStringView>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace pf {

class Object;
using ObjectRef = std::shared_ptr<Object>;
using WeakObjectRef = std::weak_ptr<Object>;

// The placeholder for "no value" inside collections and change records. An
// invalid QVariant is nil; a QVariant holding Null is a real value that says "nothing".
struct Null {
    friend bool operator==(Null, Null) { return true; }
    friend bool operator!=(Null, Null) { return false; }
};

} // namespace pf

Q_DECLARE_METATYPE(pf::ObjectRef)
Q_DECLARE_METATYPE(pf::Null)

namespace pf {

// Error domain and codes of key-value coding.
inline const QString kKeyValueCodingErrorDomain = QStringLiteral("PFKeyValueCodingErrorDomain");
enum KeyValueCodingError : qint64 {
    KeyValueCodingUndefinedKey = 1, // the class declares no such key
    KeyValueCodingReadOnlyKey = 2,  // the key has a getter only
    KeyValueCodingTypeMismatch = 3, // the value cannot become the setter's type
    KeyValueCodingNilValue = 4,     // nil given for a key that cannot hold nil
    KeyValueCodingNotAnObject = 5,  // a key path runs through something that has no keys
};

// ---- wrapping objects and placeholders in QVariant ----

QVariant toVariant(const ObjectRef &object); // an empty pointer gives nil
template <class T>
requires std::is_base_of_v<Object, T> QVariant toVariant(const std::shared_ptr<T> &object)
{
    return toVariant(std::static_pointer_cast<Object>(object));
}

// The object a QVariant holds, or empty (nil, Null, or not an object).
ObjectRef objectFromVariant(const QVariant &value);
template <class T> std::shared_ptr<T> objectFromVariant(const QVariant &value)
{
    return std::dynamic_pointer_cast<T>(objectFromVariant(value));
}

QVariant nullVariant();                  // a QVariant holding Null
bool isNull(const QVariant &value);      // holds Null
bool isNil(const QVariant &value);       // invalid: no value at all
bool isNilOrNull(const QVariant &value); // either of the two
bool isObject(const QVariant &value);    // holds an ObjectRef (possibly empty)

// Conversions between typed properties and QVariant, used by the key tables.
// Objects travel as ObjectRef, lists of objects as QVariantList, enums as their
// underlying integer, an empty optional or pointer as nil.
namespace detail {
template <class T> struct IsSharedPtr : std::false_type {
};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};
template <class T> struct IsWeakPtr : std::false_type {
};
template <class T> struct IsWeakPtr<std::weak_ptr<T>> : std::true_type {
    using Element = T;
};
template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
    using Element = T;
};
template <class T> struct IsObjectList : std::false_type {
};
template <class T> struct IsObjectList<std::vector<std::shared_ptr<T>>> : std::true_type {
    using Element = T;
};
template <class T> struct IsObjectList<QList<std::shared_ptr<T>>> : std::true_type {
    using Element = T;
};
} // namespace detail

template <class T> QVariant toVariant(const T &value)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else if constexpr (detail::IsSharedPtr<T>::value) {
        return toVariant(std::static_pointer_cast<Object>(value));
    } else if constexpr (detail::IsWeakPtr<T>::value) {
        return toVariant(std::static_pointer_cast<Object>(value.lock()));
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? toVariant(*value) : QVariant();
    } else if constexpr (detail::IsObjectList<T>::value) {
        QVariantList list;
        list.reserve(qsizetype(value.size()));
        for (const auto &item : value)
            list.append(item ? toVariant(item) : nullVariant());
        return list;
    } else if constexpr (std::is_enum_v<T>) {
        return QVariant::fromValue(static_cast<std::underlying_type_t<T>>(value));
    } else {
        return QVariant::fromValue(value);
    }
}

enum class Conversion { Ok, Nil, Mismatch };

// Converts `value` to T; Nil when the value is nil or Null and T cannot express
// "nothing" (numbers, bools, enums), Mismatch when the value is of another kind.
template <class T> Conversion fromVariant(const QVariant &value, T &out)
{
    const bool nothing = isNilOrNull(value);
    if constexpr (std::is_same_v<T, QVariant>) {
        out = value;
        return Conversion::Ok;
    } else if constexpr (detail::IsSharedPtr<T>::value || detail::IsWeakPtr<T>::value) {
        using Element = typename std::conditional_t<detail::IsSharedPtr<T>::value, detail::IsSharedPtr<T>,
                                                    detail::IsWeakPtr<T>>::Element;
        if (nothing) {
            out = T();
            return Conversion::Ok;
        }
        if (!isObject(value))
            return Conversion::Mismatch;
        auto object = objectFromVariant(value);
        auto typed = std::dynamic_pointer_cast<Element>(object);
        if (object && !typed)
            return Conversion::Mismatch;
        out = typed;
        return Conversion::Ok;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (nothing) {
            out.reset();
            return Conversion::Ok;
        }
        typename detail::IsOptional<T>::Element inner{};
        const Conversion c = fromVariant(value, inner);
        if (c == Conversion::Ok)
            out = std::move(inner);
        return c;
    } else if constexpr (detail::IsObjectList<T>::value) {
        using Element = typename detail::IsObjectList<T>::Element;
        if (nothing) {
            out = T();
            return Conversion::Ok;
        }
        if (!value.canConvert<QVariantList>())
            return Conversion::Mismatch;
        T result;
        for (const QVariant &item : value.toList()) {
            if (isNilOrNull(item)) {
                result.push_back(nullptr);
                continue;
            }
            auto typed = std::dynamic_pointer_cast<Element>(objectFromVariant(item));
            if (!typed)
                return Conversion::Mismatch;
            result.push_back(std::move(typed));
        }
        out = std::move(result);
        return Conversion::Ok;
    } else if constexpr (std::is_enum_v<T>) {
        if (nothing)
            return Conversion::Nil;
        using U = std::underlying_type_t<T>;
        if (!value.canConvert<U>() || isObject(value))
            return Conversion::Mismatch;
        out = static_cast<T>(value.value<U>());
        return Conversion::Ok;
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (nothing)
            return Conversion::Nil;
        if (!value.canConvert<T>() || isObject(value))
            return Conversion::Mismatch;
        out = value.value<T>();
        return Conversion::Ok;
    } else {
        if (nothing) {
            out = T();
            return Conversion::Ok;
        }
        if (value.metaType() == QMetaType::fromType<T>()) {
            out = value.value<T>();
            return Conversion::Ok;
        }
        if (!value.canConvert<T>() || isObject(value))
            return Conversion::Mismatch;
        out = value.value<T>();
        return Conversion::Ok;
    }
}

// ---- key tables ----

// The keys a class answers to: a getter and, for writable keys, a setter per key.
// Each class builds its table once from its base class's table, e.g.
//
//   const pf::KeyTable &Song::classKeyTable()
//   {
//       static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
//           .add("title", &Song::title, &Song::setTitle)
//           .add("duration", &Song::duration);   // read-only
//       return table;
//   }
//
// and answers it from keyTable() (PF_KEY_TABLE declares both).
class KeyTable {
public:
    using Getter = std::function<QVariant(const Object &)>;
    // Receives the key so that a nil value for a scalar can reach setNilValueForKey.
    using Setter = std::function<Status(Object &, const QString &key, const QVariant &)>;
    struct Entry {
        Getter get;
        Setter set; // empty for read-only keys
    };

    KeyTable() = default;
    static KeyTable extending(const KeyTable &base) { return base; }

    // A key with a member-function getter and an optional member-function setter.
    // The setter may return void, bool (false = refused) or Status.
    template <class Get>
    requires std::is_member_function_pointer_v<Get> KeyTable &add(const QString &key, Get getter)
    {
        addEntry(key, makeGetter(getter), {});
        return *this;
    }
    template <class Get, class Set>
    requires std::is_member_function_pointer_v<Get> && std::is_member_function_pointer_v<Set> KeyTable &
    add(const QString &key, Get getter, Set setter)
    {
        addEntry(key, makeGetter(getter), makeSetter(setter));
        return *this;
    }

    // A key with free accessors: `get(const C &) -> T`, `set(C &, const QVariant &) -> Status`
    // (or -> void). C is named explicitly: .add<Song>("key", get, set).
    template <class C, class Get>
    requires(!std::is_member_function_pointer_v<Get>) KeyTable &add(const QString &key, Get getter)
    {
        addEntry(key, wrapGetter<C>(std::move(getter)), {});
        return *this;
    }
    template <class C, class Get, class Set>
    requires(!std::is_member_function_pointer_v<Get>) KeyTable &add(const QString &key, Get getter, Set setter)
    {
        addEntry(key, wrapGetter<C>(std::move(getter)),
                 [setter = std::move(setter)](Object &o, const QString &, const QVariant &v) -> Status {
                     if constexpr (std::is_void_v<std::invoke_result_t<Set &, C &, const QVariant &>>) {
                         setter(static_cast<C &>(o), v);
                         return {};
                     } else {
                         return setter(static_cast<C &>(o), v);
                     }
                 });
        return *this;
    }

    // For tables built at run time (e.g. from a data model).
    void addEntry(const QString &key, Getter getter, Setter setter);

    const Entry *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }
    QStringList keys() const;

private:
    template <class> struct MemberTraits;
#define PF_MEMBER_TRAITS(QUALS)                                                                                        \
    template <class C, class R, class... A> struct MemberTraits<R (C::*)(A...) QUALS> {                                \
        using Class = C;                                                                                               \
        using Result = R;                                                                                              \
        using Args = std::tuple<std::decay_t<A>...>;                                                                   \
    };
    PF_MEMBER_TRAITS()
    PF_MEMBER_TRAITS(const)
    PF_MEMBER_TRAITS(noexcept)
    PF_MEMBER_TRAITS(const noexcept)
#undef PF_MEMBER_TRAITS

    template <class C, class Get> static Getter wrapGetter(Get getter)
    {
        return [getter = std::move(getter)](const Object &o) -> QVariant {
            return toVariant(getter(static_cast<const C &>(o)));
        };
    }

    template <class Get> static Getter makeGetter(Get getter)
    {
        using C = typename MemberTraits<Get>::Class;
        static_assert(std::tuple_size_v<typename MemberTraits<Get>::Args> == 0, "a getter takes no arguments");
        return [getter](const Object &o) -> QVariant {
            using R = std::decay_t<typename MemberTraits<Get>::Result>;
            return toVariant<R>((static_cast<const C &>(o).*getter)());
        };
    }

    template <class Set> static Setter makeSetter(Set setter)
    {
        using C = typename MemberTraits<Set>::Class;
        using Args = typename MemberTraits<Set>::Args;
        static_assert(std::tuple_size_v<Args> == 1, "a setter takes one argument");
        using T = std::tuple_element_t<0, Args>;
        using R = typename MemberTraits<Set>::Result;
        return [setter](Object &o, const QString &key, const QVariant &value) -> Status {
            T converted{};
            switch (fromVariant(value, converted)) {
            case Conversion::Nil:
                return nilValue(o, key);
            case Conversion::Mismatch:
                return mismatch(o, key, value);
            case Conversion::Ok:
                break;
            }
            if constexpr (std::is_void_v<R>) {
                (static_cast<C &>(o).*setter)(std::move(converted));
                return {};
            } else if constexpr (std::is_same_v<R, bool>) {
                if (!(static_cast<C &>(o).*setter)(std::move(converted)))
                    return refused(o, key);
                return {};
            } else {
                return (static_cast<C &>(o).*setter)(std::move(converted));
            }
        };
    }

    static Status nilValue(Object &o, const QString &key);
    static Status mismatch(Object &o, const QString &key, const QVariant &value);
    static Status refused(Object &o, const QString &key);

    NameTable<Entry> m_entries;
};

// Declares a class's key table and answers it from keyTable(); define
// `const pf::KeyTable &Class::classKeyTable()` in the class's source file.
#define PF_KEY_TABLE                                                                                                   \
public:                                                                                                                \
    static const ::pf::KeyTable &classKeyTable();                                                                      \
    const ::pf::KeyTable &keyTable() const override                                                                    \
    {                                                                                                                  \
        return classKeyTable();                                                                                        \
    }

// ---- key-value observation ----

using KeyValueObservingOptions = unsigned;
inline constexpr KeyValueObservingOptions KeyValueObservingOptionNew = 1;     // change records carry the new value
inline constexpr KeyValueObservingOptions KeyValueObservingOptionOld = 2;     // … and the old one
inline constexpr KeyValueObservingOptions KeyValueObservingOptionInitial = 4; // one record at registration
inline constexpr KeyValueObservingOptions KeyValueObservingOptionPrior = 8;   // one record before each change too

enum KeyValueChange : int {
    KeyValueChangeSetting = 1,
    KeyValueChangeInsertion = 2,
    KeyValueChangeRemoval = 3,
    KeyValueChangeReplacement = 4,
};

// Changes of an unordered to-many key, announced with the objects involved.
enum KeyValueSetMutation : int {
    KeyValueUnionSetMutation = 1,     // objects added
    KeyValueMinusSetMutation = 2,     // objects removed
    KeyValueIntersectSetMutation = 3, // everything but the objects removed
    KeyValueSetSetMutation = 4,       // the set replaced by the objects
};

// Keys of a change record (also used in notification user info).
inline const QString kKeyValueChangeKindKey = QStringLiteral("kind");       // KeyValueChange as int
inline const QString kKeyValueChangeNewKey = QStringLiteral("new");         // Null for nil
inline const QString kKeyValueChangeOldKey = QStringLiteral("old");         // Null for nil
inline const QString kKeyValueChangeIndexesKey = QStringLiteral("indexes"); // pf::IndexSet
inline const QString kKeyValueChangeNotificationIsPriorKey = QStringLiteral("notificationIsPrior"); // true

struct ObservationState;

// ---- the object ----

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    virtual ~Object();

    // A short text naming the object, for logs and "%@".
    virtual QString description() const;
    // The class name without namespace decoration.
    QString className() const;

    // The object's keys; classes with keys override this (see PF_KEY_TABLE).
    static const KeyTable &classKeyTable();
    virtual const KeyTable &keyTable() const { return classKeyTable(); }

    // Key-value coding. Unknown keys are errors, never crashes.
    Result<QVariant> valueForKey(const QString &key) const;
    Status setValueForKey(const QString &key, const QVariant &value);
    // Dotted paths across objects, QVariantMaps (a missing map key is nil) and
    // lists (the key is applied to every element). A nil step ends in nil.
    Result<QVariant> valueForKeyPath(const QString &keyPath) const;
    // Writes through objects and maps; a map on the way is copied, changed and
    // written back to the key that holds it.
    Status setValueForKeyPath(const QString &keyPath, const QVariant &value);

    // Hooks for keys the table does not have; both report an error by default.
    virtual Result<QVariant> valueForUndefinedKey(const QString &key) const;
    virtual Status setValueForUndefinedKey(const QString &key, const QVariant &value);
    // Called when nil (or Null) is set for a key whose type cannot hold it.
    virtual Status setNilValueForKey(const QString &key);
    // Checks (and may replace) a value before it is set; accepts everything by default.
    virtual Status validateValueForKey(QVariant &value, const QString &key);

    // ---- key-value observation ----
    //
    // `observer` is held weakly, so it must be owned by a std::shared_ptr (not
    // yet the case inside its constructor). Records are delivered to
    // observer->observeValueForKeyPath on the thread that made the change.
    // A dotted key path follows the objects on its way and moves to new ones
    // when an intermediate key changes.
    Status addObserver(Object *observer, const QString &keyPath, KeyValueObservingOptions options = 0,
                       void *context = nullptr);
    // Removes the registration of that observer, key path and context (the
    // latest one when there are several); an unknown one is logged and ignored.
    void removeObserver(Object *observer, const QString &keyPath, void *context);
    // The same with any context.
    void removeObserver(Object *observer, const QString &keyPath);

    // The observer's side. Unhandled records are logged.
    virtual void observeValueForKeyPath(const QString &keyPath, Object *object, const QVariantMap &change,
                                        void *context);

    // Whether changes made through setValueForKey and changeValue announce
    // themselves; a class answers false for keys it announces by hand.
    virtual bool automaticallyNotifiesObserversForKey(const QString &key) const;
    // Key paths (of this object) whose changes also change `key`.
    virtual QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const;

    // Manual announcements; pairs may nest. Without observers these cost one
    // atomic load: the key (anything QAnyStringView accepts) is only looked at
    // when someone observes.
    template <class Key> void willChangeValueForKey(const Key &key)
    {
        if (m_observed.load(std::memory_order_relaxed))
            announceWill(QAnyStringView(key), KeyValueChangeSetting, nullptr, nullptr);
    }
    template <class Key> void didChangeValueForKey(const Key &key)
    {
        if (m_pendingChanges.load(std::memory_order_relaxed))
            announceDid(QAnyStringView(key));
    }
    // To-many changes of an ordered key at `indexes`.
    template <class Key> void willChange(KeyValueChange kind, const IndexSet &indexes, const Key &key)
    {
        if (m_observed.load(std::memory_order_relaxed))
            announceWill(QAnyStringView(key), kind, &indexes, nullptr);
    }
    template <class Key> void didChange(KeyValueChange, const IndexSet &, const Key &key) { didChangeValueForKey(key); }
    // To-many changes of an unordered key; `objects` as the mutation names them.
    template <class Key>
    void willChangeValueForKey(const Key &key, KeyValueSetMutation mutation, const QVariantList &objects)
    {
        if (m_observed.load(std::memory_order_relaxed))
            announceSetMutation(QAnyStringView(key), mutation, objects);
    }
    template <class Key> void didChangeValueForKey(const Key &key, KeyValueSetMutation, const QVariantList &)
    {
        didChangeValueForKey(key);
    }

    // For setters: runs `mutate` inside an automatic announcement of `key` when
    // there are observers and the class lets the key notify automatically.
    template <class Key, class F> void changeValueForKey(const Key &key, F &&mutate)
    {
        if (!m_observed.load(std::memory_order_relaxed)) {
            mutate();
            return;
        }
        using M = std::remove_reference_t<F>;
        changeObservedValue(
            QAnyStringView(key), [](void *m) { (*static_cast<M *>(m))(); },
            const_cast<void *>(static_cast<const void *>(&mutate)));
    }
    // The common setter body: `field = value`, announced.
    template <class Key, class T, class V> void changeValue(const Key &key, T &field, V &&value)
    {
        changeValueForKey(key, [&] { field = std::forward<V>(value); });
    }

    // Whether anything observes this object (directly or along a key path).
    bool hasObservers() const { return m_observed.load(std::memory_order_relaxed); }

private:
    friend struct ObservationState;
    friend class Observation;
    void announceWill(QAnyStringView key, KeyValueChange kind, const IndexSet *indexes,
                      const std::pair<KeyValueSetMutation, QVariantList> *mutation, bool automatic = false);
    void announceDid(QAnyStringView key);
    void announceSetMutation(QAnyStringView key, KeyValueSetMutation mutation, const QVariantList &objects);
    void changeObservedValue(QAnyStringView key, void (*run)(void *), void *mutate);

    ObservationState *m_observation = nullptr; // guarded by the observation lock
    std::atomic<bool> m_observed{false};       // m_observation is set
    std::atomic<int> m_pendingChanges{0};      // announced changes not yet finished
};

// Key-value coding on any value: objects, maps and lists as in Object::valueForKeyPath.
Result<QVariant> valueForKey(const QVariant &target, const QString &key);
Result<QVariant> valueForKeyPath(const QVariant &target, const QString &keyPath);

} // namespace pf
