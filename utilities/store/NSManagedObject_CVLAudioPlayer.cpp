/*
 * Stores a time clamped between bounds and then pushes the times that depend on it.
 * updateTimeProperty settles the new value first, remembers the old one, writes, and hands both to
 * rangeCheckTimeObject for each dependent. That function either adjusts a number attribute or
 * calls itself for the members of a to-many relationship. Dependents are written with
 * setValueForKey, so a setter that calls updateTimeProperty again can set off a further round.
 */
#include "NSManagedObject_CVLAudioPlayer.h"

#include "Log.h"

#include <cmath>
#include <optional>

namespace NSManagedObject_CVLAudioPlayer {

namespace {

bool isNumberAttribute(const pf::AttributeDescription &attribute)
{
    switch (attribute.type) {
    case pf::AttributeType::Integer16:
    case pf::AttributeType::Integer32:
    case pf::AttributeType::Integer64:
    case pf::AttributeType::Decimal:
    case pf::AttributeType::Double:
    case pf::AttributeType::Float:
        return true;
    default:
        return false;
    }
}

// The bound's current value; none when the object or its value is missing.
std::optional<double> boundValue(const pf::ObjectRef &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const QVariant value = object->valueForKey(key).valueOr(QVariant());
    if (pf::isNilOrNull(value))
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

// Nil counts as zero here, unlike in boundValue, where a missing value must stay distinct from a
// bound at zero.
double numberValue(const QVariant &value)
{
    return pf::isNilOrNull(value) ? 0.0 : value.toDouble();
}

} // namespace

double updateTimeProperty(pf::ManagedObject &receiver, const QString &key, const QVariant &value,
                          const CVLTimeBounds &minimumProperties, const CVLTimeBounds &maximumProperties,
                          const CVLTimeRangeChecks &rangeCheckMinimum, const CVLTimeRangeChecks &rangeCheckMaximum,
                          double nilReplacement)
{
    double newValue = pf::isNilOrNull(value) ? nilReplacement : value.toDouble();
    // A time that is no number ("inf" from a file) is refused, not clamped.
    if (!std::isfinite(newValue))
        return numberValue(receiver.valueForKey(key).valueOr(QVariant()));

    // A song whose end is not known yet has no end bound: an absent bound
    // limits nothing rather than pinning every time to zero.
    std::optional<double> lower;
    // The largest minimum wins: with bounds 2 and 5, lower becomes 5 and a new value of 3 is
    // raised to 5.
    for (auto it = minimumProperties.cbegin(); it != minimumProperties.cend(); ++it)
        if (const auto bound = boundValue(it.value(), it.key()); bound && (!lower || *bound > *lower))
            lower = bound;
    if (lower && newValue < *lower)
        newValue = *lower;

    std::optional<double> upper;
    for (auto it = maximumProperties.cbegin(); it != maximumProperties.cend(); ++it)
        if (const auto bound = boundValue(it.value(), it.key()); bound && (!upper || *bound < *upper))
            upper = bound;
    // Applied last, so the maximum wins when the bounds cross: with lower 10 and upper 8, a value
    // of 9 is raised to 10 and then lowered to 8.
    if (upper && newValue > *upper)
        newValue = *upper;

    // Must be read before the write, because dependents that should follow are recognised by
    // having sat on this value.
    const double oldValue = numberValue(receiver.valueForKey(key).valueOr(QVariant()));

    receiver.willChangeValueForKey(key);
    const pf::Status written = receiver.entity().attributeIndex(key) >= 0
                                   ? receiver.setPrimitiveValueForKey(key, newValue)
                                   : receiver.setValueForKey(key, newValue);
    if (!written)
        PF_LOG(QStringLiteral("Cannot set %1: %2").arg(key, written.error().description()));
    // The dependents move before didChangeValueForKey, so the announced change spans the whole
    // adjustment and not just the one write.
    for (auto it = rangeCheckMinimum.cbegin(); it != rangeCheckMinimum.cend(); ++it)
        rangeCheckTimeObject(receiver, it.key(), oldValue, newValue, it.value(), true);
    for (auto it = rangeCheckMaximum.cbegin(); it != rangeCheckMaximum.cend(); ++it)
        rangeCheckTimeObject(receiver, it.key(), oldValue, newValue, it.value(), false);
    receiver.didChangeValueForKey(key);
    return newValue;
}

void rangeCheckTimeObject(pf::ManagedObject &object, const QString &key, double oldValue, double newValue, bool match,
                          bool minimum)
{
    if (const pf::RelationshipDescription *relationship = object.entity().relationship(key)) {
        if (!relationship->toMany)
            return;
        // Hold the members: moving one may reorder or edit the relationship.
        const QList<pf::ManagedObjectRef> members = object.objectsForKey(key);
        for (const pf::ManagedObjectRef &member : members)
            if (member)
                rangeCheckTimeObject(*member, QStringLiteral("time"), oldValue, newValue, match, minimum);
        return;
    }

    const pf::AttributeDescription *attribute = object.entity().attribute(key);
    if (!attribute || !isNumberAttribute(*attribute))
        return;

    // A dependent without a value is checked as if it were 0.
    const double current = numberValue(object.valueForKey(key).valueOr(QVariant()));
    double result = current;
    // Matching moves a dependent both ways, the other two tests only one way. For a minimum check
    // from 10 to 7, a dependent at 10 follows to 7 if it matches and otherwise stays. From 10 to
    // 12, a dependent at 10 goes to 12 either way, while one at 15 stays. For a maximum check with
    // new value 8, a dependent at 10 is lowered to 8.
    if (match && std::fabs(current - oldValue) <= kCVLTimeTolerance)
        result = newValue;
    else if (minimum && newValue - current > kCVLTimeTolerance)
        result = newValue;
    else if (!minimum && current - newValue > kCVLTimeTolerance)
        result = newValue;

    // An unchanged dependent is not written, so its setter does not run and the chain of
    // adjustments can come to rest.
    if (result != current)
        (void)object.setValueForKey(key, result); // a number attribute, checked above: it takes any number
}

} // namespace NSManagedObject_CVLAudioPlayer
