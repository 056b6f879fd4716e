/*
 * Keeps one equalizer band as a managed object and turns its boxed, possibly missing values into
 * plain numbers, flags and clamped choices. The typed setters store what they are given, and the
 * limits on type and width unit are applied on reading. One shared key list drives writing a band
 * dictionary, loading it and comparing bands. The band's position stays outside that list and is
 * set by renumber from the owner's order. Loading a dictionary that changes something ends in a
 * notification, while the typed setters post none themselves, so their callers announce the change
 * through notifyOfChanges.
 */
#include "CVLEqualizerFilterData.h"

#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<CVLEqualizerFilterData>
CVLEqualizerFilterData::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    // The cast also gives null when the context returns an object of another class, so the result
    // has to be tested.
    return std::dynamic_pointer_cast<CVLEqualizerFilterData>(context->insertNewObjectForEntityForName(kEntityName));
}

// To be called after a change to the owner's list, since index() reads the stored number and not
// the list. The entries are dereferenced unchecked, so the list must hold no null. Example: taking
// the middle band out of 0, 1, 2 leaves 0, 2; the first band is left alone and the second is
// rewritten from 2 to 1.
void CVLEqualizerFilterData::renumber(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands)
{
    for (qsizetype i = 0; i < bands.size(); ++i) {
        // A missing position converts to 0 and would pass for a correct one on the first band,
        // hence the separate isValid test below.
        const QVariant stored = bands[i]->indexAsNumber();
        // Only a band whose position changed is written, so that fetching an
        // equalizer in order leaves it unchanged.
        if (!stored.isValid() || stored.toLongLong() != i)
            bands[i]->setIndexAsNumber(qint64(i));
    }
}

quint64 CVLEqualizerFilterData::typeAsEnum() const
{
    // The unsigned conversion lets one upper limit catch negative values too: a stored -1 wraps to
    // a huge number and is cut to 11, as is 40. A missing type reads as 0.
    return std::min(type().toULongLong(), kLastFilterType);
}

quint64 CVLEqualizerFilterData::bandwidthUnitsAsEnum() const
{
    const quint64 units = bandwidthUnits().toULongLong();
    // An unknown unit falls back to 0 instead of being cut to the nearest one: 3 reads as 0, not
    // as 2.
    return units <= 2 ? units : 0;
}

void CVLEqualizerFilterData::setTypeAsEnum(quint64 type)
{
    // Stored without a range check: 40 is kept as 40 and becomes 11 only in typeAsEnum.
    setType(qint64(type));
}

void CVLEqualizerFilterData::setBandwidthUnitsAsEnum(quint64 units)
{
    setBandwidthUnits(qint64(units));
}

namespace {

double doubleOf(const QVariant &v)
{
    return pf::isNilOrNull(v) ? 0.0 : v.toDouble();
}

bool boolOf(const QVariant &v)
{
    return !pf::isNilOrNull(v) && v.toBool();
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Two missing texts are equal, one missing text is not.
bool sameText(const QVariant &a, const QVariant &b)
{
    const bool aMissing = pf::isNilOrNull(a), bMissing = pf::isNilOrNull(b);
    if (aMissing || bMissing)
        return aMissing && bMissing;
    return a.toString() == b.toString();
}

// This band's value against another: a text exactly, a number within the tolerance.
bool valueMatches(const QVariant &mine, const QVariant &other)
{
    // The type of this band's value alone picks the comparison. A missing number on the other side
    // therefore counts as 0 and matches a stored 0.003, whereas a missing text does not match even
    // an empty one that is present.
    return isText(mine) ? sameText(mine, other) : CVLEqualizerFilterData::numberMatchesNumber(mine, other);
}

bool isNumber(const QVariant &v)
{
    // Only floating-point values can be infinite or not a number, so integers, flags and texts
    // need no finiteness test.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CVLEqualizerFilterData::bypassAsBool() const
{
    return boolOf(bypass());
}
double CVLEqualizerFilterData::frequencyAsDouble() const
{
    return doubleOf(frequency());
}
bool CVLEqualizerFilterData::frequencyLockedAsBool() const
{
    return boolOf(frequencyLocked());
}
double CVLEqualizerFilterData::bandwidthOctavesAsDouble() const
{
    return doubleOf(bandwidthOctaves());
}
bool CVLEqualizerFilterData::bandwidthLockedAsBool() const
{
    return boolOf(bandwidthLocked());
}
double CVLEqualizerFilterData::gainAsDouble() const
{
    return doubleOf(gain());
}
bool CVLEqualizerFilterData::gainLockedAsBool() const
{
    return boolOf(gainLocked());
}
double CVLEqualizerFilterData::resonanceAsDouble() const
{
    return doubleOf(resonance());
}
bool CVLEqualizerFilterData::resonanceLockedAsBool() const
{
    return boolOf(resonanceLocked());
}
// The typed setters write a value that is present, which is not the same as a missing one: a gain
// set to 0 takes part in isEqualToFilterData, while a missing gain is skipped there, although both
// read as 0.
void CVLEqualizerFilterData::setBypassAsBool(bool value)
{
    setBypass(value);
}
void CVLEqualizerFilterData::setFrequencyAsDouble(double value)
{
    setFrequency(value);
}
void CVLEqualizerFilterData::setFrequencyLockedAsBool(bool value)
{
    setFrequencyLocked(value);
}
void CVLEqualizerFilterData::setBandwidthOctavesAsDouble(double value)
{
    setBandwidthOctaves(value);
}
void CVLEqualizerFilterData::setBandwidthLockedAsBool(bool value)
{
    setBandwidthLocked(value);
}
void CVLEqualizerFilterData::setGainAsDouble(double value)
{
    setGain(value);
}
void CVLEqualizerFilterData::setGainLockedAsBool(bool value)
{
    setGainLocked(value);
}
void CVLEqualizerFilterData::setResonanceAsDouble(double value)
{
    setResonance(value);
}
void CVLEqualizerFilterData::setResonanceLockedAsBool(bool value)
{
    setResonanceLocked(value);
}

quint64 CVLEqualizerFilterData::index() const
{
    return indexAsNumber().toULongLong();
}

int CVLEqualizerFilterData::justificationForType(qint64 type)
{
    // Types 1 to 10 in order; everything else is centred.
    static constexpr int kJustification[] = {0, 1, 2, 1, 2, 0, 0, 2, 1, 2, 1};
    // The table is indexed by the type itself, with entry 0 for type 0. Type 3 gives 1 (left) and
    // type 4 gives 2 (right). The range test has to come before the lookup, because typeAsEnum can
    // return 11, one past the last entry.
    return type >= 0 && type <= 10 ? kJustification[type] : 0;
}

void CVLEqualizerFilterData::deleteFilterData(const std::shared_ptr<CVLEqualizerFilterData> &band)
{
    if (!band)
        return;
    // Clearing a to-one relation cannot fail.
    (void)band->setEqualizer(nullptr);
    (void)band->setPreset(nullptr);
    // A band without a context is merely detached from its owners; there is nothing to delete or
    // save.
    if (const auto context = band->managedObjectContext()) {
        context->deleteObject(band);
        NSManagedObjectContext_Enhancements::cvlSaveContextAsync(context);
    }
}

void CVLEqualizerFilterData::notifyOfChanges(quint32 changes, const std::shared_ptr<pf::Object> &notifier) const
{
    // The bits are boxed as quint32. The "notifier" entry is left out altogether when there is
    // none, so observers must allow for its absence.
    QVariantMap userInfo{{QStringLiteral("changes"), QVariant::fromValue<quint32>(changes)}};
    if (notifier)
        userInfo.insert(QStringLiteral("notifier"), QVariant::fromValue<pf::ObjectRef>(notifier));
    pf::NotificationCenter::defaultCenter().post(kChangeNotification, this, userInfo);
}

// Shared by asDictionary, updateWithDictionary and both comparisons, so a key added here is at
// once saved, loaded and compared.
const QStringList &CVLEqualizerFilterData::dictionaryKeys()
{
    // The position is not among them: it is the place of the dictionary in its array.
    static const QStringList keys{Keys::type,
                                  Keys::bypass,
                                  Keys::frequency,
                                  Keys::frequencyLocked,
                                  Keys::bandwidthOctaves,
                                  Keys::bandwidthLocked,
                                  Keys::bandwidthUnits,
                                  Keys::gain,
                                  Keys::gainLocked,
                                  Keys::resonance,
                                  Keys::resonanceLocked};
    return keys;
}

QVariantMap CVLEqualizerFilterData::asDictionary() const
{
    return NSManagedObject_CVLAudioPlayer::mutableDictionaryFromAttributes(*this, dictionaryKeys());
}

void CVLEqualizerFilterData::updateWithDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    // Settings files and backups come from outside: a number that is not
    // finite would reach the filter designs, so it counts as absent.
    QVariantMap map = dictionary.toMap();
    // Works on a copy, so the caller's dictionary keeps its entries. erase returns the following
    // iterator, which is why the loop advances by hand. A removed entry then goes the way of an
    // absent key: an infinite gain ends up as the default gain.
    for (auto it = map.begin(); it != map.end();) {
        if (isNumber(it.value()) && !std::isfinite(it.value().toDouble()))
            it = map.erase(it);
        else
            ++it;
    }
    if (NSManagedObject_CVLAudioPlayer::updateAttributes(*this, dictionaryKeys(), map,
                                                         NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys))
        notifyOfChanges(kAllChanges, nullptr);
}

bool CVLEqualizerFilterData::numberMatchesNumber(const QVariant &a, const QVariant &b)
{
    // Example: 3.0 and 3.004 match, 3.0 and 3.01 do not. Flags and whole numbers also pass through
    // here, and as they differ by at least 1 the tolerance cannot blur them.
    return std::fabs(doubleOf(a) - doubleOf(b)) <= kMatchTolerance;
}

bool CVLEqualizerFilterData::isEqualToFilterData(const CVLEqualizerFilterData &other) const
{
    // Walks the values this band has, so the result can depend on which band is asked: a gain of 6
    // that only the other band has goes unnoticed from this side. Positions are not compared, as
    // they are not among the keys.
    for (const QString &key : dictionaryKeys()) {
        const QVariant mine = CVLStoredValues::number(*this, key);
        if (pf::isNilOrNull(mine))
            continue;
        if (!valueMatches(mine, CVLStoredValues::number(other, key)))
            return false;
    }
    return true;
}

bool CVLEqualizerFilterData::isEqualToPList(const QVariant &dictionary) const
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return false;
    // A list entry leaves out what a band works out for itself (the width in
    // octaves, the resonance): only the values it gives are compared, or a
    // shipped band would never equal the one made from it once in use.
    const QVariantMap other = dictionary.toMap();
    const QVariantMap mine = asDictionary();
    // Example: an entry giving just a frequency of 1000 matches a band at 1000.004, whatever the
    // band's gain is.
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        if (other.contains(it.key()) && !valueMatches(it.value(), other.value(it.key())))
            return false;
    return true;
}

// The accessors come from the key lists in the _Keys header. A stored value added there does not
// reach band dictionaries or comparisons until dictionaryKeys names it too.
#define CVL_STORED_CLASS CVLEqualizerFilterData
CVL_DEFINE_STORED_KEYS(CVLEqualizerFilterData_ATTRIBUTES, CVLEqualizerFilterData_RELATIONSHIPS)
#undef CVL_STORED_CLASS
