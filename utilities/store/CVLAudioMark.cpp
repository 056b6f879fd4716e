/*
 * Implements a song's stored audio mark: its times, type, labels, change bits and place among the
 * other marks. Writes to the ruled keys pass through the setters that keyTable installs; these
 * normalise the value, store it with announcements and refresh what depends on it, such as labels,
 * bit mirrors and the song's loop positions. CVLAudioMarkReader reads the same values by index for
 * callers that visit many marks. Order is kept twice, as sortedIndex and as previous and next
 * links, and checkSortedIndex and sortedAudioMarksOfSong bring both back in line after a change.
 */
#include "CVLAudioMark.h"

#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"

#include "CVLBundleStrings.h"
#include "CVLTimeIntervalFormatter.h"
#include "CVLUUID.h"
#include "ManagedObjectContext.h"
#include "NSImage_CVLEnhancements.h"
#include "NSManagedObject_CVLAudioPlayer.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using Keys = CVLAudioMark::Keys;

#define CVL_STORED_CLASS CVLAudioMark
CVL_DEFINE_STORED_KEYS(CVLAudioMark_ATTRIBUTES, CVLAudioMark_RELATIONSHIPS)
#undef CVL_STORED_CLASS

// ---- rules ----

namespace {

// The song's relationship key under which sortedAudioMarksOfSong finds the marks.
const QString kAudioMark = QStringLiteral("audioMark");

// Ties one bit of a stored bit field to the boolean key that mirrors it. The bit field is the
// source; writeBitMirrors derives the boolean from it.
struct BitMirror {
    quint64 bit;
    const char *key;
};

constexpr BitMirror kFlagMirrors[] = {
    {CVLAudioMarkChangeFlagTempo, "changeFlagTempo"},     {CVLAudioMarkChangeFlagPitch, "changeFlagPitch"},
    {CVLAudioMarkChangeFlagFilePan, "changeFlagFilePan"}, {CVLAudioMarkChangeFlagFileGain, "changeFlagFileGain"},
    {CVLAudioMarkChangeFlagLinePan, "changeFlagLinePan"}, {CVLAudioMarkChangeFlagLineGain, "changeFlagLineGain"},
};

// The incremental field uses the same bit constants as changeFlags, but only tempo and pitch have
// a mirror here. Other bits set in changeIncremental are stored without one.
constexpr BitMirror kIncrementalMirrors[] = {
    {CVLAudioMarkChangeFlagTempo, "changeIncrementalTempo"},
    {CVLAudioMarkChangeFlagPitch, "changeIncrementalPitch"},
};

// The English text serves both as the look-up key and as the English value; keyed is for texts
// whose key differs from their wording.
QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

QString text(const char *english)
{
    return text(QString::fromUtf8(english));
}

QString keyed(const char *key, const char *english)
{
    return CVLBundleStrings::localizedString(QString::fromUtf8(key), QString::fromUtf8(english),
                                             QStringLiteral("Localizable"));
}

// The readers below tell a value by its type id, once: nil (most of a
// mark's values) and the types the store keeps (a double or a 64-bit
// integer) are read in place, since binding a song reads ten values of every
// mark. Any other value converts as before.
template <class T> T in(const QVariant &value)
{
    // Reads the variant's storage without a check, so T must be exactly the type that typeId() has
    // just reported. Any other T is undefined behaviour.
    return *static_cast<const T *>(value.constData());
}

// Nil and the null marker read as 0.0, and so does text that is not a number. Callers that must
// tell nil from zero have to look at the stored value itself.
double number(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0.0;
    case QMetaType::Double:
        return in<double>(value);
    case QMetaType::LongLong:
        return double(in<qlonglong>(value));
    default:
        return pf::isNilOrNull(value) ? 0.0 : value.toDouble();
    }
}

// A negative stored integer keeps its bit pattern, so -1 reads as all 64 bits set. A quint64
// variant has another type id and takes the default branch.
quint64 bits(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
        return quint64(in<qlonglong>(value));
    default:
        return pf::isNilOrNull(value) ? 0 : value.toULongLong();
    }
}

qint64 integer(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
        return in<qlonglong>(value);
    default:
        return pf::isNilOrNull(value) ? 0 : value.toLongLong();
    }
}

// Any integer other than 0 is true. Text follows Qt's rule in the default branch: empty, "0" and
// "false" are false, other text is true.
bool flag(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Bool:
        return in<bool>(value);
    case QMetaType::LongLong:
        return in<qlonglong>(value) != 0;
    default:
        return !pf::isNilOrNull(value) && value.toBool();
    }
}

// Types this version does not know read as undefined.
int knownType(qint64 rawType)
{
    // Raw type 4 is folded into undefined here too. Rules that treat 4 separately, such as the one
    // that drops the loop end, must therefore test rawType() and not type().
    return rawType < 0 || rawType >= 4 ? CVLAudioMarkTypeUndefined : int(rawType);
}

// Trimmed of white space and line breaks; empty means no value.
QString trimmedText(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QString() : value.toString().trimmed();
}

// Stores empty text as nil, so that an absent label has a single form in the store.
QVariant textOrNil(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Expects the raw type. Loops and positions have a short label, and so does a raw value that is
// not excluded here, such as 5.
bool hasShortLabel(qint64 rawType)
{
    return rawType != CVLAudioMarkTypeUndefined && rawType != CVLAudioMarkTypeSkip && rawType != 4;
}

// The mark's change set comes from the parameter record, starting from its defaults.
std::shared_ptr<CVLPlaybackParams> newChangeSet(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    return CVLPlaybackParams::createInContext(context);
}

QVariantMap changeSetDictionary(const CVLPlaybackParams &params)
{
    return params.asDictionary();
}

// Anything but a QVariantMap leaves the set untouched, so a null or malformed entry keeps the
// current values.
void updateChangeSet(CVLPlaybackParams &params, const QVariant &dictionary)
{
    if (dictionary.typeId() == QMetaType::QVariantMap)
        params.updateFromDictionary(dictionary.toMap());
}

} // namespace

// Inserts a mark and gives it a change set at once, so a new mark can take parameter changes
// without a further step. A null context gives a null mark.
CVLAudioMarkRef CVLAudioMark::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto mark = std::dynamic_pointer_cast<CVLAudioMark>(context->insertNewObjectForEntityForName(kEntityName));
    if (mark)
        (void)mark->setChangePlaybackParams(newChangeSet(context)); // made in its context
    return mark;
}

// Differs from the overload above only in the change set, which starts from the caller's values
// instead of the record's defaults. The list is passed on unchecked.
CVLAudioMarkRef CVLAudioMark::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                              const QVariantList &freshChangeSetValues)
{
    if (!context)
        return nullptr;
    auto mark = std::dynamic_pointer_cast<CVLAudioMark>(context->insertNewObjectForEntityForName(kEntityName));
    // A set made in the mark's own context: never refused.
    if (mark)
        (void)mark->setChangePlaybackParams(CVLPlaybackParams::createWithStoredValues(context, freshChangeSetValues));
    return mark;
}

// ---- key table ----

const pf::KeyTable &CVLAudioMark::keyTable() const
{
    // Puts the rules in front of the plain stored setters. Each replaced entry keeps the getter it
    // had, so reads work as before, while a write by key ends in one of the doSet methods and
    // returns its status.
    return CVLEntityKeyTable::ruledKeyTable<CVLAudioMark>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        auto route = [&t](const QString &key, pf::Status (CVLAudioMark::*set)(const QVariant &)) {
            const pf::KeyTable::Entry *plain = t.find(key);
            // `plain` points into the table that addEntry changes. The conditional expression
            // makes a copy of the getter before the call, so replacing the entry cannot affect it.
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [set](pf::Object &o, const QString &, const QVariant &v) {
                           return (static_cast<CVLAudioMark &>(o).*set)(v);
                       });
        };
        // A boolean mirror is never stored straight from a key write. The write becomes a change
        // of one bit in the field named by bitsKey, and the mirror follows from that.
        auto routeBit = [&t](const char *name, const QString &bitsKey, quint64 bit) {
            const QString key = QString::fromLatin1(name);
            const pf::KeyTable::Entry *plain = t.find(key);
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [bitsKey, bit](pf::Object &o, const QString &, const QVariant &v) {
                           return static_cast<CVLAudioMark &>(o).doSetBit(bitsKey, bit, v);
                       });
        };
        route(Keys::time, &CVLAudioMark::doSetTime);
        route(Keys::loopTime, &CVLAudioMark::doSetLoopTime);
        route(Keys::audioMarkType, &CVLAudioMark::doSetAudioMarkType);
        route(Keys::label, &CVLAudioMark::doSetLabel);
        route(Keys::shortLabel, &CVLAudioMark::doSetShortLabel);
        route(Keys::sortedIndex, &CVLAudioMark::doSetSortedIndex);
        route(Keys::changeFlags, &CVLAudioMark::doSetChangeFlags);
        route(Keys::changeIncremental, &CVLAudioMark::doSetChangeIncremental);
        // Both keys share doSetRounded, so the setter captures its own copy of the key to know
        // which value to store.
        for (const QString &key : {Keys::delayTime, Keys::changePeriod}) {
            const pf::KeyTable::Entry *plain = t.find(key);
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [key](pf::Object &o, const QString &, const QVariant &v) {
                           return static_cast<CVLAudioMark &>(o).doSetRounded(key, v);
                       });
        }
        for (const BitMirror &m : kFlagMirrors)
            routeBit(m.key, Keys::changeFlags, m.bit);
        for (const BitMirror &m : kIncrementalMirrors)
            routeBit(m.key, Keys::changeIncremental, m.bit);
    });
}

bool CVLAudioMark::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The setters of these keys send their own announcements, so automatic ones would tell
    // observers twice and would also report writes that changed nothing. The list must match the
    // keys routed in keyTable; a key added there belongs here too.
    static const QStringList manual = [] {
        QStringList keys{Keys::time,        Keys::loopTime,         Keys::audioMarkType, Keys::label,
                         Keys::shortLabel,  Keys::sortedIndex,      Keys::delayTime,     Keys::changePeriod,
                         Keys::changeFlags, Keys::changeIncremental};
        for (const BitMirror &m : kFlagMirrors)
            keys.append(QString::fromLatin1(m.key));
        for (const BitMirror &m : kIncrementalMirrors)
            keys.append(QString::fromLatin1(m.key));
        return keys;
    }();
    if (manual.contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

QStringList CVLAudioMark::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The three KVOs names are umbrella keys: an observer of one hears of a change to any key in
    // its list. This widest list adds the labels, the note and the colour, which the other two
    // leave out.
    if (key == QLatin1String("uiKVOs"))
        return {Keys::sortedIndex, Keys::audioMarkType,     Keys::audioMarkLabel,
                Keys::label,       Keys::shortLabel,        Keys::audioMarkShortLabel,
                Keys::time,        Keys::loopTime,          Keys::textNote,
                Keys::colorName,   Keys::delayTime,         Keys::changePeriod,
                Keys::changeFlags, Keys::changeIncremental, Keys::audioMarkLongLabel};
    // loopRepeatCount appears in this list only, so observers of the other two groups are not told
    // when it changes.
    if (key == QLatin1String("segueKVOs"))
        return {Keys::changeFlags, Keys::changeIncremental, Keys::changePeriod, Keys::delayTime, Keys::loopRepeatCount};
    // Labels are absent here, so renaming or renumbering a mark does not disturb observers of this
    // group. It is the only one that follows userTouchingAsNumber.
    if (key == QLatin1String("engineKVOs"))
        return {Keys::time,         Keys::loopTime,    Keys::delayTime,         Keys::audioMarkType,
                Keys::changePeriod, Keys::changeFlags, Keys::changeIncremental, Keys::userTouchingAsNumber};
    return CVLManagedObject::keyPathsForValuesAffectingValueForKey(key);
}

qint64 CVLAudioMark::rawType() const
{
    // The stored number as it is, with nil as 0. type() folds unknown numbers into undefined,
    // which would hide raw type 4 from the rules below.
    return integer(primitiveValueForKey(Keys::audioMarkType));
}

// ---- times ----

pf::Status CVLAudioMark::doSetTime(const QVariant &value)
{
    using namespace NSManagedObject_CVLAudioPlayer;
    // The song's playback range bounds the mark. Without a song both bound maps stay empty, and no
    // song limit applies.
    const auto song = mediaItemLocalData();
    CVLTimeBounds minimum, maximum;
    if (song) {
        minimum.insert(QStringLiteral("playbackStartTime"), song);
        maximum.insert(QStringLiteral("playbackEndTime"), song);
    }
    CVLTimeRangeChecks minimumChecks;
    // A loop end that would lie before the new start moves to it.
    if (rawType() == CVLAudioMarkTypeLoop)
        minimumChecks.insert(Keys::loopTime, false);
    // The returned value can differ from the one requested once the bounds have been applied. It
    // is the returned one that goes to the song below, so mark and song agree.
    const double stored = updateTimeProperty(*this, Keys::time, value, minimum, maximum, minimumChecks, {}, 0.0);
    // The song keeps its own copy of its loop positions, which has to follow the mark. A is tried
    // first, so a mark linked both ways writes only loopPositionA.
    if (const auto loopSong = mildLoopA())
        CVLStoredValues::setValue(*loopSong, CVLMediaItemLocalData::Keys::loopPositionA, stored);
    else if (const auto loopSong = mildLoopB())
        CVLStoredValues::setValue(*loopSong, CVLMediaItemLocalData::Keys::loopPositionB, stored);
    return {};
}

pf::Status CVLAudioMark::doSetLoopTime(const QVariant &value)
{
    using namespace NSManagedObject_CVLAudioPlayer;
    const qint64 type = rawType();
    // These types have no loop end: whatever value is offered, nil is stored. doSetAudioMarkType
    // relies on this to drop the end when the type changes.
    if (type == CVLAudioMarkTypePosition || type == CVLAudioMarkTypeSkip || type == 4) {
        CVLStoredValues::storeAnnounced(*this, Keys::loopTime, QVariant());
        return {};
    }
    // The lower bound is this mark's own time, so the end cannot come before the start; the upper
    // bound is the end of the song's playback range, if there is a song.
    CVLTimeBounds minimum{{Keys::time, shared_from_this()}}, maximum;
    if (const auto song = mediaItemLocalData())
        maximum.insert(QStringLiteral("playbackEndTime"), song);
    const double stored = updateTimeProperty(*this, Keys::loopTime, value, minimum, maximum, {}, {}, -1.0);
    // A loop mark behind the song's loop supplies both ends: doSetTime writes position A from its
    // start, and this writes position B from its end.
    if (type == CVLAudioMarkTypeLoop)
        if (const auto song = mildLoopA())
            CVLStoredValues::setValue(*song, CVLMediaItemLocalData::Keys::loopPositionB, stored);
    return {};
}

pf::Status CVLAudioMark::doSetRounded(const QString &key, const QVariant &value)
{
    // Rounds to tenths: 1.26 / 0.1 is 12.6, which rounds to 13 and is stored as 1.3. Nil becomes
    // 0.0. The result is still a binary double, so 0.3 is stored as 3 * 0.1, which is not exactly
    // 0.3; compare such values with a tolerance.
    CVLStoredValues::storeAnnounced(*this, key, std::round(number(value) / 0.1) * 0.1);
    return {};
}

double CVLAudioMark::timeAsInterval() const
{
    // By position, as the engine reads it: the mark list and the playback
    // controller read every mark's time after a song switch, and a look-up by
    // name cost more than the rest of the read.
    return CVLAudioMarkReader::ofThisThread().time(*this);
}

void CVLAudioMark::setTimeAsInterval(double value)
{
    setTime(value);
}

// A mark without a loop end reads as 0.0, the same as an end at zero. Where the difference
// matters, as in updateFromDictionary, the stored value is tested for nil.
double CVLAudioMark::loopTimeAsInterval() const
{
    return number(loopTime());
}

void CVLAudioMark::setLoopTimeAsInterval(double value)
{
    setLoopTime(value);
}

double CVLAudioMark::delayTimeAsInterval() const
{
    return number(delayTime());
}

void CVLAudioMark::setDelayTimeAsInterval(double value)
{
    setDelayTime(value);
}

double CVLAudioMark::changePeriodAsInterval() const
{
    return number(changePeriod());
}

void CVLAudioMark::setChangePeriodAsInterval(double value)
{
    setChangePeriod(value);
}

// ---- type ----

pf::Status CVLAudioMark::doSetAudioMarkType(const QVariant &value)
{
    // The number is stored as given, even when it is outside the known range; only the readers
    // fold it into undefined.
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkType,
                                    pf::isNilOrNull(value) ? QVariant() : QVariant(value.toLongLong()));
    // The new type must be stored before this point, because doSetLoopTime reads it back to decide
    // that the end has to go. The labels come last, since they are built from the type.
    const qint64 type = rawType();
    if (type == CVLAudioMarkTypePosition || type == CVLAudioMarkTypeSkip || type == 4)
        (void)doSetLoopTime(QVariant()); // nil is always taken
    updateAudioMarkLabels();
    return {};
}

int CVLAudioMark::type() const
{
    return knownType(rawType());
}

void CVLAudioMark::setType(int type)
{
    setAudioMarkType(type);
}

bool CVLAudioMark::canSegue() const
{
    // Goes by the folded type, so skips, undefined marks and unknown raw types, 4 included, cannot
    // segue.
    const int t = type();
    return t == CVLAudioMarkTypeLoop || t == CVLAudioMarkTypePosition;
}

// ---- labels ----

qint64 CVLAudioMark::index() const
{
    // Nil reads as 0. Sorting hands out numbers from 1 upwards, so a mark that has been sorted
    // does not show 0.
    return integer(primitiveValueForKey(Keys::sortedIndex));
}

void CVLAudioMark::setIndex(qint64 index)
{
    // Raises negative numbers to 0. doSetSortedIndex has no such limit, so code that writes the
    // key directly must keep the value in range itself.
    setSortedIndex(std::max<qint64>(index, 0));
}

pf::Status CVLAudioMark::doSetSortedIndex(const QVariant &value)
{
    CVLStoredValues::storeAnnounced(*this, Keys::sortedIndex,
                                    pf::isNilOrNull(value) ? QVariant() : QVariant(value.toLongLong()));
    // The default short label is the index, and the long label begins with it or with the short
    // label, so a renumbered mark needs its labels rebuilt.
    updateAudioMarkLabels();
    return {};
}

pf::Status CVLAudioMark::doSetLabel(const QVariant &value)
{
    // A label of nothing but spaces is trimmed to empty and stored as nil; audioMarkLabel then
    // falls back to the name of the type.
    CVLStoredValues::storeAnnounced(*this, Keys::label, textOrNil(trimmedText(value)));
    updateAudioMarkLabel();
    return {};
}

pf::Status CVLAudioMark::doSetShortLabel(const QVariant &value)
{
    // For a mark with index 3, " 3 " is trimmed to "3", equals the default and is stored as nil,
    // so the mark shows 4 once it is renumbered to 4. "V1" differs from the default and is kept.
    const QString candidate = trimmedText(value);
    // The default (the index) is shown anyway; storing it would pin an old index.
    const bool isDefault = candidate == audioMarkShortLabelForLabel(QString());
    CVLStoredValues::storeAnnounced(*this, Keys::shortLabel, isDefault ? QVariant() : textOrNil(candidate));
    updateAudioMarkShortLabel();
    return {};
}

QString CVLAudioMark::audioMarkLabelForLabel(const QString &label) const
{
    return label.isEmpty() ? stringForAudioMarkType(int(rawType())) : label;
}

// Types without a short label give a null string even when a text is passed in. For the others an
// empty text gives the index.
QString CVLAudioMark::audioMarkShortLabelForLabel(const QString &shortLabel) const
{
    if (!hasShortLabel(rawType()))
        return QString();
    return shortLabel.isEmpty() ? QString::number(index()) : shortLabel;
}

void CVLAudioMark::updateAudioMarkLabel()
{
    // Must come before the long label, which reads audioMarkLabel back from the store.
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkLabel, textOrNil(audioMarkLabelForLabel(label())));
    updateAudioMarkLongLabel();
}

void CVLAudioMark::updateAudioMarkShortLabel()
{
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkShortLabel,
                                    textOrNil(audioMarkShortLabelForLabel(shortLabel())));
    updateAudioMarkLongLabel();
}

// Both labels, then the long one once from them.
void CVLAudioMark::updateAudioMarkLabels()
{
    // Calling the two single updates instead would rebuild the long label twice, and the first one
    // announced would pair the new label with the old short label.
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkLabel, textOrNil(audioMarkLabelForLabel(label())));
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkShortLabel,
                                    textOrNil(audioMarkShortLabelForLabel(shortLabel())));
    updateAudioMarkLongLabel();
}

void CVLAudioMark::updateAudioMarkLongLabel()
{
    // Marks without a short label (skips, undecided types) lead with their index.
    const QString lead = hasShortLabel(rawType()) ? audioMarkShortLabel() : QString::number(index());
    // An unnamed loop with index 2 gives "2 - Loop Mark" in English. Both texts go into one arg
    // call, so a "%1" or "%2" typed by the user into a label is not replaced.
    CVLStoredValues::storeAnnounced(*this, Keys::audioMarkLongLabel,
                                    QStringLiteral("%1 - %2").arg(lead, audioMarkLabel()));
}

// ---- change bits ----

void CVLAudioMark::writeBitMirrors(const QString &bitsKey, quint64 oldBits, quint64 newBits, bool announce)
{
    // Any key other than changeFlags is taken to mean changeIncremental, so pass one of these two.
    const bool flags = bitsKey == Keys::changeFlags;
    const BitMirror *begin = flags ? std::begin(kFlagMirrors) : std::begin(kIncrementalMirrors);
    const BitMirror *end = flags ? std::end(kFlagMirrors) : std::end(kIncrementalMirrors);
    for (const BitMirror *m = begin; m != end; ++m) {
        // XOR leaves the bits that flipped: from 0101 to 0110 it gives 0011, so only the mirrors
        // of the two lowest bits are written and announced. Without announcing, oldBits is ignored
        // and the whole table is written.
        if (announce && !((oldBits ^ newBits) & m->bit))
            continue;
        const QString key = QString::fromLatin1(m->key);
        const bool on = (newBits & m->bit) != 0;
        // The silent path is for awakeFromFetch, where the mirrors are filled in from the loaded
        // bits and nothing has changed for an observer.
        if (announce)
            CVLStoredValues::storeAnnounced(*this, key, on);
        else
            CVLStoredValues::setPrimitive(*this, key, on);
    }
}

pf::Status CVLAudioMark::doSetChangeFlags(const QVariant &value)
{
    // The comparison is made on bits and not on variants, so nil and 0 count as equal and writing
    // one over the other stores nothing.
    const quint64 oldBits = bits(primitiveValueForKey(Keys::changeFlags));
    const quint64 newBits = bits(value);
    if (oldBits == newBits)
        return {};
    // The mirrors are written inside the will and did pair, after the field itself. An observer
    // told by the closing call therefore finds field and mirrors in agreement.
    willChangeValueForKey(Keys::changeFlags);
    CVLStoredValues::setPrimitive(*this, Keys::changeFlags, newBits);
    writeBitMirrors(Keys::changeFlags, oldBits, newBits, true);
    didChangeValueForKey(Keys::changeFlags);
    return {};
}

pf::Status CVLAudioMark::doSetChangeIncremental(const QVariant &value)
{
    // Works as doSetChangeFlags does, on the other field. A change to the steps of one belongs in
    // both, since doSetBit picks between them by key.
    const quint64 oldBits = bits(primitiveValueForKey(Keys::changeIncremental));
    const quint64 newBits = bits(value);
    if (oldBits == newBits)
        return {};
    willChangeValueForKey(Keys::changeIncremental);
    CVLStoredValues::setPrimitive(*this, Keys::changeIncremental, newBits);
    writeBitMirrors(Keys::changeIncremental, oldBits, newBits, true);
    didChangeValueForKey(Keys::changeIncremental);
    return {};
}

pf::Status CVLAudioMark::doSetBit(const QString &bitsKey, quint64 bit, const QVariant &value)
{
    const quint64 current = bits(primitiveValueForKey(bitsKey));
    const bool on = !pf::isNilOrNull(value) && value.toBool();
    // Nothing is stored when the bit already has the wanted state. Nil counts as off.
    if (((current & bit) != 0) == on)
        return {};
    // Switching on 0001 in 0010 gives 0011, and switching it off again gives 0010; the other bits
    // are kept. The mirror is not written here, because the field's setter does that.
    const quint64 changed = on ? current | bit : current & ~bit;
    return bitsKey == Keys::changeFlags ? doSetChangeFlags(changed) : doSetChangeIncremental(changed);
}

quint64 CVLAudioMark::changeFlagsAsBits() const
{
    return bits(primitiveValueForKey(Keys::changeFlags));
}

void CVLAudioMark::setChangeFlagsAsBits(quint64 value)
{
    setChangeFlags(value);
}

quint64 CVLAudioMark::changeIncrementalAsBits() const
{
    return bits(primitiveValueForKey(Keys::changeIncremental));
}

void CVLAudioMark::setChangeIncrementalAsBits(quint64 value)
{
    setChangeIncremental(value);
}

qint64 CVLAudioMark::loopRepeatCountAsInt() const
{
    return integer(loopRepeatCount());
}

void CVLAudioMark::setLoopRepeatCountAsInt(qint64 count)
{
    setLoopRepeatCount(count);
}

bool CVLAudioMark::userTouching() const
{
    return flag(userTouchingAsNumber());
}

void CVLAudioMark::setUserTouching(bool touching)
{
    setUserTouchingAsNumber(touching);
    // Sent after the value is stored, so a receiver that reads the mark sees the new state. It
    // goes out on each call, even when the state is the same as before.
    pf::NotificationCenter::defaultCenter().post(kCVLAudioMarkUserTouchingChangeNotificationName, this);
}

// ---- reading in bulk ----

CVLAudioMarkReader &CVLAudioMarkReader::ofThisThread()
{
    // resolve overwrites the cached indexes, so a reader shared between threads would be a data
    // race. Each thread gets its own, which needs no lock.
    thread_local CVLAudioMarkReader reader;
    return reader;
}

void CVLAudioMarkReader::resolve(const CVLAudioMark &mark)
{
    // The indexes hold only for the entity they were looked up in, which is why the reading
    // methods call this first. For a run of marks of one entity the cost is a single pointer
    // comparison; a mark of another entity looks everything up anew.
    const pf::EntityDescription &entity = mark.entity();
    if (&entity == m_entity)
        return;
    m_entity = &entity;
    m_time = entity.attributeIndex(Keys::time);
    m_loopTime = entity.attributeIndex(Keys::loopTime);
    m_delayTime = entity.attributeIndex(Keys::delayTime);
    m_changePeriod = entity.attributeIndex(Keys::changePeriod);
    m_type = entity.attributeIndex(Keys::audioMarkType);
    m_loopRepeatCount = entity.attributeIndex(Keys::loopRepeatCount);
    m_changeFlags = entity.attributeIndex(Keys::changeFlags);
    m_changeIncremental = entity.attributeIndex(Keys::changeIncremental);
    m_sortedIndex = entity.attributeIndex(Keys::sortedIndex);
    m_userTouching = entity.attributeIndex(Keys::userTouchingAsNumber);
    m_next = entity.relationshipIndex(Keys::nextAudioMark);
    m_previous = entity.relationshipIndex(Keys::previousAudioMark);
    m_changePlaybackParams = entity.relationshipIndex(Keys::changePlaybackParams);
    // Every value `fields` reads, and no other.
    m_fieldAttributes = {m_time,        m_loopTime,          m_delayTime,   m_changePeriod, m_type, m_loopRepeatCount,
                         m_changeFlags, m_changeIncremental, m_sortedIndex, m_userTouching};
}

// The span views the reader's own array. Its contents change when the reader next meets a mark of
// another entity, so use it before moving on to such a mark.
std::span<const int> CVLAudioMarkReader::fieldAttributes(const CVLAudioMark &mark)
{
    resolve(mark);
    return m_fieldAttributes;
}

// A view of the single member m_time, under the same rule as fieldAttributes; nextRelationship
// does the same with m_next.
std::span<const int> CVLAudioMarkReader::timeAttribute(const CVLAudioMark &mark)
{
    resolve(mark);
    return {&m_time, 1};
}

std::span<const int> CVLAudioMarkReader::nextRelationship(const CVLAudioMark &mark)
{
    resolve(mark);
    return {&m_next, 1};
}

// Nil numbers come out as 0 and a nil touch state as false, so an absent loop end looks like one
// at 0.0. The type is the folded one. A value added here also needs its index in
// m_fieldAttributes.
CVLAudioMarkPlaybackFields CVLAudioMarkReader::fields(const CVLAudioMark &mark)
{
    resolve(mark);
    CVLAudioMarkPlaybackFields f;
    f.time = number(mark.attributeValueAtIndex(m_time));
    f.loopTime = number(mark.attributeValueAtIndex(m_loopTime));
    f.delayTime = number(mark.attributeValueAtIndex(m_delayTime));
    f.changePeriod = number(mark.attributeValueAtIndex(m_changePeriod));
    f.type = knownType(integer(mark.attributeValueAtIndex(m_type)));
    f.loopRepeatCount = integer(mark.attributeValueAtIndex(m_loopRepeatCount));
    f.changeFlags = bits(mark.attributeValueAtIndex(m_changeFlags));
    f.changeIncremental = bits(mark.attributeValueAtIndex(m_changeIncremental));
    f.sortedIndex = bits(mark.attributeValueAtIndex(m_sortedIndex));
    f.userTouching = flag(mark.attributeValueAtIndex(m_userTouching));
    return f;
}

double CVLAudioMarkReader::time(const CVLAudioMark &mark)
{
    resolve(mark);
    return number(mark.attributeValueAtIndex(m_time));
}

CVLAudioMarkRef CVLAudioMarkReader::nextAudioMark(const CVLAudioMark &mark)
{
    resolve(mark);
    return CVLStoredValues::asModelClass<CVLAudioMark>(mark.objectAtRelationshipIndex(m_next));
}

void CVLAudioMarkReader::hintNextAhead(const CVLAudioMark &mark)
{
    resolve(mark);
    mark.hintRelationAhead(m_next);
}

CVLAudioMarkRef CVLAudioMarkReader::previousAudioMark(const CVLAudioMark &mark)
{
    resolve(mark);
    return CVLStoredValues::asModelClass<CVLAudioMark>(mark.objectAtRelationshipIndex(m_previous));
}

std::shared_ptr<CVLPlaybackParams> CVLAudioMarkReader::changePlaybackParams(const CVLAudioMark &mark)
{
    resolve(mark);
    return std::dynamic_pointer_cast<CVLPlaybackParams>(mark.objectAtRelationshipIndex(m_changePlaybackParams));
}

// ---- order ----

namespace {

// What orders two marks, read once per mark for a sort of many.
struct MarkPlace {
    double time;
    qint64 type;
    // Set for loops only. Other types carry 0.0, and comparePlaces does not look at it for them.
    double loopEnd;
};

// Orders by time, then by raw type number, then, between two loops, by loop end. A negative result
// puts `a` first, and 0 means that none of the three separates the marks.
int comparePlaces(const MarkPlace &a, const MarkPlace &b)
{
    // Times closer than the tolerance count as the same moment, so tiny rounding differences do
    // not decide the order and the type does.
    if (std::fabs(a.time - b.time) > CVLAudioMark::kTimeTolerance)
        return a.time < b.time ? -1 : 1;
    if (a.type != b.type)
        return a.type < b.type ? -1 : 1;
    // Both types are equal by this point, so testing one of them is enough.
    if (a.type == CVLAudioMarkTypeLoop && std::fabs(a.loopEnd - b.loopEnd) > CVLAudioMark::kTimeTolerance)
        return a.loopEnd < b.loopEnd ? -1 : 1;
    return 0;
}

} // namespace

int CVLAudioMark::compare(const CVLAudioMark &other) const
{
    const qint64 type = rawType(), otherType = other.rawType();
    // Reads the loop end only for loops, as sortedAudioMarksOfSong does, so that a comparison of
    // two marks and a full sort follow the same rule.
    return comparePlaces(
        {timeAsInterval(), type, type == CVLAudioMarkTypeLoop ? loopTimeAsInterval() : 0.0},
        {other.timeAsInterval(), otherType, otherType == CVLAudioMarkTypeLoop ? other.loopTimeAsInterval() : 0.0});
}

int CVLAudioMark::compareBackwards(const CVLAudioMark &other) const
{
    return other.compare(*this);
}

// The receiver moves one place earlier, before `previous`.
void CVLAudioMark::swapWithPrevious(CVLAudioMark &previous)
{
    // Whatever is needed is read before the first write, because each link written also moves its
    // inverse. In A-B-C-D with indexes 1 to 4, C swapping with B notes A and D; C then takes index
    // 2 and B index 3, and the three links turn the chain into A-C-B-D. `previous` must stand
    // directly before the receiver.
    const qint64 myIndex = index();
    const auto self = std::static_pointer_cast<CVLAudioMark>(shared_from_this());
    const auto previousRef = std::static_pointer_cast<CVLAudioMark>(previous.shared_from_this());
    const auto beforeBoth = previous.previousAudioMark();
    const auto afterBoth = nextAudioMark();
    setIndex(previous.index());
    previous.setIndex(myIndex);
    // The relationship keeps the inverse side in step with each of these.
    // Marks of one song and context: the links cannot be refused.
    (void)setPreviousAudioMark(beforeBoth);
    (void)previous.setNextAudioMark(afterBoth);
    (void)previous.setPreviousAudioMark(self);
}

// Repairs the order after this mark has moved, assuming the other marks are still in order.
// Returns the index from before the call when nothing or one swap was needed, and the largest
// qint64 when the move called for a full sort. Without a song there is nothing to sort, but that
// same value is returned.
qint64 CVLAudioMark::checkSortedIndex()
{
    const qint64 oldIndex = index();
    auto resort = [this] {
        if (const auto song = mediaItemLocalData())
            sortedAudioMarksOfSong(*song, true);
        return std::numeric_limits<qint64>::max();
    };
    if (const auto previous = previousAudioMark(); previous && compare(*previous) < 0) {
        const auto beforePrevious = previous->previousAudioMark();
        // With marks at 10, 20 and 30, moving the last to 15 puts it before 20 but still after 10,
        // so one swap is enough. Moving it to 5 passes both, and a tie with the mark at 10 is not
        // strictly after it; either one takes the full sort.
        if (!beforePrevious || compare(*beforePrevious) > 0) {
            swapWithPrevious(*previous);
            return oldIndex;
        }
        return resort();
    }
    // The same test in the other direction. Here the next mark is the one that moves up, so the
    // swap is called on it.
    if (const auto next = nextAudioMark(); next && compare(*next) > 0) {
        const auto afterNext = next->nextAudioMark();
        if (!afterNext || compare(*afterNext) < 0) {
            next->swapWithPrevious(*this);
            return oldIndex;
        }
        return resort();
    }
    return oldIndex;
}

QList<CVLAudioMarkRef> CVLAudioMark::sortedAudioMarksOfSong(pf::ManagedObject &song, bool ascending)
{
    // Each mark's place is read once, by position, rather than through
    // key-value coding at every comparison of the sort.
    std::vector<std::pair<MarkPlace, CVLAudioMarkRef>> places;
    const pf::EntityDescription *entity = nullptr;
    int timeAt = -1, typeAt = -1, loopTimeAt = -1;
    for (const auto &object : song.objectsForKey(kAudioMark)) {
        auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object);
        if (!mark)
            continue;
        // The attribute positions are looked up again only when the entity changes, which for
        // marks of one entity means once per sort.
        if (&mark->entity() != entity) {
            entity = &mark->entity();
            timeAt = entity->attributeIndex(Keys::time);
            typeAt = entity->attributeIndex(Keys::audioMarkType);
            loopTimeAt = entity->attributeIndex(Keys::loopTime);
        }
        // An attribute the entity does not have is reported as a negative index and reads as nil,
        // hence as 0.
        const auto read = [&](int at) { return at < 0 ? QVariant() : mark->attributeValueAtIndex(at); };
        const qint64 type = integer(read(typeAt));
        places.emplace_back(
            MarkPlace{number(read(timeAt)), type, type == CVLAudioMarkTypeLoop ? number(read(loopTimeAt)) : 0.0},
            std::move(mark));
    }
    // Descending order swaps the operands instead of reversing the finished list, so with the
    // stable sort marks that tie keep the order in which the song returned them, in both
    // directions.
    std::stable_sort(places.begin(), places.end(), [ascending](const auto &a, const auto &b) {
        return (ascending ? comparePlaces(a.first, b.first) : comparePlaces(b.first, a.first)) < 0;
    });
    QList<CVLAudioMarkRef> marks;
    marks.reserve(qsizetype(places.size()));
    for (auto &place : places)
        marks.append(std::move(place.second));
    // Numbers follow the ascending order whichever way the list runs: three marks get 1, 2, 3
    // ascending and 3, 2, 1 descending.
    qint64 running = ascending ? 1 : marks.size();
    CVLAudioMarkRef visited;
    // Marks of one song and context: linking or clearing them cannot be refused.
    for (const CVLAudioMarkRef &mark : marks) {
        // Index and links are written only where they differ, so sorting a song that is already in
        // order stores nothing.
        if (mark->index() != running || pf::isNilOrNull(mark->sortedIndex()))
            mark->setIndex(running);
        if (ascending) {
            // For the first mark `visited` is null, which clears a link left over from an earlier
            // place in the middle of the chain.
            if (mark->previousAudioMark() != visited)
                (void)mark->setPreviousAudioMark(visited);
            if (visited && visited->nextAudioMark() != mark)
                (void)visited->setNextAudioMark(mark);
        } else {
            // Descending, the mark visited just before is the later one, so it becomes this mark's
            // next; null for the first ends the chain there.
            if (mark->nextAudioMark() != visited)
                (void)mark->setNextAudioMark(visited);
            if (visited && visited->previousAudioMark() != mark)
                (void)visited->setPreviousAudioMark(mark);
        }
        running += ascending ? 1 : -1;
        visited = mark;
    }
    // The last mark visited may still point outwards from its old position. Clearing that link
    // keeps a walk along the chain from running past its end.
    if (visited) {
        if (ascending && visited->nextAudioMark())
            (void)visited->setNextAudioMark(nullptr);
        if (!ascending && visited->previousAudioMark())
            (void)visited->setPreviousAudioMark(nullptr);
    }
    return marks;
}

// ---- loading ----

void CVLAudioMark::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    // Brings the mirrors in line with the loaded bits. Nothing is announced, and the 0 passed as
    // old bits has no effect in that mode.
    writeBitMirrors(Keys::changeFlags, 0, changeFlagsAsBits(), false);
    writeBitMirrors(Keys::changeIncremental, 0, changeIncrementalAsBits(), false);
    // A mark stored without a uuid gets one on loading. If none can be made, the value stays
    // empty.
    if (primitiveValueForKey(Keys::uuid).toString().isEmpty())
        if (const auto uuid = CVLUUID::uuid(); uuid && uuid->asString())
            CVLStoredValues::setPrimitive(*this, Keys::uuid, *uuid->asString());
    const qint64 type = rawType();
    // Applies the rule of doSetLoopTime to loaded data: a stored end on a type that has none is
    // removed, here through the primitive and without an announcement.
    if ((type == CVLAudioMarkTypePosition || type == CVLAudioMarkTypeSkip || type == 4) &&
        !pf::isNilOrNull(primitiveValueForKey(Keys::loopTime)))
        CVLStoredValues::setPrimitive(*this, Keys::loopTime, QVariant());
    // Comes last because the labels are derived from the type and index that were loaded.
    updateAudioMarkLabels();
}

// ---- dictionary ----

QVariantMap CVLAudioMark::asDictionary() const
{
    // The change set is nested as a map under its relationship's key, which is where
    // updateFromDictionary looks for it.
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
    if (const auto params = changePlaybackParams())
        dictionary.insert(Keys::changePlaybackParams, changeSetDictionary(*params));
    return dictionary;
}

void CVLAudioMark::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = dictionary.toMap();
    // No type rule may clear the loop end while the values come in.
    setType(CVLAudioMarkTypeUndefined);
    // The update below can leave the uuid empty when the map has none. The old one is then put
    // back, so the mark keeps its identity; a uuid from the map wins.
    const QString oldUuid = uuid();
    NSManagedObject_CVLAudioPlayer::updateAttributesFromDictionary(
        *this, map, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    if (!changePlaybackParams())
        if (const auto context = managedObjectContext())
            (void)setChangePlaybackParams(newChangeSet(context)); // made in its context
    // A map without this key leaves the mark's change set as it is.
    if (const auto params = changePlaybackParams(); params && map.contains(Keys::changePlaybackParams))
        updateChangeSet(*params, map.value(Keys::changePlaybackParams));
    if (!oldUuid.isEmpty() && uuid().isEmpty())
        setUuid(oldUuid);
    // When the map brought no usable type, the loop end decides: with a loopTime of 12.0 the mark
    // becomes a loop, without one a position. This has to wait until the attributes are in.
    if (rawType() == CVLAudioMarkTypeUndefined)
        setType(pf::isNilOrNull(primitiveValueForKey(Keys::loopTime)) ? CVLAudioMarkTypePosition
                                                                      : CVLAudioMarkTypeLoop);
}

// ---- texts ----

QString CVLAudioMark::stringForAudioMarkType(int type)
{
    // Callers pass the raw type, so 4 and unknown numbers reach the default, whose text is not
    // localised.
    switch (type) {
    case CVLAudioMarkTypeLoop:
        return text(QStringLiteral("Loop Mark"));
    case CVLAudioMarkTypePosition:
        return text(QStringLiteral("Position Mark"));
    case CVLAudioMarkTypeSkip:
        return text(QStringLiteral("Skip Mark"));
    default:
        return QStringLiteral("Undefined");
    }
}

QString CVLAudioMark::descriptionForAudioMarkType(int type)
{
    // Undefined marks and raw type 4 share the position text; any other unlisted number gives a
    // null string, unlike the sibling functions, which have a fallback.
    switch (type) {
    case CVLAudioMarkTypeLoop:
        return keyed("AudioMarkLoop", "Describes a loop with start and end positions.");
    case CVLAudioMarkTypeSkip:
        return keyed("AudioMarkSkip", "Causes the audio playback to skip forward to the next audio mark.");
    case CVLAudioMarkTypeUndefined:
    case CVLAudioMarkTypePosition:
    case 4:
        return keyed("AudioMarkPosition", "Indicates a position within the audio file.");
    default:
        return QString();
    }
}

QString CVLAudioMark::imageNameForAudioMarkType(int type)
{
    switch (type) {
    case CVLAudioMarkTypeLoop:
        return QStringLiteral("icon_marks_loop");
    case CVLAudioMarkTypeSkip:
        return QStringLiteral("icon_marks_skip");
    // Everything that is neither a loop nor a skip shows the position icon, undefined marks
    // included.
    default:
        return QStringLiteral("icon_marks_position");
    }
}

QImage CVLAudioMark::iconForAudioMarkType(int type)
{
    return NSImage_CVLEnhancements::imageNamed(imageNameForAudioMarkType(type));
}

QString CVLAudioMark::logStringForAudioMarkType(int type)
{
    // Fixed words that are not localised, so log lines read the same in every language.
    switch (type) {
    case CVLAudioMarkTypeLoop:
        return QStringLiteral("loop");
    case CVLAudioMarkTypePosition:
        return QStringLiteral("pos");
    case CVLAudioMarkTypeSkip:
        return QStringLiteral("skip");
    default:
        return QStringLiteral("undef");
    }
}

QString CVLAudioMark::stringForLoopRepeatCount(qint64 count)
{
    // 0 gives "None", any negative count "Forever", and 3 gives "3 times", each with its word
    // localised.
    if (count == 0)
        return text("None");
    if (count < 0)
        return text("Forever");
    return QStringLiteral("%1 %2").arg(count).arg(text("times"));
}

QString CVLAudioMark::logStringForAudioMark(const CVLAudioMark *mark, double timeIfNil, quint64 indexIfNil)
{
    // Without a mark the caller's index and time stand in, with type 0 and a loop end of 0.0, so
    // the log line keeps its four parts.
    const quint64 index = mark ? quint64(mark->index()) : indexIfNil;
    const int type = mark ? int(mark->rawType()) : 0;
    const double time = mark ? mark->timeAsInterval() : timeIfNil;
    const double loopTime = mark ? mark->loopTimeAsInterval() : 0.0;
    // A loop with index 2 from 1.5 to 4 gives "2:loop:1.500000:4.000000". The index is cut to 32
    // bits for the log.
    return QStringLiteral("%1:%2:%3:%4")
        .arg(quint32(index))
        .arg(logStringForAudioMarkType(type))
        .arg(time, 0, 'f', 6)
        .arg(loopTime, 0, 'f', 6);
}

QImage CVLAudioMark::iconForMark() const
{
    return iconForAudioMarkType(int(rawType()));
}

QString CVLAudioMark::prependTextForMarkTime() const
{
    // Only a loop has two ends to tell apart, so its start gets the A and, in
    // prependTextForLoopTime, its end the B.
    return rawType() == CVLAudioMarkTypeLoop ? QStringLiteral("A | ") : QString();
}

QString CVLAudioMark::prependTextForLoopTime() const
{
    return rawType() == CVLAudioMarkTypeLoop ? QStringLiteral("B | ") : QString();
}

QString CVLAudioMark::stringForTypeAndIndex() const
{
    const QString name = label();
    // A loop with index 2 named Chorus gives "2 - Loop Mark - Chorus" in English. The name goes in
    // with the last arg call, so a percent sequence in it is left as typed.
    return QStringLiteral("%1 - %2%3")
        .arg(index())
        .arg(stringForAudioMarkType(int(rawType())), name.isEmpty() ? QString() : QStringLiteral(" - %1").arg(name));
}

namespace {

QString timeText(double seconds)
{
    return CVLTimeIntervalFormatter::withTenths()->stringForTimeInterval(seconds);
}

} // namespace

// Lists only the options that are in effect, and returns a null string when there are none.
QString CVLAudioMark::optionsAsStringWithFilePanMode(int filePanMode, int inputPanMode) const
{
    QString list;
    if (delayTimeAsInterval() > 0)
        list += QStringLiteral("; %1: %2").arg(text("Delay Time"), timeText(delayTimeAsInterval()));
    // Negative counts are listed as well, since they stand for repeating forever.
    if (loopRepeatCountAsInt() != 0)
        list += QStringLiteral("; %1: %2").arg(text("Loop Repeat"), stringForLoopRepeatCount(loopRepeatCountAsInt()));
    if (const auto params = changePlaybackParams()) {
        const QString changes =
            params->paramsAsStringWithParams(changeFlagsAsBits(), changeIncrementalAsBits(), filePanMode, inputPanMode);
        // Null means there are no changes to list; only that case is left out, so that no bare
        // separator is added.
        if (!changes.isNull())
            list += QStringLiteral("; %1").arg(changes);
    }
    // The period is shown only when at least one change bit is set, since without one there is no
    // change for it to describe.
    if (changeFlagsAsBits() != 0 && changePeriodAsInterval() > 0)
        list += QStringLiteral("; %1: %2").arg(text("Change Period"), timeText(changePeriodAsInterval()));
    // Each piece begins with "; ", so a list with content has at least three characters, and
    // dropping the first two removes the leading separator.
    if (list.size() < 3)
        return QString();
    return list.mid(2);
}
