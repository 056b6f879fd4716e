#pragma once
// Helpers every stored object has: work on its context's queue, the guarded
// save of its context, copies, observation that fills faults on the right
// queue, and the generic dictionary form of its attributes, on which the
// entity classes build their own dictionaries.
#include "ManagedObject.h"
#include "NSObject_CVLObserving.h"

#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace NSManagedObject_CVLAudioPlayer {

using Block = std::function<void()>;

// Dictionary import options (a bit set).
enum : quint64 {
    // Also apply attributes whose key is absent (as nil: back to the model default).
    kUpdateOptionApplyAbsentKeys = 1,
    // Never store nil (also when it comes from the model default).
    kUpdateOptionSkipNil = 2,
    // Never store the empty text.
    kUpdateOptionSkipEmptyText = 4,
};

// Runs the block on the object's context queue, later or now and waiting;
// only when, at that moment, the object still has a context and is not deleted.
void cvlPerformBlock(pf::ManagedObject &object, Block block);
void cvlPerformBlockAndWait(pf::ManagedObject &object, const Block &block);
void cvlSaveContextAsync(const pf::ManagedObject &object);
void cvlSaveContextSync(const pf::ManagedObject &object);

// A new object of the same entity in the same context with every attribute
// value (transient ones too, no relationships); none without a context.
pf::ManagedObjectRef createCopy(pf::ManagedObject &object);
// Every attribute of the receiver's entity from the other object (same entity).
void copyAttributesFromObject(pf::ManagedObject &receiver, const pf::ManagedObject &other);

// Dates as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateWithSecondsSinceReferenceDate(double seconds);

// The generic dictionary form: texts as they are (the empty text counts as
// absent), dates as seconds since 2001, data as lower-case hex text, numbers
// unchanged; absent values left out, or the null marker with encodeNull.
// Transient attributes and names the entity does not have are skipped.
QVariantMap mutableDictionaryFromAttributes(const pf::ManagedObject &object, const QStringList &names,
                                            bool encodeNull = false);
QVariantMap attributesAsMutableDictionary(const pf::ManagedObject &object, bool encodeNull = false);

// The number a value from outside stands for: a number, or a text that
// spells one; none for anything else.
[[nodiscard]] std::optional<double> numberFromOutside(const QVariant &value);
// Dates between the years 1 and 9999, in seconds since 2001.
inline constexpr double kEarliestDateSeconds = -63'113'904'000.0;
inline constexpr double kLatestDateSeconds = 252'423'993'600.0;
// Whether a value from outside can be stored in an attribute of this type
// as it is: a number must be finite and fit the type (a double cast to an
// integer beyond its range, or to a float beyond its largest, is no number
// at all), and a date in seconds must lie in the years 1 to 9999.
[[nodiscard]] bool valueFitsAttributeType(const QVariant &value, pf::AttributeType type);

// Sets one attribute from a dictionary value; answers whether it changed.
// The null marker is nil; nil sets the model default; a date attribute takes
// seconds since 2001 and a data attribute its hex text (other text is refused).
// A value that does not fit the attribute (above) is refused.
bool safeSetValue(pf::ManagedObject &object, const QVariant &value, const QString &key, quint64 options = 0);
// Applies the dictionary's values for the names (all the entity's attributes
// without names); answers whether any attribute changed. Anything but a map
// changes nothing.
bool updateAttributes(pf::ManagedObject &object, const QStringList &names, const QVariant &dictionary, quint64 options);
bool updateAttributesFromDictionary(pf::ManagedObject &object, const QVariant &dictionary, quint64 options);

// Observation of a stored object: registered on its context's queue, with no
// initial value for a deleted object and a filled fault otherwise.
pf::ObjectRef cvlKeyPathNSMangedObject(pf::ManagedObject &object, const QString &keyPath);
pf::Status cvlAddObserver(pf::ManagedObject &object, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context);
void cvlRemoveObserver(pf::ManagedObject &object, pf::Object *observer, const QString &keyPath, void *context);
// Registers every attribute it can; answers the first refusal.
pf::Status cvlAddObserverForAllAttributes(pf::ManagedObject &object, pf::Object *observer,
                                          pf::KeyValueObservingOptions options, void *context);
void cvlRemoveObserverForAllAttributes(pf::ManagedObject &object, pf::Object *observer, void *context);

} // namespace NSManagedObject_CVLAudioPlayer
