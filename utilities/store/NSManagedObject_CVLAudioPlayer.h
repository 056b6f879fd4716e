#pragma once
// Writing times that depend on each other (a song's playback range and loop,
// its marks' times and loop ends). A time is stored clamped between bound
// properties of other objects; afterwards every dependent time that now lies
// on the wrong side of it, or that sat on the old value and should follow it,
// is moved through its own setter so that its owner's rules run in turn.
#include "ManagedObject.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace NSManagedObject_CVLAudioPlayer {

// Two times closer than this count as the same.
inline constexpr double kCVLTimeTolerance = 0.0001;

// Bounds: a property key and the object that holds it; the bound is that
// object's current value of the key. A bound without a value limits nothing.
using CVLTimeBounds = QMap<QString, pf::ObjectRef>;
// Dependents: a key of the receiver and its match flag (true: a dependent that
// equals the old value moves along with the property). The key names a number
// attribute or a to-many relationship of marks, whose `time`s are then the
// dependents.
using CVLTimeRangeChecks = QMap<QString, bool>;

// Stores `value` (nil or Null: `nilReplacement`) under `key` of `receiver`,
// raised to the largest minimum bound and then lowered to the smallest maximum
// bound, and moves the dependents: those of `rangeCheckMinimum` must not lie
// before the new value, those of `rangeCheckMaximum` not after it. The change
// of `key` is announced around the whole update. Returns the value stored.
double updateTimeProperty(pf::ManagedObject &receiver, const QString &key, const QVariant &value,
                          const CVLTimeBounds &minimumProperties, const CVLTimeBounds &maximumProperties,
                          const CVLTimeRangeChecks &rangeCheckMinimum, const CVLTimeRangeChecks &rangeCheckMaximum,
                          double nilReplacement);

// Adjusts one dependent `key` of `object` after its property moved from
// `oldValue` to `newValue` (`minimum`: the dependent must not lie before the
// new value, else not after it). A to-many relationship checks the `time` of
// each object in it; other keys that are not number attributes are ignored.
void rangeCheckTimeObject(pf::ManagedObject &object, const QString &key, double oldValue, double newValue, bool match,
                          bool minimum);

} // namespace NSManagedObject_CVLAudioPlayer
