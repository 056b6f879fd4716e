/*
 * Keeps a song's linked values consistent when one of them is written: playback times and loop
 * positions, the loop delay switch and its type, and the loop trainer's steps. The time setters
 * share one routine that clamps a value, stores it and passes dependent times to their own
 * setters, so a change runs from duration to start and end, then to the loop positions, which also
 * update their audio marks. Trainer setters store the input first, then recompute derived numbers
 * from what is stored. Key-value writes reach the same setters through a rule table. The
 * end-action texts and images are built separately from fixed rows.
 */
#include "CVLMediaItemLocalData_Loop.h"

#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"

#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData_Values.h"
#include "Log.h"

#include <QPainter>

#include <cmath>
#include <limits>

using Keys = CVLMediaItemLocalData::Keys;

namespace CVLMediaItemLocalData_Loop {

using namespace CVLMediaItemLocalData_Values;

namespace {

// Both keys belong to an audio mark, not to the song. A single mark that stands for a whole loop
// keeps position A under the first and position B under the second.
const QString kTime = QStringLiteral("time");
const QString kLoopTime = QStringLiteral("loopTime");

// Two times closer than this are the same time.
constexpr double kTolerance = 0.0001;

// One limit for a clamp, read from the song itself or from a neighbouring audio mark. A null
// object is skipped.
struct Bound {
    const pf::ManagedObject *object;
    QString key;
};

// A time to re-check after another one has changed. With match set, a value that sat on the old
// time follows it in either direction; without it, the value moves only when the new time has
// passed it.
struct Dependent {
    QString key;
    bool match;
};

// Declared early because the calls form a loop: a setter runs the range check, which comes back
// here to reach the next setter. The recursion ends at the two loop positions, which have no
// dependents.
void setSongTime(Song &song, const QString &key, double value);

// Moves one dependent time when it would lie on the wrong side of the new value
// or, with `match`, when it sat on the old value.
void rangeCheck(Song &song, const Dependent &dependent, double oldValue, double newValue, bool minimum)
{
    // Example with minimum set, where the old time is 10 and the new one 5: a matching dependent
    // at 10 becomes 5, while a non-matching one stays at 10. If the new time is 15, both become
    // 15.
    auto adjust = [&](double current) {
        if (dependent.match && std::abs(current - oldValue) <= kTolerance)
            return newValue;
        if (minimum)
            return current < newValue - kTolerance ? newValue : current;
        return current > newValue + kTolerance ? newValue : current;
    };
    // This key names a set of mark objects rather than a number on the song, so each mark's time
    // is adjusted on its own and written directly.
    if (dependent.key == Keys::audioMark) {
        for (const pf::ManagedObjectRef &mark : song.objectsForKey(Keys::audioMark)) {
            const double current = doubleValue(*mark, kTime);
            const double result = adjust(current);
            // Exact comparison works here because adjust returns the current value itself when
            // nothing has to move, so untouched marks are not written.
            if (result != current)
                CVLStoredValues::setValue(*mark, kTime, result);
        }
        return;
    }
    const double current = doubleValue(song, dependent.key);
    const double result = adjust(current);
    // Goes through the key's full setter rather than a plain store, so the dependent is clamped in
    // turn and its own dependents and audio mark follow.
    if (result != current)
        setSongTime(song, dependent.key, result);
}

// Stores `value` (or the nil replacement) clamped between the bounds, then moves
// the dependents. A bound that holds no value imposes no limit: a song whose end
// is not known yet must not force every time to 0.
double updateTimeProperty(Song &song, const QString &key, const QVariant &value, const QList<Bound> &minimum,
                          const QList<Bound> &maximum, const QList<Dependent> &minimumChecks,
                          const QList<Dependent> &maximumChecks, const QVariant &nilReplacement)
{
    const QVariant given = value.isValid() && !pf::isNilOrNull(value) ? value : nilReplacement;
    const bool hasNewValue = given.isValid() && !pf::isNilOrNull(given);
    // Text that is not a number converts to 0 and is then clamped like any other time.
    double v = hasNewValue ? given.toDouble() : 0.0;
    // A time that is no number ("inf" from a file) is refused, not clamped.
    if (!std::isfinite(v))
        return doubleValue(song, key);
    // Records whether at least one limit really holds a value. With nothing given but a limit
    // present, v stays 0 and is clamped: clearing loop position A on a song that starts at 5
    // stores 5.
    bool bounded = false;
    double lower = -std::numeric_limits<double>::infinity();
    for (const Bound &b : minimum)
        if (b.object && hasValue(*b.object, b.key)) {
            lower = std::max(lower, doubleValue(*b.object, b.key));
            bounded = true;
        }
    double upper = std::numeric_limits<double>::infinity();
    for (const Bound &b : maximum)
        if (b.object && hasValue(*b.object, b.key)) {
            upper = std::min(upper, doubleValue(*b.object, b.key));
            bounded = true;
        }
    if (!hasNewValue && !bounded) {
        // Nothing given and nothing to clamp to: the value is removed.
        storeAnnounced(song, key, QVariant());
        return 0.0;
    }
    // The lower limit is applied first, so the upper one wins if the two cross: with lower 10 and
    // upper 5, a value of 7 becomes 10 and then 5.
    if (v < lower)
        v = lower;
    if (v > upper)
        v = upper;
    // Must be read before the store below, since matching dependents are recognised by their
    // distance from the old value.
    const double old = doubleValue(song, key);
    song.willChangeValueForKey(key);
    (void)song.setPrimitiveValueForKey(key, v); // one of the song's own number keys: never refused
    // Runs after the store because the dependents' setters read this key as their own limit. If
    // the start moves from 10 to 5 and loop position A sat at 10, A can only follow to 5 once the
    // start already reads 5.
    for (const Dependent &d : minimumChecks)
        rangeCheck(song, d, old, v, true);
    for (const Dependent &d : maximumChecks)
        rangeCheck(song, d, old, v, false);
    // Announced last, so an observer told of this change finds the dependent times already moved.
    song.didChangeValueForKey(key);
    return v;
}

// Picks the setter that carries the rules for the key. A key outside these five is ignored.
void setSongTime(Song &song, const QString &key, double value)
{
    if (key == Keys::playbackStartTime)
        setPlaybackStartTime(song, value);
    else if (key == Keys::playbackEndTime)
        setPlaybackEndTime(song, value);
    else if (key == Keys::playbackDuration)
        setPlaybackDuration(song, value);
    else if (key == Keys::loopPositionA)
        setLoopPositionA(song, value);
    else if (key == Keys::loopPositionB)
        setLoopPositionB(song, value);
}

pf::ManagedObjectRef loopAMark(const Song &song)
{
    return relatedObject(song, Keys::loopAAudioMark);
}

pf::ManagedObjectRef loopBMark(const Song &song)
{
    return relatedObject(song, Keys::loopBAudioMark);
}

// True for a mark that holds both ends of a loop by itself, which decides where position B is
// stored.
bool isLoopMark(const pf::ManagedObject &mark)
{
    return integerValue(mark, QStringLiteral("audioMarkType")) == 1;
}

} // namespace

// ---- range-checked times ----

void setPlaybackStartTime(Song &song, const QVariant &value)
{
    // A missing value is stored as 0 instead of being removed. The start cannot pass the end;
    // later starts push audio marks forward, and loop position A also follows when it sat exactly
    // on the old start.
    updateTimeProperty(song, Keys::playbackStartTime, value, {}, {{&song, Keys::playbackEndTime}},
                       {{Keys::audioMark, false}, {Keys::loopPositionA, true}}, {}, 0.0);
}

// The end is kept between the start and the duration. Pulling it in drags back marks and loop
// positions beyond it, and a loop position B that sat on the old end also follows when the end
// moves out.
void setPlaybackEndTime(Song &song, const QVariant &value)
{
    updateTimeProperty(song, Keys::playbackEndTime, value, {{&song, Keys::playbackStartTime}},
                       {{&song, Keys::playbackDuration}}, {},
                       {{Keys::audioMark, false}, {Keys::loopPositionA, false}, {Keys::loopPositionB, true}}, {});
}

// The duration has no limits of its own, so an empty value removes it and leaves the other times
// alone. An end that sat on the old duration follows it: going from 180 to 200 moves an end of 180
// to 200, and a loop position B of 180 with it.
void setPlaybackDuration(Song &song, const QVariant &value)
{
    updateTimeProperty(song, Keys::playbackDuration, value, {}, {}, {},
                       {{Keys::playbackStartTime, false}, {Keys::playbackEndTime, true}}, {});
}

// Position A may not go before the playback start or the preceding audio mark, nor past position
// B. Its own mark is then given the same time.
void setLoopPositionA(Song &song, const QVariant &value)
{
    const pf::ManagedObjectRef markA = loopAMark(song);
    const pf::ManagedObjectRef previous = markA ? relatedObject(*markA, QStringLiteral("previousAudioMark")) : nullptr;
    QList<Bound> minimum{{&song, Keys::playbackStartTime}};
    if (previous)
        minimum.append({previous.get(), kTime});
    updateTimeProperty(song, Keys::loopPositionA, value, minimum, {{&song, Keys::loopPositionB}}, {}, {}, {});
    if (markA && hasValue(song, Keys::loopPositionA)) {
        // Read back rather than taken from the argument, because clamping may have changed it.
        const double stored = doubleValue(song, Keys::loopPositionA);
        // A mark without a time is written even when the number read for it happens to equal the
        // stored one, so that it ends up holding a real value.
        if (doubleValue(*markA, kTime) != stored || !hasValue(*markA, kTime))
            CVLStoredValues::setValue(*markA, kTime, stored);
    }
}

// Position B may not go before A, nor past the playback end or the next audio mark. Its mark is
// then updated to match.
void setLoopPositionB(Song &song, const QVariant &value)
{
    const pf::ManagedObjectRef markA = loopAMark(song);
    const pf::ManagedObjectRef markB = loopBMark(song);
    // When one mark serves both ends, the following mark does not limit B, and B is written to the
    // mark's loop time. Writing it to the plain time would overwrite position A.
    const bool oneLoopMark = markB && markB == markA && isLoopMark(*markB);
    QList<Bound> maximum{{&song, Keys::playbackEndTime}};
    if (markB && !oneLoopMark)
        if (pf::ManagedObjectRef next = relatedObject(*markB, QStringLiteral("nextAudioMark")))
            maximum.append({next.get(), kTime});
    updateTimeProperty(song, Keys::loopPositionB, value, {{&song, Keys::loopPositionA}}, maximum, {}, {}, {});
    if (markB && hasValue(song, Keys::loopPositionB)) {
        const double stored = doubleValue(song, Keys::loopPositionB);
        const QString &key = oneLoopMark ? kLoopTime : kTime;
        if (doubleValue(*markB, key) != stored || !hasValue(*markB, key))
            CVLStoredValues::setValue(*markB, key, stored);
    }
}

double loopPositionATimeInterval(const Song &song)
{
    return doubleValue(song, Keys::loopPositionA);
}

void setLoopPositionATimeInterval(Song &song, double value)
{
    setLoopPositionA(song, value);
}

double loopPositionBTimeInterval(const Song &song)
{
    return doubleValue(song, Keys::loopPositionB);
}

void setLoopPositionBTimeInterval(Song &song, double value)
{
    setLoopPositionB(song, value);
}

// Sets both ends in an order that keeps each step inside the other end's limit. Moving 10–20 to
// 30–40 must set B first, or A would be clamped to 20; moving 30–40 to 10–20 must set A first, or
// B would be clamped to 30.
void setLoopA(Song &song, double a, double b)
{
    const double oldA = loopPositionATimeInterval(song);
    const double oldB = loopPositionBTimeInterval(song);
    if (a > oldA) {
        if (b != oldB)
            setLoopPositionBTimeInterval(song, b);
        setLoopPositionATimeInterval(song, a);
    } else {
        if (a != oldA)
            setLoopPositionATimeInterval(song, a);
        if (b != oldB)
            setLoopPositionBTimeInterval(song, b);
    }
}

// ---- loop switch, type, delay ----

bool loopEnabledAsBool(const Song &song)
{
    return boolValue(song, Keys::loopEnabled);
}

void setLoopEnabledAsBool(Song &song, bool enabled)
{
    storeAnnounced(song, Keys::loopEnabled, enabled);
}

unsigned loopTypeAsEnum(const Song &song)
{
    return unsigned(integerValue(song, Keys::loopType));
}

void setLoopTypeAsEnum(Song &song, unsigned type)
{
    storeAnnounced(song, Keys::loopType, qint64(type));
}

// Stores the switch and brings the delay type into line with it. The type is stored directly, not
// through its setter, so the two setters do not call each other.
void setLoopDelayEnabled(Song &song, const QVariant &enabled)
{
    const QString key = Keys::loopDelayEnabled;
    const QString typeKey = Keys::loopDelayType;
    song.willChangeValueForKey(key);
    // The song's own flag key takes a flag or nothing: never refused.
    CVLStoredValues::setPrimitive(song, key, pf::isNilOrNull(enabled) ? QVariant() : QVariant(enabled.toBool()));
    const bool on = enabled.toBool();
    const qint64 mode = integerValue(song, typeKey);
    qint64 newMode = mode;
    // Switching on keeps type 1 or 2 and turns 0 into 1; switching off turns all three into 0.
    // Type 2 is therefore not remembered: off and on again gives 1. Other types are left as they
    // are.
    if (mode == 1 || mode == 2)
        newMode = on ? mode : 0;
    else if (mode == 0)
        newMode = on ? 1 : 0;
    // A song without a type gets one written even when the result is 0, so the key holds a value
    // afterwards.
    if (newMode != mode || !hasValue(song, typeKey))
        storeAnnounced(song, typeKey, newMode);
    song.didChangeValueForKey(key);
}

// The counterpart of the switch setter: any type other than 0 turns the switch on, while 0 or an
// empty value turns it off.
void setLoopDelayType(Song &song, const QVariant &type)
{
    const QString key = Keys::loopDelayType;
    const QString switchKey = Keys::loopDelayEnabled;
    song.willChangeValueForKey(key);
    // The song's own number key takes a number or nothing: never refused.
    CVLStoredValues::setPrimitive(song, key, pf::isNilOrNull(type) ? QVariant() : QVariant(type.toLongLong()));
    const bool shouldBeOn = type.toULongLong() != 0;
    if (boolValue(song, switchKey) != shouldBeOn || !hasValue(song, switchKey))
        storeAnnounced(song, switchKey, shouldBeOn);
    song.didChangeValueForKey(key);
}

unsigned loopDelayTypeAsEnum(const Song &song)
{
    return unsigned(integerValue(song, Keys::loopDelayType));
}

void setLoopDelayTypeAsEnum(Song &song, unsigned type)
{
    setLoopDelayType(song, qint64(type));
}

// ---- loop trainer ----

namespace {

// The change per step. The last step lands on the end value, so the steps are
// (steps - 1) apart; with fewer than two steps there is no step to make.
float increment(const QVariant &start, const QVariant &end, const QVariant &numLoops)
{
    const qint64 steps = numLoops.toLongLong();
    if (steps < 2)
        return 0.0f;
    const float difference = end.toFloat() - start.toFloat();
    return float(double(difference) / double(steps - 1));
}

// A missing input counts as 0 when derived values are computed. A missing loop count thus gives an
// increment of 0 and 0 repetitions, whatever defaults the typed getters report.
QVariant stored(const Song &song, const QString &key)
{
    return hasValue(song, key) ? song.primitiveValueForKey(key) : QVariant(0);
}

void recomputeTempoIncrement(Song &song)
{
    calculateTrainerTempoIncrementWithStartTempo(song, stored(song, Keys::loopTrainerStartTempo),
                                                 stored(song, Keys::loopTrainerEndTempo),
                                                 stored(song, Keys::loopTrainerNumLoops));
}

void recomputePitchIncrement(Song &song)
{
    calculateTrainerPitchIncrementWithStartPitch(song, stored(song, Keys::loopTrainerStartPitch),
                                                 stored(song, Keys::loopTrainerEndPitch),
                                                 stored(song, Keys::loopTrainerNumLoops));
}

void recomputeRepetitions(Song &song)
{
    calculateTrainerRepetitionsWithNumLoops(song, stored(song, Keys::loopTrainerNumLoops),
                                            stored(song, Keys::loopTrainerRepeatStepAsNumber));
}

// A derived value stored without announcement, and only when it differs, so
// that loading an unchanged song leaves it unchanged.
void storeDerived(Song &song, const QString &key, const QVariant &value)
{
    const QVariant current = song.primitiveValueForKey(key);
    if (!current.isValid() || current != value)
        (void)song.setPrimitiveValueForKey(key, value); // derived from the song's own values, of their kind
}

// Common path for trainer inputs. The recompute step reads the song's stored values, so it has to
// come after the store; it also runs when the store was refused, using whatever the song then
// holds.
template <class Recompute>
void setTrainerValue(Song &song, const QString &key, const QVariant &value, Recompute recompute)
{
    song.willChangeValueForKey(key);
    if (const pf::Status s = song.setPrimitiveValueForKey(key, pf::isNilOrNull(value) ? QVariant() : value); !s)
        PF_LOG(QStringLiteral("Cannot set %1: %2").arg(key, s.error().description()));
    // Done before the change is closed, so observers of the input key see derived values that
    // already fit it.
    recompute();
    song.didChangeValueForKey(key);
}

} // namespace

void calculateTrainerTempoIncrementWithStartTempo(Song &song, const QVariant &startTempo, const QVariant &endTempo,
                                                  const QVariant &numLoops)
{
    storeAnnounced(song, Keys::loopTrainerTempoIncrementAsNumber, increment(startTempo, endTempo, numLoops));
}

void calculateTrainerPitchIncrementWithStartPitch(Song &song, const QVariant &startPitch, const QVariant &endPitch,
                                                  const QVariant &numLoops)
{
    storeAnnounced(song, Keys::loopTrainerPitchIncrement, increment(startPitch, endPitch, numLoops));
}

// The total is loops times repeats per loop: 10 loops with a repeat step of 4 give 40.
void calculateTrainerRepetitionsWithNumLoops(Song &song, const QVariant &numLoops, const QVariant &repeatStep)
{
    storeAnnounced(song, Keys::loopTrainerRepetitionsAsNumber, qint64(numLoops.toLongLong() * repeatStep.toLongLong()));
}

void setLoopTrainerStartTempo(Song &song, const QVariant &value)
{
    setTrainerValue(song, Keys::loopTrainerStartTempo, value, [&] { recomputeTempoIncrement(song); });
}

void setLoopTrainerEndTempo(Song &song, const QVariant &value)
{
    setTrainerValue(song, Keys::loopTrainerEndTempo, value, [&] { recomputeTempoIncrement(song); });
}

void setLoopTrainerStartPitch(Song &song, const QVariant &value)
{
    setTrainerValue(song, Keys::loopTrainerStartPitch, value, [&] { recomputePitchIncrement(song); });
}

void setLoopTrainerEndPitch(Song &song, const QVariant &value)
{
    setTrainerValue(song, Keys::loopTrainerEndPitch, value, [&] { recomputePitchIncrement(song); });
}

void setLoopTrainerNumLoops(Song &song, const QVariant &value)
{
    // The loop count feeds all three derived values; the other inputs affect just one each.
    setTrainerValue(song, Keys::loopTrainerNumLoops, value, [&] {
        recomputeTempoIncrement(song);
        recomputePitchIncrement(song);
        recomputeRepetitions(song);
    });
}

void setLoopTrainerRepeatStepAsNumber(Song &song, const QVariant &value)
{
    setTrainerValue(song, Keys::loopTrainerRepeatStepAsNumber, value, [&] { recomputeRepetitions(song); });
}

// Stores the flag without regard to the pitch flag. An empty value clears the key.
void doSetLoopTrainerTempoEnabled(Song &song, const QVariant &enabled)
{
    storeAnnounced(song, Keys::loopTrainerTempoEnabled,
                   pf::isNilOrNull(enabled) ? QVariant() : QVariant(enabled.toBool()));
}

void doSetLoopTrainerPitchEnabled(Song &song, const QVariant &enabled)
{
    storeAnnounced(song, Keys::loopTrainerPitchEnabled,
                   pf::isNilOrNull(enabled) ? QVariant() : QVariant(enabled.toBool()));
}

// Switching tempo off while pitch is off, or not set, switches pitch on, so that at least one of
// them stays active. An empty value counts as off.
void setLoopTrainerTempoEnabled(Song &song, const QVariant &enabled)
{
    doSetLoopTrainerTempoEnabled(song, enabled);
    if (!enabled.toBool() && !boolValue(song, Keys::loopTrainerPitchEnabled))
        doSetLoopTrainerPitchEnabled(song, true);
}

// The mirror of the tempo rule: switching pitch off while tempo is off switches tempo on. It uses
// the plain store, so the tempo setter's own rule is not run again.
void setLoopTrainerPitchEnabled(Song &song, const QVariant &enabled)
{
    doSetLoopTrainerPitchEnabled(song, enabled);
    if (!enabled.toBool() && !boolValue(song, Keys::loopTrainerTempoEnabled))
        doSetLoopTrainerTempoEnabled(song, true);
}

// The fallback of -50 is only reported to the caller and not stored, so the increment calculation
// does not see it.
float loopTrainerStartTempoAsFloat(const Song &song)
{
    return floatValue(song, Keys::loopTrainerStartTempo, -50.0f);
}

void setLoopTrainerStartTempoAsFloat(Song &song, float value)
{
    setLoopTrainerStartTempo(song, value);
}

float loopTrainerEndTempoAsFloat(const Song &song)
{
    return floatValue(song, Keys::loopTrainerEndTempo, 0.0f);
}

void setLoopTrainerEndTempoAsFloat(Song &song, float value)
{
    setLoopTrainerEndTempo(song, value);
}

qint64 loopTrainerNumLoopsAsInt(const Song &song)
{
    return integerValue(song, Keys::loopTrainerNumLoops, 10);
}

void setLoopTrainerNumLoopsAsInt(Song &song, qint64 value)
{
    setLoopTrainerNumLoops(song, value);
}

qint64 loopTrainerRepeatStep(const Song &song)
{
    return integerValue(song, Keys::loopTrainerRepeatStepAsNumber);
}

void setLoopTrainerRepeatStep(Song &song, qint64 value)
{
    setLoopTrainerRepeatStepAsNumber(song, value);
}

qint64 loopTrainerRepetitions(const Song &song)
{
    return integerValue(song, Keys::loopTrainerRepetitionsAsNumber);
}

// Rebuilds the three derived values from the stored inputs without going through the setters,
// which would announce changes and store values even when they are equal.
void recomputeTrainerValuesOnLoading(Song &song)
{
    storeDerived(song, Keys::loopTrainerTempoIncrementAsNumber,
                 increment(stored(song, Keys::loopTrainerStartTempo), stored(song, Keys::loopTrainerEndTempo),
                           stored(song, Keys::loopTrainerNumLoops)));
    storeDerived(song, Keys::loopTrainerPitchIncrement,
                 increment(stored(song, Keys::loopTrainerStartPitch), stored(song, Keys::loopTrainerEndPitch),
                           stored(song, Keys::loopTrainerNumLoops)));
    storeDerived(song, Keys::loopTrainerRepetitionsAsNumber,
                 qint64(stored(song, Keys::loopTrainerNumLoops).toLongLong() *
                        stored(song, Keys::loopTrainerRepeatStepAsNumber).toLongLong()));
}

float loopTrainerTempoIncrement(const Song &song)
{
    return floatValue(song, Keys::loopTrainerTempoIncrementAsNumber);
}

// ---- key-value coding ----

namespace {

// Pairs a key with the setter that enforces its rules. A plain function pointer allows the table
// to be a compile-time constant.
struct Rule {
    const char *key;
    void (*set)(Song &, const QVariant &);
};

// The keys whose writes have side effects or limits. A setter with such rules needs a row here, or
// a write by key would not be routed to it by this table. The derived trainer values are absent
// because they are results, not inputs.
constexpr Rule kRules[] = {
    {"playbackStartTime", setPlaybackStartTime},
    {"playbackEndTime", setPlaybackEndTime},
    {"playbackDuration", setPlaybackDuration},
    {"loopPositionA", setLoopPositionA},
    {"loopPositionB", setLoopPositionB},
    {"loopDelayEnabled", setLoopDelayEnabled},
    {"loopDelayType", setLoopDelayType},
    {"loopTrainerStartTempo", setLoopTrainerStartTempo},
    {"loopTrainerEndTempo", setLoopTrainerEndTempo},
    {"loopTrainerStartPitch", setLoopTrainerStartPitch},
    {"loopTrainerEndPitch", setLoopTrainerEndPitch},
    {"loopTrainerNumLoops", setLoopTrainerNumLoops},
    {"loopTrainerRepeatStepAsNumber", setLoopTrainerRepeatStepAsNumber},
    {"loopTrainerTempoEnabled", setLoopTrainerTempoEnabled},
    {"loopTrainerPitchEnabled", setLoopTrainerPitchEnabled},
};

} // namespace

// Registers each rule so that reading by key returns the stored value while writing goes through
// the setter.
void addKeyRules(pf::KeyTable &table)
{
    for (const Rule &rule : kRules) {
        const QString key = QString::fromLatin1(rule.key);
        // The getter and the function pointer are captured by value, so the registered functions
        // do not depend on the loop's local variables.
        table.add<Song>(
            key, [get = CVLEntityKeyTable::storedValueGetter(table, key)](const Song &song) { return get(song); },
            [set = rule.set](Song &song, const QVariant &value) { set(song, value); });
    }
}

QStringList keysWithRules()
{
    QStringList keys;
    for (const Rule &rule : kRules)
        keys.append(QString::fromLatin1(rule.key));
    return keys;
}

// ---- end-action texts and images ----

namespace {

// One end action: a lookup key and English text for both name and description, plus an image name
// without folder or extension.
struct EndActionText {
    const char *nameKey;
    const char *name;
    const char *descriptionKey;
    const char *description;
    const char *image;
};

// Row order matters: the name, description and image lists are all built from it, so the same
// index means the same action in each. The texts are read as Latin-1, so characters outside that
// set cannot be used here.
constexpr EndActionText kEndActions[] = {
    {"LoopTrainerEndActionNameContinue", "Continue Looping", "LoopTrainerEndActionDescContinue",
     "The loop trainer will continue looping after it is finished.", "label_loop"},
    {"LoopTrainerEndActionNameStop", "Stop Playback", "LoopTrainerEndActionDescStop",
     "The loop trainer will stop playback after it is finished.", "label_setting_stop_at_end"},
    {"LoopTrainerEndActionNameDisable", "Disable Looping", "LoopTrainerEndActionDescDisable",
     "The loop trainer will disable looping after it is finished.", "label_looptrainer_disable"},
    {"LoopTrainerEndActionNameRestart", "Restart", "LoopTrainerEndActionDescRestart",
     "The loop trainer will restart after it is finished.", "label_looptrainer_restart"},
    {"LoopTrainerEndActionNameNextLoop", "Next Loop", "LoopTrainerEndActionDescNextLoop",
     "The loop trainer will restart on the next loop after it is finished.", "label_looptrainer_nextloop"},
};

QString localized(const char *key, const char *fallback)
{
    return CVLBundleStrings::localizedString(QString::fromLatin1(key), QString::fromLatin1(fallback),
                                             QStringLiteral("Localizable"));
}

} // namespace

QStringList loopTrainerEndActionNames()
{
    QStringList names;
    for (const EndActionText &a : kEndActions)
        names.append(localized(a.nameKey, a.name));
    return names;
}

QStringList loopTrainerEndActionDescriptions()
{
    QStringList descriptions;
    for (const EndActionText &a : kEndActions)
        descriptions.append(localized(a.descriptionKey, a.description));
    return descriptions;
}

QStringList loopTrainerEndActionImageNames()
{
    QStringList names;
    for (const EndActionText &a : kEndActions)
        names.append(QString::fromLatin1(a.image));
    return names;
}

// Gives one image per action. An image that fails to load stays in the list as a null image, which
// keeps the indexes in step with the names.
QList<QImage> loopTrainerEndActionImages()
{
    QList<QImage> images;
    for (const QString &name : loopTrainerEndActionImageNames())
        images.append(mildImageNamed(name));
    return images;
}

// Loads a PNG from the application's resources and paints it black, keeping its transparency. If
// it cannot be loaded, the null image is returned without any painting.
QImage mildImageNamed(const QString &name)
{
    QImage image(QStringLiteral(":/images/%1.png").arg(name));
    if (!image.isNull()) {
        // Black blended over the image's shape.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The painter lives only inside this block, so painting has ended before the image is
        // returned.
        QPainter painter(&image);
        // This mode keeps the fill only in proportion to the alpha already in the image: clear
        // pixels stay clear, and half-transparent edges become half-transparent black. It needs
        // the alpha channel provided by the conversion above.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), Qt::black);
    }
    return image;
}

} // namespace CVLMediaItemLocalData_Loop
