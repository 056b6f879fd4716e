/*
 * Gives stored objects queue-bound blocks, saves, copies, observation and a dictionary form.
 * Export reads attributes through currentValue and turns dates into seconds and data into hex
 * text. Import goes the other way: both update functions hand one attribute at a time to
 * safeSetValue, which checks the fit, converts, and only then writes. Changes to the form on one
 * side need the matching change on the other. Blocks and observer registration go through the
 * object's context, and its absence is handled separately in each.
 */
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"
#include "NSData_HMAC.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <cmath>
#include <limits>

namespace NSManagedObject_CVLAudioPlayer {

namespace {

constexpr qint64 kReferenceDateSecsSinceEpoch = 978'307'200; // 2001-01-01 00:00:00 UTC

bool isLive(const pf::ManagedObject &object)
{
    return !object.isDeleted() && object.managedObjectContext();
}

QStringList attributeNames(const pf::ManagedObject &object)
{
    QStringList names;
    for (const pf::AttributeDescription &a : object.entity().attributes())
        names << a.name;
    return names;
}

// A failed read, the null marker and nil all come back as an invalid QVariant, so callers need
// only test isValid().
QVariant currentValue(const pf::ManagedObject &object, const QString &key)
{
    auto value = object.valueForKey(key);
    return value && !pf::isNull(*value) ? *value : QVariant();
}

bool isEmptyText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

// Two digits make one byte: "0A1f" passes as two bytes and "0a1" is refused for its odd length.
// The empty text passes and stands for empty data.
bool isHexText(const QString &text)
{
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

void cvlPerformBlock(pf::ManagedObject &object, Block block)
{
    auto context = object.managedObjectContext();
    if (!context || !block)
        return;
    // The queued block holds the object weakly, so it does not prolong the object's life. The
    // strong reference taken inside then keeps it alive while the block runs.
    std::weak_ptr<pf::Object> weak = object.weak_from_this();
    context->perform([weak, block = std::move(block)] {
        auto strong = std::static_pointer_cast<pf::ManagedObject>(weak.lock());
        if (strong && isLive(*strong))
            block();
    });
}

void cvlPerformBlockAndWait(pf::ManagedObject &object, const Block &block)
{
    if (object.isDeleted() || !block)
        return;
    auto context = object.managedObjectContext();
    if (!context)
        return;
    // The state is tested again on the queue, since the object may be deleted or lose its context
    // while this call waits its turn.
    context->performAndWait([&] {
        if (isLive(object))
            block();
    });
}

void cvlSaveContextAsync(const pf::ManagedObject &object)
{
    NSManagedObjectContext_Enhancements::cvlSaveContextAsync(object.managedObjectContext());
}

void cvlSaveContextSync(const pf::ManagedObject &object)
{
    NSManagedObjectContext_Enhancements::cvlSaveContextSync(object.managedObjectContext());
}

// Insertion and copying happen in one block on the context's queue, so other work on that queue
// cannot see a half-filled copy. The result is null if the insertion gives no object, and nothing
// is saved here.
pf::ManagedObjectRef createCopy(pf::ManagedObject &object)
{
    auto context = object.managedObjectContext();
    if (!context)
        return nullptr;
    pf::ManagedObjectRef copy;
    context->performAndWait([&] {
        copy = context->insertNewObjectForEntityForName(object.entity().name());
        if (copy)
            copyAttributesFromObject(*copy, object);
    });
    return copy;
}

// Nil values are passed on too, so an attribute that is nil in the source does not just keep the
// default of a newly inserted receiver.
void copyAttributesFromObject(pf::ManagedObject &receiver, const pf::ManagedObject &other)
{
    for (const pf::AttributeDescription &a : receiver.entity().attributes())
        CVLStoredValues::setValue(receiver, a.name, currentValue(other, a.name)); // same entity, same kinds
}

// Subtracts in whole milliseconds before dividing, which keeps the fraction: half a second past
// 2001-01-01 00:00:01 UTC gives 1500 ms and so 1.5. Earlier dates give negative seconds.
double secondsSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateSecsSinceEpoch * 1000) / 1000.0;
}

QDateTime dateWithSecondsSinceReferenceDate(double seconds)
{
    // Rounds to the nearest millisecond instead of cutting off: 1.0006 seconds is 1000.6 ms and
    // becomes 1001 ms.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateSecsSinceEpoch * 1000 + std::llround(seconds * 1000.0),
                                          Qt::UTC);
}

QVariantMap mutableDictionaryFromAttributes(const pf::ManagedObject &object, const QStringList &names, bool encodeNull)
{
    QVariantMap dictionary;
    for (const QString &name : names) {
        const pf::AttributeDescription *a = object.entity().attribute(name);
        if (!a || a->transient)
            continue;
        QVariant value = currentValue(object, name);
        // Each case turns its empty form into an invalid value, so the one test after the switch
        // decides between leaving the key out and writing the null marker.
        switch (value.typeId()) {
        case QMetaType::QString:
            if (value.toString().isEmpty())
                value = QVariant();
            break;
        case QMetaType::QDateTime:
            value = value.toDateTime().isValid() ? QVariant(secondsSinceReferenceDate(value.toDateTime())) : QVariant();
            break;
        case QMetaType::QByteArray: {
            // Empty data has an empty text, which counts as absent like any other.
            const QString hex = NSData_HMAC::hexadecimalString(value.toByteArray());
            value = hex.isEmpty() ? QVariant() : QVariant(hex);
            break;
        }
        default:
            break;
        }
        if (value.isValid())
            dictionary.insert(name, value);
        else if (encodeNull)
            dictionary.insert(name, pf::nullVariant());
    }
    return dictionary;
}

QVariantMap attributesAsMutableDictionary(const pf::ManagedObject &object, bool encodeNull)
{
    return mutableDictionaryFromAttributes(object, attributeNames(object), encodeNull);
}

// Text such as "inf" or "nan" does parse, so the result may be non-finite and callers must check
// for that themselves.
std::optional<double> numberFromOutside(const QVariant &value)
{
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        number = value.toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    return ok ? std::optional<double>(number) : std::nullopt;
}

bool valueFitsAttributeType(const QVariant &value, pf::AttributeType type)
{
    // Nil fits every type, because it stands for clearing the attribute or going back to its
    // default.
    if (!value.isValid() || pf::isNilOrNull(value))
        return true;
    if (type == pf::AttributeType::Date && value.typeId() == QMetaType::QDateTime)
        return true;
    const std::optional<double> number = numberFromOutside(value);
    // Text such as "abc" passes for an integer attribute here and is left to coerce() in
    // safeSetValue. For a date it is refused at once, since only a number of seconds or a
    // QDateTime can become one.
    if (!number)
        return type != pf::AttributeType::Date; // the attribute's own conversion decides
    const auto within = [&](double low, double high) {
        return std::isfinite(*number) && *number >= low && *number <= high;
    };
    switch (type) {
    case pf::AttributeType::Integer16:
        // The limits apply before any rounding: 32767 fits, while 40000 and 32767.5 are refused.
        return within(-32768.0, 32767.0);
    case pf::AttributeType::Integer32:
        return within(-2147483648.0, 2147483647.0);
    // The inclusive helper cannot serve here: as a double, the largest 64-bit integer rounds up to
    // 2^63, so an inclusive test would let that through.
    case pf::AttributeType::Integer64:
        // 2^63 itself is out: the largest integer is one below it.
        return std::isfinite(*number) && *number >= -9223372036854775808.0 && *number < 9223372036854775808.0;
    case pf::AttributeType::Float:
        return within(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    case pf::AttributeType::Double:
    case pf::AttributeType::Decimal:
        return std::isfinite(*number);
    case pf::AttributeType::Date:
        return within(kEarliestDateSeconds, kLatestDateSeconds);
    case pf::AttributeType::Boolean:
    case pf::AttributeType::String:
    case pf::AttributeType::Binary:
        return true;
    }
    return true;
}

// The order of steps matters: the raw value is checked for fit, then converted to the attribute's
// type, then compared with the current value, and the skip options judge what would really be
// stored.
bool safeSetValue(pf::ManagedObject &object, const QVariant &value, const QString &key, quint64 options)
{
    const pf::AttributeDescription *a = object.entity().attribute(key);
    if (!a)
        return false; // not an attribute: nothing a dictionary may set
    if (!valueFitsAttributeType(value, a->type))
        return false;
    QVariant newValue = pf::isNull(value) ? QVariant() : value;
    const QVariant current = currentValue(object, key);
    // Nil onto nil ends here, so the model default is not brought in for an attribute that is
    // already nil.
    if (!current.isValid() && !newValue.isValid())
        return false;
    if (a->transient)
        return false;
    if (newValue.isValid() && a->type == pf::AttributeType::Date && newValue.typeId() != QMetaType::QDateTime) {
        bool isNumber = false;
        const double seconds = newValue.toDouble(&isNumber);
        if (!isNumber)
            return false;
        newValue = dateWithSecondsSinceReferenceDate(seconds);
    }
    if (newValue.isValid() && a->type == pf::AttributeType::Binary && newValue.typeId() == QMetaType::QString) {
        // The dictionary form writes data as hex text; reading it back must
        // give the same bytes, not the text's.
        if (!isHexText(newValue.toString()))
            return false;
        newValue = NSData_HMAC::dataFromHexidecimalString(newValue.toString());
    }
    if (!newValue.isValid()) {
        newValue = a->defaultValue;
    } else {
        // Coercing comes before the comparison so that like is compared with like: the text "5"
        // for an integer attribute holding 5 becomes 5, equals it, and causes no write.
        if (!a->coerce(newValue))
            return false;
        if (current == newValue)
            return false;
    }
    // Tested after the default was filled in: with this option, nil for an attribute whose default
    // is 0 still stores 0, and only one without a default is skipped.
    if ((options & kUpdateOptionSkipNil) && !newValue.isValid())
        return false;
    if ((options & kUpdateOptionSkipEmptyText) && isEmptyText(newValue))
        return false;
    return object.setValueForKey(key, newValue).ok();
}

bool updateAttributes(pf::ManagedObject &object, const QStringList &names, const QVariant &dictionary, quint64 options)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dictionary.toMap();
    bool changed = false;
    // A key present with the null marker is applied as nil whatever the options, while a missing
    // key is applied only with kUpdateOptionApplyAbsentKeys. The |= evaluates its right side each
    // time, so a first change does not keep later names from being set, as || would.
    for (const QString &name : names) {
        const auto found = map.constFind(name);
        if (found != map.constEnd())
            changed |= safeSetValue(object, *found, name, options);
        else if (options & kUpdateOptionApplyAbsentKeys)
            changed |= safeSetValue(object, QVariant(), name, options);
    }
    return changed;
}

bool updateAttributesFromDictionary(pf::ManagedObject &object, const QVariant &dictionary, quint64 options)
{
    // The entity's own list, not a copy of its names for every object.
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dictionary.toMap();
    bool changed = false;
    // Driven by the entity's attributes, so dictionary keys that name no attribute are ignored.
    for (const pf::AttributeDescription &a : object.entity().attributes()) {
        const auto found = map.constFind(a.name);
        if (found != map.constEnd())
            changed |= safeSetValue(object, *found, a.name, options);
        else if (options & kUpdateOptionApplyAbsentKeys)
            changed |= safeSetValue(object, QVariant(), a.name, options);
    }
    return changed;
}

pf::ObjectRef cvlKeyPathNSMangedObject(pf::ManagedObject &object, const QString &)
{
    return object.shared_from_this();
}

pf::Status cvlAddObserver(pf::ManagedObject &object, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context)
{
    auto storeContext = object.managedObjectContext();
    // Without a context there is no queue to read values on, so the observer is registered
    // directly and the initial notification is left out.
    if (!storeContext)
        return object.addObserver(observer, keyPath, options & ~pf::KeyValueObservingOptionInitial, context);
    pf::Status result;
    storeContext->performAndWait([&] {
        // A copy of the options, because only on the queue can it be settled whether the object is
        // deleted and the initial value must be dropped.
        pf::KeyValueObservingOptions effective = options;
        if (object.isDeleted())
            effective &= ~pf::KeyValueObservingOptionInitial;
        else if (object.isFault())
            (void)object.valueForKeyPath(keyPath); // read only to fill the fault
        result = object.addObserver(observer, keyPath, effective, context);
    });
    return result;
}

void cvlRemoveObserver(pf::ManagedObject &object, pf::Object *observer, const QString &keyPath, void *)
{
    object.removeObserver(observer, keyPath);
}

pf::Status cvlAddObserverForAllAttributes(pf::ManagedObject &object, pf::Object *observer,
                                          pf::KeyValueObservingOptions options, void *context)
{
    pf::Status first;
    // Carries on after a refusal and keeps only the first error. The other attributes stay
    // registered, so a caller that gets an error still has observers to remove.
    for (const QString &name : attributeNames(object))
        if (pf::Status s = cvlAddObserver(object, observer, name, options, context); !s && first)
            first = std::move(s);
    return first;
}

void cvlRemoveObserverForAllAttributes(pf::ManagedObject &object, pf::Object *observer, void *context)
{
    for (const QString &name : attributeNames(object))
        cvlRemoveObserver(object, observer, name, context);
}

} // namespace NSManagedObject_CVLAudioPlayer
