/*
 * Writes a song with its marks, equalizers, effects and presets as a dictionary, and applies such
 * a dictionary to a song. Reading works on a copy: unusable numbers are taken out first, then the
 * duration and the persistent ID are settled, then plain attributes are set, and last the keys of
 * appliedKeyOrder go to the related objects. A whole list of marks is matched through MarkIndex, a
 * single mark by walking the sorted marks; both go by UUID first and then by place within
 * kPlaceTolerance. A notification closes the update.
 */
#include "CVLMediaItemLocalData_Dictionary.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaItemLocalData_Values.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "CVLUUID.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NSString_CVLDrawing.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

using Keys = CVLMediaItemLocalData::Keys;

namespace CVLMediaItemLocalData_Dictionary {

using namespace CVLMediaItemLocalData_Values;
namespace Helpers = NSManagedObject_CVLAudioPlayer;
namespace E = CVLMediaItemLocalData_Enhancements;

namespace {

const QString kAudioMarks = QStringLiteral("audioMarks");
const QString kUuid = QStringLiteral("uuid");
const QString kTime = QStringLiteral("time");
const QString kLoopTime = QStringLiteral("loopTime");
const QString kAudioMarkType = QStringLiteral("audioMarkType");
const QString kChangePlaybackParams = QStringLiteral("changePlaybackParams");
const QString kEqualizerFilters = QStringLiteral("equalizerFilters");

// Two places match when they are at most this far apart: 12.0 and 12.05 match, 12.0 and 12.2 do
// not. It is also the cell width of MarkIndex, whose look-up reads just the neighbouring cells, so
// the two must stay equal.
constexpr double kPlaceTolerance = 0.1;

// Dictionary key and parameter attribute; only the music pan's names differ.
struct ParameterKey {
    const char *key;
    const char *attribute;
};
// The order matters too: appliedKeyOrder puts these keys first, in this order, ahead of the marks.
const ParameterKey kParameterKeys[] = {
    {"pitch", "pitch"},
    {"tempo", "tempo"},
    {"audioFilePan", "filePan"},
    {"fileGain", "fileGain"},
    {"lineGain", "lineGain"},
    {"linePan", "linePan"},
    {"linePanMode", "linePanMode"},
    {"filePanMode", "filePanMode"},
    {"lineMono", "lineMono"},
    {"fileMono", "fileMono"},
    {"stereoSeparationBypass", "stereoSeparationBypass"},
    {"stereoSeparationMute", "stereoSeparationMute"},
    {"stereoSeparationAttenuation", "stereoSeparationAttenuation"},
    {"stereoSeparationLowFreq", "stereoSeparationLowFreq"},
    {"stereoSeparationHighFreq", "stereoSeparationHighFreq"},
    {"stereoSeparationPanCenter", "stereoSeparationPanCenter"},
    {"stereoSeparationPanWidth", "stereoSeparationPanWidth"},
};

bool isNil(const QVariant &value)
{
    // An absent dictionary key reads as an invalid QVariant, so a missing value and a stored null
    // are treated alike.
    return !value.isValid() || pf::isNilOrNull(value);
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant &value)
{
    // A list of strings counts as a list as well; screenNested leaves such a list alone, since it
    // holds no numbers.
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QString text(const QVariant &value)
{
    // Nil becomes a null string, so callers can test isEmpty for missing and empty texts at once.
    return isNil(value) ? QString() : value.toString();
}

pf::ManagedObjectRef createPlaybackParams(const pf::ManagedObject &owner)
{
    return CVLPlaybackParams::createInContext(owner.managedObjectContext());
}

pf::ManagedObjectRef createEqualizer(const pf::ManagedObject &owner)
{
    return CVLEqualizerData::createInContext(owner.managedObjectContext());
}

// The equalizers a song or a preset holds.
CVLEqualizerData *asEqualizer(const pf::ManagedObjectRef &object)
{
    return dynamic_cast<CVLEqualizerData *>(object.get());
}

// The related object of `key`, made (by `create`) and attached when missing.
pf::ManagedObjectRef relatedOrNew(pf::ManagedObject &owner, const QString &key,
                                  const std::function<pf::ManagedObjectRef()> &create)
{
    // The result can still be null when nothing is related and `create` fails, so callers test it
    // before use.
    pf::ManagedObjectRef object = relatedObject(owner, key);
    if (!object && (object = create()))
        (void)owner.setObjectForKey(key, object); // made in its context
    return object;
}

pf::ManagedObjectRef objectWithUuid(const QList<pf::ManagedObjectRef> &objects, const QString &uuid)
{
    // An empty UUID matches nothing, or all objects without one would count as the same. With
    // duplicates the first in the list wins.
    for (const pf::ManagedObjectRef &object : objects)
        if (!uuid.isEmpty() && object->primitiveValueForKey(kUuid).toString() == uuid)
            return object;
    return nullptr;
}

// Makes the to-many relationship `key` hold exactly `wanted`, in that order.
void replaceRelated(pf::ManagedObject &owner, const QString &key, const QList<pf::ManagedObjectRef> &wanted)
{
    // The comparison includes the order, so an unchanged list causes no removal or insertion at
    // all.
    if (owner.objectsForKey(key) == wanted)
        return;
    // Members leave and objects of the owner's context join: nothing to refuse.
    for (const pf::ManagedObjectRef &object : owner.objectsForKey(key))
        if (!wanted.contains(object))
            (void)owner.removeObjectForKey(key, object);
    // Members that stay are taken out too, because adding them again is what sets the order.
    // Holding A, B, C and wanting C, A: B leaves above, C and A leave here, then C and A join in
    // that order.
    for (const pf::ManagedObjectRef &object : wanted)
        (void)owner.removeObjectForKey(key, object);
    for (const pf::ManagedObjectRef &object : wanted)
        (void)owner.addObjectForKey(key, object);
}

void applyParameterKey(Song &song, const ParameterKey &parameter, const QVariant &value)
{
    // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
    if (const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams))
        (void)params->setValueForKey(QString::fromLatin1(parameter.attribute), isNil(value) ? QVariant() : value);
}

// Whether another song of the song's library holds `id`.
bool persistentIDHeldByAnotherSong(Song &song, qint64 id)
{
    // Zero stands for no ID and the song's own ID is no conflict, so both pass without a fetch.
    if (id == 0 || id == integerValue(song, Keys::persistentID))
        return false;
    // Without a context there is no store to search, so no other song can be found to hold the ID.
    const auto context = song.managedObjectContext();
    if (!context)
        return false;
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.predicate = pf::Predicate::predicateWithFormat(QStringLiteral("persistentID == %lld"), {QVariant(id)})
                            .valueOr(pf::Predicate());
    const auto found = context->executeFetchRequest(request);
    if (!found)
        return true; // cannot tell: keep the song's own ID
    // The fetch may return the song itself or songs already marked as deleted; neither blocks the
    // ID.
    for (const pf::ManagedObjectRef &other : *found)
        if (other.get() != &song && !other->isDeleted())
            return true;
    return false;
}

// Whether the song may take `id` from a dictionary. A new ID is taken from the
// registry, as every other one is, so that no song made later is given it too;
// one that the registry or another song holds is refused.
bool takePersistentID(Song &song, qint64 id)
{
    if (id == 0 || id == integerValue(song, Keys::persistentID))
        return true; // no change of ID: the song's own rules decide
    // The store is asked before the registry, so an ID refused here is not reserved there.
    if (persistentIDHeldByAnotherSong(song, id))
        return false;
    // Without library services there is no registry to ask, and the search of the store alone
    // decides.
    const auto services = CVLMediaItemLocalData_Files::libraryServices();
    if (!services)
        return true;
    // The registry may answer with another ID than the suggested one. Asked for 500, an answer of
    // 500 is accepted; an answer of 731 means 500 is taken, so 731 is given back below and 500
    // refused. An invalid answer is a refusal as well.
    const QVariant taken = services->getUniquePersitentIDForSuggestedPersistentID(id, E::kPersistentIDDomain);
    if (!taken.isValid() || taken.toLongLong() == id)
        return taken.isValid();
    services->putPersistentID(taken, E::kPersistentIDDomain); // a fresh one it did not ask for
    return false;
}

// ---- numbers from outside ----

// No recording is this long; a time beyond it is a fault of the file.
constexpr double kLongestSong = 1e7;
const QStringList &songTimeKeys()
{
    // These times are held to the range from 0 to kLongestSong, which is about 115 days in
    // seconds. Other numbers are checked for their type or for being finite, not for their size.
    static const QStringList keys{Keys::playbackDuration, Keys::playbackStartTime, Keys::playbackEndTime,
                                  Keys::loopPositionA, Keys::loopPositionB};
    return keys;
}

std::optional<double> numberFrom(const QVariant &value)
{
    return Helpers::numberFromOutside(value);
}

bool within(double number, double low, double high)
{
    // Both ends belong to the range, so a time of 0.0 passes. NaN and the infinities fail.
    return std::isfinite(number) && number >= low && number <= high;
}

bool fitsAttribute(const QVariant &value, pf::AttributeType type)
{
    return Helpers::valueFitsAttributeType(value, type);
}

// Removes from `map` every value the attributes of `entity` could not hold,
// and every number that is not finite wherever it is nested, naming each
// under `path`.
void screenNumbers(QVariantMap &map, const pf::EntityDescription *entity, const QString &path, QStringList &refused,
                   const QString &screenedAlready = {});

void screenNested(QVariant &value, const QString &path, QStringList &refused)
{
    if (isMap(value)) {
        // toMap gives a copy, so removals must be written back. The count of refused names tells
        // whether anything was removed; an untouched map is not stored again. No entity is passed
        // on, because nested keys are not attributes of the outer entity.
        QVariantMap map = value.toMap();
        const qsizetype count = refused.size();
        screenNumbers(map, nullptr, path, refused);
        if (refused.size() != count)
            value = map;
    } else if (isList(value) && value.typeId() == QMetaType::QVariantList) {
        // The path takes the index in the list, so something refused in the second element of `x`
        // is named x[1] and then its own key. As with maps, the copy goes back just when something
        // was refused.
        QVariantList list = value.toList();
        const qsizetype count = refused.size();
        for (qsizetype i = 0; i < list.size(); ++i)
            screenNested(list[i], QStringLiteral("%1[%2]").arg(path).arg(i), refused);
        if (refused.size() != count)
            value = list;
    }
}

void screenNumbers(QVariantMap &map, const pf::EntityDescription *entity, const QString &path, QStringList &refused,
                   const QString &screenedAlready)
{
    // Builds the name for the refused list: a top-level key stands alone, a nested one follows its
    // path after a dot, as in audioMarks[2].time.
    const auto name = [&](const QString &key) { return path.isEmpty() ? key : path + QLatin1Char('.') + key; };
    for (auto it = map.begin(); it != map.end();) {
        // The caller has already gone through this key's value element by element, so it is
        // stepped over here.
        if (!screenedAlready.isEmpty() && it.key() == screenedAlready) {
            ++it;
            continue;
        }
        // With an attribute of that name, its type decides. Without one, a value goes only if it
        // is a number that is not finite; a text stays even when it reads as such a number.
        const pf::AttributeDescription *attribute = entity ? entity->attribute(it.key()) : nullptr;
        const std::optional<double> number = isMap(*it) || isList(*it) ? std::nullopt : numberFrom(*it);
        const bool bad = attribute ? !fitsAttribute(*it, attribute->type)
                                   : number && it->typeId() != QMetaType::QString && !std::isfinite(*number);
        if (bad) {
            refused.append(name(it.key()));
            // erase returns the entry after the removed one, so the loop must not step again or it
            // would skip a value.
            it = map.erase(it);
            continue;
        }
        screenNested(*it, name(it.key()), refused);
        ++it;
    }
}

// The entry's numbers checked where they enter: what cannot be stored as
// it is leaves the dictionary, named in `refused`; the rest is applied.
void screenSongDictionary(Song &song, QVariantMap &dictionary, QStringList &refused)
{
    // A time that cannot be read as a number passes this loop; the screening against the song's
    // entity further down judges it by its type.
    for (const QString &key : songTimeKeys()) {
        const auto found = dictionary.constFind(key);
        if (found == dictionary.constEnd() || isNil(*found))
            continue;
        const std::optional<double> number = numberFrom(*found);
        if (number && !within(*number, 0.0, kLongestSong)) {
            refused.append(key);
            dictionary.remove(key);
        }
    }
    // Parameters are attributes of the song's playback parameters.
    const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams);
    // The check uses the attribute's name and the report uses the dictionary's: audioFilePan is
    // tested against the type of filePan but refused as audioFilePan.
    for (const ParameterKey &parameter : kParameterKeys) {
        const QString key = QString::fromLatin1(parameter.key);
        const auto found = dictionary.constFind(key);
        if (found == dictionary.constEnd())
            continue;
        // A song without playback parameters has no attribute types to test against; then just
        // numbers that are not finite are taken out.
        const pf::AttributeDescription *attribute =
            params ? params->entity().attribute(QString::fromLatin1(parameter.attribute)) : nullptr;
        const std::optional<double> number = numberFrom(*found);
        if (attribute ? !fitsAttribute(*found, attribute->type) : number && !std::isfinite(*number)) {
            refused.append(key);
            dictionary.remove(key);
        }
    }
    // Marks: one without a usable place is left out whole; another bad value
    // of a mark leaves only that value out.
    if (const auto marks = dictionary.find(kAudioMarks); marks != dictionary.end() && isList(*marks)) {
        // The elements are copied into a new list, so dropping a mark does not shift the indexes
        // of those still to come. The names in `refused` therefore count places in the incoming
        // list.
        QVariantList elements = marks->toList();
        QVariantList kept;
        kept.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QString at = QStringLiteral("%1[%2]").arg(kAudioMarks).arg(i);
            // An element that is no dictionary is passed on unchanged; applyMarks skips it.
            if (!isMap(elements[i])) {
                kept.append(elements[i]);
                continue;
            }
            QVariantMap mark = elements[i].toMap();
            // A time of -3 in the third mark is refused as audioMarks[2].time and the whole mark
            // is dropped. A loopTime of 2e7 is refused alone, and the mark goes on as one without
            // a loop end.
            bool placed = true;
            for (const QString &key : {kTime, kLoopTime}) {
                // A nil place is not refused: applyMarks reads a missing time as 0 and a missing
                // loopTime as no loop end.
                const QVariant value = mark.value(key);
                if (isNil(value))
                    continue;
                const std::optional<double> number = numberFrom(value);
                // Stricter than for the song's own times: a value that is no number at all is
                // refused here too.
                if (!number || !within(*number, 0.0, kLongestSong)) {
                    refused.append(at + QLatin1Char('.') + key);
                    placed = key != kTime ? placed : false;
                    mark.remove(key);
                }
            }
            if (!placed)
                continue;
            screenNumbers(mark, nullptr, at, refused);
            kept.append(mark);
        }
        *marks = kept;
    }
    // Checks what is left against the song's own attribute types. The marks are named as already
    // screened, since the loop above has dealt with them.
    screenNumbers(dictionary, &song.entity(), QString(), refused, kAudioMarks);
    // JSON escapes can spell NUL and half surrogate pairs in texts too.
    for (const QString &key : {Keys::lyrics, Keys::notes, Keys::title, Keys::albumTitle, Keys::artist})
        if (const auto found = dictionary.find(key); found != dictionary.end() && found->typeId() == QMetaType::QString)
            *found = NSString_CVLDrawing::validUnicodeText(found->toString());
}

// ---- marks ----

// The marks of one song, found by UUID and by place without reading the
// song's sorted marks again for every element: places are kept in cells of
// the place tolerance, so a look-up reads only the cells around its place.
class MarkIndex {
public:
    // Marks enter in the song's ascending order, so the `order` of an entry follows the sorted
    // list and can settle ties in find.
    explicit MarkIndex(Song &song)
    {
        for (const pf::ManagedObjectRef &mark : E::sortedAudioMarkArrayAscending(song, true))
            add(mark);
    }

    pf::ManagedObjectRef find(double time, const QVariant &loopTime, const QString &uuid) const
    {
        // A known UUID decides at once, however far away the mark lies. A UUID that no mark holds
        // falls through to the search by place.
        if (!uuid.isEmpty())
            if (const auto it = m_byUuid.constFind(uuid); it != m_byUuid.constEnd())
                return m_entries[*it].mark;
        // The loop end is part of the search: with one, just loop marks can match, and without
        // one, just marks stored under kNoLoop.
        const bool withLoopEnd = !isNil(loopTime);
        const double end = withLoopEnd ? loopTime.toDouble() : 0.0;
        const qint64 cell = cellOf(time), endCell = withLoopEnd ? cellOf(end) : kNoLoop;
        const Entry *best = nullptr;
        // With cells as wide as the tolerance, a match lies at most one cell away. A time of 12.34
        // falls in cell 123, so cells 122 to 124 are read, which cover 12.2 up to 12.5. A loop
        // search reads the neighbours of both ends, nine cells in all.
        for (qint64 c = cell - 1; c <= cell + 1; ++c)
            for (qint64 e = withLoopEnd ? endCell - 1 : kNoLoop; e <= (withLoopEnd ? endCell + 1 : kNoLoop); ++e) {
                const auto found = m_cells.find({c, e});
                if (found == m_cells.end())
                    continue;
                for (const size_t i : found->second) {
                    const Entry &entry = m_entries[i];
                    // The cells reach further than the tolerance, so the distance is tested again:
                    // 12.21 lies in cell 122 but is 0.13 from 12.34 and does not match.
                    if (std::abs(time - entry.time) > kPlaceTolerance)
                        continue;
                    if (withLoopEnd && std::abs(end - entry.loopEnd) > kPlaceTolerance)
                        continue;
                    // Not the nearest mark wins but the earliest, then the one with the smaller
                    // loop end, then the one added first. Looking for 12.0 among marks at 11.95
                    // and 12.02 gives the one at 11.95. This makes the result independent of the
                    // order in which cells are read.
                    if (!best || entry.time < best->time ||
                        (entry.time == best->time && (entry.loopEnd < best->loopEnd ||
                                                      (entry.loopEnd == best->loopEnd && entry.order < best->order))))
                        best = &entry;
                }
            }
        return best ? best->mark : nullptr;
    }

    // After the mark took new values: it is found by them from now on.
    void add(const pf::ManagedObjectRef &mark)
    {
        // A mark known already keeps its entry and its order. It must leave its old cell before
        // the fields below change, because unplace works out that cell from the old values.
        const auto known = m_indexOf.constFind(mark.get());
        size_t i;
        if (known != m_indexOf.constEnd()) {
            i = *known;
            unplace(i);
        } else {
            i = m_entries.size();
            m_entries.push_back(Entry{mark, 0, 0, false, i, {}});
            m_indexOf.insert(mark.get(), i);
        }
        Entry &entry = m_entries[i];
        entry.time = doubleValue(*mark, kTime);
        // Type 1 marks a loop. Other types are filed without a loop end even if the mark has a
        // loopTime stored.
        entry.loop = integerValue(*mark, kAudioMarkType) == 1;
        entry.loopEnd = entry.loop ? doubleValue(*mark, kLoopTime) : 0.0;
        entry.uuid = mark->primitiveValueForKey(kUuid).toString();
        // The first mark with a UUID keeps it; a later one with the same UUID can be found by
        // place only.
        if (!entry.uuid.isEmpty() && !m_byUuid.contains(entry.uuid))
            m_byUuid.insert(entry.uuid, i);
        m_cells[cellKey(entry)].push_back(i);
    }

private:
    // Stands in for the end cell of marks without a loop. cellOf stays within about 1e16 either
    // way, far from this value, so no real end cell or its neighbour can equal it.
    static constexpr qint64 kNoLoop = std::numeric_limits<qint64>::min() / 2;

    struct Entry {
        // Holding the reference keeps the object alive, so the plain pointer used as key in
        // m_indexOf stays valid as long as the index.
        pf::ManagedObjectRef mark;
        double time;
        double loopEnd;
        bool loop;
        // The entry's position in m_entries, fixed at the first add and used to break ties.
        size_t order;
        QString uuid;
    };
    struct CellHash {
        // The standard library has no hash for pairs, so unordered_map needs this one.
        size_t operator()(const std::pair<qint64, qint64> &k) const { return qHashMulti(0, k.first, k.second); }
    };

    static qint64 cellOf(double seconds)
    {
        // A place far out of any song still lands in a cell of its own.
        if (!std::isfinite(seconds))
            return 0;
        // The clamp keeps the conversion to an integer defined: 1e15 divided by 0.1 is about 1e16,
        // well inside 64 bits. floor rather than truncation gives negative times cells of the same
        // width.
        return qint64(std::floor(std::clamp(seconds, -1e15, 1e15) / kPlaceTolerance));
    }
    static std::pair<qint64, qint64> cellKey(const Entry &entry)
    {
        // Must give the same key for the same entry in add and unplace, or a moved mark would stay
        // behind in its old cell.
        return {cellOf(entry.time), entry.loop ? cellOf(entry.loopEnd) : kNoLoop};
    }

    void unplace(size_t i)
    {
        // Takes the entry out of the look-ups but leaves it in m_entries, as the other tables
        // refer to entries by their position there.
        const Entry &entry = m_entries[i];
        if (const auto found = m_cells.find(cellKey(entry)); found != m_cells.end())
            std::erase(found->second, i);
        // With a duplicate UUID the table may point to another mark, whose place must not be lost;
        // hence the test on the index.
        if (const auto it = m_byUuid.constFind(entry.uuid); it != m_byUuid.constEnd() && *it == i)
            m_byUuid.erase(it);
    }

    // Grows but never shrinks, so the positions stored in the other three members stay right even
    // when the vector moves its storage.
    std::vector<Entry> m_entries;
    QHash<const pf::ManagedObject *, size_t> m_indexOf;
    QHash<QString, size_t> m_byUuid;
    std::unordered_map<std::pair<qint64, qint64>, std::vector<size_t>, CellHash> m_cells;
};

// All marks of the list in one step: the song's marks are read and sorted
// once before and once after, not once per element.
void applyMarks(Song &song, const QVariantList &elements)
{
    // Built once for the whole list and kept current by index.add, so later elements also see the
    // marks made for earlier ones.
    MarkIndex index(song);
    bool added = false;
    // New marks start alike: the first one's change set is made with the
    // defaults' rules, the others' copy its values before it takes the entry's.
    QVariantList freshChangeSet;
    for (const QVariant &element : elements) {
        if (!isMap(element))
            continue;
        const QVariantMap mark = element.toMap();
        QVariant loopTime = isNil(mark.value(kLoopTime)) ? QVariant() : mark.value(kLoopTime);
        const quint64 type = isNil(mark.value(kAudioMarkType)) ? 0 : quint32(mark.value(kAudioMarkType).toLongLong());
        // Marks of type 2 and 3 carry no loop end, so a loopTime given with them is ignored for
        // the search and for a new mark.
        if (type == 2 || type == 3)
            loopTime = QVariant();
        // The time is rounded to single precision, so 12.3 becomes about 12.3000002; the place
        // tolerance absorbs the difference in the search.
        const double time = double(mark.value(kTime).toFloat());
        const QString uuid = text(mark.value(kUuid));
        pf::ManagedObjectRef found = index.find(time, loopTime, uuid);
        if (!found) {
            const auto context = song.managedObjectContext();
            const auto mark = freshChangeSet.isEmpty() ? CVLAudioMark::createInContext(context)
                                                       : CVLAudioMark::createInContext(context, freshChangeSet);
            if (!mark)
                continue;
            // Copied before the first new mark is filled from its entry, or later marks would
            // inherit that entry's values. While the list is still empty, the next new mark is
            // made in the full way again.
            if (freshChangeSet.isEmpty())
                if (const auto made = mark->changePlaybackParams())
                    freshChangeSet = made->storedValues();
            found = mark;
            // A mark without a UUID in its entry gets a new one.
            CVLStoredValues::setValue(*found, kUuid,
                                      uuid.isEmpty() ? CVLUUID::uuid()->asString().value_or(QString()) : uuid);
            CVLStoredValues::setValue(*found, kTime, time);
            CVLStoredValues::setValue(*found, kLoopTime, isNil(loopTime) ? QVariant() : QVariant(loopTime.toDouble()));
            // The type follows the loop end: 1 with one, 2 without.
            CVLStoredValues::setValue(*found, kAudioMarkType, qint64(isNil(loopTime) ? 2 : 1));
            // Joined before it takes its values, so that the song's range bounds them.
            if (const pf::Status joined = song.addObjectForKey(Keys::audioMark, found); !joined) {
                PF_LOG(QStringLiteral("Cannot add a mark: %1").arg(joined.error().description()));
                // The mark was made in the context before it tried to join, so it has to be
                // deleted there or it would remain without a song. The other elements are still
                // applied.
                if (const auto context = song.managedObjectContext())
                    context->deleteObject(found);
                continue;
            }
            added = true;
        }
        // `mark` is the entry's dictionary again here; inside the block above, the same name means
        // the new object.
        audioMarkUpdateFromDictionary(*found, mark);
        // Filed under its new values, so the next element can find it. Two entries at 12.0 and
        // 12.05 without UUIDs and loop ends thus update one mark instead of making two.
        index.add(found);
    }
    // Filled marks carry the indexes of the song they were written from.
    E::mutableSortedAudioMarkArrayAscending(song, true);
    // The new marks joined the relationship directly, not through E::addAudioMarkObject, so the
    // count is set here once for all of them. A list that merely changed known marks asks for no
    // save at this point.
    if (added) {
        E::updateAudioMarkCount(song, quint64(song.objectsForKey(Keys::audioMark).size()));
        Helpers::cvlSaveContextAsync(song);
    }
}

} // namespace

void installSongDictionaryProvider()
{
    // The lambda captures nothing and builds the dictionary anew on each call, so it can be
    // installed before any song exists.
    CVLConfigData::setSongDictionaryProvider(
        [](const CVLMediaItemLocalData &song) { return QVariant(asDictionary(song)); });
}

QStringList songAttributeKeys()
{
    // The attributes asDictionary writes directly from the song. playbackStartTime,
    // playbackEndTime and cachedAudioDataURL are among them, but updateWithDictionary does not set
    // these three, so adding a key here does not make it readable too.
    return {Keys::albumTitle,
            Keys::artist,
            Keys::title,
            Keys::bpm,
            Keys::beatStart,
            Keys::keyIndex,
            Keys::trackNumber,
            Keys::persistentID,
            Keys::dateAdded,
            Keys::lastAccessedDate,
            Keys::playbackDuration,
            Keys::playbackStartTime,
            Keys::playbackEndTime,
            Keys::loopPositionA,
            Keys::loopPositionB,
            Keys::segueEnabled,
            Keys::lyrics,
            Keys::notes,
            Keys::cachedAudioDataURL,
            Keys::loopTrainerStartTempo,
            Keys::loopTrainerEndTempo,
            Keys::loopTrainerStartPitch,
            Keys::loopTrainerEndPitch,
            Keys::loopTrainerNumLoops,
            Keys::loopTrainerRepeatStepAsNumber,
            Keys::loopTrainerTempoEnabled,
            Keys::loopTrainerPitchEnabled,
            Keys::loopTrainerEndAction};
}

QStringList appliedKeyOrder()
{
    // updateWithDictionary walks this list and not the dictionary, because a QVariantMap sorts its
    // keys by name and would set the order itself. A new key needs an entry here and a branch
    // there.
    QStringList keys;
    for (const ParameterKey &parameter : kParameterKeys)
        keys.append(QString::fromLatin1(parameter.key));
    keys << kAudioMarks << QStringLiteral("equalizerBypassed") << QStringLiteral("equalizerPresetBasis")
         << QStringLiteral("equalizerPresetMatches") << kEqualizerFilters << Keys::lineEQ << Keys::segueParams
         << Keys::lyrics << Keys::notes << Keys::inputEffects << Keys::mediaEffects << Keys::presets;
    return keys;
}

// ---- writing ----

QVariantMap asDictionary(const Song &song)
{
    QVariantMap dictionary = Helpers::mutableDictionaryFromAttributes(song, songAttributeKeys());
    // The ID is written as text as well, which keeps all its digits even where a reader turns
    // numbers into doubles, exact only up to 2 to the power of 53.
    dictionary.insert(QStringLiteral("persistentIDAsString"), QString::number(integerValue(song, Keys::persistentID)));
    dictionary.insert(QStringLiteral("version"), 0);

    const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams);
    for (const ParameterKey &parameter : kParameterKeys) {
        const QString attribute = QString::fromLatin1(parameter.attribute);
        // A nil parameter, or a song without playback parameters, is written as 0, so the keys of
        // the table are present in each dictionary.
        const QVariant stored = params ? params->primitiveValueForKey(attribute) : QVariant();
        dictionary.insert(QString::fromLatin1(parameter.key), isNil(stored) ? QVariant(0.0f) : stored);
    }

    QVariantList marks;
    for (const pf::ManagedObjectRef &mark : song.objectsForKey(Keys::audioMark))
        marks.append(audioMarkAsDictionary(*mark));
    dictionary.insert(kAudioMarks, marks);

    // Unlike the parameters, nil equalizer values are left out, and a key left out is not touched
    // on reading.
    if (const pf::ManagedObjectRef eq = relatedObject(song, Keys::playbackEQ)) {
        const struct {
            const char *key;
            const char *attribute;
        } eqKeys[] = {{"equalizerBypassed", "bypass"},
                      {"equalizerPresetBasis", "presetBasis"},
                      {"equalizerPresetMatches", "presetMatches"}};
        for (const auto &k : eqKeys) {
            const QVariant stored = eq->primitiveValueForKey(QString::fromLatin1(k.attribute));
            if (!isNil(stored))
                dictionary.insert(QString::fromLatin1(k.key), stored);
        }
        if (const auto *equalizer = asEqualizer(eq))
            dictionary.insert(kEqualizerFilters, equalizer->equalizerFiltersAsPList());
    }
    // asEqualizer gives null for a missing object, so a song without a line equalizer writes no
    // such key.
    if (const auto *line = asEqualizer(relatedObject(song, Keys::lineEQ)))
        dictionary.insert(Keys::lineEQ, line->asDictionary());
    if (const pf::ManagedObjectRef segue = relatedObject(song, Keys::segueParams))
        dictionary.insert(Keys::segueParams, playbackParamsAsDictionary(*segue));
    for (const char *key : {"inputEffects", "mediaEffects"})
        if (const auto list =
                std::dynamic_pointer_cast<CVLModelEffectList>(relatedObject(song, QString::fromLatin1(key))))
            dictionary.insert(QString::fromLatin1(key), list->asDictionary());
    QVariantList presets;
    for (const auto &preset : song.presets())
        presets.append(preset->asDictionary());
    // The key is left out when there are no presets. Reading then leaves the target's presets
    // alone, whereas an empty list would remove them.
    if (!presets.isEmpty())
        dictionary.insert(Keys::presets, presets);
    return dictionary;
}

// ---- reading ----

void updateWithDictionary(Song &song, const QVariant &value, QStringList *refused)
{
    // Anything but a dictionary leaves the song untouched, sends no notification and does not
    // write to `refused`.
    if (!isMap(value))
        return;
    // The copy lets the screening and the ID check remove entries without changing the caller's
    // dictionary.
    QVariantMap dictionary = value.toMap();
    QStringList refusedHere;
    screenSongDictionary(song, dictionary, refusedHere);
    // The caller's list is replaced, not extended.
    if (refused)
        *refused = refusedHere;

    if (dictionary.contains(Keys::playbackDuration)) {
        // The duration is set ahead of the marks, because the song's range bounds their values. A
        // song being analysed, paused in its analysis or ready to play keeps the duration it has.
        const unsigned status = CVLMediaItemLocalData_Import::importStatus(song);
        using namespace CVLMediaItemLocalData_Import;
        if (status != ImportStatusAnalyzing && status != ImportStatusReadyToPlay &&
            status != ImportStatusAnalysisPaused)
            CVLMediaItemLocalData_Loop::setPlaybackDuration(song, dictionary.value(Keys::playbackDuration));
    }

    // A settings file comes from outside: it may not take another song's ID.
    const QVariant id = dictionary.value(Keys::persistentID);
    // Dropping the key leaves the attribute pass below no ID to write; the song keeps its own and
    // the rest of the dictionary is still applied.
    if (!isNil(id) && !takePersistentID(song, id.toLongLong()))
        dictionary.remove(Keys::persistentID);

    QStringList attributes{Keys::bpm,
                           Keys::loopPositionA,
                           Keys::loopPositionB,
                           Keys::persistentID,
                           Keys::dateAdded,
                           Keys::trackNumber,
                           Keys::lastAccessedDate,
                           Keys::segueEnabled,
                           Keys::loopTrainerEndAction,
                           Keys::loopTrainerEndPitch,
                           Keys::loopTrainerEndTempo,
                           Keys::loopTrainerNumLoops,
                           Keys::loopTrainerPitchEnabled,
                           Keys::loopTrainerRepeatStepAsNumber,
                           Keys::loopTrainerStartPitch,
                           Keys::loopTrainerStartTempo,
                           Keys::loopTrainerTempoEnabled,
                           Keys::keyIndex,
                           Keys::beatStart};
    // Each loop position is clamped by the other: a loop that moves later takes
    // its new end first, or its old end would hold the new start back (as
    // moving a loop does).
    const QVariant newStart = dictionary.value(Keys::loopPositionA);
    // The indexes 1 and 2 are the two loop positions in the list above and must follow it if it
    // changes. Moving a loop from 10–20 to 30–40, the new start 30 lies past 10, so the end
    // becomes 40 first and the start 30 after it; otherwise the old end 20 would hold the start
    // back.
    if (!isNil(newStart) && newStart.toDouble() > doubleValue(song, Keys::loopPositionA))
        attributes.swapItemsAt(1, 2);
    Helpers::updateAttributes(song, attributes, dictionary, 0);
    // An empty title, album or artist does not wipe out the one the song has.
    Helpers::updateAttributes(song, {Keys::title, Keys::albumTitle, Keys::artist}, dictionary,
                              Helpers::kUpdateOptionSkipNil | Helpers::kUpdateOptionSkipEmptyText);
    // Here an empty text is let through and just nil is skipped, so notes can be emptied by a
    // dictionary.
    Helpers::updateAttributes(song, {Keys::lyrics, Keys::notes}, dictionary, Helpers::kUpdateOptionSkipNil);

    // Made even when the dictionary has no equalizer key, so a song that has been updated holds an
    // equalizer unless making it failed.
    const pf::ManagedObjectRef eq = relatedOrNew(song, Keys::playbackEQ, [&] { return createEqualizer(song); });

    for (const QString &key : appliedKeyOrder()) {
        const auto found = dictionary.constFind(key);
        if (found == dictionary.constEnd())
            continue;
        // From here on nil has one form, the invalid QVariant, which the branches pass on to clear
        // a value.
        const QVariant v = isNil(*found) ? QVariant() : *found;
        bool parameter = false;
        // The parameter keys are matched against the table, so a new one needs no branch of its
        // own below.
        for (const ParameterKey &p : kParameterKeys)
            if (key == QLatin1String(p.key)) {
                applyParameterKey(song, p, v);
                parameter = true;
            }
        if (parameter)
            continue;
        if (key == kAudioMarks) {
            // A value that is no list leaves the marks alone. So does an empty list, as applyMarks
            // adds and updates marks but removes none.
            if (isList(v))
                applyMarks(song, v.toList());
        } else if (key == QLatin1String("equalizerBypassed")) {
            // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
            if (eq)
                (void)eq->setValueForKey(QStringLiteral("bypass"), v);
        } else if (key == QLatin1String("equalizerPresetBasis")) {
            // Nil clears the basis, while an empty text is skipped and leaves it as it was.
            if (eq && !(v.isValid() && v.toString().isEmpty()))
                (void)eq->setValueForKey(QStringLiteral("presetBasis"), v); // as above
        } else if (key == QLatin1String("equalizerPresetMatches")) {
            if (eq)
                (void)eq->setValueForKey(QStringLiteral("presetMatches"), v); // as above
        } else if (key == kEqualizerFilters) {
            if (auto *equalizer = asEqualizer(eq))
                equalizer->equalizerFiltersLoadFromPList(v);
        } else if (key == QLatin1String("lineEQ")) {
            // Made when the key is present, unlike the playback equalizer above, which is made in
            // any case.
            if (auto *line = asEqualizer(relatedOrNew(song, Keys::lineEQ, [&] { return createEqualizer(song); })))
                line->updateFromDictionary(v);
        } else if (key == QLatin1String("segueParams")) {
            if (const pf::ManagedObjectRef segue =
                    relatedOrNew(song, Keys::segueParams, [&] { return createPlaybackParams(song); }))
                playbackParamsUpdateFromDictionary(*segue, v);
        } else if (key == QLatin1String("lyrics")) {
            // Blank lyrics are skipped here, so a text of nothing but spaces is not written by
            // this step.
            if (!NSString_CVLDrawing::isBlankString(text(v)))
                (void)song.setValueForKey(key, v); // not a text: skipped
        } else if (key == QLatin1String("notes")) {
            if (v.isValid())
                (void)song.setValueForKey(key, v); // not a text: skipped
        } else if (key == QLatin1String("inputEffects") || key == QLatin1String("mediaEffects")) {
            // A missing effect list is not made here: a song without one skips these entries.
            if (const auto list = std::dynamic_pointer_cast<CVLModelEffectList>(relatedObject(song, key)))
                list->updateFromDictionary(v);
        } else if (key == QLatin1String("presets")) {
            updatePresetsFromArrayOfDictionaries(song, v);
        }
    }

    // Runs after the lyrics of the dictionary have been set, so it works on the song as updated.
    E::updateLyricsFromPXConfig(song);
    // Coming after the attribute pass, this has the last word over a lastAccessedDate in the
    // dictionary.
    E::setLastAccessedDateToNow(song);
    // Posted last, so listeners read the finished song. The ID is read from the song at this point
    // and so is the one it ended up with, whether the dictionary's was taken or refused.
    pf::NotificationCenter::defaultCenter().post(kMediaItemLocalDataUpdatedNotification, &song,
                                                 {{Keys::persistentID, song.primitiveValueForKey(Keys::persistentID)}});
}

void updatePresetsFromArrayOfDictionaries(Song &song, const QVariant &array)
{
    // A value that is no list changes nothing, but an empty list removes and deletes all presets
    // of the song.
    if (!isList(array))
        return;
    // The presets held on entry: entries are matched against these, and those not named again are
    // deleted at the end.
    const QList<pf::ManagedObjectRef> current = song.objectsForKey(Keys::presets);
    QList<pf::ManagedObjectRef> result;
    for (const QVariant &element : array.toList()) {
        const QString uuid = isMap(element) ? text(element.toMap().value(kUuid)) : QString();
        // An entry without a UUID cannot be matched to a preset later, so it is skipped and makes
        // none.
        if (uuid.isEmpty())
            continue;
        auto preset = std::dynamic_pointer_cast<CVLModelPractyxPreset>(objectWithUuid(current, uuid));
        if (!preset) {
            preset = CVLModelPractyxPreset::createInContext(song.managedObjectContext());
            if (!preset)
                continue;
            // The preset finds its effects through its song.
            (void)preset->setMild(std::static_pointer_cast<Song>(song.shared_from_this()));
        }
        preset->updateWithDictionary(element);
        // Two entries naming the same held preset update it twice, the later one last, but it is
        // listed once.
        if (!result.contains(preset))
            result.append(preset);
    }
    // Read again rather than taken from `current`, since giving new presets their song may have
    // changed the relationship meanwhile.
    const QList<pf::ManagedObjectRef> now = song.objectsForKey(Keys::presets);
    // Compared without regard to order: the same presets in another sequence return here and keep
    // their present order.
    if (QSet<pf::ManagedObjectRef>(now.begin(), now.end()) == QSet<pf::ManagedObjectRef>(result.begin(), result.end()))
        return;
    replaceRelated(song, Keys::presets, result);
    // A preset that leaves its song belongs to nothing any more: it goes.
    if (const auto context = song.managedObjectContext())
        for (const pf::ManagedObjectRef &preset : current)
            if (!result.contains(preset))
                context->deleteObject(preset);
}

// ---- marks at a place ----

pf::ManagedObjectRef audioMarkFromMediaItemLocalData(Song &song, double time, const QVariant &loopTime,
                                                     const QString &uuid)
{
    // A UUID that is not found is no failure; the search goes on by place, so a mark with another
    // UUID can be returned.
    if (!uuid.isEmpty())
        if (pf::ManagedObjectRef mark = objectWithUuid(song.objectsForKey(Keys::audioMark), uuid))
            return mark;
    const bool withLoopEnd = !isNil(loopTime);
    for (const pf::ManagedObjectRef &mark : E::sortedAudioMarkArrayAscending(song, true)) {
        // The marks come in ascending time, which allows the early end. For a time of 12.0, a mark
        // at 11.5 gives 0.5 and is passed over, while one at 12.2 gives -0.2 and ends the search,
        // as later marks lie further off still.
        const double d = time - doubleValue(*mark, kTime);
        if (d > kPlaceTolerance)
            continue;
        if (d < -kPlaceTolerance)
            return nullptr;
        const bool loopMark = integerValue(*mark, kAudioMarkType) == 1;
        // Without a loop end the first mark within the tolerance that is no loop is taken; loop
        // marks at the same place are passed over.
        if (!withLoopEnd) {
            if (!loopMark)
                return mark;
            continue;
        }
        if (!loopMark)
            continue;
        const double e = loopTime.toDouble() - doubleValue(*mark, kLoopTime);
        if (std::abs(e) <= kPlaceTolerance)
            return mark;
        if (e < -kPlaceTolerance)
            return nullptr;
    }
    return nullptr;
}

pf::ManagedObjectRef addAudioMarkToMediaItemLocalData(Song &song, double time, const QVariant &loopTime,
                                                      const QString &uuid, bool findExisting)
{
    // With findExisting false the caller wants a new mark, so null here means the place or the
    // UUID is already in use.
    if (pf::ManagedObjectRef existing = audioMarkFromMediaItemLocalData(song, time, loopTime, uuid))
        return findExisting ? existing : nullptr;
    const pf::ManagedObjectRef mark = CVLAudioMark::createInContext(song.managedObjectContext());
    if (!mark)
        return nullptr;
    QString markUuid = uuid;
    if (markUuid.isEmpty())
        markUuid = CVLUUID::uuid()->asString().value_or(QString());
    // Place, loop end and type are set before the mark joins, so the song receives a mark that
    // already has its position.
    CVLStoredValues::setValue(*mark, kUuid, markUuid);
    CVLStoredValues::setValue(*mark, kTime, time);
    CVLStoredValues::setValue(*mark, kLoopTime, isNil(loopTime) ? QVariant() : QVariant(loopTime.toDouble()));
    CVLStoredValues::setValue(*mark, kAudioMarkType, qint64(isNil(loopTime) ? 2 : 1));
    // For a single mark the joining goes through E::addAudioMarkObject, and a save is requested
    // for it alone; applyMarks does both once for a whole list.
    if (const pf::Status added = E::addAudioMarkObject(song, mark); !added) {
        // A mark the song does not hold would linger in the store unseen.
        PF_LOG(QStringLiteral("Cannot add a mark: %1").arg(added.error().description()));
        if (const auto context = song.managedObjectContext())
            context->deleteObject(mark);
        return nullptr;
    }
    Helpers::cvlSaveContextAsync(song);
    return mark;
}

// ---- nested forms ----

QVariantMap playbackParamsAsDictionary(const pf::ManagedObject &params)
{
    // The typed class knows its own form; any other object is written attribute by attribute.
    if (const auto *typed = dynamic_cast<const CVLPlaybackParams *>(&params))
        return typed->asDictionary();
    return Helpers::attributesAsMutableDictionary(params);
}

void playbackParamsUpdateFromDictionary(pf::ManagedObject &params, const QVariant &dictionary)
{
    if (!isMap(dictionary))
        return;
    // The untyped way also applies absent keys, so the dictionary is taken as the full state and
    // not as a set of changes.
    if (auto *typed = dynamic_cast<CVLPlaybackParams *>(&params))
        typed->updateFromDictionary(dictionary.toMap());
    else
        Helpers::updateAttributesFromDictionary(params, dictionary, Helpers::kUpdateOptionApplyAbsentKeys);
}

QVariantMap audioMarkAsDictionary(const pf::ManagedObject &mark)
{
    if (const auto *typed = dynamic_cast<const CVLAudioMark *>(&mark))
        return typed->asDictionary();
    QVariantMap dictionary = Helpers::attributesAsMutableDictionary(mark);
    // The plain attributes do not include related objects, so the mark's change set is nested
    // under its own key.
    if (const pf::ManagedObjectRef change = relatedObject(mark, kChangePlaybackParams))
        dictionary.insert(kChangePlaybackParams, playbackParamsAsDictionary(*change));
    return dictionary;
}

void audioMarkUpdateFromDictionary(pf::ManagedObject &mark, const QVariant &dictionary)
{
    if (!isMap(dictionary))
        return;
    // A CVLAudioMark reads its own dictionary; the steps below serve other objects that have a
    // mark's attributes.
    if (auto *typed = dynamic_cast<CVLAudioMark *>(&mark)) {
        typed->updateFromDictionary(dictionary);
        return;
    }
    // Type 0 while the values come in, so that no type rule drops the loop end.
    CVLStoredValues::setValue(mark, kAudioMarkType, qint64(0));
    // Kept aside because absent keys are applied too: a dictionary without a UUID would leave the
    // mark with none, and it is put back below.
    const QVariant uuid = mark.primitiveValueForKey(kUuid);
    Helpers::updateAttributesFromDictionary(mark, dictionary, Helpers::kUpdateOptionApplyAbsentKeys);
    // The change set is made even if the dictionary has none, so the mark holds one afterwards
    // unless making it failed.
    const pf::ManagedObjectRef change =
        relatedOrNew(mark, kChangePlaybackParams, [&] { return createPlaybackParams(mark); });
    const QVariantMap map = dictionary.toMap();
    if (change && map.contains(kChangePlaybackParams))
        playbackParamsUpdateFromDictionary(*change, map.value(kChangePlaybackParams));
    if (!isNil(uuid) && !hasValue(mark, kUuid))
        CVLStoredValues::setValue(mark, kUuid, uuid);
    // Still 0 means the dictionary set no type, so the loop end decides: a mark with loopTime
    // becomes type 1, one without becomes type 2.
    if (integerValue(mark, kAudioMarkType) == 0)
        CVLStoredValues::setValue(mark, kAudioMarkType, qint64(hasValue(mark, kLoopTime) ? 1 : 2));
}

} // namespace CVLMediaItemLocalData_Dictionary

// Without a library the store finds and makes marks itself.
pf::ManagedObjectRef CVLMediaItemLocalData_Files::LibraryServices::addAudioMarkToMediaItemLocalData(
    pf::ManagedObject &song, double time, const QVariant &loopTime, const QString &uuid, bool findExisting)
{
    // The services know songs as plain managed objects; one that is not a CVLMediaItemLocalData
    // gives null instead of a mark.
    auto *record = dynamic_cast<CVLMediaItemLocalData *>(&song);
    return record ? CVLMediaItemLocalData_Dictionary::addAudioMarkToMediaItemLocalData(*record, time, loopTime, uuid,
                                                                                       findExisting)
                  : nullptr;
}
